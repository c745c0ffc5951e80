// PCX reader: round trips from our writer, the run and pad rules of odd widths, and the
// error codes.
#include "formats/pcx.h"

#include "image_test_util.h"

namespace {

class Pcx : public ImageTest {
  protected:
    Pixmap* load(const Bytes& bytes) { return pcx_load(dir_.write("t.pcx", bytes).c_str()); }
};

// A 128-byte header with the given size and planes; the rest of the fields as a writer
// would set them.
Bytes header(int32_t width, int32_t height, int planes) {
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    put16(h, 8, static_cast<uint32_t>(width - 1));
    put16(h, 10, static_cast<uint32_t>(height - 1));
    h[65] = static_cast<uint8_t>(planes);
    put16(h, 66, static_cast<uint32_t>((width + 1) & ~1));
    return h;
}

// Appends marker and a 256-entry grey palette (entry i = (i, i, i)).
void grey_palette(Bytes& b, uint8_t marker = 0x0C) {
    b.push_back(marker);
    for (int i = 0; i < 256; ++i) b.insert(b.end(), 3, static_cast<uint8_t>(i));
}

uint32_t grey(uint32_t i) {
    return i * 0x010101u;
}

TEST_F(Pcx, IndexedRoundTripEvenAndOddWidths) {
    for (int32_t w : {1, 2, 7, 64, 319}) {
        const IndexedImage image = test_indexed(w, 5, 256, static_cast<uint32_t>(w));
        Pixmap* p = load(pcx_encode_indexed(image));
        ASSERT_NE(p, nullptr) << w;
        EXPECT_EQ(p->flags, 0u);
        EXPECT_EQ(p->width, w);
        EXPECT_EQ(p->height, 5);
        EXPECT_EQ(pixels_of(p), expected_indexed(image, 0)) << w;
        pixmap_free(p);
    }
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Pcx, RgbRoundTripEvenAndOddWidths) {
    for (int32_t w : {1, 3, 8, 101, 320}) {
        const RgbaImage image = test_picture(w, 4, static_cast<uint32_t>(w));
        Pixmap* p = load(pcx_encode_rgb(image));
        ASSERT_NE(p, nullptr) << w;
        EXPECT_EQ(pixels_of(p), expected_rgb(image, 0)) << w;
        pixmap_free(p);
    }
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Pcx, OffsetsIgnoredAndLiteralC0IsOnePixel) {
    Bytes b = header(4, 1, 1);
    put16(b, 4, 100);  // Xmin
    put16(b, 6, 50);   // Ymin
    put16(b, 8, 3);    // Xmax: width 4 all the same
    b.insert(b.end(), {0xC0, 0x05, 0xC1, 0xC0, 0x07});
    grey_palette(b, 0x99);  // the marker may hold any value
    Pixmap* p = load(b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 4);
    EXPECT_EQ(p->height, 1);
    EXPECT_EQ(pixels_of(p), (std::vector<uint32_t>{grey(192), grey(5), grey(192), grey(7)}));
    pixmap_free(p);
}

TEST_F(Pcx, OddWidthPalettisedPadRules) {
    // Width 3, three lines:
    //  1: a run of 5 over the line: fills 3 pixels, the pad belongs to the run, the rest
    //     is dropped (the next line starts fresh);
    //  2: ends exactly, then one pad byte;
    //  3: ends exactly, then a pad written as a run of one (0xC1, value): two bytes.
    Bytes b = header(3, 3, 1);
    b.insert(b.end(), {0xC5, 0x09});
    b.insert(b.end(), {0x01, 0x02, 0x03, 0x00});
    b.insert(b.end(), {0x04, 0xC2, 0x06, 0xC1, 0xEE});
    grey_palette(b);
    Pixmap* p = load(b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pixels_of(p), (std::vector<uint32_t>{grey(9), grey(9), grey(9), grey(1), grey(2),
                                                   grey(3), grey(4), grey(6), grey(6)}));
    pixmap_free(p);
}

TEST_F(Pcx, OddWidthRgbRunCarriesIntoTheNextPlaneLessThePad) {
    // Width 3, one row: a run of 6 fills the red line (3), covers the pad (1) and carries
    // 2 into green; green then reads one literal and its pad; blue is literal plus pad.
    Bytes b = header(3, 1, 3);
    b.insert(b.end(), {0xC6, 0x50, 0x60, 0x00, 0x11, 0x22, 0x33, 0x00});
    Pixmap* p = load(b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pixels_of(p), (std::vector<uint32_t>{0x115050u, 0x225050u, 0x336050u}));
    pixmap_free(p);

    // A run never carries into the next row.
    Bytes two = header(2, 2, 3);
    two.insert(two.end(), {0x01, 0x02, 0x03, 0x04, 0xC4, 0x05});  // blue run of 4 on row 0
    two.insert(two.end(), {0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B});
    p = load(two);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pixels_of(p), (std::vector<uint32_t>{0x050301u, 0x050402u, 0x0A0806u, 0x0B0907u}));
    pixmap_free(p);
}

TEST_F(Pcx, ErrorCodes) {
    EXPECT_EQ(pcx_load(dir_.file("missing.pcx").c_str()), nullptr);
    EXPECT_EQ(pcx_last_error(), PCX_ERROR_OPEN);

    struct Case {
        const char* name;
        Bytes bytes;
        int code;
    };
    Bytes bad_maker = header(2, 2, 1);
    bad_maker[0] = 11;
    Bytes bad_version = header(2, 2, 1);
    bad_version[1] = 3;
    Bytes bad_planes = header(2, 2, 4);
    Bytes short_palette = header(2, 1, 1);
    short_palette.insert(short_palette.end(), {0x01, 0x02, 0x0C});
    short_palette.insert(short_palette.end(), 767, 0x10);  // one byte short of 256 entries
    Bytes huge = header(65536, 65536, 3);
    const Case cases[] = {{"short header", Bytes(127, 10), PCX_ERROR_SHORT},
                          {"manufacturer", bad_maker, PCX_ERROR_MANUFACTURER},
                          {"version", bad_version, PCX_ERROR_VERSION},
                          {"planes", bad_planes, PCX_ERROR_VERSION},
                          {"truncated palette", short_palette, PCX_ERROR_SHORT},
                          {"size overflows", huge, PCX_ERROR_MEMORY}};
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.bytes), nullptr) << c.name;
        EXPECT_EQ(pcx_last_error(), c.code) << c.name;
    }
    EXPECT_EQ(leaked(), 0);

    // Over the pixel limit: out of memory. A good load does not reset the code.
    image_set_pixel_limit(100);
    EXPECT_EQ(load(pcx_encode_rgb(test_picture(11, 10))), nullptr);
    EXPECT_EQ(pcx_last_error(), PCX_ERROR_MEMORY);
    image_set_pixel_limit(0xFFFFFFFFu);
    EXPECT_EQ(image_pixel_limit(), 0x3FFFFFFFu);
    Pixmap* p = load(pcx_encode_rgb(test_picture(11, 10)));
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(pcx_last_error(), PCX_ERROR_MEMORY);
    pixmap_free(p);
}

TEST_F(Pcx, WriterEscapesHighValuesAndNeverCrossesLines) {
    IndexedImage image(3, 2, 256);
    image.indices = {0xC0, 0xC0, 0xC0, 0xFF, 0x01, 0x01};
    const Bytes b = pcx_encode_indexed(image);
    // Row 0: run of 3 of 0xC0 (and a separate pad 0); row 1: 0xFF escaped, run of two 1s,
    // pad.
    const Bytes body(b.begin() + 128, b.end() - 769);
    EXPECT_EQ(body, (Bytes{0xC3, 0xC0, 0x00, 0xC1, 0xFF, 0xC2, 0x01, 0x00}));
    EXPECT_EQ(b[66] | (b[67] << 8), 4);  // bytes per line even
    EXPECT_EQ(b[b.size() - 769], 0x0C);
    EXPECT_THROW(pcx_encode_indexed(IndexedImage(0, 2, 4)), std::invalid_argument);
}

// The report of the last load: where the run-length data met what the reader reads its own
// way. Each file is a worked example of one finding.
TEST_F(Pcx, ReportSaysWhatTheDataHeld) {
    auto indexed = [](int32_t w, int32_t h, const Bytes& data, int marker) {
        Bytes b = header(w, h, 1);
        b.insert(b.end(), data.begin(), data.end());
        if (marker >= 0) grey_palette(b, static_cast<uint8_t>(marker));
        return b;
    };
    auto rgb = [](int32_t w, int32_t h, const Bytes& data) {
        Bytes b = header(w, h, 3);
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    Bytes other_maker = pcx_encode_indexed(test_indexed(4, 2, 16, 3));
    other_maker[0] = 11;
    struct Case {
        const char* what;
        Bytes file;
        int32_t planes, rows_missing, c0_row, crossing_row, marker;
    };
    const Case cases[] = {
        {"writer's file", pcx_encode_indexed(test_indexed(4, 2, 16, 3)), 1, 0, -1, -1, 0x0C},
        // Row 0 a run of 4; row 1 the literal 0xC0 and three more pixels.
        {"0xC0 as a code", indexed(4, 2, {0xC4, 7, 0xC0, 1, 2, 3}, 0x0A), 1, 0, 1, -1, 0x0A},
        // A run of 6 in a 4-pixel line: 2 left over, dropped at the end of the row.
        {"run past a palettised line", indexed(4, 2, {0xC6, 5, 1, 2, 3, 4}, 0x0C), 1, 0, -1, 0,
         0x0C},
        // Width 3: a run of 4 fills the line and its pad byte; a run of 5 goes beyond.
        {"run over the pad byte", indexed(3, 1, {0xC4, 9}, 0x0C), 1, 0, -1, -1, 0x0C},
        {"run past the pad byte", indexed(3, 1, {0xC5, 9}, 0x0C), 1, 0, -1, 0, 0x0C},
        {"no palette after the rows", indexed(2, 1, {1, 2}, -1), 1, 0, -1, -1, -1},
        // Red line: a run of 4 over 2 pixels carries 2 into the green line.
        {"run into the next plane line", rgb(2, 1, {0xC4, 5, 0xC2, 6}), 3, 0, -1, 0, -1},
        // Row 0 whole (three plane lines), row 1 only its red line: 1 row missing.
        {"data ending in the last row", rgb(2, 2, {0xC2, 1, 0xC2, 2, 0xC2, 3, 0xC2, 4}), 3, 1, -1,
         -1, -1},
        {"refused header", other_maker, -1, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pixmap_free(load(c.file));
        const PcxLoadReport& r = *pcx_last_report();
        EXPECT_EQ(r.planes, c.planes);
        EXPECT_EQ(r.rows_missing, c.rows_missing);
        EXPECT_EQ(r.c0_row, c.c0_row);
        EXPECT_EQ(r.crossing_row, c.crossing_row);
        EXPECT_EQ(r.palette_marker, c.marker);
    }
}

}  // namespace
