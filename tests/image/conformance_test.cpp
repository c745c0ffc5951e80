// Pictures written by other encoders (ImageMagick's /usr/bin/convert, netpbm, libjpeg's
// djpeg) decode exactly as those tools decode them; each test skips when its tools are
// missing. Where the readers differ from a general-purpose decoder on purpose, the test
// checks the difference and says why: interlaced GIF rows stay in stored order, and an
// odd-width PCX line is taken to carry a pad byte (files whose bytes-per-line is even, the
// standard form, decode exactly; the tools below write odd widths without it).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "image_test_util.h"

namespace {

constexpr const char* kConvert = "/usr/bin/convert";

bool have(const char* tool) {
    return access(tool, X_OK) == 0;
}

#define REQUIRE_TOOL(path)                                     \
    do {                                                       \
        if (!have(path)) GTEST_SKIP() << path << " not found"; \
    } while (0)

// A decoded PNM/PAM file: channels 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA).
struct Pnm {
    int32_t width = 0, height = 0, channels = 0;
    Bytes data;
};

bool read_pnm(const std::string& path, Pnm* out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    auto number = [&]() {
        int32_t v = 0;
        in >> std::ws;
        while (in.peek() == '#') {
            std::string skip;
            std::getline(in, skip);
            in >> std::ws;
        }
        in >> v;
        return v;
    };
    int32_t maxval = 0;
    if (magic == "P5" || magic == "P6") {
        out->width = number();
        out->height = number();
        maxval = number();
        out->channels = magic == "P5" ? 1 : 3;
        in.get();
    } else if (magic == "P7") {
        std::string key;
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH")
                in >> out->width;
            else if (key == "HEIGHT")
                in >> out->height;
            else if (key == "DEPTH")
                in >> out->channels;
            else if (key == "MAXVAL")
                in >> maxval;
            else
                std::getline(in, key);
        }
        in.get();
    } else {
        return false;
    }
    if (maxval != 255 || out->width <= 0 || out->height <= 0) return false;
    out->data.resize(static_cast<size_t>(out->width) * out->height * out->channels);
    in.read(reinterpret_cast<char*>(out->data.data()),
            static_cast<std::streamsize>(out->data.size()));
    return static_cast<size_t>(in.gcount()) == out->data.size();
}

// Pixels (R, G, B, A); A = the file's alpha when it has one, else alpha.
std::vector<uint32_t> pnm_pixels(const Pnm& p, uint32_t alpha) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < p.data.size(); i += p.channels) {
        const uint8_t* s = p.data.data() + i;
        const uint32_t r = s[0], g = p.channels >= 3 ? s[1] : s[0],
                       b = p.channels >= 3 ? s[2] : s[0];
        const uint32_t a = p.channels == 4 ? s[3] : p.channels == 2 ? s[1] : alpha;
        out.push_back(r | (g << 8) | (b << 16) | (a << 24));
    }
    return out;
}

std::vector<uint32_t> with_alpha(std::vector<uint32_t> v, uint32_t alpha) {
    for (uint32_t& px : v) px = (px & 0xFFFFFF) | (alpha << 24);
    return v;
}

void write_ppm(const std::string& path, const std::vector<uint32_t>& px, int32_t w, int32_t h) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t v : px) {
        const char rgb[3] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                             static_cast<char>((v >> 16) & 0xFF)};
        out.write(rgb, 3);
    }
}

void write_pam(const std::string& path, const RgbaImage& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(image.pixels.data()),
              static_cast<std::streamsize>(image.pixels.size()));
}

class Conformance : public ImageTest {
  protected:
    // Runs a shell command in the temporary folder; true on exit status 0.
    bool run(const std::string& command) {
        const std::string line = "cd '" + dir_.path().string() + "' && " + command + " 2>/dev/null";
        return std::system(line.c_str()) == 0;
    }
    // The tool's own decode of file (a command writing ref.pnm in the folder).
    Pnm decode(const std::string& command) {
        Pnm p;
        EXPECT_TRUE(run(command)) << command;
        EXPECT_TRUE(read_pnm(dir_.file("ref.pnm"), &p)) << command;
        return p;
    }
    Pixmap* load(Pixmap* (*reader)(const char*), const std::string& name) {
        return reader(dir_.file(name).c_str());
    }
    // Source pictures: a true-colour one and one of at most `entries` colours.
    void sources(int32_t w, int32_t h, int entries) {
        width_ = w;
        height_ = h;
        write_ppm(dir_.file("src.ppm"), expected_rgb(test_picture(w, h, 11), 0), w, h);
        write_ppm(dir_.file("idx.ppm"), expected_indexed(test_indexed(w, h, entries, 5), 0), w, h);
        write_pam(dir_.file("src.pam"), test_picture(w, h, 11));
    }
    int32_t width_ = 0, height_ = 0;
};

// ---------------------------------------------------------------------------------
// PCX
// ---------------------------------------------------------------------------------

TEST_F(Conformance, PcxFromImageMagickAndNetpbm) {
    REQUIRE_TOOL(kConvert);
    sources(48, 30, 64);
    struct Variant {
        const char* tool;
        const char* encode;
        const char* decode;
        int planes;
    };
    const Variant variants[] = {
        {kConvert, "/usr/bin/convert src.ppm -type TrueColor out.pcx",
         "/usr/bin/convert out.pcx ppm:ref.pnm", 3},
        {kConvert, "/usr/bin/convert idx.ppm -colors 64 out.pcx",
         "/usr/bin/convert out.pcx ppm:ref.pnm", 1},
        {"/usr/bin/ppmtopcx", "ppmtopcx -24bit src.ppm > out.pcx", "pcxtoppm out.pcx > ref.pnm", 3},
        {"/usr/bin/ppmtopcx", "ppmtopcx idx.ppm > out.pcx", "pcxtoppm out.pcx > ref.pnm", 1}};
    for (const Variant& v : variants) {
        if (!have(v.tool) || (v.tool[9] == 'p' && !have("/usr/bin/pcxtoppm"))) continue;
        SCOPED_TRACE(v.encode);
        ASSERT_TRUE(run(v.encode));
        const Bytes file = dir_.read("out.pcx");
        ASSERT_GT(file.size(), 128u);
        EXPECT_EQ(file[65], v.planes);
        const Pnm ref = decode(v.decode);
        Pixmap* p = load(pcx_load, "out.pcx");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->width, ref.width);
        ASSERT_EQ(p->height, ref.height);
        EXPECT_EQ(pixels_of(p), pnm_pixels(ref, 0));
        pixmap_free(p);
    }
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Conformance, PcxOddWidthWithoutPadByteIsReadAsPadded) {
    REQUIRE_TOOL(kConvert);
    // These tools store an odd-width line as width bytes (bytes-per-line odd), without the
    // pad byte that even bytes-per-line requires. The reader takes every odd-width line to
    // carry one pad byte, so such a file comes out shifted from its second line on; the
    // same picture written with even bytes-per-line decodes exactly.
    sources(47, 9, 64);
    ASSERT_TRUE(run("/usr/bin/convert src.ppm -type TrueColor odd.pcx"));
    const Bytes file = dir_.read("odd.pcx");
    ASSERT_GT(file.size(), 128u);
    const int bytes_per_line = file[66] | (file[67] << 8);
    if (bytes_per_line % 2 == 0) GTEST_SKIP() << "this ImageMagick pads odd lines";
    const Pnm ref = decode("/usr/bin/convert odd.pcx ppm:ref.pnm");
    Pixmap* p = load(pcx_load, "odd.pcx");
    ASSERT_NE(p, nullptr);
    const std::vector<uint32_t> ours = pixels_of(p);
    const std::vector<uint32_t> tool = pnm_pixels(ref, 0);
    EXPECT_NE(ours, tool);
    // The red line of row 0 is read before any pad byte is missed.
    for (int32_t x = 0; x < 47; ++x) EXPECT_EQ(ours[x] & 0xFF, tool[x] & 0xFF) << x;
    pixmap_free(p);
}

// ---------------------------------------------------------------------------------
// GIF
// ---------------------------------------------------------------------------------

// Byte 3 the reader gives a file's first image: 0 with a local palette, else 255.
uint32_t gif_alpha(const Bytes& file) {
    size_t at = 13;
    if (file[10] & 0x80) at += 3u * (2u << (file[10] & 7));
    while (at < file.size() && file[at] == 0x21) {  // extensions before the image
        at += 2;
        while (at < file.size() && file[at] != 0) at += file[at] + 1u;
        ++at;
    }
    return at + 9 < file.size() && (file[at + 9] & 0x80) ? 0 : 255;
}

TEST_F(Conformance, GifFromImageMagickAndNetpbm) {
    REQUIRE_TOOL(kConvert);
    struct Variant {
        const char* tool;
        const char* encode;
        const char* decode;
        int32_t w, h;
        int entries;
    };
    const Variant variants[] = {{kConvert, "/usr/bin/convert idx.ppm out.gif",
                                 "/usr/bin/convert 'out.gif[0]' ppm:ref.pnm", 64, 40, 2},
                                {kConvert, "/usr/bin/convert idx.ppm out.gif",
                                 "/usr/bin/convert 'out.gif[0]' ppm:ref.pnm", 64, 40, 16},
                                {kConvert, "/usr/bin/convert idx.ppm out.gif",
                                 "/usr/bin/convert 'out.gif[0]' ppm:ref.pnm", 320, 240, 256},
                                {"/usr/bin/pamtogif", "pamtogif idx.ppm > out.gif",
                                 "giftopnm out.gif > ref.pnm", 320, 240, 256},
                                {"/usr/bin/pamtogif", "pamtogif idx.ppm > out.gif",
                                 "giftopnm out.gif > ref.pnm", 33, 17, 5}};
    for (const Variant& v : variants) {
        if (!have(v.tool) || (v.tool[9] == 'p' && !have("/usr/bin/giftopnm"))) continue;
        SCOPED_TRACE(std::string(v.encode) + " " + std::to_string(v.entries));
        sources(v.w, v.h, v.entries);
        ASSERT_TRUE(run(v.encode));
        const Pnm ref = decode(v.decode);
        Pixmap* p = load(gif_load, "out.gif");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->width, ref.width);
        ASSERT_EQ(p->height, ref.height);
        EXPECT_EQ(pixels_of(p), pnm_pixels(ref, gif_alpha(dir_.read("out.gif"))));
        pixmap_free(p);
    }
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Conformance, InterlacedGifRowsStayInStoredOrder) {
    REQUIRE_TOOL(kConvert);
    // The reader does not undo interlacing: its row i is the tool's row stored i-th
    // (0, 8, 16, ..., 4, 12, ..., 2, 6, ..., 1, 3, ...).
    sources(40, 27, 32);
    std::vector<int32_t> order;
    for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
        for (int32_t y = start; y < 27; y += step) order.push_back(y);
    struct Variant {
        const char* tool;
        const char* encode;
        const char* decode;
    };
    const Variant variants[] = {{kConvert, "/usr/bin/convert idx.ppm -interlace GIF out.gif",
                                 "/usr/bin/convert 'out.gif[0]' ppm:ref.pnm"},
                                {"/usr/bin/pamtogif", "pamtogif -interlace idx.ppm > out.gif",
                                 "giftopnm out.gif > ref.pnm"}};
    for (const Variant& v : variants) {
        if (!have(v.tool) || (v.tool[9] == 'p' && !have("/usr/bin/giftopnm"))) continue;
        SCOPED_TRACE(v.encode);
        ASSERT_TRUE(run(v.encode));
        const Bytes file = dir_.read("out.gif");
        const Pnm ref = decode(v.decode);
        Pixmap* p = load(gif_load, "out.gif");
        ASSERT_NE(p, nullptr);
        const std::vector<uint32_t> tool = pnm_pixels(ref, gif_alpha(file));
        const std::vector<uint32_t> ours = pixels_of(p);
        for (int32_t i = 0; i < 27; ++i) {
            ASSERT_TRUE(std::equal(ours.begin() + i * 40, ours.begin() + (i + 1) * 40,
                                   tool.begin() + order[i] * 40))
                << "row " << i;
        }
        pixmap_free(p);
    }
}

// ---------------------------------------------------------------------------------
// TGA
// ---------------------------------------------------------------------------------

TEST_F(Conformance, TgaFromImageMagickAndNetpbm) {
    REQUIRE_TOOL(kConvert);
    // ImageMagick keeps a Targa file's origin corner as orientation metadata instead of
    // applying it; -auto-orient applies it, giving what netpbm (and any viewer) shows.
    sources(37, 21, 16);
    struct Variant {
        const char* tool;
        const char* encode;
        const char* decode;
        int depth;
        int origin;  // expected descriptor bits 4-5
    };
    const Variant variants[] = {
        {kConvert, "/usr/bin/convert src.ppm -compress none out.tga",
         "/usr/bin/convert out.tga -auto-orient ppm:ref.pnm", 24, 0},
        {kConvert, "/usr/bin/convert src.ppm -orient TopLeft -compress none out.tga",
         "/usr/bin/convert out.tga -auto-orient ppm:ref.pnm", 24, 2},
        {kConvert, "/usr/bin/convert src.pam -compress none out.tga",
         "/usr/bin/convert out.tga -auto-orient pam:ref.pnm", 32, 0},
        {kConvert,
         "/usr/bin/convert src.pam -define tga:image-origin=TopRight -compress none out.tga",
         "/usr/bin/convert out.tga -auto-orient pam:ref.pnm", 32, 3},
        {kConvert,
         "/usr/bin/convert src.pam -define tga:image-origin=BottomRight -compress none out.tga",
         "/usr/bin/convert out.tga -auto-orient pam:ref.pnm", 32, 1},
        {"/usr/bin/pamtotga", "pamtotga -rgb -norle src.ppm > out.tga",
         "tgatoppm out.tga > ref.pnm", 24, 0}};
    for (const Variant& v : variants) {
        if (!have(v.tool) || (v.tool[9] == 'p' && !have("/usr/bin/tgatoppm"))) continue;
        SCOPED_TRACE(v.encode);
        ASSERT_TRUE(run(v.encode));
        const Bytes file = dir_.read("out.tga");
        ASSERT_GT(file.size(), 18u);
        EXPECT_EQ(file[2], 2);
        EXPECT_EQ(file[16], v.depth);
        if (((file[17] >> 4) & 3) != v.origin) {
            ADD_FAILURE() << "the tool wrote origin " << ((file[17] >> 4) & 3);
            continue;
        }
        const Pnm ref = decode(v.decode);
        Pixmap* p = load(tga_load, "out.tga");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->width, ref.width);
        ASSERT_EQ(p->height, ref.height);
        std::vector<uint32_t> want = pnm_pixels(ref, 0);
        if (v.depth == 32 && ref.channels != 4) want = with_alpha(want, 255);  // opaque decode
        EXPECT_EQ(pixels_of(p), want);
        pixmap_free(p);
    }
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Conformance, RunLengthTgaIsRejected) {
    REQUIRE_TOOL(kConvert);
    // Only uncompressed true colour (type 2) is read; a run-length file (type 10) fails
    // with the image-type error.
    sources(16, 8, 16);
    ASSERT_TRUE(run("/usr/bin/convert src.ppm -compress RLE out.tga"));
    ASSERT_EQ(dir_.read("out.tga")[2], 10);
    EXPECT_EQ(load(tga_load, "out.tga"), nullptr);
    EXPECT_EQ(tga_last_error(), TGA_ERROR_TYPE);
}

// ---------------------------------------------------------------------------------
// JPEG
// ---------------------------------------------------------------------------------

TEST_F(Conformance, JpegMatchesLibjpegsOwnDecode) {
    REQUIRE_TOOL(kConvert);
    const char* reference = have("/usr/bin/djpeg")       ? "djpeg -pnm out.jpg > ref.pnm"
                            : have("/usr/bin/jpegtopnm") ? "jpegtopnm out.jpg > ref.pnm"
                                                         : nullptr;
    if (reference == nullptr) GTEST_SKIP() << "neither djpeg nor jpegtopnm found";
    sources(120, 90, 16);
    struct Variant {
        const char* tool;
        const char* encode;
        int components;
    };
    const Variant variants[] = {
        {kConvert, "/usr/bin/convert src.ppm -quality 90 out.jpg", 3},
        {kConvert, "/usr/bin/convert src.ppm -quality 95 -sampling-factor 1x1 out.jpg", 3},
        {kConvert, "/usr/bin/convert src.ppm -interlace Plane out.jpg", 3},
        {kConvert, "/usr/bin/convert src.ppm -colorspace Gray out.jpg", 1},
        {"/usr/bin/pnmtojpeg", "pnmtojpeg --quality=80 src.ppm > out.jpg", 3},
        {"/usr/bin/pnmtojpeg", "pnmtojpeg --progressive src.ppm > out.jpg", 3}};
    for (const Variant& v : variants) {
        if (!have(v.tool)) continue;
        SCOPED_TRACE(v.encode);
        ASSERT_TRUE(run(v.encode));
        const Pnm ref = decode(reference);
        EXPECT_EQ(ref.channels, v.components);
        Pixmap* p = load(jpeg_load, "out.jpg");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->width, ref.width);
        ASSERT_EQ(p->height, ref.height);
        // Grey files: the sample repeated in bytes 0-2.
        EXPECT_EQ(pixels_of(p), pnm_pixels(ref, 0));
        pixmap_free(p);
    }
    EXPECT_EQ(leaked(), 0);
}

TEST_F(Conformance, CmykJpegIsRejected) {
    REQUIRE_TOOL(kConvert);
    // Four-component (CMYK) pictures are not converted: the load fails like a library error.
    sources(16, 16, 16);
    ASSERT_TRUE(run("/usr/bin/convert src.ppm -colorspace CMYK out.jpg"));
    EXPECT_EQ(load(jpeg_load, "out.jpg"), nullptr);
    EXPECT_EQ(jpeg_last_error(), JPEG_ERROR_NONE);
    EXPECT_EQ(leaked(), 0);
}

}  // namespace
