// platform view: the presentation options and the geometry of a scaled picture.
#include "platform/view.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace {

// The one set of options lives in a function-local static, so it holds the struct's defaults from
// first use until platform_view_configure overwrites it.
PlatformViewOptions& options() {
    static PlatformViewOptions o;
    return o;
}

}  // namespace

// The whole struct is replaced, so a caller changing one option starts from a copy of
// platform_view_options(). References handed out earlier see the new values.
void platform_view_configure(const PlatformViewOptions& o) {
    options() = o;
}

const PlatformViewOptions& platform_view_options() {
    return options();
}

// The match is exact and case-sensitive.
bool platform_filter_from_name(const char* name, int32_t* filter) {
    if (name == nullptr) return false;
    static constexpr struct {
        const char* name;
        int32_t filter;
    } kNames[] = {{"integer", PLATFORM_FILTER_INTEGER},
                  {"nearest", PLATFORM_FILTER_NEAREST},
                  {"smooth", PLATFORM_FILTER_SMOOTH}};
    for (const auto& n : kNames) {
        if (std::strcmp(name, n.name) == 0) {
            *filter = n.filter;
            return true;
        }
    }
    return false;
}

// A 320 x 200 window on a 1920 x 1080 screen gives kw = 5760 / 1280 = 4 and kh = 3240 / 800 = 4,
// so it opens at 4. 640 x 480 gives 2 and 1, and the smaller one counts.
int32_t platform_window_scale(int32_t width, int32_t height, int32_t screen_w, int32_t screen_h) {
    if (width <= 0 || height <= 0) return 1;
    // k * width <= 3/4 screen_w  <=>  4 * k * width <= 3 * screen_w
    const int64_t kw = 3 * int64_t{screen_w} / (4 * int64_t{width});
    const int64_t kh = 3 * int64_t{screen_h} / (4 * int64_t{height});
    return static_cast<int32_t>(std::max<int64_t>(1, std::min(kw, kh)));
}

PlatformRect platform_letterbox(int32_t src_w, int32_t src_h, int32_t out_w, int32_t out_h,
                                int32_t filter) {
    if (src_w <= 0 || src_h <= 0 || out_w <= 0 || out_h <= 0) return {0, 0, 0, 0};
    int64_t w = 0, h = 0;
    // k is 0 when the picture is larger than the drawable on either side; INTEGER then falls
    // through to the aspect branches below.
    const int32_t k = std::min(out_w / src_w, out_h / src_h);
    if (filter == PLATFORM_FILTER_INTEGER && k >= 1) {
        w = int64_t{k} * src_w;
        h = int64_t{k} * src_h;
    } else if (int64_t{out_w} * src_h <= int64_t{out_h} * src_w) {
        // The width is the limit: the height follows the aspect, rounded.
        w = out_w;
        // Adding half the divisor before dividing rounds to nearest: 320 x 200 at out_w 100 is
        // 62.5 high, and (40000 + 320) / 640 gives 63. The minimum of 1 keeps a very flat picture
        // from vanishing.
        h = std::max<int64_t>(1, (int64_t{out_w} * src_h * 2 + src_w) / (2 * int64_t{src_w}));
    } else {
        h = out_h;
        w = std::max<int64_t>(1, (int64_t{out_h} * src_w * 2 + src_h) / (2 * int64_t{src_h}));
    }
    // When the leftover space is odd, the extra pixel falls to the right or bottom bar.
    return {static_cast<int32_t>((out_w - w) / 2), static_cast<int32_t>((out_h - h) / 2),
            static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

void platform_view_to_source(const PlatformRect& r, int32_t src_w, int32_t src_h, int32_t x,
                             int32_t y, int32_t* sx, int32_t* sy) {
    auto map = [](int32_t p, int32_t origin, int32_t extent, int32_t size) {
        if (extent <= 0 || size <= 0) return 0;
        // floor((p - origin) * size / extent), then inside 0..size-1
        const int64_t d = int64_t{p} - origin;
        // Plain division truncates toward zero, so negative distances are rounded away from it by
        // hand. With size 320 in extent 640, d = 5 gives 2 and d = -1 gives -1, which the clamp
        // turns into 0.
        const int64_t v = d >= 0 ? d * size / extent : -((-d * size + extent - 1) / extent);
        return static_cast<int32_t>(std::clamp<int64_t>(v, 0, size - 1));
    };
    *sx = map(x, r.x, r.w, src_w);
    *sy = map(y, r.y, r.h, src_h);
}

bool platform_is_fullscreen_toggle(int32_t vk, bool alt_held) {
    return vk == PLATFORM_VK_F1 + 10 || (vk == PLATFORM_VK_RETURN && alt_held);
}
