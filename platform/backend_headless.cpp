// platform headless back end: no display, no input device, no sound card. Windows exist only
// as the common window records; what they show is kept for platform_screen_capture; the
// screen is a simulated one (its modes, size and pixel-format answer set by
// platform_headless_configure); Caps Lock is toggled by the key-downs the pump hands out;
// bitmap copies are paced at 60 Hz in real mode; the music plays on the silent output. It
// always starts, so it is what every other back end falls back to.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/view.h"

namespace {

constexpr int32_t kRefreshHz = 60;
constexpr int32_t kDefaultScreenW = 1024;
constexpr int32_t kDefaultScreenH = 768;

struct HeadlessState {
    // The simulated display (platform_headless_configure).
    std::vector<PlatformDisplayMode> modes;  // empty: the default list
    uint32_t pixel_format_error = 0;
    int32_t screen_w = kDefaultScreenW;
    int32_t screen_h = kDefaultScreenH;

    bool caps_lock = false;     // toggled by every Caps Lock key-down handed to a window
    uint64_t next_copy_us = 0;  // real clock: the next 1/60 s slot of a bitmap copy
};

HeadlessState& hs() {
    static HeadlessState state;
    return state;
}

bool headless_start(std::string* /*why*/) {
    return true;
}

void headless_stop() {}

bool headless_window_open(PlatformWindow* /*window*/, const PlatformWindowDesc* /*desc*/) {
    return true;
}

void headless_window_close(PlatformWindow* /*window*/) {}

void headless_window_show_cursor(PlatformWindow* /*window*/, int32_t /*show*/) {}

void headless_window_set_fullscreen(PlatformWindow* /*window*/, bool /*on*/) {}

bool headless_window_prepare(PlatformWindow* /*window*/, bool /*vsync*/) {
    return true;
}

void headless_window_release(PlatformWindow* /*window*/) {}

// Nothing to draw on: the copy that the window services keep is all there is to see.
void headless_window_present(PlatformWindow* /*window*/, const uint8_t* /*pixels*/,
                             int32_t /*width*/, int32_t /*height*/, int32_t /*pitch*/,
                             int32_t /*bits*/, bool /*bottom_up*/) {}

int32_t headless_refresh_rate(const PlatformWindow* /*window*/) {
    return kRefreshHz;
}

// One copy per 1/60 s slot: a copy early in its slot waits for the slot's end; a copy a
// whole slot or more late starts a new grid from now instead of rushing to catch up.
// Without the vertical sync (platform_view_options) copies do not wait.
void headless_pace_before_copy(PlatformWindow* /*window*/) {
    if (!platform_view_options().vsync) return;
    HeadlessState& s = hs();
    const uint64_t period = 1000000 / kRefreshHz;
    const uint64_t now = platform_detail::real_now_us();
    if (s.next_copy_us == 0 || now >= s.next_copy_us + period) {
        s.next_copy_us = now + period;
        return;
    }
    if (now < s.next_copy_us) platform_detail::sleep_until_us(s.next_copy_us);
    s.next_copy_us += period;
}

void headless_pace_after_copy(PlatformWindow* /*window*/) {}

// Input arrives only as posted messages.
void headless_pump_events() {}

void headless_system_message(PlatformWindow* /*window*/, const PlatformMessage* m) {
    if (m->kind == PLATFORM_MSG_KEY_DOWN && m->a == PLATFORM_VK_CAPITAL) {
        hs().caps_lock = !hs().caps_lock;
    }
}

int32_t headless_caps_lock() {
    return hs().caps_lock ? 1 : 0;
}

void headless_cursor_read(int32_t* /*x*/, int32_t* /*y*/) {}

void headless_cursor_warp(int32_t /*x*/, int32_t /*y*/) {}

void headless_screen_size(int32_t* width, int32_t* height) {
    *width = hs().screen_w;
    *height = hs().screen_h;
}

const std::vector<PlatformDisplayMode>& headless_modes() {
    const HeadlessState& s = hs();
    return s.modes.empty() ? platform_detail::default_modes() : s.modes;
}

uint32_t headless_pixel_format_error() {
    return hs().pixel_format_error;
}

// The text is on standard error already; there is no one to show a box to.
void headless_message_box(const char* /*text*/, const char* /*caption*/,
                          PlatformWindow* /*parent*/) {}

}  // namespace

const PlatformBackend platform_headless_backend = {
    .name = "headless",
    .id = PLATFORM_BACKEND_HEADLESS,
    .real_time_audio = PLATFORM_AUDIO_SILENT,
    .keeps_frames = true,
    .start = headless_start,
    .stop = headless_stop,
    .window_open = headless_window_open,
    .window_close = headless_window_close,
    .window_show_cursor = headless_window_show_cursor,
    .window_set_fullscreen = headless_window_set_fullscreen,
    .window_prepare = headless_window_prepare,
    .window_release = headless_window_release,
    .window_present = headless_window_present,
    .refresh_rate = headless_refresh_rate,
    .pace_before_copy = headless_pace_before_copy,
    .pace_after_copy = headless_pace_after_copy,
    .pump_events = headless_pump_events,
    .system_message = headless_system_message,
    .caps_lock = headless_caps_lock,
    .cursor_read = headless_cursor_read,
    .cursor_warp = headless_cursor_warp,
    .screen_size = headless_screen_size,
    .modes = headless_modes,
    .pixel_format_error = headless_pixel_format_error,
    .message_box = headless_message_box,
};

void platform_headless_configure(const PlatformHeadlessDisplay* config) {
    HeadlessState& s = hs();
    s.modes.clear();
    s.pixel_format_error = 0;
    s.screen_w = kDefaultScreenW;
    s.screen_h = kDefaultScreenH;
    if (config == nullptr) return;
    if (config->modes != nullptr && config->mode_count > 0) {
        s.modes.assign(config->modes, config->modes + config->mode_count);
    }
    s.pixel_format_error = config->pixel_format_error;
    if (config->screen_width > 0 && config->screen_height > 0) {
        s.screen_w = config->screen_width;
        s.screen_h = config->screen_height;
    }
}
