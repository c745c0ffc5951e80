// The triangle pipeline: context set-up, lights, lighting sums, clipping, projection,
// fan, culling, dispatch by flags, points and lines.
#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "render/raster.h"
#include "tests/render/helpers.h"
#include "vfs/vfs.h"

using namespace render_test;

namespace {

struct ContextPtr {
    RenderContext* c;
    explicit ContextPtr(RenderContext* ctx) : c(ctx) {}
    ~ContextPtr() { render_context_free(c); }
    RenderContext* operator->() const { return c; }
    operator RenderContext*() const { return c; }
};

// A triangle in camera space drawn through the recording callback.
Triangle camera_triangle(Vector3 a, Vector3 b, Vector3 c, uint32_t flags = 0) {
    Triangle t{};
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    t.flags = flags | TRI_CALLBACK;
    t.fill = record;
    t.values_per_vertex = 3;
    return t;
}

std::vector<Triangle> draw(RenderContext* ctx, Triangle t) {
    recorded().clear();
    render_triangle(ctx, &t);
    return recorded();
}

TEST(Context, CreationValues) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(1, target.get(), 320, 240, 400));
    ASSERT_NE(ctx.c, nullptr);
    EXPECT_EQ(ctx->mode, 1u);
    EXPECT_EQ(ctx->target, target.get());
    EXPECT_FLOAT_EQ(ctx->scale_x, 400);
    EXPECT_FLOAT_EQ(ctx->scale_y, 400);
    EXPECT_FLOAT_EQ(ctx->centre_x, 160);
    EXPECT_FLOAT_EQ(ctx->centre_y, 120);
    EXPECT_EQ(ctx->spare, 0u);
    EXPECT_EQ(ctx->far_z, FLT_MAX);
    EXPECT_EQ(ctx->light_capacity, 32);
    EXPECT_EQ(ctx->light_count, 0);
    ASSERT_NE(ctx->scratch, nullptr);
    // Left, right, top, bottom: normalise(-g, 0, -w/2) ... with g = d + 0.5.
    const float g = 400.5f, len = std::sqrt(g * g + 160.0f * 160.0f);
    EXPECT_NEAR(ctx->clip[0].x, -g / len, 1e-6);
    EXPECT_NEAR(ctx->clip[1].x, g / len, 1e-6);
    EXPECT_NEAR(ctx->clip[1].z, -160 / len, 1e-6);
    const float len_v = std::sqrt(g * g + 120.0f * 120.0f);
    EXPECT_NEAR(ctx->clip[2].y, g / len_v, 1e-6);
    EXPECT_NEAR(ctx->clip[3].y, -g / len_v, 1e-6);
    EXPECT_NEAR(ctx->clip[3].z, -120 / len_v, 1e-6);
    // Scale follows the target against the view: a doubled target, same view.
    PixmapPtr big = make_target(640, 480);
    ContextPtr ctx2(render_context_create(0, big.get(), 320, 240, 256));
    EXPECT_FLOAT_EQ(ctx2->scale_x, 512);
    EXPECT_FLOAT_EQ(ctx2->centre_y, 240);
}

TEST(Context, LightListGrowsAndErrorsReset) {
    PixmapPtr target = make_target(32, 32);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    Light lights[70] = {};
    for (Light& l : lights) EXPECT_EQ(render_context_add_light(ctx, &l), 1);
    EXPECT_EQ(ctx->light_count, 70);
    EXPECT_EQ(ctx->light_capacity, 128);
    EXPECT_EQ(ctx->lights[69], &lights[69]);
    EXPECT_EQ(ctx->lights[0], &lights[0]);

    EXPECT_STREQ(render_error_text(), "No error, so far...");
    EXPECT_EQ(render_context_create(0, nullptr, 320, 240, 400), nullptr);
    EXPECT_STREQ(render_error_text(), "Ambiguous error...");
    EXPECT_STREQ(render_error_text(), "No error, so far...");

    Triangle* t = triangle_alloc();
    ASSERT_NE(t, nullptr);
    const Triangle zero{};
    EXPECT_EQ(std::memcmp(t, &zero, sizeof zero), 0);
    triangle_free(t);
}

struct LightCase {
    const char* name;
    std::vector<Light> lights;
    int32_t expected;
};

// Flat lighting at the centre (0, 0, 100) (times 0.33333 * 3) with face normal (0, 0, -1).
TEST(Lighting, FlatSumsAndClamps) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    const std::vector<LightCase> cases = {
        {"no lights", {}, 0},
        {"two ambient 200", {{4, {}, {}, 0, 200, 0}, {4, {}, {}, 0, 200, 0}}, 255},
        {"ambient by the low four bits", {{0x74, {}, {}, 0, 30, 0}}, 30},
        {"negative ambient, no lower clamp", {{4, {}, {}, 0, -40, 0}}, -40},
        {"point facing", {{1, {0, 0, 50}, {}, 0, 100, 0}}, 100},
        {"point kind 2 at 60 degrees", {{2, {0, 50 * std::sqrt(3.0f), 50}, {}, 0, 101, 0}}, 50},
        {"point behind the face", {{1, {0, 0, 150}, {}, 0, 100, 0}}, 0},
        {"attenuated: I f / distance",
         {{9, {0, 0, 90}, {}, 0, 0, 0}, {10, {0, 0, 80}, {}, 0, 50, 4}},
         10},
        {"radial ignores the normal", {{12, {0, 0, 110}, {}, 0, 101, 3}}, 30},
        {"unused kind", {{3, {0, 0, 50}, {}, 0, 100, 1}}, 0},
        {"sum then truncate", {{4, {}, {}, 0, 10.6f, 0}, {4, {}, {}, 0, 10.6f, 0}}, 21},
    };
    for (const LightCase& c : cases) {
        ctx->light_count = 0;
        std::vector<Light> lights = c.lights;
        for (Light& l : lights) render_context_add_light(ctx, &l);
        Triangle t = camera_triangle({-30, -30, 100}, {30, -30, 100}, {0, 60, 100},
                                     TRI_FLAT | TRI_TWO_SIDED);
        t.face_normal = {0, 0, -1};
        t.intensity = 999;
        render_triangle(ctx, &t);
        EXPECT_EQ(t.intensity, c.expected) << c.name;
    }
}

TEST(Lighting, SmoothPerVertexAndCarriedThroughTheClipper) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    Light point{1, {0, 0, 0}, {}, 0, 300, 0};
    render_context_add_light(ctx, &point);
    // Normals towards the light (clamped), away from it, and slanted.
    Triangle t =
        camera_triangle({0, 0, 100}, {0, 40, 100}, {40, 0, 100}, TRI_SMOOTH | TRI_TWO_SIDED);
    t.n[0] = {0, 0, -1};
    t.n[1] = {0, 0, 1};
    t.n[2] = {0, -1, 0};
    point.intensity = 300;
    recorded().clear();
    render_triangle(ctx, &t);
    EXPECT_EQ(t.vertex_intensity[0], 255);
    EXPECT_EQ(t.vertex_intensity[1], 0);
    EXPECT_EQ(t.vertex_intensity[2], 0);
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(recorded()[0].vertex_intensity[0], 255);
    EXPECT_EQ(recorded()[0].vertex_intensity[1], 0);

    // Values per vertex 5 with one texture set: the intensity rides as a sixth float, so
    // the vertices made by the right plane get interpolated intensities and coordinates.
    Light lamp{1, {0, 0, -400}, {}, 0, 200, 0};
    ctx->light_count = 0;
    render_context_add_light(ctx, &lamp);
    Triangle wide =
        camera_triangle({0, 0, 0}, {400, 0, 0}, {0, -50, 0}, TRI_SMOOTH | TRI_TWO_SIDED);
    wide.values_per_vertex = 5;
    wide.texture_values = 6;
    wide.n[0] = {0, 0, -1};  // facing the lamp: 200
    wide.n[1] = {0, 0, 1};   // facing away: 0
    wide.n[2] = {0, 50.0f / std::sqrt(50.0f * 50 + 400 * 400),
                 -400.0f / std::sqrt(50.0f * 50 + 400 * 400)};
    set_uv(wide, 0, 0, 400, 0, 0, 50);  // u = camera x
    auto out = draw(ctx, wide);
    ASSERT_FALSE(out.empty());
    int cuts = 0;
    for (const Triangle& f : out) {
        for (int k = 0; k < 3; ++k) {
            const float x = f.v[k].x;  // screen x = camera x + 160 at z = 0
            EXPECT_NEAR(f.uv[2 * k], x - 160.0f, 0.05f);
            if (std::fabs(x - 319.8f) < 0.1f) {
                ++cuts;
                // Both cut edges fall linearly from 200 (x = 0) to 0 (x = 400).
                const float expected = 200.0f * (1.0f - (x - 160.0f) / 400.0f);
                EXPECT_NEAR(f.vertex_intensity[k], expected, 1.01f);
            }
        }
    }
    EXPECT_GE(cuts, 2);
}

TEST(Clipping, BehindTheEyeDrawsNothing) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    EXPECT_TRUE(
        draw(ctx, camera_triangle({0, 0, -401}, {50, 0, -500}, {0, 50, -450}, TRI_TWO_SIDED))
            .empty());
    // One vertex behind the eye: cut by the side planes, nothing behind the eye survives,
    // and everything lands on the screen.
    auto out =
        draw(ctx, camera_triangle({-20, -20, 0}, {20, -20, 0}, {0, 30, -800}, TRI_TWO_SIDED));
    ASSERT_FALSE(out.empty());
    for (const Triangle& f : out) {
        for (const Vector3& v : f.v) {
            EXPECT_GE(v.z, -400.0f);
            EXPECT_GE(v.x, 0.0f);
            EXPECT_LE(v.x, 320.0f);
            EXPECT_GE(v.y, 0.0f);
            EXPECT_LE(v.y, 240.0f);
        }
    }
}

TEST(Clipping, LargerThanTheScreenMakesSevenVerticesAndFiveFanTriangles) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    Triangle t = camera_triangle({10, -400, 0}, {-250, 160, 0}, {170, 40, 0}, TRI_TWO_SIDED);
    t.values_per_vertex = 5;
    t.texture_values = 6;
    set_uv(t, 10, -400, -250, 160, 170, 40);  // u, v = camera x, y
    auto out = draw(ctx, t);
    ASSERT_EQ(out.size(), 5u);
    // A fan: every triangle shares vertex 0, and each v1 is the previous v2.
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_FLOAT_EQ(out[i].v[0].x, out[0].v[0].x);
        if (i > 0) {
            EXPECT_FLOAT_EQ(out[i].v[1].x, out[i - 1].v[2].x);
        }
        for (int k = 0; k < 3; ++k) {
            const Vector3& v = out[i].v[k];
            EXPECT_GT(v.x, 0.0f);
            EXPECT_LT(v.x, 320.0f);
            EXPECT_GT(v.y, 0.0f);
            EXPECT_LT(v.y, 240.0f);
            EXPECT_FLOAT_EQ(v.z, 0.0f);
            // At z = 0 the projection is x + 160, 120 - y: the carried u, v agree.
            EXPECT_NEAR(out[i].uv[2 * k], v.x - 160.0f, 0.01f);
            EXPECT_NEAR(out[i].uv[2 * k + 1], 120.0f - v.y, 0.01f);
        }
    }
    // Each vertex is at most a fraction of a pixel inside the screen edge it lies on.
    float min_x = 1e9f, max_x = -1e9f;
    for (const Triangle& f : out)
        for (const Vector3& v : f.v) min_x = std::min(min_x, v.x), max_x = std::max(max_x, v.x);
    EXPECT_NEAR(min_x, 0.2f, 0.05f);
    EXPECT_NEAR(max_x, 319.8f, 0.05f);
}

// The clipper's rule on eye-relative vertices (x, y, z + d, u, v): the four planes in order,
// each pass keeping, cutting or dropping the edges of the polygon left by the one before.
using ClipVertex = std::array<float, 5>;
std::vector<ClipVertex> model_clip(const RenderContext* ctx, std::vector<ClipVertex> poly) {
    for (const Vector3& m : ctx->clip) {
        auto side = [&](const ClipVertex& p) { return m.x * p[0] + m.y * p[1] + m.z * p[2]; };
        auto cut = [&](const ClipVertex& p, const ClipVertex& q, float a) {
            const float dm = m.x * (q[0] - p[0]) + m.y * (q[1] - p[1]) + m.z * (q[2] - p[2]);
            const float t = -a / dm;
            ClipVertex o;
            for (size_t i = 0; i < o.size(); ++i) o[i] = p[i] + t * (q[i] - p[i]);
            return o;
        };
        std::vector<ClipVertex> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const ClipVertex& p = poly[i];
            const ClipVertex& q = poly[(i + 1) % poly.size()];
            const float a = side(p), b = side(q);
            if (a > 0 && b > 0) continue;
            if (a == 0 && b == 0) {
                out.push_back(p);
            } else if (b > a && b >= 0 && a <= 0) {
                out.push_back(p);
                out.push_back(cut(p, q, a));
            } else if (b <= a && a >= 0 && b <= 0) {
                out.push_back(cut(q, p, b));
            } else {
                out.push_back(p);
            }
        }
        poly = out;
        if (poly.size() < 3) return {};
    }
    return poly;
}

// Triangles around the corners of the view, some with a vertex a few float steps inside a
// plane (where a cut made for an earlier plane can land on or outside it), drawn as the
// model's fan: vertex 0, then each pair of neighbours, projected, z back to camera space.
TEST(Clipping, ClippedTrianglesAreTheFourPassModelsFan) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    const float d = ctx->d;
    uint32_t seed = 31;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    int clipped = 0;
    for (int n = 0; n < 20000; ++n) {
        // A corner of the view at depth z: x = +-edge_x, y = +-edge_y.
        const float z = rnd(-300, 800);
        const float sx = n % 2 ? 1.0f : -1.0f, sy = n % 4 < 2 ? 1.0f : -1.0f;
        const float edge_x = 160.0f * (1.0f + z / d), edge_y = 120.0f * (1.0f + z / d);
        const float scale = std::pow(10.0f, rnd(-3, 2));
        Vector3 v[3];
        for (Vector3& p : v) {
            p = {sx * edge_x + rnd(-1, 1) * scale * 10.0f, sy * edge_y + rnd(-1, 1) * scale * 10.0f,
                 z + rnd(-1, 1) * scale};
        }
        if (n % 3 == 0) {
            // Vertex 0 onto the nearest side plane, then a few float steps inside it.
            const int k = n % 2 ? 1 : 0;
            const Vector3& m = ctx->clip[k];
            v[0].x = -(m.z * (v[0].z + d)) / m.x;
            for (int step = 0; step < static_cast<int>(rnd(0, 6)); ++step) {
                v[0].x = std::nextafter(v[0].x, sx > 0 ? -1e9f : 1e9f);
            }
        }
        if (n % 3 == 1) {
            // Vertices 0 and 1 a few float steps below the top plane (y = 120 (z + d) / g,
            // g = d + 0.5), 0 just left of the view and 1 inside it: the cut at the left
            // plane lies within rounding of the top one.
            const float g = d + 0.5f;
            for (int k = 0; k < 2; ++k) {
                const float ez = rnd(50, 1200);
                v[k] = {-160.0f * ez / g + (k == 0 ? -rnd(0, 2) * scale : rnd(1, 300)),
                        120.0f * ez / g, ez - d};
                for (int step = 0; step < static_cast<int>(rnd(0, 6)); ++step) {
                    v[k].y = std::nextafter(v[k].y, -1e9f);
                }
            }
            v[2] = {rnd(-100, 100), rnd(-200, 50), rnd(0, 600)};
        }
        Triangle t = camera_triangle(v[0], v[1], v[2], TRI_TWO_SIDED);
        t.values_per_vertex = 5;
        t.texture_values = 6;
        set_uv(t, rnd(0, 63), rnd(0, 63), rnd(0, 63), rnd(0, 63), rnd(0, 63), rnd(0, 63));
        std::vector<ClipVertex> poly;
        for (int k = 0; k < 3; ++k) {
            poly.push_back({v[k].x, v[k].y, v[k].z + d, t.uv[2 * k], t.uv[2 * k + 1]});
        }
        poly = model_clip(ctx, poly);
        const auto out = draw(ctx, t);
        ASSERT_EQ(out.size(), poly.empty() ? 0u : poly.size() - 2) << "triangle " << n;
        clipped += out.size() > 1;
        for (size_t f = 0; f < out.size(); ++f) {
            const ClipVertex* corner[3] = {&poly[0], &poly[f + 1], &poly[f + 2]};
            for (int k = 0; k < 3; ++k) {
                const ClipVertex& p = *corner[k];
                const float q = 1.0f / (d + (p[2] - d));
                // Bit for bit: a degenerate cut gives the same NaN on both sides.
                auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
                ASSERT_EQ(bits(out[f].v[k].x), bits(ctx->scale_x * q * p[0] + ctx->centre_x)) << n;
                ASSERT_EQ(bits(out[f].v[k].y), bits(ctx->centre_y - ctx->scale_y * q * p[1])) << n;
                ASSERT_EQ(bits(out[f].v[k].z), bits(p[2] - d)) << n;
                ASSERT_EQ(bits(out[f].uv[2 * k]), bits(p[3])) << n;
                ASSERT_EQ(bits(out[f].uv[2 * k + 1]), bits(p[4])) << n;
            }
        }
    }
    EXPECT_GT(clipped, 2000);
}

TEST(Clipping, EdgeExactlyInAPlaneIsKeptAsItIs) {
    // View width 2 (d + 0.5) makes the left normal (-1, 0, -1) / sqrt 2, so eye-relative
    // points with x = -z lie exactly in the left plane.
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 801, 240, 400));
    EXPECT_EQ(ctx->clip[0].x, ctx->clip[0].z);
    Triangle t = camera_triangle({-400, -50, 0}, {-400, 50, 0}, {100, 0, 0}, TRI_TWO_SIDED);
    auto out = draw(ctx, t);
    // The in-plane edge is output unchanged; the edges touching the plane repeat its end
    // points, so the fan has a second, degenerate triangle.
    ASSERT_EQ(out.size(), 2u);
    const float sx = ctx->scale_x / 400.0f;
    EXPECT_FLOAT_EQ(out[0].v[0].x, 160.0f - 400.0f * sx);
    EXPECT_FLOAT_EQ(out[0].v[0].y, 120.0f + 50.0f);
    EXPECT_FLOAT_EQ(out[0].v[1].y, 120.0f - 50.0f);
    EXPECT_FLOAT_EQ(out[0].v[2].x, 160.0f + 100.0f * sx);
    for (const Triangle& f : out)
        for (const Vector3& v : f.v) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    EXPECT_NEAR(out[1].v[2].x, out[1].v[0].x, 1e-3f);
}

// A vertex's code: bit 0 behind the eye (z < -d), bits 1 to 4 strictly outside the left,
// right, top and bottom planes, bits 5 to 8 strictly inside them. 320 x 240 at d = 400:
// the view edges at camera x = +-160 (1 + z / 400), y = +-120 (1 + z / 400).
TEST(Clipping, VertexCodeBits) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    constexpr uint32_t kIn = 32 | 64 | 128 | 256;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Vector3 p;
        uint32_t code;
    };
    const Case cases[] = {
        {"in the middle", {0, 0, 0}, kIn},
        {"left", {-1000, 0, 0}, 2 | (kIn & ~32u)},
        {"right", {1000, 0, 0}, 4 | (kIn & ~64u)},
        {"above", {0, 500, 0}, 8 | (kIn & ~128u)},
        {"below", {0, -500, 0}, 16 | (kIn & ~256u)},
        {"right and below", {1000, -800, 0}, 4 | 16 | 32 | 128},
        {"just behind the eye", {0, 0, -401}, 1 | 2 | 4 | 8 | 16},
        {"at the eye: on every plane", {0, 0, -400}, 0},
        {"not a number", {nan, nan, nan}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(render_clip_code(ctx, &c.p), c.code) << c.what;

    // Random points: each plane's bit from its side value m.x x + m.y y + m.z (z + d).
    uint32_t seed = 99;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int n = 0; n < 20000; ++n) {
        const Vector3 p{rnd(-900, 900), rnd(-700, 700), rnd(-600, 1500)};
        const float eye_z = p.z + ctx->d;
        uint32_t code = p.z < -ctx->d ? 1u : 0u;
        for (int k = 0; k < 4; ++k) {
            const Vector3& m = ctx->clip[k];
            const float side = m.x * p.x + m.y * p.y + m.z * eye_z;
            if (side > 0) code |= 2u << k;
            if (side < 0) code |= 32u << k;
        }
        ASSERT_EQ(render_clip_code(ctx, &p), code) << p.x << " " << p.y << " " << p.z;
    }
}

// The vertex codes answer the pipeline's first tests: 320 x 240 at d = 400 puts the view
// edges at camera x = +-160 (1 + z / 400) and y = +-120 (1 + z / 400).
TEST(Clipping, VertexCodesRejectWhatThePipelineDrops) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    auto rejected = [&](const Triangle& t) {
        return render_codes_reject(render_clip_code(ctx, &t.v[0]), render_clip_code(ctx, &t.v[1]),
                                   render_clip_code(ctx, &t.v[2])) != 0;
    };
    struct Case {
        const char* what;
        Vector3 a, b, c;
        bool reject;
        bool drawn;
    };
    const Case cases[] = {
        {"behind the eye", {0, 0, -401}, {50, 0, -500}, {0, 50, -450}, true, false},
        {"left of the view", {-1000, 0, 0}, {-900, 10, 0}, {-950, -10, 0}, true, false},
        {"right of the view", {900, 0, 0}, {1000, 10, 0}, {950, -10, 0}, true, false},
        {"above the view", {0, 500, 0}, {10, 600, 0}, {-10, 550, 0}, true, false},
        {"below the view", {0, -500, 0}, {10, -600, 0}, {-10, -550, 0}, true, false},
        {"in the middle", {-20, -20, 0}, {20, -20, 0}, {0, 20, 0}, false, true},
        {"across the left edge", {-200, 0, 0}, {0, 10, 0}, {0, -10, 0}, false, true},
        // Across the left edge and wholly above the view: the first tests stop at the left
        // plane, and the clipper drops what is left.
        {"across the left edge, above", {-200, 500, 0}, {0, 510, 0}, {0, 520, 0}, false, false},
    };
    for (const Case& c : cases) {
        const Triangle t = camera_triangle(c.a, c.b, c.c, TRI_TWO_SIDED);
        EXPECT_EQ(rejected(t), c.reject) << c.what;
        EXPECT_EQ(!draw(ctx, t).empty(), c.drawn) << c.what;
    }

    // Random triangles in and around the view: whatever the codes reject draws nothing.
    uint32_t seed = 2024;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    int rejects = 0, drawn = 0;
    for (int n = 0; n < 4000; ++n) {
        const float spread = n % 2 ? 60.0f : 600.0f;
        const Vector3 centre{rnd(-700, 700), rnd(-500, 500), rnd(-450, 800)};
        Vector3 v[3];
        for (Vector3& p : v) {
            p = {centre.x + rnd(-spread, spread), centre.y + rnd(-spread, spread),
                 centre.z + rnd(-spread, spread)};
        }
        const Triangle t = camera_triangle(v[0], v[1], v[2], TRI_TWO_SIDED);
        const bool empty = draw(ctx, t).empty();
        if (rejected(t)) {
            ++rejects;
            EXPECT_TRUE(empty) << "triangle " << n;
        } else if (!empty) {
            ++drawn;
        }
    }
    EXPECT_GT(rejects, 1000);
    EXPECT_GT(drawn, 500);
}

// The body of the test below, on the path clip_faces_allow_avx2 leaves.
void mesh_faces_listed_as_the_vertex_codes_keep_them() {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto rnd = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(next()) / 16777216.0f;
    };
    int listed_total = 0, dropped_total = 0;
    int groups_passed_over = 0;
    for (int count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 200, 1000}) {
        for (int round = 0; round < 20; ++round) {
            // The large meshes are made of clusters of 25 points around centres in and
            // around the view, their faces of points near each other, as a modelled mesh.
            const bool clustered = count >= 200;
            std::vector<float> x(count), y(count), z(count);
            std::vector<bool> finite(count, true);
            float cx = 0, cy = 0, cz = 0, spread = 0;
            for (int v = 0; v < count; ++v) {
                if (v % 25 == 0) {
                    cx = rnd(-1500, 1500), cy = rnd(-1100, 1100), cz = rnd(-900, 1500);
                    spread = rnd(1, 400);
                }
                x[v] = clustered ? cx + rnd(-spread, spread) : rnd(-900, 900);
                y[v] = clustered ? cy + rnd(-spread, spread) : rnd(-700, 700);
                z[v] = clustered ? cz + rnd(-spread, spread) : rnd(-600, 1500);
                switch (next() % (clustered ? 400 : 24)) {
                    case 0:
                        x[v] = 0, y[v] = 0, z[v] = -400;  // at the eye: on every plane
                        break;
                    case 1:
                        x[v] = nan, finite[v] = false;
                        break;
                    case 2:
                        y[v] = -inf, finite[v] = false;
                        break;
                    case 3:
                        z[v] = inf, finite[v] = false;
                        break;
                    default:
                        break;
                }
            }
            const int faces = count == 0 ? 0 : 3 * count;
            std::vector<int32_t> index(3 * faces);
            for (size_t i = 0; i < index.size(); ++i) {
                const int32_t near = static_cast<int32_t>(i / 9) / 25 * 25;  // its face's cluster
                index[i] = clustered ? near + static_cast<int32_t>(next() % 25)
                                     : static_cast<int32_t>(next() % static_cast<uint32_t>(count));
            }
            // Each group's range of vertex indices; a group wholly behind the eye is one the
            // range test passes over.
            std::vector<int32_t> ranges;
            for (int first = 0; first < faces; first += RENDER_FACE_GROUP) {
                const auto end = index.begin() + 3 * std::min(faces, first + RENDER_FACE_GROUP);
                const auto [lo, hi] = std::minmax_element(index.begin() + 3 * first, end);
                ranges.push_back(*lo);
                ranges.push_back(*hi);
                bool behind = true;
                for (int32_t v = *lo; v <= *hi; ++v) behind = behind && finite[v] && z[v] < -400;
                groups_passed_over += behind;
            }
            std::vector<uint32_t> codes(count);
            std::vector<int32_t> visible(faces, -1), visible_by_group(faces, -1);
            const int32_t listed =
                render_clip_faces(ctx, x.data(), y.data(), z.data(), count, codes.data(),
                                  index.data(), faces, nullptr, visible.data());
            const int32_t listed_by_group =
                render_clip_faces(ctx, x.data(), y.data(), z.data(), count, codes.data(),
                                  index.data(), faces, ranges.data(), visible_by_group.data());
            ASSERT_EQ(listed_by_group, listed) << count << " points, round " << round;
            ASSERT_TRUE(
                std::equal(visible.begin(), visible.begin() + listed, visible_by_group.begin()))
                << count << " points, round " << round;
            std::vector<int32_t> expected;
            for (int f = 0; f < faces; ++f) {
                const int32_t* i = &index[3 * f];
                if (!finite[i[0]] || !finite[i[1]] || !finite[i[2]]) continue;
                Vector3 p[3];
                for (int k = 0; k < 3; ++k) p[k] = {x[i[k]], y[i[k]], z[i[k]]};
                if (render_codes_reject(render_clip_code(ctx, &p[0]), render_clip_code(ctx, &p[1]),
                                        render_clip_code(ctx, &p[2]))) {
                    continue;
                }
                expected.push_back(f);
            }
            ASSERT_EQ(std::vector<int32_t>(visible.begin(), visible.begin() + listed), expected)
                << count << " points, round " << round;
            listed_total += listed;
            dropped_total += faces - listed;
            for (int v = 0; v < count; ++v) {
                if (finite[v]) {
                    const Vector3 p{x[v], y[v], z[v]};
                    ASSERT_EQ(codes[v], render_clip_code(ctx, &p)) << "point " << v;
                }
            }
            int first_not_finite = -1;
            for (int v = 0; v < count; ++v) {
                if (finite[v]) continue;
                if (first_not_finite < 0) first_not_finite = v;
                ASSERT_EQ(codes[v], codes[first_not_finite]) << "point " << v;
            }
        }
    }
    EXPECT_GT(listed_total, 1000);
    EXPECT_GT(dropped_total, 1000);
    EXPECT_GT(groups_passed_over, 20);  // groups wholly behind the eye, for one
}

// A mesh's codes and faces at once: each finite point's code is render_clip_code's, a point
// that is not finite has one code of its own, and the faces listed are, in order, those
// whose three points are finite and whose codes render_codes_reject keeps. Meshes of 0 to
// 13 points reach every count of points past whole groups of four and of eight, on the
// four-lane loop and on the eight-lane AVX2 one where the processor has it.
TEST(Clipping, MeshFacesListedAsTheVertexCodesKeepThem) {
    for (bool avx2 : {true, false}) {
        render_internal::clip_faces_allow_avx2(avx2);
        SCOPED_TRACE(avx2 ? "AVX2 where available" : "four lanes");
        mesh_faces_listed_as_the_vertex_codes_keep_them();
    }
    render_internal::clip_faces_allow_avx2(true);
}

TEST(Culling, ScreenWindingAndTwoSided) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    // Clockwise on screen (y down): drawn. Counter-clockwise: culled unless two-sided.
    const Vector3 a{-20, 20, 0}, b{20, 20, 0}, c{-20, -20, 0};
    EXPECT_EQ(draw(ctx, camera_triangle(a, b, c)).size(), 1u);
    EXPECT_EQ(draw(ctx, camera_triangle(a, c, b)).size(), 0u);
    EXPECT_EQ(draw(ctx, camera_triangle(a, c, b, TRI_TWO_SIDED)).size(), 1u);
}

// Which drawers draw a triangle of these flags through the pipeline.
TEST(Dispatch, FlagsSelectTheOperation) {
    PixmapPtr target = make_target(64, 64);
    PixmapPtr tex = make_coded_texture(256, 256);
    ContextPtr ctx(render_context_create(0, target.get(), 64, 64, 400));
    struct Case {
        uint32_t flags;
        std::vector<uint32_t> drawing;  // kinds that change the target
    };
    const std::vector<Case> cases = {
        {0x0000, {0x82, 0x94, 0x14, 0x00, 0x01}},  // fill; 0xA0 has none
        {0x0004, {0x82, 0xA0, 0x94, 0x14, 0x00, 0x01}},
        {0x0010, {0x82, 0xA0, 0x94, 0x14, 0x00, 0x01}},
        {0x0204, {}},                                    // lit texture: no drawer has it
        {0x0404, {0x01}},                                // smooth texture: only the safe drawer
        {0x3904, {0x82, 0x94, 0x14, 0x00, 0x01}},        // wireframe wins over texture
        {0x8004, {0x82, 0xA0, 0x94, 0x14, 0x00, 0x01}},  // no callback set: the drawer
        {0x0044, {0x82, 0x94, 0x14, 0x00, 0x01}},        // any other pattern fills
    };
    const uint32_t kinds[] = {0x82, 0xA0, 0x94, 0x14, 0x00, 0x01};
    Light ambient{4, {}, {}, 0, 255, 0};
    render_context_add_light(ctx, &ambient);
    for (const Case& c : cases) {
        for (uint32_t kind : kinds) {
            ASSERT_EQ(drawer_select(kind), 1);
            pixmap_fill(target.get(), 0, 0, 64, 64, kBlack);
            Triangle t{};
            t.v[0] = {-20, 20, 0};
            t.v[1] = {20, 20, 0};
            t.v[2] = {-20, -20, 0};
            t.n[0] = t.n[1] = t.n[2] = t.face_normal = {0, 0, -1};
            t.flags = c.flags;
            t.colour = 0x00FFFFFF;
            t.values_per_vertex = 5;
            t.texture_values = 6;
            t.texture[0] = tex.get();
            set_uv(t, 10, 10, 40, 10, 10, 40);
            render_triangle(ctx, &t);
            const bool drew = !changed(target.get(), kBlack).empty();
            bool expected = false;
            for (uint32_t k : c.drawing) expected = expected || k == kind;
            EXPECT_EQ(drew, expected) << "flags " << std::hex << c.flags << " kind " << kind;
        }
    }
    drawer_select(0x82);
}

TEST(Points, ProjectedAndBehindTheEye) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    const Vector3 centre{0, 0, 0}, far{100, 50, 400}, eye{0, 0, -400}, behind{0, 0, -500};
    render_point(ctx, &centre, 0x123456);
    render_point(ctx, &far, 0x654321);
    render_point(ctx, &eye, 0xFFFFFF);
    render_point(ctx, &behind, 0xFFFFFF);
    EXPECT_EQ(px(target.get(), 160, 120), 0x123456u);
    EXPECT_EQ(px(target.get(), 210, 95), 0x654321u);  // 400 * 100 / 800 + 160, 120 - 25
    EXPECT_EQ(changed(target.get(), kBlack).size(), 2u);
}

TEST(Lines, ClippedProjectedAndStepped) {
    PixmapPtr target = make_target(320, 240);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    // Screen (160, 120) to (170, 125): x major, 8.8 step 128, last pixel excluded.
    const Vector3 a{0, 0, 0}, b{10, -5, 0};
    render_line(ctx, &a, &b, 0xFFFFFF);
    auto lit = changed(target.get(), kBlack);
    ASSERT_EQ(lit.size(), 10u);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(px(target.get(), 160 + k, 120 + k / 2), 0xFFFFFFu);
    // From far off the left edge: clipped to the left plane, drawn from column 0.
    pixmap_fill(target.get(), 0, 0, 320, 240, kBlack);
    const Vector3 left{-1000, 0, 0}, mid{0, 0, 0};
    render_line(ctx, &left, &mid, 0xFFFFFF);
    lit = changed(target.get(), kBlack);
    EXPECT_EQ(lit.size(), 160u);
    EXPECT_EQ(px(target.get(), 0, 120), 0xFFFFFFu);
    EXPECT_EQ(px(target.get(), 159, 120), 0xFFFFFFu);
    // Entirely outside, behind the eye, or of zero length: nothing.
    pixmap_fill(target.get(), 0, 0, 320, 240, kBlack);
    const Vector3 o1{-1000, 0, 0}, o2{-900, 10, 0}, e1{0, 0, -500}, e2{10, 0, -600};
    render_line(ctx, &o1, &o2, 0xFFFFFF);
    render_line(ctx, &e1, &e2, 0xFFFFFF);
    render_line(ctx, &a, &a, 0xFFFFFF);
    EXPECT_TRUE(changed(target.get(), kBlack).empty());
    // Vertical: y major, top to bottom.
    const Vector3 top{5, 30, 0}, bottom{5, 0, 0};
    render_line(ctx, &top, &bottom, 0xFFFFFF);
    EXPECT_EQ(changed(target.get(), kBlack).size(), 30u);
    EXPECT_EQ(px(target.get(), 165, 90), 0xFFFFFFu);
    EXPECT_EQ(px(target.get(), 165, 119), 0xFFFFFFu);
    EXPECT_EQ(px(target.get(), 165, 120), kBlack);
}

TEST(Pipeline, HostileRecordsStayInBounds) {
    GuardedTarget guarded(64, 48);
    PixmapPtr tex = make_coded_texture(16, 16);
    ContextPtr ctx(render_context_create(0, &guarded.view, 64, 48, 400));
    const uint32_t kinds[] = {0x82, 0xA0, 0x94, 0x14, 0x00, 0x01};
    const float nan = std::nanf("");
    const float huge = 3e38f;
    const Vector3 points[][3] = {
        {{-1e9f, -1e9f, 0}, {1e9f, 5, 0}, {3, 1e9f, 0}},
        {{nan, 0, 0}, {10, 10, 0}, {0, 10, 0}},
        {{0, 0, 0}, {huge, huge, 0}, {-huge, huge, 10}},
        {{0, 0, -399.999f}, {1, 0, -399.999f}, {0, 1, -399.999f}},
        {{0, 0, -400}, {10, 0, 100}, {0, 10, 100}},
        {{-5000, -4000, 10}, {5000, -4000, 10}, {0, 6000, 10}},  // clipped to all four sides
    };
    for (uint32_t kind : kinds) {
        drawer_select(kind);
        for (const auto& p : points) {
            for (uint32_t flags :
                 {0x4000u, 0x4004u, 0x4404u, 0x4100u | 0x3800u, 0xC000u, 0xC004u}) {
                Triangle t{};
                t.v[0] = p[0];
                t.v[1] = p[1];
                t.v[2] = p[2];
                t.flags = flags;
                t.values_per_vertex = 1000;  // clamped by the pipeline
                t.texture_values = 1000;
                t.texture_offset[0] = 0xFFFFFFFF;
                t.texture[0] = tex.get();
                t.fill = flags == 0xC000u ? texture_fill_additive : texture_fill_exact;
                set_uv(t, -1e30f, nan, 1e30f, 5, 3, -7);
                render_triangle(ctx, &t);
            }
        }
        render_line(ctx, &points[2][1], &points[2][2], 0xFFFFFF);
        render_point(ctx, &points[2][1], 0xFFFFFF);
        EXPECT_TRUE(guarded.guards_intact()) << kind;
    }
    drawer_select(0x82);
    EXPECT_FALSE(changed(&guarded.view, kBlack).empty());  // the screen-covering one is drawn
}

// What the drawer gets in the scratch record, field by field, for a triangle inside the
// frame (placed without clipping) and one crossing the left side (clipped): the fields of
// the triangle as they are, the carried texture sets, zero past them and zero vertex
// intensities without smooth lighting, even right after a triangle that filled all six
// sets and had smooth lighting left them in the scratch record.
TEST(Pipeline, ScratchRecordCarriesTheFieldsAndClearsWhatIsNotCarried) {
    PixmapPtr target = make_target(320, 240);
    PixmapPtr tex = make_coded_texture(16, 16);
    ContextPtr ctx(render_context_create(0, target.get(), 320, 240, 400));
    Light ambient{4, {}, {}, 0, 77, 0};
    render_context_add_light(ctx, &ambient);
    // Six sets and smooth lighting first: every coordinate 5 + i, intensities 77.
    Triangle full = camera_triangle({-20, 20, 0}, {20, 20, 0}, {-20, -20, 0}, TRI_SMOOTH);
    full.values_per_vertex = 15;
    full.texture_values = 36;
    for (int i = 0; i < 36; ++i) full.uv[i] = 5.0f + static_cast<float>(i);
    const std::vector<Triangle> first = draw(ctx, full);
    ASSERT_EQ(first.size(), 1u);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(first[0].uv[i], 5.0f + static_cast<float>(i)) << i;
    EXPECT_EQ(first[0].vertex_intensity[2], 77);

    struct Case {
        const char* name;
        Vector3 a, b, c;
        size_t fan;  // fan triangles drawn
    };
    // At z = 0 a camera unit is a screen pixel from the centre (160, 120). The left plane,
    // normal (-400.5, 0, -160), meets z = 0 at x = -160 * 400 / 400.5: the second triangle's
    // corner past it leaves a quadrilateral, two fan triangles.
    const Case cases[] = {{"inside", {-20, 20, 0}, {20, 20, 0}, {-20, -20, 0}, 1},
                          {"clipped", {-200, 20, 0}, {20, 20, 0}, {-20, -20, 0}, 2}};
    for (const Case& c : cases) {
        draw(ctx, full);  // the scratch record full again
        Triangle t = camera_triangle(c.a, c.b, c.c, TRI_TEXTURED);
        t.colour = 0x123456;
        t.colour2 = 0x654321;
        t.extra = 99;
        t.intensity = -7;
        t.vertex_intensity[0] = t.vertex_intensity[1] = t.vertex_intensity[2] = 31;
        t.values_per_vertex = 5;
        t.texture_values = 6;
        t.texture_offset[0] = 0;
        t.texture_offset[5] = 17;
        t.texture[0] = tex.get();
        t.texture[5] = target.get();
        set_uv(t, 1, 2, 3, 4, 5, 6);
        const std::vector<Triangle> out = draw(ctx, t);
        ASSERT_EQ(out.size(), c.fan) << c.name;
        for (const Triangle& f : out) {
            EXPECT_EQ(f.flags, t.flags) << c.name;
            EXPECT_EQ(f.colour, 0x123456u) << c.name;
            EXPECT_EQ(f.colour2, 0x654321u) << c.name;
            EXPECT_EQ(f.extra, 99u) << c.name;
            EXPECT_EQ(f.intensity, -7) << c.name;
            EXPECT_EQ(f.values_per_vertex, 5) << c.name;
            EXPECT_EQ(f.texture_values, 6) << c.name;
            EXPECT_EQ(f.fill, t.fill) << c.name;
            EXPECT_EQ(f.texture[0], tex.get()) << c.name;
            EXPECT_EQ(f.texture[5], target.get()) << c.name;
            EXPECT_EQ(f.texture_offset[5], 17u) << c.name;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(f.vertex_intensity[k], 0) << c.name << k;
            for (int i = 6; i < 36; ++i) EXPECT_EQ(f.uv[i], 0.0f) << c.name << " uv " << i;
        }
        // Unclipped, the record's own vertices at screen x = 160 + camera x, y = 120 - y.
        const Triangle& f = out[0];
        if (out.size() == 1) {
            EXPECT_FLOAT_EQ(f.v[0].x, 140.0f);
            EXPECT_FLOAT_EQ(f.v[0].y, 100.0f);
            EXPECT_FLOAT_EQ(f.v[2].x, 140.0f);
            EXPECT_FLOAT_EQ(f.v[2].y, 140.0f);
            for (int i = 0; i < 6; ++i) EXPECT_EQ(f.uv[i], 1.0f + static_cast<float>(i)) << i;
        } else {
            // The cuts of edges a-b and c-a lie on the plane: the fan (cut ab, b, c) and
            // (cut ab, c, cut ca) has three vertices at screen x = 160 - 64000 / 400.5.
            const float plane_x = 160.0f - 64000.0f / 400.5f;
            int on_plane = 0;
            for (const Triangle& g : out)
                for (int k = 0; k < 3; ++k) on_plane += std::fabs(g.v[k].x - plane_x) < 0.01f;
            EXPECT_EQ(on_plane, 3);
        }
    }
}

}  // namespace
