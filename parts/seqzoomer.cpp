// seqzoomer: a continuous zoom through nested pictures. The intro's background zooms in
// and through its centre a chain of three pictures appears, each mapped onto screen rings
// with a logarithmic radius, so the viewer flies through picture after picture; the four
// shared drifting flares pass over it. Lasts 500 ticks (depth 800, -1.6 per tick). Owns
// its pictures and tables for the whole run (nothing is freed); all trigonometry and
// logarithms are done at init.
#include <cmath>
#include <cstdint>
#include <new>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "vfs/vfs.h"

namespace {

constexpr int kW = 320, kH = 240;
constexpr int kPixels = kW * kH;
constexpr int kRingRows = 600;             // 200 per picture: lastpic, p2, p1
constexpr int kRingColumns = 256;          // angle steps of 2 pi / 256
constexpr int32_t kNeverDrawn = -1000000;  // depth offset of the centre pixel

// Screen polar co-ordinates of one pixel: angle index 0..255 and the depth offset
// 200 - ln(r / 220) / ln(127 / 128), about -487 next to the centre to 187 in the corners.
struct Polar {
    int32_t angle;
    int32_t depth;
};

struct Seqzoomer {
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;  // 320 x 240
    Pixmap* p1 = nullptr;
    Pixmap* p2 = nullptr;
    Pixmap* lastpic = nullptr;
    Pixmap* flares[3] = {};
    Polar* polar = nullptr;  // kPixels entries, row-major screen order
    // Ring table, kRingRows x kRingColumns: the referenced picture pixel, 0 (black) where
    // the ring position falls outside its picture. The pictures never change, so the
    // table holds the pixel values themselves.
    uint32_t* rings = nullptr;
    float depth = 800.0f;  // Z, falls by 1.6 per tick; the part ends at 0
    float zoom = 0.0f;     // t, ticks of the ringbild zoom (while Z > 400)
};
Seqzoomer g;

void build_polar() {
    const double inv_log = 1.0 / std::log(0.9921875);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int X = x - 160, Y = y - 120;
            Polar& p = g.polar[y * kW + x];
            const double a = (std::atan2(static_cast<double>(Y), static_cast<double>(X)) + M_PI) *
                             (1.0 / (2.0 * M_PI)) * 255.0;
            p.angle = static_cast<int32_t>(a);
            if (p.angle > 255) p.angle = 255;
            const int r = static_cast<int>(std::sqrt(static_cast<double>(X * X + Y * Y)));
            // The centre has no radius: it gets an offset that no depth brings into range.
            p.depth =
                r == 0 ? kNeverDrawn
                       : static_cast<int32_t>(200.0 - std::log(0.004545454545454545 * r) * inv_log);
        }
    }
}

// Rows base .. base + 199: ring k of the picture around its centre, angle pi + j * 2pi/256.
void build_rings(const Pixmap* pic, int base) {
    const int w = pic->width, h = pic->height;
    for (int k = 0; k < 200; ++k) {
        for (int j = 0; j < kRingColumns; ++j) {
            const double alpha = M_PI + j * 2.0 * M_PI / 256.0;
            const int c = static_cast<int>(k * std::cos(alpha)) + w / 2;
            const int s = static_cast<int>(k * std::sin(alpha)) + h / 2;
            uint32_t v = 0;
            if (c > 0 && c < w && s > 0 && s < h) v = pic->pixels[s * w + c];
            g.rings[(base + k) * kRingColumns + j] = v;
        }
    }
}

void release_all() {
    pixmap_free(g.p1);
    pixmap_free(g.p2);
    pixmap_free(g.lastpic);
    if (g.flares[0] || g.flares[1] || g.flares[2]) {
        flares_setup(nullptr, nullptr, nullptr);  // the flare set must not keep them
        for (Pixmap* f : g.flares) pixmap_free(f);
    }
    mem_free(g.polar);
    mem_free(g.rings);
}

// The intro's background stretched over the frame from the shrinking source rectangle
// (0.79 t, 0.59 t) - (320 - 0.79 t, 240 - 0.59 t); columns in 16.16 fixed point. Source
// positions are limited to the picture, whatever the clock.
void draw_zoom(const Pixmap* ringbild) {
    const int x1 = static_cast<int>(0.79f * g.zoom), y1 = static_cast<int>(0.59f * g.zoom);
    const int x2 = static_cast<int>(320.0f - 0.79f * g.zoom);
    const int y2 = static_cast<int>(240.0f - 0.59f * g.zoom);
    const int64_t step = static_cast<int64_t>(x2 - x1) * 65536 / kW;
    int32_t columns[kW];
    for (int x = 0; x < kW; ++x) {
        const int64_t c = (int64_t{x1} * 65536 + x * step) >> 16;
        columns[x] = static_cast<int32_t>(c < 0 ? 0 : (c > kW - 1 ? kW - 1 : c));
    }
    for (int y = 0; y < kH; ++y) {
        const float fr = y1 + y * static_cast<float>(y2 - y1) / kH;
        const int r = fr > 0.0f ? (fr < kH - 1 ? static_cast<int>(fr) : kH - 1) : 0;
        const uint32_t* src = ringbild->pixels + r * kW;
        uint32_t* out = g.frame->pixels + y * kW;
        for (int x = 0; x < kW; ++x) out[x] = src[columns[x]];
    }
}

void ring_pass() {
    const float zf = g.depth < 1.0e6f ? g.depth : 1.0e6f;
    const int z = static_cast<int>(zf);
    uint32_t* out = g.frame->pixels;
    for (int i = 0; i < kPixels; ++i) {
        const Polar p = g.polar[i];
        const int rho = z + p.depth;
        // Rows outside 1..599 leave the pixel as it is.
        if (rho > 0 && rho < kRingRows) out[i] = g.rings[rho * kRingColumns + p.angle];
    }
}

}  // namespace

int seqzoomer_init(SyncState* sync, Pixmap* frame) {
    // Start from the initial state (the show initialises once; tests may do it again).
    release_all();
    g.~Seqzoomer();
    new (&g) Seqzoomer();
    if (!sync || !frame || frame->width != kW || frame->height != kH) return 0;
    g.sync = sync;
    g.frame = frame;
    if (!(g.p1 = jpeg_load("data/seqzoom/p1.jpg"))) return 0;
    if (!(g.p2 = jpeg_load("data/seqzoom/p2.jpg"))) return 0;
    if (!(g.lastpic = pcx_load("data/seqzoom/lastpic.pcx"))) return 0;
    static const char* const kFlares[3] = {"data/seqzoom/flares/flare1.gif",
                                           "data/seqzoom/flares/flare2.gif",
                                           "data/seqzoom/flares/flare3.gif"};
    for (int i = 0; i < 3; ++i)
        if (!(g.flares[i] = gif_load(kFlares[i]))) return 0;
    g.polar = static_cast<Polar*>(mem_alloc(kPixels * sizeof(Polar)));
    g.rings = static_cast<uint32_t*>(mem_alloc(kRingRows * kRingColumns * sizeof(uint32_t)));
    if (!g.polar || !g.rings) return 0;
    build_polar();
    build_rings(g.lastpic, 0);
    build_rings(g.p2, 200);
    build_rings(g.p1, 400);
    flares_setup(sync, frame, g.flares);
    return 1;
}

int seqzoomer_frame() {
    if (!g.polar || !g.rings) return 0;
    if (g.depth <= 0.0f) return 0;
    const float delta = g.sync->frame_delta.load(std::memory_order_relaxed);
    if (g.depth > 400.0f) {
        const Pixmap* ringbild = intro_ringbild();
        if (ringbild && ringbild->width == kW && ringbild->height == kH) draw_zoom(ringbild);
        g.zoom += delta;
    }
    ring_pass();
    flares_update();
    g.depth -= 1.6f * delta;
    return 1;
}
