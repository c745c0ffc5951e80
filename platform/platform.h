// platform: stand-ins for the services the show was written against (window and message
// services, a DirectDraw-like full-screen surface, a GDI-like bitmap copy, the periodic
// multimedia timer, the clock and the module player), on SDL2, libopenmpt and threads.
// Every service has a headless back end that always works. Nothing here knows a Pixmap, a
// display driver or the sequencer; the drivers and the music front end build on this.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------
// Back ends. AUTO resolves, on first use, to SDL when a display can be opened (SDL video
// initialises with a real video driver) and to headless otherwise.
// ---------------------------------------------------------------------------------

enum : int32_t {
    PLATFORM_BACKEND_AUTO = 0,
    PLATFORM_BACKEND_SDL = 1,
    PLATFORM_BACKEND_HEADLESS = 2,
    PLATFORM_BACKEND_WEB = 3,  // the web build's only one: a canvas in the page
};

// Chooses the back end for windows, surfaces and bitmaps. Takes effect while no window
// exists; returns 1, or 0 (choice unchanged) while a window is open or for a bad value.
int platform_select_backend(int32_t backend);
// The resolved back end, PLATFORM_BACKEND_SDL or PLATFORM_BACKEND_HEADLESS.
int32_t platform_backend();
// Ends every service that is still running (player, timers, windows) and SDL itself.
void platform_shutdown();

// ---------------------------------------------------------------------------------
// Clock. Real mode follows the steady clock; virtual mode stands still until it is
// advanced explicitly (capture and benchmark runs), and then the periodic timers tick and
// the offline audio renders from it, in time order, on the advancing thread.
// ---------------------------------------------------------------------------------

enum : int32_t {
    PLATFORM_CLOCK_REAL = 0,
    PLATFORM_CLOCK_VIRTUAL = 1,
};

// Set before any timer, window timer or the player starts; 1, or 0 for a bad value.
int platform_set_clock_mode(int32_t mode);
int32_t platform_clock_mode();
// Switches the clock of a running program; the clock's time goes on from where it stands,
// so it never decreases. To virtual: the timers tick from the virtual clock from then on
// (each one period after the switch), and the player's real-time output (device or
// silent) gives way to the offline one, which renders on from the frames already made
// while the device plays silence. To real: the clock follows the steady clock again from
// the virtual time it stood at, each timer's next tick comes as long after the switch as
// it was due, and the player goes back to the output it had, from the song's position
// now. Nothing happens for the mode in use. 1, or 0 for a bad value.
int platform_clock_switch(int32_t mode);
// Microseconds since the clock's origin (its first use); never decreases.
uint64_t platform_clock_us();
// Virtual mode: moves the clock to time_us. Every periodic-timer tick due in
// (now, time_us] runs on the calling thread in time order, with the offline audio rendered
// up to the tick's instant before it, so order and row seen by a tick are exact. Returns 1;
// 0 in real mode or when time_us lies in the past (nothing happens).
int platform_clock_advance_to(uint64_t time_us);

// Seconds since 1970 for seeding the pseudo-random generator: the real calendar time in
// real mode, PLATFORM_FIXED_EPOCH in virtual mode (so captures are deterministic), or the
// override while one is set.
enum : uint32_t { PLATFORM_FIXED_EPOCH = 946684800u };  // 2000-01-01 00:00:00 UTC
uint32_t platform_current_time();
void platform_set_time_override(int32_t enabled, uint32_t seconds);

// ---------------------------------------------------------------------------------
// Multimedia timer: a periodic callback on its own thread (real mode) or from the virtual
// clock (virtual mode). Results are 0 on success, as the original service's.
// ---------------------------------------------------------------------------------

struct PlatformSystemTime {  // 12 bytes: a millisecond time record
    uint32_t type;           // 1: ms is valid
    uint32_t ms;             // milliseconds since the clock's origin
    uint32_t reserved;
};
struct PlatformTimerCaps {  // 8 bytes
    uint32_t period_min;    // ms
    uint32_t period_max;    // ms
};

// size must be the record's size; 0 on success, 1 for a null record or a wrong size.
uint32_t platform_time_get_system_time(PlatformSystemTime* time, uint32_t size);
uint32_t platform_time_get_dev_caps(PlatformTimerCaps* caps, uint32_t size);

enum : uint32_t {
    PLATFORM_TIME_ONESHOT = 0,
    PLATFORM_TIME_PERIODIC = 1,
};
// Runs on the timer's thread (real mode) or the advancing thread (virtual mode).
typedef void (*PlatformTimerProc)(uint32_t id, uintptr_t user);

// Starts a timer firing every delay_ms (periodic) or once after delay_ms; the first tick
// comes delay_ms after the start. Ticks that fall behind are caught up one after another,
// so the number of ticks always follows the elapsed time. resolution_ms is accepted and
// not needed. Returns the timer id (never 0), or 0 for a zero delay or a null proc.
uint32_t platform_time_set_event(uint32_t delay_ms, uint32_t resolution_ms, PlatformTimerProc proc,
                                 uintptr_t user, uint32_t flags);
// Stops the timer. When it returns, the callback is not running and never runs again
// (called from inside the callback, that call finishes and no other follows). 0 on
// success, 1 for an unknown id.
uint32_t platform_time_kill_event(uint32_t id);

// ---------------------------------------------------------------------------------
// Window services. Messages of every window are queued on the main thread and handed to
// the window's procedure by platform_pump_messages, which never waits.
// ---------------------------------------------------------------------------------

// Windows virtual-key codes as the message vocabulary carries them.
enum : int32_t {
    PLATFORM_VK_BACK = 8,
    PLATFORM_VK_TAB = 9,
    PLATFORM_VK_RETURN = 13,
    PLATFORM_VK_SHIFT = 16,
    PLATFORM_VK_CONTROL = 17,
    PLATFORM_VK_MENU = 18,  // Alt
    PLATFORM_VK_PAUSE = 19,
    PLATFORM_VK_CAPITAL = 20,  // Caps Lock
    PLATFORM_VK_ESCAPE = 27,
    PLATFORM_VK_SPACE = 32,
    PLATFORM_VK_PRIOR = 33,
    PLATFORM_VK_NEXT = 34,
    PLATFORM_VK_END = 35,
    PLATFORM_VK_HOME = 36,
    PLATFORM_VK_LEFT = 37,
    PLATFORM_VK_UP = 38,
    PLATFORM_VK_RIGHT = 39,
    PLATFORM_VK_DOWN = 40,
    PLATFORM_VK_INSERT = 45,
    PLATFORM_VK_DELETE = 46,
    // '0'..'9' are 48..57 and 'A'..'Z' 65..90.
    PLATFORM_VK_NUMPAD0 = 96,  // ..105
    PLATFORM_VK_MULTIPLY = 106,
    PLATFORM_VK_ADD = 107,       // keypad plus
    PLATFORM_VK_SUBTRACT = 109,  // keypad minus
    PLATFORM_VK_DECIMAL = 110,
    PLATFORM_VK_DIVIDE = 111,
    PLATFORM_VK_F1 = 112,  // ..F12 123
    PLATFORM_VK_NUMLOCK = 144,
    PLATFORM_VK_SCROLL = 145,
};

enum : int32_t {
    PLATFORM_MSG_KEY_DOWN = 1,      // a: virtual-key code (repeats while held)
    PLATFORM_MSG_KEY_UP = 2,        // a: virtual-key code
    PLATFORM_MSG_ACTIVATE_APP = 3,  // a: 1 the application became active, 0 inactive
    PLATFORM_MSG_ACTIVATE = 4,      // a: 1 this window became active, 0 inactive
    PLATFORM_MSG_CLOSE = 5,         // the user asked to close the window; nothing is closed
    PLATFORM_MSG_MOUSE_MOVE = 6,    // a, b: pointer x, y in client pixels
    PLATFORM_MSG_BUTTON_DOWN = 7,   // a: 0 left, 1 right, 2 middle
    PLATFORM_MSG_BUTTON_UP = 8,     // a: as above
    PLATFORM_MSG_TIMER = 9,         // a: the window timer's id
};

struct PlatformMessage {
    int32_t kind;
    int32_t a;
    int32_t b;
};

struct PlatformWindow;
typedef void (*PlatformWindowProc)(PlatformWindow* window, const PlatformMessage* message,
                                   void* user);

enum : uint32_t {
    PLATFORM_WINDOW_POPUP = 0,    // no border, no caption
    PLATFORM_WINDOW_CAPTION = 1,  // caption with the title and a close box
    PLATFORM_WINDOW_TOPMOST = 2,  // stays above other windows
    // With a caption: resizable and high-DPI aware, opened at a whole multiple of its size
    // (platform/view.h); the client area keeps its size, the picture is scaled into it.
    PLATFORM_WINDOW_SCALABLE = 4,
};

struct PlatformWindowDesc {
    const char* title;
    int32_t x, y;           // top-left corner on the screen
    int32_t width, height;  // client area in pixels, both > 0
    uint32_t style;         // PLATFORM_WINDOW_* bits
    PlatformWindowProc proc;
    void* user;  // handed to proc
};

// Creates, shows and raises the window and makes it the active one: the activation
// messages (ACTIVATE_APP 1, ACTIVATE 1) are queued for it at once, so drawing works without
// a window manager. Null on failure (bad size, null proc, SDL refused).
PlatformWindow* platform_window_create(const PlatformWindowDesc* desc);
// Destroys the window with its queued messages, timers, drawing context and bitmap copies.
void platform_window_destroy(PlatformWindow* window);
// Queues a message for the window (the posted-message path); 1, or 0 for a null window.
int platform_window_post(PlatformWindow* window, const PlatformMessage* message);
// Takes every pending input event and due window timer, then hands all queued messages,
// including those posted while handling, to their windows' procedures. Never waits.
void platform_pump_messages();
// The most recently created window still alive (tests feed input through it), or null.
PlatformWindow* platform_window_newest();
// Client size of the window; 0 for a null window.
int platform_window_size(const PlatformWindow* window, int32_t* width, int32_t* height);
// A window timer: a TIMER message every ms milliseconds of the clock, delivered by the
// pump; pending ticks of one timer merge into one message. 1, or 0 for bad arguments.
int platform_window_set_timer(PlatformWindow* window, uint32_t id, uint32_t ms);
int platform_window_kill_timer(PlatformWindow* window, uint32_t id);
// Hides (0) or shows (1) the mouse cursor while it is over the window.
void platform_window_show_cursor(PlatformWindow* window, int32_t show);

// The screen's size in pixels (the desktop; headless: the configured size).
void platform_screen_size(int32_t* width, int32_t* height);
// 1 while Caps Lock is toggled on. Headless: toggled by every Caps Lock key-down that the
// pump hands to a window.
int32_t platform_caps_lock();
// The cursor position in screen coordinates. While a surface holds the screen exclusively
// the screen is the mode's size and the position is a virtual cursor moved by the relative
// mouse motion; headless, it is the position last set.
void platform_cursor_get(int32_t* x, int32_t* y);
void platform_cursor_set(int32_t x, int32_t y);

// Writes the text to standard error (with a line end if it has none), then, on the SDL
// back end, shows it in a modal box with the caption and an OK button.
void platform_message_box(const char* text, const char* caption);

// ---------------------------------------------------------------------------------
// DirectDraw-like service: mode list, exclusive full screen, a primary surface with
// lock/unlock and its pixel-format masks, wait for the vertical blank. Results are 0 on
// success and one of the codes below on failure. The screen shows the mode full screen,
// scaled with its aspect kept.
// ---------------------------------------------------------------------------------

enum : uint32_t {
    PLATFORM_DD_OK = 0,
    PLATFORM_DDERR_GENERIC = 0x80004005u,
    PLATFORM_DDERR_INVALIDPARAMS = 0x80070057u,
    PLATFORM_DDERR_INVALIDMODE = 0x88760078u,
    PLATFORM_DDERR_INVALIDOBJECT = 0x88760082u,
    PLATFORM_DDERR_NOEXCLUSIVEMODE = 0x887600E1u,
    PLATFORM_DDERR_SURFACELOST = 0x887601C2u,
    PLATFORM_DDERR_WRONGMODE = 0x8876024Bu,
    PLATFORM_DDERR_INVALIDSURFACETYPE = 0x88760250u,
};

enum : uint32_t {
    PLATFORM_PF_PALETTEINDEXED8 = 0x20,
    PLATFORM_PF_RGB = 0x40,
};

enum : uint32_t {
    PLATFORM_DDSCL_FULLSCREEN = 0x1,
    PLATFORM_DDSCL_ALLOWREBOOT = 0x2,
    PLATFORM_DDSCL_EXCLUSIVE = 0x10,
};

// A mode during enumeration, the pixel format, or a locked surface.
struct PlatformSurfaceDesc {
    int32_t width;
    int32_t height;
    int32_t pitch;      // bytes per row (lock only)
    uint32_t pf_flags;  // PLATFORM_PF_*
    int32_t rgb_bit_count;
    uint32_t r_mask, g_mask, b_mask;
    void* surface;  // first pixel of row 0 (lock only)
};

struct PlatformDisplayMode {
    int32_t width;
    int32_t height;
    int32_t bits;  // 8 (palettised), 16 (5-6-5), 24 or 32
};

struct PlatformDirectDraw;
struct PlatformSurface;

uint32_t platform_dd_create(PlatformDirectDraw** out);
// Calls back once per mode (8-bit modes are palettised, the others RGB) while the callback
// returns 1.
typedef int (*PlatformModeCallback)(const PlatformSurfaceDesc* mode, void* user);
uint32_t platform_dd_enum_modes(PlatformDirectDraw* dd, PlatformModeCallback callback, void* user);
// EXCLUSIVE | FULLSCREEN makes the window take the whole screen.
uint32_t platform_dd_set_cooperative_level(PlatformDirectDraw* dd, PlatformWindow* window,
                                           uint32_t flags);
// INVALIDMODE for a mode not in the list; NOEXCLUSIVEMODE before the cooperative level.
uint32_t platform_dd_set_display_mode(PlatformDirectDraw* dd, int32_t width, int32_t height,
                                      int32_t bits);
uint32_t platform_dd_create_primary(PlatformDirectDraw* dd, PlatformSurface** out);
// Waits for the start of the next vertical blank of the screen (real mode: the display's
// refresh rate, 60 Hz headless; virtual mode: returns at once).
uint32_t platform_dd_wait_vblank(PlatformDirectDraw* dd);
// Gives the screen back and destroys the object with its primary surface (whose handle is
// dead afterwards).
void platform_dd_release(PlatformDirectDraw* dd);

// Fills pf_flags, rgb_bit_count and the masks (16 bits: 5-6-5, 0xF800/0x07E0/0x001F).
uint32_t platform_surface_get_pixel_format(PlatformSurface* surface, PlatformSurfaceDesc* out);
// Whole-surface lock; SURFACELOST after the application lost the screen until restored.
uint32_t platform_surface_lock(PlatformSurface* surface, PlatformSurfaceDesc* out);
// Shows what was written.
uint32_t platform_surface_unlock(PlatformSurface* surface);
// WRONGMODE while the application is not active.
uint32_t platform_surface_restore(PlatformSurface* surface);
void platform_surface_release(PlatformSurface* surface);

// The simulated display of the headless back end. Null or a zero mode_count keeps the
// default mode list (the same as the SDL back end's); a non-zero pixel_format_error is what
// every pixel-format query answers; zero screen sizes keep 1024 x 768.
struct PlatformHeadlessDisplay {
    const PlatformDisplayMode* modes;  // copied
    int32_t mode_count;
    uint32_t pixel_format_error;
    int32_t screen_width;
    int32_t screen_height;
};
void platform_headless_configure(const PlatformHeadlessDisplay* config);

// ---------------------------------------------------------------------------------
// GDI-like service: a 32-bit bottom-up device-independent bitmap and its copy to the
// window's client area.
// ---------------------------------------------------------------------------------

struct PlatformDc;

struct PlatformDib {
    int32_t width;
    int32_t height;
    uint8_t* bits;  // width * height pixels of bytes B, G, R, X; memory row 0 is the bottom
};

// The window's drawing context (owned by the window), or null when it cannot be drawn on.
PlatformDc* platform_window_get_dc(PlatformWindow* window);
// A zero-filled bitmap, or null for bad sizes or exhausted memory.
PlatformDib* platform_dib_create(PlatformDc* dc, int32_t width, int32_t height);
void platform_dib_free(PlatformDib* dib);
// Copies the whole bitmap to the client area at (0, 0), flipped to top-down, and shows it.
// The copy is paced by the display's vertical sync (real mode: when the renderer does not
// wait for it, at the refresh rate; headless 60 Hz; virtual mode: no wait). 1, or 0 for
// null arguments.
int platform_dib_copy(PlatformDc* dc, const PlatformDib* dib);

// What the screen shows now: the last bitmap copy or surface unlock of a live window, as
// top-down pixels in Pixmap byte order (byte 0 red, 1 green, 2 blue, 3 = 255; 5- and 6-bit
// fields widened by repeating their top bits). Returns the serial number of that
// presentation (> 0), or 0 when nothing is shown. width and height receive its size;
// pixels may be null to ask for the size, else it holds capacity pixels.
uint32_t platform_screen_capture(uint32_t* pixels, size_t capacity, int32_t* width,
                                 int32_t* height);
// SDL back end: whether each presentation is kept for platform_screen_capture (default 0;
// the headless back end always keeps it).
void platform_screen_keep(int32_t on);

// ---------------------------------------------------------------------------------
// Module player: the FMOD and MIDAS calls the music front end uses, on libopenmpt, mixed at
// the output rate into one of these outputs:
//   DEVICE  SDL audio (real mode, SDL back end or when selected);
//   SILENT  rendered and discarded in real time, when no device opens or the device stops
//           delivering (said once on standard error), and on the headless back end;
//   OFFLINE rendered by platform_clock_advance_to in lockstep with the virtual clock.
// Every libopenmpt call is made under one lock. Order, row and pattern are published as
// atomics after each rendered block, so the position queries never wait. Songs loop at
// their end. Songs are played from their current position, from the start when fresh.
// ---------------------------------------------------------------------------------

enum : int32_t {
    PLATFORM_AUDIO_NONE = 0,  // not started
    PLATFORM_AUDIO_DEVICE = 1,
    PLATFORM_AUDIO_SILENT = 2,
    PLATFORM_AUDIO_OFFLINE = 3,
    PLATFORM_AUDIO_AUTO = 4,  // selection only: OFFLINE in virtual mode, else DEVICE on SDL,
                              // SILENT headless
};

// Which output the next start uses; 1, or 0 for a bad value.
int platform_select_audio(int32_t output);
// The output in use (NONE before platform_fsound_init and after platform_fsound_close).
int32_t platform_audio_output();
// Output sample rate in Hz while started, else 0.
int32_t platform_audio_rate();
// Offline output: keeps every rendered stereo frame (interleaved signed 16-bit) until read.
void platform_audio_capture(int32_t on);
// Moves up to max_frames kept frames (2 values each) to out; returns the frames moved.
size_t platform_audio_capture_read(int16_t* out, size_t max_frames);
// Frames rendered by the output since it started (every output counts).
uint64_t platform_audio_frames_rendered();

struct PlatformSong;

// FSOUND_Init: starts the output at rate Hz (channels is the mixer's voice budget, not
// needed by libopenmpt). Returns 1 (a missing device falls back to the silent output), or 0
// for a non-positive rate. A second call while started returns 1 and changes nothing.
int platform_fsound_init(int32_t rate, int32_t channels);
// Stops the output; songs stop playing but stay valid until freed.
void platform_fsound_close();
// Loads a module (XM, MOD, ...) from a host file or from memory (copied); null when the
// data is not a module or the player is not started.
PlatformSong* platform_fmusic_load_song(const char* path);
PlatformSong* platform_fmusic_load_song_memory(const void* data, int32_t size);
// 1, or 0 for a null song.
int platform_fmusic_play_song(PlatformSong* song);
int platform_fmusic_stop_song(PlatformSong* song);
// FMUSIC_SetPaused: holds a playing song where it is (paused 1) or plays it on from there
// (0). While held the song renders nothing and its order and row stand; its sound fades
// out over a few milliseconds from the last frame it gave instead of stopping dead, and
// fades in as long when it plays on, so neither makes a click. 1, or 0 for a null song or
// one that is not playing. Stopping a song ends its hold.
int platform_fmusic_set_paused(PlatformSong* song, int32_t paused);
// Stops and destroys the song; the handle is dead afterwards.
int platform_fmusic_free_song(PlatformSong* song);
// Jumps to row 0 of the order; 0 for a null song or an order outside the list.
int platform_fmusic_set_order(PlatformSong* song, int32_t order);
// The position published after the last rendered block (or jump); 0 for a null song.
int32_t platform_fmusic_get_order(PlatformSong* song);
int32_t platform_fmusic_get_row(PlatformSong* song);
int32_t platform_fmusic_get_pattern(PlatformSong* song);
// Times the song wrapped from its end back to its restart position while playing.
uint32_t platform_fmusic_get_loop_count(PlatformSong* song);

// MIDAS on the same player. The calls answer non-zero on success, as MIDAS's do; the play
// handle is the song itself.
struct PlatformMidasStatus {
    uint32_t position;  // order
    uint32_t pattern;
    uint32_t row;
    int32_t sync_info;  // last sync command value; libopenmpt reports none: 0
    uint32_t song_loop_count;
};
int platform_midas_startup();
int platform_midas_config();
int platform_midas_init();  // starts the output at 44 100 Hz
int platform_midas_start_background_play(uint32_t rate);
int platform_midas_stop_background_play();
int platform_midas_close();  // stops the output
PlatformSong* platform_midas_load_module(const char* path);
PlatformSong* platform_midas_play_module(PlatformSong* module, int32_t loop);
int platform_midas_set_position(PlatformSong* play, int32_t order);
int platform_midas_get_play_status(PlatformSong* play, PlatformMidasStatus* status);
int platform_midas_stop_module(PlatformSong* play);
// The hold of platform_fmusic_set_paused on a play handle.
int platform_midas_set_paused(PlatformSong* play, int32_t paused);
int platform_midas_free_module(PlatformSong* module);
