// The seqzoomer driven headless with fixed deltas on a test timing record, with its files
// from a pack of small writer-made fixtures: how long it lasts, what it leaves alone, and
// the pictures its init needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "content/toolkit/toolkit.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "render/render.h"
#include "tests/parts/opening_fixture.h"
#include "vfs/vfs.h"

namespace {

using namespace opening_test;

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

}  // namespace
