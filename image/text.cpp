// text: formatted text drawn with the built-in font (font.cpp) through single-pixel
// writes, so glyphs are clipped pixel by pixel. Remembers the pixmap drawn into last.
#include <cstdarg>
#include <cstdio>

#include "image/image.h"

namespace {

struct TextState {
    Pixmap* last = nullptr;  // target of the previous call, used when a call passes null
};
TextState g_text;

constexpr int kLineStep = 10;     // pixels down per '\n'
constexpr int kBufferSize = 128;  // formatted text is cut to 127 characters

int read16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// Draws glyph code (0-127) with its top-left at (gx, gy); returns its advance.
int draw_glyph(Pixmap* pixmap, int32_t gx, int32_t gy, uint32_t colour, int code) {
    const uint8_t* font = text_font(nullptr);
    const uint8_t* glyph = font + read16(font + 2 + 2 * code);
    const int width = read16(glyph);
    const int y_offset = read16(glyph + 2);
    const int rows = read16(glyph + 4);
    const int bytes_per_row = read16(glyph + 6);
    const uint8_t* bits = glyph + 8;
    for (int r = 0; r < rows; ++r) {
        for (int b = 0; b < bytes_per_row; ++b) {
            const uint8_t byte = bits[r * bytes_per_row + b];
            for (int k = 0; k < 8; ++k) {
                if (b * 8 + k < width && (byte & (0x80 >> k)) != 0) {
                    pixmap_put(pixmap, gx + b * 8 + k, gy + y_offset + r, colour);
                }
            }
        }
    }
    return width;
}

}  // namespace

int text_print(Pixmap* pixmap, int32_t x, int32_t y, uint32_t colour, const char* format, ...) {
    if (pixmap == nullptr) pixmap = g_text.last;
    if (pixmap == nullptr) return 0;
    g_text.last = pixmap;

    char text[kBufferSize];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return 0;

    // Codes 32-127 are drawn, '\n' starts a new line, anything else (control codes and
    // bytes 128-255, negative as signed bytes) draws nothing.
    int advance = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto ch = static_cast<signed char>(*p);
        if (ch >= 32) {
            advance += draw_glyph(pixmap, x + advance, y, colour, ch);
        } else if (ch == '\n') {
            y += kLineStep;
            advance = 0;
        }
    }
    return advance;
}
