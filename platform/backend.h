// platform back ends: the record of operation slots behind which each back end (SDL,
// headless) does what differs between a real screen and none — bringing the back end up,
// the native window, its presentation and pacing, input events, the cursor, Caps Lock, the
// screen's size and modes, message boxes — and the record of the audio device the module
// player's device output plays through. The shared logic (message queue, window timers,
// surfaces and bitmaps in memory, the clocks, the timers, the player) stays in the common
// files of this folder and calls through the current record. Every slot of every record is
// filled: a back end without a service does its own nothing there. Not for use outside
// platform/ (tests excepted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/internal.h"

struct PlatformBackend {
    const char* name;  // "sdl", "headless"
    int32_t id;        // PLATFORM_BACKEND_SDL, PLATFORM_BACKEND_HEADLESS
    // The output PLATFORM_AUDIO_AUTO picks in real mode: PLATFORM_AUDIO_DEVICE or
    // PLATFORM_AUDIO_SILENT.
    int32_t real_time_audio;
    // True when every presentation is kept for platform_screen_capture, whatever
    // platform_screen_keep says (nothing else would ever see it).
    bool keeps_frames;

    // The slots, every one a function pointer and all after the data above (the tests walk
    // them to find an empty one). Each is called on the main thread unless it says otherwise.

    // Brings the back end up on first use (the core's lock held). true, or false with the
    // reason in why (when not null): the core then falls back to the headless back end.
    bool (*start)(std::string* why);
    // platform_shutdown, after every window is gone: ends whatever start brought up. Runs
    // for every back end, started or not (the core's lock held).
    void (*stop)();

    // Creates the native window for a window whose size, procedure and user are set, shows
    // and raises it; may set window->native. false when the system refuses.
    bool (*window_open)(PlatformWindow* window, const PlatformWindowDesc* desc);
    // Destroys the native window, its presentation and window->native.
    void (*window_close)(PlatformWindow* window);
    // Hides (0) or shows (1) the system's cursor over the window.
    void (*window_show_cursor)(PlatformWindow* window, int32_t show);
    // The window takes the whole screen (exclusive mode, relative mouse) or gives it back.
    void (*window_set_fullscreen)(PlatformWindow* window, bool on);
    // Makes the window ready to show pixels, waiting for the vertical sync on each present
    // or not; a second call with the other choice starts over. false when it cannot.
    bool (*window_prepare)(PlatformWindow* window, bool vsync);
    // Drops what window_prepare made (before a mode change); the next present needs it again.
    void (*window_release)(PlatformWindow* window);
    // Shows pixels (bits 16: 5-6-5, 24: B, G, R, 32: B, G, R, X; pitch bytes per row, row 0
    // the bottom when bottom_up) in the client area, scaled with the aspect kept.
    void (*window_present)(PlatformWindow* window, const uint8_t* pixels, int32_t width,
                           int32_t height, int32_t pitch, int32_t bits, bool bottom_up);
    // The refresh rate of the screen the window is on, in Hz; 0 when unknown (60 is used).
    int32_t (*refresh_rate)(const PlatformWindow* window);
    // Real mode only: the waits that pace a bitmap copy to the refresh, before the copy is
    // shown and after it.
    void (*pace_before_copy)(PlatformWindow* window);
    void (*pace_after_copy)(PlatformWindow* window);

    // Turns the system's pending input and window events into queued messages
    // (platform_detail::window_enqueue, mouse_moved). Never waits.
    void (*pump_events)();
    // What the system itself does with a message just before the window's procedure gets it.
    void (*system_message)(PlatformWindow* window, const PlatformMessage* message);
    // 1 while Caps Lock is toggled on, else 0.
    int32_t (*caps_lock)();
    // The system's cursor in screen coordinates, read into x and y; a back end without one
    // leaves them alone (the virtual cursor stands).
    void (*cursor_read)(int32_t* x, int32_t* y);
    // Moves the system's cursor; a back end without one does nothing.
    void (*cursor_warp)(int32_t x, int32_t y);

    // The screen's size in pixels; 0 x 0 when unknown.
    void (*screen_size)(int32_t* width, int32_t* height);
    // The modes the full-screen service offers.
    const std::vector<PlatformDisplayMode>& (*modes)();
    // What every pixel-format query answers instead of the format; 0 for the format.
    uint32_t (*pixel_format_error)();
    // Shows the text (already on standard error) in a modal box over parent (may be null).
    void (*message_box)(const char* text, const char* caption, PlatformWindow* parent);
};

// Fills frames stereo frames of interleaved signed 16-bit samples at out; runs on the audio
// device's own thread.
typedef void (*PlatformAudioFill)(int16_t* out, size_t frames);

struct PlatformAudioDevice {
    const char* name;  // "sdl"

    // Opens the device for signed 16-bit stereo at rate Hz, paused, to be fed by fill; true,
    // or false with the reason in why.
    bool (*open)(int32_t rate, PlatformAudioFill fill, std::string* why);
    // Starts asking fill for sound.
    void (*resume)();
    // Closes the device when open; waits for a fill that is running (so the caller must not
    // hold a lock fill takes).
    void (*close)();
    // platform_shutdown, after close: ends whatever open brought up.
    void (*stop)();
};

extern const PlatformBackend platform_sdl_backend;
extern const PlatformBackend platform_headless_backend;
extern const PlatformAudioDevice platform_sdl_audio;
// The web build's (backend_web.cpp), in place of the three above.
extern const PlatformBackend platform_web_backend;
extern const PlatformAudioDevice platform_web_audio;

namespace platform_detail {

// Every back end in the order AUTO tries them; the last one always starts.
std::span<const PlatformBackend* const> backends();
// The back end in use, resolved (and started) on first use.
const PlatformBackend& backend();
// The device the module player's device output plays through.
const PlatformAudioDevice& audio_device();

// Hooks for a back end's event pump. A message for a window in the queue, handed out by
// this pump or the next.
void window_enqueue(PlatformWindow* window, int32_t kind, int32_t a, int32_t b);
// The pointer moved to (x, y) in client pixels, by (dx, dy): a MOUSE_MOVE message, and
// while the window holds the screen exclusively the virtual cursor moves by (dx, dy),
// clamped to the screen.
void mouse_moved(PlatformWindow* window, int32_t x, int32_t y, int32_t dx, int32_t dy);

// The SDL back end's key translation: an SDL key (keycode, scancode) to its Windows
// virtual-key code, 0 for keys without one.
int32_t sdl_key_to_vk(int32_t keycode, int32_t scancode);

}  // namespace platform_detail
