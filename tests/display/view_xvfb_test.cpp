// The modern window on a real X server (Xvfb, 1024 x 768): the window driver's window at
// its whole multiple of the frame, resized with black bars around the picture, full screen
// by F11 and back by Alt+Enter (neither key reaching the driver's queue, the pointer hidden
// while full screen), the smooth filter's 4:3 picture, the mouse in picture pixels, and the
// full-screen driver leaving and taking back the screen by the same keys. Xvfb runs no window
// manager, so the test does what one does on a full-screen request: it moves the window to
// the screen's corner and gives it the screen's size. Screenshots are left as view_*.png;
// skips when Xvfb, xwd or ImageMagick is missing.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/view.h"
#include "tests/display/display_common.h"
#include "tests/display/sdl_xvfb.h"

// x11_window.cpp: the X window covers the screen, as a window manager would make it.
bool x11_cover_screen(SDL_Window* window, int width, int height);

namespace {

using namespace test_xvfb;

// The pattern frame with blue raised everywhere, so no pixel of the picture is black and
// every black pixel of a screenshot belongs to a bar or the root window.
twk_test::PixmapPtr bright_frame() {
    twk_test::PixmapPtr frame = display_test::pattern_frame();
    if (frame == nullptr) return frame;
    for (int32_t i = 0; i < 320 * 240; ++i) frame->pixels[i] |= 0x400000u;
    return frame;
}

class ViewXvfb : public display_test::SdlOnXvfb {
  protected:
    void SetUp() override {
        SdlOnXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        platform_view_configure({});
        frame_ = bright_frame();
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        display_gdi_driver.close();
        display_directx_driver.close();
        platform_view_configure({});
    }

    // The driver's SDL window (the newest one).
    static SDL_Window* sdl_window() {
        SDL_Window* found = nullptr;
        for (Uint32 id = 1; id < 256; ++id) {
            if (SDL_Window* w = SDL_GetWindowFromID(id)) found = w;
        }
        return found;
    }
    static void key(Uint32 type, SDL_Keycode sym, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(sdl_window());
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // The window manager's part of a full-screen request: the X window covers the screen.
    static void cover_screen(SDL_Window* window) {
        ASSERT_TRUE(x11_cover_screen(window, 1024, 768)) << SDL_GetError();
    }
    static void tap(SDL_Keycode sym, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
        key(SDL_KEYDOWN, sym, code, mod);
        key(SDL_KEYUP, sym, code, mod);
    }

    // Presents the frame while the X server settles, then reads the root window.
    Shot shoot(DisplayDriver& d, const std::string& name) {
        for (int i = 0; i < 12; ++i) {
            d.wait_frame();
            d.present(0, 0, frame_.get(), 0, 0, 320, 240);
            SDL_Delay(5);
        }
        Shot shot;
        EXPECT_TRUE(xvfb_screenshot(display(), name, &shot));
        return shot;
    }

    // Pixels of the frame shown scale times at (ox, oy) that differ from the frame.
    int32_t wrong_picture(const Shot& shot, int32_t ox, int32_t oy, int32_t scale) const {
        int32_t wrong = 0;
        for (int32_t y = 0; y < 240 * scale; ++y) {
            for (int32_t x = 0; x < 320 * scale; ++x) {
                wrong += shot.at(ox + x, oy + y) !=
                         (frame_->pixels[(y / scale) * 320 + x / scale] & 0xFFFFFF);
            }
        }
        return wrong;
    }
    // Pixels of the screenshot's rectangle that are not black.
    static int32_t lit(const Shot& shot, int32_t x0, int32_t y0, int32_t w, int32_t h) {
        int32_t n = 0;
        for (int32_t y = y0; y < y0 + h; ++y) {
            for (int32_t x = x0; x < x0 + w; ++x) n += shot.at(x, y) != 0;
        }
        return n;
    }

    twk_test::PixmapPtr frame_;
};

TEST_F(ViewXvfb, WindowAtThreeSizesKeepsTheFrameSharpWithBlackBars) {
    DisplayDriver& d = display_gdi_driver;
    ASSERT_EQ(d.open(320, 240, "Tarnwick by Ostrak", 2), 1);
    SDL_Window* window = sdl_window();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_ALLOW_HIGHDPI, 0u);

    // 1. As opened: twice the frame (768 x 576 is three quarters of the screen), centred.
    int32_t ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    EXPECT_EQ(ww, 640);
    EXPECT_EQ(wh, 480);
    Shot shot = shoot(d, "view_window_640x480");
    ASSERT_EQ(shot.width, 1024);
    EXPECT_EQ(wrong_picture(shot, 192, 144, 2), 0) << "see view_window_640x480.png";

    // 2. Resized to 900 x 500: still twice, with bars of 130 and 10 pixels around it.
    SDL_SetWindowSize(window, 900, 500);
    int32_t wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    shot = shoot(d, "view_window_900x500");
    EXPECT_EQ(wrong_picture(shot, wx + 130, wy + 10, 2), 0) << "see view_window_900x500.png";
    EXPECT_EQ(lit(shot, wx, wy, 130, 500), 0);             // left bar
    EXPECT_EQ(lit(shot, wx + 770, wy, 130, 500), 0);       // right bar
    EXPECT_EQ(lit(shot, wx + 130, wy, 640, 10), 0);        // top bar
    EXPECT_EQ(lit(shot, wx + 130, wy + 490, 640, 10), 0);  // bottom bar
    // The pointer over the picture reports picture pixels: (33, 44) is shown at
    // (130 + 66, 10 + 88) of the window.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(window);
    e.motion.x = 130 + 2 * 33;
    e.motion.y = 10 + 2 * 44;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_EQ(d.mouse_x(), 33);
    EXPECT_EQ(d.mouse_y(), 44);

    // 3. F11: the whole screen, three times the frame at (32, 24), the pointer hidden even
    // when the window asks for it; the key itself never reaches the queue.
    platform_window_show_cursor(platform_window_newest(), 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    for (int i = 0; i < 256; ++i) d.read_key();
    tap(SDLK_F11, SDL_SCANCODE_F11);
    d.wait_frame();
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    cover_screen(window);
    shot = shoot(d, "view_fullscreen_1024x768");
    EXPECT_EQ(wrong_picture(shot, 32, 24, 3), 0) << "see view_fullscreen_1024x768.png";
    EXPECT_EQ(lit(shot, 0, 0, 32, 768), 0);
    EXPECT_EQ(lit(shot, 992, 0, 32, 768), 0);
    EXPECT_EQ(lit(shot, 32, 0, 960, 24), 0);
    EXPECT_EQ(lit(shot, 32, 744, 960, 24), 0);

    // Alt+Enter gives the screen back; Alt reaches the driver (a joystick key of the window
    // driver), Enter does not.
    key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT);
    tap(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    key(SDL_KEYUP, SDLK_LALT, SDL_SCANCODE_LALT);
    d.wait_frame();
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(d.read_key(), 0) << "a toggle key reached the queue";
    // Enter without Alt is an ordinary key again.
    tap(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(d.read_key(), 13);
}

TEST_F(ViewXvfb, SmoothAndNearestFiltersFillTheLargestFourByThreePicture) {
    for (int32_t filter : {PLATFORM_FILTER_SMOOTH, PLATFORM_FILTER_NEAREST}) {
        SCOPED_TRACE(filter);
        platform_view_configure({.filter = filter, .vsync = true});
        DisplayDriver& d = display_gdi_driver;
        ASSERT_EQ(d.open(320, 240, "Tarnwick by Ostrak", 2), 1);
        SDL_Window* window = sdl_window();
        SDL_SetWindowSize(window, 900, 500);
        int32_t wx = 0, wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        const std::string name =
            filter == PLATFORM_FILTER_SMOOTH ? "view_smooth_900x500" : "view_nearest_900x500";
        const Shot shot = shoot(d, name);
        ASSERT_EQ(shot.width, 1024);
        // 500 high, 667 wide (500 x 4 / 3 rounded) from x = 116: bars of 116 and 117.
        EXPECT_EQ(lit(shot, wx, wy, 116, 500), 0) << "see " << name << ".png";
        EXPECT_EQ(lit(shot, wx + 783, wy, 117, 500), 0);
        EXPECT_EQ(lit(shot, wx + 116, wy, 667, 500), 667 * 500);
        if (filter == PLATFORM_FILTER_NEAREST) {
            // Sharp: each shown pixel is one frame pixel, (x - 116) * 320 / 667 across.
            int32_t wrong = 0;
            for (int32_t y = 0; y < 500; y += 7) {
                for (int32_t x = 0; x < 667; x += 5) {
                    const int32_t sx = x * 320 / 667, sy = y * 240 / 500;
                    // A texel's edge may fall either side of a pixel under the GPU's
                    // rounding: accept the neighbour there.
                    const uint32_t got = shot.at(wx + 116 + x, wy + y);
                    const bool ok =
                        got == (frame_->pixels[sy * 320 + sx] & 0xFFFFFF) ||
                        got == (frame_->pixels[sy * 320 + std::min(sx + 1, 319)] & 0xFFFFFF) ||
                        got == (frame_->pixels[std::min(sy + 1, 239) * 320 + sx] & 0xFFFFFF) ||
                        got ==
                            (frame_->pixels[std::min(sy + 1, 239) * 320 + std::min(sx + 1, 319)] &
                             0xFFFFFF);
                    wrong += ok ? 0 : 1;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
        d.close();
    }
}

TEST_F(ViewXvfb, FullScreenDriverLeavesAndRetakesTheScreenByTheSameKeys) {
    DisplayDriver& d = display_directx_driver;
    ASSERT_EQ(d.open(320, 240, "Tarnwick by Ostrak", 2), 1) << d.error_text();
    SDL_Window* window = sdl_window();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    cover_screen(window);
    // The 320 x 240 mode on the 1024 x 768 screen: three times, bars around.
    Shot shot = shoot(d, "view_directx_fullscreen");
    ASSERT_EQ(shot.width, 1024);
    // The surface is 5-6-5: each channel within the steps that format loses (the driver
    // rounds down to 5 or 6 bits, the screen widens them again). The bars
    // fix the picture's place to the pixel.
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                         static_cast<int>((b >> shift) & 0xFF)) > 12)
                return false;
        }
        return true;
    };
    int32_t wrong = 0;
    for (int32_t y = 0; y < 720; ++y) {
        for (int32_t x = 0; x < 960; ++x) {
            wrong += near(shot.at(32 + x, 24 + y), frame_->pixels[(y / 3) * 320 + x / 3]) ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0) << "see view_directx_fullscreen.png";
    EXPECT_EQ(lit(shot, 0, 0, 32, 768), 0);
    EXPECT_EQ(lit(shot, 992, 0, 32, 768), 0);
    EXPECT_EQ(lit(shot, 32, 0, 960, 24), 0);
    EXPECT_EQ(lit(shot, 32, 744, 960, 24), 0);

    for (int i = 0; i < 256; ++i) d.read_key();
    tap(SDLK_F11, SDL_SCANCODE_F11);
    d.wait_frame();
    // A framed, resizable window of twice the mode.
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
    int32_t ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    EXPECT_EQ(ww, 640);
    EXPECT_EQ(wh, 480);
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    shoot(d, "view_directx_window");
    key(SDL_KEYDOWN, SDLK_RALT, SDL_SCANCODE_RALT, KMOD_RALT);
    tap(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT);
    d.wait_frame();
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // Only Alt came through (the full-screen driver queues it; it translates to 18).
    EXPECT_EQ(d.read_key(), 18);
    EXPECT_EQ(d.read_key(), 0);
}

}  // namespace
