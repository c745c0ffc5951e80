// parts/net: the 3d_net part and the net it shares with the magnet and the quben. A
// 42 x 32 grid of points waves in 3D, is turned and projected; the projected positions are
// the texture co-ordinates of the warped grid renderer, and the points' averaged normals
// pick a shade from an environment raster. The net grows row by row over whatever is on
// screen. From order 29 the net is drawn into a work pixmap that textures a 7 x 7 lattice
// over the hypervoxel's first image; the lattice folds into a sphere, spins and recedes.
// Owns the net texture, the environment raster, the work pixmap and the hypervoxel's
// background picture (loaded here, used there).
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/net_internal.h"
#include "parts/parts.h"
#include "render/render.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

constexpr float kPi = 3.14159265358979f;

// The net: 32 rows of 42 points; cells (and their grid records) cover rows 0..30 and
// columns 0..40, and 30 x 40 cells of 8 x 8 pixels are drawn.
constexpr int kColumns = 42;
constexpr int kRows = 32;
constexpr int kPoints = kColumns * kRows;
constexpr int kDrawColumns = 40;
constexpr float kMaxRows = 30.0f;

constexpr int kEnvSize = 128;  // environment raster, 128 x 128 shade rows 0..63

// Closing lattice: 8 x 8 points, 7 x 7 quads.
constexpr int kLattice = 8;
constexpr int kLatticePoints = kLattice * kLattice;

// Phase speeds in radians per tick.
constexpr float kSpeedA = kPi / 64.0f;
constexpr float kSpeedB = kPi / 256.0f;

struct NetState {
    bool ready = false;
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    const uint8_t* shade = nullptr;
    RenderContext* context = nullptr;
    Pixmap* work = nullptr;        // W: the net drawn for the lattice, 320 x 240
    Pixmap* background = nullptr;  // the hypervoxel's background, at least 320 x 240
    Pixmap* texture = nullptr;     // the net texture, 256 wide, at least 256 rows
    std::array<uint8_t, kEnvSize * kEnvSize> env{};  // shade rows 0..63 (byte >> 2)

    // Net points: base positions, phases (radians), transformed and projected points
    // (x, y are texture co-ordinates centred on 0, z the depth), normal sums and counts.
    std::array<Vector3, kPoints> base{};
    std::array<float, kPoints> phase_a{}, phase_b{};
    std::array<Vector3, kPoints> point{};
    std::array<Vector3, kPoints> normal_sum{};
    std::array<int32_t, kPoints> face_count{};
    std::array<GridPoint, kPoints> grid{};  // row-major, kColumns per row

    float tilt = 0.0f;               // a: x rotation, 2 pi / 5 * sin(psi)
    float gamma = 0.0f, psi = 0.0f;  // z rotation and the tilt's driver angle
    float rows = 0.0f;               // R: rows reached, 0..30
    // Lighting: environment look-up centre (E0 column, E1 row) and scales (L, M).
    float e0 = 64.0f, e1 = 64.0f, light_x = 48.0f, light_y = 48.0f;

    // Lattice: F morphs, F0 stays flat, S is the sphere, V the morph step per clock unit,
    // D the per-point delay clocks, G the rotated lattice that is drawn.
    std::array<Vector3, kLatticePoints> flat{}, flat0{}, sphere{}, step{}, drawn{};
    std::array<float, kLatticePoints> delay{};
    float alpha1 = 0.0f, alpha2 = 0.0f, alpha3 = 0.0f;
    float recede = 0.0f;  // Q, added to every lattice depth
    bool morph_done = false, any_moving = false;
    bool drawer_selected = false;
    float end_clock = 0.0f;   // E: ticks since the lattice began
    float part_clock = 0.0f;  // T: ticks since the part began
    Triangle lattice_tri{};
};

NetState& net() {
    static NetState s;
    return s;
}

float frame_delta(const NetState& s) {
    return s.sync->frame_delta.load(std::memory_order_relaxed);
}

// Environment index: truncation toward zero clamped to 0..127. The look-up is unbounded in
// principle (the lighting zooms while its scale shrinks); NaN (a degenerate face) reads 0.
int32_t env_index(float f) {
    if (!(f >= 0.0f)) return 0;
    if (f >= static_cast<float>(kEnvSize - 1)) return kEnvSize - 1;
    return static_cast<int32_t>(f);
}

void release(NetState& s) {
    pixmap_free(s.work);
    pixmap_free(s.background);
    pixmap_free(s.texture);
    s.work = s.background = s.texture = nullptr;
}

void build_net(NetState& s) {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const int k = r * kColumns + c;
            const float x = -128.0f + static_cast<float>(c) * 6.243902f;  // 256 / 41
            const float y = -128.0f + static_cast<float>(r) * 8.258064f;  // 256 / 31
            s.base[k] = {x, y, 0.0f};
            s.phase_a[k] = kPi * std::sin(std::sqrt(x * x + y * y) * kPi / 256.0f);
            s.phase_b[k] = kPi * std::cos(static_cast<float>(c) * kPi / 42.0f) *
                           std::sin(static_cast<float>(r) * kPi / 32.0f);
        }
    }
}

void build_lattice(NetState& s) {
    for (int r = 0; r < kLattice; ++r) {
        const float ring = static_cast<float>(r) * kPi / 7.0f;
        float radius = 128.0f * std::sin(ring);
        if (radius < 2.0f) radius = 0.0f;  // the poles close to a point
        const float y = -128.0f * std::cos(ring);
        for (int c = 0; c < kLattice; ++c) {
            const int k = r * kLattice + c;
            s.flat[k] = {-160.0f + 45.714287f * static_cast<float>(c),
                         -120.0f + 34.285713f * static_cast<float>(r), 0.0f};
            s.flat0[k] = s.flat[k];
            const float theta = -static_cast<float>(c) * 2.0f * kPi / 7.0f;
            s.sphere[k] = {radius * std::sin(theta) - 64.0f, y, radius * std::cos(theta)};
            vec3_sub(&s.step[k], &s.sphere[k], &s.flat0[k]);
            vec3_scale(&s.step[k], 1.0f / 127.0f, &s.step[k]);
            s.delay[k] = -32.0f + 4.0f * static_cast<float>(c);
        }
    }
    Triangle& t = s.lattice_tri;
    t = Triangle{};
    t.flags = TRI_CALLBACK | TRI_EDGE20 | TRI_EDGE12 | TRI_EDGE01 | TRI_TEXTURED;  // 0xB804
    t.colour = 0xFFFFFF;
    t.values_per_vertex = 5;
    t.fill = texture_fill_exact;
    t.texture[0] = s.work;
    t.texture_offset[0] = 0;
    t.texture_values = 6;
}

// Draws the lattice (while it has not receded past 320) and advances its morph, spin and
// recession.
void lattice_pass(NetState& s, float delta) {
    if (s.recede > 320.0f) return;
    if (!s.drawer_selected) {
        drawer_select(DRAWER_FLOAT_ZBUFFER);
        s.drawer_selected = true;
    }
    Matrix3 m;
    mat3_from_angles(&m, s.alpha1, s.alpha2, s.alpha3);
    vec3_transform_array(s.drawn.data(), s.flat.data(), kLatticePoints, &m);

    Triangle& t = s.lattice_tri;
    auto vertex = [&](int k, int r, int c, float u, float v) {
        t.v[k] = s.drawn[r * kLattice + c];
        t.v[k].z += s.recede;
        t.uv[2 * k] = u;
        t.uv[2 * k + 1] = v;
    };
    for (int r = 0; r < kLattice - 1; ++r) {
        for (int c = 0; c < kLattice - 1; ++c) {
            // Texture co-ordinates in pixels of W: 40-pixel columns from the left, rows
            // from 240 at the lattice's bottom row up to 30 at its top.
            const float u0 = 40.0f * static_cast<float>(c), u1 = u0 + 40.0f;
            const float v0 = 210.0f - 30.0f * static_cast<float>(r), v1 = v0 + 30.0f;
            vertex(0, r + 1, c, u0, v0);
            vertex(1, r, c + 1, u1, v1);
            vertex(2, r, c, u0, v1);
            render_triangle(s.context, &t);
            vertex(0, r, c + 1, u1, v1);
            vertex(1, r + 1, c, u0, v0);
            vertex(2, r + 1, c + 1, u1, v0);
            render_triangle(s.context, &t);
        }
    }

    if (!s.morph_done) {
        if (s.part_clock > 256.0f) {
            int moving = 0;
            for (int k = 0; k < kLatticePoints; ++k) {
                float& d = s.delay[k];
                if (d > 0.0f) {
                    Vector3 offset;
                    vec3_scale(&offset, d < 128.0f ? d : 128.0f, &s.step[k]);
                    vec3_add(&s.flat[k], &s.flat0[k], &offset);
                }
                d += delta;
                if (d < 128.0f) {
                    s.any_moving = true;
                    ++moving;
                }
            }
            if (s.any_moving && moving == 0) s.morph_done = true;
        }
        if (!s.morph_done) return;
    }
    s.alpha1 += 0.02454369260617026f * delta;
    s.alpha2 -= 0.01227184630308513f * delta;
    s.alpha3 += 0.01227184630308513f * delta;
    s.recede += delta;
}

}  // namespace

namespace {

// vec3_normalize of the count vectors (x[i], y[i], z[i]): each times 1 / sqrt((x x + y y)
// + z z). Four at a time with SSE2: sqrtps and divps round each lane as sqrtss and divss
// do, and the products and sums are the same operations in the same order.
void unit_row(float* x, float* y, float* z, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f);
    for (; i + 4 <= count; i += 4) {
        const __m128 vx = _mm_loadu_ps(x + i), vy = _mm_loadu_ps(y + i), vz = _mm_loadu_ps(z + i);
        const __m128 squares =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz));
        const __m128 inv = _mm_div_ps(one, _mm_sqrt_ps(squares));
        _mm_storeu_ps(x + i, _mm_mul_ps(inv, vx));
        _mm_storeu_ps(y + i, _mm_mul_ps(inv, vy));
        _mm_storeu_ps(z + i, _mm_mul_ps(inv, vz));
    }
#endif
    for (; i < count; ++i) {
        Vector3 n{x[i], y[i], z[i]};
        vec3_normalize(&n, &n);
        x[i] = n.x;
        y[i] = n.y;
        z[i] = n.z;
    }
}

}  // namespace

void net_pass(Pixmap* target) {
    NetState& s = net();
    if (!s.ready || !target || !target->pixels || target->width < 320 || target->height < 240)
        return;
    const float delta = frame_delta(s);

    // 1-2. Turn the flat net, wave it and project it; advance the phases.
    Matrix3 m;
    mat3_from_angles(&m, s.tilt, 0.0f, s.gamma);
    vec3_transform_array(s.point.data(), s.base.data(), kPoints, &m);
    for (int k = 0; k < kPoints; ++k) {
        Vector3& p = s.point[k];
        const float a = s.phase_a[k], b = s.phase_b[k];
        const float z0 = 800.0f + 42.0f * std::cos(a);
        p.x += std::sin(a) * (64.0f + 32.0f * std::cos(b));
        p.y += 32.0f * std::sin(b);
        // The depth stays above 577 (|rotated z| <= 182), so 400 - z never reaches 0.
        p.z += z0;
        const float f = 400.0f / (400.0f - p.z);
        p.x *= f;
        p.y *= f;
        s.phase_a[k] = a + kSpeedA * delta;
        s.phase_b[k] = b + kSpeedB * delta;
        s.normal_sum[k] = {0.0f, 0.0f, 0.0f};
        s.face_count[k] = 0;
    }

    // 3. Grid records (texture co-ordinates truncated toward zero) and face normals.
    const bool lit = s.light_x > 1.0f;
    for (int r = 0; r < kRows - 1; ++r) {
        // A row's face normals: the cross products, then their normalisation for the whole
        // row at once (unit_row), then the sums at the corners in the order of the faces.
        std::array<float, kColumns> nx{}, ny{}, nz{};
        for (int c = 0; c < kColumns - 1; ++c) {
            const int k = r * kColumns + c;
            s.grid[k].u = static_cast<int32_t>(s.point[k].x);
            s.grid[k].v = static_cast<int32_t>(s.point[k].y);
            if (!lit) continue;
            Vector3 down, right, n;
            vec3_sub(&down, &s.point[k + kColumns], &s.point[k]);
            vec3_sub(&right, &s.point[k + 1], &s.point[k]);
            vec3_cross(&n, &down, &right);
            nx[c] = n.x;
            ny[c] = n.y;
            nz[c] = n.z;
        }
        if (!lit) continue;
        unit_row(nx.data(), ny.data(), nz.data(), kColumns - 1);
        for (int c = 0; c < kColumns - 1; ++c) {
            const int k = r * kColumns + c;
            const Vector3 n{nx[c], ny[c], nz[c]};
            for (int corner : {k, k + 1, k + kColumns, k + kColumns + 1}) {
                vec3_add(&s.normal_sum[corner], &s.normal_sum[corner], &n);
                ++s.face_count[corner];
            }
        }
    }

    // 4. Shade from the environment raster by the averaged (not renormalised) normal.
    if (lit) {
        for (int r = 0; r < kRows - 1; ++r) {
            for (int c = 0; c < kColumns - 1; ++c) {
                const int k = r * kColumns + c;
                const float inv = 1.0f / static_cast<float>(s.face_count[k]);  // >= 1 face
                const float nx = s.normal_sum[k].x * inv, ny = s.normal_sum[k].y * inv;
                const int32_t row = env_index(s.light_y * ny + s.e1);
                const int32_t column = env_index(s.light_x * nx + s.e0);
                s.grid[k].shade = s.env[row * kEnvSize + column];
            }
        }
    }

    // 5. Draw the rows reached: row r once R >= r + 1, so nothing below R = 1.
    const int mode = lit ? 3 : 2;
    const int rows = static_cast<int>(s.rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kDrawColumns; ++c) {
            const int k = r * kColumns + c;
            grid_cell(8 * c, 8 * r, target, s.texture, mode, s.grid[k], s.grid[k + 1],
                      s.grid[k + kColumns], s.grid[k + kColumns + 1], s.shade);
        }
    }
    s.rows = std::fmin(s.rows + 0.1f * delta, kMaxRows);

    // 6. Late in order 28 the lighting zooms to one point and then switches off for good.
    const uint32_t order = s.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = s.sync->row.load(std::memory_order_relaxed);
    if (order > 27 && row > 80 && lit) {
        s.e0 += 0.5625f * delta;
        s.e1 += 0.109375f * delta;
        s.light_x -= 0.75f * delta;
        s.light_y -= 0.75f * delta;
    }

    // 7. The tilt swings by 2 pi / 5 either way; the net turns about z.
    s.tilt = 1.2566370614359172f * std::sin(s.psi);
    s.gamma += 0.02454369260617026f * delta;
    s.psi += 0.01227184630308513f * delta;
}

Pixmap* net_background() {
    NetState& s = net();
    return s.ready ? s.background : nullptr;
}

int net_init(SyncState* sync, Pixmap* frame, uint8_t* shade, RenderContext* context) {
    NetState& s = net();
    release(s);
    s = NetState{};
    if (!sync || !frame || !shade || !context) return 0;
    s.sync = sync;
    s.frame = frame;
    s.shade = shade;
    s.context = context;

    s.work = pixmap_create(320, 240, PIXMAP_CLEAR);
    if (!s.work) {
        std::printf("%s\n", pixmap_error_text());
        return 0;
    }
    s.background = jpeg_load("data/hvoxel/bgpic.jpg");
    s.texture = pcx_load("data/netnet/envmap.pcx");
    // The background is read by co-ordinates over 320 x 240; the texture by the grid
    // renderer as rows of exactly 256 pixels with both co-ordinates masked to 0..255.
    if (!s.background || s.background->width < 320 || s.background->height < 240 || !s.texture ||
        s.texture->width != 256 || s.texture->height < 256) {
        release(s);
        return 0;
    }
    // The environment raster is read without its header: exactly 128 x 128 bytes.
    if (scx_read_raw("data/netnet/env.scx", s.env.data(), kEnvSize * kEnvSize) !=
        kEnvSize * kEnvSize) {
        release(s);
        return 0;
    }
    for (uint8_t& b : s.env) b = static_cast<uint8_t>(b >> 2);

    build_net(s);
    build_lattice(s);
    s.ready = true;
    return 1;
}

int net_frame() {
    NetState& s = net();
    if (!s.ready) return 0;
    const float delta = frame_delta(s);
    if (s.sync->order.load(std::memory_order_relaxed) < 29) {
        net_pass(s.frame);
    } else {
        net_pass(s.work);
        if (Pixmap* first = hypervoxel_first_image())
            pixmap_blit(s.frame, 0, 0, first, 0, 0, 320, 240);
        lattice_pass(s, delta);
        if (s.end_clock > 512.0f) return 0;
        s.end_clock += delta;
    }
    s.part_clock += delta;
    return 1;
}
