// Screen-space helpers that several parts share: radial blurs, the additive flare and
// the drifting flare set, the warped 8 x 8 grid cell, and the built-in text writer with
// its typewriter. Internal to parts/; the sequencer does not use it.
#pragma once

#include <cstdint>

struct Pixmap;
struct SyncState;

// True once the music has played past row `row` of order `order`: any later order counts
// as past every row of it, so a test made for the end of one pattern still holds when the
// next pattern begins at row 0. Orders and rows are the player's, unsigned.
constexpr bool music_past(uint32_t now_order, uint32_t now_row, uint32_t order, uint32_t row) {
    return now_order > order || (now_order == order && now_row > row);
}

// ---------------------------------------------------------------------------------
// Radial blurs. Both pixmaps are 320 x 240 (rows of 320 pixels); dst may equal src.
// Pixels are visited outward from (trunc cx, trunc cy) so each output feeds the next;
// samples are clamped to the frame when the centre lies outside it.
// ---------------------------------------------------------------------------------

// Each of bytes 0-2 = (A + B) >> 1 with A the already-blurred sample toward the centre
// and B the source pixel; byte 3 from A. 0 <= s < 1 smears outward.
void radial_blur(Pixmap* dst, const Pixmap* src, float cx, float cy, float s);
// Bytes 0-2 = P[c][A] + P[64 - c][B] with P the second weight table; weight limited to
// 1..63.
void radial_blur_weighted(Pixmap* dst, const Pixmap* src, float cx, float cy, int weight, float s);

// Additive scaled sprite centred at (x, y): drawn size trunc(size - shrink / 8), nothing
// below 8, at most 512; channels saturate at 255, byte 3 of dst kept; clipped to dst.
void add_flare(int x, int y, Pixmap* dst, const Pixmap* sprite, float shrink, float size);

// The four drifting flares shared by the seqzoomer and the i_cube. flares_setup stores
// the frame pixmap, the timing record and the three flare pictures (owned by the
// caller) and, given pictures, puts the flares back at their first places; flares_update
// advances the set by the frame delta and draws it.
void flares_setup(SyncState* sync, Pixmap* frame, Pixmap* const pictures[3]);
void flares_update();

// ---------------------------------------------------------------------------------
// Warped grid: 8 x 8 cells filled by bilinear 8.8 interpolation of per-corner values.
// ---------------------------------------------------------------------------------

// Eight 32-bit values, of which u (texture column), v (texture row) and shade (0..63)
// are used.
struct GridPoint {
    int32_t u;
    int32_t v;
    int32_t shade;
    int32_t spare[5];
};

// Fills the 8 x 8 block of dst at (x, y) (which must lie inside dst) from a texture with
// rows of 256 pixels. mode 2: channels u, v; mode 3: u, v and shade through shade_table
// (64 rows of 256 bytes). Corner differences take the short way round the 256 wrap.
void grid_cell(int x, int y, Pixmap* dst, const Pixmap* texture, int mode, const GridPoint& tl,
               const GridPoint& tr, const GridPoint& bl, const GridPoint& br,
               const uint8_t* shade_table);

// ---------------------------------------------------------------------------------
// Built-in proportional font (8 rows high, space 6 pixels) with additive glyphs.
// ---------------------------------------------------------------------------------

// Formats into 1024 bytes (longer text is cut) and draws; null target = last target used.
// Returns the pixel width of the last line drawn (0 when nothing was drawn).
int text_printf(Pixmap* target, int x, int y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int text_draw(Pixmap* target, int x, int y, uint32_t colour, const char* text);
// Adds one glyph's set pixels (saturating, byte 3 kept); returns its advance.
int glyph_draw(Pixmap* target, int x, int y, uint32_t colour, int code);

struct TypewriterLine {
    const char* text;
    int x;
    int y;
};

struct Typewriter {
    const TypewriterLine* lines;
    int last_line;  // index of the last line of the table
    int current;    // line being typed
    int typed;      // characters shown beyond the first (n)
    float blink;    // blink clock in ticks / 10
    uint32_t colour;
};

// One frame: draws the first typed + 1 characters of the current line; during the odd
// halves of each 20-tick period shows the 8 x 8 cursor and advances one character.
void typewriter_step(Typewriter* state, Pixmap* target, const SyncState* sync);
