// mirror internals shared by the engine's source files: truncating conversions that never
// overflow, the depth scale, the rotation matrices and the particle passes that the scene
// passes call. Not part of the public interface.
#pragma once

#include <cmath>
#include <cstdint>

#include "scene/mirror/mirror.h"

namespace mirror {

// trunc toward zero into 32 bits; values beyond the range saturate and NaN gives 0, so a
// vertex projected from just in front of the camera can never make a conversion undefined.
inline int32_t trunc_i32(float f) {
    if (f > -2147483648.0f && f < 2147483648.0f) return static_cast<int32_t>(f);
    return f > 0.0f ? INT32_MAX : (f < 0.0f ? INT32_MIN : 0);
}

inline int32_t trunc_i32(double f) {
    if (f > -2147483649.0 && f < 2147483648.0) return static_cast<int32_t>(f);
    return f > 0.0 ? INT32_MAX : (f < 0.0 ? INT32_MIN : 0);
}

inline int64_t trunc_i64(float f) {
    if (f > -9.2e18f && f < 9.2e18f) return static_cast<int64_t>(f);
    return f > 0.0f ? INT64_C(9200000000000000000) : (f < 0.0f ? -INT64_C(9200000000000000000) : 0);
}

// Ceiling in 16.16 fixed point: (trunc(y * 65536) + 65535) >> 16 with an arithmetic shift.
// A value less than 1/65536 above an integer rounds down to it. Computed in 64 bits so that
// |y| >= 32768 (a vertex near the camera plane) still gives the true ceiling.
inline float ceil16(float y) {
    const int64_t fixed = trunc_i64(y * 65536.0f);
    return static_cast<float>((fixed + 65535) >> 16);
}

// Depth value of a camera depth z > 0: trunc(65536000 / (z + 700)), larger is nearer.
inline int32_t depth_of(double z) {
    return trunc_i32(65536000.0 / (z + 700.0));
}

inline SceneMat3 mat_mul(const SceneMat3& a, const SceneMat3& b) {
    SceneMat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return r;
}

// M * v with the single-precision matrix widened to double.
inline SceneVec3 mat_apply(const SceneMat3& m, const SceneVec3& v) {
    return {double{m.m[0][0]} * v.x + double{m.m[0][1]} * v.y + double{m.m[0][2]} * v.z,
            double{m.m[1][0]} * v.x + double{m.m[1][1]} * v.y + double{m.m[1][2]} * v.z,
            double{m.m[2][0]} * v.x + double{m.m[2][1]} * v.y + double{m.m[2][2]} * v.z};
}

inline SceneVec3 vec_sub(const SceneVec3& a, const SceneVec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline SceneMat3 mat_identity() {
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// Rx(a) rows (1, 0, 0), (0, cos, sin), (0, -sin, cos).
inline SceneMat3 rot_x(double a) {
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

// Ry(a) rows (cos, 0, -sin), (0, 1, 0), (sin, 0, cos).
inline SceneMat3 rot_y(double a) {
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

// Rz(a) rows (cos, sin, 0), (-sin, cos, 0), (0, 0, 1).
inline SceneMat3 rot_z(double a) {
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

// Object rotation Rz(angle z) * Rx(angle x) * Ry(angle y).
inline SceneMat3 object_rotation(const SceneVec3& angles) {
    return mat_mul(mat_mul(rot_z(angles.z), rot_x(angles.x)), rot_y(angles.y));
}

// The scene's current camera, or null when the index is out of range.
inline SceneCamera* current_camera(const Scene* scene) {
    if (!scene || !scene->cameras || scene->current_camera < 0 ||
        scene->current_camera >= scene->camera_count) {
        return nullptr;
    }
    return scene->cameras[scene->current_camera];
}

// The triangle filler's code paths: kSse2 runs everywhere (four pixels of a span at a
// time where the target has SSE2, else one), kAvx2 (two scanlines at a time) only where
// the processor has AVX2, kAvx512 (the same with byte-masked pixel stores) only where it
// has AVX-512 F, VL and BW. triangle_fill takes the fastest available; the tests run each.
enum class FillPath { kSse2, kAvx2, kAvx512 };
bool fill_path_available(FillPath path);
// triangle_fill on the given path, which must be available.
void triangle_fill_on(FillPath path, const FillTriangle* triangle);

// The additive sprites' code paths: kPlain one pixel at a time (the reference the others
// are tested against), kSse2 four pixels at a time where the target has SSE2, kAvx2 eight
// at a time, only where the processor has AVX2. sprite_add and sprite_add_depth take the
// fastest available.
enum class SpritePath { kPlain, kSse2, kAvx2 };
bool sprite_path_available(SpritePath path);
// sprite_add (depth_test false) or sprite_add_depth on the given path, which must be
// available.
void sprite_add_on(SpritePath path, ImageMap* target, const ImageMap* picture, float cx, float cy,
                   float divisor, bool depth_test, int32_t depth);

// One sprite of sprite_add_depth_batch: sprite_add_depth(target, picture, cx, cy, divisor,
// depth).
struct DepthSprite {
    const ImageMap* picture;
    float cx, cy, divisor;
    int32_t depth;
};
// sprite_add_depth of each sprite in turn, the geometry of a run of them worked out
// before their pixels are drawn (it depends on no pixel nor depth value).
void sprite_add_depth_batch(ImageMap* target, const DepthSprite* sprites, int32_t count);

// The visible faces of one mapped or environment-mapped object in face order, each drawn
// as face_draw_mapped or face_draw_envmapped draws it (the kind chooses which), with each
// vertex's filler values worked out once for all the faces that share it.
void object_draw_faces(Scene* scene, int32_t object_index, ImageMap* target);

// scene_draw's two halves, for a target known to have a depth buffer: the visible faces of
// the enabled meshes, then the particles and lens flares over the depth the faces left.
void scene_draw_faces(Scene* scene, ImageMap* target);
void scene_draw_sprites(Scene* scene, ImageMap* target);

// The particle passes run by scene_transform, scene_project and scene_draw.
void particle_transform(ParticleSystem* system, const SceneCamera& camera);
void particle_project(ParticleSystem* system, int32_t width, int32_t height);
void particle_draw(const ParticleSystem* system, ImageMap* target);

}  // namespace mirror
