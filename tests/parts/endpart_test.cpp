// The end part: the first frame's wave grid, the scroller's start, speed and stop, the
// fades, the end position, and the size checks of its init.
#include <gtest/gtest.h>

#include <cmath>

#include "parts/fx.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "tests/parts/close_fixture.h"

namespace {

using namespace close_test;

class EndpartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        weight_tables_build();
        ASSERT_TRUE(mount(default_files()));
        ASSERT_EQ(endpart_init(&sync, screen.frame), 1);
    }
    Screen screen;
    SyncState sync;
};

TEST_F(EndpartTest, FirstFrameGridFollowsTheWaves) {
    // All angles 0: ampX 64, ampY 0, kA 32, kB 0, so v = trunc(0.5 + 13 r) depends on the
    // row only and u = trunc(64 sin((c + 32 r) pi / 196) + 0.5 + 13.2 c).
    set_sync(sync, 1.0f, 0, 0);
    ASSERT_EQ(endpart_frame(), 1);
    const GridPoint* g = endpart_grid();
    int checked = 0;
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 42; ++c) {
            const GridPoint& p = g[r * 42 + c];
            EXPECT_EQ(p.v, static_cast<int>(0.5 + 13.0 * r)) << r << "," << c;
            const double u = 64.0 * std::sin((c + 32.0 * r) * M_PI / 196.0) + 0.5 + 13.2 * c;
            // Single precision may round the other way right at an integer.
            if (std::fabs(u - std::round(u)) < 1e-3) continue;
            EXPECT_EQ(p.u, static_cast<int>(u)) << r << "," << c;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1300);
    EXPECT_EQ(g[0].u, 0);
    EXPECT_EQ(g[1].u, 14);  // 64 sin(pi/196) + 0.5 + 13.2 = 14.73
}

TEST_F(EndpartTest, ScrollerWaitsForOrder3AndStopsAtRow1107) {
    for (uint32_t order : {0u, 1u, 2u}) {
        set_sync(sync, 5.0f, order, 10);
        endpart_frame();
        EXPECT_EQ(endpart_scroll(), 0.0f) << "order " << order;
    }
    set_sync(sync, 2.0f, 3, 0);
    endpart_frame();
    EXPECT_FLOAT_EQ(endpart_scroll(), 0.2f);  // 0.1 rows per tick
    set_sync(sync, 1000.0f, 9, 0);
    for (int i = 0; i < 12; ++i) endpart_frame();
    EXPECT_EQ(endpart_scroll(), 1107.0f);
    endpart_frame();  // reads rows 1107..1346: the picture's last row
    EXPECT_EQ(endpart_scroll(), 1107.0f);
}

TEST_F(EndpartTest, FadesInFromOrder2AndOutFromOrder17Row33) {
    // Orders 0 and 1: black.
    set_sync(sync, 1.0f, 1, 15);
    for (int i = 0; i < 20; ++i) endpart_frame();
    EXPECT_EQ(endpart_fade(), 1.0f);
    EXPECT_EQ(lit(screen.frame), 0);
    // From order 2 the black clears over 100 ticks and then stays clear.
    set_sync(sync, 10.0f, 2, 0);
    for (int i = 0; i < 10; ++i) endpart_frame();
    EXPECT_NEAR(endpart_fade(), 0.0f, 1e-5f);
    endpart_frame();
    EXPECT_EQ(endpart_fade(), 0.0f);
    EXPECT_GT(lit(screen.frame), 60000);
    set_sync(sync, 10.0f, 17, 32);  // not yet
    endpart_frame();
    EXPECT_EQ(endpart_fade(), 0.0f);
    set_sync(sync, 10.0f, 17, 33);
    for (int i = 0; i < 11; ++i) endpart_frame();
    EXPECT_EQ(endpart_fade(), 1.0f);
    endpart_frame();
    EXPECT_EQ(lit(screen.frame), 0);
}

TEST_F(EndpartTest, EndsInTheFirstFrameAfterOrder16Row60) {
    struct Case {
        uint32_t order, row;
        int result;
    };
    const Case cases[] = {{3, 61, 1},  {16, 61, 1}, {16, 127, 1}, {17, 60, 1},
                          {17, 61, 0}, {18, 0, 1},  {18, 61, 0}};
    for (const Case& c : cases) {
        set_sync(sync, 1.0f, c.order, c.row);
        EXPECT_EQ(endpart_frame(), c.result) << c.order << "/" << c.row;
    }
}

TEST(EndpartInitTest, RefusesPicturesItWouldReadOutsideOf) {
    struct Case {
        const char* name;
        int w, h;  // 0: the file is left out
        int result;
    };
    const Case cases[] = {
        {"endp/endscr.pcx", 320, 1347, 1}, {"endp/endscr.pcx", 320, 1600, 1},
        {"endp/endscr.pcx", 320, 1346, 0}, {"endp/endscr.pcx", 322, 1347, 0},
        {"endp/endscr.pcx", 318, 1400, 0}, {"endp/endscr.pcx", 0, 0, 0},
        {"endp/tmap.pcx", 256, 300, 1},    {"endp/tmap.pcx", 256, 254, 0},
        {"endp/tmap.pcx", 258, 256, 0},    {"endp/tmap.pcx", 0, 0, 0},
    };
    Screen screen;
    SyncState sync;
    for (const Case& c : cases) {
        Files files = default_files();
        if (c.w == 0)
            files.erase(c.name);
        else
            files[c.name] = pcx_of(c.w, c.h, [](int x, int y) { return uint32_t((x ^ y) & 255); });
        ASSERT_TRUE(mount(files));
        EXPECT_EQ(endpart_init(&sync, screen.frame), c.result)
            << c.name << " " << c.w << "x" << c.h;
        set_sync(sync, 1.0f, 9, 0);
        EXPECT_EQ(endpart_frame(), c.result);
    }
}

}  // namespace
