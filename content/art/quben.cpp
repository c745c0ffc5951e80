// quben art: "qube/flare2.gif", the 256 x 256 corner flare (a white-hot core in a blue
// halo with a faint rainbow ring and thin rays, on black), and "qube/envmap.jpg", the
// 256 x 256 map of every cube face. Its middle 192 x 192 is replaced by the previous frame
// while the show runs, so only the 32-pixel border is seen: it is designed as the frame of
// a mirror — bevelled dark chrome lit by a neon band whose colour runs around the face,
// rivets in the corners and a glowing inner lip.
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kSize = 256;
constexpr float kPi = 3.14159265358979f;

Image corner_flare() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("qube/flare2.gif"));
    Field core = glow_blob(kSize, 9.0f);
    Field halo = glow_blob(kSize, 2.4f);
    Field ring = glow_ring(kSize, 0.62f, 0.05f);
    Field rays = glow_rays(kSize, 14, 1.6f, seed);
    Image img(kSize, kSize, rgb(0x000000));
    composite(img, tint(halo, rgb(0x2A4CC8)), 0, 0, Blend::Add, 0.75f);
    composite(img, tint(core, rgb(0xFFF4E0)), 0, 0, Blend::Add, 1.6f);
    composite(img, tint(rays, rgb(0x9CC8FF)), 0, 0, Blend::Add, 0.55f);
    // The ring shifts hue around its circumference.
    Image rainbow = make_image(kSize, kSize, [&](int x, int y) {
        const float a = std::atan2(y + 0.5f - kSize / 2.0f, x + 0.5f - kSize / 2.0f);
        return hsv(a / (2.0f * kPi) + 0.5f, 0.7f, 1.0f) * ring.at(x, y);
    });
    composite(img, rainbow, 0, 0, Blend::Add, 0.35f);
    clamp01(img);
    fade_border(img, 2);
    return img;
}

// Distance (in pixels) from the square's outer edge, and which side is nearest.
float edge_distance(float x, float y) {
    return std::min(std::min(x, kSize - x), std::min(y, kSize - y));
}

Image mirror_frame() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("qube/envmap.jpg"));
    constexpr float kBorder = 32.0f;
    // A height profile across the frame: an outer bevel, a flat with engraved lines, a
    // raised neon channel and an inner lip falling to the mirror.
    Field height = make_field(kSize, kSize, [&](int x, int y) {
        const float d = edge_distance(x + 0.5f, y + 0.5f);
        if (d >= kBorder) return 0.0f;
        float h = smoothstep(0.0f, 6.0f, d);                                       // outer bevel
        h += 0.35f * (smoothstep(14.0f, 16.0f, d) - smoothstep(22.0f, 24.0f, d));  // channel
        h -= 0.8f * smoothstep(27.0f, 32.0f, d);                                   // inner lip
        h += 0.04f * fbm(x / 9.0f, y / 9.0f, seed, Fbm{3, 2, 0.5f});               // cast texture
        return h;
    });
    Field light = emboss(height, -0.7f, -0.7f, 0.6f, 20.0f);
    static const Ramp metal{
        {0.0f, rgb(0x0A0A12)}, {0.5f, rgb(0x3A3C52)}, {0.8f, rgb(0x8A90B0)}, {1.0f, rgb(0xF0F2FF)}};
    Image img = make_image(kSize, kSize, [&](int x, int y) {
        const float fx = x + 0.5f, fy = y + 0.5f;
        const float d = edge_distance(fx, fy);
        if (d >= kBorder) {
            // The mirror itself (overwritten in the show): a deep violet glass.
            const float r = std::hypot(fx - 128.0f, fy - 128.0f) / 128.0f;
            return mix(rgb(0x2A1850), rgb(0x08041A), std::min(1.0f, r));
        }
        Color c = metal.at(std::clamp(light.at(x, y) * 0.9f, 0.0f, 1.0f));
        // The neon band in the channel, its hue running around the face.
        const float angle = std::atan2(fy - 128.0f, fx - 128.0f) / (2.0f * kPi) + 0.5f;
        const Color neon = hsv(0.55f + 0.45f * std::sin(angle * 2.0f * kPi), 0.85f, 1.0f);
        const float band = std::exp(-std::pow((d - 19.0f) / 2.2f, 2.0f));
        const float bloom = std::exp(-std::pow((d - 19.0f) / 6.0f, 2.0f));
        c = c * (1.0f - 0.6f * band) + neon * (band * 1.1f + bloom * 0.35f);
        // Glowing inner lip.
        const float lip = std::exp(-std::pow((d - 31.0f) / 1.5f, 2.0f));
        c = c + rgb(0xFFD8A0) * (lip * 0.6f);
        // Engraved lines on the flat.
        const float engr = std::exp(-std::pow((d - 10.0f) / 0.6f, 2.0f));
        c = c * (1.0f - 0.5f * engr);
        return c;
    });
    // Rivets in the four corners of the border.
    for (float cx : {16.0f, kSize - 16.0f}) {
        for (float cy : {16.0f, kSize - 16.0f}) {
            for (int y = static_cast<int>(cy) - 8; y < static_cast<int>(cy) + 8; ++y) {
                for (int x = static_cast<int>(cx) - 8; x < static_cast<int>(cx) + 8; ++x) {
                    const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                    const float r = std::sqrt(dx * dx + dy * dy) / 6.0f;
                    if (r >= 1.0f) continue;
                    const float z = std::sqrt(1.0f - r * r);
                    const float lit = std::max(0.0f, (-dx - dy) / 6.0f * 0.6f + z * 0.6f);
                    Color& p = img.at(x, y);
                    p = mix(p, rgb(0x5A5E78) * (0.4f + lit) + rgb(0xFFFFFF) * std::pow(lit, 6.0f),
                            smoothstep(1.0f, 0.85f, r));
                }
            }
        }
    }
    clamp01(img);
    return img;
}

void make_quben(ContentOut& out) {
    out.file("qube/flare2.gif", encode_gif(quantise(corner_flare(), 256)));
    out.file("qube/envmap.jpg", encode_jpeg(mirror_frame(), 94));
}

}  // namespace

void content_quben_art(ContentOut& out) {
    make_quben(out);
}
