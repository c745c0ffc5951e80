// The diffuse cube and the lobj: the metaball field's limit and the balls' timing, the
// lattice that never reaches the cube's far faces, the snap; the lamp's beam length and
// pulse, the trail mix with the previous frame, the fade and end; the size checks of both
// inits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "render/render.h"
#include "tests/parts_close/helpers.h"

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
        Files files = default_files();
        if (c.bytes.empty())
            files.erase(c.name);
        else
            files[c.name] = c.bytes;
        ASSERT_TRUE(mount(files));
        EXPECT_EQ(diffuse_init(&sync, nullptr, screen.frame, nullptr), 0) << c.name;
        EXPECT_EQ(diffuse_background(), nullptr);
        EXPECT_EQ(diffuse_frame(), 0);
    }
}

class LobjTest : public ::testing::Test {
  protected:
    void SetUp() override {
        weight_tables_build();
        ASSERT_TRUE(mount(default_files()));
        ASSERT_EQ(diffuse_init(&sync, nullptr, screen.frame, nullptr), 1);
        ASSERT_EQ(lobj_init(&sync, screen.frame, screen.context), 1);
    }
    Screen screen;
    SyncState sync;
};

TEST_F(LobjTest, BeamLengthStaysAboveTheFloorAndPulsesOncePerBlock) {
    // Three frames per row through four blocks of 16 rows.
    float k = 5.0f;
    int pulses = 0;
    for (uint32_t row = 0; row < 64; ++row) {
        for (int rep = 0; rep < 3; ++rep) {
            set_sync(sync, 1.0f, 37, row);
            ASSERT_EQ(lobj_frame(), 1);
            const float now = lobj_beam_length();
            EXPECT_GE(now, 2.5f);
            const bool pulse = rep == 0 && (row == 16 || row == 32 || row == 48);
            if (pulse) {
                EXPECT_EQ(now, 7.0f) << "row " << row;
                ++pulses;
            } else {
                EXPECT_FLOAT_EQ(now, std::max(k * 0.9f, 2.5f)) << "row " << row << " frame " << rep;
            }
            k = now;
        }
    }
    EXPECT_EQ(pulses, 3);  // rows 0-5 of the first block follow no armed latch
    EXPECT_EQ(k, 2.5f);    // long enough after the last pulse to rest on the floor
}

TEST_F(LobjTest, FirstFrameMixesWithTheFramesPreviousContents) {
    // The frame still holds the diffuse cube's last picture: grey 200 here. Far from the
    // lamp every pixel becomes P[32][200] + P[32][background] = 100 + background / 2.
    for (int i = 0; i < 320 * 240; ++i) screen.frame->pixels[i] = 0xFFC8C8C8u;
    set_sync(sync, 1.0f, 37, 0);
    lobj_frame();
    const Pixmap* bg = diffuse_background();
    auto mixed = [&](int x, int y) {
        const uint32_t b = bg->pixels[y * 320 + x];
        return (100 + (b & 255) / 2) | (100 + ((b >> 8) & 255) / 2) << 8 |
               (100 + ((b >> 16) & 255) / 2) << 16;
    };
    for (auto [x, y] : {std::pair{0, 0}, {319, 239}, {2, 230}})
        EXPECT_EQ(screen.frame->pixels[y * 320 + x] & 0xFFFFFF, mixed(x, y)) << x << "," << y;
    // The lamp itself covers the middle of the picture.
    int covered = 0;
    for (int y = 80; y < 160; ++y)
        for (int x = 120; x < 200; ++x)
            covered += (screen.frame->pixels[y * 320 + x] & 0xFFFFFF) != mixed(x, y);
    EXPECT_GT(covered, 5000);
}

TEST_F(LobjTest, FadesToBlackFromOrder39AndEndsAtOrder40) {
    set_sync(sync, 1.0f, 38, 63);
    EXPECT_EQ(lobj_frame(), 1);
    EXPECT_GT(lit(screen.frame), 1000);
    // 100 ticks to reach 1 (a frame or two more for the float sum); then black.
    set_sync(sync, 1.0f, 39, 20);
    for (int i = 0; i < 102; ++i) EXPECT_EQ(lobj_frame(), 1);
    EXPECT_EQ(lit(screen.frame), 0);
    set_sync(sync, 1.0f, 40, 0);
    EXPECT_EQ(lobj_frame(), 0);
}

TEST(LobjInitTest, RefusesMissingOrMisshapenContent) {
    struct Case {
        const char* name;
        Bytes bytes;  // empty: the file is left out
    };
    auto grey = [](int x, int) { return uint32_t(x & 255) * 0x010101u; };
    const Case cases[] = {
        {"lobj/envmap.jpg", jpeg_of(128, 256, grey)},
        {"lobj/envmap.jpg", jpeg_of(256, 200, grey)},
        {"lobj/ltex.pcx", pcx_of(258, 256, grey)},
        {"lobj/ltex.pcx", pcx_of(256, 128, grey)},
        {"lobj/sph_hol.lwo", {}},
        {"lobj/sph_ihol.lwo", text_of("FORM")},
        {"lobj/ltex.pcx", {}},
    };
    Screen screen;
    SyncState sync;
    for (const Case& c : cases) {
        Files files = default_files();
        if (c.bytes.empty())
            files.erase(c.name);
        else
            files[c.name] = c.bytes;
        ASSERT_TRUE(mount(files));
        ASSERT_EQ(diffuse_init(&sync, nullptr, screen.frame, nullptr), 1);
        EXPECT_EQ(lobj_init(&sync, screen.frame, screen.context), 0) << c.name;
        EXPECT_EQ(lobj_frame(), 0);
    }
    // Without the diffuse cube's background the lamp has nothing to draw over.
    Files files = default_files();
    files.erase("diffuse/bgpic.pcx");
    ASSERT_TRUE(mount(files));
    EXPECT_EQ(diffuse_init(&sync, nullptr, screen.frame, nullptr), 0);
    EXPECT_EQ(lobj_init(&sync, screen.frame, screen.context), 0);
}

}  // namespace
