// icube art: the cube's two 16-frame animation loops, 256 x 256 each, set "f" (frames
// "icube/anim/f01.jpg" .. "f16.jpg": a molten plasma that boils through fire colours) and
// set "v" ("icube/anim/v01.jpg" .. "v16.jpg": a turning vortex tunnel of light that pulls
// inward). Every quantity that moves advances by a whole number of periods over the 16
// frames, so frame 16 runs on into frame 1 without a jump. Each face has a dark bevelled
// frame, so the faces read as screens on the black background.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kS = 256;
constexpr int kFrames = 16;
constexpr float kPi = 3.14159265f;

// The bevelled frame around a face picture: a dark steel border of 10 pixels with a light
// top-left edge and a shadowed inner edge; returns the picture with the frame applied.
Color framed(Color inside, int x, int y) {
    const int d = std::min(std::min(x, y), std::min(kS - 1 - x, kS - 1 - y));
    if (d >= 10) {
        // Inner shadow next to the border.
        const float s = smoothstep(10.0f, 22.0f, static_cast<float>(d));
        return inside * (0.45f + 0.55f * s);
    }
    const bool lit_side = (x < y) == (x + y < kS);  // left/top bevels face the light
    const float bevel = d < 2 ? 0.35f : (d > 7 ? 0.55f : 0.8f);
    Color steel = rgb(0x202634) * (lit_side ? 1.0f + bevel : 1.0f - 0.5f * bevel);
    if (d == 0) steel = rgb(0x05060A);
    return steel;
}

// Set f: sums of sines around drifting centres, all phases turning once (or an integer
// number of times) per loop, coloured through a fire ramp that also cycles. The plasma
// value of each frame is first replaced by its rank among the frame's pixels (0 … 1):
// every frame then spreads its pixels evenly over the cyclic ramp, so the share of them in
// the bright band, and with it the picture's mean brightness, stays the same from frame
// to frame while the bands still follow the plasma's shape. Without it the loop strobed:
// whenever the ramp's bright band passed the most common plasma values the whole face lit
// up for a frame or two.
Image plasma(int frame) {
    const float t = 2.0f * kPi * frame / kFrames;
    // A cyclic ramp (its ends meet): mostly dark, with bright molten bands.
    static const Ramp fire{{0.00f, rgb(0x040006)}, {0.22f, rgb(0x1E0424)}, {0.40f, rgb(0x600C28)},
                           {0.52f, rgb(0xC04014)}, {0.58f, rgb(0xF8A840)}, {0.64f, rgb(0xC04014)},
                           {0.78f, rgb(0x400820)}, {1.00f, rgb(0x040006)}};
    const uint32_t seed = static_cast<uint32_t>(seed_from("icube/anim/f"));
    const Field value = make_field(kS, kS, [&](int x, int y) {
        const float fx = x / 256.0f * 2.0f * kPi, fy = y / 256.0f * 2.0f * kPi;
        const float cx = 0.5f + 0.25f * std::cos(t), cy = 0.5f + 0.25f * std::sin(2.0f * t);
        const float dx = x / 256.0f - cx, dy = y / 256.0f - cy;
        float v = std::sin(2.0f * fx + t) + std::sin(3.0f * fy - t) +
                  std::sin(2.0f * (fx + fy) + 2.0f * t) +
                  std::sin(18.0f * std::sqrt(dx * dx + dy * dy) - 2.0f * t);
        // A little noise that loops with the frames (its z period is the loop).
        v += 0.8f * perlin3(x / 40.0f, y / 40.0f, frame * 0.25f, seed, 0, 0, 4);
        return v;
    });
    // Ranks, ties broken by position so the result does not depend on the sort.
    std::vector<int32_t> by_value(value.v.size());
    std::iota(by_value.begin(), by_value.end(), 0);
    std::sort(by_value.begin(), by_value.end(), [&](int32_t a, int32_t b) {
        return value.v[a] < value.v[b] || (value.v[a] == value.v[b] && a < b);
    });
    std::vector<float> rank(value.v.size());
    for (size_t k = 0; k < by_value.size(); ++k) {
        rank[by_value[k]] = (static_cast<float>(k) + 0.5f) / static_cast<float>(by_value.size());
    }
    return make_image(kS, kS, [&](int x, int y) {
        const float cycle =
            rank[static_cast<size_t>(y) * kS + x] + static_cast<float>(frame) / kFrames;
        return framed(fire.at(cycle - std::floor(cycle)), x, y);
    });
}

// Set v: a tunnel seen from inside, its rings moving inward (one ring spacing per loop)
// and its spiral arms turning (one arm step per loop), lit at the far end.
Image vortex(int frame) {
    const float t = static_cast<float>(frame) / kFrames;  // 0..1 over the loop
    return make_image(kS, kS, [&](int x, int y) {
        const float dx = x + 0.5f - 128.0f, dy = y + 0.5f - 128.0f;
        const float r = std::sqrt(dx * dx + dy * dy) + 1e-3f;
        const float a = std::atan2(dy, dx);
        const float depth = 48.0f / r;                                  // tunnel depth coordinate
        const float rings = depth * 4.0f + t;                           // one ring per loop
        const float arms = a / (2.0f * kPi) * 6.0f + depth * 1.5f - t;  // six spiral arms
        const float ring_line = std::pow(0.5f + 0.5f * std::cos(2.0f * kPi * rings), 12.0f);
        const float arm_line = std::pow(0.5f + 0.5f * std::cos(2.0f * kPi * arms), 6.0f);
        const float fog = std::exp(-depth * 0.35f);  // far end darker ...
        const float core = std::exp(-r / 9.0f);      // ... but the very end glows
        Color c = rgb(0x020818) + rgb(0.10f, 0.55f, 1.0f) * (ring_line * fog * 0.9f) +
                  rgb(0.55f, 0.25f, 1.0f) * (arm_line * fog * 0.6f) +
                  rgb(0.8f, 0.95f, 1.0f) * (core * 1.2f);
        c = c * (0.6f + 0.4f * std::min(1.0f, r / 90.0f)) + rgb(0.0f, 0.04f, 0.1f) * fog;
        return framed(c, x, y);
    });
}

void make_icube(ContentOut& out) {
    for (int i = 0; i < kFrames; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "icube/anim/f%02d.jpg", i + 1);
        Image f = plasma(i);
        clamp01(f);
        out.file(name, encode_jpeg(f, 90));
        std::snprintf(name, sizeof name, "icube/anim/v%02d.jpg", i + 1);
        Image v = vortex(i);
        clamp01(v);
        out.file(name, encode_jpeg(v, 90));
    }
}

}  // namespace

TWK_CONTENT_SOURCE(icube_art, make_icube);
