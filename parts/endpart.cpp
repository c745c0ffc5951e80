// endpart: the closing part. A tiling texture bent by a slowly changing sine-wave grid is
// drawn into a work pixmap every frame and fed into a zooming feedback trail that streams
// away from a centre wandering around the middle of the screen; the tall credits picture
// is added on top and scrolls up; the picture fades in from black at the start and out to
// black at the end, and the part finishes by itself at order 17 row 61 of its module. It
// owns its two pictures and the work pixmap (never released: the program ends after it).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int kGridRows = 32;
constexpr int kGridCols = 42;
constexpr int kCellRows = 30;  // 8-pixel cell rows drawn (240 / 8)
constexpr int kCellCols = 40;  // 8-pixel cell columns drawn (320 / 8)
// The scroller stops with picture row 1107 at the top of the screen, so the picture must
// hold at least 1107 + 240 rows; the texture is addressed with rows of 256 texels.
constexpr float kScrollEnd = 1107.0f;
constexpr int32_t kScrollerMinRows = kHeight + 1107;
constexpr float kPi = 3.14159265358979f;
constexpr float kWaveK = kPi / 196.0f;  // grid phase per unit (radians)

// Feedback zoom: the trail keeps 58/64 of the zoomed frame and adds 6/64 of the new
// picture; the zoom pulls each sample toward the centre by distance / 1024.
constexpr int kTrailWeight = 58;
constexpr float kZoomScale = 1.0f / 1024.0f;

struct EndState {
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    Pixmap* texture = nullptr;   // exactly 256 wide, >= 256 rows
    Pixmap* scroller = nullptr;  // exactly 320 wide, >= 1347 rows
    Pixmap* work = nullptr;      // 320 x 240, the warped texture
    GridPoint grid[kGridRows * kGridCols] = {};
    // Wave angles A0..A4 (radians; A4 only advances), centre angle B (radians).
    float a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, b = 0;
    float scroll = 0.0f;       // picture row at the top of the screen
    float fade = 1.0f;         // 0 = clear, 1 = black
    float drawn_rows = 30.0f;  // cell rows drawn, limited to 30
    bool ready = false;
};
EndState g_end;

void release_all(EndState& s) {
    pixmap_free(s.texture);
    pixmap_free(s.scroller);
    pixmap_free(s.work);
    s = EndState{};
}

bool frame_usable(const Pixmap* p) {
    return p && p->pixels && p->rows && p->width == kWidth && p->height == kHeight;
}

void grid_waves(EndState& s) {
    const float amp_x = 64.0f * std::cos(s.a0), amp_y = 128.0f * std::sin(s.a1);
    const float ka = 32.0f * std::cos(s.a2), kx = 16.0f * std::cos(s.a2);
    const float kb = 5.0f * std::sin(s.a3);
    const float sx = amp_x + 68.0f, sy = amp_y + 130.0f;
    for (int r = 0; r < kGridRows; ++r) {
        for (int c = 0; c < kGridCols; ++c) {
            GridPoint& p = s.grid[r * kGridCols + c];
            const float fr = static_cast<float>(r), fc = static_cast<float>(c);
            // Texel co-ordinates, truncated toward zero; grid_cell wraps them to 0..255.
            p.u = static_cast<int32_t>(amp_x * std::sin((fc + ka * fr) * kWaveK) + 0.5f +
                                       0.1f * sx * fc);
            p.v = static_cast<int32_t>(amp_y * std::cos((kx * fc + kb * fr) * kWaveK) + 0.5f +
                                       0.1f * sy * fr);
        }
    }
}

// Rows trunc(cy) .. 0 then trunc(cy) .. 239, each row from trunc(cx) down to 0 and then
// from trunc(cx + 1) up to 319: every sample lies between its pixel and the centre, so it
// was written earlier in this pass and the trail streams outward. The zoom factor
// t = |pixel - centre| / 1024 is recomputed at each column that is a multiple of 8.
// With the centre inside 96..224 x 56..184 every sample lies inside the frame; the
// clamps below only guard the indexing.
void feedback_zoom(EndState& s, float cx, float cy) {
    const uint8_t* table = weight_table(1);
    const uint8_t* pa = table + kTrailWeight * 256;
    const uint8_t* pb = table + (64 - kTrailWeight) * 256;
    uint32_t* f = s.frame->pixels;
    const uint32_t* w = s.work->pixels;
    const int xc = std::clamp(static_cast<int>(cx), 0, kWidth - 1);
    const int yc = std::clamp(static_cast<int>(cy), 0, kHeight - 1);
    const int x_right = std::min(static_cast<int>(cx + 1.0f), kWidth);

    auto mix = [pa, pb](uint32_t a, uint32_t b) {
        // P[58][a] + P[6][b] <= (58 a + 6 b) / 64 <= 255 per byte: no carry between bytes.
        return (a & 0xFF000000u) | uint32_t(pa[a & 255] + pb[b & 255]) |
               uint32_t(pa[(a >> 8) & 255] + pb[(b >> 8) & 255]) << 8 |
               uint32_t(pa[(a >> 16) & 255] + pb[(b >> 16) & 255]) << 16;
    };
    auto sample_row = [](float y, float t, float dy) {
        return std::clamp(static_cast<int>(y + t * dy), 0, kHeight - 1);
    };
    auto run = [&](int y, int x_begin, int x_end, int step) {
        const float fy = static_cast<float>(y);
        const float dy = cy - fy;
        float t = kZoomScale * std::fabs(dy);
        int q = sample_row(fy, t, dy);
        uint32_t* line = f + y * kWidth;
        const uint32_t* src = w + y * kWidth;
        for (int x = x_begin; x != x_end; x += step) {
            const float fx = static_cast<float>(x);
            if ((x & 7) == 0) {
                t = kZoomScale * std::sqrt((cx - fx) * (cx - fx) + dy * dy);
                q = sample_row(fy, t, dy);
            }
            const int col = std::clamp(static_cast<int>(fx + t * (cx - fx)), 0, kWidth - 1);
            line[x] = mix(f[q * kWidth + col], src[x]);
        }
    };
    auto do_row = [&](int y) {
        run(y, xc, -1, -1);
        if (x_right < kWidth) run(y, x_right, kWidth, 1);
    };
    for (int y = yc; y >= 0; --y) do_row(y);
    for (int y = yc; y < kHeight; ++y) do_row(y);
}

// Picture rows trunc(scroll) .. + 239 added onto the frame where the red byte is not 0
// (red 0 is the transparency key); each channel saturates at 255, byte 3 is kept.
void add_scroller(EndState& s) {
    const int top = static_cast<int>(s.scroll);
    for (int y = 0; y < kHeight; ++y) {
        const uint32_t* src = s.scroller->pixels + s.scroller->rows[y + top];
        uint32_t* dst = s.frame->pixels + y * kWidth;
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = src[x];
            if ((p & 0xFF) == 0) continue;
            const uint32_t d = dst[x];
            const uint32_t r = std::min<uint32_t>((d & 255) + (p & 255), 255);
            const uint32_t g = std::min<uint32_t>(((d >> 8) & 255) + ((p >> 8) & 255), 255);
            const uint32_t b = std::min<uint32_t>(((d >> 16) & 255) + ((p >> 16) & 255), 255);
            dst[x] = (d & 0xFF000000u) | r | g << 8 | b << 16;
        }
    }
}

}  // namespace

int endpart_init(SyncState* sync, Pixmap* frame) {
    EndState& s = g_end;
    release_all(s);
    if (!sync || !frame_usable(frame)) return 0;
    s.sync = sync;
    s.frame = frame;
    s.texture = pcx_load("data/endp/tmap.pcx");
    s.scroller = pcx_load("data/endp/endscr.pcx");
    s.work = pixmap_create(kWidth, kHeight, PIXMAP_CLEAR);
    // The grid renderer reads rows of exactly 256 texels from 256 rows; the scroller is
    // read as rows of 320 pixels down to row 1107 + 239. Anything else would be read
    // sheared or past its end, so the part refuses it.
    if (!s.texture || !s.scroller || !s.work || s.texture->width != 256 ||
        s.texture->height < 256 || s.scroller->width != kWidth ||
        s.scroller->height < kScrollerMinRows) {
        release_all(s);
        return 0;
    }
    weight_tables_build();  // built at start-up already; a second call does nothing
    if (!weight_table(1)) {
        release_all(s);
        return 0;
    }
    s.ready = true;
    return 1;
}

int endpart_frame() {
    EndState& s = g_end;
    if (!s.ready) return 0;
    const float dt = s.sync->frame_delta.load(std::memory_order_relaxed);
    const uint32_t o = s.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = s.sync->row.load(std::memory_order_relaxed);

    // 1-2. The bent texture into the work pixmap.
    grid_waves(s);
    for (int y = 0; y < kCellRows && static_cast<float>(y) < s.drawn_rows; ++y) {
        for (int x = 0; x < kCellCols; ++x) {
            const GridPoint* top = s.grid + y * kGridCols + x;
            const GridPoint* bottom = top + kGridCols;
            grid_cell(8 * x, 8 * y, s.work, s.texture, 2, top[0], top[1], bottom[0], bottom[1],
                      nullptr);
        }
    }
    s.drawn_rows = std::min(s.drawn_rows + 0.1f * dt, static_cast<float>(kCellRows));

    // 3. Angles.
    s.a2 += dt * kPi / 2900.0f;
    s.a3 -= dt * kPi / 640.0f;
    s.a0 -= 0.008235242878342177f * dt;
    s.a1 += 0.0048719886071713365f * dt;
    s.a4 += 0.01f * dt;

    // 4-5. The trail around the wandering centre (96..224, 56..184).
    const float cx = 160.0f + 64.0f * std::sin(s.b);
    const float cy = 120.0f + 64.0f * std::cos(1.2f * s.b);
    feedback_zoom(s, cx, cy);

    // 6. The credits, scrolling 0.1 rows per tick from order 3 until row 1107.
    add_scroller(s);
    if (o >= 3) s.scroll = std::min(s.scroll + 0.1f * dt, kScrollEnd);

    // 7. Fade in: black through orders 0 and 1, clearing over 100 ticks from order 2.
    if (o < 4) {
        if (s.fade > 0.0f) {
            fade_blit(s.frame, 0, 0, s.frame, 0, 0, 0x000000, s.fade, kWidth, kHeight);
            if (o >= 2) s.fade -= 0.01f * dt;
        }
        if (s.fade <= 0.0f) s.fade = 0.0f;
    }
    // 8. Fade out from row 33 of order 17 on.
    if (o > 16 && row > 32) {
        fade_blit(s.frame, 0, 0, s.frame, 0, 0, 0x000000, s.fade, kWidth, kHeight);
        s.fade = std::min(s.fade + 0.01f * dt, 1.0f);
    }
    s.b += dt * kPi / 192.0f;
    return (o > 16 && row > 60) ? 0 : 1;
}

const GridPoint* endpart_grid() {
    return g_end.grid;
}

float endpart_scroll() {
    return g_end.scroll;
}

float endpart_fade() {
    return g_end.fade;
}
