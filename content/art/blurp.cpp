// blurp art: the credits part's pictures. The background ("radblur/vaviri.jpg", exactly
// 320 x 240: a dark eclipse corona over a violet nebula, with bright points and arcs that
// the moving radial blur smears into rays), the dot scroller's raster ("radblur/text.scx",
// 16 rows of 5 x 7 dot capitals, 16 blank columns first so the text enters from the
// right), its dot ("radblur/flare.gif", a glow on black) and the fifteen credit rasters
// (0/255 masks of heavy lettering with half-lit stroke cores, at most 300 x 60): the
// four role captions and the members' handles, all read from content/text/credits.txt.
#include <algorithm>
#include <cctype>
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

// "key: value" lines (tk::parse_credits). The roles must come in the order and with the
// member counts the part loads.
Credits read_credits(ContentOut& out) {
    const std::string path = std::string(TWK_CONTENT_TEXT_DIR) + "/credits.txt";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    Credits c;
    for (CreditLine& line : parse_credits(text.str())) {
        if (line.key == "scroller")
            c.scroller = line.value;
        else
            c.roles.push_back({line.key, std::move(line.names)});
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
// Credit rasters: clean 0/255 masks of heavy lettering, as large as the part allows. Each
// picture flies to half its size through a radial blur that keeps only a fifth of every
// new pixel and smears the rest outwards, so a letter reads only where its strokes are
// several pixels thick: the lettering is bold and thickened further, and as big as fits.
// A raster under 160 pixels wide flies from twice its size to half of it; a wider one
// (up to 300) starts at its own width and twice its height, so its lettering is squashed
// to 0.6 of its height, which gives it its true proportions in the middle of the flight
// (0.75 of its width, 1.25 of its height). Each text takes the layout (one line, or two
// broken at a space; narrow or wide) whose letters are tallest in mid-flight. At most 60
// rows, as the part's start rectangle needs.
//
// Every ray of that blur ends in the few pixels around its moving centre, so whatever
// lies there lights the whole fan; the centre crosses a stroke in about a frame at 30
// frames a second, and a solid heavy stroke then makes the whole picture flash. So only
// a rim of each stroke is solid: the core (more than kCreditRim pixels inside the
// outline) is lit in a checkerboard of 2 x 2 blocks, half the light where the strokes are
// widest while the outline stays sharp. Blocks of two keep the core at half density at
// every scale of the flight (the part samples the raster in steps of 0.5 to 2 pixels).
// ---------------------------------------------------------------------------------------

constexpr int kNarrowW = 158, kWideMinW = 160, kWideW = 300, kCreditH = 60;
constexpr float kWideSquash = 0.6f;
constexpr float kCreditBold = 1.5f;  // pixels added around every stroke
constexpr float kCreditRim = 2.0f;   // solid edge of every stroke

// The text on one line and every way of breaking it into two at a space.
std::vector<std::string> layouts(const std::string& text) {
    std::vector<std::string> out{text};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == ' ') out.push_back(text.substr(0, i) + "\n" + text.substr(i + 1));
    return out;
}

// The lettering of a layout at a size, with room around it for the thickening.
Field credit_lettering(const std::string& text, TextStyle st) {
    st.line_height = st.size * 0.95f;
    return letter(text, st, static_cast<int>(std::ceil(kCreditBold)) + 1).mask;
}

// Rows of a lettering once squashed.
int squashed_rows(const Field& lettering, float squash) {
    return std::max(1, static_cast<int>(std::lround(lettering.h * squash)));
}

// The lettering squashed to `squash` of its height, thickened, as a 0/1 mask with its
// stroke cores half lit.
Field credit_mask(const Field& lettering, float squash) {
    Field mask = lettering;
    if (squash != 1.0f)
        mask = channel(resize(tint(mask, rgb(1, 1, 1)), mask.w, squashed_rows(mask, squash)), 'r');
    mask = dilate(mask, kCreditBold);
    for (float& v : mask.v) v = v >= 0.5f ? 1.0f : 0.0f;
    const Field core = erode(mask, kCreditRim);
    for (int y = 0; y < mask.h; ++y)
        for (int x = 0; x < mask.w; ++x)
            if (core.at(x, y) >= 0.5f && ((x / 2 + y / 2) & 1) != 0) mask.at(x, y) = 0.0f;
    return mask;
}

Bytes credit_raster(const std::string& text) {
    constexpr int kMinSize = 10, kMaxSize = 100;
    TextStyle st;
    st.face = Face::SansBold;
    st.tracking = 1.0f + 2.0f * kCreditBold;  // the thickening must not join the letters
    Field best;
    float best_squash = 1.0f, best_height = 0.0f;  // letter size on screen in mid-flight
    for (const std::string& layout : layouts(text)) {
        for (const bool wide : {false, true}) {
            const float squash = wide ? kWideSquash : 1.0f;
            const int max_w = wide ? kWideW : kNarrowW;
            // The largest whole size that keeps within max_w x kCreditH (the extent grows
            // with the size), by bisection; lo = kMinSize - 1 means that none does.
            int lo = kMinSize - 1, hi = kMaxSize + 1;
            Field fit;
            while (hi - lo > 1) {
                const int mid = (lo + hi) / 2;
                st.size = static_cast<float>(mid);
                Field l = credit_lettering(layout, st);
                if (l.w <= max_w && squashed_rows(l, squash) <= kCreditH) {
                    lo = mid;
                    fit = std::move(l);
                } else {
                    hi = mid;
                }
            }
            if (lo < kMinSize || (wide && fit.w < kWideMinW)) continue;  // no wide flight
            const float height = static_cast<float>(lo) * (wide ? 1.25f * kWideSquash : 1.25f);
            if (height > best_height) {
                best_height = height;
                best_squash = squash;
                best = std::move(fit);
            }
        }
    }
    return encode_scx(credit_mask(best, best_squash));
}

// ---------------------------------------------------------------------------------------
// The scroller raster: 16 rows, the text in 5 x 7 dot capitals on rows 5..11 around the
// rotation centre, after 16 dark columns. Every lit dot becomes one flare of 40 pixels;
// the dots lie 25 x 20 screen pixels apart, so the flares of a stroke merge into a bar of
// light and the strokes of a letter stay apart: the flares spell letters.
// ---------------------------------------------------------------------------------------

Bytes scroller_raster(const std::string& text) {
    constexpr int kH = 16, kW = 288, kLead = 16, kTop = 5;
    constexpr uint8_t kDot = 160;  // flare size 160 / 4 = 40 pixels
    const Field dots = dot_text(text);
    std::vector<uint8_t> v(static_cast<size_t>(kW) * kH, 0);
    for (int y = 0; y < dots.h; ++y)
        for (int x = 0; x < dots.w && kLead + x < kW; ++x)
            if (dots.at(x, y) > 0.5f) v[static_cast<size_t>(kTop + y) * kW + kLead + x] = kDot;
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

constexpr float kSkyLevel = 0.5f;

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
    // The credits and the scroller are added onto this picture and reach the frame only
    // through the blur, at a fraction of their light: the sky is kept dark (about half the
    // light it is painted with) so that they stand out against it.
    for (Color& c : img.px) c = c * kSkyLevel;
    clamp01(img);
    return img;
}

// A role caption as shown: its key in capitals ("coding" -> "CODING").
std::string caption(const std::string& key) {
    std::string c = key;
    for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return c;
}

void make_blurp_art(ContentOut& out) {
    const Credits credits = read_credits(out);
    out.file("radblur/vaviri.jpg", encode_jpeg(background(), 92));
    out.file("radblur/flare.gif", encode_gif(quantise(dot_flare(), 256)));
    out.file("radblur/text.scx", scroller_raster(credits.scroller));
    for (const Role& r : credits.roles) {
        out.file("radblur/" + r.key + ".scx", credit_raster(caption(r.key)));
        for (size_t i = 0; i < r.members.size(); ++i)
            out.file("radblur/" + r.key + std::to_string(i + 1) + ".scx",
                     credit_raster(r.members[i]));
    }
}

}  // namespace

void content_blurp_art(ContentOut& out) {
    make_blurp_art(out);
}
