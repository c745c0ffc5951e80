// The triangle pipeline alone: render_triangle's own work per triangle (the clip tests,
// clipping, projection, the back-face test, the scratch record and the dispatch), with a
// fill callback that draws nothing, so that no drawer's time is in the figures. Each
// frame is 1000 small triangles, a mesh-sized load, in one of three sets:
//   inside  - one-sided, within the frame, half of them facing away;
//   edges   - one-sided, each crossing one or two sides of the frame (clipped);
//   beams   - two-sided, one texture set, a third of them crossing the frame's sides.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bench/report.h"
#include "image/image.h"
#include "render/render.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kTriangles = 1000;
constexpr float kD = 400.0f;  // the focal distance: at z = 0 a unit is a pixel

uint32_t next(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// A value in [lo, hi) from the generator.
float uniform(uint32_t& seed, float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(next(seed) % 10000) / 10000.0f;
}

int g_drawn = 0;
void count_drawn(Triangle*, Pixmap*) {
    ++g_drawn;
}

enum Set { kInside, kEdges, kBeams };
const char* const kSetNames[] = {"pipeline inside", "pipeline edges", "pipeline beams"};

// Camera-space triangles of the set; x and y are about pixels from the centre at z near 0.
std::vector<Triangle> make_set(Set set) {
    uint32_t seed = 7u + static_cast<uint32_t>(set);
    std::vector<Triangle> out;
    for (int i = 0; i < kTriangles; ++i) {
        Triangle t{};
        t.flags = TRI_CALLBACK | TRI_TEXTURED;
        t.fill = count_drawn;
        t.values_per_vertex = 5;
        t.texture_values = 6;
        const bool crossing = set == kEdges || (set == kBeams && i % 3 == 0);
        // The first corner: inside the frame, or a little past one of its sides.
        float cx = uniform(seed, -140.0f, 140.0f), cy = uniform(seed, -100.0f, 100.0f);
        if (crossing) {
            if (i % 2)
                cx = cx < 0 ? -168.0f : 168.0f;
            else
                cy = cy < 0 ? -128.0f : 128.0f;
        }
        const float z = uniform(seed, -20.0f, 40.0f);
        const float size = uniform(seed, 4.0f, 24.0f);
        t.v[0] = {cx, cy, z};
        t.v[1] = {cx + size, cy + uniform(seed, -4.0f, 4.0f), z + 2.0f};
        t.v[2] = {cx + uniform(seed, -4.0f, 4.0f), cy - size, z + 1.0f};
        if (set == kBeams) t.flags |= TRI_TWO_SIDED;
        if (set == kInside && i % 2) std::swap(t.v[1], t.v[2]);  // faces away
        const float uv[6] = {10.0f, 255.0f, 10.0f, 0.0f, 42.0f, 0.0f};
        for (int k = 0; k < 6; ++k) t.uv[k] = uv[k];
        out.push_back(t);
    }
    return out;
}

void BM_Pipeline(benchmark::State& state) {
    const Set set = static_cast<Set>(state.range(0));
    Pixmap* frame = pixmap_create(kWidth, kHeight, PIXMAP_CLEAR);
    RenderContext* ctx = render_context_create(0, frame, kWidth, kHeight, kD);
    const std::vector<Triangle> triangles = make_set(set);
    std::vector<Triangle> work = triangles;
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        g_drawn = 0;
        times.time([&] {
            for (Triangle& t : work) render_triangle(ctx, &t);
        });
        benchmark::DoNotOptimize(g_drawn);
    }
    times.report(state, kSetNames[set]);
    state.counters["drawn"] = g_drawn;
    state.SetItemsProcessed(state.iterations() * kTriangles);
    render_context_free(ctx);
    pixmap_free(frame);
}
BENCHMARK(BM_Pipeline)->Arg(kInside)->Arg(kEdges)->Arg(kBeams)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
