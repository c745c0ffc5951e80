// lobj: the lamp. An environment-mapped sphere shell with holes, white caps inside the
// holes and additive light beams that stream out of the holes and pulse at the start of
// every 16-row block, rendered with a depth buffer over the diffuse cube's background into
// a private pixmap, then mixed half and half with the previous frame so that motion leaves
// trails; from order 39 on the picture fades to black. It owns its pixmap, render context,
// pictures and objects for the whole run; the background stays the diffuse cube's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/image.h"
#include "music/music.h"
#include "parts/fx.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "render/render.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr float kScale = 128.0f;  // model units to camera-space units

// Triangle set-ups of the three objects.
constexpr uint32_t kShellFlags = 0x3804;  // textured, three edge bits, one-sided
constexpr uint32_t kBeamFlags = 0xF804;   // fill callback, two-sided, textured
constexpr uint32_t kCapFlags = 0x3801;    // solid fill
constexpr float kBeamMin = 2.5f;          // the beam length decays toward this
constexpr float kBeamPulse = 7.0f;        // and jumps to this once per 16-row block
constexpr float kPiThird = 1.0471975511965976f;

struct LobjState {
    SyncState* sync = nullptr;
    Pixmap* frame = nullptr;
    Pixmap* work = nullptr;  // P: 320 x 240 with a depth buffer
    RenderContext* context = nullptr;
    Pixmap* envmap = nullptr;     // rows of exactly 256 pixels, >= 256 rows
    Pixmap* ltex = nullptr;       // rows of exactly 256 pixels, >= 256 rows
    MeshObject* shell = nullptr;  // O1, outer shell
    MeshObject* beams = nullptr;  // O2, inner shell as beam sources
    MeshObject* caps = nullptr;   // O3, inner shell drawn plain white
    float l = 33.0f;              // beam texture column (texels)
    float k = 5.0f;               // beam length, a scale about the camera-space origin
    bool pulse_armed = false;
    float alpha = 0.0f, beta = 0.0f, gamma = kPiThird;  // wander angles (radians)
    float o1 = 0.0f, o2 = 0.0f, o3 = 0.0f;              // object angles (radians)
    float x_off = 0.0f, y_off = 0.0f;                   // camera-space offsets
    float fade = 0.0f;                                  // end fade 0..1 toward black
    bool drawer_selected = false;
    bool ready = false;
};
LobjState g_lobj;

void release_all(LobjState& s) {
    render_context_free(s.context);
    pixmap_free(s.work);
    pixmap_free(s.envmap);
    pixmap_free(s.ltex);
    mesh_object_free(s.shell);
    mesh_object_free(s.beams);
    mesh_object_free(s.caps);
    s = LobjState{};
}

bool texture_usable(const Pixmap* t) {
    return t && t->pixels && t->width == 256 && t->height >= 256;
}

bool frame_usable(const Pixmap* p) {
    return p && p->pixels && p->rows && p->width == kWidth && p->height == kHeight;
}

// A loaded object with vertices and at least one triangle, or null (the object is freed).
MeshObject* load_object(const char* path) {
    MeshObject* object = mesh_object_create();
    if (!object) return nullptr;
    if (!lwo_load(path, "data/lboj/", object)) {
        mesh_object_free(object);
        return nullptr;
    }
    const Mesh* m = object->mesh;
    bool has_triangle = false;
    if (m && m->vertices && m->work[0] && m->faces) {
        for (int32_t f = 0; f < m->face_count && !has_triangle; ++f)
            has_triangle = m->faces[f].kind == FACE_TRIANGLE;
    }
    if (!has_triangle) {
        mesh_object_free(object);
        return nullptr;
    }
    return object;
}

void scale_vertices(Mesh* m) {
    for (int32_t i = 0; i < m->vertex_count; ++i)
        vec3_scale(&m->vertices[i], kScale, &m->vertices[i]);
}

// Environment co-ordinate of one normal component: trunc(128 + 127 * n) in texels. A
// component that is not finite (a vertex no face uses) maps to the texture's middle.
float env_coordinate(float n) {
    if (!std::isfinite(n)) return 128.0f;
    return std::trunc(128.0f + 127.0f * n);
}

void setup_shell(LobjState& s) {
    Mesh* m = s.shell->mesh;
    for (int32_t f = 0; f < m->face_count; ++f) {
        Face& face = m->faces[f];
        Triangle& t = face.triangle;
        t.flags = kShellFlags;
        t.values_per_vertex = 5;
        t.texture[0] = s.envmap;
        t.texture_offset[0] = 0;
        t.texture_values = 6;
        const int32_t idx[3] = {face.i0, face.i1, face.i2};
        for (int v = 0; v < 3; ++v) {
            t.uv[2 * v] = env_coordinate(m->normals[idx[v]].x);
            t.uv[2 * v + 1] = env_coordinate(m->normals[idx[v]].y);
        }
    }
}

void setup_beams(LobjState& s) {
    Mesh* m = s.beams->mesh;
    for (int32_t f = 0; f < m->face_count; ++f) {
        Triangle& t = m->faces[f].triangle;
        t.flags = kBeamFlags;
        t.values_per_vertex = 5;
        t.texture[0] = s.ltex;
        t.texture_offset[0] = 0;
        t.texture_values = 6;
        t.fill = texture_fill_additive;
    }
}

void setup_caps(LobjState& s) {
    Mesh* m = s.caps->mesh;
    for (int32_t f = 0; f < m->face_count; ++f) {
        Triangle& t = m->faces[f].triangle;
        t.flags = kCapFlags;
        t.values_per_vertex = 3;
        t.colour = 0xFFFFFF;
    }
}

// Rotated model vertices plus the wander offsets, into the mesh's first work array.
void place(Mesh* m, const Matrix3& rot, float x_off, float y_off) {
    Vector3* out = m->work[0];
    vec3_transform_array(out, m->vertices, m->vertex_count, &rot);
    for (int32_t i = 0; i < m->vertex_count; ++i) {
        out[i].x += x_off;
        out[i].y += y_off;
    }
}

// Every triangle face of the mesh with its own triangle record (set up at init).
void draw_faces(RenderContext* ctx, Mesh* m) {
    const Vector3* p = m->work[0];
    for (int32_t f = 0; f < m->face_count; ++f) {
        Face& face = m->faces[f];
        if (face.kind != FACE_TRIANGLE) continue;
        face.triangle.v[0] = p[face.i0];
        face.triangle.v[1] = p[face.i1];
        face.triangle.v[2] = p[face.i2];
        render_triangle(ctx, &face.triangle);
    }
}

inline float dist(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One beam sheet from edge (p, q) out to (k * p, k * q): two additive triangles whose
// texture runs from row 255 at the edge to row 0 at the far end, columns l - 32 .. l + 32.
void draw_sheet(RenderContext* ctx, Triangle& t, const Vector3& p, const Vector3& q, float k,
                float l) {
    Vector3 kp, kq;
    vec3_scale(&kp, k, &p);
    vec3_scale(&kq, k, &q);
    t.v[0] = p;
    t.v[1] = q;
    t.v[2] = kq;
    const float a[6] = {l, 255.0f, l, 255.0f, l + 32.0f, 0.0f};
    std::memcpy(t.uv, a, sizeof a);
    render_triangle(ctx, &t);
    t.v[0] = kp;
    t.v[1] = p;
    t.v[2] = kq;
    const float b[6] = {l - 32.0f, 0.0f, l, 255.0f, l + 32.0f, 0.0f};
    std::memcpy(t.uv, b, sizeof b);
    render_triangle(ctx, &t);
}

// Beams are built on the two shorter edges of each face: the longest is AB when neither
// BC nor AC is longer, BC when it is longer than AB and AC is not longer than it, else AC.
void draw_beams(LobjState& s) {
    Mesh* m = s.beams->mesh;
    const Vector3* p = m->work[0];
    for (int32_t f = 0; f < m->face_count; ++f) {
        Face& face = m->faces[f];
        if (face.kind != FACE_TRIANGLE) continue;
        const Vector3 &a = p[face.i0], &b = p[face.i1], &c = p[face.i2];
        const float ab = dist(a, b), bc = dist(b, c), ac = dist(a, c);
        Triangle& t = face.triangle;
        if (bc <= ab && ac <= ab) {
            draw_sheet(s.context, t, c, b, s.k, s.l);
            draw_sheet(s.context, t, a, c, s.k, s.l);
        } else if (bc > ab && ac <= bc) {
            draw_sheet(s.context, t, a, b, s.k, s.l);
            draw_sheet(s.context, t, a, c, s.k, s.l);
        } else {
            draw_sheet(s.context, t, a, b, s.k, s.l);
            draw_sheet(s.context, t, c, b, s.k, s.l);
        }
    }
}

void object_pass(LobjState& s, float delta) {
    if (!s.drawer_selected) {
        drawer_select(DRAWER_FIXED_ZBUFFER);
        s.drawer_selected = true;
    }
    Matrix3 rot;
    mat3_from_angles(&rot, s.o1, s.o2, s.o3);
    // The shell's texture co-ordinates stay those of its unrotated normals, so the
    // reflection turns with the object; its rotated normals would be read by nothing.
    place(s.shell->mesh, rot, s.x_off, s.y_off);
    draw_faces(s.context, s.shell->mesh);
    place(s.caps->mesh, rot, s.x_off, s.y_off);
    draw_faces(s.context, s.caps->mesh);
    place(s.beams->mesh, rot, s.x_off, s.y_off);
    draw_beams(s);
    s.o1 += 0.006135923151542565f * delta;
    s.o2 -= 0.007551905417283156f * delta;
    s.o3 += 0.004818393640475143f * delta;
}

}  // namespace

int lobj_init(SyncState* sync, Pixmap* frame, RenderContext* /*context: not used*/) {
    LobjState& s = g_lobj;
    release_all(s);
    if (!sync || !frame_usable(frame)) return 0;
    s.sync = sync;
    s.frame = frame;
    s.work = pixmap_create(kWidth, kHeight, PIXMAP_DEPTH | PIXMAP_CLEAR);
    s.context = s.work ? render_context_create(0, s.work, 320, 240, 400) : nullptr;
    s.envmap = jpeg_load("data/lobj/envmap.jpg");
    s.ltex = pcx_load("data/lobj/ltex.pcx");
    // The drawers and the additive filler read rows of exactly 256 texels with 256 rows;
    // the background is copied into P as one 320 x 240 block.
    if (!s.work || !s.work->depth || !s.context || !texture_usable(s.envmap) ||
        !texture_usable(s.ltex) || !frame_usable(diffuse_background())) {
        release_all(s);
        return 0;
    }
    s.shell = load_object("data/lobj/sph_hol.lwo");
    s.beams = load_object("data/lobj/sph_ihol.lwo");
    s.caps = load_object("data/lobj/sph_ihol.lwo");
    if (!s.shell || !s.beams || !s.caps || !mesh_compute_normals(s.shell->mesh)) {
        release_all(s);
        return 0;
    }
    scale_vertices(s.shell->mesh);
    scale_vertices(s.beams->mesh);
    scale_vertices(s.caps->mesh);
    setup_shell(s);
    setup_beams(s);
    setup_caps(s);
    s.ready = true;
    return 1;
}

int lobj_frame() {
    LobjState& s = g_lobj;
    if (!s.ready) return 0;
    const float delta = s.sync->frame_delta.load(std::memory_order_relaxed);
    const uint32_t order = s.sync->order.load(std::memory_order_relaxed);
    const uint32_t row = s.sync->row.load(std::memory_order_relaxed);

    s.l = 128.0f + 64.0f * std::sin(s.alpha);
    s.x_off = 32.0f * std::cos(s.beta);
    s.y_off = 32.0f * std::sin(s.gamma);

    std::fill(s.work->depth, s.work->depth + kWidth * kHeight, 0x7FFFFFFF);
    // The background belongs to the diffuse cube: taken fresh every frame, so a later
    // re-init of that part can never leave a stale picture here.
    const Pixmap* background = diffuse_background();
    if (frame_usable(background)) {
        std::memcpy(s.work->pixels, background->pixels, sizeof(uint32_t) * kWidth * kHeight);
    } else {
        std::fill(s.work->pixels, s.work->pixels + kWidth * kHeight, 0xFF000000u);
    }
    object_pass(s, delta);

    // Weight 32, strength 0: every colour byte becomes P[32][old] + P[32][new], the mean
    // of the previous frame and the new picture (the trail).
    radial_blur_weighted(s.frame, s.work, 160.0f, 120.0f, 32, 0.0f);

    // Beam length decays by a tenth per frame down to 2.5 and jumps to 7 in the first
    // frame of rows 0-5 after rows 6-15 of a block.
    s.k = std::max(s.k * 0.9f, kBeamMin);
    if ((row & 15) > 5) {
        s.pulse_armed = true;
    } else if (s.pulse_armed) {
        s.k = kBeamPulse;
        s.pulse_armed = false;
    }

    s.alpha += 0.01227184630308513f * delta;
    s.beta += 0.007363107781851078f * delta;
    s.gamma += 0.01718058482431918f * delta;

    if (order > 38) {
        fade_blit(s.frame, 0, 0, s.frame, 0, 0, 0x000000, s.fade, kWidth, kHeight);
        s.fade = std::min(s.fade + 0.01f * delta, 1.0f);
    }
    return order < 40 ? 1 : 0;
}

float lobj_beam_length() {
    return g_lobj.k;
}
