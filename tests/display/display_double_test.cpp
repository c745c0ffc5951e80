// Both drivers with pixel doubling on (it stays on once set, hence a program of its own):
// the doubled layouts, and doubled presents clipped against the real surface or bitmap so
// that a present not starting at (0, 0), or a bitmap too small, is never written past.
#include "tests/display/display_common.h"

namespace {

using display_test::dd565;
using display_test::Drivers;
using display_test::pattern_frame;
using display_test::to565;

class Doubled : public Drivers {
  protected:
    void SetUp() override {
        Drivers::SetUp();
        ASSERT_EQ(display_directx_driver.set_option(DISPLAY_OPTION_DOUBLE, 0), 1);
        ASSERT_EQ(display_gdi_driver.set_option(DISPLAY_OPTION_DOUBLE, 123), 1);
        frame_ = pattern_frame();
        ASSERT_NE(frame_, nullptr);
    }
    uint32_t src(int32_t x, int32_t y) const { return frame_->pixels[y * 320 + x]; }
    // The screen after the driver, opened at 640 x 480, presented the whole frame at (0, 0);
    // empty when it did not open or the screen is another size.
    std::vector<uint32_t> whole_frame_shown(DisplayDriver& d) const {
        if (d.open(640, 480, "t", 2) != 1) return {};
        d.present(0, 0, frame_.get(), 0, 0, 320, 240);
        int32_t w = 0, h = 0;
        std::vector<uint32_t> s = screen(&w, &h);
        if (w != 640 || h != 480) return {};
        return s;
    }
    twk_test::PixmapPtr frame_;
};

TEST_F(Doubled, FullScreenDoublesColumnsOnEvenRows) {
    const auto s = whole_frame_shown(display_directx_driver);
    ASSERT_EQ(s.size(), 640u * 480u);
    for (int32_t y = 0; y < 240; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            const uint16_t want = dd565(src(x, y));
            ASSERT_EQ(to565(s[static_cast<size_t>(2 * y * 640 + 2 * x)]), want) << x << "," << y;
            ASSERT_EQ(to565(s[static_cast<size_t>(2 * y * 640 + 2 * x + 1)]), want);
            ASSERT_EQ(s[static_cast<size_t>((2 * y + 1) * 640 + 2 * x)] & 0xFFFFFF, 0u);
        }
    }
}

TEST_F(Doubled, WindowDoublesBothWays) {
    const auto s = whole_frame_shown(display_gdi_driver);
    ASSERT_EQ(s.size(), 640u * 480u);
    for (int32_t y = 0; y < 240; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            const uint32_t want = src(x, y) | 0xFF000000u;
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t wx = 2 * x + (k & 1), wy = 2 * y + (k >> 1);
                ASSERT_EQ(s[static_cast<size_t>(wy * 640 + wx)], want) << wx << "," << wy;
            }
        }
    }
}

TEST_F(Doubled, FullScreenClipsDoubledPresentsToTheSurface) {
    ASSERT_EQ(display_directx_driver.open(640, 480, "t", 2), 1);
    // From (10, 7): 315 source columns fit (to column 639), 236 rows (to row 477).
    display_directx_driver.present(10, 7, frame_.get(), 0, 0, 320, 240);
    auto s = screen();
    auto at = [&](int32_t x, int32_t y) { return s[static_cast<size_t>(y * 640 + x)]; };
    EXPECT_EQ(at(9, 7) & 0xFFFFFF, 0u);
    EXPECT_EQ(to565(at(10, 7)), dd565(src(0, 0)));
    EXPECT_EQ(to565(at(639, 7)), dd565(src(314, 0)));
    EXPECT_EQ(to565(at(10, 477)), dd565(src(0, 235)));
    EXPECT_EQ(at(10, 479) & 0xFFFFFF, 0u);
    // From (-3, -2): whole source pixels are skipped, so it starts at (1, 0) with (2, 1).
    display_directx_driver.close();
    ASSERT_EQ(display_directx_driver.open(640, 480, "t", 2), 1);
    display_directx_driver.present(-3, -2, frame_.get(), 0, 0, 320, 240);
    s = screen();
    EXPECT_EQ(at(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(to565(at(1, 0)), dd565(src(2, 1)));
    EXPECT_EQ(to565(at(636, 476)), dd565(src(319, 239)));
    EXPECT_EQ(at(637, 476) & 0xFFFFFF, 0u);
}

TEST_F(Doubled, WindowClipsDoubledPresentsToTheBitmap) {
    ASSERT_EQ(display_gdi_driver.open(640, 480, "t", 2), 1);
    // From (11, 101): 314 columns (window columns 11..638) and 189 rows (101..478) fit.
    display_gdi_driver.present(11, 101, frame_.get(), 0, 0, 320, 240);
    auto s = screen();
    auto at = [&](int32_t x, int32_t y) { return s[static_cast<size_t>(y * 640 + x)]; };
    const uint32_t first = src(0, 0) | 0xFF000000u;
    EXPECT_EQ(at(11, 101), first);
    EXPECT_EQ(at(12, 102), first);
    EXPECT_EQ(at(637, 478), src(313, 188) | 0xFF000000u);
    EXPECT_EQ(at(638, 477), src(313, 188) | 0xFF000000u);
    EXPECT_EQ(at(639, 478) & 0xFFFFFF, 0u);
    EXPECT_EQ(at(11, 479) & 0xFFFFFF, 0u);
    EXPECT_EQ(at(10, 101) & 0xFFFFFF, 0u);
    EXPECT_EQ(at(11, 100) & 0xFFFFFF, 0u);

    // A bitmap of the undoubled size takes only the quarter of the frame that fits doubled.
    display_gdi_driver.close();
    ASSERT_EQ(display_gdi_driver.open(320, 240, "t", 2), 1);
    display_gdi_driver.present(0, 0, frame_.get(), 0, 0, 320, 240);
    int32_t w = 0, h = 0;
    s = screen(&w, &h);
    ASSERT_EQ(w, 320);
    EXPECT_EQ(s[239 * 320 + 319], src(159, 119) | 0xFF000000u);
    EXPECT_EQ(s[0], src(0, 0) | 0xFF000000u);
}

}  // namespace
