// The tessel mirrors part on the generator's content: the first frame shown is the one
// rendered at init (and kept as the snapshot), the fountains burst once per pattern start
// and fly from row 16, the part ends in the first turn of order 17, and init refuses a
// frame it cannot copy into and a missing file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "scene/mirror/mirror.h"
#include "tests/parts/middle_fixture.h"
#include "tests/support/pixmap.h"

namespace {

using namespace middle_test;

using twk_test::PixmapPtr;

// Drives the mirrors part with hand-set delta, order and row, and reads the outcome from the
// frame, the snapshot and the live scene. The helpers copy pixels and particle state out, so that
// a test can compare them with what later frames leave behind. The fixture mounts the shared pack
// and sets order 13, row 0 before each test, because the init already depends on the row. Order
// and row, not the number of frames run, decide when the fountains burst and when the part ends.
std::vector<uint32_t> pixels_of(const Pixmap* p) {
    return std::vector<uint32_t>(p->pixels, p->pixels + p->width * p->height);
}

// Life and position of every fountain particle (mothers 3 to 6).
struct FountainState {
    std::vector<float> life;
    std::vector<double> y;
    int alive = 0;
    // Exact comparison of floats is intended: a single update of one particle must show up as a
    // difference.
    bool operator==(const FountainState& o) const { return life == o.life && y == o.y; }
};

// Walks the pools in slot order, so entry i means the same slot in every reading. A dead particle
// is recorded with life 0 whatever its field still holds, while its y is taken as it stands.
FountainState fountains() {
    FountainState s;
    const Scene* scene = mirrors_scene();
    for (int m = 3; m <= 6; ++m) {
        const ParticleSystem* sys = scene->mothers[m];
        for (int i = 0; i < sys->count; ++i) {
            s.life.push_back(sys->particles[i].alive ? sys->particles[i].life : 0.0f);
            s.y.push_back(sys->particles[i].position.y);
            s.alive += sys->particles[i].alive;
        }
    }
    return s;
}

class MirrorsTest : public ::testing::Test {
  protected:
    // Mounts again for each test, since the test of missing files puts packs of its own in place.
    void SetUp() override {
        ASSERT_TRUE(shared_pack().ok() && shared_pack().mount()) << shared_pack().error();
        frame_.reset(make_frame());
        set_sync(sync_, 1.0f, 13, 0);
    }
    SyncState sync_{};
    PixmapPtr frame_;
};

TEST_F(MirrorsTest, ShowsTheInitFrameFirstThenMoves) {
    ASSERT_EQ(mirrors_init(frame_.get(), &sync_, nullptr), 1);
    const Pixmap* snapshot = mirrors_first_frame();
    ASSERT_NE(snapshot, nullptr);
    const std::vector<uint32_t> first = pixels_of(snapshot);
    size_t lit = 0;
    // Compares the packed colour as one number with the top byte masked off. Of 76800 pixels, more
    // than 69120 must pass.
    for (uint32_t p : first) lit += (p & 0xFFFFFF) > 0x101010;
    EXPECT_GT(lit, first.size() * 9 / 10) << "the sky sphere should cover the init frame";

    ASSERT_EQ(mirrors_frame(), 1);
    // Whole 32-bit pixels are compared, top byte included. Motion can only be seen from the second
    // call on, as the first one shows the init's picture.
    EXPECT_EQ(pixels_of(frame_.get()), first);
    ASSERT_EQ(mirrors_frame(), 1);
    EXPECT_NE(pixels_of(frame_.get()), first);
    EXPECT_EQ(pixels_of(snapshot), first) << "the snapshot keeps the first frame";
}

TEST_F(MirrorsTest, FountainsBurstOncePerPatternStart) {
    ASSERT_EQ(mirrors_init(frame_.get(), &sync_, nullptr), 1);  // row 0: the init bursts
    const FountainState burst = fountains();
    EXPECT_EQ(burst.alive, 4 * 40);
    for (double y : burst.y) EXPECT_EQ(y, 0.0) << "born at the star's centre";

    // Two frames in each of 16 rows make 32 frames and 48 ticks, none of which may touch the
    // pools.
    for (uint32_t row = 0; row < 16; ++row) {
        set_sync(sync_, 1.5f, 13, row);
        mirrors_frame();
        mirrors_frame();
    }
    EXPECT_EQ(fountains(), burst) << "no update while the latch holds in rows 0-15";

    set_sync(sync_, 1.0f, 13, 16);
    mirrors_frame();
    FountainState flying = fountains();
    // All 160 particles were alive at the burst, so no entry is a dead slot's 0 and each must have
    // lost exactly 2.
    for (size_t i = 0; i < flying.life.size(); ++i) EXPECT_EQ(flying.life[i], burst.life[i] - 2.0f);
    // With the frame above this makes 161 frames; at 2 a frame they use up a life of as much as
    // 322.
    for (int n = 0; n < 160; ++n) mirrors_frame();
    EXPECT_EQ(fountains().alive, 0) << "every fountain particle has fallen and died";

    // The next pattern: one burst refills the pools, then they stand still again.
    set_sync(sync_, 1.0f, 14, 0);
    mirrors_frame();
    const FountainState again = fountains();
    EXPECT_EQ(again.alive, 4 * 40);
    set_sync(sync_, 1.0f, 14, 9);
    // Still inside rows 0-15, so these frames must neither burst a second time nor age the new
    // particles.
    for (int n = 0; n < 10; ++n) mirrors_frame();
    EXPECT_EQ(fountains(), again);
}

TEST_F(MirrorsTest, ZeroDeltaKeepsTheCameraButDrizzlesStillAge) {
    ASSERT_EQ(mirrors_init(frame_.get(), &sync_, nullptr), 1);
    set_sync(sync_, 0.0f, 13, 20);
    mirrors_frame();
    // The eye is a copy, while the drizzle pointer below leads into the live scene and shows the
    // next frame's changes.
    const SceneVec3 eye = mirrors_scene()->cameras[0]->position;
    const ParticleSystem* drizzle = mirrors_scene()->mothers[0];
    float life = 0;
    int alive = 0;
    for (int i = 0; i < drizzle->count; ++i)
        if (drizzle->particles[i].alive) life += drizzle->particles[i].life, ++alive;
    mirrors_frame();
    EXPECT_EQ(mirrors_scene()->cameras[0]->position.x, eye.x);
    EXPECT_EQ(mirrors_scene()->cameras[0]->position.y, eye.y);
    float later = 0;
    for (int i = 0; i < alive; ++i) later += drizzle->particles[i].life;
    EXPECT_EQ(later, life - 3.0f * alive) << "the particles live by frames, not ticks";
}

TEST_F(MirrorsTest, EndsInTheFirstTurnOfOrder17) {
    ASSERT_EQ(mirrors_init(frame_.get(), &sync_, nullptr), 1);
    // The last row of order 16 followed directly by row 0 of order 17: two frames are enough, so
    // the end comes from the order and not from elapsed time.
    set_sync(sync_, 1.0f, 16, 63);
    EXPECT_EQ(mirrors_frame(), 1);
    set_sync(sync_, 1.0f, 17, 0);
    EXPECT_EQ(mirrors_frame(), 0);
}

TEST_F(MirrorsTest, InitRejectsAFrameItCannotFillAndMissingFiles) {
    PixmapPtr small(pixmap_create(320, 200, 0));
    EXPECT_EQ(mirrors_init(small.get(), &sync_, nullptr), 0);
    // When earlier tests ran in the same process they left a snapshot, so a failed init must also
    // drop the old one.
    EXPECT_EQ(mirrors_first_frame(), nullptr);
    EXPECT_EQ(mirrors_frame(), 0) << "a part that failed its init draws nothing";

    for (const char* missing : {"tessel/sphere.asc", "tessel/phong.bin", "tessel/zoom/flare15.pcx",
                                "tessel/128x128/green.pcx", "tessel/128x128/white.pcx"}) {
        // A fresh copy each turn, so exactly one file is missing at a time and a refusal can be
        // put down to it.
        std::map<std::string, Bytes> files = content_under("tessel/");
        files.erase(missing);
        MountedPack pack(files);
        ASSERT_TRUE(pack.ok());
        EXPECT_EQ(mirrors_init(frame_.get(), &sync_, nullptr), 0) << missing;
    }
    // The packs of the loop are gone by now, so the full content has to be mounted again before
    // the init can succeed.
    ASSERT_TRUE(shared_pack().mount());
    EXPECT_EQ(mirrors_init(frame_.get(), &sync_, nullptr), 1) << "a later init starts afresh";
}

}  // namespace
