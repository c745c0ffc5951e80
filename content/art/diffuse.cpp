// diffuse art: the background under the diffuse cube's cloud of flares, which the lobj
// part keeps drawing over ("diffuse/bgpic.pcx", 320 x 240): a dark, calm night-blue
// haze with faint veils of violet nebula, a dim glow where the cube turns and a little
// star dust, kept below a luma of about 30 nearly everywhere so that the lattice's
// flares (up to white at their cores) and the lamp's trails are the brightest things on
// screen.
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kW = 320, kH = 240;

Image background() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("diffuse/bgpic.pcx"));
    Image img = make_image(kW, kH, [&](int x, int y) {
        const float fx = x + 0.5f, fy = y + 0.5f;
        // Base: night blue, lighter toward the middle where the cube sits.
        const float dx = (fx - 160.0f) / 190.0f, dy = (fy - 120.0f) / 150.0f;
        const float r2 = dx * dx + dy * dy;
        Color c = mix(rgb(0x0B0E22), rgb(0x020309), std::min(1.0f, std::sqrt(r2)));
        // Two veils of nebula: a broad violet one and finer blue filaments.
        const float warp = fbm(fx / 120.0f, fy / 120.0f, seed ^ 0x51u, Fbm{3, 2, 0.5f});
        const float veil = fbm(fx / 90.0f + 0.8f * warp, fy / 70.0f, seed, Fbm{5, 2, 0.55f});
        const float fil =
            ridged(fx / 60.0f, fy / 45.0f + 0.6f * warp, seed ^ 0x77u, Fbm{4, 2, 0.5f});
        c = c + rgb(0x2A1240) * (0.35f * smoothstep(-0.1f, 0.6f, veil));
        c = c + rgb(0x10285A) * (0.22f * std::pow(fil, 3.0f));
        // A soft glow behind the cube.
        c = c + rgb(0x1A1030) * (0.3f * std::exp(-r2 * 5.0f));
        return c;
    });
    // Star dust: faint, a few a little brighter.
    Rng rng(seed_from("diffuse/bgpic.pcx/stars"));
    for (int i = 0; i < 260; ++i) {
        const int x = rng.range(0, kW - 1), y = rng.range(0, kH - 1);
        const float b = 0.06f + 0.2f * std::pow(rng.uniform(), 4.0f);
        img.at(x, y) = img.at(x, y) + mix(rgb(0x9DB4FF), rgb(0xFFE2C0), rng.uniform()) * b;
    }
    vignette(img, 0.45f);
    clamp01(img);
    return img;
}

void make_diffuse(ContentOut& out) {
    out.file("diffuse/bgpic.pcx", encode_pcx24(background()));
}

}  // namespace

void content_diffuse_art(ContentOut& out) {
    make_diffuse(out);
}
