// hidden-mode art and texts: the hidden part's two logos ("hidden/logo1.jpg", 240 x 48:
// the group's name in chrome capitals with a copper outline, swinging at the top;
// "hidden/logo2.jpg", 320 x 64: the part's name and a line of small print between two
// copper lines, standing at the bottom), its scroller text "hidden/scrtxt.txt" from
// content/text/scrtxt.txt (one long line: each line end of the source becomes a blank, trailing
// blanks are kept, so the text wraps seamlessly) and the vector-font text "hidden/ulvo.txt" from
// content/text/ulvo.txt (eight blanks, the lines joined by three blanks, eight blanks: the window
// wraps without a jump).
#include <algorithm>
#include <cctype>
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

bool read_text(const std::string& name, std::string* out) {
    std::ifstream in(std::string(TWK_CONTENT_TEXT_DIR) + "/" + name, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "A, B AND C" (with commas) or "A B AND C", in capitals.
std::string name_list(const std::vector<std::string>& names, bool commas) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += (i + 1 == names.size()) ? " AND " : (commas ? ", " : " ");
        for (char c : names[i])
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Replaces every {role} by its handles; false when a role has nobody.
bool expand_roles(std::string* text, const std::map<std::string, std::vector<std::string>>& roles,
                  bool commas) {
    for (const char* key : {"coding", "graphics", "music", "design"}) {
        const std::string mark = std::string("{") + key + "}";
        for (size_t at = text->find(mark); at != std::string::npos; at = text->find(mark, at)) {
            auto it = roles.find(key);
            if (it == roles.end() || it->second.empty()) return false;
            const std::string names = name_list(it->second, commas);
            text->replace(at, mark.size(), names);
            at += names.size();
        }
    }
    return true;
}

// Chrome capitals as old intros had them: white at the top, a sky blue band, a dark
// horizon line in the middle and a warm glow below, inside a copper rim and a shadow.
Image chrome_word(int w, int h, const std::string& word, const TextStyle& st) {
    Image img(w, h, rgb(0x000000));
    Lettering l = letter(word, st, 4);
    const Field& m = l.mask;
    const int x = (w - m.w) / 2, y = (h - m.h) / 2;
    Field shadow = dilate(m, 1.5f);
    paint(img, shadow, x + 2, y + 2, rgb(0x0A0614));
    Field rim = dilate(m, 1.5f);
    Ramp copper{{0.0f, rgb(0xF0B070)}, {0.5f, rgb(0x8A4018)}, {1.0f, rgb(0xE09050)}};
    paint_ramp(img, rim, x, y, copper);
    Ramp chrome{{0.00f, rgb(0xFFFFFF)}, {0.25f, rgb(0xFFFFFF)}, {0.45f, rgb(0x7AB8FF)},
                {0.52f, rgb(0x12205A)}, {0.60f, rgb(0x4A2A6A)}, {0.80f, rgb(0xFF9AD0)},
                {1.00f, rgb(0xFFE8F4)}};
    paint_ramp(img, m, x, y, chrome);
    clamp01(img);
    return img;
}

Image top_logo() {
    TextStyle st;
    st.face = Face::SansBold;
    st.size = 38.0f;
    st.tracking = 3.0f;
    return chrome_word(240, 48, "OSTRAK", st);
}

// Copper bars: a line that runs through the hues, bright in the middle of its height.
void copper_line(Image& img, int y0, int rows) {
    for (int y = y0; y < y0 + rows; ++y) {
        const float v = 1.0f - std::fabs((y - y0 + 0.5f) / rows * 2.0f - 1.0f);
        for (int x = 0; x < img.w; ++x)
            img.at(x, y) = hsv(static_cast<float>(x) / img.w, 0.8f, 0.35f + 0.65f * v);
    }
}

Image bottom_logo() {
    TextStyle st;
    st.face = Face::SerifBoldItalic;
    st.size = 34.0f;
    st.tracking = 4.0f;
    Image img = chrome_word(320, 48, "CASCADE", st);
    Image out(320, 64, rgb(0x000000));
    composite(out, img, 0, 2, Blend::Replace);
    TextStyle sub;
    sub.face = Face::SansBold;
    sub.size = 9.0f;
    sub.tracking = 3.0f;
    sub.hinted = true;
    Lettering l = letter("A HIDDEN PART BY OSTRAK", sub, 1);
    paint(out, l.mask, (320 - l.mask.w) / 2, 50, rgb(0x9AB8E8));
    copper_line(out, 0, 2);
    copper_line(out, 62, 2);
    clamp01(out);
    return out;
}

std::string scroller_text(const std::string& source) {
    std::string out;
    for (const std::string& line : lines_of(source)) {
        out += line;
        if (line.empty() || line.back() != ' ') out += ' ';
    }
    return out;
}

std::string ulvo_text(const std::string& source) {
    std::string body;
    for (std::string line : lines_of(source)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty()) continue;
        if (!body.empty()) body += "   ";
        body += line;
    }
    return std::string(8, ' ') + body + std::string(8, ' ');
}

void add_text(ContentOut& out, const std::string& pack_name, const std::string& source_name,
              std::string (*shape)(const std::string&), bool commas,
              const std::map<std::string, std::vector<std::string>>& roles) {
    std::string text;
    if (!read_text(source_name, &text)) {
        out.fail(pack_name, "cannot read content/text/" + source_name);
        return;
    }
    if (!expand_roles(&text, roles, commas)) {
        out.fail(pack_name, source_name + " names a role that credits.txt leaves empty");
        return;
    }
    const std::string shaped = shape(text);
    out.file(pack_name, Bytes(shaped.begin(), shaped.end()));
}

void make_hidden_art(ContentOut& out) {
    out.file("hidden/logo1.jpg", encode_jpeg(top_logo(), 95));
    out.file("hidden/logo2.jpg", encode_jpeg(bottom_logo(), 95));
    std::string credits;
    if (!read_text("credits.txt", &credits)) {
        out.fail("hidden/scrtxt.txt", "cannot read content/text/credits.txt");
        return;
    }
    const auto roles = credit_roles(credits);
    add_text(out, "hidden/scrtxt.txt", "scrtxt.txt", scroller_text, true, roles);
    add_text(out, "hidden/ulvo.txt", "ulvo.txt", ulvo_text, false, roles);
}

}  // namespace

void content_hidden_art(ContentOut& out) {
    make_hidden_art(out);
}
