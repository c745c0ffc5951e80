// render/raster: helpers shared by the pipeline and the drawers of this folder only
// (float-to-integer conversions that cannot overflow, texel clamps) and the drawer
// operations that the drawer table names. Not part of the public interface.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "render/render.h"

namespace render_internal {

// Screen and texel coordinates are kept within +-2^30 before conversion, so every
// truncation is defined and sums of two of them cannot overflow 32 bits.
constexpr float kCoordLimit = 1073741824.0f;

// Bytes 0-2 of a plus those of b, each saturating at 255; byte 3 of a is kept. Bytes 0
// and 2 are added in one word with a spare bit above each as the carry, byte 1 alone; a
// set carry turns its byte into 255.
inline uint32_t add_rgb_saturated(uint32_t a, uint32_t b) {
    uint32_t outer = (a & 0x00FF00FFu) + (b & 0x00FF00FFu);
    uint32_t middle = ((a >> 8) & 0xFFu) + ((b >> 8) & 0xFFu);
    outer = (outer | (((outer >> 8) & 0x00010001u) * 0xFFu)) & 0x00FF00FFu;
    middle = (middle | ((middle >> 8) * 0xFFu)) & 0xFFu;
    return (a & 0xFF000000u) | outer | (middle << 8);
}

// Truncation toward zero, saturated at +-2^30; NaN gives 0.
inline int32_t trunc_int(float f) {
    if (!(f >= -kCoordLimit)) return f != f ? 0 : -1073741824;
    if (f > kCoordLimit) return 1073741824;
    return static_cast<int32_t>(f);
}

// Same value as std::ceil without the library call: every float of magnitude 2^23 or more
// is integral already, NaN and infinities come back unchanged.
[[gnu::always_inline]] inline float ceil_fast(float f) {
    if (!(std::fabs(f) < 8388608.0f)) return f;
    const float t = static_cast<float>(static_cast<int32_t>(f));
    return t < f ? t + 1.0f : t;
}

// Ceiling, saturated like trunc_int.
inline int32_t ceil_int(float f) {
    return trunc_int(ceil_fast(f));
}

// Truncation clamped to lo..hi (NaN gives lo): the texel row and column clamps of the
// non-wrapping drawers, applied separately so edges are never smeared across rows.
inline int32_t clamp_index(float f, int32_t hi) {
    if (!(f >= 0.0f)) return 0;
    if (f >= static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(f);
}

// Float to 16.16 fixed point, wrapping modulo 2^32 (the wrapping drawers only use the
// low 24 bits). Magnitudes of 10^13 and more (no texel coordinate the drawers can use)
// and non-finite values give 0. The scaling by 65536 is exact in float.
inline uint32_t fix16_wrap(float f) {
    if (!(std::fabs(f) < 1.0e13f)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(f * 65536.0f));
}

// Float to 16.16 fixed point, saturated to the int32 range (depths). NaN gives the
// farthest depth.
inline int32_t fix16_sat(float f) {
    const float s = f * 65536.0f;
    if (s > -2147483648.0f && s < 2147483648.0f) return static_cast<int32_t>(s);
    return s < 0.0f ? INT32_MIN : INT32_MAX;
}

inline bool finite3(const Triangle* t) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(t->v[i].x) || !std::isfinite(t->v[i].y) || !std::isfinite(t->v[i].z))
            return false;
    }
    return true;
}

// Offset into uv of the set the drawers read; a word past the last set reads the last set.
inline const float* texture_set(const Triangle* t) {
    const uint32_t offset = t->texture_offset[0];
    return t->uv + (offset > 30 ? 30 : offset);
}

inline bool usable_texture(const Pixmap* p) {
    return p && p->pixels && p->rows && p->width > 0 && p->height > 0;
}

// Safe drawer (kind 0x01).
void safe_line(Pixmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
void safe_fill(Triangle* t, Pixmap* target);
void safe_wireframe(Triangle* t, Pixmap* target);
void safe_texture(Triangle* t, Pixmap* target);
void safe_smooth_texture(Triangle* t, Pixmap* target);

// Scan-line drawers (kinds 0x00, 0x14, 0x94, 0x82).
void scan_line(Pixmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
void scan_fill(Triangle* t, Pixmap* target);
void scan_wireframe(Triangle* t, Pixmap* target);
void exact_texture(Triangle* t, Pixmap* target);
void float_zbuffer_texture(Triangle* t, Pixmap* target);
void fixed_texture(Triangle* t, Pixmap* target);
void fixed_zbuffer_texture(Triangle* t, Pixmap* target);
// Tests: false keeps the additive fill and kind 0x94 on their SSE2 / scalar rows where
// AVX-512 is available.
void fixed_allow_avx512(bool allow);

// Perspective-correct drawer (kind 0xA0).
void perspective_texture(Triangle* t, Pixmap* target);
// Tests: false keeps the perspective drawer on its SSE2 loops where AVX2 is available.
void perspective_allow_avx2(bool allow);
// Tests: false keeps render_clip_faces' vertex codes on four lanes where AVX2 is available.
void clip_faces_allow_avx2(bool allow);

}  // namespace render_internal

namespace render_internal {

// 8.8 fixed-point line along the longer axis, from the end with the smaller coordinate on
// that axis to the other: the minor coordinate starts at minor0 * 256 and advances by
// (delta minor * 256) / length (integer division toward zero), pixel at minor >> 8.
// include_end draws the upper end too (and a single pixel for a zero-length line); without
// it a zero-length line draws nothing. Steps outside the target's extent on the major axis
// are not visited (they could not be drawn), so huge coordinates cost nothing.
inline void line_88(Pixmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                    bool include_end) {
    if (!target) return;
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    const bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    int64_t m0 = x_major ? x0 : y0, m1 = x_major ? x1 : y1;
    int64_t n0 = x_major ? y0 : x0, n1 = x_major ? y1 : x1;
    if (m1 < m0) {
        std::swap(m0, m1);
        std::swap(n0, n1);
    }
    const int64_t length = m1 - m0;
    if (length == 0 && !include_end) return;
    const int64_t step = length == 0 ? 0 : ((n1 - n0) * 256) / length;
    const int64_t extent = x_major ? target->width : target->height;
    const int64_t last = include_end ? m1 : m1 - 1;
    const int64_t first = m0 < 0 ? 0 : m0;
    const int64_t stop = last < extent - 1 ? last : extent - 1;
    for (int64_t m = first; m <= stop; ++m) {
        const int64_t minor = (n0 * 256 + step * (m - m0)) >> 8;
        if (minor < INT32_MIN || minor > INT32_MAX) continue;
        if (x_major) {
            pixmap_put(target, static_cast<int32_t>(m), static_cast<int32_t>(minor), colour);
        } else {
            pixmap_put(target, static_cast<int32_t>(minor), static_cast<int32_t>(m), colour);
        }
    }
}

}  // namespace render_internal
