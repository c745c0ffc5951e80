// TGA reader: depths, the four origins, ID and colour-map skipping, error codes.
#include "formats/tga.h"

#include "image_test_util.h"

namespace {

// Drives tga_load with files built by tga_encode or assembled byte by byte, and compares the
// resulting pixels with expected values. A pixel is a 32-bit value with the stored blue in bits 16
// to 23, green in bits 8 to 15 and red in the low byte. Besides the picture, a load leaves behind
// an error code and a report that describe the latest load only, so the tests read them before
// loading again. Pictures are released with pixmap_free, and some tests finish by checking that
// nothing leaked.
class Tga : public ImageTest {
  protected:
    // Reuses one file name, so each call replaces the previous test file. The temporary path
    // string lives until the full expression ends, which keeps its c_str() valid during the load.
    Pixmap* load(const Bytes& bytes) { return tga_load(dir_.write("t.tga", bytes).c_str()); }
};

TEST_F(Tga, Depths24And32InEveryOrigin) {
    const RgbaImage image = test_picture(13, 7, 5);
    for (int depth : {24, 32}) {
        for (int origin = 0; origin < 4; ++origin) {
            TgaOptions options;
            options.depth = depth;
            options.origin = origin;
            Pixmap* p = load(tga_encode(image, options));
            ASSERT_NE(p, nullptr) << depth << " " << origin;
            EXPECT_EQ(p->flags, static_cast<uint32_t>(PIXMAP_CLEAR));
            const std::vector<uint32_t> want =
                depth == 32 ? expected_rgba(image) : expected_rgb(image, 0);
            EXPECT_EQ(pixels_of(p), want) << depth << " " << origin;
            pixmap_free(p);
        }
    }
    EXPECT_EQ(tga_last_error(), TGA_ERROR_NONE);
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Tga, BottomUpFileBytesLandReversed) {
    // 1 x 2, stored bottom row first, file bytes B, G, R.
    Bytes b(18, 0);
    b[2] = 2;
    b[12] = 1;
    b[14] = 2;
    b[16] = 24;
    b.insert(b.end(), {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C});
    Pixmap* p = load(b);
    ASSERT_NE(p, nullptr);
    // The row stored second comes out first. Its bytes 0A, 0B, 0C (blue, green, red) become
    // 0x0A0B0C, so blue lands in the highest of the three bytes.
    EXPECT_EQ(pixels_of(p), (std::vector<uint32_t>{0x0A0B0Cu, 0x010203u}));
    pixmap_free(p);

    // Descriptor 0x28 (top left, 8 alpha bits), 32 bits: as stored, fourth byte kept.
    Bytes c(18, 0);
    c[2] = 2;
    c[12] = 2;
    c[14] = 1;
    c[16] = 32;
    c[17] = 0x28;
    c.insert(c.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    p = load(c);
    ASSERT_NE(p, nullptr);
    // Bytes 1, 2, 3, 4 become 0x04010203: the fourth goes to the top byte and the first three keep
    // the same places as in a 24-bit file.
    EXPECT_EQ(pixels_of(p), (std::vector<uint32_t>{0x04010203u, 0x08050607u}));
    pixmap_free(p);
}

TEST_F(Tga, SixteenBitFieldsAreUnscaledWithByteThreeZero) {
    RgbaImage image(2, 1);
    image.set(0, 0, 255, 255, 255, 255);  // 0x7FFF
    image.set(1, 0, 8, 16, 255, 255);     // fields 1, 2, 31
    TgaOptions options;
    options.depth = 16;
    const Bytes b = tga_encode(image, options);
    EXPECT_EQ(b[18] | (b[19] << 8), 0x7FFF);
    Pixmap* p = load(b);
    ASSERT_NE(p, nullptr);
    // Each 5-bit field is stored as it is, not stretched to 0..255. For the second pixel red 8 / 8
    // = 1, green 16 / 8 = 2 and blue 255 / 8 = 31, giving 0x1F0201. The top byte is 0 although the
    // source alpha was 255.
    EXPECT_EQ(pixels_of(p), (std::vector<uint32_t>{0x1F1F1Fu, 0x1F0201u}));
    pixmap_free(p);
}

TEST_F(Tga, SingleRowColumnLongIdAndColourMap) {
    for (auto [w, h] : {std::pair{1, 5}, std::pair{6, 1}}) {
        const RgbaImage image = test_picture(w, h, 9);
        for (int origin = 0; origin < 4; ++origin) {
            TgaOptions options;
            options.origin = origin;
            // The ID length is a single byte, so 255 is the longest possible; the pixels then
            // start at 18 + 255 = 273.
            options.id = std::string(255, 'I');
            Pixmap* p = load(tga_encode(image, options));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(pixels_of(p), expected_rgb(image, 0)) << w << "x" << h << " " << origin;
            pixmap_free(p);
        }
    }
    // A colour map in a true-colour file is skipped (3 entries of 24 bits here).
    const RgbaImage image = test_picture(3, 2, 4);
    Bytes b = tga_encode(image);
    b[1] = 1;
    put16(b, 5, 3);
    b[7] = 24;
    // The map takes 3 x 3 = 9 bytes between header and pixels. The 0xEE filler would show up in
    // the picture if the reader did not step over it.
    b.insert(b.begin() + 18, 9, 0xEE);
    Pixmap* p = load(b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pixels_of(p), expected_rgb(image, 0));
    pixmap_free(p);
}

TEST_F(Tga, ShortFileStillGivesThePicture) {
    Bytes b = tga_encode(test_picture(10, 10, 2));
    // 50 pixels are 5 full rows of 10, which fill rows 9 up to 5 and leave rows 0 to 4 without
    // data.
    b.resize(18 + 3 * 50);  // half the pixels
    Pixmap* p = load(b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 10);
    // Stored bottom-up: the missing rows are the top ones, read as zeros.
    EXPECT_EQ(pixmap_get(p, 3, 0), 0u);
    pixmap_free(p);
}

TEST_F(Tga, ErrorCodes) {
    EXPECT_EQ(tga_load(dir_.file("none.tga").c_str()), nullptr);
    EXPECT_EQ(tga_last_error(), TGA_ERROR_OPEN);
    struct Case {
        const char* name;
        int type, depth;
    };
    const Case cases[] = {{"colour-mapped", 1, 8}, {"run-length", 10, 24}, {"grey", 3, 8},
                          {"depth 8", 2, 8},       {"depth 15", 2, 15},    {"depth 0", 2, 0}};
    for (const Case& c : cases) {
        Bytes b = tga_encode(test_picture(4, 4));
        b[2] = static_cast<uint8_t>(c.type);
        b[16] = static_cast<uint8_t>(c.depth);
        EXPECT_EQ(load(b), nullptr) << c.name;
        EXPECT_EQ(tga_last_error(), TGA_ERROR_TYPE) << c.name;
    }
    EXPECT_EQ(load(Bytes{0, 0}), nullptr);  // short header: zeros, type 0
    EXPECT_EQ(tga_last_error(), TGA_ERROR_TYPE);

    Bytes zero = tga_encode(test_picture(4, 4));
    // Bytes 12 and 13 hold the width. An empty picture is reported as a memory error, the same
    // code as one over the pixel limit.
    put16(zero, 12, 0);
    EXPECT_EQ(load(zero), nullptr);
    EXPECT_EQ(tga_last_error(), TGA_ERROR_MEMORY);
    // 4 x 4 = 16 pixels, one more than allowed.
    image_set_pixel_limit(15);
    EXPECT_EQ(load(tga_encode(test_picture(4, 4))), nullptr);
    EXPECT_EQ(tga_last_error(), TGA_ERROR_MEMORY);
    // The limit outlives a single load, so it has to go back up before the 16-pixel load below can
    // succeed.
    image_set_pixel_limit(0x3FFFFFFF);
    // Reset at every load.
    Pixmap* p = load(tga_encode(test_picture(4, 4)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tga_last_error(), TGA_ERROR_NONE);
    pixmap_free(p);
    EXPECT_EQ(leaked(), 0);
}

// The report of the last load gives the header fields the reader acts on without refusing
// the file, and whether the pixels were all there.
TEST_F(Tga, ReportGivesTheHeaderAndAShortFile) {
    const RgbaImage image = test_picture(5, 3, 2);
    TgaOptions options;
    options.depth = 32;
    options.origin = 3;
    options.id = "id";
    Bytes mapped = tga_encode(image);
    mapped[1] = 1;  // a colour map of 0 entries: nothing to skip
    Bytes cut = tga_encode(image);
    cut.pop_back();  // the last pixel's last byte
    struct Case {
        const char* what;
        Bytes file;
        int32_t colour_map_type, depth, origin, cut_short;
    };
    const Case cases[] = {
        {"writer's defaults", tga_encode(image), 0, 24, 0, 0},
        {"32 bits from the top right, with an ID", tga_encode(image, options), 0, 32, 3, 0},
        {"colour map type 1", mapped, 1, 24, 0, 0},
        {"file one byte short", cut, 0, 24, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pixmap_free(load(c.file));
        // The report is read after the picture has been freed, so it must not depend on the
        // picture's storage.
        const TgaLoadReport& r = *tga_last_report();
        EXPECT_EQ(r.width, 5);
        EXPECT_EQ(r.height, 3);
        EXPECT_EQ(r.colour_map_type, c.colour_map_type);
        EXPECT_EQ(r.depth, c.depth);
        EXPECT_EQ(r.origin, c.origin);
        EXPECT_EQ(r.cut_short, c.cut_short);
    }
}

}  // namespace
