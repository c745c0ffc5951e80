// render/sphere: the displaced sphere. Construction places rings x segments vertices on a
// sphere open around its lower pole; every frame the radius of each vertex is scaled by a
// 128 x 128 height field sampled in 8.8 fixed point (linear between rows only), the
// vertices are rotated and moved, and the quads between neighbouring rings are drawn as
// two textured triangles through the pipeline with one shared triangle record.
#include <cmath>

#include "render/raster.h"
#include "render/render.h"
#include "vfs/vfs.h"

using namespace render_internal;

namespace {
constexpr float kPi = 3.14159265358979f;
}

DisplacedSphere* sphere_create(int32_t segments, int32_t rings, float radius, float* height_field,
                               Pixmap* texture) {
    // The product is taken in 64 bits, so large arguments cannot overflow before the test. Passing
    // it also guarantees that neither divisor below is zero.
    if (segments < 1 || rings < 1 || int64_t{segments} * rings > 65536) return nullptr;
    const uint32_t count = static_cast<uint32_t>(segments * rings);
    // The record and its vertices share one block, with the vertices directly behind the record,
    // so the single mem_free in sphere_free releases both.
    auto* sphere = static_cast<DisplacedSphere*>(
        mem_alloc(static_cast<uint32_t>(sizeof(DisplacedSphere) + count * sizeof(SphereVertex))));
    if (!sphere) return nullptr;
    // The height field and the texture are kept by pointer and not released by sphere_free, so
    // they must outlive the sphere.
    sphere->height_field = height_field;
    sphere->texture = texture;
    sphere->vertices = reinterpret_cast<SphereVertex*>(sphere + 1);
    sphere->segments = segments;
    sphere->rings = rings;
    for (int32_t i = 0; i < rings; ++i) {
        // Theta stops one step short of pi: 4 rings lie at 0, 45, 90 and 135 degrees. Ring 0 falls
        // on the upper pole.
        const float theta = static_cast<float>(i) * kPi / static_cast<float>(rings);
        for (int32_t j = 0; j < segments; ++j) {
            const float phi = static_cast<float>(j) * 2.0f * kPi / static_cast<float>(segments);
            SphereVertex& v = sphere->vertices[i * segments + j];
            v.unit = {std::cos(phi) * std::sin(theta), std::cos(theta),
                      std::sin(phi) * std::sin(theta)};
            vec3_scale(&v.base, radius, &v.unit);
            // Maps -1, 0 and 1 to 1, 128 and 255. The coordinates come from x and y rather than
            // from the column number, so they do not jump where the last column meets the first.
            v.u = static_cast<int32_t>(128.0f + 127.0f * v.unit.x);
            v.v = static_cast<int32_t>(128.0f + 127.0f * v.unit.y);
        }
    }
    Triangle& t = sphere->triangle;
    t.flags = TRI_TEXTURED;
    t.values_per_vertex = 5;
    t.texture_values = 6;
    t.texture_offset[0] = 0;
    t.texture[0] = texture;
    return sphere;
}

void sphere_free(DisplacedSphere* sphere) {
    mem_free(sphere);
}

void sphere_render(RenderContext* context, DisplacedSphere* s) {
    if (!context || !s || !s->vertices) return;
    Matrix3 m;
    mat3_from_angles(&m, s->angle_x, s->angle_y, s->angle_z);
    const int32_t segments = s->segments, rings = s->rings;
    // 8.8 steps through the height field: half of its 128 rows / columns over the sphere.
    const int32_t column_step = 0x8000 / segments, row_step = 0x8000 / rings;
    const int32_t row_base = trunc_int(s->row_offset);
    const float f = s->row_offset - static_cast<float>(row_base);
    const int32_t column_base = trunc_int(s->column_offset);
    const Vector3 offset = {s->x, s->y, s->z};
    for (int32_t i = 0; i < rings; ++i) {
        // With 64 rings row_step is 512: ring 10 reads row 20 and ring 63 row 126, counted from
        // row_base. The masks below wrap the row and its successor within 0 to 127.
        const int32_t r = row_base + (((i * row_step) & 0xFFFF) >> 8);
        const float* row0 = s->height_field ? s->height_field + (r & 127) * 128 : nullptr;
        const float* row1 = s->height_field ? s->height_field + ((r + 1) & 127) * 128 : nullptr;
        for (int32_t j = 0; j < segments; ++j) {
            const int32_t c = (column_base + (((j * column_step) & 0xFFFF) >> 8)) & 127;
            // The fraction f weights the two rows: an offset of 3.25 takes 0.75 of row 3 and 0.25
            // of row 4. Without a height field the radius stays as built.
            const float h = row0 ? row0[c] * (1.0f - f) + row1[c] * f : 1.0f;
            SphereVertex& v = s->vertices[i * segments + j];
            Vector3 scaled;
            // The scaling starts from base, which is never changed here, so the displacement does
            // not build up from frame to frame.
            vec3_scale(&scaled, h, &v.base);
            vec3_transform(&v.position, &scaled, &m);
            // The direction must be taken before the offset is added: at this point the position
            // is still relative to the sphere's centre.
            vec3_normalize(&v.direction, &v.position);
            vec3_add(&v.position, &v.position, &offset);
        }
    }
    const int32_t su = trunc_int(s->scroll_u), sv = trunc_int(s->scroll_v);
    Triangle& t = s->triangle;
    // Refills the positions and texture coordinates of the shared record for each triangle; its
    // flags and texture stay as sphere_create set them.
    auto draw = [&](const SphereVertex& a, const SphereVertex& b, const SphereVertex& c) {
        const SphereVertex* corner[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k) {
            t.v[k] = corner[k]->position;
            t.uv[2 * k] = static_cast<float>((corner[k]->u + su) & 255);
            t.uv[2 * k + 1] = static_cast<float>((corner[k]->v + sv) & 255);
        }
        render_triangle(context, &t);
    };
    // Each ring is joined to the one after it, so the last ring only serves as a lower edge, and a
    // single ring draws nothing.
    for (int32_t i = 0; i + 1 < rings; ++i) {
        for (int32_t j = 0; j < segments; ++j) {
            // The last column joins up with column 0, since construction stores no duplicate
            // vertices at the full turn.
            const int32_t jn = j + 1 == segments ? 0 : j + 1;
            const SphereVertex& a = s->vertices[i * segments + j];
            const SphereVertex& b = s->vertices[i * segments + jn];
            const SphereVertex& c = s->vertices[(i + 1) * segments + j];
            const SphereVertex& d = s->vertices[(i + 1) * segments + jn];
            // Both triangles share the diagonal b-c and list their corners in the same turning
            // direction.
            draw(a, b, c);
            draw(b, d, c);
        }
    }
}
