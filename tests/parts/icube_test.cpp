// The i_cube driven headless with fixed deltas on a test timing record, with its files
// from a pack of small writer-made fixtures: what ends it, what it frees, and the sizes
// its init accepts.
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

}  // namespace
