// The LightWave object reader on objects made by our own writer: polygons and faces,
// detail polygons, surfaces and their sub-chunks, image loading, texture-coordinate
// generation, normals, messages, and damaged or oversized files.
#include "formats/lwo.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/gif.h"
#include "formats/pcx.h"
#include "tests/render/helpers.h"
#include "vfs/vfs.h"

namespace fs = std::filesystem;

namespace {

// Fixture for tests that go through real files. load() writes the bytes to a scratch directory,
// runs the reader with stdout captured and keeps the object in objects_, so meshes stay valid for
// the whole test and are freed in TearDown, where the count of live tracked blocks must be back at
// its starting value.
class Lwo : public ::testing::Test {
  protected:
    void SetUp() override {
        vfs_set_current(&vfs_stdio_device, 0);
        // The directory carries the test's name, so tests of this fixture do not read each other's
        // pictures. Leftovers of an aborted run are removed first, since a stale picture could
        // make an "absent" case load.
        dir_ = fs::path(::testing::TempDir()) /
               ("render_lwo_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Taken last, so that blocks allocated by the set-up itself are not counted as leaks of
        // the test.
        baseline_ = mem_live_blocks();
    }
    void TearDown() override {
        // The objects own tracked blocks, so they have to go before the count is compared with
        // baseline_.
        for (MeshObject* o : objects_) mesh_object_free(o);
        EXPECT_EQ(mem_live_blocks(), baseline_) << "tracked blocks leaked";
        // The verbose switch outlives a test. Without this reset, a test that turned it on would
        // add [#] and [?] lines to the output that a later test compares.
        lwo_set_verbose(0);
        fs::remove_all(dir_);
    }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the caller opens it by the returned path. An existing file of
        // that name is replaced.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

    // Loads the bytes; the printed text goes to *out when given.
    MeshObject* load(const std::vector<uint8_t>& bytes, std::string* out = nullptr,
                     uint32_t flags = 0x100, const std::string& texture_dir = "") {
        // Successive loads overwrite the same object.lwo. A test that needs a second file on disk
        // calls write() with another name.
        const std::string path = write("object.lwo", bytes);
        MeshObject* object = mesh_object_create();
        EXPECT_NE(object, nullptr);
        // Set before loading because the reader consults the flags: 0x10 asks for texture
        // coordinates, so 0x110 makes them and the default 0x100 does not.
        object->flags = flags;
        // Registered before the load, so TearDown also frees the object when lwo_load refuses the
        // file and the caller gets only a null pointer.
        objects_.push_back(object);
        ::testing::internal::CaptureStdout();
        // An empty texture_dir stands for the test's own directory. A test that wants to pass an
        // empty directory to the reader has to call lwo_load itself.
        MeshObject* r = lwo_load(path.c_str(),
                                 texture_dir.empty() ? dir_.c_str() : texture_dir.c_str(), object);
        // Moves text still in the stdio buffer into the capture before the capture ends.
        std::fflush(stdout);
        const std::string text = ::testing::internal::GetCapturedStdout();
        if (out) *out = text;
        // This is the reader's own result, null on failure, and not the object created above, so
        // callers can test it for success.
        return r;
    }

    fs::path dir_;
    uint32_t baseline_ = 0;
    std::vector<MeshObject*> objects_;
};

// The corners of a unit square plus a fifth point off its plane, and one surface. Indices 0 to 4
// are valid and surface number 1 is the only valid one. Tests add the polygons; the points chunk
// holds 5 x 12 = 60 bytes, a size that later checks rely on.
LwoObject square_object() {
    LwoObject o;
    o.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}};
    o.surface_names = {"Skin"};
    return o;
}

// Surface numbers in the file count from 1, while a face stores the index from 0: the default 1
// becomes face surface 0, and 2 becomes 1.
LwoPolygon poly(std::vector<uint16_t> idx, int16_t surface = 1) {
    LwoPolygon p;
    p.indices = std::move(idx);
    p.surface = surface;
    return p;
}

TEST_F(Lwo, PolygonsBecomeFacesAndQuadsSplit) {
    LwoObject o = square_object();
    // One polygon of each size from one to five points. The triangle gives one face, the quad two,
    // the five-sided one none, the dot and the line one each, which makes the five faces expected
    // below.
    o.polygons = {poly({0, 1, 2}), poly({0, 1, 2, 3}), poly({0, 1, 2, 3, 4}), poly({4}),
                  poly({3, 4})};
    std::string out;
    MeshObject* obj = load(lwo_encode(o), &out);
    ASSERT_NE(obj, nullptr);
    const Mesh* m = obj->mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(out,
              "[-] Found 1 surfaces(materials)\n"
              "[-] Object consists of:\n"
              "       1 dots\n"
              "       1 lines\n"
              "       1 triangular polygons\n"
              "       1 4-sided polygons = 2 x triangular polygons\n"
              "       1 unsupported polygons\n");
    ASSERT_EQ(m->vertex_count, 5);
    EXPECT_EQ(m->vertices[2].x, 1.0f);
    EXPECT_EQ(m->vertices[4].z, 2.0f);
    ASSERT_NE(m->normals, nullptr);
    for (Vector3* w : m->work) ASSERT_NE(w, nullptr);
    ASSERT_EQ(m->face_count, 5);
    struct Expect {
        uint32_t kind;
        int32_t i0, i1, i2;
    };
    // The kind is 4 for a triangle, 1 for a dot and 2 for a line. The quad 0 1 2 3 is split as a
    // fan from its first corner into 0 1 2 and 0 2 3. Faces follow the order of the polygons, and
    // index slots that a dot or line does not need hold 0.
    const Expect e[] = {{4, 0, 1, 2}, {4, 0, 1, 2}, {4, 0, 2, 3}, {1, 4, 0, 0}, {2, 3, 4, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m->faces[i].kind, e[i].kind) << i;
        EXPECT_EQ(m->faces[i].i0, e[i].i0) << i;
        EXPECT_EQ(m->faces[i].i1, e[i].i1) << i;
        EXPECT_EQ(m->faces[i].i2, e[i].i2) << i;
        EXPECT_EQ(m->faces[i].surface, 0);
        EXPECT_EQ(m->faces[i].triangle.flags, 0u);
    }
    ASSERT_EQ(m->surface_count, 1);
    EXPECT_STREQ(m->surfaces[0].name, "Skin");
    // No SURF chunk was written, so these are the defaults of a surface known only by its name:
    // flags 0x201, colour 200 and no texture.
    EXPECT_EQ(m->surfaces[0].flags, 0x201u);
    EXPECT_EQ(m->surfaces[0].colour[0], 200);
    EXPECT_EQ(m->surfaces[0].texture, nullptr);
}

TEST_F(Lwo, DetailPolygonsAreSkipped) {
    LwoObject o = square_object();
    LwoPolygon with_details = poly({0, 1, 2});
    // A polygon with details is dropped together with them, although its own outline 0 1 2 is a
    // plain triangle. Only 0 2 3 becomes a face, which also shows that the reader steps over the
    // nested polygons and finds the next one at the right place.
    with_details.details = {poly({0, 1, 3}), poly({1, 2, 3})};
    o.polygons = {with_details, poly({0, 2, 3})};
    lwo_set_verbose(1);
    std::string out;
    MeshObject* obj = load(lwo_encode(o), &out);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(obj->mesh->face_count, 1);
    EXPECT_EQ(obj->mesh->faces[0].i1, 2);
    EXPECT_EQ(obj->mesh->faces[0].i2, 3);
    // The position is that of the chunk's data: 12 bytes of FORM header and form type, then 8
    // bytes of chunk id and length, give 20. The size is 5 points x 12 bytes.
    EXPECT_NE(out.find("[#] Found points chunk, position 20, size 60\n"), std::string::npos);
    EXPECT_NE(out.find("[#] Detail description encountered, with 2 polygons.\n"),
              std::string::npos);
    EXPECT_NE(out.find("       1 triangular polygons\n"
                       "       1 detailed surfaces\n"
                       "       2 detail polygons\n"),
              std::string::npos);
}

TEST_F(Lwo, VerboseLinesOnlyWhenAsked) {
    LwoObject o = square_object();
    o.polygons = {poly({0, 1, 2})};
    o.extra = {{"CRVS", {1, 2, 3, 4}}};
    LwoSurface s("Skin");
    s.sub("LUMI", {0, 1});
    o.surfaces = {s};
    std::string quiet, loud;
    // The quiet load has to come first, because the switch set below stays on for later loads.
    load(lwo_encode(o), &quiet);
    EXPECT_EQ(quiet.find("[#]"), std::string::npos);
    EXPECT_EQ(quiet.find("[?]"), std::string::npos);
    lwo_set_verbose(1);
    load(lwo_encode(o), &loud);
    EXPECT_NE(loud.find("[?] Ignoring chunk 'CRVS', length 4 bytes\n"), std::string::npos);
    EXPECT_NE(loud.find("[!] Unknown subchunk 'LUMI', length 2 bytes\n"), std::string::npos);
}

TEST_F(Lwo, SurfaceFlagsAndColour) {
    struct Case {
        uint16_t flag;
        uint32_t expected;
    };
    // Flag 0x100 adds 0x4000 to the default 0x201, giving 0x4201. Flag 0x4 replaces the default
    // bits with 0x400 and wins over 0x100, so 0x104 gives 0x400 as well.
    const Case cases[] = {{0, 0x201}, {0x100, 0x4201}, {0x4, 0x400}, {0x104, 0x400}};
    for (const Case& c : cases) {
        LwoObject o = square_object();
        o.surface_names = {"A", "B"};
        // The polygon uses surface number 2, "B", the one with a SURF chunk. "A" has none and must
        // keep its defaults, so a change applied to the wrong surface shows.
        o.polygons = {poly({0, 1, 2}, 2)};
        LwoSurface s("B");
        s.colr(10, 20, 30).flag(c.flag);
        o.surfaces = {s};
        MeshObject* obj = load(lwo_encode(o));
        ASSERT_NE(obj, nullptr);
        const Mesh* m = obj->mesh;
        EXPECT_EQ(m->surfaces[1].flags, c.expected) << c.flag;
        EXPECT_EQ(m->surfaces[0].flags, 0x201u);
        EXPECT_EQ(m->surfaces[1].colour[0], 10);
        EXPECT_EQ(m->surfaces[1].colour[2], 30);
        EXPECT_EQ(m->faces[0].surface, 1);
    }
}

TEST_F(Lwo, SurfaceNameMatchingAndPadByte) {
    LwoObject o = square_object();
    o.surface_names = {"Ab", "Skin"};
    o.polygons = {poly({0, 1, 2})};
    LwoSurface missing("skin");  // case-sensitive: not found
    missing.colr(1, 1, 1);
    LwoSurface unpadded("Ab");  // 3 bytes with its terminator: a pad byte is expected
    // Leaves out the zero byte that would bring the odd-length name to an even size, so the reader
    // meets the first byte of the next sub-chunk where it expects the pad.
    unpadded.pad_name = false;
    unpadded.colr(7, 8, 9);
    o.surfaces = {missing, unpadded};
    std::string out;
    MeshObject* obj = load(lwo_encode(o), &out);
    EXPECT_NE(out.find("[!] Error, Surface not found in index!\n"), std::string::npos);
    EXPECT_NE(out.find("[&] Warning, expecting alignment byte (0)\n"), std::string::npos);
    // Reading went on at the byte that was not a pad: the colour was read.
    EXPECT_EQ(obj->mesh->surfaces[0].colour[0], 7);
    // The colour sent to "skin" reached no surface, so "Skin" still has the default 200 and not 1.
    EXPECT_EQ(obj->mesh->surfaces[1].colour[0], 200);
}

// The tests tell pictures apart by width and height alone, so the pixels are left as the image's
// constructor makes them.
std::vector<uint8_t> picture_pcx(int w, int h) {
    IndexedImage img(w, h, 2);
    img.palette = {0, 0, 0, 255, 255, 255};
    return pcx_encode_indexed(img);
}

std::vector<uint8_t> picture_gif(int w, int h) {
    IndexedImage img(w, h, 2);
    img.palette = {0, 0, 0, 255, 0, 0};
    return gif_encode(img);
}

TEST_F(Lwo, TextureNamesDirectoriesAndReaders) {
    write("Tex.PCX", picture_pcx(4, 6));
    write("lower.pcx", picture_pcx(8, 2));
    write("Mixed.Pcx", picture_pcx(2, 2));
    write("Pic.Gif", picture_gif(6, 4));
    write("other.tga", picture_pcx(2, 2));  // right bytes, wrong extension: not loaded
    struct Case {
        std::string stored;
        const char* base;
        int width;  // 0: no picture
    };
    // The stored path is cut after its last separator, be it a backslash or a slash:
    // "C:\Images\sub/Tex.PCX" becomes "Tex.PCX", which is looked up in the texture directory and
    // found 4 pixels wide. The extension is tried in upper, lower and mixed case.
    const Case cases[] = {
        {"C:\\Images\\sub/Tex.PCX", "Tex.PCX", 4},
        {"textures/lower.pcx", "lower.pcx", 8},
        {"Mixed.Pcx", "Mixed.Pcx", 2},
        {"D:\\x\\Pic.Gif", "Pic.Gif", 6},
        {"other.tga", "other.tga", 0},
        {"absent.pcx", "absent.pcx", 0},
        {"(none)", "(none)", 0},
    };
    // The directory has to work both with and without a trailing slash, as the reader joins it to
    // the file name.
    for (const std::string& dir : {dir_.string(), dir_.string() + "/"}) {
        for (const Case& c : cases) {
            LwoObject o = square_object();
            o.polygons = {poly({0, 1, 2})};
            LwoSurface s("Skin");
            s.ctex("Planar Image Map").timg(c.stored);
            o.surfaces = {s};
            MeshObject* obj = load(lwo_encode(o), nullptr, 0x100, dir);
            const Surface& surf = obj->mesh->surfaces[0];
            // The texture record and its name exist even if no picture could be loaded. Code that
            // uses a surface therefore has to test texture->pixmap as well as texture.
            ASSERT_NE(surf.texture, nullptr) << c.stored;
            EXPECT_STREQ(surf.texture->name, c.base);
            EXPECT_EQ(surf.flags, 0x204u);  // flag 1 cleared, 4 set
            if (c.width) {
                ASSERT_NE(surf.texture->pixmap, nullptr) << c.stored << " in " << dir;
                EXPECT_EQ(surf.texture->pixmap->width, c.width);
            } else {
                EXPECT_EQ(surf.texture->pixmap, nullptr) << c.stored;
            }
        }
    }
    // Reflection images: flags become exactly 0x10; a second one is refused.
    LwoObject o = square_object();
    o.polygons = {poly({0, 1, 2})};
    LwoSurface s("Skin");
    // By itself flag 0x104 would give 0x400; the reflection image overrides that. The two pictures
    // differ in height, 6 against 4, so the height checked below tells which one was kept.
    s.flag(0x104).rimg("a\\b\\Tex.PCX").rimg("Pic.Gif");
    o.surfaces = {s};
    std::string out;
    MeshObject* obj = load(lwo_encode(o), &out);
    const Surface& surf = obj->mesh->surfaces[0];
    EXPECT_EQ(surf.flags, 0x10u);
    ASSERT_NE(surf.environment, nullptr);
    EXPECT_STREQ(surf.environment->name, "Tex.PCX");
    ASSERT_NE(surf.environment->pixmap, nullptr);
    EXPECT_EQ(surf.environment->pixmap->height, 6);
    EXPECT_NE(out.find("[&] Multiple envmaps not supported!\n"), std::string::npos);
}

// Expected stored value of a map coordinate: (v + 1) * 128.
float stored(float v) {
    // Takes -1 to 0 and 1 to 256. For example 0.75 becomes 224 and -0.25 becomes 96.
    return (v + 1.0f) * 128.0f;
}

TEST_F(Lwo, TextureCoordinateGeneration) {
    struct Case {
        const char* name;
        const char* mapping;
        uint16_t axis_flags;
        std::array<float, 3> point;  // vertex 0 of the face (relative to the centre)
        float s, t;                  // expected before storing
    };
    // The size is 2 on each axis. Planar along z, x = 0.5 gives s = 0.5 / 2 + 0.5 = 0.75 and y =
    // 0.5 gives t = 0.5 - 0.5 / 2 = 0.25. Only the fraction is kept: x = 1.5 gives 1.25 and so
    // 0.25, while x = -1.5 gives -0.25 and keeps its sign. On the sphere, t is 0.25 at 45 degrees
    // of elevation and 0 at the pole. The last cubic row expects 1.0 to stay 1.0 and not wrap to
    // 0.
    const Case cases[] = {
        {"planar z", "Planar Image Map", 4, {0.5f, 0.5f, 0}, 0.75f, 0.25f},
        {"planar z wraps", "Planar Image Map", 4, {1.5f, 0, 0}, 0.25f, 0.5f},
        {"planar x", "Planar Image Map", 1, {0, 0.5f, -0.5f}, 0.25f, 0.25f},
        {"planar y", "Planar Image Map", 2, {0.5f, 0, 0.5f}, 0.75f, 0.25f},
        {"planar negative fraction", "Planar Image Map", 4, {-1.5f, 0, 0}, -0.25f, 0.5f},
        {"cylindrical y", "Cylindrical Image Map", 2, {-1, 0.5f, 1}, 0.5f, 0.25f},
        {"cylindrical y behind", "Cylindrical Image Map", 2, {1, 0, -1}, -0.5f, 0.5f},
        {"spherical y", "Spherical Image Map", 2, {0, 1, 1}, 0.0f, 0.25f},
        {"spherical pole", "Spherical Image Map", 2, {0, 1, 0}, 0.0f, 0.0f},
        {"cubic", "Cubic Image Map", 2, {1, 0, 0}, 0.75f, 0.5f},
        {"cubic unchanged at 1", "Cubic Image Map", 2, {0, 0, -1}, 1.0f, 1.0f},
    };
    const std::array<float, 3> centre = {10, 20, 30};
    for (const Case& c : cases) {
        LwoObject o;
        // The points are shifted by the centre that the surface states, so the expected values
        // come out only if the reader subtracts it again. The other two vertices merely complete
        // the triangle; uv[0] and uv[1] belong to vertex 0.
        o.points = {{c.point[0] + centre[0], c.point[1] + centre[1], c.point[2] + centre[2]},
                    {centre[0], centre[1], centre[2] + 1},
                    {centre[0] + 1, centre[1], centre[2]}};
        o.surface_names = {"Skin"};
        o.polygons = {poly({0, 1, 2})};
        LwoSurface s("Skin");
        // No image is named, so the coordinates have to follow from the mapping, size, centre and
        // axis alone.
        s.ctex(c.mapping).tsiz(2, 2, 2).tctr(centre[0], centre[1], centre[2]).tflg(c.axis_flags);
        o.surfaces = {s};
        MeshObject* obj = load(lwo_encode(o), nullptr, 0x110);
        const Triangle& t = obj->mesh->faces[0].triangle;
        EXPECT_NEAR(t.uv[0], stored(c.s), 1e-3f) << c.name;
        EXPECT_NEAR(t.uv[1], stored(c.t), 1e-3f) << c.name;
    }
    // Without object flag 0x10, or with a reflection image, no coordinates are made.
    for (uint32_t flags : {0x100u, 0x110u}) {
        LwoObject o = square_object();
        o.polygons = {poly({1, 2, 3})};
        LwoSurface s("Skin");
        if (flags == 0x100) {
            s.ctex("Planar Image Map").tsiz(1, 1, 1);
        } else {
            // Here the object flag 0x10 is set, so the reflection image is the one thing that
            // prevents coordinates. In the other case the mapping is present and the flag is
            // missing.
            s.rimg("env.pcx").tsiz(1, 1, 1);
        }
        o.surfaces = {s};
        MeshObject* obj = load(lwo_encode(o), nullptr, flags);
        // Zero is a usable sign of "not made": a generated centre value would be stored as 128 or
        // more, as 0 maps to 128.
        for (float v : obj->mesh->faces[0].triangle.uv) EXPECT_EQ(v, 0.0f);
    }
}

TEST_F(Lwo, SecondColourTextureIsIgnored) {
    write("first.pcx", picture_pcx(4, 4));
    write("second.pcx", picture_pcx(8, 8));
    LwoObject o;
    o.points = {{0.5f, 0.5f, 0}, {0, 0, 1}, {1, 0, 0}};
    o.surface_names = {"Skin"};
    o.polygons = {poly({0, 1, 2})};
    LwoSurface s("Skin");
    s.ctex("Planar Image Map").timg("first.pcx").tsiz(2, 2, 2).tflg(4);
    // Size, centre and axis all differ from the first group. If any of these sub-chunks were still
    // applied after the second CTEX, the coordinates checked at the end would move.
    s.ctex("Cubic Image Map").timg("second.pcx").tsiz(8, 8, 8).tctr(5, 5, 5).tflg(1);
    o.surfaces = {s};
    std::string out;
    MeshObject* obj = load(lwo_encode(o), &out, 0x110);
    size_t warnings = 0;
    for (size_t p = out.find("[&] Multiple textures not supported!\n"); p != std::string::npos;
         p = out.find("[&] Multiple textures not supported!\n", p + 1))
        ++warnings;
    // A single warning for the second CTEX; the four sub-chunks that follow it are passed over
    // without one of their own.
    EXPECT_EQ(warnings, 1u);
    const Surface& surf = obj->mesh->surfaces[0];
    EXPECT_STREQ(surf.texture->name, "first.pcx");
    EXPECT_EQ(surf.texture->pixmap->width, 4);
    // Still planar along z with size 2 and centre 0.
    EXPECT_NEAR(obj->mesh->faces[0].triangle.uv[0], stored(0.75f), 1e-3f);
    EXPECT_NEAR(obj->mesh->faces[0].triangle.uv[1], stored(0.25f), 1e-3f);
}

TEST_F(Lwo, NormalsAndFlipping) {
    LwoObject o;
    o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}};
    o.surface_names = {"Skin"};
    // The first face gives the normal (0, 0, -1) and the second (0, -1, 0). Vertices 2 and 3
    // belong to one face each and take its normal whole; vertex 0 belongs to both and gets (0,
    // -0.5, -0.5), which is shorter than 1.
    o.polygons = {poly({0, 1, 2}), poly({0, 3, 1})};
    MeshObject* obj = load(lwo_encode(o));
    Mesh* m = obj->mesh;
    ASSERT_EQ(mesh_compute_normals(m), 1);
    // (P0 - P1) x (P2 - P1) normalised, averaged per vertex, not renormalised.
    EXPECT_FLOAT_EQ(m->normals[2].z, -1.0f);
    EXPECT_FLOAT_EQ(m->normals[3].y, -1.0f);
    EXPECT_FLOAT_EQ(m->normals[0].y, -0.5f);
    EXPECT_FLOAT_EQ(m->normals[0].z, -0.5f);
    EXPECT_FALSE(std::isfinite(m->normals[4].x));  // used by no face
    // Flipping swaps the first and last index and leaves the middle one, so 0 1 2 becomes 2 1 0.
    // That reverses the cross product, and the recomputed normal of vertex 2 points along +z.
    mesh_flip_faces(m);
    EXPECT_EQ(m->faces[0].i0, 2);
    EXPECT_EQ(m->faces[0].i2, 0);
    ASSERT_EQ(mesh_compute_normals(m), 1);
    EXPECT_FLOAT_EQ(m->normals[2].z, 1.0f);
}

TEST_F(Lwo, RejectedFiles) {
    MeshObject* object = mesh_object_create();
    objects_.push_back(object);
    // Called directly because load() always writes the file first, so it cannot present a missing
    // one.
    EXPECT_EQ(lwo_load((dir_ / "missing.lwo").c_str(), "", object), nullptr);
    LwoObject o = square_object();
    o.polygons = {poly({0, 1, 2})};
    std::vector<uint8_t> bytes = lwo_encode(o);
    // Bytes 0 to 3 hold FORM, 4 to 7 the length and 8 to 11 the form type.
    bytes[8] = 'X';  // form type LWOX
    EXPECT_EQ(load(bytes), nullptr);
    bytes = lwo_encode(o);
    bytes[0] = 'C';  // CORM
    EXPECT_EQ(load(bytes), nullptr);
    // The file ends in the middle of the form length.
    EXPECT_EQ(load({'F', 'O', 'R', 'M', 0, 0}), nullptr);
    // A refused file must leave the object without a mesh. This has to run before the successful
    // load below, which adds an object that does have one.
    for (MeshObject* obj : objects_) EXPECT_EQ(obj->mesh, nullptr);
    // A second load into the same object replaces its mesh.
    MeshObject* reused = load(lwo_encode(o));
    ASSERT_NE(reused, nullptr);
    const std::string path = write("again.lwo", lwo_encode(o));
    ::testing::internal::CaptureStdout();
    // Goes around load(), which would create a new object. That the first mesh is released when it
    // is replaced is checked by the block count in TearDown.
    EXPECT_EQ(lwo_load(path.c_str(), "", reused), reused);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reused->mesh->face_count, 1);
}

// Indices, surface numbers and limits outside the object: the sound part is read, the
// offending polygons are dropped, and every face indexes valid arrays.
TEST_F(Lwo, UnsoundObjects) {
    LwoObject o = square_object();
    o.surface_names = {"Skin", "Bone"};
    // In order: index 9 with five points, surface 3 with two names, surface 0 where numbers start
    // at 1, and a sound polygon on surface 2. The first three are counted as unsupported and the
    // last becomes the only face, with surface index 1.
    o.polygons = {poly({0, 1, 9}), poly({0, 1, 2}, 3), poly({0, 1, 2}, 0), poly({0, 1, 2}, 2)};
    std::string out;
    MeshObject* obj = load(lwo_encode(o), &out);
    ASSERT_EQ(obj->mesh->face_count, 1);
    EXPECT_EQ(obj->mesh->faces[0].surface, 1);
    EXPECT_NE(out.find("       3 unsupported polygons\n"), std::string::npos);

    // No surface list: no polygon has a surface to refer to.
    LwoObject bare = square_object();
    bare.surface_names.clear();
    bare.polygons = {poly({0, 1, 2})};
    obj = load(lwo_encode(bare), &out);
    EXPECT_EQ(obj->mesh->face_count, 0);
    EXPECT_NE(out.find("[&] No supported polygons, skipping!\n"), std::string::npos);

    // Names past 63 characters are cut, and the SURF of the long name still matches.
    const std::string long_name(100, 'n');
    LwoObject named = square_object();
    named.surface_names = {long_name};
    named.polygons = {poly({0, 1, 2})};
    // The SURF chunk carries the full 100 characters while the stored name has 63, so the match
    // has to allow for the cut. The colour below shows that it did.
    LwoSurface s(long_name);
    s.colr(1, 2, 3);
    named.surfaces = {s};
    obj = load(lwo_encode(named));
    EXPECT_EQ(std::string(obj->mesh->surfaces[0].name), long_name.substr(0, 63));
    EXPECT_EQ(obj->mesh->surfaces[0].colour[1], 2);

    // More than 256 surfaces: the first 256 are kept.
    LwoObject many = square_object();
    many.surface_names.clear();
    for (int i = 0; i < 300; ++i) many.surface_names.push_back("s" + std::to_string(i));
    // Number 256 is index 255, the last surface kept. Number 257 was valid in the file's own list
    // of 300 but points past the kept ones, so its polygon is dropped.
    many.polygons = {poly({0, 1, 2}, 256), poly({0, 1, 2}, 257)};
    obj = load(lwo_encode(many), &out);
    EXPECT_EQ(obj->mesh->surface_count, 256);
    ASSERT_EQ(obj->mesh->face_count, 1);
    EXPECT_EQ(obj->mesh->faces[0].surface, 255);

    // More than 65536 polygons: the first 65536 are kept.
    LwoObject huge = square_object();
    // 65540 polygons are 4 more than are kept, and those 4 appear in the unsupported count.
    huge.polygons.assign(65540, poly({0, 1, 2}));
    obj = load(lwo_encode(huge), &out);
    EXPECT_EQ(obj->mesh->face_count, 65536);
    EXPECT_NE(out.find("    65536 triangular polygons\n"), std::string::npos);
    EXPECT_NE(out.find("       4 unsupported polygons\n"), std::string::npos);
}

TEST_F(Lwo, LengthsPastTheFormOrTheFile) {
    LwoObject o = square_object();
    o.polygons = {poly({0, 1, 2}), poly({1, 2, 3})};
    const std::vector<uint8_t> good = lwo_encode(o);
    // Every prefix loads or fails cleanly; faces always index real vertices.
    for (size_t n = 0; n <= good.size(); ++n) {
        // Runs from the empty file to the complete one, which is why the loop includes
        // good.size(). Each prefix gets a new object, and these live until TearDown, so a leak on
        // any path that fails halfway is caught by the block count.
        MeshObject* obj = load({good.begin(), good.begin() + static_cast<long>(n)});
        if (!obj) continue;
        const Mesh* m = obj->mesh;
        for (int32_t f = 0; f < m->face_count; ++f) {
            EXPECT_LT(m->faces[f].i0, m->vertex_count);
            EXPECT_LT(m->faces[f].i2, m->vertex_count);
            EXPECT_LT(m->faces[f].surface, m->surface_count);
        }
    }
    // A points chunk claiming more than the file holds: the whole vertices present are read.
    std::vector<uint8_t> bytes = good;
    // The length is big-endian at bytes 16 to 19, after the 12-byte form header and the chunk id.
    // The claim becomes 0x7F00003C in place of 60.
    bytes[16] = 0x7F;  // PNTS length high byte
    MeshObject* obj = load(bytes);
    ASSERT_NE(obj, nullptr);
    // The data starts at byte 20, and everything from there to the end of the file is taken as
    // points of 12 bytes, a partial one at the end being left out. The surface and polygon chunks
    // are swallowed that way, hence no faces.
    EXPECT_EQ(obj->mesh->vertex_count, static_cast<int32_t>((good.size() - 20) / 12));
    EXPECT_EQ(obj->mesh->face_count, 0);
    // A FORM length shorter than the file: chunks after the form are not read.
    bytes = good;
    const uint32_t form = 4 + 8 + 60;  // LWOB and the points chunk only
    // The form length is big-endian and counts from byte 8. Its value, 72, fits into the last
    // byte.
    bytes[4] = 0, bytes[5] = 0, bytes[6] = 0, bytes[7] = static_cast<uint8_t>(form);
    obj = load(bytes);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->mesh->vertex_count, 5);
    EXPECT_EQ(obj->mesh->surface_count, 0);
    EXPECT_EQ(obj->mesh->face_count, 0);
}

TEST(LwoWriter, ValidateRules) {
    LwoObject o = square_object();
    o.polygons = {poly({0, 1, 2}), poly({0, 2, 3})};
    // Removes the fifth point, which neither triangle uses; an unused point is itself an error, as
    // the first case shows. The object is then valid, so each failure below comes from its own
    // change.
    o.points.pop_back();
    std::string why;
    EXPECT_TRUE(lwo_validate(o, &why)) << why;
    struct Case {
        const char* name;
        // Takes a lambda without captures, which converts to a plain function pointer. Each one
        // edits the object it is given in place.
        void (*spoil)(LwoObject&);
    };
    const Case cases[] = {
        {"unused point",
         [](LwoObject& x) {
             x.points.push_back({9, 9, 9});
         }},
        {"five vertices",
         [](LwoObject& x) {
             x.polygons[0].indices = {0, 1, 2, 3, 0};
         }},
        {"index", [](LwoObject& x) { x.polygons[0].indices[2] = 7; }},
        {"surface", [](LwoObject& x) { x.polygons[0].surface = 2; }},
        {"degenerate",
         [](LwoObject& x) {
             x.polygons[0].indices = {0, 1, 1};
         }},
        {"detail",
         [](LwoObject& x) {
             x.polygons[0].details = {poly({0, 1, 2})};
         }},
        {"long name", [](LwoObject& x) { x.surface_names[0] = std::string(64, 'a'); }},
        {"SURF name", [](LwoObject& x) { x.surfaces = {LwoSurface("Other")}; }},
        {"not finite", [](LwoObject& x) { x.points[0][1] = NAN; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the changes from adding up, so a rule cannot pass on
        // the strength of an earlier fault.
        LwoObject bad = o;
        c.spoil(bad);
        EXPECT_FALSE(lwo_validate(bad, &why)) << c.name;
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
