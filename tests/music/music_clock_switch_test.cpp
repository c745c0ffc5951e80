// The music and its timer across a switch of the clock in the middle of a run
// (platform_clock_switch), as a show on a screen does when it plays a stretch unseen at
// full speed: on the virtual clock the ticks and the rendered sound follow the clock
// exactly, from the frames already made; back on the real clock both go on in real time
// from where the virtual clock left them, and the clock never goes back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "formats/pack.h"
#include "music/music.h"
#include "platform/platform.h"
#include "tests/music/tiny_mod.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(MusicClockSwitch, TicksAndSoundFollowTheVirtualClockThenRealTimeAgain) {
    platform_select_backend(PLATFORM_BACKEND_HEADLESS);
    ASSERT_EQ(platform_set_clock_mode(PLATFORM_CLOCK_REAL), 1);
    twk_test::MountedPack pack(twk_test::Files{{"four.mod", tiny_mod::build({4, 4, 1})}});
    ASSERT_TRUE(pack.ok()) << pack.error();
    ASSERT_EQ(music_start(nullptr, MUSIC_START_MEMORY), 1);
    ASSERT_EQ(platform_audio_output(), PLATFORM_AUDIO_SILENT);
    ASSERT_EQ(music_load("data/four.mod"), 1);
    ASSERT_EQ(music_play(), 1);
    ASSERT_EQ(timer_start(), 1);
    const SyncState* sync = sync_get();
    sleep_ms(60);
    ASSERT_GT(sync->tick_count.load(kRelaxed), 0);  // real time: the timer's thread ticks

    // To the virtual clock: it stands until advanced, and then moves tick for tick.
    EXPECT_EQ(platform_clock_switch(5), 0);
    const uint64_t before_switch = platform_clock_us();
    ASSERT_EQ(platform_clock_switch(PLATFORM_CLOCK_VIRTUAL), 1);
    EXPECT_EQ(platform_clock_switch(PLATFORM_CLOCK_VIRTUAL), 1);  // nothing to do
    EXPECT_EQ(platform_clock_mode(), PLATFORM_CLOCK_VIRTUAL);
    EXPECT_EQ(platform_audio_output(), PLATFORM_AUDIO_OFFLINE);
    const uint64_t v0 = platform_clock_us();
    EXPECT_GE(v0, before_switch);
    const int32_t ticks = sync->tick_count.load(kRelaxed);
    const uint64_t frames = platform_audio_frames_rendered();
    sleep_ms(50);
    EXPECT_EQ(platform_clock_us(), v0);
    EXPECT_EQ(sync->tick_count.load(kRelaxed), ticks);
    EXPECT_EQ(platform_audio_frames_rendered(), frames);
    // The song from its start, with the timer started with it, as a replay does: after 196
    // ms, 14 ticks and 196 ms of sound (8643.6 frames, so 8643), at row 9 (order 2, row 1)
    // of a song of rows of 20 ms.
    ASSERT_EQ(timer_stop(), 1);
    music_stop();
    ASSERT_EQ(music_load("data/four.mod"), 1);
    ASSERT_EQ(music_play(), 1);
    ASSERT_EQ(timer_start(), 1);
    const int32_t replay_ticks = sync->tick_count.load(kRelaxed);
    ASSERT_EQ(platform_clock_advance_to(v0 + 196000), 1);
    EXPECT_EQ(sync->tick_count.load(kRelaxed), replay_ticks + 14);
    EXPECT_EQ(platform_audio_frames_rendered(), frames + 8643);
    EXPECT_EQ(sync->order.load(kRelaxed), 2u);
    EXPECT_EQ(sync->row.load(kRelaxed), 1u);

    // Back to the real clock: it goes on from the virtual time, and so do the ticks (the
    // next one 14 ms after the last) and the sound.
    ASSERT_EQ(platform_clock_switch(PLATFORM_CLOCK_REAL), 1);
    EXPECT_EQ(platform_clock_advance_to(v0 + 300000), 0);  // no longer virtual
    EXPECT_EQ(platform_audio_output(), PLATFORM_AUDIO_SILENT);
    const uint64_t r0 = platform_clock_us();
    EXPECT_GE(r0, v0 + 196000);
    EXPECT_LT(r0, v0 + 196000 + 50000);
    const int32_t real_ticks = sync->tick_count.load(kRelaxed);
    const uint64_t real_frames = platform_audio_frames_rendered();
    sleep_ms(150);
    EXPECT_GE(platform_clock_us(), r0 + 150000);
    // About ten ticks and 6600 frames in 150 ms; a loaded machine may lag, not stand.
    EXPECT_GE(sync->tick_count.load(kRelaxed), real_ticks + 3);
    EXPECT_GE(platform_audio_frames_rendered(), real_frames + 2000);
    music_close();
    platform_shutdown();
}

}  // namespace
