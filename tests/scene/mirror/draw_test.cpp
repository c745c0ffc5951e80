// Tests of the depth-buffered filler, its face setups and the additive sprites: coverage
// and span rules, the depth tie rule, texel addressing and its clamps, hostile
// coordinates staying inside the buffers, environment-map coordinates, faces behind the
// camera, sprite clipping, scaling, saturation and the sprite depth test.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "scene/mirror/internal.h"
#include "tests/scene/mirror/scene_fixtures.h"

namespace {

using mirror_test::ImagePtr;
using mirror_test::index_texture;
using mirror_test::make_object;
using mirror_test::make_target;
using mirror_test::solid_image;
using mirror_test::TestScene;

FillTriangle triangle(const ImageMap* texture, ImageMap* target, FillVertex a, FillVertex b,
                      FillVertex c) {
    return {{a, b, c}, texture, target};
}

int count_drawn(const ImageMap& target) {
    int n = 0;
    for (int i = 0; i < target.width * target.height; ++i) n += target.depth[i] != 0;
    return n;
}

TEST(TriangleFillTest, CoverageFollowsTheSpanRules) {
    ImagePtr texture = solid_image(2, 2, 0x123456);
    ImagePtr target = make_target(32, 24);
    // Flat top from (0, 0) to (8, 0), apex (0, 8): row s spans x = 0 up to 8 - s, the
    // pixel at the right end excluded.
    FillTriangle t =
        triangle(texture.get(), target.get(), {0, 0, 0, 0, 10}, {8, 0, 1, 0, 10}, {0, 8, 0, 1, 10});
    triangle_fill(&t);
    EXPECT_EQ(count_drawn(*target), 36);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(target->depth[s * 32 + (7 - s)], 10) << s;
        EXPECT_EQ(target->depth[s * 32 + (8 - s)], 0) << s;
    }
    EXPECT_EQ(target->pixels[0], 0x123456u);
    EXPECT_EQ(target->depth[8 * 32], 0);  // the bottom row, trunc(8), is not reached
}

TEST(TriangleFillTest, TwoTrianglesCoverTheTargetButItsLastColumn) {
    ImagePtr texture = solid_image(2, 2, 0xFFFFFF);
    ImagePtr target = make_target(16, 12);
    const FillVertex tl{-10, -10, 0, 0, 5}, tr{26, -10, 1, 0, 5}, br{26, 22, 1, 1, 5},
        bl{-10, 22, 0, 1, 5};
    FillTriangle upper = triangle(texture.get(), target.get(), tl, tr, br);
    FillTriangle lower = triangle(texture.get(), target.get(), tl, br, bl);
    triangle_fill(&upper);
    triangle_fill(&lower);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(target->depth[y * 16 + x], x == 15 ? 0 : 5) << x << "," << y;
        }
    }
}

TEST(TriangleFillTest, DrawsNothingOffTargetOrFlat) {
    ImagePtr texture = solid_image(2, 2, 0xFFFFFF);
    struct Case {
        const char* what;
        FillVertex a, b, c;
    };
    const Case cases[] = {
        {"one scanline", {0, 5, 0, 0, 9}, {10, 5, 0, 0, 9}, {20, 5, 0, 0, 9}},
        {"above", {0, -20, 0, 0, 9}, {10, -20, 0, 0, 9}, {5, -1, 0, 0, 9}},
        {"below", {0, 24, 0, 0, 9}, {10, 24, 0, 0, 9}, {5, 40, 0, 0, 9}},
        {"left", {-20, 0, 0, 0, 9}, {-1, 0, 0, 0, 9}, {-5, 10, 0, 0, 9}},
        {"right", {32, 0, 0, 0, 9}, {40, 0, 0, 0, 9}, {35, 10, 0, 0, 9}},
        {"not finite", {0, 0, 0, 0, 9}, {NAN, 0, 0, 0, 9}, {5, 10, 0, 0, 9}},
    };
    for (const Case& c : cases) {
        ImagePtr target = make_target(32, 24);
        FillTriangle t = triangle(texture.get(), target.get(), c.a, c.b, c.c);
        triangle_fill(&t);
        EXPECT_EQ(count_drawn(*target), 0) << c.what;
    }
}

TEST(TriangleFillTest, FirstOfTwoCoplanarFacesWins) {
    ImagePtr first = solid_image(2, 2, 0x111111);
    ImagePtr second = solid_image(2, 2, 0x222222);
    ImagePtr target = make_target(32, 24);
    const FillVertex a{2, 2, 0, 0, 100}, b{30, 3, 1, 0, 100}, c{5, 20, 0, 1, 100};
    FillTriangle t1 = triangle(first.get(), target.get(), a, b, c);
    FillTriangle t2 = triangle(second.get(), target.get(), a, b, c);
    triangle_fill(&t1);
    triangle_fill(&t2);
    const int drawn = count_drawn(*target);
    ASSERT_GT(drawn, 100);
    for (int i = 0; i < 32 * 24; ++i) {
        if (target->depth[i]) {
            ASSERT_EQ(target->pixels[i], 0x111111u) << i;
        }
    }
    // A nearer (larger) depth wins whatever the order.
    FillTriangle t3 = triangle(second.get(), target.get(), {2, 2, 0, 0, 101}, {30, 3, 1, 0, 101},
                               {5, 20, 0, 1, 101});
    triangle_fill(&t3);
    for (int i = 0; i < 32 * 24; ++i) {
        if (target->depth[i]) {
            ASSERT_EQ(target->pixels[i], 0x222222u) << i;
        }
    }
}

TEST(TriangleFillTest, TexelAddressingAndClamps) {
    ImagePtr texture = index_texture(256, 256);
    struct Case {
        float u, v;
        uint32_t texel;
    };
    // Texel number trunc(Wt * trunc(v * Ht) + u * Wt), the sum in float, clamped to the
    // texture's texels.
    const Case cases[] = {
        {0.99f, 0.99f, 253 * 256 + 253},
        {0.5f, 0.25f, 64 * 256 + 128},
        {1.0f, 1.0f, 255 * 256 + 255},  // 65536 + 256: past the last texel
        {1.5f, 0.0f, 256 + 128},        // a column past the row's end is the next row's
        {-0.5f, -2.0f, 0},
        {0.0f, 7.0f, 255 * 256 + 255},
        // Row start 51200 plus column 10.9990234375: the float sum rounds to 51211.
        {11263.0f / 262144.0f, 200.5f / 256.0f, 200 * 256 + 11},
    };
    for (const Case& c : cases) {
        ImagePtr target = make_target(16, 16);
        target->pixels[3 * 16 + 3] = 0xAB000000u;  // byte 3 of the target survives
        FillTriangle t = triangle(texture.get(), target.get(), {0, 0, c.u, c.v, 7},
                                  {15, 0, c.u, c.v, 7}, {0, 15, c.u, c.v, 7});
        triangle_fill(&t);
        EXPECT_EQ(target->pixels[0], c.texel) << c.u << "," << c.v;
        EXPECT_EQ(target->pixels[3 * 16 + 3], 0xAB000000u | c.texel) << c.u << "," << c.v;
    }
}

// The filler written out step by step from its description, single precision, every
// conversion truncating: three conditional swaps (and a flat top ordered left to right),
// per-scanline gradients of the long and the two short edges, edge values started at the
// 16.16 ceiling of their upper vertex (and moved on to scanline 0), per-span gradients by
// division, span values started at the 16.16 ceiling of x left, pixels from trunc(x left)
// to before trunc(x right), texel number trunc(Wt * trunc(v * Ht) + u * Wt) clamped into
// the texture.
namespace fill_model {

struct V {
    float x, y, u, v, d;
};
struct E {
    float x, u, v, d;
};

float ceil16(float y) {
    const auto fixed = static_cast<int64_t>(y * 65536.0f);
    return static_cast<float>((fixed + 65535) >> 16);
}
E grad(const V& a, const V& b) {
    const float dy = b.y - a.y;
    return {(b.x - a.x) / dy, (b.u - a.u) / dy, (b.v - a.v) / dy, (b.d - a.d) / dy};
}
E start(const V& p, float k, const E& g) {
    return {p.x + k * g.x, p.u + k * g.u, p.v + k * g.v, p.d + k * g.d};
}
void move(E& e, float k, const E& g) {
    e = {e.x + k * g.x, e.u + k * g.u, e.v + k * g.v, e.d + k * g.d};
}

void span(const ImageMap& tex, ImageMap& out, int s, const E& l, const E& r) {
    const float dx = r.x - l.x;
    const float du = (r.u - l.u) / dx, dv = (r.v - l.v) / dx, dd = (r.d - l.d) / dx;
    float u = l.u + (ceil16(l.x) - l.x) * du;
    float v = l.v + (ceil16(l.x) - l.x) * dv;
    float d = l.d + (ceil16(l.x) - l.x) * dd;
    int x0 = static_cast<int>(l.x);
    if (x0 < 0) {
        u = u + -l.x * du;
        v = v + -l.x * dv;
        d = d + -l.x * dd;
        x0 = 0;
    }
    x0 = std::min(x0, out.width - 1);
    const int x1 = std::clamp(static_cast<int>(r.x), 0, out.width - 1);
    for (int x = x0; x < x1; ++x) {
        int32_t& z = out.depth[s * out.width + x];
        if (d > static_cast<float>(z)) {
            z = static_cast<int32_t>(d);
            const float row = static_cast<float>(static_cast<int>(v * tex.height));
            const float n = static_cast<float>(tex.width) * row + u * static_cast<float>(tex.width);
            const int64_t i = std::clamp<int64_t>(static_cast<int64_t>(n), 0,
                                                  int64_t{tex.width} * tex.height - 1);
            uint32_t& p = out.pixels[s * out.width + x];
            p = (p & 0xFF000000u) | (tex.pixels[i] & 0xFFFFFFu);
        }
        u = u + du;
        v = v + dv;
        d = d + dd;
    }
}

// Scanlines s while s < end; false once s passes the last row.
bool part(const ImageMap& tex, ImageMap& out, int s, int end, E& l, const E& gl, E& r,
          const E& gr) {
    for (; s < end; ++s) {
        if (s > out.height - 1) return false;
        span(tex, out, s, l, r);
        move(l, 1.0f, gl);
        move(r, 1.0f, gr);
    }
    return true;
}

void fill(V p[3], const ImageMap& tex, ImageMap& out) {
    if (p[0].y > p[1].y) std::swap(p[0], p[1]);
    if (p[0].y > p[2].y) std::swap(p[0], p[2]);
    if (p[1].y > p[2].y) std::swap(p[1], p[2]);
    if (p[0].y == p[1].y && p[0].x >= p[1].x) std::swap(p[0], p[1]);
    const float lo = std::min({p[0].x, p[1].x, p[2].x}), hi = std::max({p[0].x, p[1].x, p[2].x});
    if (p[0].y > out.height - 1 || p[2].y < 0 || p[0].y == p[2].y || lo > out.width - 1 || hi < 0)
        return;
    const E g02 = grad(p[0], p[2]);
    E lng{}, shrt{};
    bool long_left = true;
    if (p[0].y != p[1].y) {
        const E g01 = grad(p[0], p[1]);
        long_left = !(g01.x < g02.x);
        lng = start(p[0], ceil16(p[0].y) - p[0].y, g02);
        shrt = start(p[0], ceil16(p[0].y) - p[0].y, g01);
        int s = static_cast<int>(p[0].y);
        if (p[0].y < 0) {
            move(lng, std::min(p[1].y, 0.0f) - p[0].y, g02);
            move(shrt, std::min(p[1].y, 0.0f) - p[0].y, g01);
            s = 0;
        }
        const int end = static_cast<int>(p[1].y);
        if (!(long_left ? part(tex, out, s, end, lng, g02, shrt, g01)
                        : part(tex, out, s, end, shrt, g01, lng, g02)))
            return;
    }
    if (p[1].y != p[2].y) {
        const E g12 = grad(p[1], p[2]);
        shrt = start(p[1], ceil16(p[1].y) - p[1].y, g12);
        if (p[0].y == p[1].y) lng = start(p[0], ceil16(p[1].y) - p[1].y, g02);
        int s = static_cast<int>(p[1].y);
        if (p[1].y < 0) {
            move(lng, -p[1].y, g02);
            move(shrt, -p[1].y, g12);
            s = 0;
        }
        const int end = static_cast<int>(p[2].y);
        if (long_left) {
            part(tex, out, s, end, lng, g02, shrt, g12);
        } else {
            part(tex, out, s, end, shrt, g12, lng, g02);
        }
    }
}

}  // namespace fill_model

// The filler against the model, pixel for pixel and depth for depth, on random triangles
// of a 256 x 256 texture with coordinates near 1 (large row starts, where the float sum
// of row start and column decides the texel), on and off the pixel grid, in both
// windings, partly off the target, over stored depths that differ everywhere.
TEST(TriangleFillTest, MatchesTheFillModelOnRandomTriangles) {
    ImagePtr texture = index_texture(256, 256);
    uint32_t seed = 4242;
    auto bits = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto rnd = [&](float lo, float hi) { return lo + (hi - lo) * bits() / 16777216.0f; };
    size_t drawn = 0;
    for (int n = 0; n < 3000; ++n) {
        ImagePtr a = make_target(48, 40), b = make_target(48, 40);
        for (int i = 0; i < 48 * 40; ++i) {
            a->pixels[i] = b->pixels[i] = bits() | 0x5A000000u;
            a->depth[i] = b->depth[i] = static_cast<int32_t>(bits() % 2000);
        }
        const float reach = n % 3 == 0 ? 8.0f : 40.0f;
        const float cx = rnd(-10, 58), cy = rnd(-10, 50);
        const float near1 = n % 2 == 0;  // coordinates in [0.9, 1) or anywhere in [0, 1)
        FillVertex v[3];
        for (FillVertex& p : v) {
            p = {cx + rnd(-reach, reach), cy + rnd(-reach, reach), rnd(near1 ? 0.9f : 0, 1),
                 rnd(near1 ? 0.9f : 0, 1), static_cast<float>(bits() % 2000)};
            if (bits() % 3 == 0) p.x = std::floor(p.x);
            if (bits() % 3 == 0) p.y = std::floor(p.y);
        }
        if (n % 7 == 0) v[1].y = v[0].y;   // flat top or bottom
        if (n % 2) std::swap(v[1], v[2]);  // the other winding
        FillTriangle t = triangle(texture.get(), a.get(), v[0], v[1], v[2]);
        triangle_fill(&t);
        fill_model::V m[3];
        for (int k = 0; k < 3; ++k) m[k] = {v[k].x, v[k].y, v[k].u, v[k].v, v[k].depth};
        const std::vector<uint32_t> before(b->pixels, b->pixels + 48 * 40);
        fill_model::fill(m, *texture, *b);
        for (int i = 0; i < 48 * 40; ++i) {
            ASSERT_EQ(a->pixels[i], b->pixels[i]) << "triangle " << n << " pixel " << i;
            ASSERT_EQ(a->depth[i], b->depth[i]) << "triangle " << n << " depth " << i;
            drawn += b->pixels[i] != before[i];
        }
    }
    EXPECT_GT(drawn, 100000u);
}

// Each code path of the filler (the four-pixel SSE2 loop, and where the processor has them
// the AVX2 loop that runs two scanlines together and its AVX-512 copy that stores the
// colour bytes under a byte mask) against the model, pixel for pixel and
// depth for depth. The cases reach what the fast loops must get right: targets whose width
// is and is not a multiple of four (groups that end at the row's end), the show's 320 x
// 240 target, spans of neighbouring scanlines that differ widely in length or where one
// is empty, textures of the show's sizes (256 x 256, 512 x 256 and the 320 x 240 frame),
// coordinates near 1 (large row starts), values out of the fast loops' range on one
// scanline only (huge u on one vertex) or with x far off the target, triangles of one to
// hundreds of scanlines (groups of eight scanlines and their remainders), triangles cut
// by the target's bottom, and a texture that is the target itself (read while it is
// written).
TEST(TriangleFillTest, EveryPathMatchesTheFillModel) {
    struct Case {
        int w, h, tex_w, tex_h;
        float reach;  // vertices within this distance of the centre
        bool self;    // the target is its own texture
    };
    const Case cases[] = {
        {48, 40, 256, 256, 40, false},    {37, 30, 512, 256, 30, false},
        {320, 240, 320, 240, 160, false}, {64, 32, 256, 256, 6, false},
        {41, 35, 41, 35, 30, true},
    };
    const mirror::FillPath paths[] = {mirror::FillPath::kSse2, mirror::FillPath::kAvx2,
                                      mirror::FillPath::kAvx512};
    int paths_run = 0;
    for (const mirror::FillPath path : paths) {
        if (!mirror::fill_path_available(path)) continue;
        ++paths_run;
        uint32_t seed = 977;
        auto bits = [&] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        auto rnd = [&](float lo, float hi) { return lo + (hi - lo) * bits() / 16777216.0f; };
        for (const Case& c : cases) {
            ImagePtr texture = index_texture(c.tex_w, c.tex_h);
            const int n_px = c.w * c.h;
            size_t drawn = 0;
            for (int n = 0; n < 400; ++n) {
                ImagePtr a = make_target(c.w, c.h), b = make_target(c.w, c.h);
                for (int i = 0; i < n_px; ++i) {
                    a->pixels[i] = b->pixels[i] = bits() | 0x5A000000u;
                    a->depth[i] = b->depth[i] = static_cast<int32_t>(bits() % 2000);
                }
                const float cx = rnd(-10, c.w + 10.0f), cy = rnd(-10, c.h + 10.0f);
                const bool near1 = n % 2 == 0;
                FillVertex v[3];
                for (FillVertex& p : v) {
                    p = {cx + rnd(-c.reach, c.reach), cy + rnd(-c.reach, c.reach),
                         rnd(near1 ? 0.9f : 0, 1), rnd(near1 ? 0.9f : 0, 1),
                         static_cast<float>(bits() % 2000)};
                    if (bits() % 3 == 0) p.x = std::floor(p.x);
                    if (bits() % 3 == 0) p.y = std::floor(p.y);
                }
                if (n % 7 == 0) v[1].y = v[0].y;          // flat top or bottom
                if (n % 11 == 0) v[2].x = v[0].x + 0.5f;  // a needle: neighbouring spans differ
                if (n % 13 == 0) v[1].u = 3e9f;           // out of the fast range on some rows
                if (n % 17 == 0) v[0].x = cx - 40000.0f;  // x beyond 16384 on some rows
                if (n % 2) std::swap(v[1], v[2]);
                const ImageMap* tex_a = c.self ? a.get() : texture.get();
                const ImageMap* tex_b = c.self ? b.get() : texture.get();
                FillTriangle t = triangle(tex_a, a.get(), v[0], v[1], v[2]);
                mirror::triangle_fill_on(path, &t);
                fill_model::V m[3];
                for (int k = 0; k < 3; ++k) m[k] = {v[k].x, v[k].y, v[k].u, v[k].v, v[k].depth};
                const std::vector<int32_t> before(b->depth, b->depth + n_px);
                fill_model::fill(m, *tex_b, *b);
                for (int i = 0; i < n_px; ++i) {
                    ASSERT_EQ(a->pixels[i], b->pixels[i])
                        << "path " << static_cast<int>(path) << " width " << c.w << " triangle "
                        << n << " pixel " << i;
                    ASSERT_EQ(a->depth[i], b->depth[i])
                        << "path " << static_cast<int>(path) << " width " << c.w << " triangle "
                        << n << " depth " << i;
                    drawn += b->depth[i] != before[i];
                }
            }
            EXPECT_GT(drawn, static_cast<size_t>(n_px / 4)) << "width " << c.w;
        }
    }
    EXPECT_GE(paths_run, 1);
}

// A target inside a larger block whose margins must survive any triangle.
struct GuardedTarget {
    static constexpr int kW = 40, kH = 30, kMargin = 256;
    GuardedTarget() : pixels(kW * kH + 2 * kMargin, 0xDEADBEEF), depth(pixels.size(), 0x5EED) {
        image.width = kW;
        image.height = kH;
        image.pixels = pixels.data() + kMargin;
        image.depth = depth.data() + kMargin;
        for (int i = 0; i < kW * kH; ++i) {
            image.pixels[i] = 0;
            image.depth[i] = 0;
        }
    }
    bool margins_intact() const {
        for (int i = 0; i < kMargin; ++i) {
            if (pixels[i] != 0xDEADBEEF || pixels[pixels.size() - 1 - i] != 0xDEADBEEF)
                return false;
            if (depth[i] != 0x5EED || depth[depth.size() - 1 - i] != 0x5EED) return false;
        }
        return true;
    }
    std::vector<uint32_t> pixels;
    std::vector<int32_t> depth;
    ImageMap image{};
};

TEST(TriangleFillTest, HostileValuesStayInsideTheBuffers) {
    ImagePtr texture = index_texture(8, 8);
    const float inf = std::numeric_limits<float>::infinity();
    const float big = 3e38f, nan = NAN;
    struct Case {
        FillVertex a, b, c;
    };
    const Case cases[] = {
        {{-big, -big, 0, 0, 5}, {big, 10, 1, 0, 5}, {5, big, 0, 1, 5}},
        {{-1e6f, -4e4f, 0, 0, 5}, {1e6f, 29.5f, 1, 1, 5}, {0, 1e5f, 1, 0, 5}},
        {{0, 0, big, -big, 5}, {39.9f, 0.5f, -big, big, 5}, {0.2f, 29, nan, inf, 5}},
        {{0, 0, 0, 0, big}, {39, 1, 0, 0, -big}, {1, 29, 0, 0, inf}},
        {{0, 0, 0, 0, nan}, {39, 1, 0, 0, 3e9f}, {1, 29, 0, 0, 5}},
        {{20, 0, 0, 0, 5}, {20.0001f, 29, 1e30f, 1, 5}, {19.9999f, 29, -1e30f, 0, 5}},
        {{0, 0, 0, 0, 5}, {inf, 5, 0, 0, 5}, {3, 29, 0, 0, 5}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        GuardedTarget guarded;
        FillTriangle t =
            triangle(texture.get(), &guarded.image, cases[i].a, cases[i].b, cases[i].c);
        triangle_fill(&t);
        EXPECT_TRUE(guarded.margins_intact()) << i;
        for (int k = 0; k < GuardedTarget::kW * GuardedTarget::kH; ++k) {
            ASSERT_LT(guarded.image.pixels[k] & 0xFFFFFF, 64u) << i;  // a texel of the texture
        }
    }
}

// One 'k' or 'p' face whose camera-space and screen data are set by hand.
class FaceSetupTest : public ::testing::Test {
  protected:
    FaceSetupTest() : t_(1, 1), texture_(index_texture(16, 16)) {
        t_.scene.images[0] = texture_.get();
        object_ = make_object({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}}, SCENE_KIND_MAPPED, 0);
        t_.scene.objects[0] = object_;
        const float screen[3][2] = {{1, 1}, {30, 2}, {3, 22}};
        for (int i = 0; i < 3; ++i) {
            SceneVertex& v = object_->vertices[i];
            v.view = {0, 0, 300};
            v.screen_x = screen[i][0];
            v.screen_y = screen[i][1];
            v.u = 0.3f;
            v.v = 0.6f;
        }
        object_->faces[0].visible = 1;
        target_ = make_target(32, 24);
    }
    TestScene t_;
    ImagePtr texture_, target_;
    SceneObject* object_;
};

TEST_F(FaceSetupTest, MappedFaceUsesMeshCoordinatesAndDepthScale) {
    face_draw_mapped(&t_.scene, 0, 0, target_.get());
    EXPECT_EQ(target_->pixels[2 * 32 + 4], 9u * 16 + 4);  // row trunc(0.6 * 16), column 4
    EXPECT_EQ(target_->depth[2 * 32 + 4], 65536000 / 1000);
}

TEST_F(FaceSetupTest, EnvironmentCoordinatesComeFromTheViewNormals) {
    for (int i = 0; i < 3; ++i) object_->vertices[i].view_normal = {0, 0, -1};
    face_draw_envmapped(&t_.scene, 0, 0, target_.get());
    EXPECT_EQ(target_->pixels[2 * 32 + 4], 8u * 16 + 8);  // the texture centre
    for (int i = 0; i < 3; ++i) object_->vertices[i].view_normal = {1, 0, 0};
    target_ = make_target(32, 24);
    face_draw_envmapped(&t_.scene, 0, 0, target_.get());
    EXPECT_EQ(target_->pixels[2 * 32 + 4], 8u * 16 + 0);  // u = 0
    for (int i = 0; i < 3; ++i) object_->vertices[i].view_normal = {-3, 5, 0};
    target_ = make_target(32, 24);
    face_draw_envmapped(&t_.scene, 0, 0, target_.get());
    // Clamped to u = 1, v = 0: texel number 16 * 0 + 1 * 16, the first of row 1.
    EXPECT_EQ(target_->pixels[2 * 32 + 4], 16u);
}

TEST_F(FaceSetupTest, FaceWithAVertexBehindTheCameraIsSkipped) {
    for (const double z : {0.0, -50.0}) {
        object_->vertices[1].view.z = z;
        for (const int32_t kind : {SCENE_KIND_MAPPED, SCENE_KIND_ENVMAPPED}) {
            object_->kind = kind;
            scene_draw(&t_.scene, target_.get());
            EXPECT_EQ(count_drawn(*target_), 0) << z << " " << kind;
        }
    }
    object_->vertices[1].view.z = 300;
    object_->kind = 'x';  // other kinds draw nothing
    scene_draw(&t_.scene, target_.get());
    EXPECT_EQ(count_drawn(*target_), 0);
    object_->kind = SCENE_KIND_MAPPED;
    scene_draw(&t_.scene, target_.get());
    EXPECT_GT(count_drawn(*target_), 0);
}

// A mesh drawn whole draws what its visible faces draw one by one with the per-face calls:
// random screen positions, depths (some vertices behind the camera), mesh and environment
// coordinates, faces that share vertices, faces not visible and faces with an index
// outside the mesh, for both kinds.
TEST(ObjectFacesTest, MeshDrawnWholeMatchesItsFacesDrawnOneByOne) {
    uint32_t seed = 4711;
    auto rnd = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<double>(seed >> 8) / 16777216.0;
    };
    constexpr int32_t kVertices = 24, kFaces = 60, kW = 64, kH = 48;
    std::vector<SceneVec3> points(kVertices, SceneVec3{0, 0, 0});
    std::vector<std::array<int32_t, 3>> faces;
    for (int32_t k = 0; k < kFaces; ++k) {
        std::array<int32_t, 3> f{};
        for (int32_t& i : f) i = static_cast<int32_t>(rnd(0, kVertices));
        if (k % 17 == 5) f[k % 3] = k % 2 ? kVertices : -1;
        faces.push_back(f);
    }
    for (const int32_t kind : {SCENE_KIND_MAPPED, SCENE_KIND_ENVMAPPED}) {
        SCOPED_TRACE(kind);
        TestScene t(1, 1);
        ImagePtr texture = index_texture(16, 16);
        t.scene.images[0] = texture.get();
        SceneObject* object = make_object(points, faces, kind, 0);
        t.scene.objects[0] = object;
        for (int32_t i = 0; i < kVertices; ++i) {
            SceneVertex& v = object->vertices[i];
            v.view = {0, 0, i % 7 == 3 ? rnd(-60, 0) : rnd(50, 900)};
            v.screen_x = static_cast<float>(rnd(-10, kW + 10));
            v.screen_y = static_cast<float>(rnd(-10, kH + 10));
            v.u = static_cast<float>(rnd(0, 1));
            v.v = static_cast<float>(rnd(0, 1));
            v.view_normal = {rnd(-1.2, 1.2), rnd(-1.2, 1.2), rnd(-1, 1)};
        }
        for (int32_t k = 0; k < kFaces; ++k) object->faces[k].visible = k % 5 == 2 ? 0 : 1;

        ImagePtr whole = make_target(kW, kH), one_by_one = make_target(kW, kH);
        mirror::scene_draw_faces(&t.scene, whole.get());
        for (int32_t k = 0; k < kFaces; ++k) {
            if (object->faces[k].visible != 1) continue;
            if (kind == SCENE_KIND_MAPPED) {
                face_draw_mapped(&t.scene, 0, k, one_by_one.get());
            } else {
                face_draw_envmapped(&t.scene, 0, k, one_by_one.get());
            }
        }
        EXPECT_GT(count_drawn(*one_by_one), kW * kH / 4);
        for (int32_t i = 0; i < kW * kH; ++i) {
            ASSERT_EQ(whole->pixels[i], one_by_one->pixels[i]) << i;
            ASSERT_EQ(whole->depth[i], one_by_one->depth[i]) << i;
        }
    }
}

// 64 x 64 picture whose red byte is the column and green byte the row.
ImagePtr coordinate_picture() {
    ImagePtr picture(imagemap_create(64, 64, 0));
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) picture->pixels[y * 64 + x] = x | y << 8;
    }
    return picture;
}

TEST(SpriteTest, ClipsAtTheLeftEdge) {
    ImagePtr picture = coordinate_picture();
    ImagePtr target = make_target(100, 80);
    // left = 10.5 - 32 = -21.5, L = -21, R = 42: columns 0..41 show source 21..62.
    sprite_add(target.get(), picture.get(), 10.5f, 40.0f, 1.0f);
    EXPECT_EQ(target->pixels[8 * 100 + 0], 21u);
    EXPECT_EQ(target->pixels[8 * 100 + 41], 62u);
    EXPECT_EQ(target->pixels[8 * 100 + 42], 0u);
    EXPECT_EQ(target->pixels[71 * 100 + 0], 21u | 63u << 8);
    EXPECT_EQ(target->pixels[7 * 100 + 0], 0u);
    EXPECT_EQ(target->pixels[72 * 100 + 0], 0u);
}

TEST(SpriteTest, DivisorShrinksAndOutsideDrawsNothing) {
    ImagePtr picture = coordinate_picture();
    ImagePtr target = make_target(100, 80);
    sprite_add(target.get(), picture.get(), 50.0f, 40.0f, 2.0f);  // 32 x 32 from (34, 24)
    EXPECT_EQ(target->pixels[24 * 100 + 34], 0u);
    EXPECT_EQ(target->pixels[24 * 100 + 35], 2u);
    EXPECT_EQ(target->pixels[55 * 100 + 65], 62u | 62u << 8);
    EXPECT_EQ(target->pixels[56 * 100 + 66], 0u);

    ImagePtr untouched = make_target(100, 80);
    for (const float x : {-40.0f, 140.0f}) sprite_add(untouched.get(), picture.get(), x, 40, 1);
    for (const float y : {-40.0f, 130.0f}) sprite_add(untouched.get(), picture.get(), 50, y, 1);
    for (const float divisor : {0.0f, -1.0f, NAN}) {
        sprite_add(untouched.get(), picture.get(), 50, 40, divisor);
    }
    for (int i = 0; i < 100 * 80; ++i) ASSERT_EQ(untouched->pixels[i], 0u);
}

TEST(SpriteTest, AddsWithSaturationAndKeepsByteThree) {
    ImagePtr dot = solid_image(1, 1, 0xAA326496u);  // (150, 100, 50), byte 3 ignored
    dot->pixels[0] = 200 | 100 << 8 | 50 << 16 | 0xAAu << 24;
    ImagePtr target = make_target(2, 2);
    target->pixels[0] = 100 | 100 << 8 | 100 << 16 | 0x7Fu << 24;
    sprite_add(target.get(), dot.get(), 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(target->pixels[0], 255u | 200u << 8 | 150u << 16 | 0x7Fu << 24);
    EXPECT_EQ(target->pixels[1], 0u);
}

TEST(SpriteTest, DepthTestLeavesTheBufferAlone) {
    ImagePtr dot = solid_image(2, 1, 0x0A0A0A);
    ImagePtr target = make_target(2, 1);
    target->depth[0] = 500;  // equal: not drawn
    target->depth[1] = 499;  // smaller: drawn
    sprite_add_depth(target.get(), dot.get(), 1.0f, 0.5f, 1.0f, 500);
    EXPECT_EQ(target->pixels[0], 0u);
    EXPECT_EQ(target->pixels[1], 0x0A0A0Au);
    EXPECT_EQ(target->depth[0], 500);
    EXPECT_EQ(target->depth[1], 499);
}

// The four- and eight-pixel sprite paths against the pixel-by-pixel one, pixel for pixel,
// on random sprites: pictures of random bytes (so sums saturate in some channels and not
// others) with byte 3 set, targets of widths around multiples of four and eight with
// byte 3 set and random stored depths, sprites clipped on every side or inside, own size
// and shrunk by fractional divisors, with and without the depth test. The stored depths
// are random per pixel or, for every other depth-tested sprite, runs of 1-16 pixels of
// one depth each, so that whole groups of pixels are hidden, whole groups drawn and
// others split, as behind the scene's meshes.
TEST(SpriteTest, EveryPathMatchesThePixelByPixelPath) {
    uint32_t seed = 31337;
    auto bits = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    auto rnd = [&](float lo, float hi) { return lo + (hi - lo) * (bits() >> 8) / 16777216.0f; };
    const mirror::SpritePath fast[] = {mirror::SpritePath::kSse2, mirror::SpritePath::kAvx2};
    int paths_run = 0;
    for (const mirror::SpritePath path : fast) {
        if (!mirror::sprite_path_available(path)) continue;
        ++paths_run;
        size_t changed = 0, drawn = 0;
        for (int n = 0; n < 600; ++n) {
            const int pw = 1 + static_cast<int>(bits() % 70),
                      ph = 1 + static_cast<int>(bits() % 50);
            ImagePtr picture = solid_image(pw, ph, 0);
            for (int i = 0; i < pw * ph; ++i) picture->pixels[i] = bits() | 0xFF000000u;
            const int w = 29 + static_cast<int>(bits() % 12), h = 20;
            ImagePtr plain = make_target(w, h), other = make_target(w, h);
            const bool runs = n % 4 == 2;
            int32_t stored = 0;
            for (int i = 0, left = 0; i < w * h; ++i) {
                plain->pixels[i] = other->pixels[i] = bits();
                if (!runs || left-- == 0) {
                    stored = static_cast<int32_t>(bits() % 1000);
                    left = static_cast<int>(bits() % 16);
                }
                plain->depth[i] = other->depth[i] = stored;
            }
            const std::vector<uint32_t> before(plain->pixels, plain->pixels + w * h);
            const float cx = rnd(-30, w + 30.0f), cy = rnd(-20, h + 20.0f);
            const float divisor = n % 3 == 0 ? 1.0f : rnd(1, 6);
            const bool depth_test = n % 2 == 0;
            const int32_t depth = static_cast<int32_t>(bits() % 1000);
            mirror::sprite_add_on(mirror::SpritePath::kPlain, plain.get(), picture.get(), cx, cy,
                                  divisor, depth_test, depth);
            mirror::sprite_add_on(path, other.get(), picture.get(), cx, cy, divisor, depth_test,
                                  depth);
            for (int i = 0; i < w * h; ++i) {
                ASSERT_EQ(other->pixels[i], plain->pixels[i])
                    << "path " << static_cast<int>(path) << " sprite " << n << " pixel " << i;
                changed += other->depth[i] != plain->depth[i];
                drawn += plain->pixels[i] != before[i];
            }
        }
        EXPECT_EQ(changed, 0u);  // the depth buffer is only read
        EXPECT_GT(drawn, 20000u);
    }
    EXPECT_GE(paths_run, 1);
}

// A batch of depth-tested sprites draws what sprite_add_depth draws for each in turn:
// 150 sprites (runs of the batch are cut at 64) of four pictures with their own depths,
// a fifth of them off the target and some with no picture, over random stored depths.
TEST(SpriteTest, BatchDrawsWhatOneSpriteAtATimeDraws) {
    uint32_t seed = 4242;
    auto bits = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    ImagePtr pictures[4];
    for (int p = 0; p < 4; ++p) {
        const int size = 8 + 13 * p;
        pictures[p] = solid_image(size, size, 0);
        for (int i = 0; i < size * size; ++i) pictures[p]->pixels[i] = bits() & 0x3F3F3F;
    }
    const int w = 90, h = 70;
    ImagePtr one = make_target(w, h), batch = make_target(w, h);
    for (int i = 0; i < w * h; ++i) {
        one->pixels[i] = batch->pixels[i] = bits();
        one->depth[i] = batch->depth[i] = static_cast<int32_t>(bits() % 1000);
    }
    const std::vector<uint32_t> before(one->pixels, one->pixels + w * h);
    std::vector<mirror::DepthSprite> sprites;
    for (int n = 0; n < 150; ++n) {
        const bool off = n % 5 == 4;
        sprites.push_back({n % 37 == 5 ? nullptr : pictures[bits() % 4].get(),
                           off ? -60.0f : static_cast<float>(bits() % (w + 20)) - 10.0f,
                           static_cast<float>(bits() % (h + 20)) - 10.0f,
                           1.0f + static_cast<float>(bits() % 400) / 100.0f,
                           static_cast<int32_t>(bits() % 1000)});
    }
    for (const mirror::DepthSprite& s : sprites) {
        sprite_add_depth(one.get(), s.picture, s.cx, s.cy, s.divisor, s.depth);
    }
    mirror::sprite_add_depth_batch(batch.get(), sprites.data(),
                                   static_cast<int32_t>(sprites.size()));
    int drawn = 0;
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(batch->pixels[i], one->pixels[i]) << "pixel " << i;
        drawn += batch->pixels[i] != before[i];
    }
    EXPECT_GT(drawn, w * h / 4);
}

}  // namespace
