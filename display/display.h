// display: the display-driver record and its two drivers, the full-screen surface driver
// ("DirectX 3+ Driver v 0.1 for TWK") and the window driver ("Win32GDI Driver v0.2 for
// TWK"), with the key queue, key-state table and key translation they share. Drivers run
// on the main thread over the platform layer; they never show a message themselves.
#pragma once

#include <cstdint>

#include "image/image.h"

// A mode the driver can open. The window driver's single entry (-1, -1, 32) means any size.
struct DisplayMode {
    int32_t width;
    int32_t height;
    int32_t bits;  // bits per pixel
};

// Operation bits of capabilities().
enum : uint32_t {
    DISPLAY_CAP_MOUSE = 64,
    DISPLAY_CAP_KEYBOARD = 10,
};

// set_option() options.
enum : int32_t {
    DISPLAY_OPTION_DOUBLE = 1,  // pixel doubling; takes effect at the next open
};

// open() format: the low four bits select the screen's pixel size.
enum : int32_t {
    DISPLAY_FORMAT_8 = 1,
    DISPLAY_FORMAT_16 = 2,
    DISPLAY_FORMAT_24 = 4,  // any other value: 32 bits
};

// The driver record: a name and eighteen operations. Before open only mode_list,
// set_option, capabilities and error_text are meaningful; the mouse queries answer 0 while
// the driver is closed.
struct DisplayDriver {
    const char* name;
    // The modes the driver can open (cached after the first success); writes their number
    // to count. Null (count untouched) when the modes cannot be read.
    DisplayMode* (*mode_list)(int32_t* count);
    // Creates the window, sets the mode, prepares the conversion. 1, or 0 with the error
    // code set; the driver stays closed and open may be tried again.
    int (*open)(int32_t width, int32_t height, const char* title, int32_t format);
    // Ends the display and destroys the window; the driver is closed afterwards.
    void (*close)();
    // Copies the w x h rectangle at (sx, sy) of the pixmap to the screen at (dx, dy),
    // converting (and doubling) pixels, clipped to the pixmap and the screen. Handles
    // pending messages first; draws nothing while the program is not active or not open.
    void (*present)(int32_t dx, int32_t dy, const Pixmap* pixmap, int32_t sx, int32_t sy, int32_t w,
                    int32_t h);
    // Handles pending messages; the full-screen driver then waits for the vertical blank.
    int (*wait_frame)();
    // DISPLAY_OPTION_DOUBLE: doubling on, returns 1 (value ignored); else 0.
    int (*set_option)(int32_t option, int32_t value);
    // DISPLAY_CAP_MOUSE + DISPLAY_CAP_KEYBOARD (74) while open, 0 while closed.
    uint32_t (*capabilities)();
    // 1 while the key whose translated code is code is held down; 0 outside 0..511.
    int (*key_state)(int32_t code);
    // Oldest queued key, translated (upper case under Caps Lock, and under Shift with the
    // full-screen driver), or 0 when the queue is empty.
    int (*read_key)();
    int32_t (*mouse_x)();
    int32_t (*mouse_y)();
    int32_t (*mouse_total_x)();
    int32_t (*mouse_total_y)();
    // Bit 0 left button down, bit 1 right button down.
    uint32_t (*mouse_buttons)();
    // Keyboard joystick: axes -255..255 and the button (window driver, stick 0 only).
    int32_t (*joy_x)(int32_t stick);
    int32_t (*joy_y)(int32_t stick);
    uint32_t (*joy_buttons)(int32_t stick);
    // Text of the last error; reading it resets the code to 0.
    const char* (*error_text)();
};

extern DisplayDriver display_directx_driver;  // "DirectX 3+ Driver v 0.1 for TWK"
extern DisplayDriver display_gdi_driver;      // "Win32GDI Driver v0.2 for TWK"

// The shared translation of virtual-key codes: 0..64 unchanged, 'A'..'Z' (65..90) to
// 'a'..'z', keypad plus (107) to '+', keypad minus (109) to '-', everything else 0.
int32_t display_translate_key(int32_t code);

// Capture hook: what the open driver last put on the screen is read back with
// platform_screen_capture (platform/platform.h), as top-down 32-bit pixels in Pixmap byte
// order; the headless back end always keeps it, the SDL one after platform_screen_keep(1).
