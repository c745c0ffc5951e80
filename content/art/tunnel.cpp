// tunnel art: the three textures of the tunnel scene, 256 x 256 colour JPEGs that the scene
// maps whole onto its tube patches (u around the tube, v along it, v = 0 the top row). The
// hull plating ("3dscene/wall.jpg": riveted blue-steel plates with glowing seams), the ribs
// between sections ("ring.jpg": a heavy band with hazard chevrons and a magenta light
// strip) and the light panels that spiral along the flight ("panel.jpg": a luminous teal
// grid in a steel frame). The scene that names them is made in content/models/tunnel.cpp.
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr int kS = 256;

// Distance (pixels) from (x, y) to the nearest edge of the square [x0, x1) x [y0, y1),
// negative outside.
float inset(float x, float y, float x0, float y0, float x1, float y1) {
    return std::min(std::min(x - x0, x1 - x), std::min(y - y0, y1 - y));
}

// Hull plating: a 2 x 2 set of plates in a bevelled frame; the height field gives bevels,
// seams and rivets, the emboss lights them from the upper left.
Image wall() {
    Field height = make_field(kS, kS, [](int ix, int iy) {
        const float x = ix + 0.5f, y = iy + 0.5f;
        const float frame = smoothstep(2.0f, 9.0f, inset(x, y, 0, 0, kS, kS));
        float h = 0.35f + 0.4f * frame;
        // Seams between the four plates.
        const float sx = std::fabs(x - 128.0f), sy = std::fabs(y - 128.0f);
        const float seam = std::min(sx, sy);
        h -= 0.3f * (1.0f - smoothstep(1.0f, 4.0f, seam)) * frame;
        // Rivets along every plate edge, every 16 pixels.
        for (float cx : {14.0f, 114.0f, 142.0f, 242.0f}) {
            const float ry = std::fmod(y, 16.0f) - 8.0f, rx = x - cx;
            const float d = std::sqrt(rx * rx + ry * ry);
            if (d < 3.0f) h = std::max(h, 0.8f + 0.15f * std::sqrt(1.0f - d * d / 9.0f));
        }
        for (float cy : {14.0f, 114.0f, 142.0f, 242.0f}) {
            const float rx = std::fmod(x, 16.0f) - 8.0f, ry = y - cy;
            const float d = std::sqrt(rx * rx + ry * ry);
            if (d < 3.0f) h = std::max(h, 0.8f + 0.15f * std::sqrt(1.0f - d * d / 9.0f));
        }
        // A recessed vent in two of the plates.
        if ((x < 128) != (y < 128)) {
            const float vx = std::fmod(x, 128.0f), vy = std::fmod(y, 128.0f);
            if (vx > 34 && vx < 94 && vy > 40 && vy < 88)
                h -= 0.12f * (0.5f + 0.5f * std::cos((vy - 40.0f) * 0.8f));
        }
        return h;
    });
    Field lit = emboss(height, -0.6f, -0.7f, 0.45f, 30.0f);
    Field grime = noise_tile(kS, kS, 6, 0x7A11u, Fbm{6, 2, 0.55f});
    Field scratches = make_field(kS, kS, [](int x, int y) {
        return ridged(x / 20.0f, y / 90.0f, 0x5C7Au, Fbm{3, 2, 0.5f});
    });
    const Ramp steel{{0.0f, rgb(0x06080E)},
                     {0.35f, rgb(0x18223A)},
                     {0.6f, rgb(0x34476C)},
                     {0.85f, rgb(0x7890B8)},
                     {1.0f, rgb(0xC8D8F0)}};
    Image img = make_image(kS, kS, [&](int ix, int iy) {
        const float x = ix + 0.5f, y = iy + 0.5f;
        const float l = lit.at(ix, iy), g = grime.at(ix, iy);
        float t = std::clamp(0.15f + 0.75f * l * (0.75f + 0.5f * g) + 0.12f * scratches.at(ix, iy),
                             0.0f, 1.0f);
        Color c = steel.at(t);
        // Plates alternate a little in tone.
        if ((x < 128) == (y < 128)) c = c * 0.85f + rgb(0x0A0618) * 0.5f;
        // Glowing cyan seam down the middle of the frame, violet at the plate seams.
        const float seam = std::min(std::fabs(x - 128.0f), std::fabs(y - 128.0f));
        c = c + rgb(0x30D8FF) * (std::exp(-seam * seam / 1.2f) * 0.8f *
                                 smoothstep(10.0f, 20.0f, inset(x, y, 0, 0, kS, kS)));
        const float edge = inset(x, y, 0, 0, kS, kS);
        c = c + rgb(0x8040FF) * (std::exp(-std::pow(edge - 5.0f, 2.0f) / 2.0f) * 0.35f);
        // Small amber status lamps in the vent plates.
        for (auto [lx, ly] : {std::pair{64.0f, 104.0f}, std::pair{192.0f, 232.0f}}) {
            const float d2 = (x - lx) * (x - lx) + (y - ly) * (y - ly);
            c = c + rgb(0xFFA030) * (std::exp(-d2 / 6.0f) * 1.2f);
        }
        return c;
    });
    clamp01(img);
    return img;
}

// The rib: dark rows at both ends (they meet the plating), a raised band with hazard
// chevrons on both edges and a magenta light strip along its middle (u runs around).
Image ring() {
    Field height = make_field(kS, kS, [](int, int iy) {
        const float y = iy + 0.5f;
        float h =
            0.2f + 0.6f * smoothstep(40.0f, 56.0f, y) * (1.0f - smoothstep(200.0f, 216.0f, y));
        h -= 0.25f * std::exp(-std::pow((y - 128.0f) / 14.0f, 2.0f));
        return h;
    });
    Field lit = emboss(height, 0.0f, -1.0f, 0.4f, 40.0f);
    Field grime = noise_tile(kS, kS, 8, 0x2B17u, Fbm{5, 2, 0.5f});
    Image img = make_image(kS, kS, [&](int ix, int iy) {
        const float x = ix + 0.5f, y = iy + 0.5f;
        const float l = lit.at(ix, iy), g = grime.at(ix, iy);
        Color c = mix(rgb(0x0C0A10), rgb(0x4A4656), std::clamp(l * (0.7f + 0.6f * g), 0.0f, 1.0f));
        // Hazard chevrons on the band's two edges.
        const bool upper = y > 56.0f && y<80.0f, lower = y> 176.0f && y < 200.0f;
        if (upper || lower) {
            const float k = std::fmod(x + (upper ? y : -y) + 512.0f, 32.0f);
            const Color stripe = k < 16.0f ? rgb(0xE8A020) : rgb(0x141010);
            c = mix(c, stripe * (0.6f + 0.5f * l), 0.85f);
        }
        // The light strip with its bloom.
        const float d = std::fabs(y - 128.0f);
        c = c + rgb(0xFF3CC8) * (std::exp(-d * d / 18.0f) * 1.3f) +
            rgb(0xFF80E0) * (std::exp(-d * d / 400.0f) * 0.35f);
        // Lamp housings every 64 pixels along the strip.
        const float lx = std::fmod(x, 64.0f) - 32.0f;
        c = c + rgb(0xFFFFFF) * (std::exp(-(lx * lx + d * d) / 20.0f) * 0.9f);
        return c;
    });
    clamp01(img);
    return img;
}

// The light panel: a steel frame around a luminous grid of teal cells.
Image panel() {
    Field height = make_field(kS, kS, [](int ix, int iy) {
        const float e = inset(ix + 0.5f, iy + 0.5f, 0, 0, kS, kS);
        return 0.3f + 0.5f * smoothstep(2.0f, 10.0f, e) - 0.4f * smoothstep(22.0f, 26.0f, e);
    });
    Field lit = emboss(height, -0.6f, -0.7f, 0.45f, 30.0f);
    Image img = make_image(kS, kS, [&](int ix, int iy) {
        const float x = ix + 0.5f, y = iy + 0.5f;
        const float e = inset(x, y, 0, 0, kS, kS);
        Color c = mix(rgb(0x0A0E18), rgb(0x6A7C9C), std::clamp(lit.at(ix, iy), 0.0f, 1.0f));
        if (e > 24.0f) {
            // Cells of 26 pixels with dark mullions; brighter towards the panel's middle.
            const float cx = std::fmod(x - 24.0f, 26.0f), cy = std::fmod(y - 24.0f, 26.0f);
            const float cell = std::min(std::min(cx, 26.0f - cx), std::min(cy, 26.0f - cy));
            const float glow = smoothstep(0.5f, 4.0f, cell);
            const float dx = (x - 128.0f) / 104.0f, dy = (y - 128.0f) / 104.0f;
            const float centre = 1.0f - 0.35f * (dx * dx + dy * dy);
            c = mix(rgb(0x0C2A30), rgb(0x9CFFF0), glow * centre) +
                rgb(0xFFFFFF) * (glow * centre * 0.25f);
        } else {
            // Light spilling onto the frame.
            c = c + rgb(0x40E0D0) * (std::exp(-(24.0f - e) / 5.0f) * 0.6f);
        }
        return c;
    });
    clamp01(img);
    return img;
}

void make_tunnel_art(ContentOut& out) {
    out.file("3dscene/wall.jpg", encode_jpeg(wall(), 92));
    out.file("3dscene/ring.jpg", encode_jpeg(ring(), 92));
    out.file("3dscene/panel.jpg", encode_jpeg(panel(), 92));
}

}  // namespace

void content_tunnel_art(ContentOut& out) {
    make_tunnel_art(out);
}
