// galaxy: the first part of the show. A wide background scrolls into view, the two group
// logos are wiped in diagonally during order 2 and pasted into the background from order
// 3, a spiral galaxy of 8 x 96 additive flares swirls in from the top right to the centre
// while it spins and tilts, and in order 3 the galaxy spreads, its outer rings go out and
// the picture fades to black. Owns its four pictures and two weight maps until
// galaxy_free; it never ends by itself (the sequencer leaves it on the music order).
#include <cmath>
#include <cstdint>
#include <new>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "render/render.h"
#include "vfs/vfs.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kArms = 8;
constexpr int kRings = 96;
constexpr int kStars = kArms * kRings;  // star (arm j, ring k) is element j * kRings + k
constexpr int kFrameW = 320, kFrameH = 240;
// Where the logos sit, in the background and in the frame alike.
constexpr int kUpperLogoY = 20, kLowerLogoY = 160;

struct Galaxy {
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    Pixmap* flare = nullptr;       // star sprite
    Pixmap* background = nullptr;  // at least 320 x 240, wider for the scroll
    Pixmap* upper = nullptr;       // group logo pasted at (0, 20), wiped from its top left
    Pixmap* lower = nullptr;       // group logo pasted at (0, 160), wiped from its bottom right
    // Reveal weights, one per logo pixel: 1 + distance / 100 from the reveal corner, falling
    // 0.01 per tick during order 2; min(weight, 1) is the share of the frame still showing.
    float* upper_weight = nullptr;
    float* lower_weight = nullptr;

    Vector3 stars[kStars];     // model positions, pixels at spread 1
    float brightness[kStars];  // flare size at full scale, 32 - r / 4
    Vector3 rotated[kStars];   // this frame's rotated stars

    float scroll = 320.0f;        // background source x, 320 -> 0 at 0.5 px per tick
    float tilt_angle = 0.0f;      // drives the x rotation
    float spin_angle = 0.0f;      // z rotation, radians
    float clock = 0.0f;           // swirl-in clock, ticks / 2
    float swirl_radius = 160.0f;  // distance of the galaxy centre from the screen centre
    float swirl_angle = 0.0f;
    float flare_scale = 0.0f;  // 0..1
    float spread = 1.0f;       // scale of the star positions
    float ring_count = 96.0f;  // rings 1 .. ring_count - 1 are drawn
    float fade = 0.0f;         // 0..1 toward black
};
Galaxy g;

// trunc(v) for a screen coordinate; wild values become a position no flare can reach.
int screen_int(float v) {
    if (!(v > -1.0e6f && v < 1.0e6f)) return -1000000;
    return static_cast<int>(v);
}

void build_stars() {
    float r = 0.0f, p = 0.0f;  // ring radius and ring phase, single precision
    for (int k = 0; k < kRings; ++k) {
        const float u = 32.0f - r / 4.0f;
        const float v = 1.0f / (0.1f + r / 128.0f);
        const float w = r / 64.0f;
        for (int j = 0; j < kArms; ++j) {
            const int a = rng_next() % 8;
            const int b = rng_next() % 3;
            Vector3& s = g.stars[j * kRings + k];
            if (k == 0) {
                // Radius 0: the angle is undefined and the ring is never drawn; the random
                // numbers are still drawn so that the other rings keep their shapes.
                s = {0.0f, 0.0f, 2.0f * (b - 1) * v};
            } else {
                const float angle = (a - 4) * 0.1f * kPi / 8.0f / w + p + j * kPi / 4.0f;
                s = {r * std::cos(angle), r * std::sin(angle), 2.0f * (b - 1) * v};
            }
            g.brightness[j * kRings + k] = u;
        }
        r += 4.0f / 3.0f;
        p += kPi / 384.0f;
    }
}

// A logo fits when it can be pasted at (0, y) without clipping into both the background
// and the frame.
bool logo_fits(const Pixmap* logo, int y) {
    const int w = g.background->width < kFrameW ? g.background->width : kFrameW;
    const int h = g.background->height < kFrameH ? g.background->height : kFrameH;
    return logo->width >= 1 && logo->height >= 1 && logo->width <= w && y + logo->height <= h;
}

float* make_weights(const Pixmap* logo, bool from_bottom_right) {
    const int w = logo->width, h = logo->height;
    auto* m = static_cast<float*>(mem_alloc(static_cast<uint32_t>(w) * h * sizeof(float)));
    if (!m) return nullptr;
    for (int i = 0; i < h; ++i) {
        for (int c = 0; c < w; ++c) {
            const float dx = from_bottom_right ? static_cast<float>(w - c) : c;
            const float dy = from_bottom_right ? static_cast<float>(h - i) : i;
            m[i * w + c] = 1.0f + 0.01f * std::sqrt(dx * dx + dy * dy);
        }
    }
    return m;
}

// Copies the logo pixels whose red byte is not 0 into dst with the logo's top left at (0, y).
void paste_logo(Pixmap* dst, const Pixmap* logo, int y) {
    for (int i = 0; i < logo->height; ++i) {
        const uint32_t* src = logo->pixels + i * logo->width;
        uint32_t* out = dst->pixels + (y + i) * dst->width;
        for (int c = 0; c < logo->width; ++c)
            if (src[c] & 255) out[c] = src[c];
    }
}

// The diagonal wipe: each visible logo pixel mixes toward the frame by min(weight, 1);
// every weight then falls by 0.01 * dt, not below 0.
void reveal_logo(const Pixmap* logo, float* weight, int y, float dt) {
    const float step = 0.01f * dt;
    for (int i = 0; i < logo->height; ++i) {
        const uint32_t* src = logo->pixels + i * logo->width;
        uint32_t* out = g.frame->pixels + (y + i) * g.frame->width;
        float* wt = weight + i * logo->width;
        for (int c = 0; c < logo->width; ++c) {
            const uint32_t s = src[c];
            const float h = wt[c] < 1.0f ? wt[c] : 1.0f;
            // h = 1 leaves the frame as it is; only pixels on or past the front change.
            if ((s & 255) && h < 1.0f) {
                const uint32_t d = out[c];
                uint32_t mixed = d & 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    const int part = static_cast<int>((1.0f - h) * ((s >> shift) & 255)) +
                                     static_cast<int>(h * ((d >> shift) & 255));
                    mixed |= static_cast<uint32_t>(part > 255 ? 255 : part) << shift;
                }
                out[c] = mixed;
            }
            wt[c] = wt[c] - step > 0.0f ? wt[c] - step : 0.0f;
        }
    }
}

void release_all() {
    pixmap_free(g.flare);
    pixmap_free(g.background);
    pixmap_free(g.upper);
    pixmap_free(g.lower);
    mem_free(g.upper_weight);
    mem_free(g.lower_weight);
    g.flare = g.background = g.upper = g.lower = nullptr;
    g.upper_weight = g.lower_weight = nullptr;
}

}  // namespace

int galaxy_init(SyncState* sync, Pixmap* frame, uint8_t* /*shade: not used*/) {
    // Start from the initial state (the show initialises once; tests may do it again).
    release_all();
    g.~Galaxy();
    new (&g) Galaxy();
    if (!sync || !frame || frame->width != kFrameW || frame->height != kFrameH) return 0;
    g.sync = sync;
    g.frame = frame;
    build_stars();
    g.flare = jpeg_load("data/galaxy/gflare2.jpg");
    g.background = g.flare ? jpeg_load("data/galaxy/galaxybg.jpg") : nullptr;
    g.upper = g.background ? pcx_load("data/galaxy/ostrak.pcx") : nullptr;
    g.lower = g.upper ? pcx_load("data/galaxy/harrow.pcx") : nullptr;
    // The background must hold the full frame, and both logos are pasted without clipping.
    const bool ok = g.lower && g.background->width >= kFrameW && g.background->height >= kFrameH &&
                    logo_fits(g.upper, kUpperLogoY) && logo_fits(g.lower, kLowerLogoY);
    if (ok) {
        g.upper_weight = make_weights(g.upper, false);
        g.lower_weight = make_weights(g.lower, true);
    }
    if (!ok || !g.upper_weight || !g.lower_weight) {
        release_all();
        return 0;
    }
    return 1;
}

int galaxy_frame() {
    if (!g.background) return 1;  // freed (or never loaded): nothing to draw
    const uint32_t order = g.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = g.sync->row.load(std::memory_order_relaxed);
    const float dt = g.sync->frame_delta.load(std::memory_order_relaxed);

    const float tilt = kPi / 2.0f + std::sin(g.tilt_angle) * kPi / 6.0f;
    if (order > 2) {
        paste_logo(g.background, g.upper, kUpperLogoY);
        paste_logo(g.background, g.lower, kLowerLogoY);
    }
    // The fade to black starts after row 48 of order 3 and holds in every later order, so
    // the last frame, drawn in order 4, stays black.
    if (music_past(order, row, 3, 48)) {
        fade_blit(g.frame, 0, 0, g.background, 0, 0, 0x000000u, g.fade, kFrameW, kFrameH);
        g.fade = g.fade + 0.01f * dt < 1.0f ? g.fade + 0.01f * dt : 1.0f;
    } else {
        pixmap_blit(g.frame, 0, 0, g.background, static_cast<int32_t>(g.scroll), 0, kFrameW,
                    kFrameH);
        g.scroll = g.scroll - 0.5f * dt > 0.0f ? g.scroll - 0.5f * dt : 0.0f;
    }
    if (order == 2) {
        reveal_logo(g.upper, g.upper_weight, kUpperLogoY, dt);
        reveal_logo(g.lower, g.lower_weight, kLowerLogoY, dt);
    }
    // The galaxy waits until the background has scrolled in (160 ticks).
    if (g.scroll >= 240.0f) return 1;

    Matrix3 m;
    mat3_from_angles(&m, -tilt, 0.0f, g.spin_angle);
    vec3_transform_array(g.rotated, g.stars, kStars, &m);
    const float cx = 160.0f + g.swirl_radius * std::cos(g.swirl_angle);
    const float cy = 120.0f - g.swirl_radius * std::cos(g.swirl_angle);
    if (g.ring_count > 0.0f) {
        for (int j = 0; j < kArms; ++j) {
            // Ring 0 (radius 0) is never drawn.
            for (int k = 1; static_cast<float>(k) < g.ring_count && k < kRings; ++k) {
                const Vector3& s = g.rotated[j * kRings + k];
                const float size = static_cast<float>(
                    static_cast<int>(g.flare_scale * g.brightness[j * kRings + k]));
                if (size < 8.0f) continue;  // add_flare would draw nothing
                const int x =
                    screen_int(cx + static_cast<float>(screen_int(2.0f * s.x * g.spread)));
                const int y =
                    screen_int(cy + static_cast<float>(screen_int(2.0f * s.y * g.spread)));
                add_flare(x, y, g.frame, g.flare, 2.0f * s.z * g.spread, size);
            }
        }
    }
    if (order > 2 && row > 32) {
        g.ring_count -= 0.5f * dt;
        g.spread += 0.01f * dt;
    }
    g.swirl_radius =
        160.0f - (2.0f / 3.0f) * g.clock > 0.0f ? 160.0f - (2.0f / 3.0f) * g.clock : 0.0f;
    g.flare_scale = g.clock / 240.0f < 1.0f ? g.clock / 240.0f : 1.0f;
    g.swirl_angle = g.clock * kPi / 240.0f;
    g.clock += 0.5f * dt;
    g.spin_angle -= dt * kPi / 392.0f;
    g.tilt_angle += dt * kPi / 512.0f;
    return 1;
}

void galaxy_free() {
    release_all();
}
