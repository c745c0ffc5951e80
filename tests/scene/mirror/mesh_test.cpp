// Tests of the ASCII mesh reader, its writer and the preparation passes: the export's
// layout, axis exchange, mapping clamps, the 100-byte line split, first object only, the
// shade table, clean failures on malformed files (always closing the file), and centre,
// scale, normals and radius staying finite on degenerate meshes.
#include <cmath>

#include "tests/scene/mirror/mirror_fixtures.h"

namespace {

using mirror_test::asc_bytes;
using mirror_test::CountingDevice;
using mirror_test::ObjectPtr;
using twk_test::TempDir;

// Expected texts are compared whole, so they must match the loader's wording exactly. This one
// covers every malformed file and a short shade table; the next one is only for a file that can't
// be opened.
const char* const kOther = "[ASC Loader]: Other (undeterminant) error.";
const char* const kOpen = "[ASC Loader]: Unable to open file.";

// The 320 x 240 rectangle in the file's X-Z plane, mapped.
AscOutMesh mirror_mesh() {
    // Valid baseline that the tests below copy and then damage in one place. The zero edge flag,
    // CA of face 0 and AB of face 1, falls on the diagonal 0-2 that both triangles share.
    AscOutMesh mesh;
    mesh.name = "Mirror01";
    mesh.mapped = true;
    // The mapping values sit exactly on the loader's clamp limits, 0.01 and 0.99, so an undamaged
    // load returns them unchanged.
    mesh.vertices = {{-160, 0, 120, 0.01, 0.01},
                     {160, 0, 120, 0.99, 0.01},
                     {160, 0, -120, 0.99, 0.99},
                     {-160, 0, -120, 0.01, 0.99}};
    mesh.faces = {{0, 3, 2, 1, 1, 0, 1}, {0, 2, 1, 0, 1, 1, 1}};
    return mesh;
}

// Gives the writer's output as a string, so that tests can search, cut and join it before loading.
std::string text_of(const AscOutMesh& mesh) {
    const std::vector<uint8_t> bytes = asc_bytes(mesh);
    return std::string(bytes.begin(), bytes.end());
}

TEST(AscWriterTest, WritesTheExportLayout) {
    // Spacing and digits count here: the damaged-file tests below find their targets by searching
    // for pieces of this exact text.
    EXPECT_EQ(text_of(mirror_mesh()),
              "Named object: \"Mirror01\"\n"
              "Tri-mesh, Vertices: 4     Faces: 2\n"
              "Mapped\n"
              "Vertex list:\n"
              "Vertex 0:  X:-160.000000  Y:0.000000  Z:120.000000  U:0.010000  V:0.010000\n"
              "Vertex 1:  X:160.000000  Y:0.000000  Z:120.000000  U:0.990000  V:0.010000\n"
              "Vertex 2:  X:160.000000  Y:0.000000  Z:-120.000000  U:0.990000  V:0.990000\n"
              "Vertex 3:  X:-160.000000  Y:0.000000  Z:-120.000000  U:0.010000  V:0.990000\n"
              "Face list:\n"
              "Face 0:    A:0 B:3 C:2 AB:1 BC:1 CA:0\n"
              "Smoothing:  1\n"
              "Face 1:    A:0 B:2 C:1 AB:0 BC:1 CA:1\n"
              "Smoothing:  1\n");
}

TEST(AscWriterTest, RefusesWhatTheReaderCannotTake) {
    struct Case {
        const char* what;
        void (*edit)(AscOutMesh&);
    };
    // Each edit is the mesh's only defect. Index 4 is the first one past vertices 0 to 3. For the
    // long line, -1e30 prints as 39 characters where -160.000000 took 11, so the 74-character line
    // of vertex 0 grows to 102.
    const Case cases[] = {
        {"quote in name", [](AscOutMesh& m) { m.name = "a\"b"; }},
        {"long name", [](AscOutMesh& m) { m.name = std::string(51, 'n'); }},
        {"no face", [](AscOutMesh& m) { m.faces.clear(); }},
        {"index outside", [](AscOutMesh& m) { m.faces[1].c = 4; }},
        {"not finite", [](AscOutMesh& m) { m.vertices[2].y = NAN; }},
        {"line over 100 bytes", [](AscOutMesh& m) { m.vertices[0].x = -1e30; }},
    };
    for (const Case& c : cases) {
        // A fresh mesh for each case keeps one edit from hiding the effect of the next.
        AscOutMesh mesh = mirror_mesh();
        c.edit(mesh);
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(asc_write(mesh, &out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Each test gets its own directory, but within a test both write overloads reuse the name
// mesh.asc, so a file has to be loaded before the next one is written.
class AscLoadTest : public ::testing::Test {
  protected:
    std::string write(const std::string& text) { return dir_.write("mesh.asc", text); }
    std::string write(const AscOutMesh& mesh) { return dir_.write("mesh.asc", asc_bytes(mesh)); }
    // Loads a mesh whose points are given in engine axes (the writer takes file axes).
    ObjectPtr load_points(const std::vector<SceneVec3>& points,
                          const std::vector<AscOutFace>& faces) {
        AscOutMesh mesh;
        // Swaps Y and Z so that the loader's own swap restores them: the point (10, 20, 30) is
        // written as X 10, Y 30, Z 20 and loads as (10, 20, 30) again.
        for (const SceneVec3& p : points) mesh.vertices.push_back({p.x, p.z, p.y});
        mesh.faces = faces;
        // The path is a temporary string that lives until the end of the full expression, so its
        // c_str() stays valid for the whole call. The returned pointer takes ownership of the
        // object, which may be null; callers assert it first.
        return ObjectPtr(asc_load(write(mesh).c_str(), nullptr, SCENE_KIND_ENVMAPPED));
    }
    TempDir dir_;
};

TEST_F(AscLoadTest, ExchangesAxesAndClampsMapping) {
    AscOutMesh mesh = mirror_mesh();
    // File Y 2.5 and Z -4.0 must come back as z and y. The mapping lies outside the limits on both
    // sides: 1.0 is lowered to 0.99 and -0.3 raised to 0.01.
    mesh.vertices[0] = {1.5, 2.5, -4.0, 1.0, -0.3};
    // Values inside the limits must pass through unclamped.
    mesh.vertices[1].u = 0.5;
    mesh.vertices[1].v = 0.25;
    ObjectPtr object(asc_load(write(mesh).c_str(), nullptr, SCENE_KIND_MAPPED));
    ASSERT_TRUE(object) << asc_error_text();
    EXPECT_STREQ(object->name, "Mirror01");
    ASSERT_EQ(object->vertex_count, 4);
    ASSERT_EQ(object->face_count, 2);
    const SceneVertex& v = object->vertices[0];
    EXPECT_DOUBLE_EQ(v.position.x, 1.5);
    EXPECT_DOUBLE_EQ(v.position.y, -4.0);
    EXPECT_DOUBLE_EQ(v.position.z, 2.5);
    EXPECT_FLOAT_EQ(v.u, 0.99f);
    EXPECT_FLOAT_EQ(v.v, 0.01f);
    EXPECT_FLOAT_EQ(object->vertices[1].u, 0.5f);
    EXPECT_FLOAT_EQ(object->vertices[1].v, 0.25f);
    EXPECT_EQ(object->faces[0].a, 0);
    EXPECT_EQ(object->faces[0].b, 3);
    EXPECT_EQ(object->faces[0].c, 2);
    EXPECT_EQ(object->kind, SCENE_KIND_MAPPED);
    EXPECT_EQ(object->enabled, 1);
    EXPECT_EQ(object->shade, nullptr);
    EXPECT_FLOAT_EQ(object->rotation.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(object->rotation.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(object->rotation.m[0][1], 0.0f);
}

TEST_F(AscLoadTest, UnmappedMeshAndCrLfLines) {
    AscOutMesh mesh = mirror_mesh();
    mesh.mapped = false;
    mesh.crlf = true;
    ObjectPtr object(asc_load(write(mesh).c_str(), nullptr, SCENE_KIND_ENVMAPPED));
    ASSERT_TRUE(object) << asc_error_text();
    EXPECT_STREQ(object->name, "Mirror01");
    EXPECT_DOUBLE_EQ(object->vertices[3].position.y, -120.0);
    // Without mapping the value stays 0 and isn't raised to the clamp minimum of 0.01.
    EXPECT_EQ(object->vertices[3].u, 0.0f);
    EXPECT_EQ(object->faces[1].c, 1);
}

TEST_F(AscLoadTest, OnlyTheFirstObjectIsRead) {
    AscOutMesh second = mirror_mesh();
    second.name = "Second";
    // The extra vertex and face make the second object's counts 5 and 3, so reading it by mistake,
    // or adding it to the first, would show in the counts below.
    second.vertices.push_back({1, 2, 3, 0.5, 0.5});
    second.faces.push_back({4, 0, 1});
    const std::string text = text_of(mirror_mesh()) + text_of(second);
    ObjectPtr object(asc_load(write(text).c_str(), nullptr, SCENE_KIND_MAPPED));
    ASSERT_TRUE(object) << asc_error_text();
    EXPECT_STREQ(object->name, "Mirror01");
    EXPECT_EQ(object->vertex_count, 4);
    EXPECT_EQ(object->face_count, 2);
}

TEST_F(AscLoadTest, LongLinesAreSplitAfter100Bytes) {
    // A 150-character line whose tail is the "Mapped" keyword, and a vertex line whose
    // fourth and fifth values fall beyond byte 100 and are lost with its tail.
    std::string text = text_of(mirror_mesh());
    const std::string filler(100, '#');
    // The 100 filler bytes use up the first piece exactly, so the next piece begins with the
    // keyword. The 7 is the length of the replaced text including its newline.
    text.replace(text.find("Mapped\n"), 7, filler + "Mapped" + std::string(44, ' ') + "\n");
    ObjectPtr object(asc_load(write(text).c_str(), nullptr, SCENE_KIND_MAPPED));
    ASSERT_TRUE(object) << asc_error_text();
    EXPECT_FLOAT_EQ(object->vertices[1].u, 0.99f);  // "Mapped" was taken

    std::string cut = text_of(mirror_mesh());
    const size_t at = cut.find("Vertex 0:");
    cut.insert(at + 10, std::string(60, ' '));  // pushes U and V past byte 100
    // A vertex line that lacks values its mapped mesh needs fails the whole load; the vertex isn't
    // left partly filled.
    EXPECT_EQ(asc_load(write(cut).c_str(), nullptr, SCENE_KIND_MAPPED), nullptr);
    EXPECT_STREQ(asc_error_text(), kOther);
}

TEST_F(AscLoadTest, ShadeTableMapsBytes) {
    // The expected entries follow 3 * byte - 128: 0 gives -128, 100 gives 172 and 255 gives 637,
    // so an entry needs a signed type wider than a byte.
    std::vector<uint8_t> table(65536, 0);
    table[1] = 255;
    table[2] = 100;
    const std::string shade = dir_.write("phong.bin", table);
    ObjectPtr object(asc_load(write(mirror_mesh()).c_str(), shade.c_str(), SCENE_KIND_ENVMAPPED));
    ASSERT_TRUE(object) << asc_error_text();
    ASSERT_NE(object->shade, nullptr);
    EXPECT_EQ(object->shade[0], -128);
    EXPECT_EQ(object->shade[1], 637);
    EXPECT_EQ(object->shade[2], 172);

    // One byte under the full 65536 must be refused. This counts as bad content, while the absent
    // table further down reports the open error, although the mesh itself is good in both cases.
    table.resize(65535);
    const std::string short_table = dir_.write("short.bin", table);
    EXPECT_EQ(asc_load(write(mirror_mesh()).c_str(), short_table.c_str(), 'p'), nullptr);
    EXPECT_STREQ(asc_error_text(), kOther);
    EXPECT_EQ(asc_load(write(mirror_mesh()).c_str(), dir_.file("none.bin").c_str(), 'p'), nullptr);
    EXPECT_STREQ(asc_error_text(), kOpen);
}

TEST_F(AscLoadTest, MalformedFilesFailAndCloseTheFile) {
    const std::string good = text_of(mirror_mesh());
    // Changes only the first match. If the text isn't found, find returns npos and replace throws
    // std::out_of_range, so a change to the writer's layout can't silently turn a case into an
    // undamaged file.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Here a missing marker would keep the whole text; the case would then load and fail its null
    // check.
    auto cut_before = [&](const std::string& from) { return good.substr(0, good.find(from)); };
    struct Case {
        const char* what;
        std::string text;
    };
    // The counts cover zero, negative, far more than the file holds, and too large for 32 bits.
    // The indices miss the range 0 to 3 by one on either side. The nan case needs a check of the
    // value itself, since standard C number parsing accepts that word.
    const Case cases[] = {
        {"empty", ""},
        {"no named object", good.substr(good.find('\n') + 1)},
        {"no tri-mesh", replaced("Tri-mesh", "Quad-mesh")},
        {"zero vertices", replaced("Vertices: 4", "Vertices: 0")},
        {"negative faces", replaced("Faces: 2", "Faces: -2")},
        {"absurd vertices", replaced("Vertices: 4", "Vertices: 999999999")},
        {"counts past 32 bits", replaced("Faces: 2", "Faces: 99999999999")},
        {"face index outside", replaced("A:0 B:2 C:1", "A:0 B:2 C:4")},
        {"negative face index", replaced("A:0 B:3 C:2", "A:-1 B:3 C:2")},
        {"missing vertex lines", cut_before("Vertex 3:")},
        {"missing face lines", cut_before("Face 1:")},
        {"vertex value missing", replaced("Y:0.000000  Z:120.000000  U:0.010000", "Y0")},
        {"vertex value not a number",
         replaced("X:160.000000  Y:0.000000  Z:120", "X:nan  Y:0  Z:1")},
        {"face value missing", replaced("A:0 B:3 C:2 AB:1 BC:1 CA:0", "A:0 B:3")},
    };
    for (const Case& c : cases) {
        // A new counter per case makes the expected counts exactly one open and one close. No
        // shade path is passed, so the mesh is the only file involved, and a failure return that
        // skipped the close would show up here.
        CountingDevice device;
        EXPECT_EQ(asc_load(write(c.text).c_str(), nullptr, SCENE_KIND_MAPPED), nullptr) << c.what;
        EXPECT_STREQ(asc_error_text(), kOther) << c.what;
        EXPECT_EQ(device.opens, 1) << c.what;
        EXPECT_EQ(device.closes, 1) << c.what;
    }
    EXPECT_EQ(asc_load(dir_.file("absent.asc").c_str(), nullptr, SCENE_KIND_MAPPED), nullptr);
    EXPECT_STREQ(asc_error_text(), kOpen);
}

// Distance from the origin, which equals distance from the mesh's centre only once the mesh has
// been centred.
double length(const SceneVec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TEST_F(AscLoadTest, CentreAndScalePutTheFarthestVertexAtTheRadius) {
    ObjectPtr object =
        load_points({{10, 20, 30}, {50, 20, 30}, {10, 80, 30}, {10, 20, 31}, {30, 50, 30.5}},
                    {{0, 1, 2}, {0, 2, 3}});
    ASSERT_TRUE(object) << asc_error_text();
    mesh_center(object.get());
    // Bounding box 10..50, 20..80, 30..31: centred on (30, 50, 30.5).
    EXPECT_DOUBLE_EQ(object->vertices[4].position.x, 0.0);
    // The middle of the box is checked, not the mean of the vertices: the mean x would be 22 and
    // the mean y 38, which would leave vertex 4 away from the origin.
    EXPECT_DOUBLE_EQ(object->vertices[4].position.y, 0.0);
    EXPECT_DOUBLE_EQ(object->vertices[4].position.z, 0.0);
    // Centring has to come first because the check measures from the origin. The four outer
    // vertices then all lie sqrt(20² + 30² + 0.5²), about 36.06, away, so the scale factor is
    // about 5.55.
    mesh_scale(object.get(), 200.0);
    double farthest = 0.0;
    for (int i = 0; i < object->vertex_count; ++i) {
        farthest = std::fmax(farthest, length(object->vertices[i].position));
    }
    EXPECT_NEAR(farthest, 200.0, 1e-9);
    EXPECT_NEAR(mesh_radius(object.get()), 200.0f, 1e-4);
    EXPECT_NEAR(object->radius, 200.0f, 1e-4);
}

TEST_F(AscLoadTest, NormalsFollowTheFaceWindingAndAverage) {
    // Two faces meeting at a right angle along the edge from vertex 0 to vertex 1.
    ObjectPtr object = load_points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}},
                                   {{0, 1, 2}, {0, 3, 1}});
    ASSERT_TRUE(object) << asc_error_text();
    mesh_normals(object.get());
    // (A - B) x (A - C) for A = 0, B = (1,0,0), C = (0,1,0) is (0, 0, 1).
    EXPECT_DOUBLE_EQ(object->faces[0].normal.z, 1.0);
    // For A = 0, B = (0,0,1), C = (1,0,0) the same product gives (0, 1, 0); listing B and C the
    // other way round would flip the sign.
    EXPECT_DOUBLE_EQ(object->faces[1].normal.y, 1.0);
    const SceneVertex& shared = object->vertices[0];
    EXPECT_NEAR(shared.normal.x, 0.0, 1e-12);
    // The two face normals sum to (0, 1, 1), and scaling that to unit length gives sqrt(0.5) in y
    // and z.
    EXPECT_NEAR(shared.normal.y, std::sqrt(0.5), 1e-7);
    EXPECT_NEAR(shared.normal.z, std::sqrt(0.5), 1e-7);
    EXPECT_FLOAT_EQ(static_cast<float>(shared.view_normal.y), static_cast<float>(shared.normal.y));
    // Vertex 4 belongs to no face: a zero normal, not a NaN.
    EXPECT_EQ(length(object->vertices[4].normal), 0.0);
}

TEST_F(AscLoadTest, DegenerateMeshesStayFinite) {
    // All points coincide, so the bounding box, the farthest distance and both face cross products
    // are zero, and each would be a zero divisor in a plain scale or normalise step. The second
    // face also repeats an index, which the loader must accept.
    ObjectPtr object = load_points({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}, {0, 0, 1}});
    ASSERT_TRUE(object) << asc_error_text();
    mesh_center(object.get());
    mesh_scale(object.get(), 300.0);
    mesh_normals(object.get());
    // A mesh without extent can't be brought to the requested 300, so its radius stays exactly
    // zero.
    EXPECT_EQ(mesh_radius(object.get()), 0.0f);
    for (int i = 0; i < object->vertex_count; ++i) {
        const SceneVertex& v = object->vertices[i];
        for (const double c : {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y,
                               v.normal.z, v.view_normal.x}) {
            EXPECT_TRUE(std::isfinite(c));
        }
    }
    // A face without area gets a zero normal, as a vertex without faces does.
    EXPECT_EQ(length(object->faces[0].normal), 0.0);
}

}  // namespace
