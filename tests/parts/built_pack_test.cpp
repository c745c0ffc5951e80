// The closing parts on the content the build generates: every init accepts its files and
// the frames show something, and the two hidden texts run through a full wrap.
#include <gtest/gtest.h>

#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "tests/parts/close_fixture.h"

namespace {

using namespace close_test;

TEST(BuiltPackTest, ClosingPartsRunOnTheGeneratedContent) {
    weight_tables_build();
    ASSERT_TRUE(mount_built_pack());
    Screen screen;
    SyncState sync;
    ASSERT_EQ(diffuse_init(&sync, nullptr, screen.frame, nullptr), 1);
    ASSERT_EQ(lobj_init(&sync, screen.frame, screen.context), 1);
    ASSERT_EQ(endpart_init(&sync, screen.frame), 1);

    set_sync(sync, 1.2f, 35, 20);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(diffuse_frame(), 1);
    EXPECT_GT(lit(screen.frame, 80, 40, 240, 200), 20000);
    set_sync(sync, 1.2f, 38, 20);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lobj_frame(), 1);
    EXPECT_GT(lit(screen.frame, 100, 60, 220, 180), 12000);
    set_sync(sync, 1.2f, 5, 20);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(endpart_frame(), 1);
    EXPECT_GT(lit(screen.frame), 70000);
}

TEST(BuiltPackTest, HiddenTextsRunThroughAWrap) {
    ASSERT_TRUE(mount_built_pack());
    Screen screen;
    SyncState sync;
    ASSERT_EQ(hidden_init(&sync, screen.frame), 1);
    // Every character enters after at most 8 frames (speed >= 1): 40000 frames cover
    // several thousand characters, more than the text.
    int taken = 0;
    float last = hidden_offset();
    for (int i = 0; i < 40000; ++i) {
        hidden_frame();
        taken += hidden_offset() > last;  // a take-in resets the offset to 8
        last = hidden_offset();
    }
    EXPECT_GT(taken, 5000);  // the text has fewer than 2000 bytes: it wrapped
    EXPECT_GT(lit(screen.frame), 3000);

    ASSERT_EQ(ulvo_init(&sync, screen.frame, screen.context), 1);
    const int32_t length = ulvo_text_length();
    ASSERT_GE(length, 9);
    set_sync(sync, 4.0f, 0, 0);
    bool wrapped = false;
    int32_t previous = 0;
    for (int i = 0; i < 7 * length + 20; ++i) {  // 28 ticks per letter at 4 ticks a frame
        ulvo_frame();
        wrapped = wrapped || ulvo_window_start() < previous;
        previous = ulvo_window_start();
        ASSERT_LE(previous, length - 9);
    }
    EXPECT_TRUE(wrapped);
    EXPECT_GT(lit(screen.frame), 3000);
}

}  // namespace
