// timeline: the overlay a viewer switches on with 't' (or --overlay): one line over the
// top of the presented picture with the part, the music's order and row, the show time,
// the frame rate and the cost of the part's frame. It is drawn on a copy of the frame, so
// the parts, which read their own last frame, never see it. A recording shows the figures
// of its virtual clock and no frame cost, so that it is the same run after run.
#include <cstdio>

#include "image/image.h"
#include "music/music.h"
#include "platform/platform.h"
#include "shell/show.h"

namespace {

constexpr int32_t kBand = 10;  // rows under the text, darkened

}  // namespace

std::string show_timeline_text(const Show& s) {
    const uint64_t now = s.hold ? s.held_at_us : platform_clock_us();
    const uint64_t us = now > s.loop_start_us ? now - s.loop_start_us : 0;
    const uint64_t cs = us / 10000;
    char text[128];
    int n = std::snprintf(
        text, sizeof text, "%s %u:%02u %llu:%02llu.%02llu %.1f fps", show_state_part(s.state),
        s.sync->order.load(std::memory_order_relaxed), s.sync->row.load(std::memory_order_relaxed),
        static_cast<unsigned long long>(cs / 6000), static_cast<unsigned long long>(cs / 100 % 60),
        static_cast<unsigned long long>(cs % 100), s.fps);
    if (s.timeline_cost && n > 0 && static_cast<size_t>(n) < sizeof text) {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " %.2f ms",
                      static_cast<double>(s.step_ns) / 1.0e6);
    }
    return text;
}

Pixmap* show_timeline_picture(Show& s) {
    const Pixmap* f = s.frame;
    if (s.view == nullptr || s.view->width != f->width || s.view->height != f->height) {
        if (s.view != nullptr) pixmap_free(s.view);
        s.view = pixmap_create(f->width, f->height, 0);
        if (s.view == nullptr) return s.frame;  // no memory for it: the picture alone
    }
    // Presents per second of the platform clock (the wall clock live, show time in a
    // recording), smoothed over about a second at 60.
    const uint64_t now = platform_clock_us();
    if (s.present_us != 0 && now > s.present_us) {
        const double rate = 1.0e6 / static_cast<double>(now - s.present_us);
        s.fps = s.fps > 0.0 ? s.fps * 0.95 + rate * 0.05 : rate;
    }
    s.present_us = now;

    Pixmap* v = s.view;
    for (int32_t y = 0; y < f->height; ++y) {
        const uint32_t* src = f->pixels + f->rows[y];
        uint32_t* dst = v->pixels + v->rows[y];
        for (int32_t x = 0; x < f->width; ++x) {
            // The band under the text at a quarter of its brightness.
            dst[x] = y < kBand ? (src[x] >> 2) & 0x3F3F3F3Fu : src[x];
        }
    }
    text_print(v, 2, 1, 0xFFFFFF, "%s", show_timeline_text(s).c_str());
    return v;
}
