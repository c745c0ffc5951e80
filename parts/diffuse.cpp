// diffuse: the diffuse cube. A cube of 16 x 16 x 16 additive flares over a calm
// background; each flare's size is the density of a metaball field of four wandering balls
// at its lattice point, so glowing blobs drift through a cloud of light while the cube
// turns and snaps by pi/8 at the start of every 16-row block. It owns its flare and its
// background for the whole run and hands the background to the lobj part, which keeps
// drawing over it; it draws only into the frame pixmap handed to its init.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "render/render.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int kSide = 16;  // lattice points per cube edge; also the interpolation divisor
constexpr int kVoxels = kSide * kSide * kSide;
constexpr float kPi = 3.14159265358979f;

// Densities are 128 / distance summed over the balls and limited to 128, so a lattice
// point at a ball centre (distance 0, infinite density) draws the largest flare.
constexpr float kDensityLimit = 128.0f;

struct Ball {
    float angle[3];  // radians
    float speed[3];  // radians per tick before the per-axis factors 0.35, 0.12, 0.25
    Vector3 position;
};

struct DiffuseState {
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    Pixmap* flare = nullptr;       // any size; drawn scaled
    Pixmap* background = nullptr;  // exactly 320 x 240
    // Cube angles (radians) and the depth clock tau (radians); snap latch.
    float a1 = 0, a2 = 0, a3 = 0, tau = 0;
    bool snapped = false;
    Ball balls[4] = {
        {{0, 0, 0}, {kPi / 32, kPi / 64, kPi / 128}, {0, 0, 0}},
        {{0, 0, 0}, {kPi / 64, -kPi / 128, kPi / 128}, {0, 0, 0}},
        {{0, 0, 0}, {-kPi / 128, kPi / 32, -kPi / 256}, {0, 0, 0}},
        {{0, 0, 0}, {kPi / 128, -kPi / 64, -kPi / 64}, {0, 0, 0}},
    };
    uint8_t volume[kVoxels] = {};
    Vector3 lattice[kVoxels] = {};
    bool ready = false;
};
DiffuseState g_diffuse;

// Model corners: 0-3 the face at z = -64, 4-7 the face at z = +64, corner k + 4 behind k.
constexpr Vector3 kCorners[8] = {{-64, -64, -64}, {64, -64, -64}, {64, 64, -64}, {-64, 64, -64},
                                 {-64, -64, 64},  {64, -64, 64},  {64, 64, 64},  {-64, 64, 64}};

void release_all(DiffuseState& s) {
    pixmap_free(s.flare);
    pixmap_free(s.background);
    s = DiffuseState{};
}

bool frame_usable(const Pixmap* frame) {
    return frame && frame->pixels && frame->rows && frame->width == kWidth &&
           frame->height == kHeight;
}

// The field of the balls' current positions on the lattice x = -32 + 8c, y = -32 + 8r,
// z = -64 + 8l, truncated to bytes 0..128; then the balls move on (so a frame draws the
// positions computed in the frame before, and the first frame has every ball at the origin).
void volume_step(DiffuseState& s, float delta) {
    for (int l = 0; l < kSide; ++l) {
        const float z = -64.0f + 8.0f * l;
        for (int r = 0; r < kSide; ++r) {
            const float y = -32.0f + 8.0f * r;
            uint8_t* out = s.volume + 256 * l + 16 * r;
            for (int c = 0; c < kSide; ++c) {
                const float x = -32.0f + 8.0f * c;
                float e = 0.0f;
                for (const Ball& b : s.balls) {
                    const float dx = x - b.position.x, dy = y - b.position.y, dz = z - b.position.z;
                    // 128 / 0 is +inf, which the limit below turns into 128.
                    e += 128.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
                }
                if (!(e <= kDensityLimit)) e = kDensityLimit;
                out[c] = static_cast<uint8_t>(e);
            }
        }
    }
    for (Ball& b : s.balls) {
        b.position = {32.0f * std::sin(b.angle[0]), 32.0f * std::cos(b.angle[1]),
                      32.0f * std::sin(b.angle[2])};
        b.angle[0] += b.speed[0] * delta * 0.35f;
        b.angle[1] += b.speed[1] * delta * 0.12f;
        b.angle[2] += b.speed[2] * delta * 0.25f;
    }
}

// Screen x, y (pixels) and camera z of a point interpolated from a and b by t.
inline Vector3 lerp(const Vector3& a, const Vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Screen position for add_flare: far-off or non-finite values become a position it
// rejects instead of an undefined conversion.
inline int screen_int(float v) {
    if (!(v > -1.0e6f && v < 1.0e6f)) return -1000000;
    return static_cast<int>(v);
}

void cube_step(DiffuseState& s, float delta, uint32_t row) {
    // 1. Corners rotated by (a3, a2, a1) and projected: f = 400 / (400 - (z + z0)) with the
    // depth z0 = 600 +- 50; |z| <= 64 * sqrt(3) keeps the denominator below -39, so f is
    // finite (and negative: the picture is turned by half a turn, as the show has it).
    Matrix3 m;
    mat3_from_angles(&m, s.a3, s.a2, s.a1);
    const float z0 = 600.0f + 50.0f * std::sin(s.tau);
    Vector3 corner[8];
    for (int k = 0; k < 8; ++k) {
        Vector3 v;
        vec3_transform(&v, &kCorners[k], &m);
        const float f = 400.0f / (400.0f - (v.z + z0));
        corner[k] = {v.x * f + 160.0f, v.y * f + 120.0f, v.z};
    }

    // 2. Slow turn, and the snap by pi/8 in rows 0-5 of each 16-row block (re-armed once
    // row & 8 is set).
    s.tau += 0.006135923151542565f * delta;
    s.a1 += 0.0015339807878856412f * delta;
    s.a2 += 0.0030679615757712823f * delta;
    s.a3 -= 0.0015339807878856412f * delta;
    if (!s.snapped && (row & 15) < 6) {
        s.a1 -= kPi / 8;
        s.a2 -= kPi / 8;
        s.a3 += kPi / 8;
        s.snapped = true;
    }
    if (s.snapped && (row & 8) != 0) s.snapped = false;

    // 3. The lattice, interpolated in screen space between the projected corners with
    // factors 0, 1/16, ..., 15/16 on each axis: the far faces (factor 1) are never drawn.
    // A flare's drawn size is trunc(voxel - z / 8): nearer points draw larger.
    for (int l = 0; l < kSide; ++l) {
        const float tl = static_cast<float>(l) / kSide;
        Vector3 layer[4];
        for (int k = 0; k < 4; ++k) layer[k] = lerp(corner[k], corner[k + 4], tl);
        for (int r = 0; r < kSide; ++r) {
            const float tr = static_cast<float>(r) / kSide;
            const Vector3 left = lerp(layer[3], layer[0], tr);
            const Vector3 right = lerp(layer[2], layer[1], tr);
            const int base = 256 * l + 16 * r;
            for (int c = 0; c < kSide; ++c) {
                const Vector3 p = lerp(left, right, static_cast<float>(c) / kSide);
                s.lattice[base + c] = p;
                add_flare(screen_int(p.x), screen_int(p.y), s.frame, s.flare, p.z,
                          static_cast<float>(s.volume[base + c]));
            }
        }
    }
}

}  // namespace

int diffuse_init(SyncState* sync, DisplayDriver* /*driver: not used*/, Pixmap* frame,
                 uint8_t* /*shade: not used*/) {
    DiffuseState& s = g_diffuse;
    release_all(s);
    if (!sync || !frame_usable(frame)) return 0;
    s.sync = sync;
    s.frame = frame;
    s.flare = gif_load("data/seqzoom/flares/flare3.gif");
    s.background = pcx_load("data/diffuse/bgpic.pcx");
    // The background is copied as one 320 x 240 block here and in the lobj part.
    if (!s.flare || !s.background || s.background->width != kWidth ||
        s.background->height != kHeight) {
        release_all(s);
        return 0;
    }
    s.ready = true;
    return 1;
}

int diffuse_frame() {
    DiffuseState& s = g_diffuse;
    if (!s.ready) return 0;
    const float delta = s.sync->frame_delta.load(std::memory_order_relaxed);
    const uint32_t order = s.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = s.sync->row.load(std::memory_order_relaxed);
    std::memcpy(s.frame->pixels, s.background->pixels, sizeof(uint32_t) * kWidth * kHeight);
    volume_step(s, delta);
    cube_step(s, delta, row);
    return order < 37 ? 1 : 0;
}

Pixmap* diffuse_background() {
    return g_diffuse.ready ? g_diffuse.background : nullptr;
}

const uint8_t* diffuse_volume() {
    return g_diffuse.volume;
}

const Vector3* diffuse_lattice() {
    return g_diffuse.lattice;
}
