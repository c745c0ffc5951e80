// render/safe_drawer: the reference drawer (kind 0x01). Floats throughout, every
// conversion truncates. Each edge is scan-converted on its own into 1024-entry tables
// indexed by scan line (left/right x, u, v, intensity); rows outside 0..1023 are never
// stored, so no screen coordinate can index past a table. Spans run from left[y] to
// right[y] inclusive, clipped to the target.
#include <algorithm>
#include <array>

#include "render/raster.h"

namespace render_internal {
namespace {

constexpr int kRows = 1024;

struct SafeTables {
    std::array<int32_t, kRows> x[2];  // [0] left, [1] right
    std::array<float, kRows> u[2];
    std::array<float, kRows> v[2];
    std::array<float, kRows> i[2];
};
SafeTables g_tables;

struct EdgeEnd {
    int32_t x, y;  // truncated screen position
    float u, v, i;
};

// One edge a -> b. Horizontal (equal truncated y) edges are skipped. An edge running
// downwards in the triangle's order writes the right tables, one running upwards the
// left tables. x (and u, v, i) start at the upper end and advance by delta / delta y per
// scan line; rows upper y .. lower y inclusive, limited to the tables.
void scan_edge(EdgeEnd a, EdgeEnd b, bool attributes) {
    if (a.y == b.y) return;
    const int side = b.y > a.y ? 1 : 0;
    if (side == 0) std::swap(a, b);
    const float dy = static_cast<float>(int64_t{b.y} - a.y);
    const float sx = static_cast<float>(int64_t{b.x} - a.x) / dy;
    const float su = (b.u - a.u) / dy, sv = (b.v - a.v) / dy, si = (b.i - a.i) / dy;
    const int32_t first = a.y < 0 ? 0 : a.y;
    const int32_t last = b.y > kRows - 1 ? kRows - 1 : b.y;
    if (first > last) return;
    const float skipped = static_cast<float>(int64_t{first} - a.y);
    float x = static_cast<float>(a.x) + skipped * sx;
    float u = a.u + skipped * su, v = a.v + skipped * sv, in = a.i + skipped * si;
    auto& tx = g_tables.x[side];
    for (int32_t row = first; row <= last; ++row) {
        tx[row] = trunc_int(x);
        x += sx;
    }
    if (!attributes) return;
    auto &tu = g_tables.u[side], &tv = g_tables.v[side], &ti = g_tables.i[side];
    for (int32_t row = first; row <= last; ++row) {
        tu[row] = u;
        tv[row] = v;
        ti[row] = in;
        u += su;
        v += sv;
        in += si;
    }
}

// Scan-converts the three edges; returns the rows to draw (first > last: none). A
// triangle whose three truncated y are equal has no edge and draws nothing.
bool scan_triangle(const Triangle* t, const Pixmap* target, bool attributes, int32_t* first,
                   int32_t* last) {
    EdgeEnd e[3];
    const float* uv = texture_set(t);
    for (int k = 0; k < 3; ++k) {
        e[k].x = trunc_int(t->v[k].x);
        e[k].y = trunc_int(t->v[k].y);
        e[k].u = uv[2 * k];
        e[k].v = uv[2 * k + 1];
        e[k].i = static_cast<float>(t->vertex_intensity[k]);
    }
    int32_t top = std::min({e[0].y, e[1].y, e[2].y});
    int32_t bottom = std::max({e[0].y, e[1].y, e[2].y});
    if (top == bottom) return false;
    scan_edge(e[0], e[1], attributes);
    scan_edge(e[1], e[2], attributes);
    scan_edge(e[2], e[0], attributes);
    if (top < 0) top = 0;
    const int32_t limit = std::min(kRows, target->height) - 1;
    if (bottom > limit) bottom = limit;
    *first = top;
    *last = bottom;
    return top <= bottom;
}

template <bool kSmooth>
void safe_texture_spans(Triangle* t, Pixmap* target) {
    const Pixmap* tex = t->texture[0];
    if (!target || !usable_texture(tex)) return;
    int32_t first, last;
    if (!scan_triangle(t, target, true, &first, &last)) return;
    const int32_t tw = tex->width - 1, th = tex->height - 1;
    const int32_t w = target->width;
    for (int32_t row = first; row <= last; ++row) {
        const int32_t left = g_tables.x[0][row], right = g_tables.x[1][row];
        if (left > right) continue;
        const float span = static_cast<float>(int64_t{right} - left);
        float u = g_tables.u[0][row], v = g_tables.v[0][row], in = g_tables.i[0][row];
        const float du = span > 0.0f ? (g_tables.u[1][row] - u) / span : 0.0f;
        const float dv = span > 0.0f ? (g_tables.v[1][row] - v) / span : 0.0f;
        const float di = span > 0.0f ? (g_tables.i[1][row] - in) / span : 0.0f;
        int32_t x = left;
        if (x < 0) {
            const float skipped = static_cast<float>(-int64_t{x});
            u += skipped * du, v += skipped * dv, in += skipped * di;
            x = 0;
        }
        const int32_t end = right < w - 1 ? right : w - 1;
        uint32_t* dst = target->pixels + target->rows[row];
        for (; x <= end; ++x) {
            const uint32_t texel = tex->pixels[tex->rows[clamp_index(v, th)] + clamp_index(u, tw)];
            if constexpr (kSmooth) {
                const float f = in * 0.003921569f;
                uint32_t out = dst[x] & 0xFF000000u;
                for (int b = 0; b < 3; ++b) {
                    const float c = static_cast<float>((texel >> (8 * b)) & 255) * f;
                    const uint32_t q =
                        c >= 255.0f ? 255u : (c > 0.0f ? static_cast<uint32_t>(c) : 0u);
                    out |= q << (8 * b);
                }
                dst[x] = out;
                in += di;
            } else {
                dst[x] = texel;
            }
            u += du;
            v += dv;
        }
    }
}

}  // namespace

void safe_line(Pixmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    line_88(target, x0, y0, x1, y1, colour, true);
}

void safe_fill(Triangle* t, Pixmap* target) {
    if (!target) return;
    int32_t first, last;
    if (!scan_triangle(t, target, false, &first, &last)) return;
    for (int32_t row = first; row <= last; ++row) {
        const int32_t left = std::max(g_tables.x[0][row], 0);
        const int32_t right = std::min(g_tables.x[1][row], target->width - 1);
        for (int32_t x = left; x <= right; ++x) pixmap_put(target, x, row, t->colour);
    }
}

void safe_wireframe(Triangle* t, Pixmap* target) {
    static constexpr uint32_t kEdge[3] = {TRI_EDGE01, TRI_EDGE12, TRI_EDGE20};
    for (int k = 0; k < 3; ++k) {
        if (!(t->flags & kEdge[k])) continue;
        const Vector3& a = t->v[k];
        const Vector3& b = t->v[(k + 1) % 3];
        safe_line(target, trunc_int(a.x), trunc_int(a.y), trunc_int(b.x), trunc_int(b.y),
                  t->colour);
    }
}

void safe_texture(Triangle* t, Pixmap* target) {
    safe_texture_spans<false>(t, target);
}

void safe_smooth_texture(Triangle* t, Pixmap* target) {
    safe_texture_spans<true>(t, target);
}

}  // namespace render_internal
