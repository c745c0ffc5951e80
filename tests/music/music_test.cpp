// The music front end on the headless back end and the virtual clock, with modules read
// from a pack made by the project's writers: SyncState and sync_update, the error texts,
// set-order while stopped, the order and row the timer copies, looping, the module switch
// of the hidden modes with the timer running, and the release of module images.
#include "music/music.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "formats/pack.h"
#include "platform/platform.h"
#include "tests/music/tiny_mod.h"
#include "tests/support/files.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

struct Snapshot {
    float frame_delta, tick_value, last_tick_value;
    int32_t frame_ticks, tick_count, last_tick_count;
    uint32_t order, row;
};
Snapshot snap() {
    const SyncState* s = sync_get();
    return {s->frame_delta.load(kRelaxed),     s->tick_value.load(kRelaxed),
            s->last_tick_value.load(kRelaxed), s->frame_ticks.load(kRelaxed),
            s->tick_count.load(kRelaxed),      s->last_tick_count.load(kRelaxed),
            s->order.load(kRelaxed),           s->row.load(kRelaxed)};
}

class Music : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_.emplace();
        const std::string text = "Just a text file, certainly not a tracker module of any kind.\n";
        const twk_test::Files files = {
            {"short.mod", tiny_mod::build({1, 4, 1})},  // 80 ms, loops
            {"four.mod", tiny_mod::build({4, 4, 1})},   // order i from 80 i ms, rows of 20 ms
            {"hidden/mod0.mod", tiny_mod::build({2, 8, 2})},
            {"notes.xm", std::vector<uint8_t>(text.begin(), text.end())},
        };
        pack_.emplace(files);
        ASSERT_TRUE(pack_->ok()) << pack_->error();
        pack_->unmount();
    }
    static void TearDownTestSuite() {
        pack_.reset();
        dir_.reset();
    }

    void SetUp() override {
        platform_select_backend(PLATFORM_BACKEND_HEADLESS);
        platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL);
        ASSERT_TRUE(pack_->mount()) << pack_->error();
        live_ = mem_live_blocks();
    }
    void TearDown() override {
        music_close();
        EXPECT_EQ(mem_live_blocks(), live_);  // every module image was released
        pack_->unmount();
    }
    static void advance(uint64_t us) {
        ASSERT_EQ(platform_clock_advance_to(platform_clock_us() + us), 1);
    }

    static std::optional<twk_test::TempDir> dir_;
    static std::optional<twk_test::MountedPack> pack_;
    uint32_t live_ = 0;
};
std::optional<twk_test::TempDir> Music::dir_;
std::optional<twk_test::MountedPack> Music::pack_;

// Runs first: the error code is never reset, so "No error" shows only before any failure.
TEST_F(Music, ErrorTexts) {
    EXPECT_STREQ(music_error_text(), "No error");
    ASSERT_EQ(music_start(nullptr, MUSIC_START_MEMORY), 1);
    EXPECT_EQ(music_load("data/missing.xm"), 0);
    EXPECT_STREQ(music_error_text(), "IO fetch!");
    EXPECT_STREQ(music_error_text(), "IO fetch!");  // reading does not reset it
    EXPECT_EQ(music_load("data/notes.xm"), 0);
    EXPECT_STREQ(music_error_text(), "Fmod memload");
    EXPECT_EQ(music_play(), 0);  // no song
    EXPECT_EQ(music_load("data/short.mod"), 1);
    EXPECT_STREQ(music_error_text(), "Fmod memload");
}

TEST_F(Music, SyncUpdateTurnsTicksIntoFrameDelta) {
    const Snapshot before = snap();
    sync_update();  // the timer does not run: nothing changes
    const Snapshot untouched = snap();
    EXPECT_EQ(untouched.frame_delta, before.frame_delta);
    EXPECT_EQ(untouched.last_tick_count, before.last_tick_count);
    EXPECT_EQ(untouched.frame_ticks, before.frame_ticks);

    ASSERT_EQ(timer_start(), 1);
    EXPECT_EQ(timer_start(), 1);  // a second start keeps the one timer
    sync_update();
    advance(3 * 14000);
    sync_update();
    Snapshot s = snap();
    EXPECT_EQ(s.frame_delta, 3.0f);
    EXPECT_EQ(s.frame_ticks, 3);
    EXPECT_EQ(s.tick_count, before.tick_count + 3);
    EXPECT_EQ(s.last_tick_count, s.tick_count);
    EXPECT_EQ(s.last_tick_value, s.tick_value);
    sync_update();
    s = snap();
    EXPECT_EQ(s.frame_delta, 0.0f);
    EXPECT_EQ(s.frame_ticks, 3);
    advance(13999);
    sync_update();
    EXPECT_EQ(snap().frame_delta, 0.0f);
    advance(1);
    sync_update();
    EXPECT_EQ(snap().frame_delta, 1.0f);

    // No ticks are counted while the timer is stopped.
    EXPECT_EQ(timer_stop(), 1);
    EXPECT_EQ(timer_stop(), 0);
    const int32_t stopped_at = snap().tick_count;
    advance(10 * 14000);
    EXPECT_EQ(snap().tick_count, stopped_at);
    ASSERT_EQ(timer_start(), 1);
    sync_update();
    EXPECT_EQ(snap().frame_delta, 0.0f);
}

TEST_F(Music, SetOrderWhileStoppedChangesNothing) {
    ASSERT_EQ(music_start(nullptr, MUSIC_START_MEMORY), 1);
    ASSERT_EQ(music_load("data/four.mod"), 1);
    ASSERT_EQ(timer_start(), 1);
    const uint32_t order = snap().order;
    EXPECT_EQ(music_set_order(3), 0);
    advance(5 * 14000);
    EXPECT_EQ(snap().order, order);  // not playing: the timer copies nothing
    ASSERT_EQ(music_play(), 1);
    advance(14000);
    EXPECT_EQ(snap().order, 0u);  // and the song still starts at its beginning
}

TEST_F(Music, TimerCopiesOrderAndRowAndSetOrderJumps) {
    ASSERT_EQ(music_start(nullptr, MUSIC_START_MEMORY), 1);
    ASSERT_EQ(music_load("data/four.mod"), 1);
    ASSERT_EQ(music_play(), 1);
    ASSERT_EQ(timer_start(), 1);
    advance(14 * 14000);  // 196 ms: row 9 of the song = order 2, row 1
    EXPECT_EQ(snap().order, 2u);
    EXPECT_EQ(snap().row, 1u);
    EXPECT_EQ(music_set_order(1), 1);
    advance(14000);  // 14 ms after the jump: order 1, row 0
    EXPECT_EQ(snap().order, 1u);
    EXPECT_EQ(snap().row, 0u);
    EXPECT_EQ(music_stop(), 0);
    EXPECT_EQ(music_play(), 0);  // stopped songs are gone
    EXPECT_EQ(music_set_order(0), 0);
    advance(10 * 14000);
    EXPECT_EQ(snap().order, 1u);  // the record stays where it was
}

// The end-part switch: the timer stands still while the next module loads. A module that
// starts playing puts the record at its start before any tick, so the first frame after
// the switch reads order 0, row 0; one that fails to load leaves the record where the
// last module left it.
TEST_F(Music, AModuleThatStartsPlayingStartsTheRecordAtItsBeginning) {
    ASSERT_EQ(music_start(nullptr, MUSIC_START_MEMORY), 1);
    ASSERT_EQ(music_load("data/four.mod"), 1);
    ASSERT_EQ(music_play(), 1);
    ASSERT_EQ(timer_start(), 1);
    advance(14 * 14000);  // order 2, row 1
    ASSERT_EQ(snap().order, 2u);
    ASSERT_EQ(snap().row, 1u);

    ASSERT_EQ(timer_stop(), 1);
    music_stop();
    ASSERT_EQ(music_load("data/short.mod"), 1);
    EXPECT_EQ(snap().order, 2u);  // loading alone does not move it
    ASSERT_EQ(music_play(), 1);
    EXPECT_EQ(snap().order, 0u);
    EXPECT_EQ(snap().row, 0u);
    ASSERT_EQ(timer_start(), 1);
    advance(3 * 14000);  // 42 ms into short.mod: row 2 of order 0
    EXPECT_EQ(snap().order, 0u);
    EXPECT_EQ(snap().row, 2u);

    ASSERT_EQ(timer_stop(), 1);
    music_stop();
    EXPECT_EQ(music_load("data/missing.xm"), 0);
    EXPECT_EQ(music_play(), 0);
    EXPECT_EQ(snap().order, 0u);
    EXPECT_EQ(snap().row, 2u);  // as the last module left it
}

TEST_F(Music, ShortModuleKeepsPlayingPastItsEnd) {
    ASSERT_EQ(music_start(nullptr, MUSIC_START_MEMORY), 1);
    ASSERT_EQ(music_load("data/short.mod"), 1);  // 4 rows of 20 ms
    ASSERT_EQ(music_play(), 1);
    ASSERT_EQ(timer_start(), 1);
    platform_audio_capture(1);
    advance(1000000);  // twelve times its length
    std::vector<int16_t> pcm(2 * 44100);
    ASSERT_EQ(platform_audio_capture_read(pcm.data(), 44100), 44100u);
    int peak = 0;
    for (size_t i = pcm.size() - 2 * 4410; i < pcm.size(); ++i) {
        peak = std::max(peak, std::abs(int{pcm[i]}));
    }
    EXPECT_GT(peak, 1000);  // the last 100 ms still sound
    // The rows keep cycling: over 80 ms of ticks every row of the song shows up.
    bool seen[4] = {};
    for (int i = 0; i < 6; ++i) {
        advance(14000);
        const uint32_t row = snap().row;
        ASSERT_LT(row, 4u);
        seen[row] = true;
        EXPECT_EQ(snap().order, 0u);
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
    platform_audio_capture(0);
}

TEST_F(Music, HiddenModeSwitchWithTheTimerRunning) {
    ASSERT_EQ(music_start(nullptr, MUSIC_START_MEMORY), 1);
    ASSERT_EQ(timer_start(), 1);
    const char* names[] = {"data/hidden/mod0.mod", "data/four.mod", "data/hidden/mod5.mod"};
    for (int i = 0; i < 30; ++i) {
        music_stop();
        const bool loaded = music_load(names[i % 3]) == 1;
        EXPECT_EQ(loaded, i % 3 != 2);  // a missing hidden module is not an error to the show
        EXPECT_EQ(music_play(), loaded ? 1 : 0);
        advance(7000);
    }
}

TEST_F(Music, StartWithAHostFilePlaysAndStartsTheTimer) {
    const std::string path = dir_->file("host.mod");
    const auto data = tiny_mod::build({4, 4, 1});
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    ASSERT_EQ(music_start(path.c_str(), MUSIC_START_PLAY), 1);
    const int32_t ticks = snap().tick_count;
    advance(100000);
    EXPECT_EQ(snap().tick_count, ticks + 7);
    EXPECT_EQ(snap().order, 1u);
    EXPECT_EQ(music_close(), 1);
    EXPECT_EQ(timer_stop(), 0);  // music_close stopped it
    EXPECT_EQ(music_start("/nonexistent.mod", MUSIC_START_MEMORY), 0);
    EXPECT_STREQ(music_error_text(), "Fmod load");
}

}  // namespace
