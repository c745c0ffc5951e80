// The hypervoxel's zoom ends when its table reaches full size, its flashes start only from
// order 31 at the start of 16-row blocks, and it ends at order 34 with the depth buffer
// switched off.
#include <gtest/gtest.h>

#include "parts/net_internal.h"
#include "tests/parts/net_fixture.h"

namespace {

using namespace net_test;

// Background pixels of the frame's lower right corner, clear of the blob and the text.
bool corner_matches(const Stage& s, const Pixmap* bg, int brighter_by) {
    for (int y = 210; y < 240; ++y)
        for (int x = 290; x < 320; ++x) {
            const uint32_t f = s.px(x, y), b = bg->pixels[bg->rows[y] + x];
            for (int k = 0; k < 24; k += 8) {
                const int fc = (f >> k) & 255, bc = (b >> k) & 255;
                if (brighter_by == 0 ? fc != bc : fc < bc + brighter_by) return false;
            }
        }
    return true;
}

TEST_F(NetSequenceTest, HypervoxelZoomEndsWhenTheTableReachesFullSize) {
    const Pixmap* bg = net_background();
    ASSERT_NE(bg, nullptr);
    // 8 ticks a frame move the zoom index 4 a frame: index 196 (scale just below 1) on
    // frame 50, index 200 (scale 1) on frame 51, which ends the zoom.
    stage_.set(8.0f, 30, 20);
    for (int f = 1; f < 50; ++f) ASSERT_EQ(hypervoxel_frame(), 1);
    ASSERT_EQ(hypervoxel_frame(), 1);
    EXPECT_FALSE(corner_matches(stage_, bg, 0)) << "frame 50 is still magnified";
    ASSERT_EQ(hypervoxel_frame(), 1);
    EXPECT_TRUE(corner_matches(stage_, bg, 0)) << "frame 51 shows the picture at full size";
    ASSERT_EQ(hypervoxel_frame(), 1);
    EXPECT_TRUE(corner_matches(stage_, bg, 0)) << "then the plain background";
}

TEST_F(NetSequenceTest, HypervoxelFlashesOnlyFromOrder31AtBlockStarts) {
    const Pixmap* bg = net_background();
    stage_.set(8.0f, 30, 20);
    for (int f = 0; f < 60; ++f) hypervoxel_frame();  // zoom over
    struct Step {
        uint32_t order, row;
        bool flashed;  // the frame after this one shows the white flash
    };
    const Step steps[] = {
        {30, 0, false},   // a block start, but before order 31
        {30, 16, false},  //
        {31, 4, false},   // order 31, but row 4 of its block
        {31, 13, false},  //
        {31, 16, true},   // block start: flash
    };
    for (const Step& s : steps) {
        stage_.set(2.0f, s.order, s.row);
        hypervoxel_frame();
        stage_.set(2.0f, s.order, s.row + 1);
        hypervoxel_frame();
        EXPECT_EQ(corner_matches(stage_, bg, 3), s.flashed) << s.order << ":" << s.row;
        if (!s.flashed) {
            EXPECT_TRUE(corner_matches(stage_, bg, 0)) << s.order << ":" << s.row;
        }
    }
}

TEST_F(NetSequenceTest, HypervoxelEndsAtOrder34WithTheDepthBufferOff) {
    stage_.set(2.0f, 33, 60);
    EXPECT_EQ(hypervoxel_frame(), 1);
    EXPECT_EQ(stage_.frame->flags, static_cast<uint32_t>(PIXMAP_DEPTH));
    stage_.set(2.0f, 34, 0);
    EXPECT_EQ(hypervoxel_frame(), 0);
    EXPECT_EQ(stage_.frame->flags, 0u);
}

}  // namespace
