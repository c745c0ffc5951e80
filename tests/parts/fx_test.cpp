// The shared effect helpers on small pictures: the radial blurs' outward order, clamping
// and byte arithmetic, the additive flare's sizes, mapping, clipping and saturation, the
// text writer's widths and the typewriter's blink and advance.
#include "parts/fx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "parts/parts.h"
#include "tests/parts/opening_fixture.h"

namespace {

using opening_test::at;
using opening_test::make_pixmap;
using opening_test::PixmapPtr;
using opening_test::set_sync;

uint32_t grey(uint32_t v) {
    return v * 0x010101u;
}

PixmapPtr grey_row(std::initializer_list<uint32_t> values) {
    PixmapPtr p = make_pixmap(static_cast<int>(values.size()), 1);
    int x = 0;
    for (uint32_t v : values) at(p.get(), x++, 0) = grey(v);
    return p;
}

std::vector<uint32_t> row_of(const Pixmap* p, int y = 0) {
    return std::vector<uint32_t>(p->pixels + y * p->width, p->pixels + (y + 1) * p->width);
}

TEST(RadialBlurTest, OutwardOrderFeedsEachOutputIntoTheNext) {
    // Centre 2.9 (column 2), s = 0.6: column 1 samples column 2, column 0 samples column 1
    // after it was blurred; to the right, 3 samples 2 and both 4 and 5 sample 3.
    PixmapPtr p = grey_row({40, 80, 240, 0, 0, 16});
    radial_blur(p.get(), p.get(), 2.9f, 0.0f, 0.6f);
    EXPECT_EQ(row_of(p.get()), (std::vector<uint32_t>{grey(100), grey(160), grey(240), grey(120),
                                                      grey(60), grey(68)}));
}

TEST(RadialBlurTest, ZeroSmearAveragesDestinationAndSourcePerByte) {
    // s = 0 samples the pixel itself: dst = (dst + src) >> 1 per colour byte, byte 3 of dst.
    PixmapPtr dst = make_pixmap(4, 3, 0xFF01FF03u);
    PixmapPtr src = make_pixmap(4, 3, 0x00FF0101u);
    radial_blur(dst.get(), src.get(), 1.5f, 1.5f, 0.0f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(dst->pixels[i], 0xFF808002u) << i;
    // In place with s = 0 the picture is its own average: unchanged.
    PixmapPtr same = make_pixmap(4, 3, 0x12345678u);
    radial_blur(same.get(), same.get(), 2.0f, 1.0f, 0.0f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(same->pixels[i], 0x12345678u);
}

TEST(RadialBlurTest, CentreOutsideVisitsEveryPixelAndClampsSamples) {
    const float centres[][2] = {{-50.0f, 400.0f}, {1e9f, -1e9f}, {-1e30f, 1.0f}, {2.0f, 1e7f}};
    for (const auto& c : centres) {
        PixmapPtr dst = make_pixmap(4, 3, grey(200));
        PixmapPtr src = make_pixmap(4, 3, grey(100));
        radial_blur(dst.get(), src.get(), c[0], c[1], 0.0f);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(dst->pixels[i], grey(150)) << c[0] << "," << c[1];
    }
    // Far to the right: columns are visited 5..0 and every sample lands on column 5.
    PixmapPtr p = grey_row({0, 0, 0, 0, 0, 200});
    radial_blur(p.get(), p.get(), 1e6f, 0.0f, 0.5f);
    EXPECT_EQ(row_of(p.get()), (std::vector<uint32_t>{grey(100), grey(100), grey(100), grey(100),
                                                      grey(100), grey(200)}));
    // A smear factor far outside 0..1 and a non-finite centre stay inside the picture.
    PixmapPtr q = make_pixmap(5, 4, grey(10));
    radial_blur(q.get(), q.get(), 2.0f, 2.0f, -40.0f);
    radial_blur(q.get(), q.get(), 2.0f, 2.0f, 25.0f);
    radial_blur(q.get(), q.get(), NAN, 1.0f, 0.5f);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(q->pixels[i] & 0xFFFFFF, grey(10) & 0xFFFFFF);
    // The weighted blur with a wild smear: P[30][10] + P[34][10] = 4 + 5 everywhere.
    radial_blur_weighted(q.get(), q.get(), -3.0f, 9.0f, 30, 25.0f);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(q->pixels[i] & 0xFFFFFF, grey(9) & 0xFFFFFF);
}

TEST(RadialBlurTest, MismatchedPixmapsAreLeftAlone) {
    PixmapPtr dst = make_pixmap(4, 3, 1);
    PixmapPtr src = make_pixmap(3, 4, 2);
    radial_blur(dst.get(), src.get(), 1, 1, 0.5f);
    radial_blur_weighted(dst.get(), src.get(), 1, 1, 16, 0.5f);
    radial_blur(dst.get(), nullptr, 1, 1, 0.5f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(dst->pixels[i], 1u);
}

TEST(RadialBlurWeightedTest, UsesTheWeightTableWithTheWeightLimitedTo63) {
    weight_tables_build();
    struct Case {
        int weight;
        uint32_t a, b, expect;  // one colour byte each
    };
    // P[c][a] + P[64 - c][b] with P[w][v] = trunc(v * w / 64).
    const Case cases[] = {
        {16, 255, 255, 63 + 191},  // truncation in both terms
        {32, 200, 100, 100 + 50}, {52, 10, 250, 8 + 46},
        {63, 255, 255, 251 + 3},  {64, 255, 255, 251 + 3},  // limited to 63
        {500, 255, 255, 251 + 3}, {0, 255, 0, 3},           // limited to 1: P[1][255] + P[63][0]
        {-7, 0, 255, 251},
    };
    for (const Case& c : cases) {
        PixmapPtr dst = make_pixmap(3, 2, 0xAB000000u | grey(c.a));
        PixmapPtr src = make_pixmap(3, 2, 0x11000000u | grey(c.b));
        radial_blur_weighted(dst.get(), src.get(), 1.0f, 1.0f, c.weight, 0.0f);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(dst->pixels[i], 0xAB000000u | grey(c.expect)) << "weight " << c.weight;
    }
}

// Both blurs against a model of their definition on random pictures: sample maps r(y) and
// k(x) clamped to the picture, rows yc..0 then yc+1..h-1, within a row columns xc..0 then
// xc+1..w-1, each pixel mixing the destination's pixel at the sample (as written so far)
// with the source's. The cases cover smear 0 (every pixel samples itself, in place and
// not), a tiny smear whose columns sample themselves while every row samples the last row,
// and ordinary smears; widths that are and are not multiples of four.
TEST(RadialBlurTest, EveryBlurMatchesTheModelOfItsVisitingOrder) {
    weight_tables_build();
    uint32_t seed = 4242;
    auto bits = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    auto clamp_trunc = [](float v, int hi) {
        return !(v >= 0.0f) ? 0 : (v >= static_cast<float>(hi) ? hi : static_cast<int>(v));
    };
    auto half = [](uint32_t a, uint32_t b) {  // (a + b) >> 1 per colour byte
        uint32_t out = a & 0xFF000000u;
        for (int k = 0; k < 24; k += 8) out |= ((((a >> k) & 255) + ((b >> k) & 255)) >> 1) << k;
        return out;
    };
    auto weighted = [](int c) {  // P[c][a] + P[64 - c][b] with P[w][v] = v * w / 64
        return [c](uint32_t a, uint32_t b) {
            uint32_t out = a & 0xFF000000u;
            for (int k = 0; k < 24; k += 8)
                out |= (((a >> k) & 255) * c / 64 + ((b >> k) & 255) * (64 - c) / 64) << k;
            return out;
        };
    };
    struct Case {
        int w, h;
        float cx, cy, s;
        bool in_place;
    };
    const Case cases[] = {
        {13, 7, 6.5f, 3.0f, 0.0f, false},      {32, 5, 160.0f, 120.0f, 0.0f, false},
        {13, 7, 2.0f, 5.0f, 0.0f, true},       {16, 6, 16.0f, 1.0e6f, 1.0e-4f, false},
        {15, 6, 15.0f, 1.0e6f, 1.0e-4f, true}, {13, 7, 6.5f, 3.0f, 0.3f, false},
        {21, 9, 3.2f, 7.7f, 0.6f, true},       {20, 4, -5.0f, 2.0f, 0.45f, false},
    };
    for (const Case& c : cases) {
        for (int weight : {0, 32, 52}) {  // 0: the plain blur
            PixmapPtr dst = make_pixmap(c.w, c.h), src = make_pixmap(c.w, c.h);
            for (int i = 0; i < c.w * c.h; ++i) {
                dst->pixels[i] = bits();
                src->pixels[i] = bits();
            }
            Pixmap* source = c.in_place ? dst.get() : src.get();
            std::vector<uint32_t> expect(dst->pixels, dst->pixels + c.w * c.h);
            const std::vector<uint32_t> in(source->pixels, source->pixels + c.w * c.h);
            const auto mix = weight ? std::function<uint32_t(uint32_t, uint32_t)>(weighted(weight))
                                    : std::function<uint32_t(uint32_t, uint32_t)>(half);
            const int xc = static_cast<int>(std::clamp(c.cx, -1.0f, static_cast<float>(c.w)));
            const int yc = static_cast<int>(std::clamp(c.cy, -1.0f, static_cast<float>(c.h)));
            auto visit = [&](int x, int y) {
                const int sx = clamp_trunc(x + c.s * (c.cx - x), c.w - 1);
                const int sy = clamp_trunc(y + c.s * (c.cy - y), c.h - 1);
                // In place, the source pixel is the destination's own, not written yet.
                const uint32_t b = c.in_place ? expect[y * c.w + x] : in[y * c.w + x];
                expect[y * c.w + x] = mix(expect[sy * c.w + sx], b);
            };
            auto do_row = [&](int y) {
                for (int x = std::min(xc, c.w - 1); x >= 0; --x) visit(x, y);
                for (int x = std::max(xc + 1, 0); x < c.w; ++x) visit(x, y);
            };
            for (int y = std::min(yc, c.h - 1); y >= 0; --y) do_row(y);
            for (int y = std::max(yc + 1, 0); y < c.h; ++y) do_row(y);
            if (weight) {
                radial_blur_weighted(dst.get(), source, c.cx, c.cy, weight, c.s);
            } else {
                radial_blur(dst.get(), source, c.cx, c.cy, c.s);
            }
            for (int i = 0; i < c.w * c.h; ++i)
                ASSERT_EQ(dst->pixels[i], expect[i])
                    << c.w << "x" << c.h << " s " << c.s << " weight " << weight << " pixel " << i;
        }
    }
}

// A sprite whose texel (x, y) is 1 + x in red and 1 + y in green, so a pixel names its texel.
PixmapPtr coded_sprite(int w, int h) {
    PixmapPtr s = make_pixmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) at(s.get(), x, y) = static_cast<uint32_t>(1 + x) | (1 + y) << 8;
    return s;
}

int lit_extent(const Pixmap* p, int* x0, int* y0, int* x1, int* y1) {
    int n = 0;
    *x0 = *y0 = 1 << 30;
    *x1 = *y1 = -1;
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
            if (p->pixels[y * p->width + x] & 0xFFFFFF) {
                ++n;
                *x0 = std::min(*x0, x), *y0 = std::min(*y0, y);
                *x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
            }
    return n;
}

TEST(AddFlareTest, SizeEightIsDrawnAndSevenIsNot) {
    PixmapPtr sprite = make_pixmap(8, 8, grey(1));
    struct Case {
        float shrink, size;
        int drawn;  // side of the drawn square, 0 = nothing
    };
    const Case cases[] = {{0, 8.0f, 8},     {0, 7.99f, 0},    {8.0f, 8.0f, 0},
                          {-8.0f, 8.0f, 8}, {-8.0f, 7.0f, 0}, {0, 9.9f, 8},
                          {0, 11.0f, 10},   {NAN, 20.0f, 0},  {0, NAN, 0}};
    for (const Case& c : cases) {
        PixmapPtr dst = make_pixmap(40, 40);
        add_flare(20, 20, dst.get(), sprite.get(), c.shrink, c.size);
        int x0, y0, x1, y1;
        const int n = lit_extent(dst.get(), &x0, &y0, &x1, &y1);
        EXPECT_EQ(n, c.drawn * c.drawn) << c.shrink << " " << c.size;
        if (c.drawn) {
            EXPECT_EQ(x0, 20 - c.drawn / 2);
            EXPECT_EQ(x1, 20 + c.drawn / 2 - 1);
            EXPECT_EQ(y0, 20 - c.drawn / 2);
        }
    }
}

TEST(AddFlareTest, MapsTexelsInEightEightStepsAndClipsAtTheEdges) {
    PixmapPtr sprite = coded_sprite(8, 8);
    // Size 8: du = (8 * 256 - 256) / 8 = 224, so columns 0 0 1 2 3 4 5 6.
    PixmapPtr dst = make_pixmap(16, 16);
    add_flare(8, 8, dst.get(), sprite.get(), 0, 8);
    const int expect[8] = {0, 0, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(at(dst.get(), 4 + i, 4), static_cast<uint32_t>(1 + expect[i]) | 1u << 8);
        EXPECT_EQ(at(dst.get(), 4, 4 + i), 1u | static_cast<uint32_t>(1 + expect[i]) << 8);
    }
    // Centre (1, 1): the box starts at -3, so pixel 0 shows texel 3 * 224 >> 8 = 2.
    PixmapPtr clipped = make_pixmap(16, 16);
    add_flare(1, 1, clipped.get(), sprite.get(), 0, 8);
    int x0, y0, x1, y1;
    EXPECT_EQ(lit_extent(clipped.get(), &x0, &y0, &x1, &y1), 25);
    EXPECT_EQ(x1, 4);
    EXPECT_EQ(at(clipped.get(), 0, 0), 3u | 3u << 8);
    EXPECT_EQ(at(clipped.get(), 4, 4), 7u | 7u << 8);
    // Right and bottom edges: pixels up to the last column and row, nothing beyond.
    PixmapPtr edge = make_pixmap(16, 16);
    add_flare(15, 15, edge.get(), sprite.get(), 0, 8);
    EXPECT_EQ(lit_extent(edge.get(), &x0, &y0, &x1, &y1), 25);
    EXPECT_EQ(x0, 11);
    EXPECT_EQ(at(edge.get(), 15, 15), 4u | 4u << 8);
}

TEST(AddFlareTest, BoxesOutsideTheFrameAreSkipped) {
    PixmapPtr sprite = make_pixmap(4, 4, grey(50));
    const int centres[][2] = {{-4, 8}, {8, -4},          {21, 8},
                              {8, 21}, {-2000000000, 0}, {2147483647, 2147483647}};
    for (const auto& c : centres) {
        PixmapPtr dst = make_pixmap(16, 16);
        add_flare(c[0], c[1], dst.get(), sprite.get(), 0, 8);
        EXPECT_EQ(opening_test::lit_pixels(dst.get()), 0) << c[0] << "," << c[1];
    }
    PixmapPtr dst = make_pixmap(16, 16);
    add_flare(-3, 8, dst.get(), sprite.get(), 0, 8);  // box -7..0: only column 0
    EXPECT_EQ(opening_test::lit_pixels(dst.get()), 8);
    add_flare(8, 8, dst.get(), nullptr, 0, 8);
    add_flare(8, 8, nullptr, sprite.get(), 0, 8);
}

TEST(AddFlareTest, AddsWithSaturationKeepsByteThreeAndLimitsTheSizeTo512) {
    PixmapPtr sprite = make_pixmap(2, 2, 0x77203040u);
    PixmapPtr dst = make_pixmap(20, 20, 0xAAF0E010u);
    add_flare(10, 10, dst.get(), sprite.get(), 0, 8);
    EXPECT_EQ(at(dst.get(), 10, 10), 0xAAFFFF50u);
    EXPECT_EQ(at(dst.get(), 0, 0), 0xAAF0E010u);

    PixmapPtr one = make_pixmap(1, 1, grey(9));
    PixmapPtr wide = make_pixmap(1000, 1);
    add_flare(300, 0, wide.get(), one.get(), -100000.0f, 64.0f);
    int x0, y0, x1, y1;
    EXPECT_EQ(lit_extent(wide.get(), &x0, &y0, &x1, &y1), 512);
    EXPECT_EQ(x0, 300 - 256);
    EXPECT_EQ(x1, 300 + 255);
}

TEST(FlareSetTest, DriftsTowardTheCentreShrinksAndRespawns) {
    SyncState sync{};
    PixmapPtr frame = make_pixmap(320, 240);
    PixmapPtr glow = make_pixmap(16, 16, grey(1));
    Pixmap* pictures[3] = {glow.get(), glow.get(), glow.get()};
    flares_setup(&sync, frame.get(), pictures);
    // Frame 1, delta 0: squares of 64 + life = 192, 320, 448 and 512 (the limit) pixels
    // around (40, 20), (20, 200), (280, 20) and (280, 200).
    set_sync(sync, 0.0f, 9, 8);
    flares_update();
    EXPECT_EQ(at(frame.get(), 30, 20) & 255, 2u);   // flares 0 and 3
    EXPECT_EQ(at(frame.get(), 135, 20) & 255, 3u);  // flares 0, 2 and 3
    EXPECT_EQ(at(frame.get(), 136, 20) & 255, 2u);  // flare 0 ends at 40 + 96
    // Run long enough for every flare to die; with rows 8..15 none respawns, so the frame
    // ends up empty.
    for (int i = 0; i < 400; ++i) {
        std::fill(frame->pixels, frame->pixels + 320 * 240, 0u);
        set_sync(sync, 2.0f, 9, 8 + (i & 7));
        flares_update();
    }
    EXPECT_EQ(opening_test::lit_pixels(frame.get()), 0);
    // A row with (row & 15) < 6 respawns them at full life.
    set_sync(sync, 0.0f, 9, 16);
    flares_update();
    std::fill(frame->pixels, frame->pixels + 320 * 240, 0u);
    flares_update();
    EXPECT_GT(opening_test::lit_pixels(frame.get()), 40000);
}

TEST(TextTest, WidthsCountTheLastLineOnly) {
    PixmapPtr p = make_pixmap(64, 32);
    struct Case {
        const char* text;
        int width;
    };
    const Case cases[] = {
        {"", 0},      {"A", 6},     {" ", 6}, {"i", 4},        {"AB", 12},          {"AB\nC", 6},
        {"ABC\n", 0}, {"W\tW", 12}, {"M", 6}, {"\x01\x02", 0}, {"Let the game", 70}};
    for (const Case& c : cases)
        EXPECT_EQ(text_printf(p.get(), 0, 0, 0x010101, "%s", c.text), c.width) << c.text;
    EXPECT_EQ(text_printf(p.get(), 0, 0, 0x010101, "%d-%s", 42, "X"), 23);
}

TEST(TextTest, GlyphsAddSaturatingClipAndKeepByteThree) {
    PixmapPtr p = make_pixmap(8, 10, 0x5500F000u);
    EXPECT_EQ(glyph_draw(p.get(), 0, 1, 0x203040, 'I'), 4);
    EXPECT_EQ(glyph_draw(nullptr, 0, 1, 0x203040, 'I'), 4);  // the last target
    // 'I' is ### on its first row: pixels (0..2, 1) got the colour twice.
    EXPECT_EQ(at(p.get(), 0, 1), 0x5540FF80u);
    EXPECT_EQ(at(p.get(), 3, 1), 0x5500F000u);
    EXPECT_EQ(at(p.get(), 0, 2), 0x5500F000u);  // second row is .#.
    EXPECT_EQ(at(p.get(), 1, 2), 0x5540FF80u);
    // Text partly or wholly outside the target only draws what is inside.
    EXPECT_EQ(text_draw(p.get(), -3, 6, 0x010101, "HH"), 12);
    EXPECT_EQ(text_draw(p.get(), 1000, -1000, 0x010101, "HH"), 12);
    EXPECT_EQ(text_draw(p.get(), 0, 0, 0x010101, nullptr), 0);
}

TEST(TypewriterTest, BlinksAndAdvancesDuringTheOddTenTicks) {
    const TypewriterLine lines[] = {{"AB", 0, 0}, {"C", 20, 10}};
    Typewriter tw{lines, 1, 0, 0, 0.0f, 0xFFFFFF};
    SyncState sync{};
    set_sync(sync, 2.5f, 0, 0);  // blink clock +0.25 per frame: 20 ticks in 8 frames
    PixmapPtr p = make_pixmap(40, 20);
    struct Expect {
        int current, typed;
        int cursor_x, cursor_y;  // -1: no cursor this frame
    };
    const Expect frames[8] = {{0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0},  {0, 1, 6, 0},
                              {0, 2, 12, 0}, {1, 0, 12, 0}, {1, 1, 26, 10}, {1, 1, -1, 0}};
    for (int i = 0; i < 8; ++i) {
        std::fill(p->pixels, p->pixels + 40 * 20, 0u);
        typewriter_step(&tw, p.get(), &sync);
        EXPECT_EQ(tw.current, frames[i].current) << "frame " << i;
        EXPECT_EQ(tw.typed, frames[i].typed) << "frame " << i;
        // The 8 x 8 cursor block overwrites with the colour; no glyph fills a whole row.
        int solid_rows = 0, cx = -1, cy = -1;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x + 8 <= 40; ++x) {
                bool full = true;
                for (int k = 0; k < 8 && full; ++k) full = (at(p.get(), x + k, y) & 0xFFFFFF) != 0;
                if (full && (x == 0 || !(at(p.get(), x - 1, y) & 0xFFFFFF)) && solid_rows++ == 0)
                    cx = x, cy = y;
            }
        EXPECT_EQ(cx, frames[i].cursor_x) << "frame " << i;
        if (cx >= 0) {
            EXPECT_EQ(cy, frames[i].cursor_y) << "frame " << i;
            EXPECT_EQ(solid_rows, 8);
        }
    }
    // Frame 0 shows the first character only; frame 6 shows the whole first line.
}

}  // namespace
