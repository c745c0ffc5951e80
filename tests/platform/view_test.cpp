// The view's geometry without a screen: the multiple a window opens at, where the picture
// shows in a drawable of any size under each filter, which picture pixel a point of the
// drawable is over, the filter names and the full-screen toggle keys. Expected places are
// worked out by hand from the rules in platform/view.h.
#include "platform/view.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"

namespace {

TEST(ViewWindowScale, LargestWholeMultipleInsideThreeQuartersOfTheScreen) {
    const struct {
        int32_t w, h, screen_w, screen_h, k;
    } cases[] = {
        {320, 240, 1024, 768, 2},   // 768 x 576: 2.4 times
        {320, 240, 1920, 1080, 3},  // 1440 x 810: the height allows 3.375
        {320, 240, 2560, 1440, 4},  // 1920 x 1080: 6 wide, 4.5 high
        {320, 240, 3840, 2160, 6},  // 2880 x 1620: 6.75 high
        {640, 480, 1920, 1080, 1},  // a doubled window: 810 / 480 = 1.69
        {320, 240, 1280, 960, 3},   // 960 x 720 exactly: fits
        {320, 240, 1279, 960, 2},   // 959.25 wide: 3 no longer fits
        {320, 240, 800, 600, 1},    // 600 x 450
        {320, 240, 640, 480, 1},    // smaller than the window itself: still 1
        {320, 240, 0, 0, 1},        // unknown screen
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform_window_scale(c.w, c.h, c.screen_w, c.screen_h), c.k)
            << c.w << "x" << c.h << " on " << c.screen_w << "x" << c.screen_h;
    }
}

TEST(ViewLetterbox, PictureCentredWithBlackBarsUnderEachFilter) {
    constexpr int32_t I = PLATFORM_FILTER_INTEGER, N = PLATFORM_FILTER_NEAREST,
                      S = PLATFORM_FILTER_SMOOTH;
    const struct {
        int32_t src_w, src_h, out_w, out_h, filter;
        PlatformRect r;
    } cases[] = {
        {320, 240, 640, 480, I, {0, 0, 640, 480}},        // exactly twice: no bars
        {320, 240, 900, 500, I, {130, 10, 640, 480}},     // twice, bars on all sides
        {320, 240, 1024, 768, I, {32, 24, 960, 720}},     // three times
        {320, 240, 1920, 1080, I, {320, 60, 1280, 960}},  // four times (1080 / 240 = 4.5)
        {640, 480, 1920, 1080, I, {320, 60, 1280, 960}},  // a doubled frame twice
        {320, 240, 300, 200, I, {16, 0, 267, 200}},       // smaller than 1x: shrunk to fit
        {320, 240, 900, 500, N, {116, 0, 667, 500}},      // 500 * 4 / 3 = 666.7
        {320, 240, 1000, 700, S, {33, 0, 933, 700}},      // 700 * 4 / 3 = 933.3
        {320, 240, 1920, 1080, S, {240, 0, 1440, 1080}},  // bars left and right
        {320, 240, 800, 1000, N, {0, 200, 800, 600}},     // tall: bars above and below
        {320, 240, 0, 0, I, {0, 0, 0, 0}},                // a minimised window
    };
    for (const auto& c : cases) {
        const PlatformRect r = platform_letterbox(c.src_w, c.src_h, c.out_w, c.out_h, c.filter);
        SCOPED_TRACE(testing::Message() << c.src_w << "x" << c.src_h << " in " << c.out_w << "x"
                                        << c.out_h << " filter " << c.filter);
        EXPECT_EQ(r.x, c.r.x);
        EXPECT_EQ(r.y, c.r.y);
        EXPECT_EQ(r.w, c.r.w);
        EXPECT_EQ(r.h, c.r.h);
        if (r.w == 0) continue;
        // Inside the drawable, centred to the pixel, 4:3 to within the rounding.
        EXPECT_LE(r.x + r.w, c.out_w);
        EXPECT_LE(r.y + r.h, c.out_h);
        EXPECT_LE(std::abs((c.out_w - r.w) - 2 * r.x), 1);
        EXPECT_LE(std::abs((c.out_h - r.h) - 2 * r.y), 1);
        EXPECT_LE(std::abs(3 * r.w - 4 * r.h), 4);
    }
}

TEST(ViewToSource, DrawablePointsToPicturePixelsClampedAtTheBars) {
    const PlatformRect twice{130, 10, 640, 480};
    const PlatformRect fitted{116, 0, 667, 500};
    const struct {
        PlatformRect r;
        int32_t x, y, sx, sy;
    } cases[] = {
        {twice, 130, 10, 0, 0},       {twice, 131, 11, 0, 0},
        {twice, 132, 12, 1, 1},       {twice, 450, 250, 160, 120},
        {twice, 769, 489, 319, 239},  {twice, 0, 0, 0, 0},
        {twice, 899, 499, 319, 239},  {twice, -5, -5, 0, 0},
        {fitted, 782, 499, 319, 239},  // 666 * 320 / 667 = 319.5
        {fitted, 118, 2, 0, 0},        // 2 * 320 / 667 = 0.96
        {fitted, 119, 3, 1, 1},        // 3 * 320 / 667 = 1.44
    };
    for (const auto& c : cases) {
        int32_t sx = -1, sy = -1;
        platform_view_to_source(c.r, 320, 240, c.x, c.y, &sx, &sy);
        EXPECT_EQ(sx, c.sx) << c.x << "," << c.y;
        EXPECT_EQ(sy, c.sy) << c.x << "," << c.y;
    }
}

TEST(ViewOptions, FilterNamesAndTheFullScreenKeys) {
    const struct {
        const char* name;
        bool ok;
        int32_t filter;
    } names[] = {{"integer", true, PLATFORM_FILTER_INTEGER},
                 {"nearest", true, PLATFORM_FILTER_NEAREST},
                 {"smooth", true, PLATFORM_FILTER_SMOOTH},
                 {"Smooth", false, -7},
                 {"linear", false, -7},
                 {"", false, -7},
                 {nullptr, false, -7}};
    for (const auto& n : names) {
        int32_t filter = -7;
        EXPECT_EQ(platform_filter_from_name(n.name, &filter), n.ok) << (n.name ? n.name : "null");
        EXPECT_EQ(filter, n.filter);
    }
    const struct {
        int32_t vk;
        bool alt, toggle;
    } keys[] = {
        {PLATFORM_VK_F1 + 10, false, true},
        {PLATFORM_VK_F1 + 10, true, true},
        {PLATFORM_VK_RETURN, true, true},
        {PLATFORM_VK_RETURN, false, false},
        {'A', true, false},
        {PLATFORM_VK_F1, false, false},
        {PLATFORM_VK_MENU, true, false},
        {PLATFORM_VK_F1 + 11, false, false},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(platform_is_fullscreen_toggle(k.vk, k.alt), k.toggle) << k.vk << " " << k.alt;
    }
}

}  // namespace
