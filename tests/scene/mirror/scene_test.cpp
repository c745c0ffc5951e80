// Tests of the scene container and its passes: allocation codes, the look-at camera in
// its two documented poses, the rotation order, projection, back-face culling, disabled
// objects, the fatal camera index, and lens flares seen, hidden and off screen.
#include <cmath>

#include "tests/scene/mirror/scene_fixtures.h"

namespace {

using mirror_test::ImagePtr;
using mirror_test::make_object;
using mirror_test::make_target;
using mirror_test::solid_image;
using mirror_test::TestScene;

constexpr double kPi = 3.14159265358979323846;

TEST(SceneAllocTest, CodesAndTables) {
    {
        // With no camera requested, allocation fails after the object table has been made. The
        // caller still has to call scene_release, since a failed scene_alloc leaves that table in
        // place.
        Scene scene = {};
        scene.object_count = 3;
        EXPECT_EQ(scene_alloc(&scene), 0);
        EXPECT_STREQ(scene_error_text(), "[SCENE]: Warning, you should atleast have one camera.");
        EXPECT_NE(scene.objects, nullptr);  // tables allocated before the failure are kept
        scene_release(&scene);
    }
    struct Case {
        // A pointer to member lets one loop set a different count to -1 in each case.
        int32_t Scene::*count;
        const char* text;
    };
    const Case cases[] = {
        {&Scene::object_count, "[SCENE]: (OBJECT **) Not enough free memory."},
        {&Scene::camera_count, "[SCENE]: Warning, you should atleast have one camera."},
        {&Scene::mother_count, "[SCENE]: (MOTHER **) Not enough free memory."},
        {&Scene::flare_count, "[SCENE]: (LENSFLARE **) Not enough free memory."},
        {&Scene::image_count, "[SCENE]: (IMAGEMAP **) Not enough free memory."},
        {&Scene::mirror_count, "[SCENE]: (MIRROR **) Not enough free memory."},
        {&Scene::tv_count, "[SCENE]: (TV **) Not enough free memory."},
        {&Scene::spot_count, "[SCENE]: (SPOTLIGHT **) Not enough free memory."},
        {&Scene::omni_count, "[SCENE]: (OMNILIGHT **) Not enough free memory."},
    };
    for (const Case& c : cases) {
        Scene scene = {};
        // One camera is the minimum for success, so it is set first; the camera case then
        // overwrites it with -1 and expects the same warning as a count of 0.
        scene.camera_count = 1;
        scene.*c.count = -1;
        EXPECT_EQ(scene_alloc(&scene), 0) << c.text;
        EXPECT_STREQ(scene_error_text(), c.text);
        // The bad count goes back to 0 so that scene_release does not see a negative length while
        // it frees the tables made before the failure.
        scene.*c.count = 0;
        scene_release(&scene);
    }

    Scene scene = {};
    scene.object_count = 10;
    scene.camera_count = 1;
    scene.mother_count = 7;
    scene.flare_count = 1;
    scene.image_count = 20;
    scene.tv_count = 2;
    ASSERT_EQ(scene_alloc(&scene), 1);
    EXPECT_STREQ(scene_error_text(), "[SCENE]: No error.");
    // Object slots start null for the caller to fill, while the camera, flare and tv slots checked
    // below already hold records. A count of 0, as for mirrors and spots, leaves the table itself
    // null.
    EXPECT_EQ(scene.objects[9], nullptr);  // filled by the caller
    EXPECT_NE(scene.cameras[0], nullptr);
    EXPECT_NE(scene.flares[0], nullptr);
    EXPECT_NE(scene.tvs[1], nullptr);
    EXPECT_EQ(scene.mirrors, nullptr);
    EXPECT_EQ(scene.spots, nullptr);
    scene_release(&scene);
}

TEST(CameraTest, LookingAtTheOriginFromPositiveZ) {
    TestScene t(1, 1);
    ASSERT_TRUE(t.ok);
    // No faces are needed, because this test runs only the transform and projection passes and
    // reads the vertices.
    t.scene.objects[0] = make_object({{0, 0, 0}, {0, 100, 0}}, {}, SCENE_KIND_MAPPED, 0);
    t.look({0, 0, 1000}, {0, 0, 0});
    ImagePtr target = make_target(320, 240);
    camera_update(&t.scene);
    const SceneMat3& view = t.camera().view;
    // Ry(pi): rows (-1, 0, 0), (0, 1, 0), (0, 0, -1).
    const float expected[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(view.m[i][j], expected[i][j], 1e-6) << i << j;
    }
    // The camera looks along -z, half a turn from the +z direction that has yaw 0.
    EXPECT_NEAR(t.camera().yaw, kPi, 1e-12);
    EXPECT_EQ(t.camera().pitch, 0.0);
    scene_transform(&t.scene);
    scene_project(&t.scene, target.get());
    const SceneVertex& origin = t.scene.objects[0]->vertices[0];
    // Points ahead of the camera have positive view z, here the full distance of 1000, and the
    // point looked at lands in the middle of the 320 x 240 target.
    EXPECT_NEAR(origin.view.z, 1000.0, 1e-9);
    EXPECT_NEAR(origin.screen_x, 160.0f, 1e-3);
    EXPECT_NEAR(origin.screen_y, 120.0f, 1e-3);
    // y is up in the world and down on screen: 100 units up at depth 1000 is 30 pixels up.
    EXPECT_NEAR(t.scene.objects[0]->vertices[1].screen_y, 90.0f, 1e-3);
}

TEST(CameraTest, LookingStraightDown) {
    TestScene t(1, 1);
    ASSERT_TRUE(t.ok);
    t.scene.objects[0] = make_object({{0, 0, -100}}, {}, SCENE_KIND_MAPPED, 0);
    t.look({0, 1000, 0}, {0, 0, 0});
    camera_update(&t.scene);
    // Looking down is a positive pitch. The direction has no horizontal part to take a yaw from,
    // and the yaw must then be 0.
    EXPECT_NEAR(t.camera().pitch, kPi / 2, 1e-12);
    EXPECT_EQ(t.camera().yaw, 0.0);
    ImagePtr target = make_target(320, 240);
    scene_transform(&t.scene);
    scene_project(&t.scene, target.get());
    const SceneVertex& v = t.scene.objects[0]->vertices[0];
    EXPECT_NEAR(v.view.z, 1000.0, 1e-3);
    EXPECT_NEAR(v.screen_x, 160.0f, 1e-3);
    // The point is 100 units from the axis at depth 1000, which is 30 pixels at this target size:
    // 120 + 30 = 150.
    EXPECT_NEAR(v.screen_y, 150.0f, 1e-3);  // world -z lies towards the bottom of the screen
}

// Row-vector definitions written out independently of the engine.
void apply(const double m[3][3], double v[3]) {
    // The products go to a temporary because v is both input and output; writing v[0] at once
    // would spoil the other two rows.
    const double r[3] = {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
                         m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
                         m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
    v[0] = r[0];
    v[1] = r[1];
    v[2] = r[2];
}

TEST(CameraTest, RotationsComposeAsZThenXThenY) {
    TestScene t(1, 1);
    ASSERT_TRUE(t.ok);
    SceneObject* o = make_object({{1, 2, 3}}, {}, SCENE_KIND_MAPPED, 0);
    // Three different angles and three different coordinates make the result depend on the order,
    // so swapped rotations would miss the expected point.
    o->angles = {0.3, 0.5, 0.7};
    o->position = {10, 20, 30};
    t.scene.objects[0] = o;
    // Looking along +z from the origin: pitch 0, yaw 0, and the roll alone.
    t.look({0, 0, 0}, {0, 0, 5});
    // 0.25 is exact in float, so the engine and the double reference below use the same roll.
    t.camera().roll_angle = 0.25f;
    camera_update(&t.scene);
    scene_transform(&t.scene);

    const double ax = 0.3, ay = 0.5, az = 0.7, roll = 0.25f;
    const double rx[3][3] = {{1, 0, 0}, {0, cos(ax), sin(ax)}, {0, -sin(ax), cos(ax)}};
    const double ry[3][3] = {{cos(ay), 0, -sin(ay)}, {0, 1, 0}, {sin(ay), 0, cos(ay)}};
    const double rz[3][3] = {{cos(az), sin(az), 0}, {-sin(az), cos(az), 0}, {0, 0, 1}};
    const double rr[3][3] = {{cos(roll), sin(roll), 0}, {-sin(roll), cos(roll), 0}, {0, 0, 1}};
    double p[3] = {1, 2, 3};
    apply(ry, p);  // Rz * Rx * Ry * v: Ry acts first
    apply(rx, p);
    apply(rz, p);
    // The object's position is added after its own rotation and before the camera's roll. The
    // camera stands at the origin, so no camera offset has to be subtracted.
    p[0] += 10;
    p[1] += 20;
    p[2] += 30;
    apply(rr, p);
    const SceneVec3& view = o->vertices[0].view;
    EXPECT_NEAR(view.x, p[0], 1e-4);
    EXPECT_NEAR(view.y, p[1], 1e-4);
    EXPECT_NEAR(view.z, p[2], 1e-4);
}

TEST(SceneTest, CullsClockwiseAndCollinearFaces) {
    TestScene t(1, 1);
    ASSERT_TRUE(t.ok);
    SceneObject* o = make_object({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                                 {{0, 1, 2}, {0, 2, 1}, {0, 1, 3}}, SCENE_KIND_MAPPED, 0);
    t.scene.objects[0] = o;
    // Screen positions are written directly, so culling is tested without the camera or
    // projection. For face 0 the edges (0, 40) and (40, 0) give a cross product of -1600, which is
    // kept. Face 1 gives +1600 and face 2 gives 0, and both are culled.
    const float screen[4][2] = {{10, 10}, {10, 50}, {50, 10}, {10, 90}};  // 0, 1, 3 collinear
    for (int i = 0; i < 4; ++i) {
        o->vertices[i].screen_x = screen[i][0];
        o->vertices[i].screen_y = screen[i][1];
    }
    scene_cull(&t.scene);
    EXPECT_EQ(o->faces[0].visible, 1);  // counter-clockwise on screen (y down)
    EXPECT_EQ(o->faces[1].visible, 0);  // clockwise
    EXPECT_EQ(o->faces[2].visible, 0);  // collinear
}

TEST(SceneTest, DisabledObjectsKeepTheirStateAndAreNotDrawn) {
    TestScene t(1, 1);
    ASSERT_TRUE(t.ok);
    ImagePtr white = solid_image(4, 4, 0xFFFFFF);
    t.scene.images[0] = white.get();
    // A square facing the camera, counter-clockwise on screen.
    SceneObject* o = make_object({{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}},
                                 {{0, 1, 2}, {0, 2, 3}}, SCENE_KIND_MAPPED, 0);
    t.scene.objects[0] = o;
    t.look({0, 0, -1000}, {0, 0, 0});
    ImagePtr target = make_target(64, 48);
    t.frame(target.get());
    ASSERT_EQ(o->faces[0].visible, 1);
    // Index 24 * 64 + 32 is the middle of the 64 x 48 target, where the square must show its white
    // texture.
    EXPECT_EQ(target->pixels[24 * 64 + 32], 0xFFFFFFu);

    // Taken by value before the second frame, to compare with what the passes leave behind.
    const SceneVec3 before = o->vertices[2].view;
    o->enabled = 0;
    t.look({0, 0, 1000}, {0, 0, 0});  // from behind: the faces would turn clockwise
    ImagePtr second = make_target(64, 48);
    t.frame(second.get());
    // Seen from the other side, x would turn from 100 to -100, so an unchanged value shows the
    // transform skipped the object.
    EXPECT_EQ(o->vertices[2].view.x, before.x);
    EXPECT_EQ(o->vertices[2].view.z, before.z);
    // The flag is left over from the first frame; culling this view would have cleared it.
    EXPECT_EQ(o->faces[0].visible, 1);
    for (int i = 0; i < 64 * 48; ++i) ASSERT_EQ(second->pixels[i], 0u);
}

TEST(SceneDeathTest, CameraIndexOutOfRangeIsReportedAndFatal) {
    // A TestScene has one camera, so 0 is the only valid index and the values 1 and -1 test both
    // edges.
    TestScene t(0, 0);
    ASSERT_TRUE(t.ok);
    t.scene.current_camera = 1;
    // EXPECT_DEATH runs the call in a child process, so the scene in this process survives and can
    // be used for the second index.
    EXPECT_DEATH(scene_transform(&t.scene), "current camera 1 out of range");
    t.scene.current_camera = -1;
    EXPECT_DEATH(scene_transform(&t.scene), "out of range");
}

// Camera at (0, 0, 1000) looking at the origin; a flare of two 4 x 4 elements with axis
// factors 1 and -1.
class LensFlareTest : public ::testing::Test {
  protected:
    LensFlareTest()
        : t_(1, 3, 0, 1),
          glow_(solid_image(4, 4, 0x000010)),
          ring_(solid_image(4, 4, 0x001000)),
          black_(solid_image(4, 4, 0)) {
        // The two elements use different colour channels, so a pixel of 0x001010 shows that both
        // were drawn there and added. The third image is black and textures the wall, which can
        // then hide the light without leaving a lit pixel of its own.
        t_.scene.images[0] = glow_.get();
        t_.scene.images[1] = ring_.get();
        t_.scene.images[2] = black_.get();
        LensFlare& flare = *t_.scene.flares[0];
        flare.count = 2;
        // Allocated with calloc because the TestScene destructor releases both arrays with
        // std::free.
        flare.images = static_cast<int32_t*>(std::calloc(2, sizeof(int32_t)));
        flare.factors = static_cast<float*>(std::calloc(2, sizeof(float)));
        flare.images[0] = 0;
        flare.images[1] = 1;
        flare.factors[0] = 1.0f;
        flare.factors[1] = -1.0f;
        flare.scale = 1.0f;
        // A square between the camera and the origin, facing the camera; disabled until a
        // test wants it.
        SceneObject* wall =
            make_object({{-50, -50, 500}, {-50, 50, 500}, {50, 50, 500}, {50, -50, 500}},
                        {{0, 1, 2}, {0, 2, 3}}, SCENE_KIND_MAPPED, 2);
        wall->enabled = 0;
        t_.scene.objects[0] = wall;
        t_.look({0, 0, 1000}, {0, 0, 0});
    }
    uint32_t at(int x, int y) const { return target_->pixels[y * 320 + x]; }
    uint32_t sum() const {
        uint32_t s = 0;
        // The pixels are combined with OR, not added, so the result is 0 exactly when the whole
        // target is black and cannot wrap round to 0.
        for (int i = 0; i < 320 * 240; ++i) s |= target_->pixels[i];
        return s;
    }
    void draw(SceneVec3 light) {
        t_.scene.flares[0]->light = light;
        // The target is replaced on each call and kept in the fixture, so at() and sum() read the
        // latest frame only.
        target_ = make_target(320, 240);
        t_.frame(target_.get());
    }
    TestScene t_;
    ImagePtr glow_, ring_, black_, target_;
};

TEST_F(LensFlareTest, LightOnTheCentreDrawsEveryElementThere) {
    draw({0, 0, 0});
    EXPECT_EQ(at(160, 120), 0x001010u);
    // A 4 x 4 element centred on 160 covers columns 158 to 161, so 158 is lit and 162 is not.
    EXPECT_EQ(at(158, 118), 0x001010u);
    EXPECT_EQ(at(162, 120), 0u);
}

TEST_F(LensFlareTest, ElementsLieOnTheAxisThroughTheCentre) {
    // World +x appears on the left from this side: the light lands 30 pixels left.
    draw({100, 0, 0});
    EXPECT_EQ(at(130, 120), 0x000010u);
    EXPECT_EQ(at(190, 120), 0x001000u);
    EXPECT_EQ(at(160, 120), 0u);
}

TEST_F(LensFlareTest, HiddenBehindAMeshBehindTheCameraOrOffScreenDrawsNothing) {
    t_.scene.objects[0]->enabled = 1;
    draw({0, 0, 0});
    EXPECT_EQ(sum(), 0u) << "behind the wall";
    // The wall is switched off for the next two draws, so it cannot be the reason why nothing
    // appears.
    t_.scene.objects[0]->enabled = 0;
    // The camera stands at z 1000 looking towards -z, so a light at z 2000 is behind it.
    draw({0, 0, 2000});
    EXPECT_EQ(sum(), 0u) << "behind the camera";
    // 10000 units at depth 1000 would land 3000 pixels from the centre, far outside the target.
    draw({10000, 0, 0});
    EXPECT_EQ(sum(), 0u) << "off screen";
    t_.scene.objects[0]->enabled = 1;
    // The wall's half width of 50 at depth 500 covers 30 pixels each way, columns 130 to 190. The
    // light lands 60 pixels left at column 100, clear of the wall, so the wall hides only what is
    // behind it.
    draw({200, 0, 0});  // beside the wall: seen
    EXPECT_EQ(at(100, 120), 0x000010u);
    EXPECT_EQ(at(160, 120), 0u);
}

}  // namespace
