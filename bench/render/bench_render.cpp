// Benchmarks of the polygon drawers: a 40 x 25 grid of quads (2000 textured triangles)
// a little larger than the 320 x 240 frame, with a slight depth ripple, textured from a
// 256 x 256 picture. "Frame" runs every triangle through render_triangle (lighting off,
// clipping at the frame edges, projection, culling, dispatch) as an effect does, including
// the depth clear; "Spans" hands the already projected triangles to the drawer's texture
// operation directly and times nothing else (the depth reset between frames is not
// timed). After the runs a table gives pixels per second and the ratio to the safe drawer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/report.h"
#include "image/image.h"
#include "render/render.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kColumns = 40, kRows = 25;  // 2 * 40 * 25 = 2000 triangles
constexpr uint32_t kKinds[] = {0x01, 0x00, 0x14, 0x94, 0x82, 0xA0};

struct Scene {
    Pixmap* frame = nullptr;
    Pixmap* texture = nullptr;
    RenderContext* context = nullptr;
    std::vector<Triangle> mesh;                       // camera space
    std::map<uint32_t, std::vector<Triangle>> spans;  // projected, per drawer kind
    std::map<uint32_t, long> pixels;                  // pixels one frame writes

    Scene() {
        frame = pixmap_create(kWidth, kHeight, PIXMAP_DEPTH | PIXMAP_CLEAR);
        texture = pixmap_create(256, 256, 0);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                texture->pixels[y * 256 + x] =
                    static_cast<uint32_t>((x ^ y) * 0x010101) | 0x00400000;
        context = render_context_create(0, frame, kWidth, kHeight, 400);
        const float x0 = -176, y0 = 132, cw = 352.0f / kColumns, ch = 264.0f / kRows;
        auto corner = [&](int i, int j) {
            const float x = x0 + cw * i, y = y0 - ch * j;
            return Vector3{x, y, 10.0f * std::sin(x * 0.05f) * std::cos(y * 0.04f)};
        };
        auto uv = [&](int i, int j, float* u, float* v) {
            *u = 255.0f * i / kColumns;
            *v = 255.0f * j / kRows;
        };
        for (int j = 0; j < kRows; ++j) {
            for (int i = 0; i < kColumns; ++i) {
                // Top-left, top-right, bottom-left and bottom-right: two clockwise triangles.
                const int ci[2][3] = {{i, i + 1, i}, {i + 1, i + 1, i}};
                const int cj[2][3] = {{j, j, j + 1}, {j, j + 1, j + 1}};
                for (int t = 0; t < 2; ++t) {
                    Triangle tri{};
                    tri.flags = TRI_TEXTURED;
                    tri.values_per_vertex = 5;
                    tri.texture_values = 6;
                    tri.texture[0] = texture;
                    for (int k = 0; k < 3; ++k) {
                        tri.v[k] = tri.n[k] = corner(ci[t][k], cj[t][k]);
                        uv(ci[t][k], cj[t][k], &tri.uv[2 * k], &tri.uv[2 * k + 1]);
                    }
                    mesh.push_back(tri);
                }
            }
        }
        for (uint32_t kind : kKinds) {
            drawer_select(kind);
            clear();
            spans[kind].clear();
            for (Triangle t : mesh) {
                for (int k = 0; k < 3; ++k) t.v[k] = t.n[k];
                t.flags |= TRI_CALLBACK;
                t.fill = record;
                current_ = &spans[kind];
                render_triangle(context, &t);
            }
            for (Triangle& t : spans[kind]) t.flags &= ~TRI_CALLBACK;
            clear();
            draw_frame();
            long n = 0;
            for (int i = 0; i < kWidth * kHeight; ++i) n += frame->pixels[i] != 0xFF000000u;
            pixels[kind] = n;
        }
    }
    ~Scene() {
        render_context_free(context);
        pixmap_free(texture);
        pixmap_free(frame);
    }

    void clear() { pixmap_fill(frame, 0, 0, kWidth, kHeight, 0xFF000000u); }
    void clear_depth() { std::fill(frame->depth, frame->depth + kWidth * kHeight, 0x7FFFFFFF); }

    // As an effect does: one record per face, its vertices and texture coordinates
    // rewritten every frame, then handed to the pipeline.
    void draw_frame() {
        clear_depth();
        for (Triangle& t : mesh) {
            t.v[0] = t.n[0];  // the camera-space corners are kept in n[] between frames
            t.v[1] = t.n[1];
            t.v[2] = t.n[2];
            render_triangle(context, &t);
        }
    }

    static std::vector<Triangle>* current_;
    static void record(Triangle* t, Pixmap*) { current_->push_back(*t); }
};
std::vector<Triangle>* Scene::current_ = nullptr;

Scene& scene() {
    static Scene s;
    return s;
}

// The report's label: the benchmark and the drawer kind, in hex as the table prints it.
std::string drawer_label(const char* what, uint32_t kind) {
    char text[32];
    std::snprintf(text, sizeof text, "%s 0x%02X", what, kind);
    return text;
}

void BM_Frame(benchmark::State& state) {
    const uint32_t kind = static_cast<uint32_t>(state.range(0));
    Scene& s = scene();
    drawer_select(kind);
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        s.draw_frame();
        benchmark::DoNotOptimize(s.frame->pixels[kWidth * kHeight / 2]);
    }
    times.report(state, drawer_label("frame", kind));
    state.SetItemsProcessed(state.iterations() * s.pixels[kind]);
    state.counters["triangles"] = static_cast<double>(s.mesh.size());
}

void BM_Spans(benchmark::State& state) {
    const uint32_t kind = static_cast<uint32_t>(state.range(0));
    Scene& s = scene();
    drawer_select(kind);
    const TriangleOp op = drawer_current()->texture;
    std::vector<Triangle> tris = s.spans[kind];
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        // The depth reset is frame work, not the drawer's (and the same for every kind):
        // it stays out of the measured time.
        state.PauseTiming();
        s.clear_depth();
        state.ResumeTiming();
        twk_bench::FrameLap lap(times);
        for (Triangle& t : tris) op(&t, s.frame);
        benchmark::DoNotOptimize(s.frame->pixels[kWidth * kHeight / 2]);
    }
    times.report(state, drawer_label("spans", kind));
    state.SetItemsProcessed(state.iterations() * s.pixels[kind]);
}

// Each drawer, five repetitions; the summary uses the fastest (the machine may be shared).
void kinds(benchmark::internal::Benchmark* b) {
    for (uint32_t k : kKinds) b->Arg(k);
    b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}
BENCHMARK(BM_Frame)->Apply(kinds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Spans)->Apply(kinds)->Unit(benchmark::kMicrosecond);

// Collects the fastest repetition's time per frame for the summary.
class Summary : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "min") continue;
            const std::string name = r.run_name.function_name + "/" + r.run_name.args;
            const size_t slash = name.find('/');
            const uint32_t kind = static_cast<uint32_t>(std::stoul(name.substr(slash + 1)));
            const double us = r.GetAdjustedRealTime();  // in the run's unit: microseconds
            times[name.substr(0, slash)][kind] = us;
        }
    }
    std::map<std::string, std::map<uint32_t, double>> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Repetitions of the different drawers are interleaved so that a change in the
    // machine's load affects them alike; the summary takes each one's fastest.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    Scene& s = scene();
    std::printf("\n%-7s %-6s %10s %8s %12s %9s\n", "", "kind", "us/frame", "pixels", "Mpixels/s",
                "vs safe");
    for (const auto& [bench, by_kind] : summary.times) {
        const auto safe = by_kind.find(0x01);
        for (const auto& [kind, us] : by_kind) {
            const double rate = s.pixels[kind] / us;  // pixels per microsecond = Mpixels/s
            const double safe_rate = safe == by_kind.end() ? 0 : s.pixels[0x01] / safe->second;
            std::printf("%-7s 0x%02X %11.1f %8ld %12.1f %8.2fx\n", bench.c_str(), kind, us,
                        s.pixels[kind], rate, safe_rate > 0 ? rate / safe_rate : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
