// Vector and matrix identities in the row-vector convention.
#include <gtest/gtest.h>

#include <cmath>

#include "render/render.h"

namespace {

// Checks the vector and matrix functions against hand-worked numbers and against each other.
// Matrices hold nine floats row by row, and a vector is multiplied from the left, so row i is
// where axis i lands and the left factor of a product acts first. Most results go through two
// helpers that compare element by element within an absolute tolerance, since rotations pass
// through sines, cosines and square roots.
constexpr float kPi = 3.14159265358979f;

void expect_vec(const Vector3& v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

void expect_mat(const Matrix3& a, const Matrix3& b, float eps = 1e-5f) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

const Matrix3 kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

TEST(Math, VectorBasicsAndAliasing) {
    Vector3 a{1, 2, 3}, b{4, -5, 6}, out;
    expect_vec(*vec3_add(&out, &a, &b), 5, -3, 9);
    expect_vec(*vec3_sub(&out, &a, &b), -3, 7, -3);
    expect_vec(*vec3_scale(&out, 2.0f, &a), 2, 4, 6);
    EXPECT_FLOAT_EQ(vec3_dot(&a, &b), 4 - 10 + 18);
    EXPECT_FLOAT_EQ(vec3_length(&a), std::sqrt(14.0f));
    const Vector3 x{1, 0, 0}, y{0, 1, 0};
    expect_vec(*vec3_cross(&out, &x, &y), 0, 0, 1);
    expect_vec(*vec3_cross(&out, &a, &b), 2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4);
    // Outputs may alias inputs for add, sub, scale and normalize; results are returned.
    Vector3 c{3, 0, 4};
    // The returned pointer must be the output argument, which lets the calls above nest inside
    // expect_vec.
    EXPECT_EQ(vec3_normalize(&c, &c), &c);
    expect_vec(c, 0.6f, 0, 0.8f);
    vec3_add(&a, &a, &a);
    expect_vec(a, 2, 4, 6);
    Vector3 zero{0, 0, 0};
    vec3_normalize(&zero, &zero);
    // A zero vector has no direction: normalize does not substitute a finite result, so callers
    // must handle zero length themselves.
    EXPECT_FALSE(std::isfinite(zero.x));
}

TEST(Math, TransformUsesRowVectors) {
    // Rows are the images of the axes.
    const Matrix3 m = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    Vector3 out;
    const Vector3 v{1, 10, 100};
    // Powers of ten keep the rows apart in the digits: x = 1*1 + 10*4 + 100*7 = 741. A
    // column-vector product would give 321 instead.
    expect_vec(*vec3_transform(&out, &v, &m), 1 + 40 + 700, 2 + 50 + 800, 3 + 60 + 900);
    const Vector3 in[2] = {{1, 0, 0}, {0, 0, 1}};
    Vector3 res[2];
    vec3_transform_array(res, in, 2, &m);
    expect_vec(res[0], 1, 2, 3);
    expect_vec(res[1], 7, 8, 9);
}

TEST(Math, ProductAppliesLeftFirstAndTranspose) {
    Matrix3 a, b, ab, t;
    // Both rotations turn about all three axes, so swapping the factors would change the product.
    mat3_from_angles(&a, 0.3f, -0.7f, 1.1f);
    mat3_from_angles(&b, -1.2f, 0.4f, 0.25f);
    mat3_mul(&ab, &a, &b);
    const Vector3 v{0.5f, -2.0f, 3.0f};
    Vector3 va, vab, direct;
    vec3_transform(&va, &v, &a);
    vec3_transform(&vab, &va, &b);
    vec3_transform(&direct, &v, &ab);
    expect_vec(direct, vab.x, vab.y, vab.z);
    // A rotation's transpose is its inverse.
    mat3_transpose(&t, &a);
    Matrix3 id;
    mat3_mul(&id, &a, &t);
    expect_mat(id, kIdentity);
    const Matrix3 m = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    mat3_transpose(&t, &m);
    // Element (row, col) sits at 3 * row + col, so t.m[1] takes m.m[3] = 4 and t.m[5] takes m.m[7]
    // = 8.
    EXPECT_EQ(t.m[1], 4);
    EXPECT_EQ(t.m[5], 8);
}

TEST(Math, AnglesMatrix) {
    Matrix3 m;
    mat3_from_angles(&m, 0, 0, 0);
    expect_mat(m, kIdentity);
    mat3_from_angles(&m, 0, 0, kPi / 2);
    Vector3 out;
    const Vector3 x{1, 0, 0};
    expect_vec(*vec3_transform(&out, &x, &m), 0, 1, 0);
    // Equals Rz * Ry * Rx with the single-axis rotations in row form.
    const float ax = 0.4f, ay = -1.3f, az = 2.2f;
    Matrix3 rx, ry, rz, zy, zyx;
    mat3_from_angles(&rx, ax, 0, 0);
    mat3_from_angles(&ry, 0, ay, 0);
    mat3_from_angles(&rz, 0, 0, az);
    EXPECT_NEAR(rx.m[5], std::sin(ax), 1e-6f);   // row 1 of Rx: (0, cx, sx)
    EXPECT_NEAR(ry.m[2], -std::sin(ay), 1e-6f);  // row 0 of Ry: (cy, 0, -sy)
    // With row vectors this order turns about z first, then y, then x.
    mat3_mul(&zy, &rz, &ry);
    mat3_mul(&zyx, &zy, &rx);
    mat3_from_angles(&m, ax, ay, az);
    expect_mat(m, zyx);
}

TEST(Math, AxisAngleMatchesAnglesAndIgnoresAxisLength) {
    Matrix3 a, b, c;
    const Vector3 z2{0, 0, 2};
    mat3_from_axis_angle(&a, &z2, kPi / 2);
    mat3_from_angles(&b, 0, 0, kPi / 2);
    expect_mat(a, b);
    const Vector3 axis{1, 2, -3}, axis10{10, 20, -30};
    mat3_from_axis_angle(&a, &axis, 0.8f);
    mat3_from_axis_angle(&c, &axis10, 0.8f);
    expect_mat(a, c);
    // The axis itself is fixed.
    Vector3 n, out;
    vec3_normalize(&n, &axis);
    vec3_transform(&out, &n, &a);
    expect_vec(out, n.x, n.y, n.z);
}

TEST(Math, FrameFromTwoVectors) {
    Matrix3 m;
    const Vector3 f{0, 0, 1}, up{0, 1, 0};
    mat3_from_two_vectors(&m, &f, &up);
    expect_mat(m, kIdentity);
    // A slanted up vector is straightened; the rows stay orthonormal with f last.
    const Vector3 f2{0, 0, 5}, slanted{0, 3, 3};
    // The forward vector shrinks to (0, 0, 1); removing the part of (0, 3, 3) along it leaves (0,
    // 3, 0), which normalizes to the y axis.
    mat3_from_two_vectors(&m, &f2, &slanted);
    expect_mat(m, kIdentity);
    const Vector3 f3{1, 2, 2}, up3{0, 1, 0};
    mat3_from_two_vectors(&m, &f3, &up3);
    Matrix3 t, id;
    mat3_transpose(&t, &m);
    // Entry (i, j) of m times its transpose is the dot product of rows i and j, so identity means
    // unit, mutually perpendicular rows.
    mat3_mul(&id, &m, &t);
    expect_mat(id, kIdentity);
    // The length of (1, 2, 2) is 3, hence the thirds in the last row.
    expect_vec({m.m[6], m.m[7], m.m[8]}, 1 / 3.0f, 2 / 3.0f, 2 / 3.0f);
    // The frame's own z axis is carried to forward.
    Vector3 out;
    const Vector3 z{0, 0, 1};
    expect_vec(*vec3_transform(&out, &z, &m), 1 / 3.0f, 2 / 3.0f, 2 / 3.0f);
}

}  // namespace
