// Tests of the engine's images and its 24-bit PCX reader: the constructor's flags, the
// name check before any file access, plane layout and size from the header, the empty run,
// and clean failures on damaged files. Fixtures come from the project's PCX writer.
#include <cstring>

#include "tests/scene/mirror/mirror_fixtures.h"

namespace {

using mirror_test::CountingDevice;
using mirror_test::ImagePtr;
using mirror_test::rgb_picture;
using twk_test::TempDir;

const char* const kNoError = "[PCX]: No error.";
const char* const kOpen = "[PCX]: Unable to open file.";
const char* const kMemory = "[PCX]: Not enough free memory.";
const char* const kData = "[PCX]: Bad data or currupt file.";
const char* const kVersion = "[PCX]: Unsupported version of fileformat.";
const char* const kName = "[PCX]: Not a valid PCX-file.";

void put16(std::vector<uint8_t>& bytes, size_t at, int value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// A picture with every kind of run: values above 0xC0, long runs and single bytes.
RgbaImage varied_picture(int32_t w, int32_t h) {
    return rgb_picture(w, h, [](int32_t x, int32_t y) -> uint32_t {
        const uint32_t r = x < 3 ? 0xC0 : static_cast<uint32_t>(x * 37 + y) & 0xFF;
        const uint32_t g = 0xFF;
        const uint32_t b = static_cast<uint32_t>(y * 11 + (x & 1) * 200) & 0xFF;
        return r | g << 8 | b << 16;
    });
}

TEST(ImageMapTest, FlagsClearAndDepth) {
    ImagePtr plain(imagemap_create(5, 3, IMAGEMAP_CLEAR));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, 5);
    EXPECT_EQ(plain->height, 3);
    EXPECT_EQ(plain->depth, nullptr);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(plain->pixels[i], 0u);

    ImagePtr deep(imagemap_create(4, 4, IMAGEMAP_DEPTH));
    ASSERT_TRUE(deep);
    ASSERT_NE(deep->depth, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(deep->depth[i], 0xFFFFFF);

    EXPECT_EQ(imagemap_create(0, 4, 0), nullptr);
    EXPECT_EQ(imagemap_create(4, -1, 0), nullptr);
    EXPECT_EQ(imagemap_create(65536, 65536, 0), nullptr);  // more pixels than 32 bits index
}

TEST(PcxRgbTest, NameIsCheckedBeforeAnyFileAccess) {
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {{"data/missing.PCX", true},
                          {"data/missing.Pcx", true},
                          {"missing.pcx", true},
                          {"data/missing.pc", false},
                          {"data/missing.bmp", false},
                          {"data/missing", false},
                          {"pcx", false},
                          {"", false}};
    for (const Case& c : cases) {
        CountingDevice device;
        EXPECT_EQ(pcx_rgb_load(c.name), nullptr);
        EXPECT_EQ(device.opens, c.accepted ? 1 : 0) << c.name;
        EXPECT_STREQ(pcx_rgb_error_text(), c.accepted ? kOpen : kName) << c.name;
    }
}

TEST(PcxRgbTest, ReadsThreePlanesIntoRgbPixels) {
    TempDir dir;
    const RgbaImage picture = varied_picture(70, 5);  // runs of up to 63 and beyond
    CountingDevice device;
    ImagePtr image(pcx_rgb_load(dir.write("v.pcx", pcx_encode_rgb(picture)).c_str()));
    ASSERT_TRUE(image) << pcx_rgb_error_text();
    EXPECT_STREQ(pcx_rgb_error_text(), kNoError);
    EXPECT_EQ(device.opens, 1);
    EXPECT_EQ(device.closes, 1);
    ASSERT_EQ(image->width, 70);
    ASSERT_EQ(image->height, 5);
    EXPECT_EQ(image->depth, nullptr);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 70; ++x) {
            const uint8_t* p = picture.at(x, y);
            const uint32_t expected = p[0] | p[1] << 8 | p[2] << 16;  // byte 3 is 0
            ASSERT_EQ(image->pixels[y * 70 + x], expected) << x << "," << y;
        }
    }
}

TEST(PcxRgbTest, WidthAndHeightComeFromMinAndMax) {
    TempDir dir;
    std::vector<uint8_t> bytes = pcx_encode_rgb(varied_picture(10, 4));
    put16(bytes, 4, 10);  // Xmin
    put16(bytes, 8, 19);  // Xmax
    put16(bytes, 6, -2);  // Ymin
    put16(bytes, 10, 1);  // Ymax
    ImagePtr image(pcx_rgb_load(dir.write("m.pcx", bytes).c_str()));
    ASSERT_TRUE(image) << pcx_rgb_error_text();
    EXPECT_EQ(image->width, 10);
    EXPECT_EQ(image->height, 4);
}

TEST(PcxRgbTest, EmptyRunConsumesItsValue) {
    TempDir dir;
    // Header of a 2 x 1 picture, then: an empty run of 0x55, the R line, a run of two
    // 0x20 for the G line, and the B line.
    std::vector<uint8_t> bytes = pcx_encode_rgb(varied_picture(2, 1));
    bytes.resize(128);
    for (const uint8_t b : {0xC0, 0x55, 0x01, 0x02, 0xC2, 0x20, 0x05, 0x06}) bytes.push_back(b);
    ImagePtr image(pcx_rgb_load(dir.write("e.pcx", bytes).c_str()));
    ASSERT_TRUE(image) << pcx_rgb_error_text();
    EXPECT_EQ(image->pixels[0], 0x052001u);
    EXPECT_EQ(image->pixels[1], 0x062002u);
}

TEST(PcxRgbTest, BytesPerLineIsIgnored) {
    TempDir dir;
    // An odd width makes the writer pad each plane line by one byte: read as unpadded,
    // the second plane of row 0 starts with the pad byte.
    const RgbaImage picture = rgb_picture(3, 2, [](int32_t x, int32_t y) -> uint32_t {
        return static_cast<uint32_t>(0x10 + x + 3 * y) | 0x40u << 8 | 0x80u << 16;
    });
    ImagePtr image(pcx_rgb_load(dir.write("p.pcx", pcx_encode_rgb(picture)).c_str()));
    ASSERT_TRUE(image) << pcx_rgb_error_text();
    EXPECT_EQ(image->pixels[0] & 0xFFFF, 0x0010u);  // red 0x10, green = the pad byte 0
}

TEST(PcxRgbTest, RejectsDamagedFiles) {
    TempDir dir;
    const std::vector<uint8_t> good = pcx_encode_rgb(varied_picture(8, 8));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({"palettised", pcx_encode_indexed(IndexedImage(8, 8, 256)), kVersion});
    cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 73), kData});
    {
        std::vector<uint8_t> b = good;
        put16(b, 8, -1);  // Xmax - Xmin + 1 = 0
        cases.push_back({"zero width", b, kData});
    }
    {
        std::vector<uint8_t> b = good;
        put16(b, 6, 9);  // Ymax - Ymin + 1 = -1
        cases.push_back({"negative height", b, kData});
    }
    {
        std::vector<uint8_t> b = good;
        put16(b, 4, -32768);
        put16(b, 8, 32767);
        put16(b, 6, -32768);
        put16(b, 10, 32767);  // 65536 x 65536
        cases.push_back({"huge", b, nullptr});
    }
    {
        std::vector<uint8_t> b = good;
        b.resize(b.size() - 1);
        b.push_back(0xC5);  // a run whose value byte is missing
        cases.push_back({"run without value", b, kData});
    }
    for (const Case& c : cases) {
        CountingDevice device;
        EXPECT_EQ(pcx_rgb_load(dir.write("bad.pcx", c.bytes).c_str()), nullptr) << c.what;
        if (c.text) {
            EXPECT_STREQ(pcx_rgb_error_text(), c.text) << c.what;
        } else {
            const std::string text = pcx_rgb_error_text();
            EXPECT_TRUE(text == kData || text == kMemory) << c.what << ": " << text;
        }
        EXPECT_EQ(device.opens, device.closes) << c.what;
    }
}

TEST(PcxRgbTest, EveryTruncationFailsCleanly) {
    TempDir dir;
    const std::vector<uint8_t> good = pcx_encode_rgb(varied_picture(6, 4));
    for (size_t n = 0; n < good.size(); ++n) {
        const std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_EQ(pcx_rgb_load(dir.write("t.pcx", prefix).c_str()), nullptr) << n;
        EXPECT_STREQ(pcx_rgb_error_text(), kData) << n;
    }
}

}  // namespace
