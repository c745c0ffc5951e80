// blurp: the credits part. Into a 320 x 240 work pixmap it draws the background picture,
// the fifteen credit rasters (four role captions, each followed by its members' names) that
// fly from a large random rectangle to a small one while they fade, and a rotating scroller
// whose lit raster pixels are drawn as additive flares; the work pixmap then reaches the
// frame through a moving, pulsing weighted radial blur. Near its end the background
// cross-fades into the tessel mirrors' first frame and the blur dies away. It owns its
// pictures and the work pixmap for the whole run; the mirrors' snapshot stays theirs.
#include <cmath>
#include <cstring>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "vfs/time_source.h"
#include "vfs/vfs.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int32_t kPixels = kWidth * kHeight;
constexpr int32_t kCredits = 15;

// Credit rasters are placed by the random rectangles below without limits of their own:
// a width above 320 never lets the placement loop end, a width or height below 4 gives a
// target rectangle of 0 or 1 pixels whose steps divide by zero, and a height above 60
// could start below the work pixmap.
constexpr int32_t kCreditMinSize = 4;
constexpr int32_t kCreditMaxWidth = 320;
constexpr int32_t kCreditMaxHeight = 60;

// Load and launch order: each role caption followed by its members.
const char* const kCreditFiles[kCredits] = {
    "data/radblur/coding.scx",  "data/radblur/coding1.scx",  "data/radblur/coding2.scx",
    "data/radblur/coding3.scx", "data/radblur/coding4.scx",  "data/radblur/coding5.scx",
    "data/radblur/coding6.scx", "data/radblur/graphics.scx", "data/radblur/graphics1.scx",
    "data/radblur/music.scx",   "data/radblur/music1.scx",   "data/radblur/music2.scx",
    "data/radblur/music3.scx",  "data/radblur/design.scx",   "data/radblur/design1.scx",
};

// Clocks in ticks / 2 before launch; a negative clock is inactive.
const float kInitialClocks[kCredits] = {-8,  -24, -48, -24, -24, -24, -48, -24,
                                        -48, -8,  -24, -48, -24, -48, -24};

struct Rect {
    float x0, y0, x1, y1;
};

struct Credit {
    ScxImage* raster = nullptr;
    float clock = 0;  // 0..64 while visible (0.5 per tick), negative before launch
    Rect current{};
    Rect start{};
    Rect velocity{};  // per clock unit: (target - start) / 64
};

struct BlurpState {
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    Pixmap* background = nullptr;  // exactly 320 x 240
    ScxImage* text = nullptr;      // the scroller raster
    Pixmap* flare = nullptr;       // the scroller's dot
    Pixmap* work = nullptr;        // 320 x 240
    Credit credits[kCredits];
    int32_t started = 0;  // credits launched
    bool launch_latch = false;
    // Scroller: raster column p (float columns), angle alpha (radians), fraction f.
    float p = 0, alpha = 0, f = 0;
    // Blur: angles (radians), centre (pixels), strength s (0..1); cross-fade clock c
    // (0..64, 0.25 per tick).
    float a1 = 0, a2 = 0, a3 = 0;
    float cx = 0, cy = 0;
    float s = 0.1f;
    float c = 0;
    bool ready = false;
};
BlurpState g_blurp;

void release_all(BlurpState& s) {
    pixmap_free(s.background);
    scx_free(s.text);
    pixmap_free(s.flare);
    pixmap_free(s.work);
    for (Credit& c : s.credits) scx_free(c.raster);
    s = BlurpState{};
}

bool credit_size_ok(const ScxImage* r) {
    return r->width >= kCreditMinSize && r->width <= kCreditMaxWidth &&
           r->height >= kCreditMinSize && r->height <= kCreditMaxHeight;
}

// The start rectangle is twice the raster (or 1 x 2 times when it is 160 or more wide)
// at a random place in the upper left quarter, the target half the raster anywhere; both
// end at or before column 320. Draws from the program-wide generator in a fixed order.
void place(Credit& c) {
    const int32_t w = c.raster->width, h = c.raster->height;
    int32_t x0 = rng_next() % 160;
    const int32_t y0 = rng_next() % 120;
    int32_t x1 = x0 + 2 * w;
    while (x1 > kWidth) {
        x0 = rng_next() % 160;
        x1 = x0 + (w >= 160 ? w : 2 * w);
    }
    const int32_t y1 = y0 + 2 * h;
    int32_t tx0 = rng_next() % 280;
    const int32_t ty0 = rng_next() % 200;
    int32_t tx1 = w / 2 + tx0;
    while (tx1 > kWidth) {
        tx0 = rng_next() % 280;
        tx1 = w / 2 + tx0;
    }
    const int32_t ty1 = h / 2 + ty0;
    c.start = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
               static_cast<float>(y1)};
    c.velocity = {(tx0 - c.start.x0) / 64.0f, (ty0 - c.start.y0) / 64.0f,
                  (tx1 - c.start.x1) / 64.0f, (ty1 - c.start.y1) / 64.0f};
    c.current = c.start;
}

inline uint32_t add_sat(uint32_t pixel, uint32_t k) {
    uint32_t r = (pixel & 0xFF) + k, g = ((pixel >> 8) & 0xFF) + k, b = ((pixel >> 16) & 0xFF) + k;
    if (r > 255) r = 255;
    if (g > 255) g = 255;
    if (b > 255) b = 255;
    return (pixel & 0xFF000000u) | r | g << 8 | b << 16;
}

// The raster scaled to the truncated rectangle with 16.16 steps; source values above 128
// add k to red, green and blue (saturating). Clipped to the work pixmap.
void draw_credit(Pixmap* work, const Credit& c, uint32_t k) {
    const int32_t x0 = static_cast<int32_t>(c.current.x0), y0 = static_cast<int32_t>(c.current.y0);
    const int32_t x1 = static_cast<int32_t>(c.current.x1), y1 = static_cast<int32_t>(c.current.y1);
    if (x1 <= x0 || y1 <= y0) return;
    const ScxImage* r = c.raster;
    const int64_t du = (int64_t{r->width} << 16) / (x1 - x0);
    const int64_t dv = (int64_t{r->height} << 16) / (y1 - y0);
    const int32_t i_begin = y0 < 0 ? -y0 : 0, i_end = (y1 > kHeight ? kHeight : y1) - y0;
    const int32_t j_begin = x0 < 0 ? -x0 : 0, j_end = (x1 > kWidth ? kWidth : x1) - x0;
    for (int32_t i = i_begin; i < i_end; ++i) {
        const uint8_t* src = r->pixels + static_cast<int64_t>((i * dv) >> 16) * r->width;
        uint32_t* dst = work->pixels + work->rows[y0 + i] + x0;
        for (int32_t j = j_begin; j < j_end; ++j) {
            if (src[(j * du) >> 16] > 128) dst[j] = add_sat(dst[j], k);
        }
    }
}

// Channels 0-2 of the work pixmap = P[t][first] + P[63 - t][background] with P the first
// weight table (rows of 256 bytes, P[w][v] = trunc(v * w / 64)); the sum stays below 256.
void cross_fade(Pixmap* work, const Pixmap* first, const Pixmap* background, const uint8_t* table,
                int32_t t) {
    const uint8_t* pa = table + t * 256;
    const uint8_t* pb = table + (63 - t) * 256;
    const uint32_t* a = first->pixels;
    const uint32_t* b = background->pixels;
    uint32_t* d = work->pixels;
    for (int32_t n = 0; n < kPixels; ++n) {
        const uint32_t x = a[n], y = b[n];
        d[n] = uint32_t(pa[x & 0xFF] + pb[y & 0xFF]) |
               uint32_t(pa[(x >> 8) & 0xFF] + pb[(y >> 8) & 0xFF]) << 8 |
               uint32_t(pa[(x >> 16) & 0xFF] + pb[(y >> 16) & 0xFF]) << 16;
    }
}

// The scroller: an H x H window of the raster from column trunc(p), spread over 400 x 320
// screen units around the centre and turned by alpha; every non-zero value v draws the
// flare at size trunc(v / 4) (below 32 nothing shows).
void draw_scroller(BlurpState& s) {
    const ScxImage* t = s.text;
    const int32_t w = t->width, h = t->height;
    const int32_t g = static_cast<int32_t>(s.p);
    const int32_t step_r = 400 / h, step_q = 320 / h;
    const float ca = std::cos(s.alpha), sa = std::sin(s.alpha);
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* row = t->pixels + static_cast<int64_t>(i) * w;
        const float q = static_cast<float>(step_q * i - 160);
        for (int32_t j = 0; j < h; ++j) {
            const uint8_t v = row[(g + j) % w];
            if (v == 0) continue;
            const float r = static_cast<float>(j * step_r - 200) + static_cast<float>(step_r) * s.f;
            const int32_t x = static_cast<int32_t>(ca * r + sa * q + 160.0f);
            const int32_t y = static_cast<int32_t>(ca * q - sa * r + 120.0f);
            add_flare(x, y, s.work, s.flare, 0.0f, static_cast<float>(v >> 2));
        }
    }
}

bool frame_usable(const Pixmap* frame) {
    return frame && frame->pixels && frame->width == kWidth && frame->height == kHeight &&
           frame->rows && frame->rows[kHeight - 1] == (kHeight - 1) * kWidth;
}

}  // namespace

int blurp_init(SyncState* sync, Pixmap* frame, uint8_t* /*shade: not used*/) {
    BlurpState& s = g_blurp;
    release_all(s);
    if (!sync || !frame_usable(frame)) return 0;
    s.sync = sync;
    s.frame = frame;
    s.background = jpeg_load("data/radblur/vaviri.jpg");
    s.text = scx_load("data/radblur/text.scx");
    s.flare = gif_load("data/radblur/flare.gif");
    s.work = pixmap_create(kWidth, kHeight, PIXMAP_CLEAR);
    // The background is copied and cross-faded as one 320 x 240 block; the scroller
    // divides by the raster's height and wraps by its width.
    if (!s.background || !s.text || !s.flare || !s.work || s.background->width != kWidth ||
        s.background->height != kHeight || s.text->width < 1 || s.text->height < 1) {
        release_all(s);
        return 0;
    }
    // Seeded with the current time the shell installed: the fixed epoch in capture and
    // benchmark runs, so those stay the same from run to run.
    rng_seed(time_source_now());
    for (int32_t k = 0; k < kCredits; ++k) {
        Credit& c = s.credits[k];
        c.raster = scx_load(kCreditFiles[k]);
        if (!c.raster || !credit_size_ok(c.raster)) {
            release_all(s);
            return 0;
        }
        place(c);
        c.clock = kInitialClocks[k];
    }
    s.ready = true;
    return 1;
}

int blurp_frame() {
    BlurpState& s = g_blurp;
    if (!s.ready) return 0;
    const float delta = s.sync->frame_delta.load(std::memory_order_relaxed);
    const uint32_t order = s.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = s.sync->row.load(std::memory_order_relaxed);

    // 1. Background: the picture, then (after row 64 of order 12, and in every later order:
    // the last frame is drawn in order 13) the cross-fade into the mirrors' first frame over
    // 256 ticks.
    const Pixmap* first = mirrors_first_frame();
    if (!music_past(order, row, 12, 64) || !first) {
        std::memcpy(s.work->pixels, s.background->pixels, kPixels * sizeof(uint32_t));
    } else if (s.c >= 64.0f) {
        std::memcpy(s.work->pixels, first->pixels, kPixels * sizeof(uint32_t));
    } else {
        if (const uint8_t* table = weight_table(0)) {
            cross_fade(s.work, first, s.background, table, static_cast<int32_t>(s.c));
        }
        s.c += 0.25f * delta;
    }

    // 2. Credits in flight: 128 ticks from launch, k fading from 255 to 64.
    for (Credit& c : s.credits) {
        if (!(c.clock > 0.0f && c.clock < 64.0f)) continue;
        c.current = {c.start.x0 + c.clock * c.velocity.x0, c.start.y0 + c.clock * c.velocity.y0,
                     c.start.x1 + c.clock * c.velocity.x1, c.start.y1 + c.clock * c.velocity.y1};
        draw_credit(s.work, c,
                    static_cast<uint32_t>(255 - static_cast<int32_t>(3.0f * c.clock)) & 255);
    }
    for (Credit& c : s.credits) {
        if (c.clock > -1.0f) c.clock += 0.5f * delta;
    }

    // 3. One launch per 16 rows: in rows 0-6 of each block, re-armed from row 8.
    if (!s.launch_latch && (row & 15) <= 6) {
        s.launch_latch = true;
        if (s.started < kCredits) s.credits[s.started++].clock = 0.0f;
    }
    if (s.launch_latch && (row & 8) != 0) s.launch_latch = false;

    // 4. The scroller runs until its window would pass the raster's end.
    if (s.p <= static_cast<float>(s.text->width - s.text->height - 4)) {
        draw_scroller(s);
        s.alpha += 0.02454369260617026f * delta;
        s.p += 0.11f * delta;
        s.f = 1.0f - (s.p - std::trunc(s.p));
        if (s.p > static_cast<float>(s.text->width)) s.p = 0.0f;
    }

    // 5. To the frame: the moving weighted blur, dying away after row 110 of order 12.
    if (!music_past(order, row, 12, 110)) {
        s.cx = 160.0f + 80.0f * std::cos(s.a1);
        s.cy = 120.0f + 80.0f * std::cos(s.a2);
        s.s = 0.2f + 0.15f * std::sin(s.a3);
        radial_blur_weighted(s.frame, s.work, s.cx, s.cy, 52, s.s);
        s.a1 += 0.04908738521234052f * delta;
        s.a2 += 0.02454369260617026f * delta;
        s.a3 += 0.04908738521234052f * delta;
    } else {
        if (s.s > 0.0f) {
            radial_blur(s.frame, s.work, s.cx, s.cy, s.s);
        } else {
            std::memcpy(s.frame->pixels, s.work->pixels, kPixels * sizeof(uint32_t));
        }
        s.s -= 0.01f * delta;
    }
    return order < 13 ? 1 : 0;
}

int blurp_credits_started() {
    return g_blurp.started;
}
