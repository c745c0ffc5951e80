// platform SDL back end: the native window (an SDL window with a renderer and a streaming
// texture that the GPU scales into the window as platform/view.h places it, black bars
// around, flipped for bottom-up bitmaps; a scalable window opens at a whole multiple of its
// size, resizable and high-DPI aware), SDL's events turned into the message vocabulary
// (Windows virtual-key codes, activation, close requests, mouse in picture pixels), the
// full-screen toggle on F11 and Alt+Enter, the desktop's cursor (hidden in full screen),
// Caps Lock, size and refresh rate, exclusive full screen as desktop full screen with
// relative mouse, SDL's message box, and SDL audio as the device the module player plays
// through. It starts only with a video driver that shows something to someone (not SDL's
// dummy or offscreen).
#include <SDL.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/view.h"

namespace {

// What SDL keeps for one window.
struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t texture_format = 0;
    int32_t texture_w = 0;
    int32_t texture_h = 0;
    bool texture_flip = false;       // bottom-up source (bitmap copies)
    bool renderer_vsync = false;     // asked the renderer to wait for the vertical sync
    uint64_t last_present_us = 0;    // real clock, for the pacing fall-back
    PlatformRect shown{0, 0, 0, 0};  // where the picture was last drawn, in drawable pixels
    bool exclusive = false;          // a full-screen surface holds the window
    bool fullscreen = false;         // the window covers the screen now
    bool cursor_wanted = true;       // what the window asked for while not full screen
};

// The SDL subsystems this back end and the audio device brought up; SDL_Quit ends both.
struct SdlState {
    std::mutex m;
    bool video_up = false;
    bool audio_up = false;
    SDL_AudioDeviceID device = 0;
    PlatformAudioFill fill = nullptr;
};

SdlState& sdl() {
    static SdlState state;
    return state;
}

constexpr const char* kWindowKey = "platform.window";  // SDL window data: the PlatformWindow

SdlWindow* native(const PlatformWindow* w) {
    return static_cast<SdlWindow*>(w->native);
}

// The live window SDL's window id belongs to, or null.
PlatformWindow* find_window(uint32_t id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window == nullptr) return nullptr;
    auto* w = static_cast<PlatformWindow*>(SDL_GetWindowData(window, kWindowKey));
    return platform_detail::window_alive(w) ? w : nullptr;
}

// Ends SDL once neither the video nor the audio part is needed any more.
void quit_locked(SdlState& s) {
    if (s.audio_up || s.video_up) SDL_Quit();
    s.audio_up = false;
    s.video_up = false;
}

// SDL key to Windows virtual-key code; 0 for keys without one.
int32_t key_to_vk(SDL_Keycode sym, SDL_Scancode scancode) {
    if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return PLATFORM_VK_F1 + (sym - SDLK_F1);
    switch (scancode) {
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
            return 91;
        case SDLK_RGUI:
            return 92;
        case SDLK_APPLICATION:
            return 93;
        case SDLK_SEMICOLON:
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

// Draws the texture where the view's geometry puts it in the drawable, black around it.
void redraw_texture(SdlWindow* n) {
    if (n->renderer == nullptr || n->texture == nullptr) return;
    SDL_SetRenderDrawColor(n->renderer, 0, 0, 0, 255);
    SDL_RenderClear(n->renderer);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(n->renderer, &out_w, &out_h);
    n->shown = platform_letterbox(n->texture_w, n->texture_h, out_w, out_h,
                                  platform_view_options().filter);
    const SDL_Rect dst{n->shown.x, n->shown.y, n->shown.w, n->shown.h};
    SDL_RenderCopyEx(n->renderer, n->texture, nullptr, &dst, 0.0, nullptr,
                     n->texture_flip ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
    SDL_RenderPresent(n->renderer);
}

// A point in window coordinates to a pixel of the picture: through the drawable's pixels
// (more than the window's points on a high-DPI screen) and the picture's place in them.
void window_point_to_picture(SdlWindow* n, int32_t* x, int32_t* y) {
    if (n->renderer == nullptr || n->shown.w <= 0 || n->shown.h <= 0) return;
    int win_w = 0, win_h = 0, out_w = 0, out_h = 0;
    SDL_GetWindowSize(n->window, &win_w, &win_h);
    SDL_GetRendererOutputSize(n->renderer, &out_w, &out_h);
    if (win_w <= 0 || win_h <= 0) return;
    const int32_t px = static_cast<int32_t>(int64_t{*x} * out_w / win_w);
    const int32_t py = static_cast<int32_t>(int64_t{*y} * out_h / win_h);
    platform_view_to_source(n->shown, n->texture_w, n->texture_h, px, py, x, y);
}

void apply_cursor(const SdlWindow* n) {
    SDL_ShowCursor(n->fullscreen || !n->cursor_wanted ? SDL_DISABLE : SDL_ENABLE);
}

// The window takes the whole screen or gives it back. The full-screen surface's window
// keeps the relative mouse while it covers the screen; given back, it becomes an ordinary
// window of a whole multiple of its size, framed and resizable.
void set_native_fullscreen(PlatformWindow* w, bool on) {
    SdlWindow* n = native(w);
    if (on) {
        SDL_SetWindowFullscreen(n->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        if (n->exclusive) SDL_SetRelativeMouseMode(SDL_TRUE);
    } else {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_SetWindowFullscreen(n->window, 0);
        if (n->exclusive) {
            SDL_Rect screen{0, 0, 0, 0};
            SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(n->window), &screen);
            const int32_t k = platform_window_scale(w->width, w->height, screen.w, screen.h);
            SDL_SetWindowAlwaysOnTop(n->window, SDL_FALSE);
            SDL_SetWindowBordered(n->window, SDL_TRUE);
            SDL_SetWindowResizable(n->window, SDL_TRUE);
            SDL_SetWindowSize(n->window, k * w->width, k * w->height);
            SDL_SetWindowPosition(n->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    n->fullscreen = on;
    apply_cursor(n);
}

void translate_event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            PlatformWindow* w = find_window(e.key.windowID);
            const int32_t vk = key_to_vk(e.key.keysym.sym, e.key.keysym.scancode);
            if (w == nullptr || vk == 0) return;
            // The toggle is the system's: the program never sees these keys go down or up.
            if (platform_is_fullscreen_toggle(vk, (e.key.keysym.mod & KMOD_ALT) != 0)) {
                if (e.type == SDL_KEYDOWN && e.key.repeat == 0)
                    set_native_fullscreen(w, !native(w)->fullscreen);
                return;
            }
            platform_detail::window_enqueue(
                w, e.type == SDL_KEYDOWN ? PLATFORM_MSG_KEY_DOWN : PLATFORM_MSG_KEY_UP, vk, 0);
            return;
        }
        case SDL_MOUSEMOTION: {
            PlatformWindow* w = find_window(e.motion.windowID);
            if (w == nullptr) return;
            int32_t x = e.motion.x, y = e.motion.y;
            window_point_to_picture(native(w), &x, &y);
            platform_detail::mouse_moved(w, x, y, e.motion.xrel, e.motion.yrel);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            PlatformWindow* w = find_window(e.button.windowID);
            const int32_t b = button_index(e.button.button);
            if (w == nullptr || b < 0) return;
            platform_detail::window_enqueue(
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
                    platform_detail::window_enqueue(w, PLATFORM_MSG_ACTIVATE_APP, 1, 0);
                    platform_detail::window_enqueue(w, PLATFORM_MSG_ACTIVATE, 1, 0);
                    return;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    platform_detail::window_enqueue(w, PLATFORM_MSG_ACTIVATE, 0, 0);
                    platform_detail::window_enqueue(w, PLATFORM_MSG_ACTIVATE_APP, 0, 0);
                    return;
                case SDL_WINDOWEVENT_CLOSE:
                    platform_detail::window_enqueue(w, PLATFORM_MSG_CLOSE, 0, 0);
                    return;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // The client area keeps its picture, as on a composited desktop, and a
                    // new size shows it at its new place at once.
                    redraw_texture(native(w));
                    return;
                default:
                    return;
            }
        }
        default:
            return;
    }
}

// Video comes up once; a driver that shows nothing to anyone counts as no display.
bool sdl_start(std::string* why) {
    SdlState& s = sdl();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.video_up) return true;
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver != nullptr && std::strcmp(driver, "dummy") != 0 &&
            std::strcmp(driver, "offscreen") != 0) {
            s.video_up = true;
            return true;
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (why != nullptr) *why = SDL_GetError();
    return false;
}

void sdl_stop() {
    SdlState& s = sdl();
    std::lock_guard<std::mutex> lock(s.m);
    quit_locked(s);
}

bool sdl_window_open(PlatformWindow* w, const PlatformWindowDesc* desc) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((desc->style & PLATFORM_WINDOW_CAPTION) == 0) flags |= SDL_WINDOW_BORDERLESS;
    if ((desc->style & PLATFORM_WINDOW_TOPMOST) != 0) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    int32_t k = 1;
    if ((desc->style & PLATFORM_WINDOW_SCALABLE) != 0) {
        flags |= SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        SDL_Rect screen{0, 0, 0, 0};
        if (SDL_GetDisplayBounds(0, &screen) == 0)
            k = platform_window_scale(desc->width, desc->height, screen.w, screen.h);
    }
    // Larger by k, around the same centre.
    const int32_t width = k * desc->width, height = k * desc->height;
    SDL_Window* window = SDL_CreateWindow(
        desc->title != nullptr ? desc->title : "", desc->x - (width - desc->width) / 2,
        desc->y - (height - desc->height) / 2, width, height, flags);
    if (window == nullptr) return false;
    auto* n = new SdlWindow;
    n->window = window;
    w->native = n;
    SDL_SetWindowData(window, kWindowKey, w);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    return true;
}

void sdl_window_release(PlatformWindow* w) {
    SdlWindow* n = native(w);
    if (n->texture != nullptr) SDL_DestroyTexture(n->texture);
    if (n->renderer != nullptr) SDL_DestroyRenderer(n->renderer);
    n->texture = nullptr;
    n->renderer = nullptr;
    n->texture_w = n->texture_h = 0;
}

void sdl_window_close(PlatformWindow* w) {
    sdl_window_release(w);
    SDL_ShowCursor(SDL_ENABLE);
    SDL_DestroyWindow(native(w)->window);
    delete native(w);
    w->native = nullptr;
}

void sdl_window_show_cursor(PlatformWindow* w, int32_t show) {
    native(w)->cursor_wanted = show != 0;
    apply_cursor(native(w));
}

void sdl_window_set_fullscreen(PlatformWindow* w, bool on) {
    native(w)->exclusive = on;
    set_native_fullscreen(w, on);
}

bool sdl_window_prepare(PlatformWindow* w, bool vsync) {
    SdlWindow* n = native(w);
    vsync = vsync && platform_view_options().vsync;
    if (n->renderer != nullptr && n->renderer_vsync == vsync) return true;
    sdl_window_release(w);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    n->renderer = SDL_CreateRenderer(n->window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (n->renderer == nullptr) return false;
    n->renderer_vsync = vsync;
    return true;
}

// Uploads into a streaming texture of the source's size and format (made anew when either
// changes) and draws it.
void sdl_window_present(PlatformWindow* w, const uint8_t* pixels, int32_t width, int32_t height,
                        int32_t pitch, int32_t bits, bool bottom_up) {
    SdlWindow* n = native(w);
    if (n->renderer == nullptr) return;
    const uint32_t format = bits == 16   ? SDL_PIXELFORMAT_RGB565
                            : bits == 24 ? SDL_PIXELFORMAT_BGR24
                                         : SDL_PIXELFORMAT_RGB888;
    if (n->texture == nullptr || n->texture_format != format || n->texture_w != width ||
        n->texture_h != height) {
        if (n->texture != nullptr) SDL_DestroyTexture(n->texture);
        n->texture =
            SDL_CreateTexture(n->renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (n->texture != nullptr) {
            SDL_SetTextureScaleMode(n->texture,
                                    platform_view_options().filter == PLATFORM_FILTER_SMOOTH
                                        ? SDL_ScaleModeLinear
                                        : SDL_ScaleModeNearest);
        }
        n->texture_format = format;
        n->texture_w = width;
        n->texture_h = height;
    }
    n->texture_flip = bottom_up;
    if (n->texture != nullptr) {
        SDL_UpdateTexture(n->texture, nullptr, pixels, pitch);
        redraw_texture(n);
    }
}

int32_t sdl_refresh_rate(const PlatformWindow* w) {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(native(w)->window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) return mode.refresh_rate;
    return 0;
}

void sdl_pace_before_copy(PlatformWindow* /*window*/) {}

// The renderer waits for the vertical sync where the driver honours it. A copy that came
// back sooner than 3/4 of a refresh period after the previous one did not wait, so the rest
// of the period is slept. Without the vertical sync (--no-vsync) nothing waits.
void sdl_pace_after_copy(PlatformWindow* w) {
    if (!platform_view_options().vsync) return;
    SdlWindow* n = native(w);
    const uint64_t period = platform_detail::refresh_period_us(w);
    const uint64_t now = platform_detail::real_now_us();
    if (n->last_present_us != 0 && now - n->last_present_us < period * 3 / 4) {
        platform_detail::sleep_until_us(n->last_present_us + period);
        n->last_present_us += period;
    } else {
        n->last_present_us = now;
    }
}

void sdl_pump_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate_event(e);
}

// SDL keeps Caps Lock itself.
void sdl_system_message(PlatformWindow* /*window*/, const PlatformMessage* /*message*/) {}

int32_t sdl_caps_lock() {
    return (SDL_GetModState() & KMOD_CAPS) != 0 ? 1 : 0;
}

void sdl_cursor_read(int32_t* x, int32_t* y) {
    SDL_GetGlobalMouseState(x, y);
}

void sdl_cursor_warp(int32_t x, int32_t y) {
    SDL_WarpMouseGlobal(x, y);
}

void sdl_screen_size(int32_t* width, int32_t* height) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    }
}

const std::vector<PlatformDisplayMode>& sdl_modes() {
    return platform_detail::default_modes();
}

uint32_t sdl_pixel_format_error() {
    return 0;
}

void sdl_message_box(const char* text, const char* caption, PlatformWindow* parent) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text,
                             parent != nullptr ? native(parent)->window : nullptr);
}

}  // namespace

const PlatformBackend platform_sdl_backend = {
    .name = "sdl",
    .id = PLATFORM_BACKEND_SDL,
    .real_time_audio = PLATFORM_AUDIO_DEVICE,
    .keeps_frames = false,
    .start = sdl_start,
    .stop = sdl_stop,
    .window_open = sdl_window_open,
    .window_close = sdl_window_close,
    .window_show_cursor = sdl_window_show_cursor,
    .window_set_fullscreen = sdl_window_set_fullscreen,
    .window_prepare = sdl_window_prepare,
    .window_release = sdl_window_release,
    .window_present = sdl_window_present,
    .refresh_rate = sdl_refresh_rate,
    .pace_before_copy = sdl_pace_before_copy,
    .pace_after_copy = sdl_pace_after_copy,
    .pump_events = sdl_pump_events,
    .system_message = sdl_system_message,
    .caps_lock = sdl_caps_lock,
    .cursor_read = sdl_cursor_read,
    .cursor_warp = sdl_cursor_warp,
    .screen_size = sdl_screen_size,
    .modes = sdl_modes,
    .pixel_format_error = sdl_pixel_format_error,
    .message_box = sdl_message_box,
};

int32_t platform_detail::sdl_key_to_vk(int32_t keycode, int32_t scancode) {
    return key_to_vk(static_cast<SDL_Keycode>(keycode), static_cast<SDL_Scancode>(scancode));
}

namespace {

// SDL's audio thread asks for len bytes: len / 4 stereo frames (silence before any fill).
void audio_callback(void* /*user*/, Uint8* stream, int len) {
    const PlatformAudioFill fill = sdl().fill;
    if (fill == nullptr) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    fill(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 4);
}

// 1024-frame device buffers (23 ms at 44 100 Hz), signed 16-bit stereo in host order.
bool sdl_audio_open(int32_t rate, PlatformAudioFill fill, std::string* why) {
    SdlState& s = sdl();
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (!s.audio_up) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                *why = SDL_GetError();
                return false;
            }
            s.audio_up = true;
        }
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audio_callback;
    s.fill = fill;
    SDL_AudioSpec have{};
    s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (s.device == 0) {
        *why = SDL_GetError();
        return false;
    }
    return true;
}

void sdl_audio_resume() {
    SDL_PauseAudioDevice(sdl().device, 0);
}

void sdl_audio_close() {
    SdlState& s = sdl();
    if (s.device == 0) return;
    SDL_CloseAudioDevice(s.device);
    s.device = 0;
}

void sdl_audio_stop() {
    SdlState& s = sdl();
    std::lock_guard<std::mutex> lock(s.m);
    quit_locked(s);
}

}  // namespace

const PlatformAudioDevice platform_sdl_audio = {
    .name = "sdl",
    .open = sdl_audio_open,
    .resume = sdl_audio_resume,
    .close = sdl_audio_close,
    .stop = sdl_audio_stop,
};
