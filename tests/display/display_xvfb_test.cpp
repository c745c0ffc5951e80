// The window driver on a real X server: starts Xvfb on a free display, opens the window on
// the SDL back end, presents a known frame (plain, then doubled), takes a screenshot of the
// root window with xwd and ImageMagick, and finds the frame in it pixel for pixel. Skips
// when Xvfb, xwd or ImageMagick is missing. Screenshots are left as xvfb_*.png.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "tests/display/display_common.h"
#include "tests/display/sdl_xvfb.h"

namespace {

using display_test::pattern_frame;
using namespace test_xvfb;

class Xvfb : public display_test::SdlOnXvfb {
  protected:
    void TearDown() override { display_gdi_driver.close(); }

    // Presents the frame a few times while the window settles, then reads the root window.
    Shot shoot(Pixmap* frame, const std::string& name) {
        for (int i = 0; i < 10; ++i) {
            display_gdi_driver.wait_frame();
            display_gdi_driver.present(0, 0, frame, 0, 0, 320, 240);
        }
        Shot image;
        EXPECT_TRUE(xvfb_screenshot(display(), name, &image));
        return image;
    }

    // Where the frame's top-left pixel block shows; (-1, -1) when nowhere.
    static void locate(const Shot& shot, Pixmap* frame, int32_t scale, int32_t* ox, int32_t* oy) {
        *ox = *oy = -1;
        for (int32_t y = 0; y + 240 * scale <= shot.height; ++y) {
            for (int32_t x = 0; x + 320 * scale <= shot.width; ++x) {
                bool match = true;
                for (int32_t k = 0; k < 8 && match; ++k) {
                    match = shot.at(x + k * 37 * scale, y + k * 29 * scale) ==
                            (frame->pixels[(k * 29) * 320 + k * 37] & 0xFFFFFF);
                }
                if (match) {
                    *ox = x;
                    *oy = y;
                    return;
                }
            }
        }
    }
};

// The window opens at the largest whole multiple of its size inside three quarters of the
// 1024 x 768 screen (768 x 576): twice 320 x 240, once 640 x 480.
TEST_F(Xvfb, WindowShowsThePresentedFramePlainAndDoubled) {
    const twk_test::PixmapPtr owner = pattern_frame();
    ASSERT_NE(owner, nullptr);
    Pixmap* frame = owner.get();
    ASSERT_EQ(display_gdi_driver.open(320, 240, "Tarnwick by Ostrak", 2), 1);
    Shot shot = shoot(frame, "xvfb_window");
    ASSERT_EQ(shot.width, 1024);
    int32_t ox = 0, oy = 0;
    locate(shot, frame, 2, &ox, &oy);
    ASSERT_GE(ox, 0) << "frame not on the screen";
    EXPECT_EQ(ox, (1024 - 640) / 2);  // centred (no window manager adds a frame)
    EXPECT_EQ(oy, (768 - 480) / 2);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            wrong += shot.at(ox + x, oy + y) != (frame->pixels[(y / 2) * 320 + x / 2] & 0xFFFFFF);
        }
    }
    EXPECT_EQ(wrong, 0);
    display_gdi_driver.close();

    ASSERT_EQ(display_gdi_driver.set_option(DISPLAY_OPTION_DOUBLE, 0), 1);
    ASSERT_EQ(display_gdi_driver.open(640, 480, "Tarnwick by Ostrak", 2), 1);
    shot = shoot(frame, "xvfb_window_double");
    locate(shot, frame, 2, &ox, &oy);  // the driver's own doubling, shown once
    ASSERT_GE(ox, 0) << "doubled frame not on the screen";
    EXPECT_EQ(ox, (1024 - 640) / 2);
    EXPECT_EQ(oy, (768 - 480) / 2);
    wrong = 0;
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            wrong += shot.at(ox + x, oy + y) != (frame->pixels[(y / 2) * 320 + x / 2] & 0xFFFFFF);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// SDL's events reach the driver as the Windows message vocabulary.
TEST_F(Xvfb, SdlEventsArriveAsVirtualKeysAndWindowMessages) {
    DisplayDriver& d = display_gdi_driver;
    ASSERT_EQ(d.open(320, 240, "Tarnwick by Ostrak", 2), 1);
    d.wait_frame();
    for (int i = 0; i < 256; ++i) d.read_key();
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 64 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
    const Uint32 id = SDL_GetWindowID(window);
    auto key = [&](Uint32 type, SDL_Keycode sym, SDL_Scancode code) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = id;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = code;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    key(SDL_KEYDOWN, SDLK_5, SDL_SCANCODE_5);
    key(SDL_KEYDOWN, SDLK_F1, SDL_SCANCODE_F1);
    key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    key(SDL_KEYDOWN, SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS);
    key(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT);
    key(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(d.read_key(), 'a');
    EXPECT_EQ(d.read_key(), '5');
    EXPECT_EQ(d.read_key(), 0);  // F1
    EXPECT_EQ(d.read_key(), 27);
    EXPECT_EQ(d.read_key(), 0);  // the joystick keys were kept out
    EXPECT_EQ(d.key_state('-'), 1);
    EXPECT_EQ(d.key_state(261), 1);
    EXPECT_EQ(d.joy_x(0), -255);
    key(SDL_KEYUP, SDLK_LEFT, SDL_SCANCODE_LEFT);
    d.wait_frame();  // the joystick queries read the table without handling messages
    EXPECT_EQ(d.joy_x(0), 0);

    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = 33;
    e.motion.y = 44;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_EQ(d.mouse_x(), 33);
    EXPECT_EQ(d.mouse_y(), 44);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.state = SDL_PRESSED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_EQ(d.mouse_buttons(), 2u);
    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_EQ(d.read_key(), 27);  // the close box asks for Escape
    EXPECT_EQ(d.capabilities(), 74u);
}

}  // namespace
