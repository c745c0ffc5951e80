// display internals: the input state each driver keeps (key queue, key-state table, mouse,
// active flag), the window handling both drivers share, and the rectangle clipping of
// presents. Private to display/; the public record is in display.h.
#pragma once

#include <array>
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

}  // namespace display_detail
