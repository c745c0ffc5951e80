// Shared fixture for the driver tests: the headless back end on the virtual clock with a
// known mode list, input fed through the driver's window, and the screen read back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "display/display.h"
#include "image/image.h"
#include "platform/platform.h"
#include "tests/support/pixmap.h"

namespace display_test {

// The simulated display: no 512 x 384, so opening it fails as a missing mode.
inline const PlatformDisplayMode kModes[] = {
    {320, 240, 8}, {320, 240, 16}, {320, 240, 32}, {640, 480, 16}, {640, 480, 32}, {800, 600, 16},
};

inline void use_headless(uint32_t pixel_format_error = 0) {
    PlatformHeadlessDisplay config{};
    config.modes = kModes;
    config.mode_count = static_cast<int32_t>(std::size(kModes));
    config.pixel_format_error = pixel_format_error;
    config.screen_width = 1024;
    config.screen_height = 768;
    platform_headless_configure(&config);
}

class Drivers : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_select_backend(PLATFORM_BACKEND_HEADLESS);
        platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL);
        use_headless();
    }
    void TearDown() override {
        if (platform_caps_lock()) toggle_caps_lock();
        display_directx_driver.close();
        display_gdi_driver.close();
    }

    static void post(int32_t kind, int32_t a, int32_t b = 0) {
        const PlatformMessage m{kind, a, b};
        ASSERT_EQ(platform_window_post(platform_window_newest(), &m), 1);
    }
    static void press(int32_t vk) { post(PLATFORM_MSG_KEY_DOWN, vk); }
    static void release(int32_t vk) { post(PLATFORM_MSG_KEY_UP, vk); }
    static void toggle_caps_lock() {
        if (platform_window_newest() == nullptr) return;
        press(PLATFORM_VK_CAPITAL);
        release(PLATFORM_VK_CAPITAL);
        platform_pump_messages();
    }
    static void advance(uint64_t us) { platform_clock_advance_to(platform_clock_us() + us); }

    // The screen as top-down pixels in Pixmap byte order.
    static std::vector<uint32_t> screen(int32_t* w = nullptr, int32_t* h = nullptr) {
        int32_t sw = 0, sh = 0;
        platform_screen_capture(nullptr, 0, &sw, &sh);
        std::vector<uint32_t> pixels(static_cast<size_t>(sw) * static_cast<size_t>(sh));
        platform_screen_capture(pixels.data(), pixels.size(), &sw, &sh);
        if (w != nullptr) *w = sw;
        if (h != nullptr) *h = sh;
        return pixels;
    }
    static uint32_t serial() { return platform_screen_capture(nullptr, 0, nullptr, nullptr); }
};

// The 5-6-5 screen value behind a captured pixel (the capture widens each field by repeating
// its top bits, so the narrowing is exact).
inline uint16_t to565(uint32_t captured) {
    const uint32_t r = captured & 255, g = (captured >> 8) & 255, b = (captured >> 16) & 255;
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// What the full-screen driver writes on a 5-6-5 surface for a pixmap pixel: each channel
// scaled by (field maximum) / 256 and truncated.
inline uint16_t dd565(uint32_t pixel) {
    const uint32_t r = pixel & 255, g = (pixel >> 8) & 255, b = (pixel >> 16) & 255;
    return static_cast<uint16_t>(((31 * r / 256) << 11) | ((63 * g / 256) << 5) | (31 * b / 256));
}

// A frame whose every pixel differs: red = x, green = y, blue = (x + y) & 255.
inline twk_test::PixmapPtr pattern_frame(int32_t w = 320, int32_t h = 240) {
    twk_test::PixmapPtr p(pixmap_create(w, h, 0));
    if (p == nullptr) return p;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            p->pixels[y * w + x] =
                static_cast<uint32_t>((x & 255) | ((y & 255) << 8) | (((x + y) & 255) << 16));
        }
    }
    return p;
}

}  // namespace display_test
