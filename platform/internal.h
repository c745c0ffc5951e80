// platform internals shared by the service files of this folder: the window record, the
// presentation helpers and the hooks between the clock and the player. Nothing here knows a
// back end's system; the back ends' records are in backend.h. Not for use outside platform/.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

struct PlatformBackend;

// A window with its timers, drawing context and what its client area shows now.
struct PlatformWindow {
    struct Timer {
        uint32_t id;
        uint64_t period_us;
        uint64_t next_us;  // clock time of the next tick
    };

    const PlatformBackend* backend = nullptr;  // the back end that made the window
    void* native = nullptr;  // the back end's own record of the window (null when none)
    int32_t width = 0;
    int32_t height = 0;
    PlatformWindowProc proc = nullptr;
    void* user = nullptr;
    std::vector<Timer> timers;
    bool app_active = false;  // last ACTIVATE_APP handed to this window

    // Full-screen state set by the DirectDraw-like service.
    PlatformDirectDraw* dd = nullptr;  // object holding the window exclusively
    PlatformSurface* primary = nullptr;

    PlatformDc* dc = nullptr;

    // The picture last shown, kept for platform_screen_capture: bytes in the source layout.
    std::vector<uint8_t> shown;
    int32_t shown_w = 0;
    int32_t shown_h = 0;
    int32_t shown_bits = 0;  // 16 (5-6-5), 24, 32 (B,G,R,X)
    bool shown_bottom_up = false;
};

namespace platform_detail {

// Real steady clock in microseconds since the clock's origin.
uint64_t real_now_us();
// Sleeps (real clock) until the given real time.
void sleep_until_us(uint64_t time_us);
// The screen's refresh period in microseconds (the back end's rate for the window, else 60 Hz).
uint64_t refresh_period_us(const PlatformWindow* window);
// Real mode: sleeps to the start of the next refresh period (a grid at the refresh rate);
// virtual mode returns at once.
void wait_next_refresh(const PlatformWindow* window);

// Presents pixels on the window through its back end (scaled into the client area with the
// aspect kept), and keeps the copy for capture when wanted. bits: 16, 24, 32.
void window_show(PlatformWindow* window, const uint8_t* pixels, int32_t width, int32_t height,
                 int32_t pitch, int32_t bits, bool bottom_up);
// True while the window exists.
bool window_alive(const PlatformWindow* window);
// Forgets the window as the capture source.
void screen_forget(const PlatformWindow* window);

// Called by the DirectDraw-like service when a window gains or loses exclusive mode.
void window_set_exclusive(PlatformWindow* window, bool exclusive, int32_t width, int32_t height);

// The mode list both back ends offer (the headless one unless configured otherwise).
const std::vector<PlatformDisplayMode>& default_modes();

// Destroys the DirectDraw-like objects and bitmaps still bound to a window being destroyed.
void dd_window_gone(PlatformWindow* window);
// Marks the surface lost (the application lost the exclusive screen).
void surface_lost(PlatformSurface* surface);
void gdi_window_gone(PlatformWindow* window);

// The player's offline output renders up to the clock time (called by the virtual clock).
void audio_render_offline_to(uint64_t time_us);
// platform_clock_switch moved the clock to mode at now_us: the player's real-time output
// becomes the offline one from there (virtual), or the offline one goes back to the
// output it took over from (real).
void audio_clock_switched(int32_t mode, uint64_t now_us);
// Ends the player (platform_shutdown).
void audio_shutdown();
// Ends every timer (platform_shutdown).
void timers_shutdown();
// Destroys every window (platform_shutdown).
void windows_shutdown();

}  // namespace platform_detail
