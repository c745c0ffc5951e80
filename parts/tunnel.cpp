// tunnel: the 3d-tunnel flight. Flies the camera of the keyframed scene
// "data/3dscene/finaljpg.ase" through its textured geometry with the perspective-correct,
// depth-buffered drawer, on a scene clock that accelerates from 1 to 75 time units per
// tick; the frame fades in from a violet-blue tint and, near the end of its last order, out
// to white. The frame is never cleared: the scene's geometry covers the screen. Owns the
// scene, its render context and light; tunnel_free releases them (low-memory mode).
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "render/render.h"
#include "scene/keyframed/keyframed.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int32_t kFarDepth = 0x7FFFFFFF;
constexpr float kStartTime = 7500.0f;                    // export time units
constexpr float kMaxSpeed = 75.0f;                       // time units per tick
constexpr uint32_t kTint = 64u | 16u << 8 | 148u << 16;  // violet blue: R 64, G 16, B 148
constexpr uint32_t kWhite = 0xFFFFFFu;

struct TunnelState {
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    KeyScene* scene = nullptr;
    RenderContext* context = nullptr;
    Light ambient{};
    float speed = 1.0f;
    float fade_in = 1.0f;   // tint level, 1 = only the tint, falls 0.01 per tick
    float fade_out = 0.0f;  // white level, rises 0.01 per tick up to 1
    bool first_frame_done = false;
};
TunnelState g_tunnel;

void release_all(TunnelState& s) {
    key_scene_free(s.scene);
    render_context_free(s.context);
    s = TunnelState{};
}

// Every material must have its picture: the engine leaves out the faces of a material
// without one, and as nothing clears the frame they would show as holes.
bool textures_complete(const KeyScene* scene) {
    if (scene->texture_count < 1 || scene->mesh_count < 1) return false;
    for (int32_t i = 0; i < scene->texture_count; ++i) {
        if (!scene->textures[i] || !scene->textures[i]->picture) return false;
    }
    return true;
}

// Every depth entry to kFarDepth. The SSE2 build stores sixteen entries an iteration: a loop
// of one 16-byte store each (what std::fill_n becomes) runs at one iteration a cycle and
// takes about twice as long. The frame is whole rows of 320 entries, a multiple of 16.
void clear_depth(int32_t* depth) {
    static_assert(kWidth * kHeight % 16 == 0);
#if defined(__SSE2__)
    const __m128i far = _mm_set1_epi32(kFarDepth);
    for (int32_t i = 0; i < kWidth * kHeight; i += 16) {
        auto* p = reinterpret_cast<__m128i*>(depth + i);
        _mm_storeu_si128(p, far);
        _mm_storeu_si128(p + 1, far);
        _mm_storeu_si128(p + 2, far);
        _mm_storeu_si128(p + 3, far);
    }
#else
    std::fill_n(depth, kWidth * kHeight, kFarDepth);
#endif
}

// Pixels that no triangle reached this frame keep their depth clear: the last column and
// the last row, which the pipeline's clip planes keep half a pixel inside the view (and,
// as a guard, any pixel a rounding would leave open between two triangles). Nothing clears
// the frame, so such a pixel takes the colour of its left neighbour, or of the one above,
// preferring one drawn this frame; no stale picture survives anywhere.
[[gnu::always_inline]] inline void patch_pixel(Pixmap* frame, int32_t x, int32_t y) {
    const int32_t* depth = frame->depth;
    const int32_t at = frame->rows[y] + x;
    const int32_t left = x > 0 ? at - 1 : -1;
    const int32_t above = y > 0 ? frame->rows[y - 1] + x : -1;
    int32_t from = -1;
    if (left >= 0 && depth[left] != kFarDepth) {
        from = left;
    } else if (above >= 0 && depth[above] != kFarDepth) {
        from = above;
    } else {
        from = left >= 0 ? left : above;  // patched already (scan order)
    }
    if (from >= 0) frame->pixels[at] = frame->pixels[from];
}

// The pass over the frame in scan order, patch_pixel for each pixel whose depth is clear.
// Patching changes no depth, so the clear pixels of a stretch can be found before any of them
// is patched: the fast loops take sixteen (SSE2) or thirty-two (AVX2) pixels a step, pass
// over them when none is clear, and otherwise patch the clear ones from the lowest column
// up, the bits of a mask with one bit per pixel; 320 is a multiple of both.
void patch_uncovered_scalar(Pixmap* frame) {
    for (int32_t y = 0; y < kHeight; ++y) {
        const int32_t* d = frame->depth + frame->rows[y];
        for (int32_t x = 0; x < kWidth; ++x) {
            if (d[x] == kFarDepth) patch_pixel(frame, x, y);
        }
    }
}

[[gnu::always_inline]] inline void patch_mask(Pixmap* frame, int32_t x, int32_t y, uint32_t mask) {
    while (mask != 0) {
        patch_pixel(frame, x + __builtin_ctz(mask), y);
        mask &= mask - 1;
    }
}

#if defined(__SSE2__)
void patch_uncovered_sse2(Pixmap* frame) {
    static_assert(kWidth % 16 == 0);
    const __m128i far = _mm_set1_epi32(kFarDepth);
    for (int32_t y = 0; y < kHeight; ++y) {
        const int32_t* d = frame->depth + frame->rows[y];
        for (int32_t x = 0; x < kWidth; x += 16) {
            auto clear = [&](int32_t i) {
                return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x + i)),
                                       far);
            };
            auto bits = [](__m128i c, int shift) {
                return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(c))) << shift;
            };
            const __m128i c0 = clear(0), c1 = clear(4), c2 = clear(8), c3 = clear(12);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3))) == 0) {
                continue;
            }
            patch_mask(frame, x, y, bits(c0, 0) | bits(c1, 4) | bits(c2, 8) | bits(c3, 12));
        }
    }
}

[[gnu::target("avx2")]] void patch_uncovered_avx2(Pixmap* frame) {
    static_assert(kWidth % 32 == 0);
    const __m256i far = _mm256_set1_epi32(kFarDepth);
    for (int32_t y = 0; y < kHeight; ++y) {
        const int32_t* d = frame->depth + frame->rows[y];
        for (int32_t x = 0; x < kWidth; x += 32) {
            // Written out: gcc kept an array of the four results in memory.
            const __m256i c0 = _mm256_cmpeq_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x)), far);
            const __m256i c1 = _mm256_cmpeq_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x + 8)), far);
            const __m256i c2 = _mm256_cmpeq_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x + 16)), far);
            const __m256i c3 = _mm256_cmpeq_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x + 24)), far);
            const __m256i any = _mm256_or_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c2, c3));
            if (_mm256_testz_si256(any, any)) continue;
            const auto m0 = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(c0)));
            const auto m1 = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(c1)));
            const auto m2 = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(c2)));
            const auto m3 = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(c3)));
            patch_mask(frame, x, y, m0 | m1 << 8 | m2 << 16 | m3 << 24);
        }
    }
}
#endif

// The AVX2 loop where the processor has it (chosen once), else the SSE2 loop, else the
// one-pixel loop.
void patch_uncovered(Pixmap* frame) {
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    if (avx2) {
        patch_uncovered_avx2(frame);
    } else {
        patch_uncovered_sse2(frame);
    }
#else
    patch_uncovered_scalar(frame);
#endif
}

}  // namespace

int tunnel_init(SyncState* sync, Pixmap* frame) {
    TunnelState& s = g_tunnel;
    release_all(s);
    // The frame's depth buffer is cleared as one block of 320 x 240 entries every frame.
    if (!sync || !frame || !frame->pixels || !frame->depth || !frame->rows ||
        frame->width != kWidth || frame->height != kHeight) {
        return 0;
    }
    s.sync = sync;
    s.frame = frame;
    s.scene = key_scene_load("data/3dscene/finaljpg.ase", "data/3dscene/");
    if (!s.scene || !textures_complete(s.scene)) {
        release_all(s);
        return 0;
    }
    s.context = render_context_create(0, frame, kWidth, kHeight, 256);
    // The scene's triangles are unlit: the ambient light is there for the pipeline only.
    s.ambient.kind = LIGHT_AMBIENT;
    s.ambient.intensity = 255.0f;
    if (!s.context || !render_context_add_light(s.context, &s.ambient)) {
        release_all(s);
        return 0;
    }
    s.scene->time = kStartTime;
    return 1;
}

int tunnel_frame() {
    TunnelState& s = g_tunnel;
    if (!s.scene) return 0;
    const float delta = s.sync->frame_delta.load(std::memory_order_relaxed);
    if (!s.first_frame_done) {
        drawer_select(DRAWER_PERSPECTIVE);
        s.frame->flags |= PIXMAP_DEPTH;  // the depth buffer is in use from now on
        s.first_frame_done = true;
    }
    clear_depth(s.frame->depth);
    key_scene_evaluate(s.scene);
    key_scene_draw(s.scene, s.context);
    patch_uncovered(s.frame);

    // The clock moves by the speed before this frame's increase.
    s.scene->time += s.speed * delta;
    s.speed += 0.5f * delta;
    if (s.speed > kMaxSpeed) s.speed = kMaxSpeed;

    if (s.fade_in > 0.0f) {
        fade_blit(s.frame, 0, 0, s.frame, 0, 0, kTint, s.fade_in, kWidth, kHeight);
        s.fade_in -= 0.01f * delta;
    }
    const uint32_t order = s.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = s.sync->row.load(std::memory_order_relaxed);
    // The fade to white starts after row 100 of order 21 and holds in later orders: the
    // last frame is drawn in order 22.
    if (music_past(order, row, 21, 100)) {
        fade_blit(s.frame, 0, 0, s.frame, 0, 0, kWhite, s.fade_out, kWidth, kHeight);
        s.fade_out += 0.01f * delta;
        if (s.fade_out > 1.0f) s.fade_out = 1.0f;
    }
    return 0;
}

void tunnel_free() {
    release_all(g_tunnel);
}

float tunnel_scene_time() {
    return g_tunnel.scene ? g_tunnel.scene->time : 0.0f;
}

float tunnel_speed() {
    return g_tunnel.speed;
}

void tunnel_patch_uncovered(Pixmap* frame, int path) {
#if defined(__SSE2__)
    if (path == 1) {
        patch_uncovered_sse2(frame);
        return;
    }
    if (path == 2) {
        patch_uncovered(frame);
        return;
    }
#endif
    patch_uncovered_scalar(frame);
}
