// GIF reader: round trips from our writer (palettes, code sizes, several images,
// interlace), hand-made LZW streams, the diagnostic lines and the error codes.
#include "formats/gif.h"

#include "image_test_util.h"

namespace {

// Runs each byte vector through gif_load as a file on disk, so the tests cover the file path as
// well as the decoder. The tests check three things: the returned pixmap, gif_last_error() for
// refused files, and captured stdout for the diagnostic lines. A test owns the pixmap it gets and
// has to free it before it compares leaked() with 0.
class Gif : public ImageTest {
  protected:
    Pixmap* load(const Bytes& bytes) { return gif_load(dir_.write("t.gif", bytes).c_str()); }
};

// GIF87a header with a 4-entry global palette: 0 black, 1 red, 2 green, 3 blue.
Bytes small_header(int32_t w, int32_t h, const char* version = "87a") {
    // Flag byte 0x81 sets bit 7 (global palette present) and size bits of 1, which means 2 << 1 =
    // 4 entries. The palette therefore has to be exactly 12 bytes, and the blocks start at offset
    // 25.
    Bytes b = {'G',
               'I',
               'F',
               static_cast<uint8_t>(version[0]),
               static_cast<uint8_t>(version[1]),
               static_cast<uint8_t>(version[2]),
               0,
               0,
               0,
               0,
               0x81,
               0,
               0};
    put16(b, 6, static_cast<uint32_t>(w));
    put16(b, 8, static_cast<uint32_t>(h));
    b.insert(b.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    return b;
}

// Image descriptor at (0, 0) without local palette, then min code size 2 and the given
// data sub-blocks (each already with its length byte) and the terminator.
void image_block(Bytes& b, int32_t w, int32_t h, const Bytes& sub_blocks, uint8_t min_size = 2) {
    // The offset is taken after the separator, so the fields count from the descriptor itself:
    // left 0, top 2, width 4, height 6, flags 8. Leaving the flags at zero means no local palette
    // and no interlace.
    b.push_back(0x2C);
    const size_t at = b.size();
    b.insert(b.end(), 9, 0);
    put16(b, at + 4, static_cast<uint32_t>(w));
    put16(b, at + 6, static_cast<uint32_t>(h));
    b.push_back(min_size);
    b.insert(b.end(), sub_blocks.begin(), sub_blocks.end());
    b.push_back(0);
}

// Packs (code, bit count) pairs least significant bit first. With minimum code size 2
// codes are 3 bits until the third code after a clear, then 4 bits.
Bytes pack(const std::vector<std::pair<int, int>>& codes) {
    // Example: clear (4) and end (5) at 3 bits each give 4 | 5 << 3 = 44. That is six bits, so no
    // full byte leaves the loop and the last line writes the single byte 44.
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    for (const auto& [code, size] : codes) {
        bits |= static_cast<uint32_t>(code) << count;
        count += size;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) out.push_back(static_cast<uint8_t>(bits));
    return out;
}

// Red is in the lowest byte and byte 3 is 0xFF, the value these tests expect for pixels coloured
// from the global palette.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlack = 0xFF000000u;

TEST_F(Gif, RoundTripGlobalAndLocalPalettes) {
    // Five entries is not a power of two, so the stored table has to be larger than the palette.
    // With two entries the code size still has to be 2, as a size of 1 is refused.
    for (int entries : {2, 5, 16, 256}) {
        const IndexedImage image = test_indexed(97, 61, entries, static_cast<uint32_t>(entries));
        Pixmap* p = load(gif_encode(image));
        ASSERT_NE(p, nullptr) << entries;
        EXPECT_EQ(p->flags, 0u);
        // Global-palette pixels are expected with 255 here, and the same image with a local
        // palette is expected with 0 below.
        EXPECT_EQ(pixels_of(p), expected_indexed(image, 255)) << entries;
        pixmap_free(p);

        GifOptions local;
        local.local_palette = true;
        p = load(gif_encode(image, local));
        ASSERT_NE(p, nullptr) << entries;
        EXPECT_EQ(pixels_of(p), expected_indexed(image, 0)) << entries;
        pixmap_free(p);
    }
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Gif, LargeNoisyImageCrossesTableClears) {
    // An LZW table holds at most 4096 codes, and 307200 varied pixels need far more than one table
    // can supply.
    const IndexedImage image = test_indexed(640, 480, 256, 7);
    Pixmap* p = load(gif_encode(image));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pixels_of(p), expected_indexed(image, 255));
    pixmap_free(p);
}

TEST_F(Gif, MinimumCodeSizeNineAcceptedTenRejected) {
    const IndexedImage image = test_indexed(40, 30, 256, 3);
    GifOptions nine;
    nine.min_code_size = 9;
    Pixmap* p = load(gif_encode(image, nine));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pixels_of(p), expected_indexed(image, 255));
    pixmap_free(p);

    GifOptions ten;
    ten.min_code_size = 10;
    EXPECT_EQ(load(gif_encode(image, ten)), nullptr);
    EXPECT_EQ(gif_last_error(), GIF_ERROR_LZW);
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Gif, TwoImagesGiveTheFirstAtItsOwnSize) {
    const IndexedImage first = test_indexed(12, 9, 16, 1);
    const IndexedImage second = test_indexed(30, 20, 16, 2);
    for (bool local : {false, true}) {
        GifOptions options;
        options.local_palette = local;
        // The two images differ in size, so a reader that decoded on into the second one would
        // show up in the width and height.
        Pixmap* p = load(gif_encode_images({first, second}, options));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->width, 12);
        EXPECT_EQ(p->height, 9);
        EXPECT_EQ(pixels_of(p), expected_indexed(first, local ? 0 : 255));
        pixmap_free(p);
    }
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Gif, InterlacedRowsStayInStoredOrder) {
    IndexedImage image(3, 10, 16);
    // Only red varies and it equals the index, so a pixel's low byte names the source row it came
    // from.
    for (int i = 0; i < 16; ++i) image.palette[3 * i] = static_cast<uint8_t>(i);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 3; ++x) image.indices[y * 3 + x] = static_cast<uint8_t>(y);
    GifOptions options;
    options.interlace = true;
    Pixmap* p = load(gif_encode(image, options));
    ASSERT_NE(p, nullptr);
    // Interlacing stores rows 0 and 8 first, then 4, then 2 and 6, then the odd rows. The pixmap
    // keeps that order: its row 1 holds source row 8.
    const int stored[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(pixmap_get(p, 1, y), 0xFF000000u | stored[y]) << y;
    pixmap_free(p);
}

TEST_F(Gif, ClearThenEndEndsTheImage) {
    Bytes b = small_header(2, 2);
    image_block(b, 2, 2, {1, pack({{4, 3}, {5, 3}})[0]});
    b.push_back(0x3B);
    Pixmap* p = load(b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pixels_of(p), std::vector<uint32_t>(4, kBlack));  // nothing decoded: index 0
    pixmap_free(p);
}

TEST_F(Gif, FullBufferKeepsReadingToTheEndCodeAcrossSubBlocks) {
    // A 2 x 1 image whose stream holds more pixels than the image, split over two
    // sub-blocks with the end code in the second, then a padding sub-block after it; the
    // comment that follows must still be found.
    const Bytes codes = pack({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {1, 4}, {1, 4}, {5, 4}});
    // The seven codes fill 24 bits. Two bytes go in the first sub-block and one in the second, so
    // the code 3 at bits 9 to 11 is complete early, while the end code at bits 20 to 23 is only
    // reached in the second.
    Bytes sub = {2, codes[0], codes[1], static_cast<uint8_t>(codes.size() - 2)};
    sub.insert(sub.end(), codes.begin() + 2, codes.end());
    sub.insert(sub.end(), {3, 0xAA, 0xBB, 0xCC});
    Bytes b = small_header(2, 1, "89a");
    image_block(b, 2, 1, sub);
    b.insert(b.end(), {0x21, 0xFE, 2, 'o', 'k', 0, 0x3B});
    gif_set_diagnostics(1);
    testing::internal::CaptureStdout();
    Pixmap* p = load(b);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pixels_of(p), (std::vector<uint32_t>{kRed, kGreen}));
    pixmap_free(p);
    EXPECT_NE(out.find("[GIF] printing Comment Extension\nok\n"), std::string::npos) << out;
    // Had the reader stopped once both pixels were filled, the leftover data bytes would have been
    // taken for block types and reported as unknown.
    EXPECT_EQ(out.find("unknown"), std::string::npos) << out;
}

TEST_F(Gif, KwKwKAndGrowingCodes) {
    // 1, then code 6 (not yet in the table: "1 1"), then 7 ("1 1 1"): indices 1 1 1 1 1 1.
    Bytes b = small_header(6, 1);
    // With codes 4 and 5 reserved, 6 is the first free entry. Codes 6 and 7 each arrive one step
    // before their entry exists, so each must be built from the previous string plus its own first
    // index: 1 + 2 + 3 = 6 pixels. The end code takes 4 bits because entry 7 filled the 3-bit
    // range.
    const Bytes codes = pack({{4, 3}, {1, 3}, {6, 3}, {7, 3}, {5, 4}});
    Bytes sub = {static_cast<uint8_t>(codes.size())};
    sub.insert(sub.end(), codes.begin(), codes.end());
    image_block(b, 6, 1, sub);
    b.push_back(0x3B);
    Pixmap* p = load(b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pixels_of(p), std::vector<uint32_t>(6, kRed));
    pixmap_free(p);
}

TEST_F(Gif, DiagnosticLinesHaveTheirExactTexts) {
    IndexedImage image = test_indexed(2, 2, 4, 1);
    GifOptions options;
    options.comment = "hi";
    options.transparent_index = 1;
    Bytes b = gif_encode(image, options);
    // Inserting before the last byte keeps the trailer at the end, so both additions are read
    // after the image.
    b.insert(b.end() - 1, {0x21, 0xFF, 1, 'x', 0, 0x07});  // application extension, stray byte
    gif_set_diagnostics(1);
    testing::internal::CaptureStdout();
    Pixmap* p = load(b);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(p, nullptr);
    // The graphic-control data (transparency) has no effect on the pixels.
    EXPECT_EQ(pixels_of(p), expected_indexed(image, 255));
    pixmap_free(p);
    // The whole output is compared, so an extra, missing or reordered line fails, and the stray
    // byte 7 has to be padded with a space.
    EXPECT_EQ(out,
              "[GIF] signature: 'GIF'\n"
              "[GIF] version: '89a'\n"
              "[GIF] (width,height) = (2,2)\n"
              "[GIF] reading global palette with 4 colors\n"
              "[GIF] printing Comment Extension\n"
              "hi\n"
              "[GIF] skipping Graphical Control Extension\n"
              "[GIF] reading image\n"
              "[GIF] skipping Application / Plain Text Extension\n"
              "[GIF] unknown type (0x 7)\n"
              "[GIF] Finished reading\n");

    GifOptions local;
    local.local_palette = true;
    gif_set_diagnostics(1);
    testing::internal::CaptureStdout();
    p = load(gif_encode(test_indexed(3, 3, 8), local));
    std::fflush(stdout);
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("[GIF] reading local palette with 8 colors\n"),
        std::string::npos);
    pixmap_free(p);
}

TEST_F(Gif, ErrorCodes) {
    EXPECT_EQ(gif_load(dir_.file("none.gif").c_str()), nullptr);
    EXPECT_EQ(gif_last_error(), GIF_ERROR_OPEN);

    EXPECT_EQ(load({'G', 'I', 'X', '8', '9', 'a'}), nullptr);
    EXPECT_EQ(gif_last_error(), GIF_ERROR_SIGNATURE);

    Bytes no_image = small_header(2, 2);
    no_image.push_back(0x3B);
    EXPECT_EQ(load(no_image), nullptr);
    EXPECT_EQ(gif_last_error(), GIF_ERROR_NO_IMAGE);

    Bytes no_palette = small_header(2, 1);
    no_palette.resize(13);
    no_palette[10] = 0;  // no global palette, and the image has none either
    image_block(no_palette, 2, 1, {1, pack({{4, 3}, {5, 3}})[0]});
    no_palette.push_back(0x3B);
    EXPECT_EQ(load(no_palette), nullptr);
    EXPECT_EQ(gif_last_error(), GIF_ERROR_NO_PALETTE);

    Bytes bad_size = small_header(2, 1);
    image_block(bad_size, 2, 1, {1, 0}, 1);
    EXPECT_EQ(load(bad_size), nullptr);
    EXPECT_EQ(gif_last_error(), GIF_ERROR_LZW);

    image_set_pixel_limit(1000);
    EXPECT_EQ(load(gif_encode(test_indexed(40, 30, 4))), nullptr);
    EXPECT_EQ(gif_last_error(), GIF_ERROR_MEMORY);
    image_set_pixel_limit(0x3FFFFFFF);
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Gif, DamagedStreamsEndWithoutHanging) {
    // Codes far beyond the table, a chain through stale entries, and data that stops
    // without an end code or terminator.
    Bytes b = small_header(8, 8);
    // The first three bits are 7, a code used before any clear and beyond the first free entry, 6.
    image_block(b, 8, 8, {6, 0xFF, 0xFF, 0xFF, 0x7F, 0x12, 0xF0});
    // Drops the terminator that image_block appended, so the file ends right after the sub-block.
    // A pixmap of the declared size is still expected, but its pixel values are left open.
    b.resize(b.size() - 1);
    Pixmap* p = load(b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 8);
    pixmap_free(p);
    EXPECT_EQ(leaked(), 0);
}

// The report of the last load: what the reader passed over in the first image. Each file
// is a worked example; with minimum code size 2 the clear code is 4, the end code 5 and the
// first free entry 6, so 6 is defined only as the code right after a string (its own
// first index repeated), and 7 not yet.
TEST_F(Gif, ReportSaysWhatTheFirstImageHeld) {
    auto file = [](int32_t w, const std::vector<std::pair<int, int>>& codes, uint8_t min_size = 2) {
        Bytes b = small_header(w, 1);
        const Bytes data = pack(codes);
        Bytes sub = {static_cast<uint8_t>(data.size())};
        sub.insert(sub.end(), data.begin(), data.end());
        image_block(b, w, 1, sub, min_size);
        b.push_back(0x3B);
        return b;
    };
    const Bytes kwkwk = file(6, {{4, 3}, {1, 3}, {6, 3}, {7, 3}, {5, 4}});
    Bytes interlaced = kwkwk;
    interlaced[13 + 12 + 9] = 0x40;  // header, palette, then the descriptor's flags
    Bytes stray_label = small_header(6, 1), stray_block = stray_label;
    stray_label.insert(stray_label.end(), {0x21, 0x99});
    stray_label.insert(stray_label.end(), kwkwk.begin() + 25, kwkwk.end());
    stray_block.push_back(0x07);
    stray_block.insert(stray_block.end(), kwkwk.begin() + 25, kwkwk.end());
    // The sub-block's second byte, the terminator and the trailer gone: the codes 4 and 1
    // remain whole.
    const Bytes cut(kwkwk.begin(), kwkwk.end() - 3);
    struct Case {
        const char* what;
        Bytes file;
        uint32_t expected, decoded;
        int32_t bad_code, largest, stray_label, stray_block, cut_short, interlaced;
    };
    const Case cases[] = {
        {"defined codes", kwkwk, 6, 6, -1, 1, -1, -1, 0, 0},
        {"clear, then end", file(2, {{4, 3}, {5, 3}}), 2, 0, -1, -1, -1, -1, 0, 0},
        // 7 two past the last entry: taken as the previous string again (1, 1).
        {"code past the next free entry", file(2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}), 2, 2, 7, 1, -1,
         -1, 0, 0},
        // Right after a clear only the 4 indices are defined: 6 is read as index 0.
        {"undefined code after a clear", file(2, {{4, 3}, {6, 3}, {1, 3}, {5, 4}}), 2, 2, 6, 1, -1,
         -1, 0, 0},
        // No clear: the first code names no string yet (read as index 0 twice, one kept).
        {"undefined first code", file(1, {{6, 3}, {5, 3}}), 1, 1, 6, 0, -1, -1, 0, 0},
        // Minimum code size 3 over the 4-entry palette: index 6 is past it.
        {"index past the palette", file(1, {{8, 4}, {6, 4}, {9, 4}}, 3), 1, 1, -1, 6, -1, -1, 0, 0},
        {"interlace flag", interlaced, 6, 6, -1, 1, -1, -1, 0, 1},
        {"extension label not skipped", stray_label, 6, 6, -1, 1, 0x99, -1, 0, 0},
        {"byte that starts no block", stray_block, 6, 6, -1, 1, -1, 0x07, 0, 0},
        {"file cut inside the data", cut, 6, 1, -1, 1, -1, -1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pixmap_free(load(c.file));
        const GifLoadReport& r = *gif_last_report();
        EXPECT_STREQ(r.version, "87a");
        EXPECT_EQ(r.width, static_cast<int32_t>(c.expected));
        EXPECT_EQ(r.height, 1);
        EXPECT_EQ(r.colours, 4);
        EXPECT_EQ(r.expected, c.expected);
        EXPECT_EQ(r.decoded, c.decoded);
        EXPECT_EQ(r.bad_code, c.bad_code);
        EXPECT_EQ(r.largest_index, c.largest);
        EXPECT_EQ(r.stray_label, c.stray_label);
        EXPECT_EQ(r.stray_block, c.stray_block);
        EXPECT_EQ(r.cut_short, c.cut_short);
        EXPECT_EQ(r.interlaced, c.interlaced);
    }
    // A file that is no GIF resets the report: no version, no image.
    pixmap_free(load(Bytes{'J', 'I', 'F', '8', '7', 'a'}));
    EXPECT_STREQ(gif_last_report()->version, "");
    EXPECT_EQ(gif_last_report()->width, -1);
    EXPECT_EQ(gif_last_report()->decoded, 0u);
}

}  // namespace
