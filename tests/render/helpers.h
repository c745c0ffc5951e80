// Shared fixtures of the render tests: owned pixmaps, coded textures, triangles and a
// fill callback that records what the pipeline hands to the drawers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/image.h"
#include "render/render.h"
#include "tests/support/pixmap.h"

namespace render_test {

using twk_test::PixmapPtr;

// A cleared target (opaque black, depths 0x7FFFFFFF).
inline PixmapPtr make_target(int w, int h) {
    Pixmap* p = pixmap_create(w, h, PIXMAP_DEPTH | PIXMAP_CLEAR);
    EXPECT_NE(p, nullptr);
    return PixmapPtr(p);
}

// Texel (x, y) = 0x00AA0000 | y << 8 | x for x, y < 256, so a pixel tells which texel it
// came from.
inline uint32_t coded(int x, int y) {
    return 0x00AA0000u | ((y & 255) << 8) | (x & 255);
}
inline PixmapPtr make_coded_texture(int w, int h) {
    Pixmap* p = pixmap_create(w, h, 0);
    EXPECT_NE(p, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->pixels[p->rows[y] + x] = coded(x, y);
    return PixmapPtr(p);
}
inline PixmapPtr make_flat_texture(int w, int h, uint32_t value) {
    Pixmap* p = pixmap_create(w, h, 0);
    EXPECT_NE(p, nullptr);
    for (int i = 0; i < w * h; ++i) p->pixels[i] = value;
    return PixmapPtr(p);
}

inline uint32_t px(const Pixmap* p, int x, int y) {
    return p->pixels[p->rows[y] + x];
}
inline int32_t depth_at(const Pixmap* p, int x, int y) {
    return p->depth[p->rows[y] + x];
}

// A w x h target (opaque black, depths 0x7FFFFFFF) whose rows lie inside a larger block:
// kGuard rows of sentinel pixels and depths above and below it and kGuard sentinel
// columns left and right of every row. A write outside the target's rectangle, by pixel
// or by depth, changes a sentinel, so guards_intact() catches it in any build.
struct GuardedTarget {
    static constexpr int kGuard = 16;
    static constexpr uint32_t kPixelMark = 0x5EA1ED5Eu;
    static constexpr int32_t kDepthMark = 0x0BADF00D;
    GuardedTarget(int w, int h)
        : stride(w + 2 * kGuard),
          pixels(static_cast<size_t>(stride) * (h + 2 * kGuard), kPixelMark),
          depth(pixels.size(), kDepthMark),
          rows(static_cast<size_t>(h)) {
        for (int y = 0; y < h; ++y) {
            rows[y] = (y + kGuard) * stride + kGuard;
            for (int x = 0; x < w; ++x) {
                pixels[rows[y] + x] = 0xFF000000u;
                depth[rows[y] + x] = 0x7FFFFFFF;
            }
        }
        view = {w, h, PIXMAP_DEPTH, rows.data(), depth.data(), pixels.data(), 0};
    }
    bool inside(size_t i) const {
        const int y = static_cast<int>(i) / stride - kGuard;
        const int x = static_cast<int>(i) % stride - kGuard;
        return x >= 0 && x < view.width && y >= 0 && y < view.height;
    }
    // Every cell outside the target still holds its sentinel.
    bool guards_intact() const {
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (!inside(i) && (pixels[i] != kPixelMark || depth[i] != kDepthMark)) return false;
        }
        return true;
    }
    int stride;
    std::vector<uint32_t> pixels;
    std::vector<int32_t> depth;
    std::vector<int32_t> rows;
    Pixmap view{};
};

// Pixels differing from value.
inline std::vector<std::pair<int, int>> changed(const Pixmap* p, uint32_t background) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
            if (px(p, x, y) != background) out.push_back({x, y});
    return out;
}

// A projected triangle as the drawers receive it (screen x, y, depth z) with one texture
// set.
inline Triangle screen_triangle(float x0, float y0, float x1, float y1, float x2, float y2,
                                float z = 100.0f) {
    Triangle t{};
    t.v[0] = {x0, y0, z};
    t.v[1] = {x1, y1, z};
    t.v[2] = {x2, y2, z};
    t.values_per_vertex = 5;
    t.texture_values = 6;
    t.colour = 0x00FFFFFF;
    return t;
}

inline void set_uv(Triangle& t, float u0, float v0, float u1, float v1, float u2, float v2) {
    const float uv[6] = {u0, v0, u1, v1, u2, v2};
    for (int i = 0; i < 6; ++i) t.uv[i] = uv[i];
}

// Fill callback that stores every fan triangle it gets.
inline std::vector<Triangle>& recorded() {
    static std::vector<Triangle> list;
    return list;
}
inline void record(Triangle* t, Pixmap*) {
    recorded().push_back(*t);
}

constexpr uint32_t kBlack = 0xFF000000u;

}  // namespace render_test
