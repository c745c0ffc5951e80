// parts/quben: the quben part. An environment-mapped cube with a flare at each corner
// rises over the rippling net, which keeps growing behind it. The middle of the cube's
// environment picture is replaced every frame by a shrunken copy of the previous frame, so
// the cube reflects itself. Everything is drawn into a private pixmap that reaches the
// frame through a weighted radial blur centred on one corner. Owns the private pixmap and
// render context, the flare and the environment picture (rewritten every frame).
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/net_internal.h"
#include "parts/parts.h"
#include "render/render.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kEnvSize = 256;  // the cube map: exactly 256 x 256 (the drawer wraps rows at 256)
// The feedback square inside the cube map: 192 x 192 pixels at (32, 32).
constexpr int kInset = 32, kInner = 192;
constexpr float kDepth = 160.0f;

struct QubenState {
    bool ready = false;
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    Pixmap* view = nullptr;  // Q: the private 320 x 240 pixmap
    RenderContext* context = nullptr;
    Pixmap* flare = nullptr;
    Pixmap* envmap = nullptr;
    Triangle even{}, odd{};

    std::array<Vector3, 8> cube{{{-80, 80, 80},
                                 {80, 80, 80},
                                 {80, -80, 80},
                                 {-80, -80, 80},
                                 {-80, 80, -80},
                                 {80, 80, -80},
                                 {80, -80, -80},
                                 {-80, -80, -80}}};
    float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;  // cube angles, radians
    float w1 = 0.0f, w2 = 0.0f;             // blur weight and strength drivers
    float damping = 0.0f;                   // q, subtracted from the blur strength
    float rise = -200.0f;                   // h, added to every y
    bool drawer_selected = false;
};

QubenState& quben() {
    static QubenState s;
    return s;
}

// Face vertex indices in drawing order.
constexpr int kFaces[12][3] = {{1, 0, 3}, {3, 2, 1}, {7, 4, 5}, {5, 6, 7}, {0, 1, 5}, {5, 4, 0},
                               {7, 6, 2}, {2, 3, 7}, {5, 1, 2}, {2, 6, 5}, {3, 0, 4}, {4, 7, 3}};

void release(QubenState& s) {
    render_context_free(s.context);
    pixmap_free(s.view);
    pixmap_free(s.flare);
    pixmap_free(s.envmap);
    s.context = nullptr;
    s.view = s.flare = s.envmap = nullptr;
}

void setup_triangle(Triangle& t, Pixmap* texture, const float (&uv)[6]) {
    t = Triangle{};
    t.flags = TRI_EDGE20 | TRI_EDGE12 | TRI_EDGE01 | TRI_TEXTURED;  // 0x3804
    t.values_per_vertex = 5;
    t.texture[0] = texture;
    t.texture_offset[0] = 0;
    t.texture_values = 6;
    for (int k = 0; k < 6; ++k) t.uv[k] = uv[k];
}

// The previous frame of Q, shrunk to 192 x 192, into the middle of the cube map. Source
// column (j * floor(320 * 65536 / 192)) >> 16 (16.16 step), row trunc(i * 240 / 192).
void feedback(QubenState& s) {
    constexpr uint32_t kStep = 320u * 65536u / 192u;
    for (int i = 0; i < kInner; ++i) {
        const uint32_t* src = s.view->pixels + s.view->rows[i * kHeight / kInner];
        uint32_t* dst = s.envmap->pixels + s.envmap->rows[kInset + i] + kInset;
        uint32_t u = 0;
        for (int j = 0; j < kInner; ++j, u += kStep) dst[j] = src[u >> 16];
    }
}

}  // namespace

int quben_init(SyncState* sync, Pixmap* frame, RenderContext* context) {
    QubenState& s = quben();
    release(s);
    s = QubenState{};
    (void)context;  // the cube goes through its own context on the private pixmap
    if (!sync || !frame || frame->width < kWidth || frame->height < kHeight) return 0;
    s.sync = sync;
    s.frame = frame;
    s.view = pixmap_create(kWidth, kHeight, PIXMAP_CLEAR);
    if (!s.view) return 0;
    s.context = render_context_create(0, s.view, 320.0f, 240.0f, 400.0f);
    s.flare = gif_load("data/qube/flare2.gif");
    s.envmap = jpeg_load("data/qube/envmap.jpg");
    // The cube's faces map the whole 0..255 square through a drawer that wraps rows at 256,
    // and the feedback writes its middle: the map must be exactly 256 x 256.
    if (!s.context || !s.flare || !s.envmap || s.envmap->width != kEnvSize ||
        s.envmap->height != kEnvSize) {
        release(s);
        return 0;
    }
    setup_triangle(s.even, s.envmap, {0.0f, 255.0f, 255.0f, 255.0f, 255.0f, 0.0f});
    setup_triangle(s.odd, s.envmap, {255.0f, 0.0f, 0.0f, 0.0f, 0.0f, 255.0f});
    s.ready = true;
    return 1;
}

int quben_frame() {
    QubenState& s = quben();
    if (!s.ready) return 0;
    const float delta = s.sync->frame_delta.load(std::memory_order_relaxed);
    const uint32_t order = s.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = s.sync->row.load(std::memory_order_relaxed);
    if (!s.drawer_selected) {
        drawer_select(DRAWER_FIXED);
        s.drawer_selected = true;
    }

    feedback(s);
    net_pass(s.view);  // Q is never cleared: rows the net has not reached keep their pixels

    Matrix3 m;
    mat3_from_angles(&m, s.c1, s.c2, s.c3);
    Vector3 v[8];
    vec3_transform_array(v, s.cube.data(), 8, &m);
    for (Vector3& p : v) {
        p.y += s.rise;
        p.z += kDepth;
    }
    for (int f = 0; f < 12; ++f) {
        Triangle& t = (f & 1) ? s.odd : s.even;
        for (int k = 0; k < 3; ++k) t.v[k] = v[kFaces[f][k]];
        render_triangle(s.context, &t);
    }
    // Corner flares, drawn trunc(224 - z) pixels wide: nearer corners are larger, and
    // corners beyond z = 216 are not drawn.
    for (const Vector3& p : v) {
        add_flare(static_cast<int>(p.x + 160.0f), static_cast<int>(120.0f - p.y), s.view, s.flare,
                  8.0f * (p.z - kDepth), 64.0f);
    }

    s.c1 += 0.004908738521234052f * delta;
    s.c2 -= 0.00859029241215959f * delta;
    s.c3 += 0.010391421854181623f * delta;
    s.w1 += 0.012137971616142383f * delta;
    s.w2 += 0.019991953250116865f * delta;
    if (order < 27 || row < 65) {
        s.rise = std::min(s.rise + delta, 0.0f);  // the cube rises into place
    } else {
        s.rise += delta;  // and leaves upwards while the blur dies down
        s.damping += 0.001f * delta;
    }

    // The blur centre follows corner 0, mirrored vertically against its flare, kept inside.
    const int cx = std::clamp(static_cast<int>(v[0].x + 160.0f), 1, 319);
    const int cy = std::clamp(static_cast<int>(v[0].y + 120.0f), 1, 239);
    const int weight = static_cast<int>(32.0f + 16.0f * std::sin(s.w1));  // 16..48
    const float strength = std::max(0.2f + 0.15f * std::sin(s.w2) - s.damping, 0.0f);
    radial_blur_weighted(s.frame, s.view, static_cast<float>(cx), static_cast<float>(cy), weight,
                         strength);
    return order < 28 ? 1 : 0;
}
