// Keyframe tracks: quaternion operations, key preparation, position and rotation splines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "scene/keyframed/keyframed.h"

namespace {

// Checks the keyframe functions at two stages, with expected values worked out by hand or by a
// small model. Raw keys are wrapped in an AseAnimation and handed to the prepare functions, whose
// arrays go back through keys_free. The track tests skip that stage: they fill prepared keys
// directly, build a track, evaluate it at chosen times into caller-owned outputs and free it. The
// tests share no mutable state, so they can run in any order.
constexpr double kPi = std::numbers::pi;

// The animation borrows the vectors' storage, so both must outlive it and must not grow while it
// is in use. An empty vector becomes a null pointer with count 0.
AseAnimation animation_with(std::vector<AseKey>& pos, std::vector<AseKey>& rot) {
    AseAnimation a{};
    a.pos_keys = pos.empty() ? nullptr : pos.data();
    a.pos_count = static_cast<int32_t>(pos.size());
    a.rot_keys = rot.empty() ? nullptr : rot.data();
    a.rot_count = static_cast<int32_t>(rot.size());
    return a;
}

// f0 to f2 hold a position or a rotation axis in the file's axis order. f3 is the rotation angle
// in radians, left at 0 for position keys.
AseKey key(int32_t time, float f0, float f1, float f2, float f3 = 0.0f) {
    AseKey k{};
    k.time = time;
    k.values[0] = f0;
    k.values[1] = f1;
    k.values[2] = f2;
    k.values[3] = f3;
    return k;
}

// Everything after the coordinates is zero, tension included, so the expected track values below
// apply to untensioned keys.
PositionKey pkey(double t, double x, double y, double z) {
    return {t, x, y, z, 0, 0, 0};
}

// Rotation angle of q about any axis, folded into [0, pi].
double turn_of(Quat q) {
    // q and -q are the same rotation, hence the absolute value: 300 degrees has w = cos(150) =
    // -0.866, which folds to 0.866 and gives 60 degrees. The cap at 1 keeps rounding from making
    // the arccos NaN.
    double w = std::fabs(q.w) > 1.0 ? 1.0 : std::fabs(q.w);
    return 2.0 * std::acos(w);
}

TEST(Quat, HamiltonProductConjugateAndAxisAngle) {
    const Quat i{0, 1, 0, 0}, j{0, 0, 1, 0}, k{0, 0, 0, 1};
    // i * j is k and j * i is -k, so the pair of checks pins the argument order as well as the
    // formula.
    Quat ij = quat_mul(i, j);
    EXPECT_DOUBLE_EQ(ij.z, 1.0);
    EXPECT_DOUBLE_EQ(ij.w, 0.0);
    Quat ji = quat_mul(j, i);
    EXPECT_DOUBLE_EQ(ji.z, -1.0);
    Quat kk = quat_mul(k, k);
    EXPECT_DOUBLE_EQ(kk.w, -1.0);
    Quat q = quat_from_angle_axis(kPi / 3, 0, 1, 0);
    Quat unit = quat_mul(q, quat_conj(q));
    EXPECT_NEAR(unit.w, 1.0, 1e-15);
    double axis[3], angle;
    quat_to_axis_angle(q, axis, &angle);
    EXPECT_NEAR(angle, kPi / 3, 1e-12);
    EXPECT_NEAR(axis[1], 1.0, 1e-12);
    // No rotation: axis (1, 0, 0), angle 0.
    quat_to_axis_angle({1, 0, 0, 0}, axis, &angle);
    EXPECT_EQ(angle, 0.0);
    EXPECT_EQ(axis[0], 1.0);
    // A w drifted past 1 is clamped before the arccos.
    quat_to_axis_angle({1.0000001, 1e-9, 0, 0}, axis, &angle);
    EXPECT_TRUE(std::isfinite(angle));
}

TEST(Quat, LogExpAndSlerp) {
    Quat q = quat_from_angle_axis(1.2, 0.6, 0.0, 0.8);
    Quat back = quat_exp(quat_log(q));
    EXPECT_NEAR(back.w, q.w, 1e-12);
    EXPECT_NEAR(back.x, q.x, 1e-12);
    EXPECT_NEAR(back.z, q.z, 1e-12);
    Quat p{1, 0, 0, 0};
    Quat a = quat_slerp(p, q, 0.0), b = quat_slerp(p, q, 1.0), half = quat_slerp(p, q, 0.5);
    EXPECT_NEAR(a.w, 1.0, 1e-12);
    EXPECT_NEAR(b.x, q.x, 1e-12);
    // The ends are 1.2 radians apart and p is no rotation, so halfway is a turn of 0.6.
    EXPECT_NEAR(turn_of(half), 0.6, 1e-12);
    // Nearly equal ends give the first one.
    Quat same = quat_slerp(q, q, 0.7);
    // Exact equality asks for the first end back unchanged. The usual slerp weights divide by the
    // sine of the angle between the ends, which is zero here.
    EXPECT_EQ(same.w, q.w);
    // squad with a = q1 and b = q2 is plain slerp.
    Quat s = quat_squad(p, p, q, q, 0.5);
    EXPECT_NEAR(turn_of(s), 0.6, 1e-12);
}

TEST(Keys, PositionKeysExchangeYAndZ) {
    std::vector<AseKey> pos = {key(160, 1, 2, 3), key(320, 4, 5, 6)};
    std::vector<AseKey> rot;
    AseAnimation a = animation_with(pos, rot);
    int32_t n = 0;
    PositionKey* k = keys_prepare_position(&a, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(k[0].time, 160.0);
    EXPECT_EQ(k[0].x, 1.0);
    EXPECT_EQ(k[0].y, 3.0);
    EXPECT_EQ(k[0].z, 2.0);
    EXPECT_EQ(k[1].tension, 0.0);
    keys_free(k);
    // With no rotation keys the result is null, and n, still 2 from the call above, must be reset
    // to 0.
    EXPECT_EQ(keys_prepare_rotation(&a, &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(Keys, RelativeRotationsAccumulate) {
    // Every key turns a further 90 degrees about the file's z axis, the engine's y.
    std::vector<AseKey> pos;
    std::vector<AseKey> rot;
    // The first key turns too, so the totals are 90, 180 and 270 degrees. The last must come out
    // as 270 about +y, not as 90 about -y.
    for (int i = 0; i < 3; ++i) rot.push_back(key(i * 100, 0, 0, 1, static_cast<float>(kPi / 2)));
    AseAnimation a = animation_with(pos, rot);
    int32_t n = 0;
    RotationKey* k = keys_prepare_rotation(&a, &n);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(k[i].angle, (i + 1) * kPi / 2, 1e-5) << i;
        EXPECT_NEAR(k[i].ax, 0.0, 1e-6);
        EXPECT_NEAR(k[i].ay, 1.0, 1e-6);
        EXPECT_NEAR(k[i].az, 0.0, 1e-6);
        EXPECT_EQ(k[i].time, i * 100.0);
    }
    keys_free(k);
}

// Key preparation written out in single precision: axis (f0, f2, f1) normalised as
// a * (1 / |a|), key quaternion (cos(angle / 2), sin(angle / 2) * axis), absolute
// orientation key * previous (Hamilton product), then angle 2 arccos w and the axis
// (x, y, z) divided by the square root of x^2 + y^2 + z^2. Random relative keys must give
// exactly these values; a key about one file axis gives an exact unit axis.
TEST(Keys, RotationKeysFollowTheSinglePrecisionRule) {
    // The members are float because the results are compared exactly; double intermediates would
    // round differently.
    struct Q {
        float w, x, y, z;
    };
    uint32_t seed = 99;
    auto rnd = [&](float lo, float hi) {
        // Unsigned overflow wraps, and the fixed seed repeats the sequence on each run. The shift
        // leaves 24 bits, which a float holds exactly, before they are scaled by 2^24.
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<AseKey> pos, rot;
    for (int i = 0; i < 200; ++i) {
        rot.push_back(key(i, rnd(-2, 2), rnd(-2, 2), rnd(-2, 2), rnd(-3.1f, 3.1f)));
    }
    AseAnimation a = animation_with(pos, rot);
    int32_t n = 0;
    RotationKey* k = keys_prepare_rotation(&a, &n);
    ASSERT_EQ(n, 200);
    Q abs{1, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const float* f = rot[i].values;
        // The squares are added in engine order x, y, z, which is f0, f2, f1 in the file. Float
        // addition is not associative, so another order could change the last bit.
        const float len = std::sqrt(f[0] * f[0] + f[2] * f[2] + f[1] * f[1]);
        const float inv = 1.0f / len;
        const float ax = f[0] * inv, ay = f[2] * inv, az = f[1] * inv;
        const float half = f[3] / 2.0f, s = std::sin(half);
        const Q q{std::cos(half), s * ax, s * ay, s * az};
        // The new key stands on the left, so its turn is applied after those before it. The braced
        // value is complete before it is assigned, so all four components read the previous
        // orientation.
        abs = {q.w * abs.w - q.x * abs.x - q.y * abs.y - q.z * abs.z,
               q.w * abs.x + abs.w * q.x + q.y * abs.z - q.z * abs.y,
               q.w * abs.y + abs.w * q.y + q.z * abs.x - q.x * abs.z,
               q.w * abs.z + abs.w * q.z + q.x * abs.y - q.y * abs.x};
        const float l = abs.x * abs.x + abs.y * abs.y + abs.z * abs.z;
        const float root = std::sqrt(l);
        // Rounding in the running product can carry w slightly past 1, where the arccos would be
        // NaN.
        const float w = std::fmin(1.0f, std::fmax(-1.0f, abs.w));
        ASSERT_EQ(k[i].angle, static_cast<double>(2.0f * std::acos(w))) << i;
        // Dividing matters for the exact match: y / y is exactly 1, while y * (1 / y) can round to
        // just below it.
        ASSERT_EQ(k[i].ax, static_cast<double>(abs.x / root)) << i;
        ASSERT_EQ(k[i].ay, static_cast<double>(abs.y / root)) << i;
        ASSERT_EQ(k[i].az, static_cast<double>(abs.z / root)) << i;
    }
    keys_free(k);
    // One key about the file's z axis (the engine's y): the axis is exactly (0, 1, 0).
    for (int step = 1; step < 400; ++step) {
        // Angles run from 0.0078 to 3.1122, just under pi, so the half-angle sine stays positive
        // and the axis keeps its sign.
        std::vector<AseKey> one = {key(0, 0, 0, 1, static_cast<float>(step) * 0.0078f)};
        AseAnimation b = animation_with(pos, one);
        RotationKey* single = keys_prepare_rotation(&b, &n);
        ASSERT_EQ(n, 1);
        ASSERT_EQ(single[0].ay, 1.0) << step;
        keys_free(single);
        // The double conversion divides too.
        double axis[3], angle;
        // This function takes its axis as given, with no exchange of y and z, so the result is
        // read from axis[2].
        quat_to_axis_angle(quat_from_angle_axis(step * 0.0078, 0, 0, 1), axis, &angle);
        ASSERT_EQ(axis[2], 1.0) << step;
    }
}

TEST(Keys, ZeroAndUnnormalisableAxes) {
    std::vector<AseKey> pos;
    // Zero axis: a half turn about x. A denormal axis is still a direction.
    std::vector<AseKey> rot = {key(0, 0, 0, 0, 1.0f), key(1, 0, 0, 1e-42f, 0.5f)};
    AseAnimation a = animation_with(pos, rot);
    int32_t n = 0;
    RotationKey* k = keys_prepare_rotation(&a, &n);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(k[0].angle, kPi, 1e-6);
    EXPECT_NEAR(k[0].ax, 1.0, 1e-6);
    for (double v : {k[1].ax, k[1].ay, k[1].az, k[1].angle}) EXPECT_TRUE(std::isfinite(v));
    keys_free(k);
}

TEST(PositionTrack, FourKeysGiveOneSegmentHeldOutside) {
    const PositionKey keys[] = {pkey(0, 0, 0, 0), pkey(100, 10, 20, 30), pkey(200, 40, -5, 7),
                                pkey(300, 90, 0, 1)};
    PositionTrack* t = position_track_build(4, keys);
    ASSERT_NE(t, nullptr);
    // Segments join inner keys only, and the outer two are neighbours that shape the curve: n keys
    // give n - 3 segments. This one therefore runs from 100 to 200, and the positions at 0 and 300
    // are never reached.
    ASSERT_EQ(t->count, 1);
    EXPECT_EQ(t->segments[0].start, 100.0);
    EXPECT_EQ(t->segments[0].end, 200.0);
    double p[3];
    for (double time : {100.0, 50.0, -1e9}) {
        position_track_eval(t, time, p);
        EXPECT_EQ(p[0], 10.0);
        EXPECT_EQ(p[1], 20.0);
        EXPECT_EQ(p[2], 30.0);
    }
    for (double time : {200.0, 250.0, 1e9}) {
        position_track_eval(t, time, p);
        EXPECT_NEAR(p[0], 40.0, 1e-12);
        EXPECT_NEAR(p[1], -5.0, 1e-12);
        EXPECT_NEAR(p[2], 7.0, 1e-12);
    }
    position_track_free(t);
}

TEST(PositionTrack, StraightLineAtConstantSpeedStaysLinear) {
    std::vector<PositionKey> keys;
    for (int i = 0; i < 7; ++i) keys.push_back(pkey(i * 50.0, 3 + 2.0 * i, -1.0 * i, 0.5 * i));
    PositionTrack* t = position_track_build(7, keys.data());
    ASSERT_EQ(t->count, 4);
    for (double time = 50; time <= 250; time += 7.5) {
        double p[3];
        position_track_eval(t, time, p);
        // Key i sits at time 50 * i, so k is a fractional key index. At time 80 it is 1.6, giving
        // x = 3 + 3.2 = 6.2.
        double k = time / 50.0;
        EXPECT_NEAR(p[0], 3 + 2.0 * k, 1e-9) << time;
        EXPECT_NEAR(p[1], -k, 1e-9);
        EXPECT_NEAR(p[2], 0.5 * k, 1e-9);
    }
    position_track_free(t);
}

TEST(PositionTrack, TangentsScaleForUnequalSpacing) {
    // With tangents scaled by the key spacing the velocity (per time unit) is continuous
    // where two segments meet, even when the keys are unevenly spaced.
    const PositionKey keys[] = {pkey(0, 0, 0, 0), pkey(10, 5, 1, 0), pkey(60, 9, 4, 2),
                                pkey(70, 20, 2, 1), pkey(200, 21, 0, 0)};
    PositionTrack* t = position_track_build(5, keys);
    // The segments span 10 to 60 and 60 to 70. Using one unscaled tangent for both would make the
    // speeds at time 60 differ by a factor of five.
    ASSERT_EQ(t->count, 2);
    const double h = 1e-4;
    double a[3], b[3], c[3], d[3];
    // Both samples of each pair lie on the same side of the join, so each slope comes from a
    // single segment.
    position_track_eval(t, 60 - 2 * h, a);
    position_track_eval(t, 60 - h, b);
    position_track_eval(t, 60 + h, c);
    position_track_eval(t, 60 + 2 * h, d);
    for (int i = 0; i < 3; ++i) {
        double left = (b[i] - a[i]) / h, right = (d[i] - c[i]) / h;
        EXPECT_NEAR(left, right, 1e-3) << i;
    }
    position_track_free(t);
}

TEST(PositionTrack, FewKeysHoldTheFirstAndEqualTimesStayFinite) {
    const PositionKey keys[] = {pkey(5, 1, 2, 3), pkey(9, 7, 7, 7), pkey(9, 7, 7, 7),
                                pkey(9, 7, 7, 7)};
    for (int32_t n = 1; n <= 3; ++n) {
        PositionTrack* t = position_track_build(n, keys);
        ASSERT_NE(t, nullptr);
        // One to three keys give a valid track without segments that holds the first key at any
        // time; only zero keys give null.
        EXPECT_EQ(t->count, 0);
        double p[3];
        position_track_eval(t, 1000.0, p);
        EXPECT_EQ(p[0], 1.0);
        EXPECT_EQ(p[2], 3.0);
        position_track_free(t);
    }
    EXPECT_EQ(position_track_build(0, keys), nullptr);
    // The only segment starts and ends at time 9, so dividing by its length without a guard would
    // not stay finite.
    PositionTrack* t = position_track_build(4, keys);  // keys sharing a time
    for (double time : {0.0, 7.0, 9.0, 10.0}) {
        double p[3];
        position_track_eval(t, time, p);
        for (double v : p) EXPECT_TRUE(std::isfinite(v));
    }
    position_track_free(t);
}

// The angle comes before the axis in the parameters but after it in the stored key.
RotationKey rkey(double t, double angle, double ax, double ay, double az) {
    return {t, ax, ay, az, angle, 0, 0, 0};
}

TEST(RotationTrack, HitsKeysAtSegmentEndsAndHolds) {
    const RotationKey keys[] = {rkey(0, 0.0, 0, 1, 0), rkey(10, 0.5, 0, 1, 0),
                                rkey(20, 1.0, 0, 1, 0), rkey(30, 1.5, 0, 1, 0),
                                rkey(40, 2.0, 0, 1, 0)};
    RotationTrack* t = rotation_track_build(5, keys);
    ASSERT_EQ(t->count, 2);
    double axis[3], angle;
    // Before the first segment the track holds the second key's 0.5, not the first key's 0.
    // Likewise time 99 below gives 1.5, not 2.0.
    for (double time : {-5.0, 10.0}) {
        rotation_track_eval(t, time, axis, &angle);
        EXPECT_NEAR(angle, 0.5, 1e-12);
        EXPECT_NEAR(axis[1], 1.0, 1e-12);
    }
    rotation_track_eval(t, 20.0, axis, &angle);
    EXPECT_NEAR(angle, 1.0, 1e-9);
    rotation_track_eval(t, 99.0, axis, &angle);
    EXPECT_NEAR(angle, 1.5, 1e-9);
    // Evenly turning keys turn evenly in between.
    rotation_track_eval(t, 15.0, axis, &angle);
    EXPECT_NEAR(angle, 0.75, 1e-6);
    rotation_track_free(t);

    // Starting at keys + 1 makes the key with angle 0.5 the first, and two keys are too few for a
    // segment, so it is held.
    RotationTrack* few = rotation_track_build(2, keys + 1);
    rotation_track_eval(few, 1000.0, axis, &angle);
    EXPECT_EQ(angle, 0.5);
    rotation_track_free(few);
}

TEST(RotationTrack, InterpolatesTheShortWay) {
    // From no turn to 300 degrees about y: the short way passes -30, not +150 degrees.
    const double big = 300.0 * kPi / 180.0;
    // The outer keys repeat the segment's ends, so the neighbours add no turn that could carry the
    // curve beyond them.
    const RotationKey keys[] = {rkey(0, 0, 0, 1, 0), rkey(10, 0, 0, 1, 0), rkey(20, big, 0, 1, 0),
                                rkey(30, big, 0, 1, 0)};
    RotationTrack* t = rotation_track_build(4, keys);
    // Confirms that the case applies: the dot product is cos(150) = -0.866, and a negative value
    // means that blending the quaternions as they stand would go the long way.
    ASSERT_LT(quat_dot(quat_from_angle_axis(0, 0, 1, 0), quat_from_angle_axis(big, 0, 1, 0)), 0.0);
    double largest = 0.0;
    // Steps of 0.5 are exact in binary, so the loop does reach 20, where the turn is the full 60
    // degrees. The long way would pass 180 and push the maximum towards pi.
    for (double time = 10; time <= 20; time += 0.5) {
        double axis[3], angle;
        rotation_track_eval(t, time, axis, &angle);
        largest =
            std::fmax(largest, turn_of(quat_from_angle_axis(angle, axis[0], axis[1], axis[2])));
    }
    EXPECT_NEAR(largest, kPi / 3, 1e-6);  // never further than the 60-degree short way
    rotation_track_free(t);
}

}  // namespace
