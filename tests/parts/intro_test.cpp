// The intro part driven headless with fixed deltas on a test timing record, with its files
// from a pack of small writer-made fixtures: how long each phase lasts, what ends it, what
// it draws where, and the size checks of its init.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "content/toolkit/toolkit.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "render/render.h"
#include "tests/parts/opening_fixture.h"
#include "vfs/vfs.h"

namespace {

using namespace opening_test;

TEST_F(OpeningPartTest, IntroPhaseZeroCountsFramesThenWaitsForOrderSix) {
    // 320 frames whatever the delta, then it ends on the first frame that sees order 6.
    for (float delta : {0.5f, 4.0f}) {
        ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
        for (int n = 1; n <= 320; ++n) {
            set_sync(sync, delta, 6, 0);
            ASSERT_EQ(intro_frame(0), 1) << "frame " << n;
        }
        set_sync(sync, delta, 6, 0);
        EXPECT_EQ(intro_frame(0), 0);
    }
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    for (int n = 1; n <= 500; ++n) {
        set_sync(sync, 1.0f, 5, 0);
        ASSERT_EQ(intro_frame(0), 1);
    }
    set_sync(sync, 1.0f, 6, 0);
    EXPECT_EQ(intro_frame(0), 0);
}

TEST_F(OpeningPartTest, IntroLightMapRevealBrightensTowardFullLight) {
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    // The map is 200 everywhere and getmet a flat light grey: sub-step 0 lights it from
    // black (frame 1, a = 64: R[100] = 0) partway, sub-step 1 to the last darkening row.
    set_sync(sync, 1.0f, 4, 0);
    intro_frame(0);
    const uint32_t grey = at(frame, 10, 10) & 255;
    EXPECT_EQ(grey, 0u);
    int last = 0;
    for (int n = 2; n <= 320; ++n) {
        intro_frame(0);
        const int v = static_cast<int>(at(frame, 10, 10) & 255);
        EXPECT_GE(v, n <= 192 ? last : last);  // never darkens
        last = v;
    }
    // Full light is shade row 31: 31/32 of the picture's grey.
    const int getmet = 0xC0;
    EXPECT_EQ(last, getmet * 31 / 32);
}

TEST_F(OpeningPartTest, IntroPhaseOneLastsFiveHundredTwelveTicks) {
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    // It moves by the previous frame's delta: frame k has seen 2 (k - 1) ticks.
    for (int n = 1; n <= 256; ++n) {
        set_sync(sync, 2.0f, 6, 0);
        ASSERT_EQ(intro_frame(1), 1) << "frame " << n;
    }
    set_sync(sync, 2.0f, 6, 0);
    EXPECT_EQ(intro_frame(1), 0);
    // The lamps sit in their blocks over the background; byte 3 of a lamp block is 0.
    EXPECT_EQ(at(frame, 26 + 8, 218 + 8) >> 24, 0u);
}

TEST_F(OpeningPartTest, IntroPhaseTwoNeverEndsBeforeOrderEight) {
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    for (int n = 0; n < 400; ++n) {
        set_sync(sync, 5.0f, 7, static_cast<uint32_t>(n % 64));
        ASSERT_EQ(intro_frame(2), 1) << "frame " << n;
    }
    // Order 8, outside the pulse rows: ends once the running pulse is over (32 ticks).
    int frames = 0;
    for (; frames < 100; ++frames) {
        set_sync(sync, 1.0f, 8, 8);
        if (intro_frame(2) == 0) break;
    }
    EXPECT_LT(frames, 40);
    intro_free();
    EXPECT_NE(intro_ringbild(), nullptr);  // kept for the seqzoomer
}

TEST_F(OpeningPartTest, IntroLogoZoomCopiesOnlyPixelsWithRed) {
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    // T = 0: the 2 x 2 detail at (163..165, 85..87) is inside the logo's bright bar, so
    // the whole frame shows it; the blur of white on white keeps it white.
    set_sync(sync, 0.0f, 7, 8);
    intro_frame(2);
    EXPECT_EQ(at(frame, 5, 5) & 0xFFFFFF, 0xFFFFFFu);
    // Later in the zoom the bar is a band and the key lets the background through.
    for (int n = 0; n < 100; ++n) {
        set_sync(sync, 1.0f, 7, 8);
        intro_frame(2);
    }
    EXPECT_EQ(at(frame, 160, 120) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(at(frame, 160, 20) & 0xFFFFFF, 0xFFFFFFu);
}

// Columns of the zoom come from x1 with its fraction: at T = 0.5 the rectangle's left edge
// is 163 - 0.5 * 163 / 128 = 162.36328 and its right edge 165 + 0.5 * 155 / 128 =
// 165.60547, so frame column x shows logo column trunc(x1 + x * 3.24219 / 320), which
// reaches 163 at x = 63 (x1 cut to 162 and x2 to 165 would put that at x = 107).
TEST_F(OpeningPartTest, IntroLogoZoomColumnsKeepTheFractionOfTheLeftEdge) {
    tk::Image logo(320, 240, tk::rgb(0x000000));  // key left of column 163, white from it
    for (int y = 0; y < 240; ++y)
        for (int x = 163; x < 320; ++x) logo.at(x, y) = tk::rgb(0xFFFFFF);
    // A tiny torus stays near the centre, away from the columns looked at.
    mount({{"intro/tarnwick.tga", tk::encode_tga24(logo)},
           {"intro/torus.lwo", tk::encode_lwo(tk::torus(1.0f, 0.5f, 8, 4))}});
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    set_sync(sync, 0.5f, 7, 8);  // a row without a blur pulse
    intro_frame(2);              // T = 0
    intro_frame(2);              // T = 0.5
    auto red = [&](int x) { return static_cast<int>(at(frame, x, 120) & 255); };
    // The weak blur only smears white a few pixels outward (to the left here).
    EXPECT_LT(red(56), 0x60) << "background left of the edge";
    EXPECT_GT(red(66), 0xF0) << "logo column 163 from frame column 63 on";
    EXPECT_GT(red(100), 0xF0);
    intro_free();
}

TEST_F(OpeningPartTest, IntroInitChecksSizesAndTheLightMap) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"intro/getmet.gif", picture_file("a.gif", 320, 239, 0x808080)},
        {"intro/getmet.gif", picture_file("a.gif", 322, 240, 0x808080)},
        {"intro/ringbild.pcx", picture_file("a.pcx", 320, 242, 0x808080)},
        {"intro/tarnwick.tga", picture_file("a.tga", 318, 240, 0x808080)},
        {"intro/l3.pcx", picture_file("a.pcx", 14, 16, 0x808080)},
        {"intro/l4.pcx", picture_file("a.pcx", 16, 15, 0x808080)},
        {"intro/clmap1.scx", picture_file("a.scx", 320, 239, 7)},
        {"intro/torus.lwo", {}},
        {"intro/pickle.gif", {}},
    };
    for (const auto& c : cases) {
        mount({{c.name, c.bytes}});
        EXPECT_EQ(intro_init(&sync, nullptr, context, shade), 0) << c.name;
    }
    mount({{"intro/l1.pcx", picture_file("a.pcx", 40, 30, 0x808080)}});
    EXPECT_EQ(intro_init(&sync, nullptr, context, shade), 1);  // larger lamps are fine
}

}  // namespace
