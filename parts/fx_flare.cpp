// fx_flare: the additive scaled sprite every lens flare of the show is drawn with, and
// the set of four drifting flares that the seqzoomer and the i_cube share. The flare
// set's pictures belong to the part that hands them over; this file only keeps pointers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "vfs/vfs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMaxFlare = 512;  // drawn size limit in pixels
constexpr int kMinFlare = 8;    // smaller flares draw nothing

// Per-channel saturating add of the colour bytes of b onto a; byte 3 of a is kept.
inline uint32_t add_saturate(uint32_t a, uint32_t b) {
    uint32_t r = (a & 255) + (b & 255);
    uint32_t g = ((a >> 8) & 255) + ((b >> 8) & 255);
    uint32_t bl = ((a >> 16) & 255) + ((b >> 16) & 255);
    r = r > 255 ? 255 : r;
    g = g > 255 ? 255 : g;
    bl = bl > 255 ? 255 : bl;
    return (a & 0xFF000000u) | (bl << 16) | (g << 8) | r;
}

// One drifting flare: it slides from its target toward the screen centre (progress 64 =
// the centre) while its life shrinks it; positions in frame pixels.
struct Flare {
    float life;
    float target_x, target_y;
    float x, y;
    float progress;
    int picture;  // 0..2
};

struct FlareSet {
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    Pixmap* pictures[3] = {nullptr, nullptr, nullptr};
    Flare flares[4] = {
        {128.0f, 40.0f, 20.0f, 40.0f, 20.0f, 0.0f, 0},
        {256.0f, 20.0f, 200.0f, 20.0f, 200.0f, 0.0f, 1},
        {384.0f, 280.0f, 20.0f, 280.0f, 20.0f, 0.0f, 2},
        {512.0f, 280.0f, 200.0f, 280.0f, 200.0f, 0.0f, 0},
    };
};
FlareSet g_flares;

constexpr float kTargetX[4] = {20.0f, 60.0f, 180.0f, 300.0f};
constexpr float kTargetY[4] = {20.0f, 80.0f, 160.0f, 220.0f};

// trunc(v) for a screen position; far-off or non-finite values become a position that
// add_flare rejects instead of an undefined conversion.
int screen_int(float v) {
    if (!(v > -1.0e6f && v < 1.0e6f)) return -1000000;
    return static_cast<int>(v);
}

}  // namespace

void add_flare(int x, int y, Pixmap* dst, const Pixmap* sprite, float shrink, float size) {
    if (!dst || !sprite || !dst->pixels || !sprite->pixels) return;
    if (!(size >= static_cast<float>(kMinFlare))) return;  // also rejects NaN
    const float drawn = size - shrink / 8.0f;
    if (!(drawn >= static_cast<float>(kMinFlare))) return;
    const int n = drawn > static_cast<float>(kMaxFlare) ? kMaxFlare : static_cast<int>(drawn);
    const int64_t half = n / 2;
    const int64_t w = dst->width, h = dst->height;
    const int64_t sw = sprite->width, sh = sprite->height;
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;

    // Box [x - half, x + half) x [y - half, y + half); 64-bit so no edge can wrap.
    int64_t x0 = int64_t{x} - half, x1 = int64_t{x} + half;
    int64_t y0 = int64_t{y} - half, y1 = int64_t{y} + half;
    if (y0 > h || y1 <= 0 || x0 > w || x1 <= 0) return;

    // Source steps in 8.8 fixed point: 2 * half steps cover sprite columns 0..sw - 1, so
    // the last covered pixel reads column (2 * half - 1) * du >> 8 <= sw - 2 (or 0).
    const int64_t du = (sw * 256 - 256) / (2 * half);
    const int64_t dv = (sh * 256 - 256) / (2 * half);
    int64_t u0 = 0, v = 0;
    if (x0 < 0) {
        u0 = -x0 * du;
        x0 = 0;
    }
    if (y0 < 0) {
        v = -y0 * dv;
        y0 = 0;
    }
    if (x1 > w) x1 = w;
    if (y1 > h) y1 = h;
    const uint32_t* texels = sprite->pixels;
    for (int64_t py = y0; py < y1; ++py, v += dv) {
        const int64_t sy = (v >> 8) < sh ? (v >> 8) : sh - 1;  // guard; never taken
        const uint32_t* src_row = texels + sy * sw;
        uint32_t* line = dst->pixels + py * w;
        int64_t u = u0;
        int64_t px = x0;
#if defined(__SSE2__)
        // Four pixels at a time: the per-channel saturating add is the unsigned saturating
        // byte add with the texel's byte 3 cleared, and a black texel adds nothing, so
        // every pixel can be stored. The texels go straight into the vector: written to
        // an array and read back as one, they stall on the store forwarding (which made
        // the first four-pixel version slower than the single-pixel loop on small flares).
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        for (; px + 4 <= x1; px += 4) {
            auto texel = [&] {
                const int64_t sx = (u >> 8) < sw ? (u >> 8) : sw - 1;
                u += du;
                return static_cast<int32_t>(src_row[sx]);
            };
            const int32_t t0 = texel();
            const int32_t t1 = texel();
            const int32_t t2 = texel();
            const int32_t t3 = texel();
            const __m128i tv = _mm_and_si128(_mm_setr_epi32(t0, t1, t2, t3), colour);
            auto* at = reinterpret_cast<__m128i*>(line + px);
            _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), tv));
        }
#endif
        for (; px < x1; ++px, u += du) {
            const int64_t sx = (u >> 8) < sw ? (u >> 8) : sw - 1;
            const uint32_t t = src_row[sx];
            if (t & 0xFFFFFFu) line[px] = add_saturate(line[px], t);
        }
    }
}

void flares_setup(SyncState* sync, Pixmap* frame, Pixmap* const pictures[3]) {
    g_flares.sync = sync;
    g_flares.frame = frame;
    for (int i = 0; i < 3; ++i) g_flares.pictures[i] = pictures ? pictures[i] : nullptr;
    // An init starts the flares from their first places, so a part initialised again (a
    // jump back on a screen) draws them as the first time; the first init finds them there.
    if (pictures != nullptr) {
        const FlareSet initial;
        std::copy(std::begin(initial.flares), std::end(initial.flares), g_flares.flares);
    }
}

void flares_update() {
    FlareSet& set = g_flares;
    if (!set.sync || !set.frame) return;
    const float delta = set.sync->frame_delta.load(std::memory_order_relaxed);
    const uint32_t row = set.sync->row.load(std::memory_order_relaxed);
    for (Flare& f : set.flares) {
        f.x = f.target_x + (160.0f - f.target_x) * f.progress / 64.0f;
        f.y = f.target_y + (120.0f - f.target_y) * f.progress / 64.0f;
        // Shrink -8 * life with size 64: drawn size trunc(64 + life), gone below life -56.
        add_flare(screen_int(f.x), screen_int(f.y), set.frame, set.pictures[f.picture],
                  -8.0f * f.life, 64.0f);
        if (f.life < 0.0f && (row & 15) < 6) {
            f.picture = rng_next() % 3;
            f.target_x = kTargetX[rng_next() % 4];
            f.target_y = kTargetY[rng_next() % 4];
            f.life = 512.0f;
            f.progress = 0.0f;
        }
        f.life -= 1.5f * delta;
        f.progress += 0.25f * delta;
    }
}
