// The scene-export reader: files from the ASE writer, hand-written snippets for the
// stepping rules, rejections and a truncation sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene/keyframed/keyframed.h"
#include "tests/scene/keyframed/helpers.h"
#include "vfs/vfs.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Text put before each snippet body, so a body holds only the blocks under test. Neither entry
// writes a log line, which lets the tests compare the whole log exactly.
const std::string kHeader = "*3DSMAX_ASCIIEXPORT 200\n*COMMENT \"hand written\"\n";

// Parses header + body, returning the scene and the log written meanwhile.
AseScene* parse(const std::string& body, std::string* log = nullptr, const char* dir = "") {
    // GoogleTest allows one stdout capture at a time, so parse must not be called while a test
    // holds its own capture open.
    CaptureStdout();
    // The joined text is a temporary that dies at the end of this statement, so callers inspect
    // the scene after its source text is gone. The caller owns the result and releases it with
    // ase_free.
    AseScene* s = ase_parse((kHeader + body).c_str(), dir);
    std::string out = GetCapturedStdout();
    if (log != nullptr) *log = out;
    return s;
}

// Builds the scene for the round trip and the truncation sweep. Its values differ between
// elements, so a mixed-up index or component shows up: the second material has its own angle, the
// object refers to material 1, and the camera has position keys but no rotation keys.
AseOutScene sample_scene() {
    AseOutScene s;
    s.materials = {{"wall", "wallmap", "x:\\maps\\wall.jpg", 0.0f},
                   {"ring", "ringmap", "/abs/ring.jpg", 1.5f}};
    AseOutObject o = kftest::quad_object("tube01", 10, 20, 30, 1);
    o.rot_axis = {0, 0, 2};
    o.rot_angle = 0.25f;
    // Keys are 160 ticks apart. Key 3, for example, has time 480 and position (3, 6, 9), and
    // rotation key 2 has the angle 0.25 about z.
    for (int i = 0; i < 4; ++i) {
        o.animation.position.push_back({i * 160, 1.0f * i, 2.0f * i, 3.0f * i});
        o.animation.rotation.push_back({i * 160, 0, 0, 1, 0.125f * i});
    }
    s.objects.push_back(o);
    s.camera.name = "Camera01";
    for (int i = 0; i < 5; ++i) s.camera.animation.position.push_back({i * 2400, 0, 100.0f * i, 5});
    return s;
}

// Round trip through a real file: the writer's text goes to disk, ase_read parses it, and each
// part of the tree is compared with the values put into sample_scene.
TEST(AseReader, ReadsWhatTheWriterWrites) {
    const std::string path = kftest::write_temp("sample.ase", kftest::ase_text(sample_scene()));
    // Taken after the file is written and before the read, so the comparison at the end covers
    // just what reading and freeing the scene leave behind.
    const uint32_t live = mem_live_blocks();
    CaptureStdout();
    AseScene* s = ase_read(path.c_str(), "data/3dscene/");
    // The whole log is compared, so the order of the lines and their number count: the name and
    // diffuse map pair comes once for each of the two materials.
    EXPECT_EQ(GetCapturedStdout(),
              "Read scene information\nRead material list\n"
              "Read material name\nRead material diffuse map\n"
              "Read material name\nRead material diffuse map\n"
              "Read geom object\nRead camera object\n");
    ASSERT_NE(s, nullptr);

    ASSERT_EQ(s->material_count, 2);
    EXPECT_EQ(s->materials[1]->index, 1);
    EXPECT_STREQ(s->materials[0]->name, "wall");
    ASSERT_NE(s->materials[0]->diffuse, nullptr);
    EXPECT_STREQ(s->materials[0]->diffuse->name, "wallmap");
    // The writer was given a backslash path and a slash path. Both lose their directories and get
    // the texture directory instead.
    EXPECT_STREQ(s->materials[0]->diffuse->bitmap, "data/3dscene/wall.jpg");
    EXPECT_STREQ(s->materials[1]->diffuse->bitmap, "data/3dscene/ring.jpg");
    EXPECT_EQ(s->materials[1]->diffuse->uvw_angle, 1.5f);

    ASSERT_EQ(s->object_count, 1);
    const AseGeomObject* o = s->objects[0];
    EXPECT_STREQ(o->name, "tube01");
    EXPECT_EQ(o->material, 1);
    ASSERT_NE(o->tm, nullptr);
    EXPECT_STREQ(o->tm->name, "tube01");
    EXPECT_EQ(o->tm->pos[0], 10.0f);
    EXPECT_EQ(o->tm->pos[2], 30.0f);
    // The axis was written with length 2 and comes back with length 2: reading does not normalise
    // it.
    EXPECT_EQ(o->tm->rot_axis[2], 2.0f);
    EXPECT_EQ(o->tm->rot_angle, 0.25f);
    // Row 3 of the node matrix holds the translation, so its second value equals the y of the
    // pivot.
    EXPECT_EQ(o->tm->row[3][1], 20.0f);
    // One bit for each transform entry found in the file. The writer emits the full set, so the
    // mask must match completely; a block with fewer entries sets fewer bits.
    const uint32_t all = ASE_TM_NAME | ASE_TM_ROW0 | ASE_TM_ROW1 | ASE_TM_ROW2 | ASE_TM_ROW3 |
                         ASE_TM_POS | ASE_TM_ROTAXIS | ASE_TM_ROTANGLE | ASE_TM_SCALE |
                         ASE_TM_SCALEAXIS | ASE_TM_SCALEAXISANG;
    EXPECT_EQ(o->tm->given, all);

    ASSERT_NE(o->mesh, nullptr);
    const AseMesh* m = o->mesh;
    ASSERT_EQ(m->vertex_count, 4);
    ASSERT_EQ(m->face_count, 2);
    // Vertices are a flat array of three floats each, so 3 * 2 + 0 is the x of vertex 2. That
    // corner lies one unit from the pivot (10, 20, 30) in x and y.
    EXPECT_EQ(m->vertices[3 * 2 + 0], 11.0f);
    EXPECT_EQ(m->vertices[3 * 2 + 1], 21.0f);
    EXPECT_EQ(m->vertices[3 * 2 + 2], 30.0f);
    EXPECT_EQ(m->faces[1].a, 0);
    EXPECT_EQ(m->faces[1].b, 2);
    EXPECT_EQ(m->faces[1].c, 3);
    EXPECT_EQ(m->faces[1].edges, 7u);
    ASSERT_EQ(m->tvertex_count, 4);
    EXPECT_EQ(m->tvertices[3 * 2 + 1], 1.0f);
    ASSERT_EQ(m->tface_count, 2);
    // Texture faces are flat as well, three indices each: this is the last corner of face 1.
    EXPECT_EQ(m->tfaces[3 * 1 + 2], 3);

    ASSERT_NE(o->animation, nullptr);
    ASSERT_EQ(o->animation->pos_count, 4);
    ASSERT_EQ(o->animation->rot_count, 4);
    EXPECT_EQ(o->animation->scale_count, 0);
    EXPECT_EQ(o->animation->pos_keys[3].time, 480);
    EXPECT_EQ(o->animation->pos_keys[3].values[1], 6.0f);
    // A rotation key stores its axis in values 0 to 2 and its angle in value 3. The angle is the
    // one written for this key, not a sum over the earlier keys.
    EXPECT_EQ(o->animation->rot_keys[2].values[2], 1.0f);
    EXPECT_EQ(o->animation->rot_keys[2].values[3], 0.25f);

    ASSERT_EQ(s->camera_count, 1);
    EXPECT_STREQ(s->cameras[0]->name, "Camera01");
    ASSERT_NE(s->cameras[0]->animation, nullptr);
    EXPECT_EQ(s->cameras[0]->animation->pos_count, 5);
    EXPECT_EQ(s->cameras[0]->animation->rot_count, 0);
    ase_free(s);
    // ase_free has to release the whole tree, and the read itself may not keep its file buffer or
    // tokenizer alive.
    EXPECT_EQ(mem_live_blocks(), live);
}

// The file name after the last slash or backslash is appended to the directory. A slash is
// inserted only if the directory does not already end in a separator, so "dir\" gives "dir\b.jpg"
// and "d" gives "d/plain.jpg". An empty directory leaves the path as written.
TEST(AseReader, BitmapPathsJoinTheTextureDirectory) {
    const struct {
        const char* bitmap;
        const char* dir;
        const char* path;
    } cases[] = {
        {"C:\\3d maps\\tunnel\\wall 1.jpg", "data/3dscene/", "data/3dscene/wall 1.jpg"},
        {"C:\\3d maps\\tunnel\\wall 1.jpg", "data/3dscene", "data/3dscene/wall 1.jpg"},
        {"C:\\3d maps\\tunnel\\wall 1.jpg", "", "C:\\3d maps\\tunnel\\wall 1.jpg"},
        {"maps/a/b.jpg", "dir\\", "dir\\b.jpg"},
        {"plain.jpg", "d", "d/plain.jpg"},
    };
    for (const auto& c : cases) {
        // The body closes three blocks after the path: the diffuse map, the material and the list.
        // The count of 1 must agree with the single material, or the parse would be rejected.
        AseScene* s = parse(std::string("*MATERIAL_LIST { *MATERIAL_COUNT 1 *MATERIAL 0 { "
                                        "*MAP_DIFFUSE { *BITMAP \"") +
                                c.bitmap + "\" } } }",
                            nullptr, c.dir);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->materials[0]->diffuse->bitmap, c.path) << c.bitmap << " in " << c.dir;
        ase_free(s);
    }
}

// Skipping must balance nested braces and leave the reader at the next known keyword. Each unknown
// item is therefore followed by a known one whose value is checked.
TEST(AseReader, UnknownBlocksAndEntriesAreSteppedOver) {
    std::string log;
    AseScene* s = parse(
        "*LIGHTOBJECT { *NODE_NAME \"lamp\" *LIGHT_SETTINGS { *TIMEVALUE 0 { } } }\n"
        "*MATERIAL_LIST { *MATERIAL_COUNT 1 *MATERIAL 7 { *MATERIAL_SHINE 0.5 "
        "*MATERIAL_NAME \"m\" *MAP_DIFFUSE { *MAP_AMOUNT 1.0 *BITMAP \"a.jpg\" *UVW_ANGLE 0.5 "
        "} *WIRESIZE 1.0 } }\n"
        "*GEOMOBJECT { *NODE_NAME \"g\" *PROP_CASTSHADOW 1 *MATERIAL_REF 3 "
        "*TM_ANIMATION { *NODE_NAME \"g\" *CONTROL_POS_TCB { *CONTROL_TCB_POS_KEY 0 1 2 3 } "
        "*CONTROL_POS_BEZIER { *CONTROL_BEZIER_POS_KEY 0 1 2 3 4 5 6 7 8 9 10 } } }",
        &log);
    EXPECT_EQ(log,
              "Read unkown\nRead material list\nRead material name\n"
              "Read material diffuse map\nRead geom object\n");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->material_count, 1);
    // The index is the number from the file, not the position in the list: material 7 sits in slot
    // 0.
    EXPECT_EQ(s->materials[0]->index, 7);
    EXPECT_STREQ(s->materials[0]->name, "m");
    EXPECT_STREQ(s->materials[0]->diffuse->bitmap, "a.jpg");
    EXPECT_EQ(s->materials[0]->diffuse->uvw_angle, 0.5f);
    // Texts and sub-blocks absent from the file stay null, so users of the tree have to test for
    // them.
    EXPECT_EQ(s->materials[0]->diffuse->name, nullptr);
    ASSERT_EQ(s->object_count, 1);
    EXPECT_EQ(s->objects[0]->material, 3);
    EXPECT_EQ(s->objects[0]->mesh, nullptr);
    // The TCB position block is skipped whole; the Bezier keys are read.
    ASSERT_EQ(s->objects[0]->animation->pos_count, 1);
    // The key line has a time followed by ten values. With time 0 and values 1 to 10, the last one
    // lands in values[9].
    EXPECT_EQ(s->objects[0]->animation->pos_keys[0].values[9], 10.0f);
    ase_free(s);
}

// A camera export can hold a second transform and animation for its target. The later block
// replaces the earlier one as a whole, which the target's names and values prove.
TEST(AseReader, CameraKeepsItsLastTransformAndAnimation) {
    AseScene* s = parse(
        "*CAMERAOBJECT { *NODE_NAME \"Camera01\" *CAMERA_TYPE Target "
        "*NODE_TM { *NODE_NAME \"Camera01\" *TM_POS 1 2 3 } "
        "*NODE_TM { *NODE_NAME \"Camera01.Target\" *TM_POS 4 5 6 } "
        "*CAMERA_SETTINGS { *CAMERA_FOV 0.7 } "
        "*TM_ANIMATION { *NODE_NAME \"Camera01\" *CONTROL_POS_BEZIER { "
        "*CONTROL_BEZIER_POS_KEY 0 1 1 1 0 0 0 0 0 0 0 } } "
        "*TM_ANIMATION { *NODE_NAME \"Camera01.Target\" *CONTROL_ROT_TCB { "
        "*CONTROL_TCB_ROT_KEY 0 0 0 1 0.5 0 0 0 0 0 *CONTROL_TCB_ROT_KEY 9 0 1 0 0.25 0 0 0 0 0 "
        "} } }\n"
        "*CAMERAOBJECT { *NODE_NAME \"Camera02\" }");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->camera_count, 2);
    const AseCamera* c = s->cameras[0];
    EXPECT_STREQ(c->name, "Camera01");
    EXPECT_STREQ(c->tm->name, "Camera01.Target");
    EXPECT_EQ(c->tm->pos[2], 6.0f);
    // Only the name and position bits are set, as the second block gave nothing else. The mask
    // tells a default apart from a value that was read.
    EXPECT_EQ(c->tm->given, ASE_TM_NAME | ASE_TM_POS);
    EXPECT_EQ(c->tm->rot_axis[2], 1.0f);  // defaults for what the file left out
    EXPECT_EQ(c->tm->scale_axis_angle, 1.0f);
    ASSERT_NE(c->animation, nullptr);
    EXPECT_STREQ(c->animation->name, "Camera01.Target");
    // The first animation had one position key. A count of 0 shows that the two blocks are not
    // merged.
    EXPECT_EQ(c->animation->pos_count, 0);
    ASSERT_EQ(c->animation->rot_count, 2);
    EXPECT_EQ(c->animation->rot_keys[1].time, 9);
    EXPECT_EQ(c->animation->rot_keys[1].values[3], 0.25f);
    ase_free(s);
}

// Smoothing groups and material numbers follow a face on the same line and must not be taken for
// the next face. The normals block is skipped whole.
TEST(AseReader, FacesSkipTheirExtrasAndKeepEdgeBits) {
    AseScene* s = parse(
        "*GEOMOBJECT { *MESH { *MESH_NUMVERTEX 3 *MESH_NUMFACES 2 *MESH_VERTEX_LIST { "
        "*MESH_VERTEX 0 0 0 0 *MESH_VERTEX 1 1 0 0 *MESH_VERTEX 2 0 1 0 } "
        "*MESH_FACE_LIST { *MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 0 CA: 1 *MESH_SMOOTHING 1,2 "
        "*MESH_MTLID 4 *MESH_FACE 1: A: 2 B: 1 C: 0 AB: 0 BC: 1 CA: 0 } "
        "*MESH_NUMTVERTEX 1 *MESH_NORMALS { *MESH_FACENORMAL 0 0 0 1 } } }");
    ASSERT_NE(s, nullptr);
    const AseMesh* m = s->objects[0]->mesh;
    ASSERT_EQ(m->face_count, 2);
    // AB and CA are set and BC is clear, giving 1 + 4 = 5. The other face has only BC set, giving
    // 2.
    EXPECT_EQ(m->faces[0].edges, 5u);
    EXPECT_EQ(m->faces[1].edges, 2u);
    EXPECT_EQ(m->faces[1].a, 2);
    EXPECT_EQ(m->faces[1].c, 0);
    EXPECT_EQ(m->vertices[3 * 2 + 1], 1.0f);
    EXPECT_EQ(m->tvertex_count, 0);  // a count whose list never came
    ase_free(s);
}

// Objects in a group belong to that group alone, and groups nest, so the top-level lists hold just
// what stands outside the groups.
TEST(AseReader, GroupsKeepTheirOwnObjects) {
    std::string log;
    AseScene* s = parse(
        "*GROUP \"outer\" { *GEOMOBJECT { *NODE_NAME \"inside\" } *STRAY 1 "
        "*GROUP \"inner\" { *HELPEROBJECT { *NODE_NAME \"h\" *HELPER_CLASS \"Dummy\" "
        "*BOUNDINGBOX_MIN -1 -2 -3 *BOUNDINGBOX_MAX 1 2 3 } } }\n"
        "*HELPEROBJECT { *NODE_NAME \"top\" }\n"
        "*GEOMOBJECT { *NODE_NAME \"outside\" *NODE_PARENT \"outer\" }",
        &log);
    // Only top-level blocks are logged: neither the contents of the group nor the stray entry adds
    // a line. The helper message ends without a newline, so the next one follows directly.
    EXPECT_EQ(log, "Read group\nRead helper objectRead geom object\n");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->object_count, 1);
    EXPECT_STREQ(s->objects[0]->name, "outside");
    EXPECT_STREQ(s->objects[0]->parent, "outer");
    ASSERT_EQ(s->group_count, 1);
    const AseGroup* g = s->groups[0];
    EXPECT_STREQ(g->name, "outer");
    ASSERT_EQ(g->object_count, 1);
    EXPECT_STREQ(g->objects[0]->name, "inside");
    ASSERT_EQ(g->group_count, 1);
    ASSERT_EQ(g->groups[0]->helper_count, 1);
    EXPECT_EQ(g->groups[0]->helpers[0]->box_min[2], -3.0f);
    EXPECT_EQ(g->groups[0]->helpers[0]->box_max[1], 2.0f);
    ASSERT_EQ(s->helper_count, 1);
    EXPECT_STREQ(s->helpers[0]->name, "top");
    ase_free(s);
}

TEST(AseReader, OverlongTextsAreCut) {
    const std::string name(400, 'n');
    AseScene* s = parse("*GEOMOBJECT { *NODE_NAME \"" + name + "\" *MATERIAL_REF 2 }");
    ASSERT_NE(s, nullptr);
    // A token is cut to 255 characters including its opening quote, which is then removed, leaving
    // 254 of the 400.
    EXPECT_EQ(std::string(s->objects[0]->name), name.substr(0, 254));
    // The cut-off remainder must be consumed with the token, or the reader would lose its place
    // before this entry.
    EXPECT_EQ(s->objects[0]->material, 2);
    ase_free(s);
}

// Having no blocks is not an error: the result is a scene with zero counts, which still has to be
// freed.
TEST(AseReader, EmptyOrHeaderOnlyTextsAreEmptyScenes) {
    for (const char* text : {"", "*3DSMAX_ASCIIEXPORT 200", kHeader.c_str()}) {
        AseScene* s = ase_parse(text, "");
        ASSERT_NE(s, nullptr) << text;
        EXPECT_EQ(s->object_count + s->material_count + s->camera_count, 0);
        ase_free(s);
    }
}

// Builds groups nested to the given depth, all closed again. Depth 2 gives two openings followed
// by two closing braces, so only the depth can cause a rejection.
std::string nested_groups(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "*GROUP \"g\" { ";
        close += "} ";
    }
    return open + close;
}

TEST(AseReader, RejectsBrokenStructureWithoutLeaks) {
    // Opens two blocks, so the complete bodies below end with two closing braces after the one
    // that closes their list.
    const std::string mesh = "*GEOMOBJECT { *MESH { ";
    const struct {
        const char* why;
        std::string body;
    } cases[] = {
        {"ends inside a block", "*GEOMOBJECT { *NODE_NAME \"x\""},
        {"ends inside a name", "*GEOMOBJECT { *NODE_NAME"},
        {"unclosed quote", "*GEOMOBJECT { *NODE_NAME \"x } }"},
        {"unknown block never opens", "*FOO bar"},
        {"skipped block never closes", "*SCENE { *X { }"},
        {"list before its count", mesh + "*MESH_VERTEX_LIST { *MESH_VERTEX 0 1 2 3 } } }"},
        {"list shorter than count",
         mesh + "*MESH_NUMVERTEX 2 *MESH_VERTEX_LIST { *MESH_VERTEX 0 1 2 3 } } }"},
        {"list longer than count", mesh +
                                       "*MESH_NUMVERTEX 1 *MESH_VERTEX_LIST { *MESH_VERTEX 0 1 2 3 "
                                       "*MESH_VERTEX 1 1 2 3 } } }"},
        {"count after its list", mesh +
                                     "*MESH_NUMVERTEX 1 *MESH_VERTEX_LIST { *MESH_VERTEX 0 1 2 3 } "
                                     "*MESH_NUMVERTEX 9 } }"},
        {"list twice", mesh + "*MESH_NUMVERTEX 1 *MESH_VERTEX_LIST { *MESH_VERTEX 0 1 2 3 } "
                              "*MESH_VERTEX_LIST { *MESH_VERTEX 0 1 2 3 } } }"},
        {"negative count", mesh + "*MESH_NUMFACES -1 *MESH_FACE_LIST { } } }"},
        {"absurd count", mesh + "*MESH_NUMVERTEX 100000000 *MESH_VERTEX_LIST { } } }"},
        {"face list shorter",
         mesh + "*MESH_NUMFACES 2 *MESH_FACE_LIST { *MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 "
                "CA: 1 } } }"},
        {"texture faces short",
         mesh + "*MESH_NUMTVFACES 2 *MESH_TFACELIST { *MESH_TFACE 0 0 1 2 } } }"},
        {"materials short of their count", "*MATERIAL_LIST { *MATERIAL_COUNT 2 *MATERIAL 0 { } }"},
        {"materials beyond their count",
         "*MATERIAL_LIST { *MATERIAL_COUNT 1 *MATERIAL 0 { } *MATERIAL 1 { } }"},
        {"key list never closes",
         "*CAMERAOBJECT { *TM_ANIMATION { *CONTROL_POS_BEZIER { *K 0 1 2 3"},
        {"groups too deep", nested_groups(ASE_MAX_GROUP_DEPTH + 1)},
    };
    for (const auto& c : cases) {
        // Counted anew for each case, so a leak is reported under the case that caused it and not
        // under all later ones.
        const uint32_t live = mem_live_blocks();
        EXPECT_EQ(parse(c.body), nullptr) << c.why;
        EXPECT_EQ(mem_live_blocks(), live) << c.why;
    }
    // The limit itself is still accepted. Together with the rejected case one level deeper, this
    // fixes the exact boundary.
    AseScene* deep = parse(nested_groups(ASE_MAX_GROUP_DEPTH));
    EXPECT_NE(deep, nullptr);
    ase_free(deep);
    EXPECT_EQ(ase_read((kftest::temp_dir() + "/missing.ase").c_str(), ""), nullptr);
}

// Cuts the text after every byte, so the input ends inside each keyword, number, quote and block
// in turn. Each result must be either a scene that can be freed or null with nothing left
// allocated.
TEST(AseReader, EveryPrefixFailsCleanlyOrParses) {
    const std::string text = kftest::ase_text(sample_scene());
    const uint32_t live = mem_live_blocks();
    int parsed = 0;
    // One capture spans the sweep, since the log of each prefix is of no interest and would flood
    // the test output.
    CaptureStdout();
    for (size_t n = 0; n <= text.size(); ++n) {
        AseScene* s = ase_parse(text.substr(0, n).c_str(), "dir");
        if (s != nullptr) ++parsed;
        // Called for rejected prefixes too, so ase_free has to accept null.
        ase_free(s);
    }
    GetCapturedStdout();
    EXPECT_EQ(mem_live_blocks(), live);
    EXPECT_GT(parsed, 0);  // at least the whole file and the header-only prefixes
}

}  // namespace
