// Tick rate of the real 14 ms timer over 10 s of wall time (expected 1000 / 14 = 71.43 ticks
// per second), measured through timer_start and the SyncState tick count, with the largest
// gap seen between two ticks. A benchmark, not a test: it takes the full 10 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "music/music.h"
#include "platform/platform.h"

namespace {

void BM_timer_tick_rate(benchmark::State& state) {
    platform_select_backend(PLATFORM_BACKEND_HEADLESS);
    platform_set_clock_mode(PLATFORM_CLOCK_REAL);
    SyncState* sync = sync_get();
    for (auto _ : state) {
        const int32_t start_ticks = sync->tick_count.load(std::memory_order_relaxed);
        if (!timer_start()) {
            state.SkipWithError(music_error_text());
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const auto end = t0 + std::chrono::seconds(10);
        int32_t last = start_ticks;
        auto last_change = t0;
        double worst_gap_ms = 0;
        while (std::chrono::steady_clock::now() < end) {
            const int32_t now_ticks = sync->tick_count.load(std::memory_order_relaxed);
            const auto now = std::chrono::steady_clock::now();
            if (now_ticks != last) {
                if (last != start_ticks) {
                    worst_gap_ms = std::max(
                        worst_gap_ms,
                        std::chrono::duration<double, std::milli>(now - last_change).count() /
                            (now_ticks - last));
                }
                last = now_ticks;
                last_change = now;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        timer_stop();
        const int32_t ticks = sync->tick_count.load(std::memory_order_relaxed) - start_ticks;
        state.counters["ticks"] = ticks;
        state.counters["ticks_per_s"] = ticks / seconds;
        state.counters["expected_per_s"] = 1000.0 / 14.0;
        state.counters["worst_gap_ms"] = worst_gap_ms;
    }
}

BENCHMARK(BM_timer_tick_rate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
