// lobj art: the lamp's pictures. "lobj/envmap.jpg" (256 x 256) is the reflection map of
// the outer shell, addressed by the x and y of the shell's normals (u, v = 128 + 127 n):
// a polished bronze look with a gold horizon, a cool sky, a dark floor and soft studio
// lights. "lobj/ltex.pcx" (256 x 256) is the light-beam texture, added onto the picture:
// bright warm light at row 255 (the beam's base) fading to black at row 0 (its tip), with
// shimmering shafts across the columns. "lboj/shellenv.pcx" (64 x 64) is the small
// reflection picture the shell object names; the part never draws it.
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kS = 256;
constexpr float kPi = 3.14159265f;

Color clamped(Color c) {
    return rgb(std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f),
               std::clamp(c.b, 0.0f, 1.0f));
}

// The environment seen in direction (nx, ny, nz) with ny down the picture: sky above the
// horizon (ny < 0), floor below, lights as soft spots.
Color environment(float nx, float ny, float nz, uint32_t seed) {
    const float h = -ny;  // height above the horizon, -1..1
    Color sky = mix(rgb(0x6A4A2C), rgb(0x141A3A), smoothstep(0.0f, 0.8f, h));
    Color floor = mix(rgb(0x4A2A12), rgb(0x0E0704), smoothstep(0.0f, 0.7f, -h));
    Color c = h >= 0 ? sky : floor;
    // The gold horizon band, brightest facing the viewer.
    c = c + rgb(0xFFC46A) * (0.9f * std::exp(-h * h * 60.0f) * (0.55f + 0.45f * nz));
    // Clouds of reflected haze in the sky.
    if (h > 0) {
        const float n = fbm(nx * 3.0f + 7.0f, h * 5.0f, seed, Fbm{4, 2, 0.5f});
        c = c + rgb(0x3A3050) * (0.5f * smoothstep(0.0f, 0.6f, n) * smoothstep(0.05f, 0.4f, h));
    }
    // Studio lights: a large warm key light up left, a cool rim light right, a small
    // hot spot near the top.
    auto spot = [&](float lx, float ly, float size) {
        const float dx = nx - lx, dy = ny - ly;
        return std::exp(-(dx * dx + dy * dy) / (size * size));
    };
    c = c + rgb(0xFFE6B0) * (1.1f * spot(-0.45f, -0.45f, 0.22f));
    c = c + rgb(0x9FC4FF) * (0.6f * spot(0.62f, -0.15f, 0.16f));
    c = c + rgb(0xFFFFFF) * (0.9f * spot(0.15f, -0.78f, 0.07f));
    // Bronze tint over everything.
    return c * rgb(1.0f, 0.88f, 0.7f);
}

Image env_map(int size) {
    const uint32_t seed = static_cast<uint32_t>(seed_from("lobj/envmap.jpg"));
    return make_image(size, size, [&](int x, int y) {
        float nx = ((x + 0.5f) * kS / size - 128.0f) / 127.0f;
        float ny = ((y + 0.5f) * kS / size - 128.0f) / 127.0f;
        const float r = std::sqrt(nx * nx + ny * ny);
        if (r > 1.0f) nx /= r, ny /= r;  // outside the disc: continue the rim
        const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
        Color c = environment(nx, ny, nz, seed);
        // Fresnel-like darkening toward the rim of the disc keeps the outline readable.
        return clamped(c * (0.75f + 0.25f * nz));
    });
}

// Beam texture: brightness t^2 along the beam (row 255 = base), times a column profile of
// soft shafts and a few thin bright streaks; black at row 0 so the tip adds nothing.
Image beam_texture() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("lobj/ltex.pcx"));
    // Column profile: rays of light on a dim glow. The beam maps columns l - 32 .. l + 32
    // onto its far end and only column l onto its base, so these columns fan out into rays.
    float column[kS];
    for (int x = 0; x < kS; ++x) {
        const float u = x / static_cast<float>(kS);
        const float shafts = 0.5f + 0.5f * fbm(u * 16.0f, 0.5f, seed, Fbm{3, 2, 0.6f}, 16, 0);
        const float streak = std::pow(0.5f + 0.5f * std::sin(u * 2.0f * kPi * 29.0f + 1.3f), 16.0f);
        column[x] = 0.2f + 0.9f * std::pow(shafts, 3.0f) + 0.6f * streak;
    }
    return make_image(kS, kS, [&](int x, int y) {
        const float t = y / static_cast<float>(kS - 1);  // 0 at the tip, 1 at the base
        const float along = t * t;
        // Colour: near-white gold at the base, orange toward the tip.
        Color hue = mix(rgb(0xFF5A08), rgb(0xFFD27A), t);
        // A slow ripple along the beam so the sheets do not look flat.
        const float ripple = 0.85f + 0.15f * std::sin(t * 18.0f + x * 0.05f);
        Color c = hue * (0.5f * along * column[x] * ripple);
        if (y == 0) c = rgb(0x000000);
        return clamped(c);
    });
}

void make_lobj_art(ContentOut& out) {
    out.file("lobj/envmap.jpg", encode_jpeg(env_map(kS), 92));
    out.file("lobj/ltex.pcx", encode_pcx24(beam_texture()));
    out.file("lboj/shellenv.pcx", encode_pcx24(env_map(64)));
}

}  // namespace

void content_lobj_art(ContentOut& out) {
    make_lobj_art(out);
}
