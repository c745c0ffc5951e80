// The depth-buffered triangle filler and the two face setups that feed it. The filler
// interpolates x, u, v and depth linearly in screen space (no perspective correction), in
// single precision, with larger depths nearer; it never writes or reads outside the
// target, its depth buffer or the texture, whatever the coordinates.
#include <cmath>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

// The AVX2 path is compiled into its own functions (a target attribute) and chosen at run
// time, so the program still runs on a processor without AVX2.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TWK_FILL_AVX2 1
#include <immintrin.h>
#define TWK_AVX2 __attribute__((target("avx2")))
#define TWK_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512bw")))
#else
#define TWK_FILL_AVX2 0
#endif

#include "scene/mirror/internal.h"

namespace {

using mirror::ceil16;
using mirror::trunc_i32;

// The four interpolated values of an edge or a span end.
struct Values {
    float x, u, v, d;
};

inline Values operator+(const Values& a, const Values& b) {
    return {a.x + b.x, a.u + b.u, a.v + b.v, a.d + b.d};
}
inline Values operator*(float k, const Values& a) {
    return {k * a.x, k * a.u, k * a.v, k * a.d};
}

// Gradient per scanline from a to b over dy.
inline Values gradient(const FillVertex& a, const FillVertex& b, float dy) {
    return {(b.x - a.x) / dy, (b.u - a.u) / dy, (b.v - a.v) / dy, (b.depth - a.depth) / dy};
}

inline Values values_of(const FillVertex& p) {
    return {p.x, p.u, p.v, p.depth};
}

struct Raster {
    uint32_t* pixels;
    int32_t* depth;
    int32_t width, height;
    const uint32_t* texels;
    float tex_wf, tex_hf;  // texture size as floats, the u and v scales
    int32_t last_texel;    // Wt * Ht - 1: the clamp of the texel number
    bool plain;            // the texture shares memory with the target: pixel by pixel only
};

// Texel number trunc(Wt * trunc(v * Ht) + u * Wt): the row start and the column are added
// in float, so with a large row start the sum's rounding may reach the next texel. The
// number is clamped into the texture (u = v = 1 would address texel Wt * Ht); NaN gives 0.
inline int32_t texel_number(float u, float v, float wf, float hf, int32_t last) {
    const float row = static_cast<float>(trunc_i32(v * hf));
    const float n = wf * row + u * wf;
    if (!(n >= 0.0f)) return 0;
    if (n >= 2147483648.0f) return last;
    const auto i = static_cast<int32_t>(n);
    return i < last ? i : last;
}

// True when u, v and d stay finite and well inside what the fast span loop converts
// exactly over count steps: |u * wf|, |v * hf|, the texel number and |d| below 2^29, with
// ample room for the rounding of the running sums (count half-ulps at most).
inline bool span_in_range(float u, float du, float v, float dv, float d, float dd, int32_t count,
                          float wf, float hf) {
    const float steps = static_cast<float>(count);
    const float umax = std::fabs(u) + std::fabs(du) * steps;
    const float vmax = std::fabs(v) + std::fabs(dv) * steps;
    const float dmax = std::fabs(d) + std::fabs(dd) * steps;
    constexpr float kLimit = 536870912.0f;  // 2^29
    // Written so that NaN and infinities fail.
    return umax * wf < kLimit && vmax * hf < kLimit && wf * (vmax * hf + 1.0f) < kLimit &&
           dmax < kLimit;
}

#if defined(__SSE2__)
// The in-range span loop of fill_span four pixels at a time, from x to x1 while the four
// pixels lie inside the row (width); x and at (x, u, v, d) are left where the scalar loop
// takes over. The last group may reach past x1: its lanes there are masked off, and
// what they compute is never stored (their texel numbers are clamped like the others, so
// their loads stay inside the texture). It does the scalar loop's operations, lane by
// lane:
// - u, v and d stay running sums: the vector at gets step (dx, du, dv, dd) added once per
//   pixel, the same single-precision add in each lane, and four successive values are
//   transposed into a vector of four u, four v and four d (lane x is not used);
// - the depth test converts the stored depths with cvtdq2ps (the rounding of the scalar
//   int-to-float conversion) and compares with cmpltps (false for NaN, like `>`);
// - the truncations are cvttps2dq, exact here since every value is far inside the int32_t
//   range (span_in_range), the texel number is wf * row + u * wf with the same two
//   products and the sum, and its clamp to [0, last] is done with compares and masks;
// - the four texels are loaded (every clamped number is inside the texture) and the new
//   pixels and depths are written only where the test passed, the others are written
//   back unchanged. The texture is never the target (dst and texels are restrict), so
//   reading four texels before writing four pixels reads what the scalar loop reads.
inline void fast_span4(uint32_t* __restrict dst, int32_t* __restrict zbuf,
                       const uint32_t* __restrict texels, float wf, float hf, int32_t last,
                       int32_t& x, int32_t x1, int32_t width, __m128& at, __m128 step) {
    const __m128 wv = _mm_set1_ps(wf), hv = _mm_set1_ps(hf);
    const __m128i zero = _mm_setzero_si128(), lastv = _mm_set1_epi32(last);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    for (; x < x1 && x + 4 <= width; x += 4) {
        const __m128i live = _mm_cmpgt_epi32(_mm_set1_epi32(x1 - x), lane);
        __m128 p0 = at;
        __m128 p1 = _mm_add_ps(p0, step);
        __m128 p2 = _mm_add_ps(p1, step);
        __m128 p3 = _mm_add_ps(p2, step);
        at = _mm_add_ps(p3, step);
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);  // p1: four u, p2: four v, p3: four d
        auto* zp = reinterpret_cast<__m128i*>(zbuf + x);
        const __m128i z = _mm_loadu_si128(zp);
        const __m128i keep =
            _mm_and_si128(live, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(z), p3)));
        if (_mm_movemask_epi8(keep) == 0) continue;
        const __m128i row = _mm_cvttps_epi32(_mm_mul_ps(p2, hv));
        const __m128 n = _mm_add_ps(_mm_mul_ps(wv, _mm_cvtepi32_ps(row)), _mm_mul_ps(p1, wv));
        __m128i i = _mm_cvttps_epi32(n);
        i = _mm_andnot_si128(_mm_cmplt_epi32(i, zero), i);
        const __m128i below = _mm_cmplt_epi32(i, lastv);
        i = _mm_or_si128(_mm_and_si128(below, i), _mm_andnot_si128(below, lastv));
        alignas(16) int32_t id[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(id), i);
        const __m128i t = _mm_setr_epi32(
            static_cast<int32_t>(texels[id[0]]), static_cast<int32_t>(texels[id[1]]),
            static_cast<int32_t>(texels[id[2]]), static_cast<int32_t>(texels[id[3]]));
        auto* dp = reinterpret_cast<__m128i*>(dst + x);
        const __m128i old = _mm_loadu_si128(dp);
        const __m128i pixel = _mm_or_si128(_mm_and_si128(old, alpha), _mm_and_si128(t, colour));
        _mm_storeu_si128(dp, _mm_or_si128(_mm_and_si128(keep, pixel), _mm_andnot_si128(keep, old)));
        const __m128i nz = _mm_cvttps_epi32(p3);
        _mm_storeu_si128(zp, _mm_or_si128(_mm_and_si128(keep, nz), _mm_andnot_si128(keep, z)));
    }
}
#endif

// A span's start: its pixels [x0, x1) and the values at x0 with their steps per pixel.
struct SpanStart {
    int32_t x0, x1;
    float u, v, d, du, dv, dd;
    bool in_range;  // span_in_range: the fast loops may run it
#if defined(__SSE2__)
    __m128 at4, step4;  // (x, u, v, d) at x0 and per pixel, in the lanes of one vector
#endif
};

// The set-up of one span of scanline s from left to right; false when it has no pixel.
// The pixel at trunc(xr) is never drawn.
inline bool span_start(const Raster& r, const Values& left, const Values& right, SpanStart& sp) {
    const float xl = left.x, xr = right.x;
    int32_t x0 = trunc_i32(xl);
    int32_t x1 = trunc_i32(xr);
    if (x1 < 0) x1 = 0;
    if (x1 > r.width - 1) x1 = r.width - 1;
    const bool clipped = x0 < 0;
    if (clipped) x0 = 0;
    if (x0 > r.width - 1) x0 = r.width - 1;
    if (x1 <= x0) return false;  // also guarantees xr > xl below
    sp.x0 = x0;
    sp.x1 = x1;

    const float dx = xr - xl;
    const float pre = ceil16(xl) - xl;
#if defined(__SSE2__)
    // The four values (x, u, v, d) in the lanes of one vector: each lane gets the scalar
    // set-up's operations, (right - left) / dx, then left + pre * step and, clipped,
    // + -xl * step; lane x is carried along unused.
    const __m128 step4 =
        _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(&right.x), _mm_loadu_ps(&left.x)), _mm_set1_ps(dx));
    __m128 at4 = _mm_add_ps(_mm_loadu_ps(&left.x), _mm_mul_ps(_mm_set1_ps(pre), step4));
    if (clipped) at4 = _mm_add_ps(at4, _mm_mul_ps(_mm_set1_ps(-xl), step4));
    sp.at4 = at4;
    sp.step4 = step4;
    alignas(16) float at_lanes[4], step_lanes[4];
    _mm_store_ps(at_lanes, at4);
    _mm_store_ps(step_lanes, step4);
    sp.u = at_lanes[1];
    sp.v = at_lanes[2];
    sp.d = at_lanes[3];
    sp.du = step_lanes[1];
    sp.dv = step_lanes[2];
    sp.dd = step_lanes[3];
#else
    sp.du = (right.u - left.u) / dx;
    sp.dv = (right.v - left.v) / dx;
    sp.dd = (right.d - left.d) / dx;
    sp.u = left.u + pre * sp.du;
    sp.v = left.v + pre * sp.dv;
    sp.d = left.d + pre * sp.dd;
    if (clipped) {
        sp.u += -xl * sp.du;
        sp.v += -xl * sp.dv;
        sp.d += -xl * sp.dd;
    }
#endif
    sp.in_range = !r.plain &&
                  span_in_range(sp.u, sp.du, sp.v, sp.dv, sp.d, sp.dd, x1 - x0, r.tex_wf, r.tex_hf);
    return true;
}

// The pixels of a started span of scanline s; a pixel is drawn only where its depth is
// greater than the stored one.
inline void span_run(const Raster& r, int32_t s, SpanStart& sp) {
    const int32_t x0 = sp.x0, x1 = sp.x1;
    float u = sp.u, v = sp.v, d = sp.d;
    const float du = sp.du, dv = sp.dv, dd = sp.dd;
    // Locals (and restrict) let the loop keep everything in registers: the stores to the
    // target could otherwise alias the raster record.
    const size_t row = static_cast<size_t>(s) * static_cast<size_t>(r.width);
    uint32_t* __restrict dst = r.pixels + row;
    int32_t* __restrict zbuf = r.depth + row;
    const uint32_t* __restrict texels = r.texels;
    const float wf = r.tex_wf, hf = r.tex_hf;
    const int32_t last = r.last_texel;
    if (sp.in_range) {
        // Every value on the span is finite and far inside the int32_t range, so the
        // clamps of the loop below never act: each conversion is a plain truncation and a
        // negative texel number becomes 0 (NaN cannot occur).
        int32_t x = x0;
#if defined(__SSE2__)
        {
            __m128 at4 = sp.at4;
            fast_span4(dst, zbuf, texels, wf, hf, last, x, x1, r.width, at4, sp.step4);
            alignas(16) float at_lanes[4];
            _mm_store_ps(at_lanes, at4);
            u = at_lanes[1];
            v = at_lanes[2];
            d = at_lanes[3];
        }
#endif
        for (; x < x1; ++x) {
            if (d > static_cast<float>(zbuf[x])) {
                zbuf[x] = static_cast<int32_t>(d);
                const int32_t row_start = static_cast<int32_t>(v * hf);
                const float n = wf * static_cast<float>(row_start) + u * wf;
                int32_t i = static_cast<int32_t>(n);
                i = i < 0 ? 0 : i;
                i = i < last ? i : last;
                dst[x] = (dst[x] & 0xFF000000u) | (texels[i] & 0x00FFFFFFu);
            }
            u += du;
            v += dv;
            d += dd;
        }
        return;
    }
    for (int32_t x = x0; x < x1; ++x) {
        if (d > static_cast<float>(zbuf[x])) {
            zbuf[x] = d < 2147483520.0f ? static_cast<int32_t>(d) : INT32_MAX;
            const uint32_t texel = texels[texel_number(u, v, wf, hf, last)];
            dst[x] = (dst[x] & 0xFF000000u) | (texel & 0x00FFFFFFu);
        }
        u += du;
        v += dv;
        d += dd;
    }
}

inline void fill_span(const Raster& r, int32_t s, const Values& left, const Values& right) {
    SpanStart sp{};
    if (span_start(r, left, right, sp)) span_run(r, s, sp);
}

// Where a triangle's lower part takes over its short edge (fill_part, pairs only): from
// scanline row on, the short edge (the left one when left) starts at `at` and steps by
// grad.
struct Restart {
    int32_t row;
    bool left;
    Values at, grad;
};

#if TWK_FILL_AVX2
// The two-scanline code in fill_pairs.inc, compiled for AVX2 and once more for AVX-512
// (F, VL, BW), where the pair loop stores a pixel's three colour bytes with a byte mask
// instead of merging them with the old pixel loaded first.
#define TWK_WIDE TWK_AVX2
#define TWK_WIDE_NS wide_avx2
#define TWK_WIDE_BYTE_STORES 0
#include "scene/mirror/fill_pairs.inc"
#undef TWK_WIDE_BYTE_STORES
#undef TWK_WIDE_NS
#undef TWK_WIDE
#define TWK_WIDE TWK_AVX512
#define TWK_WIDE_NS wide_avx512
#define TWK_WIDE_BYTE_STORES 1
#include "scene/mirror/fill_pairs.inc"
#undef TWK_WIDE_BYTE_STORES
#undef TWK_WIDE_NS
#undef TWK_WIDE
#endif

// How fill_part draws: a span at a time, or two scanlines at a time with the AVX2 or the
// AVX-512 copy of fill_pairs.inc.
enum class Rows { kOne, kPairsAvx2, kPairsAvx512 };

// Scanlines from s while s < end; false when the triangle has reached the bottom of the
// target and is finished. With pairs the edges still advance one scanline at a time, by
// the same adds, and a restart (pairs only) runs the lower part of a triangle on from
// its upper part in the same groups of eight rows: at its row the short edge takes the
// values and the gradient the lower part starts it with, while the long edge steps on,
// exactly as the two parts drawn one after the other do.
template <Rows kRows>
inline bool fill_part(const Raster& r, int32_t s, int32_t end, Values& left, const Values& gl,
                      Values& right, const Values& gr, const Restart* restart = nullptr) {
#if TWK_FILL_AVX2
    if constexpr (kRows != Rows::kOne) {
        Values gl_now = gl, gr_now = gr;
        for (; s < end;) {
            if (s > r.height - 1) return false;
            int32_t n = end - s;
            if (n > r.height - s) n = r.height - s;
            if (n > 8) n = 8;
            const int32_t at = restart && restart->row - s <= n ? restart->row - s : -1;
            if constexpr (kRows == Rows::kPairsAvx512) {
                wide_avx512::fill_rows8(r, s, n, left, gl_now, right, gr_now, restart, at);
            } else {
                wide_avx2::fill_rows8(r, s, n, left, gl_now, right, gr_now, restart, at);
            }
            if (at >= 0) {
                (restart->left ? gl_now : gr_now) = restart->grad;
                restart = nullptr;
            }
            s += n;
        }
        return true;
    }
#endif
    (void)restart;
    for (; s < end; ++s) {
        if (s > r.height - 1) return false;
        fill_span(r, s, left, right);
        left = left + gl;
        right = right + gr;
    }
    return true;
}

bool finite_position(const FillVertex& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Common part of the setups: the face's three vertices as handed to the filler, or false
// when the face cannot be drawn (a vertex not in front of the camera, a bad index).
// The mesh object_index of the scene and its texture, or null when the mesh or its
// texture is missing or out of the tables.
const ImageMap* mesh_texture(const Scene* scene, int32_t object_index, const SceneObject*& object) {
    if (!scene || !scene->objects || object_index < 0 || object_index >= scene->object_count) {
        return nullptr;
    }
    object = scene->objects[object_index];
    if (!object) return nullptr;
    if (!scene->images || object->image < 0 || object->image >= scene->image_count) return nullptr;
    return scene->images[object->image];
}

bool indices_inside(const SceneFace& face, int32_t n) {
    return face.a >= 0 && face.a < n && face.b >= 0 && face.b < n && face.c >= 0 && face.c < n;
}

float env_coordinate(double n) {
    const double t = 0.5 - 0.5 * n;
    return static_cast<float>(t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t));
}

// What the filler gets of a vertex: its screen position, its mesh coordinates (or, for
// an environment-mapped mesh, the coordinates its camera-space normal gives) and its depth.
FillVertex fill_vertex(const SceneVertex& vertex, bool env) {
    const float u = env ? env_coordinate(vertex.view_normal.x) : vertex.u;
    const float v = env ? env_coordinate(vertex.view_normal.y) : vertex.v;
    return {vertex.screen_x, vertex.screen_y, u, v,
            static_cast<float>(mirror::depth_of(vertex.view.z))};
}

template <Rows kRows>
inline void triangle_raster(const FillVertex& a, const FillVertex& b, const FillVertex& c,
                            const ImageMap* texture, ImageMap* target) {
    if (!target || !texture) return;
    if (!target->depth || !target->pixels || !texture->pixels) return;
    if (target->width <= 0 || target->height <= 0 || texture->width <= 0 || texture->height <= 0) {
        return;
    }
    FillVertex p0 = a, p1 = b, p2 = c;
    if (!finite_position(p0) || !finite_position(p1) || !finite_position(p2)) return;

    // Sort by y; a flat top runs from left to right.
    if (p0.y > p1.y) std::swap(p0, p1);
    if (p0.y > p2.y) std::swap(p0, p2);
    if (p1.y > p2.y) std::swap(p1, p2);
    if (p0.y == p1.y && p0.x >= p1.x) std::swap(p0, p1);

    const int32_t w = target->width, h = target->height;
    if (p0.y > static_cast<float>(h - 1) || p2.y < 0.0f || p0.y == p2.y) return;
    const float min_x = std::fmin(p0.x, std::fmin(p1.x, p2.x));
    const float max_x = std::fmax(p0.x, std::fmax(p1.x, p2.x));
    if (min_x > static_cast<float>(w - 1) || max_x < 0.0f) return;
    const int64_t texels = int64_t{texture->width} * texture->height;
    if (texels > INT32_MAX) return;  // no texel number of such a texture fits the index
    const auto last_texel = static_cast<int32_t>(texels - 1);

    // The fast loops read a group's texels before they write its pixels (and the pair
    // loop reads one span's texels before it writes the other's), which is what the
    // pixel-by-pixel loop reads only while the texture is not the target. The show never
    // draws an image into itself (the mirrors' feedback image is the other frame image),
    // but should a caller do it, every span takes the pixel-by-pixel loop.
    const uint32_t* tex_begin = texture->pixels;
    const uint32_t* tex_end = tex_begin + texels;
    const uint32_t* target_begin = target->pixels;
    const uint32_t* target_end = target_begin + int64_t{w} * h;
    const bool shared = std::less<const uint32_t*>()(tex_begin, target_end) &&
                        std::less<const uint32_t*>()(target_begin, tex_end);
    const Raster r = {target->pixels,
                      target->depth,
                      w,
                      h,
                      texture->pixels,
                      static_cast<float>(texture->width),
                      static_cast<float>(texture->height),
                      last_texel,
                      shared};

    const Values g02 = gradient(p0, p2, p2.y - p0.y);
    Values long_edge{};
    Values short_edge{};
    bool long_is_left = true;

    // Upper part: both edges start at vertex 0; the smaller x gradient is the left edge.
    if (p0.y != p1.y) {
        const Values g01 = gradient(p0, p1, p1.y - p0.y);
        long_is_left = !(g01.x < g02.x);
        const float pre = ceil16(p0.y) - p0.y;
        long_edge = values_of(p0) + pre * g02;
        short_edge = values_of(p0) + pre * g01;
        int32_t s;
        if (p0.y < 0.0f) {
            const float advance = std::fmin(p1.y, 0.0f) - p0.y;
            long_edge = long_edge + advance * g02;
            short_edge = short_edge + advance * g01;
            s = 0;
        } else {
            s = trunc_i32(p0.y);
        }
        const int32_t end = trunc_i32(p1.y);
        if constexpr (kRows != Rows::kOne) {
            // Both parts in one run of eight-row groups, the lower part's short edge
            // restarted at its first row as below (which needs no move to row 0 here).
            if (p1.y != p2.y && p1.y >= 0.0f) {
                const Values g12 = gradient(p1, p2, p2.y - p1.y);
                const Restart restart = {end, !long_is_left,
                                         values_of(p1) + (ceil16(p1.y) - p1.y) * g12, g12};
                const int32_t last = trunc_i32(p2.y);
                if (long_is_left) {
                    fill_part<kRows>(r, s, last, long_edge, g02, short_edge, g01, &restart);
                } else {
                    fill_part<kRows>(r, s, last, short_edge, g01, long_edge, g02, &restart);
                }
                return;
            }
        }
        const bool more = long_is_left
                              ? fill_part<kRows>(r, s, end, long_edge, g02, short_edge, g01)
                              : fill_part<kRows>(r, s, end, short_edge, g01, long_edge, g02);
        if (!more) return;
    }

    // Lower part: the edge that ended at vertex 1 restarts there towards vertex 2; for a
    // flat top the long edge starts here too, on the left.
    if (p1.y != p2.y) {
        const Values g12 = gradient(p1, p2, p2.y - p1.y);
        const float pre = ceil16(p1.y) - p1.y;
        short_edge = values_of(p1) + pre * g12;
        if (p0.y == p1.y) {
            long_edge = values_of(p0) + pre * g02;
            long_is_left = true;
        }
        int32_t s;
        if (p1.y < 0.0f) {
            long_edge = long_edge + (-p1.y) * g02;
            short_edge = short_edge + (-p1.y) * g12;
            s = 0;
        } else {
            s = trunc_i32(p1.y);
        }
        const int32_t end = trunc_i32(p2.y);
        if (long_is_left) {
            fill_part<kRows>(r, s, end, long_edge, g02, short_edge, g12);
        } else {
            fill_part<kRows>(r, s, end, short_edge, g12, long_edge, g02);
        }
    }
}

void triangle_fill_sse2(const FillVertex& a, const FillVertex& b, const FillVertex& c,
                        const ImageMap* texture, ImageMap* target) {
    triangle_raster<Rows::kOne>(a, b, c, texture, target);
}

#if TWK_FILL_AVX2
// flatten: everything the body calls is compiled here, with AVX2 (AVX-512).
__attribute__((target("avx2"), flatten)) void triangle_fill_avx2(const FillVertex& a,
                                                                 const FillVertex& b,
                                                                 const FillVertex& c,
                                                                 const ImageMap* texture,
                                                                 ImageMap* target) {
    triangle_raster<Rows::kPairsAvx2>(a, b, c, texture, target);
}

__attribute__((target("avx2,avx512f,avx512vl,avx512bw"), flatten)) void triangle_fill_avx512(
    const FillVertex& a, const FillVertex& b, const FillVertex& c, const ImageMap* texture,
    ImageMap* target) {
    triangle_raster<Rows::kPairsAvx512>(a, b, c, texture, target);
}
#endif

// The filler of one path, taking the triangle's vertices where they lie. object_draw_faces
// hands it the vertices in its table instead of copying them into a FillTriangle first:
// the filler loads each vertex's values 16 bytes at a time, and a load that spans two
// vertices just stored separately cannot take its bytes from the stores and waits for
// them to reach the cache, on every triangle.
using VertexFill = void (*)(const FillVertex&, const FillVertex&, const FillVertex&,
                            const ImageMap*, ImageMap*);

VertexFill vertex_fill_on(mirror::FillPath path) {
#if TWK_FILL_AVX2
    if (path == mirror::FillPath::kAvx2) return triangle_fill_avx2;
    if (path == mirror::FillPath::kAvx512) return triangle_fill_avx512;
#endif
    (void)path;
    return triangle_fill_sse2;
}

mirror::FillPath fastest_fill_path() {
    using mirror::FillPath;
    static const FillPath path = mirror::fill_path_available(FillPath::kAvx512) ? FillPath::kAvx512
                                 : mirror::fill_path_available(FillPath::kAvx2) ? FillPath::kAvx2
                                                                                : FillPath::kSse2;
    return path;
}

}  // namespace

namespace mirror {

bool fill_path_available(FillPath path) {
#if TWK_FILL_AVX2
    if (path == FillPath::kAvx2) return __builtin_cpu_supports("avx2") != 0;
    if (path == FillPath::kAvx512) {
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("avx512f") != 0 &&
               __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    }
#endif
    return path == FillPath::kSse2;
}

void triangle_fill_on(FillPath path, const FillTriangle* triangle) {
    if (!triangle) return;
    vertex_fill_on(path)(triangle->vertex[0], triangle->vertex[1], triangle->vertex[2],
                         triangle->texture, triangle->target);
}

}  // namespace mirror

void triangle_fill(const FillTriangle* triangle) {
    mirror::triangle_fill_on(fastest_fill_path(), triangle);
}

namespace {

// One face of a mesh, drawn alone: nothing when the mesh, its texture or the face is
// missing, an index lies outside the mesh or a vertex is not in front of the camera.
void face_draw(const Scene* scene, int32_t object_index, int32_t face_index, ImageMap* target,
               bool env) {
    const SceneObject* object = nullptr;
    const ImageMap* texture = mesh_texture(scene, object_index, object);
    if (!texture || face_index < 0 || face_index >= object->face_count) return;
    const SceneFace& face = object->faces[face_index];
    if (!indices_inside(face, object->vertex_count)) return;
    const SceneVertex* v = object->vertices;
    const SceneVertex& a = v[face.a];
    const SceneVertex& b = v[face.b];
    const SceneVertex& c = v[face.c];
    if (!(a.view.z > 0.0 && b.view.z > 0.0 && c.view.z > 0.0)) return;
    const FillTriangle triangle = {
        {fill_vertex(a, env), fill_vertex(b, env), fill_vertex(c, env)}, texture, target};
    triangle_fill(&triangle);
}

}  // namespace

void face_draw_mapped(Scene* scene, int32_t object, int32_t face, ImageMap* target) {
    face_draw(scene, object, face, target, false);
}

void face_draw_envmapped(Scene* scene, int32_t object, int32_t face, ImageMap* target) {
    face_draw(scene, object, face, target, true);
}

namespace mirror {

void object_draw_faces(Scene* scene, int32_t object_index, ImageMap* target) {
    const SceneObject* object = nullptr;
    const ImageMap* texture = mesh_texture(scene, object_index, object);
    if (!texture || object->vertex_count <= 0) return;
    const bool env = object->kind == SCENE_KIND_ENVMAPPED;

    // The filler's values of every vertex and whether it lies in front of the camera. Kept between
    // calls so that the buffers grow to the largest mesh once.
    thread_local std::vector<FillVertex> t_values;
    thread_local std::vector<uint8_t> t_front;
    const auto n = static_cast<size_t>(object->vertex_count);
    if (t_values.size() < n) {
        t_values.resize(n);
        t_front.resize(n);
    }
    const SceneVertex* v = object->vertices;
    for (size_t k = 0; k < n; ++k) {
        const SceneVertex& p = v[k];
        t_values[k] = fill_vertex(p, env);
        t_front[k] = p.view.z > 0.0 ? 1 : 0;
    }

    const int32_t count = object->vertex_count;
    const VertexFill fill = vertex_fill_on(fastest_fill_path());
    for (int32_t k = 0; k < object->face_count; ++k) {
        const SceneFace& face = object->faces[k];
        if (face.visible != 1) continue;
        if (!indices_inside(face, count)) continue;
        const auto a = static_cast<size_t>(face.a), b = static_cast<size_t>(face.b),
                   c = static_cast<size_t>(face.c);
        if (!(t_front[a] && t_front[b] && t_front[c])) continue;
        fill(t_values[a], t_values[b], t_values[c], texture, target);
    }
}

}  // namespace mirror
