// platform GDI-like service: a window's drawing context, 32-bit bottom-up bitmaps (bytes
// B, G, R, X) and the copy of a whole bitmap to the client area, paced by the display's
// vertical sync (the window's back end says how). The flip to top-down happens in the
// presentation (the GPU's copy on SDL), never on the bitmap itself.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/backend.h"

struct PlatformDc {
    PlatformWindow* window = nullptr;
};

namespace {

struct GdiState {
    std::vector<PlatformDib*> dibs;
};

GdiState& gs() {
    static GdiState state;
    return state;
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
    if (!window->backend->window_prepare(window, true)) return nullptr;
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
    const bool real = platform_clock_mode() != PLATFORM_CLOCK_VIRTUAL;
    if (real) w->backend->pace_before_copy(w);
    platform_detail::window_show(w, dib->bits, dib->width, dib->height, dib->width * 4, 32, true);
    if (real) w->backend->pace_after_copy(w);
    return 1;
}
