// twkicon: draws the program's icon for desktops, a 256 x 256 PNG: a violet nebula glow
// with a ring and rays around a metallic serif T, from the same toolkit that draws the
// show's pictures. Deterministic: equal builds give equal files.
//
//   twkicon OUT.png
#include <cstdio>
#include <string>
#include <vector>

#include "content/toolkit/toolkit.h"
#include "formats/png.h"

namespace {

constexpr int kSize = 256;

// The icon in Pixmap byte order (byte 0 red), opaque.
std::vector<uint32_t> draw_icon() {
    using namespace tk;
    Image img(kSize, kSize, rgb(0x07040f));
    const uint32_t seed = static_cast<uint32_t>(seed_from("tarnwick icon"));
    // Nebula: fractal noise through a violet ramp, brightest towards the centre.
    const Field centre = radial_distance(kSize, kSize, kSize / 2.0f, kSize / 2.0f, kSize / 2.0f);
    const Fbm f{};
    const Field cloud = make_field(kSize, kSize, [&](int x, int y) {
        const float n = 0.5f + 0.5f * fbm(x / 64.0f, y / 64.0f, seed, f);
        const float r = centre.at(x, y);
        return n * (1.0f - smoothstep(0.2f, 1.0f, r));
    });
    const Ramp violet{{0.0f, rgb(0x07040f)},
                      {0.4f, rgb(0x2a1050)},
                      {0.75f, rgb(0x7a34b0)},
                      {1.0f, rgb(0xe0b0ff)}};
    composite(img, colorize(cloud, violet), 0, 0, Blend::Screen);
    paint(img, glow_rays(kSize, 12, 6.0f, seed), 0, 0, rgb(0xb070ff), Blend::Add, 0.35f);
    paint(img, glow_ring(kSize, 0.78f, 0.06f), 0, 0, rgb(0xc890ff), Blend::Add, 0.8f);
    // The letter: a soft glow, then the metal.
    TextStyle style;
    style.face = Face::SerifBold;
    style.size = 190.0f;
    const Lettering t = letter("T", style, 12);
    Field halo = t.mask;
    blur(halo, 8.0f);
    const int lx = (kSize - t.mask.w) / 2, ly = (kSize - t.mask.h) / 2 + 6;
    paint(img, halo, lx, ly, rgb(0xa050ff), Blend::Add, 0.9f);
    const Ramp metal{{0.0f, rgb(0xffffff)},
                     {0.45f, rgb(0xd8c8f0)},
                     {0.55f, rgb(0x8a70b0)},
                     {1.0f, rgb(0xf0e0ff)}};
    paint_ramp(img, t.mask, lx, ly, metal);
    vignette(img, 0.35f);
    clamp01(img);

    std::vector<uint32_t> pixels(kSize * kSize);
    for (int i = 0; i < kSize * kSize; ++i) {
        const Color& c = img.px[static_cast<size_t>(i)];
        pixels[static_cast<size_t>(i)] =
            to_byte(c.r) | (to_byte(c.g) << 8) | (uint32_t{to_byte(c.b)} << 16) | 0xFF000000u;
    }
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: twkicon OUT.png\n", stderr);
        return 2;
    }
    const std::vector<uint32_t> pixels = draw_icon();
    const std::string why = write_png_file(argv[1], pixels.data(), kSize, kSize);
    if (!why.empty()) {
        std::fprintf(stderr, "twkicon: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
