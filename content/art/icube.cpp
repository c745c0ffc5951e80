// icube art: the cube's two 16-frame animation loops, 256 x 256 each, set "f" (frames
// "icube/anim/f01.jpg" .. "f16.jpg": molten lava streaming along curved channels) and set
// "v" ("icube/anim/v01.jpg" .. "v16.jpg": a turning vortex tunnel of light that pulls
// inward). The faces fill the screen and play about 28 frames a second, so what changes
// from frame to frame must be detail moving a few texels, not the brightness of the whole
// picture: every pattern that moves travels by exactly its own period over the 16 frames
// (frame 16 runs on into frame 1 without a jump), and the lava is coloured from the ranks
// of its values, which keeps the loop's mean brightness steady. Each face has a dark
// bevelled frame, so the faces read as screens on the black background.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kS = 256;
constexpr int kFrames = 16;
constexpr int kBorder = 10;  // width of the steel frame around every face picture
constexpr float kPi = 3.14159265f;

// Set f: the drifting field's cell size and the distance it travels per loop, which is
// also its period along the drift (a whole number of cells); the bending field's cells.
constexpr float kFlowCell = 40.0f;
constexpr int kFlowCells = 2;
constexpr float kFlowTravel = kFlowCell * kFlowCells;
constexpr float kBendCell = 128.0f;
constexpr float kBend = 40.0f;  // how far the coarse field bends the fine one, in texels

// The bevelled frame around a face picture: a dark steel border of 10 pixels with a light
// top-left edge and a shadowed inner edge; returns the picture with the frame applied.
Color framed(Color inside, int x, int y) {
    const int d = std::min(std::min(x, y), std::min(kS - 1 - x, kS - 1 - y));
    if (d >= kBorder) {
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

// Replaces every value inside the frame border by its rank among them, (k + 0.5) / n: a
// monotone remap, so the shapes of a frame stay as they are, while every frame of a loop
// gets the same, even spread of values. Through a ramp the share of pixels in each band,
// and with it the picture's mean brightness, is then the same in every frame. Ties are
// broken by position so the result does not depend on the sort.
void rank_inside(Field& field) {
    std::vector<int32_t> order;
    for (int y = kBorder; y < kS - kBorder; ++y)
        for (int x = kBorder; x < kS - kBorder; ++x) order.push_back(y * kS + x);
    const std::vector<float>& v = field.v;
    std::sort(order.begin(), order.end(),
              [&](int32_t a, int32_t b) { return v[a] < v[b] || (v[a] == v[b] && a < b); });
    const float n = static_cast<float>(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        field.v[order[k]] = (static_cast<float>(k) + 0.5f) / n;
}

// Set f: a molten flow. A fractal field drifts across the face along one direction, seen
// through a fixed, coarser field that bends its co-ordinates, so the glowing seams stream
// along curved channels like lava, faster where the channel narrows. The drifting field
// repeats along its drift by exactly the distance it travels in one loop, so frame 16
// runs on into frame 1.
Image plasma(int frame) {
    const uint32_t seed = static_cast<uint32_t>(seed_from("icube/anim/f"));
    const float ca = std::cos(0.6f), sa = std::sin(0.6f);
    const float t = static_cast<float>(frame) / kFrames;
    Field value = make_field(kS, kS, [&](int x, int y) {
        // Flow co-ordinates: s along the drift, q across it.
        const float s = ca * x + sa * y, q = -sa * x + ca * y;
        const float bend_s = fbm(s / kBendCell, q / kBendCell, seed + 1, Fbm{3, 2, 0.5f});
        const float bend_q = fbm(s / kBendCell + 17.0f, q / kBendCell, seed + 2, Fbm{3, 2, 0.5f});
        const float fs = (s - kFlowTravel * t + kBend * bend_s) / kFlowCell;
        const float fq = (q + kBend * bend_q) / kFlowCell;
        return fbm(fs, fq, seed, Fbm{2, 2, 0.4f}, kFlowCells, 0);
    });
    rank_inside(value);
    // Mostly dark crust, a glowing seam along the middle values and hot cores at the top.
    static const Ramp fire{{0.00f, rgb(0x040006)}, {0.30f, rgb(0x1E0424)}, {0.42f, rgb(0x600C28)},
                           {0.50f, rgb(0xC04014)}, {0.56f, rgb(0xF8A840)}, {0.62f, rgb(0xC04014)},
                           {0.72f, rgb(0x400820)}, {0.84f, rgb(0x801418)}, {0.94f, rgb(0xE06018)},
                           {1.00f, rgb(0xFFD070)}};
    return make_image(kS, kS, [&](int x, int y) { return framed(fire.at(value.at(x, y)), x, y); });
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
