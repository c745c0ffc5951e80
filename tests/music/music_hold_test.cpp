// The hold (music_pause) on both players, on the headless back end and the virtual clock
// with the offline output captured: while held the song's position stands (the timer keeps
// copying it) and its sound fades to silence with no click; played on, it goes on from
// exactly where it was, so its sound is a whole run's from the hold's instant on, after a
// fade-in. The MIDAS case comes first: once the FMOD-from-memory selection is made it
// stays for the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "formats/pack.h"
#include "music/music.h"
#include "platform/platform.h"
#include "tests/music/tiny_mod.h"
#include "tests/support/files.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr size_t kRate = 44100;

// The frames rendered so far and not read yet, as 2 values each.
std::vector<int16_t> take_audio() {
    std::vector<int16_t> all, chunk(4096 * 2);
    for (size_t n; (n = platform_audio_capture_read(chunk.data(), 4096)) != 0;)
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n * 2));
    return all;
}

void advance(uint64_t us) {
    ASSERT_EQ(platform_clock_advance_to(platform_clock_us() + us), 1);
}

// Frames in a stretch of time.
size_t frames_of(uint64_t us) {
    return static_cast<size_t>(us * kRate / 1000000u);
}

class MusicHold : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_select_backend(PLATFORM_BACKEND_HEADLESS);
        platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL);
    }
    void TearDown() override {
        platform_audio_capture(0);
        music_close();
    }

    // Plays the song from its start twice: once straight through, once held for a while
    // in the middle, and compares the two.
    void check_hold(const std::function<void()>& play_from_start) {
        // Whole timer ticks of 14 ms, five at a time (3087 frames): the straight run ends,
        // and the held one starts, at the timer's phase the straight one started at, and
        // every stretch is a whole number of frames.
        constexpr uint64_t kBefore = 140000, kHeld = 210000, kAfter = 280000;
        platform_audio_capture(1);
        play_from_start();
        ASSERT_FALSE(HasFatalFailure());
        advance(kBefore);
        const std::vector<int16_t> a1 = take_audio();
        advance(kAfter);
        const std::vector<int16_t> a2 = take_audio();
        ASSERT_EQ(a1.size(), frames_of(kBefore) * 2);
        ASSERT_EQ(a2.size(), frames_of(kAfter) * 2);
        const SyncState* sync = sync_get();
        const uint32_t end_order = sync->order.load(kRelaxed);
        const uint32_t end_row = sync->row.load(kRelaxed);

        music_stop();
        play_from_start();
        ASSERT_FALSE(HasFatalFailure());
        advance(kBefore);
        const std::vector<int16_t> b1 = take_audio();
        ASSERT_EQ(b1, a1);
        // Four orders of 80 ms: the order would move on twice while held if it played.
        const uint32_t order = sync->order.load(kRelaxed);
        const uint32_t row = sync->row.load(kRelaxed);
        // The last frame before the hold is loud: stopping dead there would click.
        const int last_left = b1[b1.size() - 2], last_right = b1[b1.size() - 1];
        ASSERT_GT(std::max(std::abs(last_left), std::abs(last_right)), 1000);

        ASSERT_EQ(music_pause(1), 1);
        for (uint64_t t = 0; t < kHeld; t += 14000) {
            advance(14000);  // the timer runs on and copies the position each tick
            ASSERT_EQ(sync->order.load(kRelaxed), order) << t;
            ASSERT_EQ(sync->row.load(kRelaxed), row) << t;
        }
        const std::vector<int16_t> held = take_audio();
        ASSERT_EQ(held.size(), frames_of(kHeld) * 2);
        // From the last frame played to silence in small steps: no step is larger than a
        // sixty-fourth of where the sound stood (a fade over 256 frames makes 1/257 each),
        // and once it is silent it stays silent.
        const int step_limit = std::max(std::abs(last_left), std::abs(last_right)) / 64 + 1;
        int previous[2] = {last_left, last_right};
        for (size_t i = 0; i < held.size(); ++i) {
            ASSERT_LE(std::abs(held[i] - previous[i % 2]), step_limit) << "value " << i;
            previous[i % 2] = held[i];
        }
        // Silent within 12 ms and from then on; not at once, but after a fade.
        size_t silent_from = held.size();
        while (silent_from > 0 && held[silent_from - 1] == 0) --silent_from;
        EXPECT_LE(silent_from, 2u * 512u);
        EXPECT_GT(silent_from, 2u * 64u);

        ASSERT_EQ(music_pause(0), 1);
        advance(kAfter);
        const std::vector<int16_t> b2 = take_audio();
        ASSERT_EQ(b2.size(), a2.size());
        // The song goes on from where it was held: after a fade-in from silence no louder
        // than the song itself, the straight run's sound value for value.
        EXPECT_LE(std::abs(b2[0]), std::abs(a2[0]) / 64 + 1);
        EXPECT_LE(std::abs(b2[1]), std::abs(a2[1]) / 64 + 1);
        constexpr size_t kFadeValues = 2u * 512u;
        for (size_t i = 0; i < kFadeValues; ++i)
            ASSERT_LE(std::abs(b2[i]), std::abs(a2[i])) << "value " << i;
        EXPECT_TRUE(std::equal(b2.begin() + kFadeValues, b2.end(), a2.begin() + kFadeValues));
        // And the position is where the straight run's was after as much playing.
        EXPECT_EQ(sync->order.load(kRelaxed), end_order);
        EXPECT_EQ(sync->row.load(kRelaxed), end_row);

        music_stop();
        EXPECT_EQ(music_pause(1), 0);  // nothing plays: nothing to hold
    }
};

TEST_F(MusicHold, TheMidasPlayerHoldsAndPlaysOnWithoutAClick) {
    twk_test::TempDir dir;
    const std::string path = dir.write("four.mod", tiny_mod::build({4, 4, 1}));
    check_hold(
        [&] { ASSERT_EQ(music_start(path.c_str(), MUSIC_START_MIDAS | MUSIC_START_PLAY), 1); });
}

TEST_F(MusicHold, TheFmodPlayerHoldsAndPlaysOnWithoutAClick) {
    twk_test::MountedPack pack(twk_test::Files{{"four.mod", tiny_mod::build({4, 4, 1})}});
    ASSERT_TRUE(pack.ok()) << pack.error();
    ASSERT_EQ(music_start(nullptr, MUSIC_START_MEMORY), 1);
    ASSERT_EQ(timer_start(), 1);
    check_hold([] {
        ASSERT_EQ(music_load("data/four.mod"), 1);
        ASSERT_EQ(music_play(), 1);
    });
}

}  // namespace
