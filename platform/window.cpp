// platform window services: windows, the message queue and its pump (SDL events turned
// into Windows virtual-key codes, activation, close requests, mouse), window timers, Caps
// Lock, the cursor, message boxes, the presentation of pixels in a window (SDL texture,
// scaled with the aspect kept, paced) and the capture of what the screen shows. Surfaces
// and bitmaps are in ddraw.cpp and gdi.cpp.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/internal.h"

namespace {

// Gathers SDL input, due timers and posted messages into one queue, which the pump empties by
// calling each window's procedure. The list of live windows decides which pointers may still be
// used: posting, pumping, timers and destruction check it first. Pictures take a separate path: a
// renderer is ensured, the pixels go into a texture and are drawn, and a copy is kept for capture
// when there is no SDL window or when keeping is switched on. Without the SDL backend the same
// queue and capture work on plain state, with a virtual cursor and a configurable display.
struct Queued {
    PlatformWindow* window;
    PlatformMessage message;
};

// Window services run on the main thread; the lock only covers the capture record, which
// a capture may read from another thread.
struct WindowState {
    std::vector<PlatformWindow*> windows;  // creation order
    std::deque<Queued> queue;
    bool caps_lock = false;  // headless toggle state
    int32_t cursor_x = 0;    // virtual cursor: headless, or while a screen is exclusive
    int32_t cursor_y = 0;
    // Only matters for windows with an SDL window; the others keep a copy of each picture anyway.
    bool keep_frames = false;

    // Headless display configuration.
    std::vector<PlatformDisplayMode> headless_modes;
    uint32_t headless_pf_error = 0;
    int32_t headless_screen_w = 1024;
    int32_t headless_screen_h = 768;

    // Guards shown_window, shown_serial and the shown_* fields of the windows.
    std::mutex capture_m;
    const PlatformWindow* shown_window = nullptr;  // last window that showed a picture
    // 0 means that nothing has been shown yet, so the counter skips 0 when it wraps.
    uint32_t shown_serial = 0;
};

WindowState& ws() {
    static WindowState state;
    return state;
}

// SDL may still deliver events for a window that has been destroyed. They find no match here, and
// the translator drops them.
PlatformWindow* find_window(uint32_t sdl_id) {
    for (PlatformWindow* w : ws().windows) {
        if (w->sdl_id == sdl_id) return w;
    }
    return nullptr;
}

// A window that also has a primary surface wins over one that only has dd set, whatever their
// creation order.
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

// Does not check the window; callers pass one that is alive. Nothing is delivered before the pump
// runs.
void enqueue(PlatformWindow* window, int32_t kind, int32_t a, int32_t b) {
    ws().queue.push_back(Queued{window, PlatformMessage{kind, a, b}});
}

// SDL key to Windows virtual-key code; 0 for keys without one.
int32_t key_to_vk(const SDL_Keysym& key) {
    const SDL_Keycode sym = key.sym;
    // Windows uses the ASCII capitals and digits as key codes, so SDLK_c becomes 'C', which is 67.
    if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return PLATFORM_VK_F1 + (sym - SDLK_F1);
    // The keypad is matched by scancode, which names the physical key, so it stays apart from the
    // main digits and the main Enter key. Keypad Enter is then given the same code as Return.
    switch (key.scancode) {
        case SDL_SCANCODE_KP_0:
            return PLATFORM_VK_NUMPAD0;
        case SDL_SCANCODE_KP_1:
            return PLATFORM_VK_NUMPAD0 + 1;
        case SDL_SCANCODE_KP_2:
            return PLATFORM_VK_NUMPAD0 + 2;
        case SDL_SCANCODE_KP_3:
            return PLATFORM_VK_NUMPAD0 + 3;
        case SDL_SCANCODE_KP_4:
            return PLATFORM_VK_NUMPAD0 + 4;
        case SDL_SCANCODE_KP_5:
            return PLATFORM_VK_NUMPAD0 + 5;
        case SDL_SCANCODE_KP_6:
            return PLATFORM_VK_NUMPAD0 + 6;
        case SDL_SCANCODE_KP_7:
            return PLATFORM_VK_NUMPAD0 + 7;
        case SDL_SCANCODE_KP_8:
            return PLATFORM_VK_NUMPAD0 + 8;
        case SDL_SCANCODE_KP_9:
            return PLATFORM_VK_NUMPAD0 + 9;
        case SDL_SCANCODE_KP_MULTIPLY:
            return PLATFORM_VK_MULTIPLY;
        case SDL_SCANCODE_KP_PLUS:
            return PLATFORM_VK_ADD;
        case SDL_SCANCODE_KP_MINUS:
            return PLATFORM_VK_SUBTRACT;
        case SDL_SCANCODE_KP_PERIOD:
            return PLATFORM_VK_DECIMAL;
        case SDL_SCANCODE_KP_DIVIDE:
            return PLATFORM_VK_DIVIDE;
        case SDL_SCANCODE_KP_ENTER:
            return PLATFORM_VK_RETURN;
        default:
            break;
    }
    switch (sym) {
        case SDLK_BACKSPACE:
            return PLATFORM_VK_BACK;
        case SDLK_TAB:
            return PLATFORM_VK_TAB;
        case SDLK_RETURN:
            return PLATFORM_VK_RETURN;
        // Left and right modifiers share one code, so the receiver cannot tell them apart.
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return PLATFORM_VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return PLATFORM_VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return PLATFORM_VK_MENU;
        case SDLK_PAUSE:
            return PLATFORM_VK_PAUSE;
        case SDLK_CAPSLOCK:
            return PLATFORM_VK_CAPITAL;
        case SDLK_ESCAPE:
            return PLATFORM_VK_ESCAPE;
        case SDLK_SPACE:
            return PLATFORM_VK_SPACE;
        case SDLK_PAGEUP:
            return PLATFORM_VK_PRIOR;
        case SDLK_PAGEDOWN:
            return PLATFORM_VK_NEXT;
        case SDLK_END:
            return PLATFORM_VK_END;
        case SDLK_HOME:
            return PLATFORM_VK_HOME;
        case SDLK_LEFT:
            return PLATFORM_VK_LEFT;
        case SDLK_UP:
            return PLATFORM_VK_UP;
        case SDLK_RIGHT:
            return PLATFORM_VK_RIGHT;
        case SDLK_DOWN:
            return PLATFORM_VK_DOWN;
        case SDLK_INSERT:
            return PLATFORM_VK_INSERT;
        case SDLK_DELETE:
            return PLATFORM_VK_DELETE;
        case SDLK_NUMLOCKCLEAR:
            return PLATFORM_VK_NUMLOCK;
        case SDLK_SCROLLLOCK:
            return PLATFORM_VK_SCROLL;
        case SDLK_LGUI:
            // The Windows codes for the two logo keys and the menu key, 91 to 93, are written as
            // plain numbers.
            return 91;
        case SDLK_RGUI:
            return 92;
        case SDLK_APPLICATION:
            return 93;
        case SDLK_SEMICOLON:
            // From here on come the Windows codes for punctuation, named after the US layout: 186
            // to 192 and 219 to 222.
            return 186;
        case SDLK_EQUALS:
            return 187;
        case SDLK_COMMA:
            return 188;
        case SDLK_MINUS:
            return 189;
        case SDLK_PERIOD:
            return 190;
        case SDLK_SLASH:
            return 191;
        case SDLK_BACKQUOTE:
            return 192;
        case SDLK_LEFTBRACKET:
            return 219;
        case SDLK_BACKSLASH:
            return 220;
        case SDLK_RIGHTBRACKET:
            return 221;
        case SDLK_QUOTE:
            return 222;
        default:
            return 0;
    }
}

// A table is needed because SDL counts left, middle, right, while the messages count left, right,
// middle. -1 makes the caller drop the extra buttons.
int32_t button_index(uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

// Shared by new pictures and by expose events, which repeat the last texture. The clear paints the
// bars beside a picture whose shape differs from the window's, as the back buffer's content is
// undefined after a present.
void redraw_texture(PlatformWindow* w) {
    if (w->renderer == nullptr || w->texture == nullptr) return;
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
    SDL_RenderClear(w->renderer);
    SDL_RenderCopyEx(w->renderer, w->texture, nullptr, nullptr, 0.0, nullptr,
                     w->texture_flip ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
    SDL_RenderPresent(w->renderer);
}

void translate_sdl_event(const SDL_Event& e) {
    WindowState& s = ws();
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            PlatformWindow* w = find_window(e.key.windowID);
            const int32_t vk = key_to_vk(e.key.keysym);
            // Keys without a Windows code produce no message at all.
            if (w == nullptr || vk == 0) return;
            // SDL's repeated key-down events are passed on too, so a held key gives a row of
            // key-down messages.
            enqueue(w, e.type == SDL_KEYDOWN ? PLATFORM_MSG_KEY_DOWN : PLATFORM_MSG_KEY_UP, vk, 0);
            return;
        }
        case SDL_MOUSEMOTION: {
            PlatformWindow* w = find_window(e.motion.windowID);
            if (w == nullptr) return;
            if (is_exclusive(w)) {
                // The exclusive screen has the mode's size; relative motion moves the cursor.
                s.cursor_x = std::clamp(s.cursor_x + e.motion.xrel, 0, std::max(0, w->width - 1));
                s.cursor_y = std::clamp(s.cursor_y + e.motion.yrel, 0, std::max(0, w->height - 1));
            }
            // The message carries SDL's own window coordinates; the virtual cursor is read through
            // platform_cursor_get.
            enqueue(w, PLATFORM_MSG_MOUSE_MOVE, e.motion.x, e.motion.y);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            PlatformWindow* w = find_window(e.button.windowID);
            const int32_t b = button_index(e.button.button);
            if (w == nullptr || b < 0) return;
            enqueue(
                w,
                e.type == SDL_MOUSEBUTTONDOWN ? PLATFORM_MSG_BUTTON_DOWN : PLATFORM_MSG_BUTTON_UP,
                b, 0);
            return;
        }
        case SDL_WINDOWEVENT: {
            PlatformWindow* w = find_window(e.window.windowID);
            if (w == nullptr) return;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // The application is activated before its window, and on focus loss the order
                    // is reversed.
                    enqueue(w, PLATFORM_MSG_ACTIVATE_APP, 1, 0);
                    enqueue(w, PLATFORM_MSG_ACTIVATE, 1, 0);
                    return;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    enqueue(w, PLATFORM_MSG_ACTIVATE, 0, 0);
                    enqueue(w, PLATFORM_MSG_ACTIVATE_APP, 0, 0);
                    return;
                case SDL_WINDOWEVENT_CLOSE:
                    // Closing is only a request: the window lives on until something calls
                    // platform_window_destroy.
                    enqueue(w, PLATFORM_MSG_CLOSE, 0, 0);
                    return;
                case SDL_WINDOWEVENT_EXPOSED:
                    // The client area keeps its picture, as on a composited desktop.
                    redraw_texture(w);
                    return;
                default:
                    return;
            }
        }
        default:
            return;
    }
}

// Runs once per pump. The period is never 0, since platform_window_set_timer refuses that, so the
// division below is defined.
void queue_due_timers(uint64_t now) {
    WindowState& s = ws();
    for (PlatformWindow* w : s.windows) {
        for (PlatformWindow::Timer& t : w->timers) {
            if (now < t.next_us) continue;
            // Ticks that piled up merge into one message.
            const uint64_t missed = (now - t.next_us) / t.period_us;
            // Moves the due time past now but keeps its rhythm: with a period of 10000, due at
            // 50000 and now at 85000, 3 ticks were missed and the next is due at 90000.
            t.next_us += (missed + 1) * t.period_us;
            bool pending = false;
            // A tick still waiting in the queue stands for this one too, so a slow procedure does
            // not build up a backlog.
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
    // The flag changes when the message is delivered, not when it is queued, so it stays in step
    // with what the procedure has been told.
    if (m.kind == PLATFORM_MSG_ACTIVATE_APP) {
        w->app_active = m.a != 0;
        if (!w->app_active && w->primary != nullptr) {
            // The exclusive screen is taken away: its surface is lost until restored.
            platform_detail::surface_lost(w->primary);
        }
    } else if (m.kind == PLATFORM_MSG_KEY_DOWN && m.a == PLATFORM_VK_CAPITAL && w->sdl == nullptr) {
        // Only windows without an SDL window toggle this; with the SDL backend the state is asked
        // from SDL.
        ws().caps_lock = !ws().caps_lock;
    }
}

}  // namespace

namespace platform_detail {

// Compares addresses without reading through them, so a pointer to a destroyed window can be
// tested.
bool window_alive(const PlatformWindow* w) {
    const auto& list = ws().windows;
    return w != nullptr && std::find(list.begin(), list.end(), w) != list.end();
}

uint64_t refresh_period_us(const PlatformWindow* window) {
    int rate = 0;
    if (window != nullptr && window->sdl != nullptr) {
        SDL_DisplayMode mode;
        const int display = SDL_GetWindowDisplayIndex(window->sdl);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0)
            rate = mode.refresh_rate;
    }
    // SDL reports 0 when the rate is unknown. That, a failed query and implausible rates count as
    // 60 Hz, which gives 16666 us.
    if (rate <= 0 || rate > 1000) rate = 60;
    return 1000000u / static_cast<uint64_t>(rate);
}

// Waits for the next multiple of the period on the real clock: with 16666 us and now at 40000,
// that is 49998. The fixed grid keeps repeated waits evenly spaced, however long the work between
// them took. Under the virtual clock it returns at once.
void wait_next_refresh(const PlatformWindow* window) {
    if (platform_clock_mode() == PLATFORM_CLOCK_VIRTUAL) return;
    const uint64_t period = refresh_period_us(window);
    const uint64_t now = real_now_us();
    sleep_until_us((now / period + 1) * period);
}

// Has to succeed before window_show can put anything on screen. Without an SDL window there is
// nothing to create, and that counts as success.
bool window_ensure_renderer(PlatformWindow* w, bool vsync) {
    if (w->sdl == nullptr) return true;
    // Vsync is chosen when the renderer is created, so a different wish means building a new one.
    // The texture goes with the old renderer, and the next window_show makes another.
    if (w->renderer != nullptr && w->renderer_vsync == vsync) return true;
    window_drop_renderer(w);
    // SDL applies this hint when a texture is created, so it has to be set before window_show
    // creates one.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    w->renderer = SDL_CreateRenderer(w->sdl, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (w->renderer == nullptr) return false;
    w->renderer_vsync = vsync;
    return true;
}

void window_drop_renderer(PlatformWindow* w) {
    // The texture goes first: destroying the renderer frees its textures too, and the pointer
    // would then be stale.
    if (w->texture != nullptr) SDL_DestroyTexture(w->texture);
    if (w->renderer != nullptr) SDL_DestroyRenderer(w->renderer);
    w->texture = nullptr;
    w->renderer = nullptr;
    w->texture_w = w->texture_h = 0;
}

void window_show(PlatformWindow* w, const uint8_t* pixels, int32_t width, int32_t height,
                 int32_t pitch, int32_t bits, bool bottom_up) {
    WindowState& s = ws();
    // Without a renderer nothing is drawn, but the copy for capture below can still be made.
    if (w->sdl != nullptr && w->renderer != nullptr) {
        // For 24 and 32 bits the bytes lie in memory as blue, green, red, the same order that the
        // capture reads.
        const uint32_t format = bits == 16   ? SDL_PIXELFORMAT_RGB565
                                : bits == 24 ? SDL_PIXELFORMAT_BGR24
                                             : SDL_PIXELFORMAT_RGB888;
        // The texture is reused from frame to frame and rebuilt only when the depth or size
        // changes.
        if (w->texture == nullptr || w->texture_format != format || w->texture_w != width ||
            w->texture_h != height) {
            if (w->texture != nullptr) SDL_DestroyTexture(w->texture);
            w->texture =
                SDL_CreateTexture(w->renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
            w->texture_format = format;
            w->texture_w = width;
            w->texture_h = height;
            // Makes SDL scale with the aspect kept: 640x480 on a 1920x1080 screen becomes
            // 1440x1080, with 240 pixels of bar on each side.
            SDL_RenderSetLogicalSize(w->renderer, width, height);
        }
        // Remembered on the window, because a later expose redraws without knowing how the picture
        // was stored.
        w->texture_flip = bottom_up;
        if (w->texture != nullptr) {
            SDL_UpdateTexture(w->texture, nullptr, pixels, pitch);
            redraw_texture(w);
        }
    }
    if (w->sdl == nullptr || s.keep_frames) {
        // Rows are kept tightly packed: 640 pixels at 16 bits take 1280 bytes, whatever padding
        // the source pitch has.
        const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bits / 8);
        std::lock_guard<std::mutex> lock(s.capture_m);
        w->shown.resize(row * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(w->shown.data() + row * static_cast<size_t>(y),
                        pixels + static_cast<size_t>(pitch) * static_cast<size_t>(y), row);
        }
        w->shown_w = width;
        w->shown_h = height;
        w->shown_bits = bits;
        // Rows are copied in their stored order; the capture turns them over when this is set.
        w->shown_bottom_up = bottom_up;
        s.shown_window = w;
        ++s.shown_serial;
        if (s.shown_serial == 0) s.shown_serial = 1;
    }
}

// Has to run before a window is deleted, because a capture on another thread follows this pointer
// under the same lock.
void screen_forget(const PlatformWindow* w) {
    WindowState& s = ws();
    std::lock_guard<std::mutex> lock(s.capture_m);
    if (s.shown_window == w) s.shown_window = nullptr;
}

void window_set_exclusive(PlatformWindow* w, bool exclusive, int32_t width, int32_t height) {
    WindowState& s = ws();
    if (exclusive) {
        // The window takes on the mode's size even when no SDL window exists, so size queries and
        // the cursor limits agree with the mode.
        w->width = width;
        w->height = height;
        s.cursor_x = width / 2;
        s.cursor_y = height / 2;
    }
    if (w->sdl == nullptr) return;
    if (exclusive) {
        // Keeps the desktop's own video mode and covers the screen; the renderer does the scaling
        // to it.
        SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        // Relative mode lets motion go on at the screen's edge, and this motion drives the virtual
        // cursor.
        SDL_SetRelativeMouseMode(SDL_TRUE);
    } else {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_SetWindowFullscreen(w->sdl, 0);
    }
}

// Built once, on first use: 11 sizes at 4 depths make 44 modes, grouped by depth. The list then
// never changes, so references to it stay valid.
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

// The result may refer to the configured list, which platform_headless_configure rewrites, so it
// should not be kept across such a call.
const std::vector<PlatformDisplayMode>& headless_modes() {
    WindowState& s = ws();
    return s.headless_modes.empty() ? default_modes() : s.headless_modes;
}

uint32_t headless_pixel_format_error() {
    return ws().headless_pf_error;
}

void headless_screen_size(int32_t* width, int32_t* height) {
    *width = ws().headless_screen_w;
    *height = ws().headless_screen_h;
}

void windows_shutdown() {
    while (!ws().windows.empty()) platform_window_destroy(ws().windows.back());
}

}  // namespace platform_detail

PlatformWindow* platform_window_create(const PlatformWindowDesc* desc) {
    // A procedure is required because the pump calls it without a test, and each side must be from
    // 1 to 16384.
    if (desc == nullptr || desc->proc == nullptr || desc->width <= 0 || desc->height <= 0 ||
        desc->width > 16384 || desc->height > 16384) {
        return nullptr;
    }
    auto* w = new PlatformWindow;
    w->width = desc->width;
    w->height = desc->height;
    w->proc = desc->proc;
    w->user = desc->user;
    if (platform_detail::sdl_video()) {
        // Created hidden and shown only once it is complete and its id is known.
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if ((desc->style & PLATFORM_WINDOW_CAPTION) == 0) flags |= SDL_WINDOW_BORDERLESS;
        if ((desc->style & PLATFORM_WINDOW_TOPMOST) != 0) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        w->sdl = SDL_CreateWindow(desc->title != nullptr ? desc->title : "", desc->x, desc->y,
                                  desc->width, desc->height, flags);
        if (w->sdl == nullptr) {
            delete w;
            return nullptr;
        }
        w->sdl_id = SDL_GetWindowID(w->sdl);
        SDL_ShowWindow(w->sdl);
        SDL_RaiseWindow(w->sdl);
    }
    // Registered before anything is queued for it, because the pump skips windows that are not in
    // the list.
    ws().windows.push_back(w);
    // Showing the program's window makes it the active application.
    enqueue(w, PLATFORM_MSG_ACTIVATE_APP, 1, 0);
    // Both messages wait for the next pump, so the procedure is not called before the caller has
    // the window pointer.
    enqueue(w, PLATFORM_MSG_ACTIVATE, 1, 0);
    return w;
}

void platform_window_destroy(PlatformWindow* w) {
    WindowState& s = ws();
    // Null and windows already destroyed are ignored, so destroying twice does no harm.
    if (w == nullptr || !platform_detail::window_alive(w)) return;
    // The drawing parts and the capture are told while the window is still whole and registered.
    platform_detail::dd_window_gone(w);
    platform_detail::gdi_window_gone(w);
    platform_detail::screen_forget(w);
    // Queued messages go too. A later window could be given the same address and would otherwise
    // receive them.
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                 [w](const Queued& q) { return q.window == w; }),
                  s.queue.end());
    s.windows.erase(std::find(s.windows.begin(), s.windows.end(), w));
    // The renderer belongs to the SDL window and has to go before it.
    platform_detail::window_drop_renderer(w);
    if (w->sdl != nullptr) {
        // SDL's cursor visibility is global, so a cursor hidden for this window would stay hidden
        // after it.
        SDL_ShowCursor(SDL_ENABLE);
        SDL_DestroyWindow(w->sdl);
    }
    delete w;
}

// Only queues the message, even when called from inside a procedure; the pump delivers it later.
// Returns 0 for a window that is no longer alive.
int platform_window_post(PlatformWindow* w, const PlatformMessage* m) {
    if (w == nullptr || m == nullptr || !platform_detail::window_alive(w)) return 0;
    enqueue(w, m->kind, m->a, m->b);
    return 1;
}

void platform_pump_messages() {
    WindowState& s = ws();
    if (platform_backend() == PLATFORM_BACKEND_SDL) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) translate_sdl_event(e);
    }
    // Timers are looked at once per pump, after the input, so their messages queue behind it.
    queue_due_timers(platform_clock_us());
    // Messages posted while handling are handed out in the same pump. A bound keeps a
    // procedure that re-posts on every message from holding the pump forever.
    size_t budget = s.queue.size() + 4096;
    // With 3 messages waiting at the start, at most 4099 are handled; any left over wait for the
    // next pump.
    while (!s.queue.empty() && budget-- > 0) {
        // Copied, not referenced: the entry is removed next, and the procedure may post messages
        // or destroy windows, both of which change the queue.
        const Queued q = s.queue.front();
        s.queue.pop_front();
        if (!platform_detail::window_alive(q.window)) continue;
        // Comes before the procedure, so that it already sees the new activation or Caps Lock
        // state.
        system_handling(q.window, q.message);
        q.window->proc(q.window, &q.message, q.window->user);
    }
}

// The list is in creation order, so its last entry is the newest window still alive.
PlatformWindow* platform_window_newest() {
    const auto& list = ws().windows;
    return list.empty() ? nullptr : list.back();
}

// While a window is exclusive this is the mode's size, not that of the real screen. Either output
// pointer may be null.
int platform_window_size(const PlatformWindow* w, int32_t* width, int32_t* height) {
    if (w == nullptr) return 0;
    if (width != nullptr) *width = w->width;
    if (height != nullptr) *height = w->height;
    return 1;
}

int platform_window_set_timer(PlatformWindow* w, uint32_t id, uint32_t ms) {
    if (w == nullptr || ms == 0 || !platform_detail::window_alive(w)) return 0;
    // Widened first: in 32 bits the product would overflow from 4294968 ms, a little over 71
    // minutes.
    const uint64_t period = uint64_t{ms} * 1000;
    const uint64_t next = platform_clock_us() + period;
    // Setting an id again replaces its period and restarts the wait, so an id occurs once per
    // window.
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

// Stops future ticks only; one already queued is still delivered. Returns 1 if a timer had that
// id.
int platform_window_kill_timer(PlatformWindow* w, uint32_t id) {
    if (w == nullptr || !platform_detail::window_alive(w)) return 0;
    const auto before = w->timers.size();
    w->timers.erase(std::remove_if(w->timers.begin(), w->timers.end(),
                                   [id](const PlatformWindow::Timer& t) { return t.id == id; }),
                    w->timers.end());
    return w->timers.size() != before ? 1 : 0;
}

// Acts on SDL's single global cursor, not on this window alone; without an SDL window it does
// nothing.
void platform_window_show_cursor(PlatformWindow* w, int32_t show) {
    if (w == nullptr || w->sdl == nullptr) return;
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// Reports the first display's desktop mode, or 0 by 0 when SDL cannot tell. An exclusive window
// does not change the answer.
void platform_screen_size(int32_t* width, int32_t* height) {
    int32_t w = 0, h = 0;
    if (platform_detail::sdl_video()) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            w = mode.w;
            h = mode.h;
        }
    } else {
        platform_detail::headless_screen_size(&w, &h);
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

int32_t platform_caps_lock() {
    if (platform_backend() == PLATFORM_BACKEND_SDL) {
        return (SDL_GetModState() & KMOD_CAPS) != 0 ? 1 : 0;
    }
    return ws().caps_lock ? 1 : 0;
}

void platform_cursor_get(int32_t* x, int32_t* y) {
    WindowState& s = ws();
    int32_t cx = s.cursor_x, cy = s.cursor_y;
    // The desktop's real pointer counts only while no window is exclusive; otherwise the virtual
    // cursor kept here is the answer.
    if (platform_backend() == PLATFORM_BACKEND_SDL && exclusive_window() == nullptr) {
        SDL_GetGlobalMouseState(&cx, &cy);
    }
    if (x != nullptr) *x = cx;
    if (y != nullptr) *y = cy;
}

// The position is stored as given; an exclusive window's next motion event clamps it to the
// screen. The real pointer moves only when no window is exclusive.
void platform_cursor_set(int32_t x, int32_t y) {
    WindowState& s = ws();
    s.cursor_x = x;
    s.cursor_y = y;
    if (platform_backend() == PLATFORM_BACKEND_SDL && exclusive_window() == nullptr) {
        SDL_WarpMouseGlobal(x, y);
    }
}

// The text always goes to stderr, ending in exactly one added newline if it had none. With the SDL
// backend a box follows, and the call blocks until the user dismisses it.
void platform_message_box(const char* text, const char* caption) {
    const char* t = text != nullptr ? text : "";
    const size_t n = std::strlen(t);
    std::fprintf(stderr, "%s%s", t, (n == 0 || t[n - 1] != '\n') ? "\n" : "");
    std::fflush(stderr);
    if (platform_backend() == PLATFORM_BACKEND_SDL) {
        PlatformWindow* parent = platform_window_newest();
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption != nullptr ? caption : "", t,
                                 parent != nullptr ? parent->sdl : nullptr);
    }
}

void platform_headless_configure(const PlatformHeadlessDisplay* config) {
    WindowState& s = ws();
    // Everything returns to its default first, so whatever the new configuration leaves out does
    // not survive from an earlier one. Null is therefore a plain reset.
    s.headless_modes.clear();
    s.headless_pf_error = 0;
    s.headless_screen_w = 1024;
    s.headless_screen_h = 768;
    if (config == nullptr) return;
    if (config->modes != nullptr && config->mode_count > 0) {
        s.headless_modes.assign(config->modes, config->modes + config->mode_count);
    }
    s.headless_pf_error = config->pixel_format_error;
    // Width and height are taken together or not at all.
    if (config->screen_width > 0 && config->screen_height > 0) {
        s.headless_screen_w = config->screen_width;
        s.headless_screen_h = config->screen_height;
    }
}

uint32_t platform_screen_capture(uint32_t* pixels, size_t capacity, int32_t* width,
                                 int32_t* height) {
    WindowState& s = ws();
    // Held for the whole conversion, so the picture cannot be replaced or its window forgotten
    // halfway through.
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
    // A null buffer asks for size and serial only, so a caller can allocate first. A serial equal
    // to the last one seen means that no new picture has been recorded since.
    if (pixels == nullptr) return s.shown_serial;
    const size_t bpp = static_cast<size_t>(w->shown_bits / 8);
    const size_t row_bytes = static_cast<size_t>(w->shown_w) * bpp;
    for (int32_t y = 0; y < w->shown_h; ++y) {
        // Output runs from the top down: for a bottom-up picture of 480 rows, output row 0 comes
        // from stored row 479.
        const int32_t src_y = w->shown_bottom_up ? w->shown_h - 1 - y : y;
        const uint8_t* src = w->shown.data() + row_bytes * static_cast<size_t>(src_y);
        for (int32_t x = 0; x < w->shown_w; ++x) {
            const size_t index =
                static_cast<size_t>(y) * static_cast<size_t>(w->shown_w) + static_cast<size_t>(x);
            // A buffer that is too small receives the first pixels in reading order, and the
            // serial is still returned.
            if (index >= capacity || index >= count) return s.shown_serial;
            uint32_t r, g, b;
            const uint8_t* p = src + static_cast<size_t>(x) * bpp;
            if (w->shown_bits == 16) {
                const uint32_t v = p[0] | (uint32_t{p[1]} << 8);
                const uint32_t r5 = (v >> 11) & 31, g6 = (v >> 5) & 63, b5 = v & 31;
                // Repeating the top bits below stretches 5 bits over the full range: 31 becomes
                // 255, 16 becomes 132 and 0 stays 0. Green does the same from 6 bits.
                r = (r5 << 3) | (r5 >> 2);
                g = (g6 << 2) | (g6 >> 4);
                b = (b5 << 3) | (b5 >> 2);
            } else {
                b = p[0];
                g = p[1];
                r = p[2];
            }
            // Red sits in the lowest byte and alpha is always full.
            pixels[index] = r | (g << 8) | (b << 16) | 0xFF000000u;
        }
    }
    return s.shown_serial;
}

// Switching it off stops further copies for SDL windows, but the last one kept can still be
// captured.
void platform_screen_keep(int32_t on) {
    ws().keep_frames = on != 0;
}
