// intro: the three phases after the galaxy opening. Phase 0 lights the getmet picture up
// through a growing 8-bit light map; phase 1 cuts it into 10 x 8 textured tiles that fly
// apart, spin and swing in depth over the ringbild background with its four pulsing lamps;
// phase 2 zooms the product logo out to full screen, adds it onto the background and fades
// it away while a wire torus turns in additive lines and the frame gets a radial blur pulse
// every 16 music rows. Draws into the render context's target (the frame pixmap). Owns its
// pictures, tables and the torus; intro_free releases the pictures the later parts do not
// need (ringbild stays: the seqzoomer zooms out of it).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "render/render.h"
#include "vfs/vfs.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kW = 320, kH = 240;
constexpr int kPixels = kW * kH;
constexpr int kTileColumns = 10, kTileRows = 8;
constexpr int kTiles = kTileColumns * kTileRows;
constexpr int kLampSize = 16;  // only the top-left 16 x 16 of a lamp picture is used

struct Tile {
    Vector3 corners[4];  // transformed this frame
    Vector3 position;    // model-space centre (z = 0)
    Vector3 start;       // position at t = 0
    Vector3 velocity;    // per clock unit, reached position at t = 32
    float t;             // own clock, starts at -2 * index
    float angles[3];     // own rotation, t * speeds while 0 < t < 64
    Triangle a, b;       // corners (0, 1, 2) and (1, 3, 2)
};

struct Lamp {
    int x, y;
    int counter;  // 0..255, phase of the pulse, -8 per frame
};

struct Intro {
    SyncState* sync = nullptr;
    DisplayDriver* driver = nullptr;  // kept, not used
    RenderContext* context = nullptr;
    Pixmap* frame = nullptr;   // the context's target, 320 x 240
    uint8_t* shade = nullptr;  // 64 rows of 256; rows 0..31 darken

    Pixmap* pickle = nullptr;  // loaded and freed, not drawn
    Pixmap* lamps[4] = {};
    Pixmap* getmet = nullptr;    // 320 x 240
    Pixmap* bgtext = nullptr;    // loaded and freed, not drawn
    Pixmap* ringbild = nullptr;  // 320 x 240, never freed
    Pixmap* logo = nullptr;      // 320 x 240, red byte 0 = transparent
    MeshObject* torus = nullptr;

    // Light maps, 76 800 bytes each: C the map, C' = 255 - C, Z zeros, L the current map.
    uint8_t* map = nullptr;
    uint8_t* map_inverse = nullptr;
    uint8_t* zeros = nullptr;
    uint8_t* light = nullptr;
    uint8_t reveal[256];        // R[i] = trunc(255 - 255 * 0.9^max(i - 128, 0))
    uint8_t product[128][256];  // P[a][v] = trunc(a * v / 128)
    float depth_curve[512];     // D[i] = 400 sin(i * 0.008283496254582462)

    Tile tiles[kTiles];
    Lamp lamp_state[4] = {{26, 218, 255}, {41, 218, 196}, {56, 218, 128}, {61, 113, 64}};

    // Logo rectangle in logo pixels: start + T * step while T < 128.
    float rect[4] = {163, 85, 165, 87};
    float rect_start[4] = {163, 85, 165, 87};
    float rect_step[4] = {};

    Triangle torus_triangle;  // one record draws every face through the edge callback

    float global_angles[3] = {kPi, 0.0f, 0.0f};
    float global_speeds[3] = {0.0f, 0.0f, -2.0f * kPi / 1000.0f};  // per tick
    float x_offset = 0.0f;                                         // + 0.064453125 per tick
    float time = 0.0f;                                             // phase 1 clock, ticks
    float previous_delta = 0.0f;  // phase 1 moves by the delta of the frame before
    float depth = 0.0f;           // D[trunc(time)]
    float logo_clock = 0.0f;      // T, ticks of phase 2
    float fade_threshold = 0.0f;  // h, subtracted from the logo's red byte
    int line_brightness = 255;    // b, added by the torus lines
    float torus_angle = 0.0f;     // theta, radians
    float blur = 0.01f;           // radial blur strength
    bool blur_active = false;
    bool logo_finished = false;
    int sub_step = 0;        // phase 0: 0 reveal, 1 to full light, 2 hold, 3 wait for order 6
    int frame_counter = 64;  // phase 0 frames, 0..127 within a sub-step
    bool first_call = true;
    bool tiles_drawer_selected = false;
    bool torus_drawer_selected = false;
};
Intro g;

uint32_t add_clamped(uint32_t pixel, int add) {
    uint32_t out = pixel & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int v = static_cast<int>((pixel >> shift) & 255) + add;
        out |= static_cast<uint32_t>(v > 255 ? 255 : v) << shift;
    }
    return out;
}

// Edge callback of the torus faces: the three projected edges as additive lines of the
// current line brightness. A line of n = max(|dx|, |dy|) steps plots each step's
// position when it lies strictly inside the target.
void torus_edges(Triangle* t, Pixmap* target) {
    const int b = g.line_brightness;
    if (!target || !target->pixels || b <= 0) return;
    const float w = static_cast<float>(target->width), h = static_cast<float>(target->height);
    for (int e = 0; e < 3; ++e) {
        const Vector3& p = t->v[e];
        const Vector3& q = t->v[(e + 1) % 3];
        const float dx = q.x - p.x, dy = q.y - p.y;
        const float span = std::fabs(dx) > std::fabs(dy) ? std::fabs(dx) : std::fabs(dy);
        if (!(span >= 1.0f) || !(span < 65536.0f)) continue;  // also rejects NaN
        const int n = static_cast<int>(span);
        const float sx = dx / n, sy = dy / n;
        float x = p.x, y = p.y;
        for (int i = 0; i < n; ++i, x += sx, y += sy) {
            if (x > 0.0f && x < w && y > 0.0f && y < h) {
                uint32_t& px =
                    target->pixels[static_cast<int>(y) * target->width + static_cast<int>(x)];
                px = add_clamped(px, b);
            }
        }
    }
}

void copy_ringbild() {
    std::memcpy(g.frame->pixels, g.ringbild->pixels, kPixels * sizeof(uint32_t));
}

// Each lamp's 16 x 16 block mixes the frame with the lit lamp by the pulse e:
// e * frame + (1 - e) * lamp per colour byte, truncated; byte 3 becomes 0.
void draw_lamps() {
    for (int i = 0; i < 4; ++i) {
        Lamp& l = g.lamp_state[i];
        const Pixmap* pic = g.lamps[i];
        const float e = (std::sin(l.counter * 2.0f * kPi / 256.0f) + 1.0f) * 0.5f;
        for (int y = 0; y < kLampSize; ++y) {
            uint32_t* out = g.frame->pixels + (l.y + y) * kW + l.x;
            const uint32_t* src = pic->pixels + y * pic->width;
            for (int x = 0; x < kLampSize; ++x) {
                uint32_t v = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const float f = static_cast<float>((out[x] >> shift) & 255);
                    const float s = static_cast<float>((src[x] >> shift) & 255);
                    v |= static_cast<uint32_t>(static_cast<int>(e * f + (1.0f - e) * s)) << shift;
                }
                out[x] = v;
            }
        }
        l.counter -= 8;
        if (l.counter < 0) l.counter = 255;
    }
}

void light_getmet() {
    const uint32_t* src = g.getmet->pixels;
    uint32_t* out = g.frame->pixels;
    for (int i = 0; i < kPixels; ++i) {
        const uint8_t* row = g.shade + (g.light[i] >> 3) * 256;  // rows 0..31
        const uint32_t s = src[i];
        out[i] = (s & 0xFF000000u) | static_cast<uint32_t>(row[(s >> 16) & 255]) << 16 |
                 static_cast<uint32_t>(row[(s >> 8) & 255]) << 8 | row[s & 255];
    }
}

int phase0() {
    if (g.sub_step == 3) {
        if (g.sync->order.load(std::memory_order_relaxed) >= 6) return 0;
        std::memcpy(g.frame->pixels, g.getmet->pixels, kPixels * sizeof(uint32_t));
        return 1;
    }
    const int a = g.frame_counter < 127 ? g.frame_counter : 127;
    const uint8_t* p = g.product[a];
    if (g.sub_step == 0) {
        for (int i = 0; i < kPixels; ++i) g.light[i] = g.reveal[(g.zeros[i] + p[g.map[i]]) & 255];
    } else if (g.sub_step == 1) {
        for (int i = 0; i < kPixels; ++i)
            g.light[i] = g.reveal[(g.map[i] + p[g.map_inverse[i]]) & 255];
    }
    light_getmet();
    if (++g.frame_counter > 127) {
        g.frame_counter = 0;
        ++g.sub_step;
    }
    return 1;
}

int phase1() {
    copy_ringbild();
    draw_lamps();
    if (!g.tiles_drawer_selected) {
        drawer_select(DRAWER_FLOAT_ZBUFFER);
        g.tiles_drawer_selected = true;
    }
    Matrix3 global;
    mat3_from_angles(&global, g.global_angles[0], g.global_angles[1], g.global_angles[2]);
    static const Vector3 kModel[4] = {{-16, -15, 0}, {16, -15, 0}, {-16, 15, 0}, {16, 15, 0}};
    const float step = 0.5f * g.previous_delta;
    for (Tile& tile : g.tiles) {
        Vector3 rotated;
        vec3_transform(&rotated, &tile.position, &global);
        Matrix3 local, combined;
        mat3_from_angles(&local, tile.angles[0], tile.angles[1], tile.angles[2]);
        mat3_mul(&combined, &local, &global);  // the tile's own turn first, then the global one
        for (int c = 0; c < 4; ++c) {
            vec3_transform(&tile.corners[c], &kModel[c], &combined);
            vec3_add(&tile.corners[c], &tile.corners[c], &rotated);
            tile.corners[c].z = g.depth;
            tile.corners[c].x += g.x_offset;
        }
        if (tile.t > 0.0f && tile.t < 32.0f) {
            tile.position.x = tile.start.x + tile.t * tile.velocity.x;
            tile.position.y = tile.start.y + tile.t * tile.velocity.y;
        }
        if (tile.t > 0.0f && tile.t < 64.0f) {
            tile.angles[0] = tile.t * (-kPi / 32.0f);
            tile.angles[1] = tile.t * (-kPi / 16.0f);
            tile.angles[2] = tile.t * (kPi / 32.0f);
        }
        tile.t += step;
        if (tile.t > 64.0f) tile.t = 63.0f;

        tile.a.v[0] = tile.corners[0];
        tile.a.v[1] = tile.corners[1];
        tile.a.v[2] = tile.corners[2];
        tile.b.v[0] = tile.corners[1];
        tile.b.v[1] = tile.corners[3];
        tile.b.v[2] = tile.corners[2];
        const Vector3 &p = tile.a.v[0], &q = tile.a.v[1], &r = tile.a.v[2];
        const float turn = (p.x - q.x) * (r.y - q.y) - (r.x - q.x) * (p.y - q.y);
        tile.a.colour = tile.b.colour = turn > 0.0f ? 0xFFFFFFu : 0x0000FFu;
        render_triangle(g.context, &tile.a);
        render_triangle(g.context, &tile.b);
    }
    g.time += g.previous_delta;
    if (g.time >= 512.0f) return 0;
    const int index = g.time > 0.0f ? static_cast<int>(g.time) : 0;
    g.depth = g.depth_curve[index < 511 ? index : 511];
    for (int i = 0; i < 3; ++i) g.global_angles[i] += g.previous_delta * g.global_speeds[i];
    g.x_offset += g.previous_delta * 0.064453125f;
    g.previous_delta = g.sync->frame_delta.load(std::memory_order_relaxed);
    return 1;
}

// The logo zoom: every frame pixel takes the logo pixel at the rectangle's scaled
// position, skipping red 0. Columns run in 16.16 fixed point from x1 with its fraction
// (x1 + x * (x2 - x1) / 320, only the result truncated), so they glide as smoothly as the
// rows while the logo is magnified; truncating x1 and x2 first made them jump by whole
// logo pixels. Positions are limited to the logo so that no clock value can read outside
// it.
void draw_logo_zoom() {
    const double x1 = g.rect[0], x2 = g.rect[2];
    const float y1 = g.rect[1], y2 = g.rect[3];
    const int64_t start = static_cast<int64_t>(x1 * 65536.0);
    const int64_t step = static_cast<int64_t>((x2 - x1) * 65536.0 / kW);
    int32_t columns[kW];
    for (int x = 0; x < kW; ++x) {
        const int64_t c = (start + x * step) >> 16;
        columns[x] = static_cast<int32_t>(c < 0 ? 0 : (c > kW - 1 ? kW - 1 : c));
    }
    for (int y = 0; y < kH; ++y) {
        const float fr = y1 + y * (y2 - y1) / kH;
        const int r = fr > 0.0f ? (fr < kH - 1 ? static_cast<int>(fr) : kH - 1) : 0;
        const uint32_t* src = g.logo->pixels + r * kW;
        uint32_t* out = g.frame->pixels + y * kW;
        for (int x = 0; x < kW; ++x) {
            const uint32_t s = src[columns[x]];
            if (s & 255) out[x] = s;
        }
    }
}

// Adds (red - trunc(h)) of every logo pixel brighter than the threshold to the frame.
void add_logo() {
    const int h = static_cast<int>(g.fade_threshold);
    const uint32_t* src = g.logo->pixels;
    uint32_t* out = g.frame->pixels;
    for (int i = 0; i < kPixels; ++i) {
        const int k = static_cast<int>(src[i] & 255) - h;
        if (k > 0) out[i] = add_clamped(out[i], k);
    }
}

void draw_torus(float delta) {
    if (!g.torus_drawer_selected) {
        drawer_select(DRAWER_SAFE);
        g.torus_drawer_selected = true;
    }
    Mesh* mesh = g.torus->mesh;
    Matrix3 m;
    mat3_from_angles(&m, 0.0f, g.torus_angle, 0.0f);
    Vector3* vertices = mesh->work[0];
    vec3_transform_array(vertices, mesh->vertices, mesh->vertex_count, &m);
    vec3_transform_array(mesh->work[1], mesh->normals, mesh->vertex_count, &m);
    for (int i = 0; i < mesh->vertex_count; ++i) {
        vertices[i].x += 160.0f;
        vertices[i].z -= 200.0f;
    }
    Triangle& t = g.torus_triangle;
    for (int f = 0; f < mesh->face_count; ++f) {
        const Face& face = mesh->faces[f];
        t.v[0] = vertices[face.i0];
        t.v[1] = vertices[face.i1];
        t.v[2] = vertices[face.i2];
        render_triangle(g.context, &t);
    }
    g.torus_angle -= delta * kPi / 224.0f;
}

int phase2() {
    const float delta = g.sync->frame_delta.load(std::memory_order_relaxed);
    const uint32_t order = g.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = g.sync->row.load(std::memory_order_relaxed);
    copy_ringbild();
    draw_lamps();
    if (!g.logo_finished) {
        if (g.logo_clock < 128.0f) {
            for (int i = 0; i < 4; ++i) g.rect[i] = g.rect_start[i] + g.logo_clock * g.rect_step[i];
            draw_logo_zoom();
        } else if (g.fade_threshold > 255.0f) {
            if (order > 7) g.logo_finished = true;
        } else {
            add_logo();
            if (g.logo_clock > 256.0f) {
                g.fade_threshold += 1.25f * delta;
                g.line_brightness = static_cast<int>(g.line_brightness - 1.25f * delta);
            }
        }
    }
    if (g.line_brightness > 0) draw_torus(delta);

    if (g.blur_active) {
        g.blur -= 0.0075f * delta;
        if (g.blur < 0.01f) {
            g.blur_active = false;
            g.blur = 0.01f;
        }
    } else {
        g.blur = 0.01f;
        if ((row & 15) < 4) {
            g.blur_active = true;
            g.blur = 0.25f;
        }
    }
    radial_blur(g.frame, g.frame, 160.0f, 120.0f, g.blur);
    g.logo_clock += delta;
    return g.logo_finished && !g.blur_active ? 0 : 1;
}

void build_tables() {
    for (int i = 0; i < 256; ++i) {
        const int e = i - 128 > 0 ? i - 128 : 0;
        g.reveal[i] = static_cast<uint8_t>(255.0 - 255.0 * std::pow(0.9, e));
    }
    for (int a = 0; a < 128; ++a)
        for (int v = 0; v < 256; ++v) g.product[a][v] = static_cast<uint8_t>(a * v / 128);
    for (int i = 0; i < 512; ++i)
        g.depth_curve[i] = static_cast<float>(400.0 * std::sin(i * 0.008283496254582462));
    static const float kRectTarget[4] = {0.0f, 0.0f, 320.0f, 240.0f};
    for (int i = 0; i < 4; ++i) g.rect_step[i] = (kRectTarget[i] - g.rect_start[i]) / 128.0f;
}

void build_tiles() {
    for (int r = 0; r < kTileRows; ++r) {
        for (int i = 0; i < kTileColumns; ++i) {
            const int k = kTileColumns * r + i;
            Tile& t = g.tiles[k];
            t.start = t.position = {-144.0f + 32.0f * i, -105.0f + 30.0f * r, 0.0f};
            const float m = -304.0f + 67.55556f * i, n = -192.85715f + 64.28571f * r;
            t.velocity = {(m - t.start.x) / 32.0f, (n - t.start.y) / 32.0f, 0.0f};
            t.t = -2.0f * k;
            t.angles[0] = t.angles[1] = t.angles[2] = 0.0f;
            const float ul = 31.9f * i, ur = 31.9f * (i + 1), vt = 30.0f * r, vb = 30.0f * (r + 1);
            const float a_uv[6] = {ul, vt, ur, vt, ul, vb};
            const float b_uv[6] = {ur, vt, ur, vb, ul, vb};
            for (Triangle* tri : {&t.a, &t.b}) {
                std::memset(tri, 0, sizeof(Triangle));
                tri->flags = 0xF804;  // callback, three edges, two-sided, textured
                tri->values_per_vertex = 5;
                tri->fill = texture_fill_exact;
                tri->texture[0] = g.getmet;
                tri->texture_offset[0] = 0;
                tri->colour = 0xFFFFFF;
                tri->texture_values = 6;
            }
            std::memcpy(t.a.uv, a_uv, sizeof a_uv);
            std::memcpy(t.b.uv, b_uv, sizeof b_uv);
        }
    }
}

void release_pictures() {
    pixmap_free(g.getmet);
    pixmap_free(g.bgtext);
    pixmap_free(g.pickle);
    pixmap_free(g.logo);
    for (Pixmap*& l : g.lamps) {
        pixmap_free(l);
        l = nullptr;
    }
    g.getmet = g.bgtext = g.pickle = g.logo = nullptr;
}

// Everything init acquired; used before a new init so that state never carries over.
void release_all() {
    release_pictures();
    pixmap_free(g.ringbild);
    mesh_object_free(g.torus);
    mem_free(g.map);
    mem_free(g.map_inverse);
    mem_free(g.zeros);
    mem_free(g.light);
}

bool exactly(const Pixmap* p, int w, int h) {
    return p && p->width == w && p->height == h;
}

}  // namespace

int intro_init(SyncState* sync, DisplayDriver* driver, RenderContext* context, uint8_t* shade) {
    // Start from the initial state (the show initialises once; tests may do it again).
    release_all();
    g.~Intro();
    new (&g) Intro();
    if (!sync || !context || !shade || !exactly(context->target, kW, kH)) return 0;
    g.sync = sync;
    g.driver = driver;
    g.context = context;
    g.frame = context->target;
    g.shade = shade;

    if (!(g.pickle = gif_load("data/intro/pickle.gif"))) return 0;
    static const char* const kLampNames[4] = {"data/intro/l1.pcx", "data/intro/l2.pcx",
                                              "data/intro/l3.pcx", "data/intro/l4.pcx"};
    for (int i = 0; i < 4; ++i)
        if (!(g.lamps[i] = pcx_load(kLampNames[i]))) return 0;
    if (!(g.getmet = gif_load("data/intro/getmet.gif"))) return 0;
    if (!(g.bgtext = gif_load("data/intro/bgtext.gif"))) return 0;
    if (!(g.ringbild = pcx_load("data/intro/ringbild.pcx"))) return 0;
    if (!(g.logo = tga_load("data/intro/tarnwick.tga"))) return 0;
    // Sizes the drawing relies on: whole-frame copies and index arithmetic on getmet,
    // ringbild and the logo, the lamps' 16 x 16 blocks.
    if (!exactly(g.getmet, kW, kH) || !exactly(g.ringbild, kW, kH) || !exactly(g.logo, kW, kH))
        return 0;
    for (const Pixmap* l : g.lamps)
        if (l->width < kLampSize || l->height < kLampSize) return 0;

    g.map = static_cast<uint8_t*>(mem_alloc(kPixels));
    g.map_inverse = static_cast<uint8_t*>(mem_alloc(kPixels));
    g.zeros = static_cast<uint8_t*>(mem_alloc(kPixels));
    g.light = static_cast<uint8_t*>(mem_alloc(kPixels));
    if (!g.map || !g.map_inverse || !g.zeros || !g.light) return 0;
    // The light map is read headerless; a short file would leave part of the map unset.
    if (scx_read_raw("data/intro/clmap1.scx", g.map, kPixels) != kPixels) return 0;
    for (int i = 0; i < kPixels; ++i) g.map_inverse[i] = static_cast<uint8_t>(255 - g.map[i]);

    g.torus = mesh_object_create();
    if (!g.torus) return 0;
    if (!lwo_load("data/intro/torus.lwo", "data/intro/", g.torus) || !g.torus->mesh) return 0;
    Mesh* mesh = g.torus->mesh;
    if (!mesh->vertices || !mesh->work[0] || !mesh->work[1] || !mesh_compute_normals(mesh))
        return 0;
    mesh_flip_faces(mesh);
    std::memset(&g.torus_triangle, 0, sizeof(Triangle));
    g.torus_triangle.flags = 0xB800;  // callback and three edges, one-sided
    g.torus_triangle.values_per_vertex = 3;
    g.torus_triangle.fill = torus_edges;

    build_tables();
    build_tiles();
    return 1;
}

int intro_frame(int phase) {
    if (!g.frame || !g.ringbild) return 0;
    if (g.first_call) {
        pixmap_fill(g.frame, 0, 0, kW, kH, 0x400000u);
        g.first_call = false;
    }
    switch (phase) {
        case 0:
            return g.getmet ? phase0() : 0;
        case 1:
            return g.getmet && g.lamps[3] ? phase1() : 0;
        case 2:
            return g.logo && g.lamps[3] ? phase2() : 0;
        default:
            return 0;
    }
}

void intro_free() {
    release_pictures();
}

Pixmap* intro_ringbild() {
    return g.ringbild;
}
