// Every prefix of a good file of each reader either fails cleanly or gives a picture of
// the size in its header, and leaves nothing allocated or open.
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/scx.h"
#include "formats/tga.h"
#include "image_test_util.h"

namespace {

// Cuts a small valid file at every possible length and loads each piece. The readers that return a
// Pixmap share one parameterised test: a SweepCase supplies the function that builds the file, the
// loader to run and the size a successful load must report. SCX has its own image type, so a
// separate fixture sweeps it, with the stricter rule that every prefix must load. Both sweeps free
// what they get and check for leaks after each prefix, so a failure points at one exact length.
struct SweepCase {
    const char* name;
    Bytes (*make)();
    Pixmap* (*load)(const char*);
    int32_t width, height;
};

Bytes pcx8() {
    return pcx_encode_indexed(test_indexed(9, 5, 256));
}
Bytes pcx24() {
    return pcx_encode_rgb(test_picture(9, 5));
}
Bytes gif_global() {
    GifOptions o;
    o.comment = "sweep";
    o.transparent_index = 2;
    // The second image is only 3 x 3, yet the expected size for this case is 11 x 6.
    return gif_encode_images({test_indexed(11, 6, 16), test_indexed(3, 3, 16)}, o);
}
Bytes gif_local() {
    GifOptions o;
    o.local_palette = true;
    o.interlace = true;
    return gif_encode(test_indexed(11, 6, 64), o);
}
Bytes tga16() {
    TgaOptions o;
    o.depth = 16;
    o.id = "id";
    return tga_encode(test_picture(7, 5), o);
}
Bytes tga32() {
    TgaOptions o;
    o.depth = 32;
    o.origin = 3;
    return tga_encode(test_picture(7, 5), o);
}
Bytes jpeg_baseline() {
    return jpeg_encode(test_picture(16, 16), {80, false, false, false});
}
Bytes jpeg_progressive() {
    return jpeg_encode(test_picture(16, 16), {80, true, false, false});
}

class Truncation : public ImageTest, public testing::WithParamInterface<SweepCase> {};

TEST_P(Truncation, EveryPrefixFailsCleanlyOrGivesTheHeaderSize) {
    const SweepCase& c = GetParam();
    const Bytes full = c.make();
    const std::string path = dir_.file("sweep");
    int succeeded = 0;
    testing::internal::CaptureStderr();  // the JPEG library warns once per cut file
    // The bound is inclusive: n = 0 tries an empty file and n = full.size() the uncut one.
    for (size_t n = 0; n <= full.size(); ++n) {
        dir_.write("sweep", Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(n)));
        Pixmap* p = c.load(path.c_str());
        if (p != nullptr) {
            ++succeeded;
            EXPECT_EQ(p->width, c.width) << c.name << " prefix " << n;
            EXPECT_EQ(p->height, c.height) << c.name << " prefix " << n;
            pixmap_free(p);
        }
        // Checked inside the loop and fatal, so the sweep stops at the first prefix that leaks
        // instead of repeating the failure for all longer ones.
        ASSERT_EQ(leaked(), 0) << c.name << " prefix " << n;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GE(succeeded, 1) << c.name;  // at least the whole file
}

// The sizes here must match the pictures built by the make functions above. The name also becomes
// the test's suffix, so it has to be unique and free of spaces and punctuation that GoogleTest
// rejects.
INSTANTIATE_TEST_SUITE_P(
    Readers, Truncation,
    testing::Values(SweepCase{"pcx8", pcx8, pcx_load, 9, 5},
                    SweepCase{"pcx24", pcx24, pcx_load, 9, 5},
                    SweepCase{"gif_global", gif_global, gif_load, 11, 6},
                    SweepCase{"gif_local", gif_local, gif_load, 11, 6},
                    SweepCase{"tga16", tga16, tga_load, 7, 5},
                    SweepCase{"tga32", tga32, tga_load, 7, 5},
                    SweepCase{"jpeg_baseline", jpeg_baseline, jpeg_load, 16, 16},
                    SweepCase{"jpeg_progressive", jpeg_progressive, jpeg_load, 16, 16}),
    [](const testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

class ScxTruncation : public ImageTest {};

TEST_F(ScxTruncation, EveryPrefixLoadsOrFailsCleanly) {
    GreyImage image(6, 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i + 1);
    const Bytes full = scx_encode(image);
    for (size_t n = 0; n <= full.size(); ++n) {
        const std::string path =
            dir_.write("s.scx", Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(n)));
        ScxImage* s = scx_load(path.c_str());
        ASSERT_NE(s, nullptr);
        // The size ends at byte 7, so it can be checked only from 8 bytes on; shorter prefixes,
        // even the empty file, must still return an image.
        if (n >= 8) {
            EXPECT_EQ(s->width, 6);
            EXPECT_EQ(s->height, 4);
        }
        scx_free(s);
        ASSERT_EQ(leaked(), 0) << n;
    }
}

}  // namespace
