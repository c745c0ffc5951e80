// Thread-safety check of the module switch: the main thread stops, loads, plays and jumps
// modules (as the hidden modes do) while the real 14 ms timer thread copies order and row
// and the silent output renders on its own thread. Meant for a ThreadSanitizer build
// (-DTWK_TSAN=ON), where any race is reported; in every build it checks that the switch
// neither crashes nor stops the ticks, and that the timer thread publishes every jump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "formats/pack.h"
#include "music/music.h"
#include "platform/platform.h"
#include "tests/music/tiny_mod.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

namespace {

// Polls the published order until it is `order`, for at most `limit`.
bool published_within(const SyncState& sync, uint32_t order, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (sync.order.load(std::memory_order_relaxed) != order) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(MusicSwitch, StopLoadPlayWhileTheTimerRuns) {
    platform_select_backend(PLATFORM_BACKEND_HEADLESS);
    platform_set_clock_mode(PLATFORM_CLOCK_REAL);
    const twk_test::Files files = {
        // An order of mod0 lasts 4 rows of 6 ticks of 20 ms, far longer than the 14 ms the
        // timer thread takes to publish a jump.
        {"hidden/mod0.mod", tiny_mod::build({4, 4, 6})},
        {"hidden/mod1.mod", tiny_mod::build({2, 16, 1})},
    };
    twk_test::MountedPack pack(files);
    ASSERT_TRUE(pack.ok()) << pack.error();

    ASSERT_EQ(music_start(nullptr, MUSIC_START_MEMORY), 1);
    ASSERT_EQ(platform_audio_output(), PLATFORM_AUDIO_SILENT);
    ASSERT_EQ(music_load("data/hidden/mod0.mod"), 1);
    ASSERT_EQ(music_play(), 1);
    ASSERT_EQ(timer_start(), 1);
    SyncState* sync = sync_get();
    const int32_t ticks_before = sync->tick_count.load(std::memory_order_relaxed);
    const uint64_t frames_before = platform_audio_frames_rendered();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    int switches = 0;
    uint32_t orders_checked = 0;
    while (std::chrono::steady_clock::now() < end) {
        music_stop();
        char name[32];
        std::snprintf(name, sizeof name, "data/hidden/mod%d.mod", switches % 2);
        ASSERT_EQ(music_load(name), 1);
        ASSERT_EQ(music_play(), 1);
        // Every fourth switch loads mod0 and jumps to order 0, 1 or 2 in turn. Orders 1 and
        // 2 are far from the start of mod0, so once the published order is cleared they can
        // only come back from the timer thread copying the jump.
        const int target = switches % 3;
        const bool check = switches % 4 == 0 && target != 0;
        if (check) sync->order.store(~0u, std::memory_order_relaxed);
        music_set_order(target);
        sync_update();
        if (check) {
            orders_checked |= 1u << target;
            EXPECT_TRUE(published_within(*sync, static_cast<uint32_t>(target),
                                         std::chrono::milliseconds(400)))
                << "switch " << switches << ": the jump to order " << target << " of mod0";
        }
        if (switches % 50 == 49) {  // the end part's switch: timer off around it
            timer_stop();
            music_stop();
            ASSERT_EQ(music_load("data/hidden/mod1.mod"), 1);
            ASSERT_EQ(music_play(), 1);
            timer_start();
        }
        ++switches;
    }
    EXPECT_GT(switches, 20);
    EXPECT_GT(sync->tick_count.load(std::memory_order_relaxed) - ticks_before, 10);
    EXPECT_GT(platform_audio_frames_rendered(), frames_before);
    EXPECT_EQ(orders_checked, 0b110u);  // jumps to orders 1 and 2 were both checked
    music_close();
    platform_shutdown();
}

}  // namespace
