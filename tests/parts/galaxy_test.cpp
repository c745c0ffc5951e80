// The galaxy part driven headless with fixed deltas on a test timing record, with its files
// from a pack of small writer-made fixtures: how long it lasts, what it draws where, and
// the size checks of its init.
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

TEST_F(OpeningPartTest, GalaxyWaitsForItsScrollAndNeverEndsByItself) {
    ASSERT_EQ(galaxy_init(&sync, frame, shade), 1);
    // Black background: only the flares light pixels. The swirl clock starts once the
    // scroll falls below 240 (160 ticks); the flares reach 8 pixels at clock 60.6, so
    // with one tick per frame the first flare shows in frame 283.
    int first_lit = 0;
    for (int n = 1; n <= 400; ++n) {
        set_sync(sync, 1.0f, 0, 0);
        EXPECT_EQ(galaxy_frame(), 1);
        if (!first_lit && lit_pixels(frame) > 0) first_lit = n;
    }
    EXPECT_GE(first_lit, 283);
    EXPECT_LE(first_lit, 290);
    // Through all four orders and well past them it keeps returning 1.
    for (int n = 0; n < 600; ++n) {
        set_sync(sync, 3.0f, static_cast<uint32_t>(n / 100), static_cast<uint32_t>(n % 64));
        EXPECT_EQ(galaxy_frame(), 1);
    }
    galaxy_free();
    EXPECT_EQ(galaxy_frame(), 1);  // freed: draws nothing, still no end
}

TEST_F(OpeningPartTest, GalaxyRevealsLogosInOrderTwoPastesThemAndFadesInOrderThree) {
    mount({{"galaxy/gflare2.jpg", picture_file("a.jpg", 16, 16, 0)}});  // stars add nothing
    ASSERT_EQ(galaxy_init(&sync, frame, shade), 1);
    for (int n = 1; n <= 640; ++n) {  // the background has scrolled to its left half
        set_sync(sync, 1.0f, 1, 0);
        galaxy_frame();
    }
    // Order 2 at 1 tick per frame: a pixel at distance d from its logo's reveal corner
    // starts to show d ticks in and is full 100 ticks later. The upper logo's left half
    // is visible (red 200), its right half is the red-0 key.
    auto red = [&](int x, int y) { return static_cast<int>(at(frame, x, y) & 255); };
    for (int n = 1; n <= 40; ++n) {
        set_sync(sync, 1.0f, 2, 0);
        galaxy_frame();
    }
    EXPECT_GT(red(2, 22), 40);        // near the corner: well on its way
    EXPECT_LT(red(120, 20 + 90), 5);  // 150 pixels away: not yet
    for (int n = 1; n <= 300; ++n) {
        set_sync(sync, 1.0f, 2, 0);
        galaxy_frame();
    }
    EXPECT_GT(red(120, 110), 190);
    EXPECT_LT(red(200, 50), 5);  // key pixels never cover the background
    // Order 3: pasted into the background (so drawn even without the wipe) until row 48,
    // then the picture fades to black over 100 ticks.
    set_sync(sync, 1.0f, 3, 10);
    galaxy_frame();
    EXPECT_GT(red(100, 60), 190);
    for (int n = 1; n <= 101; ++n) {
        set_sync(sync, 1.0f, 3, 49);
        galaxy_frame();
    }
    EXPECT_LT(red(100, 60), 3);
    // The part's last frame is drawn in the turn that sees order 4 at row 0: a later order
    // is past every row of order 3, so the fade holds and the frame stays black.
    set_sync(sync, 1.0f, 4, 0);
    galaxy_frame();
    EXPECT_EQ(lit_pixels(frame), 0);
}

TEST_F(OpeningPartTest, GalaxyInitChecksThePictureSizesItPastesAndBlitsUnclipped) {
    const struct {
        const char* name;
        int w, h;
        int expect;
    } cases[] = {
        {"galaxy/ostrak.pcx", 320, 220, 1},   {"galaxy/ostrak.pcx", 320, 221, 0},
        {"galaxy/ostrak.pcx", 322, 100, 0},   {"galaxy/harrow.pcx", 320, 80, 1},
        {"galaxy/harrow.pcx", 320, 82, 0},    {"galaxy/harrow.pcx", 330, 64, 0},
        {"galaxy/galaxybg.jpg", 318, 240, 0}, {"galaxy/galaxybg.jpg", 640, 238, 0},
        {"galaxy/galaxybg.jpg", 320, 240, 1}, {"galaxy/gflare2.jpg", 0, 0, 0},
    };
    for (const auto& c : cases) {
        mount({{c.name, c.w ? picture_file(c.name, c.w, c.h, 0x808080) : std::vector<uint8_t>{}}});
        EXPECT_EQ(galaxy_init(&sync, frame, shade), c.expect) << c.name << " " << c.w << "x" << c.h;
    }
    galaxy_free();
}

}  // namespace
