// end-part art: "endp/tmap.pcx", the seamless 256 x 256 tile the end part bends with its
// wave grid and smears into a zooming trail (marbled ink of teal, violet and ember veins,
// kept in the darker half so the credits read over it), and "endp/endscr.pcx", the tall
// credits picture (320 x 1347) added over the trail: a title screen on rows 0-239, the
// credits of the show laid out from content/text/endscroll.txt (its "@credits" line
// lists the members of each role from content/text/credits.txt, the same handles the
// credits part flies in), and the final screen on rows 1107-1346 where the scroller stops. Red 0 is
// the scroller's transparency key, so every lit pixel is written with some red (warm colours only).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

#ifndef TWK_CONTENT_TEXT_DIR
#error "TWK_CONTENT_TEXT_DIR must name content/text"
#endif

namespace {

using namespace tk;

constexpr int kTile = 256;
constexpr int kW = 320;
constexpr int kScreen = 240;
constexpr int kFinalTop = 1107;  // the scroller stops with this row at the top
constexpr int kH = kFinalTop + kScreen;
constexpr int kBodyTop = kScreen + 16;
constexpr int kBodyBottom = kFinalTop - 12;

// ---------------------------------------------------------------------------------------
// The tile
// ---------------------------------------------------------------------------------------

Image tile() {
    const uint32_t seed = static_cast<uint32_t>(seed_from("endp/tmap.pcx"));
    // Domain-warped periodic noise: four cells across the tile at the base octave, so
    // every octave repeats after 256 pixels in both directions.
    const Ramp ramp{{0.00f, rgb(0x05070F)}, {0.30f, rgb(0x0B2A3A)}, {0.52f, rgb(0x1F5560)},
                    {0.66f, rgb(0x4A2A66)}, {0.80f, rgb(0x8A3A50)}, {0.92f, rgb(0xD07A3A)},
                    {1.00f, rgb(0xF0C070)}};
    Field f = make_field(kTile, kTile, [&](int x, int y) {
        const float u = (x + 0.5f) / 64.0f, v = (y + 0.5f) / 64.0f;
        const float wx = fbm(u, v, seed ^ 0x11u, Fbm{4, 2, 0.5f}, 4, 4);
        const float wy = fbm(u + 3.1f, v + 1.7f, seed ^ 0x22u, Fbm{4, 2, 0.5f}, 4, 4);
        const float n = fbm(u + 1.6f * wx, v + 1.6f * wy, seed, Fbm{5, 2, 0.5f}, 4, 4);
        return n;
    });
    // The warp offsets repeat with the same period, so the warped field tiles too.
    normalise(f);
    Field veins = make_field(kTile, kTile, [&](int x, int y) {
        const float r =
            ridged((x + 0.5f) / 32.0f, (y + 0.5f) / 32.0f, seed ^ 0x33u, Fbm{3, 2, 0.5f}, 8, 8);
        return std::pow(r, 6.0f);
    });
    Image img = colorize(f, ramp);
    for (size_t i = 0; i < img.px.size(); ++i) {
        img.px[i] = img.px[i] + rgb(0xFF9A50) * (0.35f * veins.v[i]);
        img.px[i] = img.px[i] * 0.8f;
    }
    clamp01(img);
    return img;
}

// ---------------------------------------------------------------------------------------
// The credits picture
// ---------------------------------------------------------------------------------------

enum class Kind { Title, Heading, Subtitle, Note, Name, Gap };

struct Item {
    Kind kind;
    std::string text;
    int gap = 0;  // Gap: pixels
};

struct Block {
    std::vector<Item> items;
};

struct Script {
    Block title, body, final_screen;
};

bool read_text(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

// The roles of content/text/credits.txt ("key: name, name, ..."; '#' starts a comment
// line), in the order the credits part shows them, with the captions used here.
struct Role {
    const char* key;
    const char* caption;
};
constexpr Role kRoles[] = {
    {"coding", "code"}, {"graphics", "graphics"}, {"music", "music"}, {"design", "design"}};

// Lines: "# " title, "## " heading, "~ " subtitle, ". " small note, "@gap N", "@body" (the
// credits start), "@screen" (the final screen starts), "@credits" (a heading and the
// names of each role), anything else a name; empty lines are ignored.
Script parse_script(const std::string& text,
                    const std::map<std::string, std::vector<std::string>>& credits) {
    Script s;
    Block* cur = &s.title;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line == "@credits") {
            for (const Role& role : kRoles) {
                auto it = credits.find(role.key);
                if (it == credits.end()) continue;
                cur->items.push_back({Kind::Heading, role.caption});
                for (const std::string& name : it->second) cur->items.push_back({Kind::Name, name});
            }
        } else if (line == "@body") {
            cur = &s.body;
        } else if (line == "@screen") {
            cur = &s.final_screen;
        } else if (line.rfind("@gap ", 0) == 0) {
            cur->items.push_back({Kind::Gap, "", std::atoi(line.c_str() + 5)});
        } else if (line.rfind("## ", 0) == 0) {
            cur->items.push_back({Kind::Heading, line.substr(3)});
        } else if (line.rfind("# ", 0) == 0) {
            cur->items.push_back({Kind::Title, line.substr(2)});
        } else if (line.rfind("~ ", 0) == 0) {
            cur->items.push_back({Kind::Subtitle, line.substr(2)});
        } else if (line.rfind(". ", 0) == 0) {
            cur->items.push_back({Kind::Note, line.substr(2)});
        } else {
            cur->items.push_back({Kind::Name, line});
        }
    }
    return s;
}

TextStyle style_of(Kind k) {
    TextStyle st;
    switch (k) {
        case Kind::Title:
            st.face = Face::SerifBold;
            st.size = 40.0f;
            st.tracking = 3.0f;
            break;
        case Kind::Heading:
            st.face = Face::SerifBold;
            st.size = 21.0f;
            st.tracking = 2.0f;
            break;
        case Kind::Subtitle:
            st.face = Face::SerifBoldItalic;
            st.size = 15.0f;
            st.tracking = 1.0f;
            break;
        case Kind::Note:
            st.face = Face::Sans;
            st.size = 12.0f;
            st.hinted = true;
            break;
        default:
            st.face = Face::SansBold;
            st.size = 16.0f;
            st.tracking = 1.0f;
            break;
    }
    return st;
}

// Vertical room of one item (pixels from its top to the next item's top).
int advance_of(const Item& it) {
    switch (it.kind) {
        case Kind::Gap:
            return it.gap;
        case Kind::Title:
            return 52;
        case Kind::Heading:
            return 34;
        case Kind::Subtitle:
            return 22;
        case Kind::Note:
            return 17;
        default:
            return 21;
    }
}

int block_height(const Block& b) {
    int h = 0;
    for (const Item& it : b.items) h += advance_of(it);
    return h;
}

// Draws one line centred horizontally with its cap height starting at `top`.
void draw_item(Image& img, const Item& it, int top) {
    if (it.kind == Kind::Gap) return;
    const TextStyle st = style_of(it.kind);
    Lettering l = letter(it.text, st, 8);
    const int x = (kW - l.mask.w) / 2;
    const int baseline = top + static_cast<int>(st.size * 0.78f);
    const int y = baseline - l.baseline_y;
    const Field& m = l.mask;
    switch (it.kind) {
        case Kind::Title: {
            Field glow = dilate(m, 2.0f);
            blur(glow, 6.0f, Edge::Black);
            paint(img, glow, x, y, rgb(0xB02810), Blend::Add, 0.8f);
            // Pale gold at the top of the letters through amber to ember red at their foot.
            Ramp fill{{0.0f, rgb(0xFFF4D0)},
                      {0.30f, rgb(0xFFF4D0)},
                      {0.55f, rgb(0xFFB040)},
                      {0.80f, rgb(0xE04018)},
                      {1.0f, rgb(0xE04018)}};
            paint_ramp(img, m, x, y, fill, Blend::Add);
            break;
        }
        case Kind::Heading: {
            Field glow = m;
            blur(glow, 3.0f, Edge::Black);
            paint(img, glow, x, y, rgb(0x801808), Blend::Add, 0.9f);
            paint(img, m, x, y, rgb(0xFF7038), Blend::Add);
            break;
        }
        case Kind::Subtitle:
            paint(img, m, x, y, rgb(0xE8B890), Blend::Add);
            break;
        case Kind::Note:
            paint(img, m, x, y, rgb(0xC8A890), Blend::Add);
            break;
        default:
            paint(img, m, x, y, rgb(0xFFF2E0), Blend::Add);
            break;
    }
}

void draw_block(Image& img, const Block& b, int top) {
    for (const Item& it : b.items) {
        draw_item(img, it, top);
        top += advance_of(it);
    }
}

// The body spread over its rows: the room left over goes evenly before each heading
// after the first.
void draw_body(Image& img, Block body) {
    int headings = 0;
    for (const Item& it : body.items) headings += it.kind == Kind::Heading;
    const int room = kBodyBottom - kBodyTop - block_height(body);
    if (headings > 1 && room > 0) {
        const int extra = room / (headings - 1);
        std::vector<Item> spread;
        bool first = true;
        for (const Item& it : body.items) {
            if (it.kind == Kind::Heading) {
                if (!first) spread.push_back({Kind::Gap, "", extra});
                first = false;
            }
            spread.push_back(it);
        }
        body.items = std::move(spread);
    }
    draw_block(img, body, kBodyTop);
}

Image credits_picture(const Script& s) {
    Image img(kW, kH, rgb(0x000000));
    draw_block(img, s.title, (kScreen - block_height(s.title)) / 2);
    draw_body(img, s.body);
    draw_block(img, s.final_screen, kFinalTop + (kScreen - block_height(s.final_screen)) / 2);
    clamp01(img);
    // Red 0 is transparent in the scroller: give every lit pixel at least 1/255 of red.
    for (Color& c : img.px) {
        if (to_byte(c.r) == 0 && (to_byte(c.g) != 0 || to_byte(c.b) != 0)) c.r = 1.0f / 255.0f;
    }
    return img;
}

void make_endpart_art(ContentOut& out) {
    out.file("endp/tmap.pcx", encode_pcx24(tile()));
    std::string text;
    const std::string path = std::string(TWK_CONTENT_TEXT_DIR) + "/endscroll.txt";
    if (!read_text(path, &text)) {
        out.fail("endp/endscr.pcx", "cannot read " + path);
        return;
    }
    std::string credits_text;
    const std::string credits_path = std::string(TWK_CONTENT_TEXT_DIR) + "/credits.txt";
    if (!read_text(credits_path, &credits_text)) {
        out.fail("endp/endscr.pcx", "cannot read " + credits_path);
        return;
    }
    const auto roles = credit_roles(credits_text);
    for (const Role& role : kRoles) {
        if (roles.count(role.key) == 0 || roles.at(role.key).empty()) {
            out.fail("endp/endscr.pcx", std::string("credits.txt names nobody for ") + role.key);
            return;
        }
    }
    const Script s = parse_script(text, roles);
    if (block_height(s.title) > kScreen || block_height(s.final_screen) > kScreen ||
        block_height(s.body) > kBodyBottom - kBodyTop) {
        out.fail("endp/endscr.pcx",
                 "the credits of endscroll.txt do not fit their screens (title " +
                     std::to_string(block_height(s.title)) + ", body " +
                     std::to_string(block_height(s.body)) + ", final " +
                     std::to_string(block_height(s.final_screen)) + ")");
        return;
    }
    out.file("endp/endscr.pcx", encode_pcx24(credits_picture(s)));
}

}  // namespace

void content_endpart_art(ContentOut& out) {
    make_endpart_art(out);
}
