// Fuzz target for the LightWave object reader: the input is served as the object file
// (and as any picture it names) by the memory device, loaded with and without
// texture-coordinate generation, given normals, flipped, and its first faces drawn through
// the pipeline with the safe and the 16.16 depth-buffered drawers, so that whatever the
// reader accepts is also safe to draw.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "image/image.h"
#include "render/render.h"
#include "vfs/vfs.h"

namespace {

void draw(const Mesh* mesh, RenderContext* ctx, Pixmap* fallback) {
    for (int32_t f = 0; f < mesh->face_count && f < 64; ++f) {
        Face face = mesh->faces[f];
        Triangle& t = face.triangle;
        const int32_t idx[3] = {face.i0, face.i1, face.i2};
        for (int k = 0; k < 3; ++k) {
            t.v[k] = mesh->vertices[idx[k]];
            t.v[k].z += 100.0f;
            t.n[k] = mesh->normals[idx[k]];
        }
        const Surface& s = mesh->surfaces[face.surface];
        t.flags = (s.flags & 0x4604) | 0x4000;
        t.values_per_vertex = 5;
        t.texture_values = 6;
        t.texture[0] = s.texture && s.texture->pixmap ? s.texture->pixmap : fallback;
        render_triangle(ctx, &t);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Pixmap* target = pixmap_create(64, 48, PIXMAP_DEPTH | PIXMAP_CLEAR);
    static Pixmap* texture = pixmap_create(256, 256, 0);
    static RenderContext* ctx = render_context_create(0, target, 64, 48, 400);
    static Light ambient = {LIGHT_AMBIENT, {0, 0, 0}, {0, 0, 0}, 0, 128, 0};
    static bool once = [] {
        render_context_add_light(ctx, &ambient);
        vfs_set_current(&vfs_memory_device, 0);
        return true;
    }();
    (void)once;
    vfs_memory_clear();
    vfs_memory_add(nullptr, data, size);  // the object, and any picture it names
    for (uint32_t flags : {0x100u, 0x110u}) {
        MeshObject* object = mesh_object_create();
        if (!object) return 0;
        object->flags = flags;
        if (lwo_load("data/object.lwo", "data/", object) && object->mesh) {
            Mesh* mesh = object->mesh;
            mesh_compute_normals(mesh);
            mesh_flip_faces(mesh);
            for (uint32_t kind : {0x01u, 0x94u}) {
                drawer_select(kind);
                draw(mesh, ctx, texture);
            }
        }
        mesh_object_free(object);
    }
    return 0;
}
