// Frame cost of the diffuse cube, the lobj, the end part, the hidden part and the ulvo
// part. One iteration plays a part's whole span at 60 frames per second on the music
// plan's clock (125 BPM, speed 6: a row every 0.12 s; the main module's 64-row orders, the
// end module's 16, 16, 64, 14 x 96, 64 rows; the hidden parts for 60 s) and times every
// frame; it reports in bench/report.h's format (mean and worst frame in milliseconds, the
// real-time factor at 60 frames per second). Goals: mean at most a tenth of a 60 Hz frame
// (1.667 ms), worst at most a quarter (4.167 ms), on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/report.h"
#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "platform/platform.h"
#include "render/render.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

#ifndef TWK_DATA_PACK
#error "TWK_DATA_PACK must name the generated pack"
#endif

namespace {

constexpr float kDelta = 1000.0f / 60.0f / 14.0f;  // ticks per frame at 60 frames/s
constexpr double kRowSeconds = 0.12;

struct Show {
    twk_test::MountedPack pack{twk_test::MountedPack::Existing{TWK_DATA_PACK}};
    SyncState sync{};
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    bool ok = false;
    Show() {
        if (!pack.ok()) return;
        platform_set_time_override(1, PLATFORM_FIXED_EPOCH);
        weight_tables_build();
        gif_set_diagnostics(0);
        frame = pixmap_create(320, 240, PIXMAP_DEPTH | PIXMAP_CLEAR);
        if (!frame) return;
        frame->flags ^= PIXMAP_DEPTH;
        context = render_context_create(1, frame, 320, 240, 400);
        ok = context != nullptr;
    }
};

Show& show() {
    static Show s;
    return s;
}

struct Span {
    int (*init)(Show&);
    int (*frame)();
    uint32_t first_order;
    std::vector<int> rows;  // pattern length per order
    double seconds;         // length of the span
};

void position(const Span& span, double t, uint32_t* order, uint32_t* row) {
    long r = static_cast<long>(t / kRowSeconds);
    size_t o = span.first_order;
    while (o < span.rows.size() && r >= span.rows[o]) r -= span.rows[o++];
    *order = static_cast<uint32_t>(o);
    *row = static_cast<uint32_t>(r);
}

void play(benchmark::State& state, const char* name, const Span& span) {
    Show& s = show();
    if (!s.ok) {
        state.SkipWithError("the generated pack cannot be mounted");
        return;
    }
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        if (!span.init(s)) {
            state.SkipWithError("init failed");
            return;
        }
        state.ResumeTiming();
        const int count = static_cast<int>(span.seconds * 60.0);
        for (int n = 0; n < count; ++n) {
            uint32_t order, row;
            position(span, n / 60.0, &order, &row);
            s.sync.frame_delta.store(kDelta, std::memory_order_relaxed);
            s.sync.order.store(order, std::memory_order_relaxed);
            s.sync.row.store(row, std::memory_order_relaxed);
            benchmark::DoNotOptimize(times.time(span.frame));
        }
    }
    times.report(state, name);
}

const std::vector<int> kMainRows(41, 64);

std::vector<int> end_rows() {
    std::vector<int> r = {16, 16, 64};
    for (int i = 0; i < 14; ++i) r.push_back(96);
    r.push_back(64);
    return r;
}

void BM_Diffuse(benchmark::State& state) {
    play(state, "diffuse",
         {[](Show& s) -> int { return diffuse_init(&s.sync, nullptr, s.frame, nullptr); },
          diffuse_frame, 34, kMainRows, 3 * 64 * kRowSeconds});
}

void BM_Lobj(benchmark::State& state) {
    play(state, "lobj",
         {[](Show& s) -> int {
              return diffuse_init(&s.sync, nullptr, s.frame, nullptr) &&
                     lobj_init(&s.sync, s.frame, s.context);
          },
          lobj_frame, 37, kMainRows, 3 * 64 * kRowSeconds});
}

void BM_Endpart(benchmark::State& state) {
    play(state, "endpart",
         {[](Show& s) -> int { return endpart_init(&s.sync, s.frame); }, endpart_frame, 0,
          end_rows(), 180.0});
}

void BM_Hidden(benchmark::State& state) {
    play(state, "hidden",
         {[](Show& s) -> int { return hidden_init(&s.sync, s.frame); }, hidden_frame, 0, kMainRows,
          60.0});
}

void BM_Ulvo(benchmark::State& state) {
    play(state, "ulvo",
         {[](Show& s) -> int { return ulvo_init(&s.sync, s.frame, s.context); }, ulvo_frame, 0,
          kMainRows, 60.0});
}

}  // namespace

BENCHMARK(BM_Diffuse)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Lobj)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Endpart)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Hidden)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Ulvo)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
