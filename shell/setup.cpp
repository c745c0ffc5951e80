// setup: the setup dialog. Its layout in dialog units, the dialog procedure (clicks by
// control id), mouse and keyboard handling in the manner of a modal dialog, its drawing
// with the built-in font, and the modal loop on a platform window. The dialog writes only
// the start options it owns; it starts no other service.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/platform.h"
#include "shell/show.h"

// Lets the user pick the driver, doublesize and low-memory mode in a modal window, writing each
// choice into a StartOptions as it is made. The control table below is the one source of layout:
// control_rect turns its entries into pixels for both drawing and hit testing. Platform messages
// arrive through window_proc in setup_dialog_message, which tracks focus and presses and turns
// completed ones into setup_dialog_click calls. Those change the options, the check marks and the
// ended flag. setup_run pumps messages until ended is set and redraws only when dirty is set.
// setup_dialog_init must run before a SetupDialog receives messages or is drawn.
const std::array<SetupControl, 9> kSetupControls = {{
    {SETUP_ID_DIRECTX, SETUP_RADIO, "DirectX (Fullscreen)", 25, 15, 77, 10, false},
    {SETUP_ID_GDI, SETUP_RADIO, "GDI (Window Mode)", 25, 30, 81, 10, false},
    {SETUP_ID_DOUBLE, SETUP_CHECK, "Doublesize", 35, 45, 51, 10, true},
    {SETUP_ID_LOWMEM, SETUP_CHECK, "Lowmem (Below 64mb)", 35, 70, 90, 10, true},
    {SETUP_ID_RUN, SETUP_BUTTON, "Run", 5, 90, 50, 14, true},
    {SETUP_ID_QUIT, SETUP_BUTTON, "Quit", 105, 90, 50, 14, true},
    {0, SETUP_GROUP, "Output", 10, 5, 150, 55, false},
    {0, SETUP_GROUP, "Info", 5, 110, 150, 55, false},
    {0, SETUP_TEXT,
     "If you have less than 128mb of RAM click the lowmem checkbox.\n\nRead the readme.txt file!",
     10, 120, 135, 40, false},
}};

const char* const kSetupCaption = "Tarnwick by Ostrak, Setup";
const char* const kSetupNoticeText =
    "Explicit doublesize setting has no effect on the directX driver!\nIt is handled "
    "automatically.";

namespace {

// Base units of the dialog font (8-point sans serif): a dialog unit is a quarter of the
// average character width horizontally and an eighth of the character height vertically.
constexpr int32_t kBaseX = 6;
constexpr int32_t kBaseY = 13;

// Colours in Pixmap byte order (greys read the same either way).
constexpr uint32_t kFace = 0xC0C0C0;
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kLight = 0xFFFFFF;
constexpr uint32_t kDark = 0x000000;
constexpr uint32_t kText = 0x000000;
constexpr int32_t kLineStep = 10;  // pixels per line of text

struct Rect {
    int32_t x0, y0, x1, y1;  // x1, y1 exclusive
};

// Converts both corners rather than a corner and a size, so controls that meet in dialog units
// also meet in pixels. Run, at 5, 90 with size 50 x 14, becomes x 8 to 83 and y 146 to 169.
Rect control_rect(const SetupControl& c) {
    return {setup_du_x(c.x), setup_du_y(c.y), setup_du_x(c.x + c.w), setup_du_y(c.y + c.h)};
}

// Id 0 is shared by the groups and the static text, so it never matches. Callers that use the
// result without a null test rely on passing ids from kFocusOrder or setup_hit.
const SetupControl* find_control(int32_t id) {
    for (const SetupControl& c : kSetupControls) {
        if (c.id == id && id != 0) return &c;
    }
    return nullptr;
}

// Controls that take the focus, in dialog order (the arrows walk this list).
constexpr int32_t kFocusOrder[] = {SETUP_ID_DIRECTX, SETUP_ID_GDI, SETUP_ID_DOUBLE,
                                   SETUP_ID_LOWMEM,  SETUP_ID_RUN, SETUP_ID_QUIT};

// Returns the next control from current in the given direction (1 or -1), wrapping at both ends.
// With tab_stops_only the radios are skipped: backwards from Doublesize the walk passes GDI and
// DirectX and lands on Quit.
int32_t step_focus(int32_t current, int direction, bool tab_stops_only) {
    constexpr int n = static_cast<int>(std::size(kFocusOrder));
    // An id that is not in the list is treated as the first entry.
    int at = 0;
    for (int i = 0; i < n; ++i) {
        if (kFocusOrder[i] == current) at = i;
    }
    // Running k up to n brings the walk back to the starting control last, so a lone tab stop
    // would find itself again.
    for (int k = 1; k <= n; ++k) {
        // The remainder of a negative number is negative in C++, hence the added n: from index 0
        // backwards, -1 % 6 + 6 gives 5, the last entry.
        const int32_t id = kFocusOrder[((at + direction * k) % n + n) % n];
        if (!tab_stops_only || find_control(id)->tab_stop) return id;
    }
    return current;
}

// ---------------------------------------------------------------------------------
// Drawing on a top-down canvas.
// ---------------------------------------------------------------------------------

struct Canvas {
    // Borrowed from the caller, top row first, with width also serving as the row stride.
    uint32_t* pixels;
    int32_t width, height;

    // Every drawing helper ends up here, so this one test clips all of them to the canvas and they
    // need no bounds checks of their own.
    void put(int32_t x, int32_t y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[y * width + x] = c;
    }
    void fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) put(x, y, c);
    }
    void hline(int32_t x0, int32_t x1, int32_t y, uint32_t c) { fill(x0, y, x1, y + 1, c); }
    void vline(int32_t x, int32_t y0, int32_t y1, uint32_t c) { fill(x, y0, x + 1, y1, c); }
};

// Reads a little-endian 16-bit value with its sign, independent of alignment: bytes FE FF give -2.
// Negative results matter because glyph tests for them.
int read16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// One glyph of the built-in font: advance, y offset, rows, bytes per row and bits, or
// false when the record does not lie inside the font.
struct Glyph {
    int width, y_offset, rows, bytes_per_row;
    const uint8_t* bits;
};
// Looks the character up in the font's offset table and checks the record before its bits are
// used. On false, g may be untouched or partly meaningless, so callers must not read it.
bool glyph(int code, Glyph* g) {
    uint32_t size = 0;
    const uint8_t* font = text_font(&size);
    // The table follows a 2-byte header and holds 128 two-byte offsets, 256 bytes in all; a code
    // above 127 would read past it.
    if (font == nullptr || code < 0 || code > 127 || size < 2 + 256) return false;
    const int offset = read16(font + 2 + 2 * code);
    // The four 16-bit fields of the record take 8 bytes, which must lie inside the font before
    // they are read.
    if (offset < 0 || static_cast<uint32_t>(offset) + 8 > size) return false;
    const uint8_t* p = font + offset;
    *g = {read16(p), read16(p + 2), read16(p + 4), read16(p + 6), p + 8};
    // A negative count has to be rejected before the casts below, where it would turn into a huge
    // unsigned number.
    if (g->width < 0 || g->rows < 0 || g->bytes_per_row < 0) return false;
    // Computed in 64 bits so that the product and the sum cannot wrap and slip under size.
    const uint64_t need = static_cast<uint64_t>(offset) + 8 +
                          static_cast<uint64_t>(g->rows) * static_cast<uint64_t>(g->bytes_per_row);
    return need <= size;
}

// Characters without a usable glyph add nothing, just as draw_text skips them, so the measured
// width equals the distance draw_text advances.
int text_width(const char* text, size_t n) {
    int w = 0;
    Glyph g;
    for (size_t i = 0; i < n; ++i) {
        if (glyph(static_cast<unsigned char>(text[i]), &g)) w += g.width;
    }
    return w;
}

// Draws n characters with their top-left at (x, y); returns the end column.
int32_t draw_text(Canvas& cv, int32_t x, int32_t y, const char* text, size_t n, uint32_t colour) {
    Glyph g;
    for (size_t i = 0; i < n; ++i) {
        // The cast to unsigned char keeps bytes above 127 from becoming negative; glyph refuses
        // them and they take no space.
        if (!glyph(static_cast<unsigned char>(text[i]), &g)) continue;
        for (int r = 0; r < g.rows; ++r) {
            for (int b = 0; b < g.bytes_per_row; ++b) {
                const uint8_t byte = g.bits[r * g.bytes_per_row + b];
                for (int k = 0; k < 8; ++k) {
                    // Bits run from the most significant one leftwards to right, and padding past
                    // the glyph's width is ignored: a width of 5 uses only the masks 0x80 to 0x08
                    // of its byte.
                    if (b * 8 + k < g.width && (byte & (0x80 >> k)) != 0) {
                        cv.put(x + b * 8 + k, y + g.y_offset + r, colour);
                    }
                }
            }
        }
        x += g.width;
    }
    return x;
}

// The text of a static control, broken into lines at spaces to fit width (and at '\n').
std::vector<std::string> wrap(const char* text, int32_t width) {
    std::vector<std::string> lines;
    std::string line;
    const char* p = text;
    while (true) {
        const char* word_end = p;
        while (*word_end != '\0' && *word_end != ' ' && *word_end != '\n') ++word_end;
        const std::string word(p, word_end);
        // The width test covers the line with the new word and the space between them, so a line
        // is closed before it overflows rather than after.
        const std::string candidate = line.empty() ? word : line + " " + word;
        // A word that is too wide by itself still goes on an empty line, since there is no break
        // inside words; without the empty test a blank line would come before it.
        if (!line.empty() && text_width(candidate.c_str(), candidate.size()) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        if (*word_end == '\0') break;
        // Each newline closes the current line even when it is empty, so the two in a row in the
        // Info text produce one blank line.
        if (*word_end == '\n') {
            lines.push_back(line);
            line.clear();
        }
        p = word_end + 1;
    }
    // The last line has no separator to close it. It is added even when empty, so the result holds
    // at least one line.
    lines.push_back(line);
    return lines;
}

// Sets every second pixel along the edges; x1 and y1 are exclusive, so the far edges are drawn one
// pixel before them.
void dotted_rect(Canvas& cv, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t x = x0; x < x1; x += 2) {
        cv.put(x, y0, kDark);
        cv.put(x, y1 - 1, kDark);
    }
    for (int32_t y = y0; y < y1; y += 2) {
        cv.put(x0, y, kDark);
        cv.put(x1 - 1, y, kDark);
    }
}

// A sunken 2-pixel frame around [x0, x1) x [y0, y1) with a white inside.
void sunken_box(Canvas& cv, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The fill comes first and the edges overwrite its border. Later lines also win at shared
    // corners, which gives the light edges the bottom-left and top-right pixels.
    cv.fill(x0, y0, x1, y1, kLight);
    cv.hline(x0, x1 - 1, y0, kShadow);
    cv.vline(x0, y0, y1 - 1, kShadow);
    cv.hline(x0 + 1, x1 - 2, y0 + 1, kDark);
    cv.vline(x0 + 1, y0 + 1, y1 - 2, kDark);
    cv.hline(x0, x1, y1 - 1, kLight);
    cv.vline(x1 - 1, y0, y1, kLight);
    cv.hline(x0 + 1, x1 - 1, y1 - 2, kFace);
    cv.vline(x1 - 2, y0 + 1, y1 - 1, kFace);
}

// Shades a 12-pixel circle by squared distance from its centre, then draws the label and, on the
// focused control, a dotted frame around the text.
void draw_radio(Canvas& cv, const SetupDialog& d, const SetupControl& c, const Rect& r) {
    constexpr int kSize = 12;
    const int32_t bx = r.x0;
    // Centres the circle in the row: DirectX spans y 24 to 41, so the 17-pixel height puts the
    // circle at 24 + 5 / 2 = 26.
    const int32_t by = r.y0 + (r.y1 - r.y0 - kSize) / 2;
    // The pressed look disappears while the mouse is dragged off the control, showing that a
    // release there will not count.
    const bool held = d.pressed == c.id && d.pressed_inside;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The centre lies between pixels 5 and 6, which keeps the even-sized circle
            // symmetrical.
            const float dx = x - 5.5f, dy = y - 5.5f;
            const float dd = dx * dx + dy * dy;
            // Pixels outside radius 6 are left alone so the dialog face shows at the corners.
            if (dd > 36.0f) continue;
            // Splits the rings along the anti-diagonal: the upper-left half gets the dark shades
            // and the rest the light ones, which makes the circle look sunken.
            const bool upper_left = x + y < kSize - 1;
            uint32_t colour = held ? kFace : kLight;
            if (dd > 25.0f)
                colour = upper_left ? kShadow : kLight;
            else if (dd > 16.0f)
                colour = upper_left ? kDark : kFace;
            // checked is indexed by id minus 1000. The limit 4.5 takes in offsets of 0.5 and 1.5
            // on both axes, a 4 x 4 dot at columns and rows 4 to 7.
            if (d.checked[c.id - 1000] && dd <= 4.5f) colour = kDark;
            cv.put(bx + x, by + y, colour);
        }
    }
    const int32_t tx = r.x0 + kSize + 4;
    const int32_t ty = r.y0 + (r.y1 - r.y0 - 8) / 2;
    const size_t n = std::strlen(c.text);
    const int32_t end = draw_text(cv, tx, ty, c.text, n, kText);
    // draw_text returns the column after the label, so the focus frame follows the real text width
    // rather than the control's rectangle.
    if (d.focus == c.id) dotted_rect(cv, tx - 2, ty - 2, end + 2, ty + 10);
}

// Works like draw_radio, but the pressed state must be filled in after the box and before the
// tick, or it would cover the tick.
void draw_check(Canvas& cv, const SetupDialog& d, const SetupControl& c, const Rect& r) {
    constexpr int kSize = 13;
    const int32_t bx = r.x0;
    const int32_t by = r.y0 + (r.y1 - r.y0 - kSize) / 2;
    sunken_box(cv, bx, by, bx + kSize, by + kSize);
    if (d.pressed == c.id && d.pressed_inside)
        cv.fill(bx + 2, by + 2, bx + kSize - 2, by + kSize - 2, kFace);
    if (d.checked[c.id - 1000]) {
        // A tick from (3, 5) down to (5, 7) and up to (9, 3), three pixels thick.
        static constexpr int kTick[][2] = {{3, 5}, {4, 6}, {5, 7}, {6, 6}, {7, 5}, {8, 4}, {9, 3}};
        // The lowest tick pixel is row 7 + 2 = 9, still inside the white area, which covers 2 to
        // 10 both ways.
        for (const auto& p : kTick) {
            for (int t = 0; t < 3; ++t) cv.put(bx + p[0], by + p[1] + t, kDark);
        }
    }
    const int32_t tx = r.x0 + kSize + 4;
    const int32_t ty = r.y0 + (r.y1 - r.y0 - 8) / 2;
    const int32_t end = draw_text(cv, tx, ty, c.text, std::strlen(c.text), kText);
    if (d.focus == c.id) dotted_rect(cv, tx - 2, ty - 2, end + 2, ty + 10);
}

// Swaps the raised edges for dark, flat ones while held and moves the label with them.
void draw_button(Canvas& cv, const SetupDialog& d, const SetupControl& c, const Rect& r) {
    const bool down = d.pressed == c.id && d.pressed_inside;
    cv.fill(r.x0, r.y0, r.x1, r.y1, kFace);
    if (down) {
        cv.hline(r.x0, r.x1, r.y0, kDark);
        cv.hline(r.x0, r.x1, r.y1 - 1, kDark);
        cv.vline(r.x0, r.y0, r.y1, kDark);
        cv.vline(r.x1 - 1, r.y0, r.y1, kDark);
        cv.hline(r.x0 + 1, r.x1 - 1, r.y0 + 1, kShadow);
        cv.vline(r.x0 + 1, r.y0 + 1, r.y1 - 1, kShadow);
    } else {
        // Light edges stop one pixel short so that the dark right and bottom lines own the corners
        // where they meet.
        cv.hline(r.x0, r.x1 - 1, r.y0, kLight);
        cv.vline(r.x0, r.y0, r.y1 - 1, kLight);
        cv.hline(r.x0, r.x1, r.y1 - 1, kDark);
        cv.vline(r.x1 - 1, r.y0, r.y1, kDark);
        cv.hline(r.x0 + 1, r.x1 - 1, r.y1 - 2, kShadow);
        cv.vline(r.x1 - 2, r.y0 + 1, r.y1 - 1, kShadow);
    }
    const size_t n = std::strlen(c.text);
    // The label moves one pixel right and down while the button is held; the focus frame stays
    // where it is.
    const int32_t shift = down ? 1 : 0;
    const int32_t tx = r.x0 + (r.x1 - r.x0 - text_width(c.text, n)) / 2 + shift;
    const int32_t ty = r.y0 + (r.y1 - r.y0 - 8) / 2 + shift;
    draw_text(cv, tx, ty, c.text, n, kText);
    if (d.focus == c.id) dotted_rect(cv, r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3);
}

void draw_group(Canvas& cv, const SetupControl& c, const Rect& r) {
    // An etched frame whose top edge runs through the middle of the title line.
    const int32_t top = r.y0 + 4;
    // Each shadow line has a light line one pixel further right or down, which makes the groove.
    // Only the frame and the title strip are painted, because the table draws groups after the
    // controls inside them.
    cv.hline(r.x0, r.x1 - 1, top, kShadow);
    cv.hline(r.x0 + 1, r.x1 - 2, top + 1, kLight);
    cv.hline(r.x0, r.x1 - 1, r.y1 - 2, kShadow);
    cv.hline(r.x0, r.x1, r.y1 - 1, kLight);
    cv.vline(r.x0, top, r.y1 - 1, kShadow);
    cv.vline(r.x0 + 1, top + 1, r.y1 - 2, kLight);
    cv.vline(r.x1 - 2, top, r.y1 - 1, kShadow);
    cv.vline(r.x1 - 1, top, r.y1, kLight);
    const size_t n = std::strlen(c.text);
    const int32_t tx = r.x0 + 8;
    // Erases the frame behind the title with two pixels to spare on each side; it must come after
    // the frame lines and before the text.
    cv.fill(tx - 2, r.y0, tx + text_width(c.text, n) + 2, r.y0 + 9, kFace);
    draw_text(cv, tx, r.y0, c.text, n, kText);
}

void draw_static(Canvas& cv, const SetupControl& c, const Rect& r) {
    int32_t y = r.y0;
    for (const std::string& line : wrap(c.text, r.x1 - r.x0)) {
        if (y + 8 > r.y1) break;  // a static control clips its text to its rectangle
        draw_text(cv, r.x0, y, line.c_str(), line.size(), kText);
        y += kLineStep;
    }
}

// user is the SetupDialog that setup_run stored in the window description, so that dialog must
// outlive the window.
void window_proc(PlatformWindow* /*window*/, const PlatformMessage* message, void* user) {
    setup_dialog_message(static_cast<SetupDialog*>(user), *message);
}

}  // namespace

int32_t setup_du_x(int32_t du) {
    return (du * kBaseX + 2) / 4;
}
// Rounds the same way with eighths: 15 units are 24.375 pixels and become 199 / 8 = 24.
int32_t setup_du_y(int32_t du) {
    return (du * kBaseY + 4) / 8;
}

void setup_dialog_size(int32_t* width, int32_t* height) {
    *width = setup_du_x(kSetupWidthDu);
    *height = setup_du_y(kSetupHeightDu);
}

// Makes the fullscreen driver the choice in both the options and the radio marks, so the two agree
// from the start. The options record is kept by pointer and must outlive the dialog; notice is
// left for the caller to set.
void setup_dialog_init(SetupDialog* d, StartOptions* options) {
    d->options = options;
    options->driver_choice = SHELL_DRIVER_FULLSCREEN;
    std::fill(std::begin(d->checked), std::end(d->checked), false);
    d->checked[SETUP_ID_DIRECTX - 1000] = true;
    // The first tab stop in dialog order takes the focus.
    d->focus = step_focus(SETUP_ID_DIRECTX, 1, true);
    d->pressed = 0;
    d->ended = false;
    d->dirty = true;
}

// Carries out a completed press, whether it came from the mouse, Space, Enter or an arrow key.
// Options change at once rather than on Run, so Quit does not undo them.
void setup_dialog_click(SetupDialog* d, int32_t id) {
    StartOptions* o = d->options;
    d->dirty = true;
    switch (id) {
        case SETUP_ID_DIRECTX:
            o->driver_choice = SHELL_DRIVER_FULLSCREEN;
            // Both radio entries are written on each choice, which keeps exactly one of them
            // marked.
            d->checked[SETUP_ID_DIRECTX - 1000] = true;
            d->checked[SETUP_ID_GDI - 1000] = false;
            break;
        case SETUP_ID_GDI:
            o->driver_choice = SHELL_DRIVER_WINDOW;
            d->checked[SETUP_ID_GDI - 1000] = true;
            d->checked[SETUP_ID_DIRECTX - 1000] = false;
            break;
        case SETUP_ID_LOWMEM:
            d->checked[SETUP_ID_LOWMEM - 1000] = !d->checked[SETUP_ID_LOWMEM - 1000];
            o->lowmem = !o->lowmem;
            break;
        case SETUP_ID_DOUBLE:
            d->checked[SETUP_ID_DOUBLE - 1000] = !d->checked[SETUP_ID_DOUBLE - 1000];
            o->doublesize = !o->doublesize;
            // Tested after the flip, so the notice appears when doublesize is switched on under
            // the fullscreen driver and not when it is switched off. A null notice simply skips
            // it.
            if (o->driver_choice == SHELL_DRIVER_FULLSCREEN && o->doublesize &&
                d->notice != nullptr) {
                d->notice(kSetupNoticeText, "Notice!");
            }
            break;
        case SETUP_ID_RUN:
            // Run and Quit both end the dialog; this flag is how the caller tells them apart.
            o->quit_from_setup = 0;
            d->ended = true;
            break;
        case SETUP_ID_QUIT:
            d->ended = true;
            o->quit_from_setup = 1;
            break;
        default:
            break;
    }
}

// Returns the id under a dialog pixel, or 0 for none. Right and bottom edges are exclusive,
// matching what is drawn.
int32_t setup_hit(int32_t x, int32_t y) {
    for (const SetupControl& c : kSetupControls) {
        // Groups and text behave like background, the same answer as a miss.
        if (c.id == 0) continue;
        const Rect r = control_rect(c);
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return c.id;
    }
    return 0;
}

// Keeps at most one press in progress, owned by either the mouse or the Space key; pressed_by_key
// says which, so that one cannot finish the other's press.
void setup_dialog_message(SetupDialog* d, const PlatformMessage& m) {
    // One pump can deliver more messages after Run or Quit; ignoring them keeps the final options
    // from changing.
    if (d->ended) return;
    switch (m.kind) {
        case PLATFORM_MSG_MOUSE_MOVE:
            // The position is remembered because the button cases take it from here and not from
            // their own message.
            d->mouse_x = m.a;
            d->mouse_y = m.b;
            if (d->pressed != 0 && !d->pressed_by_key) {
                const bool inside = setup_hit(m.a, m.b) == d->pressed;
                // Redraws only when the pointer crosses the control's edge, not on every movement.
                if (inside != d->pressed_inside) d->dirty = true;
                d->pressed_inside = inside;
            }
            break;
        case PLATFORM_MSG_BUTTON_DOWN:
            // A second press is refused while one is held, including one started with Space.
            if (m.a != 0 || d->pressed != 0) break;
            if (const int32_t id = setup_hit(d->mouse_x, d->mouse_y); id != 0) {
                d->focus = id;
                d->pressed = id;
                d->pressed_by_key = false;
                d->pressed_inside = true;
                d->dirty = true;
            }
            break;
        case PLATFORM_MSG_BUTTON_UP:
            if (m.a != 0 || d->pressed == 0 || d->pressed_by_key) break;
            {
                // The press is cleared before the click runs, so the handler and any notice it
                // opens see a dialog with nothing held.
                const int32_t id = d->pressed;
                d->pressed = 0;
                d->dirty = true;
                // Releasing away from the control cancels the press; dragging off and back on
                // still counts.
                if (setup_hit(d->mouse_x, d->mouse_y) == id) setup_dialog_click(d, id);
            }
            break;
        case PLATFORM_MSG_KEY_DOWN:
            switch (m.a) {
                case PLATFORM_VK_SHIFT:
                    d->shift = true;
                    break;
                case PLATFORM_VK_TAB:
                    // Tab visits only tab stops, so the radios are reached by the arrows or the
                    // mouse.
                    d->focus = step_focus(d->focus, d->shift ? -1 : 1, true);
                    d->dirty = true;
                    break;
                case PLATFORM_VK_LEFT:
                case PLATFORM_VK_UP:
                case PLATFORM_VK_RIGHT:
                case PLATFORM_VK_DOWN: {
                    const int dir = (m.a == PLATFORM_VK_LEFT || m.a == PLATFORM_VK_UP) ? -1 : 1;
                    // Arrows walk all six controls, radios included: Up from Doublesize goes to
                    // GDI and thereby selects the window driver.
                    d->focus = step_focus(d->focus, dir, false);
                    d->dirty = true;
                    // An automatic radio button is chosen when the arrows reach it.
                    if (find_control(d->focus)->kind == SETUP_RADIO)
                        setup_dialog_click(d, d->focus);
                    break;
                }
                case PLATFORM_VK_SPACE:
                    // Repeated key-down messages from a held Space find a press in progress and
                    // change nothing.
                    if (d->pressed == 0) {
                        d->pressed = d->focus;
                        d->pressed_by_key = true;
                        d->pressed_inside = true;
                        d->dirty = true;
                    }
                    break;
                case PLATFORM_VK_RETURN: {
                    // Enter presses the focused push button, else Run.
                    const SetupControl* c = find_control(d->focus);
                    // Acts on key-down without a held state. With the starting focus on
                    // Doublesize, Enter therefore runs the show and leaves the check box as it is.
                    setup_dialog_click(d, c->kind == SETUP_BUTTON ? c->id : SETUP_ID_RUN);
                    break;
                }
                default:
                    break;
            }
            break;
        case PLATFORM_MSG_KEY_UP:
            if (m.a == PLATFORM_VK_SHIFT) d->shift = false;
            if (m.a == PLATFORM_VK_SPACE && d->pressed != 0 && d->pressed_by_key) {
                const int32_t id = d->pressed;
                d->pressed = 0;
                d->dirty = true;
                // If Tab or an arrow moved the focus while Space was held, the release activates
                // nothing.
                if (id == d->focus) setup_dialog_click(d, id);
            }
            break;
        case PLATFORM_MSG_CLOSE:  // the close box ends nothing
        default:
            break;
    }
}

// pixels must have room for the full size given by setup_dialog_size, in rows from the top.
void setup_dialog_draw(const SetupDialog& d, uint32_t* pixels) {
    Canvas cv{pixels, 0, 0};
    setup_dialog_size(&cv.width, &cv.height);
    // Repaints the whole face first, since the controls draw over it and old focus frames or
    // labels would otherwise remain.
    cv.fill(0, 0, cv.width, cv.height, kFace);
    for (const SetupControl& c : kSetupControls) {
        const Rect r = control_rect(c);
        switch (c.kind) {
            case SETUP_RADIO:
                draw_radio(cv, d, c, r);
                break;
            case SETUP_CHECK:
                draw_check(cv, d, c, r);
                break;
            case SETUP_BUTTON:
                draw_button(cv, d, c, r);
                break;
            case SETUP_GROUP:
                draw_group(cv, c, r);
                break;
            case SETUP_TEXT:
                draw_static(cv, c, r);
                break;
        }
    }
}

// Returns 1 once the user ends the dialog, by Run or Quit, and 0 when the window or its bitmap
// cannot be created. idle may be null; otherwise it is called once per turn before the messages
// are pumped.
int setup_run(StartOptions* options, void (*idle)(void* user, PlatformWindow* window), void* user) {
    SetupDialog dialog;
    setup_dialog_init(&dialog, options);
    dialog.notice = platform_message_box;

    int32_t w = 0, h = 0, screen_w = 0, screen_h = 0;
    setup_dialog_size(&w, &h);
    platform_screen_size(&screen_w, &screen_h);
    PlatformWindowDesc desc{};
    desc.title = kSetupCaption;
    desc.x = (screen_w - w) / 2;  // centred on the screen
    desc.y = (screen_h - h) / 2;
    desc.width = w;
    desc.height = h;
    desc.style = PLATFORM_WINDOW_CAPTION;
    desc.proc = window_proc;
    desc.user = &dialog;
    PlatformWindow* window = platform_window_create(&desc);
    if (window == nullptr) return 0;
    PlatformDc* dc = platform_window_get_dc(window);
    // A missing device context leaves dib null as well, so the single test below handles both
    // failures.
    PlatformDib* dib = dc != nullptr ? platform_dib_create(dc, w, h) : nullptr;
    if (dib == nullptr) {
        platform_window_destroy(window);
        return 0;
    }

    std::vector<uint32_t> canvas(static_cast<size_t>(w) * static_cast<size_t>(h));
    while (!dialog.ended) {
        if (idle != nullptr) idle(user, window);
        platform_pump_messages();
        // The pump may have ended the dialog, in which case a last redraw would be wasted.
        if (dialog.ended) break;
        if (dialog.dirty) {
            setup_dialog_draw(dialog, canvas.data());
            // Into the bitmap: bottom-up rows of bytes B, G, R, X.
            for (int32_t y = 0; y < h; ++y) {
                // The canvas is top-down and the bitmap bottom-up, so canvas row 0 goes to bitmap
                // row h - 1.
                const uint32_t* src = &canvas[static_cast<size_t>(y) * static_cast<size_t>(w)];
                uint8_t* dst =
                    dib->bits + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) * 4;
                for (int32_t x = 0; x < w; ++x) {
                    // The canvas keeps red in its lowest byte, so the bytes are written in reverse
                    // to put blue first.
                    dst[4 * x + 0] = static_cast<uint8_t>(src[x] >> 16);
                    dst[4 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
                    dst[4 * x + 2] = static_cast<uint8_t>(src[x]);
                    dst[4 * x + 3] = 0;
                }
            }
            dialog.dirty = false;
        }
        // Copied on each turn, even without a redraw, so the window's contents are restored after
        // being covered.
        platform_dib_copy(dc, dib);  // paced by the display's refresh
    }
    // The window goes last, and before dialog leaves scope, because its procedure still holds a
    // pointer to it.
    platform_dib_free(dib);
    platform_window_destroy(window);
    return 1;
}

// Ends the process when the dialog cannot be shown. It returns normally after Quit too, so callers
// must look at quit_from_setup in the start options.
void run_setup() {
    if (!setup_run(start_options(), nullptr, nullptr)) {
        std::fprintf(stderr, "tarnwick: the setup dialog cannot be shown\n");
        std::exit(SHELL_EXIT_FAILURE);
    }
}
