// The lobj's two heaviest kernels alone, on the 320 x 240 frame: "Beams" draws 360 thin
// additive triangles radiating from the centre (one to a few dozen pixels per row, as the
// light beams are) over a depth buffer that hides about a tenth of them, textured from a
// 256 x 256 picture; "Trail" mixes a new picture half and half into the previous frame
// with the weighted radial blur at smear 0, as every lobj frame does. Each iteration is
// one frame's work; the set-up and the resets between frames are not timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/report.h"
#include "image/image.h"
#include "parts/fx.h"
#include "render/render.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kBeams = 360;

uint32_t next(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

void BM_Beams(benchmark::State& state) {
    Pixmap* frame = pixmap_create(kWidth, kHeight, PIXMAP_DEPTH | PIXMAP_CLEAR);
    Pixmap* tex = pixmap_create(256, 256, 0);
    uint32_t seed = 99;
    for (int i = 0; i < 256 * 256; ++i) tex->pixels[i] = next(seed) & 0x3F3F3F;
    std::vector<int32_t> depth(kWidth * kHeight);
    for (int32_t& d : depth) d = next(seed) % 10 == 0 ? -1000 : 0x7FFFFFFF;
    std::vector<Triangle> beams;
    for (int i = 0; i < kBeams; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / kBeams;
        const float b = a + 0.004f + 0.02f * static_cast<float>(next(seed) % 100) / 100.0f;
        const float r0 = 10.0f + static_cast<float>(next(seed) % 30);
        const float r1 = 90.0f + static_cast<float>(next(seed) % 80);
        Triangle t{};
        t.v[0] = {160.0f + r0 * std::cos(a), 120.0f + r0 * std::sin(a), 50.0f};
        t.v[1] = {160.0f + r1 * std::cos(a), 120.0f + r1 * std::sin(a), 90.0f};
        t.v[2] = {160.0f + r1 * std::cos(b), 120.0f + r1 * std::sin(b), 90.0f};
        t.values_per_vertex = 5;
        t.texture_values = 6;
        t.texture[0] = tex;
        const float l = 100.0f + static_cast<float>(i % 50);
        const float uv[6] = {l, 255.0f, l, 0.0f, l + 32.0f, 0.0f};
        for (int k = 0; k < 6; ++k) t.uv[k] = uv[k];
        beams.push_back(t);
    }
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(depth.begin(), depth.end(), frame->depth);
        std::vector<Triangle> work = beams;  // the drawer may write the records it reads
        state.ResumeTiming();
        times.time([&] {
            for (Triangle& t : work) texture_fill_additive(&t, frame);
        });
        benchmark::DoNotOptimize(frame->pixels[kWidth * 120 + 200]);
    }
    times.report(state, "beams");
    pixmap_free(tex);
    pixmap_free(frame);
}

void BM_Trail(benchmark::State& state) {
    Pixmap* frame = pixmap_create(kWidth, kHeight, PIXMAP_CLEAR);
    Pixmap* work = pixmap_create(kWidth, kHeight, PIXMAP_CLEAR);
    uint32_t seed = 7;
    for (int i = 0; i < kWidth * kHeight; ++i) work->pixels[i] = next(seed) | 0xFF000000u;
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        times.time([&] { radial_blur_weighted(frame, work, 160.0f, 120.0f, 32, 0.0f); });
        benchmark::DoNotOptimize(frame->pixels[kWidth * 120 + 200]);
    }
    times.report(state, "trail");
    pixmap_free(work);
    pixmap_free(frame);
}

}  // namespace

BENCHMARK(BM_Beams)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_Trail)->Unit(benchmark::kMillisecond)->Iterations(2000);

BENCHMARK_MAIN();
