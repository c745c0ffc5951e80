// The diffuse cube: the metaball field's limit and the balls' timing, the lattice that
// never reaches the cube's far faces, the snap, and the size checks of its init.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "render/render.h"
#include "tests/parts/close_fixture.h"

namespace {

using namespace close_test;

constexpr int voxel(int c, int r, int l) {
    return c + 16 * r + 256 * l;
}

class DiffuseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(mount(default_files()));
        ASSERT_EQ(diffuse_init(&sync, nullptr, screen.frame, nullptr), 1);
    }
    Screen screen;
    SyncState sync;
};

TEST_F(DiffuseTest, DensityAtABallCentreIsLimitedTo128) {
    // First frame: every ball at the origin, the lattice point (c 4, r 4, l 8).
    set_sync(sync, 1.0f, 34, 8);
    EXPECT_EQ(diffuse_frame(), 1);
    const uint8_t* v = diffuse_volume();
    EXPECT_EQ(v[voxel(4, 4, 8)], 128);  // 4 x 128 / 0 = infinite
    EXPECT_EQ(v[voxel(5, 4, 8)], 64);   // 4 x 128 / 8
    EXPECT_EQ(v[voxel(4, 4, 12)], 16);  // 4 x 128 / 32
    EXPECT_EQ(v[voxel(5, 5, 8)], 45);   // 4 x 128 / (8 sqrt 2) = 45.25
    EXPECT_EQ(v[voxel(0, 0, 0)], 6);    // 4 x 128 / sqrt(32^2 + 32^2 + 64^2) = 6.53
    // The second frame draws the positions computed after the first: (0, 32, 0) for all
    // four balls (sin 0, cos 0, sin 0), so the limit moves to (c 4, r 8, l 8).
    EXPECT_EQ(diffuse_frame(), 1);
    EXPECT_EQ(v[voxel(4, 8, 8)], 128);
    EXPECT_EQ(v[voxel(4, 4, 8)], 16);
    // However the balls wander, no density passes the limit.
    int peak = 0;
    for (int i = 0; i < 60; ++i) {
        set_sync(sync, 3.7f, 35, static_cast<uint32_t>(i));
        diffuse_frame();
        peak = std::max<int>(peak, *std::max_element(v, v + 4096));
    }
    EXPECT_LE(peak, 128);
    EXPECT_GT(peak, 16);
}

TEST_F(DiffuseTest, LatticeNeverReachesTheFarFaces) {
    // First frame: no rotation, depth z0 = 600, so corner (x, y, z) projects with
    // f = 400 / (400 - (z + 600)).
    set_sync(sync, 1.0f, 34, 8);
    diffuse_frame();
    const double corners[8][3] = {{-64, -64, -64}, {64, -64, -64}, {64, 64, -64}, {-64, 64, -64},
                                  {-64, -64, 64},  {64, -64, 64},  {64, 64, 64},  {-64, 64, 64}};
    const Vector3* lattice = diffuse_lattice();
    for (int k = 0; k < 8; ++k) {
        const double f = 400.0 / (400.0 - (corners[k][2] + 600.0));
        const double x = corners[k][0] * f + 160.0, y = corners[k][1] * f + 120.0;
        const double z = corners[k][2];
        // Distance in screen x, y and camera z: points of other layers can pass close to
        // a corner on screen, but not at its depth.
        double nearest = 1e9;
        for (int i = 0; i < 4096; ++i)
            nearest =
                std::min(nearest, std::hypot(lattice[i].x - x, lattice[i].y - y, lattice[i].z - z));
        // Corner 3 is the lattice's origin (every factor 0); every other corner needs a
        // factor of 1 on some axis and is never sampled: the nearest point is a step away.
        if (k == 3) {
            EXPECT_NEAR(nearest, 0.0, 1e-3);
        } else {
            EXPECT_GT(nearest, 5.0) << "corner " << k;
        }
    }
    // The last point is 15/16 of the way along every axis.
    auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    auto proj = [&](int k, int axis) {
        const double f = 400.0 / (400.0 - (corners[k][2] + 600.0));
        return corners[k][axis] * f + (axis == 0 ? 160.0 : 120.0);
    };
    const double t = 15.0 / 16.0;
    for (int axis = 0; axis < 2; ++axis) {
        double l3 = lerp(proj(3, axis), proj(7, axis), t),
               l0 = lerp(proj(0, axis), proj(4, axis), t);
        double l2 = lerp(proj(2, axis), proj(6, axis), t),
               l1 = lerp(proj(1, axis), proj(5, axis), t);
        const double left = lerp(l3, l0, t), right = lerp(l2, l1, t);
        const float got = axis == 0 ? lattice[4095].x : lattice[4095].y;
        EXPECT_NEAR(got, lerp(left, right, t), 1e-2);
    }
}

TEST_F(DiffuseTest, SnapsOncePerSixteenRowsAndEndsAtOrder37) {
    // A snap turns the cube by pi/8 between two frames: the first lattice point jumps.
    set_sync(sync, 0.0f, 34, 8);  // rows 8-15 re-arm the snap, no time passes
    diffuse_frame();
    diffuse_frame();
    const Vector3 before = diffuse_lattice()[0];
    set_sync(sync, 0.0f, 34, 16);  // first row of a block: snap (seen in the next frame)
    diffuse_frame();
    diffuse_frame();
    const Vector3 after = diffuse_lattice()[0];
    EXPECT_GT(std::hypot(after.x - before.x, after.y - before.y), 5.0f);
    set_sync(sync, 0.0f, 34, 17);  // same block: no second snap
    diffuse_frame();
    diffuse_frame();
    EXPECT_NEAR(diffuse_lattice()[0].x, after.x, 1e-3f);
    EXPECT_NEAR(diffuse_lattice()[0].y, after.y, 1e-3f);

    set_sync(sync, 1.0f, 36, 63);
    EXPECT_EQ(diffuse_frame(), 1);
    set_sync(sync, 1.0f, 37, 0);
    EXPECT_EQ(diffuse_frame(), 0);
}

TEST(DiffuseInitTest, RefusesPicturesOfTheWrongSize) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    auto black = [](int, int) { return 0u; };
    const Case cases[] = {
        {"diffuse/bgpic.pcx", pcx_of(320, 238, black)},
        {"diffuse/bgpic.pcx", pcx_of(322, 240, black)},
        {"diffuse/bgpic.pcx", {}},
        {"seqzoom/flares/flare3.gif", {}},
    };
    Screen screen;
    SyncState sync;
    for (const Case& c : cases) {
        ASSERT_TRUE(mount(twk_test::replaced(default_files(), {{c.name, c.bytes}})));
        EXPECT_EQ(diffuse_init(&sync, nullptr, screen.frame, nullptr), 0) << c.name;
        EXPECT_EQ(diffuse_background(), nullptr);
        EXPECT_EQ(diffuse_frame(), 0);
    }
}

}  // namespace
