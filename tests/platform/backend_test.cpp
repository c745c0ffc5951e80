// The platform back ends as records: every record of the table (and the audio device's) has
// a name and no empty slot; the choice among them (AUTO, a chosen back end that cannot start,
// refusals); what the headless record does itself (its simulated display, 60 Hz pacing of
// bitmap copies and vertical blanks in real mode, the silent output for AUTO); and the SDL
// back end's key table against the Windows virtual-key codes.
#include "platform/backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using Slot = void (*)();

// Indices of the empty slots of a record whose slots run from byte first to its end.
template <typename Record>
std::vector<size_t> empty_slots(const Record& record, size_t first) {
    static_assert((sizeof(Record) % sizeof(Slot)) == 0);
    std::vector<size_t> empty;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t at = first; at < sizeof(Record); at += sizeof(Slot)) {
        Slot slot;
        std::memcpy(&slot, bytes + at, sizeof slot);
        if (slot == nullptr) empty.push_back((at - first) / sizeof(Slot));
    }
    return empty;
}

TEST(BackendRecords, EveryRecordIsNamedAndHasNoEmptySlot) {
    static_assert(offsetof(PlatformBackend, start) % sizeof(Slot) == 0);
    const auto table = platform_detail::backends();
    ASSERT_GE(table.size(), 2u);
    std::set<std::string> names;
    std::set<int32_t> ids;
    for (const PlatformBackend* b : table) {
        ASSERT_NE(b->name, nullptr);
        EXPECT_STRNE(b->name, "");
        names.insert(b->name);
        ids.insert(b->id);
        EXPECT_TRUE(b->real_time_audio == PLATFORM_AUDIO_DEVICE ||
                    b->real_time_audio == PLATFORM_AUDIO_SILENT)
            << b->name;
        EXPECT_EQ(empty_slots(*b, offsetof(PlatformBackend, start)), std::vector<size_t>{})
            << b->name << ": slot numbers counted from start";
    }
    EXPECT_EQ(names.size(), table.size());
    EXPECT_EQ(ids.size(), table.size());
    EXPECT_EQ(ids.count(PLATFORM_BACKEND_AUTO), 0u);  // AUTO is a choice, not a back end

    // Both back ends the program knows are in the table, headless last: it always starts,
    // so it is the fall-back.
    EXPECT_EQ(table.front(), &platform_sdl_backend);
    EXPECT_EQ(table.back(), &platform_headless_backend);
    EXPECT_EQ(platform_headless_backend.id, PLATFORM_BACKEND_HEADLESS);
    EXPECT_EQ(platform_sdl_backend.id, PLATFORM_BACKEND_SDL);
    std::string why;
    EXPECT_TRUE(platform_headless_backend.start(&why));
    EXPECT_TRUE(platform_headless_backend.keeps_frames);  // no screen would ever show them

    const PlatformAudioDevice& audio = platform_detail::audio_device();
    ASSERT_NE(audio.name, nullptr);
    EXPECT_EQ(empty_slots(audio, offsetof(PlatformAudioDevice, open)), std::vector<size_t>{});
}

// SDL's dummy video driver shows nothing to anyone: the SDL back end refuses it.
class Choice : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_shutdown();
        platform_headless_configure(nullptr);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        platform_set_clock_mode(PLATFORM_CLOCK_REAL);
    }
    void TearDown() override {
        platform_shutdown();
        platform_select_backend(PLATFORM_BACKEND_HEADLESS);
        platform_select_audio(PLATFORM_AUDIO_AUTO);
        ::unsetenv("SDL_VIDEODRIVER");
    }
};

TEST_F(Choice, NoDisplayMeansHeadlessSaidOnlyWhenSdlWasAskedFor) {
    const std::string said = "platform: no display could be opened (";
    struct Case {
        int32_t choice;
        bool says;
    };
    for (const Case& c : {Case{PLATFORM_BACKEND_AUTO, false}, Case{PLATFORM_BACKEND_SDL, true},
                          Case{PLATFORM_BACKEND_HEADLESS, false}}) {
        platform_shutdown();
        ASSERT_EQ(platform_select_backend(c.choice), 1);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(platform_backend(), PLATFORM_BACKEND_HEADLESS) << "choice " << c.choice;
        EXPECT_EQ(platform_backend(), PLATFORM_BACKEND_HEADLESS);  // resolved once, said once
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.says) {
            EXPECT_EQ(err.rfind(said, 0), 0u) << err;
            EXPECT_EQ(err.find(said, 1), std::string::npos) << err;
            EXPECT_NE(err.find("); running headless\n"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "") << "choice " << c.choice;
        }
    }
}

TEST_F(Choice, RefusedForAnUnknownBackEndOrWhileAWindowIsOpen) {
    ASSERT_EQ(platform_select_backend(PLATFORM_BACKEND_HEADLESS), 1);
    EXPECT_EQ(platform_select_backend(3), 0);
    EXPECT_EQ(platform_select_backend(-1), 0);
    EXPECT_EQ(platform_backend(), PLATFORM_BACKEND_HEADLESS);
    PlatformWindowDesc d{};
    d.width = 8;
    d.height = 8;
    d.proc = [](PlatformWindow*, const PlatformMessage*, void*) {};
    PlatformWindow* w = platform_window_create(&d);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(platform_select_backend(PLATFORM_BACKEND_SDL), 0);
    EXPECT_EQ(platform_backend(), PLATFORM_BACKEND_HEADLESS);
    platform_window_destroy(w);
    EXPECT_EQ(platform_select_backend(PLATFORM_BACKEND_AUTO), 1);
}

// AUTO in real mode plays through the back end's real-time output: headless has no sound
// card, so the music runs on the silent output, and says nothing about it.
TEST_F(Choice, AutoAudioOnHeadlessIsTheSilentOutput) {
    ASSERT_EQ(platform_select_backend(PLATFORM_BACKEND_HEADLESS), 1);
    ASSERT_EQ(platform_select_audio(PLATFORM_AUDIO_AUTO), 1);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(platform_fsound_init(44100, 32), 1);
    EXPECT_EQ(platform_audio_output(), PLATFORM_AUDIO_SILENT);
    platform_fsound_close();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

class HeadlessRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_shutdown();
        platform_headless_configure(nullptr);
        ASSERT_EQ(platform_select_backend(PLATFORM_BACKEND_HEADLESS), 1);
        platform_set_clock_mode(PLATFORM_CLOCK_REAL);
        PlatformWindowDesc d{};
        d.width = 16;
        d.height = 16;
        d.proc = [](PlatformWindow*, const PlatformMessage*, void*) {};
        window_ = platform_window_create(&d);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        platform_shutdown();
        platform_headless_configure(nullptr);
    }
    static double seconds_since(std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    PlatformWindow* window_ = nullptr;
};

int collect(const PlatformSurfaceDesc* d, void* user) {
    static_cast<std::vector<PlatformDisplayMode>*>(user)->push_back(
        {d->width, d->height, d->rgb_bit_count});
    return 1;
}

TEST_F(HeadlessRecord, SimulatedDisplayIsWhatWasConfiguredElseTheDefaults) {
    auto modes = [] {
        PlatformDirectDraw* dd = nullptr;
        EXPECT_EQ(platform_dd_create(&dd), PLATFORM_DD_OK);
        std::vector<PlatformDisplayMode> list;
        platform_dd_enum_modes(dd, collect, &list);
        platform_dd_release(dd);
        return list;
    };
    auto screen = [] {
        int32_t w = -1, h = -1;
        platform_screen_size(&w, &h);
        return std::vector<int32_t>{w, h};
    };
    // Defaults: the SDL back end's mode list, a 1024 x 768 screen.
    EXPECT_EQ(screen(), (std::vector<int32_t>{1024, 768}));
    const auto defaults = modes();
    EXPECT_EQ(defaults.size(), platform_detail::default_modes().size());

    const PlatformDisplayMode two[] = {{320, 240, 16}, {640, 480, 32}};
    PlatformHeadlessDisplay config{two, 2, PLATFORM_DDERR_GENERIC, 800, 600};
    platform_headless_configure(&config);
    const auto configured = modes();
    ASSERT_EQ(configured.size(), 2u);
    EXPECT_EQ(configured[0].width, 320);
    EXPECT_EQ(configured[1].bits, 32);
    EXPECT_EQ(screen(), (std::vector<int32_t>{800, 600}));

    // The configured error is what a pixel-format query answers.
    PlatformDirectDraw* dd = nullptr;
    ASSERT_EQ(platform_dd_create(&dd), PLATFORM_DD_OK);
    ASSERT_EQ(platform_dd_set_cooperative_level(
                  dd, window_, PLATFORM_DDSCL_EXCLUSIVE | PLATFORM_DDSCL_FULLSCREEN),
              PLATFORM_DD_OK);
    ASSERT_EQ(platform_dd_set_display_mode(dd, 320, 240, 16), PLATFORM_DD_OK);
    PlatformSurface* s = nullptr;
    ASSERT_EQ(platform_dd_create_primary(dd, &s), PLATFORM_DD_OK);
    PlatformSurfaceDesc pf{};
    EXPECT_EQ(platform_surface_get_pixel_format(s, &pf), PLATFORM_DDERR_GENERIC);
    platform_headless_configure(nullptr);
    EXPECT_EQ(platform_surface_get_pixel_format(s, &pf), PLATFORM_DD_OK);
    EXPECT_EQ(pf.rgb_bit_count, 16);
    platform_dd_release(dd);

    // Zero sizes keep 1024 x 768; no mode list keeps the default one.
    PlatformHeadlessDisplay sizes_only{nullptr, 0, 0, 0, 0};
    platform_headless_configure(&sizes_only);
    EXPECT_EQ(screen(), (std::vector<int32_t>{1024, 768}));
    EXPECT_EQ(modes().size(), defaults.size());
}

// Without a screen the copies keep to a 60 Hz grid: seven copies in a row span at least six
// periods of 1/60 s (16 666 us, truncated), however fast the machine.
TEST_F(HeadlessRecord, BitmapCopiesInRealTimeKeepTo60Hz) {
    PlatformDc* dc = platform_window_get_dc(window_);
    ASSERT_NE(dc, nullptr);
    PlatformDib* dib = platform_dib_create(dc, 16, 16);
    ASSERT_NE(dib, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 7; ++i) ASSERT_EQ(platform_dib_copy(dc, dib), 1);
    EXPECT_GE(seconds_since(t0), 6 * 16666e-6);
    platform_dib_free(dib);
}

// The vertical blank of the headless screen comes at 60 Hz: each wait ends on the next
// 1/60 s boundary, so seven waits span at least six periods.
TEST_F(HeadlessRecord, VerticalBlankInRealTimeComesAt60Hz) {
    PlatformDirectDraw* dd = nullptr;
    ASSERT_EQ(platform_dd_create(&dd), PLATFORM_DD_OK);
    ASSERT_EQ(platform_dd_set_cooperative_level(dd, window_, 0), PLATFORM_DD_OK);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 7; ++i) ASSERT_EQ(platform_dd_wait_vblank(dd), PLATFORM_DD_OK);
    EXPECT_GE(seconds_since(t0), 6 * 16666e-6);
    platform_dd_release(dd);
}

TEST_F(HeadlessRecord, CursorIsThePositionLastSet) {
    platform_cursor_set(123, -4);
    int32_t x = 0, y = 0;
    platform_cursor_get(&x, &y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, -4);
}

// The Windows virtual-key codes (winuser.h's VK_* values) that the message vocabulary carries.
TEST(SdlKeys, TranslateToWindowsVirtualKeyCodes) {
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode code;
        int32_t vk;
    };
    const Case cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 65},
        {SDLK_z, SDL_SCANCODE_Z, 90},
        {SDLK_0, SDL_SCANCODE_0, 48},
        {SDLK_9, SDL_SCANCODE_9, 57},
        {SDLK_F1, SDL_SCANCODE_F1, 112},
        {SDLK_F12, SDL_SCANCODE_F12, 123},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8},
        {SDLK_TAB, SDL_SCANCODE_TAB, 9},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 16},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 16},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, 17},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 17},
        {SDLK_LALT, SDL_SCANCODE_LALT, 18},
        {SDLK_RALT, SDL_SCANCODE_RALT, 18},
        {SDLK_PAUSE, SDL_SCANCODE_PAUSE, 19},
        {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 20},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, 32},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 33},
        {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 34},
        {SDLK_END, SDL_SCANCODE_END, 35},
        {SDLK_HOME, SDL_SCANCODE_HOME, 36},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, 37},
        {SDLK_UP, SDL_SCANCODE_UP, 38},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
        {SDLK_INSERT, SDL_SCANCODE_INSERT, 45},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, 46},
        {SDLK_LGUI, SDL_SCANCODE_LGUI, 91},
        {SDLK_RGUI, SDL_SCANCODE_RGUI, 92},
        {SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, 93},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, 96},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, 101},
        {SDLK_KP_9, SDL_SCANCODE_KP_9, 105},
        {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 106},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 107},
        {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 109},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 110},
        {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, 111},
        {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, 144},
        {SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, 145},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 186},
        {SDLK_EQUALS, SDL_SCANCODE_EQUALS, 187},
        {SDLK_COMMA, SDL_SCANCODE_COMMA, 188},
        {SDLK_MINUS, SDL_SCANCODE_MINUS, 189},
        {SDLK_PERIOD, SDL_SCANCODE_PERIOD, 190},
        {SDLK_SLASH, SDL_SCANCODE_SLASH, 191},
        {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 192},
        {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, 219},
        {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, 220},
        {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, 221},
        {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, 222},
        {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0},  // no code: the pump drops the key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform_detail::sdl_key_to_vk(c.sym, c.code), c.vk) << SDL_GetKeyName(c.sym);
    }
}

}  // namespace
