// The warped grid cell: interpolation across the texture's wrap, flat blocks in both modes
// with the shade table, and blocks that would leave the pixmap.
#include <gtest/gtest.h>

#include <memory>

#include "image/image.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "tests/support/pixmap.h"

namespace {

using twk_test::PixmapPtr;

constexpr uint32_t kSentinel = 0x5A5A5A5Au;

// Texel (u, v) = red u, green v, blue 0x40, byte 3 0xA0.
PixmapPtr coordinate_texture() {
    PixmapPtr t(pixmap_create(256, 256, 0));
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u)
            t->pixels[v * 256 + u] = static_cast<uint32_t>(u) | static_cast<uint32_t>(v) << 8 |
                                     0x40u << 16 | 0xA0u << 24;
    return t;
}

PixmapPtr target() {
    PixmapPtr p(pixmap_create(64, 48, 0));
    for (int i = 0; i < 64 * 48; ++i) p->pixels[i] = kSentinel;
    return p;
}

GridPoint point(int u, int v, int shade = 0) {
    GridPoint g{};
    g.u = u;
    g.v = v;
    g.shade = shade;
    return g;
}

uint32_t at(const Pixmap* p, int x, int y) {
    return p->pixels[p->rows[y] + x];
}

TEST(GridCellTest, CornersAcrossTheEdgeTakeTheShortWayRound) {
    PixmapPtr tex = coordinate_texture(), dst = target();
    // u: 250 on the left, 5 on the right (difference -245 wraps to +11); v: 5 at the top,
    // 250 at the bottom (difference +245 wraps to -11).
    grid_cell(8, 16, dst.get(), tex.get(), 2, point(250, 5), point(5, 5), point(250, 250),
              point(5, 250), nullptr);
    // 8.8 steps of 11 * 32 per pixel and row: integer parts 250 + trunc(11 k / 8), masked.
    const int expected[8] = {250, 251, 252, 254, 255, 0, 2, 3};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(at(dst.get(), 8 + k, 16) & 255u, static_cast<uint32_t>(expected[k]))
            << "column " << k;
        // Rows step the other way round the edge: 5 - 11 k / 8 in 8.8, floor-masked.
        const int v = ((5 * 256 - k * 11 * 32) >> 8) & 255;
        EXPECT_EQ((at(dst.get(), 8, 16 + k) >> 8) & 255u, static_cast<uint32_t>(v)) << "row " << k;
    }
    // Only the block is written.
    EXPECT_EQ(at(dst.get(), 7, 16), kSentinel);
    EXPECT_EQ(at(dst.get(), 16, 16), kSentinel);
    EXPECT_EQ(at(dst.get(), 8, 15), kSentinel);
    EXPECT_EQ(at(dst.get(), 8, 24), kSentinel);
}

struct FlatCase {
    int mode;
    int shade;
};

class GridCellFlatTest : public ::testing::TestWithParam<FlatCase> {};

TEST_P(GridCellFlatTest, IdenticalCornersFillOneTexel) {
    const FlatCase c = GetParam();
    const uint8_t* shade = shade_table_build();
    PixmapPtr tex = coordinate_texture(), dst = target();
    const GridPoint g = point(200, 77, c.shade);
    grid_cell(16, 8, dst.get(), tex.get(), c.mode, g, g, g, g, shade);
    const uint32_t texel = tex->pixels[77 * 256 + 200];
    uint32_t want = texel;
    if (c.mode == 3) {
        const uint8_t* row = shade + c.shade * 256;
        want = row[texel & 255] | row[(texel >> 8) & 255] << 8 | row[(texel >> 16) & 255] << 16 |
               (texel & 0xFF000000u);
    }
    for (int y = 8; y < 16; ++y)
        for (int x = 16; x < 24; ++x) ASSERT_EQ(at(dst.get(), x, y), want) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Modes, GridCellFlatTest,
                         ::testing::Values(FlatCase{2, 0}, FlatCase{3, 0}, FlatCase{3, 17},
                                           FlatCase{3, 32}, FlatCase{3, 63}));

TEST(GridCellTest, ShadeInterpolatesAcrossTheBlock) {
    const uint8_t* shade = shade_table_build();
    PixmapPtr tex = coordinate_texture(), dst = target();
    // Shade 0 on the left, 32 on the right: the row's pixels darken toward the left.
    grid_cell(0, 0, dst.get(), tex.get(), 3, point(255, 255, 0), point(255, 255, 32),
              point(255, 255, 0), point(255, 255, 32), shade);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(at(dst.get(), k, 0) & 255u, shade[(4 * k) * 256 + 255]);
}

TEST(GridCellTest, BlocksOutsideTheTargetOrBadTexturesDrawNothing) {
    PixmapPtr tex = coordinate_texture(), dst = target();
    PixmapPtr narrow(pixmap_create(128, 256, 0)), short_tex(pixmap_create(256, 200, 0));
    const GridPoint g = point(1, 2);
    grid_cell(57, 0, dst.get(), tex.get(), 2, g, g, g, g, nullptr);  // one column past
    grid_cell(0, 41, dst.get(), tex.get(), 2, g, g, g, g, nullptr);  // one row past
    grid_cell(-1, 0, dst.get(), tex.get(), 2, g, g, g, g, nullptr);
    grid_cell(0, 0, dst.get(), narrow.get(), 2, g, g, g, g, nullptr);  // rows not 256 wide
    grid_cell(0, 0, dst.get(), short_tex.get(), 2, g, g, g, g, nullptr);
    grid_cell(0, 0, dst.get(), tex.get(), 3, g, g, g, g, nullptr);  // shaded, no table
    for (int i = 0; i < 64 * 48; ++i) ASSERT_EQ(dst->pixels[i], kSentinel) << i;
    grid_cell(56, 40, dst.get(), tex.get(), 2, g, g, g, g, nullptr);  // the last block fits
    EXPECT_EQ(at(dst.get(), 63, 47), tex->pixels[2 * 256 + 1]);
}

}  // namespace
