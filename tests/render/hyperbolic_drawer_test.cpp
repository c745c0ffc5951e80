// The perspective drawer (kind 0xA0) against a plain model of its arithmetic, pixel for
// pixel and depth for depth. The drawer runs four pixels of a span at once in SSE2 lanes;
// the model draws one pixel after the other, so any difference in the per-pixel sums, the
// clamps of the texel indices, the lanes at a span's end or the order of reads and writes
// shows.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "render/raster.h"
#include "tests/render/helpers.h"

using namespace render_test;
using render_internal::clamp_index;
using render_internal::trunc_int;

namespace {

// The drawer as described at the top of render/hyperbolic_drawer.cpp, in plain scalar
// single precision: z' = z + 256; 1/z', u/z', v/z' are planes whose gradients come from
// the vertices sorted by y; row r and column c sample them at (c + 1, r + 1), stepping
// each value by its x gradient from the span's first pixel; one depth per span (the mean
// of the truncated z' of its two edges), drawn where strictly nearer; texel indices
// truncated and clamped into the texture.
void perspective_model(const Triangle& t, Pixmap* target) {
    const Pixmap* tex = t.texture[0];
    struct V {
        float x, y, zp, w, uw, vw;
    };
    V p[3];
    for (int k = 0; k < 3; ++k) {
        const float zp = t.v[k].z + 256.0f;
        const float w = 1.0f / zp;
        p[k] = {t.v[k].x, t.v[k].y, zp, w, t.uv[2 * k] * w, t.uv[2 * k + 1] * w};
    }
    if (p[1].y < p[0].y) std::swap(p[0], p[1]);
    if (p[2].y < p[0].y) std::swap(p[0], p[2]);
    if (p[2].y < p[1].y) std::swap(p[1], p[2]);
    if (p[0].y == p[1].y && p[1].x < p[0].x) std::swap(p[0], p[1]);
    const float ex1 = p[1].x - p[0].x, ey1 = p[1].y - p[0].y;
    const float ex2 = p[2].x - p[0].x, ey2 = p[2].y - p[0].y;
    const float area2 = ex1 * ey2 - ex2 * ey1;
    if (area2 == 0.0f) return;
    const float inv = 1.0f / area2;
    auto gx = [&](float a0, float a1, float a2) {
        return ((a1 - a0) * ey2 - (a2 - a0) * ey1) * inv;
    };
    auto gy = [&](float a0, float a1, float a2) {
        return ((a2 - a0) * ex1 - (a1 - a0) * ex2) * inv;
    };
    const float dwdx = gx(p[0].w, p[1].w, p[2].w), dwdy = gy(p[0].w, p[1].w, p[2].w);
    const float dudx = gx(p[0].uw, p[1].uw, p[2].uw), dudy = gy(p[0].uw, p[1].uw, p[2].uw);
    const float dvdx = gx(p[0].vw, p[1].vw, p[2].vw), dvdy = gy(p[0].vw, p[1].vw, p[2].vw);
    // x and z' of the edge a -> b at height y.
    auto edge = [](const V& a, const V& b, float y, float* x, float* z) {
        const float dy = b.y - a.y;
        const float dx = dy != 0.0f ? (b.x - a.x) / dy : 0.0f;
        const float dz = dy != 0.0f ? (b.zp - a.zp) / dy : 0.0f;
        *x = a.x + (y - a.y) * dx;
        *z = a.zp + (y - a.y) * dz;
    };
    for (int half = 0; half < 2; ++half) {
        const int r_end = std::min(trunc_int(p[half + 1].y), target->height);
        for (int r = std::max(trunc_int(p[half].y), 0); r < r_end; ++r) {
            const float y = static_cast<float>(r) + 1.0f;
            float xa, za, xb, zb;
            edge(p[0], p[2], y, &xa, &za);
            edge(p[half], p[half + 1], y, &xb, &zb);
            if (!(area2 > 0.0f)) {  // the long edge on the right (also for a NaN area)
                std::swap(xa, xb);
                std::swap(za, zb);
            }
            const int c_end = std::min(trunc_int(xb), target->width);
            int c = std::max(trunc_int(xa), 0);
            if (c >= c_end) continue;
            const int32_t depth =
                static_cast<int32_t>((int64_t{trunc_int(za)} + trunc_int(zb)) / 2);
            const float sx = static_cast<float>(c) + 1.0f - p[0].x, sy = y - p[0].y;
            float w = p[0].w + sx * dwdx + sy * dwdy;
            float uw = p[0].uw + sx * dudx + sy * dudy;
            float vw = p[0].vw + sx * dvdx + sy * dvdy;
            for (; c < c_end; ++c) {
                const int32_t at = target->rows[r] + c;
                if (!target->depth || depth < target->depth[at]) {
                    if (target->depth) target->depth[at] = depth;
                    const int32_t u = clamp_index(uw / w, tex->width - 1);
                    const int32_t v = clamp_index(vw / w, tex->height - 1);
                    target->pixels[at] = tex->pixels[tex->rows[v] + u];
                }
                w += dwdx;
                uw += dudx;
                vw += dvdx;
            }
        }
    }
}

// Random triangles on guarded targets: both windings, flat tops and bottoms, slivers one
// pixel wide (span lengths 1 to 3 in neighbouring rows), small and large triangles on and
// across the target's edges, a few reaching far off it, z' near zero and behind the eye
// (infinite and NaN texel coordinates), texture coordinates inside, around and far outside
// textures of 256 x 256, 13 x 7 and 40000 x 3 texels, one whose rows are evenly spaced but
// not packed and one whose rows are shuffled (row starts read from its row table); stored
// depths that make part of every span fail; targets with and without a depth buffer, with
// rows top down and bottom up. No write may land outside the target.
void compare_with_model() {
    PixmapPtr big = make_coded_texture(256, 256), small = make_coded_texture(13, 7);
    PixmapPtr wide = make_coded_texture(40000, 3);  // wider than 16-bit index arithmetic
    // The 256 x 256 coded texture again as a view whose rows are 300 pixels apart.
    std::vector<uint32_t> strided_pixels(300 * 256 + 8, 0x00BEEF00u);
    std::vector<int32_t> strided_rows(256);
    for (int y = 0; y < 256; ++y) {
        strided_rows[y] = y * 300 + 8;
        for (int x = 0; x < 256; ++x) strided_pixels[strided_rows[y] + x] = coded(x, y);
    }
    Pixmap strided{256, 256, 0, strided_rows.data(), nullptr, strided_pixels.data(), 0};
    // And as a view whose rows are shuffled (row y stored at 7y mod 256): not evenly spaced.
    std::vector<uint32_t> shuffled_pixels(256 * 256);
    std::vector<int32_t> shuffled_rows(256);
    for (int y = 0; y < 256; ++y) {
        shuffled_rows[y] = (y * 7 % 256) * 256;
        for (int x = 0; x < 256; ++x) shuffled_pixels[shuffled_rows[y] + x] = coded(x, y);
    }
    Pixmap shuffled{256, 256, 0, shuffled_rows.data(), nullptr, shuffled_pixels.data(), 0};
    const Pixmap* const textures[] = {big.get(), small.get(), &strided,
                                      big.get(), wide.get(),  &shuffled};
    uint32_t seed = 2027;
    auto bits = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto rnd = [&](float lo, float hi) { return lo + (hi - lo) * bits() / 16777216.0f; };
    size_t drawn = 0, kept = 0;
    for (int n = 0; n < 12000; ++n) {
        const int w = n % 5 == 0 ? 9 : 61, h = n % 5 == 0 ? 6 : 45;
        GuardedTarget a(w, h), b(w, h);
        const bool with_depth = n % 7 != 0;
        if (!with_depth) a.view.depth = b.view.depth = nullptr;
        // Far off: z' beyond 2^30 at one or both edges of a span (saturated depths), over
        // stored depths beyond that.
        const bool far = n % 19 == 4;
        if (n % 8 == 3) {  // rows from the bottom up: a target whose rows are not in order
            std::reverse(a.rows.begin(), a.rows.end());
            std::reverse(b.rows.begin(), b.rows.end());
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int at = a.rows[y] + x;
                a.pixels[at] = b.pixels[at] = bits() * 0x101u;
                const auto stored = static_cast<int32_t>(bits() % 400);
                a.depth[at] = b.depth[at] = far ? INT32_MAX - stored : stored + 100;
            }
        }
        const float reach = n % 4 == 0 ? 4.0f : (n % 4 == 1 ? 25.0f : 90.0f);
        const float cx = rnd(-15, w + 15), cy = rnd(-15, h + 15);
        Triangle t = screen_triangle(0, 0, 0, 0, 0, 0);
        for (Vector3& v : t.v) {
            v = {cx + rnd(-reach, reach), cy + rnd(-reach, reach), rnd(-200, 300)};
            if (bits() % 4 == 0) v.y = static_cast<float>(static_cast<int>(v.y));
            if (bits() % 4 == 0) v.x = static_cast<float>(static_cast<int>(v.x));
        }
        if (n % 9 == 0) t.v[1].y = t.v[0].y;
        if (n % 10 == 0) t.v[2].y = t.v[1].y;
        if (n % 11 == 0) {  // a sliver: spans of a pixel or two
            t.v[1].x = t.v[0].x + rnd(0.5f, 3.0f);
            t.v[2].x = t.v[0].x + rnd(-1.0f, 1.0f);
        }
        if (n % 13 == 0) t.v[bits() % 3].z = -256.0f + rnd(-0.01f, 0.01f);
        if (n % 17 == 0) t.v[n % 3].x = n % 2 ? -3.0e6f : 3.0e6f;
        if (far) {
            for (Vector3& v : t.v) v.z = rnd(0.5e9f, 3.0e9f);
        }
        if (n % 23 == 5) t.v[n % 3].z = rnd(-700.0f, -260.0f);  // behind the eye: z' < 0
        if (n % 2) std::swap(t.v[1], t.v[2]);
        const Pixmap* tex = textures[n % 5 == 1 ? 1 + (n / 5) % 5 : 0];
        t.texture[0] = const_cast<Pixmap*>(tex);
        const float span = n % 3 == 0 ? 1000.0f : static_cast<float>(tex->width);
        for (int i = 0; i < 6; ++i) t.uv[i] = rnd(-0.2f * span, 1.2f * span);
        const std::vector<uint32_t> before = b.pixels;
        Triangle copy = t;
        perspective_model(t, &b.view);
        drawer_select(DRAWER_PERSPECTIVE);
        drawer_current()->texture(&copy, &a.view);
        ASSERT_TRUE(a.guards_intact()) << "triangle " << n;
        for (size_t i = 0; i < a.pixels.size(); ++i) {
            ASSERT_EQ(a.pixels[i], b.pixels[i]) << "triangle " << n << " pixel " << i;
            ASSERT_EQ(a.depth[i], b.depth[i]) << "triangle " << n << " depth " << i;
            if (a.inside(i)) {
                drawn += a.pixels[i] != before[i];
                kept += with_depth && a.pixels[i] == before[i];
            }
        }
    }
    // Enough pixels drawn, and enough kept by the depth test, for the comparison to mean
    // something.
    EXPECT_GT(drawn, 300000u);
    EXPECT_GT(kept, 300000u);
}

// Both loops of the drawer: the AVX2 one (masked last group) where the processor has it,
// and the SSE2 one (last pixels one at a time) everywhere.
TEST(PerspectiveDrawer, MatchesItsModel) {
    for (bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2 ? "AVX2 where available" : "SSE2");
        render_internal::perspective_allow_avx2(avx2);
        compare_with_model();
    }
    render_internal::perspective_allow_avx2(true);
}

// Vertices at the ends of the float range: edges whose x or z' is NaN on every row
// (infinity over infinity), infinite gradients, spans over the whole target. Expected
// pixels and depths from the model; whether anything is drawn follows from the edges.
TEST(PerspectiveDrawer, VerticesAtTheEndsOfTheFloatRangeMatchTheModel) {
    PixmapPtr tex = make_coded_texture(16, 16);
    constexpr float kBig = 3.0e38f;
    struct Case {
        Vector3 v[3];
        bool draws;
    };
    const Case cases[] = {
        // z' NaN on the long edge, which is the right one (the area is NaN).
        {{{50, -kBig, -kBig}, {55, kBig, kBig}, {2, 20, 0}}, true},
        // x NaN on the lower short edge, the left one: spans from column 0.
        {{{50, -3.4e38f, 0}, {-kBig, -kBig, 0}, {kBig, kBig, 0}}, true},
        // x NaN on the lower short edge, the right one: nothing drawn.
        {{{10, -3.4e38f, 0}, {kBig, -kBig, 0}, {-kBig, kBig, 0}}, false},
        // x and z' NaN on an edge and infinite gradients.
        {{{-kBig, 5, -kBig}, {kBig, 30, kBig}, {20, -kBig, 100}}, true},
        // A flat top reaching far down.
        {{{12, 3, 0}, {40, 3, 0}, {25, kBig, kBig}}, true},
    };
    for (bool avx2 : {true, false}) {
        render_internal::perspective_allow_avx2(avx2);
        for (const Case& k : cases) {
            GuardedTarget a(61, 45), b(61, 45);
            Triangle t = screen_triangle(0, 0, 0, 0, 0, 0);
            for (int i = 0; i < 3; ++i) t.v[i] = k.v[i];
            set_uv(t, 0, 0, 15, 3, 7, 15);
            t.texture[0] = tex.get();
            Triangle copy = t;
            perspective_model(t, &b.view);
            drawer_select(DRAWER_PERSPECTIVE);
            drawer_current()->texture(&copy, &a.view);
            ASSERT_TRUE(a.guards_intact());
            EXPECT_EQ(a.pixels != GuardedTarget(61, 45).pixels, k.draws) << &k - cases;
            EXPECT_EQ(a.pixels, b.pixels) << &k - cases << (avx2 ? " AVX2" : " SSE2");
            EXPECT_EQ(a.depth, b.depth) << &k - cases << (avx2 ? " AVX2" : " SSE2");
        }
    }
    render_internal::perspective_allow_avx2(true);
}

// A triangle whose texture is its own target reads, row after row, pixels that its
// earlier rows wrote: the drawer must read and write in the model's order there.
TEST(PerspectiveDrawer, TextureThatIsTheTargetKeepsRowOrder) {
    for (int n = 0; n < 40; ++n) {
        PixmapPtr a = make_target(64, 64), b = make_target(64, 64);
        for (int i = 0; i < 64 * 64; ++i) {
            a->pixels[i] = b->pixels[i] = 0x00010203u * static_cast<uint32_t>(i);
            a->depth[i] = b->depth[i] = 0x7FFFFFFF;
        }
        // u = x, v = y - 1 - n % 3: every row reads the row above it (or further up).
        Triangle t = screen_triangle(2.5f + n, 1.5f, 60.5f, 3.5f + n % 5, 10.5f, 60.5f);
        const float lag = 1.0f + static_cast<float>(n % 3);
        set_uv(t, t.v[0].x, t.v[0].y - lag, t.v[1].x, t.v[1].y - lag, t.v[2].x, t.v[2].y - lag);
        Triangle copy = t;
        t.texture[0] = b.get();
        perspective_model(t, b.get());
        copy.texture[0] = a.get();
        drawer_select(DRAWER_PERSPECTIVE);
        drawer_current()->texture(&copy, a.get());
        for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(a->pixels[i], b->pixels[i]) << n << " " << i;
    }
}

}  // namespace
