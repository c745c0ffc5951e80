// platform DirectDraw-like service: the mode list, exclusive full screen for a window, a
// primary surface in memory with lock/unlock, its pixel-format masks and the lost/restore
// protocol, and the wait for the vertical blank. Unlocking shows the surface through the
// window's presentation (window.cpp) through the window's back end: full screen, scaled with
// the aspect kept. The mode list and the pixel-format answer come from the back end.
#include <algorithm>
#include <vector>

#include "platform/backend.h"

// The primary's pixels live in memory, and a lock hands out a pointer straight into them. The
// surface belongs to its dd: releasing that object deletes it too, so a caller's pointer to it
// ends there.
struct PlatformSurface {
    PlatformDirectDraw* dd = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> memory;
    bool locked = false;
    // Set through surface_lost and cleared by platform_surface_restore alone. While set, new locks
    // are refused, but a lock already held can still be unlocked.
    bool lost = false;
};

// The calls build on one another: the cooperative level gives window and exclusive, the display
// mode needs both and gives mode_set, and the primary needs mode_set. drop_exclusive takes the
// last two flags back.
struct PlatformDirectDraw {
    PlatformWindow* window = nullptr;
    bool exclusive = false;
    bool mode_set = false;
    int32_t mode_w = 0;
    int32_t mode_h = 0;
    int32_t mode_bits = 0;
    PlatformSurface* primary = nullptr;
};

namespace {

struct DdState {
    std::vector<PlatformDirectDraw*> objects;
};

DdState& dds() {
    static DdState state;
    return state;
}

const std::vector<PlatformDisplayMode>& mode_list() {
    return platform_detail::backend().modes();
}

// Writes just the depth, flags and masks; size, pitch and pointer are left to the caller.
void fill_format(int32_t bits, PlatformSurfaceDesc* d) {
    d->rgb_bit_count = bits;
    if (bits == 8) {
        d->pf_flags = PLATFORM_PF_PALETTEINDEXED8;
        d->r_mask = d->g_mask = d->b_mask = 0;
    } else if (bits == 16) {
        d->pf_flags = PLATFORM_PF_RGB;
        // 5-6-5: red in bits 11 to 15, green in 5 to 10, blue in 0 to 4. So 0xFFE0 is red 31,
        // green 63, blue 0, full yellow.
        d->r_mask = 0xF800;
        d->g_mask = 0x07E0;
        d->b_mask = 0x001F;
    } else {
        // 24 and 32 bits share these masks; a 32-bit pixel's top byte belongs to none of them.
        d->pf_flags = PLATFORM_PF_RGB;
        d->r_mask = 0xFF0000;
        d->g_mask = 0x00FF00;
        d->b_mask = 0x0000FF;
    }
}

// Compares addresses without reading through dd, so null and already released objects are turned
// down before any field is touched.
bool alive(const PlatformDirectDraw* dd) {
    const auto& list = dds().objects;
    return dd != nullptr && std::find(list.begin(), list.end(), dd) != list.end();
}

void drop_exclusive(PlatformDirectDraw* dd) {
    PlatformWindow* w = dd->window;
    // The window is given back only if this object still holds it; another object may have taken
    // it over since, and its full screen must stay.
    if (w != nullptr && w->dd == dd) {
        platform_detail::window_set_exclusive(w, false, 0, 0);
        w->backend->window_release(w);
        w->dd = nullptr;
        w->primary = nullptr;
    }
    dd->exclusive = false;
    dd->mode_set = false;
}

}  // namespace

namespace platform_detail {

void dd_window_gone(PlatformWindow* window) {
    for (PlatformDirectDraw* dd : dds().objects) {
        if (dd->window != window) continue;
        // Must come before window is cleared, since drop_exclusive reaches the window through it.
        // The primary stays allocated, but its unlocks then show nothing.
        drop_exclusive(dd);
        dd->window = nullptr;
    }
}

void surface_lost(PlatformSurface* surface) {
    if (surface != nullptr) surface->lost = true;
}

}  // namespace platform_detail

uint32_t platform_dd_create(PlatformDirectDraw** out) {
    if (out == nullptr) return PLATFORM_DDERR_INVALIDPARAMS;
    *out = new PlatformDirectDraw;
    dds().objects.push_back(*out);
    return PLATFORM_DD_OK;
}

uint32_t platform_dd_enum_modes(PlatformDirectDraw* dd, PlatformModeCallback callback, void* user) {
    if (!alive(dd) || callback == nullptr) return PLATFORM_DDERR_INVALIDPARAMS;
    for (const PlatformDisplayMode& mode : mode_list()) {
        PlatformSurfaceDesc desc{};
        desc.width = mode.width;
        desc.height = mode.height;
        fill_format(mode.bits, &desc);
        // A callback returning 0 ends the listing early, which still counts as success.
        if (callback(&desc, user) == 0) break;
    }
    return PLATFORM_DD_OK;
}

uint32_t platform_dd_set_cooperative_level(PlatformDirectDraw* dd, PlatformWindow* window,
                                           uint32_t flags) {
    if (!alive(dd) || window == nullptr) return PLATFORM_DDERR_INVALIDPARAMS;
    const uint32_t full = PLATFORM_DDSCL_EXCLUSIVE | PLATFORM_DDSCL_FULLSCREEN;
    // Moving to another window first gives the old one up, so the mode has to be set again before
    // a primary can be created.
    if (dd->window != nullptr && dd->window != window) drop_exclusive(dd);
    dd->window = window;
    // Both bits are required; with just one of them the window is recorded and no exclusive level
    // is taken.
    if ((flags & full) == full) {
        dd->exclusive = true;
        window->dd = dd;
    }
    return PLATFORM_DD_OK;
}

uint32_t platform_dd_set_display_mode(PlatformDirectDraw* dd, int32_t width, int32_t height,
                                      int32_t bits) {
    if (!alive(dd)) return PLATFORM_DDERR_INVALIDPARAMS;
    if (!dd->exclusive || dd->window == nullptr) return PLATFORM_DDERR_NOEXCLUSIVEMODE;
    const auto& modes = mode_list();
    const bool listed = std::any_of(modes.begin(), modes.end(), [&](const PlatformDisplayMode& m) {
        return m.width == width && m.height == height && m.bits == bits;
    });
    // Width, height and depth must all match one entry. An 8-bit mode is refused even when the
    // list has it, though the enumeration would report it.
    if (!listed || bits == 8) return PLATFORM_DDERR_INVALIDMODE;
    dd->mode_w = width;
    dd->mode_h = height;
    dd->mode_bits = bits;
    dd->mode_set = true;
    platform_detail::window_set_exclusive(dd->window, true, width, height);
    // Surface presents do not wait; the vertical blank is waited for on its own.
    if (!dd->window->backend->window_prepare(dd->window, false)) return PLATFORM_DDERR_GENERIC;
    return PLATFORM_DD_OK;
}

uint32_t platform_dd_create_primary(PlatformDirectDraw* dd, PlatformSurface** out) {
    if (!alive(dd) || out == nullptr) return PLATFORM_DDERR_INVALIDPARAMS;
    if (!dd->mode_set || dd->window == nullptr) return PLATFORM_DDERR_NOEXCLUSIVEMODE;
    // One primary per object: the existing one must be released before another is created. Size
    // and depth are copied from the mode here, so a later mode change does not resize a surface
    // that exists.
    if (dd->primary != nullptr) return PLATFORM_DDERR_INVALIDPARAMS;
    auto* s = new PlatformSurface;
    s->dd = dd;
    s->width = dd->mode_w;
    s->height = dd->mode_h;
    s->bits = dd->mode_bits;
    // Rows are padded up to a multiple of 4 bytes: 801 pixels at 24 bits take 2403 bytes, and
    // (2403 + 3) & ~3 gives 2404. Code that walks the rows must step by pitch, not by width.
    s->pitch = (s->width * (s->bits / 8) + 3) & ~3;
    s->memory.assign(static_cast<size_t>(s->pitch) * static_cast<size_t>(s->height), 0);
    dd->primary = s;
    dd->window->primary = s;
    *out = s;
    return PLATFORM_DD_OK;
}

uint32_t platform_dd_wait_vblank(PlatformDirectDraw* dd) {
    if (!alive(dd)) return PLATFORM_DDERR_INVALIDPARAMS;
    platform_detail::wait_next_refresh(dd->window);
    return PLATFORM_DD_OK;
}

void platform_dd_release(PlatformDirectDraw* dd) {
    if (!alive(dd)) return;
    if (dd->primary != nullptr) {
        delete dd->primary;
        dd->primary = nullptr;
    }
    drop_exclusive(dd);
    auto& list = dds().objects;
    // The alive check at the top guarantees that find succeeds, so erase never gets the end
    // iterator.
    list.erase(std::find(list.begin(), list.end(), dd));
    delete dd;
}

uint32_t platform_surface_get_pixel_format(PlatformSurface* s, PlatformSurfaceDesc* out) {
    if (s == nullptr || out == nullptr) return PLATFORM_DDERR_INVALIDPARAMS;
    // The back end can make this query fail; its code is returned as it is and out stays
    // untouched.
    const uint32_t error = platform_detail::backend().pixel_format_error();
    if (error != 0) return error;
    fill_format(s->bits, out);
    return PLATFORM_DD_OK;
}

// Locks do not nest: a second one fails until the unlock. The pointer given out stays good until
// the surface is deleted, as memory is never resized after creation.
uint32_t platform_surface_lock(PlatformSurface* s, PlatformSurfaceDesc* out) {
    if (s == nullptr || out == nullptr) return PLATFORM_DDERR_INVALIDPARAMS;
    if (s->lost) return PLATFORM_DDERR_SURFACELOST;
    if (s->locked) return PLATFORM_DDERR_INVALIDPARAMS;
    *out = PlatformSurfaceDesc{};
    out->width = s->width;
    out->height = s->height;
    out->pitch = s->pitch;
    fill_format(s->bits, out);
    out->surface = s->memory.data();
    s->locked = true;
    return PLATFORM_DD_OK;
}

uint32_t platform_surface_unlock(PlatformSurface* s) {
    if (s == nullptr || !s->locked) return PLATFORM_DDERR_INVALIDPARAMS;
    s->locked = false;
    PlatformWindow* w = s->dd != nullptr ? s->dd->window : nullptr;
    // Pixels are shown only while the window still counts this surface as its primary. After
    // drop_exclusive the unlock succeeds without presenting anything.
    if (w != nullptr && w->primary == s) {
        platform_detail::window_show(w, s->memory.data(), s->width, s->height, s->pitch, s->bits,
                                     false);
    }
    return PLATFORM_DD_OK;
}

// Works only while the surface has a window whose application is active; until then the caller has
// to try again. The pixels are kept, as just the flag changes.
uint32_t platform_surface_restore(PlatformSurface* s) {
    if (s == nullptr) return PLATFORM_DDERR_INVALIDPARAMS;
    PlatformWindow* w = s->dd != nullptr ? s->dd->window : nullptr;
    if (w == nullptr || !w->app_active) return PLATFORM_DDERR_WRONGMODE;
    s->lost = false;
    return PLATFORM_DD_OK;
}

void platform_surface_release(PlatformSurface* s) {
    if (s == nullptr) return;
    if (s->dd != nullptr && s->dd->primary == s) {
        s->dd->primary = nullptr;
        // Checked apart from dd->primary, because the window may have dropped this surface already
        // or hold another object's.
        if (s->dd->window != nullptr && s->dd->window->primary == s)
            s->dd->window->primary = nullptr;
    }
    delete s;
}
