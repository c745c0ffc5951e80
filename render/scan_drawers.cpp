// render/scan_drawers: the scan-line drawers of kinds 0x00 (exact floats), 0x82 (floats
// with a per-pixel depth), 0x14 (16.16 spans, 256 x 256 wrap) and 0x94 (0x14 with one
// depth per span), their shared fill, wireframe and float DDA line, and the additive fill
// callback. One triangle set-up serves them all; each kind only supplies its span.
//
// Set-up, in single precision: vertices sorted by y (a flat top ordered left to right);
// gradients per unit of y of the long and the two short edges, each a division by the
// edge's height; edge values taken at ceil(y) of their upper vertex and drawn from row
// trunc(y), rows above 0 being skipped by advancing the edges; after each row every edge
// value adds its gradient. Each row's span gradients are divisions of the edges'
// differences by (x right - x left); its first pixel is column trunc(x left) with values
// taken at ceil(x left) (then moved on by the columns left of 0), and it ends (exclusive)
// at trunc(x right) for textures, ceil(x right) for fills, never past width - 1: the last
// column of the target is never written. The 16.16 kinds convert the span's first values
// and gradients to 16.16 and step in integers from there.
//
// The set-up runs on four-lane float vectors (x, z, u, v of a vertex, an edge or a span;
// y kept apart): each lane holds exactly the single-precision operation written above
// (IEEE operations lane by lane, and the build forbids fused multiply-adds), so the
// results are those of the scalar arithmetic bit for bit, with a quarter of the
// instructions. Mesh triangles cover a few dozen pixels in rows of four or five, so the
// set-up and the per-row work weigh as much as the pixels.
//
// Where the processor has AVX-512 (checked once at run time), the additive and 0x94
// triangles are drawn by a copy of this set-up compiled for it (fixed_avx512), whose rows
// run eight pixels a group under lane masks; elsewhere the SSE2 and scalar rows draw them.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TWK_FIXED_AVX512 1
#endif

#include "render/raster.h"

namespace render_internal {
namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

constexpr int kX = 0, kZ = 1, kU = 2, kV = 3;  // lanes of an F4

struct Vert {
    F4 p;  // x, z, u, v
    float y;
};

#if !defined(__SSE2__)
// Every lane set in `want` is below limit in magnitude (NaN fails).
inline bool lanes_below(F4 f, float limit, I4 want) {
    const F4 magnitude = reinterpret_cast<F4>(reinterpret_cast<I4>(f) & 0x7FFFFFFF);
    const I4 ok = (magnitude < limit) | ~want;
    return (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
}
#endif

// A triangle is moderate when every vertex x lies within +-2^20: every edge and span x
// (values between the vertices', up to rounding) then converts to an integer without
// saturating, so the plain conversions give what the saturating ones would.
constexpr float kModerateX = 1048576.0f;

template <bool kModerate>
[[gnu::always_inline]] inline int32_t to_int(float f) {
    if constexpr (kModerate) {
        return static_cast<int32_t>(f);
    } else {
        return trunc_int(f);
    }
}

template <bool kModerate>
[[gnu::always_inline]] inline float ceil_of(float f) {
    if constexpr (kModerate) {
        const float t = static_cast<float>(static_cast<int32_t>(f));
        return t < f ? t + 1.0f : t;
    } else {
        return ceil_fast(f);
    }
}

// Walks the rows of the triangle, calling span(row, left, right) with the edge values of
// each drawn row.
template <class Span>
[[gnu::always_inline]] inline void scan_convert(const Pixmap* target, Vert a, Vert b, Vert c,
                                                Span&& span) {
    if (b.y < a.y) std::swap(a, b);
    if (c.y < a.y) std::swap(a, c);
    if (c.y < b.y) std::swap(b, c);
    if (a.y == b.y && b.p[kX] < a.p[kX]) std::swap(a, b);
    const int32_t height = target->height;
    const float last_col = static_cast<float>(target->width - 1);
    const float last_row = static_cast<float>(height - 1);
    const float min_x = std::min(a.p[kX], std::min(b.p[kX], c.p[kX]));
    const float max_x = std::max(a.p[kX], std::max(b.p[kX], c.p[kX]));
    if (a.y > last_row || c.y < 0.0f || min_x > last_col || max_x < 0.0f || a.y == c.y) return;

    // Gradients per unit of y: the differences divided by the edge's height.
    const F4 lng = (c.p - a.p) / (c.y - a.y);
    const bool has_upper = b.y != a.y, has_lower = c.y != b.y;
    const F4 upper = has_upper ? (b.p - a.p) / (b.y - a.y) : F4{};
    const F4 lower = has_lower ? (c.p - b.p) / (c.y - b.y) : F4{};
    // Both upper edges leave the top vertex: the smaller dx/dy is on the left. A flat top
    // is ordered left to right, so the long edge (from the left vertex) is the left one.
    const bool long_left = has_upper ? !(upper[kX] < lng[kX]) : true;

    // The two halves run through one row loop, so that the span (the bulk of the work)
    // has a single call site and is inlined into it. Half 0 walks the long edge against
    // the upper one down to trunc(b.y), half 1 against the lower one down to trunc(c.y).
    const float top_ahead = ceil_fast(a.y) - a.y;
    F4 el = a.p + top_ahead * lng;      // the long edge
    int32_t long_row = trunc_int(a.y);  // the row the long edge's values belong to
    for (int half = has_upper ? 0 : 1; half < 2; ++half) {
        F4 es, gs;  // the short edge of this half and its gradient
        int32_t row, end;
        if (half == 0) {
            gs = upper;
            es = a.p + top_ahead * upper;
            row = long_row;
            if (row < 0) {
                const float skipped = static_cast<float>(-int64_t{row});
                el = el + skipped * lng;
                es = es + skipped * upper;
                row = 0;
            }
            end = trunc_int(b.y);
        } else {
            if (!has_lower) return;
            gs = lower;
            es = b.p + (ceil_fast(b.y) - b.y) * lower;
            row = trunc_int(b.y);
            if (row < 0) {
                es = es + static_cast<float>(-int64_t{row}) * lower;
                row = 0;
            }
            if (row != long_row) el = el + static_cast<float>(int64_t{row} - long_row) * lng;
            end = trunc_int(c.y);
        }
        for (; row < end; ++row) {
            if (row > height - 1) return;
            span(row, long_left ? el : es, long_left ? es : el);
            el = el + lng;
            es = es + gs;
        }
        long_row = row;
    }
}

// One texture span: columns [first, end), the values at the first pixel and their
// gradients per pixel (lane x of both is not used).
struct TexSpan {
    int32_t first, end;
    F4 at, step;
};

// The span of a row between the edge values l and r; false when it is empty.
template <bool kModerate>
[[gnu::always_inline]] inline bool texture_span(const F4& l, const F4& r, int32_t width,
                                                TexSpan* s) {
    const float xl = l[kX], xr = r[kX];
    int32_t first = to_int<kModerate>(xl), end = to_int<kModerate>(xr);
    end = end > width - 1 ? width - 1 : (end < 0 ? 0 : end);
    if (first > width - 1) first = width - 1;
    const int32_t skipped = first < 0 ? -first : 0;  // columns left of 0
    first += skipped;
    if (first >= end) return false;  // so x right > x left below
    s->first = first;
    s->end = end;
    s->step = (r - l) / (xr - xl);
    s->at = l + (ceil_of<kModerate>(xl) - xl) * s->step;
    if (skipped) s->at = s->at + static_cast<float>(skipped) * s->step;
    return true;
}

// The triangle's vertices with the texture set the drawers read: u, v divided by the
// texture size when normalise is set (kinds 0x00 and 0x82), z set to 0 unless used.
// False when a position is not finite.
bool load_vertices(const Triangle* t, const Pixmap* tex, bool normalise, bool use_z, Vert out[3]) {
    if (!finite3(t)) return false;
    const float* uv = texture_set(t);
    const float tw = static_cast<float>(tex->width), th = static_cast<float>(tex->height);
    for (int k = 0; k < 3; ++k) {
        float u = uv[2 * k], v = uv[2 * k + 1];
        if (normalise) {
            u /= tw;
            v /= th;
        }
        out[k] = {F4{t->v[k].x, use_z ? t->v[k].z : 0.0f, u, v}, t->v[k].y};
    }
    return true;
}

bool moderate(const Vert v[3]) {
    return std::fabs(v[0].p[kX]) < kModerateX && std::fabs(v[1].p[kX]) < kModerateX &&
           std::fabs(v[2].p[kX]) < kModerateX;
}

bool usable_target(const Pixmap* p) {
    return p && p->pixels && p->rows && p->width > 0 && p->height > 0;
}

// Texel number trunc(trunc(v * th) * tw + u * tw) of normalised coordinates: the row start
// and the column are summed in float, so with a large row start the sum's rounding may
// reach the next texel. Clamped to the texture's texels (u = v = 1 would address texel
// tw * th); NaN gives texel 0.
inline int32_t texel_number(float u, float v, float tw, float th, int32_t last) {
    const float row = static_cast<float>(trunc_int(v * th));
    const float n = row * tw + u * tw;
    if (!(n >= 0.0f)) return 0;
    if (n >= 2147483648.0f) return last;
    const auto i = static_cast<int32_t>(n);
    return i < last ? i : last;
}

// Kinds 0x00 and 0x82: normalised coordinates stepped per pixel in floats. 0x82
// interpolates depth per pixel in floats (truncated) and writes where it is strictly
// nearer than the stored value.
template <bool kDepth, bool kModerate>
void exact_triangle(const Vert v[3], const Pixmap* tex, Pixmap* target) {
    const int32_t width = target->width;
    const float tw = static_cast<float>(tex->width), th = static_cast<float>(tex->height);
    const auto last = static_cast<int32_t>(int64_t{tex->width} * tex->height - 1);
    const uint32_t* const texels = tex->pixels;
    uint32_t* const pixels = target->pixels;
    int32_t* const depth = target->depth;
    const int32_t* const rows = target->rows;
    scan_convert(target, v[0], v[1], v[2], [=](int32_t row, const F4& l, const F4& r) {
        TexSpan s;
        if (!texture_span<kModerate>(l, r, width, &s)) return;
        float u = s.at[kU], vv = s.at[kV], z = s.at[kZ];
        const float du = s.step[kU], dv = s.step[kV], dz = s.step[kZ];
        uint32_t* const dst = pixels + rows[row];
        if constexpr (kDepth) {
            int32_t* const zrow = depth + rows[row];
            for (int32_t x = s.first; x < s.end; ++x) {
                const int32_t zi = trunc_int(z);
                if (zi < zrow[x]) {
                    zrow[x] = zi;
                    dst[x] = texels[texel_number(u, vv, tw, th, last)];
                }
                u += du;
                vv += dv;
                z += dz;
            }
        } else {
            for (int32_t x = s.first; x < s.end; ++x) {
                dst[x] = texels[texel_number(u, vv, tw, th, last)];
                u += du;
                vv += dv;
            }
        }
    });
}

template <bool kDepth>
void exact_entry(Triangle* t, Pixmap* target) {
    const Pixmap* tex = t->texture[0];
    if (!usable_target(target) || !usable_texture(tex)) return;
    if (int64_t{tex->width} * tex->height > INT32_MAX) return;  // no texel number fits
    Vert v[3];
    if (!load_vertices(t, tex, true, kDepth, v)) return;
    const bool depth = kDepth && target->depth;
    if (moderate(v)) {
        depth ? exact_triangle<true, true>(v, tex, target)
              : exact_triangle<false, true>(v, tex, target);
    } else {
        depth ? exact_triangle<true, false>(v, tex, target)
              : exact_triangle<false, false>(v, tex, target);
    }
}

// A span's first values and steps in 16.16, truncated toward zero: u and v wrap (only
// their low 24 bits are used), z saturates.
// Lanes as in F4 (x, z, u, v); lane x is not used.
struct Fix16 {
    I4 at, step;
};

// Exactly fix16_wrap and fix16_sat of each lane. When every used lane scaled by 65536 is
// below 2^31 in magnitude, those equal the plain 32-bit truncation, which the vector
// converts all at once; otherwise (huge or non-finite values) lane by lane.
[[gnu::always_inline]] inline Fix16 to_fix16(const F4& at, const F4& step) {
#if defined(__SSE2__)
    // cvttps2dq truncates toward zero and gives 0x80000000 for every lane outside the int32
    // range or NaN, so a used lane (z, u, v) holding another value is the exact conversion.
    // A lane holding 0x80000000 (out of range, or exactly -2^31) takes the lane-by-lane way,
    // which gives the right value in both cases. Lane x (a position of up to 2^20, so a
    // finite product) is converted too and ignored: bit 0 of the mask.
    const __m128i ai = _mm_cvttps_epi32(at * 65536.0f), gi = _mm_cvttps_epi32(step * 65536.0f);
    const __m128i lowest = _mm_set1_epi32(INT32_MIN);
    const __m128i out = _mm_or_si128(_mm_cmpeq_epi32(ai, lowest), _mm_cmpeq_epi32(gi, lowest));
    if ((_mm_movemask_ps(_mm_castsi128_ps(out)) & 0xE) == 0) [[likely]] {
        return {reinterpret_cast<I4>(ai), reinterpret_cast<I4>(gi)};
    }
#else
    constexpr I4 kUsed = {0, -1, -1, -1};  // lane x (a position, not a coordinate) is cleared
    const F4 a = reinterpret_cast<F4>(reinterpret_cast<I4>(at * 65536.0f) & kUsed);
    const F4 g = reinterpret_cast<F4>(reinterpret_cast<I4>(step * 65536.0f) & kUsed);
    if (lanes_below(a, 2147483648.0f, kUsed) && lanes_below(g, 2147483648.0f, kUsed)) [[likely]] {
        return {__builtin_convertvector(a, I4), __builtin_convertvector(g, I4)};
    }
#endif
    const auto wrap = [](float f) { return static_cast<int32_t>(fix16_wrap(f)); };
    return {I4{0, fix16_sat(at[kZ]), wrap(at[kU]), wrap(at[kV])},
            I4{0, fix16_sat(step[kZ]), wrap(step[kU]), wrap(step[kV])}};
}

enum class FixedMode { kPlain, kDepthSpan, kAdditive };

// One row of a 16.16 span, ready to draw: n pixels (none when n <= 0) from the pixel at
// offset, with the first values and steps.
struct FixRow {
    int32_t offset, n;
    Fix16 f;
};

// Calls put(k, texel) for the pixels k = 0 .. n - 1 (n >= 1) of a 16.16 span into a
// 256 x 256 texture, both coordinates wrapping modulo 256, in order. u and v run as 8.24
// (the 16.16 value shifted left by 8: the sums are the 16.16 sums shifted, and the texel
// row and column, bits 16-23 of the 16.16 value, are the top byte). kSmall: the texture
// holds fewer than 65536 pixels, so the index is clamped to its last pixel. Each texel is
// read after the previous pixel is put (the texture may be the target).
template <bool kSmall, class Put>
[[gnu::always_inline]] inline void for_texels(const Fix16& f, int32_t n, const uint32_t* texels,
                                              uint32_t last, Put&& put) {
    auto texel = [texels, last](uint32_t i) { return texels[kSmall ? (i > last ? last : i) : i]; };
#if defined(__SSE2__)
    // Two pixels per step: the lanes hold u, v of pixel k and u, v of pixel k + 1.
    const __m128i uv = _mm_slli_epi32(_mm_shuffle_epi32(reinterpret_cast<__m128i>(f.at), 0xEE), 8);
    const __m128i duv =
        _mm_slli_epi32(_mm_shuffle_epi32(reinterpret_cast<__m128i>(f.step), 0xEE), 8);
    __m128i w = _mm_add_epi32(uv, _mm_slli_si128(duv, 8));
    const __m128i step2 = _mm_add_epi32(duv, duv);
    // The low word of each 64-bit half: column | row << 8 (the shift by 24 of the half moves
    // the row byte from bit 32 to bit 8 and drops the column byte, below 256).
    auto index_pair = [](__m128i uv8) {
        const __m128i c = _mm_srli_epi32(uv8, 24);
        return _mm_or_si128(c, _mm_srli_epi64(c, 24));
    };
    int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const __m128i i = index_pair(w);
        put(k, texel(static_cast<uint32_t>(_mm_cvtsi128_si32(i))));
        put(k + 1, texel(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(i, 8)))));
        w = _mm_add_epi32(w, step2);
    }
    if (k < n) put(k, texel(static_cast<uint32_t>(_mm_cvtsi128_si32(index_pair(w)))));
#else
    uint32_t u = static_cast<uint32_t>(f.at[kU]) << 8, v = static_cast<uint32_t>(f.at[kV]) << 8;
    const uint32_t du = static_cast<uint32_t>(f.step[kU]) << 8;
    const uint32_t dv = static_cast<uint32_t>(f.step[kV]) << 8;
    for (int32_t k = 0; k < n; ++k) {
        put(k, texel(((v >> 16) & 0xFF00u) | (u >> 24)));
        u += du;
        v += dv;
    }
#endif
}

#if defined(__SSE2__)
// u, v and depth of pixels k .. k + 3 of a 16.16 span (k a multiple of 4) run in the
// lanes of three vectors: pixel k holds at + k step modulo 2^32, the value the running
// sums of for_texels and of the scalar loops reach. The first four are the lanes of at,
// at + step, at + 2 step and at + 3 step transposed; each group adds 4 step (a shift by
// 2, the same product modulo 2^32).
struct Lanes4 {
    __m128i z, u, v, dz4, du4, dv4;
};

[[gnu::always_inline]] inline Lanes4 lanes4(const Fix16& f) {
    const auto at = reinterpret_cast<__m128i>(f.at), step = reinterpret_cast<__m128i>(f.step);
    const __m128i r1 = _mm_add_epi32(at, step), r2 = _mm_add_epi32(r1, step);
    const __m128i r3 = _mm_add_epi32(r2, step);
    const __m128i xz01 = _mm_unpacklo_epi32(at, r1), xz23 = _mm_unpacklo_epi32(r2, r3);
    const __m128i uv01 = _mm_unpackhi_epi32(at, r1), uv23 = _mm_unpackhi_epi32(r2, r3);
    const __m128i step4 = _mm_slli_epi32(step, 2);
    static_assert(kZ == 1 && kU == 2 && kV == 3, "lanes x, z, u, v");
    return {_mm_unpackhi_epi64(xz01, xz23), _mm_unpacklo_epi64(uv01, uv23),
            _mm_unpackhi_epi64(uv01, uv23), _mm_shuffle_epi32(step4, 0x55),
            _mm_shuffle_epi32(step4, 0xAA), _mm_shuffle_epi32(step4, 0xFF)};
}

// Texel numbers of the four lanes: column bits 16-23 of u and row bits 16-23 of v
// (for_texels' top bytes of the 8.24 values), clamped to the last texel for a small
// texture (both below 2^16: the signed compare is the unsigned one).
template <bool kSmall>
[[gnu::always_inline]] inline __m128i texel_numbers(const Lanes4& l, __m128i last4) {
    __m128i i = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(l.v, 8), _mm_set1_epi32(0xFF00)),
                             _mm_and_si128(_mm_srli_epi32(l.u, 16), _mm_set1_epi32(0xFF)));
    if constexpr (kSmall) {
        const __m128i over = _mm_cmpgt_epi32(i, last4);
        i = _mm_or_si128(_mm_and_si128(over, last4), _mm_andnot_si128(over, i));
    }
    return i;
}

// Four 32-bit words a[c[0]] .. a[c[3]] in the lanes.
[[gnu::always_inline]] inline __m128i load4(const void* a, const int32_t c[4]) {
    const auto* w = static_cast<const int32_t*>(a);
    return _mm_setr_epi32(w[c[0]], w[c[1]], w[c[2]], w[c[3]]);
}

// Runs mix over the n >= 1 pixels of a span four at a time, for a texture that is not the
// target: mix(texels, old pixels, stored depths, depths of the pixels) gives the four
// pixels to store (zp null: no depth buffer, none read; the depths are never written).
// The last 1 to 3 pixels (rest) run as one more group without a branch per pixel: lane j
// loads pixel k + c[j] with c = {0, min(1, rest - 1), rest - 1, rest - 1}, so every access
// stays within the span, and lanes 2, 1 and 0 are stored in that order: where a lane past
// the span's end (its u, v and depth run on past it) shares the last pixel, the lane of
// that pixel itself is stored after it (lane 3 is always past the end and its store would
// always be overwritten by lane 2's, so it is left out). A group reads its pixels before
// it writes any, which is exact as no two of its lanes stand for one pixel except the
// repeated last one, whose copies read the same values.
template <bool kSmall, class Mix>
[[gnu::always_inline]] inline void span4(const Fix16& f, int32_t n, const uint32_t* texels,
                                         uint32_t last, uint32_t* p, const int32_t* zp, Mix&& mix) {
    Lanes4 l = lanes4(f);
    const __m128i last4 = _mm_set1_epi32(static_cast<int32_t>(last));
    const __m128i none = _mm_setzero_si128();
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        alignas(16) int32_t id[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(id), texel_numbers<kSmall>(l, last4));
        auto* at = reinterpret_cast<__m128i*>(p + k);
        const __m128i stored =
            zp ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(zp + k)) : none;
        _mm_storeu_si128(at, mix(load4(texels, id), _mm_loadu_si128(at), stored, l.z));
        l.u = _mm_add_epi32(l.u, l.du4);
        l.v = _mm_add_epi32(l.v, l.dv4);
        l.z = _mm_add_epi32(l.z, l.dz4);
    }
    const int32_t rest = n - k;
    if (rest <= 0) return;
    const int32_t end = rest - 1, second = end < 1 ? end : 1;
    const int32_t c[4] = {0, second, end, end};
    alignas(16) int32_t id[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(id), texel_numbers<kSmall>(l, last4));
    uint32_t* const q = p + k;
    const __m128i out = mix(load4(texels, id), load4(q, c), zp ? load4(zp + k, c) : none, l.z);
    q[end] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(out, 0xAA)));
    q[second] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(out, 0x55)));
    q[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
}

// The additive row when the texture is not the target. The byte-wise saturating add of
// bytes 0-2 is the unsigned saturating byte add of the texel with its byte 3 cleared, and
// each depth is tested by its top 16 bits against the stored one (strict, never written).
template <bool kSmall>
[[gnu::always_inline]] inline void additive_row(const Fix16& f, int32_t n, const uint32_t* texels,
                                                uint32_t last, uint32_t* p, const int32_t* zp) {
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    if (zp) {
        span4<kSmall>(
            f, n, texels, last, p, zp, [colour](__m128i t, __m128i old, __m128i stored, __m128i z) {
                const __m128i sum = _mm_adds_epu8(old, _mm_and_si128(t, colour));
                const __m128i nearer = _mm_cmplt_epi32(_mm_srai_epi32(z, 16), stored);
                return _mm_or_si128(_mm_and_si128(nearer, sum), _mm_andnot_si128(nearer, old));
            });
    } else {
        span4<kSmall>(f, n, texels, last, p, nullptr,
                      [colour](__m128i t, __m128i old, __m128i, __m128i) {
                          return _mm_adds_epu8(old, _mm_and_si128(t, colour));
                      });
    }
}
#endif

#if defined(TWK_FIXED_AVX512)
// The additive row of additive_row in groups of eight, for processors with AVX-512 (the
// F, VL and BW sets, on 256-bit vectors), the last group cut short by a lane mask. Lane j
// of a group starting at pixel k holds u, v and depth of pixel k + j: at + (k + j) step
// modulo 2^32 (vpmulld keeps the low 32 bits of the product, the value the running sums
// reach; each group adds 8 step, a shift by 3, the same modulo 2^32), so every lane forms
// the scalar loop's texel number, sum and depth test. Masked loads read, and the gather
// fetches, only the lanes inside the span (a masked lane neither reads nor faults), and
// the store writes only the lanes inside the span whose depth test passes, so a hidden
// pixel is left untouched as in the scalar loop. The eight lanes are eight different
// pixels and the texture does not overlap the row (the caller checks), so reading them
// all before any write gives what reading each just before its write would. Integer
// operations only: nothing can be contracted into a fused multiply-add.
constexpr int32_t kLane8[8] = {0, 1, 2, 3, 4, 5, 6, 7};

#define TWK_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw")))

template <bool kSmall>
TWK_AVX512 inline void additive_row_avx512(const Fix16& f, int32_t n, const uint32_t* texels,
                                           uint32_t last, uint32_t* p, const int32_t* zp) {
    if (n <= 4) {
        // A row of one to four pixels (a third of the beam rows) as one masked group of four
        // lanes: the same lanes and masks on 128-bit vectors, whose gather is shorter.
        const __m128i lane4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLane8));
        const auto ramp4 = [&f, lane4](int c) TWK_AVX512 {
            return _mm_add_epi32(_mm_set1_epi32(f.at[c]),
                                 _mm_mullo_epi32(_mm_set1_epi32(f.step[c]), lane4));
        };
        const __m128i z = ramp4(kZ), u = ramp4(kU), v = ramp4(kV);
        const auto live = static_cast<__mmask8>((1u << n) - 1u);
        __m128i i = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xFF00)),
                                 _mm_and_si128(_mm_srli_epi32(u, 16), _mm_set1_epi32(0xFF)));
        if constexpr (kSmall) i = _mm_min_epu32(i, _mm_set1_epi32(static_cast<int32_t>(last)));
        const __m128i t = _mm_mmask_i32gather_epi32(_mm_setzero_si128(), live, i, texels, 4);
        const __m128i old = _mm_maskz_loadu_epi32(live, p);
        const __m128i sum = _mm_adds_epu8(old, _mm_and_si128(t, _mm_set1_epi32(0x00FFFFFF)));
        __mmask8 write = live;
        if (zp) {
            const __m128i stored = _mm_maskz_loadu_epi32(live, zp);
            write = _mm_mask_cmplt_epi32_mask(live, _mm_srai_epi32(z, 16), stored);
        }
        _mm_mask_storeu_epi32(p, write, sum);
        return;
    }
    const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLane8));
    // (Lambdas would not inherit the target, so the three ramps are written out.)
    const __m256i zs = _mm256_set1_epi32(f.step[kZ]), us = _mm256_set1_epi32(f.step[kU]);
    const __m256i vs = _mm256_set1_epi32(f.step[kV]);
    __m256i z = _mm256_add_epi32(_mm256_set1_epi32(f.at[kZ]), _mm256_mullo_epi32(zs, lane));
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(f.at[kU]), _mm256_mullo_epi32(us, lane));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(f.at[kV]), _mm256_mullo_epi32(vs, lane));
    const __m256i dz8 = _mm256_slli_epi32(zs, 3), du8 = _mm256_slli_epi32(us, 3);
    const __m256i dv8 = _mm256_slli_epi32(vs, 3);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i last8 = _mm256_set1_epi32(static_cast<int32_t>(last));
    for (int32_t k = 0; k < n; k += 8) {
        const int32_t left = n - k;
        const auto live = static_cast<__mmask8>(left >= 8 ? 0xFF : (1u << left) - 1u);
        // for_texels' top bytes of the 8.24 values: row bits 16-23 of v, column of u.
        __m256i i =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xFF00)),
                            _mm256_and_si256(_mm256_srli_epi32(u, 16), _mm256_set1_epi32(0xFF)));
        if constexpr (kSmall) i = _mm256_min_epu32(i, last8);
        const __m256i t = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), live, i, texels, 4);
        const __m256i old = _mm256_maskz_loadu_epi32(live, p + k);
        const __m256i sum = _mm256_adds_epu8(old, _mm256_and_si256(t, colour));
        __mmask8 write = live;
        if (zp) {
            const __m256i stored = _mm256_maskz_loadu_epi32(live, zp + k);
            write = _mm256_mask_cmplt_epi32_mask(live, _mm256_srai_epi32(z, 16), stored);
        }
        _mm256_mask_storeu_epi32(p + k, write, sum);
        u = _mm256_add_epi32(u, du8);
        v = _mm256_add_epi32(v, dv8);
        z = _mm256_add_epi32(z, dz8);
    }
}

// Kind 0x94's row (one depth z for the span, less-or-equal test, depth and pixel written
// where it passes) in groups of eight, for the same processors and on the same lanes as
// additive_row_avx512: the gather and the depth load touch only the lanes inside the
// span, the two stores only those that pass. Reading a group's texels before its writes is
// exact when the texture does not overlap the row (the caller checks).
template <bool kSmall>
TWK_AVX512 inline void depth_span_row_avx512(const Fix16& f, int32_t n, const uint32_t* texels,
                                             uint32_t last, uint32_t* p, int32_t* zp, int32_t z) {
    if (n <= 4) {  // one masked group of four lanes, as in additive_row_avx512
        const __m128i lane4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLane8));
        const auto ramp4 = [&f, lane4](int c) TWK_AVX512 {
            return _mm_add_epi32(_mm_set1_epi32(f.at[c]),
                                 _mm_mullo_epi32(_mm_set1_epi32(f.step[c]), lane4));
        };
        const __m128i u = ramp4(kU), v = ramp4(kV), z4 = _mm_set1_epi32(z);
        const auto live = static_cast<__mmask8>((1u << n) - 1u);
        const __mmask8 write = _mm_mask_cmple_epi32_mask(live, z4, _mm_maskz_loadu_epi32(live, zp));
        __m128i i = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xFF00)),
                                 _mm_and_si128(_mm_srli_epi32(u, 16), _mm_set1_epi32(0xFF)));
        if constexpr (kSmall) i = _mm_min_epu32(i, _mm_set1_epi32(static_cast<int32_t>(last)));
        const __m128i t = _mm_mmask_i32gather_epi32(_mm_setzero_si128(), write, i, texels, 4);
        _mm_mask_storeu_epi32(zp, write, z4);
        _mm_mask_storeu_epi32(p, write, t);
        return;
    }
    const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLane8));
    const __m256i us = _mm256_set1_epi32(f.step[kU]), vs = _mm256_set1_epi32(f.step[kV]);
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(f.at[kU]), _mm256_mullo_epi32(us, lane));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(f.at[kV]), _mm256_mullo_epi32(vs, lane));
    const __m256i du8 = _mm256_slli_epi32(us, 3), dv8 = _mm256_slli_epi32(vs, 3);
    const __m256i z8 = _mm256_set1_epi32(z);
    const __m256i last8 = _mm256_set1_epi32(static_cast<int32_t>(last));
    for (int32_t k = 0; k < n; k += 8) {
        const int32_t left = n - k;
        const auto live = static_cast<__mmask8>(left >= 8 ? 0xFF : (1u << left) - 1u);
        const __m256i stored = _mm256_maskz_loadu_epi32(live, zp + k);
        const __mmask8 write = _mm256_mask_cmple_epi32_mask(live, z8, stored);
        __m256i i =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xFF00)),
                            _mm256_and_si256(_mm256_srli_epi32(u, 16), _mm256_set1_epi32(0xFF)));
        if constexpr (kSmall) i = _mm256_min_epu32(i, last8);
        const __m256i t = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), write, i, texels, 4);
        _mm256_mask_storeu_epi32(zp + k, write, z8);
        _mm256_mask_storeu_epi32(p + k, write, t);
        u = _mm256_add_epi32(u, du8);
        v = _mm256_add_epi32(v, dv8);
    }
}

struct Avx512Choice {
    bool allowed = true;
};
Avx512Choice g_avx512;

bool use_avx512() {
    static const bool supported = __builtin_cpu_supports("avx512f") != 0 &&
                                  __builtin_cpu_supports("avx512vl") != 0 &&
                                  __builtin_cpu_supports("avx512bw") != 0;
    return supported && g_avx512.allowed;
}
#endif

// Draws one row of kinds 0x14 / 0x94 or the additive callback.
// kWide: the additive and 0x94 rows in AVX-512 (only in fixed_avx512, compiled for it).
template <FixedMode kMode, bool kSmall, bool kWide>
[[gnu::always_inline]] inline void draw_fix_row(const FixRow& row, const uint32_t* texels,
                                                uint32_t last, uint32_t* pixels, int32_t* depth) {
    const Fix16& f = row.f;
    uint32_t* const p = pixels + row.offset;
    if constexpr (kMode == FixedMode::kPlain) {
        for_texels<kSmall>(f, row.n, texels, last, [p](int32_t k, uint32_t t) { p[k] = t; });
    } else if constexpr (kMode == FixedMode::kDepthSpan) {
        // One depth for the whole span: the value at its first pixel, 16.16, >> 16.
        const int32_t z = f.at[kZ] >> 16;
        int32_t* const zp = depth + row.offset;
#if defined(TWK_FIXED_AVX512)
        if constexpr (kWide) {
            if (texels + last < p || texels >= p + row.n) {
                depth_span_row_avx512<kSmall>(f, row.n, texels, last, p, zp, z);
                return;
            }
        }
#endif
        for_texels<kSmall>(f, row.n, texels, last, [p, zp, z](int32_t k, uint32_t t) {
            if (z <= zp[k]) {  // less-or-equal: the later of two equal depths wins
                zp[k] = z;
                p[k] = t;
            }
        });
    } else {
        // Per-pixel 16.16 depth, strict test, depth never written (none: no test).
#if defined(__SSE2__)
        // Texels may be read ahead of the pixels put when the texture [texels, texels +
        // last] does not overlap the row's pixels.
        if (texels + last < p || texels >= p + row.n) {
#if defined(TWK_FIXED_AVX512)
            if constexpr (kWide) {
                additive_row_avx512<kSmall>(f, row.n, texels, last, p,
                                            depth ? depth + row.offset : nullptr);
                return;
            }
#endif
            additive_row<kSmall>(f, row.n, texels, last, p, depth ? depth + row.offset : nullptr);
            return;
        }
#endif
        uint32_t z = static_cast<uint32_t>(f.at[kZ]);
        const uint32_t dz = static_cast<uint32_t>(f.step[kZ]);
        const int32_t* const zp = depth ? depth + row.offset : nullptr;
        for_texels<kSmall>(f, row.n, texels, last, [&](int32_t k, uint32_t t) {
            if (!zp || (static_cast<int32_t>(z) >> 16) < zp[k]) p[k] = add_rgb_saturated(p[k], t);
            z += dz;
        });
    }
}

// kInside: the triangle lies well inside the target (see inside()): no row starts left of
// column 0 or ends past the last column, so the column clamps are left out.
template <FixedMode kMode, bool kSmall, bool kWide, bool kModerate, bool kInside>
void fixed_triangle(const Vert v[3], const Pixmap* tex, Pixmap* target) {
    const uint32_t* const texels = tex->pixels;
    const uint32_t last =
        static_cast<uint32_t>(tex->width) * static_cast<uint32_t>(tex->height) - 1;
    const int32_t width = target->width;
    uint32_t* const pixels = target->pixels;
    int32_t* const depth = target->depth;
    const int32_t* const offsets = target->rows;
    // Each row is set up before the previous one is drawn, so that the set-up (a division
    // and conversions, all waiting on one another) overlaps that row's pixels.
    FixRow pending{0, 0, {}};
    scan_convert(target, v[0], v[1], v[2], [&](int32_t row, const F4& l, const F4& r) {
        const float xl = l[kX], xr = r[kX];
        int32_t first = to_int<kModerate>(xl), end = to_int<kModerate>(xr);
        int32_t skipped = 0;  // columns left of 0
        if constexpr (!kInside) {
            end = end > width - 1 ? width - 1 : (end < 0 ? 0 : end);
            if (first > width - 1) first = width - 1;
            skipped = first < 0 ? -first : 0;
            first += skipped;
        }
        if (first >= end) return;
        const F4 step = (r - l) / (xr - xl);
        F4 at = l + (ceil_of<kModerate>(xl) - xl) * step;
        if (!kInside && skipped) at = at + static_cast<float>(skipped) * step;
        const FixRow next = {offsets[row] + first, end - first, to_fix16(at, step)};
        if (pending.n > 0) draw_fix_row<kMode, kSmall, kWide>(pending, texels, last, pixels, depth);
        pending = next;
    });
    if (pending.n > 0) draw_fix_row<kMode, kSmall, kWide>(pending, texels, last, pixels, depth);
}

// A triangle lies well inside the target when the target is at most 2048 x 2048 and every
// vertex has x in [0, width - 1] and y in [-4096, 4096]. Then every edge x a drawn row
// sees is in (-1, width), so trunc gives a column in [0, width - 1] and the column clamps
// change nothing. Why: a drawn row takes each edge at a y within that edge's extent, where
// the exact x lies between the vertices'. The computed x differs from it by the roundings
// of the set-up (the difference, the division, the products by the start offset, by the
// rows skipped above the target -- an integer below 2^13, so exact in float -- and by the
// rows between the halves, each on magnitudes below 4096: at most 2^-13 each, a dozen of
// them) and of the steps, one per drawn row, at most 2048, each a sum below 2048 rounded
// by at most 2^-14: under 1/4 pixel in all.
bool inside(const Vert v[3], const Pixmap* target) {
    if (target->width > 2048 || target->height > 2048) return false;
    const float hi = static_cast<float>(target->width - 1);
    for (int k = 0; k < 3; ++k) {
        const float x = v[k].p[kX], y = v[k].y;
        if (!(x >= 0.0f && x <= hi && y >= -4096.0f && y <= 4096.0f)) return false;
    }
    return true;
}

template <FixedMode kMode, bool kSmall, bool kWide = false>
void fixed_moderate(const Vert v[3], const Pixmap* tex, Pixmap* target) {
    if (inside(v, target)) {
        fixed_triangle<kMode, kSmall, kWide, true, true>(v, tex, target);
    } else if (moderate(v)) {
        fixed_triangle<kMode, kSmall, kWide, true, false>(v, tex, target);
    } else {
        fixed_triangle<kMode, kSmall, kWide, false, false>(v, tex, target);
    }
}

#if defined(TWK_FIXED_AVX512)
// flatten: the set-up and the rows are all compiled here for AVX-512 (the same IEEE
// operations, and the build forbids contracting them into fused multiply-adds).
template <FixedMode kMode, bool kSmall>
__attribute__((target("avx512f,avx512vl,avx512bw"), flatten)) void fixed_avx512(const Vert v[3],
                                                                                const Pixmap* tex,
                                                                                Pixmap* target) {
    fixed_moderate<kMode, kSmall, true>(v, tex, target);
}
#endif

// A depth-span triangle on a target without a depth buffer is drawn like kind 0x14.
template <FixedMode kMode>
void fixed_entry(Triangle* t, Pixmap* target) {
    const Pixmap* tex = t->texture[0];
    if (!usable_target(target) || !usable_texture(tex)) return;
    Vert v[3];
    if (!load_vertices(t, tex, false, kMode != FixedMode::kPlain, v)) return;
    const bool small = int64_t{tex->width} * tex->height < 65536;
    constexpr FixedMode kNoDepth = kMode == FixedMode::kDepthSpan ? FixedMode::kPlain : kMode;
#if defined(TWK_FIXED_AVX512)
    if constexpr (kMode != FixedMode::kPlain) {
        if ((kMode == FixedMode::kAdditive || target->depth) && use_avx512()) {
            small ? fixed_avx512<kMode, true>(v, tex, target)
                  : fixed_avx512<kMode, false>(v, tex, target);
            return;
        }
    }
#endif
    if (kMode == FixedMode::kDepthSpan && !target->depth) {
        small ? fixed_moderate<kNoDepth, true>(v, tex, target)
              : fixed_moderate<kNoDepth, false>(v, tex, target);
    } else {
        small ? fixed_moderate<kMode, true>(v, tex, target)
              : fixed_moderate<kMode, false>(v, tex, target);
    }
}

}  // namespace

void fixed_allow_avx512(bool allow) {
#if defined(TWK_FIXED_AVX512)
    g_avx512.allowed = allow;
#else
    (void)allow;
#endif
}

// Steps before the target that scan_line still takes one by one.
constexpr int64_t kLineWalk = 1 << 20;

// Float DDA over n = max(|dx|, |dy|) steps from (x0, y0); the last end point is not drawn.
// Only the steps whose major coordinate can fall inside the target are visited.
void scan_line(Pixmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    if (!usable_target(target)) return;
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int64_t n = std::max(adx, ady);
    if (n < 1) return;
    const float sx = static_cast<float>(dx) / static_cast<float>(n);
    const float sy = static_cast<float>(dy) / static_cast<float>(n);
    // The major coordinate moves by exactly one per step.
    const bool x_major = adx >= ady;
    const int64_t m0 = x_major ? x0 : y0;
    const int64_t dir = (x_major ? dx : dy) < 0 ? -1 : 1;
    const int64_t extent = x_major ? target->width : target->height;
    int64_t k_first = 0, k_last = n - 1;
    if (dir > 0) {
        k_first = std::max<int64_t>(k_first, -1 - m0);
        k_last = std::min<int64_t>(k_last, extent - m0);
    } else {
        k_first = std::max<int64_t>(k_first, m0 - extent);
        k_last = std::min<int64_t>(k_last, m0 + 1);
    }
    if (k_first > k_last) return;
    // The steps before the target are still added one by one, so that x and y round as
    // they would had every step been taken; only a line starting millions of steps away
    // (no line of the pipeline's) jumps there in one multiply.
    float x = static_cast<float>(x0), y = static_cast<float>(y0);
    if (k_first <= kLineWalk) {
        for (int64_t k = 0; k < k_first; ++k) {
            x += sx;
            y += sy;
        }
    } else {
        x += static_cast<float>(k_first) * sx;
        y += static_cast<float>(k_first) * sy;
    }
    const int32_t w = target->width, h = target->height;
    for (int64_t k = k_first; k <= k_last; ++k) {
        const int32_t px = trunc_int(x), py = trunc_int(y);
        if (px >= 0 && px < w && py >= 0 && py < h) target->pixels[target->rows[py] + px] = colour;
        x += sx;
        y += sy;
    }
}

// Solid span: the colour, or with flat lighting the grey of the intensity's low byte
// (byte 3 zero). No depth test or write.
void scan_fill(Triangle* t, Pixmap* target) {
    if (!usable_target(target) || !finite3(t)) return;
    const uint32_t colour = (t->flags & TRI_FLAT)
                                ? (static_cast<uint32_t>(t->intensity) & 255u) * 0x010101u
                                : t->colour;
    const int32_t width = target->width;
    Vert v[3];
    for (int k = 0; k < 3; ++k) v[k] = {F4{t->v[k].x, 0.0f, 0.0f, 0.0f}, t->v[k].y};
    scan_convert(target, v[0], v[1], v[2], [&](int32_t row, const F4& l, const F4& r) {
        int32_t first = trunc_int(l[kX]), end = ceil_int(r[kX]);
        first = std::clamp(first, 0, width - 1);
        end = std::clamp(end, 0, width - 1);
        uint32_t* dst = target->pixels + target->rows[row];
        for (int32_t x = first; x < end; ++x) dst[x] = colour;
    });
}

void scan_wireframe(Triangle* t, Pixmap* target) {
    static constexpr uint32_t kEdge[3] = {TRI_EDGE01, TRI_EDGE12, TRI_EDGE20};
    for (int k = 0; k < 3; ++k) {
        if (!(t->flags & kEdge[k])) continue;
        const Vector3& a = t->v[k];
        const Vector3& b = t->v[(k + 1) % 3];
        scan_line(target, trunc_int(a.x), trunc_int(a.y), trunc_int(b.x), trunc_int(b.y),
                  t->colour);
    }
}

void exact_texture(Triangle* t, Pixmap* target) {
    exact_entry<false>(t, target);
}

void float_zbuffer_texture(Triangle* t, Pixmap* target) {
    exact_entry<true>(t, target);
}

void fixed_texture(Triangle* t, Pixmap* target) {
    fixed_entry<FixedMode::kPlain>(t, target);
}

void fixed_zbuffer_texture(Triangle* t, Pixmap* target) {
    fixed_entry<FixedMode::kDepthSpan>(t, target);
}

}  // namespace render_internal

void texture_fill_additive(Triangle* triangle, Pixmap* target) {
    render_internal::fixed_entry<render_internal::FixedMode::kAdditive>(triangle, target);
}
