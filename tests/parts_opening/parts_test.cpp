// The four opening parts driven headless with fixed deltas on a test timing record, with
// their files from a pack of small writer-made fixtures: how long each part lasts, what
// ends it, what it draws where, and the size checks of each init.
#include "parts/parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "content/toolkit/toolkit.h"
#include "parts/fx.h"
#include "render/render.h"
#include "tests/parts_opening/helpers.h"
#include "vfs/vfs.h"

namespace {

using opening_test::at;
using opening_test::Files;
using opening_test::fixture_files;
using opening_test::lit_pixels;
using opening_test::picture_file;
using opening_test::set_sync;

class OpeningPartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gif_set_diagnostics(0);
        frame = pixmap_create(320, 240, PIXMAP_DEPTH | PIXMAP_CLEAR);
        ASSERT_NE(frame, nullptr);
        frame->flags ^= PIXMAP_DEPTH;
        context = render_context_create(1, frame, 320, 240, 400);
        ASSERT_NE(context, nullptr);
        shade = shade_table_build();
        weight_tables_build();
        mount();
    }
    void TearDown() override {
        opening_test::unmount();
        render_context_free(context);
        pixmap_free(frame);
    }
    // Remounts the fixtures with some files replaced (an empty value removes the file).
    void mount(const Files& changes = {}) {
        Files files = fixture_files();
        for (const auto& [name, bytes] : changes) {
            if (bytes.empty())
                files.erase(name);
            else
                files[name] = bytes;
        }
        ASSERT_TRUE(opening_test::mount_files(files));
    }
    void fill(uint32_t v) { std::fill(frame->pixels, frame->pixels + 320 * 240, v); }

    SyncState sync{};
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    uint8_t* shade = nullptr;
};

// ---------------------------------------------------------------------------------------
// Galaxy
// ---------------------------------------------------------------------------------------

TEST_F(OpeningPartTest, GalaxyWaitsForItsScrollAndNeverEndsByItself) {
    ASSERT_EQ(galaxy_init(&sync, frame, shade), 1);
    // Black background: only the flares light pixels. The swirl clock starts once the
    // scroll falls below 240 (160 ticks); the flares reach 8 pixels at clock 60.6, so
    // with one tick per frame the first flare shows in frame 283.
    int first_lit = 0;
    for (int n = 1; n <= 400; ++n) {
        set_sync(sync, 1.0f, 0, 0);
        EXPECT_EQ(galaxy_frame(), 1);
        if (!first_lit && lit_pixels(frame) > 0) first_lit = n;
    }
    EXPECT_GE(first_lit, 283);
    EXPECT_LE(first_lit, 290);
    // Through all four orders and well past them it keeps returning 1.
    for (int n = 0; n < 600; ++n) {
        set_sync(sync, 3.0f, static_cast<uint32_t>(n / 100), static_cast<uint32_t>(n % 64));
        EXPECT_EQ(galaxy_frame(), 1);
    }
    galaxy_free();
    EXPECT_EQ(galaxy_frame(), 1);  // freed: draws nothing, still no end
}

TEST_F(OpeningPartTest, GalaxyRevealsLogosInOrderTwoPastesThemAndFadesInOrderThree) {
    mount({{"galaxy/gflare2.jpg", picture_file("a.jpg", 16, 16, 0)}});  // stars add nothing
    ASSERT_EQ(galaxy_init(&sync, frame, shade), 1);
    for (int n = 1; n <= 640; ++n) {  // the background has scrolled to its left half
        set_sync(sync, 1.0f, 1, 0);
        galaxy_frame();
    }
    // Order 2 at 1 tick per frame: a pixel at distance d from its logo's reveal corner
    // starts to show d ticks in and is full 100 ticks later. The upper logo's left half
    // is visible (red 200), its right half is the red-0 key.
    auto red = [&](int x, int y) { return static_cast<int>(at(frame, x, y) & 255); };
    for (int n = 1; n <= 40; ++n) {
        set_sync(sync, 1.0f, 2, 0);
        galaxy_frame();
    }
    EXPECT_GT(red(2, 22), 40);        // near the corner: well on its way
    EXPECT_LT(red(120, 20 + 90), 5);  // 150 pixels away: not yet
    for (int n = 1; n <= 300; ++n) {
        set_sync(sync, 1.0f, 2, 0);
        galaxy_frame();
    }
    EXPECT_GT(red(120, 110), 190);
    EXPECT_LT(red(200, 50), 5);  // key pixels never cover the background
    // Order 3: pasted into the background (so drawn even without the wipe) until row 48,
    // then the picture fades to black over 100 ticks.
    set_sync(sync, 1.0f, 3, 10);
    galaxy_frame();
    EXPECT_GT(red(100, 60), 190);
    for (int n = 1; n <= 101; ++n) {
        set_sync(sync, 1.0f, 3, 49);
        galaxy_frame();
    }
    EXPECT_LT(red(100, 60), 3);
    // The part's last frame is drawn in the turn that sees order 4 at row 0: a later order
    // is past every row of order 3, so the fade holds and the frame stays black.
    set_sync(sync, 1.0f, 4, 0);
    galaxy_frame();
    EXPECT_EQ(lit_pixels(frame), 0);
}

TEST_F(OpeningPartTest, GalaxyInitChecksThePictureSizesItPastesAndBlitsUnclipped) {
    const struct {
        const char* name;
        int w, h;
        int expect;
    } cases[] = {
        {"galaxy/ostrak.pcx", 320, 220, 1},   {"galaxy/ostrak.pcx", 320, 221, 0},
        {"galaxy/ostrak.pcx", 322, 100, 0},   {"galaxy/harrow.pcx", 320, 80, 1},
        {"galaxy/harrow.pcx", 320, 82, 0},    {"galaxy/harrow.pcx", 330, 64, 0},
        {"galaxy/galaxybg.jpg", 318, 240, 0}, {"galaxy/galaxybg.jpg", 640, 238, 0},
        {"galaxy/galaxybg.jpg", 320, 240, 1}, {"galaxy/gflare2.jpg", 0, 0, 0},
    };
    for (const auto& c : cases) {
        mount({{c.name, c.w ? picture_file(c.name, c.w, c.h, 0x808080) : std::vector<uint8_t>{}}});
        EXPECT_EQ(galaxy_init(&sync, frame, shade), c.expect) << c.name << " " << c.w << "x" << c.h;
    }
    galaxy_free();
}

// ---------------------------------------------------------------------------------------
// Intro
// ---------------------------------------------------------------------------------------

TEST_F(OpeningPartTest, IntroPhaseZeroCountsFramesThenWaitsForOrderSix) {
    // 320 frames whatever the delta, then it ends on the first frame that sees order 6.
    for (float delta : {0.5f, 4.0f}) {
        ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
        for (int n = 1; n <= 320; ++n) {
            set_sync(sync, delta, 6, 0);
            ASSERT_EQ(intro_frame(0), 1) << "frame " << n;
        }
        set_sync(sync, delta, 6, 0);
        EXPECT_EQ(intro_frame(0), 0);
    }
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    for (int n = 1; n <= 500; ++n) {
        set_sync(sync, 1.0f, 5, 0);
        ASSERT_EQ(intro_frame(0), 1);
    }
    set_sync(sync, 1.0f, 6, 0);
    EXPECT_EQ(intro_frame(0), 0);
}

TEST_F(OpeningPartTest, IntroLightMapRevealBrightensTowardFullLight) {
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    // The map is 200 everywhere and getmet a flat light grey: sub-step 0 lights it from
    // black (frame 1, a = 64: R[100] = 0) partway, sub-step 1 to the last darkening row.
    set_sync(sync, 1.0f, 4, 0);
    intro_frame(0);
    const uint32_t grey = at(frame, 10, 10) & 255;
    EXPECT_EQ(grey, 0u);
    int last = 0;
    for (int n = 2; n <= 320; ++n) {
        intro_frame(0);
        const int v = static_cast<int>(at(frame, 10, 10) & 255);
        EXPECT_GE(v, n <= 192 ? last : last);  // never darkens
        last = v;
    }
    // Full light is shade row 31: 31/32 of the picture's grey.
    const int getmet = 0xC0;
    EXPECT_EQ(last, getmet * 31 / 32);
}

TEST_F(OpeningPartTest, IntroPhaseOneLastsFiveHundredTwelveTicks) {
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    // It moves by the previous frame's delta: frame k has seen 2 (k - 1) ticks.
    for (int n = 1; n <= 256; ++n) {
        set_sync(sync, 2.0f, 6, 0);
        ASSERT_EQ(intro_frame(1), 1) << "frame " << n;
    }
    set_sync(sync, 2.0f, 6, 0);
    EXPECT_EQ(intro_frame(1), 0);
    // The lamps sit in their blocks over the background; byte 3 of a lamp block is 0.
    EXPECT_EQ(at(frame, 26 + 8, 218 + 8) >> 24, 0u);
}

TEST_F(OpeningPartTest, IntroPhaseTwoNeverEndsBeforeOrderEight) {
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    for (int n = 0; n < 400; ++n) {
        set_sync(sync, 5.0f, 7, static_cast<uint32_t>(n % 64));
        ASSERT_EQ(intro_frame(2), 1) << "frame " << n;
    }
    // Order 8, outside the pulse rows: ends once the running pulse is over (32 ticks).
    int frames = 0;
    for (; frames < 100; ++frames) {
        set_sync(sync, 1.0f, 8, 8);
        if (intro_frame(2) == 0) break;
    }
    EXPECT_LT(frames, 40);
    intro_free();
    EXPECT_NE(intro_ringbild(), nullptr);  // kept for the seqzoomer
}

TEST_F(OpeningPartTest, IntroLogoZoomCopiesOnlyPixelsWithRed) {
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    // T = 0: the 2 x 2 detail at (163..165, 85..87) is inside the logo's bright bar, so
    // the whole frame shows it; the blur of white on white keeps it white.
    set_sync(sync, 0.0f, 7, 8);
    intro_frame(2);
    EXPECT_EQ(at(frame, 5, 5) & 0xFFFFFF, 0xFFFFFFu);
    // Later in the zoom the bar is a band and the key lets the background through.
    for (int n = 0; n < 100; ++n) {
        set_sync(sync, 1.0f, 7, 8);
        intro_frame(2);
    }
    EXPECT_EQ(at(frame, 160, 120) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(at(frame, 160, 20) & 0xFFFFFF, 0xFFFFFFu);
}

// Columns of the zoom come from x1 with its fraction: at T = 0.5 the rectangle's left edge
// is 163 - 0.5 * 163 / 128 = 162.36328 and its right edge 165 + 0.5 * 155 / 128 =
// 165.60547, so frame column x shows logo column trunc(x1 + x * 3.24219 / 320), which
// reaches 163 at x = 63 (x1 cut to 162 and x2 to 165 would put that at x = 107).
TEST_F(OpeningPartTest, IntroLogoZoomColumnsKeepTheFractionOfTheLeftEdge) {
    tk::Image logo(320, 240, tk::rgb(0x000000));  // key left of column 163, white from it
    for (int y = 0; y < 240; ++y)
        for (int x = 163; x < 320; ++x) logo.at(x, y) = tk::rgb(0xFFFFFF);
    // A tiny torus stays near the centre, away from the columns looked at.
    mount({{"intro/tarnwick.tga", tk::encode_tga24(logo)},
           {"intro/torus.lwo", tk::encode_lwo(tk::torus(1.0f, 0.5f, 8, 4))}});
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    set_sync(sync, 0.5f, 7, 8);  // a row without a blur pulse
    intro_frame(2);              // T = 0
    intro_frame(2);              // T = 0.5
    auto red = [&](int x) { return static_cast<int>(at(frame, x, 120) & 255); };
    // The weak blur only smears white a few pixels outward (to the left here).
    EXPECT_LT(red(56), 0x60) << "background left of the edge";
    EXPECT_GT(red(66), 0xF0) << "logo column 163 from frame column 63 on";
    EXPECT_GT(red(100), 0xF0);
    intro_free();
}

TEST_F(OpeningPartTest, IntroInitChecksSizesAndTheLightMap) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"intro/getmet.gif", picture_file("a.gif", 320, 239, 0x808080)},
        {"intro/getmet.gif", picture_file("a.gif", 322, 240, 0x808080)},
        {"intro/ringbild.pcx", picture_file("a.pcx", 320, 242, 0x808080)},
        {"intro/tarnwick.tga", picture_file("a.tga", 318, 240, 0x808080)},
        {"intro/l3.pcx", picture_file("a.pcx", 14, 16, 0x808080)},
        {"intro/l4.pcx", picture_file("a.pcx", 16, 15, 0x808080)},
        {"intro/clmap1.scx", picture_file("a.scx", 320, 239, 7)},
        {"intro/torus.lwo", {}},
        {"intro/pickle.gif", {}},
    };
    for (const auto& c : cases) {
        mount({{c.name, c.bytes}});
        EXPECT_EQ(intro_init(&sync, nullptr, context, shade), 0) << c.name;
    }
    mount({{"intro/l1.pcx", picture_file("a.pcx", 40, 30, 0x808080)}});
    EXPECT_EQ(intro_init(&sync, nullptr, context, shade), 1);  // larger lamps are fine
}

// ---------------------------------------------------------------------------------------
// Seqzoomer
// ---------------------------------------------------------------------------------------

TEST_F(OpeningPartTest, SeqzoomerLastsFiveHundredTicksAndLeavesItsCentreAlone) {
    ASSERT_EQ(intro_init(&sync, nullptr, context, shade), 1);
    ASSERT_EQ(seqzoomer_init(&sync, frame), 1);
    // 1.6 x 2.5 = 4 depth units per frame from 800: 200 frames.
    for (int n = 1; n <= 200; ++n) {
        set_sync(sync, 2.5f, 8, 10);
        if (n == 101) fill(0x00ABCDEFu);  // Z = 400 now: the ringbild zoom is over
        ASSERT_EQ(seqzoomer_frame(), 1) << "frame " << n;
    }
    // The centre pixel has no radius and pixels whose ring row falls outside 1..599 are
    // never written; with black flares they keep what was there.
    EXPECT_EQ(at(frame, 160, 120), 0x00ABCDEFu);
    EXPECT_EQ(at(frame, 161, 120), 0x00ABCDEFu);  // radius 1: row 487 + Z - 687 < 1
    // The corners show the last picture (row 188 of lastpic) or black outside it.
    EXPECT_NE(at(frame, 0, 0), 0x00ABCDEFu);
    set_sync(sync, 2.5f, 8, 10);
    EXPECT_EQ(seqzoomer_frame(), 0);
    EXPECT_EQ(seqzoomer_frame(), 0);  // stays over
}

TEST_F(OpeningPartTest, SeqzoomerInitNeedsAllSixPictures) {
    for (const char* name :
         {"seqzoom/p2.jpg", "seqzoom/lastpic.pcx", "seqzoom/flares/flare3.gif"}) {
        mount({{name, {}}});
        EXPECT_EQ(seqzoomer_init(&sync, frame), 0) << name;
    }
}

// ---------------------------------------------------------------------------------------
// I_cube
// ---------------------------------------------------------------------------------------

TEST_F(OpeningPartTest, IcubeEndsInTheFrameTheOrderPassesTenAndFreesItsPictures) {
    ASSERT_EQ(seqzoomer_init(&sync, frame), 1);  // the flare set
    ASSERT_EQ(icube_init(&sync, frame, context), 1);
    for (int n = 0; n < 120; ++n) {
        set_sync(sync, 1.5f, 10, static_cast<uint32_t>(n % 64));
        ASSERT_EQ(icube_frame(), 1);
    }
    // The cube's faces (green and red pictures) fill much of the frame.
    int faces = 0;
    for (int i = 0; i < 320 * 240; ++i) {
        const uint32_t v = frame->pixels[i];
        faces += ((v & 255) > 150 && ((v >> 8) & 255) < 80) ||
                 (((v >> 8) & 255) > 150 && (v & 255) < 80);
    }
    EXPECT_GT(faces, 20000);
    // One 256 x 256 picture holds this many tracked blocks; all 32 go in the last frame,
    // which is still drawn.
    Pixmap* probe = pixmap_create(256, 256, PIXMAP_CLEAR);
    const uint32_t with_probe = mem_live_blocks();
    pixmap_free(probe);
    const uint32_t per_picture = with_probe - mem_live_blocks();
    const uint32_t before = mem_live_blocks();
    fill(0x00123456u);
    set_sync(sync, 1.5f, 11, 0);
    EXPECT_EQ(icube_frame(), 0);
    EXPECT_NE(at(frame, 0, 0), 0x00123456u);  // drawn (black first)
    EXPECT_EQ(before - mem_live_blocks(), 32 * per_picture);
    EXPECT_EQ(icube_frame(), 0);
}

TEST_F(OpeningPartTest, IcubeRejectsPicturesThatAreNot256WideOrTooShort) {
    const struct {
        const char* name;
        int w, h, expect;
    } cases[] = {
        {"icube/anim/f05.jpg", 257, 256, 0},
        {"icube/anim/v16.jpg", 256, 255, 0},
        {"icube/anim/v01.jpg", 128, 512, 0},
        {"icube/anim/f16.jpg", 256, 300, 1},
    };
    for (const auto& c : cases) {
        mount({{c.name, picture_file(c.name, c.w, c.h, 0x808080)}});
        EXPECT_EQ(icube_init(&sync, frame, context), c.expect)
            << c.name << " " << c.w << "x" << c.h;
    }
}

TEST_F(OpeningPartTest, ListedUnderTheSequencersNames) {
    const std::pair<PartId, const char*> parts[] = {{PART_GALAXY, "galaxy"},
                                                    {PART_INTRO, "intro"},
                                                    {PART_SEQZOOMER, "seqzoomer"},
                                                    {PART_ICUBE, "icube"}};
    for (const auto& [id, name] : parts) {
        const PartEntry& e = kPartTable[id];
        EXPECT_STREQ(e.name, name);
        EXPECT_NE(e.init, nullptr);
        EXPECT_NE(e.frame, nullptr);
    }
    EXPECT_EQ(kPartTable[PART_GALAXY].release, galaxy_free);
    EXPECT_EQ(kPartTable[PART_INTRO].release, intro_free);
}

}  // namespace
