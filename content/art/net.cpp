// net art: the pictures of the rippling net. "netnet/envmap.pcx" is the seamless 256 x 256
// tile bent over the net: a woven mesh of glowing strands (magenta-to-amber one way,
// cyan-to-violet the other, over and under in turn) with hot knots at the crossings, on a
// deep indigo cloud. "netnet/env.scx" is the 128 x 128 environment shading raster: a
// soft highlight where a normal faces the viewer, falling off towards the rim, neutral
// (128) at the spot where the lighting zooms in before it switches off.
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kTile = 256;
constexpr float kPitch = 64.0f;  // strand spacing along each diagonal: 4 strands per tile

// Signed offset of (u, v) from the nearest strand of a diagonal family (s = u + v or
// u - v), in pixels across the strand, and the index of that strand.
float strand_offset(float s, int* index) {
    const float k = std::floor(s / kPitch + 0.5f);
    *index = static_cast<int>(k);
    return (s - k * kPitch) * 0.70710678f;
}

// A round strand seen from above: coverage, a tube shade (bright along its middle) and a
// wide soft glow around it.
struct StrandLook {
    float cover, tube, glow;
};
StrandLook strand(float d, float radius) {
    const float a = std::fabs(d);
    StrandLook s;
    s.cover = std::clamp(radius + 0.5f - a, 0.0f, 1.0f);
    const float t = std::clamp(a / radius, 0.0f, 1.0f);
    s.tube = std::sqrt(1.0f - t * t);
    s.glow = std::exp(-(a * a) / (2.0f * 7.0f * 7.0f));
    return s;
}

Image net_tile() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("netnet/envmap.pcx"));
    // Deep indigo cloud with teal veins; periodic so the tile joins on both edges.
    Field cloud = noise_tile(kTile, kTile, 4, seed, Fbm{6, 2, 0.55f});
    Field veins = make_field(kTile, kTile, [&](int x, int y) {
        return ridged((x + 0.5f) * 6.0f / kTile, (y + 0.5f) * 6.0f / kTile, seed ^ 0x51u,
                      Fbm{4, 2, 0.5f}, 6, 6);
    });
    static const Ramp ground{{0.0f, rgb(0x05031A)},
                             {0.45f, rgb(0x120A3C)},
                             {0.75f, rgb(0x2A1258)},
                             {1.0f, rgb(0x3C1C6E)}};
    static const Ramp warm{{0.0f, rgb(0xFF2E8C)}, {0.5f, rgb(0xFF5E5E)}, {1.0f, rgb(0xFFB23C)}};
    static const Ramp cool{{0.0f, rgb(0x2EE6FF)}, {0.5f, rgb(0x4C9CFF)}, {1.0f, rgb(0x9A5CFF)}};

    return make_image(kTile, kTile, [&](int x, int y) {
        const float u = x + 0.5f, v = y + 0.5f;
        Color c = ground.at(cloud.at(x, y));
        c = c + rgb(0x0E6A78) * (std::pow(veins.at(x, y), 6.0f) * 0.45f);

        // The strands wobble a little; the wobble is periodic over the tile.
        const float wob1 = 3.0f * perlin(u * 4.0f / kTile, v * 4.0f / kTile, seed ^ 0xA1u, 4, 4);
        const float wob2 = 3.0f * perlin(u * 4.0f / kTile, v * 4.0f / kTile, seed ^ 0xB2u, 4, 4);
        int k1 = 0, k2 = 0;
        const float d1 = strand_offset(u + v + wob1, &k1);
        const float d2 = strand_offset(u - v + wob2 + 1024.0f, &k2);
        const StrandLook s1 = strand(d1, 3.2f), s2 = strand(d2, 3.2f);

        // Colour runs along each strand (position along it, periodic over the tile).
        const float along1 = 0.5f + 0.5f * std::sin((u - v) * 6.2831853f / kTile);
        const float along2 = 0.5f + 0.5f * std::sin((u + v) * 6.2831853f / kTile * 2.0f);
        const Color col1 = warm.at(along1), col2 = cool.at(along2);

        // Glows first (both), then the strands, the lower one shadowed near a crossing.
        c = c + col1 * (s1.glow * 0.35f) + col2 * (s2.glow * 0.35f);
        const bool first_on_top = ((k1 + k2) & 1) == 0;
        auto lay = [&](const StrandLook& s, Color col, float shadow) {
            Color body =
                col * (0.35f + 0.75f * s.tube) + rgb(0xFFFFFF) * std::pow(s.tube, 8.0f) * 0.5f;
            body = body * (1.0f - 0.65f * shadow);
            c = mix(c, body, s.cover);
        };
        if (first_on_top) {
            lay(s2, col2, s1.cover * 0.6f + s1.glow * 0.4f);
            lay(s1, col1, 0.0f);
        } else {
            lay(s1, col1, s2.cover * 0.6f + s2.glow * 0.4f);
            lay(s2, col2, 0.0f);
        }
        // Hot knots where the strands cross.
        const float knot = std::exp(-(d1 * d1 + d2 * d2) / (2.0f * 4.0f * 4.0f));
        c = c + rgb(0xFFF0D8) * (knot * 0.55f);
        return c;
    });
}

// Shade rows are byte >> 2: 128 leaves the texture unchanged, more brightens, less darkens.
Field env_raster() {
    const float cx = 64.0f, cy = 64.0f;
    return make_field(128, 128, [&](int x, int y) {
        const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
        const float r = std::sqrt(dx * dx + dy * dy);
        // Main falloff: 200 at the centre, 128 at radius 36, 64 at radius 48, then a dim
        // rim (normals tilted that far are rare).
        float value;
        if (r < 48.0f) {
            value = 64.0f + 136.0f * (1.0f - (r / 48.0f) * (r / 48.0f));
        } else {
            value = 64.0f - 24.0f * smoothstep(48.0f, 70.0f, r);
        }
        // A soft secondary light from the upper left gives the folds some chrome.
        const float sx = x + 0.5f - 40.0f, sy = y + 0.5f - 38.0f;
        value += 24.0f * std::exp(-(sx * sx + sy * sy) / (2.0f * 9.0f * 9.0f));
        // Neutral where the zooming look-up comes to rest (row 71, column 99), so that
        // switching the lighting off there shows no jump.
        const float zx = x + 0.5f - 99.5f, zy = y + 0.5f - 71.5f;
        const float calm = std::exp(-(zx * zx + zy * zy) / (2.0f * 3.5f * 3.5f));
        value = value + (130.0f - value) * calm;
        return std::clamp(value, 0.0f, 255.0f) / 255.0f;
    });
}

void make_net(ContentOut& out) {
    Image tile = net_tile();
    clamp01(tile);
    out.file("netnet/envmap.pcx", encode_pcx24(tile));
    out.file("netnet/env.scx", encode_scx(env_raster()));
}

}  // namespace

void content_net_art(ContentOut& out) {
    make_net(out);
}
