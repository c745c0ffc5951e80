// Fuzzes the ASCII mesh reader and the preparation passes on whatever it accepts: every
// loaded mesh must have valid face indices and stay finite through centre, scale, normals
// and radius.
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "scene/mirror/mirror.h"
#include "vfs/vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses whether a shade table is read from the same bytes.
    const bool with_shades = size > 0 && (data[0] & 1);
    // The memory device serves the input; the host file system is never touched.
    static const bool current = vfs_set_current(&vfs_memory_device, 0) == 1;
    (void)current;
    const char* path = "data/input.asc";
    if (!vfs_memory_add(path, data, size)) return 0;
    SceneObject* object = asc_load(path, with_shades ? path : nullptr, 'p');
    vfs_memory_clear();
    if (!object) return 0;
    for (int32_t i = 0; i < object->face_count; ++i) {
        const SceneFace& f = object->faces[i];
        for (const int32_t k : {f.a, f.b, f.c}) {
            if (k < 0 || k >= object->vertex_count) std::abort();
        }
    }
    mesh_center(object);
    mesh_scale(object, 300.0);
    mesh_normals(object);
    if (!std::isfinite(mesh_radius(object))) std::abort();
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        const SceneVertex& v = object->vertices[i];
        if (!std::isfinite(v.position.x + v.position.y + v.position.z + v.normal.x + v.normal.y +
                           v.normal.z)) {
            std::abort();
        }
    }
    asc_free(object);
    return 0;
}
