// A plain model of the 16.16 texture drawers (kinds 0x14 and 0x94 and the additive fill)
// for triangles within their fixed-point range, written for clarity rather than speed:
// the optimised drawers must match it pixel for pixel, depths included.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "image/image.h"
#include "render/render.h"

namespace render_test {

// Sorts the three vertices by y, turns the long side and the two short sides into 16.16 edges, and
// walks them row by row through an upper and a lower part. Range checks on the floats come before
// any conversion to integers, so a false return leaves the target untouched, while true also
// covers triangles with nothing to show. Rows go to span(), which steps u, v and z from the left
// edge, using gradients of the whole triangle or, where the two edges are sampled at different
// heights, gradients worked out for that row.
enum class FixedKind { kPlain, kDepth, kAdditive };

namespace fixed_model {

struct Vertex {
    float x, y, z, u, v;
};

// Gradients per unit of y.
struct Slope {
    float dx = 0, dz = 0, du = 0, dv = 0;
};

// 16.16 edge values; u and v wrap (only their low 24 bits matter).
struct Edge16 {
    int32_t x = 0, z = 0, dx = 0, dz = 0;
    uint32_t u = 0, v = 0, du = 0, dv = 0;
};

// NaN and infinity fail this comparison too. The bound keeps a 16.16 value below 2^29 in
// magnitude, well inside int32_t.
inline bool moderate(float f) {
    return std::fabs(f) < 8192.0f;
}

inline float ceil_of(float f) {
    return std::ceil(f);
}

inline uint32_t wrap16(float f) {
    return static_cast<uint32_t>(static_cast<int64_t>(f * 65536.0f));
}

// Rounds towards zero, unlike a bare shift: -1.5 (-0x18000) gives -1, where >> 16 alone gives -2.
inline int32_t trunc16(int32_t f) {
    return f >= 0 ? f >> 16 : -((-f) >> 16);
}

inline Slope slope(const Vertex& a, const Vertex& b) {
    const float inv = 1.0f / (b.y - a.y);
    return {(b.x - a.x) * inv, (b.z - a.z) * inv, (b.u - a.u) * inv, (b.v - a.v) * inv};
}

// ahead is the distance in y from p to the height at which the first drawn row is sampled. Without
// full the edge carries just x, which is enough for a right edge while the gradients come from the
// plane.
inline Edge16 edge(const Vertex& p, const Slope& g, float ahead, bool full, bool depth) {
    Edge16 e;
    e.x = static_cast<int32_t>((p.x + ahead * g.dx) * 65536.0f);
    e.dx = static_cast<int32_t>(g.dx * 65536.0f);
    if (full) {
        if (depth) {
            e.z = static_cast<int32_t>((p.z + ahead * g.dz) * 65536.0f);
            e.dz = static_cast<int32_t>(g.dz * 65536.0f);
        }
        e.u = wrap16(p.u + ahead * g.du);
        e.v = wrap16(p.v + ahead * g.dv);
        e.du = wrap16(g.du);
        e.dv = wrap16(g.dv);
    }
    return e;
}

struct Plane {
    int64_t du, dv, dz;  // per pixel, 16.16
};

// One span between l and r on row y. per_row: the gradients are the quotients of the
// edges' differences on this row instead of the plane's.
inline void span(FixedKind kind, const Triangle& t, Pixmap* target, const Plane& plane,
                 const Edge16& l, const Edge16& r, int32_t y, bool per_row) {
    const Pixmap* tex = t.texture[0];
    const uint32_t last = static_cast<uint32_t>(tex->width * tex->height - 1);
    const int32_t w = target->width;
    int32_t first = trunc16(l.x), end = trunc16(r.x);
    // Distance from l.x up to the next whole x: l.x = 2.25 gives first = 2 and ahead = 0xC000,
    // that is 0.75.
    int64_t ahead = (-l.x) & 0xFFFF;
    // The pixel loop stops before end, so with this limit the last column, w - 1, is not written.
    end = std::clamp(end, 0, w - 1);
    first = std::min(first, w - 1);
    if (first < 0) {
        // Columns clipped on the left still advance the texture and depth: first = -3 adds 3.0 to
        // ahead.
        ahead += int64_t{-first} << 16;
        first = 0;
    }
    if (first >= end) return;
    int64_t du = plane.du, dv = plane.dv, dz = plane.dz;
    if (per_row) {
        // The return above guarantees r.x > l.x here, so the divisor is positive. A u difference
        // of 4.0 over a width of 8.0 gives 0.5, stored as 32768.
        const float inv = 1.0f / static_cast<float>(r.x - l.x);
        auto q = [inv](float d) {
            return static_cast<int64_t>(std::clamp(d * inv, -8191.0f, 8191.0f) * 65536.0f);
        };
        du = q(static_cast<float>(static_cast<int32_t>(r.u - l.u)));
        dv = q(static_cast<float>(static_cast<int32_t>(r.v - l.v)));
        dz = q(static_cast<float>(r.z - l.z));
    }
    uint32_t u = l.u + static_cast<uint32_t>((ahead * du) >> 16);
    uint32_t v = l.v + static_cast<uint32_t>((ahead * dv) >> 16);
    int32_t z = static_cast<int32_t>(l.z + ((ahead * dz) >> 16));
    // The depth-tested kind uses this one depth for the whole span; the additive kind compares the
    // stepped z instead.
    const int32_t span_z = z >> 16;
    for (int32_t x = first; x < end; ++x) {
        // Rows are taken as 256 texels wide whatever the texture's width, so a smaller texture
        // needs the clamp to last: u = 3, v = 2 gives 515, which a 16 x 16 texture cuts to 255.
        const uint32_t i = ((v >> 16) & 255u) * 256u + ((u >> 16) & 255u);
        const uint32_t texel = tex->pixels[std::min(i, last)];
        uint32_t& dst = target->pixels[target->rows[y] + x];
        int32_t* zs = target->depth ? &target->depth[target->rows[y] + x] : nullptr;
        if (kind == FixedKind::kPlain || (kind == FixedKind::kDepth && !zs)) {
            dst = texel;
        } else if (kind == FixedKind::kDepth) {
            if (span_z <= *zs) {
                *zs = span_z;
                dst = texel;
            }
        } else if (!zs || (z >> 16) < *zs) {
            // The top byte of the target is kept and the lower three saturate separately: 200 +
            // 100 gives 255. No depth is written.
            uint32_t out = dst & 0xFF000000u;
            for (int k = 0; k < 24; k += 8)
                out |= std::min(((dst >> k) & 255u) + ((texel >> k) & 255u), 255u) << k;
            dst = out;
        }
        u += static_cast<uint32_t>(du);
        v += static_cast<uint32_t>(dv);
        z += static_cast<int32_t>(dz);
    }
}

}  // namespace fixed_model

// Draws t as the 16.16 drawers do; false (nothing drawn) for a triangle outside the
// fixed-point range (any coordinate, depth or gradient of 8192 or more), which the
// drawers hand to their float set-up instead.
inline bool fixed_reference(FixedKind kind, const Triangle& t, Pixmap* target) {
    using namespace fixed_model;
    const bool depth = kind != FixedKind::kPlain;
    // The limit of 30 keeps the highest index read, uv[5], at t.uv[35].
    const float* uv = t.uv + std::min<uint32_t>(t.texture_offset[0], 30);
    Vertex a{t.v[0].x, t.v[0].y, t.v[0].z, uv[0], uv[1]};
    Vertex b{t.v[1].x, t.v[1].y, t.v[1].z, uv[2], uv[3]};
    Vertex c{t.v[2].x, t.v[2].y, t.v[2].z, uv[4], uv[5]};
    for (const Vertex* p : {&a, &b, &c}) {
        if (!moderate(p->x) || !moderate(p->y) || !moderate(p->u) || !moderate(p->v) ||
            (depth && !moderate(p->z)))
            return false;
    }
    if (b.y < a.y) std::swap(a, b);
    if (c.y < a.y) std::swap(a, c);
    if (c.y < b.y) std::swap(b, c);
    // With a flat top, a must be the left vertex: long_left is then true without comparing slopes.
    if (a.y == b.y && b.x < a.x) std::swap(a, b);
    const int32_t w = target->width, h = target->height;
    const float min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x});
    // Also rules out a.y == c.y before slope(a, c) divides by the height.
    if (a.y > h - 1 || c.y < 0 || min_x > w - 1 || max_x < 0 || a.y == c.y) return true;
    const bool has_upper = b.y != a.y, has_lower = c.y != b.y;
    const Slope lng = slope(a, c);
    const Slope upper = has_upper ? slope(a, b) : Slope{};
    const Slope lower = has_lower ? slope(b, c) : Slope{};
    for (const Slope* s : {&lng, &upper, &lower}) {
        if (!moderate(s->dx) || !moderate(s->du) || !moderate(s->dv) || (depth && !moderate(s->dz)))
            return false;
    }
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (area == 0.0f) return true;
    auto grad = [&](float pa, float pb, float pc) {
        return ((pb - pa) * (c.y - a.y) - (pc - pa) * (b.y - a.y)) * (1.0f / area);
    };
    const float gu = grad(a.u, b.u, c.u), gv = grad(a.v, b.v, c.v);
    const float gz = depth ? grad(a.z, b.z, c.z) : 0.0f;
    if (!moderate(gu) || !moderate(gv) || !moderate(gz)) return false;
    const Plane plane{static_cast<int32_t>(gu * 65536.0f), static_cast<int32_t>(gv * 65536.0f),
                      static_cast<int32_t>(gz * 65536.0f)};
    const bool long_left = has_upper ? !(upper.dx < lng.dx) : true;
    const int32_t top = static_cast<int32_t>(a.y), mid = static_cast<int32_t>(b.y);
    const int32_t bottom = static_cast<int32_t>(c.y);
    const float top_ahead = ceil_of(a.y) - a.y, mid_ahead = ceil_of(b.y) - b.y;
    auto rows = [&](Edge16 l, Edge16 r, int32_t y, int32_t end, bool per_row) {
        for (end = std::min(end, h); y < end; ++y) {
            span(kind, t, target, plane, l, r, y, per_row);
            for (Edge16* e : {&l, &r}) {
                e->x += e->dx;
                e->z += e->dz;
                e->u += e->du;
                e->v += e->dv;
            }
        }
    };
    if (has_upper) {
        const int32_t y = std::max(top, 0);
        if (y < mid && y < h) {
            const float ahead = top_ahead + static_cast<float>(y - top);
            rows(edge(a, long_left ? lng : upper, ahead, true, depth),
                 edge(a, long_left ? upper : lng, ahead, false, depth), y, mid, false);
        }
        if (mid > h - 1) return true;
    }
    if (has_lower) {
        const int32_t y = std::max(mid, 0);
        if (y < bottom && y < h) {
            const float long_ahead = top_ahead + static_cast<float>(y - top);
            const float lower_ahead = mid_ahead + static_cast<float>(y - mid);
            // Each side is 0 for a whole or negative y and 1 for a positive fraction. With a.y = 2
            // and b.y = 5.5, row y samples the long edge at y but the lower edge at y + 1, so the
            // plane's gradients would not join them.
            const bool per_row = (ceil_of(a.y) - static_cast<float>(top)) !=
                                 (ceil_of(b.y) - static_cast<float>(mid));
            const Edge16 el = long_left ? edge(a, lng, long_ahead, true, depth)
                                        : edge(b, lower, lower_ahead, true, depth);
            const Edge16 er = long_left ? edge(b, lower, lower_ahead, per_row, depth)
                                        : edge(a, lng, long_ahead, per_row, depth);
            rows(el, er, y, bottom, per_row);
        }
    }
    return true;
}

}  // namespace render_test
