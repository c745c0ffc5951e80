// blurp art: the credits part's pictures. The background ("radblur/vaviri.jpg", exactly
// 320 x 240: an eclipse corona over a violet nebula, rich in bright points and arcs that
// the moving radial blur smears into rays), the dot scroller's raster ("radblur/text.scx",
// 16 rows, lit values 32..160 with soft edges, 16 blank columns first so the text enters
// from the right), its dot ("radblur/flare.gif", a glow on black) and the fifteen credit
// rasters (0/255 lettering masks, at most 160 x 60): the four role captions and the
// members' handles, all read from content/text/credits.txt.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

#ifndef TWK_CONTENT_TEXT_DIR
#error "TWK_CONTENT_TEXT_DIR must name content/text"
#endif

namespace {

using namespace tk;

// ---------------------------------------------------------------------------------------
// The credits text
// ---------------------------------------------------------------------------------------

struct Role {
    std::string key;  // file stem: coding, graphics, music, design
    std::vector<std::string> members;
};

struct Credits {
    std::string scroller;
    std::vector<Role> roles;
};

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// "key: value" lines; '#' starts a note line. The roles must come in the order and with
// the member counts the part loads.
Credits read_credits(ContentOut& out) {
    const std::string path = std::string(TWK_CONTENT_TEXT_DIR) + "/credits.txt";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    Credits c;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
        if (key == "scroller") {
            c.scroller = value;
            continue;
        }
        Role r{key, {}};
        std::stringstream ss(value);
        std::string name;
        while (std::getline(ss, name, ',')) {
            if (!trim(name).empty()) r.members.push_back(trim(name));
        }
        c.roles.push_back(r);
    }
    const std::pair<const char*, size_t> expected[4] = {
        {"coding", 6}, {"graphics", 1}, {"music", 3}, {"design", 1}};
    bool ok = c.roles.size() == 4 && !c.scroller.empty();
    for (size_t i = 0; ok && i < 4; ++i)
        ok = c.roles[i].key == expected[i].first && c.roles[i].members.size() == expected[i].second;
    if (!ok)
        out.fail("radblur/coding.scx",
                 "credits.txt must list scroller, then coding (6), graphics (1), music (3), "
                 "design (1)");
    return c;
}

// ---------------------------------------------------------------------------------------
// Credit rasters: clean 0/255 masks, tightly cropped with a 2-pixel margin, scaled down
// until they fit 160 x 60.
// ---------------------------------------------------------------------------------------

Bytes credit_raster(const std::string& text, Face face, float size) {
    TextStyle st;
    st.face = face;
    st.size = size;
    st.tracking = 1.0f;
    for (;;) {
        Lettering l = letter(text, st, 2);
        if ((l.mask.w <= 160 && l.mask.h <= 60) || st.size < 10.0f) {
            Field mask = l.mask;
            for (float& v : mask.v) v = v >= 0.5f ? 1.0f : 0.0f;
            return encode_scx(mask);
        }
        st.size -= 1.0f;
    }
}

// ---------------------------------------------------------------------------------------
// The scroller raster: 16 rows, values 0 (off) or 32..160 by ink coverage.
// ---------------------------------------------------------------------------------------

Bytes scroller_raster(const std::string& text) {
    constexpr int kH = 16, kW = 288, kLead = 16;
    TextStyle st;
    st.face = Face::SansCondensedBold;
    st.size = 15.0f;
    st.tracking = 2.0f;
    st.hinted = true;
    Lettering l = letter(text, st, 0);
    // Keep the text inside the columns the part shows (about 240 from the first).
    while (l.mask.w > 232 && st.size > 9.0f) {
        st.size -= 1.0f;
        l = letter(text, st, 0);
    }
    std::vector<uint8_t> v(static_cast<size_t>(kW) * kH, 0);
    // Baseline on row 13: capitals fill rows 2..13 around the rotation centre.
    const int top = 13 - l.baseline_y;
    for (int y = 0; y < l.mask.h; ++y) {
        const int ry = top + y;
        if (ry < 0 || ry >= kH) continue;
        for (int x = 0; x < l.mask.w && kLead + x < kW; ++x) {
            const float c = l.mask.at(x, y);
            if (c < 0.2f) continue;
            v[static_cast<size_t>(ry) * kW + kLead + x] =
                static_cast<uint8_t>(std::lround(32.0f + 128.0f * std::min(1.0f, c)));
        }
    }
    return encode_scx(kW, kH, v);
}

// ---------------------------------------------------------------------------------------
// The scroller's dot and the background
// ---------------------------------------------------------------------------------------

Image dot_flare() {
    constexpr int kS = 64;
    Field glow = glow_blob(kS, 2.0f), core = glow_blob(kS, 7.0f);
    Image img(kS, kS);
    for (size_t i = 0; i < img.px.size(); ++i)
        img.px[i] = rgb(0x50A0FF) * (glow.v[i] * 0.9f) + rgb(0xFFFFFF) * (core.v[i] * 1.1f);
    clamp01(img);
    return img;
}

Image background() {
    constexpr int kW = 320, kH = 240;
    const float cx = 196.0f, cy = 104.0f, rad = 46.0f;  // the eclipsed disc
    Image img = make_image(kW, kH, [&](int x, int y) {
        const float px = x + 0.5f, py = y + 0.5f;
        const float dx = px - cx, dy = py - cy;
        const float d = std::sqrt(dx * dx + dy * dy);
        const float a = std::atan2(dy, dx);
        // Nebula: violet and teal clouds, darker to the lower left.
        const float n1 = fbm(px / 90.0f, py / 90.0f, 0xBA51u, Fbm{6, 2, 0.55f});
        const float n2 = fbm(px / 40.0f + 7.0f, py / 40.0f, 0xBA52u, Fbm{5, 2, 0.5f});
        Color c = mix(rgb(0x05030E), rgb(0x1A0C34), smoothstep(-0.4f, 0.6f, n1));
        c = c + rgb(0x8A2A9A) * (smoothstep(0.05f, 0.7f, n1) * 0.55f);
        c = c +
            rgb(0x1E7C9A) * (smoothstep(0.2f, 0.8f, n2) * 0.35f * smoothstep(60.0f, 220.0f, px));
        // Corona: streamers around the disc, hot orange near the rim fading to magenta.
        const float streak = 0.55f + 0.45f * fbm(a * 3.0f, d / 60.0f, 0xC0A0u, Fbm{4, 2, 0.6f});
        const float corona = std::exp(-(d - rad) / (22.0f * streak)) * (d > rad ? 1.0f : 0.0f);
        c = c + mix(rgb(0xFF3C8C), rgb(0xFFB040), std::exp(-(d - rad) / 10.0f)) * (corona * 1.3f);
        // The disc itself: nearly black, with a thin bright rim (the diamond ring).
        const float rim = std::exp(-std::pow((d - rad) / 1.6f, 2.0f));
        if (d < rad) c = mix(rgb(0x020104), rgb(0x0A0612), d / rad);
        c = c + rgb(0xFFF0D8) * (rim * 1.2f);
        // Long thin arcs of light crossing the sky behind the disc (the blur turns them
        // into sweeping rays).
        for (int k = 0; k < 3 && d >= rad; ++k) {
            const float ar = 150.0f + 55.0f * k;
            const float ad =
                std::fabs(std::sqrt((px + 60.0f) * (px + 60.0f) +
                                    (py - 330.0f - 20.0f * k) * (py - 330.0f - 20.0f * k)) -
                          ar - 120.0f);
            c = c +
                mix(rgb(0x40E0FF), rgb(0xFF60C0), k * 0.5f) * (std::exp(-ad * ad / 2.0f) * 0.5f);
        }
        return c;
    });
    // Stars and a few bright knots, which the blur draws out into streaks.
    Rng rng(seed_from("radblur/vaviri.jpg/stars"));
    for (int i = 0; i < 420; ++i) {
        const float x = rng.uniform(0.0f, kW), y = rng.uniform(0.0f, kH);
        const float b = std::pow(rng.uniform(), 3.0f);
        const Color tint = mix(rgb(0xB0C8FF), rgb(0xFFD8B0), rng.uniform());
        const int r = b > 0.5f ? 4 : 1;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
                if (px < 0 || py < 0 || px >= kW || py >= kH) continue;
                if (std::hypot(px + 0.5f - cx, py + 0.5f - cy) < rad) continue;  // behind the disc
                const float d2 =
                    (px + 0.5f - x) * (px + 0.5f - x) + (py + 0.5f - y) * (py + 0.5f - y);
                img.at(px, py) = img.at(px, py) + tint * ((0.3f + 1.4f * b) * std::exp(-d2 * 1.2f));
            }
    }
    vignette(img, 0.3f);
    clamp01(img);
    return img;
}

void make_blurp_art(ContentOut& out) {
    const Credits credits = read_credits(out);
    out.file("radblur/vaviri.jpg", encode_jpeg(background(), 92));
    out.file("radblur/flare.gif", encode_gif(quantise(dot_flare(), 256)));
    out.file("radblur/text.scx", scroller_raster(credits.scroller));
    for (const Role& r : credits.roles) {
        out.file("radblur/" + r.key + ".scx", credit_raster(r.key, Face::SerifBoldItalic, 40.0f));
        for (size_t i = 0; i < r.members.size(); ++i)
            out.file("radblur/" + r.key + std::to_string(i + 1) + ".scx",
                     credit_raster(r.members[i], Face::SansBold, 26.0f));
    }
}

}  // namespace

TWK_CONTENT_SOURCE(blurp_art, make_blurp_art);
