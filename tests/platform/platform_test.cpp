// Platform layer on the headless back end: the virtual clock and its timers, the real-time
// timer's stop guarantee, the message queue and window timers, Caps Lock, the surface and
// bitmap services with the screen capture, and the module player's offline output.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/music/tiny_mod.h"

namespace {

// Exercises the platform layer through its public calls, with no screen and mostly on a clock that
// moves only when a test advances it. The fixture shuts the platform down before and after each
// test, so timers, windows and audio start fresh. Timer callbacks count into file-level atomics,
// while window messages reach a Recorder through the window's user pointer once the queue is
// pumped. Player builds on the same set-up and starts the sound output, so that advancing the
// clock also renders audio. A few tests switch to the real clock to check threads and audio
// devices.
class Headless : public ::testing::Test {
  protected:
    // Shutting down first drops whatever ran before, and the override is cleared so that a time
    // set by one test cannot show in the next. Back end and audio choice are made before any
    // window or sound output exists.
    void SetUp() override {
        platform_shutdown();
        platform_headless_configure(nullptr);
        ASSERT_EQ(platform_select_backend(PLATFORM_BACKEND_HEADLESS), 1);
        ASSERT_EQ(platform_select_audio(PLATFORM_AUDIO_AUTO), 1);
        platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL);
        platform_set_time_override(0, 0);
    }
    void TearDown() override {
        platform_shutdown();
        platform_set_clock_mode(PLATFORM_CLOCK_REAL);
    }
    // Advances the virtual clock by us microseconds.
    static void advance(uint64_t us) {
        // The platform call takes an absolute time, so the step is added to the current reading. A
        // refused advance returns 0 and is reported here.
        ASSERT_EQ(platform_clock_advance_to(platform_clock_us() + us), 1);
    }
};

std::atomic<int> g_ticks{0};
void count_tick(uint32_t, uintptr_t) {
    g_ticks.fetch_add(1);
}

struct Recorder {
    std::vector<PlatformMessage> seen;
};
// Stores a copy of the message, so later checks do not depend on the pointer passed in. The user
// pointer is the Recorder given to make_window, which must stay alive while messages are pumped to
// that window.
void record_proc(PlatformWindow*, const PlatformMessage* m, void* user) {
    static_cast<Recorder*>(user)->seen.push_back(*m);
}

// Fields not set here are zero from the braces. The result may be null, so callers assert on it
// before use.
PlatformWindow* make_window(Recorder* r, int32_t w = 320, int32_t h = 240) {
    PlatformWindowDesc d{};
    d.title = "test";
    d.width = w;
    d.height = h;
    d.proc = record_proc;
    d.user = r;
    return platform_window_create(&d);
}

TEST_F(Headless, VirtualTimerTicksFollowTheClock) {
    g_ticks = 0;
    const uint32_t id = platform_time_set_event(14, 7, count_tick, 0, PLATFORM_TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // One microsecond short of the 14 ms period: the first tick comes a full period after the
    // timer is set, not at once.
    advance(13999);
    EXPECT_EQ(g_ticks.load(), 0);
    advance(1);  // exactly on the tick
    EXPECT_EQ(g_ticks.load(), 1);
    // Ten periods in a single advance give ten separate callbacks, 1 + 10 = 11. Window timers
    // differ: they merge overdue ticks.
    advance(14000 * 10);
    EXPECT_EQ(g_ticks.load(), 11);
    EXPECT_EQ(platform_clock_advance_to(platform_clock_us() - 1), 0);  // never backwards
    // Here 0 means the timer was stopped and 1 that the id is no longer known, the reverse of the
    // calls that return 1 for success.
    EXPECT_EQ(platform_time_kill_event(id), 0u);
    EXPECT_EQ(platform_time_kill_event(id), 1u);
    // 100 ms would hold seven more ticks of 14 ms, so an unchanged count shows that the timer is
    // really gone.
    advance(100000);
    EXPECT_EQ(g_ticks.load(), 11);
    // A zero period is refused, and the refusal is reported as id 0, which is why a valid id is
    // checked against 0 above.
    EXPECT_EQ(platform_time_set_event(0, 7, count_tick, 0, PLATFORM_TIME_PERIODIC), 0u);
}

TEST_F(Headless, CurrentTimeIsFixedInVirtualModeAndOverridable) {
    EXPECT_EQ(platform_current_time(), PLATFORM_FIXED_EPOCH);
    platform_set_time_override(1, 1234);
    EXPECT_EQ(platform_current_time(), 1234u);
    // The override goes off before the clock mode changes, so the last check reads real time and
    // not 1234. That check needs a host clock set later than the fixed epoch.
    platform_set_time_override(0, 0);
    platform_set_clock_mode(PLATFORM_CLOCK_REAL);
    EXPECT_GT(platform_current_time(), PLATFORM_FIXED_EPOCH);
}

// In real mode kill waits for a running callback and no tick follows it.
std::atomic<bool> g_in_callback{false};
// Counts callbacks that begin once g_killed is set; it must stay 0.
std::atomic<int> g_after_kill{0};
std::atomic<bool> g_killed{false};
// Sleeps for three times the 1 ms period, so that a kill is likely to arrive while the callback is
// still running. The flag is raised first and lowered last, and so covers the whole sleep.
void slow_tick(uint32_t, uintptr_t) {
    g_in_callback = true;
    if (g_killed) g_after_kill.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    g_in_callback = false;
}

TEST_F(Headless, RealTimerKillWaitsForTheCallback) {
    platform_set_clock_mode(PLATFORM_CLOCK_REAL);
    const uint32_t id = platform_time_set_event(1, 1, slow_tick, 0, PLATFORM_TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // A timer that never calls back fails here instead of hanging the test.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!g_in_callback && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    if (!g_in_callback) {
        // FAIL leaves the test at once, so the timer is stopped before it.
        platform_time_kill_event(id);
        FAIL() << "the 1 ms timer did not call back within 5 s";
    }
    EXPECT_EQ(platform_time_kill_event(id), 0u);
    // Set only after the kill has returned, so a callback that the kill waited for is not counted
    // as a late one.
    g_killed = true;
    // Had the kill returned during the callback's 3 ms sleep, the flag would still be true here.
    EXPECT_FALSE(g_in_callback.load());
    // Twenty periods of 1 ms, time enough for a stray tick to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_after_kill.load(), 0);
}

TEST_F(Headless, WindowQueueActivationPostAndTimers) {
    Recorder r;
    PlatformWindow* w = make_window(&r);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(platform_window_newest(), w);
    const PlatformMessage key{PLATFORM_MSG_KEY_DOWN, 'A', 0};
    EXPECT_EQ(platform_window_post(w, &key), 1);
    // Posting only queues a message; the window procedure sees it during the pump. The two
    // activation messages come ahead of the key although the key was posted before the pump.
    platform_pump_messages();
    ASSERT_EQ(r.seen.size(), 3u);  // shown windows are made active first
    EXPECT_EQ(r.seen[0].kind, PLATFORM_MSG_ACTIVATE_APP);
    EXPECT_EQ(r.seen[0].a, 1);
    EXPECT_EQ(r.seen[1].kind, PLATFORM_MSG_ACTIVATE);
    EXPECT_EQ(r.seen[2].kind, PLATFORM_MSG_KEY_DOWN);
    EXPECT_EQ(r.seen[2].a, 'A');

    // Pending ticks of a window timer merge into one message.
    r.seen.clear();
    ASSERT_EQ(platform_window_set_timer(w, 5, 20), 1);
    advance(19000);
    platform_pump_messages();
    EXPECT_TRUE(r.seen.empty());
    // The clock now stands 69 ms after the timer was set, so the ticks of 20, 40 and 60 ms are all
    // due, yet one message arrives.
    advance(50000);
    platform_pump_messages();
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].kind, PLATFORM_MSG_TIMER);
    EXPECT_EQ(r.seen[0].a, 5);
    // Returns 1 for success, unlike platform_time_kill_event, which returns 0.
    EXPECT_EQ(platform_window_kill_timer(w, 5), 1);
    advance(100000);
    r.seen.clear();
    platform_pump_messages();
    EXPECT_TRUE(r.seen.empty());

    // Messages for a destroyed window are dropped with it.
    platform_window_post(w, &key);
    // The key is still queued at this point, so the empty record after the pump shows that
    // destroying the window discards it. A later post is refused with 0, and no newest window
    // remains because this was the only one.
    platform_window_destroy(w);
    platform_pump_messages();
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(platform_window_post(w, &key), 0);
    EXPECT_EQ(platform_window_newest(), nullptr);
}

TEST_F(Headless, CapsLockTogglesOnItsKeyDown) {
    Recorder r;
    PlatformWindow* w = make_window(&r);
    ASSERT_NE(w, nullptr);
    // The starting state is read rather than assumed, and the checks below compare against it.
    const bool before = platform_caps_lock() != 0;
    const PlatformMessage down{PLATFORM_MSG_KEY_DOWN, PLATFORM_VK_CAPITAL, 0};
    const PlatformMessage up{PLATFORM_MSG_KEY_UP, PLATFORM_VK_CAPITAL, 0};
    platform_window_post(w, &down);
    // The key-up must not toggle back: down and up together change the state once, and the next
    // key-down returns it to the start.
    platform_window_post(w, &up);
    platform_pump_messages();
    EXPECT_EQ(platform_caps_lock() != 0, !before);
    platform_window_post(w, &down);
    platform_pump_messages();
    EXPECT_EQ(platform_caps_lock() != 0, before);
}

// Copies each description into the caller's vector and returns 1 to keep the enumeration going,
// since the test looks for several modes.
int collect_mode(const PlatformSurfaceDesc* d, void* user) {
    static_cast<std::vector<PlatformSurfaceDesc>*>(user)->push_back(*d);
    return 1;
}

TEST_F(Headless, SurfaceModesLockUnlockLostAndCapture) {
    Recorder r;
    PlatformWindow* w = make_window(&r, 640, 480);
    ASSERT_NE(w, nullptr);
    PlatformDirectDraw* dd = nullptr;
    ASSERT_EQ(platform_dd_create(&dd), PLATFORM_DD_OK);
    std::vector<PlatformSurfaceDesc> modes;
    ASSERT_EQ(platform_dd_enum_modes(dd, collect_mode, &modes), PLATFORM_DD_OK);
    // Size and depth must match exactly, but the flag is tested as a bit, so a mode carrying
    // further flags still counts.
    auto has = [&](int32_t mw, int32_t mh, int32_t bits, uint32_t flag) {
        for (const auto& m : modes) {
            if (m.width == mw && m.height == mh && m.rgb_bit_count == bits && (m.pf_flags & flag))
                return true;
        }
        return false;
    };
    for (int32_t bits : {16, 32}) {
        EXPECT_TRUE(has(320, 240, bits, PLATFORM_PF_RGB));
        EXPECT_TRUE(has(640, 480, bits, PLATFORM_PF_RGB));
    }
    EXPECT_TRUE(has(320, 240, 8, PLATFORM_PF_PALETTEINDEXED8));
    EXPECT_FALSE(has(320, 240, 8, PLATFORM_PF_RGB));

    // Changing the mode is refused until the window holds the exclusive level. The bad width of
    // 333 is tried only after that, so its error concerns the mode and not the level.
    EXPECT_EQ(platform_dd_set_display_mode(dd, 320, 240, 16), PLATFORM_DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(platform_dd_set_cooperative_level(
                  dd, w, PLATFORM_DDSCL_EXCLUSIVE | PLATFORM_DDSCL_FULLSCREEN),
              PLATFORM_DD_OK);
    EXPECT_EQ(platform_dd_set_display_mode(dd, 333, 240, 16), PLATFORM_DDERR_INVALIDMODE);
    ASSERT_EQ(platform_dd_set_display_mode(dd, 320, 240, 16), PLATFORM_DD_OK);
    PlatformSurface* s = nullptr;
    ASSERT_EQ(platform_dd_create_primary(dd, &s), PLATFORM_DD_OK);
    PlatformSurfaceDesc pf{};
    ASSERT_EQ(platform_surface_get_pixel_format(s, &pf), PLATFORM_DD_OK);
    // Five bits of red at the top, six of green, five of blue. The pixel values written below
    // follow from these masks.
    EXPECT_EQ(pf.r_mask, 0xF800u);
    EXPECT_EQ(pf.g_mask, 0x07E0u);
    EXPECT_EQ(pf.b_mask, 0x001Fu);

    PlatformSurfaceDesc lock{};
    ASSERT_EQ(platform_surface_lock(s, &lock), PLATFORM_DD_OK);
    // The pitch is in bytes: 320 pixels of 2 bytes make 640, and a row may be padded beyond that.
    // Only row 0 is written, so the pitch is not needed to find it.
    ASSERT_GE(lock.pitch, 640);
    auto* row0 = static_cast<uint16_t*>(lock.surface);
    row0[0] = 0xFFFF;  // white
    row0[1] = 0xF800;  // red
    row0[2] = 0x001F;  // blue
    ASSERT_EQ(platform_surface_unlock(s), PLATFORM_DD_OK);
    // Sized for the display mode of 320 x 240, not for the 640 x 480 window; the capture reports
    // the surface's size.
    std::vector<uint32_t> shot(320 * 240);
    int32_t sw = 0, sh = 0;
    const uint32_t serial = platform_screen_capture(shot.data(), shot.size(), &sw, &sh);
    EXPECT_NE(serial, 0u);
    EXPECT_EQ(sw, 320);
    EXPECT_EQ(sh, 240);
    EXPECT_EQ(shot[0], 0xFFFFFFFFu);
    // Captured pixels hold red in the low byte, then green, blue and 0xFF on top. Five set bits
    // widen to a full 0xFF, so 0xF800 becomes 0xFF0000FF. Pixel 3 was not written and reads as
    // opaque black.
    EXPECT_EQ(shot[1], 0xFF0000FFu);
    EXPECT_EQ(shot[2], 0xFFFF0000u);
    EXPECT_EQ(shot[3], 0xFF000000u);

    // Losing the application loses the surface; restore needs the application back.
    platform_pump_messages();
    const PlatformMessage off{PLATFORM_MSG_ACTIVATE_APP, 0, 0};
    const PlatformMessage on{PLATFORM_MSG_ACTIVATE_APP, 1, 0};
    platform_window_post(w, &off);
    platform_pump_messages();
    EXPECT_EQ(platform_surface_lock(s, &lock), PLATFORM_DDERR_SURFACELOST);
    // Restoring while the application is inactive fails with a different code from the lock. Once
    // activation has been pumped, the restore must succeed before the surface is locked again.
    EXPECT_EQ(platform_surface_restore(s), PLATFORM_DDERR_WRONGMODE);
    platform_window_post(w, &on);
    platform_pump_messages();
    EXPECT_EQ(platform_surface_restore(s), PLATFORM_DD_OK);
    EXPECT_EQ(platform_surface_lock(s, &lock), PLATFORM_DD_OK);
    EXPECT_EQ(platform_surface_unlock(s), PLATFORM_DD_OK);
    EXPECT_EQ(platform_dd_wait_vblank(dd), PLATFORM_DD_OK);  // virtual clock: no wait
    platform_dd_release(dd);
    platform_window_destroy(w);
    // With the window gone there is no picture, which is reported as serial 0; a successful
    // capture gives a nonzero serial.
    EXPECT_EQ(platform_screen_capture(nullptr, 0, &sw, &sh), 0u);
}

TEST_F(Headless, BitmapCopyIsShownTopDown) {
    Recorder r;
    PlatformWindow* w = make_window(&r, 4, 3);
    ASSERT_NE(w, nullptr);
    PlatformDc* dc = platform_window_get_dc(w);
    ASSERT_NE(dc, nullptr);
    PlatformDib* dib = platform_dib_create(dc, 4, 3);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(platform_dib_create(dc, 0, 3), nullptr);
    // Memory row 0 is the bottom image row; bytes are B, G, R, X.
    dib->bits[0] = 0x11;
    dib->bits[1] = 0x22;
    dib->bits[2] = 0x33;
    // Row 2 of 4 pixels at 4 bytes each starts at byte 32. It is the last row in memory and so the
    // top row of the image.
    uint8_t* top = dib->bits + 2 * 4 * 4;
    top[0] = 0xFF;  // blue
    ASSERT_EQ(platform_dib_copy(dc, dib), 1);
    std::vector<uint32_t> shot(12);
    int32_t sw = 0, sh = 0;
    EXPECT_NE(platform_screen_capture(shot.data(), shot.size(), &sw, &sh), 0u);
    EXPECT_EQ(shot[0], 0xFFFF0000u);  // top-left: blue
    // Index 8 is row 2 times 4 columns. The capture puts 0xFF in the top byte although the test
    // writes no X byte.
    EXPECT_EQ(shot[8], 0xFF112233u);  // bottom-left: R 0x33, G 0x22, B 0x11
    platform_dib_free(dib);
    platform_window_destroy(w);
}

TEST_F(Headless, MessageBoxTextGoesToStandardError) {
    ::testing::internal::CaptureStderr();
    platform_message_box("Unable to init virtual filesystem\n", "Error");
    // This text has no newline of its own and gets one, while the first, which ends in one, gets
    // no second. The title is not printed.
    platform_message_box("Unable to open graphics mode!", "Error");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Unable to init virtual filesystem\nUnable to open graphics mode!\n");
}

class Player : public Headless {
  protected:
    // The base set-up must run first, as it selects the virtual clock and the automatic audio
    // choice. Together they yield the offline output, on which the exact frame counts below
    // depend.
    void SetUp() override {
        Headless::SetUp();
        ASSERT_EQ(platform_fsound_init(44100, 32), 1);
        ASSERT_EQ(platform_audio_output(), PLATFORM_AUDIO_OFFLINE);
    }
};

TEST_F(Player, OfflineOutputRendersInLockstepAndPublishesPosition) {
    const auto data = tiny_mod::build({4, 4, 1});  // order i plays from 80 i ms, rows of 20 ms
    PlatformSong* song =
        platform_fmusic_load_song_memory(data.data(), static_cast<int32_t>(data.size()));
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(platform_fmusic_play_song(song), 1);
    // Capture starts before the clock moves, so the frames read back equal the frames rendered.
    platform_audio_capture(1);
    const uint64_t start = platform_audio_frames_rendered();
    advance(196000);
    // The product is 8643.6, and the unfinished frame is not rendered.
    EXPECT_EQ(platform_audio_frames_rendered() - start, 8643u);  // 0.196 s * 44100
    // 196 ms is two orders of 80 ms with 36 ms left over, which falls in row 1 of the 20 ms rows.
    EXPECT_EQ(platform_fmusic_get_order(song), 2);
    EXPECT_EQ(platform_fmusic_get_row(song), 1);
    // Two interleaved samples per frame. The read call takes and returns frames, and the second
    // read gets 0 because the first emptied the capture.
    std::vector<int16_t> pcm(2 * 10000);
    EXPECT_EQ(platform_audio_capture_read(pcm.data(), 10000), 8643u);
    EXPECT_EQ(platform_audio_capture_read(pcm.data(), 10000), 0u);
    int peak = 0;
    for (size_t i = 0; i < 2 * 8643; ++i) peak = std::max(peak, std::abs(int{pcm[i]}));
    EXPECT_GT(peak, 1000);

    // A jump shows at once, at row 0, without the clock moving. Orders 0 to 3 exist, so 4 and -1
    // are refused, and the later check of order 3 shows that refusals leave the position alone.
    EXPECT_EQ(platform_fmusic_set_order(song, 3), 1);
    EXPECT_EQ(platform_fmusic_get_order(song), 3);
    EXPECT_EQ(platform_fmusic_get_row(song), 0);
    EXPECT_EQ(platform_fmusic_set_order(song, 4), 0);
    EXPECT_EQ(platform_fmusic_set_order(song, -1), 0);
    EXPECT_EQ(platform_fmusic_get_loop_count(song), 0u);  // a jump is no loop

    // A stopped song does not move.
    ASSERT_EQ(platform_fmusic_stop_song(song), 1);
    // Longer than one 80 ms order, so a song still playing would have left order 3.
    advance(100000);
    EXPECT_EQ(platform_fmusic_get_order(song), 3);
    EXPECT_EQ(platform_fmusic_get_row(song), 0);
    EXPECT_EQ(platform_fmusic_free_song(song), 1);
    EXPECT_EQ(platform_fmusic_free_song(song), 0);
}

TEST_F(Player, SongsLoopAndRenderIdenticallyTwice) {
    const auto data = tiny_mod::build({1, 4, 1});  // 80 ms long
    std::vector<std::vector<int16_t>> renders;
    for (int run = 0; run < 2; ++run) {
        PlatformSong* song =
            platform_fmusic_load_song_memory(data.data(), static_cast<int32_t>(data.size()));
        ASSERT_NE(song, nullptr);
        platform_fmusic_play_song(song);
        platform_audio_capture(1);
        advance(1000000);
        std::vector<int16_t> pcm(2 * 44100);
        const size_t got = platform_audio_capture_read(pcm.data(), 44100);
        ASSERT_EQ(got, 44100u);
        // One second holds 12.5 passes of 80 ms, so 12 are complete; the check leaves room for one
        // fewer.
        EXPECT_GE(platform_fmusic_get_loop_count(song), 11u);
        // Still sounding in the last 100 ms, long after the song's end.
        int peak = 0;
        // Frame 39690 is 0.9 of 44100, doubled for the two samples per frame.
        for (size_t i = 2 * 39690; i < pcm.size(); ++i)
            peak = std::max(peak, std::abs(int{pcm[i]}));
        EXPECT_GT(peak, 1000);
        renders.push_back(pcm);
        platform_fmusic_free_song(song);
        platform_audio_capture(0);
    }
    // Every sample must agree, so nothing left from the first run, such as a mixing position, may
    // affect the second.
    EXPECT_EQ(renders[0], renders[1]);
}

TEST_F(Player, RejectsWhatIsNotAModule) {
    const char text[] = "This is a text file with a name that makes it look like a module.";
    EXPECT_EQ(platform_fmusic_load_song_memory(text, sizeof text), nullptr);
    EXPECT_EQ(platform_fmusic_load_song_memory(nullptr, 100), nullptr);
    EXPECT_EQ(platform_fmusic_load_song_memory(text, 0), nullptr);
    EXPECT_EQ(platform_fmusic_load_song("/nonexistent/file.mod"), nullptr);
    // Closing comes before a well-formed module is offered, so the null result is due to the
    // stopped player and not to the data.
    platform_fsound_close();
    const auto data = tiny_mod::build({});
    EXPECT_EQ(platform_fmusic_load_song_memory(data.data(), static_cast<int32_t>(data.size())),
              nullptr);  // the player is not started
}

// Plays a three-order song on the started output and waits, up to two seconds of real
// time, for the player to leave the first order: the order reached, or -1 when the song
// did not load.
int order_reached_in_real_time() {
    static const auto data = tiny_mod::build({4, 4, 1});  // the song plays on after return
    PlatformSong* song =
        platform_fmusic_load_song_memory(data.data(), static_cast<int32_t>(data.size()));
    if (song == nullptr) return -1;
    platform_fmusic_play_song(song);
    const auto t0 = std::chrono::steady_clock::now();
    // The first order lasts 80 ms, so two seconds leave ample slack. On a timeout the order is
    // still 0, which fails the callers' check for at least 1.
    while (platform_fmusic_get_order(song) == 0 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return platform_fmusic_get_order(song);
}

TEST_F(Headless, MissingAudioDeviceFallsBackToSilentOutputOnce) {
    platform_set_clock_mode(PLATFORM_CLOCK_REAL);
    // SDL reads this variable when audio starts, so it is set before the init. No driver has this
    // name, so the device cannot open, yet the init still returns 1.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ASSERT_EQ(platform_select_audio(PLATFORM_AUDIO_DEVICE), 1);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(platform_fsound_init(44100, 32), 1);
    EXPECT_EQ(platform_audio_output(), PLATFORM_AUDIO_SILENT);
    platform_fsound_close();
    // Taken before the second init, so the measured time covers all of the rendering and the upper
    // bound on frames holds.
    const auto t_init = std::chrono::steady_clock::now();
    ASSERT_EQ(platform_fsound_init(44100, 32), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Checked first because, with no match at all, find and rfind would both give npos and the
    // next comparison would pass.
    EXPECT_NE(err.find("silent output"), std::string::npos);
    EXPECT_EQ(err.find("silent output"), err.rfind("silent output"));  // said once
    // The silent output keeps real time.
    EXPECT_GE(order_reached_in_real_time(), 1);
    // Never ahead of real time (it may lag behind on a busy machine).
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t_init).count();
    EXPECT_LE(static_cast<double>(platform_audio_frames_rendered()), elapsed * 44100 + 1);
    // The environment belongs to the whole process, so the variable is removed before other tests
    // start audio.
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(Headless, AudioDeviceRendersTheSongsInRealTime) {
    platform_set_clock_mode(PLATFORM_CLOCK_REAL);
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // a device that takes sound at the real rate
    ASSERT_EQ(platform_select_audio(PLATFORM_AUDIO_DEVICE), 1);
    ASSERT_EQ(platform_fsound_init(44100, 32), 1);
    EXPECT_EQ(platform_audio_output(), PLATFORM_AUDIO_DEVICE);
    EXPECT_EQ(platform_audio_rate(), 44100);
    EXPECT_GE(order_reached_in_real_time(), 1);
    EXPECT_EQ(platform_audio_output(), PLATFORM_AUDIO_DEVICE);  // it kept delivering
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
