// Every reader notes the file it refused and why (vfs_note_failure), so that a failed
// start can name the file: one damaged file per failure kind, served by the memory device.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "image/image.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The readers' last-error codes are numbers callers may hold on to: the names keep the
// documented values.
static_assert(PCX_ERROR_OPEN == 1 && PCX_ERROR_MEMORY == 2 && PCX_ERROR_SHORT == 3 &&
              PCX_ERROR_VERSION == 4 && PCX_ERROR_MANUFACTURER == 5);
static_assert(GIF_ERROR_OPEN == 1 && GIF_ERROR_MEMORY == 2 && GIF_ERROR_LZW == 3 &&
              GIF_ERROR_SIGNATURE == 4 && GIF_ERROR_NO_PALETTE == 6 && GIF_ERROR_NO_IMAGE == 7);
static_assert(TGA_ERROR_OPEN == 1 && TGA_ERROR_TYPE == 2 && TGA_ERROR_MEMORY == 4);
static_assert(JPEG_ERROR_NONE == 0 && JPEG_ERROR_OPEN == 1 && JPEG_ERROR_MEMORY == 2);
static_assert(SCX_ERROR_OPEN == -1);

IndexedImage small_indexed() {
    IndexedImage image(4, 3, 16);
    for (size_t i = 0; i < image.indices.size(); ++i) image.indices[i] = static_cast<uint8_t>(i);
    return image;
}

TEST(ReaderFailures, NameTheFileAndTheReason) {
    const Bytes pcx = pcx_encode_indexed(small_indexed());
    Bytes pcx_version = pcx;
    pcx_version[1] = 3;
    Bytes pcx_planes = pcx;
    pcx_planes[65] = 2;
    Bytes pcx_maker = pcx;
    pcx_maker[0] = 'P';
    Bytes pcx_no_palette(pcx.begin(), pcx.end() - 100);
    Bytes gif = gif_encode(small_indexed());
    Bytes gif_lzw = gif;
    // The image descriptor (',' and 9 bytes) follows the header and the all-zero global
    // palette; the byte after it is the LZW minimum code size.
    const size_t descriptor =
        static_cast<size_t>(std::find(gif.begin() + 13, gif.end(), ',') - gif.begin());
    ASSERT_LT(descriptor + 10, gif.size());
    gif_lzw[descriptor + 10] = 12;
    Bytes gif_signature = gif;
    gif_signature[0] = 'J';
    TgaOptions options;
    Bytes tga = tga_encode(RgbaImage(3, 2), options);
    Bytes tga_type = tga;
    tga_type[2] = 1;  // colour-mapped: not read

    struct Case {
        const char* what;
        const Bytes* bytes;
        std::function<bool(const char*)> load;  // true when the load failed
        const char* reason;
    };
    auto fails = [](Pixmap* p) {
        pixmap_free(p);
        return p == nullptr;
    };
    const std::vector<Case> cases = {
        {"pcx version", &pcx_version, [&](const char* n) { return fails(pcx_load(n)); },
         "bad picture header (version or planes not supported)"},
        {"pcx planes", &pcx_planes, [&](const char* n) { return fails(pcx_load(n)); },
         "bad picture header (version or planes not supported)"},
        {"pcx manufacturer", &pcx_maker, [&](const char* n) { return fails(pcx_load(n)); },
         "bad picture header (not a PCX file)"},
        {"pcx palette", &pcx_no_palette, [&](const char* n) { return fails(pcx_load(n)); },
         "file cut short (header or palette)"},
        {"gif code size", &gif_lzw, [&](const char* n) { return fails(gif_load(n)); },
         "damaged picture data (LZW code size outside 2-9)"},
        {"gif signature", &gif_signature, [&](const char* n) { return fails(gif_load(n)); },
         "bad picture header (not a GIF file)"},
        {"tga type", &tga_type, [&](const char* n) { return fails(tga_load(n)); },
         "bad picture header (image type or depth not supported)"},
    };
    for (const Case& c : cases) {
        vfs_clear_failure();
        const twk_test::MemoryFiles files({{"data/picture", *c.bytes}});
        ASSERT_TRUE(files.ok());
        EXPECT_TRUE(c.load("data/picture")) << c.what;
        EXPECT_STREQ(vfs_failure_name(), "data/picture") << c.what;
        EXPECT_STREQ(vfs_failure_reason(), c.reason) << c.what;
    }

    // Too large for the pixel limit, in every reader.
    image_set_pixel_limit(4);
    const Bytes scx = [] {
        Bytes b(778 + 6, 0);
        b[4] = 3;  // 3 x 2
        b[6] = 2;
        return b;
    }();
    const std::vector<std::pair<const Bytes*, std::function<void(const char*)>>> large = {
        {&pcx, [](const char* n) { pixmap_free(pcx_load(n)); }},
        {&tga, [](const char* n) { pixmap_free(tga_load(n)); }},
        {&scx, [](const char* n) { scx_free(scx_load(n)); }},
    };
    for (const auto& [bytes, load] : large) {
        vfs_clear_failure();
        const twk_test::MemoryFiles files({{"data/large", *bytes}});
        ASSERT_TRUE(files.ok());
        load("data/large");
        EXPECT_STREQ(vfs_failure_name(), "data/large");
        EXPECT_STREQ(vfs_failure_reason(), "picture too large or out of memory");
    }
    image_set_pixel_limit(0x3FFFFFFF);

    // A file that is not there is noted by the file API itself.
    const twk_test::MemoryFiles none({});
    vfs_clear_failure();
    EXPECT_EQ(gif_load("data/missing.gif"), nullptr);
    EXPECT_STREQ(vfs_failure_name(), "data/missing.gif");
    EXPECT_STREQ(vfs_failure_reason(), "not in memory");
}

}  // namespace
