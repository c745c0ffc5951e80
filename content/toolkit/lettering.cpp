// toolkit lettering: text rendered with FreeType from the DejaVu fonts into coverage
// fields. Layout is simple on purpose: UTF-8 input, pair kerning where the font has a
// kern table, sub-pixel pen positions, lines centred on the widest one.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>

#include "content/toolkit/toolkit.h"

#ifndef TWK_FONT_DIR
#error "TWK_FONT_DIR must name the folder of the DejaVu fonts (set by content/CMakeLists.txt)"
#endif

namespace tk {

namespace {

// FreeType is not thread-safe per library object: one library, one lock, faces cached.
struct FontState {
    // Held for the whole of text_extent and letter, because a cached face carries its current size
    // and its glyph slot as shared, changing state. The mutex is not recursive, so neither
    // function may call the other while it holds the lock.
    std::mutex lock;
    FT_Library library = nullptr;
    std::map<Face, FT_Face> faces;
};

// The static is built on first use, and the faces opened through it stay open, so a cached FT_Face
// remains valid for later calls.
FontState& fonts() {
    static FontState state;
    return state;
}

// Expects the caller to hold s.lock. A face enters the cache only after it has loaded, so a failed
// load throws and the next request tries the file again.
FT_Face open_face(FontState& s, Face face) {
    if (!s.library && FT_Init_FreeType(&s.library) != 0)
        throw std::runtime_error("lettering: FreeType cannot be initialised");
    auto it = s.faces.find(face);
    if (it != s.faces.end()) return it->second;
    std::string path = font_path(face);
    FT_Face f = nullptr;
    if (FT_New_Face(s.library, path.c_str(), 0, &f) != 0)
        throw std::runtime_error("lettering: cannot load font " + path +
                                 " (install the Debian package fonts-dejavu-core)");
    s.faces[face] = f;
    return f;
}

// Decodes UTF-8; malformed bytes come out as U+FFFD.
std::vector<std::vector<uint32_t>> split_lines(const std::string& text) {
    // Starts with one line, so empty text gives one empty line and a trailing newline adds
    // another.
    std::vector<std::vector<uint32_t>> lines(1);
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            // Five payload bits come from the lead byte and six from the next one: 0xC3 0xA9 gives
            // (0x03 << 6) | 0x29 = 0xE9. The length test in the condition keeps a sequence cut off
            // at the end of the text from being read past it.
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            len = 3;
        }
        i += len;
        if (cp == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(cp);
        }
    }
    return lines;
}

struct Glyph {
    int left, top;  // bitmap position relative to the line origin, y up from the baseline
    int w, h;
    std::vector<uint8_t> cov;
};

struct Line {
    std::vector<Glyph> glyphs;
    long advance = 0;  // 26.6 pixels
};

FT_Int32 load_flags(const TextStyle& st) {
    // The unhinted branch also refuses embedded bitmaps, so the glyph arrives as an outline that
    // layout_line can shift by a fraction of a pixel.
    return st.hinted ? (FT_LOAD_TARGET_NORMAL) : (FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
}

// Walks the pen along one line and, if render is set, keeps a coverage bitmap for each visible
// glyph. text_extent passes false and gets the same advance without rasterising, so measuring and
// drawing agree. set_size must have run on f first.
Line layout_line(FT_Face f, const std::vector<uint32_t>& cps, const TextStyle& st, bool render) {
    Line line;
    long pen = 0;  // 26.6
    FT_UInt prev = 0;
    // Tracking is given in pixels: 1.5 becomes 96 units of 1/64.
    long track = std::lround(st.tracking * 64.0f);
    for (size_t k = 0; k < cps.size(); ++k) {
        FT_UInt gi = FT_Get_Char_Index(f, cps[k]);
        // Index 0 means the font has no glyph for the code point. Such pairs are not kerned,
        // though the font's missing-glyph shape is still loaded below.
        if (prev && gi && FT_HAS_KERNING(f)) {
            FT_Vector kv;
            if (FT_Get_Kerning(f, prev, gi, FT_KERNING_UNFITTED, &kv) == 0) pen += kv.x;
        }
        if (FT_Load_Glyph(f, gi, load_flags(st)) != 0) {
            // A glyph that cannot be loaded adds neither ink nor advance.
            prev = gi;
            continue;
        }
        FT_GlyphSlot slot = f->glyph;
        if (render && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            // Shift by the pen's fraction so letters sit at sub-pixel positions.
            long frac = st.hinted ? 0 : (pen & 63);
            // Must come before FT_Render_Glyph, which turns the slot's outline into a bitmap. An
            // unhinted pen of 200 gives frac 8 and a bitmap origin of 192 >> 6 = 3.
            FT_Outline_Translate(&slot->outline, frac, 0);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                Glyph g;
                // Hinted glyphs start at the rounded pen, unhinted ones at its floor (the
                // fraction went into the outline).
                long origin = st.hinted ? (pen + 32) >> 6 : (pen - frac) >> 6;
                g.left = static_cast<int>(origin) + slot->bitmap_left;
                g.top = slot->bitmap_top;
                g.w = static_cast<int>(slot->bitmap.width);
                g.h = static_cast<int>(slot->bitmap.rows);
                g.cov.resize(static_cast<size_t>(g.w) * g.h);
                // Rows are addressed through pitch, the byte distance between rows, which can
                // exceed the width; cov is packed without gaps.
                for (int y = 0; y < g.h; ++y)
                    for (int x = 0; x < g.w; ++x)
                        g.cov[static_cast<size_t>(y) * g.w + x] =
                            slot->bitmap.buffer[y * slot->bitmap.pitch + x];
                // A space has an advance but an empty bitmap, so it moves the pen without leaving
                // a Glyph.
                if (g.w > 0 && g.h > 0) line.glyphs.push_back(std::move(g));
            }
        }
        // Tracking goes between glyphs and not after the last one, which would push a centred line
        // off its middle.
        pen += slot->advance.x + (k + 1 < cps.size() ? track : 0);
        prev = gi;
    }
    line.advance = pen;
    return line;
}

// Needed on every use, as a cached face keeps the size set by its previous user.
void set_size(FT_Face f, const TextStyle& st) {
    // At 72 dpi a point equals a pixel, so a size of 16 pixels becomes 1024. Sizes below 1 are
    // raised to 1.
    FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(std::max(1.0f, st.size) * 64.0f));
    if (FT_Set_Char_Size(f, 0, size, 72, 72) != 0)
        throw std::runtime_error("lettering: size not supported");
}

long line_step(FT_Face f, const TextStyle& st) {
    if (st.line_height > 0) return std::lround(st.line_height * 64.0f);
    // This metric is already scaled to the face's current size, so set_size has to come first.
    return f->size->metrics.height;
}

}  // namespace

std::string font_path(Face face) {
    // Also the result for a value that matches none of the cases.
    const char* file = "DejaVuSans-Bold.ttf";
    switch (face) {
        case Face::Sans:
            file = "DejaVuSans.ttf";
            break;
        case Face::SansBold:
            file = "DejaVuSans-Bold.ttf";
            break;
        case Face::SansCondensedBold:
            file = "DejaVuSansCondensed-Bold.ttf";
            break;
        case Face::Serif:
            file = "DejaVuSerif.ttf";
            break;
        case Face::SerifBold:
            file = "DejaVuSerif-Bold.ttf";
            break;
        case Face::SerifCondensedBold:
            file = "DejaVuSerifCondensed-Bold.ttf";
            break;
        case Face::SerifBoldItalic:
            file = "DejaVuSerif-BoldItalic.ttf";
            break;
        case Face::Mono:
            file = "DejaVuSansMono.ttf";
            break;
        case Face::MonoBold:
            file = "DejaVuSansMono-Bold.ttf";
            break;
    }
    return std::string(TWK_FONT_DIR) + "/" + file;
}

// Measures pen advance, not ink, and rounds up to whole pixels: 65 units give (65 + 63) >> 6 = 2.
// The second value is the step of a single line, whatever the number of lines.
std::pair<int, int> text_extent(const std::string& text, const TextStyle& style) {
    FontState& s = fonts();
    std::lock_guard<std::mutex> guard(s.lock);
    FT_Face f = open_face(s, style.face);
    set_size(f, style);
    long widest = 0;
    for (const auto& cps : split_lines(text))
        widest = std::max(widest, layout_line(f, cps, style, false).advance);
    return {static_cast<int>((widest + 63) >> 6),
            static_cast<int>((line_step(f, style) + 63) >> 6)};
}

// Works in two passes: the first lays out the lines and finds the widest advance and the ink
// bounds, the second copies the glyphs into a mask of exactly that size plus pad on each side.
Lettering letter(const std::string& text, const TextStyle& style, int pad) {
    FontState& s = fonts();
    std::lock_guard<std::mutex> guard(s.lock);
    FT_Face f = open_face(s, style.face);
    set_size(f, style);
    auto cps_lines = split_lines(text);
    std::vector<Line> lines;
    long widest = 0;
    for (const auto& cps : cps_lines) {
        lines.push_back(layout_line(f, cps, style, true));
        widest = std::max(widest, lines.back().advance);
    }
    long step = line_step(f, style);
    // Ink bounds in a frame whose origin is the first line's pen start on its baseline,
    // y down.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    std::vector<int> shift(lines.size()), base(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // Half the spare width, rounded to a pixel: a 320-unit line under a widest of 640 gives
        // (160 + 32) >> 6 = 3.
        shift[i] = static_cast<int>(((widest - lines[i].advance) / 2 + 32) >> 6);
        base[i] = static_cast<int>((step * static_cast<long>(i) + 32) >> 6);
        for (const Glyph& g : lines[i].glyphs) {
            x0 = std::min(x0, shift[i] + g.left);
            x1 = std::max(x1, shift[i] + g.left + g.w);
            y0 = std::min(y0, base[i] - g.top);
            y1 = std::max(y1, base[i] - g.top + g.h);
        }
    }
    Lettering out;
    // Without glyphs the bounds keep their inverted start values, and the sizes computed further
    // down would be meaningless.
    if (x1 <= x0) {  // nothing visible (blank text)
        out.mask = Field(std::max(1, 2 * pad), std::max(1, 2 * pad));
        out.baseline_y = pad;
        out.origin_x = pad;
        return out;
    }
    out.mask = Field(x1 - x0 + 2 * pad, y1 - y0 + 2 * pad);
    // Puts the leftmost ink in column pad: x0 = -2 with pad = 4 places the pen origin at column 6.
    out.origin_x = pad - x0;
    out.baseline_y = pad - y0;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (const Glyph& g : lines[i].glyphs) {
            int ox = out.origin_x + shift[i] + g.left, oy = out.baseline_y + base[i] - g.top;
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x) {
                    float c = g.cov[static_cast<size_t>(y) * g.w + x] / 255.0f;
                    float& d = out.mask.at(ox + x, oy + y);
                    // Glyph boxes can overlap after kerning. The maximum keeps coverage within 1,
                    // where a sum could exceed it, and keeps an empty box corner from erasing a
                    // neighbour's ink.
                    d = std::max(d, c);
                }
        }
    }
    return out;
}

}  // namespace tk
