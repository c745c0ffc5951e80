// render/hyperbolic_drawer: the perspective-correct, depth-tested texture operation of
// kind 0xA0. With z' = z + 256, the values 1/z', u/z' and v/z' are linear over the screen;
// their constant gradients come from the triangle's plane equations and every pixel
// divides back (u = (u/z') / (1/z')). Row r and column c sample the planes at (c + 1,
// r + 1). One depth per span: the mean of the truncated z' at its two edges, written where
// it is strictly nearer.
#include <algorithm>

#include "render/raster.h"

namespace render_internal {
namespace {

struct PVert {
    float x, y, zp;   // screen position, z + 256
    float w, uw, vw;  // 1/z', u/z', v/z'
};

// x and z' of the edge a -> b at height y (linear in y).
struct PEdge {
    float x0 = 0, y0 = 0, z0 = 0, dx = 0, dz = 0;
    PEdge() = default;
    PEdge(const PVert& a, const PVert& b) : x0(a.x), y0(a.y), z0(a.zp) {
        const float dy = b.y - a.y;
        if (dy != 0.0f) {
            dx = (b.x - a.x) / dy;
            dz = (b.zp - a.zp) / dy;
        }
    }
    float x_at(float y) const { return x0 + (y - y0) * dx; }
    float z_at(float y) const { return z0 + (y - y0) * dz; }
};

}  // namespace

void perspective_texture(Triangle* t, Pixmap* target) {
    const Pixmap* tex = t->texture[0];
    if (!target || !target->pixels || !usable_texture(tex) || !finite3(t)) return;
    const float* uv = texture_set(t);
    PVert p[3];
    for (int k = 0; k < 3; ++k) {
        const float zp = t->v[k].z + 256.0f;
        const float w = 1.0f / zp;
        p[k] = {t->v[k].x, t->v[k].y, zp, w, uv[2 * k] * w, uv[2 * k + 1] * w};
    }
    if (p[1].y < p[0].y) std::swap(p[0], p[1]);
    if (p[2].y < p[0].y) std::swap(p[0], p[2]);
    if (p[2].y < p[1].y) std::swap(p[1], p[2]);
    if (p[0].y == p[1].y && p[1].x < p[0].x) std::swap(p[0], p[1]);

    const float ex1 = p[1].x - p[0].x, ey1 = p[1].y - p[0].y;
    const float ex2 = p[2].x - p[0].x, ey2 = p[2].y - p[0].y;
    const float area2 = ex1 * ey2 - ex2 * ey1;  // doubled signed area
    if (area2 == 0.0f) return;
    const float inv = 1.0f / area2;
    auto grad_x = [&](float a0, float a1, float a2) {
        return ((a1 - a0) * ey2 - (a2 - a0) * ey1) * inv;
    };
    auto grad_y = [&](float a0, float a1, float a2) {
        return ((a2 - a0) * ex1 - (a1 - a0) * ex2) * inv;
    };
    const float dwdx = grad_x(p[0].w, p[1].w, p[2].w), dwdy = grad_y(p[0].w, p[1].w, p[2].w);
    const float dudx = grad_x(p[0].uw, p[1].uw, p[2].uw), dudy = grad_y(p[0].uw, p[1].uw, p[2].uw);
    const float dvdx = grad_x(p[0].vw, p[1].vw, p[2].vw), dvdy = grad_y(p[0].vw, p[1].vw, p[2].vw);

    const PEdge lng(p[0], p[2]);
    const PEdge shorts[2] = {PEdge(p[0], p[1]), PEdge(p[1], p[2])};
    const bool long_left = area2 > 0.0f;  // the middle vertex lies right of the long edge
    const int32_t width = target->width, height = target->height;
    const int32_t tw_last = tex->width - 1, th_last = tex->height - 1;

    for (int half = 0; half < 2; ++half) {
        const int32_t r_begin = trunc_int(p[half].y), r_end = trunc_int(p[half + 1].y);
        const PEdge& sh = shorts[half];
        for (int32_t r = std::max(r_begin, 0); r < std::min(r_end, height); ++r) {
            const float y = static_cast<float>(r) + 1.0f;
            const float xa = lng.x_at(y), za = lng.z_at(y);
            const float xb = sh.x_at(y), zb = sh.z_at(y);
            const float xl = long_left ? xa : xb, xr = long_left ? xb : xa;
            const float zl = long_left ? za : zb, zr = long_left ? zb : za;
            const int32_t c_begin = trunc_int(xl), c_end = std::min(trunc_int(xr), width);
            int32_t c = std::max(c_begin, 0);
            if (c >= c_end) continue;
            const int32_t depth_value =
                static_cast<int32_t>((int64_t{trunc_int(zl)} + trunc_int(zr)) / 2);
            // Plane values at (c + 1, r + 1).
            const float sx = static_cast<float>(c) + 1.0f - p[0].x, sy = y - p[0].y;
            float w = p[0].w + sx * dwdx + sy * dwdy;
            float uw = p[0].uw + sx * dudx + sy * dudy;
            float vw = p[0].vw + sx * dvdx + sy * dvdy;
            uint32_t* dst = target->pixels + target->rows[r];
            int32_t* zrow = target->depth ? target->depth + target->rows[r] : nullptr;
            for (; c < c_end; ++c) {
                if (!zrow || depth_value < zrow[c]) {
                    if (zrow) zrow[c] = depth_value;
                    const float u = uw / w, v = vw / w;
                    dst[c] =
                        tex->pixels[tex->rows[clamp_index(v, th_last)] + clamp_index(u, tw_last)];
                }
                w += dwdx;
                uw += dudx;
                vw += dvdx;
            }
        }
    }
}

}  // namespace render_internal
