// ulvo: the second hidden part. Six sliding raster bars in red, green and blue, a field of
// 200 white stars flying toward the viewer, and a line of eight letters in a built-in
// wire-frame vector font that tumbles in 3D while the text scrolls through it letter by
// letter. Motion follows the frame delta. It owns its text for the whole run and draws
// into the frame pixmap through the start-up render context handed to its init.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "render/render.h"
#include "vfs/vfs.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int kStars = 200;
constexpr int kWindow = 8;          // characters shown at a time
constexpr float kPitch = 70.0f;     // letter pitch and scroll per letter (camera units)
constexpr float kStartX = -210.0f;  // x offset of the window's first letter
constexpr int kBarRows = 16;
constexpr int kMaxBarRow = kHeight - kBarRows;  // 224: a bar's last row is 239

// Vector font: each glyph is a list of segments (x0, y0, x1, y1) in a box x -24..24,
// y -32..35 with y growing downward, z 0. A letter with count n has n + 1 segments.
struct Segment {
    int8_t x0, y0, x1, y1;
};

constexpr Segment kA[] = {{-24, 35, -24, -21}, {-24, -21, -12, -32}, {-12, -32, 14, -32},
                          {14, -32, 24, -21},  {24, -21, 24, 35},    {24, 1, -24, 1}};
constexpr Segment kB[] = {{-24, 35, -24, -32}, {-24, -32, 14, -32}, {14, -32, 22, -16},
                          {22, -16, 14, 1},    {-24, 1, 14, 1},     {14, 1, 24, 12},
                          {24, 12, 24, 24},    {24, 24, 14, 35},    {14, 35, -24, 35}};
constexpr Segment kC[] = {{24, -21, 14, -32},  {14, -32, -14, -32}, {-14, -32, -24, -21},
                          {-24, -21, -24, 24}, {-24, 24, -14, 35},  {-14, 35, 14, 35},
                          {14, 35, 24, 24}};
constexpr Segment kD[] = {{-24, -32, -24, 35}, {-24, -32, 10, -32}, {10, -32, 24, -18},
                          {24, -18, 24, 21},   {24, 21, 10, 35},    {10, 35, -24, 35}};
constexpr Segment kE[] = {
    {-24, -32, -24, 35}, {-24, -32, 24, -32}, {-24, 1, 14, 1}, {-24, 35, 24, 35}};
constexpr Segment kF[] = {{-24, -32, -24, 35}, {-24, -32, 24, -32}, {-24, 1, 14, 1}};
constexpr Segment kG[] = {{24, -21, 14, -32},  {14, -32, -14, -32}, {-14, -32, -24, -21},
                          {-24, -21, -24, 24}, {-24, 24, -14, 35},  {-14, 35, 14, 35},
                          {14, 35, 24, 24},    {24, 24, 24, 4},     {24, 4, 2, 4}};
constexpr Segment kH[] = {{-24, -32, -24, 35}, {24, -32, 24, 35}, {-24, 1, 24, 1}};
constexpr Segment kI[] = {{0, -32, 0, 35}, {-12, -32, 12, -32}, {-12, 35, 12, 35}};
constexpr Segment kJ[] = {
    {-8, -32, 24, -32}, {16, -32, 16, 24}, {16, 24, 6, 35}, {6, 35, -14, 35}, {-14, 35, -24, 24}};
constexpr Segment kK[] = {{-24, -32, -24, 35}, {24, -32, -24, 6}, {-10, -5, 24, 35}};
constexpr Segment kL[] = {{-24, -32, -24, 35}, {-24, 35, 24, 35}};
constexpr Segment kM[] = {
    {-24, 35, -24, -32}, {-24, -32, 0, 4}, {0, 4, 24, -32}, {24, -32, 24, 35}};
constexpr Segment kN[] = {{-24, 35, -24, -32}, {-24, -32, 24, 35}, {24, 35, 24, -32}};
constexpr Segment kO[] = {{-14, -32, 14, -32}, {14, -32, 24, -21},  {24, -21, 24, 24},
                          {24, 24, 14, 35},    {14, 35, -14, 35},   {-14, 35, -24, 24},
                          {-24, 24, -24, -21}, {-24, -21, -14, -32}};
constexpr Segment kP[] = {{-24, 35, -24, -32}, {-24, -32, 14, -32}, {14, -32, 24, -21},
                          {24, -21, 24, -9},   {24, -9, 14, 2},     {14, 2, -24, 2}};
constexpr Segment kQ[] = {{-14, -32, 14, -32},  {14, -32, 24, -21}, {24, -21, 24, 35},
                          {24, 35, -14, 35},    {-14, 35, -24, 24}, {-24, 24, -24, -21},
                          {-24, -21, -14, -32}, {4, 15, 24, 35}};
constexpr Segment kR[] = {{-24, 35, -24, -32}, {-24, -32, 14, -32}, {14, -32, 24, -21},
                          {24, -21, 24, -9},   {24, -9, 14, 2},     {14, 2, -24, 2},
                          {6, 2, 24, 20},      {24, 20, 24, 35}};
constexpr Segment kS[] = {{24, -21, 14, -32},   {14, -32, -14, -32}, {-14, -32, -24, -21},
                          {-24, -21, -24, -10}, {-24, -10, -14, 1},  {-14, 1, 14, 1},
                          {14, 1, 24, 12},      {24, 12, 24, 24},    {24, 24, 14, 35},
                          {14, 35, -14, 35},    {-14, 35, -24, 24}};
constexpr Segment kT[] = {{-24, -32, 24, -32}, {0, -32, 0, 35}};
constexpr Segment kU[] = {{-24, -32, -24, 24},
                          {-24, 24, -14, 35},
                          {-14, 35, 14, 35},
                          {14, 35, 24, 24},
                          {24, 24, 24, -32}};
constexpr Segment kV[] = {{-24, -32, 0, 35}, {0, 35, 24, -32}};
constexpr Segment kW[] = {{-24, -32, -12, 35}, {-12, 35, 0, 0}, {0, 0, 12, 35}, {12, 35, 24, -32}};
constexpr Segment kX[] = {{-24, -32, 24, 35}, {24, -32, -24, 35}};
constexpr Segment kY[] = {{-24, -32, 0, 1}, {24, -32, 0, 1}, {0, 1, 0, 35}};
constexpr Segment kZ[] = {{-24, -32, 24, -32}, {24, -32, -24, 35}, {-24, 35, 24, 35}};

struct Glyph {
    const Segment* segments;
    int count;  // the glyph's n: it has n + 1 segments
};

template <size_t N>
constexpr Glyph glyph(const Segment (&s)[N]) {
    return {s, static_cast<int>(N) - 1};
}

constexpr Glyph kFont[26] = {glyph(kA), glyph(kB), glyph(kC), glyph(kD), glyph(kE), glyph(kF),
                             glyph(kG), glyph(kH), glyph(kI), glyph(kJ), glyph(kK), glyph(kL),
                             glyph(kM), glyph(kN), glyph(kO), glyph(kP), glyph(kQ), glyph(kR),
                             glyph(kS), glyph(kT), glyph(kU), glyph(kV), glyph(kW), glyph(kX),
                             glyph(kY), glyph(kZ)};
constexpr int kMaxPoints = 2 * 11;  // the longest glyph ('S') has 11 segments

// The counts the font is built to: 5, 8, 6, ... for 'A', 'B', 'C', ...
constexpr int kCounts[26] = {5, 8, 6, 5, 3, 2,  8, 2, 2, 4, 2, 1, 3,
                             2, 7, 5, 7, 7, 10, 1, 4, 1, 3, 1, 2, 2};
constexpr bool counts_match() {
    int points = 0;
    for (int i = 0; i < 26; ++i) {
        if (kFont[i].count != kCounts[i] || 2 * kFont[i].count + 2 > kMaxPoints) return false;
        points += 2 * kFont[i].count + 2;
    }
    return points == 258;
}
static_assert(counts_match(), "glyph segment counts");

// Ramps of 16 levels, one channel each.
constexpr uint8_t kRamp[kBarRows] = {0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0, 0xF0,
                                     0xF0, 0xE0, 0xC0, 0xA0, 0x80, 0x60, 0x40, 0x20};
// Bars in drawing order (later ones cover earlier ones): phase lag and channel shift.
constexpr float kBarLag[6] = {0.6f, 0.48f, 0.36f, 0.24f, 0.12f, 0.0f};
constexpr int kBarShift[6] = {0, 0, 8, 8, 16, 16};

struct UlvoState {
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    uint8_t* text = nullptr;  // the file's bytes (mem_alloc)
    int32_t length = 0;       // bytes up to the end of the file or the first 0 byte
    Vector3 stars[kStars] = {};
    float bar_phase = 0.0f;                 // radians
    float r0 = 0.0f, r1 = 0.0f, r2 = 1.5f;  // text angles (radians)
    float x_offset = kStartX;               // camera units
    int32_t window = 0;                     // index of the first character shown
    int bar_rows[6] = {};
    bool ready = false;
};
UlvoState g_ulvo;

void release_all(UlvoState& s) {
    mem_free(s.text);
    s = UlvoState{};
}

bool frame_usable(const Pixmap* p) {
    return p && p->pixels && p->rows && p->width == kWidth && p->height == kHeight;
}

void draw_bars(UlvoState& s) {
    for (int b = 0; b < 6; ++b) {
        // (sin + 1) * 112 lies in 0..224; the clamp keeps a rounding slip off the last row.
        const int y = std::clamp(
            static_cast<int>((std::sin(s.bar_phase - kBarLag[b]) + 1.0f) * 112.0f), 0, kMaxBarRow);
        s.bar_rows[b] = y;
        for (int i = 0; i < kBarRows; ++i) {
            const uint32_t value = static_cast<uint32_t>(kRamp[i]) << kBarShift[b];
            uint32_t* line = s.frame->pixels + s.frame->rows[y + i];
            std::fill(line, line + kWidth, value);
        }
    }
}

void draw_stars(UlvoState& s, float dt) {
    for (Vector3& star : s.stars) {
        render_point(s.context, &star, 0xFFFFFF);
        star.z -= 4.0f * dt;
        if (star.z < -200.0f) star.z = 200.0f;
    }
}

void draw_text(UlvoState& s, const Matrix3& m) {
    Vector3 pen = {s.x_offset, 0.0f, 0.0f};
    Vector3 points[kMaxPoints];
    Vector3 turned[kMaxPoints];
    for (int k = 0; k < kWindow; ++k, pen.x += kPitch) {
        // Characters beyond the text (a text shorter than the window) draw nothing.
        const int32_t i = s.window + k;
        if (i >= s.length) continue;
        const uint8_t ch = s.text[i];
        if (ch < 'A' || ch > 'Z') continue;
        const Glyph& g = kFont[ch - 'A'];
        const int n = 2 * g.count + 2;
        for (int j = 0; j <= g.count; ++j) {
            const Segment& seg = g.segments[j];
            points[2 * j] = {seg.x0 + pen.x, seg.y0 + pen.y, pen.z};
            points[2 * j + 1] = {seg.x1 + pen.x, seg.y1 + pen.y, pen.z};
        }
        vec3_transform_array(turned, points, n, &m);
        for (int j = 0; j <= g.count; ++j)
            render_line(s.context, &turned[2 * j], &turned[2 * j + 1], 0xFFFFFF);
    }
}

}  // namespace

int ulvo_init(SyncState* sync, Pixmap* frame, RenderContext* context) {
    UlvoState& s = g_ulvo;
    release_all(s);
    if (!sync || !frame_usable(frame) || !context || context->target != frame) return 0;
    int32_t size = 0;
    void* raw = vfs_load("data/hidden/ulvo.txt", &size);
    if (!raw || size < 0) {
        mem_free(raw);
        return 0;
    }
    s.sync = sync;
    s.frame = frame;
    s.context = context;
    s.text = static_cast<uint8_t*>(raw);
    while (s.length < size && s.text[s.length] != 0) ++s.length;
    for (Vector3& star : s.stars) {
        star.x = static_cast<float>(rng_next() % 400 - 200);
        star.y = static_cast<float>(rng_next() % 400 - 200);
        star.z = static_cast<float>(rng_next() % 400 - 200);
    }
    s.ready = true;
    return 1;
}

int ulvo_frame() {
    UlvoState& s = g_ulvo;
    if (!s.ready) return 0;
    const float dt = s.sync->frame_delta.load(std::memory_order_relaxed);
    Matrix3 m;
    mat3_from_angles(&m, s.r0, s.r1, s.r2);
    pixmap_fill(s.frame, 0, 0, kWidth, kHeight, 0x000000);
    draw_bars(s);
    s.bar_phase += 0.025f * dt;
    draw_stars(s, dt);
    draw_text(s, m);

    // One letter per 28 ticks: the line moves 70 units, then steps back by one letter and
    // the window moves on. The window wraps when it reaches length - 8, so with a text of
    // at least 9 characters the last one read is at length - 2. A shorter text keeps the
    // window at 0 (it never reads beyond the text either way).
    s.x_offset -= 2.5f * dt;
    if (s.x_offset <= -280.0f) {
        s.x_offset = kStartX;
        ++s.window;
        if (s.window >= s.length - kWindow) s.window = 0;
    }
    s.r0 += 0.015f * dt;
    s.r1 += 0.01f * dt;
    s.r2 += 0.005f * dt;
    return 0;
}

int32_t ulvo_window_start() {
    return g_ulvo.window;
}

float ulvo_x_offset() {
    return g_ulvo.x_offset;
}

int ulvo_bar_row(int bar) {
    return (bar >= 0 && bar < 6) ? g_ulvo.bar_rows[bar] : -1;
}

int32_t ulvo_text_length() {
    return g_ulvo.length;
}
