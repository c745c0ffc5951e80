// SCX raster reader and the headerless read.
#include "formats/scx.h"

#include "image_test_util.h"

namespace {

// Checks the SCX reader against files made by scx_encode: scx_load must take only the size from
// the 778-byte header and the pixels after it, while scx_read_raw copies pixel bytes into the
// caller's buffer without building an image. Both are also run on short and absent files. The
// tests end by asserting that leaked() is 0, so loaded images have to go through scx_free first.
class Scx : public ImageTest {};

TEST_F(Scx, LoadsSizeAndPixelsAndIgnoresTheRestOfTheHeader) {
    GreyImage image(128, 128);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    Bytes b = scx_encode(image);
    ASSERT_EQ(b.size(), 778u + 16384u);
    for (size_t i : {0, 1, 2, 3}) b[i] = 0xEE;
    // Bytes 4 to 7 keep their encoded values because the size is read from them; the rest of the
    // header is now junk.
    for (size_t i = 8; i < 778; ++i) b[i] = static_cast<uint8_t>(i);
    const std::string path = dir_.write("t.scx", b);

    ScxImage* s = scx_load(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 128);
    EXPECT_EQ(s->height, 128);
    EXPECT_EQ(Bytes(s->pixels, s->pixels + 16384), image.pixels);

    Bytes raw(16384 + 10, 0);
    EXPECT_EQ(scx_read_raw(path.c_str(), raw.data(), 16384 + 10), 16384);
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 16384, s->pixels));
    scx_free(s);
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Scx, ShortFilesMissingFilesAndLimits) {
    GreyImage image(10, 10);
    for (auto& v : image.pixels) v = 9;
    Bytes b = scx_encode(image);
    b.resize(778 + 50);
    ScxImage* s = scx_load(dir_.write("short.scx", b).c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixels[49], 9);
    EXPECT_EQ(s->pixels[50], 0);  // missing pixels stay 0
    scx_free(s);

    EXPECT_EQ(scx_load(dir_.file("none.scx").c_str()), nullptr);
    uint8_t buffer[4];
    EXPECT_EQ(scx_read_raw(dir_.file("none.scx").c_str(), buffer, 4), SCX_ERROR_OPEN);
    EXPECT_EQ(scx_read_raw(dir_.write("tiny.scx", Bytes(100, 1)).c_str(), buffer, 4), 0);

    // The image has 10 x 10 = 100 pixels, one over this limit, so the load is refused.
    image_set_pixel_limit(99);
    EXPECT_EQ(scx_load(dir_.write("big.scx", scx_encode(image)).c_str()), nullptr);
    image_set_pixel_limit(0x3FFFFFFF);
    EXPECT_EQ(leaked(), 0);
}

}  // namespace
