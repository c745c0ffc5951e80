// platform window services: windows, the message queue and its pump (the back end's events
// come in as messages), window timers, Caps Lock, the virtual cursor, message boxes on
// standard error, the presentation of pixels in a window through its back end and the
// capture of what the screen shows. What the system does (native windows, textures, event
// translation) is in the back ends, backend_*.cpp; surfaces and bitmaps are in ddraw.cpp
// and gdi.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/backend.h"
#include "platform/view.h"

namespace {

// A message waiting for its window. The pointer is not owned: platform_window_destroy removes the
// window's entries, and the pump checks each window again before using it.
struct Queued {
    PlatformWindow* window;
    PlatformMessage message;
};

// Window services run on the main thread; the lock only covers the capture record, which
// a capture may read from another thread.
struct WindowState {
    std::vector<PlatformWindow*> windows;  // creation order
    std::deque<Queued> queue;
    int32_t cursor_x = 0;  // virtual cursor: without a system cursor, or while exclusive
    int32_t cursor_y = 0;
    // Set by platform_screen_keep: window_show then copies each picture even when the window's
    // back end does not ask for it.
    bool keep_frames = false;

    std::mutex capture_m;
    // screen_forget clears this before the window is deleted, so a capture does not follow a
    // dangling pointer.
    const PlatformWindow* shown_window = nullptr;  // last window that showed a picture
    // Counts the kept pictures. 0 is reserved for "nothing to capture", so the count skips it when
    // it wraps.
    uint32_t shown_serial = 0;
};

WindowState& ws() {
    static WindowState state;
    return state;
}

// A window that already has a primary surface wins over one that only has its dd set; within each
// group the oldest comes first.
PlatformWindow* exclusive_window() {
    for (PlatformWindow* w : ws().windows) {
        if (w->dd != nullptr && w->primary != nullptr) return w;
    }
    for (PlatformWindow* w : ws().windows) {
        if (w->dd != nullptr) return w;
    }
    return nullptr;
}

bool is_exclusive(const PlatformWindow* w) {
    return w != nullptr && w->dd != nullptr;
}

// Neither the window nor the queue's length is checked here; dead windows are sorted out when the
// pump takes the message.
void enqueue(PlatformWindow* window, int32_t kind, int32_t a, int32_t b) {
    ws().queue.push_back(Queued{window, PlatformMessage{kind, a, b}});
}

// Queues at most one message per timer and moves its deadline past now. Deadlines stay on the
// timer's original grid, so a late pump does not make it drift.
void queue_due_timers(uint64_t now) {
    WindowState& s = ws();
    for (PlatformWindow* w : s.windows) {
        for (PlatformWindow::Timer& t : w->timers) {
            if (now < t.next_us) continue;
            // Ticks that piled up merge into one message.
            const uint64_t missed = (now - t.next_us) / t.period_us;
            // With a period of 10000, next_us 50000 and now 75000, missed is 2 and the next
            // deadline becomes 80000. The period is never 0 because platform_window_set_timer
            // refuses ms = 0.
            t.next_us += (missed + 1) * t.period_us;
            bool pending = false;
            // An earlier tick of the same timer may still be waiting, for example when the last
            // pump ran out of budget. The new tick is then dropped, though the deadline has
            // already moved on.
            for (const Queued& q : s.queue) {
                if (q.window == w && q.message.kind == PLATFORM_MSG_TIMER &&
                    q.message.a == static_cast<int32_t>(t.id)) {
                    pending = true;
                    break;
                }
            }
            if (!pending) enqueue(w, PLATFORM_MSG_TIMER, static_cast<int32_t>(t.id), 0);
        }
    }
}

// Before the procedure sees a message: what the system itself does with it.
void system_handling(PlatformWindow* w, const PlatformMessage& m) {
    if (m.kind == PLATFORM_MSG_ACTIVATE_APP) {
        w->app_active = m.a != 0;
        if (!w->app_active && w->primary != nullptr) {
            // The exclusive screen is taken away: its surface is lost until restored.
            platform_detail::surface_lost(w->primary);
        }
    }
    w->backend->system_message(w, &m);
}

}  // namespace

namespace platform_detail {

// Compares only the pointer value and never reads through w, so it can be asked about a window
// that has been deleted.
bool window_alive(const PlatformWindow* w) {
    const auto& list = ws().windows;
    return w != nullptr && std::find(list.begin(), list.end(), w) != list.end();
}

void window_enqueue(PlatformWindow* window, int32_t kind, int32_t a, int32_t b) {
    enqueue(window, kind, a, b);
}

// The message carries x and y in both cases; dx and dy only serve the virtual cursor of an
// exclusive window.
void mouse_moved(PlatformWindow* w, int32_t x, int32_t y, int32_t dx, int32_t dy) {
    WindowState& s = ws();
    if (is_exclusive(w)) {
        // The exclusive screen has the mode's size; relative motion moves the cursor.
        s.cursor_x = std::clamp(s.cursor_x + dx, 0, std::max(0, w->width - 1));
        s.cursor_y = std::clamp(s.cursor_y + dy, 0, std::max(0, w->height - 1));
    }
    enqueue(w, PLATFORM_MSG_MOUSE_MOVE, x, y);
}

// No window, or a rate outside 1..1000, counts as 60 Hz, which gives 16666 us. The result is
// therefore at least 1000 and can be divided by.
uint64_t refresh_period_us(const PlatformWindow* window) {
    int32_t rate = window != nullptr ? window->backend->refresh_rate(window) : 0;
    if (rate <= 0 || rate > 1000) rate = 60;
    return 1000000u / static_cast<uint64_t>(rate);
}

// Returns at once on the virtual clock, where sleeping in real time would only slow the run, and
// when vsync is switched off.
void wait_next_refresh(const PlatformWindow* window) {
    if (platform_clock_mode() == PLATFORM_CLOCK_VIRTUAL || !platform_view_options().vsync) return;
    const uint64_t period = refresh_period_us(window);
    const uint64_t now = real_now_us();
    // Refreshes are taken as multiples of the period on the real clock, not read from the display.
    // With period 16666 and now 40000 the wait ends at 49998; exactly on a multiple it lasts a
    // full period.
    sleep_until_us((now / period + 1) * period);
}

// Presents first, then keeps a copy for platform_screen_capture if one is wanted. The pixels need
// to stay valid only for this call as far as the copy goes.
void window_show(PlatformWindow* w, const uint8_t* pixels, int32_t width, int32_t height,
                 int32_t pitch, int32_t bits, bool bottom_up) {
    WindowState& s = ws();
    w->backend->window_present(w, pixels, width, height, pitch, bits, bottom_up);
    if (w->backend->keeps_frames || s.keep_frames) {
        // Rows are stored without the padding that pitch may add, so the capture can find a row
        // from width and depth alone.
        const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bits / 8);
        // The pixels, their format and the serial change under one lock, so a capture on another
        // thread cannot see a new size with old pixels.
        std::lock_guard<std::mutex> lock(s.capture_m);
        w->shown.resize(row * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(w->shown.data() + row * static_cast<size_t>(y),
                        pixels + static_cast<size_t>(pitch) * static_cast<size_t>(y), row);
        }
        w->shown_w = width;
        w->shown_h = height;
        w->shown_bits = bits;
        // The rows are kept in the order they came; the capture does the flipping.
        w->shown_bottom_up = bottom_up;
        s.shown_window = w;
        ++s.shown_serial;
        if (s.shown_serial == 0) s.shown_serial = 1;
    }
}

// Only this window's claim is dropped: if another window showed a picture later, that one remains
// available to captures.
void screen_forget(const PlatformWindow* w) {
    WindowState& s = ws();
    std::lock_guard<std::mutex> lock(s.capture_m);
    if (s.shown_window == w) s.shown_window = nullptr;
}

// Entering takes over the mode's size and centres the virtual cursor before the back end switches.
// Leaving ignores width and height, so the window keeps the size it last had.
void window_set_exclusive(PlatformWindow* w, bool exclusive, int32_t width, int32_t height) {
    WindowState& s = ws();
    if (exclusive) {
        w->width = width;
        w->height = height;
        s.cursor_x = width / 2;
        s.cursor_y = height / 2;
    }
    w->backend->window_set_fullscreen(w, exclusive);
}

// Built once, on first use: 11 sizes at each of 4 depths, 44 modes, with all sizes of one depth
// together.
const std::vector<PlatformDisplayMode>& default_modes() {
    static const std::vector<PlatformDisplayMode> modes = [] {
        std::vector<PlatformDisplayMode> list;
        const int32_t sizes[][2] = {{320, 200},  {320, 240},   {400, 300},  {512, 384},
                                    {640, 400},  {640, 480},   {800, 600},  {1024, 768},
                                    {1280, 720}, {1280, 1024}, {1920, 1080}};
        for (int32_t bits : {8, 16, 24, 32}) {
            for (const auto& size : sizes) list.push_back({size[0], size[1], bits});
        }
        return list;
    }();
    return modes;
}

// Each destroy takes the window off the list, which is what ends the loop; the newest goes first.
void windows_shutdown() {
    while (!ws().windows.empty()) platform_window_destroy(ws().windows.back());
}

}  // namespace platform_detail

PlatformWindow* platform_window_create(const PlatformWindowDesc* desc) {
    if (desc == nullptr || desc->proc == nullptr || desc->width <= 0 || desc->height <= 0 ||
        desc->width > 16384 || desc->height > 16384) {
        return nullptr;
    }
    auto* w = new PlatformWindow;
    w->width = desc->width;
    w->height = desc->height;
    w->proc = desc->proc;
    w->user = desc->user;
    w->backend = &platform_detail::backend();
    // The window joins the list only after the back end has opened it, so a failure leaves nothing
    // behind to unregister.
    if (!w->backend->window_open(w, desc)) {
        delete w;
        return nullptr;
    }
    ws().windows.push_back(w);
    // Showing the program's window makes it the active application.
    enqueue(w, PLATFORM_MSG_ACTIVATE_APP, 1, 0);
    // Both messages wait in the queue until the next pump; creation itself does not call the
    // procedure for them.
    enqueue(w, PLATFORM_MSG_ACTIVATE, 1, 0);
    return w;
}

// Everything that refers to the window lets go while it is still intact: surfaces and drawing
// state, the capture record, the queue and the list. Only then is the native window closed and the
// memory freed.
void platform_window_destroy(PlatformWindow* w) {
    WindowState& s = ws();
    if (w == nullptr || !platform_detail::window_alive(w)) return;
    platform_detail::dd_window_gone(w);
    platform_detail::gdi_window_gone(w);
    platform_detail::screen_forget(w);
    // Without this, messages for the freed pointer would stay in the queue and could reach a later
    // window allocated at the same address.
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                 [w](const Queued& q) { return q.window == w; }),
                  s.queue.end());
    s.windows.erase(std::find(s.windows.begin(), s.windows.end(), w));
    w->backend->window_close(w);
    delete w;
}

int platform_window_post(PlatformWindow* w, const PlatformMessage* m) {
    if (w == nullptr || m == nullptr || !platform_detail::window_alive(w)) return 0;
    enqueue(w, m->kind, m->a, m->b);
    return 1;
}

// Back-end events come in first, then due timers, so input is handed out ahead of the ticks queued
// in the same pump. Timers follow platform_clock_us, which may be the virtual clock.
void platform_pump_messages() {
    WindowState& s = ws();
    platform_detail::backend().pump_events();
    queue_due_timers(platform_clock_us());
    // Messages posted while handling are handed out in the same pump. A bound keeps a
    // procedure that re-posts on every message from holding the pump forever.
    size_t budget = s.queue.size() + 4096;
    // With 3 messages waiting at the start, at most 4099 are taken; the rest stay queued for the
    // next pump. Messages skipped for a dead window use up budget too.
    while (!s.queue.empty() && budget-- > 0) {
        // Taken by value and popped before the call, because the procedure may post, pump again or
        // destroy its window, all of which change the queue.
        const Queued q = s.queue.front();
        s.queue.pop_front();
        if (!platform_detail::window_alive(q.window)) continue;
        system_handling(q.window, q.message);
        q.window->proc(q.window, &q.message, q.window->user);
    }
}

PlatformWindow* platform_window_newest() {
    const auto& list = ws().windows;
    return list.empty() ? nullptr : list.back();
}

int platform_window_size(const PlatformWindow* w, int32_t* width, int32_t* height) {
    if (w == nullptr) return 0;
    if (width != nullptr) *width = w->width;
    if (height != nullptr) *height = w->height;
    return 1;
}

// Setting an id that already runs restarts it with the new period instead of adding a second
// timer. The first tick comes a full period from now.
int platform_window_set_timer(PlatformWindow* w, uint32_t id, uint32_t ms) {
    if (w == nullptr || ms == 0 || !platform_detail::window_alive(w)) return 0;
    const uint64_t period = uint64_t{ms} * 1000;
    const uint64_t next = platform_clock_us() + period;
    for (PlatformWindow::Timer& t : w->timers) {
        if (t.id == id) {
            t.period_us = period;
            t.next_us = next;
            return 1;
        }
    }
    w->timers.push_back({id, period, next});
    return 1;
}

// Returns 1 only if the timer existed. A tick already in the queue is not withdrawn and still
// reaches the procedure.
int platform_window_kill_timer(PlatformWindow* w, uint32_t id) {
    if (w == nullptr || !platform_detail::window_alive(w)) return 0;
    const auto before = w->timers.size();
    w->timers.erase(std::remove_if(w->timers.begin(), w->timers.end(),
                                   [id](const PlatformWindow::Timer& t) { return t.id == id; }),
                    w->timers.end());
    return w->timers.size() != before ? 1 : 0;
}

void platform_window_show_cursor(PlatformWindow* w, int32_t show) {
    if (w == nullptr) return;
    w->backend->window_show_cursor(w, show);
}

void platform_screen_size(int32_t* width, int32_t* height) {
    // Locals let the caller pass null for either side, and they read as 0 x 0 if the back end
    // leaves them alone.
    int32_t w = 0, h = 0;
    platform_detail::backend().screen_size(&w, &h);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

int32_t platform_caps_lock() {
    return platform_detail::backend().caps_lock();
}

void platform_cursor_get(int32_t* x, int32_t* y) {
    WindowState& s = ws();
    const PlatformBackend& backend = platform_detail::backend();
    // The virtual position is the starting value: it stands while a window is exclusive, or when
    // cursor_read leaves it unchanged.
    int32_t cx = s.cursor_x, cy = s.cursor_y;
    if (exclusive_window() == nullptr) backend.cursor_read(&cx, &cy);
    if (x != nullptr) *x = cx;
    if (y != nullptr) *y = cy;
}

// The virtual position is recorded in every case, but the system cursor is moved only while no
// window is exclusive. The values are not clamped here; the next mouse_moved in an exclusive
// window does that.
void platform_cursor_set(int32_t x, int32_t y) {
    WindowState& s = ws();
    s.cursor_x = x;
    s.cursor_y = y;
    const PlatformBackend& backend = platform_detail::backend();
    if (exclusive_window() == nullptr) backend.cursor_warp(x, y);
}

void platform_message_box(const char* text, const char* caption) {
    const char* t = text != nullptr ? text : "";
    const size_t n = std::strlen(t);
    // A newline is added unless the text already ends in one; the test for n == 0 comes first so
    // that t[n - 1] is not read before the start. The caption goes only to the back end's box.
    std::fprintf(stderr, "%s%s", t, (n == 0 || t[n - 1] != '\n') ? "\n" : "");
    std::fflush(stderr);
    platform_detail::backend().message_box(t, caption != nullptr ? caption : "",
                                           platform_window_newest());
}

// Call with null pixels to learn the size and serial, then again with a buffer; capacity counts
// pixels, not bytes. A different serial the second time means another picture was shown in
// between, perhaps of another size. The lock is held throughout the conversion, so window_show
// waits for it.
uint32_t platform_screen_capture(uint32_t* pixels, size_t capacity, int32_t* width,
                                 int32_t* height) {
    WindowState& s = ws();
    std::lock_guard<std::mutex> lock(s.capture_m);
    const PlatformWindow* w = s.shown_window;
    if (w == nullptr || w->shown_w <= 0 || w->shown_h <= 0) {
        if (width != nullptr) *width = 0;
        if (height != nullptr) *height = 0;
        return 0;
    }
    if (width != nullptr) *width = w->shown_w;
    if (height != nullptr) *height = w->shown_h;
    const size_t count = static_cast<size_t>(w->shown_w) * static_cast<size_t>(w->shown_h);
    if (pixels == nullptr) return s.shown_serial;
    const size_t bpp = static_cast<size_t>(w->shown_bits / 8);
    const size_t row_bytes = static_cast<size_t>(w->shown_w) * bpp;
    for (int32_t y = 0; y < w->shown_h; ++y) {
        // The output is top row first. For a bottom-up picture 480 high, output row 0 reads stored
        // row 479.
        const int32_t src_y = w->shown_bottom_up ? w->shown_h - 1 - y : y;
        const uint8_t* src = w->shown.data() + row_bytes * static_cast<size_t>(src_y);
        for (int32_t x = 0; x < w->shown_w; ++x) {
            const size_t index =
                static_cast<size_t>(y) * static_cast<size_t>(w->shown_w) + static_cast<size_t>(x);
            // A buffer that is too small receives the first pixels that fit, and the serial is
            // returned as usual, so the caller has to compare capacity with width * height.
            if (index >= capacity || index >= count) return s.shown_serial;
            uint32_t r, g, b;
            const uint8_t* p = src + static_cast<size_t>(x) * bpp;
            if (w->shown_bits == 16) {
                const uint32_t v = p[0] | (uint32_t{p[1]} << 8);
                const uint32_t r5 = (v >> 11) & 31, g6 = (v >> 5) & 63, b5 = v & 31;
                // Repeating the top bits in the low ones stretches 5 or 6 bits over the full
                // 0..255: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
                r = (r5 << 3) | (r5 >> 2);
                g = (g6 << 2) | (g6 >> 4);
                b = (b5 << 3) | (b5 >> 2);
            } else {
                // Blue comes first in memory here; a fourth byte, where the depth has one, is
                // ignored.
                b = p[0];
                g = p[1];
                r = p[2];
            }
            // Red ends up in the lowest byte and alpha is always 255, so pure red is 0xFF0000FF.
            pixels[index] = r | (g << 8) | (b << 16) | 0xFF000000u;
        }
    }
    return s.shown_serial;
}

// Takes effect at the next window_show. Switching it off does not discard the picture already
// kept, which can still be captured.
void platform_screen_keep(int32_t on) {
    ws().keep_frames = on != 0;
}
