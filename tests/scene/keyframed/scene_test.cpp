// The drawable keyframed scene: build from the parse tree (axes, node-local vertices,
// winding, texture coordinates, the forms that are left out), evaluation of cameras and
// meshes, and a camera flight through a closed tube rendered headless.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "formats/jpeg.h"
#include "scene/keyframed/keyframed.h"
#include "tests/scene/keyframed/helpers.h"
#include "vfs/vfs.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr float kPi = std::numbers::pi_v<float>;

// An 8 x 4 picture of mid greys: no texel can equal the sentinel used for coverage.
const std::string& texture_path() {
    static const std::string path = [] {
        RgbaImage img(8, 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                auto g = static_cast<uint8_t>(110 + 10 * x + 5 * y);
                img.set(x, y, g, g, static_cast<uint8_t>(255 - g));
            }
        }
        return kftest::write_temp("wall.jpg", jpeg_encode(img));
    }();
    return path;
}

AseOutMaterial material(float uvw_angle = 0.0f, const char* bitmap = "c:\\maps\\wall.jpg") {
    texture_path();
    return {"wall", "wallmap", bitmap, uvw_angle};
}

// Parses text (log discarded) and builds the scene from the tree; the tree is released.
KeyScene* load_text(const std::string& text) {
    const std::string path = kftest::write_temp("scene.ase", text);
    CaptureStdout();
    KeyScene* s = key_scene_load(path.c_str(), kftest::temp_dir().c_str());
    GetCapturedStdout();
    return s;
}

AseScene* parse_text(const std::string& text) {
    CaptureStdout();
    AseScene* a = ase_parse(text.c_str(), kftest::temp_dir().c_str());
    GetCapturedStdout();
    return a;
}

// One triangle with vertex (11, 20, 30) around the pivot (10, 20, 30).
AseOutScene triangle_scene(float uvw_angle = 0.0f) {
    AseOutScene s;
    s.materials = {material(uvw_angle)};
    AseOutObject o;
    o.name = "tri";
    o.pivot = {10, 20, 30};
    o.vertices = {{11, 20, 30}, {10, 21, 30}, {10, 20, 31}};
    o.faces = {{0, 1, 2}};
    o.tvertices = {{0, 0, 0}, {1, 0.5f, 0}, {0.25f, 1, 0}};
    o.tfaces = {{0, 1, 2}};
    s.objects = {o};
    return s;
}

void expect_vec(const Vector3& v, float x, float y, float z, float tol = 0.0f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(KeyScene, NodeFrameExchangesAxesAndReversesWinding) {
    const uint32_t live = mem_live_blocks();
    KeyScene* s = load_text(kftest::ase_text(triangle_scene()));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->mesh_count, 1);
    ASSERT_EQ(s->texture_count, 1);
    ASSERT_NE(s->textures[0]->picture, nullptr);
    ASSERT_EQ(s->node_count, 2);
    EXPECT_EQ(s->nodes[0], s->meshes[0]);
    EXPECT_EQ(s->nodes[1], s->cameras[0]);
    EXPECT_EQ(s->root_count, 2);
    const KeyNode* n = s->meshes[0];
    EXPECT_EQ(n->type, KEY_NODE_MESH);
    EXPECT_EQ(n->animated, 0);
    expect_vec(n->position, 10, 30, 20);
    ASSERT_EQ(n->vertex_count, 3);
    expect_vec(n->vertices[0], 1, 0, 0);
    expect_vec(n->vertices[1], 0, 0, 1);  // file (10, 21, 30): y becomes z
    expect_vec(n->vertices[2], 0, 1, 0);

    ASSERT_EQ(n->face_count, 1);
    const KeyFace* f = n->faces[0];
    EXPECT_EQ(f->index[0], 0);
    EXPECT_EQ(f->index[1], 2);
    EXPECT_EQ(f->index[2], 1);
    EXPECT_EQ(f->texture, s->textures[0]);
    const Triangle* t = f->triangle;
    EXPECT_EQ(t->flags, 0x3804u);
    EXPECT_EQ(t->values_per_vertex, 5);
    EXPECT_EQ(t->texture_values, 6);
    EXPECT_EQ(t->texture_offset[0], 0u);
    EXPECT_EQ(t->texture[0], s->textures[0]->picture);
    // Texture vertices in the order a, c, b, addressed in texels of the 8 x 4 picture.
    const float want[6] = {0, 0, 0.25f * 7, 3, 7, 0.5f * 3};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(t->uv[i], want[i], 1e-5f) << i;

    const KeyNode* cam = s->cameras[0];
    EXPECT_EQ(cam->type, KEY_NODE_CAMERA);
    EXPECT_EQ(cam->animated, 0);
    key_scene_evaluate(s);
    expect_vec(cam->position, 0, 0, 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(cam->view.m[i], (i % 4 == 0) ? 1.0f : 0.0f);
    key_scene_free(s);
    EXPECT_EQ(mem_live_blocks(), live);
}

TEST(KeyScene, UvwAngleTurnsTheTextureAboutItsCentre) {
    KeyScene* s = load_text(kftest::ase_text(triangle_scene(kPi / 2)));
    ASSERT_NE(s, nullptr);
    const Triangle* t = s->meshes[0]->faces[0]->triangle;
    // Texture vertex (1, 0.5, 0) is v2 (order a, c, b): column 0.5 (W - 1), row 0.
    EXPECT_NEAR(t->uv[4], 0.5f * 7, 1e-5f);
    EXPECT_NEAR(t->uv[5], 0.0f, 1e-5f);
    // (0, 0) turns to (0, 1): column 0, row H - 1.
    EXPECT_NEAR(t->uv[0], 0.0f, 1e-5f);
    EXPECT_NEAR(t->uv[1], 3.0f, 1e-5f);
    key_scene_free(s);
}

TEST(KeyScene, RotatedNodesKeepTheirWorldVertices) {
    AseOutScene src = triangle_scene();
    src.objects[0].rot_axis = {0.3f, -0.2f, 0.9f};
    src.objects[0].rot_angle = 1.1f;
    KeyScene* s = load_text(kftest::ase_text(src));
    ASSERT_NE(s, nullptr);
    const KeyNode* n = s->meshes[0];
    for (int i = 0; i < 3; ++i) {
        Vector3 world, back;
        vec3_transform(&world, &n->vertices[i], &n->rotation);
        vec3_add(&back, &world, &n->position);
        const auto& v = src.objects[0].vertices[i];
        expect_vec(back, v[0], v[2], v[1], 1e-4f);
    }
    key_scene_free(s);
}

TEST(KeyScene, UnusableElementsAreLeftOut) {
    AseOutScene src = triangle_scene();
    src.objects[0].vertices.push_back({12, 20, 30});
    src.objects[0].faces = {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}, {0, 1, 3}};
    src.objects[0].tfaces = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}};
    src.objects.push_back(src.objects[0]);
    src.objects.push_back(src.objects[0]);
    src.objects.push_back(src.objects[0]);
    src.materials.push_back(material(0.0f, "missing.jpg"));
    src.objects[3].material = 1;
    AseScene* a = parse_text(kftest::ase_text(src));
    ASSERT_NE(a, nullptr);
    AseMesh* m = a->objects[0]->mesh;
    m->faces[1].c = 4;                     // vertex index past the list
    m->faces[2].a = -1;                    // negative vertex index
    m->tfaces[3 * 3 + 1] = 3;              // texture vertex index past the list
    a->objects[1]->mesh->tface_count = 2;  // faces without a texture face
    a->objects[2]->material = 5;           // beyond the material list
    a->objects[0]->tm->rot_axis[0] = a->objects[0]->tm->rot_axis[1] =
        a->objects[0]->tm->rot_axis[2] = 0.0f;  // zero axis: no rotation
    a->objects[0]->tm->rot_angle = 1.0f;

    const uint32_t live = mem_live_blocks();
    KeyScene* s = key_scene_create(a);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->mesh_count, 4);
    EXPECT_EQ(s->meshes[0]->face_count, 1);
    EXPECT_EQ(s->meshes[0]->faces[0]->index[1], 2);
    expect_vec(s->meshes[0]->vertices[0], 1, 0, 0);
    EXPECT_EQ(s->meshes[1]->face_count, 2);
    EXPECT_EQ(s->meshes[2]->face_count, 0);
    EXPECT_EQ(s->textures[1]->picture, nullptr);
    EXPECT_EQ(s->meshes[3]->face_count, 0);
    key_scene_free(s);
    EXPECT_EQ(mem_live_blocks(), live);

    a->camera_count = 0;  // drawing needs a camera
    EXPECT_EQ(key_scene_create(a), nullptr);
    a->camera_count = 1;
    ase_free(a);
}

TEST(KeyScene, GroupedObjectsAndLaterCamerasAreIgnored) {
    std::string text = kftest::ase_text(triangle_scene());
    text +=
        "*GROUP \"grp\" { *GEOMOBJECT { *NODE_NAME \"hidden\" *MESH { *MESH_NUMVERTEX 0 "
        "*MESH_VERTEX_LIST { } } } }\n"
        "*CAMERAOBJECT { *NODE_NAME \"Camera02\" *TM_ANIMATION { *CONTROL_POS_BEZIER { "
        "*K 0 1 2 3 0 0 0 0 0 0 0 } } }\n";
    KeyScene* s = load_text(text);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mesh_count, 1);
    EXPECT_EQ(s->camera_count, 1);
    EXPECT_EQ(s->cameras[0]->animated, 0);  // the first camera has no animation
    key_scene_free(s);

    AseOutScene no_camera = triangle_scene();
    no_camera.has_camera = false;
    EXPECT_EQ(load_text(kftest::ase_text(no_camera)), nullptr);
    EXPECT_EQ(key_scene_load((kftest::temp_dir() + "/none.ase").c_str(), ""), nullptr);
}

TEST(KeyScene, EvaluationMovesCamerasAndMeshes) {
    AseOutScene src = triangle_scene();
    // Camera: turned -90 degrees about x from its rest pose (which looks down file -z),
    // so it looks along file +y, the view it has without any rotation; the later keys
    // turn no further.
    src.camera.animation.rotation = {
        {0, 1, 0, 0, -kPi / 2}, {100, 0, 0, 1, 0}, {200, 0, 0, 1, 0}, {300, 0, 0, 1, 0}};
    src.camera.animation.position = {
        {0, 5, -50, 7}, {100, 5, 50, 7}, {200, 5, 150, 7}, {300, 5, 250, 7}};
    // Mesh: a quarter turn about file z (engine y) per key.
    for (int i = 0; i < 4; ++i) {
        src.objects[0].animation.rotation.push_back({i * 100, 0, 0, 1, kPi / 2});
    }
    KeyScene* s = load_text(kftest::ase_text(src));
    ASSERT_NE(s, nullptr);
    s->time = 10.0f;  // before the second key: held there
    key_scene_evaluate(s);
    const KeyNode* cam = s->cameras[0];
    EXPECT_EQ(cam->animated, 1);
    expect_vec(cam->position, 5, 7, 50, 1e-4f);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(cam->view.m[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-6f);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(cam->rotation.m[i], cam->view.m[3 * (i % 3) + i / 3], 1e-6f);
    }
    // The mesh holds its second key: two quarter turns about y.
    const KeyNode* n = s->meshes[0];
    Vector3 x{1, 0, 0}, turned;
    vec3_transform(&turned, &x, &n->rotation);
    expect_vec(turned, -1, 0, 0, 1e-5f);
    expect_vec(n->position, 10, 30, 20);  // no position track: the pivot stays

    s->time = 150.0f;
    key_scene_evaluate(s);
    expect_vec(cam->position, 5, 7, 100, 1e-3f);
    key_scene_free(s);
}

// A closed square tube along file +y with inward faces, and a camera flying inside it.
AseOutScene tube_scene() {
    AseOutScene s;
    s.materials = {material()};
    AseOutObject o;
    o.name = "tube";
    o.tvertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const float h = 100.0f, y0 = -1000.0f, y1 = 5000.0f;
    auto quad = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c,
                    std::array<float, 3> d) {
        // Wind so that (b - a) x (c - a) points into the tube (visible from inside).
        float cy = std::fmin(std::fmax((a[1] + c[1]) / 2, y0 + 1), y1 - 1);
        std::array<float, 3> in{-(a[0] + c[0]) / 2, cy - (a[1] + c[1]) / 2, -(a[2] + c[2]) / 2};
        std::array<float, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        std::array<float, 3> v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        std::array<float, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                               u[0] * v[1] - u[1] * v[0]};
        if (n[0] * in[0] + n[1] * in[1] + n[2] * in[2] < 0) std::swap(b, d);
        auto base = static_cast<int32_t>(o.vertices.size());
        o.vertices.insert(o.vertices.end(), {a, b, c, d});
        o.faces.push_back({base, base + 1, base + 2});
        o.faces.push_back({base, base + 2, base + 3});
        o.tfaces.push_back({0, 1, 2});
        o.tfaces.push_back({0, 2, 3});
    };
    for (float y = y0; y < y1; y += 500.0f) {
        float e = y + 500.0f;
        quad({-h, y, -h}, {h, y, -h}, {h, e, -h}, {-h, e, -h});  // floor
        quad({-h, y, h}, {h, y, h}, {h, e, h}, {-h, e, h});      // ceiling
        quad({-h, y, -h}, {-h, e, -h}, {-h, e, h}, {-h, y, h});  // left wall
        quad({h, y, -h}, {h, e, -h}, {h, e, h}, {h, y, h});      // right wall
    }
    quad({-h, y0, -h}, {h, y0, -h}, {h, y0, h}, {-h, y0, h});  // back cap
    quad({-h, y1, -h}, {h, y1, -h}, {h, y1, h}, {-h, y1, h});  // front cap
    s.objects = {o};
    for (int i = 0; i < 8; ++i) {
        float k = static_cast<float>(i);
        s.camera.animation.position.push_back({i * 400, 20.0f * std::sin(k), 500.0f * k, 10.0f});
        // A slow roll about the flight direction after turning to look along +y.
        s.camera.animation.rotation.push_back(i == 0 ? AseOutRotationKey{0, 1, 0, 0, -kPi / 2}
                                                     : AseOutRotationKey{i * 400, 0, 1, 0, 0.2f});
    }
    return s;
}

TEST(KeyScene, CameraFlightCoversTheFrame) {
    KeyScene* s = load_text(kftest::ase_text(tube_scene()));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->meshes[0]->face_count, 12 * 4 * 2 + 4);
    Pixmap* frame = pixmap_create(320, 240, PIXMAP_DEPTH);
    ASSERT_NE(frame, nullptr);
    RenderContext* ctx = render_context_create(0, frame, 320, 240, 256);
    ASSERT_NE(ctx, nullptr);
    drawer_select(DRAWER_PERSPECTIVE);
    const uint32_t sentinel = 0x5A00FF00u;  // byte 3 set: no decoded texel has it
    for (float time : {0.0f, 400.0f, 1000.0f, 1777.0f, 2400.0f, 2800.0f}) {
        pixmap_fill(frame, 0, 0, 320, 240, sentinel);
        s->time = time;
        key_scene_evaluate(s);
        key_scene_draw(s, ctx);
        // The pipeline clips a fraction of a pixel inside the screen and the drawer samples
        // pixel (c, r) at (c + 1, r + 1): the last column and row are never drawn.
        int uncovered = 0;
        for (int y = 0; y < 239; ++y) {
            for (int x = 0; x < 319; ++x) uncovered += pixmap_get(frame, x, y) == sentinel;
        }
        EXPECT_EQ(uncovered, 0) << "time " << time;
    }
    // Facing away from the camera, the same faces cull: a reversed view draws nothing.
    pixmap_fill(frame, 0, 0, 320, 240, sentinel);
    KeyNode* cam = s->cameras[0];
    cam->view.m[0] = -cam->view.m[0];  // mirror x: every face appears wound the other way
    cam->view.m[3] = -cam->view.m[3];
    cam->view.m[6] = -cam->view.m[6];
    key_scene_draw(s, ctx);
    int drawn = 0;
    for (int i = 0; i < 320 * 240; ++i) drawn += frame->pixels[i] != sentinel;
    EXPECT_EQ(drawn, 0);
    render_context_free(ctx);
    pixmap_free(frame);
    key_scene_free(s);
}

}  // namespace

// Drawing leaves each mesh vertex in camera space exactly as the vector functions give it:
// the node's offset from the camera turned by the view and moved back by d, plus the
// vertex turned by the node's rotation and the view; and each clip code is the pipeline's.
TEST(KeyScene, DrawTurnsEveryVertexIntoCameraSpace) {
    // The tube off its axes, turning: no product or sum of the transform is exact, so a
    // change in the order of the operations shows.
    AseOutScene src = tube_scene();
    src.objects[0].pivot = {3.3f, -7.1f, 12.9f};
    src.objects[0].animation.rotation = {{0, 0.36f, 0.48f, 0.8f, 0.7f},
                                         {1000, 0.0f, 0.6f, 0.8f, 0.3f}};
    KeyScene* s = load_text(kftest::ase_text(src));
    ASSERT_NE(s, nullptr);
    Pixmap* frame = pixmap_create(320, 240, PIXMAP_DEPTH);
    ASSERT_NE(frame, nullptr);
    RenderContext* ctx = render_context_create(0, frame, 320, 240, 256);
    ASSERT_NE(ctx, nullptr);
    drawer_select(DRAWER_PERSPECTIVE);
    for (float time : {0.0f, 777.0f, 2400.0f}) {
        s->time = time;
        key_scene_evaluate(s);
        key_scene_draw(s, ctx);
        const KeyNode* cam = s->cameras[0];
        const KeyNode* n = s->meshes[0];
        Vector3 rel, o;
        vec3_sub(&rel, &n->position, &cam->position);
        vec3_transform(&o, &rel, &cam->view);
        o.z -= ctx->d;
        Matrix3 m;
        mat3_mul(&m, &n->rotation, &cam->view);
        for (int32_t v = 0; v < n->vertex_count; ++v) {
            Vector3 turned, expected;
            vec3_transform(&turned, &n->vertices[v], &m);
            vec3_add(&expected, &turned, &o);
            const Vector3 got{n->view_x[v], n->view_y[v], n->view_z[v]};
            ASSERT_EQ(got.x, expected.x) << "time " << time << " vertex " << v;
            ASSERT_EQ(got.y, expected.y) << "time " << time << " vertex " << v;
            ASSERT_EQ(got.z, expected.z) << "time " << time << " vertex " << v;
            ASSERT_EQ(n->view_codes[v], render_clip_code(ctx, &expected)) << "vertex " << v;
        }
    }
    render_context_free(ctx);
    pixmap_free(frame);
    key_scene_free(s);
}
