// Frame cost of the net sequence's parts with the show's data: each benchmark plays its
// part along the planned music timeline (60 frames a second, whole 14 ms ticks, 0.12 s a
// row; 128-row patterns at orders 21, 27 and 28) from the music position where the part
// starts, re-initialising it (untimed) when it ends. Only the frame call is timed, in CPU
// time of the thread (so a busy machine's preemptions do not count as frame cost). It
// reports in bench/report.h's format (mean and worst frame in milliseconds, the real-time
// factor at 60 frames per second): the goal is a mean of at most a tenth of a 60 Hz frame
// (1.667 ms, 10x real time) and a worst of at most a quarter (4.167 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bench/report.h"
#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "render/render.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

namespace {

constexpr double kRowSeconds = 0.12, kTickSeconds = 0.014, kFps = 60.0;

int rows_of(int order) {
    return (order == 11 || order == 12 || order == 21 || order == 27 || order == 28) ? 128 : 64;
}

// The pack named by TWK_NET_PACK, else the build's.
std::string pack_path() {
    const char* pack = std::getenv("TWK_NET_PACK");
    return pack ? pack : TWK_NET_DEFAULT_PACK;
}

struct World {
    twk_test::MountedPack pack{twk_test::MountedPack::Existing{pack_path()}};
    bool ok = false;
    SyncState sync;
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    uint8_t* shade = nullptr;

    World() {
        if (!pack.ok()) {
            std::fprintf(stderr, "%s (set TWK_NET_PACK)\n", pack.error().c_str());
            return;
        }
        gif_set_diagnostics(0);
        frame = pixmap_create(320, 240, PIXMAP_DEPTH | PIXMAP_CLEAR);
        frame->flags ^= PIXMAP_DEPTH;
        context = render_context_create(1, frame, 320, 240, 400);
        shade = shade_table_build();
        weight_tables_build();
        ok = net_init(&sync, frame, shade, context) && magnet_init(&sync, frame, shade, context) &&
             quben_init(&sync, frame, context) && hypervoxel_init(&sync, frame, context);
        if (!ok) std::fprintf(stderr, "a part of the net sequence did not initialise\n");
    }
};

World& world() {
    static World w;
    return w;
}

// Music time in seconds from order 0 to the start of an order.
double order_start(int order) {
    double t = 0.0;
    for (int o = 0; o < order; ++o) t += rows_of(o) * kRowSeconds;
    return t;
}

// Sets the timing record for show time t after the previous frame at ticks *last.
void place(SyncState& sync, double t, int64_t* last) {
    int o = 0;
    double start = 0.0;
    while (o < 40 && start + rows_of(o) * kRowSeconds <= t) start += rows_of(o++) * kRowSeconds;
    const int64_t ticks = static_cast<int64_t>(t / kTickSeconds);
    sync.frame_delta.store(static_cast<float>(ticks - *last));
    *last = ticks;
    sync.order.store(static_cast<uint32_t>(o));
    sync.row.store(static_cast<uint32_t>((t - start) / kRowSeconds));
}

// CPU time of this thread in milliseconds: the frame's own work, without the time slices
// other processes take on a shared machine.
double thread_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

struct PartRun {
    const char* name;
    double start;  // show time the part starts at
    int (*frame)();
    int (*reinit)(World&);
};

void run_part(benchmark::State& state, const PartRun& part) {
    World& w = world();
    if (!w.ok) {
        state.SkipWithError("no data");
        return;
    }
    double t = part.start;
    int64_t last = static_cast<int64_t>(t / kTickSeconds) - 1;
    twk_bench::FrameTimes times;
    int64_t runs = 1;
    for (auto _ : state) {
        place(w.sync, t, &last);
        const double a = thread_ms();
        const int more = part.frame();
        const double ms = thread_ms() - a;
        state.SetIterationTime(ms / 1000.0);
        times.add_ms(ms);
        t += 1.0 / kFps;
        if (!more) {  // start the part over from its music position
            part.reinit(w);
            t = part.start;
            last = static_cast<int64_t>(t / kTickSeconds) - 1;
            ++runs;
        }
    }
    times.report(state, part.name);
    state.counters["runs"] = static_cast<double>(runs);
}

void BM_Magnet(benchmark::State& state) {
    run_part(state, {"magnet", order_start(22), magnet_frame,
                     [](World& w) { return magnet_init(&w.sync, w.frame, w.shade, w.context); }});
}
void BM_Quben(benchmark::State& state) {
    run_part(state, {"quben", order_start(25) + 11.4 * kRowSeconds, quben_frame,
                     [](World& w) { return quben_init(&w.sync, w.frame, w.context); }});
}
void BM_Net(benchmark::State& state) {
    run_part(state, {"net", order_start(28), net_frame, [](World& w) {
                         const int ok = net_init(&w.sync, w.frame, w.shade, w.context);
                         return ok && hypervoxel_init(&w.sync, w.frame, w.context) ? 1 : 0;
                     }});
}
void BM_Hypervoxel(benchmark::State& state) {
    run_part(state, {"hypervoxel", order_start(29) + 60 * kRowSeconds, hypervoxel_frame,
                     [](World& w) { return hypervoxel_init(&w.sync, w.frame, w.context); }});
}

// Each part's whole run at 60 frames a second: about 1460, 1760, 1350 and 1870 frames.
BENCHMARK(BM_Magnet)->UseManualTime()->Iterations(1500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quben)->UseManualTime()->Iterations(1800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Net)->UseManualTime()->Iterations(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hypervoxel)->UseManualTime()->Iterations(1900)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
