// Frame cost of the credits, the tessel mirrors and the tunnel flight. One iteration plays a
// part's whole span of the show at 60 frames per second on the music plan's clock (the
// credits from order 11, the mirrors from 13, the tunnel from 17) and times every frame;
// it reports in bench/report.h's format (mean, 99th percentile and worst frame in
// milliseconds, the real-time factor at 60 frames per second). Goals: mean at most a tenth
// of a 60 Hz frame (1.667 ms), worst at most a quarter (4.167 ms), on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/report.h"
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

void play(benchmark::State& state, const char* name, const Span& span, int (*reinit)(Show&)) {
    Show& s = show();
    if (!s.ok) {
        state.SkipWithError("init failed");
        return;
    }
    constexpr float kDelta = (1.0f / 60.0f) / 0.014f;  // ticks per frame at 60 fps
    twk_bench::FrameTimes times;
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
            benchmark::DoNotOptimize(times.time(span.frame));
            clock.ticks += kDelta;
        }
    }
    times.report(state, name);
}

void BM_BlurpFrame(benchmark::State& state) {
    play(state, "blurp", {11, 13, blurp_frame},
         [](Show& s) { return blurp_init(&s.sync, s.frame, nullptr); });
}
void BM_MirrorsFrame(benchmark::State& state) {
    play(state, "mirrors", {13, 17, mirrors_frame},
         [](Show& s) { return mirrors_init(s.frame, &s.sync, nullptr); });
}
void BM_TunnelFrame(benchmark::State& state) {
    play(state, "tunnel", {17, 22, tunnel_frame},
         [](Show& s) { return tunnel_init(&s.sync, s.frame); });
}

BENCHMARK(BM_BlurpFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MirrorsFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TunnelFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
