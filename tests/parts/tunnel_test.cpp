// The tunnel flight on the generator's content: the first frame is the full tint, the clock
// accelerates to 75 units per tick after 148 ticks, the white fade starts only above order
// 20 and row 100 (at level 0), every pixel of every frame of the whole flight is drawn, the
// scene's camera looks along its flight, init refuses what the part cannot work with, and
// the free function gives back every tracked block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "scene/keyframed/keyframed.h"
#include "tests/parts/middle_fixture.h"
#include "tests/support/pixmap.h"
#include "vfs/vfs.h"

namespace {

using namespace middle_test;

constexpr uint32_t kTint = 64u | 16u << 8 | 148u << 16;
constexpr int32_t kFar = 0x7FFFFFFF;
constexpr uint32_t kSentinel = 0x00FF00FFu;  // magenta: no texture of the tunnel has it

using twk_test::PixmapPtr;

std::vector<uint32_t> pixels_of(const Pixmap* p) {
    return std::vector<uint32_t>(p->pixels, p->pixels + p->width * p->height);
}

size_t count_rgb(const Pixmap* p, uint32_t rgb) {
    size_t n = 0;
    for (int32_t i = 0; i < p->width * p->height; ++i) n += (p->pixels[i] & 0xFFFFFF) == rgb;
    return n;
}

class TunnelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(shared_pack().ok() && shared_pack().mount()) << shared_pack().error();
        frame_.reset(make_frame());
        set_sync(sync_, 1.0f, 17, 0);
    }
    void TearDown() override { tunnel_free(); }
    SyncState sync_{};
    PixmapPtr frame_;
};

TEST_F(TunnelTest, FirstFrameIsTheFullTint) {
    ASSERT_EQ(tunnel_init(&sync_, frame_.get()), 1);
    tunnel_frame();
    EXPECT_EQ(count_rgb(frame_.get(), kTint), 320u * 240u);
    EXPECT_TRUE(frame_->flags & PIXMAP_DEPTH) << "the tunnel uses the frame's depth buffer";
    tunnel_frame();
    EXPECT_LT(count_rgb(frame_.get(), kTint), 320u * 240u / 2) << "the tint starts to lift";
}

TEST_F(TunnelTest, ClockAcceleratesToSeventyFiveAfter148Ticks) {
    ASSERT_EQ(tunnel_init(&sync_, frame_.get()), 1);
    EXPECT_EQ(tunnel_scene_time(), 7500.0f);
    double expected_time = 7500.0;
    for (int n = 1; n <= 160; ++n) {
        expected_time += std::min(75.0, 1.0 + 0.5 * (n - 1));
        tunnel_frame();
        ASSERT_FLOAT_EQ(tunnel_speed(), static_cast<float>(std::min(75.0, 1.0 + 0.5 * n))) << n;
        ASSERT_FLOAT_EQ(tunnel_scene_time(), static_cast<float>(expected_time)) << n;
        if (n == 147) {
            EXPECT_LT(tunnel_speed(), 75.0f);
        }
        if (n == 148) {
            EXPECT_EQ(tunnel_speed(), 75.0f);
        }
    }
}

TEST_F(TunnelTest, ZeroDeltaRedrawsTheSamePicture) {
    ASSERT_EQ(tunnel_init(&sync_, frame_.get()), 1);
    for (int n = 0; n < 30; ++n) tunnel_frame();
    set_sync(sync_, 0.0f, 17, 40);
    tunnel_frame();
    const auto still = pixels_of(frame_.get());
    const float time = tunnel_scene_time();
    tunnel_frame();
    EXPECT_EQ(pixels_of(frame_.get()), still);
    EXPECT_EQ(tunnel_scene_time(), time);
}

// Each frame clears the whole depth buffer first: with the clock stopped, a frame drawn over
// a depth buffer filled with the nearest depth there is gives the very picture and depths of
// one drawn over the part's own (an entry left uncleared would keep every triangle out).
TEST_F(TunnelTest, EveryFrameStartsFromAClearDepthBuffer) {
    ASSERT_EQ(tunnel_init(&sync_, frame_.get()), 1);
    for (int n = 0; n < 30; ++n) tunnel_frame();
    set_sync(sync_, 0.0f, 17, 40);
    tunnel_frame();
    const auto picture = pixels_of(frame_.get());
    const std::vector<int32_t> depth(frame_->depth, frame_->depth + 320 * 240);
    std::fill_n(frame_->depth, 320 * 240, std::numeric_limits<int32_t>::min());
    tunnel_frame();
    EXPECT_EQ(pixels_of(frame_.get()), picture);
    EXPECT_EQ(std::vector<int32_t>(frame_->depth, frame_->depth + 320 * 240), depth);
}

TEST_F(TunnelTest, FadesToWhiteAfterRow100OfOrder21AndStaysWhiteInOrder22) {
    ASSERT_EQ(tunnel_init(&sync_, frame_.get()), 1);
    for (int n = 0; n < 120; ++n) tunnel_frame();  // the tint is gone
    for (auto [order, row] : {std::pair{20u, 127u}, std::pair{21u, 100u}}) {
        set_sync(sync_, 1.0f, order, row);
        for (int n = 0; n < 150; ++n) tunnel_frame();
        EXPECT_LT(count_rgb(frame_.get(), 0xFFFFFF), 320u * 240u / 10) << order << "/" << row;
    }
    // Without time passing, the fade's first frame applies level 0: nothing changes.
    set_sync(sync_, 0.0f, 21, 100);
    tunnel_frame();
    const auto before = pixels_of(frame_.get());
    set_sync(sync_, 0.0f, 21, 101);
    tunnel_frame();
    EXPECT_EQ(pixels_of(frame_.get()), before);
    // 100 ticks later the frame is white, and stays so.
    set_sync(sync_, 1.0f, 21, 101);
    for (int n = 0; n < 102; ++n) tunnel_frame();
    EXPECT_EQ(count_rgb(frame_.get(), 0xFFFFFF), 320u * 240u);
    set_sync(sync_, 1.0f, 21, 127);
    tunnel_frame();
    EXPECT_EQ(count_rgb(frame_.get(), 0xFFFFFF), 320u * 240u);
    // The part's last frame is drawn in the turn that sees order 22 at row 0: a later order
    // is past every row of order 21, so that frame is white too.
    set_sync(sync_, 1.0f, 22, 0);
    tunnel_frame();
    EXPECT_EQ(count_rgb(frame_.get(), 0xFFFFFF), 320u * 240u);
}

// The frame is never cleared, so every pixel must be drawn anew in every frame of the
// flight, up to the latest scene time the music allows (7500 + 75 x 3291 ticks). The
// geometry must reach every pixel but the last column and row, except for single pixels
// on clipped shared edges (the clipper's rounding), which the part fills from a neighbour.
TEST_F(TunnelTest, DrawsEveryPixelOfEveryFrameOfTheFlight) {
    ASSERT_EQ(tunnel_init(&sync_, frame_.get()), 1);
    set_sync(sync_, 4.0f, 17, 0);
    int frames = 0, cracks = 0;
    while (tunnel_scene_time() <= 254400.0f) {
        const float time = tunnel_scene_time();
        std::fill_n(frame_->pixels, 320 * 240, kSentinel);
        tunnel_frame();
        ++frames;
        auto hole = [&](int32_t x, int32_t y) {
            return x >= 0 && y >= 0 && x < 319 && y < 239 &&
                   frame_->depth[frame_->rows[y] + x] == kFar;
        };
        int holes = 0;
        for (int32_t y = 0; y < 239; ++y)
            for (int32_t x = 0; x < 319; ++x) {
                if (!hole(x, y)) continue;
                ++holes;
                ASSERT_FALSE(hole(x - 1, y) || hole(x + 1, y) || hole(x, y - 1) || hole(x, y + 1))
                    << "a gap in the geometry at " << x << ", " << y << ", scene time " << time;
            }
        ASSERT_LE(holes, 4) << "scene time " << time;
        cracks += holes;
        if (frames > 40) {  // once the tint has gone, the sentinel would show unchanged
            ASSERT_EQ(count_rgb(frame_.get(), kSentinel), 0u) << "scene time " << time;
        }
    }
    EXPECT_GT(frames, 700);
    RecordProperty("crack_pixels", cracks);
}

// Every path of the pass that fills the pixels no triangle reached, against the rule taken
// one pixel at a time in scan order: a pixel whose depth is clear takes its left neighbour's
// colour if that one was drawn, else the one above if drawn, else its left neighbour's
// (patched before it), else the one above; the top left pixel with nothing drawn keeps its
// own. Depths are clear alone, in runs of every length up to forty, over whole rows and
// over whole frames.
TEST(TunnelPatch, EveryPathFillsTheUncoveredPixelsAsThePixelByPixelRule) {
    PixmapPtr frame(make_frame());
    ASSERT_NE(frame.get(), nullptr);
    const int32_t n = 320 * 240;
    uint32_t seed = 5;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 12; ++round) {
        for (int32_t i = 0; i < n; ++i) frame->depth[i] = static_cast<int32_t>(next() % 5000);
        for (int runs = round * 40; runs > 0; --runs) {
            const int32_t at = static_cast<int32_t>(next() % n);
            const int32_t length = 1 + static_cast<int32_t>(next() % 40);
            for (int32_t i = at; i < std::min(n, at + length); ++i) frame->depth[i] = kFar;
        }
        if (round % 3 == 1) std::fill_n(frame->depth + frame->rows[next() % 240], 320, kFar);
        if (round == 11) std::fill_n(frame->depth, n, kFar);
        for (int32_t y = 0; y < 240; ++y) frame->depth[frame->rows[y] + 319] = kFar;
        for (int32_t i = 0; i < n; ++i) frame->pixels[i] = next();
        const std::vector<uint32_t> before = pixels_of(frame.get());

        std::vector<uint32_t> expected = before;
        auto clear = [&](int32_t x, int32_t y) { return frame->depth[frame->rows[y] + x] == kFar; };
        for (int32_t y = 0; y < 240; ++y) {
            for (int32_t x = 0; x < 320; ++x) {
                if (!clear(x, y)) continue;
                const int32_t at = frame->rows[y] + x;
                if (x > 0 && !clear(x - 1, y)) {
                    expected[at] = expected[at - 1];
                } else if (y > 0 && !clear(x, y - 1)) {
                    expected[at] = expected[frame->rows[y - 1] + x];
                } else if (x > 0) {
                    expected[at] = expected[at - 1];
                } else if (y > 0) {
                    expected[at] = expected[frame->rows[y - 1] + x];
                }
            }
        }
        for (int path = 0; path < 3; ++path) {
            std::copy(before.begin(), before.end(), frame->pixels);
            tunnel_patch_uncovered(frame.get(), path);
            ASSERT_EQ(pixels_of(frame.get()), expected) << "round " << round << ", path " << path;
        }
    }
}

TEST(TunnelSceneTest, CameraLooksAlongItsFlight) {
    ASSERT_TRUE(shared_pack().ok() && shared_pack().mount());
    KeyScene* scene = key_scene_load("data/3dscene/finaljpg.ase", "data/3dscene/");
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->texture_count, 3);
    for (float t = 7500.0f; t < 254400.0f; t += 4100.0f) {
        scene->time = t;
        key_scene_evaluate(scene);
        const Vector3 from = scene->cameras[0]->position;
        const Matrix3 view = scene->cameras[0]->view;
        scene->time = t + 300.0f;
        key_scene_evaluate(scene);
        Vector3 move, seen;
        vec3_sub(&move, &scene->cameras[0]->position, &from);
        vec3_transform(&seen, &move, &view);
        const float length = vec3_length(&seen);
        ASSERT_GT(length, 10.0f) << t;
        EXPECT_GT(seen.z / length, 0.9f) << "at scene time " << t << " the camera looks away";
    }
    key_scene_free(scene);
}

TEST_F(TunnelTest, InitRefusesWhatThePartCannotWorkWith) {
    PixmapPtr no_depth(pixmap_create(320, 240, 0));
    PixmapPtr small(pixmap_create(320, 200, PIXMAP_DEPTH));
    EXPECT_EQ(tunnel_init(&sync_, no_depth.get()), 0);
    EXPECT_EQ(tunnel_init(&sync_, small.get()), 0);
    EXPECT_EQ(tunnel_init(nullptr, frame_.get()), 0);
    for (const char* missing : {"3dscene/finaljpg.ase", "3dscene/panel.jpg"}) {
        std::map<std::string, Bytes> files = content_under("3dscene/");
        files.erase(missing);
        MountedPack pack(files);
        ASSERT_TRUE(pack.ok());
        EXPECT_EQ(tunnel_init(&sync_, frame_.get()), 0) << missing;
        EXPECT_EQ(tunnel_frame(), 0);
    }
}

TEST_F(TunnelTest, FreeGivesBackEveryTrackedBlock) {
    tunnel_free();
    const uint32_t before = mem_live_blocks();
    ASSERT_EQ(tunnel_init(&sync_, frame_.get()), 1);
    EXPECT_GT(mem_live_blocks(), before);
    for (int n = 0; n < 5; ++n) tunnel_frame();
    tunnel_free();
    EXPECT_EQ(mem_live_blocks(), before);
}

}  // namespace
