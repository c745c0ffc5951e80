// parts/magnet: the magnet part. A rusty tiling texture is swirled by four rotating
// magnets: at every point of a 41 x 31 grid the sum of inverse distances to the magnets is
// a potential whose cosine and sine push the texture co-ordinates and whose size sets the
// shade, drawn by the warped grid renderer in shaded mode while the texture scrolls. A
// wire cube of additive hatch lines turns over it. The magnets jump once per 32 rows; after
// five jumps (or from order 24) the field strength grows until it tears, the screen goes
// black, the net begins to grow on it and the cube flies off. Owns the rust texture and the
// spiky object (loaded and prepared, never drawn).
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

constexpr float kPi = 3.14159265358979f;

// Field grid: 31 rows of 41 sample points (row stride 42); 30 x 40 cells are drawn.
constexpr int kGridColumns = 41;
constexpr int kGridRows = 31;
constexpr int kStride = 42;

// Distance floor of the potential: a sample on a magnet reads as 1/256 away (each magnet
// then adds at most 256), so the potential and everything derived from it stay finite.
constexpr float kMinDistanceSquared = 1.0f / 65536.0f;

struct MagnetState {
    bool ready = false;
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    const uint8_t* shade = nullptr;
    Pixmap* rust = nullptr;  // 256 wide, at least 256 rows
    MeshObject* spikey = nullptr;
    Triangle spikey_tri{};  // prepared with the rust texture; nothing draws it

    // Magnets in model space and their rotation angles and rates (radians, per tick / 4).
    std::array<Vector3, 4> magnets{{{-64, 64, 0}, {64, 64, 0}, {64, -64, 0}, {-64, -64, 0}}};
    float theta[3] = {0.0f, 0.0f, 0.0f};
    float rate[3] = {0.0f, 0.0f, kPi / 64.0f};

    float countdown = 512.0f;  // W, ticks
    float strength = 64.0f;    // K
    float flash = 64.0f;       // F, added to the shade, decays to 0
    float brightness = 0.0f;   // B, of the hatch lines, 0..128
    int jumps = 0;
    bool jump_latch = false;
    uint8_t scroll = 0;  // s: the texture moves 8 texels per frame
    std::array<GridPoint, kStride * kGridRows> grid{};

    // Cube: model vertices, angles, depth and its speed, vertical screen offset.
    std::array<Vector3, 8> cube{{{-80, 80, 80},
                                 {80, 80, 80},
                                 {-80, -80, 80},
                                 {80, -80, 80},
                                 {-80, 80, -80},
                                 {80, 80, -80},
                                 {-80, -80, -80},
                                 {80, -80, -80}}};
    float c1 = 0.0f, c2 = 0.0f;
    float depth = 600.0f, speed = 0.1f;
    float y_offset = 0.0f;

    bool field_over = false;
    bool cube_gone = false;
    float clock = 0.0f;  // T, ticks
};

MagnetState& magnet() {
    static MagnetState s;
    return s;
}

// Float to int for values already kept in a small range, truncated toward zero.
inline int32_t trunc_small(float f) {
    return static_cast<int32_t>(f);
}

void release(MagnetState& s) {
    pixmap_free(s.rust);
    mesh_object_free(s.spikey);
    s.rust = nullptr;
    s.spikey = nullptr;
}

void field_step(MagnetState& s, float delta, uint32_t order, uint32_t row) {
    // 1. Once the field is strong enough it tears: black screen, the net takes over.
    if (s.strength > 164.0f) {
        pixmap_fill(s.frame, 0, 0, s.frame->width, s.frame->height, 0);
        net_pass(s.frame);
        s.field_over = true;
        return;
    }
    // 2. The countdown speeds up the x and y rotations by a fixed step per frame.
    if (s.countdown < 256.0f && s.rate[0] < kPi / 128.0f) s.rate[0] += 0.0001917476f;
    if (s.countdown < 128.0f && s.rate[1] > -kPi / 128.0f) s.rate[1] -= 0.0003834952f;
    if (s.countdown > 0.0f) s.countdown -= delta;
    // 3. After the countdown the cube lights up and the magnets jump at the start of each
    // 32-row block (rows 0..6 of it), once per block.
    if (s.countdown < 16.0f) {
        s.brightness = std::min(s.brightness + 0.25f * delta, 128.0f);
        if (!s.jump_latch && (row & 31) < 7) {
            s.theta[0] -= kPi / 8.0f;
            s.theta[1] -= 0.5249658742291038f;
            s.theta[2] += 0.41541721039203877f;
            ++s.jumps;
            s.jump_latch = true;
        }
        if (s.jump_latch && (row & 31) > 7) s.jump_latch = false;
    }
    // 4. The field strength grows after the fifth jump or from order 24.
    if (s.jumps > 4 || order > 23) s.strength += 0.25f * delta;
    // 5. Turn the magnets.
    Matrix3 m;
    mat3_from_angles(&m, s.theta[0], s.theta[1], s.theta[2]);
    Vector3 turned[4];
    vec3_transform_array(turned, s.magnets.data(), 4, &m);
    // 6. The field grid: 41 x 31 points over -100..100 by -100..80 field units.
    for (int j = 0; j < kGridRows; ++j) {
        const float y = -100.0f + 6.0f * static_cast<float>(j);
        for (int i = 0; i < kGridColumns; ++i) {
            const float x = -100.0f + 5.0f * static_cast<float>(i);
            magnet_field_point(x, y, turned, s.strength, s.flash, s.scroll, i, j,
                               &s.grid[j * kStride + i]);
        }
    }
    // 7-8. Scroll and draw.
    s.scroll = static_cast<uint8_t>(s.scroll + 1);
    for (int j = 0; j < kGridRows - 1; ++j) {
        for (int i = 0; i < kGridColumns - 1; ++i) {
            const int k = j * kStride + i;
            grid_cell(8 * i, 8 * j, s.frame, s.rust, 3, s.grid[k], s.grid[k + 1],
                      s.grid[k + kStride], s.grid[k + kStride + 1], s.shade);
        }
    }
    // 9. Rotation rates are per 4 ticks; the flash fades at 0.5 per tick.
    for (int k = 0; k < 3; ++k) s.theta[k] += s.rate[k] * delta * 0.25f;
    s.flash = std::max(s.flash - 0.5f * delta, 0.0f);
}

// Adds b to bytes 0-2 of the pixel at (trunc x, trunc y), saturating at 255, for points
// strictly inside the pixmap (0 < x < width, 0 < y < height).
inline void add_point(Pixmap* p, float x, float y, uint32_t b) {
    if (!(x > 0.0f && y > 0.0f && x < static_cast<float>(p->width) &&
          y < static_cast<float>(p->height)))
        return;
    uint32_t& px = p->pixels[p->rows[static_cast<int32_t>(y)] + static_cast<int32_t>(x)];
    uint32_t out = px & 0xFF000000u;
    for (int k = 0; k < 24; k += 8) {
        const uint32_t sum = ((px >> k) & 255u) + b;
        out |= (sum > 255u ? 255u : sum) << k;
    }
    px = out;
}

// Additive line: n = max(|dx|, |dy|) steps of (dx / n, dy / n) from (x0, y0), the end
// point excluded; a line shorter than one pixel plots its start point.
void add_line(Pixmap* p, float x0, float y0, float x1, float y1, uint32_t b) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float n = std::max(std::fabs(dx), std::fabs(dy));
    if (!(n >= 1.0f)) {
        add_point(p, x0, y0, b);
        return;
    }
    const float sx = dx / n, sy = dy / n;
    const int steps = static_cast<int>(n);  // the projected cube stays within a few thousand px
    float x = x0, y = y0;
    for (int k = 0; k < steps; ++k) {
        add_point(p, x, y, b);
        x += sx;
        y += sy;
    }
}

// n + 1 lines from the edge p0-p1 to the edge p2-p3.
void hatch(Pixmap* p, const Vector3* v, int p0, int p1, int p2, int p3, int n, uint32_t b) {
    for (int i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        add_line(p, v[p0].x + (v[p1].x - v[p0].x) * t, v[p0].y + (v[p1].y - v[p0].y) * t,
                 v[p2].x + (v[p3].x - v[p2].x) * t, v[p2].y + (v[p3].y - v[p2].y) * t, b);
    }
}

void cube_step(MagnetState& s, float delta) {
    Matrix3 m;
    mat3_from_angles(&m, s.c1, s.c2, 0.0f);
    Vector3 v[8];
    vec3_transform_array(v, s.cube.data(), 8, &m);
    if (s.field_over) {
        if (s.depth < 800.0f) {
            s.depth += s.speed * delta;
            if (s.speed < 10.0f) s.speed += 0.1f * delta;
        }
        if (s.depth > 700.0f) {
            s.y_offset -= delta;
            if (s.y_offset < -200.0f) s.cube_gone = true;
        }
    }
    // The rotated depth stays within +-139 and the depth offset at 600 or more, so
    // 400 - (z + depth) is at most -61: the projection never divides by zero.
    for (Vector3& p : v) {
        const float f = 400.0f / (400.0f - (p.z + s.depth));
        p.x = p.x * f + 160.0f;
        p.y = p.y * f + s.y_offset + 120.0f;
    }
    struct FaceHatch {
        int cull[3];
        int first[4];
        int second[4];
    };
    static constexpr FaceHatch kFaces[6] = {
        {{0, 1, 2}, {0, 1, 2, 3}, {0, 2, 1, 3}}, {{5, 6, 7}, {4, 5, 6, 7}, {4, 6, 5, 7}},
        {{5, 1, 0}, {0, 1, 4, 5}, {0, 4, 1, 5}}, {{2, 3, 7}, {2, 3, 6, 7}, {2, 6, 3, 7}},
        {{4, 0, 2}, {4, 0, 6, 2}, {4, 6, 0, 2}}, {{1, 5, 7}, {1, 5, 3, 7}, {1, 3, 5, 7}},
    };
    const int n = s.field_over ? 8 : 16;
    const uint32_t b = static_cast<uint32_t>(s.brightness);  // 0..128
    for (const FaceHatch& f : kFaces) {
        if (!s.field_over) {
            const Vector3 &a = v[f.cull[0]], &bb = v[f.cull[1]], &c = v[f.cull[2]];
            const float cross = (a.x - bb.x) * (c.y - bb.y) - (c.x - bb.x) * (a.y - bb.y);
            if (!(cross > 0.0f)) continue;
        }
        hatch(s.frame, v, f.first[0], f.first[1], f.first[2], f.first[3], n, b);
        hatch(s.frame, v, f.second[0], f.second[1], f.second[2], f.second[3], n, b);
    }
    s.c1 -= 0.00734017f * delta;
    s.c2 += 0.008181231f * delta;
}

}  // namespace

void magnet_field_point(float x, float y, const Vector3 magnets[4], float strength, float flash,
                        int scroll, int column, int row, GridPoint* out) {
    float potential = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const float dx = magnets[k].x - x, dy = magnets[k].y - y;
        potential += 1.0f / std::sqrt(std::max(dx * dx + dy * dy, kMinDistanceSquared));
    }
    // phi <= 4 * 256 * K: finite, and its products below fit 32-bit integers.
    const float phi = potential * strength;
    out->u = 8 * (scroll + column) + trunc_small(128.0f * std::cos(phi));
    out->v = 8 * row + trunc_small(256.0f * std::sin(phi));
    const int32_t e = trunc_small(std::clamp(12.0f * phi, 0.0f, 63.0f));
    out->shade = std::min(63 - e + trunc_small(flash), 63);
}

int magnet_jump_count() {
    return magnet().jumps;
}
int magnet_field_over() {
    return magnet().field_over ? 1 : 0;
}

int magnet_init(SyncState* sync, Pixmap* frame, uint8_t* shade, RenderContext* context) {
    MagnetState& s = magnet();
    release(s);
    s = MagnetState{};
    (void)context;  // the part draws its lines itself
    if (!sync || !frame || !shade) return 0;
    s.sync = sync;
    s.frame = frame;
    s.shade = shade;
    // The grid renderer reads rows of exactly 256 pixels, both co-ordinates masked to 0..255.
    s.rust = pcx_load("data/magnet/rost.pcx");
    if (!s.rust || s.rust->width != 256 || s.rust->height < 256) {
        release(s);
        return 0;
    }
    s.spikey = mesh_object_create();
    if (!s.spikey || !lwo_load("data/magnet/spikey.lwo", "data/magnet/", s.spikey) ||
        !s.spikey->mesh || !mesh_compute_normals(s.spikey->mesh)) {
        release(s);
        return 0;
    }
    Triangle& t = s.spikey_tri;
    t.flags = TRI_TEXTURED;
    t.values_per_vertex = 5;
    t.texture[0] = s.rust;
    t.texture_offset[0] = 0;
    const float uv[6] = {0.0f, 0.0f, 255.0f, 0.0f, 0.0f, 255.0f};
    for (int k = 0; k < 6; ++k) t.uv[k] = uv[k];
    t.texture_values = 6;
    s.ready = true;
    return 1;
}

int magnet_frame() {
    MagnetState& s = magnet();
    if (!s.ready) return 0;
    const float delta = s.sync->frame_delta.load(std::memory_order_relaxed);
    const uint32_t order = s.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = s.sync->row.load(std::memory_order_relaxed);
    s.clock += delta;
    field_step(s, delta, order, row);
    cube_step(s, delta);
    return (s.cube_gone || s.clock >= 2048.0f) ? 0 : 1;
}
