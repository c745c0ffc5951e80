// Frame cost of the opening parts with their real content (made by the opening's content
// sources at start-up, packed and mounted): each benchmark iteration is one frame at a
// 60 Hz delta, following the part's own stretch of the music plan (125 BPM, speed 6,
// 64-row orders); when the part ends it is initialised again outside the timing. The frame
// call is timed in thread CPU time; the shared helpers (the blurs, the flare, the grid
// cells) run on a full frame, an iteration timed as one frame. All report in
// bench/report.h's format (mean and worst frame in milliseconds, the real-time factor at
// 60 frames per second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/report.h"
#include "content/registry.h"
#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "render/render.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

namespace {

constexpr double kDelta = 1000.0 / 60.0 / 14.0;  // ticks per 60 Hz frame

struct World {
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    uint8_t* shade = nullptr;
    SyncState sync{};
    PartArgs args{};
    bool ok = false;
};

// Made once: the content, the pack, the frame, the context and the tables.
World& world() {
    static World w;
    static bool done = false;
    if (done) return w;
    done = true;
    ContentOut out;
    const ContentSource opening[] = {{"galaxy_art", content_galaxy_art},
                                     {"icube_art", content_icube_art},
                                     {"intro_art", content_intro_art},
                                     {"intro_models", content_intro_models},
                                     {"seqzoomer_art", content_seqzoomer_art}};
    for (const ContentSource& src : opening) src.make(out);
    static twk_test::MountedPack pack(out.files());
    if (!pack.ok()) return w;
    gif_set_diagnostics(0);
    w.frame = pixmap_create(320, 240, 6);
    w.frame->flags ^= PIXMAP_DEPTH;
    w.context = render_context_create(1, w.frame, 320, 240, 400);
    w.shade = shade_table_build();
    weight_tables_build();
    w.args = {&w.sync, w.frame, w.shade, w.context, nullptr};
    w.ok = true;
    return w;
}

// CPU time of this thread in microseconds: the worst frame is measured without the time
// the machine spent on other work.
double thread_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Music plan position after `ticks` from the start of order `order0`.
void position(World& w, uint32_t order0, double ticks) {
    const double rows = ticks * 0.014 / 0.12;
    const auto r = static_cast<uint64_t>(rows);
    w.sync.order.store(order0 + static_cast<uint32_t>(r / 64));
    w.sync.row.store(static_cast<uint32_t>(r % 64));
    w.sync.frame_delta.store(static_cast<float>(kDelta));
}

// Runs one part: init (outside the timing), then frames at the plan's positions from
// order0 on, re-initialising when the part ends or `limit_ticks` have passed.
void run_part(benchmark::State& state, PartId id, int phase, uint32_t order0, double limit_ticks,
              const PartEntry* before = nullptr) {
    World& w = world();
    if (!w.ok) {
        state.SkipWithError("content could not be mounted");
        return;
    }
    const PartEntry* part = &kPartTable[id];
    auto start = [&] {
        if (before) before->init(w.args);
        if (!part->init(w.args)) state.SkipWithError("init failed");
    };
    start();
    double ticks = 0.0;
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        position(w, order0, ticks);
        const double t0 = thread_us();
        const int more = part->frame(phase);
        const double us = thread_us() - t0;
        times.add_ms(us / 1000.0);
        ticks += kDelta;
        if (!more || ticks > limit_ticks) {
            state.PauseTiming();
            start();
            ticks = 0.0;
            state.ResumeTiming();
        }
    }
    // The intro's three phases are told apart by the phase (its sequencer state).
    const std::string name = id == PART_INTRO
                                 ? std::string(part->name) + " phase " + std::to_string(phase)
                                 : std::string(part->name);
    times.report(state, name);
}

void BM_Galaxy(benchmark::State& s) {
    run_part(s, PART_GALAXY, 0, 0, 4 * 548.6);
}
// Phase 0 counts frames (320 of them), then holds until order 6.
void BM_IntroReveal(benchmark::State& s) {
    run_part(s, PART_INTRO, 0, 4, 2 * 548.6);
}
void BM_IntroTiles(benchmark::State& s) {
    run_part(s, PART_INTRO, 1, 6, 512.0);
}
void BM_IntroLogo(benchmark::State& s) {
    run_part(s, PART_INTRO, 2, 7, 600.0);
}
void BM_Seqzoomer(benchmark::State& s) {
    run_part(s, PART_SEQZOOMER, 0, 8, 500.0, &kPartTable[PART_INTRO]);
}
void BM_Icube(benchmark::State& s) {
    run_part(s, PART_ICUBE, 0, 8, 2.9 * 548.6, &kPartTable[PART_SEQZOOMER]);
}

void BM_RadialBlur(benchmark::State& s) {
    World& w = world();
    twk_bench::FrameTimes times;
    for (auto _ : s) {
        twk_bench::FrameLap lap(times);
        radial_blur(w.frame, w.frame, 160.0f, 120.0f, 0.25f);
    }
    times.report(s, "radial_blur");
}
void BM_RadialBlurWeighted(benchmark::State& s) {
    World& w = world();
    twk_bench::FrameTimes times;
    for (auto _ : s) {
        twk_bench::FrameLap lap(times);
        radial_blur_weighted(w.frame, w.frame, 100.0f, 80.0f, 40, 0.2f);
    }
    times.report(s, "radial_blur_weighted");
}
void BM_AddFlare(benchmark::State& s) {
    World& w = world();
    Pixmap* sprite = pixmap_create(256, 256, 0);
    for (int i = 0; i < 256 * 256; ++i) sprite->pixels[i] = 0x00101010u;
    const float size = static_cast<float>(s.range(0));
    twk_bench::FrameTimes times;
    for (auto _ : s) {
        twk_bench::FrameLap lap(times);
        add_flare(160, 120, w.frame, sprite, 0.0f, size);
    }
    times.report(s, "add_flare " + std::to_string(s.range(0)));
    pixmap_free(sprite);
}

// A whole frame of 8 x 8 grid cells (40 x 30), the net and magnet kernel, in the unshaded
// (2) or shaded (3) mode: the corners of a gently warped grid over a 256 x 256 texture,
// with shades running across the frame, one of them past a texture wrap.
void BM_GridCells(benchmark::State& s) {
    World& w = world();
    const int mode = static_cast<int>(s.range(0));
    Pixmap* texture = pixmap_create(256, 256, 0);
    for (int i = 0; i < 256 * 256; ++i) texture->pixels[i] = static_cast<uint32_t>(i) * 2654435761u;
    constexpr int kColumns = 41, kRows = 31;
    std::vector<GridPoint> grid(kColumns * kRows);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            GridPoint& p = grid[r * kColumns + c];
            p.u = (c * 7 + (r * r) % 5) & 255;
            p.v = (r * 9 + (c * c) % 7) & 255;
            p.shade = (c + r) % 64;
        }
    }
    twk_bench::FrameTimes times;
    for (auto _ : s) {
        twk_bench::FrameLap lap(times);
        for (int r = 0; r + 1 < kRows; ++r) {
            for (int c = 0; c + 1 < kColumns; ++c) {
                const int k = r * kColumns + c;
                grid_cell(8 * c, 8 * r, w.frame, texture, mode, grid[k], grid[k + 1],
                          grid[k + kColumns], grid[k + kColumns + 1], w.shade);
            }
        }
    }
    times.report(s, "grid_cells mode " + std::to_string(mode));
    pixmap_free(texture);
}

}  // namespace

BENCHMARK(BM_Galaxy)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_IntroReveal)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_IntroTiles)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_IntroLogo)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Seqzoomer)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Icube)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_RadialBlur)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RadialBlurWeighted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddFlare)->Arg(32)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridCells)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
