// The credits part on the generator's content: one credit launches per 16 rows (fifteen in
// all), the background reaches the mirrors' first frame after 256 ticks of cross-fade and
// the blur dies away, the part ends at order 13, the random rectangles follow the seed of
// the installed time source, and init refuses pictures whose sizes the part relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "formats/jpeg.h"
#include "formats/scx.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "tests/parts/middle_fixture.h"
#include "tests/support/pixmap.h"
#include "vfs/time_source.h"

namespace {

using namespace middle_test;

using twk_test::PixmapPtr;

std::vector<uint32_t> pixels_of(const Pixmap* p) {
    return std::vector<uint32_t>(p->pixels, p->pixels + p->width * p->height);
}

Bytes scx(int w, int h, uint8_t value) {
    GreyImage g(w, h);
    std::fill(g.pixels.begin(), g.pixels.end(), value);
    return scx_encode(g);
}

Bytes jpeg(int w, int h) {
    RgbaImage img(w, h);
    for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<uint8_t>(i * 7);
    return jpeg_encode(img);
}

class BlurpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(shared_pack().ok() && shared_pack().mount()) << shared_pack().error();
        weight_tables_build();
        time_source_install(nullptr);  // the recording modes' epoch
        frame_.reset(make_frame());
        set_sync(sync_, 1.0f, 11, 0);
    }
    void TearDown() override { time_source_install(nullptr); }
    SyncState sync_{};
    PixmapPtr frame_;
};

TEST_F(BlurpTest, LaunchesOneCreditPer16Rows) {
    ASSERT_EQ(blurp_init(&sync_, frame_.get(), nullptr), 1);
    EXPECT_EQ(blurp_credits_started(), 0);
    for (uint32_t g = 0; g < 256; ++g) {  // every row of orders 11 and 12, two frames each
        set_sync(sync_, 1.2f, 11 + g / 128, g % 128);
        blurp_frame();
        blurp_frame();
        ASSERT_EQ(blurp_credits_started(), std::min<int>(15, static_cast<int>(g / 16) + 1))
            << "order " << 11 + g / 128 << " row " << g % 128;
    }
}

TEST_F(BlurpTest, CrossFadeReachesTheMirrorsFirstFrameAfter256Ticks) {
    ASSERT_EQ(mirrors_init(frame_.get(), &sync_, nullptr), 1);
    const std::vector<uint32_t> first = pixels_of(mirrors_first_frame());
    ASSERT_EQ(blurp_init(&sync_, frame_.get(), nullptr), 1);
    // Run the scroller out (in a row that launches no credit), so only the background
    // reaches the frame.
    set_sync(sync_, 100.0f, 11, 8);
    for (int n = 0; n < 30; ++n) blurp_frame();
    EXPECT_EQ(blurp_credits_started(), 0);

    // Order 12 after row 110: the cross-fade runs and the blur decays at the same time.
    set_sync(sync_, 1.0f, 12, 120);
    for (int tick = 0; tick < 256; ++tick) ASSERT_EQ(blurp_frame(), 1);
    EXPECT_NE(pixels_of(frame_.get()), first) << "the 256th tick still mixes in the background";
    blurp_frame();
    EXPECT_EQ(pixels_of(frame_.get()), first) << "after 256 ticks the first frame shows as is";
    // The part's last frame, drawn in the turn that sees order 13 at row 0, is past both
    // tests of order 12 as well: it still shows the first frame, neither the background
    // nor the moving blur.
    set_sync(sync_, 1.0f, 13, 0);
    EXPECT_EQ(blurp_frame(), 0);
    EXPECT_EQ(pixels_of(frame_.get()), first);
}

TEST_F(BlurpTest, EndsAtOrder13) {
    ASSERT_EQ(blurp_init(&sync_, frame_.get(), nullptr), 1);
    set_sync(sync_, 1.0f, 12, 127);
    EXPECT_EQ(blurp_frame(), 1);
    set_sync(sync_, 1.0f, 13, 0);
    EXPECT_EQ(blurp_frame(), 0);
}

// The shell installs the platform's current time; the part seeds from whatever source is
// installed, and from 2000-01-01 00:00:00 UTC (946684800 s) without one.
TEST_F(BlurpTest, RectanglesFollowTheInstalledTimeSource) {
    auto credits_frame = [&](TimeSource source) {
        time_source_install(source);
        EXPECT_EQ(blurp_init(&sync_, frame_.get(), nullptr), 1);
        set_sync(sync_, 1.0f, 11, 0);
        for (int n = 0; n < 40; ++n) blurp_frame();
        return pixels_of(frame_.get());
    };
    const auto a = credits_frame([] { return 946684800u; });
    EXPECT_EQ(credits_frame([] { return 946684800u; }), a);
    EXPECT_EQ(credits_frame(nullptr), a);
    EXPECT_NE(credits_frame([] { return 946684801u; }), a);
}

TEST_F(BlurpTest, InitChecksThePictureSizesItReliesOn) {
    struct Case {
        const char* file;
        Bytes bytes;
        int expected;
    };
    const Case cases[] = {
        {"radblur/vaviri.jpg", jpeg(320, 200), 0},
        {"radblur/vaviri.jpg", jpeg(336, 240), 0},
        {"radblur/coding.scx", scx(321, 20, 255), 0},
        {"radblur/coding.scx", scx(3, 20, 255), 0},
        {"radblur/music2.scx", scx(40, 61, 255), 0},
        {"radblur/design1.scx", scx(40, 3, 255), 0},
        {"radblur/text.scx", Bytes(778, 0), 0},  // a header of 0 x 0
        {"radblur/flare.gif", {}, 0},            // missing
        // The limits themselves are accepted; the widest and tallest credit is clipped.
        {"radblur/coding.scx", scx(320, 60, 255), 1},
        {"radblur/design1.scx", scx(4, 4, 255), 1},
    };
    for (const Case& c : cases) {
        std::map<std::string, Bytes> files = content_under("radblur/");
        if (c.bytes.empty())
            files.erase(c.file);
        else
            files[c.file] = c.bytes;
        MountedPack pack(files);
        ASSERT_TRUE(pack.ok());
        EXPECT_EQ(blurp_init(&sync_, frame_.get(), nullptr), c.expected) << c.file;
        if (c.expected) {  // fly every credit over the whole part
            for (uint32_t g = 0; g < 256; ++g) {
                set_sync(sync_, 1.2f, 11 + g / 128, g % 128);
                ASSERT_EQ(blurp_frame(), 1);
            }
        }
    }
    SyncState none{};
    PixmapPtr small(pixmap_create(320, 200, 0));
    ASSERT_TRUE(shared_pack().mount());
    EXPECT_EQ(blurp_init(&sync_, small.get(), nullptr), 0);
    EXPECT_EQ(blurp_frame(), 0) << "a part that failed its init draws nothing";
    EXPECT_EQ(blurp_init(&none, frame_.get(), nullptr), 1);
}

}  // namespace
