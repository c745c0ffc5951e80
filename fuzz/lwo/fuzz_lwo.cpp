// Fuzz target for the LightWave object reader: the input is served as the object file
// (and as any picture it names) by an in-memory file device, loaded with and without
// texture-coordinate generation, given normals, flipped, and its first faces drawn through
// the pipeline with the safe and the 16.16 depth-buffered drawers, so that whatever the
// reader accepts is also safe to draw.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "image/image.h"
#include "render/render.h"
#include "vfs/vfs.h"

namespace {

struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    intptr_t pending = 0;  // first half of a two-step seek
};
Input g_input;

VfsFile* mem_open(const char*, const char*, int) {
    auto* f = static_cast<VfsFile*>(mem_alloc(sizeof(VfsFile)));
    if (!f) return nullptr;
    f->size = static_cast<int32_t>(g_input.size);
    f->device_data = 0;  // read position
    return f;
}

int mem_close(VfsFile* f) {
    return mem_free(f);
}

int32_t mem_read(VfsFile* f, void* buffer, int32_t n) {
    const size_t pos = f->device_data;
    if (n <= 0 || pos >= g_input.size) return 0;
    const size_t k =
        static_cast<size_t>(n) < g_input.size - pos ? static_cast<size_t>(n) : g_input.size - pos;
    std::memcpy(buffer, g_input.data + pos, k);
    f->device_data += k;
    return static_cast<int32_t>(k);
}

int32_t mem_write(VfsFile*, const void*, int32_t) {
    return -1;
}

intptr_t mem_control(VfsFile* f, intptr_t code) {
    if (g_input.pending) {
        const intptr_t base =
            g_input.pending == VFS_CTL_SEEK_CUR   ? static_cast<intptr_t>(f->device_data)
            : g_input.pending == VFS_CTL_SEEK_END ? static_cast<intptr_t>(g_input.size)
                                                  : 0;
        g_input.pending = 0;
        intptr_t pos = base + code;
        if (pos < 0) pos = 0;
        if (pos > static_cast<intptr_t>(g_input.size)) pos = static_cast<intptr_t>(g_input.size);
        f->device_data = static_cast<uintptr_t>(pos);
        return 1;
    }
    switch (code) {
        case VFS_CTL_EOF:
            return f->device_data >= g_input.size;
        case VFS_CTL_TELL:
            return static_cast<intptr_t>(f->device_data);
        case VFS_CTL_SIZE:
            return static_cast<intptr_t>(g_input.size);
        case VFS_CTL_SETPOS:
        case VFS_CTL_SEEK_SET:
            g_input.pending = VFS_CTL_SEEK_SET;
            return 1;
        case VFS_CTL_SEEK_CUR:
            g_input.pending = VFS_CTL_SEEK_CUR;
            return 1;
        case VFS_CTL_SEEK_END:
            g_input.pending = VFS_CTL_SEEK_END;
            return 1;
        default:
            return 0;
    }
}

int mem_none() {
    return 0;
}
int mem_init(intptr_t) {
    return 1;
}

VfsDevice g_device = {
    .name = "fuzz_memory",
    .author = "",
    .version = "",
    .parameter = nullptr,
    .flags = 0,
    .open = mem_open,
    .close = mem_close,
    .read = mem_read,
    .write = mem_write,
    .control = mem_control,
    .reserved1 = mem_none,
    .init = mem_init,
    .reserved2 = mem_none,
};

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
        vfs_set_current(&g_device, 0);
        return true;
    }();
    (void)once;
    g_input = {data, size, 0};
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
