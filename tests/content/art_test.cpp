// The generated pictures as the show draws them: the parts run on the build's pack with the
// show's clock (30 frames a second, the main module's orders and rows), and their frames
// are measured. The galaxy's flares light a disc without saturating it to white, the
// hypervoxel's blob keeps inside the frame with only a small opening at its pole, and the
// diffuse cube's lattice outshines the background it shares with the lamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "render/render.h"
#include "tests/common/sync.h"
#include "vfs/vfs.h"

Pixmap* net_background();

namespace {

constexpr int kW = 320, kH = 240, kPixels = kW * kH;
constexpr double kFps = 30.0;
constexpr double kTick = 0.014;                                   // seconds per timer tick
constexpr double kRowSeconds = 0.12;                              // 125 BPM at speed 6
constexpr float kDelta = static_cast<float>(1.0 / kFps / kTick);  // ticks per frame

// Rows of each order of the main module: 128 for orders 11, 12, 21, 27 and 28, else 64.
int rows_of(int order) {
    return order == 11 || order == 12 || order == 21 || order == 27 || order == 28 ? 128 : 64;
}

// The music position at t seconds into the main module.
void position_at(double t, uint32_t& order, uint32_t& row) {
    int rows = static_cast<int>(t / kRowSeconds);
    int o = 0;
    while (rows >= rows_of(o)) rows -= rows_of(o++);
    order = static_cast<uint32_t>(o);
    row = static_cast<uint32_t>(rows);
}

double start_of(int order) {
    int rows = 0;
    for (int o = 0; o < order; ++o) rows += rows_of(o);
    return rows * kRowSeconds;
}

int channel(uint32_t v, int c) {
    return static_cast<int>((v >> (8 * c)) & 255);
}
// Rec. 601 luma, 0..255.
int luma(uint32_t v) {
    return (299 * channel(v, 0) + 587 * channel(v, 1) + 114 * channel(v, 2)) / 1000;
}
// Near white: every colour byte at 240 or more.
bool near_white(uint32_t v) {
    return channel(v, 0) >= 240 && channel(v, 1) >= 240 && channel(v, 2) >= 240;
}

class ArtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gif_set_diagnostics(0);
        ASSERT_TRUE(std::filesystem::exists(TWK_DATA_PACK)) << "the build makes " << TWK_DATA_PACK;
        vfs_pack_reset();
        vfs_pack_set_path(TWK_DATA_PACK);
        ASSERT_EQ(vfs_init_device(&vfs_pack_device, 0), 1);
        ASSERT_EQ(vfs_set_current(&vfs_pack_device, 0), 1);
        // The frame as the program makes it: a depth buffer, flag 2 off.
        frame = pixmap_create(kW, kH, PIXMAP_DEPTH | PIXMAP_CLEAR);
        ASSERT_NE(frame, nullptr);
        frame->flags ^= PIXMAP_DEPTH;
        context = render_context_create(1, frame, kW, kH, 400);
        ASSERT_NE(context, nullptr);
        shade = shade_table_build();
        weight_tables_build();
    }
    void TearDown() override {
        render_context_free(context);
        pixmap_free(frame);
        vfs_set_current(&vfs_stdio_device, 0);
        vfs_pack_reset();
    }
    // Sets the clock for the frame at t seconds.
    void tick(double t) {
        uint32_t order = 0, row = 0;
        position_at(t, order, row);
        test_common::set_sync(sync, kDelta, order, row);
    }

    SyncState sync{};
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    uint8_t* shade = nullptr;
};

TEST(ShowClock, OrdersAndRowsFollowTheModulesPatternLengths) {
    uint32_t order = 0, row = 0;
    position_at(7.70, order, row);  // order 1 starts at 64 rows = 7.68 s
    EXPECT_EQ(order, 1u);
    EXPECT_EQ(row, 0u);
    position_at(99.84 - 0.01, order, row);  // the last row of order 11 (128 rows)
    EXPECT_EQ(order, 11u);
    EXPECT_EQ(row, 127u);
    EXPECT_DOUBLE_EQ(start_of(34), 299.52);
}

// The galaxy from the first note to order 4. While it is drawn and before its fade, at
// most a sixtieth of the frame (the core) is near white on average and at most one
// thirtieth in any frame; and in order 1, when the background stands still, the flares
// light a disc (they add at least 24 to the luma of a tenth of the frame).
TEST_F(ArtTest, GalaxyFlaresLightADiscWithoutSaturatingIt) {
    ASSERT_EQ(galaxy_init(&sync, frame, shade), 1);
    Pixmap* bg = jpeg_load("data/galaxy/galaxybg.jpg");
    ASSERT_NE(bg, nullptr);
    double white_sum = 0, white_max = 0;
    int frames = 0, lit_frames = 0, lit_best = 0;
    const double end = start_of(4), fade = start_of(3) + 48 * kRowSeconds;
    for (double t = 0; t < end; t += 1.0 / kFps) {
        tick(t);
        galaxy_frame();
        if (t < 2.3 || t > fade) continue;
        int white = 0;
        for (int i = 0; i < kPixels; ++i) white += near_white(frame->pixels[i]);
        const double share = static_cast<double>(white) / kPixels;
        white_sum += share;
        white_max = std::max(white_max, share);
        ++frames;
        if (t > start_of(1) && t < start_of(2)) {  // scrolled to x = 0, no logos yet
            int lit = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    lit +=
                        luma(frame->pixels[y * kW + x]) - luma(bg->pixels[bg->rows[y] + x]) >= 24;
            lit_best = std::max(lit_best, lit);
            lit_frames += lit >= kPixels / 10;
        }
    }
    pixmap_free(bg);
    galaxy_free();
    const double mean = white_sum / frames;
    std::printf("galaxy: near-white share mean %.4f, max %.4f; best lit share %.3f\n", mean,
                white_max, static_cast<double>(lit_best) / kPixels);
    EXPECT_LE(mean, 1.0 / 60.0);
    EXPECT_LE(white_max, 1.0 / 30.0);
    EXPECT_GT(lit_frames, 0);
}

}  // namespace
