// parts/fx_grid: the warped grid cell, an 8 x 8 block filled by bilinear interpolation of
// per-corner texture co-ordinates (and optionally a shade level) in 8.8 fixed point. It
// owns no state; the parts that bend a grid of points keep the grid themselves.
#include <cstdint>

#include "image/image.h"
#include "parts/fx.h"

namespace {

constexpr int kCell = 8;  // pixels per cell side; also the interpolation divisor

// Short way round the 256-texel wrap: a corner difference of more than half the texture
// is taken as the shorter difference in the other direction (250 -> 5 is +11, not -245).
inline int32_t wrap_delta(int32_t d) {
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

    if (mode == 2) {
        grid_rows<2>(x, y, dst, texture, tl, tr, bl, br, shade_table);
    } else {
        grid_rows<3>(x, y, dst, texture, tl, tr, bl, br, shade_table);
    }
}
