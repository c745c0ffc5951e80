// Frame cost of the credits, the tessel mirrors and the tunnel flight. One iteration plays a
// part's whole span of the show at 60 frames per second on the music plan's clock (the
// credits from order 11, the mirrors from 13, the tunnel from 17) and times every frame;
// the counters give the mean, the 99th percentile and the worst frame in microseconds and
// the real-time factor at 60 frames per second (16,667 us over the mean frame). Goals: mean
// at most a tenth of a 60 Hz frame (1,667 us), worst at most a quarter (4,167 us), on one
// core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "parts/parts.h"
#include "platform/platform.h"
#include "tests/parts/middle_fixture.h"

namespace {

using namespace middle_test;

struct Span {
    uint32_t first_order, end_order;
    int (*frame)();
};

// Inits everything the three parts need once, in the show's order.
struct Show {
    SyncState sync{};
    Pixmap* frame = nullptr;
    bool ok = false;
    Show() {
        if (!shared_pack().ok()) return;
        platform_set_time_override(1, PLATFORM_FIXED_EPOCH);
        weight_tables_build();
        uint8_t* shade = shade_table_build();
        frame = make_frame();
        set_sync(sync, 0.0f, 10, 0);
        ok = mirrors_init(frame, &sync, shade) && blurp_init(&sync, frame, shade) &&
             tunnel_init(&sync, frame);
    }
};

Show& show() {
    static Show s;
    return s;
}

void play(benchmark::State& state, const Span& span, int (*reinit)(Show&)) {
    Show& s = show();
    if (!s.ok) {
        state.SkipWithError("init failed");
        return;
    }
    constexpr float kDelta = (1.0f / 60.0f) / 0.014f;  // ticks per frame at 60 fps
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        if (!reinit(s)) {
            state.SkipWithError("init failed");
            return;
        }
        state.ResumeTiming();
        MusicClock clock{0.0, span.first_order};
        for (;;) {
            uint32_t order, row;
            clock.position(&order, &row);
            if (order >= span.end_order) break;
            set_sync(s.sync, kDelta, order, row);
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(span.frame());
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count();
            times.push_back(us);
            clock.ticks += kDelta;
        }
    }
    if (times.empty()) return;
    double total = 0;
    for (double t : times) total += t;
    const double mean = total / static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    state.counters["frames"] = static_cast<double>(times.size());
    state.counters["mean_us"] = mean;
    // The 99th percentile next to the worst frame: on a loaded machine the worst is often a
    // preemption rather than the part.
    state.counters["p99_us"] = times[times.size() * 99 / 100];
    state.counters["worst_us"] = times.back();
    state.counters["rt_factor_60fps"] = (1e6 / 60.0) / mean;
}

void BM_BlurpFrame(benchmark::State& state) {
    play(state, {11, 13, blurp_frame},
         [](Show& s) { return blurp_init(&s.sync, s.frame, nullptr); });
}
void BM_MirrorsFrame(benchmark::State& state) {
    play(state, {13, 17, mirrors_frame},
         [](Show& s) { return mirrors_init(s.frame, &s.sync, nullptr); });
}
void BM_TunnelFrame(benchmark::State& state) {
    play(state, {17, 22, tunnel_frame}, [](Show& s) { return tunnel_init(&s.sync, s.frame); });
}

BENCHMARK(BM_BlurpFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MirrorsFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TunnelFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
