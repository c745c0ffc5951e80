// galaxy art: the opening's star flare ("galaxy/gflare2.jpg", a warm core in a blue halo
// on black), the wide background ("galaxy/galaxybg.jpg", 640 x 240 of deep space with
// nebulae that pans from its right half to its left) and the two group logos
// ("galaxy/ostrak.pcx" 320 x 100, "galaxy/harrow.pcx" 320 x 64). The logos are keyed on
// red 0; their antialiased edges and glows are pre-mixed with the background pixels they
// are pasted over (at (0, 20) and (0, 160) of the background's left half), so the wipe
// and the paste show no fringe.
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kBgW = 640, kBgH = 240;
constexpr int kUpperY = 20, kLowerY = 160;  // where the logos are pasted

// Deep space: an indigo base, two nebula bands (magenta and teal) shaped by domain-warped
// fBm with ridged filaments, dark dust lanes, and stars of three sizes.
Image background() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("galaxy/galaxybg.jpg"));
    Image img = make_image(kBgW, kBgH, [&](int x, int y) {
        const float fx = x / 160.0f, fy = y / 160.0f;
        // Domain warp for swirling clouds.
        const float wx = fbm(fx * 0.9f, fy * 0.9f, seed ^ 0x11u, Fbm{4, 2, 0.5f});
        const float wy = fbm(fx * 0.9f + 5.2f, fy * 0.9f + 1.3f, seed ^ 0x22u, Fbm{4, 2, 0.5f});
        const float qx = fx + 0.55f * wx, qy = fy + 0.55f * wy;
        const float cloud = fbm(qx * 1.6f, qy * 1.6f, seed ^ 0x33u, Fbm{6, 2, 0.52f}) * 0.5f + 0.5f;
        const float fil = ridged(qx * 2.4f, qy * 2.4f, seed ^ 0x44u, Fbm{5, 2, 0.5f});
        const float dust = fbm(fx * 2.2f + 9.0f, fy * 2.2f, seed ^ 0x55u, Fbm{5, 2, 0.55f});

        // A magenta band sweeping down from the right and a teal glow on the left.
        const float band_m = std::exp(-std::pow((y - (70.0f + 0.20f * (x - 320))) / 95.0f, 2.0f));
        const float band_t = std::exp(-std::pow((y - (175.0f - 0.12f * x)) / 100.0f, 2.0f));
        const float right = smoothstep(80.0f, 560.0f, static_cast<float>(x));

        Color c = mix(rgb(0x04030E), rgb(0x0C0A2A), y / 240.0f);
        const float m = std::pow(smoothstep(0.22f, 0.85f, cloud), 1.3f) * band_m;
        const float t = std::pow(smoothstep(0.25f, 0.9f, cloud), 1.3f) * band_t;
        const float glow_m = 0.45f + 0.55f * right, glow_t = 1.0f - 0.6f * right;
        c = c + rgb(0.62f, 0.12f, 0.48f) * (m * glow_m);
        c = c + rgb(0.26f, 0.10f, 0.55f) * (m * (1.0f - m) * 0.8f);
        c = c + rgb(0.04f, 0.36f, 0.46f) * (t * glow_t);
        c = c + rgb(1.0f, 0.55f, 0.85f) * (std::pow(fil, 5.0f) * m * 0.55f * glow_m);
        c = c + rgb(0.45f, 0.85f, 0.95f) * (std::pow(fil, 5.0f) * t * 0.45f * glow_t);
        // Dust lanes dim everything, the clouds most.
        c = c *
            (1.0f - 0.7f * smoothstep(0.1f, 0.6f, dust) * std::min(1.0f, 0.4f + 2.0f * (m + t)));
        return c;
    });

    // Stars: many faint points, some medium with a soft halo, a few bright with spikes.
    Rng rng(seed_from("galaxy/galaxybg.jpg/stars"));
    auto splat = [&](float sx, float sy, float radius, Color col) {
        const int r = static_cast<int>(std::ceil(radius * 3.0f));
        for (int y = static_cast<int>(sy) - r; y <= static_cast<int>(sy) + r; ++y)
            for (int x = static_cast<int>(sx) - r; x <= static_cast<int>(sx) + r; ++x) {
                if (x < 0 || y < 0 || x >= kBgW || y >= kBgH) continue;
                const float dx = x + 0.5f - sx, dy = y + 0.5f - sy;
                const float e = std::exp(-(dx * dx + dy * dy) / (2.0f * radius * radius));
                img.at(x, y) = img.at(x, y) + col * e;
            }
    };
    for (int i = 0; i < 900; ++i) {
        const float x = rng.uniform(0.0f, kBgW), y = rng.uniform(0.0f, kBgH);
        const float b = std::pow(rng.uniform(), 6.0f);
        const Color tint = mix(rgb(0xA8C4FF), rgb(0xFFE2C0), rng.uniform());
        splat(x, y, 0.42f + 0.45f * b, tint * (0.10f + 1.2f * b));
    }
    for (int i = 0; i < 9; ++i) {
        const float x = rng.uniform(8.0f, kBgW - 8.0f), y = rng.uniform(6.0f, kBgH - 6.0f);
        const Color tint = mix(rgb(0xB0C8FF), rgb(0xFFD8B0), rng.uniform());
        splat(x, y, 1.1f, tint * 1.3f);
        splat(x, y, 4.0f, tint * 0.10f);
        for (int k = 1; k < 9; ++k) {  // four-point spikes
            const float a = 0.5f * (1.0f - k / 9.0f);
            for (auto [dx, dy] : {std::pair{k, 0}, {-k, 0}, {0, k}, {0, -k}}) {
                const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
                if (px >= 0 && py >= 0 && px < kBgW && py < kBgH)
                    img.at(px, py) = img.at(px, py) + tint * (a * a);
            }
        }
    }
    clamp01(img);
    return img;
}

// The star sprite: a small warm core inside a faint blue halo, exactly black at the rim.
// Up to a hundred of these overlap in the middle of the edge-on disc, so each adds little:
// the core peaks at half of full light and the halo at a fifth (in blue), which keeps the
// sum below white over most of the disc while single stars and the arms still show.
Image star_flare() {
    constexpr int kS = 64;
    return make_image(kS, kS, [](int x, int y) {
        const float dx = (x + 0.5f - kS / 2.0f) / (kS / 2.0f - 1.0f);
        const float dy = (y + 0.5f - kS / 2.0f) / (kS / 2.0f - 1.0f);
        const float r = std::sqrt(dx * dx + dy * dy);
        const float window = r >= 1.0f ? 0.0f : std::pow(1.0f - r * r, 2.0f);
        const float core = std::exp(-r * r / 0.02f);
        const float halo = std::exp(-r * r / 0.16f);
        Color c = rgb(0.50f, 0.44f, 0.38f) * core + rgb(0.08f, 0.10f, 0.22f) * halo;
        return c * window;
    });
}

// A logo of the given size: the lettering mask is filled with a vertical ramp, rimmed,
// given an outer glow of glow_colour, and everything is pre-mixed over `under` (the
// background rows the logo is pasted over). Pixels the logo does not touch are exactly
// black (the red-0 key); every other pixel keeps red >= 1.
Bytes logo(const Image& under, const Lettering& word, const Ramp& fill, Color rim_colour,
           Color glow_colour, float glow_radius) {
    const int w = under.w, h = under.h;
    const Field& m = word.mask;
    const int ox = (w - m.w) / 2, oy = (h - m.h) / 2;
    Field mask(w, h), glow(w, h), rim(w, h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const int px = ox + x, py = oy + y;
            if (px >= 0 && py >= 0 && px < w && py < h) mask.at(px, py) = m.at(x, y);
        }
    rim = dilate(mask, 1.3f);
    glow = dilate(mask, 2.0f);
    blur(glow, glow_radius, Edge::Black);
    for (float& v : glow.v) v = std::min(1.0f, v * 1.4f);

    Image out = under;
    paint(out, glow, 0, 0, glow_colour, Blend::Screen, 0.9f);
    paint(out, rim, 0, 0, rim_colour, Blend::Over, 1.0f);
    Image filled(w, h, Color{0, 0, 0, 0});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) filled.at(x, y) = fill.at(static_cast<float>(y) / (h - 1));
    // The fill through the letter mask.
    for (int i = 0; i < w * h; ++i) {
        const float a = mask.v[i];
        out.px[i] = mix(out.px[i], filled.px[i], a);
    }
    // A soft top-left highlight inside the letters.
    Field hi = mask;
    blur(hi, 1.0f, Edge::Black);
    Field lit = emboss(hi, -0.6f, -1.0f, 0.7f, 5.0f);
    for (int i = 0; i < w * h; ++i) {
        const float v = std::max(0.0f, lit.v[i] - 0.72f) * 2.2f * mask.v[i];
        out.px[i] = out.px[i] + rgb(1, 1, 1) * v;
    }
    clamp01(out);
    // Keyed output: untouched pixels become pure black, touched ones keep some red.
    for (int i = 0; i < w * h; ++i) {
        const float touch = std::max({glow.v[i], rim.v[i], mask.v[i]});
        if (touch < 0.03f) {
            out.px[i] = rgb(0, 0, 0);
        } else if (out.px[i].r < 1.0f / 255.0f) {
            out.px[i].r = 1.0f / 255.0f;
        }
    }
    return encode_pcx24(out);
}

// Largest size (in steps of 2 px) at which text fits the width.
float fit_size(const std::string& text, TextStyle style, int width, float start) {
    for (float s = start; s > 8.0f; s -= 2.0f) {
        style.size = s;
        if (text_extent(text, style).first <= width) return s;
    }
    return 8.0f;
}

void make_galaxy(ContentOut& out) {
    const Image bg = background();
    out.file("galaxy/galaxybg.jpg", encode_jpeg(bg, 92));
    out.file("galaxy/gflare2.jpg", encode_jpeg(star_flare(), 95));

    // Upper logo: the group's name in wide chrome capitals with a violet glow.
    {
        TextStyle st;
        st.face = Face::SansBold;
        st.tracking = 6.0f;
        st.size = fit_size("OSTRAK", st, 292, 84.0f);
        const Lettering word = letter("OSTRAK", st, 2);
        const Ramp chrome{{0.00f, rgb(0xF4F8FF)}, {0.30f, rgb(0xB9D2FF)}, {0.48f, rgb(0x5C6FC4)},
                          {0.52f, rgb(0x2A1850)}, {0.62f, rgb(0x8A3C9A)}, {0.85f, rgb(0xF08AC8)},
                          {1.00f, rgb(0xFFE0F0)}};
        out.file("galaxy/ostrak.pcx", logo(crop(bg, 0, kUpperY, 320, 100), word, chrome,
                                           rgb(0x0A0614), rgb(0x9A4CFF), 5.0f));
    }
    // Lower logo: the partner group in spaced serif capitals, copper and gold.
    {
        TextStyle st;
        st.face = Face::SerifBold;
        st.tracking = 9.0f;
        st.size = fit_size("HARROW", st, 280, 46.0f);
        const Lettering word = letter("HARROW", st, 2);
        const Ramp gold{{0.00f, rgb(0xFFF4C8)},
                        {0.35f, rgb(0xF2B860)},
                        {0.50f, rgb(0x7A3A12)},
                        {0.58f, rgb(0xB0602A)},
                        {1.00f, rgb(0xFFD890)}};
        out.file("galaxy/harrow.pcx", logo(crop(bg, 0, kLowerY, 320, 64), word, gold, rgb(0x120804),
                                           rgb(0xFF7A30), 4.0f));
    }
}

}  // namespace

void content_galaxy_art(ContentOut& out) {
    make_galaxy(out);
}
