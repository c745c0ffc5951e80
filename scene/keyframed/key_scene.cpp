// key_scene: builds the drawable KeyScene from a parse tree (textures, node-local
// vertices, pre-built triangles, tracks), moves its nodes to the scene time and draws it
// through the render pipeline. It does not parse text or rasterise: ase_reader and the
// render module do.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "scene/keyframed/keyframed.h"
#include "vfs/vfs.h"

namespace {

template <class T>
T* alloc_record() {
    return static_cast<T*>(mem_alloc(sizeof(T)));
}

// mem_alloc of count entries; null for a count of 0 (ok stays true), a size beyond the
// allocator's range or exhausted memory (ok becomes false).
template <class T>
T* alloc_entries(int64_t count, bool& ok) {
    if (count <= 0) return nullptr;
    uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
    T* p = bytes > 0x7FFFFFF0u ? nullptr : static_cast<T*>(mem_alloc(static_cast<uint32_t>(bytes)));
    if (p == nullptr) ok = false;
    return p;
}

// Appends to a pointer list that is allocated at its final size up front.
template <class T>
void append(T** list, int32_t& count, T* item) {
    list[count++] = item;
}

Matrix3 identity() {
    Matrix3 m{};
    m.m[0] = m.m[4] = m.m[8] = 1.0f;
    return m;
}

bool finite3(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The vertex arrays' length: the count rounded up to whole groups of four lanes.
int64_t lane_stride(int32_t count) {
    return (int64_t{count} + 3) & ~int64_t{3};
}

// Four floats, one vertex to a lane.
typedef float VertexLanes __attribute__((vector_size(16)));

void free_animation(KeyAnimation* a) {
    if (a == nullptr) return;
    position_track_free(a->position_track);
    rotation_track_free(a->rotation_track);
    mem_free(a);
}

void free_node(KeyNode* n) {
    if (n == nullptr) return;
    for (int32_t i = 0; i < n->face_count; ++i) {
        if (n->faces[i] == nullptr) continue;
        triangle_free(n->faces[i]->triangle);
        mem_free(n->faces[i]);
    }
    mem_free(n->faces);
    mem_free(n->vertices);
    mem_free(n->local_x);
    mem_free(n->view_codes);
    mem_free(n->face_vertices);
    mem_free(n->group_vertices);
    mem_free(n->visible_faces);
    free_animation(n->animation);
    mem_free(n->children);
    mem_free(n);
}

KeyNode* new_node(int32_t type) {
    KeyNode* n = alloc_record<KeyNode>();
    if (n == nullptr) return nullptr;
    n->type = type;
    n->rotation = identity();
    n->view = identity();
    return n;
}

// The node's tracks from its animation block (y and z exchanged while the keys are
// prepared). False only when memory runs out.
bool attach_animation(KeyNode* n, const AseAnimation* anim) {
    if (anim == nullptr) return true;
    n->animated = 1;
    n->animation = alloc_record<KeyAnimation>();
    if (n->animation == nullptr) return false;
    n->animation->axis[0] = 1.0;
    int32_t count = 0;
    if (anim->pos_count > 0) {
        PositionKey* keys = keys_prepare_position(anim, &count);
        n->animation->position_track = position_track_build(count, keys);
        keys_free(keys);
        if (n->animation->position_track == nullptr) return false;
    }
    if (anim->rot_count > 0) {
        RotationKey* keys = keys_prepare_rotation(anim, &count);
        n->animation->rotation_track = rotation_track_build(count, keys);
        keys_free(keys);
        if (n->animation->rotation_track == nullptr) return false;
    }
    return true;
}

// A texture-space rotation about the texture's centre, addressing texels: with T the
// rotation by -angle about z, (u, v) -> ((x + 0.5) (W - 1), (y + 0.5) (H - 1)) of
// (u - 0.5, v - 0.5, w) T. The results are clamped to the picture (NaN gives 0) because
// the drawers do not wrap: a hostile file cannot make them read outside it.
void set_texture_coords(Triangle* t, const Pixmap* picture, const Matrix3& rot,
                        const float* tv[3]) {
    Vector3 in[3], out[3];
    for (int i = 0; i < 3; ++i) in[i] = {tv[i][0] - 0.5f, tv[i][1] - 0.5f, tv[i][2]};
    vec3_transform_array(out, in, 3, &rot);
    float w1 = static_cast<float>(picture->width - 1);
    float h1 = static_cast<float>(picture->height - 1);
    for (int i = 0; i < 3; ++i) {
        float u = (out[i].x + 0.5f) * w1;
        float v = (out[i].y + 0.5f) * h1;
        t->uv[2 * i] = u > w1 ? w1 : (u >= 0.0f ? u : 0.0f);
        t->uv[2 * i + 1] = v > h1 ? h1 : (v >= 0.0f ? v : 0.0f);
    }
}

bool index_ok(int32_t i, int32_t count) {
    return i >= 0 && i < count;
}

// One mesh node from a top-level geometric object. False only when memory runs out.
bool build_mesh(KeyScene* scene, const AseScene* ase, const AseGeomObject* obj, KeyNode** out) {
    KeyNode* n = new_node(KEY_NODE_MESH);
    if (n == nullptr) return false;
    *out = n;
    if (!attach_animation(n, obj->animation)) return false;

    // Node frame: the pivot and axis-angle rotation of the node TM, y and z exchanged. A
    // zero axis means no rotation (normalising it would give non-finite vertices).
    Vector3 axis{0.0f, 1.0f, 0.0f};
    float angle = 0.0f;
    Vector3 pivot{0.0f, 0.0f, 0.0f};
    if (obj->tm != nullptr) {
        axis = {obj->tm->rot_axis[0], obj->tm->rot_axis[2], obj->tm->rot_axis[1]};
        angle = obj->tm->rot_angle;
        pivot = {obj->tm->pos[0], obj->tm->pos[2], obj->tm->pos[1]};
    }
    if (key_axis_prescale(&axis)) mat3_from_axis_angle(&n->rotation, &axis, angle);
    n->position = pivot;

    const AseMesh* mesh = obj->mesh;
    if (mesh == nullptr) return true;
    bool ok = true;
    n->vertex_count = mesh->vertex_count;
    n->vertices = alloc_entries<Vector3>(mesh->vertex_count, ok);
    const int64_t stride = lane_stride(mesh->vertex_count);
    n->local_x = alloc_entries<float>(6 * stride, ok);
    n->view_codes = alloc_entries<uint32_t>(mesh->vertex_count, ok);
    if (!ok) return false;
    if (n->local_x != nullptr) {
        n->local_y = n->local_x + stride;
        n->local_z = n->local_y + stride;
        n->view_x = n->local_z + stride;
        n->view_y = n->view_x + stride;
        n->view_z = n->view_y + stride;
        for (int64_t i = 0; i < 6 * stride; ++i) n->local_x[i] = 0.0f;
    }
    Matrix3 to_local;
    mat3_transpose(&to_local, &n->rotation);
    for (int32_t i = 0; i < mesh->vertex_count; ++i) {
        const float* v = mesh->vertices + 3 * i;
        Vector3 world{v[0], v[2], v[1]};
        Vector3 rel;
        vec3_sub(&rel, &world, &pivot);
        vec3_transform(&n->vertices[i], &rel, &to_local);
        n->local_x[i] = n->vertices[i].x;
        n->local_y[i] = n->vertices[i].y;
        n->local_z[i] = n->vertices[i].z;
    }

    int32_t m = obj->material;
    if (!index_ok(m, scene->texture_count)) return true;  // no faces: not drawn
    KeyTexture* texture = scene->textures[m];
    if (texture->picture == nullptr) return true;
    const AseMaterial* material = ase->materials[m];
    float uvw = material->diffuse != nullptr ? material->diffuse->uvw_angle : 0.0f;
    Matrix3 tex_rot;
    mat3_from_angles(&tex_rot, 0.0f, 0.0f, -uvw);

    n->faces = alloc_entries<KeyFace*>(mesh->face_count, ok);
    n->face_vertices = alloc_entries<int32_t>(3 * int64_t{mesh->face_count}, ok);
    n->visible_faces = alloc_entries<int32_t>(mesh->face_count, ok);
    if (!ok) return false;
    for (int32_t f = 0; f < mesh->face_count; ++f) {
        const AseFace& face = mesh->faces[f];
        int32_t idx[3] = {face.a, face.c, face.b};  // winding reversed
        if (f >= mesh->tface_count) continue;
        const int32_t* tf = mesh->tfaces + 3 * f;
        int32_t tidx[3] = {tf[0], tf[2], tf[1]};
        bool usable = true;
        for (int i = 0; i < 3; ++i) {
            usable = usable && index_ok(idx[i], n->vertex_count) && finite3(n->vertices[idx[i]]) &&
                     index_ok(tidx[i], mesh->tvertex_count);
        }
        if (!usable) continue;
        KeyFace* kf = alloc_record<KeyFace>();
        if (kf == nullptr) return false;
        for (int i = 0; i < 3; ++i) n->face_vertices[3 * n->face_count + i] = idx[i];
        n->faces[n->face_count++] = kf;
        kf->texture = texture;
        for (int i = 0; i < 3; ++i) kf->index[i] = idx[i];
        kf->triangle = triangle_alloc();
        if (kf->triangle == nullptr) return false;
        Triangle* t = kf->triangle;
        t->flags = TRI_TEXTURED | TRI_EDGE01 | TRI_EDGE12 | TRI_EDGE20;  // 0x3804
        t->values_per_vertex = 5;
        t->texture_values = 6;
        t->texture_offset[0] = 0;
        t->texture[0] = texture->picture;
        const float* tv[3] = {mesh->tvertices + 3 * tidx[0], mesh->tvertices + 3 * tidx[1],
                              mesh->tvertices + 3 * tidx[2]};
        set_texture_coords(t, texture->picture, tex_rot, tv);
    }
    const int32_t groups = (n->face_count + RENDER_FACE_GROUP - 1) / RENDER_FACE_GROUP;
    n->group_vertices = alloc_entries<int32_t>(2 * int64_t{groups}, ok);
    if (!ok) return false;
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t first = 3 * g * RENDER_FACE_GROUP;
        const int32_t end = 3 * std::min(n->face_count, (g + 1) * RENDER_FACE_GROUP);
        const auto [lo, hi] = std::minmax_element(n->face_vertices + first, n->face_vertices + end);
        n->group_vertices[2 * g] = *lo;
        n->group_vertices[2 * g + 1] = *hi;
    }
    return true;
}

void update_node(KeyNode* n, int depth) {
    for (int32_t i = 0; i < n->child_count && depth < 64; ++i) {
        update_node(n->children[i], depth + 1);
    }
    if (!n->animated || n->animation == nullptr) return;
    const KeyAnimation* a = n->animation;
    if (a->position_track != nullptr) {
        Vector3 p{static_cast<float>(a->position[0]), static_cast<float>(a->position[1]),
                  static_cast<float>(a->position[2])};
        // A spline through extreme keys can leave the float range; the node then keeps
        // its last finite position instead of feeding infinities to the pipeline.
        if (finite3(p)) n->position = p;
    }
    if (a->rotation_track != nullptr) {
        Vector3 axis{static_cast<float>(a->axis[0]), static_cast<float>(a->axis[1]),
                     static_cast<float>(a->axis[2])};
        if (!key_axis_prescale(&axis)) return;
        Matrix3 r;
        mat3_from_axis_angle(&r, &axis, static_cast<float>(a->angle));
        if (n->type == KEY_NODE_CAMERA) {
            // The camera looks along -y of its node frame: tilt by -90 degrees about x.
            Matrix3 x, rt;
            mat3_from_angles(&x, -std::numbers::pi_v<float> / 2.0f, 0.0f, 0.0f);
            mat3_transpose(&rt, &r);
            mat3_mul(&n->view, &rt, &x);
            mat3_transpose(&n->rotation, &n->view);
        } else {
            Matrix3 base;
            mat3_from_angles(&base, 0.0f, 0.0f, 0.0f);
            mat3_mul(&n->rotation, &base, &r);
        }
    }
}

}  // namespace

KeyScene* key_scene_create(const AseScene* ase) {
    if (ase == nullptr || ase->camera_count < 1) return nullptr;  // drawing needs a camera
    KeyScene* scene = alloc_record<KeyScene>();
    if (scene == nullptr) return nullptr;
    bool ok = true;
    int32_t node_total = ase->object_count + 1;
    scene->textures = alloc_entries<KeyTexture*>(ase->material_count, ok);
    scene->meshes = alloc_entries<KeyNode*>(ase->object_count, ok);
    scene->cameras = alloc_entries<KeyNode*>(1, ok);
    scene->nodes = alloc_entries<KeyNode*>(node_total, ok);
    scene->roots = alloc_entries<KeyNode*>(node_total, ok);

    for (int32_t i = 0; ok && i < ase->material_count; ++i) {
        KeyTexture* t = alloc_record<KeyTexture>();
        if (t == nullptr) {
            ok = false;
            break;
        }
        append(scene->textures, scene->texture_count, t);
        const AseMap* map = ase->materials[i]->diffuse;
        if (map != nullptr && map->bitmap != nullptr) t->picture = jpeg_load(map->bitmap);
    }
    for (int32_t i = 0; ok && i < ase->object_count; ++i) {
        KeyNode* n = nullptr;
        ok = build_mesh(scene, ase, ase->objects[i], &n);
        if (n == nullptr) break;
        append(scene->meshes, scene->mesh_count, n);
        append(scene->nodes, scene->node_count, n);
        append(scene->roots, scene->root_count, n);
    }
    if (ok) {
        // Only the first camera; its node TM is not used: without an animation it stays
        // at the origin with the identity view.
        KeyNode* cam = new_node(KEY_NODE_CAMERA);
        if (cam != nullptr) {
            append(scene->cameras, scene->camera_count, cam);
            append(scene->nodes, scene->node_count, cam);
            append(scene->roots, scene->root_count, cam);
            ok = attach_animation(cam, ase->cameras[0]->animation);
        } else {
            ok = false;
        }
    }
    if (!ok) {
        key_scene_free(scene);
        return nullptr;
    }
    return scene;
}

KeyScene* key_scene_load(const char* path, const char* texture_dir) {
    AseScene* ase = ase_read(path, texture_dir);
    if (ase == nullptr) return nullptr;
    KeyScene* scene = key_scene_create(ase);
    ase_free(ase);
    return scene;
}

void key_scene_evaluate(KeyScene* scene) {
    if (scene == nullptr) return;
    double t = scene->time;
    for (int32_t i = 0; i < scene->node_count; ++i) {
        KeyNode* n = scene->nodes[i];
        if (!n->animated || n->animation == nullptr) continue;
        KeyAnimation* a = n->animation;
        if (a->position_track != nullptr) position_track_eval(a->position_track, t, a->position);
        if (a->rotation_track != nullptr) {
            rotation_track_eval(a->rotation_track, t, a->axis, &a->angle);
        }
    }
    for (int32_t i = 0; i < scene->root_count; ++i) update_node(scene->roots[i], 0);
}

void key_scene_draw(KeyScene* scene, RenderContext* context) {
    if (scene == nullptr || context == nullptr || scene->camera_count < 1) return;
    const KeyNode* cam = scene->cameras[0];
    for (int32_t i = 0; i < scene->mesh_count; ++i) {
        KeyNode* n = scene->meshes[i];
        if (n->face_count == 0) continue;
        // Offset of the node in camera space, moved so that the eye sits at z = -d.
        Vector3 rel, o;
        vec3_sub(&rel, &n->position, &cam->position);
        vec3_transform(&o, &rel, &cam->view);
        o.z -= context->d;
        Matrix3 m;
        mat3_mul(&m, &n->rotation, &cam->view);
        // Each vertex is turned into camera space (vec3_transform, then the offset added),
        // four at a time, one to a lane, each lane in vec3_transform's order; the arrays run
        // to a whole group of four. Each vertex is then tested once, not once per face it
        // belongs to: whether it is finite, and its clip code, from which the pipeline's
        // first tests are answered for a face without calling it (most faces of a scene lie
        // behind the eye or wholly outside one side of the view). The faces' triangles are
        // built unlit (KeyFace), so a face those tests drop is one the pipeline would drop
        // without writing anything.
        const float* k = m.m;
        for (int32_t v = 0; v < n->vertex_count; v += 4) {
            VertexLanes x, y, z;
            std::memcpy(&x, n->local_x + v, sizeof(x));
            std::memcpy(&y, n->local_y + v, sizeof(y));
            std::memcpy(&z, n->local_z + v, sizeof(z));
            const VertexLanes cx = x * k[0] + y * k[3] + z * k[6] + o.x;
            const VertexLanes cy = x * k[1] + y * k[4] + z * k[7] + o.y;
            const VertexLanes cz = x * k[2] + y * k[5] + z * k[8] + o.z;
            std::memcpy(n->view_x + v, &cx, sizeof(cx));
            std::memcpy(n->view_y + v, &cy, sizeof(cy));
            std::memcpy(n->view_z + v, &cz, sizeof(cz));
        }
        const int32_t drawn = render_clip_faces(context, n->view_x, n->view_y, n->view_z,
                                                n->vertex_count, n->view_codes, n->face_vertices,
                                                n->face_count, n->group_vertices, n->visible_faces);
        for (int32_t j = 0; j < drawn; ++j) {
            const int32_t f = n->visible_faces[j];
            Triangle* t = n->faces[f]->triangle;
            // The triangle is the pipeline's input and scratch: only a face that goes to
            // it needs its vertices.
            const int32_t* index = n->face_vertices + 3 * f;
            for (int c = 0; c < 3; ++c) {
                t->v[c] = {n->view_x[index[c]], n->view_y[index[c]], n->view_z[index[c]]};
            }
            render_triangle(context, t);
        }
    }
}

void key_scene_free(KeyScene* scene) {
    if (scene == nullptr) return;
    for (int32_t i = 0; i < scene->node_count; ++i) free_node(scene->nodes[i]);
    for (int32_t i = 0; i < scene->texture_count; ++i) {
        if (scene->textures[i]->picture != nullptr) pixmap_free(scene->textures[i]->picture);
        mem_free(scene->textures[i]);
    }
    mem_free(scene->textures);
    mem_free(scene->meshes);
    mem_free(scene->cameras);
    mem_free(scene->nodes);
    mem_free(scene->roots);
    mem_free(scene);
}
