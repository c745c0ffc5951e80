// Pixmap: creation flags and limits, single pixels, fills, clipped blits and the blend.
#include "tests/support/pixmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "image/image.h"
#include "vfs/vfs.h"

namespace {

using twk_test::PixmapPtr;

// Holds the raw pointer from pixmap_create in the wrapper, so the tests here never free a pixmap
// by hand. A refused size gives a null pointer.
PixmapPtr make(int32_t w, int32_t h, uint32_t flags) {
    return PixmapPtr(pixmap_create(w, h, flags));
}

// Each pixel's value encodes its position: x + 1000 * y, with byte 3 = 0x80.
void number(Pixmap* p) {
    // Row starts come from p->rows, which holds pixel indices into p->pixels. The largest value
    // used here, 319 + 1000 * 239 = 239319, fits in the low three bytes, so byte 3 stays 0x80.
    // Values are unique only while the width is at most 1000.
    for (int32_t y = 0; y < p->height; ++y)
        for (int32_t x = 0; x < p->width; ++x)
            p->pixels[p->rows[y] + x] = 0x80000000u | (x + 1000 * y);
}

TEST(Pixmap, CreateWithClearAndDepthIsOpaqueBlackAndFar) {
    PixmapPtr p = make(320, 240, PIXMAP_DEPTH | PIXMAP_CLEAR);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 320);
    EXPECT_EQ(p->height, 240);
    EXPECT_EQ(p->flags, 6u);
    EXPECT_EQ(p->user, 0u);
    // Rows are stored as pixel offsets, not bytes or pointers: row 2 of a 320-wide pixmap starts
    // at 640.
    for (int32_t y = 0; y < 240; ++y) EXPECT_EQ(p->rows[y], y * 320);
    for (int i = 0; i < 320 * 240; ++i) {
        ASSERT_EQ(p->pixels[i], 0xFF000000u);
        ASSERT_EQ(p->depth[i], 0x7FFFFFFF);
    }
    EXPECT_STREQ(pixmap_error_text(), "No error, so far...");
}

// Without PIXMAP_CLEAR both buffers start as zero bytes, so the depths are 0 and not the far value
// 0x7FFFFFFF.
TEST(Pixmap, CreateWithDepthOnlyIsAllZero) {
    PixmapPtr p = make(320, 240, PIXMAP_DEPTH);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->depth, nullptr);
    for (int i = 0; i < 320 * 240; ++i) {
        ASSERT_EQ(p->pixels[i], 0u);
        ASSERT_EQ(p->depth[i], 0);
    }
    // Without PIXMAP_DEPTH there is no depth buffer at all, so code must not index depth on such a
    // pixmap.
    PixmapPtr q = make(4, 4, 0);
    EXPECT_EQ(q->depth, nullptr);
}

TEST(Pixmap, CreateRejectsBadSizesWithNoMemoryAndLeavesNothing) {
    const uint32_t live = mem_live_blocks();
    // The last three sizes are positive but too large. 65536 x 16384 is 0x40000000 pixels,
    // INT32_MAX x 2 would wrap to -2 in 32 bits, and 46341 is the smallest side whose square
    // (2147488281) exceeds INT32_MAX.
    const int32_t sizes[][2] = {{0, 10},        {10, 0},        {-1, 5},       {5, -7},
                                {65536, 16384}, {INT32_MAX, 2}, {46341, 46341}};
    for (const auto& s : sizes) {
        EXPECT_EQ(pixmap_create(s[0], s[1], PIXMAP_CLEAR), nullptr) << s[0] << "x" << s[1];
        EXPECT_STREQ(pixmap_error_text(), "No memory available");
        // Reading the text reset the code.
        EXPECT_STREQ(pixmap_error_text(), "No error, so far...");
    }
    EXPECT_EQ(mem_live_blocks(), live);
}

TEST(Pixmap, PutAndGetIgnoreAndCountOutOfRange) {
    PixmapPtr p = make(8, 4, 0);
    // The rejection counters run on across calls, so the test compares differences from these
    // starting values.
    const uint32_t writes = pixmap_rejected_writes();
    const uint32_t reads = pixmap_rejected_reads();
    pixmap_put(p.get(), 7, 3, 0x123456);
    EXPECT_EQ(pixmap_get(p.get(), 7, 3), 0x123456u);
    // Each axis has to be checked by itself: x = 8 in row 0 would otherwise become index 8, the
    // first pixel of row 1, which is still inside the buffer.
    pixmap_put(p.get(), 8, 0, 1);
    pixmap_put(p.get(), -1, 0, 1);
    pixmap_put(p.get(), 0, 4, 1);
    EXPECT_EQ(pixmap_get(p.get(), 8, 0), 0u);
    EXPECT_EQ(pixmap_get(p.get(), 0, -1), 0u);
    EXPECT_EQ(pixmap_rejected_writes() - writes, 3u);
    EXPECT_EQ(pixmap_rejected_reads() - reads, 2u);
    // Stops before index 31, which is (7, 3), the one pixel legitimately written above.
    for (int i = 0; i < 31; ++i) EXPECT_EQ(p->pixels[i], 0u);
}

TEST(Pixmap, FillClipsAndResetsDepthsOnlyWithTheDepthFlag) {
    PixmapPtr p = make(10, 6, PIXMAP_DEPTH);
    pixmap_fill(p.get(), -3, 4, 5, 10, 0xAB);  // clipped to x 0-1, y 4-5
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            const bool inside = x < 2 && y >= 4;
            EXPECT_EQ(pixmap_get(p.get(), x, y), inside ? 0xABu : 0u) << x << "," << y;
            EXPECT_EQ(p->depth[y * 10 + x], inside ? 0x7FFFFFFF : 0) << x << "," << y;
        }
    }
    pixmap_fill(p.get(), 0, 0, 0, 6, 0x11);  // w = 0
    pixmap_fill(p.get(), 0, 0, 10, -1, 0x11);
    pixmap_fill(p.get(), 10, 0, 5, 5, 0x11);  // entirely right of the pixmap
    EXPECT_EQ(pixmap_get(p.get(), 0, 0), 0u);

    // The buffer itself stays allocated, so this shows that the fill goes by the flag and not by
    // whether depth is null. Depth 0 at the origin is still its creation value, because no earlier
    // fill reached it.
    p->flags &= ~PIXMAP_DEPTH;  // value 2 cleared: depths stay
    pixmap_fill(p.get(), 0, 0, 10, 6, 0x22);
    EXPECT_EQ(p->pixels[0], 0x22u);
    EXPECT_EQ(p->depth[0], 0);
    // Huge rectangles do not wrap.
    pixmap_fill(p.get(), 5, 0, INT32_MAX, INT32_MAX, 0x33);
    // A 32-bit 5 + INT32_MAX would turn negative and make the rectangle look empty. Column 4, just
    // left of the fill, must keep the earlier colour.
    EXPECT_EQ(pixmap_get(p.get(), 9, 5), 0x33u);
    EXPECT_EQ(pixmap_get(p.get(), 4, 5), 0x22u);
}

// One row of a blit case: where the copy lands and which source pixel it takes.
struct BlitCase {
    const char* name;
    int32_t dx, dy, sx, sy, w, h;
    int32_t dst_x0, dst_y0, dst_x1, dst_y1;  // written destination rectangle (end exclusive)
    // The shift is sx - dx and sy - dy, and clipping never changes it. With dx = -10 and sx = 0 it
    // is 10, so destination column 0 takes source column 10. Cases that write nothing leave it at
    // 0, unused.
    int32_t shift_x, shift_y;                // source = destination + shift
};

class PixmapBlit : public testing::TestWithParam<BlitCase> {};

TEST_P(PixmapBlit, CopiesTheClippedRectangleOnly) {
    const BlitCase& c = GetParam();
    PixmapPtr src = make(20, 10, 0);
    PixmapPtr dst = make(16, 12, 0);
    // Numbered source pixels have byte 3 = 0x80 and the background is 0x55, so every destination
    // pixel shows both whether it was written and which source pixel it came from.
    number(src.get());
    pixmap_fill(dst.get(), 0, 0, 16, 12, 0x55);
    pixmap_blit(dst.get(), c.dx, c.dy, src.get(), c.sx, c.sy, c.w, c.h);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const bool inside = x >= c.dst_x0 && x < c.dst_x1 && y >= c.dst_y0 && y < c.dst_y1;
            const uint32_t want =
                inside ? 0x80000000u | ((x + c.shift_x) + 1000 * (y + c.shift_y)) : 0x55u;
            ASSERT_EQ(pixmap_get(dst.get(), x, y), want) << c.name << " at " << x << "," << y;
        }
    }
}

// Clipping one side moves the other by the same amount. In "source left and above" the source
// starts at (-2, -1), so 2 columns and 1 row are skipped: the destination start moves from (3, 3)
// to (5, 4), and the 6 x 4 size shrinks to 4 x 3, ending at (9, 7). In "huge" the source is the
// limit: 20 - 5 = 15 columns and 10 - 5 = 5 rows.
INSTANTIATE_TEST_SUITE_P(
    Clipping, PixmapBlit,
    testing::Values(BlitCase{"inside", 2, 3, 4, 1, 5, 4, 2, 3, 7, 7, 2, -2},
                    BlitCase{"left of destination", -10, 0, 0, 0, 20, 10, 0, 0, 10, 10, 10, 0},
                    BlitCase{"above destination", 0, -4, 0, 0, 5, 10, 0, 0, 5, 6, 0, 4},
                    BlitCase{"right and bottom edges", 12, 9, 0, 0, 20, 10, 12, 9, 16, 12, -12, -9},
                    BlitCase{"source left and above", 3, 3, -2, -1, 6, 4, 5, 4, 9, 7, -5, -4},
                    BlitCase{"source right and below", 0, 0, 17, 8, 10, 10, 0, 0, 3, 2, 17, 8},
                    BlitCase{"source outside", 0, 0, 20, 0, 5, 5, 0, 0, 0, 0, 0, 0},
                    BlitCase{"source far left", 0, 0, -30, 0, 25, 5, 0, 0, 0, 0, 0, 0},
                    BlitCase{"destination outside", 16, 0, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0},
                    BlitCase{"empty", 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0},
                    BlitCase{"huge", -5, -5, 0, 0, INT32_MAX, INT32_MAX, 0, 0, 15, 5, 5, 5}),
    [](const testing::TestParamInfo<BlitCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, and they
        // must be unique, so a new case name should use only letters, digits and spaces.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(Pixmap, FullWidthBlitAtMinusTenShiftsColumns) {
    PixmapPtr src = make(320, 240, 0);
    PixmapPtr dst = make(320, 240, PIXMAP_CLEAR);
    number(src.get());
    pixmap_blit(dst.get(), -10, 0, src.get(), 0, 0, 320, 240);
    EXPECT_EQ(pixmap_get(dst.get(), 0, 7), 0x80000000u | (10 + 7000));
    EXPECT_EQ(pixmap_get(dst.get(), 309, 239), 0x80000000u | (319 + 239000));
    // Columns 310 to 319 have no source pixel left and keep the opaque black from creation.
    EXPECT_EQ(pixmap_get(dst.get(), 310, 0), 0xFF000000u);
}

TEST(Pixmap, BlitWithinOnePixmapToleratesOverlap) {
    PixmapPtr p = make(8, 8, 0);
    number(p.get());
    // The result must be as if the source were read in full first. Copying rows from the top down
    // would write row 0 over row 2 before row 2 is copied to row 4.
    pixmap_blit(p.get(), 1, 2, p.get(), 0, 0, 8, 8);  // down and right
    for (int32_t y = 2; y < 8; ++y)
        for (int32_t x = 1; x < 8; ++x)
            ASSERT_EQ(pixmap_get(p.get(), x, y), 0x80000000u | ((x - 1) + 1000 * (y - 2)));
    // Renumbering is needed because the first blit changed the picture. Moving up reverses the
    // hazard: row 4 must be copied to row 1 before row 7 replaces it.
    number(p.get());
    pixmap_blit(p.get(), 0, 0, p.get(), 0, 3, 8, 5);  // whole rows up
    EXPECT_EQ(pixmap_get(p.get(), 5, 4), 0x80000000u | (5 + 7000));
}

TEST(Pixmap, AlphaBlendArithmetic) {
    PixmapPtr src = make(5, 1, PIXMAP_ALPHA);
    PixmapPtr dst = make(5, 1, 0);
    const uint32_t alpha[5] = {0, 255, 128, 1, 254};
    for (int i = 0; i < 5; ++i) {
        src->pixels[i] = (alpha[i] << 24) | 0x10C8FF;  // R 255, G 200, B 16
        dst->pixels[i] = 0x3C204064u;                  // R 100, G 64, B 32, byte 3 60
    }
    pixmap_blit(dst.get(), 0, 0, src.get(), 0, 0, 5, 1);
    for (int i = 0; i < 5; ++i) {
        const uint32_t a = alpha[i];
        // The division truncates and does not round: for alpha 128, (128 * 255 + 127 * 100) / 255
        // = 45340 / 255 gives 177, though the quotient is about 177.8.
        const uint32_t r = (a * 255 + (255 - a) * 100) / 255;
        const uint32_t g = (a * 200 + (255 - a) * 64) / 255;
        const uint32_t b = (a * 16 + (255 - a) * 32) / 255;
        EXPECT_EQ(dst->pixels[i], 0x3C000000u | r | (g << 8) | (b << 16)) << "alpha " << a;
    }
    EXPECT_EQ(dst->pixels[0], 0x3C204064u);  // alpha 0: unchanged
    EXPECT_EQ(dst->pixels[1], 0x3C10C8FFu);  // alpha 255: colour bytes copied, byte 3 kept
    EXPECT_EQ(dst->pixels[2] & 0xFF, (128u * 255 + 127u * 100) / 255);

    // Without the alpha flag all four bytes are copied.
    src->flags = 0;
    // The source's flag selects blend or copy, so the same pixels now replace the blended ones,
    // alpha byte included.
    pixmap_blit(dst.get(), 0, 0, src.get(), 0, 0, 5, 1);
    EXPECT_EQ(dst->pixels[2], (128u << 24) | 0x10C8FF);
}

// Every alpha against the arithmetic, for a spread of source and destination bytes and
// row lengths that are not multiples of four.
TEST(Pixmap, AlphaBlendMatchesTheFormulaEverywhere) {
    PixmapPtr src = make(256, 87, PIXMAP_ALPHA);
    PixmapPtr dst = make(256, 87, 0);
    for (int32_t y = 0; y < 87; ++y) {
        for (uint32_t a = 0; a < 256; ++a) {
            // Alpha runs along the columns and the colour bytes step by 3 per row. The mask keeps
            // d in a byte even where 255 - y * 3 is negative, as in row 86.
            const uint32_t s = (y * 3) & 0xFF, d = (255 - y * 3 + a) & 0xFF;
            src->pixels[y * 256 + a] = (a << 24) | s | ((255 - s) << 8) | (a << 16);
            dst->pixels[y * 256 + a] = 0x11000000u | d | (((d * 5) & 0xFF) << 8) | (s << 16);
        }
    }
    PixmapPtr before = make(256, 87, 0);
    // The blend overwrites dst in place, so the expected values need this copy of the old
    // destination.
    std::copy_n(dst->pixels, 256 * 87, before->pixels);
    pixmap_blit(dst.get(), 0, 0, src.get(), 0, 0, 255, 87);  // 255 wide: a scalar tail too
    for (int32_t i = 0; i < 256 * 87; ++i) {
        const uint32_t sp = src->pixels[i], dp = before->pixels[i], a = sp >> 24;
        uint32_t want = dp & 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
            const uint32_t sb = (sp >> (8 * k)) & 0xFF, db = (dp >> (8 * k)) & 0xFF;
            // The weighted sum is at most 255 * 255, so each quotient fits in its byte and cannot
            // spill into the next channel.
            want |= ((a * sb + (255 - a) * db) / 255) << (8 * k);
        }
        if (i % 256 == 255) want = dp;  // outside the blit
        ASSERT_EQ(dst->pixels[i], want) << "pixel " << i;
    }
}

TEST(Pixmap, ErrorTextVocabularyAndTexture) {
    EXPECT_EQ(pixmap_create(0, 0, 0), nullptr);
    EXPECT_STREQ(pixmap_error_text(), "No memory available");
    PixmapPtr p = make(2, 2, 0);
    // The texture is the same pixmap and not a copy, so p remains its only owner here.
    EXPECT_EQ(pixmap_as_texture(p.get()), p.get());
    EXPECT_STREQ(pixmap_error_text(), "No error, so far...");
}

}  // namespace
