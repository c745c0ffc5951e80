// A model of the scan-line drawers (kinds 0x00, 0x82, 0x14, 0x94, the additive callback
// and the shared fill) written step by step from their description, in plain scalar
// single precision: the set-up of rows and spans, then each kind's texel addressing and
// depth rule. The drawers must match it pixel for pixel and depth for depth. Only for
// coordinates of moderate size (every conversion below is a plain C++ one).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "image/image.h"
#include "render/render.h"

namespace render_test {

enum class ScanKind { kExact, kFloatDepth, kFixed, kFixedDepth, kAdditive, kFill };

namespace scan_model {

struct Point {
    float x, y, z, u, v;
};

// x, z, u and v of an edge or a span, or their gradients.
struct Values {
    float x, z, u, v;
};

inline Values plus(const Values& a, float k, const Values& g) {
    return {a.x + k * g.x, a.z + k * g.z, a.u + k * g.u, a.v + k * g.v};
}

// Per unit of y from a to b.
inline Values per_row(const Point& a, const Point& b) {
    const float dy = b.y - a.y;
    return {(b.x - a.x) / dy, (b.z - a.z) / dy, (b.u - a.u) / dy, (b.v - a.v) / dy};
}

// Per unit of x from l to r.
inline Values per_pixel(const Values& l, const Values& r) {
    const float dx = r.x - l.x;
    return {(r.x - l.x) / dx, (r.z - l.z) / dx, (r.u - l.u) / dx, (r.v - l.v) / dx};
}

// Steps 1 to 6 of the set-up: calls row(y, left, right) for every drawn row.
template <class Row>
void rows(Point a, Point b, Point c, int w, int h, Row&& row) {
    if (b.y < a.y) std::swap(a, b);
    if (c.y < a.y) std::swap(a, c);
    if (c.y < b.y) std::swap(b, c);
    if (a.y == b.y && b.x < a.x) std::swap(a, b);
    if (a.y > h - 1 || c.y < 0 || std::min({a.x, b.x, c.x}) > w - 1 ||
        std::max({a.x, b.x, c.x}) < 0 || a.y == c.y)
        return;
    const bool upper = b.y != a.y, lower = c.y != b.y;
    const Values g_long = per_row(a, c);
    const Values g_upper = upper ? per_row(a, b) : Values{};
    const Values g_lower = lower ? per_row(b, c) : Values{};
    const bool long_left = upper ? !(g_upper.x < g_long.x) : true;
    const Values start{a.x, a.z, a.u, a.v};
    Values e_long = plus(start, std::ceil(a.y) - a.y, g_long);
    int long_row = static_cast<int>(a.y);
    int y = long_row;
    if (upper) {
        Values e_upper = plus(start, std::ceil(a.y) - a.y, g_upper);
        if (y < 0) {
            e_long = plus(e_long, static_cast<float>(-y), g_long);
            e_upper = plus(e_upper, static_cast<float>(-y), g_upper);
            y = 0;
        }
        for (; y < static_cast<int>(b.y); ++y) {
            if (y > h - 1) return;
            long_left ? row(y, e_long, e_upper) : row(y, e_upper, e_long);
            e_long = plus(e_long, 1.0f, g_long);
            e_upper = plus(e_upper, 1.0f, g_upper);
        }
        long_row = y;
    }
    if (lower) {
        Values e_lower = plus({b.x, b.z, b.u, b.v}, std::ceil(b.y) - b.y, g_lower);
        y = static_cast<int>(b.y);
        if (y < 0) {
            e_lower = plus(e_lower, static_cast<float>(-y), g_lower);
            y = 0;
        }
        if (y != long_row) e_long = plus(e_long, static_cast<float>(y - long_row), g_long);
        for (; y < static_cast<int>(c.y); ++y) {
            if (y > h - 1) return;
            long_left ? row(y, e_long, e_lower) : row(y, e_lower, e_long);
            e_long = plus(e_long, 1.0f, g_long);
            e_lower = plus(e_lower, 1.0f, g_lower);
        }
    }
}

// 16.16 of a texel coordinate, reduced to 24 bits.
inline uint32_t fix24(float f) {
    return static_cast<uint32_t>(static_cast<int64_t>(f * 65536.0f)) & 0xFFFFFFu;
}

inline void span(ScanKind kind, const Triangle& t, Pixmap* target, int y, const Values& l,
                 const Values& r) {
    const int w = target->width;
    uint32_t* row = target->pixels + target->rows[y];
    int32_t* zrow = target->depth ? target->depth + target->rows[y] : nullptr;
    if (kind == ScanKind::kFill) {
        const uint32_t colour = (t.flags & TRI_FLAT)
                                    ? (static_cast<uint32_t>(t.intensity) & 255u) * 0x010101u
                                    : t.colour;
        const int first = std::clamp(static_cast<int>(l.x), 0, w - 1);
        const int end = std::clamp(static_cast<int>(std::ceil(r.x)), 0, w - 1);
        for (int x = first; x < end; ++x) row[x] = colour;
        return;
    }
    int first = static_cast<int>(l.x);
    const int end = std::clamp(static_cast<int>(r.x), 0, w - 1);
    first = std::min(first, w - 1);
    if (std::max(first, 0) >= end) return;
    const Values step = per_pixel(l, r);
    Values at = plus(l, std::ceil(l.x) - l.x, step);
    if (first < 0) {
        at = plus(at, static_cast<float>(-first), step);
        first = 0;
    }
    const Pixmap* tex = t.texture[0];
    const int64_t texels = int64_t{tex->width} * tex->height;
    if (kind == ScanKind::kExact || kind == ScanKind::kFloatDepth) {
        const float tw = static_cast<float>(tex->width), th = static_cast<float>(tex->height);
        float u = at.u, v = at.v, z = at.z;
        for (int x = first; x < end; ++x) {
            const float n = static_cast<float>(static_cast<int>(v * th)) * tw + u * tw;
            const int64_t i = n < 0 ? 0 : std::min<int64_t>(static_cast<int64_t>(n), texels - 1);
            if (kind == ScanKind::kExact || !zrow) {
                row[x] = tex->pixels[i];
            } else if (static_cast<int32_t>(z) < zrow[x]) {
                zrow[x] = static_cast<int32_t>(z);
                row[x] = tex->pixels[i];
            }
            u += step.u;
            v += step.v;
            z += step.z;
        }
        return;
    }
    uint32_t u = fix24(at.u), v = fix24(at.v);
    const uint32_t du = fix24(step.u), dv = fix24(step.v);
    const int32_t span_z = static_cast<int32_t>(at.z * 65536.0f) >> 16;
    uint32_t z = static_cast<uint32_t>(static_cast<int32_t>(at.z * 65536.0f));
    const uint32_t dz = static_cast<uint32_t>(static_cast<int32_t>(step.z * 65536.0f));
    for (int x = first; x < end; ++x) {
        // Read as a 256 x 256 texture; a smaller one is never read past its last texel.
        const int64_t i =
            std::min<int64_t>(((v >> 16) & 255u) * 256 + ((u >> 16) & 255u), texels - 1);
        const uint32_t texel = tex->pixels[i];
        if (kind == ScanKind::kFixed || (kind == ScanKind::kFixedDepth && !zrow)) {
            row[x] = texel;
        } else if (kind == ScanKind::kFixedDepth) {
            if (span_z <= zrow[x]) {
                zrow[x] = span_z;
                row[x] = texel;
            }
        } else if (!zrow || (static_cast<int32_t>(z) >> 16) < zrow[x]) {
            uint32_t out = row[x] & 0xFF000000u;
            for (int k = 0; k < 24; k += 8)
                out |= std::min(((row[x] >> k) & 255u) + ((texel >> k) & 255u), 255u) << k;
            row[x] = out;
        }
        u = (u + du) & 0xFFFFFFu;
        v = (v + dv) & 0xFFFFFFu;
        z += dz;
    }
}

}  // namespace scan_model

// Draws t into target as the drawer of that kind should. Kinds 0x00 and 0x82 first divide
// u by the texture's width and v by its height.
inline void scan_reference(ScanKind kind, const Triangle& t, Pixmap* target) {
    using namespace scan_model;
    const Pixmap* tex = t.texture[0];
    const bool normalise = kind == ScanKind::kExact || kind == ScanKind::kFloatDepth;
    const float* uv = t.uv + std::min<uint32_t>(t.texture_offset[0], 30);
    Point p[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = {t.v[k].x, t.v[k].y, t.v[k].z, uv[2 * k], uv[2 * k + 1]};
        if (normalise) {
            p[k].u /= static_cast<float>(tex->width);
            p[k].v /= static_cast<float>(tex->height);
        }
    }
    rows(p[0], p[1], p[2], target->width, target->height,
         [&](int y, const Values& l, const Values& r) { span(kind, t, target, y, l, r); });
}

}  // namespace render_test
