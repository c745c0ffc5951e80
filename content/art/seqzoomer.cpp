// seqzoomer art: the three nested pictures of the zoom and the three drifting flares.
// The zoom shows each 400 x 400 picture in polar form (radius 0..199 around its centre,
// stretched logarithmically), its centre touching the next picture's rim, so every
// picture is built in rings and spokes around a centre that reads as a way through:
// "seqzoom/p1.jpg" an eye's iris whose pupil opens onto "seqzoom/p2.jpg", a rose window
// of stained glass whose dark heart opens onto "seqzoom/lastpic.pcx", a blazing star
// (its white-hot core also hides the zoom's unwritten centre at the end). The flares
// "seqzoom/flares/flare1.gif" .. "flare3.gif" are 256 x 256 glows on black: a warm blob,
// a cyan lens ring and a violet star with rays.
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kS = 400;  // picture side
constexpr float kC = 200.0f;
constexpr float kPi = 3.14159265f;

struct Polar {
    float r, a;  // radius in pixels, angle in radians (-pi..pi)
};
Polar polar(int x, int y) {
    const float dx = x + 0.5f - kC, dy = y + 0.5f - kC;
    return {std::sqrt(dx * dx + dy * dy), std::atan2(dy, dx)};
}

// Noise along the angle that joins up at +-pi: the angle is taken as n cells round.
float angular_noise(float a, float r, int cells, float r_scale, uint32_t seed, int octaves = 5) {
    const float u = (a + kPi) / (2.0f * kPi) * cells;
    return fbm(u, r / r_scale, seed, Fbm{octaves, 2, 0.55f}, cells, 0);
}

// ---------------------------------------------------------------------------------------
// p1: the iris
// ---------------------------------------------------------------------------------------

Image iris() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("seqzoom/p1.jpg"));
    return make_image(kS, kS, [&](int x, int y) {
        const Polar p = polar(x, y);
        const float fibres = angular_noise(p.a, p.r, 96, 60.0f, seed) * 0.5f + 0.5f;
        const float fine = angular_noise(p.a, p.r, 256, 20.0f, seed ^ 0x3u, 3) * 0.5f + 0.5f;
        const float wobble = angular_noise(p.a, 0.0f, 12, 1.0f, seed ^ 0x9u, 3);
        const float collarette = 82.0f + 9.0f * wobble;
        Color c;
        if (p.r < 38.0f) {
            // The pupil: nearly black, a faint blue depth toward its edge.
            c = mix(rgb(0x000000), rgb(0x04101C), p.r / 38.0f);
        } else if (p.r < 176.0f) {
            const float t = (p.r - 38.0f) / 138.0f;
            const Color inner = mix(rgb(0xC06A18), rgb(0xF0B040), fibres);
            const Color outer = mix(rgb(0x0E5A48), rgb(0x3AB090), fibres);
            c = p.r < collarette ? inner : mix(outer, inner, std::exp(-(p.r - collarette) / 20.0f));
            c = c * (0.55f + 0.6f * fine);
            // Crypts: dark lacunae in the outer iris.
            const float crypt = angular_noise(p.a, p.r, 40, 14.0f, seed ^ 0x21u, 3);
            if (p.r > collarette + 6.0f) c = c * (1.0f - 0.6f * smoothstep(0.25f, 0.55f, crypt));
            // Collarette ridge and the dark rims.
            c = c + rgb(1.0f, 0.8f, 0.45f) *
                        (std::exp(-std::pow((p.r - collarette) / 2.5f, 2.0f)) * 0.5f);
            c = c * smoothstep(36.0f, 46.0f, p.r) * (1.0f - 0.8f * smoothstep(150.0f, 176.0f, p.r));
            c = c * (0.75f + 0.25f * t);
        } else {
            // Beyond the limbus: deep red-black with fine veins.
            const float veins = ridged(p.a * 20.0f, p.r / 8.0f, seed ^ 0x44u, Fbm{4, 2, 0.5f});
            c = rgb(0x0A0204) + rgb(0.6f, 0.05f, 0.08f) * (std::pow(veins, 8.0f) * 0.8f);
        }
        // A soft window reflection up and to the left.
        const float hx = x - 150.0f, hy = y - 140.0f;
        c = c + rgb(0.9f, 0.95f, 1.0f) * (std::exp(-(hx * hx + hy * hy) / 300.0f) * 0.55f);
        return c;
    });
}

// ---------------------------------------------------------------------------------------
// p2: the rose window
// ---------------------------------------------------------------------------------------

Image rose_window() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("seqzoom/p2.jpg"));
    // Bands of cells: inner and outer radius, petals round.
    struct Band {
        float r0, r1;
        int petals;
        float twist;
    };
    const Band bands[] = {{26, 58, 8, 0.0f},
                          {58, 92, 16, 0.5f},
                          {92, 128, 16, 0.0f},
                          {128, 160, 32, 0.5f},
                          {160, 184, 32, 0.0f}};
    const Color glass[] = {rgb(0xC0182A), rgb(0x1A40C8), rgb(0xE8A820),
                           rgb(0x18A060), rgb(0x7A28B0), rgb(0x20A0D0)};
    return make_image(kS, kS, [&](int x, int y) {
        const Polar p = polar(x, y);
        if (p.r < 22.0f) return mix(rgb(0x000000), rgb(0x140A06), p.r / 22.0f);  // the heart
        if (p.r >= 184.0f) {
            // Stone tracery: grey, weathered, with a carved ring.
            const float n = fbm(x / 9.0f, y / 9.0f, seed ^ 0x5u, Fbm{4, 2, 0.5f}) * 0.5f + 0.5f;
            const float ring = std::exp(-std::pow((p.r - 192.0f) / 2.0f, 2.0f));
            return rgb(0x2A2620) * (0.7f + 0.5f * n) + rgb(0x50483C) * (ring * 0.6f);
        }
        for (int b = 0; b < 5; ++b) {
            const Band& band = bands[b];
            if (p.r < band.r0 || p.r >= band.r1) continue;
            const float t = (p.r - band.r0) / (band.r1 - band.r0);
            const float cell = (p.a + kPi) / (2.0f * kPi) * band.petals + band.twist;
            const int index = static_cast<int>(std::floor(cell));
            const float f = cell - index;  // 0..1 across the petal
            // Petal outline: a pointed arch, narrowing toward the outer radius.
            const float half = 0.5f * (1.0f - 0.55f * t * t);
            const float across = std::fabs(f - 0.5f);
            const float lead_side = half - across;  // > 0 inside the petal
            const float lead_end = std::min(t, 1.0f - t) * (band.r1 - band.r0);
            const float edge = std::min(lead_side * (p.r * 2.0f * kPi / band.petals), lead_end);
            if (edge < 1.6f) return rgb(0x06060A);  // lead came
            const Color base = glass[(index + b * 3) % 6];
            const float grain = fbm(x / 5.0f, y / 5.0f, seed ^ (b * 77u + index), Fbm{3, 2, 0.5f});
            // Light through the glass: brightest in the middle of each pane.
            const float centre = smoothstep(1.6f, 9.0f, edge);
            Color c = base * (0.45f + 0.55f * centre) * (0.85f + 0.3f * grain);
            c = c + rgb(1.0f, 0.95f, 0.85f) * (std::pow(centre, 3.0f) * 0.25f);
            return c;
        }
        return rgb(0x06060A);
    });
}

// ---------------------------------------------------------------------------------------
// lastpic: the star
// ---------------------------------------------------------------------------------------

Image star() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("seqzoom/lastpic.pcx"));
    Image img = make_image(kS, kS, [&](int x, int y) {
        const Polar p = polar(x, y);
        const float streak = angular_noise(p.a, p.r, 48, 90.0f, seed, 4) * 0.5f + 0.5f;
        const float fine = angular_noise(p.a, p.r, 160, 25.0f, seed ^ 0x8u, 3) * 0.5f + 0.5f;
        Color c;
        if (p.r < 64.0f) {
            // Photosphere: white-hot core, granulated yellow to orange at the limb.
            const float gran = cellular(x / 6.0f, y / 6.0f, seed ^ 0x2u);
            const float t = p.r / 64.0f;
            c = mix(rgb(0xFFFFFF), mix(rgb(0xFFD060), rgb(0xFF7018), t * t),
                    smoothstep(0.2f, 1.0f, t));
            c = c * (0.85f + 0.3f * gran * t);
        } else {
            // Corona streamers and a nebula with stars beyond.
            const float d = p.r - 64.0f;
            const float corona = std::exp(-d / (22.0f + 40.0f * streak)) * (0.5f + 0.7f * fine);
            c = mix(rgb(0xFF4010), rgb(0x8020A0), smoothstep(0.0f, 110.0f, d)) * corona * 1.4f;
            const float neb =
                fbm(x / 60.0f, y / 60.0f, seed ^ 0x31u, Fbm{5, 2, 0.5f}) * 0.5f + 0.5f;
            c = c + mix(rgb(0x140620), rgb(0x301040), neb) * smoothstep(60.0f, 160.0f, d);
            c = c + rgb(1.0f, 0.6f, 0.3f) * (std::exp(-d / 8.0f) * 0.6f);  // limb glow
        }
        return c;
    });
    Rng rng(seed_from("seqzoom/lastpic.pcx/stars"));
    for (int i = 0; i < 300; ++i) {
        const int x = rng.range(0, kS - 1), y = rng.range(0, kS - 1);
        if (polar(x, y).r < 150.0f) continue;
        img.at(x, y) = img.at(x, y) + rgb(0.8f, 0.85f, 1.0f) * (0.3f + 0.7f * rng.uniform());
    }
    clamp01(img);
    return img;
}

// ---------------------------------------------------------------------------------------
// Flares: 256 x 256 glows, black at the border, quantised on a ramp through their colour.
// ---------------------------------------------------------------------------------------

// The shape's 1.0 reaches 52 % up the ramp: the flares are added four at a time over
// whole frames, so their cores stay short of white.
Bytes flare(const Field& shape, Color colour) {
    const Ramp ramp{{0.0f, rgb(0, 0, 0)}, {0.5f, colour * 0.8f}, {1.0f, rgb(1, 1, 1)}};
    Image img =
        make_image(shape.w, shape.h, [&](int x, int y) { return ramp.at(0.52f * shape.at(x, y)); });
    Indexed ix = remap(img, palette_from_ramp(ramp, 256), Dither::None);
    return encode_gif(ix);
}

void make_seqzoomer(ContentOut& out) {
    out.file("seqzoom/p1.jpg", encode_jpeg(iris(), 92));
    out.file("seqzoom/p2.jpg", encode_jpeg(rose_window(), 92));
    out.file("seqzoom/lastpic.pcx", encode_pcx24(star()));

    constexpr int kF = 256;
    Field warm = glow_blob(kF, 2.6f);
    Field core = glow_blob(kF, 9.0f);
    for (size_t i = 0; i < warm.v.size(); ++i)
        warm.v[i] = std::min(1.0f, 0.75f * warm.v[i] + 0.4f * core.v[i]);
    out.file("seqzoom/flares/flare1.gif", flare(warm, rgb(0xFF8A30)));

    Field ring = glow_ring(kF, 0.62f, 0.10f);
    Field dot = glow_blob(kF, 12.0f);
    Field haze = glow_blob(kF, 3.0f);
    for (size_t i = 0; i < ring.v.size(); ++i)
        ring.v[i] = std::min(1.0f, 0.7f * ring.v[i] + 0.6f * dot.v[i] + 0.15f * haze.v[i]);
    out.file("seqzoom/flares/flare2.gif", flare(ring, rgb(0x30C8FF)));

    Field rays = glow_rays(kF, 8, 14.0f, static_cast<uint32_t>(seed_from("flare3")));
    Field body = glow_blob(kF, 6.0f);
    Field bloom = glow_blob(kF, 2.2f);
    // A white-hot core: the diffuse cube draws this flare thousands of times at 8 to 40
    // pixels, where little but the core shows.
    Field hot = glow_blob(kF, 16.0f);
    for (size_t i = 0; i < rays.v.size(); ++i)
        rays.v[i] = std::min(1.0f, 0.65f * rays.v[i] + 0.7f * body.v[i] + 0.2f * bloom.v[i]) +
                    0.9f * hot.v[i];
    fade_border(rays, 2);
    out.file("seqzoom/flares/flare3.gif", flare(rays, rgb(0xB050FF)));
}

}  // namespace

void content_seqzoomer_art(ContentOut& out) {
    make_seqzoomer(out);
}
