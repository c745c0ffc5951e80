// hidden: the hidden part, a single screen in the manner of an old intro. A top logo
// swinging sideways, a bottom logo, two one-pixel colour bars running in opposite
// directions, a band of drifting stars and a wavy text scroller whose embedded commands
// ('@' and a command character) change the wave, the colours, the speed and the letter
// spacing. Everything advances per frame, not per tick. It owns its logos and its text for
// the whole run and draws only into the frame pixmap handed to its init.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "vfs/time_source.h"
#include "vfs/vfs.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int kSlots = 41;
constexpr int kStars = 128;
constexpr int kStarsDrawn = 74;
constexpr char kPrefix = '@';
constexpr float kPi = 3.14159265358979f;

// The top logo's band of 16 + h1 rows, the scroller band h1 + 24 .. h1 + 99 and the star
// rows h1 + 26 .. h1 + 99 must lie inside the frame: h1 <= 140. The bottom bar sits on
// row 220 - h2: h2 <= 220.
constexpr int32_t kMaxTopLogoHeight = kHeight - 100;
constexpr int32_t kMaxBottomLogoHeight = 220;

constexpr uint32_t kTopBar[10] = {0x000000, 0x0000CC, 0x8888FF, 0xCCCCCC, 0x00FFFF,
                                  0xFFFFFF, 0x00FFFF, 0xCCCCCC, 0x8888FF, 0x0000CC};
constexpr uint32_t kBottomBar[10] = {0x000000, 0xCC0000, 0xFF8888, 0xCCCCCC, 0xFFFF00,
                                     0xFFFFFF, 0xFFFF00, 0xCCCCCC, 0xFF8888, 0xCC0000};
constexpr uint32_t kPalette[16] = {0x000000, 0xFFFFFF, 0x0000CC, 0xCCFF00, 0xFF00FF, 0x00CC00,
                                   0xCC0000, 0x00FFFF, 0x0088FF, 0x004488, 0x8888FF, 0x444444,
                                   0x888888, 0x88FF88, 0xFF8888, 0xCCCCCC};
constexpr int kCycle1[9] = {11, 12, 15, 7, 1, 7, 15, 12, 11};
constexpr int kCycle2[9] = {6, 3, 14, 13, 1, 13, 14, 3, 6};
constexpr int kCycle3[13] = {9, 2, 8, 10, 15, 7, 1, 7, 15, 10, 8, 2, 9};
constexpr uint32_t kStarColour[5] = {0, 0x202020, 0x404040, 0x808080, 0xFFFFFF};
constexpr float kStarAdvance[5] = {0, 0.2f, 0.4f, 0.75f, 1.0f};

struct Slot {
    float wave_position;
    int wave_kind;
    int colour_kind;
    int character;  // byte value 0..255; 0 draws nothing
};

struct Star {
    float x;    // 0 <= x < 320 (kept in range; drawn at trunc(x) mod 320)
    int speed;  // class 1..4
};

struct HiddenState {
    Pixmap* frame = nullptr;
    Pixmap* logo1 = nullptr;
    Pixmap* logo2 = nullptr;
    uint8_t* text = nullptr;  // the file's bytes (mem_alloc), followed by a 0 byte
    int32_t length = 0;       // bytes up to the end of the file or the first 0 byte
    int wave[3][256] = {};
    Slot slots[kSlots] = {};
    Star stars[kStars] = {};
    // Scroller: sub-character offset (pixels), speed (pixels per frame), letter spacing
    // (wave-position step per character), current wave and colour kinds, text index, wave
    // accumulator, wave phase and the three colour phases.
    float offset = 7.0f;
    float speed = 1.0f;
    int spacing = 1;
    int wave_kind = 0;
    float colour_kind = 0.0f;
    int32_t index = 0;
    int accumulator = 41;
    float wave_phase = 0.0f;
    float phase1 = 0.0f, phase2 = 0.0f, phase3 = 0.0f;
    float swing = 0.0f;      // radians
    float bar_phase = 0.0f;  // bar blocks, one per frame
    bool ready = false;
};
HiddenState g_hidden;

void release_all(HiddenState& s) {
    pixmap_free(s.logo1);
    pixmap_free(s.logo2);
    mem_free(s.text);
    s = HiddenState{};
}

bool frame_usable(const Pixmap* p) {
    return p && p->pixels && p->rows && p->width == kWidth && p->height == kHeight;
}

// The text's byte at i, or 0 at and beyond its end: no read ever leaves the text.
inline int text_at(const HiddenState& s, int32_t i) {
    return (i >= 0 && i < s.length) ? s.text[i] : 0;
}

inline bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Takes one character into slot 40, shifting the line left. The index is advanced before
// the character is read, so the text's first byte is taken only at a wrap, and then
// without command processing. '@' starts a command: '0'-'3' set the colour kind, 'c', 'h'
// and 's' with a digit set the wave kind, the speed and the spacing (the spacing also moves
// the wave accumulator on). Any other character after '@' - also a 'c', 'h' or 's' that
// is not followed by a digit - is not skipped and is taken in as the character itself
// (another '@' starts another command). Every read goes through text_at, so a command
// cut off by the end of the text reads 0 there, never a byte beyond it.
void take_character(HiddenState& s) {
    int ch;
    if (s.index >= s.length) {
        s.index = 0;
        ch = text_at(s, 0);
    } else {
        ++s.index;
        while (text_at(s, s.index) == kPrefix) {
            ++s.index;
            const int command = text_at(s, s.index);
            const int operand = text_at(s, s.index + 1);
            if (command >= '0' && command <= '3') {
                s.colour_kind = static_cast<float>(command - '0');
                ++s.index;
            } else if ((command == 'c' || command == 'h' || command == 's') && is_digit(operand)) {
                const int digit = operand - '0';
                if (command == 'c') {
                    s.wave_kind = digit;
                } else if (command == 'h') {
                    s.speed = static_cast<float>(digit);
                } else {
                    s.spacing = digit;
                    s.accumulator += digit;
                }
                s.index += 2;
            }
            // Anything else is not skipped: the loop takes it as the character unless it
            // is a prefix again ("@@1" reads as "@1").
        }
        ch = text_at(s, s.index);
    }
    for (int i = 0; i < kSlots - 1; ++i) s.slots[i] = s.slots[i + 1];
    s.slots[kSlots - 1] = {static_cast<float>(s.accumulator), s.wave_kind,
                           static_cast<int>(s.colour_kind), ch};
    s.accumulator += (ch == ' ' && s.spacing == 0) ? 4 : s.spacing;
    s.offset = 8.0f;
}

uint32_t slot_colour(const HiddenState& s, int kind) {
    switch (kind) {
        case 1:
            return kPalette[kCycle1[static_cast<int>(s.phase1) % 9]];
        case 2:
            return kPalette[kCycle2[static_cast<int>(s.phase2) % 9]];
        case 3:
            return kPalette[kCycle3[static_cast<int>(s.phase3) % 13]];
        default:
            return kPalette[1];
    }
}

void scroller_step(HiddenState& s) {
    if (s.offset <= 0.0f) take_character(s);
    const int top = s.logo1->height + 28;
    for (int i = 0; i < kSlots; ++i) {
        const Slot& slot = s.slots[i];
        const int kind = (slot.wave_kind == 1 || slot.wave_kind == 2) ? slot.wave_kind : 0;
        const int phase = static_cast<int>(slot.wave_position + s.wave_phase) & 255;
        const int x = static_cast<int>(s.offset) - 8 + 8 * i;
        // Only bytes 32..127 have glyphs; a line end or a byte above 127 draws nothing.
        if (slot.character >= 32 && slot.character < 128)
            text_print(s.frame, x, top + s.wave[kind][phase], slot_colour(s, slot.colour_kind),
                       "%c", slot.character);
    }
    s.wave_phase += 0.7f;
    s.offset -= s.speed;
    s.phase1 += 0.5f;
    s.phase2 += 0.5f;
    s.phase3 += 0.5f;
}

}  // namespace

int hidden_init(SyncState* /*sync: not used, the part runs per frame*/, Pixmap* frame) {
    HiddenState& s = g_hidden;
    release_all(s);
    if (!frame_usable(frame)) return 0;
    s.frame = frame;
    s.logo1 = jpeg_load("data/hidden/logo1.jpg");
    s.logo2 = jpeg_load("data/hidden/logo2.jpg");
    int32_t size = 0;
    void* raw = vfs_load("data/hidden/scrtxt.txt", &size);
    if (!s.logo1 || !s.logo2 || !raw || size < 0 || s.logo1->height > kMaxTopLogoHeight ||
        s.logo2->height > kMaxBottomLogoHeight) {
        mem_free(raw);
        release_all(s);
        return 0;
    }
    // The text ends at the end of the file or at its first 0 byte.
    const uint8_t* bytes = static_cast<const uint8_t*>(raw);
    int32_t length = 0;
    while (length < size && bytes[length] != 0) ++length;
    s.text = static_cast<uint8_t*>(raw);
    s.length = length;

    for (int i = 0; i < 256; ++i) {
        const double a = std::sin(i * 3.14159265358979 / 32.0);
        const double b = std::sin(i * 3.14159265358979 / 64.0);
        s.wave[0][i] = static_cast<int>(32.0 * a * b + 32.0);
        s.wave[1][i] = static_cast<int>(64.0 * std::fabs(a));
        s.wave[2][i] = static_cast<int>(32.0 * (a + 1.0));
    }
    for (int i = 0; i < kSlots; ++i) s.slots[i] = {static_cast<float>(i), 0, 0, ' '};
    // Seeded with the current time the shell installed: the fixed epoch in capture and
    // benchmark runs, so those stay the same from run to run.
    rng_seed(time_source_now());
    for (Star& star : s.stars) {
        star.x = static_cast<float>(rng_next() % 320);
        star.speed = rng_next() % 4 + 1;
    }
    s.ready = true;
    return 1;
}

int hidden_frame() {
    HiddenState& s = g_hidden;
    if (!s.ready) return 0;
    Pixmap* f = s.frame;
    const int h1 = s.logo1->height, w1 = s.logo1->width;
    const int h2 = s.logo2->height, w2 = s.logo2->width;

    // 1. Clear the scroller band and the top logo's band.
    pixmap_fill(f, 0, h1 + 24, kWidth, 76, 0x000000);
    pixmap_fill(f, 0, 16, kWidth, h1, 0x000000);

    // 2. Logos: the top one swings up to 128 pixels either side of the centre.
    const int swing = static_cast<int>(std::sin(2.0f * s.swing) * std::sin(s.swing) * 128.0f);
    pixmap_blit(f, static_cast<int>(static_cast<float>(swing) + (320 - w1) / 2.0f), 16, s.logo1, 0,
                0, w1, h1);
    pixmap_blit(f, static_cast<int>((320 - w2) / 2.0f), 224 - h2, s.logo2, 0, 0, w2, h2);

    // 3. Colour bars in blocks of eight pixels, running in opposite directions.
    const int p = static_cast<int>(s.bar_phase), q = static_cast<int>(-s.bar_phase);
    uint32_t* top_bar = f->pixels + f->rows[h1 + 24];
    uint32_t* bottom_bar = f->pixels + f->rows[220 - h2];
    for (int i = 0; i < 40; ++i) {
        const uint32_t a = kTopBar[(p + i) % 10];
        const uint32_t b = kBottomBar[std::abs(q + i) % 10];
        for (int k = 0; k < 8; ++k) {
            top_bar[8 * i + k] = a;
            bottom_bar[8 * i + k] = b;
        }
    }
    s.bar_phase += 1.0f;

    // 4. Stars, one per row from row h1 + 26.
    for (int d = 0; d < kStarsDrawn; ++d) {
        Star& star = s.stars[d];
        star.x += kStarAdvance[star.speed];
        if (star.x >= 320.0f) star.x -= 320.0f;  // same pixel as trunc(x) mod 320
        f->pixels[f->rows[h1 + 26 + d] + static_cast<int>(star.x) % 320] = kStarColour[star.speed];
    }

    // 5-6. Scroller, then the swing.
    scroller_step(s);
    s.swing += kPi / 128.0f;
    return 0;
}

bool hidden_slot(int i, float* wave_position, int* wave_kind, int* colour_kind, int* character) {
    if (i < 0 || i >= kSlots) return false;
    const Slot& slot = g_hidden.slots[i];
    if (wave_position) *wave_position = slot.wave_position;
    if (wave_kind) *wave_kind = slot.wave_kind;
    if (colour_kind) *colour_kind = slot.colour_kind;
    if (character) *character = slot.character;
    return true;
}

float hidden_offset() {
    return g_hidden.offset;
}
