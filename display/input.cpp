// display shared input: the key translation table, the 256-entry key queue, the key-state
// table, the window handling both drivers share, and the clipping of presents.
#include "display/input.h"

#include <algorithm>
#include <cstring>

namespace {

// Virtual-key code (below 128) to character code: 0..64 unchanged, letters to lower case,
// keypad plus and minus to '+' and '-', the rest 0.
constexpr std::array<uint8_t, 128> kKeyTable = [] {
    std::array<uint8_t, 128> table{};
    for (int i = 0; i <= 64; ++i) table[i] = static_cast<uint8_t>(i);
    for (int i = 65; i <= 90; ++i) table[i] = static_cast<uint8_t>(i + 32);
    table[107] = '+';
    table[109] = '-';
    return table;
}();

}  // namespace

int32_t display_translate_key(int32_t code) {
    if (code < 0 || code >= 128) return 0;
    return kKeyTable[static_cast<size_t>(code)];
}

namespace display_detail {

void key_down(Input& input, int32_t vk) {
    if (input.count < kQueueSize) input.queue[static_cast<size_t>(input.count++)] = vk;
    input.key_state[static_cast<size_t>(display_translate_key(vk))] = 1;
}

void key_up(Input& input, int32_t vk) {
    input.key_state[static_cast<size_t>(display_translate_key(vk))] = 0;
}

int read_key(Input& input, bool shift_counts) {
    if (input.count <= 0) return 0;
    const int32_t vk = input.queue[0];
    std::memmove(input.queue.data(), input.queue.data() + 1,
                 static_cast<size_t>(input.count - 1) * sizeof(int32_t));
    --input.count;
    int32_t c = display_translate_key(vk);
    const bool upper =
        (shift_counts && input.key_state[PLATFORM_VK_SHIFT] != 0) || platform_caps_lock() != 0;
    if (upper && c >= 'a' && c <= 'z') c -= 32;
    return static_cast<int8_t>(c);
}

int key_state(const Input& input, int32_t code) {
    if (code < 0 || code >= kKeyStates) return 0;
    return input.key_state[static_cast<size_t>(code)] != 0 ? 1 : 0;
}

bool handle_common(Input& input, PlatformWindow* window, const PlatformMessage& m) {
    switch (m.kind) {
        case PLATFORM_MSG_CLOSE: {
            // Not obeyed: the request arrives as Escape and the sequencer ends in its own way.
            const PlatformMessage escape{PLATFORM_MSG_KEY_DOWN, PLATFORM_VK_ESCAPE, 0};
            platform_window_post(window, &escape);
            return true;
        }
        case PLATFORM_MSG_ACTIVATE_APP:
            input.active = m.a != 0 ? 1 : 0;
            return true;
        case PLATFORM_MSG_BUTTON_DOWN:
            if (m.a == 0) input.buttons |= 1;
            if (m.a == 1) input.buttons |= 2;
            return true;
        case PLATFORM_MSG_BUTTON_UP:
            if (m.a == 0) input.buttons &= ~1u;
            if (m.a == 1) input.buttons &= ~2u;
            return true;
        case PLATFORM_MSG_KEY_DOWN:
            key_down(input, m.a);
            return true;
        case PLATFORM_MSG_KEY_UP:
            key_up(input, m.a);
            return true;
        default:
            return false;
    }
}

bool clip_present(int32_t dx_in, int32_t dy_in, const Pixmap* src, int32_t sx_in, int32_t sy_in,
                  int32_t w, int32_t h, int32_t dst_w, int32_t dst_h, int32_t scale, Clip* out) {
    if (src == nullptr || src->pixels == nullptr || w <= 0 || h <= 0 || scale <= 0) return false;
    int64_t dx = dx_in, dy = dy_in, sx = sx_in, sy = sy_in;
    int64_t sx1 = sx + w, sy1 = sy + h;
    // Against the source; a shift of the source moves the destination by scale per pixel.
    if (sx < 0) {
        dx -= sx * scale;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy * scale;
        sy = 0;
    }
    sx1 = std::min<int64_t>(sx1, src->width);
    sy1 = std::min<int64_t>(sy1, src->height);
    if (sx1 - sx <= 0 || sy1 - sy <= 0) return false;
    // Against the screen, in whole source pixels so a doubled pixel is never cut in half.
    if (dx < 0) {
        const int64_t k = (-dx + scale - 1) / scale;
        sx += k;
        dx += k * scale;
    }
    if (dy < 0) {
        const int64_t k = (-dy + scale - 1) / scale;
        sy += k;
        dy += k * scale;
    }
    const int64_t room_x = dst_w - dx, room_y = dst_h - dy;
    if (room_x <= 0 || room_y <= 0) return false;
    const int64_t n = std::min<int64_t>(sx1 - sx, room_x / scale);
    const int64_t m = std::min<int64_t>(sy1 - sy, room_y / scale);
    if (n <= 0 || m <= 0) return false;
    *out = Clip{static_cast<int32_t>(dx), static_cast<int32_t>(dy), static_cast<int32_t>(sx),
                static_cast<int32_t>(sy), static_cast<int32_t>(n),  static_cast<int32_t>(m)};
    return true;
}

}  // namespace display_detail
