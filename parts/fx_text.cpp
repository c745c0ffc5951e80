// fx_text: the effects' built-in proportional font, the printf-style writer that adds
// glyph pixels onto a pixmap, and the typewriter that types a table of lines one
// character per frame with a blinking block cursor. Remembers the last target written to;
// owns nothing else.
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"

namespace {

// ---------------------------------------------------------------------------------
// Font art. Each glyph is eight rows separated by '|', '#' = set pixel, row 0 at the top.
// Capitals and digits stand on rows 0-6, lower case has its x-height on rows 2-6 and its
// descenders on row 7. The advance is the ink width plus one pixel, at least 4.
// ---------------------------------------------------------------------------------

struct GlyphArt {
    char code;
    const char* rows;
};

constexpr GlyphArt kArt[] = {
    {' ', ".....|.....|.....|.....|.....|.....|.....|....."},
    {'!', ".#.|.#.|.#.|.#.|.#.|...|.#.|..."},
    {'"', "#.#|#.#|...|...|...|...|...|..."},
    {'#', ".#.#.|#####|.#.#.|.#.#.|#####|.#.#.|.....|....."},
    {'$', "..#..|.####|#.#..|.###.|..#.#|####.|..#..|....."},
    {'%', "##...|##..#|...#.|..#..|.#...|#..##|...##|....."},
    {'&', ".##..|#..#.|#.#..|.#...|#.#.#|#..#.|.##.#|....."},
    {'\'', ".#.|.#.|...|...|...|...|...|..."},
    {'(', "..#|.#.|#..|#..|#..|.#.|..#|..."},
    {')', "#..|.#.|..#|..#|..#|.#.|#..|..."},
    {'*', ".....|..#..|#.#.#|.###.|#.#.#|..#..|.....|....."},
    {'+', ".....|..#..|..#..|#####|..#..|..#..|.....|....."},
    {',', "...|...|...|...|...|.#.|.#.|#.."},
    {'-', "....|....|....|####|....|....|....|...."},
    {'.', "...|...|...|...|...|...|.#.|..."},
    {'/', "....#|...#.|...#.|..#..|.#...|.#...|#....|....."},
    {'0', ".###.|#...#|#..##|#.#.#|##..#|#...#|.###.|....."},
    {'1', "..#..|.##..|..#..|..#..|..#..|..#..|.###.|....."},
    {'2', ".###.|#...#|....#|...#.|..#..|.#...|#####|....."},
    {'3', "####.|....#|....#|.###.|....#|....#|####.|....."},
    {'4', "...#.|..##.|.#.#.|#..#.|#####|...#.|...#.|....."},
    {'5', "#####|#....|####.|....#|....#|#...#|.###.|....."},
    {'6', "..##.|.#...|#....|####.|#...#|#...#|.###.|....."},
    {'7', "#####|....#|...#.|..#..|.#...|.#...|.#...|....."},
    {'8', ".###.|#...#|#...#|.###.|#...#|#...#|.###.|....."},
    {'9', ".###.|#...#|#...#|.####|....#|...#.|.##..|....."},
    {':', "...|...|.#.|...|...|.#.|...|..."},
    {';', "...|...|.#.|...|...|.#.|.#.|#.."},
    {'<', "...#|..#.|.#..|#...|.#..|..#.|...#|...."},
    {'=', ".....|.....|#####|.....|#####|.....|.....|....."},
    {'>', "#...|.#..|..#.|...#|..#.|.#..|#...|...."},
    {'?', ".###.|#...#|....#|...#.|..#..|.....|..#..|....."},
    {'@', ".###.|#...#|#.###|#.#.#|#.###|#....|.###.|....."},
    {'A', ".###.|#...#|#...#|#####|#...#|#...#|#...#|....."},
    {'B', "####.|#...#|#...#|####.|#...#|#...#|####.|....."},
    {'C', ".###.|#...#|#....|#....|#....|#...#|.###.|....."},
    {'D', "###..|#..#.|#...#|#...#|#...#|#..#.|###..|....."},
    {'E', "#####|#....|#....|####.|#....|#....|#####|....."},
    {'F', "#####|#....|#....|####.|#....|#....|#....|....."},
    {'G', ".###.|#...#|#....|#.###|#...#|#...#|.####|....."},
    {'H', "#...#|#...#|#...#|#####|#...#|#...#|#...#|....."},
    {'I', "###|.#.|.#.|.#.|.#.|.#.|###|..."},
    {'J', "..###|...#.|...#.|...#.|...#.|#..#.|.##..|....."},
    {'K', "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#|....."},
    {'L', "#....|#....|#....|#....|#....|#....|#####|....."},
    {'M', "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#|....."},
    {'N', "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#|....."},
    {'O', ".###.|#...#|#...#|#...#|#...#|#...#|.###.|....."},
    {'P', "####.|#...#|#...#|####.|#....|#....|#....|....."},
    {'Q', ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#|....."},
    {'R', "####.|#...#|#...#|####.|#.#..|#..#.|#...#|....."},
    {'S', ".####|#....|#....|.###.|....#|....#|####.|....."},
    {'T', "#####|..#..|..#..|..#..|..#..|..#..|..#..|....."},
    {'U', "#...#|#...#|#...#|#...#|#...#|#...#|.###.|....."},
    {'V', "#...#|#...#|#...#|#...#|#...#|.#.#.|..#..|....."},
    {'W', "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#.|....."},
    {'X', "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#|....."},
    {'Y', "#...#|#...#|.#.#.|..#..|..#..|..#..|..#..|....."},
    {'Z', "#####|....#|...#.|..#..|.#...|#....|#####|....."},
    {'[', "###|#..|#..|#..|#..|#..|###|..."},
    {'\\', "#....|.#...|.#...|..#..|...#.|...#.|....#|....."},
    {']', "###|..#|..#|..#|..#|..#|###|..."},
    {'^', "..#..|.#.#.|#...#|.....|.....|.....|.....|....."},
    {'_', ".....|.....|.....|.....|.....|.....|.....|#####"},
    {'`', "#..|.#.|...|...|...|...|...|..."},
    {'a', ".....|.....|.###.|....#|.####|#...#|.####|....."},
    {'b', "#....|#....|####.|#...#|#...#|#...#|####.|....."},
    {'c', "....|....|.###|#...|#...|#...|.###|...."},
    {'d', "....#|....#|.####|#...#|#...#|#...#|.####|....."},
    {'e', ".....|.....|.###.|#...#|#####|#....|.###.|....."},
    {'f', "..##|.#..|####|.#..|.#..|.#..|.#..|...."},
    {'g', ".....|.....|.####|#...#|#...#|.####|....#|.###."},
    {'h', "#....|#....|####.|#...#|#...#|#...#|#...#|....."},
    {'i', ".#.|...|##.|.#.|.#.|.#.|###|..."},
    {'j', "...#|....|..##|...#|...#|...#|#..#|.##."},
    {'k', "#...|#...|#..#|#.#.|##..|#.#.|#..#|...."},
    {'l', "##.|.#.|.#.|.#.|.#.|.#.|###|..."},
    {'m', ".....|.....|##.#.|#.#.#|#.#.#|#.#.#|#.#.#|....."},
    {'n', ".....|.....|####.|#...#|#...#|#...#|#...#|....."},
    {'o', ".....|.....|.###.|#...#|#...#|#...#|.###.|....."},
    {'p', ".....|.....|####.|#...#|#...#|####.|#....|#...."},
    {'q', ".....|.....|.####|#...#|#...#|.####|....#|....#"},
    {'r', "....|....|#.##|##..|#...|#...|#...|...."},
    {'s', ".....|.....|.####|#....|.###.|....#|####.|....."},
    {'t', ".#..|.#..|####|.#..|.#..|.#..|..##|...."},
    {'u', ".....|.....|#...#|#...#|#...#|#...#|.####|....."},
    {'v', ".....|.....|#...#|#...#|#...#|.#.#.|..#..|....."},
    {'w', ".....|.....|#...#|#.#.#|#.#.#|#.#.#|.#.#.|....."},
    {'x', ".....|.....|#...#|.#.#.|..#..|.#.#.|#...#|....."},
    {'y', ".....|.....|#...#|#...#|#...#|.####|....#|.###."},
    {'z', ".....|.....|#####|...#.|..#..|.#...|#####|....."},
    {'{', "..#|.#.|.#.|#..|.#.|.#.|..#|..."},
    {'|', ".#.|.#.|.#.|.#.|.#.|.#.|.#.|..."},
    {'}', "#..|.#.|.#.|..#|.#.|.#.|#..|..."},
    {'~', ".....|.....|.#...|#.#.#|...#.|.....|.....|....."},
};

// ---------------------------------------------------------------------------------
// Stored layout (little-endian 16-bit words): the line height 8, then 256 signed offsets
// (one per character code, counted in bytes from the start of the font) to glyph records
// of width (the advance), y offset, rows, bytes per row, then rows * bytes-per-row bitmap
// bytes with bit 7 the leftmost pixel. Every code has its own record; codes without art
// get an empty record with the advance of a space.
// ---------------------------------------------------------------------------------

constexpr int kLineHeight = 8;
constexpr int kRecordSize = 8 + kLineHeight;  // four words, then one byte per row
constexpr int kFontSize = 2 + 2 * 256 + 256 * kRecordSize;
constexpr int kSpaceAdvance = 6;

constexpr void put16(std::array<uint8_t, kFontSize>& f, int at, int value) {
    f[at] = static_cast<uint8_t>(value & 255);
    f[at + 1] = static_cast<uint8_t>((value >> 8) & 255);
}

constexpr std::array<uint8_t, kFontSize> build_font() {
    std::array<uint8_t, kFontSize> f{};
    put16(f, 0, kLineHeight);
    for (int code = 0; code < 256; ++code) {
        const int at = 2 + 2 * 256 + code * kRecordSize;
        put16(f, 2 + 2 * code, at);
        int advance = code < 32 ? 0 : kSpaceAdvance;
        std::array<uint8_t, kLineHeight> bits{};
        for (const GlyphArt& g : kArt) {
            if (static_cast<uint8_t>(g.code) != code) continue;
            int row = 0, col = 0, ink = 0;
            for (const char* p = g.rows; *p; ++p) {
                if (*p == '|') {
                    ++row;
                    col = 0;
                    continue;
                }
                if (row < kLineHeight && col < 8 && *p == '#')
                    bits[row] = static_cast<uint8_t>(bits[row] | (0x80 >> col));
                ++col;
                ink = col > ink ? col : ink;
            }
            advance = ink + 1 < 4 ? 4 : (ink + 1 > 8 ? 8 : ink + 1);
        }
        put16(f, at, advance);
        put16(f, at + 2, 0);            // y offset
        put16(f, at + 4, kLineHeight);  // rows
        put16(f, at + 6, 1);            // bytes per row
        for (int r = 0; r < kLineHeight; ++r) f[at + 8 + r] = bits[r];
    }
    return f;
}

constexpr std::array<uint8_t, kFontSize> kFont = build_font();

constexpr int kBufferSize = 1024;  // formatted text, terminator included
constexpr int kLineStep = 10;      // pixels down per '\n'

struct TextState {
    Pixmap* last = nullptr;  // the last non-null target given to the writer
};
TextState g_text;

int read16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

Pixmap* resolve_target(Pixmap* target) {
    if (target) g_text.last = target;
    return g_text.last;
}

// Adds the colour bytes of colour to the pixel at (x, y) when it lies inside the target.
void add_pixel(Pixmap* target, int64_t x, int64_t y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= target->width || y >= target->height) return;
    uint32_t& p = target->pixels[y * target->width + x];
    uint32_t r = (p & 255) + (colour & 255);
    uint32_t g = ((p >> 8) & 255) + ((colour >> 8) & 255);
    uint32_t b = ((p >> 16) & 255) + ((colour >> 16) & 255);
    r = r > 255 ? 255 : r;
    g = g > 255 ? 255 : g;
    b = b > 255 ? 255 : b;
    p = (p & 0xFF000000u) | (b << 16) | (g << 8) | r;
}

int draw_glyph(Pixmap* target, int x, int y, uint32_t colour, int code) {
    const uint8_t* font = kFont.data();
    const uint8_t* glyph = font + read16(font + 2 + 2 * (code & 255));
    const int width = read16(glyph);
    const int y_offset = read16(glyph + 2);
    const int rows = read16(glyph + 4);
    const int bytes_per_row = read16(glyph + 6);
    const uint8_t* bits = glyph + 8;
    if (!target->pixels) return width;
    for (int k = 0; k < rows; ++k) {
        for (int c = 0; c < width && c < 8 * bytes_per_row; ++c) {
            if (bits[k * bytes_per_row + c / 8] & (0x80 >> (c % 8)))
                add_pixel(target, int64_t{x} + c, int64_t{y} + y_offset + k, colour);
        }
    }
    return width;
}

int draw_text(Pixmap* target, int x, int y, uint32_t colour, const char* text) {
    int pen = 0;
    int64_t line_y = y;
    for (const char* p = text; *p; ++p) {
        const int code = static_cast<uint8_t>(*p);
        if (code == '\n') {
            line_y += kLineStep;
            pen = 0;
            continue;
        }
        if (code < 32) continue;
        if (line_y > INT32_MAX) break;
        pen += draw_glyph(target, x + pen, static_cast<int>(line_y), colour, code);
    }
    return pen;
}

}  // namespace

int text_printf(Pixmap* target, int x, int y, uint32_t colour, const char* format, ...) {
    Pixmap* t = resolve_target(target);
    if (!t || !format) return 0;
    char text[kBufferSize];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length <= 0) return 0;
    return draw_text(t, x, y, colour, text);
}

int text_draw(Pixmap* target, int x, int y, uint32_t colour, const char* text) {
    Pixmap* t = resolve_target(target);
    if (!t || !text) return 0;
    return draw_text(t, x, y, colour, text);
}

int glyph_draw(Pixmap* target, int x, int y, uint32_t colour, int code) {
    Pixmap* t = resolve_target(target);
    if (!t) return 0;
    return draw_glyph(t, x, y, colour, code);
}

void typewriter_step(Typewriter* state, Pixmap* target, const SyncState* sync) {
    if (!state || !state->lines || state->last_line < 0 || !sync) return;
    if (state->current < 0 || state->current > state->last_line) state->current = 0;
    if (state->typed < 0) state->typed = 0;
    state->blink += 0.1f * sync->frame_delta.load(std::memory_order_relaxed);

    const TypewriterLine& line = state->lines[state->current];
    const char* text = line.text ? line.text : "";
    const int length = static_cast<int>(std::strlen(text));
    // The first typed + 1 characters (the whole line once typed reaches its length).
    char shown[kBufferSize];
    int count = state->typed + 1 < length ? state->typed + 1 : length;
    if (count > kBufferSize - 1) count = kBufferSize - 1;
    std::memcpy(shown, text, static_cast<size_t>(count));
    shown[count] = '\0';
    const int w = text_printf(target, line.x, line.y, state->colour, "%s", shown);

    // Odd halves of each 20-tick period: cursor shown, one more character typed. The blink
    // clock is taken modulo 2 so a long run cannot overflow the conversion.
    const float phase = std::fmod(state->blink, 2.0f);
    if (phase >= 1.0f) {
        Pixmap* t = resolve_target(target);
        if (t) pixmap_fill(t, line.x + w, line.y, 8, 8, state->colour);
        if (++state->typed > length) {
            state->typed = 0;
            state->current = state->current >= state->last_line ? 0 : state->current + 1;
        }
    }
}
