// hypervoxel art: "hvoxel/bgpic.jpg", the 320 x 240 backdrop of the seething blob — a
// nebula sky over a ringed planet and a glowing crystal horizon; its top-left 40 x 30
// corner (a soft violet-teal gas cloud with a few stars) is what the zoom shows 8x
// enlarged at first, and it stays dark enough under the green typewriter lines —;
// "hvoxel/envmap.jpg", the blob's 256 x 256 chrome map (a reflecting ball's view of a
// magenta dusk sky with a hot sun over a teal sea); and the two 128 x 128 seamless height
// maps "hvoxel/hdata7.scx" (round swelling lumps) and "hvoxel/hdata4.scx" (ridged folds)
// that the blob morphs between.
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kW = 320, kH = 240;

// ---------------------------------------------------------------------------------------
// Background
// ---------------------------------------------------------------------------------------

Image backdrop() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("hvoxel/bgpic.jpg"));
    static const Ramp sky{{0.00f, rgb(0x060414)},
                          {0.35f, rgb(0x120A30)},
                          {0.70f, rgb(0x2A0E44)},
                          {0.90f, rgb(0x5A1A4E)},
                          {1.00f, rgb(0x9A3050)}};
    Image img = make_image(kW, kH, [&](int x, int y) {
        const float fx = x + 0.5f, fy = y + 0.5f;
        Color c = sky.at(std::pow(fy / kH, 1.2f));
        // Nebula: two coloured gas layers, warped fBm.
        const float wx = fbm(fx / 90.0f, fy / 90.0f, seed ^ 1u, Fbm{4, 2, 0.5f});
        const float wy = fbm(fx / 90.0f + 5.2f, fy / 90.0f, seed ^ 2u, Fbm{4, 2, 0.5f});
        const float n1 =
            fbm(fx / 70.0f + wx * 0.9f, fy / 70.0f + wy * 0.9f, seed ^ 3u, Fbm{6, 2, 0.55f});
        const float n2 = fbm(fx / 45.0f - wy, fy / 45.0f + wx, seed ^ 4u, Fbm{5, 2, 0.5f});
        const float gas1 = smoothstep(-0.1f, 0.6f, n1);
        const float gas2 = smoothstep(0.0f, 0.7f, n2);
        const float upper = 1.0f - smoothstep(120.0f, 190.0f, fy);
        c = c + rgb(0x9A2C8C) * (gas1 * 0.45f * upper) +
            rgb(0x1C8A9A) * (gas2 * gas1 * 0.5f * upper);
        return c;
    });

    // The top-left corner: a glowing gas cloud around a young star, calm enough to look
    // good as 8 x 8 blocks; magenta and blue with little green, so the green typewriter
    // lines still read over it.
    for (int y = 0; y < 72; ++y) {
        for (int x = 0; x < 96; ++x) {
            const float fx = x + 0.5f, fy = y + 0.5f;
            const float dx = (fx - 24.0f) / 30.0f, dy = (fy - 16.0f) / 20.0f;
            const float cloud = std::exp(-(dx * dx + dy * dy) * 1.2f);
            const float swirl = 0.5f + 0.5f * std::sin(dx * 4.0f - dy * 3.0f + 1.0f);
            const float sx = fx - 21.0f, sy = fy - 12.0f;
            const float star = std::exp(-(sx * sx + sy * sy) / 18.0f);
            Color& c = img.at(x, y);
            c = c + mix(rgb(0xB02A8A), rgb(0x3A3AD0), swirl) * (cloud * 0.55f) +
                rgb(0xFFB0E0) * (star * 0.9f);
        }
    }

    // Stars, fewer low down.
    Rng rng(seed_from("hvoxel/bgpic.jpg/stars"));
    for (int i = 0; i < 260; ++i) {
        const int x = rng.range(0, kW - 1), y = rng.range(0, 170);
        const float b = std::pow(rng.uniform(), 2.5f) * (1.0f - y / 200.0f);
        const Color tint = mix(rgb(0xC8D8FF), rgb(0xFFE0C0), rng.uniform());
        img.at(x, y) = img.at(x, y) + tint * (0.25f + 0.9f * b);
        if (b > 0.4f) {
            for (auto [ox, oy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int px = x + ox, py = y + oy;
                if (px >= 0 && px < kW && py >= 0 && py < kH)
                    img.at(px, py) = img.at(px, py) + tint * (0.35f * b);
            }
        }
    }

    // A ringed planet low on the right, its lit limb facing the upper left.
    const float pcx = 262.0f, pcy = 150.0f, pr = 46.0f;
    const float tilt = -0.35f;
    for (int y = 80; y < 220; ++y) {
        for (int x = 170; x < kW; ++x) {
            const float dx = x + 0.5f - pcx, dy = y + 0.5f - pcy;
            const float r = std::sqrt(dx * dx + dy * dy);
            // Ring: an ellipse in the planet's tilted frame.
            const float rx = dx * std::cos(tilt) - dy * std::sin(tilt);
            const float ry = dx * std::sin(tilt) + dy * std::cos(tilt);
            const float e = std::sqrt(rx * rx + (ry * 4.2f) * (ry * 4.2f));
            const float ring = smoothstep(58.0f, 62.0f, e) * (1.0f - smoothstep(80.0f, 86.0f, e)) *
                               (0.6f + 0.4f * std::sin(e * 0.9f));
            const bool behind = ry < 0.0f;  // the far half of the ring is hidden by the disc
            Color& c = img.at(x, y);
            if (r < pr + 0.5f) {
                const float cover = std::clamp(pr + 0.5f - r, 0.0f, 1.0f);
                const float nx = dx / pr, ny = dy / pr;
                const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
                const float lit = std::max(0.0f, -0.8f * nx - 0.45f * ny + 0.4f * nz);
                const float bands = fbm(ny * 5.0f, nx * 0.6f, seed ^ 9u, Fbm{4, 2, 0.5f});
                Color body =
                    mix(rgb(0x2A1A3A), rgb(0xE08A5A), 0.5f + 0.35f * bands) * (0.08f + 1.1f * lit);
                body = body + rgb(0xFF9A6A) * (std::pow(1.0f - nz, 4.0f) * lit * 0.8f);  // rim
                c = mix(c, body, cover);
                if (!behind) c = c + rgb(0xD8B890) * (ring * 0.55f);
            } else {
                c = c + rgb(0xD8B890) * (ring * 0.6f);
                // Faint atmosphere glow around the disc.
                c = c + rgb(0xC0506A) * (std::exp(-(r - pr) / 6.0f) * 0.25f);
            }
        }
    }

    // Crystal horizon: irregular dark spires with glowing edges, faceted below.
    Rng spires(seed_from("hvoxel/bgpic.jpg/spires"));
    float peak_x[24], peak_h[24], peak_w[24];
    for (int i = 0; i < 24; ++i) {
        peak_x[i] = spires.uniform(-10.0f, kW + 10.0f);
        peak_h[i] = spires.uniform(8.0f, 34.0f);
        peak_w[i] = spires.uniform(5.0f, 14.0f);
    }
    for (int x = 0; x < kW; ++x) {
        const float fx = x + 0.5f;
        float ridge =
            204.0f - 10.0f * (0.5f + 0.5f * fbm(fx / 50.0f, 0.3f, seed ^ 7u, Fbm{4, 2, 0.55f}));
        for (int i = 0; i < 24; ++i) {
            const float t = 1.0f - std::fabs(fx - peak_x[i]) / peak_w[i];
            if (t > 0.0f) ridge = std::min(ridge, 204.0f - peak_h[i] * t);
        }
        for (int y = 150; y < kH; ++y) {
            const float fy = y + 0.5f;
            Color& c = img.at(x, y);
            const float glow = std::exp(-std::fabs(fy - ridge) / 6.0f);
            c = c + rgb(0xFF5A9A) * (glow * 0.45f);
            if (fy > ridge) {
                const float depth = std::min(1.0f, (fy - ridge) / 36.0f);
                const float cell = cellular(fx / 12.0f, fy / 8.0f, seed ^ 8u);
                const float facet = 0.5f + 0.5f * value_noise(fx / 9.0f, fy / 5.0f, seed ^ 10u);
                Color rock = mix(rgb(0x160826), rgb(0x40205E), facet) * (1.0f - 0.75f * depth);
                rock = rock + rgb(0x50D0E0) * (std::exp(-(fy - ridge) / 1.8f) * 0.8f) +
                       rgb(0x7A3A9A) * (smoothstep(0.55f, 0.8f, cell) * 0.3f * (1.0f - depth));
                c = rock;
            }
        }
    }
    vignette(img, 0.3f);
    clamp01(img);
    return img;
}

// ---------------------------------------------------------------------------------------
// Chrome map of the blob
// ---------------------------------------------------------------------------------------

// Texture (u, v) sits where a sphere direction (x, y) = ((u - 128) / 127, (v - 128) / 127)
// points: high v is the top of the ball. The reflected world: a dusk sky above the
// horizon, a teal sea below it.
Image chrome_map() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("hvoxel/envmap.jpg"));
    static const Ramp sky{{0.00f, rgb(0xFFC070)},
                          {0.08f, rgb(0xFF6A60)},
                          {0.25f, rgb(0xC03A8A)},
                          {0.55f, rgb(0x4A2A9A)},
                          {1.00f, rgb(0x0C0C3A)}};
    static const Ramp sea{{0.00f, rgb(0x2AB0B8)}, {0.15f, rgb(0x127080)}, {1.00f, rgb(0x04141E)}};
    return make_image(256, 256, [&](int x, int y) {
        float dx = (x + 0.5f - 128.0f) / 127.0f, dy = (y + 0.5f - 128.0f) / 127.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        if (r > 1.0f) {
            dx /= r;
            dy /= r;
        }
        const float dz = std::sqrt(std::max(0.0f, 1.0f - dx * dx - dy * dy));
        // Reflected elevation: the ball bends the horizon into a curve.
        const float elev = dy * 0.9f + 0.1f * dz - 0.05f;
        Color c;
        if (elev > 0.0f) {
            c = sky.at(std::pow(elev, 0.6f));
            const float clouds = fbm(dx * 3.0f, elev * 8.0f, seed, Fbm{5, 2, 0.55f});
            c = mix(c, rgb(0xFFA090), smoothstep(0.1f, 0.6f, clouds) * 0.4f * (1.0f - elev));
        } else {
            c = sea.at(std::pow(-elev, 0.5f));
            const float waves = perlin(dx * 20.0f, elev * 60.0f, seed ^ 5u);
            c = c + rgb(0x80F0FF) * (std::max(0.0f, waves) * 0.25f * (1.0f + elev));
        }
        // The sun, up and to the left, and a bright horizon line.
        const float sx = dx + 0.35f, sy = dy - 0.45f;
        c = c + rgb(0xFFF0C8) * (std::exp(-(sx * sx + sy * sy) * 60.0f) * 1.4f) +
            rgb(0xFFB080) * (std::exp(-(sx * sx + sy * sy) * 6.0f) * 0.3f);
        c = c + rgb(0xFFE0C0) * (std::exp(-elev * elev * 900.0f) * 0.6f);
        // Fresnel-like brightening at the rim.
        c = c + rgb(0x8090FF) * (std::pow(std::min(r, 1.0f), 6.0f) * 0.35f);
        return c;
    });
}

// ---------------------------------------------------------------------------------------
// Height maps
// ---------------------------------------------------------------------------------------

// The part turns a byte b of hdata7 into a radius factor of 0.5 + b / 256 and a byte of
// hdata4 into (b + 64) / 192. The blob swings to 144 units in front of the eye, where a
// factor above 0.65 no longer fits the frame's height, so both maps keep to a narrow range
// around 0.6 (A 0.5 .. 0.8, B 0.45 .. 0.8): the blob stays inside the frame for most of
// its swing and the opening the sphere leaves at its pole (an eighth of the radius there)
// stays small. Their features are a fifth of the map or larger, so they survive the
// part's seven box passes as slow swells instead of averaging out.
constexpr float kLumpsLow = 0.0f / 255.0f, kLumpsHigh = 77.0f / 255.0f;
constexpr float kFoldsLow = 23.0f / 255.0f, kFoldsHigh = 90.0f / 255.0f;

// Round lumps: cellular distance (inverted) over low-frequency fBm, seamless.
Field lumps() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("hvoxel/hdata7.scx"));
    Field f = make_field(128, 128, [&](int x, int y) {
        const float u = (x + 0.5f) / 128.0f, v = (y + 0.5f) / 128.0f;
        const float cell = cellular(u * 3.0f, v * 3.0f, seed, 3, 3);
        const float base = fbm(u * 2.0f, v * 2.0f, seed ^ 1u, Fbm{3, 2, 0.45f}, 2, 2);
        const float lump = std::max(0.0f, 1.0f - cell);
        return lump * lump * (3.0f - 2.0f * lump) + 0.45f * base;
    });
    normalise(f, kLumpsLow, kLumpsHigh);
    return f;
}

// Ridged folds: broad crests that survive the smoothing as long swells.
Field folds() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("hvoxel/hdata4.scx"));
    Field f = make_field(128, 128, [&](int x, int y) {
        const float u = (x + 0.5f) / 128.0f, v = (y + 0.5f) / 128.0f;
        return ridged(u * 2.0f, v * 2.0f, seed, Fbm{2, 2, 0.45f}, 2, 2);
    });
    normalise(f, kFoldsLow, kFoldsHigh);
    return f;
}

void make_hypervoxel(ContentOut& out) {
    out.file("hvoxel/bgpic.jpg", encode_jpeg(backdrop(), 92));
    Image chrome = chrome_map();
    clamp01(chrome);
    out.file("hvoxel/envmap.jpg", encode_jpeg(chrome, 94));
    out.file("hvoxel/hdata7.scx", encode_scx(lumps()));
    out.file("hvoxel/hdata4.scx", encode_scx(folds()));
}

}  // namespace

void content_hypervoxel_art(ContentOut& out) {
    make_hypervoxel(out);
}
