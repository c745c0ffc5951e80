// The magnet: jumps once per 32-row block once the countdown has run out, the field grows
// after the fifth jump and tears, the cube leaves and ends the part, or the part's own clock
// ends it; a sample point on a magnet keeps a finite potential and a clamped shade.
#include <gtest/gtest.h>

#include <cmath>

#include "parts/fx.h"
#include "parts/net_internal.h"
#include "render/render.h"
#include "tests/parts/net_fixture.h"

namespace {

using namespace net_test;

class MagnetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pack_.ok());
        ASSERT_EQ(stage_.init_net(), 1);
        ASSERT_EQ(stage_.init_magnet(), 1);
    }
    // Runs n frames at the given row (order 22, 4 ticks a frame); the last result.
    int run(int n, uint32_t row, uint32_t order = 22) {
        stage_.set(4.0f, order, row);
        int result = 1;
        for (int i = 0; i < n; ++i) result = magnet_frame();
        return result;
    }
    MountedPack pack_{good_files()};
    Stage stage_;
};

TEST_F(MagnetTest, MagnetsJumpOncePerBlockOnlyAfterTheCountdown) {
    // The countdown W starts at 512 and falls 4 a frame: it is below 16 from frame 125 on.
    run(124, 0);
    EXPECT_EQ(magnet_jump_count(), 0) << "no jump while the countdown runs, even at row 0";
    struct Step {
        int frames;
        uint32_t row;
        int jumps;
    };
    const Step steps[] = {
        {1, 0, 1},   // countdown over at the start of a block: the first jump
        {5, 3, 1},   // same block: latched
        {2, 7, 1},   // row 7 neither jumps nor clears the latch
        {1, 8, 1},   // cleared
        {3, 20, 1},  // middle of the block
        {1, 32, 2},  // next block
        {1, 38, 2},  // (38 & 31) = 6: still latched
        {1, 40, 2}, {1, 66, 3},
    };
    for (const Step& s : steps) {
        run(s.frames, s.row);
        EXPECT_EQ(magnet_jump_count(), s.jumps) << "row " << s.row;
    }
}

TEST_F(MagnetTest, FifthJumpGrowsTheFieldUntilItTearsAndTheCubeLeaves) {
    run(124, 16);
    for (uint32_t block = 0; block < 5; ++block) {
        ASSERT_EQ(run(1, 32 * block), 1);
        run(1, 32 * block + 16);  // clear the latch
    }
    ASSERT_EQ(magnet_jump_count(), 5);
    // K grows 1 a frame from 64 in the frame of the fifth jump (already 2 frames ago) and
    // tears once above 164.
    int frames = 2;
    while (!magnet_field_over()) {
        ASSERT_EQ(run(1, 20), 1);
        ASSERT_LT(++frames, 200);
    }
    EXPECT_EQ(frames, 102);
    // The torn field leaves a black screen with the net (not grown yet) and the cube's
    // grey hatch lines.
    int lit = 0;
    for (int i = 0; i < 320 * 240; ++i) {
        const uint32_t p = stage_.frame->pixels[i];
        const uint32_t r = p & 255u, g = (p >> 8) & 255u, b = (p >> 16) & 255u;
        ASSERT_TRUE(r == g && g == b) << "pixel " << i;
        lit += r > 0;
    }
    EXPECT_GT(lit, 200);
    // The cube flies off in about 245 ticks; that ends the part well before its clock.
    int after = 0;
    while (run(1, 20) == 1) ASSERT_LT(++after, 200);
    EXPECT_GE(after, 50);
    EXPECT_LE(after, 75);
}

TEST_F(MagnetTest, PartClockEndsTheRunWhenTheFieldNeverTears) {
    // Row 16 of every block never jumps and order 22 never grows the field: 8 ticks a frame
    // reach T = 2048 on frame 256.
    stage_.set(8.0f, 22, 16);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(magnet_frame(), 1) << "frame " << i;
    EXPECT_EQ(magnet_frame(), 0);
    EXPECT_EQ(magnet_field_over(), 0);
    EXPECT_EQ(magnet_jump_count(), 0);
}

TEST_F(MagnetTest, OrderAboveTwentyThreeGrowsTheFieldWithoutJumps) {
    run(101, 16, 24);  // K = 64 + 101
    EXPECT_EQ(magnet_field_over(), 0);
    run(1, 16, 24);
    EXPECT_EQ(magnet_field_over(), 1);
    EXPECT_EQ(magnet_jump_count(), 0);
}

TEST(MagnetFieldPointTest, SampleOnAMagnetHasAFiniteClampedPotential) {
    struct Case {
        float strength, flash;
        int shade;
    };
    const Case cases[] = {{64, 0, 0}, {64, 10.7f, 10}, {164, 64, 63}};
    for (const Case& c : cases) {
        const Vector3 magnets[4] = {{30, -40, 0}, {64, 64, 0}, {-64, 64, 0}, {30, -40, 0}};
        GridPoint g{};
        magnet_field_point(30.0f, -40.0f, magnets, c.strength, c.flash, 200, 12, 9, &g);
        EXPECT_EQ(g.shade, c.shade) << c.strength << " " << c.flash;
        // Finite phase: the co-ordinates stay within the swirl's reach of the grid point.
        EXPECT_GE(g.u, 8 * (200 + 12) - 128);
        EXPECT_LE(g.u, 8 * (200 + 12) + 128);
        EXPECT_GE(g.v, 8 * 9 - 256);
        EXPECT_LE(g.v, 8 * 9 + 256);
    }
}

}  // namespace
