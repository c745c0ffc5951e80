// The ASE writer's own checks: what it refuses to write, with its reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/ase.h"
#include "scene/keyframed/keyframed.h"
#include "tests/scene/keyframed/helpers.h"

namespace {

// Spoils a valid one-quad scene in one way per case and checks that ase_write turns it down, then
// writes awkward floats and reads them back through ase_parse. A case's reason doubles as the text
// looked for in the error, so rewording a writer message means changing it here too.
TEST(AseWriter, RefusesWhatTheReaderCannotTake) {
    const struct {
        const char* reason;
        std::function<void(AseOutScene&)> spoil;
    } cases[] = {
        {"face index out of range", [](AseOutScene& s) { s.objects[0].faces[1][2] = 4; }},
        {"texture face index out of range", [](AseOutScene& s) { s.objects[0].tfaces[0][0] = -1; }},
        {"texture faces not one per face", [](AseOutScene& s) { s.objects[0].tfaces.pop_back(); }},
        {"material reference out of range", [](AseOutScene& s) { s.objects[0].material = 1; }},
        {"zero axis",
         [](AseOutScene& s) {
             s.objects[0].rot_axis = {0, 0, 0};
         }},
        {"zero rotation key axis",
         [](AseOutScene& s) {
             s.camera.animation.rotation.push_back({0, 0, 0, 0, 1});
         }},
        {"quote", [](AseOutScene& s) { s.materials[0].bitmap = "a\"b.jpg"; }},
        {"too long", [](AseOutScene& s) { s.objects[0].name = std::string(251, 'x'); }},
    };
    for (const auto& c : cases) {
        AseOutScene s;
        s.materials = {{"m", "map", "t.jpg", 0.0f}};
        s.objects = {kftest::quad_object("q", 0, 0, 0, 0)};
        std::vector<uint8_t> out;
        std::string error;
        // Proves the scene is writable before c.spoil, so the later refusal can only come from
        // that one change.
        ASSERT_TRUE(ase_write(s, &out, &error)) << error;
        c.spoil(s);
        // The successful write left bytes here; without this the emptiness check below would fail.
        out.clear();
        EXPECT_FALSE(ase_write(s, &out, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(out.empty());
    }
}

TEST(AseWriter, FloatsReadBackExactly) {
    AseOutScene s;
    s.materials = {{"m", "map", "t.jpg", 0.1f}};
    AseOutObject o = kftest::quad_object("q", 0.1f, -1e-7f, 3e7f, 0);
    s.objects = {o};
    std::vector<uint8_t> out;
    ASSERT_TRUE(ase_write(s, &out, nullptr));
    std::string text(out.begin(), out.end());
    EXPECT_NE(text.find("*UVW_ANGLE 0.1\n"), std::string::npos);
    EXPECT_NE(text.find("*TM_POS 0.1\t-1e-07\t3e+07\n"), std::string::npos);
    // Keeps whatever the parser prints out of the test log.
    testing::internal::CaptureStdout();
    AseScene* a = ase_parse(text.c_str(), "");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->materials[0]->diffuse->uvw_angle, 0.1f);
    EXPECT_EQ(a->objects[0]->tm->pos[0], 0.1f);
    EXPECT_EQ(a->objects[0]->tm->pos[1], -1e-7f);
    EXPECT_EQ(a->objects[0]->tm->pos[2], 3e7f);
    // Component 1 of vertex 2. The expected value is computed in float, where 1 - 1e-7 rounds to
    // about 0.99999988, since the comparison allows no tolerance.
    EXPECT_EQ(a->objects[0]->mesh->vertices[3 * 2 + 1], 1.0f - 1e-7f);
    ase_free(a);
}

}  // namespace
