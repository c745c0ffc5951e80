// platform GDI-like service: a window's drawing context, 32-bit bottom-up bitmaps (bytes
// B, G, R, X) and the copy of a whole bitmap to the client area, paced by the display's
// vertical sync. The flip to top-down happens in the presentation (the GPU's copy on SDL),
// never on the bitmap itself.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/internal.h"

struct PlatformDc {
    PlatformWindow* window = nullptr;
};

namespace {

struct GdiState {
    std::vector<PlatformDib*> dibs;
    uint64_t headless_next_us = 0;  // pacing of headless real-time copies
};

GdiState& gs() {
    static GdiState state;
    return state;
}

// Real mode without a vsync that the renderer honours: keep copies to the refresh rate. A
// copy that came back sooner than 3/4 of a refresh period after the previous one did not wait
// for the vertical sync, so the rest of the period is slept.
void pace_after_present(PlatformWindow* w) {
    if (platform_clock_mode() == PLATFORM_CLOCK_VIRTUAL) return;
    const uint64_t period = platform_detail::refresh_period_us(w);
    const uint64_t now = platform_detail::real_now_us();
    if (w->last_present_us != 0 && now - w->last_present_us < period * 3 / 4) {
        platform_detail::sleep_until_us(w->last_present_us + period);
        w->last_present_us += period;
    } else {
        w->last_present_us = now;
    }
}

// Headless real mode: one copy per 1/60 s, resynchronised after a late frame.
void pace_headless() {
    if (platform_clock_mode() == PLATFORM_CLOCK_VIRTUAL) return;
    GdiState& s = gs();
    const uint64_t period = 1000000 / 60;
    const uint64_t now = platform_detail::real_now_us();
    if (s.headless_next_us == 0 || now >= s.headless_next_us + period) {
        s.headless_next_us = now + period;
        return;
    }
    if (now < s.headless_next_us) platform_detail::sleep_until_us(s.headless_next_us);
    s.headless_next_us += period;
}

}  // namespace

namespace platform_detail {

void gdi_window_gone(PlatformWindow* window) {
    if (window->dc != nullptr) {
        delete window->dc;
        window->dc = nullptr;
    }
}

}  // namespace platform_detail

PlatformDc* platform_window_get_dc(PlatformWindow* window) {
    if (!platform_detail::window_alive(window)) return nullptr;
    if (window->dc != nullptr) return window->dc;
    if (!platform_detail::window_ensure_renderer(window, true)) return nullptr;
    window->dc = new PlatformDc;
    window->dc->window = window;
    return window->dc;
}

PlatformDib* platform_dib_create(PlatformDc* dc, int32_t width, int32_t height) {
    if (dc == nullptr || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    auto* bits = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (bits == nullptr) return nullptr;
    auto* dib = new (std::nothrow) PlatformDib{width, height, bits};
    if (dib == nullptr) {
        std::free(bits);
        return nullptr;
    }
    gs().dibs.push_back(dib);
    return dib;
}

void platform_dib_free(PlatformDib* dib) {
    auto& list = gs().dibs;
    auto it = std::find(list.begin(), list.end(), dib);
    if (it == list.end()) return;
    list.erase(it);
    std::free(dib->bits);
    delete dib;
}

int platform_dib_copy(PlatformDc* dc, const PlatformDib* dib) {
    if (dc == nullptr || dib == nullptr || dc->window == nullptr) return 0;
    PlatformWindow* w = dc->window;
    if (w->sdl == nullptr) pace_headless();
    platform_detail::window_show(w, dib->bits, dib->width, dib->height, dib->width * 4, 32, true);
    if (w->sdl != nullptr) pace_after_present(w);
    return 1;
}
