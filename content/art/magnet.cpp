// magnet art: "magnet/rost.pcx", the seamless 256 x 256 rust swirled by the magnets — pitted
// orange and crimson corrosion over grey iron, scaly flakes, verdigris blooms and a few
// bright scratches of bare metal — and "magnet/spikenv.pcx", the small chrome reflection
// picture the spiky object names (loaded with the object, never drawn).
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kTile = 256;

Image rust_tile() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("magnet/rost.pcx"));
    // Large blotches decide where the rust has eaten through; fine noise gives grain.
    Field blotch = noise_tile(kTile, kTile, 3, seed, Fbm{6, 2, 0.55f});
    Field grain = noise_tile(kTile, kTile, 32, seed ^ 0x9E37u, Fbm{3, 2, 0.5f});
    Field patina = noise_tile(kTile, kTile, 5, seed ^ 0x7F4Au, Fbm{5, 2, 0.6f});
    // Scales: cellular flakes (periodic), with dark cracks along the cell borders.
    Field flakes = make_field(kTile, kTile, [&](int x, int y) {
        const float fx = (x + 0.5f) * 12.0f / kTile, fy = (y + 0.5f) * 12.0f / kTile;
        return cellular(fx, fy, seed ^ 0x33u, 12, 12);
    });
    // Pits: small dark dents.
    Field pits = make_field(kTile, kTile, [&](int x, int y) {
        const float fx = (x + 0.5f) * 40.0f / kTile, fy = (y + 0.5f) * 40.0f / kTile;
        return cellular(fx, fy, seed ^ 0x1234u, 40, 40);
    });
    Field relief = make_field(kTile, kTile, [&](int x, int y) {
        return 0.6f * blotch.at(x, y) + 0.25f * flakes.at(x, y) + 0.15f * grain.at(x, y);
    });
    Field light = emboss(relief, -0.6f, -0.8f, 0.9f, 24.0f, true);

    static const Ramp iron{{0.0f, rgb(0x3A3440)}, {0.6f, rgb(0x5E5A6C)}, {1.0f, rgb(0x8A8698)}};
    static const Ramp rust{{0.00f, rgb(0x3A0E08)},
                           {0.30f, rgb(0x8A2410)},
                           {0.55f, rgb(0xC8501A)},
                           {0.80f, rgb(0xE88A2C)},
                           {1.00f, rgb(0xF6C060)}};
    static const Ramp verdigris{
        {0.0f, rgb(0x0E4A48)}, {0.6f, rgb(0x2E9C8A)}, {1.0f, rgb(0x8EE6C8)}};

    return make_image(kTile, kTile, [&](int x, int y) {
        const float b = blotch.at(x, y), g = grain.at(x, y);
        const float eaten = smoothstep(0.30f, 0.55f, b);  // 0 bare iron, 1 thick rust
        Color c = mix(iron.at(g), rust.at(std::clamp(b * 0.9f + 0.25f * g, 0.0f, 1.0f)), eaten);
        // Flake borders crack darker; their middles lift a little.
        const float f = flakes.at(x, y);
        c = c * (0.55f + 0.5f * smoothstep(0.05f, 0.35f, f) * eaten + 0.5f * (1.0f - eaten));
        // Verdigris blooms where the patina noise peaks, only on the rust.
        const float p = smoothstep(0.62f, 0.82f, patina.at(x, y)) * eaten;
        c = mix(c, verdigris.at(std::clamp(g * 1.2f, 0.0f, 1.0f)), p * 0.85f);
        // Pits.
        const float pit =
            (1.0f - smoothstep(0.0f, 0.16f, pits.at(x, y))) * smoothstep(0.4f, 0.7f, g);
        c = c * (1.0f - 0.5f * pit * eaten);
        // Relief lighting.
        c = c * (0.55f + 0.7f * light.at(x, y));
        return c;
    });
}

// Bright scratches of bare metal: a few straight strokes that wrap around the tile.
void scratches(Image& img) {
    Rng rng(seed_from("magnet/rost.pcx/scratches"));
    for (int i = 0; i < 9; ++i) {
        const float x0 = rng.uniform(0.0f, kTile), y0 = rng.uniform(0.0f, kTile);
        const float angle = rng.uniform(0.0f, 3.14159265f);
        const float len = rng.uniform(30.0f, 90.0f);
        const float dx = std::cos(angle), dy = std::sin(angle);
        const float strength = rng.uniform(0.25f, 0.6f);
        for (float t = 0; t < len; t += 0.5f) {
            const float fade = std::sin(3.14159265f * t / len);
            const int x = (static_cast<int>(std::floor(x0 + dx * t)) % kTile + kTile) % kTile;
            const int y = (static_cast<int>(std::floor(y0 + dy * t)) % kTile + kTile) % kTile;
            Color& c = img.at(x, y);
            c = mix(c, rgb(0xD8D2CC), 0.5f * fade * strength) + rgb(0x201810) * (fade * strength);
        }
    }
}

Image chrome_ball(int size) {
    static const Ramp sky{{0.0f, rgb(0x0A0C20)},
                          {0.45f, rgb(0x3A4A8A)},
                          {0.5f, rgb(0xE0C0A0)},
                          {0.56f, rgb(0x402018)},
                          {1.0f, rgb(0x100808)}};
    return make_image(size, size, [&](int x, int y) {
        const float t = (y + 0.5f) / size;
        const float dx = (x + 0.5f) / size - 0.35f, dy = t - 0.3f;
        return sky.at(t) + rgb(0xFFFFFF) * (std::exp(-(dx * dx + dy * dy) * 60.0f) * 0.8f);
    });
}

void make_magnet(ContentOut& out) {
    Image rust = rust_tile();
    scratches(rust);
    clamp01(rust);
    out.file("magnet/rost.pcx", encode_pcx24(rust));
    Image ball = chrome_ball(64);
    clamp01(ball);
    out.file("magnet/spikenv.pcx", encode_pcx24(ball));
}

}  // namespace

void content_magnet_art(ContentOut& out) {
    make_magnet(out);
}
