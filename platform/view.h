// platform view: how a window's pixels meet a modern screen. The picture keeps its own size
// and pixels; the presentation scales it into the window or the screen, by a whole
// multiple (black bars around it) or to the largest picture of its aspect, with sharp or
// smooth texels, waiting for the vertical sync or not. A captioned window marked
// PLATFORM_WINDOW_SCALABLE opens at the largest whole multiple of its size that fits three
// quarters of the screen, resizable and high-DPI aware. The plain functions below are the
// whole geometry; the back ends only apply them.
#pragma once

#include <cstdint>

enum : int32_t {
    PLATFORM_FILTER_INTEGER = 0,  // the largest whole multiple that fits, sharp (default)
    PLATFORM_FILTER_NEAREST = 1,  // the largest picture of the aspect, sharp
    PLATFORM_FILTER_SMOOTH = 2,   // the largest picture of the aspect, bilinear
};

struct PlatformViewOptions {
    int32_t filter = PLATFORM_FILTER_INTEGER;
    bool vsync = true;  // window presents wait for the vertical sync; pacing waits too
};

// Takes effect for windows presented from then on (set before the display opens).
void platform_view_configure(const PlatformViewOptions& options);
const PlatformViewOptions& platform_view_options();

// "integer", "nearest", "smooth" to PLATFORM_FILTER_*; false (filter untouched) otherwise.
bool platform_filter_from_name(const char* name, int32_t* filter);

struct PlatformRect {
    int32_t x, y, w, h;
};

// The size multiple a window of width x height opens at on a screen_w x screen_h screen:
// the largest whole k with k * width and k * height inside three quarters of the screen's
// width and height, at least 1 (also for an unknown screen, 0 x 0).
int32_t platform_window_scale(int32_t width, int32_t height, int32_t screen_w, int32_t screen_h);

// Where a src_w x src_h picture shows in an out_w x out_h drawable, centred (the rest is
// black). INTEGER: the largest whole multiple that fits; when not even the picture's own
// size fits, as NEAREST. NEAREST and SMOOTH: the largest picture of the source's aspect,
// its other side rounded to the nearest pixel. An empty rectangle for an empty drawable or
// source.
PlatformRect platform_letterbox(int32_t src_w, int32_t src_h, int32_t out_w, int32_t out_h,
                                int32_t filter);

// The source pixel under the drawable's point (x, y) for a picture shown at rect, clamped
// to the picture (a point over a bar gives the nearest edge pixel).
void platform_view_to_source(const PlatformRect& rect, int32_t src_w, int32_t src_h, int32_t x,
                             int32_t y, int32_t* sx, int32_t* sy);

// True for the keys that switch between window and full screen instead of reaching the
// program: F11, and Enter (main or keypad) while Alt is held. vk is the virtual-key code.
bool platform_is_fullscreen_toggle(int32_t vk, bool alt_held);
