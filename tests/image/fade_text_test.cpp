// Fades (table arithmetic, clipping, one table build per t) and the text printer (font
// layout, line ends, clipping, the bounded buffer).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "tests/support/pixmap.h"

namespace {

using twk_test::PixmapPtr;

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

TEST(Fade, SpanAtZeroHalfAndOne) {
    const uint32_t src[3] = {rgb(200, 100, 0, 7), rgb(255, 1, 128, 9), rgb(0, 0, 0, 1)};
    uint32_t dst[3];
    const uint32_t colour = rgb(10, 20, 250);

    for (uint32_t& d : dst) d = 0xAB000000u;
    fade_span(dst, src, colour, 0.0f, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dst[i], (src[i] & 0xFFFFFF) | 0xAB000000u);

    fade_span(dst, src, colour, 1.0f, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dst[i], colour | 0xAB000000u);

    fade_span(dst, src, 0, 0.5f, 3);  // toward black: 200 -> 100
    EXPECT_EQ(dst[0], rgb(100, 50, 0, 0xAB));
    // The table rounds half up (127.5 -> 128); the colour term truncates (250 * 0.5 = 125).
    fade_span(dst, src, colour, 0.5f, 3);
    EXPECT_EQ(dst[1], rgb(128 + 5, 1 + 10, 64 + 125, 0xAB));
}

TEST(Fade, SpanInPlaceAndTableBuiltOncePerT) {
    uint32_t px[4] = {rgb(40, 80, 120, 1), rgb(1, 2, 3, 2), rgb(255, 255, 255, 3), 0};
    fade_span(px, px, 0, 0.37f, 4);  // a t no other test uses: forces a build
    const uint32_t builds = fade_table_builds();
    fade_span(px, px, 0, 0.37f, 4);
    fade_span(px, px, rgb(9, 9, 9), 0.37f, 1);
    EXPECT_EQ(fade_table_builds(), builds);
    fade_span(px, px, 0, 0.25f, 4);
    EXPECT_EQ(fade_table_builds(), builds + 1);
    EXPECT_EQ(px[2] >> 24, 3u);  // byte 3 kept in place
}

// Every byte value and span length against the arithmetic itself, for many t: whatever
// path the span takes (table lookups or four pixels at a time), the result is the same.
TEST(Fade, SpanMatchesTheTableArithmeticForEveryValue) {
    std::vector<uint32_t> src(260), dst(260), want(260);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = rgb(i & 0xFF, (i * 7) & 0xFF, (255 - i) & 0xFF, i & 0xFF);
    }
    const uint32_t colour = rgb(77, 200, 13);
    for (int step = 0; step <= 1000; ++step) {
        const float t = static_cast<float>(step) / 1000.0f;
        const float c = 1.0f - t;
        auto table = [&](uint32_t v) {
            return static_cast<uint32_t>(static_cast<double>(v) * (1.0 / 255.0) * c * 255.0 + 0.5);
        };
        const uint32_t add[3] = {static_cast<uint32_t>(77 * t), static_cast<uint32_t>(200 * t),
                                 static_cast<uint32_t>(13 * t)};
        for (size_t i = 0; i < src.size(); ++i) {
            dst[i] = 0x5A000000u | static_cast<uint32_t>(i);
            uint32_t px = 0x5A000000u;
            for (int k = 0; k < 3; ++k)
                px |= ((table((src[i] >> (8 * k)) & 0xFF) + add[k]) & 0xFF) << (8 * k);
            want[i] = px;
        }
        const int32_t n = static_cast<int32_t>(src.size()) - 1 - step % 4;  // odd lengths too
        fade_span(dst.data(), src.data(), colour, t, n);
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(dst[i], want[i]) << "t " << t << " pixel " << i;
        ASSERT_EQ(dst[n], 0x5A000000u | static_cast<uint32_t>(n)) << "past the span";
    }
}

// The mix of one pixel as written out for the fade: table entry of each byte plus the
// colour's truncated share, modulo 256; byte 3 of the destination kept.
uint32_t faded(uint32_t source, uint32_t destination, uint32_t colour, float t) {
    const float c = 1.0f - t;
    uint32_t out = destination & 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        const uint32_t v = (source >> (8 * k)) & 0xFF;
        const auto entry =
            static_cast<uint32_t>(static_cast<double>(v) * (1.0 / 255.0) * c * 255.0 + 0.5);
        const auto add = static_cast<uint32_t>(static_cast<float>((colour >> (8 * k)) & 0xFF) * t);
        out |= ((entry + add) & 0xFF) << (8 * k);
    }
    return out;
}

// Source and destination in one buffer, the destination 5 pixels before to 3 after the
// source: the result is that of mixing one pixel at a time from the last to the first,
// so a destination just before the source chains the mix through the pixels it already
// wrote. The same for every t, whichever way the span is computed; also through
// fade_blit on one pixmap with the destination a few columns left of the source.
TEST(Fade, OverlappingSpansMixFromTheLastPixelToTheFirst) {
    const uint32_t colour = rgb(90, 10, 240);
    for (int shift = -5; shift <= 3; ++shift) {
        for (int step = 0; step <= 100; ++step) {
            const float t = static_cast<float>(step) / 100.0f;
            std::vector<uint32_t> buffer(64), want(64);
            for (size_t i = 0; i < buffer.size(); ++i) {
                buffer[i] = rgb((i * 37) & 0xFF, (i * 11 + 3) & 0xFF, (255 - i * 5) & 0xFF, i);
            }
            want = buffer;
            const int32_t n = 41, src = 10, dst = src + shift;
            for (int32_t i = n - 1; i >= 0; --i) {
                want[dst + i] = faded(want[src + i], want[dst + i], colour, t);
            }
            fade_span(buffer.data() + dst, buffer.data() + src, colour, t, n);
            ASSERT_EQ(buffer, want) << "shift " << shift << " t " << t;
        }
    }
    for (int32_t left = 1; left <= 3; ++left) {
        for (float t : {0.1f, 0.37f, 0.5f, 0.93f}) {
            PixmapPtr p = PixmapPtr(pixmap_create(24, 3, 0));
            for (int i = 0; i < 72; ++i) p->pixels[i] = rgb(i * 3, 255 - i, i * 7, 0x40);
            std::vector<uint32_t> want(p->pixels, p->pixels + 72);
            for (int32_t y = 1; y < 3; ++y) {
                for (int32_t i = 15; i >= 0; --i) {
                    uint32_t& d = want[y * 24 + 6 - left + i];
                    d = faded(want[y * 24 + 6 + i], d, colour, t);
                }
            }
            fade_blit(p.get(), 6 - left, 1, p.get(), 6, 1, colour, t, 16, 2);
            ASSERT_EQ(std::vector<uint32_t>(p->pixels, p->pixels + 72), want)
                << "left " << left << " t " << t;
        }
    }
}

TEST(Fade, SpanSurvivesNonFiniteFactor) {
    uint32_t px[2] = {rgb(40, 80, 120, 1), rgb(1, 2, 3, 2)};
    fade_span(px, px, rgb(1, 2, 3), std::numeric_limits<float>::quiet_NaN(), 2);
    fade_span(px, px, rgb(1, 2, 3), std::numeric_limits<float>::infinity(), 2);
    EXPECT_EQ(px[1] >> 24, 2u);
}

TEST(Fade, BlitClipsSourceLeftAndLeavesByteThreeAndDepths) {
    PixmapPtr src = PixmapPtr(pixmap_create(20, 4, 0));
    PixmapPtr dst = PixmapPtr(pixmap_create(30, 6, PIXMAP_DEPTH));
    for (int i = 0; i < 80; ++i) src->pixels[i] = rgb(200, 0, 0, 0x11);
    for (int i = 0; i < 180; ++i) dst->pixels[i] = rgb(1, 1, 1, 0x77);
    // sx = -10: destination starts 10 further right and the copy is 10 narrower.
    fade_blit(dst.get(), 0, 1, src.get(), -10, 0, rgb(0, 0, 0), 0.5f, 25, 10);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 30; ++x) {
            const bool inside = x >= 10 && x < 25 && y >= 1 && y < 5;
            EXPECT_EQ(pixmap_get(dst.get(), x, y),
                      inside ? rgb(100, 0, 0, 0x77) : rgb(1, 1, 1, 0x77))
                << x << "," << y;
        }
    }
    for (int i = 0; i < 180; ++i) ASSERT_EQ(dst->depth[i], 0);
    // Negative destination and fully outside rectangles.
    fade_blit(dst.get(), -25, -3, src.get(), 0, 0, 0, 1.0f, 30, 30);  // nothing left
    fade_blit(dst.get(), 28, 0, src.get(), 0, 0, rgb(9, 9, 9), 1.0f, 20, 4);
    EXPECT_EQ(pixmap_get(dst.get(), 29, 0), rgb(9, 9, 9, 0x77));
    EXPECT_EQ(pixmap_get(dst.get(), 27, 0), rgb(1, 1, 1, 0x77));
}

// Font records: height 8, 128 offsets, 116 glyphs of 8 rows of one byte (widths 3 to 8,
// mostly 6, y offset 0) and 12 empty ones (width 0, y offset 6, no rows).
TEST(Text, FontHasTheStoredLayout) {
    uint32_t size = 0;
    const uint8_t* font = text_font(&size);
    auto word = [&](uint32_t at) { return static_cast<int16_t>(font[at] | (font[at + 1] << 8)); };
    ASSERT_GT(size, 258u);
    EXPECT_EQ(word(0), 8);
    int full = 0, empty = 0, six = 0;
    for (int code = 0; code < 128; ++code) {
        const int16_t at = word(2 + 2 * code);
        ASSERT_GE(at, 258);
        ASSERT_LE(static_cast<uint32_t>(at) + 8, size);
        const int width = word(at), y_offset = word(at + 2), rows = word(at + 4),
                  bpr = word(at + 6);
        if (rows == 0) {
            EXPECT_EQ(width, 0) << code;
            EXPECT_EQ(y_offset, 6) << code;
            ++empty;
        } else {
            EXPECT_EQ(rows, 8) << code;
            EXPECT_EQ(bpr, 1) << code;
            EXPECT_EQ(y_offset, 0) << code;
            EXPECT_GE(width, 3) << code;
            EXPECT_LE(width, 8) << code;
            ASSERT_LE(static_cast<uint32_t>(at) + 16, size);
            ++full;
            six += width == 6;
        }
    }
    EXPECT_EQ(full, 116);
    EXPECT_EQ(empty, 12);
    EXPECT_GT(six, 58);
    for (int code = 32; code < 128; ++code) EXPECT_NE(word(word(2 + 2 * code) + 4), 0) << code;
}

// Lit pixels of a w x h pixmap as a string of '#' and '.', one line per row.
std::string picture(const Pixmap* p, uint32_t colour) {
    std::string out;
    for (int32_t y = 0; y < p->height; ++y) {
        for (int32_t x = 0; x < p->width; ++x)
            out += p->pixels[p->rows[y] + x] == colour ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST(Text, LineEndsMoveDownTenAndResetTheAdvance) {
    PixmapPtr ref = PixmapPtr(pixmap_create(40, 50, 0));
    const int a = text_print(ref.get(), 0, 0, 1, "A");
    const int b = text_print(ref.get(), 0, 0, 1, "B");
    const int c = text_print(ref.get(), 0, 0, 1, "C");
    EXPECT_EQ(a, 6);

    PixmapPtr one = PixmapPtr(pixmap_create(40, 50, 0));
    text_print(one.get(), 10, 20, 0xFFFFFF, "A");
    text_print(one.get(), 10, 30, 0xFFFFFF, "B");
    text_print(one.get(), 10 + b, 30, 0xFFFFFF, "C");

    PixmapPtr two = PixmapPtr(pixmap_create(40, 50, 0));
    EXPECT_EQ(text_print(two.get(), 10, 20, 0xFFFFFF, "A\nBC"), b + c);
    EXPECT_EQ(picture(two.get(), 0xFFFFFF), picture(one.get(), 0xFFFFFF));
    // The glyph's top row sits at y (y offset 0): 'A' lights row 20, nothing above it.
    bool row20 = false;
    for (int32_t x = 10; x < 16; ++x) row20 |= pixmap_get(two.get(), x, 20) == 0xFFFFFF;
    EXPECT_TRUE(row20);
    for (int32_t x = 0; x < 40; ++x) EXPECT_NE(pixmap_get(two.get(), x, 19), 0xFFFFFFu);
}

TEST(Text, ControlAndHighBytesDrawNothingAndFormatsAreApplied) {
    PixmapPtr p = PixmapPtr(pixmap_create(100, 10, 0));
    const int plain = text_print(p.get(), 0, 0, 1, "%d-%s", 42, "ok");
    EXPECT_EQ(text_print(p.get(), 0, 0, 1, "42-ok"), plain);
    EXPECT_EQ(text_print(p.get(), 0, 0, 1, "\t\x01\x80\xFF"), 0);
    // Null pixmap: the previous one.
    EXPECT_EQ(text_print(nullptr, 0, 0, 2, "A"), 6);
    EXPECT_EQ(pixmap_get(p.get(), 2, 0), 2u);
}

TEST(Text, ClipsPixelByPixelAndCutsLongText) {
    PixmapPtr p = PixmapPtr(pixmap_create(8, 8, 0));
    const uint32_t writes = pixmap_rejected_writes();
    text_print(p.get(), -3, -4, 5, "MW");
    EXPECT_GT(pixmap_rejected_writes(), writes);
    // 300 characters are cut to 127: the advance is that of 127 'i's.
    const std::string longer(300, 'i');
    const int width_i = text_print(p.get(), 0, 0, 1, "i");
    EXPECT_EQ(text_print(p.get(), 0, 0, 1, "%s", longer.c_str()), 127 * width_i);
}

}  // namespace
