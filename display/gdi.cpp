// The window driver "Win32GDI Driver v0.2 for TWK": a centred captioned window, a 32-bit
// bottom-up bitmap of the window's size that each present converts into (doubling every
// pixel both ways when asked) and copies whole to the window, keys through the shared queue
// except the keyboard-joystick keys, and the absolute mouse of the window's move messages.
#include <cstring>

#include "display/dib_convert.h"
#include "display/input.h"

namespace {

// Keeps one display alive in a single GdiState that the functions here reach through gdi().
// gdi_open creates window, device context and bitmap and stores them together once all three
// exist; gdi_close drops them. Between the two, pumped messages reach window_proc, which updates
// the input record, and the key, mouse and joystick queries read that record. gdi_present draws
// only after an application-activation message has set input.active. Failures leave a code that
// gdi_error_text turns into text and clears.
enum : int32_t {
    kErrNone = 0,
    kErrWindow = 4,
    kErrBitmap = 5,
    kErrDc = 6,
};

// Keyboard-joystick keys: kept out of the queue, with their own key-state entries.
enum : int32_t {
    // These entries start at 256 because display_translate_key yields nothing above 'z' (122), so
    // an ordinary key cannot set or clear them.
    kUpEntry = 256,
    kDownEntry = 257,
    kLeftEntry = 258,
    kRightEntry = 259,
    kShiftEntry = 260,  // and 261
    kCtrlEntry = 263,
    kAltEntry = 264,
};

struct GdiState {
    DisplayMode mode_entry{-1, -1, 32};  // any size at 32 bits
    bool modes_built = false;
    int32_t width = 0;  // bitmap size, the open size
    int32_t height = 0;
    PlatformDib* dib = nullptr;
    PlatformWindow* window = nullptr;
    PlatformDc* dc = nullptr;
    bool doubling = false;
    bool opened = false;
    bool mouse_ok = false;
    bool keyboard_ok = false;
    int32_t window_active = 0;  // activation of the window itself; recorded, not read
    display_detail::Input input;
    int32_t error = kErrNone;
};

// The state is built on the first call, so the driver record below needs only the address of this
// function, not a finished object.
GdiState& gdi() {
    static GdiState state;
    return state;
}

using Shared = display_detail::SharedSlots<GdiState, gdi>;

// Sets or clears the entries of a keyboard-joystick key; false for any other key.
bool joystick_key(display_detail::Input& input, int32_t vk, int32_t value) {
    auto& k = input.key_state;
    switch (vk) {
        case PLATFORM_VK_SHIFT:
            // Shift is recorded here and not in entry 16, the one read_key looks at when
            // shift_counts is true.
            k[kShiftEntry] = value;
            k[kShiftEntry + 1] = value;
            return true;
        case PLATFORM_VK_CONTROL:
            k[kCtrlEntry] = value;
            return true;
        case PLATFORM_VK_MENU:
            k[kAltEntry] = value;
            return true;
        case PLATFORM_VK_UP:
            k[kUpEntry] = value;
            return true;
        case PLATFORM_VK_DOWN:
            k[kDownEntry] = value;
            return true;
        case PLATFORM_VK_LEFT:
            k[kLeftEntry] = value;
            return true;
        case PLATFORM_VK_RIGHT:
            k[kRightEntry] = value;
            return true;
        // Keypad plus and minus use the same character entries that key_down would set after
        // translation, so key_state('+') still answers, but the keys never enter the queue.
        case PLATFORM_VK_ADD:
            k['+'] = value;
            return true;
        case PLATFORM_VK_SUBTRACT:
            k['-'] = value;
            return true;
        default:
            return false;
    }
}

// Uses its window argument because s.window is still unset while gdi_open is creating the window.
void window_proc(PlatformWindow* window, const PlatformMessage* m, void* /*user*/) {
    GdiState& s = gdi();
    switch (m->kind) {
        case PLATFORM_MSG_ACTIVATE:
            // Drawing does not depend on this value: may_present tests input.active, which
            // handle_common sets from the separate application message.
            s.window_active = m->a;
            return;
        case PLATFORM_MSG_KEY_DOWN:
            // A joystick key ends here. Any other key leaves the switch and is queued by
            // handle_common.
            if (joystick_key(s.input, m->a, 1)) return;
            break;
        case PLATFORM_MSG_KEY_UP:
            if (joystick_key(s.input, m->a, 0)) return;
            break;
        case PLATFORM_MSG_MOUSE_MOVE:
            // The client position as the move message's low and high 16 bits carry it.
            s.input.mouse_x = m->a & 0xFFFF;
            s.input.mouse_y = m->b & 0xFFFF;
            // The totals repeat the absolute position instead of adding up movement, so after the
            // first move they equal mouse_x and mouse_y.
            s.input.total_x = s.input.mouse_x;
            s.input.total_y = s.input.mouse_y;
            return;
        default:
            break;
    }
    display_detail::handle_common(s.input, window, *m);
}

// The result points into the static state, so the caller must not free it. count may be null, as
// in the call from gdi_open.
DisplayMode* gdi_mode_list(int32_t* count) {
    GdiState& s = gdi();
    s.modes_built = true;
    if (count != nullptr) *count = 1;
    return &s.mode_entry;
}

// Nothing but the error code and modes_built changes in the state until window, context and bitmap
// all exist, so a failed open can simply be repeated. The format is ignored because the bitmap is
// 32-bit in every case.
int gdi_open(int32_t width, int32_t height, const char* title, int32_t /*format*/) {
    GdiState& s = gdi();
    gdi_mode_list(nullptr);
    int32_t screen_w = 0, screen_h = 0;
    platform_screen_size(&screen_w, &screen_h);
    PlatformWindowDesc desc{};
    desc.title = title;
    // A 640-wide window on a 1920-wide screen starts at x = 640; one wider than the screen gets a
    // negative x.
    desc.x = (screen_w - width) / 2;
    desc.y = (screen_h - height) / 2;
    desc.width = width;
    desc.height = height;
    desc.style = PLATFORM_WINDOW_CAPTION | PLATFORM_WINDOW_SCALABLE;
    desc.proc = window_proc;
    PlatformWindow* window = platform_window_create(&desc);
    if (window == nullptr) {
        s.error = kErrWindow;
        return 0;
    }
    platform_window_show_cursor(window, 0);
    PlatformDc* dc = platform_window_get_dc(window);
    if (dc == nullptr) {
        platform_window_destroy(window);
        s.error = kErrDc;
        return 0;
    }
    PlatformDib* dib = platform_dib_create(dc, width, height);
    if (dib == nullptr) {
        // Destroying the window is the whole clean-up here; the context came from it and is not
        // released separately, just as in gdi_close.
        platform_window_destroy(window);
        s.error = kErrBitmap;
        return 0;
    }
    s.width = width;
    s.height = height;
    s.window = window;
    s.dc = dc;
    s.dib = dib;
    // Until the first move message the mouse reads as the centre, (320, 240) for 640 x 480, while
    // the totals read 0.
    s.input.mouse_x = width / 2;
    s.input.mouse_y = height / 2;
    s.input.total_x = 0;
    s.input.total_y = 0;
    s.input.buttons = 0;
    // Clears keys whose release never arrived before the last close, which would otherwise still
    // count as held. input.active is left as the last message set it.
    s.input.key_state.fill(0);
    s.mouse_ok = true;
    s.keyboard_ok = true;
    s.opened = true;
    return 1;
}

// The null tests and resets let this run twice, or before any open. Doubling stays set for the
// next open.
void gdi_close() {
    GdiState& s = gdi();
    if (s.window != nullptr) platform_window_destroy(s.window);
    s.window = nullptr;
    s.dc = nullptr;
    if (s.dib != nullptr) platform_dib_free(s.dib);
    s.dib = nullptr;
    s.opened = false;
    s.mouse_ok = false;
    s.keyboard_ok = false;
}

void gdi_present(int32_t dx, int32_t dy, const Pixmap* pixmap, int32_t sx, int32_t sy, int32_t w,
                 int32_t h) {
    GdiState& s = gdi();
    // This pumps messages and then tests opened again, so it must come before the bitmap and sizes
    // are used.
    if (!Shared::may_present()) return;
    const int32_t scale = s.doubling ? 2 : 1;
    display_detail::Clip c;
    if (display_detail::clip_present(dx, dy, pixmap, sx, sy, w, h, s.width, s.height, scale, &c)) {
        auto* bits = reinterpret_cast<uint32_t*>(s.dib->bits);
        const auto W = static_cast<size_t>(s.width);
        // Image row y (top-down) is memory row H - 1 - y.
        auto image_row = [&](int32_t y) {
            // 32-bit rows need no padding, so the stride is the width. At 640 x 480, image row 0
            // begins at pixel 479 * 640 = 306560.
            return bits + static_cast<size_t>(s.height - 1 - y) * W;
        };
        for (int32_t i = 0; i < c.m; ++i) {
            const uint32_t* in = display_detail::clip_source_row(pixmap, c, i);
            if (!s.doubling) {
                display_detail::dib_row(image_row(c.dy + i) + c.dx, in, c.n);
                continue;
            }
            // Doubled: image row dy + 2i + 1 gets each pixel twice, then the span written is
            // copied into image row dy + 2i.
            uint32_t* lower = image_row(c.dy + 2 * i + 1) + c.dx;
            // With c.dy = 10 and i = 3 this fills row 17 and the copy below fills row 16. The clip
            // already guarantees that 2n columns and 2m rows fit.
            display_detail::dib_row_doubled(lower, in, c.n);
            std::memcpy(image_row(c.dy + 2 * i) + c.dx, lower,
                        static_cast<size_t>(c.n) * 2 * sizeof(uint32_t));
        }
    }
    // Runs even when clipping left nothing, so the window is still refreshed from the bitmap's
    // earlier contents.
    platform_dib_copy(s.dc, s.dib);
}

// Does not wait for anything, so the caller has to pace its own frames.
int gdi_wait_frame() {
    platform_pump_messages();
    return 0;
}

int gdi_read_key() {
    platform_pump_messages();
    // Shift is not counted: a queued A key gives 'a', or 'A' while Caps Lock is on.
    return display_detail::read_key(gdi().input, false);
}

int32_t gdi_joy_x(int32_t stick) {
    if (stick != 0) return 0;
    const auto& k = gdi().input.key_state;
    // Right alone gives 255, left alone -255, both together 0. No messages are pumped here, so the
    // value dates from the last call that did.
    return 255 * (k[kRightEntry] != 0) - 255 * (k[kLeftEntry] != 0);
}
int32_t gdi_joy_y(int32_t stick) {
    if (stick != 0) return 0;
    const auto& k = gdi().input.key_state;
    // Up is positive, opposite to screen rows, which grow downwards.
    return 255 * (k[kUpEntry] != 0) - 255 * (k[kDownEntry] != 0);
}
uint32_t gdi_joy_buttons(int32_t stick) {
    if (stick != 0) return 0;
    // Space is not a joystick_key key, so it is also queued. key_down stores 1 and key_up 0, which
    // makes this button bit 0.
    return static_cast<uint32_t>(gdi().input.key_state[PLATFORM_VK_SPACE]);
}

const char* gdi_error_text() {
    GdiState& s = gdi();
    const int32_t code = s.error;
    // Cleared before the text is chosen, so a second call reports no error. A successful open does
    // not clear an older code.
    s.error = kErrNone;
    switch (code) {
        case 0:
            return "[Win32gdi] No error, so far...";
        case 1:
            return "[Win32gdi] Unable to allocate memory";
        case 2:
            return "[Win32gdi] Unable to load ddraw.dll";
        case 3:
            return "[Win32gdi] Missing functions in ddraw.dll";
        case kErrWindow:
            return "[Win32gdi] Failed opening window";
        case kErrBitmap:
            return "[Win32gdi] Unable to get a Device Independent Bitmap";
        case kErrDc:
            return "[Win32gdi] No device context";
        default:
            return "[Win32gdi] Ambiguous error...";
    }
}

}  // namespace

// constinit has the record built at compile time, so start-up code elsewhere can already use it.
constinit DisplayDriver display_gdi_driver = Shared::driver({
    .name = "Win32GDI Driver v0.2 for TWK",
    .mode_list = gdi_mode_list,
    .open = gdi_open,
    .close = gdi_close,
    .present = gdi_present,
    .wait_frame = gdi_wait_frame,
    .read_key = gdi_read_key,
    .joy_x = gdi_joy_x,
    .joy_y = gdi_joy_y,
    .joy_buttons = gdi_joy_buttons,
    .error_text = gdi_error_text,
});
