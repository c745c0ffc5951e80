// platform web back end (the web build, Emscripten): the page is the screen, the keyboard
// and the sound card. Every presentation is converted to RGBA and handed to the page,
// which draws it into its canvas; the page's key events come in as key messages; the
// screen is a simulated one like the headless back end's (same modes, same size), so a
// recording in the page draws what a native recording draws. There are no threads: the
// clock is the virtual one, and the show's blocking loop gives the page its turn inside each
// presentation (Asyncify).
//   Real time (the page's play button): each presentation waits for the page's next
//   animation frame, then moves the virtual clock on to the audio clock's time — the
//   sound the page has played plus a fixed lead — so the 14 ms ticks and the offline render
//   of the music follow what is heard; the rendered sound goes to the page's Web Audio
//   queue. While the page plays no sound (before the music starts, or when the browser
//   does not run the audio), the clock follows the page's real time instead. A jump
//   (--start, the b and r keys) replays the way there on the same clock at full speed,
//   unseen and unheard (platform_web_clock_switch): no timer thread is started for it.
//   Recording (the page's test mode, --hashes and --fps): the shell moves the clock one
//   frame per turn as natively; a presentation only yields to the page when some time has
//   passed since the last yield, so the page stays responsive and the run goes as fast as
//   it can.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/view.h"
#include "platform/web.h"

// The page's side (web/page.js): Module.twk is the page's object for the back end.
// clang-format off
EM_JS(void, web_present, (const uint8_t* rgba, int32_t width, int32_t height), {
    Module.twk.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(int32_t, web_take_keys, (int32_t* out, int32_t capacity), {
    return Module.twk.takeKeys(HEAP32.subarray(out >> 2, (out >> 2) + capacity));
});
EM_JS(double, web_now_ms, (), { return performance.now(); });
EM_JS(void, web_audio_push, (const int16_t* samples, int32_t frames, int32_t rate), {
    Module.twk.audioPush(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * 2), rate);
});
EM_JS(double, web_audio_queued, (), { return Module.twk.audioQueued(); });
EM_JS(void, web_audio_flush, (), { Module.twk.audioFlush(); });
EM_JS(void, web_frame_shown, (int32_t state, int32_t order, int32_t row, double show_ms,
                              double cost_ms, double recorded), {
    Module.twk.frameShown(state, order, row, show_ms, cost_ms, recorded);
});
EM_ASYNC_JS(void, web_next_animation_frame, (), {
    await new Promise(resolve => requestAnimationFrame(resolve));
});
EM_ASYNC_JS(void, web_yield, (), {
    await new Promise(resolve => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
    });
});
// clang-format on

namespace {

constexpr int32_t kRefreshHz = 60;
// The sound queued ahead of what the page plays: the virtual clock runs this far ahead of
// the audio clock, so a frame that takes up to about this long does not starve the sound.
constexpr uint64_t kLeadFrames = 3072;
// A real-time step never moves the clock more than this (a tab in the background).
constexpr uint64_t kMaxStepUs = 100000;
// Recording: the page gets its turn after this much work.
constexpr double kYieldEveryMs = 25.0;

struct WebState {
    bool real_time = false;
    bool replaying = false;            // real time, between the clock switches of a replay
    PlatformWindow* window = nullptr;  // the newest window: the page's keys go to it
    std::vector<uint8_t> rgba;
    std::vector<int16_t> audio;
    double last_yield_ms = 0.0;    // when the program last got the page back
    double last_present_ms = 0.0;  // when the last presentation returned
    double last_step_ms = 0.0;     // real time of the last real-time clock step
    double turn_cost_ms = 0.0;     // the last turn's work before its presentation
    std::vector<int32_t> keys = std::vector<int32_t>(64);
};

WebState& web() {
    static WebState state;
    return state;
}

// bits 16 (5-6-5), 24 (B, G, R), 32 (B, G, R, X) to RGBA, top row first; the 5- and 6-bit
// fields widened by repeating their top bits, as the capture does.
void to_rgba(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t bits,
             bool bottom_up, std::vector<uint8_t>* out) {
    out->resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    uint8_t* d = out->data();
    for (int32_t y = 0; y < height; ++y) {
        const int32_t src_y = bottom_up ? height - 1 - y : y;
        const uint8_t* s = pixels + static_cast<ptrdiff_t>(pitch) * src_y;
        for (int32_t x = 0; x < width; ++x, d += 4) {
            if (bits == 16) {
                const uint32_t v = static_cast<uint32_t>(s[2 * x]) | (s[2 * x + 1] << 8);
                const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
                d[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
                d[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
                d[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
            } else {
                const uint8_t* p = s + static_cast<ptrdiff_t>(x) * (bits / 8);
                d[0] = p[2];
                d[1] = p[1];
                d[2] = p[0];
            }
            d[3] = 255;
        }
    }
}

// Real time: the sound rendered since the last step goes to the page, and the clock moves
// on to the audio clock plus the lead (or by the page's real time while no sound plays).
void real_time_step() {
    WebState& w = web();
    const int32_t rate = platform_audio_rate();
    if (rate > 0) {
        w.audio.resize(4096 * 2);
        for (;;) {
            const size_t n = platform_audio_capture_read(w.audio.data(), 4096);
            if (n == 0) break;
            web_audio_push(w.audio.data(), static_cast<int32_t>(n), rate);
        }
    }
    const double now_ms = web_now_ms();
    const double real_step_ms = std::max(0.0, now_ms - w.last_step_ms);
    w.last_step_ms = now_ms;
    const double queued = rate > 0 ? web_audio_queued() : -1.0;
    uint64_t step_us;
    if (queued >= 0.0) {
        const double lacking = static_cast<double>(kLeadFrames) - queued;
        step_us = lacking > 0.0 ? static_cast<uint64_t>(lacking * 1.0e6 / rate) : 0;
    } else {
        step_us = static_cast<uint64_t>(real_step_ms * 1000.0);
    }
    step_us = std::min(step_us, kMaxStepUs);
    if (step_us > 0) platform_clock_advance_to(platform_clock_us() + step_us);
}

bool web_start(std::string* /*why*/) {
    web().last_yield_ms = web_now_ms();
    web().last_step_ms = web().last_yield_ms;
    web().last_present_ms = web().last_yield_ms;
    return true;
}

void web_stop() {}

bool web_window_open(PlatformWindow* window, const PlatformWindowDesc* /*desc*/) {
    web().window = window;
    return true;
}

void web_window_close(PlatformWindow* window) {
    if (web().window == window) web().window = nullptr;
}

// The page hides the pointer over the canvas while the show runs (web/page.js).
void web_window_show_cursor(PlatformWindow* /*window*/, int32_t /*show*/) {}

// The page's full-screen control asks the browser for full screen itself (a browser grants
// it only inside a click).
void web_window_set_fullscreen(PlatformWindow* /*window*/, bool /*on*/) {}

bool web_window_prepare(PlatformWindow* /*window*/, bool /*vsync*/) {
    return true;
}

void web_window_release(PlatformWindow* /*window*/) {}

void web_window_present(PlatformWindow* /*window*/, const uint8_t* pixels, int32_t width,
                        int32_t height, int32_t pitch, int32_t bits, bool bottom_up) {
    WebState& w = web();
    const double start_ms = web_now_ms();
    w.turn_cost_ms = start_ms - w.last_present_ms;
    to_rgba(pixels, width, height, pitch, bits, bottom_up, &w.rgba);
    web_present(w.rgba.data(), width, height);
    if (w.real_time) {
        web_next_animation_frame();
        real_time_step();
        w.last_yield_ms = web_now_ms();
    } else if (start_ms - w.last_yield_ms >= kYieldEveryMs) {
        web_yield();
        w.last_yield_ms = web_now_ms();
    }
    w.last_present_ms = web_now_ms();
}

int32_t web_refresh_rate(const PlatformWindow* /*window*/) {
    return kRefreshHz;
}

// The clock is virtual: the copies are paced by the presentation itself.
void web_pace_before_copy(PlatformWindow* /*window*/) {}
void web_pace_after_copy(PlatformWindow* /*window*/) {}

// The page's keys: a positive entry is a key-down of that virtual-key code, a negative one
// its key-up.
void web_pump_events() {
    WebState& w = web();
    // A replay presents nothing: the page gets its turn here instead, as in a recording.
    if (w.replaying && web_now_ms() - w.last_yield_ms >= kYieldEveryMs) {
        web_yield();
        w.last_yield_ms = web_now_ms();
    }
    if (w.window == nullptr) return;
    const int32_t n = web_take_keys(w.keys.data(), static_cast<int32_t>(w.keys.size()));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = w.keys[static_cast<size_t>(i)];
        platform_detail::window_enqueue(
            w.window, k > 0 ? PLATFORM_MSG_KEY_DOWN : PLATFORM_MSG_KEY_UP, k > 0 ? k : -k, 0);
    }
}

void web_system_message(PlatformWindow* /*window*/, const PlatformMessage* /*message*/) {}

int32_t web_caps_lock() {
    return 0;
}

void web_cursor_read(int32_t* /*x*/, int32_t* /*y*/) {}

void web_cursor_warp(int32_t /*x*/, int32_t /*y*/) {}

// The simulated screen of the headless back end (1024 x 768), so that the windows open as
// they do in a native recording.
void web_screen_size(int32_t* width, int32_t* height) {
    *width = 1024;
    *height = 768;
}

const std::vector<PlatformDisplayMode>& web_modes() {
    return platform_detail::default_modes();
}

uint32_t web_pixel_format_error() {
    return 0;
}

// The text is on standard error already, which the page shows and reports.
void web_message_box(const char* /*text*/, const char* /*caption*/, PlatformWindow* /*parent*/) {}

// The player plays into the page through the offline output (real_time_step): there is no
// device to open in the page, so the device output is refused.
bool web_audio_open(int32_t /*rate*/, PlatformAudioFill /*fill*/, std::string* why) {
    if (why != nullptr) *why = "the page plays the offline render of the music";
    return false;
}
void web_audio_resume() {}
void web_audio_close() {}
void web_audio_stop() {}

}  // namespace

const PlatformBackend platform_web_backend = {
    .name = "web",
    .id = PLATFORM_BACKEND_WEB,
    .real_time_audio = PLATFORM_AUDIO_OFFLINE,
    .keeps_frames = true,
    .start = web_start,
    .stop = web_stop,
    .window_open = web_window_open,
    .window_close = web_window_close,
    .window_show_cursor = web_window_show_cursor,
    .window_set_fullscreen = web_window_set_fullscreen,
    .window_prepare = web_window_prepare,
    .window_release = web_window_release,
    .window_present = web_window_present,
    .refresh_rate = web_refresh_rate,
    .pace_before_copy = web_pace_before_copy,
    .pace_after_copy = web_pace_after_copy,
    .pump_events = web_pump_events,
    .system_message = web_system_message,
    .caps_lock = web_caps_lock,
    .cursor_read = web_cursor_read,
    .cursor_warp = web_cursor_warp,
    .screen_size = web_screen_size,
    .modes = web_modes,
    .pixel_format_error = web_pixel_format_error,
    .message_box = web_message_box,
};

const PlatformAudioDevice platform_web_audio = {
    .name = "web",
    .open = web_audio_open,
    .resume = web_audio_resume,
    .close = web_audio_close,
    .stop = web_audio_stop,
};

extern "C" EMSCRIPTEN_KEEPALIVE void twk_web_configure(int32_t real_time) {
    WebState& w = web();
    w.real_time = real_time != 0;
    if (!w.real_time) return;
    platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL);
    platform_audio_capture(1);
    // The effects seed from the calendar time on a screen, as natively in real time.
    platform_set_time_override(1, static_cast<uint32_t>(std::time(nullptr)));
}

void platform_web_frame_shown(int32_t state, int32_t order, int32_t row, uint64_t show_us,
                              int64_t recorded) {
    web_frame_shown(state, order, row, static_cast<double>(show_us) / 1000.0, web().turn_cost_ms,
                    static_cast<double>(recorded));
}

void platform_web_clock_switch(int32_t mode) {
    WebState& w = web();
    if (!w.real_time) return;
    // Natively the sound card is handed silence during a replay: so the page's queue is
    // emptied at its start, and what the replay renders is not kept.
    w.replaying = mode == PLATFORM_CLOCK_VIRTUAL;
    platform_audio_capture(w.replaying ? 0 : 1);
    web_audio_flush();
    w.last_yield_ms = web_now_ms();
    w.last_step_ms = w.last_yield_ms;
}
