// render/hyperbolic_drawer: the perspective-correct, depth-tested texture operation of
// kind 0xA0. With z' = z + 256, the values 1/z', u/z' and v/z' are linear over the screen;
// their constant gradients come from the triangle's plane equations and every pixel
// divides back (u = (u/z') / (1/z')). Row r and column c sample the planes at (c + 1,
// r + 1). One depth per span: the mean of the truncated z' at its two edges, written where
// it is strictly nearer.
#include <algorithm>
#include <cstddef>

#include "render/raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TWK_PERSPECTIVE_AVX2 1
#endif

namespace render_internal {
namespace {

struct PVert {
    float x, y, zp;   // screen position, z + 256
    float w, uw, vw;  // 1/z', u/z', v/z'
};

// x and z' of the edge a -> b at height y (linear in y).
struct PEdge {
    float x0 = 0, y0 = 0, z0 = 0, dx = 0, dz = 0;
    PEdge() = default;
    PEdge(const PVert& a, const PVert& b) : x0(a.x), y0(a.y), z0(a.zp) {
        const float dy = b.y - a.y;
        if (dy != 0.0f) {
            dx = (b.x - a.x) / dy;
            dz = (b.zp - a.zp) / dy;
        }
    }
    float x_at(float y) const { return x0 + (y - y0) * dx; }
    float z_at(float y) const { return z0 + (y - y0) * dz; }
};

#if defined(__SSE2__)
// What the four-pixel groups of a triangle share: the last texel column and row as floats
// (both below 2^24), the x gradients of w, u/z' and v/z' in lanes 0 to 2, the texture.
struct Group4 {
    __m128 u_hi, v_hi, steps;
    const uint32_t* texels;
    const int32_t* rows;
};

// clamp_index of four values: maxps gives its second operand when the first is NaN, so
// NaN and negatives become 0, minps makes values at or above hi exactly hi (a float for
// every hi below 2^24), and the truncation of a value in [0, hi] is the clamped index.
[[gnu::always_inline]] inline __m128i clamp4(__m128 f, __m128 hi_f) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), hi_f));
}

// u and v of the next four pixels of a span. sums holds w, u/z' and v/z' of the first of
// them in lanes 0 to 2 and leaves holding those of the pixel after the fourth: one addps
// steps all three by a pixel, the same three additions as the one-pixel loop; the eight
// divisions then run as SSE2 operations with the same results.
[[gnu::always_inline]] inline void uv4(__m128& sums, const Group4& g, __m128& u, __m128& v) {
    const __m128 at0 = sums, at1 = _mm_add_ps(at0, g.steps);
    const __m128 at2 = _mm_add_ps(at1, g.steps), at3 = _mm_add_ps(at2, g.steps);
    sums = _mm_add_ps(at3, g.steps);
    // Pixels to lanes: w0 w1 w2 w3, u/z' of the four, v/z' of the four.
    const __m128 lo01 = _mm_unpacklo_ps(at0, at1), lo23 = _mm_unpacklo_ps(at2, at3);
    const __m128 hi01 = _mm_unpackhi_ps(at0, at1), hi23 = _mm_unpackhi_ps(at2, at3);
    const __m128 wv = _mm_movelh_ps(lo01, lo23);
    u = _mm_div_ps(_mm_movehl_ps(lo23, lo01), wv);
    v = _mm_div_ps(_mm_movelh_ps(hi01, hi23), wv);
}

// The texels of the next four pixels of a span (uv4, then the clamps and the row table).
[[gnu::always_inline]] inline __m128i texels4(__m128& sums, const Group4& g) {
    __m128 u, v;
    uv4(sums, g, u, v);
    alignas(16) int32_t ui[4], vi[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ui), clamp4(u, g.u_hi));
    _mm_store_si128(reinterpret_cast<__m128i*>(vi), clamp4(v, g.v_hi));
    return _mm_set_epi32(static_cast<int32_t>(g.texels[g.rows[vi[3]] + ui[3]]),
                         static_cast<int32_t>(g.texels[g.rows[vi[2]] + ui[2]]),
                         static_cast<int32_t>(g.texels[g.rows[vi[1]] + ui[1]]),
                         static_cast<int32_t>(g.texels[g.rows[vi[0]] + ui[0]]));
}
#endif

#if defined(TWK_PERSPECTIVE_AVX2)
// A pixmap whose row y starts at first + y * stride (stride >= 0, first >= 0) and whose
// last pixel's index first + stride * (height - 1) + width - 1 is below 2^31, so that
// every index row * stride + column of it is that row's rows[] entry plus the column,
// computed without overflow and never negative.
struct EvenRows {
    const int32_t* rows = nullptr;
    int32_t width = 0, height = 0, first = 0, last = 0;
    int32_t stride = -1;  // -1: the table is not of that form
};

// stride when p's row table has the form above, else -1. known holds the answer for the
// table seen before: the table is read in full only when p comes with another table
// address, size, first or last entry. That relies on a row table not being rewritten in
// place while its pixmap is drawn with: only pixmap_create writes one, once.
__attribute__((target("avx2"))) int32_t even_rows(const Pixmap* p, EvenRows& known) {
    const int32_t* rows = p->rows;
    const int32_t h = p->height;
    if (!rows || h <= 0 || p->width <= 0) return -1;
    if (rows == known.rows && p->width == known.width && h == known.height &&
        rows[0] == known.first && rows[h - 1] == known.last)
        return known.stride;
    known = {rows, p->width, h, rows[0], rows[h - 1], -1};
    const int64_t first = rows[0];
    const int64_t stride = h > 1 ? int64_t{rows[1]} - first : 0;
    if (first < 0 || stride < 0 || first + stride * (h - 1) + (p->width - 1) > INT32_MAX) return -1;
    // Wrapping adds: the expected entries of rows below h are exact (they fit, as just
    // checked); the ones beyond are never compared.
    const auto step = static_cast<uint32_t>(stride);
    __m256i expect =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(first)),
                         _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(step)),
                                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256i step8 = _mm256_set1_epi32(static_cast<int32_t>(step * 8u));
    __m256i diff = _mm256_setzero_si256();
    int32_t y = 0;
    for (; y + 8 <= h; y += 8) {
        const __m256i got = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + y));
        diff = _mm256_or_si256(diff, _mm256_xor_si256(got, expect));
        expect = _mm256_add_epi32(expect, step8);
    }
    bool even = _mm256_testz_si256(diff, diff) != 0;
    for (; y < h; ++y) even = even && rows[y] == first + stride * y;
    if (even) known.stride = static_cast<int32_t>(stride);
    return known.stride;
}

// Where the texture's rows are evenly spaced: the texel of row v and column u is
// row0[v * stride + u], which is texels[rows[v] + u].
struct EvenTexture {
    const uint32_t* row0;
    int32_t stride;
};

// texels4 for a texture with evenly spaced rows: the same sums, divisions and clamps,
// the texel index as v * stride + u in lanes (exact: it is at most the last texel's
// index, below 2^31) in place of the row table.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m128i texels4_even(
    __m128& sums, const Group4& g, const EvenTexture& e) {
    __m128 u, v;
    uv4(sums, g, u, v);
    const __m128i at = _mm_add_epi32(_mm_mullo_epi32(clamp4(v, g.v_hi), _mm_set1_epi32(e.stride)),
                                     clamp4(u, g.u_hi));
    alignas(16) uint32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), at);
    return _mm_setr_epi32(static_cast<int32_t>(e.row0[i[0]]), static_cast<int32_t>(e.row0[i[1]]),
                          static_cast<int32_t>(e.row0[i[2]]), static_cast<int32_t>(e.row0[i[3]]));
}

// A depth-tested span ready to draw: columns c to c + n - 1 (n >= 1) of the rows at dst
// and z, the depth written, w, u/z' and v/z' at its first pixel in lanes 0 to 2.
struct SpanAt {
    __m128 sums;
    uint32_t* dst;
    int32_t* z;
    int32_t n;
    int32_t depth;
};

// Two depth-tested spans on rows whose pixels and depths lie apart (and apart from the
// texture), a in the low and b in the high halves of 256-bit vectors, four pixels of
// each per group. Each half does what texels4_even does for its span: its own running
// sums (one add per pixel, in the order of the pixels), the same divisions, clamps and
// index, so every pixel gets the value the one-span loop gives it. The spans share no
// pixel, no depth and no texel memory, so the order between them does not matter. Every
// load and store of the target is masked to the lanes inside the span that pass the
// depth test; a span that is done keeps its last address and touches nothing. Lanes
// without a pixel still compute clamped texel indices inside the texture.
__attribute__((target("avx2"))) void depth_pair_avx2(const SpanAt& a, const SpanAt& b,
                                                     const Group4& g, const EvenTexture& e) {
    const __m256 steps = _mm256_set_m128(g.steps, g.steps);
    const __m256 u_hi = _mm256_set_m128(g.u_hi, g.u_hi), v_hi = _mm256_set_m128(g.v_hi, g.v_hi);
    const __m256i stride = _mm256_set1_epi32(e.stride);
    const __m256i depth = _mm256_set_m128i(_mm_set1_epi32(b.depth), _mm_set1_epi32(a.depth));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i four = _mm256_set1_epi32(4);
    __m256i left = _mm256_set_m128i(_mm_set1_epi32(b.n), _mm_set1_epi32(a.n));
    __m256 sums = _mm256_set_m128(b.sums, a.sums);
    // The groups run to the end of the longer span; the shorter one stays at its last
    // group once it is done (its lanes are all masked off there).
    const std::ptrdiff_t n = std::max(a.n, b.n);
    const std::ptrdiff_t a_last = (a.n - 1) & ~3, b_last = (b.n - 1) & ~3;
    for (std::ptrdiff_t i = 0; i < n; i += 4) {
        const __m256 at0 = sums, at1 = _mm256_add_ps(at0, steps);
        const __m256 at2 = _mm256_add_ps(at1, steps), at3 = _mm256_add_ps(at2, steps);
        sums = _mm256_add_ps(at3, steps);
        const __m256 lo01 = _mm256_unpacklo_ps(at0, at1), lo23 = _mm256_unpacklo_ps(at2, at3);
        const __m256 hi01 = _mm256_unpackhi_ps(at0, at1), hi23 = _mm256_unpackhi_ps(at2, at3);
        const __m256 wv = _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 u = _mm256_div_ps(_mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(3, 2, 3, 2)), wv);
        const __m256 v = _mm256_div_ps(_mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(1, 0, 1, 0)), wv);
        const __m256i ui =
            _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(u, _mm256_setzero_ps()), u_hi));
        const __m256i vi =
            _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), v_hi));
        alignas(32) uint32_t ix[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(ix),
                           _mm256_add_epi32(_mm256_mullo_epi32(vi, stride), ui));
        // Read back as eight scalar loads, which costs fewer operations than extracting
        // the lanes one by one.
        asm("" : "+m"(ix));
        const __m128i colour_a = _mm_setr_epi32(
            static_cast<int32_t>(e.row0[ix[0]]), static_cast<int32_t>(e.row0[ix[1]]),
            static_cast<int32_t>(e.row0[ix[2]]), static_cast<int32_t>(e.row0[ix[3]]));
        const __m128i colour_b = _mm_setr_epi32(
            static_cast<int32_t>(e.row0[ix[4]]), static_cast<int32_t>(e.row0[ix[5]]),
            static_cast<int32_t>(e.row0[ix[6]]), static_cast<int32_t>(e.row0[ix[7]]));
        const __m256i live = _mm256_cmpgt_epi32(left, lane);
        left = _mm256_sub_epi32(left, four);
        const std::ptrdiff_t ia = std::min(i, a_last), ib = std::min(i, b_last);
        int32_t* za = a.z + ia;
        int32_t* zb = b.z + ib;
        const __m256i z =
            _mm256_set_m128i(_mm_maskload_epi32(zb, _mm256_extracti128_si256(live, 1)),
                             _mm_maskload_epi32(za, _mm256_castsi256_si128(live)));
        const __m256i nearer = _mm256_and_si256(live, _mm256_cmpgt_epi32(z, depth));
        const __m128i near_a = _mm256_castsi256_si128(nearer);
        const __m128i near_b = _mm256_extracti128_si256(nearer, 1);
        _mm_maskstore_epi32(za, near_a, _mm256_castsi256_si128(depth));
        _mm_maskstore_epi32(zb, near_b, _mm256_extracti128_si256(depth, 1));
        _mm_maskstore_epi32(reinterpret_cast<int*>(a.dst + ia), near_a, colour_a);
        _mm_maskstore_epi32(reinterpret_cast<int*>(b.dst + ib), near_b, colour_b);
    }
}

// A whole depth-tested span, columns c to c_end - 1, in groups of four, the last group
// cut short by a mask: vpmaskmovd reads and writes only the lanes whose column lies in
// the span and whose depth test passes, so no pixel outside the span is read or written
// and a pixel that stays keeps its depth and colour untouched. The per-pixel arithmetic
// is texels4's; only the stores differ from the SSE2 loop, which has to leave the last
// pixels to the one-pixel loop. Compiled for AVX2 without FMA (nothing is contracted).
template <bool kEven>
__attribute__((target("avx2"))) void depth_span_avx2(__m128 sums, const Group4& g,
                                                     const EvenTexture& e, int32_t c, int32_t c_end,
                                                     int32_t depth_value, uint32_t* dst,
                                                     int32_t* zrow) {
    const __m128i depth4 = _mm_set1_epi32(depth_value);
    const __m128i lane = _mm_set_epi32(3, 2, 1, 0);
    for (; c < c_end; c += 4) {
        const __m128i colour = kEven ? texels4_even(sums, g, e) : texels4(sums, g);
        const __m128i live = _mm_cmpgt_epi32(_mm_set1_epi32(c_end - c), lane);
        const __m128i z = _mm_maskload_epi32(zrow + c, live);
        const __m128i nearer = _mm_and_si128(live, _mm_cmplt_epi32(depth4, z));
        _mm_maskstore_epi32(zrow + c, nearer, depth4);
        _mm_maskstore_epi32(reinterpret_cast<int*>(dst + c), nearer, colour);
    }
}

// What the rows' set-ups of a triangle share: per half (upper, lower) the left and right
// edges and the rows drawn (clipped to the target), vertex 0, the planes' gradients, the
// target's width as a float (below 2^24) and its rows, pixels and depths.
struct RowSetup {
    const PEdge* left[2];
    const PEdge* right[2];
    int32_t r_begin[2], r_end[2];
    float x0, y0, w0, uw0, vw0;
    float dwdx, dwdy, dudx, dudy, dvdx, dvdy;
    float width;
    const int32_t* rows;
    uint32_t* pixels;
    int32_t* depth;
};

// The rows of a triangle whose spans go in pairs to depth_pair_avx2: four rows' set-ups
// at once, one row per lane, each lane doing the per-row arithmetic of perspective_body
// (the edges' x and z' at y = r + 1, the span's columns, its depth, the plane values at
// its first pixel) with the same single-precision operations in the same order. The
// saturating truncations are exact in lanes: for the first column, max with 0 (which
// also turns NaN into 0) and min with 2^30 leave a value whose truncation is
// max(trunc_int(x), 0); for the end column, min with the width and max with -1 (NaN
// becomes -1) give min(trunc_int(x), width) wherever the span is not empty and an empty
// span wherever it is; for the depth, NaN is masked to 0 and the value clamped into
// [-2^30, 2^30] before truncating, and the halved sum of the two truncations is taken
// in 32 bits, where only 2^30 + 2^30 overflows (that lane is set to 2^30). Spans pair in
// the order of their rows across both halves; an odd one left at the end is drawn
// alone.
__attribute__((target("avx2"))) void pair_rows_avx2(const RowSetup& s, const Group4& g,
                                                    const EvenTexture& e) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f);
    const __m128 limit = _mm_set1_ps(kCoordLimit), neg_limit = _mm_set1_ps(-kCoordLimit);
    const __m128 width = _mm_set1_ps(s.width);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i top = _mm_set1_epi32(1 << 30);
    auto trunc_z = [&](__m128 z) {
        const __m128 ordered = _mm_and_ps(z, _mm_cmpord_ps(z, z));
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(ordered, neg_limit), limit));
    };
    SpanAt held{};
    bool waiting = false;
    for (int half = 0; half < 2; ++half) {
        const PEdge& l = *s.left[half];
        const PEdge& rt = *s.right[half];
        const int32_t r_end = s.r_end[half];
        for (int32_t r = s.r_begin[half]; r < r_end; r += 4) {
            const __m128 y =
                _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(r), lane)), one);
            const __m128 dyl = _mm_sub_ps(y, _mm_set1_ps(l.y0));
            const __m128 dyr = _mm_sub_ps(y, _mm_set1_ps(rt.y0));
            const __m128 xl = _mm_add_ps(_mm_set1_ps(l.x0), _mm_mul_ps(dyl, _mm_set1_ps(l.dx)));
            const __m128 xr = _mm_add_ps(_mm_set1_ps(rt.x0), _mm_mul_ps(dyr, _mm_set1_ps(rt.dx)));
            const __m128i c = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(xl, zero), limit));
            const __m128i c_end = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(width, xr), minus_one));
            const int rows_here = std::min(r_end - r, 4);
            int spans = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(c_end, c))) &
                        ((1 << rows_here) - 1);
            if (!spans) continue;
            const __m128 zl = _mm_add_ps(_mm_set1_ps(l.z0), _mm_mul_ps(dyl, _mm_set1_ps(l.dz)));
            const __m128 zr = _mm_add_ps(_mm_set1_ps(rt.z0), _mm_mul_ps(dyr, _mm_set1_ps(rt.dz)));
            const __m128i a = trunc_z(zl), b = trunc_z(zr);
            const __m128i sum = _mm_add_epi32(a, b);
            const __m128i half_sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_srli_epi32(sum, 31)), 1);
            const __m128i both_top =
                _mm_and_si128(_mm_cmpeq_epi32(a, top), _mm_cmpeq_epi32(b, top));
            const __m128i depth =
                _mm_or_si128(_mm_andnot_si128(both_top, half_sum), _mm_and_si128(both_top, top));
            // Plane values at (c + 1, r + 1).
            const __m128 sx = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(c), one), _mm_set1_ps(s.x0));
            const __m128 sy = _mm_sub_ps(y, _mm_set1_ps(s.y0));
            auto plane = [&](float at0, float dx, float dy) {
                return _mm_add_ps(_mm_add_ps(_mm_set1_ps(at0), _mm_mul_ps(sx, _mm_set1_ps(dx))),
                                  _mm_mul_ps(sy, _mm_set1_ps(dy)));
            };
            __m128 sums[4] = {plane(s.w0, s.dwdx, s.dwdy), plane(s.uw0, s.dudx, s.dudy),
                              plane(s.vw0, s.dvdx, s.dvdy), zero};
            _MM_TRANSPOSE4_PS(sums[0], sums[1], sums[2], sums[3]);
            alignas(16) int32_t first[4], count[4], depths[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(first), c);
            _mm_store_si128(reinterpret_cast<__m128i*>(count), _mm_sub_epi32(c_end, c));
            _mm_store_si128(reinterpret_cast<__m128i*>(depths), depth);
            for (; spans; spans &= spans - 1) {
                const int j = __builtin_ctz(static_cast<unsigned>(spans));
                const int32_t at = s.rows[r + j] + first[j];
                const SpanAt span{sums[j], s.pixels + at, s.depth + at, count[j], depths[j]};
                if (waiting) {
                    depth_pair_avx2(held, span, g, e);
                } else {
                    held = span;
                }
                waiting = !waiting;
            }
        }
    }
    if (waiting) depth_span_avx2<true>(held.sums, g, e, 0, held.n, held.depth, held.dst, held.z);
}

struct AvxChoice {
    bool allowed = true;
};
AvxChoice g_avx;

// The row layouts last seen of a texture and of a target (see even_rows).
thread_local EvenRows t_texture_rows, t_target_rows;

// True when the n pixels from p and the m pixels from q (4 bytes each) do not overlap.
bool apart(const void* p, int64_t n, const void* q, int64_t m) {
    const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(q);
    return a + static_cast<uintptr_t>(n) * 4u <= b || b + static_cast<uintptr_t>(m) * 4u <= a;
}

bool use_avx2() {
    static const bool supported = __builtin_cpu_supports("avx2") != 0;
    return supported && g_avx.allowed;
}
#endif

// The drawer's body. kAvx2 = true only in perspective_avx2, which is compiled for AVX2
// and has every call in it inlined, so the row set-ups and spans of pair_rows_avx2,
// depth_pair_avx2 and depth_span_avx2 run in place rather than through a call per span;
// the operations on every value are the same in both instances (AVX2 without FMA
// contracts nothing).
template <bool kAvx2>
[[gnu::always_inline]] inline void perspective_body(Triangle* t, Pixmap* target) {
    const Pixmap* tex = t->texture[0];
    if (!target || !target->pixels || !usable_texture(tex) || !finite3(t)) return;
    const float* uv = texture_set(t);
    PVert p[3];
    for (int k = 0; k < 3; ++k) {
        const float zp = t->v[k].z + 256.0f;
        const float w = 1.0f / zp;
        p[k] = {t->v[k].x, t->v[k].y, zp, w, uv[2 * k] * w, uv[2 * k + 1] * w};
    }
    if (p[1].y < p[0].y) std::swap(p[0], p[1]);
    if (p[2].y < p[0].y) std::swap(p[0], p[2]);
    if (p[2].y < p[1].y) std::swap(p[1], p[2]);
    if (p[0].y == p[1].y && p[1].x < p[0].x) std::swap(p[0], p[1]);

    const float ex1 = p[1].x - p[0].x, ey1 = p[1].y - p[0].y;
    const float ex2 = p[2].x - p[0].x, ey2 = p[2].y - p[0].y;
    const float area2 = ex1 * ey2 - ex2 * ey1;  // doubled signed area
    if (area2 == 0.0f) return;
    const float inv = 1.0f / area2;
    auto grad_x = [&](float a0, float a1, float a2) {
        return ((a1 - a0) * ey2 - (a2 - a0) * ey1) * inv;
    };
    auto grad_y = [&](float a0, float a1, float a2) {
        return ((a2 - a0) * ex1 - (a1 - a0) * ex2) * inv;
    };
    const float dwdx = grad_x(p[0].w, p[1].w, p[2].w), dwdy = grad_y(p[0].w, p[1].w, p[2].w);
    const float dudx = grad_x(p[0].uw, p[1].uw, p[2].uw), dudy = grad_y(p[0].uw, p[1].uw, p[2].uw);
    const float dvdx = grad_x(p[0].vw, p[1].vw, p[2].vw), dvdy = grad_y(p[0].vw, p[1].vw, p[2].vw);

    const PEdge lng(p[0], p[2]);
    const PEdge shorts[2] = {PEdge(p[0], p[1]), PEdge(p[1], p[2])};
    const bool long_left = area2 > 0.0f;  // the middle vertex lies right of the long edge
    const int32_t width = target->width, height = target->height;
    const int32_t tw_last = tex->width - 1, th_last = tex->height - 1;
#if defined(__SSE2__)
    const bool exact_clamp4 = tw_last < (1 << 24) && th_last < (1 << 24);
    const Group4 group{_mm_set1_ps(static_cast<float>(tw_last)),
                       _mm_set1_ps(static_cast<float>(th_last)), _mm_set_ps(0.0f, dvdx, dudx, dwdx),
                       tex->pixels, tex->rows};
#endif
#if defined(TWK_PERSPECTIVE_AVX2)
    const bool avx2 = kAvx2 && exact_clamp4;
    EvenTexture even{nullptr, 0};
    // Two rows at a time (depth_pair_avx2) where the texture's and the target's rows are
    // evenly spaced, the target's rows at least a row's width apart (no two share a pixel)
    // and the texture shares no memory with the target's pixels or depths.
    bool pairs = false;
    if constexpr (kAvx2) {
        const int32_t stride = avx2 ? even_rows(tex, t_texture_rows) : -1;
        if (stride >= 0) {
            even = {tex->pixels + tex->rows[0], stride};
            const int32_t target_stride = target->depth ? even_rows(target, t_target_rows) : -1;
            if (target_stride >= width && width < (1 << 24)) {
                // Extents (in pixels) of the texture and of the target's pixels and depths.
                const int64_t tex_n = int64_t{stride} * (tex->height - 1) + tex->width;
                const int64_t tgt_n = int64_t{target_stride} * (height - 1) + width;
                pairs = apart(even.row0, tex_n, target->pixels + target->rows[0], tgt_n) &&
                        apart(even.row0, tex_n, target->depth + target->rows[0], tgt_n);
            }
        }
    }
#endif
#if defined(TWK_PERSPECTIVE_AVX2)
    if constexpr (kAvx2) {
        if (pairs) {
            RowSetup rs{};
            for (int half = 0; half < 2; ++half) {
                rs.left[half] = long_left ? &lng : &shorts[half];
                rs.right[half] = long_left ? &shorts[half] : &lng;
                rs.r_begin[half] = std::max(trunc_int(p[half].y), 0);
                rs.r_end[half] = std::min(trunc_int(p[half + 1].y), height);
            }
            rs.x0 = p[0].x;
            rs.y0 = p[0].y;
            rs.w0 = p[0].w;
            rs.uw0 = p[0].uw;
            rs.vw0 = p[0].vw;
            rs.dwdx = dwdx;
            rs.dwdy = dwdy;
            rs.dudx = dudx;
            rs.dudy = dudy;
            rs.dvdx = dvdx;
            rs.dvdy = dvdy;
            rs.width = static_cast<float>(width);
            rs.rows = target->rows;
            rs.pixels = target->pixels;
            rs.depth = target->depth;
            pair_rows_avx2(rs, group, even);
            return;
        }
    }
#endif

    for (int half = 0; half < 2; ++half) {
        const int32_t r_begin = trunc_int(p[half].y), r_end = trunc_int(p[half + 1].y);
        const PEdge& sh = shorts[half];
        for (int32_t r = std::max(r_begin, 0); r < std::min(r_end, height); ++r) {
            const float y = static_cast<float>(r) + 1.0f;
            const float xa = lng.x_at(y), za = lng.z_at(y);
            const float xb = sh.x_at(y), zb = sh.z_at(y);
            const float xl = long_left ? xa : xb, xr = long_left ? xb : xa;
            const float zl = long_left ? za : zb, zr = long_left ? zb : za;
            const int32_t c_begin = trunc_int(xl), c_end = std::min(trunc_int(xr), width);
            int32_t c = std::max(c_begin, 0);
            if (c >= c_end) continue;
            const int32_t depth_value =
                static_cast<int32_t>((int64_t{trunc_int(zl)} + trunc_int(zr)) / 2);
            // Plane values at (c + 1, r + 1).
            const float sx = static_cast<float>(c) + 1.0f - p[0].x, sy = y - p[0].y;
            float w = p[0].w + sx * dwdx + sy * dwdy;
            float uw = p[0].uw + sx * dudx + sy * dudy;
            float vw = p[0].vw + sx * dvdx + sy * dvdy;
            uint32_t* dst = target->pixels + target->rows[r];
            int32_t* zrow = target->depth ? target->depth + target->rows[r] : nullptr;
#if defined(TWK_PERSPECTIVE_AVX2)
            if constexpr (kAvx2) {
                if (avx2 && zrow) {
                    const __m128 sums = _mm_set_ps(0.0f, vw, uw, w);
                    if (even.row0) {
                        depth_span_avx2<true>(sums, group, even, c, c_end, depth_value, dst, zrow);
                    } else {
                        depth_span_avx2<false>(sums, group, even, c, c_end, depth_value, dst, zrow);
                    }
                    continue;
                }
            }
#endif
#if defined(__SSE2__)
            // Four pixels at a time (texels4), the depth test of four pixels as SSE2
            // operations, the stores picked by the mask.
            const __m128i depth4 = _mm_set1_epi32(depth_value);
            __m128 sums = _mm_set_ps(0.0f, vw, uw, w);
            for (; exact_clamp4 && c + 4 <= c_end; c += 4) {
                const __m128i colour = texels4(sums, group);
                auto* out = reinterpret_cast<__m128i*>(dst + c);
                if (!zrow) {
                    _mm_storeu_si128(out, colour);
                    continue;
                }
                auto* zout = reinterpret_cast<__m128i*>(zrow + c);
                const __m128i z = _mm_loadu_si128(zout);
                const __m128i nearer = _mm_cmplt_epi32(depth4, z);
                _mm_storeu_si128(
                    zout, _mm_or_si128(_mm_and_si128(nearer, depth4), _mm_andnot_si128(nearer, z)));
                const __m128i old = _mm_loadu_si128(out);
                _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(nearer, colour),
                                                   _mm_andnot_si128(nearer, old)));
            }
            w = _mm_cvtss_f32(sums);
            uw = _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, 0x55));
            vw = _mm_cvtss_f32(_mm_movehl_ps(sums, sums));
#endif
            for (; c < c_end; ++c) {
                if (!zrow || depth_value < zrow[c]) {
                    if (zrow) zrow[c] = depth_value;
                    const float u = uw / w, v = vw / w;
                    dst[c] =
                        tex->pixels[tex->rows[clamp_index(v, th_last)] + clamp_index(u, tw_last)];
                }
                w += dwdx;
                uw += dudx;
                vw += dvdx;
            }
        }
    }
}

#if defined(TWK_PERSPECTIVE_AVX2)
__attribute__((target("avx2"), flatten)) void perspective_avx2(Triangle* t, Pixmap* target) {
    perspective_body<true>(t, target);
}
#endif

}  // namespace

void perspective_allow_avx2(bool allow) {
#if defined(TWK_PERSPECTIVE_AVX2)
    g_avx.allowed = allow;
#else
    (void)allow;
#endif
}

void perspective_texture(Triangle* t, Pixmap* target) {
#if defined(TWK_PERSPECTIVE_AVX2)
    if (use_avx2()) {
        perspective_avx2(t, target);
        return;
    }
#endif
    perspective_body<false>(t, target);
}

}  // namespace render_internal
