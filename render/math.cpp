// render/math: single-precision Vector3 and Matrix3 operations in the row-vector
// convention (v' = v * M). No operation checks for zero-length vectors.
#include <cmath>

#include "render/render.h"

// The result is built in full before it is stored, so out may be the same vector as a or b;
// render_triangle relies on this when it sums a centre in place.
Vector3* vec3_add(Vector3* out, const Vector3* a, const Vector3* b) {
    *out = {a->x + b->x, a->y + b->y, a->z + b->z};
    return out;
}

Vector3* vec3_sub(Vector3* out, const Vector3* a, const Vector3* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z};
    return out;
}

Vector3* vec3_scale(Vector3* out, float s, const Vector3* a) {
    *out = {s * a->x, s * a->y, s * a->z};
    return out;
}

float vec3_dot(const Vector3* a, const Vector3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

// out must be neither a nor b: out->x is stored before the y and z lines read a->x and b->x.
Vector3* vec3_cross(Vector3* out, const Vector3* a, const Vector3* b) {
    out->x = a->y * b->z - a->z * b->y;
    out->y = a->z * b->x - a->x * b->z;
    out->z = a->x * b->y - a->y * b->x;
    return out;
}

float vec3_length(const Vector3* a) {
    return std::sqrt(a->x * a->x + a->y * a->y + a->z * a->z);
}

Vector3* vec3_normalize(Vector3* out, const Vector3* a) {
    // The factor is computed before anything is written, so normalising in place works. A zero
    // vector gives 1/0 = infinity, and infinity * 0 makes every component NaN.
    const float inv = 1.0f / vec3_length(a);
    return vec3_scale(out, inv, a);
}

// Row i of m is the image of axis i: v = (1, 0, 0) gives (k[0], k[1], k[2]). out must not be v,
// since v->x is still needed after out->x is set.
Vector3* vec3_transform(Vector3* out, const Vector3* v, const Matrix3* m) {
    const float* k = m->m;
    out->x = v->x * k[0] + v->y * k[3] + v->z * k[6];
    out->y = v->x * k[1] + v->y * k[4] + v->z * k[7];
    out->z = v->x * k[2] + v->y * k[5] + v->z * k[8];
    return out;
}

// In-place use fails for the same reason as in vec3_transform. A count of zero or less writes
// nothing.
Vector3* vec3_transform_array(Vector3* out, const Vector3* in, int32_t count, const Matrix3* m) {
    for (int32_t i = 0; i < count; ++i) vec3_transform(&out[i], &in[i], m);
    return out;
}

// With row vectors the product applies a first, then b. out must be a separate matrix, as later
// cells reread the inputs.
Matrix3* mat3_mul(Matrix3* out, const Matrix3* a, const Matrix3* b) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out->m[3 * r + c] = a->m[3 * r] * b->m[c] + a->m[3 * r + 1] * b->m[3 + c] +
                                a->m[3 * r + 2] * b->m[6 + c];
        }
    }
    return out;
}

// Transposing in place would lose the upper triangle: m[1] is overwritten before m[3] reads it.
Matrix3* mat3_transpose(Matrix3* out, const Matrix3* a) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out->m[3 * r + c] = a->m[3 * c + r];
    }
    return out;
}

// Rz * Ry * Rx with Rx rows (1,0,0), (0,cx,sx), (0,-sx,cx); Ry rows (cy,0,-sy), (0,1,0),
// (sy,0,cy); Rz rows (cz,sz,0), (-sz,cz,0), (0,0,1), multiplied out.
Matrix3* mat3_from_angles(Matrix3* out, float ax, float ay, float az) {
    // Angles are in radians. The z rotation acts on a vector first, then y, then x.
    const float sx = std::sin(ax), cx = std::cos(ax);
    const float sy = std::sin(ay), cy = std::cos(ay);
    const float sz = std::sin(az), cz = std::cos(az);
    float* m = out->m;
    m[0] = cy * cz;
    m[1] = sx * sy * cz + cx * sz;
    m[2] = sx * sz - cx * sy * cz;
    m[3] = -cy * sz;
    m[4] = cx * cz - sx * sy * sz;
    m[5] = cx * sy * sz + sx * cz;
    m[6] = sy;
    m[7] = -sx * cy;
    m[8] = cx * cy;
    return out;
}

Matrix3* mat3_from_axis_angle(Matrix3* out, const Vector3* axis, float angle) {
    Vector3 a;
    // The terms below need a unit axis. Axis (0, 0, 2) with a quarter turn gives a = (0, 0, 1), c
    // = 0, s = 1, so x maps to y.
    vec3_normalize(&a, axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    float* m = out->m;
    m[0] = t * a.x * a.x + c;
    m[1] = t * a.x * a.y + a.z * s;
    m[2] = t * a.x * a.z - a.y * s;
    m[3] = t * a.x * a.y - a.z * s;
    m[4] = t * a.y * a.y + c;
    m[5] = t * a.y * a.z + a.x * s;
    m[6] = t * a.x * a.z + a.y * s;
    m[7] = t * a.y * a.z - a.x * s;
    m[8] = t * a.z * a.z + c;
    return out;
}

// Gram-Schmidt: f = |forward|, u = |up - (f.up) f|, s = u x f; rows s, u, f.
Matrix3* mat3_from_two_vectors(Matrix3* out, const Vector3* forward, const Vector3* up) {
    Vector3 f, u, s, proj;
    vec3_normalize(&f, forward);
    vec3_normalize(&u, up);
    vec3_scale(&proj, vec3_dot(&f, &u), &f);
    vec3_sub(&u, &u, &proj);
    // Removing the part along f shortens u, hence the second normalise. If up is parallel to
    // forward, nothing meaningful remains to scale.
    vec3_normalize(&u, &u);
    // This order makes forward (0, 0, 1) with up (0, 1, 0) give s = (1, 0, 0), the identity
    // matrix.
    vec3_cross(&s, &u, &f);
    float* m = out->m;
    m[0] = s.x, m[1] = s.y, m[2] = s.z;
    m[3] = u.x, m[4] = u.y, m[5] = u.z;
    m[6] = f.x, m[7] = f.y, m[8] = f.z;
    return out;
}
