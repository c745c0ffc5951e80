// Tests of the particle systems: the exact draws of births from the shared generator, life
// spans, births limited by free slots, the straight-up fountain, shaded copies, the shade
// index and size chosen when drawing, the visible depth range, and creation failures.
#include <cmath>

#include "tests/scene/mirror/scene_fixtures.h"

namespace {

using mirror_test::ImagePtr;
using mirror_test::make_target;
using mirror_test::rgb_picture;
using mirror_test::SystemPtr;
using mirror_test::TestScene;
using twk_test::TempDir;

// The program-wide generator written out independently: state * 214013 + 2531011.
struct Reference {
    uint32_t state;
    // The unsigned state wraps modulo 2^32 by definition, and the result is its bits 16 to 30, so
    // 0 to 32767. From state 1234 the next state is 266623053 and the draw is 4068.
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

SystemPtr system_of(int32_t kind, int32_t count, SceneVec3 emitter) {
    // A null picture with 0 shades is accepted and gives a system that can be updated without any
    // image. EXPECT is used because ASSERT cannot return from a function that yields a value.
    SystemPtr s(particle_create(kind, count, emitter, nullptr, 0, 100.0f));
    EXPECT_TRUE(s) << particle_error_text();
    return s;
}

TEST(ParticleTest, BirthsDrawFromTheSharedGenerator) {
    rng_seed(1234);
    // Both generators start from the same seed, and the systems are created after seeding. The
    // comparison therefore also requires that particle_create draws nothing.
    Reference ref{1234};
    SystemPtr drizzle = system_of(PARTICLE_DRIZZLE, 3, {100, 50, -20});
    particle_update(drizzle.get(), 2);
    for (int i = 0; i < 2; ++i) {
        const Particle& p = drizzle->particles[i];
        ASSERT_EQ(p.alive, 1);
        // A drizzle birth takes three draws in the order x, z, life, and the calls to next() have
        // to keep that order. The first draw here is 4068, so x = 100 + 8 - 10 = 98. Offsets span
        // -10 to 9 and lives 200 to 299.
        EXPECT_EQ(p.position.x, 100 + ref.next() % 20 - 10);
        EXPECT_EQ(p.position.y, 50);
        EXPECT_EQ(p.position.z, -20 + ref.next() % 20 - 10);
        EXPECT_EQ(p.life, static_cast<float>(ref.next() % 100 + 200));
        EXPECT_EQ(p.velocity.y, -1.0);
    }
    EXPECT_EQ(drizzle->particles[2].alive, 0);

    SystemPtr fountain = system_of(PARTICLE_FOUNTAIN, 2, {1, 2, 3});
    particle_update(fountain.get(), 1);
    // Commas between declarators are sequenced, so r1 to r4 are consecutive draws. The second draw
    // feeds angle a and the first feeds b; swapping them would break the velocity checks.
    const int r1 = ref.next(), r2 = ref.next(), r3 = ref.next(), r4 = ref.next();
    // The angles are whole numbers taken as radians, and the speed runs from 0 to 9.99 in steps of
    // 0.01.
    const double a = r2 % 10000, b = r1 % 10000, s = (r3 % 1000) * 10 * 0.001;
    const Particle& p = fountain->particles[0];
    EXPECT_DOUBLE_EQ(p.velocity.x, s * std::sin(a) * std::cos(b));
    EXPECT_DOUBLE_EQ(p.velocity.y, s * std::cos(a) + 3);
    EXPECT_DOUBLE_EQ(p.velocity.z, s * std::sin(b) * std::sin(-a));
    EXPECT_EQ(p.life, static_cast<float>(r4 % 100 + 200));
    EXPECT_EQ(p.position.y, 2.0);  // born at the emitter, not moved yet
    // Equal next values show that two drizzle births and one fountain birth used exactly 2 * 3 + 4
    // = 10 draws; one draw too many or too few would put the generators out of step.
    EXPECT_EQ(rng_next(), ref.next());
}

TEST(ParticleTest, DrizzleOfLife200DiesInIts67thUpdate) {
    SystemPtr drizzle = system_of(PARTICLE_DRIZZLE, 1, {0, 10, 0});
    particle_update(drizzle.get(), 1);
    Particle& p = drizzle->particles[0];
    // The drawn life is overwritten so the count is exact whatever the seed. At 3 per update, 66
    // updates leave 200 - 198 = 2 and the 67th takes it below zero.
    p.life = 200.0f;
    for (int update = 1; update <= 66; ++update) {
        particle_update(drizzle.get(), 0);
        ASSERT_EQ(p.alive, 1) << update;
        EXPECT_EQ(p.life, 200.0f - 3.0f * update);
        EXPECT_EQ(p.position.y, 10.0 - update);
    }
    EXPECT_EQ(p.life, 2.0f);
    particle_update(drizzle.get(), 0);
    EXPECT_EQ(p.alive, 0);
    EXPECT_EQ(p.position.y, 10.0 - 66);  // the dying step does not move it
}

TEST(ParticleTest, FountainBirthsAreLimitedByFreeSlots) {
    rng_seed(99);
    Reference ref{99};
    SystemPtr fountain = system_of(PARTICLE_FOUNTAIN, 40, {0, 0, 0});
    // 100 births are asked for but only 40 slots exist. The surplus requests must not draw either,
    // or the generator would be past 40 * 4 = 160 draws.
    particle_update(fountain.get(), 100);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(fountain->particles[i].alive, 1) << i;
    for (int i = 0; i < 160; ++i) ref.next();  // four draws per birth
    EXPECT_EQ(rng_next(), ref.next());

    // Copied by value, since the next update changes the velocity in place.
    const SceneVec3 v = fountain->particles[7].velocity;
    // The particle moves by its old velocity first and only then loses 0.2 of upward speed, so x
    // equals v.x after one step from the emitter at 0.
    particle_update(fountain.get(), 0);  // ages and moves only
    EXPECT_DOUBLE_EQ(fountain->particles[7].position.x, v.x);
    EXPECT_DOUBLE_EQ(fountain->particles[7].velocity.y, v.y - 0.2);

    // Five slots are freed by hand and three births requested, so 3, 9 and 20 fill up while 30 and
    // 39 stay empty.
    for (const int i : {3, 9, 20, 30, 39}) fountain->particles[i].alive = 0;
    particle_update(fountain.get(), 3);  // lowest free slots first
    EXPECT_EQ(fountain->particles[3].alive, 1);
    EXPECT_EQ(fountain->particles[9].alive, 1);
    EXPECT_EQ(fountain->particles[20].alive, 1);
    EXPECT_EQ(fountain->particles[30].alive, 0);
    EXPECT_EQ(fountain->particles[39].alive, 0);
}

TEST(ParticleTest, FountainWithZeroSpeedRisesStraightUp) {
    // A seed whose third draw is a multiple of 1000: speed 0.
    uint32_t seed = 1;
    // The third draw sets a fountain's speed, so the first two are discarded here. Speed 0 cancels
    // the angle terms and leaves only the constant upward 3.
    for (;; ++seed) {
        Reference ref{seed};
        ref.next();
        ref.next();
        if (ref.next() % 1000 == 0) break;
    }
    rng_seed(seed);
    SystemPtr fountain = system_of(PARTICLE_FOUNTAIN, 1, {0, 0, 0});
    particle_update(fountain.get(), 1);
    const Particle& p = fountain->particles[0];
    EXPECT_EQ(p.velocity.x, 0.0);
    EXPECT_EQ(p.velocity.y, 3.0);
    particle_update(fountain.get(), 0);
    particle_update(fountain.get(), 0);
    EXPECT_EQ(p.position.x, 0.0);
    EXPECT_EQ(p.position.z, 0.0);
    // The first step moves by 3.0, gravity then cuts the speed to 2.8, and the second step adds
    // that, giving 5.8.
    EXPECT_DOUBLE_EQ(p.position.y, 3.0 + 2.8);
}

TEST(ParticleTest, ShadesScaleThePicture) {
    TempDir dir;
    const std::string path =
        dir.write("gold.pcx", pcx_encode_rgb(rgb_picture(4, 4, [](int32_t, int32_t) -> uint32_t {
                      // The channels are 19 * 10, 19 * 5 and 19 * 2, so shade i of 20 holds
                      // exactly 10i, 5i and 2i; shade 7 gives 70, 35 and 14.
                      return 190 | 95 << 8 | 38 << 16;
                  })));
    SystemPtr s(particle_create(PARTICLE_DRIZZLE, 10, {0, 0, 0}, path.c_str(), 20, 100.0f));
    ASSERT_TRUE(s) << particle_error_text();
    EXPECT_STREQ(particle_error_text(), "[PARTICLE]: No error.");
    ASSERT_EQ(s->shade_count, 20);
    EXPECT_EQ(s->shades[0]->pixels[5], 0u);
    EXPECT_EQ(s->shades[7]->pixels[5], 70u | 35u << 8 | 14u << 16);  // trunc(byte * 7 / 19)
    EXPECT_EQ(s->shades[19]->pixels[5], s->picture->pixels[5]);
    EXPECT_EQ(s->shades[19]->width, 4);
}

TEST(ParticleTest, CreationFailures) {
    TempDir dir;
    const std::string path = dir.write(
        "p.pcx", pcx_encode_rgb(rgb_picture(2, 2, [](int32_t, int32_t) -> uint32_t { return 1; })));
    struct Case {
        int32_t count;
        const char* picture;
        int32_t shades;
        const char* text;
    };
    const std::string missing = dir.file("missing.pcx");
    // A picture needs more than one shade, and shades without a picture are refused too. The
    // missing file with 0 shades must still report the open failure, so that count is not what
    // gets rejected there. The last row reaches the memory error through a negative particle
    // count.
    const Case cases[] = {
        {10, path.c_str(), 1, "[PARTICLE]: Invalid number of shades."},
        {10, path.c_str(), -4, "[PARTICLE]: Invalid number of shades."},
        {10, nullptr, 20, "[PARTICLE]: Invalid number of shades."},
        {10, missing.c_str(), 20, "[PARTICLE]: Unable to open file."},
        {10, missing.c_str(), 0, "[PARTICLE]: Unable to open file."},
        {-1, nullptr, 0, "[PARTICLE]: Not enough free memory."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(particle_create(PARTICLE_FOUNTAIN, c.count, {0, 0, 0}, c.picture, c.shades, 1),
                  nullptr);
        EXPECT_STREQ(particle_error_text(), c.text) << c.count << " " << c.shades;
    }
}

// One drizzle with 20 shades of a 64 x 64 grey 190 picture, seen by a camera at
// (0, 0, -1000) looking at the origin, so a particle at the origin lies at depth 1000.
class ParticleDrawTest : public ::testing::Test {
  protected:
    ParticleDrawTest() : t_(0, 0, 1) {
        // Created without a picture, so the shade table can be filled in below with known greys
        // instead of computed ones.
        system_ = particle_create(PARTICLE_DRIZZLE, 1, {0, 0, 0}, nullptr, 0, 920.0f);
        picture_.reset(imagemap_create(64, 64, 0));
        for (int i = 0; i < 64 * 64; ++i) picture_->pixels[i] = 0xBEBEBE;  // 190
        shades_.resize(20);
        for (int i = 0; i < 20; ++i) {
            shades_[i].reset(imagemap_create(64, 64, 0));
            // 190 * i / 19 is 10 * i, so the grey level identifies the shade: 10 for index 1, 190
            // for index 19. The factor 0x010101 copies it into the three channels.
            const uint32_t g = 190u * i / 19;
            for (int k = 0; k < 64 * 64; ++k) shades_[i]->pixels[k] = g * 0x010101u;
            table_[i] = shades_[i].get();
        }
        system_->shade_count = 20;
        system_->shades = table_;
        t_.scene.mothers[0] = system_;
        t_.look({0, 0, -1000}, {0, 0, 0});
    }
    ~ParticleDrawTest() override {
        // table_ is a member array and its images belong to shades_, so particle_free must not see
        // them. Clearing the pointer first keeps ownership with the fixture.
        system_->shades = nullptr;  // borrowed from the fixture
        particle_free(system_);
    }
    ImagePtr draw(float life, SceneVec3 position) {
        // The particle is set directly and the fixture runs no update, so life and position are
        // drawn exactly as passed.
        Particle& p = system_->particles[0];
        p.alive = 1;
        p.life = life;
        p.position = position;
        // A new target per call gives each picture its own cleared depth and black pixels, so
        // earlier draws cannot affect the count.
        ImagePtr target = make_target(320, 240);
        t_.frame(target.get());
        return target;
    }
    static int lit(const ImageMap& target) {
        int n = 0;
        // Counts non-black pixels, so a particle drawn with the black shade 0 would not show up
        // here. The loop bounds must match the target size used in draw().
        for (int i = 0; i < 320 * 240; ++i) n += target.pixels[i] != 0;
        return n;
    }
    TestScene t_;
    ParticleSystem* system_;
    ImagePtr picture_;
    std::vector<ImagePtr> shades_;
    ImageMap* table_[20];
};

TEST_F(ParticleDrawTest, LifeChoosesShadeAndSize) {
    // Life 15: shade 0.05, index trunc(0.05 * 20) = 1; divisor 1 / 0.05 = 20: 3 x 3 pixels.
    ImagePtr young = draw(15.0f, {0, 0, 0});
    EXPECT_EQ(young->pixels[120 * 320 + 160], 10u * 0x010101u);
    EXPECT_EQ(lit(*young), 9);
    // Life 300 or more: the last shade at the picture's own size.
    for (const float life : {300.0f, 450.0f}) {
        ImagePtr full = draw(life, {0, 0, 0});
        EXPECT_EQ(full->pixels[120 * 320 + 160], 190u * 0x010101u) << life;
        EXPECT_EQ(lit(*full), 64 * 64) << life;
    }
    // Farther away the divisor grows: half size at depth 2000.
    ImagePtr far = draw(300.0f, {0, 0, 1000});
    EXPECT_EQ(lit(*far), 32 * 32);
}

TEST_F(ParticleDrawTest, OnlyDepthsUpTo50000AreDrawn) {
    EXPECT_EQ(lit(*draw(300.0f, {0, 0, -1000})), 0);  // camera depth 0
    EXPECT_EQ(lit(*draw(300.0f, {0, 0, -1500})), 0);  // behind the camera
    // Reads the flag left by the draw behind the camera, so it has to come before the next draw.
    EXPECT_EQ(system_->particles[0].visible, 0);
    // The camera stands at z -1000, so z 49001 is depth 50001, just past the limit, and z 49000 on
    // the next line sits exactly on it.
    EXPECT_EQ(lit(*draw(300.0f, {0, 0, 49000 + 1})), 0);  // depth 50001
    EXPECT_GT(lit(*draw(300.0f, {0, 0, 49000})), 0);      // depth 50000
}

}  // namespace
