// The 3d_net: the net grows by rows (none below R = 1), its lighting zooms and switches off
// for good, and the closing lattice stops drawing once it has receded while the part runs
// on to the end of its own clock.
#include <gtest/gtest.h>

#include "parts/net_internal.h"
#include "tests/parts/net_fixture.h"

namespace {

using namespace net_test;

constexpr uint32_t kSentinel = 0x13579BDFu;

void fill(Pixmap* p, uint32_t v) {
    for (int i = 0; i < p->width * p->height; ++i) p->pixels[i] = v;
}

// Rows of 8-pixel blocks that a pass has written (any pixel differs from the sentinel).
int rows_touched(const Pixmap* p) {
    int touched = 0;
    for (int r = 0; r < 30; ++r) {
        bool any = false;
        for (int y = 8 * r; y < 8 * r + 8 && !any; ++y)
            for (int x = 0; x < 320 && !any; ++x) any = p->pixels[p->rows[y] + x] != kSentinel;
        if (any) ++touched;
    }
    return touched;
}

TEST(NetTest, RowsGrowFromTheTopAndNoneIsDrawnBelowOne) {
    MountedPack pack(good_files());
    ASSERT_TRUE(pack.ok()) << pack.error();
    Stage stage;
    ASSERT_EQ(stage.init_net(), 1);
    // delta 2.5 grows R by exactly 0.25 a pass; a pass draws the rows R had before it grows.
    stage.set(2.5f, 22, 0);
    fill(stage.frame, kSentinel);
    for (int pass = 0; pass < 4; ++pass) {
        ASSERT_EQ(net_frame(), 1);
        ASSERT_EQ(rows_touched(stage.frame), 0) << "pass " << pass;  // R = 0, 0.25, 0.5, 0.75
    }
    net_frame();  // R = 1: the first row of cells
    EXPECT_EQ(rows_touched(stage.frame), 1);
    for (int y = 0; y < 8; ++y) EXPECT_NE(stage.px(100, y), kSentinel);
    EXPECT_EQ(stage.px(100, 8), kSentinel);
    for (int pass = 0; pass < 4 * 40; ++pass) net_frame();  // R reaches and stays at 30
    fill(stage.frame, kSentinel);
    net_frame();
    EXPECT_EQ(rows_touched(stage.frame), 30);
}

TEST(NetTest, NetIsTexturedByItsWarpedCoordinates) {
    MountedPack pack(good_files());
    ASSERT_TRUE(pack.ok()) << pack.error();
    Stage stage;
    ASSERT_EQ(stage.init_net(), 1);
    stage.set(8.0f, 22, 0);
    for (int pass = 0; pass < 40; ++pass) net_frame();
    // The texture's texels spell (u, v) in red and green; the environment raster is
    // neutral. Neighbouring pixels come from nearby texels, but not from one texel: the
    // picture is bent, not a copy.
    int distinct = 0;
    uint32_t last = 0;
    for (int x = 0; x < 320; x += 8) {
        const uint32_t p = stage.px(x, 120) & 0xFFFFFFu;
        EXPECT_EQ(p >> 16, 0x40u);  // blue of every texel, unchanged by shade row 32
        distinct += p != last;
        last = p;
    }
    EXPECT_GT(distinct, 20);
}

TEST(NetTest, LightingZoomsOutLateInOrder28AndStaysOff) {
    Files files = good_files();
    files["netnet/env.scx"] = scx_constant(128, 128, 0);  // shade row 0: lit cells are black
    MountedPack pack(files);
    ASSERT_TRUE(pack.ok()) << pack.error();
    Stage stage;
    ASSERT_EQ(stage.init_net(), 1);
    auto lit_black = [&] { return (stage.px(160, 4) & 0xFFFFFFu) == 0; };
    stage.set(8.0f, 28, 80);  // row 80: not yet
    for (int pass = 0; pass < 12; ++pass) net_frame();
    EXPECT_TRUE(lit_black());
    // From row 81 the scale L falls 0.75 a tick: 48 -> 6 after 7 passes, past 1 after 8.
    stage.set(8.0f, 28, 81);
    for (int pass = 0; pass < 8; ++pass) {
        fill(stage.frame, kSentinel);
        net_frame();
        EXPECT_TRUE(lit_black()) << "pass " << pass;
    }
    net_frame();  // L is below 1: plain texture from now on
    EXPECT_FALSE(lit_black());
    stage.set(8.0f, 20, 0);  // even where the zoom would not run
    net_frame();
    EXPECT_FALSE(lit_black());
    EXPECT_EQ(stage.px(160, 4) >> 16 & 255u, 0x40u);
}

TEST(NetTest, LatticeStopsAfterRecedingButThePartRunsUntilItsEndClock) {
    MountedPack pack(good_files());
    ASSERT_TRUE(pack.ok()) << pack.error();
    Stage stage;
    ASSERT_TRUE(stage.init_all());
    const Pixmap* first = hypervoxel_first_image();
    ASSERT_NE(first, nullptr);
    auto shows_first_image = [&] {
        for (int i = 0; i < 320 * 240; ++i)
            if (stage.frame->pixels[i] != first->pixels[i]) return false;
        return true;
    };
    stage.set(4.0f, 28, 0);
    for (int f = 0; f < 70; ++f) ASSERT_EQ(net_frame(), 1);  // part clock 280: morph may run
    stage.set(4.0f, 29, 0);
    int frames = 0, first_plain = -1;
    while (net_frame() == 1) {
        ++frames;
        if (frames == 10) {
            EXPECT_FALSE(shows_first_image()) << "the flat lattice covers it";
        }
        if (first_plain < 0 && shows_first_image()) first_plain = frames;
        ASSERT_LT(frames, 1000);
    }
    // Morph: the last column's clock runs from -32 to 128 (40 frames), then Q grows 4 a
    // frame and passes 320 after 81 more: from then on only the backdrop is copied. The end
    // clock E passes 512 on frame 130.
    EXPECT_GT(first_plain, 100);
    EXPECT_LE(first_plain, 123);
    EXPECT_EQ(frames, 129);
    EXPECT_TRUE(shows_first_image());
}

}  // namespace
