// JPEG reader: colour, grey and progressive files against the library's own decode of the
// same bytes, truncated and empty files, and the error codes.
#include "formats/jpeg.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <unistd.h>

#include "image_test_util.h"
#include "vfs/vfs.h"

namespace {

class Jpeg : public ImageTest {
  protected:
    Pixmap* load(const Bytes& bytes) { return jpeg_load(dir_.write("t.jpg", bytes).c_str()); }
};

// The library's decode with its defaults, as pixels (R, G, B, 0); grey repeated.
std::vector<uint32_t> reference(const Bytes& bytes, int32_t* w, int32_t* h) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    *w = static_cast<int32_t>(cinfo.output_width);
    *h = static_cast<int32_t>(cinfo.output_height);
    const int n = cinfo.output_components;
    std::vector<uint8_t> row(static_cast<size_t>(*w) * n);
    std::vector<uint32_t> out;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (int32_t x = 0; x < *w; ++x) {
            const uint8_t* s = row.data() + x * n;
            out.push_back(n == 1 ? s[0] * 0x010101u
                                 : s[0] | (uint32_t{s[1]} << 8) | (uint32_t{s[2]} << 16));
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

TEST_F(Jpeg, DecodesLikeTheLibraryInEveryVariant) {
    const RgbaImage image = test_picture(67, 45, 3);
    struct Variant {
        const char* name;
        JpegOptions options;
    };
    const Variant variants[] = {{"baseline 4:4:4", {95, false, false, false}},
                                {"baseline 4:2:0", {75, false, false, true}},
                                {"progressive", {90, true, false, false}},
                                {"grey", {90, false, true, false}},
                                {"grey progressive", {60, true, true, false}}};
    for (const Variant& v : variants) {
        const Bytes bytes = jpeg_encode(image, v.options);
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> want = reference(bytes, &w, &h);
        Pixmap* p = load(bytes);
        ASSERT_NE(p, nullptr) << v.name;
        EXPECT_EQ(p->width, 67);
        EXPECT_EQ(p->height, 45);
        EXPECT_EQ(p->flags, static_cast<uint32_t>(PIXMAP_CLEAR));
        EXPECT_EQ(pixels_of(p), want) << v.name;
        if (v.options.grey) {
            const uint32_t px = p->pixels[100];
            EXPECT_EQ(px & 0xFF, (px >> 8) & 0xFF);
            EXPECT_EQ(px & 0xFF, (px >> 16) & 0xFF);
        }
        pixmap_free(p);
        EXPECT_EQ(jpeg_last_error(), JPEG_ERROR_NONE);
    }
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Jpeg, HighQualityIsCloseToTheSource) {
    const RgbaImage image = test_picture(32, 32, 1);
    Pixmap* p = load(jpeg_encode(image, {100, false, false, false}));
    ASSERT_NE(p, nullptr);
    // Smooth columns (no noise there) stay within a few levels of the source.
    int worst = 0;
    for (int32_t y = 0; y < 32; ++y) {
        const uint8_t* s = image.at(5, y);
        const uint32_t d = pixmap_get(p, 5, y);
        worst = std::max(worst, std::abs(static_cast<int>(d & 0xFF) - s[0]));
    }
    EXPECT_LE(worst, 12);
    pixmap_free(p);
}

TEST_F(Jpeg, TruncatedFileStillGivesAFullSizePicture) {
    const Bytes full = jpeg_encode(test_picture(160, 120, 8), {90, false, false, false});
    for (size_t keep : {full.size() / 2, full.size() - 2, size_t{700}}) {
        Pixmap* p = load(Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(keep)));
        ASSERT_NE(p, nullptr) << keep;
        EXPECT_EQ(p->width, 160);
        EXPECT_EQ(p->height, 120);
        pixmap_free(p);
    }
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Jpeg, EmptyAndDamagedFilesFailWithTheFileClosed) {
    EXPECT_EQ(load({}), nullptr);
    EXPECT_EQ(jpeg_last_error(), JPEG_ERROR_NONE);
    EXPECT_EQ(leaked(), 0);

    EXPECT_EQ(load(Bytes(300, 0x42)), nullptr);  // not a JPEG
    EXPECT_EQ(jpeg_last_error(), JPEG_ERROR_NONE);
    Bytes header_only = jpeg_encode(test_picture(8, 8), {});
    header_only.resize(20);  // cut inside the headers: no picture at all
    EXPECT_EQ(load(header_only), nullptr);
    EXPECT_EQ(leaked(), 0);

    EXPECT_EQ(jpeg_load(dir_.file("none.jpg").c_str()), nullptr);
    EXPECT_EQ(jpeg_last_error(), JPEG_ERROR_OPEN);
    image_set_pixel_limit(1000);
    EXPECT_EQ(load(jpeg_encode(test_picture(40, 30), {})), nullptr);
    EXPECT_EQ(jpeg_last_error(), JPEG_ERROR_MEMORY);
    image_set_pixel_limit(0x3FFFFFFF);
    EXPECT_EQ(leaked(), 0);
}

// Standard error written while f runs.
template <typename F>
std::string standard_error_of(F f) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

// A marker segment that claims more bytes than the file has: the load fails with the
// library's warning (which can be turned off), and the file and the reason are noted.
TEST_F(Jpeg, SegmentPastTheEndFailsWithAWarningAndTheReason) {
    const Bytes bytes = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0};
    const std::string path = dir_.write("long.jpg", bytes);
    const std::string said =
        standard_error_of([&] { EXPECT_EQ(jpeg_load(path.c_str()), nullptr); });
    EXPECT_NE(said.find("Premature end of JPEG file"), std::string::npos) << said;
    EXPECT_EQ(vfs_failure_name(), path);
    EXPECT_STREQ(vfs_failure_reason(), "damaged or unsupported JPEG data");

    jpeg_set_warnings(0);
    EXPECT_EQ(standard_error_of([&] { EXPECT_EQ(jpeg_load(path.c_str()), nullptr); }), "");
    jpeg_set_warnings(1);
    EXPECT_EQ(leaked(), 0);
}

// An 8 x 8 mid-grey colour picture compressed by the library itself in the given colour
// space, with arithmetic or Huffman coding: the variants our writer does not make.
Bytes library_encode(J_COLOR_SPACE space, bool arithmetic) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = cinfo.image_height = 8;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, space);
    cinfo.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPLE line[8 * 3];
    std::fill(std::begin(line), std::end(line), JSAMPLE{128});
    JSAMPROW row = line;
    while (cinfo.next_scanline < 8) jpeg_write_scanlines(&cinfo, &row, 1);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The report gives the frame header as the file declares it, whatever the reader makes of it.
TEST_F(Jpeg, ReportGivesTheFrameHeader) {
    JpegOptions grey;
    grey.grey = true;
    const RgbaImage picture = test_picture(16, 16, 5);
    struct Case {
        const char* what;
        Bytes file;
        int32_t components, precision, arithmetic, space;
    };
    const Case cases[] = {
        {"our writer", jpeg_encode(picture), 3, 8, 0, JPEG_SPACE_YCBCR},
        {"our writer, grey", jpeg_encode(picture, grey), 1, 8, 0, JPEG_SPACE_GREY},
        {"RGB components", library_encode(JCS_RGB, false), 3, 8, 0, JPEG_SPACE_RGB},
        {"arithmetic coding", library_encode(JCS_YCbCr, true), 3, 8, 1, JPEG_SPACE_YCBCR},
        {"no JPEG at all", Bytes(64, 0x55), 0, 0, 0, JPEG_SPACE_UNKNOWN},
    };
    jpeg_set_warnings(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pixmap_free(load(c.file));
        const JpegLoadReport& r = *jpeg_last_report();
        EXPECT_EQ(r.components, c.components);
        EXPECT_EQ(r.precision, c.precision);
        EXPECT_EQ(r.arithmetic, c.arithmetic);
        EXPECT_EQ(r.colour_space, c.space);
    }
    jpeg_set_warnings(1);
}

}  // namespace
