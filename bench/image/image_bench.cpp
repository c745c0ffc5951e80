// Benchmarks of the image subsystem. Each pixmap operation on a 320 x 240 frame runs
// beside memcpy or memset of the same 307,200 bytes, so the ratio can be read off one run;
// the readers decode 320 x 240 and 1024 x 768 pictures from temporary host files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/report.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/scx.h"
#include "formats/tga.h"
#include "image/image.h"
#include "vfs/vfs.h"

namespace {

constexpr int32_t kW = 320, kH = 240;
constexpr size_t kFrameBytes = static_cast<size_t>(kW) * kH * 4;

// Source and destination shared by the pixmap benchmarks. The member initialisers run before the
// constructor body, so src already exists when its pixels are filled. Contents of dst and the
// flags of src carry over from one benchmark to the next.
struct Frames {
    Pixmap* src = pixmap_create(kW, kH, PIXMAP_CLEAR);
    Pixmap* dst = pixmap_create(kW, kH, PIXMAP_CLEAR);
    Frames() {
        // The unsigned product wraps modulo 2^32, and the odd multiplier makes all 76,800 pixels
        // distinct: pixel 1 is 0x9E3779B1 and pixel 2 wraps to 0x3C6EF362. A constant picture
        // would not exercise work that depends on pixel values.
        for (int i = 0; i < kW * kH; ++i) src->pixels[i] = static_cast<uint32_t>(i) * 2654435761u;
    }
};
// The pair is built on the first call and then reused. The benchmarks call this ahead of their
// timing loops, so allocation and filling are not measured.
Frames& frames() {
    static Frames f;
    return f;
}

void BM_Memcpy(benchmark::State& state) {
    Frames& f = frames();
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        std::memcpy(f.dst->pixels, f.src->pixels, kFrameBytes);
        // Forces the compiler to treat the written pixels as observed; without it the copy could
        // be dropped, because nothing here reads dst.
        benchmark::ClobberMemory();
    }
    times.report(state, "Memcpy");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_Memcpy);

void BM_Memset(benchmark::State& state) {
    Frames& f = frames();
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        std::memset(f.dst->pixels, 0x40, kFrameBytes);
        benchmark::ClobberMemory();
    }
    times.report(state, "Memset");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_Memset);

// Arg 0: the whole frame; arg 1: a 318 x 238 rectangle inside it (row by row).
void BM_PixmapBlitOpaque(benchmark::State& state) {
    Frames& f = frames();
    // The blit depends on the flags of the shared source, so they are set here rather than relying
    // on which benchmark ran before.
    f.src->flags = 0;
    const int32_t inset = static_cast<int32_t>(state.range(0));
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        // The inset comes off both sides: 1 gives 320 - 2 = 318 by 240 - 2 = 238 pixels, starting
        // at (1, 1) in both images.
        pixmap_blit(f.dst, inset, inset, f.src, inset, inset, kW - 2 * inset, kH - 2 * inset);
        benchmark::ClobberMemory();
    }
    times.report(state, "PixmapBlitOpaque");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_PixmapBlitOpaque)->Arg(0)->Arg(1);

void BM_PixmapBlitAlpha(benchmark::State& state) {
    Frames& f = frames();
    // The call below matches the opaque benchmark at inset 0, so the difference in time comes from
    // this flag. It is cleared again after the loop because later benchmarks use the same source.
    f.src->flags = PIXMAP_ALPHA;
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        pixmap_blit(f.dst, 0, 0, f.src, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    times.report(state, "PixmapBlitAlpha");
    f.src->flags = 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_PixmapBlitAlpha);

void BM_PixmapFill(benchmark::State& state) {
    Frames& f = frames();
    const int32_t inset = static_cast<int32_t>(state.range(0));
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        // With inset 1 a border one pixel wide keeps its old contents, so the filled rectangle no
        // longer spans full rows.
        pixmap_fill(f.dst, inset, inset, kW - 2 * inset, kH - 2 * inset, 0x00406080u);
        benchmark::ClobberMemory();
    }
    times.report(state, "PixmapFill");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_PixmapFill)->Arg(0)->Arg(1);

// A frame faded row by row, as fade_blit does; one t for the whole run (one table build).
void BM_FadeBlit(benchmark::State& state) {
    Frames& f = frames();
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        fade_blit(f.dst, 0, 0, f.src, 0, 0, 0x203040, 0.3f, kW, kH);
        benchmark::ClobberMemory();
    }
    times.report(state, "FadeBlit");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_FadeBlit);

void BM_FadeSpan(benchmark::State& state) {
    Frames& f = frames();
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        // Passes all 76,800 pixels as one span, with the same colour and t as BM_FadeBlit.
        // Comparing the two shows what the rectangle handling costs.
        fade_span(f.dst->pixels, f.src->pixels, 0x203040, 0.3f, kW * kH);
        benchmark::ClobberMemory();
    }
    times.report(state, "FadeSpan");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_FadeSpan);

// ---------------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------------

RgbaImage picture(int32_t w, int32_t h) {
    // A smooth photograph-like field with some texture: realistic run lengths and LZW
    // strings, not the best case of either.
    RgbaImage image(w, h);
    // The fixed seed gives the same picture for a given size on every run, so encoded inputs stay
    // comparable.
    uint32_t state = 12345;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            // Keeps the top two bits of the generator, a grain of 0 to 3; the low bits of such a
            // generator repeat with short periods.
            const int grain = static_cast<int>(state >> 30);
            // The first channel is a horizontal ramp plus grain, masked to a byte: at x = 319 of
            // 320 the ramp is 254, and a grain of 3 wraps 257 to 1. The second falls into bands of
            // 16 levels: y = 100 of 240 gives 106, masked to 96. The third is a checkerboard of
            // 16-pixel squares.
            image.set(x, y, static_cast<uint8_t>((x * 255 / w + grain) & 0xFF),
                      static_cast<uint8_t>((y * 255 / h) & 0xF0),
                      static_cast<uint8_t>(((x / 16 + y / 16) & 1) ? 200 : 40), 255);
        }
    }
    return image;
}

// Maps to a fixed palette without searching for nearest colours. Index bits 0 to 2 hold the first
// channel, 3 to 5 the second and 6 to 7 the third; the palette loop and the index loop must agree
// on this layout. For example, (200, 96, 40) gives 6 + (3 << 3) + 0 = 30, whose palette entry is
// (216, 108, 0). The fourth byte is dropped.
IndexedImage indexed(const RgbaImage& rgb) {
    IndexedImage out(rgb.width, rgb.height, 256);
    for (int i = 0; i < 256; ++i) {
        out.palette[3 * i] = static_cast<uint8_t>((i & 7) * 36);
        out.palette[3 * i + 1] = static_cast<uint8_t>(((i >> 3) & 7) * 36);
        out.palette[3 * i + 2] = static_cast<uint8_t>((i >> 6) * 85);
    }
    for (size_t i = 0; i < out.indices.size(); ++i) {
        const uint8_t* p = rgb.pixels.data() + i * 4;
        out.indices[i] =
            static_cast<uint8_t>((p[0] >> 5) | ((p[1] >> 5) << 3) | ((p[2] >> 6) << 6));
    }
    return out;
}

// Writes one input file and returns its path. The directory is made once per process, and the
// process id in its name keeps simultaneous runs apart.
std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() /
                         ("twk-image-bench-" + std::to_string(getpid())))
                            .string();
        std::filesystem::create_directories(d);
        // The handler is registered before dir finishes construction, so at exit it runs after dir
        // is destroyed. It therefore rebuilds the path, which must match the one above, and uses
        // the error_code overload because an exception escaping an exit handler would terminate
        // the program.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("twk-image-bench-" + std::to_string(getpid())),
                                        ignored);
        });
        return d;
    }();
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, so the readers find the complete file.
    std::fclose(f);
    return path;
}

// The numeric values also go into the input file names, so each format needs its own.
enum Format { kPcx8, kPcx24, kGif, kTga24, kTga32, kJpeg, kJpegProgressive, kScx };

std::vector<uint8_t> encode(Format format, int32_t w, int32_t h) {
    const RgbaImage rgb = picture(w, h);
    switch (format) {
        case kPcx8:
            return pcx_encode_indexed(indexed(rgb));
        case kPcx24:
            return pcx_encode_rgb(rgb);
        case kGif:
            return gif_encode(indexed(rgb));
        case kTga24:
            return tga_encode(rgb, {24, 0, ""});
        case kTga32:
            return tga_encode(rgb, {32, 2, ""});
        case kJpeg:
            return jpeg_encode(rgb, {90, false, false, false});
        case kJpegProgressive:
            return jpeg_encode(rgb, {90, true, false, false});
        case kScx: {
            GreyImage grey(w, h);
            // Takes the first of each pixel's four bytes, the grainy horizontal ramp, as the grey
            // level.
            for (size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = rgb.pixels[i * 4];
            return scx_encode(grey);
        }
    }
    return {};
}

// Encodes and writes the picture before the loop; each timed pass then covers loading by path and
// freeing the result.
void BM_Reader(benchmark::State& state, Format format) {
    vfs_set_current(&vfs_stdio_device, 0);
    gif_set_diagnostics(0);
    const auto w = static_cast<int32_t>(state.range(0));
    const auto h = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t> bytes = encode(format, w, h);
    const std::string path =
        write_file("in" + std::to_string(format) + "_" + std::to_string(w), bytes);
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        // This format loads into its own image type with its own free function, so it is handled
        // apart from the Pixmap readers; continue still ends the lap, as its scope closes.
        if (format == kScx) {
            ScxImage* s = scx_load(path.c_str());
            if (s == nullptr) state.SkipWithError("load failed");
            scx_free(s);
            continue;
        }
        Pixmap* p = nullptr;
        switch (format) {
            case kPcx8:
            case kPcx24:
                p = pcx_load(path.c_str());
                break;
            case kGif:
                p = gif_load(path.c_str());
                break;
            case kTga24:
            case kTga32:
                p = tga_load(path.c_str());
                break;
            // Both JPEG formats land here, since one loader reads baseline and progressive files.
            default:
                p = jpeg_load(path.c_str());
                break;
        }
        if (p == nullptr) state.SkipWithError("load failed");
        pixmap_free(p);
    }
    times.report(state, "Reader " + std::to_string(w) + "x" + std::to_string(h));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    // The counter is given the pixels of one load, and the library multiplies by iterations and
    // divides by time. A 320 x 240 picture counts 0.0768, so 1 ms per load reads as 76.8 Mpixel/s.
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(w) * h * 1e-6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Binds one format to BM_Reader and registers it at two sizes; each Args pair arrives as range(0)
// for the width and range(1) for the height.
#define READER_BENCH(name, format)             \
    BENCHMARK_CAPTURE(BM_Reader, name, format) \
        ->Args({320, 240})                     \
        ->Args({1024, 768})                    \
        ->Unit(benchmark::kMillisecond)

READER_BENCH(pcx8, kPcx8);
READER_BENCH(pcx24, kPcx24);
READER_BENCH(gif, kGif);
READER_BENCH(tga24, kTga24);
READER_BENCH(tga32, kTga32);
READER_BENCH(jpeg, kJpeg);
READER_BENCH(jpeg_progressive, kJpegProgressive);
READER_BENCH(scx, kScx);

}  // namespace

BENCHMARK_MAIN();
