// Present cost of both drivers on the headless back end (virtual clock, so no pacing):
// 16-bit conversion through the mask tables, the DIB conversion and copy, each plain and
// doubled, reported as a ratio to a memcpy of the 320 x 240 x 32-bit frame ("x_memcpy").
// Doubling stays on once set, so the doubled cases are registered last.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/report.h"
#include "display/display.h"
#include "image/image.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kW = 320, kH = 240;

Pixmap* frame() {
    static Pixmap* p = [] {
        Pixmap* f = pixmap_create(kW, kH, 0);
        for (int32_t i = 0; i < kW * kH; ++i) f->pixels[i] = static_cast<uint32_t>(i * 2654435761u);
        return f;
    }();
    return p;
}

// Nanoseconds of one memcpy of the frame, the best of many runs.
double memcpy_ns() {
    static const double ns = [] {
        std::vector<uint32_t> dst(kW * kH);
        double best = 1e30;
        for (int run = 0; run < 50; ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i) {
                std::memcpy(dst.data(), frame()->pixels, dst.size() * 4);
                benchmark::ClobberMemory();
            }
            const auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / 20);
        }
        return best;
    }();
    return ns;
}

void setup_platform() {
    platform_select_backend(PLATFORM_BACKEND_HEADLESS);
    platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL);
}

void BM_memcpy_frame(benchmark::State& state) {
    std::vector<uint32_t> dst(kW * kH);
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        std::memcpy(dst.data(), frame()->pixels, dst.size() * 4);
        benchmark::ClobberMemory();
    }
    times.report(state, "memcpy_frame");
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

void run_present(benchmark::State& state, const char* name, DisplayDriver* d, bool doubled) {
    setup_platform();
    memcpy_ns();
    if (doubled) d->set_option(DISPLAY_OPTION_DOUBLE, 0);
    const int32_t size = doubled ? 2 : 1;
    if (!d->open(kW * size, kH * size, "bench", 2)) {
        state.SkipWithError(d->error_text());
        return;
    }
    d->wait_frame();  // takes the activation
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        d->present(0, 0, frame(), 0, 0, kW, kH);
    }
    times.report(state, name);
    state.counters["x_memcpy"] = times.mean_ms() * 1.0e6 / memcpy_ns();
    d->close();
}

void BM_directx_present_16(benchmark::State& s) {
    run_present(s, "directx_present_16", &display_directx_driver, false);
}
void BM_gdi_present(benchmark::State& s) {
    run_present(s, "gdi_present", &display_gdi_driver, false);
}
void BM_directx_present_16_doubled(benchmark::State& s) {
    run_present(s, "directx_present_16_doubled", &display_directx_driver, true);
}
void BM_gdi_present_doubled(benchmark::State& s) {
    run_present(s, "gdi_present_doubled", &display_gdi_driver, true);
}

BENCHMARK(BM_memcpy_frame);
BENCHMARK(BM_directx_present_16);
BENCHMARK(BM_gdi_present);
BENCHMARK(BM_directx_present_16_doubled);
BENCHMARK(BM_gdi_present_doubled);

}  // namespace

BENCHMARK_MAIN();
