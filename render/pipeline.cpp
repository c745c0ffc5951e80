// render/pipeline: the render context and its light list, triangle records, and the
// one-triangle pipeline: lighting, Sutherland-Hodgman clipping against the four side
// planes through the eye, projection, fan, back-face test and dispatch to the current
// drawer; also single points and lines. The drawers themselves live in their own files.
#include <cfloat>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/raster.h"
#include "render/render.h"
#include "vfs/vfs.h"

using namespace render_internal;

namespace {

// Per-vertex floats: x, y, z + d, up to six (u, v) pairs, the smooth intensity.
constexpr int kMaxFloats = 16;
// Each plane at most doubles the vertex count (an edge emits at most two vertices; only
// vertices lying exactly in a plane can make more than one edge "leave"): 3 * 2^4.
constexpr int kMaxVertices = 48;

struct PipelineState {
    int error = 0;  // 0 none, 1 out of memory, 2 bad argument
};
PipelineState g_state;

// Sum of the contributions of every light of the context at p with normal n.
float light_sum(const RenderContext* ctx, const Vector3& p, const Vector3& n) {
    float sum = 0.0f;
    for (int32_t i = 0; i < ctx->light_count; ++i) {
        const Light* light = ctx->lights[i];
        if (!light) continue;
        Vector3 l;
        vec3_sub(&l, &light->position, &p);
        switch (light->kind & 15) {
            case 1:
            case 2: {
                vec3_normalize(&l, &l);
                const float c = vec3_dot(&l, &n);
                if (c > 0.0f) sum += c * light->intensity;
                break;
            }
            case 4:
                sum += light->intensity;
                break;
            case 9:
            case 10: {
                const float c = vec3_dot(&l, &n);
                if (c > 0.0f) sum += c * light->intensity * light->factor / vec3_dot(&l, &l);
                break;
            }
            case 12:
                sum += light->intensity * light->factor / vec3_length(&l);
                break;
            default:
                break;
        }
    }
    return sum;
}

// At most 255, truncated; no lower clamp.
int32_t light_clamp(float sum) {
    return trunc_int(sum > 255.0f ? 255.0f : sum);
}

// One Sutherland-Hodgman pass against the plane through the eye with normal m (outside
// where m . p > 0) on n floats per vertex. Returns the output vertex count.
int clip_plane(const float* in, int count, float* out, int n, const Vector3& m) {
    int produced = 0;
    // A kept vertex is copied as a whole slot of kMaxFloats floats, a fixed-size copy in
    // place of one of n floats: the floats past n land in the next slot, which the next
    // vertex emitted overwrites, or past the last vertex, where nothing reads them. Both
    // buffers hold kMaxVertices slots of kMaxFloats, so the copy stays inside them.
    auto emit = [&](const float* v) {
        std::memcpy(out + produced * n, v, sizeof(float) * kMaxFloats);
        ++produced;
    };
    auto emit_cut = [&](const float* p, const float* q, float a) {
        const float dm = m.x * (q[0] - p[0]) + m.y * (q[1] - p[1]) + m.z * (q[2] - p[2]);
        const float t = -a / dm;
        float* o = out + produced * n;
        for (int k = 0; k < n; ++k) o[k] = p[k] + t * (q[k] - p[k]);
        ++produced;
    };
    for (int i = 0; i < count; ++i) {
        const float* p = in + i * n;
        const float* q = in + (i + 1 == count ? 0 : i + 1) * n;
        const float a = m.x * p[0] + m.y * p[1] + m.z * p[2];
        const float b = m.x * q[0] + m.y * q[1] + m.z * q[2];
        if (a > 0.0f && b > 0.0f) continue;  // both outside
        if (a == 0.0f && b == 0.0f) {        // edge in the plane: kept as it is
            emit(p);
        } else if (b > a && b >= 0.0f && a <= 0.0f) {  // leaving
            emit(p);
            emit_cut(p, q, a);
        } else if (b <= a && a >= 0.0f && b <= 0.0f) {  // entering: the cut replaces p
            // Cut from the inside vertex, as the leaving case does: a neighbour that runs the
            // shared edge the other way then gets the very same point, and no crack opens.
            emit_cut(q, p, b);
        } else {
            emit(p);
        }
    }
    return produced;
}

// Places clipped vertex p (eye-relative) as vertex k of the scratch triangle: projected
// x and y, camera-space z, the interpolated texture sets and the smooth intensity.
// The screen position and camera-space z of an eye-relative point (x, y, z + d).
inline Vector3 project(const RenderContext* ctx, float x, float y, float eye_z) {
    const float d = ctx->d;
    const float z = eye_z - d;
    const float q = 1.0f / (d + z);
    return {ctx->scale_x * q * x + ctx->centre_x, ctx->centre_y - ctx->scale_y * q * y, z};
}

// True when a screen triangle runs clockwise on the screen, y down: its back, which a
// one-sided triangle does not show.
inline bool faces_away(const Vector3 v[3]) {
    const float cross =
        (v[2].y - v[1].y) * (v[0].x - v[1].x) - (v[2].x - v[1].x) * (v[0].y - v[1].y);
    return cross > 0.0f;
}

[[gnu::always_inline]] inline void place_vertex(const RenderContext* ctx, Triangle* s, int k,
                                                const float* p, int sets, int intensity_slot) {
    s->v[k] = project(ctx, p[0], p[1], p[2]);
    for (int set = 0; set < sets; ++set) {
        s->uv[6 * set + 2 * k] = p[3 + 2 * set];
        s->uv[6 * set + 2 * k + 1] = p[4 + 2 * set];
    }
    if (intensity_slot >= 0) s->vertex_intensity[k] = trunc_int(p[intensity_slot]);
}

void copy_vertex(Triangle* s, int from, int to, int sets) {
    s->v[to] = s->v[from];
    for (int set = 0; set < sets; ++set) {
        s->uv[6 * set + 2 * to] = s->uv[6 * set + 2 * from];
        s->uv[6 * set + 2 * to + 1] = s->uv[6 * set + 2 * from + 1];
    }
    s->vertex_intensity[to] = s->vertex_intensity[from];
}

// The fill callback or the current drawer's operation for a triangle that is to be drawn.
void draw(const RenderContext* ctx, Triangle* s) {
    const uint32_t flags = s->flags;
    Pixmap* target = ctx->target;
    if ((flags & TRI_CALLBACK) && s->fill) {
        s->fill(s, target);
        return;
    }
    const PolygonDrawer* drawer = drawer_current();
    if (flags & TRI_WIREFRAME) {
        if (drawer->wireframe) drawer->wireframe(s, target);
        return;
    }
    TriangleOp op;
    switch (flags & 0x6FC) {
        case 0x004:
        case 0x010:
            op = drawer->texture;
            break;
        case 0x204:
            s->vertex_intensity[0] = s->vertex_intensity[1] = s->vertex_intensity[2] = s->intensity;
            op = drawer->lit_texture;
            break;
        case 0x404:
            op = drawer->smooth_texture;
            break;
        default:
            op = drawer->fill;
            break;
    }
    if (op) op(s, target);
}

// Back-face test, then draw.
void dispatch(const RenderContext* ctx, Triangle* s) {
    if (!(s->flags & TRI_TWO_SIDED) && faces_away(s->v)) return;
    draw(ctx, s);
}

}  // namespace

RenderContext* render_context_create(uint32_t mode, Pixmap* target, float view_width,
                                     float view_height, float d) {
    if (!target) {
        g_state.error = 2;
        return nullptr;
    }
    auto* ctx = static_cast<RenderContext*>(mem_alloc(sizeof(RenderContext)));
    auto* lights = static_cast<Light**>(mem_alloc(32 * sizeof(Light*)));
    Triangle* scratch = triangle_alloc();
    if (!ctx || !lights || !scratch) {
        mem_free(ctx);
        mem_free(lights);
        mem_free(scratch);
        g_state.error = 1;
        return nullptr;
    }
    const float w = static_cast<float>(target->width), h = static_cast<float>(target->height);
    ctx->mode = mode;
    ctx->target = target;
    ctx->d = d;
    ctx->scale_x = d * w / view_width;
    ctx->scale_y = d * h / view_height;
    ctx->centre_x = w * 0.5f;
    ctx->centre_y = h * 0.5f;
    ctx->view_width = view_width;
    ctx->view_height = view_height;
    ctx->spare = 0;
    ctx->far_z = FLT_MAX;
    // Planes through the eye; g = d + 0.5 keeps clipped edges a fraction of a pixel inside.
    const float g = d + 0.5f;
    ctx->clip[0] = {-g, 0.0f, -view_width * 0.5f};
    ctx->clip[1] = {g, 0.0f, -view_width * 0.5f};
    ctx->clip[2] = {0.0f, g, -view_height * 0.5f};
    ctx->clip[3] = {0.0f, -g, -view_height * 0.5f};
    for (Vector3& m : ctx->clip) vec3_normalize(&m, &m);
    ctx->scratch = scratch;
    ctx->lights = lights;
    ctx->light_capacity = 32;
    ctx->light_count = 0;
    return ctx;
}

void render_context_free(RenderContext* context) {
    if (!context) return;
    mem_free(context->lights);
    mem_free(context->scratch);
    mem_free(context);
}

int render_context_add_light(RenderContext* context, Light* light) {
    if (!context || !light) return 0;
    if (context->light_count >= context->light_capacity) {
        const int64_t capacity = int64_t{context->light_capacity} * 2;
        void* grown =
            capacity * sizeof(Light*) > 0x7FFFFFFF
                ? nullptr
                : mem_realloc(context->lights, static_cast<uint32_t>(capacity * sizeof(Light*)));
        if (!grown) {
            g_state.error = 1;
            return 0;
        }
        context->lights = static_cast<Light**>(grown);
        context->light_capacity = static_cast<int32_t>(capacity);
    }
    context->lights[context->light_count++] = light;
    return 1;
}

Triangle* triangle_alloc() {
    return static_cast<Triangle*>(mem_alloc(sizeof(Triangle)));
}

void triangle_free(Triangle* triangle) {
    mem_free(triangle);
}

namespace {

// Four floats, one per clip plane, and the lanes' comparison results (all bits set or none).
typedef float PlaneLanes __attribute__((vector_size(16)));
typedef int32_t PlaneMask __attribute__((vector_size(16)));

// Which side of clip plane m an eye-relative position (x, y, z + d) lies on: the value
// clip_plane tests, > 0 outside, < 0 inside. The SSE2 build evaluates it only in lanes, in
// the same order, so there it is not called.
[[maybe_unused]] inline float plane_side(const Vector3& m, float x, float y, float eye_z) {
    return m.x * x + m.y * y + m.z * eye_z;
}

// The scratch record's fields that come from the triangle as they are, and its texture
// coordinates past the sets it carries cleared: placing its vertices writes those sets.
void copy_fields(Triangle* s, const Triangle* tri, int sets) {
    s->flags = tri->flags;
    s->colour = tri->colour;
    s->colour2 = tri->colour2;
    s->intensity = tri->intensity;
    s->extra = tri->extra;
    s->values_per_vertex = tri->values_per_vertex;
    s->fill = tri->fill;
    std::memcpy(s->texture_offset, tri->texture_offset, sizeof(s->texture_offset));
    s->texture_values = tri->texture_values;
    std::memcpy(s->texture, tri->texture, sizeof(s->texture));
    // Four floats a store, the last group moved back to end at the array's end: a memset of
    // a size known only here became a slow string instruction.
    static constexpr float kZeros[4] = {};
    for (int i = 6 * sets; i < 36; i += 4) std::memcpy(s->uv + (i < 32 ? i : 32), kZeros, 16);
}

// True when every vertex of the polygon lies strictly inside plane m (clip_plane's own
// expression below 0): clip_plane would then hand back each vertex unchanged, in order.
bool polygon_inside(const float* poly, int count, int n, const Vector3& m) {
    for (int i = 0; i < count; ++i) {
        const float* p = poly + i * n;
        if (!(m.x * p[0] + m.y * p[1] + m.z * p[2] < 0.0f)) return false;
    }
    return true;
}

// Clips the triangle from plane first_cut on, then places and dispatches the fan of what is
// left. A later plane the triangle's own vertices are all strictly inside of (a bit of
// inside) is passed over when the clipped polygon is still strictly inside it, as its pass
// would copy the polygon as it is. Kept out of render_triangle, so that the clipper's buffers (15
// KiB) are not part of the stack frame of every triangle, most of which need no clipping.
[[gnu::noinline]] void clip_and_draw(const RenderContext* ctx, const Triangle* tri,
                                     const float eye_z[3], uint32_t inside, int first_cut, int sets,
                                     int vpv, bool smooth) {
    const int n = vpv + (smooth ? 1 : 0);
    const int intensity_slot = smooth ? vpv : -1;
    float buffers[5][kMaxVertices * kMaxFloats];
    float* in = buffers[0];
    for (int k = 0; k < 3; ++k) {
        float* p = in + k * n;
        p[0] = tri->v[k].x;
        p[1] = tri->v[k].y;
        p[2] = eye_z[k];
        for (int set = 0; set < sets; ++set) {
            p[3 + 2 * set] = tri->uv[6 * set + 2 * k];
            p[4 + 2 * set] = tri->uv[6 * set + 2 * k + 1];
        }
        // Values per vertex past the texture sets carried: interpolated, never read.
        for (int f = 3 + 2 * sets; f < vpv; ++f) p[f] = 0.0f;
        if (smooth) p[intensity_slot] = static_cast<float>(tri->vertex_intensity[k]);
    }
    int count = 3;
    const float* poly = in;
    for (int plane = first_cut; plane < 4; ++plane) {
        if (((inside >> plane) & 1u) && polygon_inside(poly, count, n, ctx->clip[plane])) continue;
        count = clip_plane(poly, count, buffers[plane + 1], n, ctx->clip[plane]);
        if (count < 3) return;
        poly = buffers[plane + 1];
    }

    Triangle* s = ctx->scratch;
    copy_fields(s, tri, sets);
    if (!smooth) s->vertex_intensity[0] = s->vertex_intensity[1] = s->vertex_intensity[2] = 0;

    place_vertex(ctx, s, 0, poly, sets, intensity_slot);
    place_vertex(ctx, s, 1, poly + n, sets, intensity_slot);
    for (int j = 2; j < count; ++j) {
        place_vertex(ctx, s, 2, poly + j * n, sets, intensity_slot);
        dispatch(ctx, s);
        copy_vertex(s, 2, 1, sets);
    }
}

// Bits of a clip code: behind the eye, then per plane k strictly outside and strictly inside.
constexpr uint32_t kCodeBehind = 1u;
constexpr uint32_t code_outside(int k) {
    return 2u << k;
}
constexpr uint32_t code_inside(int k) {
    return 32u << k;
}

}  // namespace

uint32_t render_clip_code(const RenderContext* ctx, const Vector3* point) {
    const float d = ctx->d;
    uint32_t code = point->z < -d ? kCodeBehind : 0u;
    const float eye_z = point->z + d;
#if defined(__SSE2__)
    // The four planes in four lanes: each lane evaluates plane_side's products and sums in
    // its order (x term plus y term, then the z term), and the two compares give the
    // outside bits (1 to 4) and the inside bits (5 to 8) as the loop below does.
    const Vector3* m = ctx->clip;
    const __m128 side = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set_ps(m[3].x, m[2].x, m[1].x, m[0].x), _mm_set1_ps(point->x)),
                   _mm_mul_ps(_mm_set_ps(m[3].y, m[2].y, m[1].y, m[0].y), _mm_set1_ps(point->y))),
        _mm_mul_ps(_mm_set_ps(m[3].z, m[2].z, m[1].z, m[0].z), _mm_set1_ps(eye_z)));
    const __m128 zero = _mm_setzero_ps();
    const auto outside = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(side, zero)));
    const auto inside = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(side, zero)));
    static_assert(code_outside(0) == 2u && code_inside(0) == 32u);
    return code | outside << 1 | inside << 5;
#else
    for (int k = 0; k < 4; ++k) {
        const float a = plane_side(ctx->clip[k], point->x, point->y, eye_z);
        if (a > 0.0f) code |= code_outside(k);
        if (a < 0.0f) code |= code_inside(k);
    }
    return code;
#endif
}

int render_codes_reject(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t all = a & b & c;
    if (all & kCodeBehind) return 1;
    for (int k = 0; k < 4; ++k) {
        if (all & code_outside(k)) return 1;
        if (!(all & code_inside(k))) return 0;
    }
    return 0;
}

namespace {

// The code of a point that is not finite: above every bit of a clip code.
constexpr uint32_t kCodeNotFinite = 1u << 31;

// W floats, one point to a lane, and the lanes' comparison results.
template <int W>
struct CodeLanes;
template <>
struct CodeLanes<4> {
    typedef float Lanes __attribute__((vector_size(16)));
    typedef int32_t Mask __attribute__((vector_size(16)));
};
template <>
struct CodeLanes<8> {
    typedef float Lanes __attribute__((vector_size(32)));
    typedef int32_t Mask __attribute__((vector_size(32)));
};

// render_clip_code of count points, W at a time, one to a lane (the last group padded with
// zeros): each lane compares z with -d and evaluates plane_side's products and sums in its
// order, so its bits are that function's; a lane whose point is not finite (x - x is 0 only
// for a finite x) gets kCodeNotFinite. W = 4 in the SSE2 loop (gcc splits wider lanes there,
// their comparisons into scalar ones), 8 in the copy compiled for AVX2, chosen at run time
// (without FMA: the build contracts nothing).
template <int W>
[[gnu::always_inline]] inline void clip_codes(const RenderContext* ctx, const float* x,
                                              const float* y, const float* z, int32_t count,
                                              uint32_t* codes) {
    using Lanes = typename CodeLanes<W>::Lanes;
    using Mask = typename CodeLanes<W>::Mask;
    Lanes mx[4], my[4], mz[4], minus_d, d;
    for (int i = 0; i < W; ++i) {
        for (int k = 0; k < 4; ++k) {
            mx[k][i] = ctx->clip[k].x;
            my[k][i] = ctx->clip[k].y;
            mz[k][i] = ctx->clip[k].z;
        }
        minus_d[i] = -ctx->d;
        d[i] = ctx->d;
    }
    const Lanes zero = {};
    float tail[3][W] = {};
    uint32_t tail_codes[W];
    for (int32_t v = 0; v < count; v += W) {
        const float *gx = x + v, *gy = y + v, *gz = z + v;
        uint32_t* out = codes + v;
        const auto left = static_cast<size_t>(count - v);
        if (left < W) {  // the last one to W - 1 points, the other lanes zeros
            std::memcpy(tail[0], gx, sizeof(float) * left);
            std::memcpy(tail[1], gy, sizeof(float) * left);
            std::memcpy(tail[2], gz, sizeof(float) * left);
            gx = tail[0], gy = tail[1], gz = tail[2], out = tail_codes;
        }
        Lanes px, py, pz;
        std::memcpy(&px, gx, sizeof(px));
        std::memcpy(&py, gy, sizeof(py));
        std::memcpy(&pz, gz, sizeof(pz));
        const Mask finite = (px - px == zero) & (py - py == zero) & (pz - pz == zero);
        Mask code = (pz < minus_d) & static_cast<int32_t>(kCodeBehind);
        const Lanes eye_z = pz + d;
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const Lanes side = mx[k] * px + my[k] * py + mz[k] * eye_z;
            code |= (side > zero) & static_cast<int32_t>(code_outside(k));
            code |= (side < zero) & static_cast<int32_t>(code_inside(k));
        }
        code = (code & finite) | (~finite & static_cast<int32_t>(kCodeNotFinite));
        std::memcpy(out, &code, sizeof(code));
        if (out == tail_codes) std::memcpy(codes + v, tail_codes, sizeof(uint32_t) * left);
    }
}

void clip_codes_4(const RenderContext* ctx, const float* x, const float* y, const float* z,
                  int32_t count, uint32_t* codes) {
    clip_codes<4>(ctx, x, y, z, count, codes);
}

#if defined(__SSE2__)
[[gnu::target("avx2")]] void clip_codes_avx2(const RenderContext* ctx, const float* x,
                                             const float* y, const float* z, int32_t count,
                                             uint32_t* codes) {
    clip_codes<8>(ctx, x, y, z, count, codes);
}

struct ClipAvxChoice {
    bool allowed = true;
};
ClipAvxChoice g_clip_avx;
#endif

// render_codes_reject's answer from the bits: the planes all three vertices lie strictly
// inside are the low set bits of the inside field; the loop stops at the first plane that is
// not one of them (the lowest clear bit, 16 past the four planes) and rejects when all three
// are outside it. A plane they are all inside has none of them outside, so no earlier
// outside bit can be set.
inline bool codes_reject(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t all = a & b & c;
    const uint32_t inside = (all >> 5) & 15u, outside = (all >> 1) & 15u;
    return ((all & kCodeBehind) | (outside & ~inside & (inside + 1))) != 0;
}

}  // namespace

int32_t render_clip_faces(const RenderContext* ctx, const float* x, const float* y, const float* z,
                          int32_t vertex_count, uint32_t* codes, const int32_t* face_vertices,
                          int32_t face_count, const int32_t* group_vertices, int32_t* visible) {
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    if (avx2 && g_clip_avx.allowed) {
        clip_codes_avx2(ctx, x, y, z, vertex_count, codes);
    } else {
        clip_codes_4(ctx, x, y, z, vertex_count, codes);
    }
#else
    clip_codes_4(ctx, x, y, z, vertex_count, codes);
#endif
    int32_t listed = 0;
    for (int32_t first = 0; first < face_count; first += RENDER_FACE_GROUP) {
        const int32_t end =
            face_count - first < RENDER_FACE_GROUP ? face_count : first + RENDER_FACE_GROUP;
        if (group_vertices != nullptr) {
            // Every face of the group has its vertices in the range, so the codes of a face
            // share every bit the range's codes all have. When those bits reject (all behind,
            // or all outside the first plane they are not all inside), they reject each face:
            // the planes before that one have each face's vertices inside, and that one has
            // them all outside. A point not finite has no clip bits: a range with one is never
            // passed over here.
            const int32_t* range = group_vertices + 2 * (first / RENDER_FACE_GROUP);
            uint32_t all = ~0u;
            for (int32_t v = range[0]; v <= range[1]; ++v) all &= codes[v];
            if (codes_reject(all, all, all)) continue;
        }
        for (int32_t f = first; f < end; ++f) {
            const int32_t* i = face_vertices + 3 * f;
            const uint32_t a = codes[i[0]], b = codes[i[1]], c = codes[i[2]];
            if (((a | b | c) & kCodeNotFinite) || codes_reject(a, b, c)) continue;
            visible[listed++] = f;
        }
    }
    return listed;
}

void render_triangle(RenderContext* ctx, Triangle* tri) {
    if (!ctx || !tri || !ctx->target || !ctx->scratch) return;
    const float d = ctx->d;
    if (tri->v[0].z < -d && tri->v[1].z < -d && tri->v[2].z < -d) return;  // behind the eye

    const uint32_t lighting = tri->flags & 0x600;
    if (lighting == TRI_FLAT) {
        Vector3 centre;
        vec3_add(&centre, &tri->v[0], &tri->v[1]);
        vec3_add(&centre, &centre, &tri->v[2]);
        vec3_scale(&centre, 0.33333f, &centre);
        tri->intensity = light_clamp(light_sum(ctx, centre, tri->face_normal));
    } else if (lighting == TRI_SMOOTH) {
        for (int k = 0; k < 3; ++k)
            tri->vertex_intensity[k] = light_clamp(light_sum(ctx, tri->v[k], tri->n[k]));
    }
    const bool smooth = lighting == TRI_SMOOTH;

    // Vertex layout. Values per vertex outside 3..15 are clamped so that a record can never
    // make the clipper run past its buffers; texture sets that do not fit are not carried.
    int vpv = tri->values_per_vertex;
    vpv = vpv < 3 ? 3 : (vpv > kMaxFloats - 1 ? kMaxFloats - 1 : vpv);
    int sets = tri->texture_values <= 0 ? 0 : (tri->texture_values + 5) / 6;
    if (sets > 6) sets = 6;
    if (sets > (vpv - 3) / 2) sets = (vpv - 3) / 2;

    // The planes are taken in order while the triangle reaches them unchanged: a pass with
    // all three vertices strictly inside copies the triangle as it is, and a pass with all
    // three strictly outside leaves nothing (each vertex tested with clip_plane's own
    // expression). Clipping proper starts at the first plane the triangle straddles. The
    // test reads only the positions, x, y and z + d, the floats the vertex buffer gets
    // below, so it runs before that buffer is filled: most triangles of a scene end here.
    float eye_z[3];
    for (int k = 0; k < 3; ++k) eye_z[k] = tri->v[k].z + d;
    // The four planes are tested at once, one to a lane, each lane plane_side's expression
    // in its order. A plane all three vertices are strictly inside cannot have them all
    // strictly outside, so the triangle is dropped exactly when they are all outside the
    // first plane they are not all inside.
    const Vector3* clip = ctx->clip;
    const PlaneLanes mx = {clip[0].x, clip[1].x, clip[2].x, clip[3].x};
    const PlaneLanes my = {clip[0].y, clip[1].y, clip[2].y, clip[3].y};
    const PlaneLanes mz = {clip[0].z, clip[1].z, clip[2].z, clip[3].z};
    const PlaneLanes zero = {};
    PlaneMask all_inside = {-1, -1, -1, -1}, all_outside = all_inside;
    for (int k = 0; k < 3; ++k) {
        const PlaneLanes a = mx * tri->v[k].x + my * tri->v[k].y + mz * eye_z[k];
        all_inside &= a < zero;
        all_outside &= a > zero;
    }
    // Lane k's mask to bit k: movmskps (the lanes' sign bits) where SSE2 is there.
#if defined(__SSE2__)
    const auto inside =
        static_cast<uint32_t>(__builtin_ia32_movmskps(reinterpret_cast<PlaneLanes>(all_inside)));
    const auto outside =
        static_cast<uint32_t>(__builtin_ia32_movmskps(reinterpret_cast<PlaneLanes>(all_outside)));
#else
    uint32_t inside = 0, outside = 0;
    for (int k = 0; k < 4; ++k) {
        inside |= all_inside[k] ? 1u << k : 0u;
        outside |= all_outside[k] ? 1u << k : 0u;
    }
#endif
    const int first_cut = __builtin_ctz(~inside);  // 4 when inside all four
    if ((outside >> first_cut) & 1u) return;
    if (first_cut == 4) {
        // Inside every plane: drawn as it is, one fan triangle of its own three vertices,
        // placed straight from the record (the clipper would hand back the same floats). A
        // one-sided triangle that faces away is dropped before the scratch record is set up;
        // one that does not passes dispatch's test on these very values, so it is not redone.
        Vector3 screen[3];
        for (int k = 0; k < 3; ++k) screen[k] = project(ctx, tri->v[k].x, tri->v[k].y, eye_z[k]);
        if (!(tri->flags & TRI_TWO_SIDED) && faces_away(screen)) return;
        Triangle* s = ctx->scratch;
        copy_fields(s, tri, sets);
        for (int k = 0; k < 3; ++k) {
            s->v[k] = screen[k];
            for (int set = 0; set < sets; ++set) {
                s->uv[6 * set + 2 * k] = tri->uv[6 * set + 2 * k];
                s->uv[6 * set + 2 * k + 1] = tri->uv[6 * set + 2 * k + 1];
            }
            // Through a float, as the clipper's vertex buffer carries it.
            s->vertex_intensity[k] =
                smooth ? trunc_int(static_cast<float>(tri->vertex_intensity[k])) : 0;
        }
        draw(ctx, s);
        copy_vertex(s, 2, 1, sets);
        return;
    }
    clip_and_draw(ctx, tri, eye_z, inside, first_cut, sets, vpv, smooth);
}

void render_point(RenderContext* ctx, const Vector3* p, uint32_t colour) {
    if (!ctx || !p || !ctx->target) return;
    const float d = ctx->d;
    if (p->z <= -d) return;
    const float q = 1.0f / (d + p->z);
    const float x = ctx->scale_x * q * p->x + ctx->centre_x;
    const float y = ctx->centre_y - ctx->scale_y * q * p->y;
    pixmap_put(ctx->target, trunc_int(x), trunc_int(y), colour);
}

namespace {

// The one-plane rule for a segment (eye-relative endpoints): 0 when both ends are
// outside, else the leaving or entering end is moved onto the plane.
bool clip_segment(Vector3& p, Vector3& q, const Vector3& m) {
    const float a = vec3_dot(&m, &p), b = vec3_dot(&m, &q);
    if (a > 0.0f && b > 0.0f) return false;
    if (a == 0.0f && b == 0.0f) return true;
    const bool leaving = b > a && b >= 0.0f && a <= 0.0f;
    const bool entering = !leaving && b <= a && a >= 0.0f && b <= 0.0f;
    if (!leaving && !entering) return true;
    Vector3 delta;
    vec3_sub(&delta, &q, &p);
    const float t = -a / vec3_dot(&m, &delta);
    Vector3 cut;
    vec3_scale(&cut, t, &delta);
    vec3_add(&cut, &p, &cut);
    (leaving ? q : p) = cut;
    return true;
}

}  // namespace

void render_line(RenderContext* ctx, const Vector3* p0, const Vector3* p1, uint32_t colour) {
    if (!ctx || !p0 || !p1 || !ctx->target) return;
    const float d = ctx->d;
    Vector3 p = {p0->x, p0->y, p0->z + d}, q = {p1->x, p1->y, p1->z + d};
    if (!clip_segment(p, q, ctx->clip[0]) || !clip_segment(p, q, ctx->clip[1])) return;
    if (!clip_segment(p, q, ctx->clip[2]) || !clip_segment(p, q, ctx->clip[3])) return;
    int32_t sx[2], sy[2];
    const Vector3* ends[2] = {&p, &q};
    for (int i = 0; i < 2; ++i) {
        const float z = ends[i]->z - d;
        const float r = 1.0f / (d + z);
        sx[i] = trunc_int(ctx->scale_x * r * ends[i]->x + ctx->centre_x);
        sy[i] = trunc_int(ctx->centre_y - ctx->scale_y * r * ends[i]->y);
    }
    line_88(ctx->target, sx[0], sy[0], sx[1], sy[1], colour, false);
}

namespace render_internal {

void clip_faces_allow_avx2(bool allow) {
#if defined(__SSE2__)
    g_clip_avx.allowed = allow;
#else
    (void)allow;
#endif
}

}  // namespace render_internal

const char* render_error_text() {
    const int code = g_state.error;
    g_state.error = 0;
    switch (code) {
        case 0:
            return "No error, so far...";
        case 1:
            return "No memory available";
        default:
            return "Ambiguous error...";
    }
}
