// The displaced sphere: construction, height-field sampling, texture scroll and drawing.
#include <cmath>
#include <vector>

#include "tests/render/helpers.h"
#include "vfs/vfs.h"

using namespace render_test;

namespace {

struct Fixture {
    PixmapPtr target = make_target(320, 240);
    PixmapPtr texture = make_coded_texture(256, 256);
    RenderContext* ctx = render_context_create(0, target.get(), 320, 240, 400);
    std::vector<float> heights = std::vector<float>(128 * 128, 1.0f);
    DisplacedSphere* sphere = sphere_create(24, 24, 64, heights.data(), texture.get());
    ~Fixture() {
        sphere_free(sphere);
        render_context_free(ctx);
    }
};

float distance(const Vector3& a, const Vector3& b) {
    Vector3 d;
    vec3_sub(&d, &a, &b);
    return vec3_length(&d);
}

TEST(Sphere, Construction) {
    Fixture f;
    ASSERT_NE(f.sphere, nullptr);
    const DisplacedSphere* s = f.sphere;
    EXPECT_EQ(s->segments, 24);
    EXPECT_EQ(s->rings, 24);
    EXPECT_EQ(s->triangle.flags, 4u);
    EXPECT_EQ(s->triangle.values_per_vertex, 5);
    EXPECT_EQ(s->triangle.texture_values, 6);
    EXPECT_EQ(s->triangle.texture[0], f.texture.get());
    EXPECT_EQ(s->x, 0.0f);
    EXPECT_EQ(s->row_offset, 0.0f);
    // Ring 0 is the pole; vertex (i, j) lies at theta = i pi / 24, phi = j 2 pi / 24.
    for (int j = 0; j < 24; ++j) {
        EXPECT_NEAR(s->vertices[j].base.y, 64.0f, 1e-4f);
        EXPECT_EQ(s->vertices[j].u, 128);
        EXPECT_EQ(s->vertices[j].v, 255);
    }
    const SphereVertex& v = s->vertices[6 * 24 + 0];  // theta = pi / 4, phi = 0
    EXPECT_NEAR(v.unit.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(v.unit.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(v.base.x, 64 * std::sqrt(0.5f), 1e-4f);
    EXPECT_EQ(v.u, static_cast<int32_t>(128 + 127 * std::sqrt(0.5f)));
    // The last ring stays short of the lower pole: the sphere is open there.
    EXPECT_GT(s->vertices[23 * 24].base.y, -64.0f);
    EXPECT_EQ(sphere_create(0, 24, 64, nullptr, nullptr), nullptr);
    EXPECT_EQ(sphere_create(24, 0, 64, nullptr, nullptr), nullptr);
}

TEST(Sphere, UnitHeightsKeepTheRadiusAroundThePosition) {
    Fixture f;
    f.sphere->x = 10;
    f.sphere->y = -20;
    f.sphere->z = 300;
    f.sphere->angle_y = 0.7f;
    sphere_render(f.ctx, f.sphere);
    const Vector3 centre{10, -20, 300};
    for (int i = 0; i < 24 * 24; ++i) {
        const SphereVertex& v = f.sphere->vertices[i];
        EXPECT_NEAR(distance(v.position, centre), 64.0f, 1e-3f);
        EXPECT_NEAR(vec3_length(&v.direction), 1.0f, 1e-5f);
    }
    // The pole's vertices coincide.
    EXPECT_NEAR(distance(f.sphere->vertices[0].position, f.sphere->vertices[5].position), 0, 1e-4f);
}

TEST(Sphere, HeightFieldSampling) {
    Fixture f;
    // H[r][c] = 1 + r + 1000 c: the scale of a vertex tells which cells it read.
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) f.heights[r * 128 + c] = 1.0f + r + 1000.0f * c;
    auto scale = [&](int ring, int segment) {
        const SphereVertex& v = f.sphere->vertices[ring * 24 + segment];
        return vec3_length(&v.position) / 64.0f;
    };
    sphere_render(f.ctx, f.sphere);
    // Steps 0x8000 / 24 = 1365 in 8.8: ring 2 reads row 10, segment 1 column 5.
    EXPECT_NEAR(scale(2, 1), 1 + 10 + 5000, 0.5f);
    EXPECT_NEAR(scale(23, 23), 1 + ((23 * 1365) >> 8) + 1000.0f * ((23 * 1365) >> 8), 1.0f);
    // Row offset 0.5 blends two rows equally; column offset 0.5 is the same as 0.
    f.sphere->row_offset = 0.5f;
    f.sphere->column_offset = 0.5f;
    sphere_render(f.ctx, f.sphere);
    EXPECT_NEAR(scale(2, 1), 1 + 10.5f + 5000, 0.5f);
    // Rows and columns wrap at 128.
    f.sphere->row_offset = 127;
    f.sphere->column_offset = 130;
    sphere_render(f.ctx, f.sphere);
    EXPECT_NEAR(scale(0, 0), 1 + 127 + 2000, 0.5f);
}

TEST(Sphere, ScrollAndDrawing) {
    Fixture f;
    f.sphere->z = 300;
    std::vector<Triangle> plain, scrolled;
    f.sphere->triangle.flags = TRI_TEXTURED | TRI_TWO_SIDED | TRI_CALLBACK;
    f.sphere->triangle.fill = record;
    recorded().clear();
    sphere_render(f.ctx, f.sphere);
    plain = recorded();
    EXPECT_EQ(plain.size(), 23u * 24u * 2u);  // the whole sphere is in view: no clipping
    f.sphere->scroll_u = 256;
    f.sphere->scroll_v = -256;
    recorded().clear();
    sphere_render(f.ctx, f.sphere);
    scrolled = recorded();
    ASSERT_EQ(scrolled.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        for (int k = 0; k < 6; ++k) ASSERT_EQ(plain[i].uv[k], scrolled[i].uv[k]);
    // Scroll by 10: every coordinate moves by 10 modulo 256. First triangle: A = (0, 0).
    f.sphere->scroll_u = 10.9f;
    f.sphere->scroll_v = 0;
    recorded().clear();
    sphere_render(f.ctx, f.sphere);
    EXPECT_EQ(recorded()[0].uv[0], static_cast<float>((128 + 10) & 255));
    EXPECT_EQ(recorded()[0].uv[1], 255.0f);

    // Drawn with the wrapping depth-buffered drawer: the outside shows around the
    // projected centre, nothing far from it.
    f.sphere->triangle.flags = TRI_TEXTURED;
    f.sphere->triangle.fill = nullptr;
    drawer_select(0x94);
    sphere_render(f.ctx, f.sphere);
    EXPECT_NE(px(f.target.get(), 160, 120), kBlack);
    EXPECT_NE(px(f.target.get(), 160, 100), kBlack);
    EXPECT_EQ(px(f.target.get(), 215, 120), kBlack);
    EXPECT_EQ(px(f.target.get(), 160, 60), kBlack);
    EXPECT_LT(depth_at(f.target.get(), 160, 120), 300);  // the near side, in front of z = 300
    drawer_select(0x82);
}

TEST(Sphere, ReleasedWithOneFree) {
    const uint32_t before = mem_live_blocks();
    DisplacedSphere* s = sphere_create(8, 6, 10, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mem_live_blocks(), before + 1);
    EXPECT_EQ(mem_free(s), 1);
    EXPECT_EQ(mem_live_blocks(), before);
}

}  // namespace
