// display internals: the input state each driver keeps (key queue, key-state table, mouse,
// active flag), the window handling both drivers share, the rectangle clipping of presents
// and the operation slots whose logic is the same in both drivers. Private to display/; the public
// record is in display.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "display/display.h"
#include "platform/platform.h"

namespace display_detail {

constexpr int32_t kQueueSize = 256;
constexpr int32_t kKeyStates = 512;

struct Input {
    std::array<int32_t, kQueueSize> queue{};  // virtual-key codes, oldest first
    int32_t count = 0;
    std::array<int32_t, kKeyStates> key_state{};  // indexed by translated code (and 256+)
    int32_t mouse_x = 0;
    int32_t mouse_y = 0;
    int32_t total_x = 0;
    int32_t total_y = 0;
    uint32_t buttons = 0;
    int32_t active = 0;  // the program is the active application
};

// Queues the key (dropped silently when 256 are queued) and sets its translated entry.
void key_down(Input& input, int32_t vk);
// Clears the translated entry of the key.
void key_up(Input& input, int32_t vk);
// Oldest key, translated; letters upper case while Caps Lock is on, or while entry 16
// (Shift) is set when shift_counts. 0 for an empty queue.
int read_key(Input& input, bool shift_counts);
// Queried key state; 0 outside 0..511.
int key_state(const Input& input, int32_t code);

// The handling both drivers share: a close request becomes an Escape key-down posted to the
// same window, application activation sets the active flag, buttons set and clear their
// bits, keys go to the queue. Returns true when the message was one of these.
bool handle_common(Input& input, PlatformWindow* window, const PlatformMessage& message);

// A present's rectangle after clipping: n x m source pixels from (sx, sy), written from
// (dx, dy) on the screen with every source pixel covering scale x scale screen pixels.
struct Clip {
    int32_t dx, dy, sx, sy, n, m;
};
// Clips like a pixmap blit, first against the source, then against the screen of
// dst_w x dst_h; with scale 2 the doubled extent (2n x 2m) is what must fit. False when
// nothing remains.
bool clip_present(int32_t dx, int32_t dy, const Pixmap* src, int32_t sx, int32_t sy, int32_t w,
                  int32_t h, int32_t dst_w, int32_t dst_h, int32_t scale, Clip* out);
// The first source pixel of row i (0..m-1) of a clipped present.
inline const uint32_t* clip_source_row(const Pixmap* src, const Clip& c, int32_t i) {
    return src->pixels + static_cast<size_t>(c.sy + i) * static_cast<size_t>(src->width) + c.sx;
}

// The slots in which the drivers differ (of the types of DisplayDriver's): each driver
// gives these, SharedSlots::driver fills in the rest.
struct OwnSlots {
    decltype(DisplayDriver::name) name;
    decltype(DisplayDriver::mode_list) mode_list;
    decltype(DisplayDriver::open) open;
    decltype(DisplayDriver::close) close;
    decltype(DisplayDriver::present) present;
    decltype(DisplayDriver::wait_frame) wait_frame;
    decltype(DisplayDriver::read_key) read_key;
    decltype(DisplayDriver::joy_x) joy_x;
    decltype(DisplayDriver::joy_y) joy_y;
    decltype(DisplayDriver::joy_buttons) joy_buttons;
    decltype(DisplayDriver::error_text) error_text;
};

// The slots both drivers implement alike, for a driver whose module state (the record
// state() returns) has the fields opened, doubling, mouse_ok, keyboard_ok and input.
// driver() makes a driver's record from its own slots and these; reading keys, the
// joystick, presents and waits differ between the drivers and stay in each.
template <typename State, State& (*state)()>
struct SharedSlots {
    static constexpr DisplayDriver driver(const OwnSlots& own) {
        return DisplayDriver{
            .name = own.name,
            .mode_list = own.mode_list,
            .open = own.open,
            .close = own.close,
            .present = own.present,
            .wait_frame = own.wait_frame,
            .set_option = set_option,
            .capabilities = capabilities,
            .key_state = key_state,
            .read_key = own.read_key,
            .mouse_x = mouse_x,
            .mouse_y = mouse_y,
            .mouse_total_x = mouse_total_x,
            .mouse_total_y = mouse_total_y,
            .mouse_buttons = mouse_buttons,
            .joy_x = own.joy_x,
            .joy_y = own.joy_y,
            .joy_buttons = own.joy_buttons,
            .error_text = own.error_text,
        };
    }
    // Handles pending messages, then tells whether a present may draw: the driver is open
    // and the program is the active application.
    static bool may_present() {
        if (!state().opened) return false;
        platform_pump_messages();
        return state().input.active && state().opened;
    }
    // Only DISPLAY_OPTION_DOUBLE exists (1, and it stays on); 0 for any other option.
    static int set_option(int32_t option, int32_t /*value*/) {
        if (option != DISPLAY_OPTION_DOUBLE) return 0;
        state().doubling = true;
        return 1;
    }
    static uint32_t capabilities() {
        const State& s = state();
        return (s.mouse_ok ? DISPLAY_CAP_MOUSE : 0u) + (s.keyboard_ok ? DISPLAY_CAP_KEYBOARD : 0u);
    }
    // The key-state query, after pending messages.
    static int key_state(int32_t code) {
        platform_pump_messages();
        return display_detail::key_state(state().input, code);
    }
    // The mouse, 0 while the driver is closed. Position and buttons handle pending
    // messages first; the totals report what was counted so far.
    static int32_t mouse_x() {
        platform_pump_messages();
        return state().opened ? state().input.mouse_x : 0;
    }
    static int32_t mouse_y() {
        platform_pump_messages();
        return state().opened ? state().input.mouse_y : 0;
    }
    static int32_t mouse_total_x() { return state().opened ? state().input.total_x : 0; }
    static int32_t mouse_total_y() { return state().opened ? state().input.total_y : 0; }
    static uint32_t mouse_buttons() {
        platform_pump_messages();
        return state().opened ? state().input.buttons : 0;
    }
};

}  // namespace display_detail
