// parts/hypervoxel: the hypervoxel part. An environment-mapped sphere whose radius at every
// vertex follows a scrolling 128 x 128 height map seethes while the map morphs back and
// forth between two smoothed height fields. The blob drops in with a damped swing and
// wanders in depth in front of a background that first zooms out from 8x and later flashes
// white at the start of 16-row blocks; a typewriter writes five lines in the corner.
// Depth-buffered. Its init also renders the first zoom step of the background into a
// pixmap of its own, the 3d_net's closing backdrop. Owns the environment picture, the
// height maps, the first image and the sphere; the background belongs to the 3d_net.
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
#include "vfs/vfs.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kWidth = 320, kHeight = 240;
constexpr int kMap = 128;  // height maps: 128 x 128, row-major
constexpr int kCells = kMap * kMap;
constexpr int kSmoothPasses = 7;

constexpr TypewriterLine kLines[5] = {
    {"I walk my path..", 0, 4},
    {"To the virtual tarnland..", 0, 14},
    {"Facing my destiny..", 0, 24},
    {"At the edge of destruction....", 0, 34},
    {"Reaching out for my life..", 0, 44},
};
constexpr uint32_t kTextColour = 0x104010;

struct HypervoxelState {
    bool ready = false;
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    Pixmap* envmap = nullptr;  // 256 wide, at least 256 rows
    Pixmap* first = nullptr;   // 320 x 240: the first zoom step, for the 3d_net
    DisplacedSphere* blob = nullptr;

    std::array<float, kCells> height{};  // H: the map the sphere reads (radius factors)
    std::array<float, kCells> step{};    // S: (smoothed B - smoothed A) / 128 per frame
    float morph = 0.0f;                  // m: frames into the 257-frame morph cycle

    std::array<float, 256> zoom_table{};  // Z: source scale, 1/8 .. 1
    float zoom = 0.0f;                    // z: index into Z, +0.5 per tick
    bool zooming = true;
    float flash = 0.0f;  // f: white level of the background, 0..0.15
    bool flash_latch = false;

    float psi = 0.0f, eta = 0.0f;                 // path angles
    float drop = 200.0f, drop_angle = 0.0f;       // g and kappa of the swing in
    float rho1 = 0.0f, rho2 = 0.0f, rho3 = 0.0f;  // sphere angles
    float row_offset = 0.0f;                      // w, 0..255 into the height map

    Typewriter writer{};
    bool first_frame = true;
};

HypervoxelState& hv() {
    static HypervoxelState s;
    return s;
}

void release(HypervoxelState& s) {
    sphere_free(s.blob);
    pixmap_free(s.envmap);
    pixmap_free(s.first);
    s.blob = nullptr;
    s.envmap = s.first = nullptr;
}

// One box-filter pass: every cell of dst is the mean of its up to 8 neighbours inside the
// map (the cell itself excluded; neighbours outside the map are left out of sum and count).
void box_pass(float* dst, const float* src) {
    for (int y = 0; y < kMap; ++y) {
        for (int x = 0; x < kMap; ++x) {
            float sum = 0.0f;
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= kMap) continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx;
                    if ((dx == 0 && dy == 0) || xx < 0 || xx >= kMap) continue;
                    sum += src[yy * kMap + xx];
                    ++count;
                }
            }
            dst[y * kMap + x] = sum / static_cast<float>(count);
        }
    }
}

// Seven passes alternating between map and work; the smoothed result ends in map.
void smooth(float* map, float* work) {
    float* src = map;
    float* dst = work;
    for (int pass = 0; pass < kSmoothPasses; ++pass) {
        box_pass(dst, src);
        std::swap(src, dst);
    }
    if (src != map) std::copy(src, src + kCells, map);
}

// A 128 x 128 SCX raster as radius factors (scale * (byte + bias)); false when it cannot be
// read or has another size (the map is addressed with a fixed 128 stride).
bool load_map(const char* path, float bias, float scale, float* out) {
    ScxImage* img = scx_load(path);
    const bool ok = img && img->pixels && img->width == kMap && img->height == kMap;
    if (ok) {
        for (int k = 0; k < kCells; ++k)
            out[k] = (static_cast<float>(img->pixels[k]) + bias) * scale;
    }
    scx_free(img);
    return ok;
}

// One zoom step of src into dst (both at least 320 x 240): every pixel (x, y) of dst takes
// src (trunc(x * s), trunc(y * s)), s = Z[trunc z], the products accumulated as float sums.
// True when the zoom has reached full size (z past 255 or s at 1).
bool zoom_step(HypervoxelState& s, Pixmap* dst, const Pixmap* src, float delta) {
    const int index = std::clamp(static_cast<int>(s.zoom), 0, 255);
    const float scale = s.zoom_table[index];
    std::array<int32_t, kWidth> column{};
    float sx = 0.0f;
    for (int x = 0; x < kWidth; ++x, sx += scale) {
        column[x] = std::min(static_cast<int32_t>(sx), src->width - 1);  // sums stay below 320
    }
    float sy = 0.0f;
    for (int y = 0; y < kHeight; ++y, sy += scale) {
        const int32_t row = std::min(static_cast<int32_t>(sy), src->height - 1);
        const uint32_t* in = src->pixels + src->rows[row];
        uint32_t* out = dst->pixels + dst->rows[y];
        for (int x = 0; x < kWidth; ++x) out[x] = in[column[x]];
    }
    s.zoom += 0.5f * delta;
    return s.zoom > 255.0f || scale >= 1.0f;
}

bool background_usable(const Pixmap* p) {
    return p && p->pixels && p->width >= kWidth && p->height >= kHeight;
}

}  // namespace

Pixmap* hypervoxel_first_image() {
    HypervoxelState& s = hv();
    return s.ready ? s.first : nullptr;
}

int hypervoxel_init(SyncState* sync, Pixmap* frame, RenderContext* context) {
    HypervoxelState& s = hv();
    release(s);
    s = HypervoxelState{};
    if (!sync || !frame || !context || frame->width < kWidth || frame->height < kHeight) return 0;
    s.sync = sync;
    s.frame = frame;
    s.context = context;

    // The background comes from the 3d_net's init, which runs first.
    const Pixmap* background = net_background();
    if (!background_usable(background)) return 0;
    s.first = pixmap_create(kWidth, kHeight, PIXMAP_CLEAR);
    if (!s.first) return 0;
    // The blob's drawer wraps texture rows at 256 pixels.
    s.envmap = jpeg_load("data/hvoxel/envmap.jpg");
    if (!s.envmap || s.envmap->width != 256 || s.envmap->height < 256) {
        release(s);
        return 0;
    }

    // Height maps: A in 0.5 .. 1.5, B in 0.33 .. 1.66 of the radius, both smoothed.
    auto* a = static_cast<float*>(mem_alloc(kCells * sizeof(float)));
    auto* b = static_cast<float*>(mem_alloc(kCells * sizeof(float)));
    auto* work = static_cast<float*>(mem_alloc(kCells * sizeof(float)));
    bool ok = a && b && work && load_map("data/hvoxel/hdata7.scx", 128.0f, 0.5f / 128.0f, a) &&
              load_map("data/hvoxel/hdata4.scx", 64.0f, 1.0f / 192.0f, b);
    if (ok) {
        smooth(a, work);
        smooth(b, work);
        for (int k = 0; k < kCells; ++k) {
            s.height[k] = a[k];
            s.step[k] = (b[k] - a[k]) / 128.0f;
        }
    }
    mem_free(a);
    mem_free(b);
    mem_free(work);
    if (!ok) {
        release(s);
        return 0;
    }

    for (int i = 0; i < 256; ++i) {
        const float z =
            0.1f + 0.5f * (std::cos(kPi + static_cast<float>(i) * kPi / 256.0f) + 1.05f);
        s.zoom_table[i] = std::min(z, 1.0f);
    }
    zoom_step(s, s.first, background, sync->frame_delta.load(std::memory_order_relaxed));

    s.blob = sphere_create(24, 24, 64.0f, s.height.data(), s.envmap);
    if (!s.blob) {
        release(s);
        return 0;
    }
    s.blob->y = 200.0f;

    s.writer.lines = kLines;
    s.writer.last_line = 4;
    s.writer.colour = kTextColour;
    s.ready = true;
    return 1;
}

int hypervoxel_frame() {
    HypervoxelState& s = hv();
    if (!s.ready) return 0;
    const float delta = s.sync->frame_delta.load(std::memory_order_relaxed);
    const uint32_t order = s.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = s.sync->row.load(std::memory_order_relaxed);
    Pixmap* frame = s.frame;

    // 1. Depth buffer on (the frame pixmap has one from its creation), the wrapping
    // depth-buffered drawer.
    if (s.first_frame) {
        drawer_select(DRAWER_FIXED_ZBUFFER);
        frame->flags = PIXMAP_DEPTH;
        s.first_frame = false;
    }
    DisplacedSphere* blob = s.blob;

    // 2. Path: depth swings over +-256; x, y on a Lissajous figure whose size grows with
    // depth (y is replaced below).
    blob->z = 256.0f * std::sin(s.psi);
    const float reach = (blob->z + 256.0f) * 0.3f;
    blob->x = reach * std::cos(1.2f * s.eta);
    blob->y = reach * std::sin(s.eta);
    s.eta += 0.003359992142876784f * delta;

    // 3. Clear the depths (0x7FFFFFFF = farthest).
    if (frame->depth) {
        const int32_t n = frame->width * frame->height;
        std::fill(frame->depth, frame->depth + n, 0x7FFFFFFF);
    }

    // 4. Background: the zoom, then plain with white flashes from order 31.
    const Pixmap* background = net_background();
    if (background_usable(background)) {
        if (s.zooming) {
            if (zoom_step(s, frame, background, delta)) s.zooming = false;
        } else {
            fade_blit(frame, 0, 0, background, 0, 0, 0xFFFFFF, s.flash, kWidth, kHeight);
            if (order >= 31) {
                s.flash -= 0.01f * delta;
                if (s.flash < 0.0f) {
                    s.flash = 0.0f;
                    s.flash_latch = false;
                }
                if (!s.flash_latch && (row & 15) < 4) {
                    s.flash_latch = true;
                    s.flash = 0.15f;
                }
            }
        }
    }

    // 5. Typewriter.
    typewriter_step(&s.writer, frame, s.sync);

    // 6. Drop: a swing of amplitude g that dies down at 0.5 per tick, then y = 0.
    if (s.drop > 0.0f) {
        blob->y = s.drop * std::cos(s.drop_angle);
        s.drop_angle += 0.01227184630308513f * delta;
        s.drop -= 0.5f * delta;
    } else {
        blob->y = 0.0f;
    }

    // 7. The blob.
    blob->angle_x = s.rho1;
    blob->angle_y = s.rho2;
    blob->angle_z = s.rho3;
    blob->row_offset = s.row_offset;
    sphere_render(s.context, blob);

    // 8. Morph by frames: 128 frames toward B, 129 back toward A.
    if (s.morph >= 128.0f) {
        for (int k = 0; k < kCells; ++k) s.height[k] -= s.step[k];
    } else {
        for (int k = 0; k < kCells; ++k) s.height[k] += s.step[k];
    }
    s.morph += 1.0f;
    if (s.morph > 256.0f) s.morph = 0.0f;

    // 9. Spin, scroll the height map (w in 0..255), advance the depth swing.
    s.rho1 += 0.002945243112740431f * delta;
    s.rho2 -= 0.0019234240736264038f * delta;
    s.rho3 += 0.005563236990731926f * delta;
    s.row_offset += 0.25f * delta;
    if (s.row_offset > 255.0f) s.row_offset -= 255.0f;
    s.psi += 0.0058611803238615545f * delta;

    // 10. The part ends at order 34 and leaves the depth buffer off.
    if (order >= 34) {
        frame->flags ^= PIXMAP_DEPTH;
        return 0;
    }
    return 1;
}
