// start-up art: the start picture under the progress bar ("loadpic.pcx": a mountain
// tarn at dusk with the title lettering, a dark shore holding the bar's slot) and the
// overlay sprite ("lillget1.tga": a koala's head on the pure-red transparency key).
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kW = 320, kH = 240;
constexpr int kHorizon = 152;  // the lake's far shore line (water surface starts here)
constexpr int kShore = 189;    // top of the near shore, on average

// The progress bar occupies rows 196-198, columns 110-206; the slot around it is a
// recessed plate of one flat colour so the bar's greys read on it.
constexpr int kBarTop = 196, kBarBottom = 198, kBarLeft = 110, kBarRight = 206;
const Color kPlate = rgb(0x07060B);

// Sky: night blue at the top through violet to an ember afterglow at the horizon, with a
// warm bloom where the sun went down (left of centre, behind the mountains).
Color sky_at(float x, float y) {
    static const Ramp ramp{{0.00f, rgb(0x04050F)}, {0.30f, rgb(0x0D0F2A)}, {0.55f, rgb(0x261A45)},
                           {0.75f, rgb(0x57284F)}, {0.90f, rgb(0xA2454A)}, {1.00f, rgb(0xE07A4E)}};
    float t = std::clamp(y / kHorizon, 0.0f, 1.0f);
    Color c = ramp.at(std::pow(t, 1.35f));
    float dx = (x - 118.0f) / 170.0f, dy = (y - kHorizon) / 70.0f;
    float bloom = std::exp(-(dx * dx + dy * dy) * 1.6f);
    return c + rgb(0.55f, 0.28f, 0.12f) * (bloom * 0.55f);
}

// Height (row) of a mountain ridge at column x: layer 0 is the farthest. Large smooth
// masses from fBm, sharpened a little by ridged noise; higher towards both sides, with a
// saddle left of the middle where the afterglow shows.
float ridge(int layer, float x) {
    uint32_t seed = 0x51A7u + 977u * static_cast<uint32_t>(layer);
    const float base[3] = {kHorizon - 4.0f, kHorizon + 0.0f, kHorizon + 2.0f};
    const float amp[3] = {78.0f, 52.0f, 24.0f};
    const float freq[3] = {1.0f / 150.0f, 1.0f / 105.0f, 1.0f / 60.0f};
    float f = fbm(x * freq[layer], 2.1f * layer + 0.4f, seed, Fbm{5, 2, 0.45f}) * 0.5f + 0.5f;
    float r = ridged(x * freq[layer] * 2.0f, 1.7f * layer, seed ^ 0xBEEFu, Fbm{3, 2, 0.4f});
    float side = std::fabs(x - 128.0f) / 190.0f;
    float shape = 0.35f + 0.65f * std::pow(std::min(side, 1.0f), 0.9f);
    return base[layer] - amp[layer] * (0.75f * f + 0.3f * r) * shape;
}

Image backdrop() {
    Image img = make_image(kW, kH, [](int x, int y) { return sky_at(x + 0.5f, y + 0.5f); });

    // Stars, fading into the afterglow.
    Rng rng(seed_from("loadpic.pcx/stars"));
    for (int i = 0; i < 230; ++i) {
        float x = rng.uniform(0.0f, kW), y = rng.uniform(0.0f, kHorizon * 0.78f);
        float b = std::pow(rng.uniform(), 3.0f) * (1.0f - y / (kHorizon * 0.82f));
        if (b < 0.02f) continue;
        Color tint = mix(rgb(0xBFD0FF), rgb(0xFFE8C8), rng.uniform());
        int ix = static_cast<int>(x), iy = static_cast<int>(y);
        img.at(ix, iy) = img.at(ix, iy) + tint * (0.35f + 0.9f * b);
        if (b > 0.35f) {  // the brightest get a little cross
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                int px = ix + dx, py = iy + dy;
                if (px >= 0 && px < kW && py >= 0)
                    img.at(px, py) = img.at(px, py) + tint * (0.3f * b);
            }
        }
    }

    // A thin crescent moon high on the right, with a faint halo.
    {
        const float mx = 262.0f, my = 30.0f, r = 7.0f;
        for (int y = 0; y < 70; ++y)
            for (int x = 200; x < kW; ++x) {
                float dx = x + 0.5f - mx, dy = y + 0.5f - my;
                float d = std::sqrt(dx * dx + dy * dy);
                float ex = x + 0.5f - (mx - 3.2f), ey = y + 0.5f - (my - 1.6f);
                float disc = std::clamp(r + 0.5f - d, 0.0f, 1.0f);
                float bite = std::clamp(r + 0.5f - std::sqrt(ex * ex + ey * ey), 0.0f, 1.0f);
                float crescent = disc * (1.0f - bite);
                float halo = std::exp(-d / 14.0f) * 0.10f;
                Color& c = img.at(x, y);
                c = c + rgb(0xFFF1D6) * (crescent * 0.9f) + rgb(0x8090C0) * halo;
            }
    }

    // Thin clouds lit from below near the horizon, darker wisps higher up.
    parallel_rows(kH, [&](int y) {
        if (y >= kHorizon) return;
        for (int x = 0; x < kW; ++x) {
            float n = fbm(x / 95.0f, y / 13.0f, 0xC10Du, Fbm{6, 2, 0.55f});
            float band = smoothstep(40.0f, 95.0f, y) * (1.0f - smoothstep(138.0f, 162.0f, y));
            float d = smoothstep(0.02f, 0.42f, n) * band;
            float t = std::clamp((y - 60.0f) / 100.0f, 0.0f, 1.0f);
            Color lit = mix(rgb(0x2A1C3C), rgb(0xD0705A), t * t);
            Color& c = img.at(x, y);
            c = mix(c, lit, d * 0.75f);
        }
    });

    // Mountains: three layers, the far ones hazed into the sky.
    const Color rock[3] = {rgb(0x3A2246), rgb(0x1D1228), rgb(0x0C0911)};
    for (int layer = 0; layer < 3; ++layer) {
        float haze = 0.16f - 0.07f * layer;
        parallel_rows(kH, [&](int y) {
            if (y >= kHorizon) return;
            for (int x = 0; x < kW; ++x) {
                float top = ridge(layer, x + 0.5f);
                float cover = std::clamp(y + 1.0f - top, 0.0f, 1.0f);
                if (cover <= 0) continue;
                // Snow-less ridges catch a little of the afterglow on their crests.
                float crest = std::exp(-(y - top) / 1.5f) * (layer == 0 ? 0.3f : 0.15f);
                // Slopes that face the afterglow (left of centre) catch a little of it.
                float slope = (ridge(layer, x + 6.5f) - ridge(layer, x - 5.5f)) / 12.0f;
                float facing = -slope * std::tanh((118.0f - x) / 30.0f) * 1.5f;
                float lit = std::clamp(facing, 0.0f, 1.0f) * (layer == 2 ? 0.0f : 0.3f) *
                            std::exp(-(y - top) / 9.0f);
                Color c =
                    mix(rock[layer], sky_at(x, y), haze) + rgb(0.5f, 0.22f, 0.14f) * (crest + lit);
                float grain = fbm(x / 6.0f, y / 6.0f, 0x20Cu + layer, Fbm{3, 2, 0.5f});
                c = c * (1.0f + 0.10f * grain);
                Color& d = img.at(x, y);
                d = mix(d, c, cover);
            }
        });
    }

    // The tarn: the scene above mirrored at the horizon, rippled and darkened.
    Image above = img;
    parallel_rows(kH, [&](int y) {
        if (y < kHorizon) return;
        float depth = static_cast<float>(y - kHorizon);
        for (int x = 0; x < kW; ++x) {
            float ripple = perlin(x / 22.0f, depth / 1.6f, 0x7A2Fu) * (0.6f + depth * 0.22f);
            float sy =
                kHorizon - 1.0f - depth * 1.15f + perlin(x / 9.0f, depth / 2.0f, 0x11u) * 0.8f;
            Color c = above.sample(x + 0.5f + ripple * 2.5f, std::max(0.5f, sy), false);
            float glint = std::max(0.0f, perlin(x / 5.0f, depth / 0.9f, 0x3Bu)) *
                          std::exp(-depth / 10.0f) * 0.25f;
            c = mix(c * 0.8f, rgb(0x0A0C1C), std::min(0.8f, depth / 48.0f)) +
                rgb(0.9f, 0.45f, 0.3f) * glint;
            img.at(x, y) = c;
        }
    });

    // Near shore: a dark bank with a ragged top edge and reeds, almost black below.
    parallel_rows(kH, [&](int y) {
        for (int x = 0; x < kW; ++x) {
            float edge = kShore - 3.0f -
                         6.0f * (fbm(x / 40.0f, 0.5f, 0x5E0Eu, Fbm{4, 2, 0.5f}) * 0.5f + 0.5f) +
                         5.0f * smoothstep(90.0f, 0.0f, std::min<float>(x, kW - x));
            float cover = std::clamp(y + 1.0f - edge, 0.0f, 1.0f);
            if (cover <= 0) continue;
            float fade = std::clamp((y - edge) / 10.0f, 0.0f, 1.0f);
            Color bank = mix(rgb(0x141019), kPlate, fade);
            Color& d = img.at(x, y);
            d = mix(d, bank, cover);
        }
    });
    // Pines on the near shore at both sides frame the view; their tips reach into the lake.
    Rng pines(seed_from("loadpic.pcx/pines"));
    Field trees(kW, kH);
    for (int i = 0; i < 34; ++i) {
        bool left = i % 2 == 0;
        float x0 = left ? pines.uniform(-6.0f, 78.0f) : pines.uniform(250.0f, 326.0f);
        float edge_dist = left ? x0 : kW - x0;  // taller towards the picture's edges
        float h = pines.uniform(14.0f, 22.0f) + 30.0f * std::max(0.0f, 1.0f - edge_dist / 80.0f);
        float w = h * pines.uniform(0.26f, 0.34f);
        float base = kShore + 1.0f;
        for (int y = static_cast<int>(base - h); y <= static_cast<int>(base); ++y) {
            if (y < 0 || y >= kH) continue;
            float t = (y + 0.5f - (base - h)) / h;  // 0 at the tip, 1 at the foot
            // Tiers: the half-width grows and steps back at each of five branch whorls.
            float tier = t * 5.0f - std::floor(t * 5.0f);
            float half = w * 0.5f * (0.15f + 0.85f * t) * (0.55f + 0.45f * tier);
            for (int x = static_cast<int>(x0 - half - 1); x <= static_cast<int>(x0 + half + 1);
                 ++x) {
                if (x < 0 || x >= kW) continue;
                float cover = std::clamp(half + 0.5f - std::fabs(x + 0.5f - x0), 0.0f, 1.0f);
                trees.at(x, y) = std::max(trees.at(x, y), cover);
            }
        }
    }
    paint(img, trees, 0, 0, rgb(0x09070C));
    return img;
}

// The recessed plate that holds the progress bar: one flat colour inside, a faint bevel
// outside rows 196-198 so it reads as a slot.
void bar_slot(Image& img) {
    const int x0 = kBarLeft - 4, x1 = kBarRight + 4, y0 = kBarTop - 3, y1 = kBarBottom + 3;
    for (int y = y0 - 1; y <= y1 + 1; ++y)
        for (int x = x0 - 1; x <= x1 + 1; ++x) {
            bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            Color c = kPlate;
            if (!inside) c = (y == y1 + 1 || x == x1 + 1) ? rgb(0x2A2230) : rgb(0x020204);
            img.at(x, y) = c;
        }
}

// The title: bright metal serif capitals with a dark rim, a warm glow and a shadow.
void title(Image& img) {
    TextStyle st;
    st.face = Face::SerifBold;
    st.size = 40.0f;
    st.tracking = 2.0f;
    Lettering word = letter("TARNWICK", st, 12);
    const Field& m = word.mask;
    int x = (kW - m.w) / 2, y = 74 - word.baseline_y;  // baseline on row 74

    Field glow = dilate(m, 2.0f);
    blur(glow, 7.0f, Edge::Black);
    paint(img, glow, x, y, rgb(0xE0703C), Blend::Add, 0.55f);

    Field shadow = m;
    blur(shadow, 2.0f, Edge::Black);
    paint(img, shadow, x + 2, y + 3, rgb(0x000000), Blend::Over, 0.8f);

    Field rim = dilate(m, 1.4f);
    paint(img, rim, x, y, rgb(0x140B10), Blend::Over, 1.0f);

    // Chrome: pale sky above a dark horizon line, warm reflected light below; the ramp
    // runs over the letters' own rows (the mask includes its padding).
    float top = static_cast<float>(12), bottom = static_cast<float>(m.h - 12);
    auto at = [&](float t) { return (top + t * (bottom - top)) / (m.h - 1); };
    Ramp chrome{{0.0f, rgb(0xFFFFFF)},      {at(0.05f), rgb(0xF4F0FF)}, {at(0.42f), rgb(0xA9B4D8)},
                {at(0.50f), rgb(0x3E3352)}, {at(0.56f), rgb(0x6A4050)}, {at(0.80f), rgb(0xE59A5E)},
                {at(1.0f), rgb(0xFFE1A8)},  {1.0f, rgb(0xFFE1A8)}};
    paint_ramp(img, m, x, y, chrome);

    // A soft highlight along the upper edges (emboss of the blurred mask).
    Field h = m;
    blur(h, 1.2f, Edge::Black);
    Field lit = emboss(h, -0.5f, -1.0f, 0.6f, 6.0f);
    for (float& v : lit.v) v = std::max(0.0f, v - 0.7f) * 2.5f;
    for (size_t i = 0; i < lit.v.size(); ++i) lit.v[i] *= m.v[i];
    paint(img, lit, x, y, rgb(0xFFFFFF), Blend::Add, 0.5f);

    // "by Ostrak", spaced small capitals, between two thin rules.
    TextStyle by;
    by.face = Face::SerifBoldItalic;
    by.size = 15.0f;
    by.tracking = 1.5f;
    Lettering sub = letter("by Ostrak", by, 4);
    int sx = (kW - sub.mask.w) / 2, sy = 96 - sub.baseline_y;
    Field sub_shadow = sub.mask;
    blur(sub_shadow, 1.0f, Edge::Black);
    paint(img, sub_shadow, sx + 1, sy + 1, rgb(0x000000), Blend::Over, 0.8f);
    paint(img, sub.mask, sx, sy, rgb(0xE8C9A0));
    int half = sub.mask.w / 2 - 2;
    for (int side = -1; side <= 1; side += 2) {
        for (int k = 0; k < 46; ++k) {
            int px = kW / 2 + side * (half + 6 + k);
            float a = 0.7f * (1.0f - k / 46.0f);
            Color& c = img.at(px, 91);
            c = mix(c, rgb(0xE8C9A0), a);
        }
    }
}

// A dim "loading" under the slot, in spaced small capitals.
void loading_caption(Image& img) {
    TextStyle st;
    st.face = Face::SansBold;
    st.size = 8.0f;
    st.tracking = 3.0f;
    st.hinted = true;
    Lettering cap = letter("LOADING", st, 1);
    int x = (kW - cap.mask.w) / 2, y = kBarBottom + 14 - cap.baseline_y;
    paint(img, cap.mask, x, y, rgb(0x5A4E66));
}

Image start_picture() {
    Image img = backdrop();
    title(img);
    vignette(img, 0.35f);
    bar_slot(img);  // after the vignette: the slot stays one flat colour
    loading_caption(img);
    clamp01(img);
    return img;
}

// The overlay sprite: a koala's head, 48 × 48, on pure red (the transparency key). Edge
// pixels are decided whole (covered or key), so no red fringe survives; the inside is
// 4 × 4 supersampled.
Image sprite() {
    constexpr int kS = 48, kSS = 4;
    auto ellipse = [](float x, float y, float cx, float cy, float rx, float ry) {
        float dx = (x - cx) / rx, dy = (y - cy) / ry;
        return std::sqrt(dx * dx + dy * dy) - 1.0f;  // < 0 inside (approximate)
    };
    // Colour of the head at a sample point, or alpha 0 outside the silhouette.
    auto shade = [&](float x, float y) -> Color {
        float head = ellipse(x, y, 24.0f, 27.5f, 15.5f, 14.0f);
        float ear_l = ellipse(x, y, 9.5f, 14.0f, 8.5f, 8.5f),
              ear_r = ellipse(x, y, 38.5f, 14.0f, 8.5f, 8.5f);
        float body = std::min({head, ear_l, ear_r});
        const float rim = 0.12f;  // outline thickness in units of the shapes' radii
        if (body > rim) return Color{0, 0, 0, 0};
        if (body > 0.0f) return rgb(0x121016);
        float light = 1.05f - 0.28f * (y - 12.0f) / 30.0f - 0.08f * (x - 24.0f) / 16.0f;
        Color c = rgb(0x8C8F9A) * light;
        float inner_l = ellipse(x, y, 10.5f, 15.0f, 5.0f, 5.0f),
              inner_r = ellipse(x, y, 37.5f, 15.0f, 5.0f, 5.0f);
        if (std::min(inner_l, inner_r) < 0 && head > 0.0f) c = rgb(0xE6DAD8);
        float chin = ellipse(x, y, 24.0f, 37.5f, 8.5f, 4.5f);
        if (chin < 0) c = mix(c, rgb(0xD8D8DE), 0.8f);
        if (std::fabs(head) < 0.06f && std::min(ear_l, ear_r) < 0) c = rgb(0x121016);  // ear seam
        for (float ex : {16.0f, 32.0f}) {
            float eye = ellipse(x, y, ex, 24.5f, 2.3f, 2.5f);
            if (eye < 0) c = rgb(0x0A0A0C);
            if (ellipse(x, y, ex - 0.8f, 23.6f, 0.8f, 0.8f) < 0) c = rgb(0xF0F0F4);
        }
        float nose = ellipse(x, y, 24.0f, 30.5f, 4.6f, 6.2f);
        if (nose < 0) {
            c = rgb(0x1C1820);
            if (ellipse(x, y, 22.6f, 28.0f, 1.2f, 1.8f) < 0) c = rgb(0x6A6470);
        }
        return c;
    };
    Image img(kS, kS, rgb(0xFF0000));
    for (int y = 0; y < kS; ++y)
        for (int x = 0; x < kS; ++x) {
            Color sum{0, 0, 0, 0};
            int covered = 0;
            for (int j = 0; j < kSS; ++j)
                for (int i = 0; i < kSS; ++i) {
                    Color c = shade(x + (i + 0.5f) / kSS, y + (j + 0.5f) / kSS);
                    if (c.a <= 0) continue;
                    sum = sum + c;
                    ++covered;
                }
            if (covered * 2 < kSS * kSS) continue;  // mostly outside: stays key colour
            Color c = sum * (1.0f / covered);
            // Keep visible red below 255 so nothing vanishes into the key.
            c.r = std::min(c.r, 250.0f / 255.0f);
            c.a = 1;
            img.at(x, y) = c;
        }
    return img;
}

void make_startup(ContentOut& out) {
    out.file("loadpic.pcx", encode_pcx24(start_picture()));
    out.file("lillget1.tga", encode_tga24(sprite()));
}

}  // namespace

void content_startup(ContentOut& out) {
    make_startup(out);
}
