// The inits of the net sequence refuse files of sizes the parts would read out of bounds
// (and missing files), each failing alone; the hypervoxel also needs the 3d_net's
// background.
#include <gtest/gtest.h>

#include "tests/parts/net_fixture.h"

namespace {

using namespace net_test;

// Damages or removes one file of a good pack at a time, runs the inits of all four parts and
// checks which of them refuse. Each table row names the file, how to make its bad bytes and the
// part expected to fail; the parameterised test turns it into a pack and compares four results.
// The enumerators double as indices into those results, so their order must stay that of the init
// calls. A last test shows that a failed round does not spoil the next one.
enum Which { kNet, kMagnet, kQuben, kHypervoxel };

struct InitCase {
    // Also becomes the test's name, so two rows must still differ once their punctuation and
    // spaces are replaced.
    const char* name;  // what is wrong
    const char* file;
    // A plain function pointer, so the bytes are encoded when the case runs and not while the
    // table is set up; the lambdas must stay without captures.
    Bytes (*make)();  // null: the file is missing
    Which fails;
    bool hypervoxel_too;  // the hypervoxel depends on the failed net
};

// The background lies under hvoxel/ but is the net's to load, so its rows expect kNet to fail and
// the hypervoxel with it.
const InitCase kCases[] = {
    {"net texture 128 wide", "netnet/envmap.pcx",
     [] { return pcx_encode_rgb(coordinate_picture(128, 256)); }, kNet, true},
    {"net texture 258 wide", "netnet/envmap.pcx",
     [] { return pcx_encode_rgb(coordinate_picture(258, 256)); }, kNet, true},
    {"net texture 255 rows", "netnet/envmap.pcx",
     [] { return pcx_encode_rgb(coordinate_picture(256, 255)); }, kNet, true},
    {"environment raster short", "netnet/env.scx", [] { return scx_constant(128, 127, 128); }, kNet,
     true},
    {"background 318 wide", "hvoxel/bgpic.jpg",
     [] { return jpeg_encode(gradient_picture(318, 240)); }, kNet, true},
    {"background 239 rows", "hvoxel/bgpic.jpg",
     [] { return jpeg_encode(gradient_picture(320, 239)); }, kNet, true},
    {"net texture missing", "netnet/envmap.pcx", nullptr, kNet, true},
    {"rust 254 wide", "magnet/rost.pcx",
     [] { return pcx_encode_rgb(coordinate_picture(254, 256)); }, kMagnet, false},
    {"rust 128 rows", "magnet/rost.pcx",
     [] { return pcx_encode_rgb(coordinate_picture(256, 128)); }, kMagnet, false},
    {"object missing", "magnet/spikey.lwo", nullptr, kMagnet, false},
    {"object not an object", "magnet/spikey.lwo", [] { return scx_constant(4, 4, 0); }, kMagnet,
     false},
    {"cube map 224 rows", "qube/envmap.jpg",
     [] { return jpeg_encode(coordinate_picture(256, 224)); }, kQuben, false},
    {"cube map 288 rows", "qube/envmap.jpg",
     [] { return jpeg_encode(coordinate_picture(256, 288)); }, kQuben, false},
    {"flare missing", "qube/flare2.gif", nullptr, kQuben, false},
    {"blob map 200 rows", "hvoxel/envmap.jpg",
     [] { return jpeg_encode(coordinate_picture(256, 200)); }, kHypervoxel, false},
    {"blob map 320 wide", "hvoxel/envmap.jpg",
     [] { return jpeg_encode(coordinate_picture(320, 256)); }, kHypervoxel, false},
    {"height map 64 x 64", "hvoxel/hdata7.scx", [] { return scx_constant(64, 64, 9); }, kHypervoxel,
     false},
    {"height map 128 x 64", "hvoxel/hdata4.scx", [] { return scx_constant(128, 64, 9); },
     kHypervoxel, false},
    {"height map missing", "hvoxel/hdata4.scx", nullptr, kHypervoxel, false},
};

class InitTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitTest, RejectsOnlyThePartThatReadsTheFile) {
    const InitCase& c = GetParam();
    Files files = good_files();
    if (c.make) {
        files[c.file] = c.make();
    } else {
        files.erase(c.file);
    }
    MountedPack pack(files);
    ASSERT_TRUE(pack.ok());
    Stage stage;
    // A braced list is evaluated from left to right, which keeps the show's order with the net
    // first. Unlike init_all(), it goes on after a failure, so the parts that should be unaffected
    // are tried too.
    const int result[4] = {stage.init_net(), stage.init_magnet(), stage.init_quben(),
                           stage.init_hypervoxel()};
    for (int w = kNet; w <= kHypervoxel; ++w) {
        // For a missing net texture the expected results are 0, 1, 1, 0; for a missing flare they
        // are 1, 1, 0, 1.
        const bool should_fail = w == c.fails || (w == kHypervoxel && c.hypervoxel_too);
        EXPECT_EQ(result[w], should_fail ? 0 : 1) << c.name << ", init " << w;
    }
    // A part whose init failed draws nothing and reports that it has finished.
    if (c.fails == kNet) {
        EXPECT_EQ(net_frame(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, InitTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InitCase>& info) {
                             // GoogleTest takes only letters, digits and underscores here: "height
                             // map 64 x 64" becomes "height_map_64_x_64".
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(InitTest, GoodFilesInitEveryPartAndAgainAfterAFailure) {
    {
        Files files = good_files();
        files.erase("qube/flare2.gif");
        MountedPack pack(files);
        ASSERT_TRUE(pack.ok()) << pack.error();
        Stage stage;
        // init_all() stops at the quben, so the net and the magnet have succeeded by then and are
        // initialised a second time below. The inner scope ends this stage and its pack before the
        // good pack is made.
        EXPECT_FALSE(stage.init_all());
    }
    MountedPack pack(good_files());
    ASSERT_TRUE(pack.ok()) << pack.error();
    Stage stage;
    EXPECT_TRUE(stage.init_all());
}

}  // namespace
