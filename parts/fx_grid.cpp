// parts/fx_grid: the warped grid cell, an 8 x 8 block filled by bilinear interpolation of
// per-corner texture co-ordinates (and optionally a shade level) in 8.8 fixed point. It
// owns no state; the parts that bend a grid of points keep the grid themselves.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/image.h"
#include "parts/fx.h"

namespace {

constexpr int kCell = 8;  // pixels per cell side; also the interpolation divisor

// Short way round the 256-texel wrap: a corner difference of more than half the texture
// is taken as the shorter difference in the other direction (250 -> 5 is +11, not -245).
// Only the one-lane rows use it, which an SSE2 build never instantiates.
[[maybe_unused]] inline int32_t wrap_delta(int32_t d) {
    if (d > 127) return d - 256;
    if (d < -127) return d + 256;
    return d;
}

// Bytes 0-2 of t mapped through one 256-byte shade row; byte 3 of t kept.
inline uint32_t shade_texel(uint32_t t, const uint8_t* row) {
    return static_cast<uint32_t>(row[t & 255u]) | static_cast<uint32_t>(row[(t >> 8) & 255u]) << 8 |
           static_cast<uint32_t>(row[(t >> 16) & 255u]) << 16 | (t & 0xFF000000u);
}

bool texture_usable(const Pixmap* t) {
    return t && t->pixels && t->width == 256 && t->height >= 256;
}

// The cell's rows with kChannels values per corner (2: u, v; 3: u, v, shade). The count is
// a constant so that the per-row copies of the channel values stay in registers: copied
// as a block of mode-many ints, they were read back wider than they were stored and
// stalled on the store forwarding every row.
template <int kChannels>
void grid_rows(int x, int y, Pixmap* dst, const Pixmap* texture, const GridPoint& tl,
               const GridPoint& tr, const GridPoint& bl, const GridPoint& br,
               const uint8_t* shade_table) {
    const int32_t tl_v[3] = {tl.u, tl.v, tl.shade}, tr_v[3] = {tr.u, tr.v, tr.shade};
    const int32_t bl_v[3] = {bl.u, bl.v, bl.shade}, br_v[3] = {br.u, br.v, br.shade};
    int32_t left[3], right[3], left_step[3], right_step[3];
    for (int i = 0; i < kChannels; ++i) {
        left[i] = tl_v[i] * 256;
        right[i] = tr_v[i] * 256;
        left_step[i] = wrap_delta(bl_v[i] - tl_v[i]) * 32;
        right_step[i] = wrap_delta(br_v[i] - tr_v[i]) * 32;
    }

    const uint32_t* texels = texture->pixels;
    for (int row = 0; row < kCell; ++row) {
        uint32_t* out = dst->pixels + dst->rows[y + row] + x;
        int32_t cur[3], step[3];
        for (int i = 0; i < kChannels; ++i) {
            cur[i] = left[i];
            step[i] = wrap_delta((right[i] >> 8) - (left[i] >> 8)) * 32;
        }
        if constexpr (kChannels == 2) {
            for (int px = 0; px < kCell; ++px) {
                const uint32_t u = static_cast<uint32_t>(cur[0] >> 8) & 255u;
                const uint32_t v = static_cast<uint32_t>(cur[1] >> 8) & 255u;
                out[px] = texels[v * 256u + u];
                cur[0] += step[0];
                cur[1] += step[1];
            }
        } else {
            for (int px = 0; px < kCell; ++px) {
                const uint32_t u = static_cast<uint32_t>(cur[0] >> 8) & 255u;
                const uint32_t v = static_cast<uint32_t>(cur[1] >> 8) & 255u;
                const uint32_t s = static_cast<uint32_t>(cur[2] >> 8) & 63u;
                out[px] = shade_texel(texels[v * 256u + u], shade_table + s * 256u);
                cur[0] += step[0];
                cur[1] += step[1];
                cur[2] += step[2];
            }
        }
        for (int i = 0; i < kChannels; ++i) {
            left[i] += left_step[i];
            right[i] += right_step[i];
        }
    }
}

#if defined(__SSE2__)
// Per lane (u, v, shade, unused): wrap_delta of d.
inline __m128i wrap_delta4(__m128i d) {
    const __m128i turn = _mm_set1_epi32(256);
    const __m128i over = _mm_and_si128(_mm_cmpgt_epi32(d, _mm_set1_epi32(127)), turn);
    const __m128i under = _mm_and_si128(_mm_cmplt_epi32(d, _mm_set1_epi32(-127)), turn);
    return _mm_add_epi32(_mm_sub_epi32(d, over), under);
}

// Lane `lane` of v in every lane, plus (0, 1, 2, 3) times lane `lane` of step.
template <int kLane>
inline __m128i ramp(__m128i v, __m128i step) {
    constexpr int kAll = kLane * 0x55;  // shuffle selector: lane kLane four times
    const __m128i base = _mm_shuffle_epi32(v, kAll);
    const __m128i s = _mm_shuffle_epi32(step, kAll);
    const __m128i odd = _mm_setr_epi32(0, -1, 0, -1), high = _mm_setr_epi32(0, 0, -1, -1);
    return _mm_add_epi32(
        base, _mm_add_epi32(_mm_and_si128(s, odd), _mm_and_si128(_mm_slli_epi32(s, 1), high)));
}

// grid_rows with all the fixed-point arithmetic in SSE2 integer lanes. Integer adds,
// shifts and masks give the same bits in a lane as in a scalar int (the values stay far
// inside the int32_t range), and a row's running sum cur + px * step is the same
// integer however it is formed, so the texel and shade numbers are those of the scalar
// loop. The corner records are read as (u, v, shade, spare[0]): the last lane is never
// used.
template <int kChannels>
void grid_rows_sse2(int x, int y, Pixmap* dst, const Pixmap* texture, const GridPoint& tl,
                    const GridPoint& tr, const GridPoint& bl, const GridPoint& br,
                    const uint8_t* shade_table) {
    auto corner = [](const GridPoint& p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p.u));
    };
    const __m128i ctl = corner(tl), ctr = corner(tr);
    __m128i left = _mm_slli_epi32(ctl, 8);
    __m128i right = _mm_slli_epi32(ctr, 8);
    const __m128i left_step = _mm_slli_epi32(wrap_delta4(_mm_sub_epi32(corner(bl), ctl)), 5);
    const __m128i right_step = _mm_slli_epi32(wrap_delta4(_mm_sub_epi32(corner(br), ctr)), 5);
    const __m128i byte = _mm_set1_epi32(0xFF), row_bits = _mm_set1_epi32(0xFF00);
    const __m128i shade_bits = _mm_set1_epi32(0x3F00);

    const uint32_t* texels = texture->pixels;
    for (int row = 0; row < kCell; ++row) {
        uint32_t* out = dst->pixels + dst->rows[y + row] + x;
        const __m128i step = _mm_slli_epi32(
            wrap_delta4(_mm_sub_epi32(_mm_srai_epi32(right, 8), _mm_srai_epi32(left, 8))), 5);
        const __m128i step4 = _mm_slli_epi32(step, 2);
        // Texel number v * 256 + u: bits 8-15 of v in place, bits 8-15 of u moved down.
        const __m128i u0 = ramp<0>(left, step), v0 = ramp<1>(left, step);
        const __m128i u1 = _mm_add_epi32(u0, _mm_shuffle_epi32(step4, 0x00));
        const __m128i v1 = _mm_add_epi32(v0, _mm_shuffle_epi32(step4, 0x55));
        alignas(16) int32_t id[8];
        _mm_store_si128(
            reinterpret_cast<__m128i*>(id),
            _mm_or_si128(_mm_and_si128(v0, row_bits), _mm_and_si128(_mm_srli_epi32(u0, 8), byte)));
        _mm_store_si128(
            reinterpret_cast<__m128i*>(id + 4),
            _mm_or_si128(_mm_and_si128(v1, row_bits), _mm_and_si128(_mm_srli_epi32(u1, 8), byte)));
        if constexpr (kChannels == 2) {
            for (int px = 0; px < kCell; ++px) out[px] = texels[id[px]];
        } else {
            // Shade row number s * 256: bits 8-13 of the shade in place.
            const __m128i s0 = ramp<2>(left, step);
            const __m128i s1 = _mm_add_epi32(s0, _mm_shuffle_epi32(step4, 0xAA));
            alignas(16) int32_t sh[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(sh), _mm_and_si128(s0, shade_bits));
            _mm_store_si128(reinterpret_cast<__m128i*>(sh + 4), _mm_and_si128(s1, shade_bits));
            for (int px = 0; px < kCell; ++px) {
                out[px] = shade_texel(texels[id[px]], shade_table + sh[px]);
            }
        }
        left = _mm_add_epi32(left, left_step);
        right = _mm_add_epi32(right, right_step);
    }
}
#endif

}  // namespace

// Channel values are 8.8 fixed point throughout: a corner value c starts at c * 256, the
// per-row step of an edge is its wrapped difference * 256 / 8 (= * 32), and the per-pixel
// step along a row is the wrapped difference of the row's integer end values * 32. Texel
// co-ordinates are the integer parts masked to 0..255; the shade is masked to 0..63.
// Sound form: the caller promises a block inside dst and a texture of rows of 256 pixels
// with at least 256 rows; a block or texture that breaks that promise draws nothing
// instead of writing or reading outside the pixmaps.
void grid_cell(int x, int y, Pixmap* dst, const Pixmap* texture, int mode, const GridPoint& tl,
               const GridPoint& tr, const GridPoint& bl, const GridPoint& br,
               const uint8_t* shade_table) {
    if (!dst || !dst->pixels || !dst->rows || !texture_usable(texture)) return;
    if (x < 0 || y < 0 || x > dst->width - kCell || y > dst->height - kCell) return;
    if (mode != 2 && mode != 3) return;
    if (mode == 3 && !shade_table) return;

#if defined(__SSE2__)
    if (mode == 2) {
        grid_rows_sse2<2>(x, y, dst, texture, tl, tr, bl, br, shade_table);
    } else {
        grid_rows_sse2<3>(x, y, dst, texture, tl, tr, bl, br, shade_table);
    }
#else
    if (mode == 2) {
        grid_rows<2>(x, y, dst, texture, tl, tr, bl, br, shade_table);
    } else {
        grid_rows<3>(x, y, dst, texture, tl, tr, bl, br, shade_table);
    }
#endif
}
