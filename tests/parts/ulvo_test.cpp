// The ulvo part: its letter window, its bars inside the frame, only capitals drawn, texts
// shorter than the window, and the init without its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "tests/parts/close_fixture.h"
#include "vfs/vfs.h"

namespace {

using namespace close_test;

class UlvoTest : public ::testing::Test {
  protected:
    bool start(const std::string& text) {
        Files files = default_files();
        files["hidden/ulvo.txt"] = text_of(text);
        rng_seed(1);  // the same star field every time
        return mount(files) && ulvo_init(&sync, screen.frame, screen.context) == 1;
    }
    void run(int frames, float delta) {
        set_sync(sync, delta, 0, 0);
        for (int i = 0; i < frames; ++i) ulvo_frame();
    }
    Screen screen;
    SyncState sync;
};

TEST_F(UlvoTest, WindowAdvancesOneLetterPer28Ticks) {
    ASSERT_TRUE(start("        OSTRAK WALRUS        "));  // 29 characters
    run(27, 1.0f);
    EXPECT_EQ(ulvo_window_start(), 0);
    EXPECT_EQ(ulvo_x_offset(), -277.5f);
    run(1, 1.0f);
    EXPECT_EQ(ulvo_window_start(), 1);
    EXPECT_EQ(ulvo_x_offset(), -210.0f);
    run(14, 2.0f);  // the same 28 ticks in bigger steps
    EXPECT_EQ(ulvo_window_start(), 2);
    // The window runs up to length - 9 and then returns to 0.
    run(28 * 18, 1.0f);
    EXPECT_EQ(ulvo_window_start(), 20);
    run(28, 1.0f);
    EXPECT_EQ(ulvo_window_start(), 0);
}

TEST_F(UlvoTest, BarsStayInsideTheFrame) {
    ASSERT_TRUE(start("        OSTRAK WALRUS        "));
    int lo = 999, hi = -1;
    for (int i = 0; i < 3000; ++i) {
        run(1, 0.7f);
        for (int b = 0; b < 6; ++b) {
            lo = std::min(lo, ulvo_bar_row(b));
            hi = std::max(hi, ulvo_bar_row(b));
        }
    }
    EXPECT_GE(lo, 0);
    EXPECT_LE(hi, 224);
    EXPECT_LE(lo, 1);  // and they do travel the whole height
    EXPECT_GE(hi, 223);
    // The last bar drawn (blue) shows its full ramp: level 0xF0 on its eighth row.
    const int y = ulvo_bar_row(5) + 7;
    int blue = 0;
    for (int x = 0; x < 320; ++x)
        blue += (screen.frame->pixels[y * 320 + x] & 0xFFFFFF) == 0xF00000u;
    EXPECT_GT(blue, 250);
}

TEST_F(UlvoTest, OnlyCapitalsDraw) {
    auto picture = [&](const std::string& text) {
        EXPECT_TRUE(start(text));
        run(3, 1.0f);
        return std::vector<uint32_t>(screen.frame->pixels, screen.frame->pixels + 320 * 240);
    };
    const auto blank = picture("                    ");
    EXPECT_EQ(picture("  walrus 1234 ?!.    "), blank);
    EXPECT_NE(picture("  WALRUS 1234 ?!.    "), blank);
}

TEST_F(UlvoTest, ShortTextsStayInsideTheirBytes) {
    for (const std::string text : {"A", "WALRUS", "OSTRAKS!"}) {
        ASSERT_TRUE(start(text)) << text;
        EXPECT_EQ(ulvo_text_length(), static_cast<int32_t>(text.size()));
        run(28 * 12, 1.0f);
        EXPECT_EQ(ulvo_window_start(), 0) << text;
    }
    // A 0 byte ends the text early.
    ASSERT_TRUE(start(std::string("OSTRAK\0WALRUS WALRUS", 20)));
    EXPECT_EQ(ulvo_text_length(), 6);
}

TEST(UlvoInitTest, FailsWithoutItsText) {
    Screen screen;
    SyncState sync;
    Files files = default_files();
    files.erase("hidden/ulvo.txt");
    ASSERT_TRUE(mount(files));
    EXPECT_EQ(ulvo_init(&sync, screen.frame, screen.context), 0);
    EXPECT_EQ(ulvo_frame(), 0);
}

}  // namespace
