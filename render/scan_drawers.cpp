// render/scan_drawers: the scan-line drawers of kinds 0x00 (exact floats), 0x82 (floats
// with a per-pixel depth), 0x14 (16.16 spans, 256 x 256 wrap) and 0x94 (0x14 with one
// depth per span), their shared fill, wireframe and float DDA line, and the additive fill
// callback. One triangle set-up serves them all; each kind only supplies its span loop.
//
// Set-up: vertices sorted by y (a flat top ordered left to right); edge values are taken
// at ceil(y) of their upper vertex and drawn from row trunc(y), rows above 0 being skipped
// by advancing the edges. Spans start at column trunc(x left) with values taken at
// ceil(x left) and end (exclusive) at trunc(x right) for textures, ceil(x right) for fills,
// never past width - 1: the last column of the target is never written.
//
// The 16.16 kinds (and the additive callback) take a fast path for triangles of moderate
// size, which is every triangle the pipeline hands over: the same rows, columns and
// sampling points with the edges walked in 16.16 (see fixed_fast); anything larger, or
// with non-finite values, goes through the float set-up.
#include <algorithm>

#include "render/raster.h"

namespace render_internal {
namespace {

struct Vert {
    float x, y, z, u, v;
};

// Edge values and their gradients per unit of y.
struct Edge {
    float x = 0, z = 0, u = 0, v = 0;
    float dx = 0, dz = 0, du = 0, dv = 0;

    void start(const Vert& a, float ahead) {
        x = a.x + ahead * dx;
        z = a.z + ahead * dz;
        u = a.u + ahead * du;
        v = a.v + ahead * dv;
    }
    void advance(float rows) {
        x += rows * dx;
        z += rows * dz;
        u += rows * du;
        v += rows * dv;
    }
    void step() {
        x += dx;
        z += dz;
        u += du;
        v += dv;
    }
};

Edge make_edge(const Vert& a, const Vert& b) {
    Edge e;
    const float inv = 1.0f / (b.y - a.y);
    e.dx = (b.x - a.x) * inv;
    e.dz = (b.z - a.z) * inv;
    e.du = (b.u - a.u) * inv;
    e.dv = (b.v - a.v) * inv;
    return e;
}

// Walks the rows of the triangle, calling span(row, left, right) for each drawn row.
template <class Span>
void scan_convert(const Pixmap* target, Vert a, Vert b, Vert c, Span&& span) {
    if (b.y < a.y) std::swap(a, b);
    if (c.y < a.y) std::swap(a, c);
    if (c.y < b.y) std::swap(b, c);
    if (a.y == b.y && b.x < a.x) std::swap(a, b);
    const int32_t height = target->height;
    const float last_col = static_cast<float>(target->width - 1);
    const float last_row = static_cast<float>(height - 1);
    const float min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x});
    if (a.y > last_row || c.y < 0.0f || min_x > last_col || max_x < 0.0f || a.y == c.y) return;

    Edge lng = make_edge(a, c);
    const bool has_upper = b.y != a.y, has_lower = c.y != b.y;
    Edge upper, lower;
    if (has_upper) upper = make_edge(a, b);
    if (has_lower) lower = make_edge(b, c);
    // Both upper edges leave the top vertex: the smaller dx/dy is on the left. A flat top
    // is ordered left to right, so the long edge (from the left vertex) is the left one.
    const bool long_left = has_upper ? !(upper.dx < lng.dx) : true;

    lng.start(a, ceil_fast(a.y) - a.y);
    int32_t long_row = trunc_int(a.y);  // the row the long edge's values belong to
    int32_t row;
    if (has_upper) {
        upper.start(a, ceil_fast(a.y) - a.y);
        row = long_row;
        if (row < 0) {
            const float skipped = static_cast<float>(-int64_t{row});
            lng.advance(skipped);
            upper.advance(skipped);
            row = 0;
        }
        const int32_t end = trunc_int(b.y);
        for (; row < end; ++row) {
            if (row > height - 1) return;
            if (long_left) {
                span(row, lng, upper);
            } else {
                span(row, upper, lng);
            }
            lng.step();
            upper.step();
        }
        long_row = row;
    }
    if (has_lower) {
        lower.start(b, ceil_fast(b.y) - b.y);
        row = trunc_int(b.y);
        if (row < 0) {
            lower.advance(static_cast<float>(-int64_t{row}));
            row = 0;
        }
        if (row != long_row) lng.advance(static_cast<float>(int64_t{row} - long_row));
        const int32_t end = trunc_int(c.y);
        for (; row < end; ++row) {
            if (row > height - 1) return;
            if (long_left) {
                span(row, lng, lower);
            } else {
                span(row, lower, lng);
            }
            lng.step();
            lower.step();
        }
    }
}

// Columns of a texture span and the distance (in pixels of x) from x left to the point
// where the first pixel's values are taken. False for an empty span.
struct SpanBounds {
    int32_t first, end;  // [first, end), end <= width - 1
    float ahead;         // (ceil(x left) - x left) plus the columns skipped left of 0
    float inv_dx;        // 1 / (x right - x left)
};

inline bool texture_span(const Edge& l, const Edge& r, int32_t width, SpanBounds* s) {
    int32_t first = trunc_int(l.x), end = trunc_int(r.x);
    if (end > width - 1) end = width - 1;
    if (end < 0) end = 0;
    float ahead = ceil_fast(l.x) - l.x;
    if (first > width - 1) first = width - 1;
    if (first < 0) {
        ahead += static_cast<float>(-int64_t{first});
        first = 0;
    }
    if (first >= end) return false;
    s->first = first;
    s->end = end;
    s->ahead = ahead;
    s->inv_dx = 1.0f / (r.x - l.x);
    return true;
}

// The triangle's vertices with the texture set the drawers read; u, v divided by the
// texture size when normalise is set (kinds 0x00 and 0x82).
bool load_vertices(const Triangle* t, const Pixmap* tex, bool normalise, Vert out[3]) {
    if (!finite3(t)) return false;
    const float* uv = texture_set(t);
    const float tw = static_cast<float>(tex->width), th = static_cast<float>(tex->height);
    for (int k = 0; k < 3; ++k) {
        out[k] = {t->v[k].x, t->v[k].y, t->v[k].z, uv[2 * k], uv[2 * k + 1]};
        if (normalise) {
            out[k].u /= tw;
            out[k].v /= th;
        }
    }
    return true;
}

bool usable_target(const Pixmap* p) {
    return p && p->pixels && p->rows && p->width > 0 && p->height > 0;
}

// Kinds 0x00 and 0x82: normalised coordinates, texel row trunc(v * height) and column
// trunc(u * width), each clamped to the texture. 0x82 interpolates depth per pixel in
// floats (truncated) and writes where it is strictly nearer.
template <bool kDepth>
void exact_spans(Triangle* t, Pixmap* target) {
    const Pixmap* tex = t->texture[0];
    if (!usable_target(target) || !usable_texture(tex)) return;
    Vert vert[3];
    if (!load_vertices(t, tex, true, vert)) return;
    const int32_t width = target->width;
    const float tw = static_cast<float>(tex->width), th = static_cast<float>(tex->height);
    const int32_t tw_last = tex->width - 1, th_last = tex->height - 1;
    const uint32_t* texels = tex->pixels;
    const size_t stride = static_cast<size_t>(tex->width);
    int32_t* depth = kDepth ? target->depth : nullptr;
    scan_convert(target, vert[0], vert[1], vert[2], [&](int32_t row, const Edge& l, const Edge& r) {
        SpanBounds s;
        if (!texture_span(l, r, width, &s)) return;
        const float du = (r.u - l.u) * s.inv_dx, dv = (r.v - l.v) * s.inv_dx;
        float u = l.u + s.ahead * du, v = l.v + s.ahead * dv;
        uint32_t* dst = target->pixels + target->rows[row];
        if (kDepth && depth) {
            const float dz = (r.z - l.z) * s.inv_dx;
            float z = l.z + s.ahead * dz;
            int32_t* zrow = depth + target->rows[row];
            for (int32_t x = s.first; x < s.end; ++x) {
                const int32_t zi = trunc_int(z);
                if (zi < zrow[x]) {
                    zrow[x] = zi;
                    dst[x] = texels[clamp_index(v * th, th_last) * stride +
                                    clamp_index(u * tw, tw_last)];
                }
                u += du;
                v += dv;
                z += dz;
            }
        } else {
            for (int32_t x = s.first; x < s.end; ++x) {
                dst[x] =
                    texels[clamp_index(v * th, th_last) * stride + clamp_index(u * tw, tw_last)];
                u += du;
                v += dv;
            }
        }
    });
}

// 16.16 texel index into a 256 x 256 texture: both coordinates wrap modulo 256.
inline uint32_t wrap_index(uint32_t u, uint32_t v) {
    return ((v >> 8) & 0xFF00u) | ((u >> 16) & 0xFFu);
}

enum class FixedMode { kPlain, kDepthSpan, kAdditive };

// Kinds 0x14 / 0x94 and the additive callback. kSmall: the texture holds fewer than
// 65536 pixels, so the wrapped index is clamped to its last pixel (never read past it).
template <FixedMode kMode, bool kSmall>
void fixed_spans(Triangle* t, Pixmap* target, const Vert vert[3]) {
    const Pixmap* tex = t->texture[0];
    const uint32_t* const texels = tex->pixels;
    const uint32_t last =
        static_cast<uint32_t>(tex->width) * static_cast<uint32_t>(tex->height) - 1;
    const int32_t width = target->width;
    uint32_t* const pixels = target->pixels;
    int32_t* const depth = target->depth;
    const int32_t* const rows = target->rows;
    scan_convert(target, vert[0], vert[1], vert[2], [=](int32_t row, const Edge& l, const Edge& r) {
        SpanBounds s;
        if (!texture_span(l, r, width, &s)) return;
        const float duf = (r.u - l.u) * s.inv_dx, dvf = (r.v - l.v) * s.inv_dx;
        uint32_t u = fix16_wrap(l.u + s.ahead * duf), v = fix16_wrap(l.v + s.ahead * dvf);
        const uint32_t du = fix16_wrap(duf), dv = fix16_wrap(dvf);
        uint32_t* const dst = pixels + rows[row];
        const int32_t first = s.first, end = s.end;
        auto texel = [texels, last](uint32_t uu, uint32_t vv) {
            const uint32_t i = wrap_index(uu, vv);
            return texels[kSmall ? (i > last ? last : i) : i];
        };
        if constexpr (kMode == FixedMode::kPlain) {
            for (int32_t x = first; x < end; ++x) {
                dst[x] = texel(u, v);
                u += du;
                v += dv;
            }
        } else if constexpr (kMode == FixedMode::kDepthSpan) {
            // One depth for the whole span: the value at its first pixel, 16.16, >> 16.
            const float dzf = (r.z - l.z) * s.inv_dx;
            const int32_t z = fix16_sat(l.z + s.ahead * dzf) >> 16;
            if (!depth) {
                for (int32_t x = first; x < end; ++x) {
                    dst[x] = texel(u, v);
                    u += du;
                    v += dv;
                }
                return;
            }
            int32_t* const zrow = depth + rows[row];
            for (int32_t x = first; x < end; ++x) {
                if (z <= zrow[x]) {  // less-or-equal: the later of two equal depths wins
                    zrow[x] = z;
                    dst[x] = texel(u, v);
                }
                u += du;
                v += dv;
            }
        } else {
            // Additive: per-pixel 16.16 depth, strict test, depth never written.
            const float dzf = (r.z - l.z) * s.inv_dx;
            uint32_t z = static_cast<uint32_t>(fix16_sat(l.z + s.ahead * dzf));
            const uint32_t dz = static_cast<uint32_t>(fix16_sat(dzf));
            const int32_t* const zrow = depth ? depth + rows[row] : nullptr;
            for (int32_t x = first; x < end; ++x) {
                if (!zrow || (static_cast<int32_t>(z) >> 16) < zrow[x]) {
                    dst[x] = add_rgb_saturated(dst[x], texel(u, v));
                }
                u += du;
                v += dv;
                z += dz;
            }
        }
    });
}

// Fast path of the 16.16 kinds for triangles of moderate size (every coordinate, texel
// coordinate, depth and gradient below 8192 in magnitude, which covers everything the
// pipeline hands over after clipping): the same rows, columns and sampling points as the
// float set-up, with the edges walked in 16.16. Where both edges of a row are sampled at
// the same height, the per-row quotient (u right - u left) / (x right - x left) is the
// triangle's constant plane gradient, taken once; rows whose edges are sampled one row
// apart (the long edge from a vertex on an integer y or above row 0, the lower edge from
// one that is not, or the reverse) compute the quotient per row as the float set-up does.
// Returns false, having drawn nothing, when the triangle must take the float path.
//
// The set-up works on four-lane float vectors (x, z, u, v of a vertex or an edge, y kept
// apart): every lane holds the same single-precision operation the scalar form would do,
// so the results are the same bit for bit; only the number of instructions shrinks.
// Each mesh triangle covers a few dozen pixels in rows of four or five, so the set-up and
// the per-row work weigh as much as the pixels.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

constexpr int kX = 0, kZ = 1, kU = 2, kV = 3;  // lanes of an F4 vertex or gradient

// All lanes below 8192 in magnitude (NaN fails); lanes set in `ignore` always pass.
inline bool moderate4(F4 f, I4 ignore) {
    const F4 magnitude = reinterpret_cast<F4>(reinterpret_cast<I4>(f) & 0x7FFFFFFF);
    const I4 ok = (magnitude < 8192.0f) | ignore;
#if defined(__SSE__)
    return __builtin_ia32_movmskps(reinterpret_cast<F4>(ok)) == 15;
#else
    return (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
#endif
}

// 16.16 truncation toward zero, to an integer.
inline int32_t trunc16(int32_t f) {
    return f >= 0 ? f >> 16 : -((-f) >> 16);
}

// 16.16 of every lane, truncated toward zero. Every value converted here is below 2^15 in
// magnitude (moderate inputs, or edge values between the vertices'), so the 32-bit
// conversion is exact and equals the low 32 bits of a 64-bit one (the wrap of u and v).
inline I4 fix16x4(F4 f) {
    return __builtin_convertvector(f * 65536.0f, I4);
}

// One edge in 16.16: x, z, u, v (u and v wrap; only their low 24 bits matter).
struct FixEdge {
    int32_t x, z;
    uint32_t u, v;
    int32_t dx, dz;
    uint32_t du, dv;
    void step() {
        x += dx;
        z += dz;
        u += du;
        v += dv;
    }
};

// An edge from vertex p with gradients g per unit of y, its values taken `ahead` rows
// below p. Edges are only started on rows they cover, where every value lies between the
// vertices' (so within the fast path's bounds).
[[gnu::always_inline]] inline FixEdge fix_edge(F4 p, F4 g, float ahead) {
    const I4 e = fix16x4(p + ahead * g), d = fix16x4(g);
    return {e[kX], e[kZ], static_cast<uint32_t>(e[kU]), static_cast<uint32_t>(e[kV]),
            d[kX], d[kZ], static_cast<uint32_t>(d[kU]), static_cast<uint32_t>(d[kV])};
}

struct FastSpan {
    uint32_t* pixels;
    int32_t* depth;
    const uint32_t* texels;
    uint32_t last;  // last texel index (small textures)
    int32_t width;
    int64_t du, dv, dz;  // the plane gradients per pixel, 16.16
};

// Rows [row, end) between the left edge l and the right edge r, both stepped per row
// (rows are consecutive in the target: rows[y] = y * width). Per row: the span's first
// column trunc(x left) and its end trunc(x right), the values at the first pixel taken at
// ceil(x left), that is advanced by the fraction (-x left) & 0xFFFF times the gradients.
// kInside: the whole triangle lies within columns 1 .. width - 2, so no column needs a
// clamp (the right end trunc(x right) is below width - 1 already). kPerRow: the gradients
// are the quotients of the edges' differences on each row (clamped to the fast path's
// range: such a span is a pixel or two), otherwise the constant plane gradients of c.
template <FixedMode kMode, bool kSmall, bool kPerRow, bool kInside>
void fast_rows(const FastSpan& c, FixEdge l, FixEdge r, int32_t row, int32_t end) {
    constexpr bool kDepth = kMode != FixedMode::kPlain;
    const int32_t width = c.width;
    const uint32_t* const texels = c.texels;
    const uint32_t last = c.last;
    uint32_t* const pixels = c.pixels;
    int32_t* const depth = c.depth;
    const int64_t plane_du = c.du, plane_dv = c.dv, plane_dz = c.dz;
    auto texel = [texels, last](uint32_t uu, uint32_t vv) {
        // u runs as 8.24 (the 16.16 value shifted left by 8, so the same bits wrap): its
        // top byte is the texel column. v stays 16.16.
        const uint32_t i = ((vv >> 8) & 0xFF00u) | (uu >> 24);
        return texels[kSmall ? (i > last ? last : i) : i];
    };
    size_t offset = static_cast<size_t>(row) * static_cast<size_t>(width);
    for (; row < end; ++row, offset += static_cast<size_t>(width), l.step(), r.step()) {
        int32_t first, stop;
        int64_t ahead = (-l.x) & 0xFFFF;  // ceil(x left) - x left
        if constexpr (kInside) {
            first = l.x >> 16;
            stop = r.x >> 16;
        } else {
            first = trunc16(l.x);
            stop = trunc16(r.x);
            stop = stop > width - 1 ? width - 1 : (stop < 0 ? 0 : stop);
            if (first > width - 1) first = width - 1;
            if (first < 0) {
                ahead += int64_t{-first} << 16;
                first = 0;
            }
        }
        if (first >= stop) continue;
        int64_t du = plane_du, dv = plane_dv, dz = plane_dz;
        if constexpr (kPerRow) {
            // Edge values differ by less than 2^15 here, so the wrapped differences are
            // exact.
            const float inv_dx = 1.0f / static_cast<float>(r.x - l.x);
            auto quotient = [inv_dx](float diff) {
                return static_cast<int64_t>(std::clamp(diff * inv_dx, -8191.0f, 8191.0f) *
                                            65536.0f);
            };
            du = quotient(static_cast<float>(static_cast<int32_t>(r.u - l.u)));
            dv = quotient(static_cast<float>(static_cast<int32_t>(r.v - l.v)));
            if constexpr (kDepth) dz = quotient(static_cast<float>(r.z - l.z));
        }
        const uint32_t du_step = static_cast<uint32_t>(du) << 8;
        const uint32_t dv_step = static_cast<uint32_t>(dv);
        uint32_t u = (l.u + static_cast<uint32_t>((ahead * du) >> 16)) << 8;
        uint32_t v = l.v + static_cast<uint32_t>((ahead * dv) >> 16);
        uint32_t* dst = pixels + offset + first;
        uint32_t* const dst_end = pixels + offset + stop;
        if constexpr (kMode == FixedMode::kPlain) {
            do {
                *dst++ = texel(u, v);
                u += du_step;
                v += dv_step;
            } while (dst != dst_end);
        } else if constexpr (kMode == FixedMode::kDepthSpan) {
            // One depth for the whole span: the value at its first pixel, 16.16, >> 16.
            const int32_t z = static_cast<int32_t>(l.z + ((ahead * dz) >> 16)) >> 16;
            int32_t* zp = depth + offset + first;
            do {
                if (z <= *zp) {  // less-or-equal: the later of two equal depths wins
                    *zp = z;
                    *dst = texel(u, v);
                }
                ++zp;
                ++dst;
                u += du_step;
                v += dv_step;
            } while (dst != dst_end);
        } else {
            // Additive: per-pixel 16.16 depth, strict test, depth never written.
            int32_t z = static_cast<int32_t>(l.z + ((ahead * dz) >> 16));
            const int32_t zstep = static_cast<int32_t>(dz);
            const int32_t* zp = depth ? depth + offset + first : nullptr;
            do {
                if (!zp || (z >> 16) < *zp) {
                    *dst = add_rgb_saturated(*dst, texel(u, v));
                }
                if (zp) ++zp;
                ++dst;
                u += du_step;
                v += dv_step;
                z += zstep;
            } while (dst != dst_end);
        }
    }
}

// fast_rows for kinds 0x14 and 0x94 with the constant plane gradients (every row but the
// few whose edges are sampled one row apart): only x of the right edge is walked, and the
// state is held in scalars so that the row loop keeps it in registers.
template <FixedMode kMode, bool kSmall, bool kInside>
void plane_rows(const FastSpan& c, const FixEdge& l, int32_t rx, int32_t rdx, int32_t row,
                int32_t end) {
    constexpr bool kDepth = kMode == FixedMode::kDepthSpan;
    const int32_t width = c.width;
    const uint32_t* const texels = c.texels;
    const uint32_t last = c.last;
    const int64_t du = c.du, dv = c.dv, dz = c.dz;
    const uint32_t du_step = static_cast<uint32_t>(du) << 8;  // u runs as 8.24, see fast_rows
    const uint32_t dv_step = static_cast<uint32_t>(dv);
    int32_t lx = l.x, lz = l.z;
    uint32_t lu = l.u, lv = l.v;
    const int32_t ldx = l.dx, ldz = l.dz;
    const uint32_t ldu = l.du, ldv = l.dv;
    const size_t start = static_cast<size_t>(row) * static_cast<size_t>(width);
    uint32_t* prow = c.pixels + start;
    int32_t* zrow = kDepth ? c.depth + start : nullptr;
    for (int32_t n = end - row; n > 0; --n) {
        int32_t first, stop;
        int64_t ahead = (-lx) & 0xFFFF;  // ceil(x left) - x left
        if constexpr (kInside) {
            first = lx >> 16;
            stop = rx >> 16;
        } else {
            first = trunc16(lx);
            stop = trunc16(rx);
            stop = stop > width - 1 ? width - 1 : (stop < 0 ? 0 : stop);
            if (first > width - 1) first = width - 1;
            if (first < 0) {
                ahead += int64_t{-first} << 16;
                first = 0;
            }
        }
        if (first < stop) {
            uint32_t u = (lu + static_cast<uint32_t>((ahead * du) >> 16)) << 8;
            uint32_t v = lv + static_cast<uint32_t>((ahead * dv) >> 16);
            uint32_t* p = prow + first;
            uint32_t* const p_end = prow + stop;
            if constexpr (kDepth) {
                // One depth for the whole span: the value at its first pixel, 16.16, >> 16.
                const int32_t z = static_cast<int32_t>(lz + ((ahead * dz) >> 16)) >> 16;
                int32_t* zp = zrow + first;
                do {
                    if (z <= *zp) {  // less-or-equal: the later of two equal depths wins
                        *zp = z;
                        const uint32_t i = ((v >> 8) & 0xFF00u) | (u >> 24);
                        *p = texels[kSmall ? (i > last ? last : i) : i];
                    }
                    ++zp;
                    u += du_step;
                    v += dv_step;
                } while (++p != p_end);
            } else {
                do {
                    const uint32_t i = ((v >> 8) & 0xFF00u) | (u >> 24);
                    *p = texels[kSmall ? (i > last ? last : i) : i];
                    u += du_step;
                    v += dv_step;
                } while (++p != p_end);
            }
        }
        lx += ldx;
        lu += ldu;
        lv += ldv;
        rx += rdx;
        prow += width;
        if constexpr (kDepth) {
            lz += ldz;
            zrow += width;
        }
    }
}

// One half of the triangle: rows [row, end) (end already limited to the target's height).
// A depth-span triangle on a target without a depth buffer is drawn like kind 0x14.
template <FixedMode kMode, bool kSmall>
void fast_half(const FastSpan& c, const FixEdge& l, const FixEdge& r, int32_t row, int32_t end,
               bool per_row, bool inside) {
    if constexpr (kMode == FixedMode::kDepthSpan) {
        if (!c.depth)
            return fast_half<FixedMode::kPlain, kSmall>(c, l, r, row, end, per_row, inside);
    }
    if constexpr (kMode != FixedMode::kAdditive) {
        if (!per_row) {
            if (inside) return plane_rows<kMode, kSmall, true>(c, l, r.x, r.dx, row, end);
            return plane_rows<kMode, kSmall, false>(c, l, r.x, r.dx, row, end);
        }
    }
    if (inside) {
        if (per_row) return fast_rows<kMode, kSmall, true, true>(c, l, r, row, end);
        return fast_rows<kMode, kSmall, false, true>(c, l, r, row, end);
    }
    if (per_row) return fast_rows<kMode, kSmall, true, false>(c, l, r, row, end);
    fast_rows<kMode, kSmall, false, false>(c, l, r, row, end);
}

template <FixedMode kMode, bool kSmall>
bool fixed_fast(const Triangle* t, Pixmap* target) {
    constexpr bool kDepth = kMode != FixedMode::kPlain;
    // Without depth the z lane is not looked at: it is set to 0 (the vertices' z may hold
    // anything, NaN included), so every conversion below stays in range.
    const I4 skip_z = {0, kDepth ? 0 : -1, 0, 0};
    const float* uv = texture_set(t);
    F4 a = {t->v[0].x, kDepth ? t->v[0].z : 0.0f, uv[0], uv[1]};
    F4 b = {t->v[1].x, kDepth ? t->v[1].z : 0.0f, uv[2], uv[3]};
    F4 c = {t->v[2].x, kDepth ? t->v[2].z : 0.0f, uv[4], uv[5]};
    float ay = t->v[0].y, by = t->v[1].y, cy = t->v[2].y;
    // NaN and infinities fail these tests too and go to the float path.
    if (!moderate4(a, skip_z) || !moderate4(b, skip_z) || !moderate4(c, skip_z) ||
        !moderate4(F4{ay, by, cy, 0.0f}, I4{}))
        return false;
    if (by < ay) std::swap(a, b), std::swap(ay, by);
    if (cy < ay) std::swap(a, c), std::swap(ay, cy);
    if (cy < by) std::swap(b, c), std::swap(by, cy);
    if (ay == by && b[kX] < a[kX]) std::swap(a, b), std::swap(ay, by);
    const int32_t width = target->width, height = target->height;
    const float min_x = std::min(a[kX], std::min(b[kX], c[kX]));
    const float max_x = std::max(a[kX], std::max(b[kX], c[kX]));
    if (ay > static_cast<float>(height - 1) || cy < 0.0f || min_x > static_cast<float>(width - 1) ||
        max_x < 0.0f || ay == cy)
        return true;
    const bool has_upper = by != ay, has_lower = cy != by;
    const F4 ab = b - a, ac = c - a, bc = c - b;
    const float dy_ab = by - ay, dy_ac = cy - ay, dy_bc = cy - by;
    // Lane x: twice the signed area; lanes z, u, v: the numerators of the plane gradients.
    const F4 cross = ab * dy_ac - ac * dy_ab;
    // 1 / (dy of the long, upper and lower edges, doubled area); a missing edge's lane is
    // not used.
    const F4 inv = F4{1.0f, 1.0f, 1.0f, 1.0f} / F4{dy_ac, dy_ab, dy_bc, cross[kX]};
    const F4 lng = ac * inv[0];
    const F4 upper = has_upper ? ab * inv[1] : F4{};
    const F4 lower = has_lower ? bc * inv[2] : F4{};
    if (!moderate4(lng, skip_z) || !moderate4(upper, skip_z) || !moderate4(lower, skip_z))
        return false;
    if (cross[kX] == 0.0f) return true;
    const F4 grad = cross * inv[3];  // per pixel of x
    if (!moderate4(grad, I4{-1, skip_z[kZ], 0, 0})) return false;
    // Lane x (the area over itself) is not a gradient: cleared before the conversion.
    const I4 grad16 = fix16x4(reinterpret_cast<F4>(reinterpret_cast<I4>(grad) & I4{0, -1, -1, -1}));

    const Pixmap* tex = t->texture[0];
    const FastSpan span = {
        target->pixels, target->depth,
        tex->pixels,    static_cast<uint32_t>(tex->width) * static_cast<uint32_t>(tex->height) - 1,
        width,          grad16[kU],
        grad16[kV],     kDepth ? grad16[kZ] : 0};
    // Both upper edges leave the top vertex: the smaller dx/dy is on the left; a flat top
    // is ordered left to right, so there the long edge is the left one.
    const bool long_left = has_upper ? !(upper[kX] < lng[kX]) : true;
    const int32_t top_row = static_cast<int32_t>(ay), mid_row = static_cast<int32_t>(by);
    const int32_t bottom_row = static_cast<int32_t>(cy);
    const float top_ahead = ceil_fast(ay) - ay, mid_ahead = ceil_fast(by) - by;
    // A pixel of margin on both sides: the 16.16 edges may drift by a few thousandths of
    // a pixel from the float vertices over the rows.
    const bool inside = min_x >= 1.0f && max_x < static_cast<float>(width - 2);
    if (has_upper) {
        const int32_t row = top_row < 0 ? 0 : top_row;
        if (row < mid_row && row < height) {
            const float ahead = top_ahead + static_cast<float>(row - top_row);
            const FixEdge el = fix_edge(a, long_left ? lng : upper, ahead);
            const FixEdge er = fix_edge(a, long_left ? upper : lng, ahead);
            fast_half<kMode, kSmall>(span, el, er, row, std::min(mid_row, height), false, inside);
        }
        if (mid_row > height - 1) return true;  // a row past the last one ends the triangle
    }
    if (has_lower) {
        const int32_t row = mid_row < 0 ? 0 : mid_row;
        if (row < bottom_row && row < height) {
            const float long_ahead = top_ahead + static_cast<float>(row - top_row);
            const float lower_ahead = mid_ahead + static_cast<float>(row - mid_row);
            // The long edge is sampled at row + (ceil - trunc) of the top vertex, the lower
            // edge at row + (ceil - trunc) of the middle one.
            const bool per_row = (ceil_fast(ay) - static_cast<float>(top_row)) !=
                                 (ceil_fast(by) - static_cast<float>(mid_row));
            const FixEdge el =
                long_left ? fix_edge(a, lng, long_ahead) : fix_edge(b, lower, lower_ahead);
            const FixEdge er =
                long_left ? fix_edge(b, lower, lower_ahead) : fix_edge(a, lng, long_ahead);
            fast_half<kMode, kSmall>(span, el, er, row, std::min(bottom_row, height), per_row,
                                     inside);
        }
    }
    return true;
}

template <FixedMode kMode>
void fixed_entry(Triangle* t, Pixmap* target) {
    const Pixmap* tex = t->texture[0];
    if (!usable_target(target) || !usable_texture(tex)) return;
    const bool small = int64_t{tex->width} * tex->height < 65536;
    // The fast path steps from row to row by the width (the layout pixmap_create makes).
    const int32_t h = target->height;
    const bool packed = target->rows[0] == 0 && target->rows[h - 1] == (h - 1) * target->width;
    if (packed &&
        (small ? fixed_fast<kMode, true>(t, target) : fixed_fast<kMode, false>(t, target)))
        return;
    Vert vert[3];
    if (!load_vertices(t, tex, false, vert)) return;
    if (small) {
        fixed_spans<kMode, true>(t, target, vert);
    } else {
        fixed_spans<kMode, false>(t, target, vert);
    }
}

}  // namespace

// Float DDA over n = max(|dx|, |dy|) steps from (x0, y0); the last end point is not drawn.
// Only the steps whose major coordinate can fall inside the target are visited.
void scan_line(Pixmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    if (!usable_target(target)) return;
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int64_t n = std::max(adx, ady);
    if (n < 1) return;
    const float sx = static_cast<float>(dx) / static_cast<float>(n);
    const float sy = static_cast<float>(dy) / static_cast<float>(n);
    // The major coordinate moves by exactly one per step.
    const bool x_major = adx >= ady;
    const int64_t m0 = x_major ? x0 : y0;
    const int64_t dir = (x_major ? dx : dy) < 0 ? -1 : 1;
    const int64_t extent = x_major ? target->width : target->height;
    int64_t k_first = 0, k_last = n - 1;
    if (dir > 0) {
        k_first = std::max<int64_t>(k_first, -1 - m0);
        k_last = std::min<int64_t>(k_last, extent - m0);
    } else {
        k_first = std::max<int64_t>(k_first, m0 - extent);
        k_last = std::min<int64_t>(k_last, m0 + 1);
    }
    if (k_first > k_last) return;
    float x = static_cast<float>(x0) + static_cast<float>(k_first) * sx;
    float y = static_cast<float>(y0) + static_cast<float>(k_first) * sy;
    const int32_t w = target->width, h = target->height;
    for (int64_t k = k_first; k <= k_last; ++k) {
        const int32_t px = trunc_int(x), py = trunc_int(y);
        if (px >= 0 && px < w && py >= 0 && py < h) target->pixels[target->rows[py] + px] = colour;
        x += sx;
        y += sy;
    }
}

// Solid span: the colour, or with flat lighting the grey of the intensity's low byte
// (byte 3 zero). No depth test or write.
void scan_fill(Triangle* t, Pixmap* target) {
    if (!usable_target(target) || !finite3(t)) return;
    const uint32_t colour = (t->flags & TRI_FLAT)
                                ? (static_cast<uint32_t>(t->intensity) & 255u) * 0x010101u
                                : t->colour;
    const int32_t width = target->width;
    Vert vert[3];
    for (int k = 0; k < 3; ++k) vert[k] = {t->v[k].x, t->v[k].y, t->v[k].z, 0.0f, 0.0f};
    scan_convert(target, vert[0], vert[1], vert[2], [&](int32_t row, const Edge& l, const Edge& r) {
        int32_t first = trunc_int(l.x), end = ceil_int(r.x);
        first = std::clamp(first, 0, width - 1);
        end = std::clamp(end, 0, width - 1);
        uint32_t* dst = target->pixels + target->rows[row];
        for (int32_t x = first; x < end; ++x) dst[x] = colour;
    });
}

void scan_wireframe(Triangle* t, Pixmap* target) {
    static constexpr uint32_t kEdge[3] = {TRI_EDGE01, TRI_EDGE12, TRI_EDGE20};
    for (int k = 0; k < 3; ++k) {
        if (!(t->flags & kEdge[k])) continue;
        const Vector3& a = t->v[k];
        const Vector3& b = t->v[(k + 1) % 3];
        scan_line(target, trunc_int(a.x), trunc_int(a.y), trunc_int(b.x), trunc_int(b.y),
                  t->colour);
    }
}

void exact_texture(Triangle* t, Pixmap* target) {
    exact_spans<false>(t, target);
}

void float_zbuffer_texture(Triangle* t, Pixmap* target) {
    exact_spans<true>(t, target);
}

void fixed_texture(Triangle* t, Pixmap* target) {
    fixed_entry<FixedMode::kPlain>(t, target);
}

void fixed_zbuffer_texture(Triangle* t, Pixmap* target) {
    fixed_entry<FixedMode::kDepthSpan>(t, target);
}

}  // namespace render_internal

void texture_fill_additive(Triangle* triangle, Pixmap* target) {
    render_internal::fixed_entry<render_internal::FixedMode::kAdditive>(triangle, target);
}
