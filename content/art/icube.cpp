// icube art: the cube's two 16-frame animation loops, 256 x 256 each, set "f" (frames
// "icube/anim/f01.jpg" .. "f16.jpg": molten lava streaming along curved channels) and set
// "v" ("icube/anim/v01.jpg" .. "v16.jpg": a tunnel of light whose veined wall spirals out
// of its far end towards the viewer). The faces fill the screen and play about 28 frames
// a second, so what changes from frame to frame must be detail moving a few texels, not
// the brightness of the whole picture: every pattern that moves travels by exactly its
// own period over the 16 frames (frame 16 runs on into frame 1 without a jump), and each
// frame is coloured from the ranks of its values, which keeps the loop's mean brightness
// steady. Each face has a dark bevelled frame, so the faces read as screens on the black
// background.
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

// Set v: the tunnel's tiles around its wall, its depth scale (tiles along the wall at a
// radius of r texels: kTunnelDepth / r), the spiral twist (tiles around per tile along)
// and the vein noise's cells per tile.
constexpr int kTunnelTiles = 6;
constexpr float kTunnelDepth = 320.0f;
constexpr float kTunnelTwist = 0.25f;
constexpr int kVeinCellsAround = 2;
constexpr int kVeinCellsAlong = 2;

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

// Set v: a tunnel of light seen from inside. Its wall is a tile of ridged noise (sharp
// bright veins) wrapped kTunnelTiles times around and repeated along the depth; over one
// loop the wall turns by one tile and comes one tile nearer, so the veins spiral out of
// the far end towards the viewer, tinted by spiral bands of violet that travel with them.
// The far end fades into fog and glows at its centre.
Image vortex(int frame) {
    const uint32_t seed = static_cast<uint32_t>(seed_from("icube/anim/v"));
    const float t = static_cast<float>(frame) / kFrames;  // 0..1 over the loop
    // Wall co-ordinates (tiles around and along) of a point of the picture.
    auto wall_at = [&](float px, float py, float* around, float* along) {
        const float dx = px - 128.0f, dy = py - 128.0f;
        const float r = std::sqrt(dx * dx + dy * dy) + 1e-3f;
        const float depth = kTunnelDepth / r;  // tiles along the wall from the viewer
        *around = std::atan2(dy, dx) / (2.0f * kPi) * kTunnelTiles + kTunnelTwist * depth - t;
        *along = depth - t;
        return std::exp(-depth * 0.18f);  // fog
    };
    // The veins, averaged over four points per texel: near the far end many tiles fall
    // into one texel, and single samples would shimmer there.
    Field wall = make_field(kS, kS, [&](int x, int y) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
            float around, along;
            const float fog =
                wall_at(x + 0.25f + 0.5f * (k & 1), y + 0.25f + 0.5f * (k >> 1), &around, &along);
            sum += fog * ridged(around * kVeinCellsAround, along * kVeinCellsAlong, seed,
                                Fbm{3, 2, 0.5f}, kVeinCellsAround, kVeinCellsAlong);
        }
        return sum / 4.0f;
    });
    rank_inside(wall);
    static const Ramp light{{0.00f, rgb(0x010208)}, {0.40f, rgb(0x04103A)}, {0.70f, rgb(0x1838A0)},
                            {0.86f, rgb(0x4878F0)}, {0.95f, rgb(0x90B8FF)}, {1.00f, rgb(0xE8F0FF)}};
    return make_image(kS, kS, [&](int x, int y) {
        float around, along;
        wall_at(x + 0.5f, y + 0.5f, &around, &along);
        const float band = 0.5f + 0.5f * std::sin(2.0f * kPi * (around + along));
        const Color tint = mix(rgb(1.0f, 1.0f, 1.0f), rgb(1.35f, 0.55f, 1.1f), band);
        const float dx = x + 0.5f - 128.0f, dy = y + 0.5f - 128.0f;
        const float core = std::exp(-std::sqrt(dx * dx + dy * dy) / 12.0f);  // the lit far end
        return framed(light.at(wall.at(x, y)) * tint + rgb(0.7f, 0.85f, 1.0f) * core, x, y);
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

void content_icube_art(ContentOut& out) {
    make_icube(out);
}
