// icube: a large cube on black whose six faces play 16-frame picture loops from two sets,
// drawn with this part's own perspective-correct texture filler; the seqzoomer's drifting
// flares continue on top and a typewriter writes five lines with a blinking block cursor.
// Ends (and frees its 32 pictures) in the frame in which the music order passes 10.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "render/render.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kFrames = 16;     // pictures per set
constexpr int kTexture = 256;   // texture rows are 256 pixels; at least 256 rows
constexpr float kEye = 400.0f;  // the view distance of the context the cube is drawn with
constexpr uint32_t kTextColour = 0x20A420;

constexpr Vector3 kVertices[8] = {{-80, 80, 80},  {80, 80, 80},  {80, -80, 80},  {-80, -80, 80},
                                  {-80, 80, -80}, {80, 80, -80}, {80, -80, -80}, {-80, -80, -80}};
// Per face e0..e5: triangle A is (e2, e1, e0), triangle B (e5, e4, e3).
constexpr int kFaces[6][6] = {{1, 0, 3, 3, 2, 1}, {7, 4, 5, 5, 6, 7}, {0, 1, 5, 5, 4, 0},
                              {7, 6, 2, 2, 3, 7}, {5, 1, 2, 2, 6, 5}, {3, 0, 4, 4, 7, 3}};

struct FaceAnimation {
    float clock;  // frame clock; trunc(clock) & 15 picks the picture
    float speed;  // +1 forwards, -1 backwards
    int set;      // 0: the f pictures, 1: the v pictures
    float a_uv[6];
    float b_uv[6];
};

constexpr FaceAnimation kStartFaces[6] = {
    {0, 1, 0, {255, 0, 0, 0, 0, 255}, {0, 255, 255, 255, 255, 0}},
    {0, -1, 0, {255, 0, 0, 0, 0, 255}, {0, 255, 255, 255, 255, 0}},
    {0, -1, 1, {0, 0, 255, 0, 255, 255}, {255, 255, 0, 255, 0, 0}},
    {0, 1, 1, {0, 0, 255, 0, 255, 255}, {255, 255, 0, 255, 0, 0}},
    {0, 1, 1, {0, 255, 0, 0, 255, 0}, {255, 0, 255, 255, 0, 255}},
    {0, -1, 1, {0, 0, 255, 0, 255, 255}, {255, 255, 0, 255, 0, 0}},
};

constexpr TypewriterLine kLines[5] = {
    {"Dark times has come..", 20, 32}, {"Ninjas have taken over!", 160, 200},
    {"But have no fear!", 180, 20},    {"Ostrak will rock on..", 40, 120},
    {"Let the game begin!", 100, 120},
};

struct Icube {
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    Pixmap* pictures[2][kFrames] = {};
    FaceAnimation faces[6];
    Triangle a, b;
    float rate = 0.1f;   // m: animation rate multiplier, grows to 0.4
    float theta = 0.0f;  // rotation clock
    Typewriter typewriter{kLines, 4, 0, 0, 0.0f, kTextColour};
    bool first_call = true;
    bool over = false;  // the pictures are freed
};
Icube g;

// Float to int for a texel co-ordinate; values no texture can have become 0 (the
// co-ordinates wrap at 256 anyway).
inline int texel_int(float v) {
    return v > -16777216.0f && v < 16777216.0f ? static_cast<int>(v) : 0;
}

// Clamps a float to lo..hi and truncates it; NaN becomes lo.
inline int clamp_trunc(float v, int lo, int hi) {
    if (!(v > static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}

// Perspective-correct filler. Interpolates u / (z + 400), v / (z + 400) and 1 / (z + 400)
// linearly in screen space (vertex positions taken at x + 0.5, y + 0.5, so pixel (px, row)
// is sampled at (px + 1, row + 1)) and divides per pixel. Texel = ((V << 8) | (U & 255)) &
// 65535: column U mod 256 of row V mod 256 of a texture with rows of 256 pixels. No depth
// test, no lighting. Rows and columns are limited to the target.
void perspective_fill(Triangle* t, Pixmap* target) {
    const Pixmap* tex = t->texture[0];
    if (!target || !target->pixels || !tex || !tex->pixels) return;
    if (tex->width != kTexture || tex->height < kTexture) return;
    const float* uv = t->uv + (t->texture_offset[0] <= 30 ? t->texture_offset[0] : 0);
    struct V {
        float x, y, u, v, w;
    } p[3];
    for (int k = 0; k < 3; ++k) {
        float d = t->v[k].z + kEye;
        if (!(d > 1.0e-3f)) d = 1.0e-3f;
        const float w = 1.0f / d;
        p[k] = {t->v[k].x + 0.5f, t->v[k].y + 0.5f, uv[2 * k] * w, uv[2 * k + 1] * w, w};
    }
    if (p[1].y < p[0].y) std::swap(p[0], p[1]);
    if (p[2].y < p[1].y) std::swap(p[1], p[2]);
    if (p[1].y < p[0].y) std::swap(p[0], p[1]);
    const float dx1 = p[1].x - p[0].x, dy1 = p[1].y - p[0].y;
    const float dx2 = p[2].x - p[0].x, dy2 = p[2].y - p[0].y;
    const float area = dx1 * dy2 - dx2 * dy1;  // doubled, signed
    if (area == 0.0f || !std::isfinite(area)) return;
    const float inv = 1.0f / area;
    auto gx = [&](float q0, float q1, float q2) {
        return ((q1 - q0) * dy2 - (q2 - q0) * dy1) * inv;
    };
    auto gy = [&](float q0, float q1, float q2) {
        return ((q2 - q0) * dx1 - (q1 - q0) * dx2) * inv;
    };
    const float dudx = gx(p[0].u, p[1].u, p[2].u), dudy = gy(p[0].u, p[1].u, p[2].u);
    const float dvdx = gx(p[0].v, p[1].v, p[2].v), dvdy = gy(p[0].v, p[1].v, p[2].v);
    const float dwdx = gx(p[0].w, p[1].w, p[2].w), dwdy = gy(p[0].w, p[1].w, p[2].w);

    const int height = target->height, width = target->width;
    const int first = clamp_trunc(p[0].y, 0, height), end = clamp_trunc(p[2].y, 0, height);
    const uint32_t* texels = tex->pixels;
    auto edge_x = [](const V& a, const V& b, float y) {
        const float h = b.y - a.y;
        return h > 0.0f ? a.x + (y - a.y) * (b.x - a.x) / h : a.x;
    };
    for (int row = first; row < end; ++row) {
        const float y = row + 1.0f;  // the row's pixel centres
        const float x_long = edge_x(p[0], p[2], y);
        const float x_short = y < p[1].y ? edge_x(p[0], p[1], y) : edge_x(p[1], p[2], y);
        const float xl = x_long < x_short ? x_long : x_short;
        const float xr = x_long < x_short ? x_short : x_long;
        const int x0 = clamp_trunc(xl, 0, width), x1 = clamp_trunc(xr, 0, width);
        if (x0 >= x1) continue;
        // Interpolants at the first pixel's centre (x0 + 1, y).
        const float ox = x0 + 1.0f - p[0].x, oy = y - p[0].y;
        float u = p[0].u + ox * dudx + oy * dudy;
        float v = p[0].v + ox * dvdx + oy * dvdy;
        float w = p[0].w + ox * dwdx + oy * dwdy;
        uint32_t* out = target->pixels + static_cast<size_t>(row) * width;
        int x = x0;
#if defined(__SSE2__)
        // Four pixels at a time: the running sums are taken one by one as below, then the
        // four divisions, products and truncations run side by side with the same IEEE
        // operations (a zero w gives r = 0, a value outside +-2^24 or NaN gives 0).
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 zero = _mm_setzero_ps();
        const __m128 low = _mm_set1_ps(-16777216.0f);
        const __m128 high = _mm_set1_ps(16777216.0f);
        const __m128i byte = _mm_set1_epi32(255);
        const __m128i index_mask = _mm_set1_epi32(65535);
        for (; x + 4 <= x1; x += 4) {
            // The running sums stay in registers: stored and read back as one vector, they
            // would stall on the store forwarding.
            const float u0 = u, v0 = v, w0 = w;
            const float u1 = u0 + dudx, v1 = v0 + dvdx, w1 = w0 + dwdx;
            const float u2 = u1 + dudx, v2 = v1 + dvdx, w2 = w1 + dwdx;
            const float u3 = u2 + dudx, v3 = v2 + dvdx, w3 = w2 + dwdx;
            u = u3 + dudx;
            v = v3 + dvdx;
            w = w3 + dwdx;
            const __m128 wv = _mm_set_ps(w3, w2, w1, w0);
            const __m128 r = _mm_and_ps(_mm_cmpneq_ps(wv, zero), _mm_div_ps(one, wv));
            const __m128 a = _mm_mul_ps(_mm_set_ps(u3, u2, u1, u0), r);
            const __m128 b = _mm_mul_ps(_mm_set_ps(v3, v2, v1, v0), r);
            const __m128i ai = _mm_and_si128(
                _mm_castps_si128(_mm_and_ps(_mm_cmpgt_ps(a, low), _mm_cmplt_ps(a, high))),
                _mm_cvttps_epi32(a));
            const __m128i bi = _mm_and_si128(
                _mm_castps_si128(_mm_and_ps(_mm_cmpgt_ps(b, low), _mm_cmplt_ps(b, high))),
                _mm_cvttps_epi32(b));
            const __m128i index = _mm_and_si128(
                _mm_or_si128(_mm_slli_epi32(bi, 8), _mm_and_si128(ai, byte)), index_mask);
            alignas(16) uint32_t at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
            out[x] = texels[at[0]];
            out[x + 1] = texels[at[1]];
            out[x + 2] = texels[at[2]];
            out[x + 3] = texels[at[3]];
        }
#endif
        for (; x < x1; ++x) {
            const float r = w != 0.0f ? 1.0f / w : 0.0f;
            const uint32_t U = static_cast<uint32_t>(texel_int(u * r));
            const uint32_t Vt = static_cast<uint32_t>(texel_int(v * r));
            out[x] = texels[((Vt << 8) | (U & 255u)) & 65535u];
            u += dudx;
            v += dvdx;
            w += dwdx;
        }
    }
}

void setup_triangle(Triangle& t) {
    std::memset(&t, 0, sizeof(Triangle));
    t.flags = 0xB804;  // callback, three edges, textured; one-sided
    t.colour = 0xFFFFFF;
    t.values_per_vertex = 5;
    t.texture_offset[0] = 0;
    t.texture_values = 6;
    t.fill = perspective_fill;
}

void free_pictures() {
    for (auto& set : g.pictures)
        for (Pixmap*& p : set) {
            pixmap_free(p);
            p = nullptr;
        }
}

void draw_cube(float delta) {
    if (g.first_call) {
        drawer_select(0x84);  // no drawer has this kind: the safe drawer becomes current
        g.first_call = false;
    }
    pixmap_fill(g.frame, 0, 0, g.frame->width, g.frame->height, 0);
    const float a = std::sin(1.2f * g.theta) * kPi / 8.0f;
    const float c = std::cos(g.theta) * kPi;
    g.theta += 0.00689226959716128f * delta;
    Matrix3 m;
    mat3_from_angles(&m, a, 0.0f, c);
    Vector3 v[8];
    vec3_transform_array(v, kVertices, 8, &m);
    for (Vector3& p : v) vec3_scale(&p, 4.0f, &p);
    for (int f = 0; f < 6; ++f) {
        FaceAnimation& face = g.faces[f];
        const int64_t clock =
            face.clock > -1.0e9f && face.clock < 1.0e9f ? static_cast<int64_t>(face.clock) : 0;
        Pixmap* picture = g.pictures[face.set][clock & 15];
        const int* e = kFaces[f];
        g.a.texture[0] = g.b.texture[0] = picture;
        std::memcpy(g.a.uv, face.a_uv, sizeof face.a_uv);
        std::memcpy(g.b.uv, face.b_uv, sizeof face.b_uv);
        g.a.v[0] = v[e[2]];
        g.a.v[1] = v[e[1]];
        g.a.v[2] = v[e[0]];
        g.b.v[0] = v[e[5]];
        g.b.v[1] = v[e[4]];
        g.b.v[2] = v[e[3]];
        render_triangle(g.context, &g.a);
        render_triangle(g.context, &g.b);
        face.clock += face.speed * delta * g.rate;
    }
    g.rate = g.rate * (1.0f + 0.01f * delta);
    if (g.rate > 0.4f) g.rate = 0.4f;
}

}  // namespace

int icube_init(SyncState* sync, Pixmap* frame, RenderContext* context) {
    // Start from the initial state (the show initialises once; tests may do it again).
    free_pictures();
    g.~Icube();
    new (&g) Icube();
    if (!sync || !frame || !frame->pixels || !context || !context->target) return 0;
    g.sync = sync;
    g.frame = frame;
    g.context = context;
    std::memcpy(g.faces, kStartFaces, sizeof kStartFaces);
    setup_triangle(g.a);
    setup_triangle(g.b);
    for (int k = 0; k < kFrames; ++k) {
        for (int set = 0; set < 2; ++set) {
            char name[64];
            std::snprintf(name, sizeof name, "data/icube/%s%02d.jpg", set ? "anim/v" : "anim/f",
                          k + 1);
            Pixmap* p = jpeg_load(name);
            if (!p) return 0;
            g.pictures[set][k] = p;
            // The filler reads rows of exactly 256 texels and rows 0..255.
            if (p->width != kTexture || p->height < kTexture) return 0;
        }
    }
    return 1;
}

int icube_frame() {
    if (g.over || !g.frame || !g.pictures[1][kFrames - 1]) return 0;
    const float delta = g.sync->frame_delta.load(std::memory_order_relaxed);
    draw_cube(delta);
    flares_update();
    typewriter_step(&g.typewriter, g.frame, g.sync);
    if (g.sync->order.load(std::memory_order_relaxed) > 10) {
        free_pictures();
        g.over = true;
        return 0;
    }
    return 1;
}
