// mirrors art: the pictures of the tessel mirrors, all 24-bit PCX for the mirror engine.
// The star's chrome environment map ("tessel/textures/vatten.pcx": a dusk sky over rippled
// water as a reflecting ball sees it), the ornate brass frame of the discs behind the
// mirrors ("spegel.pcx"), the nebula sky of the enclosing sphere ("ss071.pcx", a seamless
// latitude-longitude map), the fifteen lens-flare elements ("tessel/zoom/flare01..15.pcx"),
// the five particle glows and the white one ("tessel/128x128/*.pcx"), and the star's shade
// table ("tessel/phong.bin", a Phong highlight map the engine keeps but never draws).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr float kPi = 3.14159265358979f;
constexpr float kTau = 2.0f * kPi;

// ---------------------------------------------------------------------------------------
// vatten: the star's environment map
// ---------------------------------------------------------------------------------------

// The world the chrome star reflects, by direction (x right, y up, z towards the viewer):
// a violet-to-ember dusk sky with a low sun and thin clouds above, dark teal water with
// moving highlights below, a bright horizon between.
Color dusk_world(float x, float y, float z) {
    const float az = std::atan2(x, -z);  // 0 straight ahead of the ball, away from us
    if (y >= 0.0f) {
        static const Ramp sky{{0.00f, rgb(0xFFE0A8)}, {0.06f, rgb(0xFFA078)},
                              {0.20f, rgb(0xD868A8)}, {0.45f, rgb(0x8462D8)},
                              {0.75f, rgb(0x4052B0)}, {1.00f, rgb(0x1C2870)}};
        Color c = sky.at(std::pow(y, 0.7f));
        // The sun: low, a little left of straight behind the viewer's shoulder.
        const float sx = std::sin(-0.6f), sz = -std::cos(-0.6f), sy = 0.12f;
        const float d = std::acos(std::clamp(
            (x * sx + y * sy + z * sz) / std::sqrt(sx * sx + sy * sy + sz * sz), -1.0f, 1.0f));
        c = c + rgb(0xFFE0A0) * (std::exp(-d * d * 90.0f) * 1.6f) +
            rgb(0xFF9050) * (std::exp(-d * d * 6.0f) * 0.45f);
        // Thin streaks of cloud lit from below.
        const float n = fbm(az * 2.2f, y * 9.0f, 0x7A77u, Fbm{5, 2, 0.55f});
        const float band = smoothstep(0.03f, 0.12f, y) * (1.0f - smoothstep(0.35f, 0.6f, y));
        c = mix(c, rgb(0xFF8C70), smoothstep(0.05f, 0.5f, n) * band * 0.55f);
        return c;
    }
    // Water: the sky mirrored and darkened, broken by long ripples, with streaks of
    // light on the crests near the horizon.
    const float depth = -y;
    const float ripple = perlin(az * 10.0f, depth * 26.0f, 0x3A7Eu) * 0.06f;
    const Color refl = dusk_world(x, std::min(0.9f, depth * 0.9f + std::fabs(ripple)), z);
    const Color deep = mix(rgb(0x2A9AAA), rgb(0x0A3446), smoothstep(0.0f, 0.7f, depth));
    Color c = mix(refl * 0.85f, deep, 0.2f + 0.6f * smoothstep(0.0f, 0.45f, depth));
    const float crest = std::max(0.0f, perlin(az * 3.0f, depth * 34.0f, 0x6171u, 0, 0));
    c = c + rgb(0xFFE8C8) * (std::pow(crest, 2.0f) * 0.9f * (1.0f - smoothstep(0.0f, 0.6f, depth)));
    return c;
}

Image water_map() {
    constexpr int kS = 256;
    Image img = make_image(kS, kS, [](int px, int py) {
        Color sum{0, 0, 0, 1};
        for (int sy = 0; sy < 2; ++sy)
            for (int sx = 0; sx < 2; ++sx) {
                // Sphere map: (u, v) in the unit disc is the normal seen from the front. The
                // star reads the map upside down, so the sky goes to the bottom half.
                float u = (px + 0.25f + 0.5f * sx) / kS * 2.0f - 1.0f;
                float v = (py + 0.25f + 0.5f * sy) / kS * 2.0f - 1.0f;
                float r2 = u * u + v * v;
                if (r2 > 0.999f) {  // beyond the rim: the grazing reflection
                    const float r = std::sqrt(r2);
                    u /= r * 1.0005f;
                    v /= r * 1.0005f;
                    r2 = u * u + v * v;
                }
                const float nz = std::sqrt(std::max(0.0f, 1.0f - r2));
                // Reflection of the view ray (0, 0, -1) about the normal.
                const float rx = 2.0f * u * nz, ry = 2.0f * v * nz, rz = 2.0f * nz * nz - 1.0f;
                sum = sum + dusk_world(rx, ry, rz);
            }
        Color c = sum * 0.25f;
        // A soft specular spot where the key light sits.
        float dx = px - 96.0f, dy = py - 170.0f;
        c = c + rgb(0xFFF4E0) * (std::exp(-(dx * dx + dy * dy) / 180.0f) * 0.8f);
        return c;
    });
    clamp01(img);
    return img;
}

// ---------------------------------------------------------------------------------------
// spegel: the brass frame of the discs behind the mirrors
// ---------------------------------------------------------------------------------------

Image disc_frame() {
    constexpr int kS = 256;
    constexpr float kC = 128.0f;
    // Height field of the engraving: concentric mouldings, radial flutes, rivets.
    Field height = make_field(kS, kS, [&](int x, int y) {
        float dx = x + 0.5f - kC, dy = y + 0.5f - kC;
        float r = std::sqrt(dx * dx + dy * dy) / kC;
        float a = std::atan2(dy, dx);
        float h = 0.0f;
        h += 0.6f * smoothstep(0.70f, 0.73f, r) * (1.0f - smoothstep(0.97f, 1.0f, r));
        h += 0.25f * std::cos((r - 0.76f) * 90.0f) * smoothstep(0.72f, 0.74f, r) *
             (1.0f - smoothstep(0.80f, 0.82f, r));
        // Flutes between the rivet circle and the outer lip.
        float flute = 0.5f + 0.5f * std::cos(a * 48.0f);
        h += 0.18f * flute * smoothstep(0.84f, 0.86f, r) * (1.0f - smoothstep(0.93f, 0.95f, r));
        // Twenty-four rivets on the circle r = 0.895.
        float sector = kTau / 24.0f;
        float am = a - sector * std::round(a / sector);
        float rx = r * std::cos(am) - 0.895f, ry = r * std::sin(am);
        float rv = std::sqrt(rx * rx + ry * ry) / 0.028f;
        if (rv < 1.0f) h = std::max(h, 0.55f + 0.35f * std::sqrt(1.0f - rv * rv));
        return h;
    });
    Field light = emboss(height, -0.6f, -0.8f, 0.5f, 40.0f);
    const Ramp brass{{0.0f, rgb(0x1A0E06)},
                     {0.35f, rgb(0x5A3A14)},
                     {0.6f, rgb(0xB08434)},
                     {0.85f, rgb(0xF0D27A)},
                     {1.0f, rgb(0xFFF6D0)}};
    Field grain = noise_tile(kS, kS, 32, 0x5BE6u, Fbm{4, 2, 0.5f});
    Image img = make_image(kS, kS, [&](int x, int y) {
        float dx = x + 0.5f - kC, dy = y + 0.5f - kC;
        float r = std::sqrt(dx * dx + dy * dy) / kC;
        float a = std::atan2(dy, dx);
        float l = light.at(x, y);
        float g = grain.at(x, y);
        if (r < 0.70f) {
            // Smoked glass behind the mirror, with a faint violet swirl.
            float sw = fbm(r * 3.0f + a * 0.3f, a * 1.5f, 0x5E1Fu, Fbm{4, 2, 0.5f});
            return mix(rgb(0x0A0814), rgb(0x2A1840), 0.5f + 0.5f * sw) * (0.6f + 0.4f * r);
        }
        float metal = std::clamp(0.25f + 0.9f * (l - 0.3f) + 0.1f * (g - 0.5f), 0.0f, 1.0f);
        Color c = brass.at(metal);
        // Cyan inlay between the inner moulding and the rivets, as if lit from inside.
        float inlay = std::exp(-std::pow((r - 0.835f) / 0.008f, 2.0f));
        c = c + rgb(0x40F0FF) * (inlay * 0.9f);
        if (r > 1.0f) c = mix(rgb(0x2A1A0A), rgb(0x0C0804), std::min(1.0f, (r - 1.0f) * 3.0f));
        return c;
    });
    clamp01(img);
    return img;
}

// ---------------------------------------------------------------------------------------
// ss071: the nebula sky around the whole set, 512 x 256 latitude-longitude, seamless in
// longitude, calm towards the poles (where the sphere's triangles pinch).
// ---------------------------------------------------------------------------------------

Image nebula_sky() {
    constexpr int kW = 512, kH = 256;
    Image img = make_image(kW, kH, [](int x, int y) {
        const float lon = (x + 0.5f) / kW * kTau;
        const float lat = ((y + 0.5f) / kH - 0.5f) * kPi;  // -pi/2 at the top row
        // Sample the noise on the unit sphere so the map has no seam and no pole pinch.
        const float cx = std::cos(lat) * std::cos(lon), cy = std::sin(lat),
                    cz = std::cos(lat) * std::sin(lon);
        const float n1 = fbm3(cx * 1.6f + 3.0f, cy * 1.6f, cz * 1.6f, 0x5EB1u, Fbm{6, 2, 0.55f});
        const float n2 = fbm3(cx * 3.1f, cy * 3.1f - 7.0f, cz * 3.1f, 0x5EB2u, Fbm{5, 2, 0.5f});
        const float n3 =
            fbm3(cx * 0.8f - 2.0f, cy * 0.8f + 1.0f, cz * 0.8f, 0x5EB3u, Fbm{3, 2, 0.5f});
        // Glowing gas everywhere, thickest in a band that winds around the equator.
        const float band = std::exp(-std::pow((cy - 0.3f * n3) / 0.5f, 2.0f));
        const float gas = smoothstep(-0.25f, 0.45f, n1 + 0.35f * band - 0.2f);
        const float dust = smoothstep(0.05f, 0.45f, n2);
        Color c = mix(rgb(0x04030C), rgb(0x100C2E), 0.5f + 0.5f * n3);
        c = c + mix(rgb(0x8A22A8), rgb(0x1E9CC0), smoothstep(-0.3f, 0.4f, n2)) * (gas * 1.1f);
        c = c + rgb(0xFF5AA0) * (std::pow(gas, 4.0f) * 0.8f);
        c = c * (1.0f - 0.5f * dust * gas);
        return c;
    });
    // Stars, a few with soft halos; positions wrap across the seam.
    Rng rng(seed_from("tessel/textures/ss071.pcx/stars"));
    for (int i = 0; i < 900; ++i) {
        const float x = rng.uniform(0.0f, kW);
        const float y = rng.uniform(8.0f, kH - 8.0f);
        const float b = std::pow(rng.uniform(), 5.0f);
        const Color tint = mix(rgb(0xA8C4FF), rgb(0xFFE6C0), rng.uniform());
        const int r = b > 0.4f ? 3 : 1;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int px = (static_cast<int>(x) + dx + kW) % kW, py = static_cast<int>(y) + dy;
                const float d2 =
                    (px + 0.5f - x) * (px + 0.5f - x) + (py + 0.5f - y) * (py + 0.5f - y);
                const float k = std::exp(-d2 * (b > 0.4f ? 0.9f : 2.5f));
                img.at(px, py) = img.at(px, py) + tint * ((0.12f + 1.2f * b) * k);
            }
    }
    clamp01(img);
    return img;
}

// ---------------------------------------------------------------------------------------
// Lens flare elements and particle glows: additive pictures on pure black.
// ---------------------------------------------------------------------------------------

Image main_flare() {
    constexpr int kS = 128;
    Field core = glow_blob(kS, 6.0f);
    Field halo = glow_blob(kS, 2.2f);
    Field rays = glow_rays(kS, 14, 1.2f, 0xF1A2u);
    Field ring = glow_ring(kS, 0.62f, 0.05f);
    Image img(kS, kS);
    for (size_t i = 0; i < img.px.size(); ++i) {
        Color c = rgb(0xFFFFFF) * (core.v[i] * 1.4f) + rgb(0xFFC080) * (halo.v[i] * 0.45f) +
                  rgb(0xFFE8C8) * (rays.v[i] * 0.8f) + rgb(0x8CB4FF) * (ring.v[i] * 0.25f);
        img.px[i] = c;
    }
    clamp01(img);
    return img;
}

enum class Shape { Disc, Ring, Hexagon, Blob };

struct FlareElement {
    int size;  // even, pixels
    Shape shape;
    uint32_t colour;
    float strength;
};

// flare01, then flare03..flare15 (flare02 is the main glow): a thin ring beyond the light,
// then discs, rings and hexagon ghosts along the axis through the screen centre.
const FlareElement kElements[14] = {
    {48, Shape::Ring, 0x8CC8FF, 0.55f},     // 01
    {40, Shape::Hexagon, 0x50FFB4, 0.35f},  // 03
    {24, Shape::Disc, 0xFFB050, 0.45f},     // 04
    {16, Shape::Blob, 0xFFE0A0, 0.8f},      // 05
    {64, Shape::Hexagon, 0x6070FF, 0.22f},  // 06
    {20, Shape::Disc, 0xFF60C0, 0.4f},      // 07
    {32, Shape::Ring, 0xFFA060, 0.45f},     // 08
    {56, Shape::Disc, 0x40A0FF, 0.18f},     // 09
    {28, Shape::Hexagon, 0xC070FF, 0.35f},  // 10
    {18, Shape::Blob, 0x80FFE0, 0.6f},      // 11
    {80, Shape::Ring, 0xFF7090, 0.3f},      // 12
    {44, Shape::Disc, 0xFFD060, 0.2f},      // 13
    {96, Shape::Hexagon, 0x3C64FF, 0.14f},  // 14
    {72, Shape::Ring, 0x70E0FF, 0.35f},     // 15
};

Image flare_element(const FlareElement& e) {
    Field f;
    switch (e.shape) {
        case Shape::Disc:
            f = glow_disc(e.size, 0.78f, 0.12f);
            break;
        case Shape::Ring:
            f = glow_ring(e.size, 0.72f, 0.08f);
            break;
        case Shape::Hexagon:
            f = glow_polygon(e.size, 6, 0.8f, 0.1f, 0.26f);
            break;
        case Shape::Blob:
            f = glow_blob(e.size, 2.5f);
            break;
    }
    // Brighter towards the rim, like a real ghost of the iris.
    Field rim = glow_ring(e.size, 0.8f, 0.12f);
    Image img(e.size, e.size);
    for (size_t i = 0; i < img.px.size(); ++i) {
        const float v = std::min(1.0f, f.v[i] * e.strength + rim.v[i] * e.strength * 0.6f);
        img.px[i] = rgb(e.colour) * (v * 1.6f);
    }
    clamp01(img);
    return img;
}

// A particle: a hot white core inside a coloured glow, 96 x 96 with the glow reaching
// close to the border (the sprites cost their whole square, drawn up to 760 at a time).
Image particle_glow(uint32_t colour) {
    constexpr int kS = 96;
    Field glow = glow_blob(kS, 1.5f);
    Field core = glow_blob(kS, 6.5f);
    Image img(kS, kS);
    for (size_t i = 0; i < img.px.size(); ++i)
        img.px[i] = rgb(colour) * (glow.v[i] * 1.1f) + rgb(0xFFFFFF) * (core.v[i] * 0.9f);
    clamp01(img);
    return img;
}

Bytes phong_table() {
    Bytes b(65536);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float dx = x + 0.5f - 128.0f, dy = y + 0.5f - 128.0f;
            const float r = std::sqrt(dx * dx + dy * dy) / 128.0f;
            b[static_cast<size_t>(y) * 256 + x] = to_byte(std::pow(std::max(0.0f, 1.0f - r), 4.0f));
        }
    return b;
}

void make_mirrors_art(ContentOut& out) {
    out.file("tessel/textures/vatten.pcx", encode_pcx24(water_map()));
    out.file("tessel/textures/spegel.pcx", encode_pcx24(disc_frame()));
    out.file("tessel/textures/ss071.pcx", encode_pcx24(nebula_sky()));
    out.file("tessel/zoom/flare02.pcx", encode_pcx24(main_flare()));
    for (int k = 0; k < 14; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "tessel/zoom/flare%02d.pcx", k == 0 ? 1 : k + 2);
        out.file(name, encode_pcx24(flare_element(kElements[k])));
    }
    out.file("tessel/128x128/gold.pcx", encode_pcx24(particle_glow(0xFFB030)));
    out.file("tessel/128x128/blue.pcx", encode_pcx24(particle_glow(0x3C8CFF)));
    out.file("tessel/128x128/red.pcx", encode_pcx24(particle_glow(0xFF3828)));
    out.file("tessel/128x128/purple.pcx", encode_pcx24(particle_glow(0xB040FF)));
    out.file("tessel/128x128/green.pcx", encode_pcx24(particle_glow(0x40FF78)));
    out.file("tessel/128x128/white.pcx", encode_pcx24(tint(glow_blob(128, 2.0f), rgb(0xFFFFFF))));
    out.file("tessel/phong.bin", phong_table());
}

}  // namespace

void content_mirrors_art(ContentOut& out) {
    make_mirrors_art(out);
}
