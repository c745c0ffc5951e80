// The engine's readers on the path the show uses: every file inside the pack, opened as
// "data/..." through the pack device, the mesh with CR LF line ends kept by that device.
#include "tests/support/pack.h"

#include "tests/scene/mirror/mirror_fixtures.h"

namespace {

using mirror_test::asc_bytes;
using mirror_test::ImagePtr;
using mirror_test::ObjectPtr;
using mirror_test::rgb_picture;
using mirror_test::SystemPtr;

// The pack names have no "data/" prefix while the readers ask for "data/...", so the device has to
// map one onto the other.
TEST(PackReadTest, MeshShadeTableAndPicturesLoadFromThePack) {
    AscOutMesh mesh;
    mesh.name = "Mirror01";
    mesh.mapped = true;
    mesh.crlf = true;
    mesh.vertices = {{-160, 0, 120, 0.01, 0.01},
                     {160, 0, 120, 0.99, 0.01},
                     {160, 0, -120, 0.99, 0.99},
                     {-160, 0, -120, 0.01, 0.99}};
    mesh.faces = {{0, 3, 2}, {0, 2, 1}};
    std::vector<uint8_t> shades(65536, 7);
    // x stops at 7 and y at 5, so the products reach at most 210 and 200 and do not spill into the
    // next channel.
    const RgbaImage gold = rgb_picture(8, 6, [](int32_t x, int32_t y) -> uint32_t {
        return static_cast<uint32_t>(x * 30) | static_cast<uint32_t>(y * 40) << 8 | 0xC8u << 16;
    });
    // Declared outside the block because the pack object is destroyed at its end; the checks then
    // read loaded records that have to outlive it.
    ObjectPtr object;
    ImagePtr picture;
    SystemPtr system;
    bool missing = false;
    {
        twk_test::MountedPack pack({{"tessel/mirror.asc", asc_bytes(mesh)},
                                    {"tessel/phong.bin", shades},
                                    {"tessel/128x128/gold.pcx", pcx_encode_rgb(gold)}});
        ASSERT_TRUE(pack.ok()) << pack.error();
        object.reset(asc_load("data/tessel/mirror.asc", "data/tessel/phong.bin", 'k'));
        picture.reset(pcx_rgb_load("data/tessel/128x128/gold.pcx"));
        system.reset(particle_create(PARTICLE_DRIZZLE, 300, {0, 0, 0},
                                     "data/tessel/128x128/gold.pcx", 20, 100));
        missing = pcx_rgb_load("data/tessel/128x128/none.pcx") == nullptr;
    }

    ASSERT_TRUE(object) << asc_error_text();
    EXPECT_STREQ(object->name, "Mirror01");
    EXPECT_EQ(object->face_count, 2);
    EXPECT_FLOAT_EQ(object->vertices[2].u, 0.99f);
    // The third coordinate written to the file, -120 for vertex 2, comes back as the engine's y.
    EXPECT_DOUBLE_EQ(object->vertices[2].position.y, -120.0);
    // With 7 in the whole table the result is -107 whichever entries are read, so this checks the
    // sum and offset, not the indexing.
    EXPECT_EQ(object->shade[100], 3 * 7 - 128);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels[5 * 8 + 7], 210u | 200u << 8 | 200u << 16);
    ASSERT_TRUE(system) << particle_error_text();
    // The last of 20 shades scales by 19 / 19 and so equals the picture.
    EXPECT_EQ(system->shades[19]->pixels[5 * 8 + 7], picture->pixels[5 * 8 + 7]);
    EXPECT_TRUE(missing);
}

}  // namespace
