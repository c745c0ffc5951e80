// tracks: quaternion operations, key preparation and the two keyframe track kinds
// (Hermite position splines with Kochanek-Bartels tangents, squad orientation splines).
// Tracks live on the plain heap; nothing here reads files or touches scene nodes.
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "scene/keyframed/keyframed.h"

// ---- quaternions (double precision, w first) --------------------------------------

Quat quat_mul(Quat a, Quat b) {
    // As a rotation, a * b applies b first and then a, so swapping the arguments gives a different
    // orientation.
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y,
            a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
            a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x};
}

// For a unit quaternion this is also the inverse, which is how the rotation tracks get the turn
// between two keys: conj(q1) * q2.
Quat quat_conj(Quat q) {
    return {q.w, -q.x, -q.y, -q.z};
}
Quat quat_neg(Quat q) {
    return {-q.w, -q.x, -q.y, -q.z};
}
Quat quat_add(Quat a, Quat b) {
    return {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z};
}
Quat quat_sub(Quat a, Quat b) {
    return {a.w - b.w, a.x - b.x, a.y - b.y, a.z - b.z};
}
Quat quat_scale(Quat q, double s) {
    return {q.w * s, q.x * s, q.y * s, q.z * s};
}
double quat_dot(Quat a, Quat b) {
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

Quat quat_from_angle_axis(double angle, double ax, double ay, double az) {
    double s = std::sin(angle / 2);
    return {std::cos(angle / 2), s * ax, s * ay, s * az};
}

// For a quarter turn about x, (0.7071, 0.7071, 0, 0), theta is 0.7854 and k 1.1107, giving x =
// 0.7854: the vector's length is half the turn angle.
Quat quat_log(Quat q) {
    if (std::fabs(q.w) < 1.0) {
        double theta = std::acos(q.w);
        double s = std::sin(theta);
        if (std::fabs(s) >= 0.001) {
            double k = theta / s;
            return {0.0, k * q.x, k * q.y, k * q.z};
        }
    }
    return {0.0, q.x, q.y, q.z};
}

Quat quat_exp(Quat q) {
    double theta = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    double s = std::sin(theta);
    double c = std::cos(theta);
    // A sine of at least 0.001 also means theta is not 0, so the division below is defined.
    if (std::fabs(s) >= 0.001) {
        double k = s / theta;
        return {c, k * q.x, k * q.y, k * q.z};
    }
    return {c, q.x, q.y, q.z};
}

Quat quat_slerp(Quat p, Quat q, double t) {
    double c = quat_dot(p, q);
    // Rounding can push the dot product of two unit quaternions just past 1, where arccos would
    // return NaN.
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    double theta = std::acos(c);
    double s = std::sin(theta);
    // theta lies in [0, pi], so s needs no absolute value. Opposite quaternions (theta near pi)
    // also end here and give p, since the weights below would divide by nearly 0.
    if (s < 0.001) return p;
    return quat_add(quat_scale(p, std::sin((1.0 - t) * theta) / s),
                    quat_scale(q, std::sin(t * theta) / s));
}

// The outer parameter 2s(1 - s) is 0 at s = 0 and s = 1 and peaks at 0.5 in the middle, so the
// curve meets q1 and q2 exactly at its ends while a and b only bend it in between. At s = 0.25 it
// is 0.375.
Quat quat_squad(Quat q1, Quat a, Quat b, Quat q2, double s) {
    return quat_slerp(quat_slerp(q1, q2, s), quat_slerp(a, b, s), 2.0 * s * (1.0 - s));
}

void quat_to_axis_angle(Quat q, double axis[3], double* angle) {
    // A negative w gives an angle above pi: w = -0.5 yields 4.189 radians. The result is not
    // folded back to the shorter turn.
    double l = q.x * q.x + q.y * q.y + q.z * q.z;
    if (l > 0.0) {
        // Accumulated products drift slightly off unit length; arccos needs [-1, 1].
        double w = q.w > 1.0 ? 1.0 : (q.w < -1.0 ? -1.0 : q.w);
        // Divided by the length itself: a multiply by its reciprocal rounds twice.
        double length = std::sqrt(l);
        *angle = 2.0 * std::acos(w);
        axis[0] = q.x / length;
        axis[1] = q.y / length;
        axis[2] = q.z / length;
    } else {
        *angle = 0.0;
        axis[0] = 1.0;
        axis[1] = 0.0;
        axis[2] = 0.0;
    }
}

// ---- key preparation --------------------------------------------------------------

namespace {

// Single-precision quaternion for the relative rotation keys.
struct QuatF {
    float w, x, y, z;
};

QuatF mul_f(QuatF a, QuatF b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y,
            a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
            a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x};
}

}  // namespace

int key_axis_prescale(Vector3* axis) {
    float big = std::fmax(std::fabs(axis->x), std::fmax(std::fabs(axis->y), std::fabs(axis->z)));
    // Written as a negated comparison so that a NaN maximum is rejected together with 0.
    if (!(big > 0.0f)) return 0;
    float length2 = axis->x * axis->x + axis->y * axis->y + axis->z * axis->z;
    // An axis of (1e-30, 0, 0) has a squared length that underflows to 0 in single precision;
    // divided by big it becomes (1, 0, 0). For finite components the squared length is then
    // between 1 and 3.
    if (!(length2 >= FLT_MIN) || !std::isfinite(length2)) {
        axis->x /= big;  // a division: 1 / big may overflow for a denormal big
        axis->y /= big;
        axis->z /= big;
    }
    return 1;
}

namespace {

template <class T>
T* heap_array(int32_t count) {
    // Keeps the byte size below 2^31. A count of 0 gives null just like a failed allocation, so
    // callers must handle an empty list before they read null as out of memory.
    if (count <= 0 || static_cast<uint64_t>(count) > 0x7FFFFFFFu / sizeof(T)) return nullptr;
    return static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
}

}  // namespace

PositionKey* keys_prepare_position(const AseAnimation* animation, int32_t* count) {
    *count = 0;
    if (animation == nullptr || animation->pos_keys == nullptr) return nullptr;
    auto* keys = heap_array<PositionKey>(animation->pos_count);
    if (keys == nullptr) return nullptr;
    for (int32_t i = 0; i < animation->pos_count; ++i) {
        const AseKey& k = animation->pos_keys[i];
        // The file's values (10, 20, 30) become x = 10, y = 30, z = 20.
        keys[i] = {
            static_cast<double>(k.time), k.values[0], k.values[2], k.values[1], 0.0, 0.0, 0.0};
    }
    *count = animation->pos_count;
    return keys;
}

RotationKey* keys_prepare_rotation(const AseAnimation* animation, int32_t* count) {
    *count = 0;
    if (animation == nullptr || animation->rot_keys == nullptr) return nullptr;
    auto* keys = heap_array<RotationKey>(animation->rot_count);
    if (keys == nullptr) return nullptr;
    // Starting from the identity makes the first relative key the first absolute orientation.
    QuatF absolute{1.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < animation->rot_count; ++i) {
        const AseKey& k = animation->rot_keys[i];
        float angle = k.values[3];
        // A zero axis turns into a half turn about x.
        QuatF key{0.0f, 1.0f, 0.0f, 0.0f};
        Vector3 axis{k.values[0], k.values[2], k.values[1]};
        // The prescale must come before the normalisation, which works with the axis's squared
        // length. When it returns 0 the default key above stays in place and the key's angle is
        // ignored.
        if (key_axis_prescale(&axis)) {
            vec3_normalize(&axis, &axis);
            float s = std::sin(angle / 2.0f);
            key = {std::cos(angle / 2.0f), s * axis.x, s * axis.y, s * axis.z};
        }
        // The new key goes on the left, so its turn is applied after all earlier ones. Two keys of
        // 90 degrees about the same axis give absolute angles of 90 and then 180 degrees.
        absolute = mul_f(key, absolute);
        // Back to axis and angle, still in single precision.
        float l = absolute.x * absolute.x + absolute.y * absolute.y + absolute.z * absolute.z;
        // Only the output is converted. The running product keeps its unclamped quaternion, so the
        // conversion of one key does not influence the next.
        RotationKey& out = keys[i];
        out.time = static_cast<double>(k.time);
        if (l > 0.0f) {
            float w = absolute.w > 1.0f ? 1.0f : (absolute.w < -1.0f ? -1.0f : absolute.w);
            // Divided by the length itself, as the double conversion does: a multiply by
            // 1 / length rounds twice (0.99999994 instead of 1 for a unit axis).
            float length = std::sqrt(l);
            out.angle = 2.0f * std::acos(w);
            out.ax = absolute.x / length;
            out.ay = absolute.y / length;
            out.az = absolute.z / length;
        } else {
            out.angle = 0.0;
            out.ax = 1.0;
            out.ay = 0.0;
            out.az = 0.0;
        }
        out.tension = out.continuity = out.bias = 0.0;
    }
    *count = animation->rot_count;
    return keys;
}

void keys_free(void* keys) {
    // The key arrays come from calloc, so they must go back through free and not mem_free; null is
    // accepted.
    std::free(keys);
}

// ---- tracks -----------------------------------------------------------------------

namespace {

// (t2 - t1) / span; keys sharing a time (span 0) give a flat tangent instead of 0/0.
double spacing(double t1, double t2, double span) {
    return span != 0.0 ? (t2 - t1) / span : 0.0;
}

// Picks the segment and its parameter for time t: the first segment at 0 up to its start,
// the last at 1 from its end on, else the first segment ending after t. s is kept in
// [0, 1] so that keys out of time order cannot extrapolate the cubic.
template <class Segment>
const Segment& locate(const Segment* segments, int32_t count, double t, double* s) {
    // Needs count >= 1, which both eval functions check first. The negated test also sends a NaN
    // time to the start of the first segment.
    if (!(t > segments[0].start)) {
        *s = 0.0;
        return segments[0];
    }
    if (!(t < segments[count - 1].end)) {
        *s = 1.0;
        return segments[count - 1];
    }
    // A time exactly on a joint belongs to the later segment: with segments 100 to 200 and 200 to
    // 300, t = 200 fails the first test and gives the second segment at s = 0.
    int32_t i = 0;
    while (i < count - 1 && !(segments[i].end > t)) ++i;
    const Segment& seg = segments[i];
    double u = seg.duration > 0.0 ? (t - seg.start) / seg.duration : 0.0;
    *s = u < 0.0 ? 0.0 : (u > 1.0 ? 1.0 : u);
    return seg;
}

Quat key_quat(const RotationKey& k) {
    return quat_from_angle_axis(k.angle, k.ax, k.ay, k.az);
}

}  // namespace

PositionTrack* position_track_build(int32_t count, const PositionKey* keys) {
    if (count < 1 || keys == nullptr) return nullptr;
    auto* track = static_cast<PositionTrack*>(std::calloc(1, sizeof(PositionTrack)));
    if (track == nullptr) return nullptr;
    track->hold[0] = keys[0].x;
    track->hold[1] = keys[0].y;
    track->hold[2] = keys[0].z;
    // The cleared track already has count 0 and no segments, which eval and free accept, so a
    // short key list needs no further setup.
    if (count < 4) return track;
    track->segments = heap_array<PositionSegment>(count - 3);
    if (track->segments == nullptr) {
        std::free(track);
        return nullptr;
    }
    // Five keys at times 0, 100, 200, 300 and 400 give two segments covering 100 to 300. The first
    // and last keys only shape tangents; their own positions are not reached.
    track->count = count - 3;
    for (int32_t i = 0; i < track->count; ++i) {
        const PositionKey& pa = keys[i];
        const PositionKey& p1 = keys[i + 1];
        const PositionKey& p2 = keys[i + 2];
        const PositionKey& pb = keys[i + 3];
        // Evenly spaced keys give 0.5, half the distance between the neighbours. With times 0, 100
        // and 300 for Pa, P1 and P2 the factor is 200 / 300. Since s runs from 0 to 1 whatever the
        // duration, this scaling makes the speed per time unit agree on both sides of a shared key
        // when key times are distinct and ascending.
        double k1 = spacing(p1.time, p2.time, p2.time - pa.time);
        double k2 = spacing(p1.time, p2.time, pb.time - p1.time);
        const double va[3] = {pa.x, pa.y, pa.z};
        const double v1[3] = {p1.x, p1.y, p1.z};
        const double v2[3] = {p2.x, p2.y, p2.z};
        const double vb[3] = {pb.x, pb.y, pb.z};
        PositionSegment& seg = track->segments[i];
        for (int c = 0; c < 3; ++c) {
            double r1 = (v2[c] - va[c]) * k1;  // outgoing tangent at P1
            double r2 = (vb[c] - v1[c]) * k2;  // incoming tangent at P2
            double d = v2[c] - v1[c];
            seg.a0[c] = v1[c];
            seg.a1[c] = r1;
            // These coefficients make the cubic reach P2 at s = 1 with slope r2: the four add up
            // to v1 + d. If d, r1 and r2 are all 10, a2 and a3 are 0 and the motion is a straight
            // line at even speed.
            seg.a2[c] = 3.0 * d - 2.0 * r1 - r2;
            seg.a3[c] = r1 + r2 - 2.0 * d;
        }
        seg.start = p1.time;
        seg.end = p2.time;
        seg.duration = p2.time - p1.time;
    }
    return track;
}

void position_track_eval(const PositionTrack* track, double time, double out[3]) {
    if (track == nullptr) {
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    if (track->count < 1) {
        for (int c = 0; c < 3; ++c) out[c] = track->hold[c];
        return;
    }
    double s;
    const PositionSegment& seg = locate(track->segments, track->count, time, &s);
    for (int c = 0; c < 3; ++c) {
        out[c] = seg.a0[c] + seg.a1[c] * s + seg.a2[c] * s * s + seg.a3[c] * s * s * s;
    }
}

void position_track_free(PositionTrack* track) {
    if (track == nullptr) return;
    std::free(track->segments);
    std::free(track);
}

RotationTrack* rotation_track_build(int32_t count, const RotationKey* keys) {
    if (count < 1 || keys == nullptr) return nullptr;
    auto* track = static_cast<RotationTrack*>(std::calloc(1, sizeof(RotationTrack)));
    if (track == nullptr) return nullptr;
    track->hold_axis[0] = keys[0].ax;
    track->hold_axis[1] = keys[0].ay;
    track->hold_axis[2] = keys[0].az;
    track->hold_angle = keys[0].angle;
    if (count < 4) return track;
    track->segments = heap_array<RotationSegment>(count - 3);
    if (track->segments == nullptr) {
        std::free(track);
        return nullptr;
    }
    track->count = count - 3;
    for (int32_t i = 0; i < track->count; ++i) {
        const RotationKey& ka = keys[i];
        const RotationKey& k1 = keys[i + 1];
        const RotationKey& k2 = keys[i + 2];
        const RotationKey& kb = keys[i + 3];
        Quat qa = key_quat(ka), q1 = key_quat(k1), q2 = key_quat(k2), qb = key_quat(kb);
        // Must precede the logs below, since l12 and l2b both read q2. A quaternion and its
        // negative describe the same orientation, so the next segment may start from the unflipped
        // one without a visible jump.
        if (quat_dot(q1, q2) < 0.0) q2 = quat_neg(q2);  // interpolate the short way
        // Each log turns the rotation between neighbouring keys into a vector that can be added
        // and scaled, taking the role that position differences have in the position track.
        Quat l12 = quat_log(quat_mul(quat_conj(q1), q2));
        Quat la1 = quat_log(quat_mul(quat_conj(qa), q1));
        Quat l2b = quat_log(quat_mul(quat_conj(q2), qb));
        Quat t1 = quat_scale(quat_add(la1, l12), spacing(k1.time, k2.time, k2.time - ka.time));
        Quat t2 = quat_scale(quat_add(l12, l2b), spacing(k1.time, k2.time, kb.time - k1.time));
        RotationSegment& seg = track->segments[i];
        seg.q1 = q1;
        // With a steady turn and even spacing, la1, l12 and l2b are equal, so t1 and t2 equal l12,
        // both exponents are 0 and a and b fall on q1 and q2. The squad is then a plain slerp.
        seg.a = quat_mul(q1, quat_exp(quat_scale(quat_sub(t1, l12), 0.5)));
        seg.b = quat_mul(q2, quat_exp(quat_scale(quat_sub(l12, t2), 0.5)));
        seg.q2 = q2;
        seg.start = k1.time;
        seg.end = k2.time;
        seg.duration = k2.time - k1.time;
    }
    return track;
}

void rotation_track_eval(const RotationTrack* track, double time, double axis[3], double* angle) {
    // A missing track yields the identity rotation, just as a missing position track yields the
    // origin.
    if (track == nullptr) {
        axis[0] = 1.0;
        axis[1] = axis[2] = 0.0;
        *angle = 0.0;
        return;
    }
    if (track->count < 1) {
        for (int c = 0; c < 3; ++c) axis[c] = track->hold_axis[c];
        *angle = track->hold_angle;
        return;
    }
    double s;
    const RotationSegment& seg = locate(track->segments, track->count, time, &s);
    quat_to_axis_angle(quat_squad(seg.q1, seg.a, seg.b, seg.q2, s), axis, angle);
}

void rotation_track_free(RotationTrack* track) {
    if (track == nullptr) return;
    // The segments go first because their pointer is stored in the track; it is null for a
    // hold-only track, which free ignores.
    std::free(track->segments);
    std::free(track);
}
