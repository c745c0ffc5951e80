// The full-screen driver "DirectX 3+ Driver v 0.1 for TWK": mode search over the
// DirectDraw-like service, exclusive full screen, conversion of 32-bit pixmap pixels through
// three tables built from the surface's channel masks, horizontal doubling on even rows,
// keys through the shared queue (Shift counts for upper case) and a relative mouse sampled
// by a 20 ms window timer.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "display/input.h"

namespace {

constexpr uint32_t kMouseTimerId = 1;
constexpr uint32_t kMouseTimerMs = 20;

enum : int32_t {
    kErrMemory = 1,
    kErrLoad = 2,  // no analogue on this platform: the service is always present
    kErrFunctions = 3,
    kErrWindow = 4,
    kErrCreate = 5,
    kErrCooperative = 6,
    kErrModes = 7,
    kErrMode = 8,
    kErrSurface = 9,
    kErrPixelFormat = 10,
};

// The driver's state, one instance behind dx(). dx_open stores the handles only when all its steps
// have succeeded; dx_close clears them but leaves modes and chosen, so a later dx_open reuses the
// mode list.
struct DirectXState {
    PlatformDirectDraw* dd = nullptr;
    PlatformSurface* primary = nullptr;
    std::vector<DisplayMode> modes;
    // Kept apart from modes.empty() because a finished search can also leave an empty list, when
    // the RGB modes found all have 8 bits or fewer.
    bool modes_built = false;
    int32_t chosen = -1;  // index into modes
    bool doubling = false;
    bool opened = false;
    bool mouse_ok = false;
    bool keyboard_ok = false;
    PlatformWindow* window = nullptr;
    bool timer_running = false;
    display_detail::Input input;
    int32_t bound_x = 0;  // mouse position range 0..bound (inclusive)
    int32_t bound_y = 0;
    // Channel value (0..255) to its field in a screen pixel.
    std::array<uint32_t, 256> red{}, green{}, blue{};
    int32_t error = 0;
};

DirectXState& dx() {
    static DirectXState state;
    return state;
}

using Shared = display_detail::SharedSlots<DirectXState, dx>;

// mode_w, mode_h and mode_bits index modes without a check, so chosen must be 0 or more. The list
// is not rebuilt after its first success, which keeps the index right.
int32_t mode_w() {
    return dx().modes[static_cast<size_t>(dx().chosen)].width;
}
int32_t mode_h() {
    return dx().modes[static_cast<size_t>(dx().chosen)].height;
}
int32_t mode_bits() {
    return dx().modes[static_cast<size_t>(dx().chosen)].bits;
}

// table[i] = trunc(top * i / 256) << shift, with shift the mask's lowest set bit and top the
// mask shifted down: full intensity 255 gives top - 1 (30 of 31, 62 of 63).
void build_table(uint32_t mask, std::array<uint32_t, 256>& table) {
    // __builtin_ctz is undefined for 0. A channel without bits gets a table of zeros and adds
    // nothing when the three fields are ORed.
    if (mask == 0) {
        table.fill(0);
        return;
    }
    const int shift = __builtin_ctz(mask);
    const double top = static_cast<double>(mask >> shift);
    for (int i = 0; i < 256; ++i) {
        // 0.00390625 is 1/256. The cast drops the fraction before the shift, so no stray bits
        // reach the field below. Mask 0xF800 has shift 11 and top 31: value 128 gives 15.5, cut to
        // 15, which is 0x7800 in place.
        table[static_cast<size_t>(i)] = static_cast<uint32_t>(top * 0.00390625 * i) << shift;
    }
}

// First pass over the modes. It ignores the depth, so the count is an upper limit for what
// store_rgb keeps: 20 RGB modes, 5 of them with 8 bits, count as 20 and leave 15.
int count_rgb(const PlatformSurfaceDesc* mode, void* user) {
    if ((mode->pf_flags & PLATFORM_PF_RGB) != 0) ++*static_cast<int32_t*>(user);
    return 1;
}

int store_rgb(const PlatformSurfaceDesc* mode, void* user) {
    auto* list = static_cast<std::vector<DisplayMode>*>(user);
    // The size test keeps push_back within the reserved block even if the second pass reports more
    // modes than the first, so no allocation can fail inside the callback.
    if ((mode->pf_flags & PLATFORM_PF_RGB) != 0 && mode->rgb_bit_count > 8 &&
        list->size() < list->capacity()) {
        list->push_back({mode->width, mode->height, mode->rgb_bit_count});
    }
    return 1;
}

// Movement is the cursor's distance from the middle of the screen, where the previous sample put
// it. At 640 x 480 a cursor at 330, 235 adds 10 and -5. The totals take the whole movement, while
// the position stops at its bounds.
void sample_mouse() {
    DirectXState& s = dx();
    int32_t x = 0, y = 0;
    platform_cursor_get(&x, &y);
    const int32_t cx = mode_w() >> 1, cy = mode_h() >> 1;
    const int32_t ddx = x - cx, ddy = y - cy;
    s.input.total_x += ddx;
    s.input.total_y += ddy;
    s.input.mouse_x = std::clamp(s.input.mouse_x + ddx, 0, s.bound_x);
    s.input.mouse_y = std::clamp(s.input.mouse_y + ddy, 0, s.bound_y);
    // Back to the middle, or the next sample would count the same distance again and the cursor
    // could stick at the screen edge.
    platform_cursor_set(cx, cy);
}

// Timer messages end here; the rest go on to the shared handling. A sample needs active input, so
// that the cursor is otherwise left alone, and a chosen mode, because sample_mouse indexes modes
// with it.
void window_proc(PlatformWindow* window, const PlatformMessage* m, void* /*user*/) {
    DirectXState& s = dx();
    if (m->kind == PLATFORM_MSG_TIMER) {
        if (static_cast<uint32_t>(m->a) != kMouseTimerId) {
            std::printf("Unknown timer caught!\n");
        } else if (s.input.active && s.chosen >= 0) {
            sample_mouse();
        }
        return;
    }
    display_detail::handle_common(s.input, window, *m);
}

// Replaces any earlier file in the working directory. The number is written in hex whether or not
// one of the three names fits.
void write_pferr(uint32_t code) {
    std::FILE* f = std::fopen("pferr.txt", "w");
    if (f == nullptr) return;
    if (code == PLATFORM_DDERR_INVALIDPARAMS) std::fprintf(f, "DDERR_INVALIDPARAMS\n");
    if (code == PLATFORM_DDERR_INVALIDOBJECT) std::fprintf(f, "DDERR_INVALIDOBJECT\n");
    if (code == PLATFORM_DDERR_INVALIDSURFACETYPE) std::fprintf(f, "DDERR_INVALIDSURFACETYPE\n");
    std::fprintf(f, "%x\n", code);
    std::fclose(f);
}

// Searches with a DirectDraw object of its own, released again on each path, and afterwards
// returns the kept list. On failure it returns null, leaves *count alone and keeps modes_built
// false, so the next call searches again.
DisplayMode* dx_mode_list(int32_t* count) {
    DirectXState& s = dx();
    if (s.modes_built) {
        if (count != nullptr) *count = static_cast<int32_t>(s.modes.size());
        return s.modes.data();
    }
    PlatformDirectDraw* dd = nullptr;
    if (platform_dd_create(&dd) != PLATFORM_DD_OK) {
        s.error = kErrCreate;
        return nullptr;
    }
    int32_t rgb = 0;
    if (platform_dd_enum_modes(dd, count_rgb, &rgb) != PLATFORM_DD_OK) {
        platform_dd_release(dd);
        s.error = kErrModes;
        return nullptr;
    }
    if (rgb == 0) {
        platform_dd_release(dd);
        return nullptr;
    }
    std::vector<DisplayMode> list;
    try {
        list.reserve(static_cast<size_t>(rgb));
    } catch (const std::bad_alloc&) {
        platform_dd_release(dd);
        s.error = kErrMemory;
        return nullptr;
    }
    platform_dd_enum_modes(dd, store_rgb, &list);
    platform_dd_release(dd);
    // The count is what was stored: palettised or 8-bit modes leave no empty entries.
    s.modes = std::move(list);
    s.modes_built = true;
    s.input.key_state.fill(0);
    if (count != nullptr) *count = static_cast<int32_t>(s.modes.size());
    return s.modes.data();
}

// Looks the mode up before anything is created, then goes from window to pixel format step by
// step. The new handles are stored only after the last step that can fail, so dx_close never meets
// those of a failed opening.
int dx_open(int32_t width, int32_t height, const char* title, int32_t format) {
    DirectXState& s = dx();
    int32_t count = 0;
    DisplayMode* list = dx_mode_list(&count);
    if (list == nullptr) return 0;
    const int32_t f = format & 15;
    // Only the low four bits of format choose the depth, and an unlisted value means 32. A request
    // for 8 bits ends in kErrMode, as store_rgb keeps no mode that shallow.
    const int32_t bits = f == DISPLAY_FORMAT_8    ? 8
                         : f == DISPLAY_FORMAT_16 ? 16
                         : f == DISPLAY_FORMAT_24 ? 24
                                                  : 32;
    int32_t chosen = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].width == width && list[i].height == height && list[i].bits == bits) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        s.error = kErrMode;
        return 0;
    }
    PlatformWindowDesc desc{};
    desc.title = title;
    desc.x = 0;
    desc.y = 0;
    desc.width = 640;
    desc.height = 480;
    desc.style = PLATFORM_WINDOW_POPUP | PLATFORM_WINDOW_TOPMOST;
    desc.proc = window_proc;
    PlatformWindow* window = platform_window_create(&desc);
    if (window == nullptr) {
        s.error = kErrWindow;
        return 0;
    }
    platform_window_show_cursor(window, 0);
    PlatformDirectDraw* dd = nullptr;
    PlatformSurface* primary = nullptr;
    PlatformSurfaceDesc pf{};
    // Declared up here because C++ does not let a goto jump forward past an initialised variable
    // that is still in scope at the label.
    uint32_t r;
    if (platform_dd_create(&dd) != PLATFORM_DD_OK) {
        s.error = kErrCreate;
        goto fail;
    }
    if (platform_dd_set_cooperative_level(dd, window,
                                          PLATFORM_DDSCL_EXCLUSIVE | PLATFORM_DDSCL_FULLSCREEN |
                                              PLATFORM_DDSCL_ALLOWREBOOT) != PLATFORM_DD_OK) {
        s.error = kErrCooperative;
        goto fail;
    }
    if (platform_dd_set_display_mode(dd, width, height, bits) != PLATFORM_DD_OK) {
        s.error = kErrMode;
        goto fail;
    }
    if (platform_dd_create_primary(dd, &primary) != PLATFORM_DD_OK) {
        s.error = kErrSurface;
        goto fail;
    }
    r = platform_surface_get_pixel_format(primary, &pf);
    if (r != PLATFORM_DD_OK) {
        write_pferr(r);
        platform_surface_release(primary);
        s.error = kErrPixelFormat;
        goto fail;
    }
    build_table(pf.r_mask, s.red);
    build_table(pf.g_mask, s.green);
    build_table(pf.b_mask, s.blue);
    // Set before the timer starts, because sample_mouse reads the screen size through it.
    s.chosen = chosen;
    s.dd = dd;
    s.primary = primary;
    s.window = window;
    s.bound_x = width;
    s.bound_y = height;
    s.input.key_state.fill(0);
    // Without a timer the opening still succeeds; the flag tells dx_close whether there is one to
    // stop.
    s.timer_running = platform_window_set_timer(window, kMouseTimerId, kMouseTimerMs) != 0;
    s.mouse_ok = true;
    s.keyboard_ok = true;
    s.opened = true;
    return 1;

fail:
    if (dd != nullptr) platform_dd_release(dd);
    platform_window_destroy(window);
    return 0;
}

// Each handle is tested and then cleared, so a second call finds nothing to release. The timer is
// stopped first because that needs the window.
void dx_close() {
    DirectXState& s = dx();
    if (s.timer_running) platform_window_kill_timer(s.window, kMouseTimerId);
    s.timer_running = false;
    if (s.dd != nullptr) platform_dd_release(s.dd);  // also ends the primary surface
    s.dd = nullptr;
    s.primary = nullptr;
    if (s.window != nullptr) platform_window_destroy(s.window);
    s.window = nullptr;
    s.opened = false;
    s.mouse_ok = false;
    s.keyboard_ok = false;
}

// Byte 0 of a pixmap pixel indexes red, byte 1 green, byte 2 blue; byte 3 is ignored. out must
// hold n pixels, or 2n when doubled.
void convert_row16(uint16_t* out, const uint32_t* in, int32_t n, bool doubled) {
    const DirectXState& s = dx();
    const uint32_t* red = s.red.data();
    const uint32_t* green = s.green.data();
    const uint32_t* blue = s.blue.data();
    auto convert = [&](uint32_t p) {
        return static_cast<uint16_t>(blue[(p >> 16) & 255] | green[(p >> 8) & 255] | red[p & 255]);
    };
    if (!doubled) {
        for (int32_t x = 0; x < n; ++x) out[x] = convert(in[x]);
        return;
    }
    for (int32_t x = 0; x < n; ++x) {
        const uint16_t v = convert(in[x]);
        out[2 * x] = v;
        out[2 * x + 1] = v;
    }
}

// Pixel sizes the sequencer never asks for: 24 bits (three bytes, low first) and 32 bits
// from the same tables.
void convert_row_wide(uint8_t* out, const uint32_t* in, int32_t n, bool doubled, int32_t bytes) {
    const DirectXState& s = dx();
    const int32_t step = doubled ? 2 : 1;
    for (int32_t x = 0; x < n; ++x) {
        const uint32_t p = in[x];
        const uint32_t v = s.blue[(p >> 16) & 255] | s.green[(p >> 8) & 255] | s.red[p & 255];
        for (int32_t k = 0; k < step; ++k) {
            // Doubled in 24 bits, source pixel 3 fills screen pixels 6 and 7, which start at bytes
            // 18 and 21. The value goes out low byte first: 0x123456 is stored as 56 34 12.
            uint8_t* q = out + static_cast<size_t>((x * step + k) * bytes);
            for (int32_t b = 0; b < bytes; ++b) q[b] = static_cast<uint8_t>(v >> (8 * b));
        }
    }
}

void dx_present(int32_t dx_, int32_t dy_, const Pixmap* pixmap, int32_t sx, int32_t sy, int32_t w,
                int32_t h) {
    DirectXState& s = dx();
    if (!Shared::may_present()) return;
    PlatformSurfaceDesc lock{};
    uint32_t r = platform_surface_lock(s.primary, &lock);
    // A lost surface is restored and locked once more; if that fails as well, this call draws
    // nothing.
    if (r == PLATFORM_DDERR_SURFACELOST) {
        platform_surface_restore(s.primary);
        r = platform_surface_lock(s.primary, &lock);
    }
    if (r != PLATFORM_DD_OK) return;
    const int32_t scale = s.doubling ? 2 : 1;
    display_detail::Clip c;
    if (display_detail::clip_present(dx_, dy_, pixmap, sx, sy, w, h, mode_w(), mode_h(), scale,
                                     &c)) {
        const int32_t bytes = mode_bits() / 8;
        auto* base = static_cast<uint8_t*>(lock.surface);
        for (int32_t i = 0; i < c.m; ++i) {
            const uint32_t* in = display_detail::clip_source_row(pixmap, c, i);
            // Doubled: source row i to screen row dy + 2i; the odd rows between stay as
            // they were.
            uint8_t* row = base +
                           static_cast<size_t>(lock.pitch) * static_cast<size_t>(c.dy + i * scale) +
                           static_cast<size_t>(c.dx) * static_cast<size_t>(bytes);
            if (bytes == 2) {
                convert_row16(reinterpret_cast<uint16_t*>(row), in, c.n, s.doubling);
            } else {
                convert_row_wide(row, in, c.n, s.doubling, bytes);
            }
        }
    }
    // Reached also when clipping left nothing to draw, since the lock is held either way.
    platform_surface_unlock(s.primary);
}

int dx_wait_frame() {
    DirectXState& s = dx();
    platform_pump_messages();
    // Tested after the pump, so messages are handled even while the driver is closed or inactive;
    // it then returns at once without waiting. The opened test also keeps a null s.dd from the
    // wait.
    if (!s.opened || !s.input.active) return 0;
    return static_cast<int>(platform_dd_wait_vblank(s.dd));
}

int dx_read_key() {
    return display_detail::read_key(dx().input, true);
}

int32_t dx_joy_axis(int32_t /*stick*/) {
    return 0;
}
uint32_t dx_joy_buttons(int32_t /*stick*/) {
    return 0;
}

// Reading the text clears the code, so asking twice for one failure gives "Unknown error" the
// second time.
const char* dx_error_text() {
    DirectXState& s = dx();
    const int32_t code = s.error;
    s.error = 0;
    switch (code) {
        case kErrMemory:
            return "[DirectX] Unable allocate memory";
        case kErrLoad:
            return "[DirectX] Unable to load ddraw.dll";
        case kErrFunctions:
            return "[DirectX] Missing functions in ddraw.dll";
        case kErrWindow:
            return "[DirectX] Failed while opening window";
        case kErrCreate:
            return "[DirectX] Failed while create DirectDraw object";
        case kErrCooperative:
            return "[DirectX] Unable to set cooperative mode";
        case kErrModes:
            return "[DirectX] Failed while gathering mode information";
        case kErrMode:
            return "[DirectX] Failed while setting mode";
        case kErrSurface:
            return "[DirectX] Unable to create surface";
        case kErrPixelFormat:
            return "[DirectX] Failed while reading DDPIXELFORMAT";
        default:
            return "[DirectX] Unknown error";
    }
}

}  // namespace

// constinit makes the compiler refuse an initialiser that needs run-time code, so the table is
// ready before any static object's constructor runs.
constinit DisplayDriver display_directx_driver = Shared::driver({
    .name = "DirectX 3+ Driver v 0.1 for TWK",
    .mode_list = dx_mode_list,
    .open = dx_open,
    .close = dx_close,
    .present = dx_present,
    .wait_frame = dx_wait_frame,
    .read_key = dx_read_key,
    .joy_x = dx_joy_axis,
    .joy_y = dx_joy_axis,
    .joy_buttons = dx_joy_buttons,
    .error_text = dx_error_text,
});
