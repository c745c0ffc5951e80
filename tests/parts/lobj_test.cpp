// The lobj: the lamp's beam length and pulse, the trail mix with the previous frame, the
// fade and end, and the size checks of its init.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "render/render.h"
#include "tests/parts/close_fixture.h"

namespace {

using namespace close_test;

class LobjTest : public ::testing::Test {
  protected:
    void SetUp() override {
        weight_tables_build();
        ASSERT_TRUE(mount(default_files()));
        ASSERT_EQ(diffuse_init(&sync, nullptr, screen.frame, nullptr), 1);
        ASSERT_EQ(lobj_init(&sync, screen.frame, screen.context), 1);
    }
    Screen screen;
    SyncState sync;
};

TEST_F(LobjTest, BeamLengthStaysAboveTheFloorAndPulsesOncePerBlock) {
    // Three frames per row through four blocks of 16 rows.
    float k = 5.0f;
    int pulses = 0;
    for (uint32_t row = 0; row < 64; ++row) {
        for (int rep = 0; rep < 3; ++rep) {
            set_sync(sync, 1.0f, 37, row);
            ASSERT_EQ(lobj_frame(), 1);
            const float now = lobj_beam_length();
            EXPECT_GE(now, 2.5f);
            const bool pulse = rep == 0 && (row == 16 || row == 32 || row == 48);
            if (pulse) {
                EXPECT_EQ(now, 7.0f) << "row " << row;
                ++pulses;
            } else {
                EXPECT_FLOAT_EQ(now, std::max(k * 0.9f, 2.5f)) << "row " << row << " frame " << rep;
            }
            k = now;
        }
    }
    EXPECT_EQ(pulses, 3);  // rows 0-5 of the first block follow no armed latch
    EXPECT_EQ(k, 2.5f);    // long enough after the last pulse to rest on the floor
}

TEST_F(LobjTest, FirstFrameMixesWithTheFramesPreviousContents) {
    // The frame still holds the diffuse cube's last picture: grey 200 here. Far from the
    // lamp every pixel becomes P[32][200] + P[32][background] = 100 + background / 2.
    for (int i = 0; i < 320 * 240; ++i) screen.frame->pixels[i] = 0xFFC8C8C8u;
    set_sync(sync, 1.0f, 37, 0);
    lobj_frame();
    const Pixmap* bg = diffuse_background();
    auto mixed = [&](int x, int y) {
        const uint32_t b = bg->pixels[y * 320 + x];
        return (100 + (b & 255) / 2) | (100 + ((b >> 8) & 255) / 2) << 8 |
               (100 + ((b >> 16) & 255) / 2) << 16;
    };
    for (auto [x, y] : {std::pair{0, 0}, {319, 239}, {2, 230}})
        EXPECT_EQ(screen.frame->pixels[y * 320 + x] & 0xFFFFFF, mixed(x, y)) << x << "," << y;
    // The lamp itself covers the middle of the picture.
    int covered = 0;
    for (int y = 80; y < 160; ++y)
        for (int x = 120; x < 200; ++x)
            covered += (screen.frame->pixels[y * 320 + x] & 0xFFFFFF) != mixed(x, y);
    EXPECT_GT(covered, 5000);
}

TEST_F(LobjTest, FadesToBlackFromOrder39AndEndsAtOrder40) {
    set_sync(sync, 1.0f, 38, 63);
    EXPECT_EQ(lobj_frame(), 1);
    EXPECT_GT(lit(screen.frame), 1000);
    // 100 ticks to reach 1 (a frame or two more for the float sum); then black.
    set_sync(sync, 1.0f, 39, 20);
    for (int i = 0; i < 102; ++i) EXPECT_EQ(lobj_frame(), 1);
    EXPECT_EQ(lit(screen.frame), 0);
    set_sync(sync, 1.0f, 40, 0);
    EXPECT_EQ(lobj_frame(), 0);
}

TEST(LobjInitTest, RefusesMissingOrMisshapenContent) {
    struct Case {
        const char* name;
        Bytes bytes;  // empty: the file is left out
    };
    auto grey = [](int x, int) { return uint32_t(x & 255) * 0x010101u; };
    const Case cases[] = {
        {"lobj/envmap.jpg", jpeg_of(128, 256, grey)},
        {"lobj/envmap.jpg", jpeg_of(256, 200, grey)},
        {"lobj/ltex.pcx", pcx_of(258, 256, grey)},
        {"lobj/ltex.pcx", pcx_of(256, 128, grey)},
        {"lobj/sph_hol.lwo", {}},
        {"lobj/sph_ihol.lwo", text_of("FORM")},
        {"lobj/ltex.pcx", {}},
    };
    Screen screen;
    SyncState sync;
    for (const Case& c : cases) {
        ASSERT_TRUE(mount(twk_test::replaced(default_files(), {{c.name, c.bytes}})));
        ASSERT_EQ(diffuse_init(&sync, nullptr, screen.frame, nullptr), 1);
        EXPECT_EQ(lobj_init(&sync, screen.frame, screen.context), 0) << c.name;
        EXPECT_EQ(lobj_frame(), 0);
    }
    // Without the diffuse cube's background the lamp has nothing to draw over.
    Files files = default_files();
    files.erase("diffuse/bgpic.pcx");
    ASSERT_TRUE(mount(files));
    EXPECT_EQ(diffuse_init(&sync, nullptr, screen.frame, nullptr), 0);
    EXPECT_EQ(lobj_init(&sync, screen.frame, screen.context), 0);
}

}  // namespace
