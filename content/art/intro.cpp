// intro art: the pictures of the intro. "intro/getmet.gif" (320 x 240: a planet rising
// under a new sun, seen from orbit, with the group's "presents"), its light map
// "intro/clmap1.scx" (bright at the sun, so the light spreads from there along the limb),
// "intro/ringbild.pcx" (320 x 240: a machine panel around a great ringed porthole, with four
// dark lamp sockets), the four lit lamps "intro/l1.pcx" .. "intro/l4.pcx" (the panel's
// socket blocks with a glowing bulb, so they blend in seamlessly), the product logo
// "intro/tarnwick.tga" (320 x 240, glowing letters on the red-0 key, the red byte carrying
// the glow) and the two small pictures the intro loads without drawing.
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kW = 320, kH = 240;
constexpr float kPi = 3.14159265f;

// Lamp blocks (top-left corners, 16 x 16) and their bulb colours.
struct LampSpot {
    int x, y;
    Color bulb;
};
const LampSpot kLamps[4] = {{26, 218, rgb(0xFF3A28)},
                            {41, 218, rgb(0xFFB020)},
                            {56, 218, rgb(0x40FF70)},
                            {61, 113, rgb(0x40D8FF)}};

// ---------------------------------------------------------------------------------------
// ringbild: the machine panel
// ---------------------------------------------------------------------------------------

constexpr float kRingX = 160.0f, kRingY = 120.0f;

// Height profile of the ring structure at radius r (pixels) and angle a: a raised outer
// bezel, grooved bands, two energy gaps and a sunken well. Returns height 0..1.
float ring_height(float r, float a) {
    if (r > 114.0f) return 0.0f;
    if (r > 100.0f) return 0.75f + 0.25f * std::sin((r - 100.0f) / 14.0f * kPi);  // bezel
    if (r > 38.0f) {
        const float groove = 0.5f + 0.5f * std::cos(r * 2.0f * kPi / 6.0f);
        float h = 0.35f + 0.12f * groove;
        // Six struts across the grooved bands.
        const float strut = std::fabs(std::remainder(a, kPi / 3.0f));
        if (strut * r < 3.5f) h = 0.62f;
        return h;
    }
    return 0.05f;  // the well
}

Image ringbild() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("intro/ringbild.pcx"));
    // Heights for the emboss lighting: the panel at 0.2 with seams, the ring above it.
    Field height = make_field(kW, kH, [&](int x, int y) {
        const float dx = x + 0.5f - kRingX, dy = y + 0.5f - kRingY;
        const float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
        float h = 0.2f;
        if ((x % 80) == 0 || y == 60 || y == 180) h = 0.12f;  // panel seams
        const float ring = ring_height(r, a);
        if (ring > 0.0f) h = ring;
        return h;
    });
    for (const LampSpot& l : kLamps) {  // socket recesses
        for (int y = l.y; y < l.y + 16; ++y)
            for (int x = l.x; x < l.x + 16; ++x) {
                const float dx = x + 0.5f - (l.x + 8.0f), dy = y + 0.5f - (l.y + 8.0f);
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d < 7.5f) height.at(x, y) = d < 5.5f ? 0.1f : 0.8f;
            }
    }
    Field soft = height;
    blur(soft, 0.8f);
    const Field lit = emboss(soft, -0.7f, -1.0f, 0.55f, 30.0f);

    Image img = make_image(kW, kH, [&](int x, int y) {
        const float dx = x + 0.5f - kRingX, dy = y + 0.5f - kRingY;
        const float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
        // Brushed gunmetal: noise stretched along x, darker toward the bottom.
        const float brush = value_noise(x / 40.0f, y * 1.3f, seed, 0, 0) * 0.5f + 0.5f;
        const float grime = fbm(x / 50.0f, y / 50.0f, seed ^ 0x9Au, Fbm{4, 2, 0.5f}) * 0.5f + 0.5f;
        Color base = mix(rgb(0x1C2230), rgb(0x10131C), y / 240.0f);
        base = base * (0.85f + 0.25f * brush) * (0.8f + 0.3f * grime);
        if (r < 114.0f) {
            // Ring metal with an anisotropic sheen that turns with the angle.
            const float sheen = std::pow(0.5f + 0.5f * std::cos(2.0f * (a + 0.8f)), 6.0f);
            base = mix(rgb(0x252B3C), rgb(0x3A4258), 0.4f) * (0.8f + 0.5f * sheen);
            if (r <= 38.0f) {
                // The well: deep blue, a glowing core where the zoom will fly in.
                const float t = r / 38.0f;
                base = mix(rgb(0x0C3C70), rgb(0x02040C), std::pow(t, 0.6f));
                base = base + rgb(0.55f, 0.85f, 1.0f) * std::exp(-r * r / 30.0f);
            }
        }
        const float light = lit.at(x, y);
        Color c = base * (0.35f + 0.9f * light);
        // Energy gaps between the bands.
        for (float gap : {60.0f, 84.0f}) {
            const float e = std::exp(-std::pow((r - gap) / 1.2f, 2.0f));
            const float pulse = 0.75f + 0.25f * std::sin(a * 6.0f);
            c = c + rgb(0.15f, 0.6f, 1.0f) * (e * 0.9f * pulse) +
                rgb(0.05f, 0.25f, 0.5f) * (std::exp(-std::fabs(r - gap) / 5.0f) * 0.25f);
        }
        return c;
    });
    // Bolts around the bezel and along the seams.
    auto bolt = [&](float bx, float by) {
        for (int y = static_cast<int>(by) - 3; y <= static_cast<int>(by) + 3; ++y)
            for (int x = static_cast<int>(bx) - 3; x <= static_cast<int>(bx) + 3; ++x) {
                if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
                const float dx = x + 0.5f - bx, dy = y + 0.5f - by;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d > 2.4f) continue;
                const float shade = std::clamp(0.6f - 0.35f * (dx + dy) / 2.4f, 0.1f, 1.0f);
                img.at(x, y) = mix(img.at(x, y), rgb(0x8890A8) * shade, std::min(1.0f, 2.4f - d));
            }
    };
    for (int k = 0; k < 16; ++k) {
        const float a = k * 2.0f * kPi / 16.0f + kPi / 16.0f;
        bolt(kRingX + 107.0f * std::cos(a), kRingY + 107.0f * std::sin(a));
    }
    for (int x = 8; x < kW; x += 40) {
        if (std::fabs(x - kRingX) < 118.0f) continue;
        bolt(x + 0.5f, 56.5f);
        bolt(x + 0.5f, 184.5f);
    }
    // The sockets: dark glass in a steel bezel, faintly tinted by the bulb's colour.
    for (const LampSpot& l : kLamps) {
        for (int y = l.y; y < l.y + 16; ++y)
            for (int x = l.x; x < l.x + 16; ++x) {
                const float dx = x + 0.5f - (l.x + 8.0f), dy = y + 0.5f - (l.y + 8.0f);
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d < 5.5f) {
                    Color glass = l.bulb * 0.10f + rgb(0x050608);
                    if (std::sqrt((dx + 2) * (dx + 2) + (dy + 2) * (dy + 2)) < 1.3f)
                        glass = glass + rgb(0.35f, 0.35f, 0.4f);
                    img.at(x, y) = glass;
                }
            }
    }
    // Engraved labels beside the lamp row and under the left lamp.
    TextStyle st;
    st.face = Face::SansBold;
    st.size = 8.0f;
    st.tracking = 1.0f;
    st.hinted = true;
    auto engrave = [&](const char* text, int x, int y) {
        Lettering t = letter(text, st, 1);
        paint(img, t.mask, x + 1, y + 1 - t.baseline_y, rgb(0x4A5268), Blend::Over, 0.8f);
        paint(img, t.mask, x, y - t.baseline_y, rgb(0x05060A), Blend::Over, 0.9f);
    };
    engrave("PWR  SYNC  CORE", 78, 230);
    engrave("TW-320", 270, 230);
    clamp01(img);
    return img;
}

// A lit lamp: the panel's own socket block with a glowing bulb that fades to nothing at
// the block's edge, so the blend with the unlit panel shows no square.
Image lamp(const Image& panel, const LampSpot& l) {
    Image img = crop(panel, l.x, l.y, 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float dx = x + 0.5f - 8.0f, dy = y + 0.5f - 8.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float core = std::exp(-d * d / 6.0f);
            const float halo = std::max(0.0f, 1.0f - d / 8.0f);
            Color c = img.at(x, y);
            if (d < 5.5f) c = l.bulb * (0.55f + 0.45f * std::exp(-d * d / 10.0f));
            c = c + rgb(1, 1, 1) * (core * 0.8f) + l.bulb * (halo * halo * 0.6f);
            img.at(x, y) = c;
        }
    clamp01(img);
    return img;
}

// ---------------------------------------------------------------------------------------
// getmet: planet rise
// ---------------------------------------------------------------------------------------

constexpr float kSunX = 206.0f, kSunY = 150.0f;
constexpr float kPlanetX = 160.0f, kPlanetY = 900.0f, kPlanetR = 752.0f;

Image getmet() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("intro/getmet.gif"));
    Image img = make_image(kW, kH, [&](int x, int y) {
        const float px = x + 0.5f, py = y + 0.5f;
        const float dx = px - kPlanetX, dy = py - kPlanetY;
        const float pr = std::sqrt(dx * dx + dy * dy);
        const float sx = px - kSunX, sy = py - kSunY;
        const float sd = std::sqrt(sx * sx + sy * sy);
        Color c;
        if (pr > kPlanetR) {
            // Space: blue-black, a faint violet nebula high on the left.
            const float n = fbm(px / 90.0f, py / 90.0f, seed, Fbm{5, 2, 0.5f}) * 0.5f + 0.5f;
            c = mix(rgb(0x010208), rgb(0x0A0C24), py / 240.0f);
            c = c + rgb(0.22f, 0.08f, 0.30f) * (std::pow(n, 3.0f) * smoothstep(260.0f, 0.0f, px) *
                                                smoothstep(160.0f, 0.0f, py));
            // Atmosphere above the limb: a thin bright arc, warm near the sun.
            const float above = pr - kPlanetR;
            const float warm = std::exp(-std::fabs(px - kSunX) / 60.0f);
            const Color air = mix(rgb(0x3A8CFF), rgb(0xFFB870), warm);
            c = c + air * (std::exp(-above / 2.5f) * (0.35f + 0.65f * warm)) +
                air * (std::exp(-above / 14.0f) * 0.25f * (0.4f + 0.6f * warm));
        } else {
            // The planet: cloud bands on an ocean, lit from the sun on the limb.
            const float depth = kPlanetR - pr;
            const float lon = std::atan2(dx, -dy) * 400.0f;
            const float cloud =
                fbm(lon / 40.0f, depth / 12.0f + lon / 200.0f, seed ^ 0x5u, Fbm{6, 2, 0.55f}) *
                    0.5f +
                0.5f;
            const float swirl = ridged(lon / 30.0f, depth / 9.0f, seed ^ 0x6u, Fbm{4, 2, 0.5f});
            const float day = std::exp(-std::fabs(px - kSunX) / 110.0f) * std::exp(-depth / 45.0f);
            Color ocean = mix(rgb(0x020716), rgb(0x0A2850), day);
            Color cl = mix(rgb(0x10141E), rgb(0xF0E0D0), day) * smoothstep(0.45f, 0.8f, cloud) *
                       (0.8f + 0.4f * swirl);
            c = ocean + cl;
            // City lights on the night side.
            const float lights =
                std::pow(std::max(0.0f, value_noise(lon / 2.5f, depth / 1.2f, seed ^ 0x7u)), 8.0f);
            c = c + rgb(1.0f, 0.75f, 0.35f) *
                        (lights * (1.0f - day) * 1.5f * smoothstep(0.55f, 0.4f, cloud));
            // Limb glow inside the edge.
            c = c + rgb(0.25f, 0.55f, 1.0f) * (std::exp(-depth / 3.0f) * 0.5f);
        }
        // The sun behind the limb: glow and a starburst.
        const float glow = std::exp(-sd / 9.0f) * 1.6f + std::exp(-sd / 40.0f) * 0.35f;
        c = c + rgb(1.0f, 0.88f, 0.7f) * glow;
        return c;
    });
    // Rays and lens ghosts along the line from the sun through the centre.
    Field rays = glow_rays(160, 12, 18.0f, static_cast<uint32_t>(seed_from("getmet/rays")));
    paint(img, rays, static_cast<int>(kSunX) - 80, static_cast<int>(kSunY) - 80, rgb(0xFFE8C8),
          Blend::Add, 0.55f);
    const float gx = 160.0f - kSunX, gy = 120.0f - kSunY;
    const struct {
        float t, size;
        uint32_t colour;
        float strength;
    } ghosts[] = {{0.6f, 26, 0x40A0FF, 0.18f},
                  {1.3f, 14, 0x70FF90, 0.2f},
                  {1.9f, 44, 0xB060FF, 0.12f},
                  {2.4f, 10, 0xFFA040, 0.3f}};
    for (const auto& g : ghosts) {
        const int size = static_cast<int>(g.size * 2);
        Field disc = glow_disc(size, 0.9f, 0.35f);
        paint(img, disc, static_cast<int>(kSunX + gx * g.t) - size / 2,
              static_cast<int>(kSunY + gy * g.t) - size / 2, rgb(g.colour), Blend::Add, g.strength);
    }
    // Stars in the sky only.
    Rng rng(seed_from("intro/getmet.gif/stars"));
    for (int i = 0; i < 260; ++i) {
        const int x = rng.range(0, kW - 1), y = rng.range(0, 170);
        const float dx = x - kPlanetX, dy = y - kPlanetY;
        if (std::sqrt(dx * dx + dy * dy) < kPlanetR + 4) continue;
        const float b = 0.15f + 0.85f * std::pow(rng.uniform(), 3.0f);
        img.at(x, y) = img.at(x, y) + mix(rgb(0xA0B8FF), rgb(0xFFF0D8), rng.uniform()) * b;
    }
    // "OSTRAK presents", small and spaced, high in the dark sky.
    TextStyle st;
    st.face = Face::SerifBold;
    st.size = 15.0f;
    st.tracking = 6.0f;
    Lettering name = letter("OSTRAK", st, 6);
    Field halo = name.mask;
    blur(halo, 3.0f, Edge::Black);
    const int nx = 34, ny = 46 - name.baseline_y;
    paint(img, halo, nx, ny, rgb(0x5080FF), Blend::Add, 0.5f);
    paint(img, name.mask, nx, ny, rgb(0xE8F0FF));
    TextStyle sub;
    sub.face = Face::SerifBoldItalic;
    sub.size = 11.0f;
    sub.tracking = 2.0f;
    Lettering pres = letter("presents", sub, 2);
    paint(img, pres.mask, nx + 40, 64 - pres.baseline_y, rgb(0xA8B4D8));
    clamp01(img);
    return img;
}

// The light map: 255 at the sun, falling with the distance and spreading along the
// planet's limb, roughened by clouds. Values <= 130 stay dark until the second reveal.
Field light_map() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("intro/clmap1.scx"));
    Field f = make_field(kW, kH, [&](int x, int y) {
        const float px = x + 0.5f, py = y + 0.5f;
        const float sd = std::sqrt((px - kSunX) * (px - kSunX) + (py - kSunY) * (py - kSunY));
        const float limb = std::fabs(
            std::sqrt((px - kPlanetX) * (px - kPlanetX) + (py - kPlanetY) * (py - kPlanetY)) -
            kPlanetR);
        const float n = fbm(px / 45.0f, py / 45.0f, seed, Fbm{5, 2, 0.55f});
        float v = 1.0f - sd / 330.0f;
        v = std::max(v, 0.92f - limb / 90.0f - std::fabs(px - kSunX) / 600.0f);
        v += 0.16f * n;
        return std::clamp(v, 0.0f, 1.0f);
    });
    return f;
}

// ---------------------------------------------------------------------------------------
// tarnwick.tga: the product logo
// ---------------------------------------------------------------------------------------

Image product_logo() {
    TextStyle st;
    st.face = Face::SerifBold;
    st.tracking = 3.0f;
    st.size = 60.0f;
    while (st.size > 20.0f && text_extent("TARNWICK", st).first > 296) st.size -= 1.0f;
    const Lettering word = letter("TARNWICK", st, 4);
    Field mask(kW, kH);
    const int ox = (kW - word.mask.w) / 2, oy = 104 - word.baseline_y;
    for (int y = 0; y < word.mask.h; ++y)
        for (int x = 0; x < word.mask.w; ++x) {
            const int px = ox + x, py = oy + y;
            if (px >= 0 && py >= 0 && px < kW && py < kH) mask.at(px, py) = word.mask.at(x, y);
        }
    TextStyle bys;
    bys.face = Face::SansBold;
    bys.size = 11.0f;
    bys.tracking = 7.0f;
    const Lettering by = letter("BY OSTRAK", bys, 2);
    Field by_mask(kW, kH);
    const int bx = (kW - by.mask.w) / 2, byy = 138 - by.baseline_y;
    for (int y = 0; y < by.mask.h; ++y)
        for (int x = 0; x < by.mask.w; ++x) by_mask.at(bx + x, byy + y) = by.mask.at(x, y);

    Field glow = dilate(mask, 2.0f);
    blur(glow, 6.0f, Edge::Black);
    Field wide = mask;
    blur(wide, 18.0f, Edge::Black);
    // Red carries the glow strength: white-hot letters, orange glow, all r >= g >= b.
    Image img(kW, kH, rgb(0, 0, 0));
    paint(img, wide, 0, 0, rgb(0xB04010), Blend::Add, 1.6f);
    paint(img, glow, 0, 0, rgb(0xFF7020), Blend::Add, 1.3f);
    const float top = static_cast<float>(oy + 4), bottom = static_cast<float>(oy + word.mask.h - 4);
    Ramp fire{{0.0f, rgb(0xFFFFFF)},
              {0.45f, rgb(0xFFF0C0)},
              {0.75f, rgb(0xFFB040)},
              {1.0f, rgb(0xFF6010)}};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float a = mask.at(x, y);
            if (a <= 0.0f) continue;
            const Color f = fire.at((y - top) / (bottom - top));
            img.at(x, y) = mix(img.at(x, y), f, a);
        }
    paint(img, by_mask, 0, 0, rgb(0xE0D8D0), Blend::Over, 1.0f);
    clamp01(img);
    for (Color& c : img.px) {
        // Keep red the largest channel so that red 0 (the key) only occurs on black.
        c.g = std::min(c.g, c.r);
        c.b = std::min(c.b, c.r);
        // The zoom copies every pixel with some red whole, so the far tail of the wide glow
        // (red below 16, too faint to read as light) would show as a dark box around the
        // word over the background: it becomes the key, pure black, instead.
        if (c.r < 15.5f / 255.0f) c = rgb(0, 0, 0);
    }
    return img;
}

// The two small pictures the intro loads and frees without drawing them.
Indexed small_picture(const char* name, bool pickle) {
    Image img = make_image(16, 16, [&](int x, int y) {
        if (pickle) {
            const float dx = (x + 0.5f - 8.0f) / 3.5f, dy = (y + 0.5f - 8.0f) / 7.0f;
            const float d = dx * dx + dy * dy;
            if (d > 1.0f) return rgb(0, 0, 0);
            return mix(rgb(0x6ABF40), rgb(0x2A5A18), d) *
                   (0.8f + 0.2f * value_noise(x * 0.9f, y * 0.9f, 7u));
        }
        return ((x / 2 + y / 3) % 3 == 0 && y % 4 != 3) ? rgb(0x8090A0) : rgb(0x101418);
    });
    (void)name;
    return quantise(img, 16);
}

void make_intro(ContentOut& out) {
    const Image panel = ringbild();
    out.file("intro/ringbild.pcx", encode_pcx24(panel));
    const char* lamp_names[4] = {"intro/l1.pcx", "intro/l2.pcx", "intro/l3.pcx", "intro/l4.pcx"};
    for (int i = 0; i < 4; ++i) out.file(lamp_names[i], encode_pcx24(lamp(panel, kLamps[i])));
    out.file("intro/getmet.gif", encode_gif(quantise(getmet(), 256, Dither::Ordered)));
    out.file("intro/clmap1.scx", encode_scx(light_map()));
    out.file("intro/tarnwick.tga", encode_tga24(product_logo()));
    out.file("intro/pickle.gif", encode_gif(small_picture("pickle", true)));
    out.file("intro/bgtext.gif", encode_gif(small_picture("bgtext", false)));
}

}  // namespace

void content_intro_art(ContentOut& out) {
    make_intro(out);
}
