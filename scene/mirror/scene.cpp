// The scene container: allocation of its tables and records with the "[SCENE]" error
// texts, the look-at camera, and the frame passes transform, project, cull, light and
// draw. Drawing of faces, sprites and particles lives in their own files.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "scene/mirror/internal.h"

namespace {

// Codes 4 to 12 name the table that failed and 13 to 18 the kind of record. A table code also
// stands for a count that is negative or above the table limit, although its text speaks of
// memory.
enum SceneError : int32_t {
    SCENE_OK = 0,
    SCENE_NO_CAMERA = 3,
    SCENE_OBJECT_TABLE = 4,
    SCENE_CAMERA_TABLE = 5,
    SCENE_IMAGE_TABLE = 6,
    SCENE_MOTHER_TABLE = 7,
    SCENE_MIRROR_TABLE = 8,
    SCENE_TV_TABLE = 9,
    SCENE_FLARE_TABLE = 10,
    SCENE_OMNI_TABLE = 11,
    SCENE_SPOT_TABLE = 12,
    SCENE_CAMERA_RECORD = 13,
    SCENE_MIRROR_RECORD = 14,
    SCENE_TV_RECORD = 15,
    SCENE_FLARE_RECORD = 16,
    SCENE_OMNI_RECORD = 17,
    SCENE_SPOT_RECORD = 18,
    SCENE_UNKNOWN = 255,
};

// One error code serves all scenes, so it describes the latest scene_alloc, whichever scene that
// was for. The frame passes and scene_release leave it alone.
struct SceneState {
    int32_t error = SCENE_OK;
};
SceneState g_scene;

// Tables hold at most this many entries; a larger or negative count cannot be allocated.
constexpr int32_t kMaxTable = 1 << 24;

// A zeroed table of count pointers: true with null for count 0, false when it cannot be
// allocated.
template <typename T>
bool alloc_table(T**& table, int32_t count) {
    // The old pointer is overwritten, not freed, so a scene that already owns tables must go
    // through scene_release before it is allocated again.
    table = nullptr;
    if (count == 0) return true;
    // The range check comes before the cast to size_t, where a negative count would turn into a
    // huge one.
    if (count < 0 || count > kMaxTable) return false;
    table = static_cast<T**>(std::calloc(static_cast<size_t>(count), sizeof(T*)));
    return table != nullptr;
}

// Fills a table from alloc_table with zeroed records. A count of 0 never touches the null table.
// When a record fails, the slots after it are still null from the table's calloc, so free_records
// can walk the full count.
template <typename T>
bool alloc_records(T** table, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        table[i] = static_cast<T*>(std::calloc(1, sizeof(T)));
        if (!table[i]) return false;
    }
    return true;
}

// The count must be the one the table was allocated with: a larger one reads past the table, a
// smaller one leaks records. The pointer is taken by reference and nulled, so a second release
// finds nothing to free.
template <typename T>
void free_records(T**& table, int32_t count) {
    if (!table) return;
    for (int32_t i = 0; i < count; ++i) std::free(table[i]);
    std::free(table);
    table = nullptr;
}

// Returns 0 so that scene_alloc can store the code and leave in one statement.
int fail(int32_t code) {
    g_scene.error = code;
    return 0;
}

// Null slots count as disabled, so a partly filled object table can go through every pass.
bool is_enabled(const SceneObject* object) {
    return object && object->enabled == 1;
}

}  // namespace

// The first failing step decides the code: an object count of -1 together with a camera count of 0
// reports 4, not 3. Table pointers after the failing step are not written, so they must be null
// beforehand if scene_release is to clean up after a failure.
int scene_alloc(Scene* scene) {
    if (!scene) return fail(SCENE_UNKNOWN);
    if (!alloc_table(scene->objects, scene->object_count)) return fail(SCENE_OBJECT_TABLE);
    if (scene->camera_count <= 0) return fail(SCENE_NO_CAMERA);
    if (!alloc_table(scene->cameras, scene->camera_count)) return fail(SCENE_CAMERA_TABLE);
    if (!alloc_table(scene->mothers, scene->mother_count)) return fail(SCENE_MOTHER_TABLE);
    if (!alloc_table(scene->flares, scene->flare_count)) return fail(SCENE_FLARE_TABLE);
    if (!alloc_table(scene->images, scene->image_count)) return fail(SCENE_IMAGE_TABLE);
    if (!alloc_table(scene->mirrors, scene->mirror_count)) return fail(SCENE_MIRROR_TABLE);
    if (!alloc_table(scene->tvs, scene->tv_count)) return fail(SCENE_TV_TABLE);
    if (!alloc_table(scene->spots, scene->spot_count)) return fail(SCENE_SPOT_TABLE);
    if (!alloc_table(scene->omnis, scene->omni_count)) return fail(SCENE_OMNI_TABLE);

    // Records come after all the tables, so by now each table pointer is either valid or null with
    // a count of 0.
    if (!alloc_records(scene->cameras, scene->camera_count)) return fail(SCENE_CAMERA_RECORD);
    if (!alloc_records(scene->mirrors, scene->mirror_count)) return fail(SCENE_MIRROR_RECORD);
    if (!alloc_records(scene->tvs, scene->tv_count)) return fail(SCENE_TV_RECORD);
    if (!alloc_records(scene->flares, scene->flare_count)) return fail(SCENE_FLARE_RECORD);
    if (!alloc_records(scene->spots, scene->spot_count)) return fail(SCENE_SPOT_RECORD);
    if (!alloc_records(scene->omnis, scene->omni_count)) return fail(SCENE_OMNI_RECORD);
    // A zeroed view matrix would send every point to the origin, at depth 0. The identity gives a
    // camera that looks along +z until camera_update runs.
    for (int32_t i = 0; i < scene->camera_count; ++i) {
        scene->cameras[i]->view = mirror::mat_identity();
    }
    g_scene.error = SCENE_OK;
    return 1;
}

// The counts must still be those given to scene_alloc. Objects, particle systems, images and the
// flares' arrays belong to the caller, who must free them or keep other pointers to them first,
// because the tables that lead to them go away here.
void scene_release(Scene* scene) {
    if (!scene) return;
    std::free(scene->objects);
    scene->objects = nullptr;
    std::free(scene->mothers);
    scene->mothers = nullptr;
    std::free(scene->images);
    scene->images = nullptr;
    free_records(scene->cameras, scene->camera_count);
    free_records(scene->flares, scene->flare_count);
    free_records(scene->mirrors, scene->mirror_count);
    free_records(scene->tvs, scene->tv_count);
    free_records(scene->omnis, scene->omni_count);
    free_records(scene->spots, scene->spot_count);
}

const char* scene_error_text() {
    switch (g_scene.error) {
        case SCENE_OK:
            return "[SCENE]: No error.";
        case SCENE_NO_CAMERA:
            return "[SCENE]: Warning, you should atleast have one camera.";
        case SCENE_OBJECT_TABLE:
            return "[SCENE]: (OBJECT **) Not enough free memory.";
        case SCENE_CAMERA_TABLE:
            return "[SCENE]: (CAMERA **) Not enough free memory.";
        case SCENE_IMAGE_TABLE:
            return "[SCENE]: (IMAGEMAP **) Not enough free memory.";
        case SCENE_MOTHER_TABLE:
            return "[SCENE]: (MOTHER **) Not enough free memory.";
        case SCENE_MIRROR_TABLE:
            return "[SCENE]: (MIRROR **) Not enough free memory.";
        case SCENE_TV_TABLE:
            return "[SCENE]: (TV **) Not enough free memory.";
        case SCENE_FLARE_TABLE:
            return "[SCENE]: (LENSFLARE **) Not enough free memory.";
        case SCENE_OMNI_TABLE:
            return "[SCENE]: (OMNILIGHT **) Not enough free memory.";
        case SCENE_SPOT_TABLE:
            return "[SCENE]: (SPOTLIGHT **) Not enough free memory.";
        case SCENE_CAMERA_RECORD:
            return "[SCENE]: (CAMERA *) Not enough free memory.";
        case SCENE_MIRROR_RECORD:
            return "[SCENE]: (MIRROR *) Not enough free memory.";
        case SCENE_TV_RECORD:
            return "[SCENE]: (TV *) Not enough free memory.";
        case SCENE_FLARE_RECORD:
            return "[SCENE]: (LENSFLARE *) Not enough free memory.";
        case SCENE_OMNI_RECORD:
            return "[SCENE]: (OMNILIGHT *) Not enough free memory.";
        case SCENE_SPOT_RECORD:
            return "[SCENE]: (SPOTLIGHT *) Not enough free memory.";
        case SCENE_UNKNOWN:
            return "[SCENE]: Unknown error.";
        default:
            return "[SCENE]: Other (undeterminant) error.";
    }
}

void camera_update(Scene* scene) {
    SceneCamera* camera = mirror::current_camera(scene);
    if (!camera) return;
    const SceneVec3 d = mirror::vec_sub(camera->target, camera->position);
    // Pitch is negative for a target above the eye: an offset of (0, 10, 10) gives -pi/4. Yaw is 0
    // along +z and pi/2 along +x. When target and eye coincide, both atan2 calls get zeros and
    // give zero angles, so no division can fail.
    camera->pitch = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
    camera->yaw = std::atan2(d.x, d.z);
    camera->roll = camera->roll_angle;
    // With the M * v convention the rightmost factor acts first: yaw, then pitch, then roll about
    // the viewing axis that these two have set up.
    camera->view =
        mirror::mat_mul(mirror::mat_mul(mirror::rot_z(camera->roll), mirror::rot_x(camera->pitch)),
                        mirror::rot_y(camera->yaw));
}

// Needs the view matrix from camera_update; moving the camera or its target without that call
// leaves the old rotation in use, while the eye position is read directly.
void scene_transform(Scene* scene) {
    const SceneCamera* camera = mirror::current_camera(scene);
    if (!camera) {
        // A scene without its current camera cannot be drawn; this is a programming error
        // of the caller, so say which and stop here rather than read past the table.
        std::fprintf(stderr, "[SCENE]: current camera %d out of range (camera count %d)\n",
                     scene ? scene->current_camera : -1, scene ? scene->camera_count : 0);
        // Flushed explicitly because abort need not flush open streams.
        std::fflush(stderr);
        std::abort();
    }
    for (int32_t i = 0; scene->objects && i < scene->object_count; ++i) {
        SceneObject* object = scene->objects[i];
        if (!is_enabled(object)) continue;
        object->rotation = mirror::object_rotation(object->angles);
        // Rotation and translation are combined once per object, since view * (R * v + position -
        // eye) equals m * v + t. With an identity view, the eye at (0, 0, -100) and an unrotated
        // object at the origin, the vertex (10, 10, 0) gets the camera position (10, 10, 100).
        const SceneMat3 m = mirror::mat_mul(camera->view, object->rotation);
        const SceneVec3 t =
            mirror::mat_apply(camera->view, mirror::vec_sub(object->position, camera->position));
        for (int32_t k = 0; k < object->vertex_count; ++k) {
            SceneVertex& vertex = object->vertices[k];
            const SceneVec3 r = mirror::mat_apply(m, vertex.position);
            vertex.view = {r.x + t.x, r.y + t.y, r.z + t.z};
        }
    }
    // Run particle_update before this pass. A particle born between here and the drawing would
    // still carry the camera position and visible flag of its slot's previous life.
    for (int32_t i = 0; scene->mothers && i < scene->mother_count; ++i) {
        if (scene->mothers[i]) mirror::particle_transform(scene->mothers[i], *camera);
    }
}

void scene_project(Scene* scene, const ImageMap* target) {
    if (!scene || !target) return;
    // The centre is at the integer halves of the size.
    const int32_t half_w = target->width / 2;
    // Integer division: a height of 480 or 481 gives 240 in both cases.
    const int32_t half_h = target->height / 2;
    for (int32_t i = 0; scene->objects && i < scene->object_count; ++i) {
        SceneObject* object = scene->objects[i];
        if (!is_enabled(object)) continue;
        for (int32_t k = 0; k < object->vertex_count; ++k) {
            SceneVertex& vertex = object->vertices[k];
            // Vertices behind the camera are projected as well; the face setups skip every
            // face that has one.
            vertex.screen_x = static_cast<float>(vertex.view.x * 300.0 / vertex.view.z + half_w);
            // The sign flips because camera y points up and screen y down. The camera point (10,
            // 10, 100) on a 640 x 480 target lands at (350, 210).
            vertex.screen_y = static_cast<float>(half_h - vertex.view.y * 300.0 / vertex.view.z);
        }
    }
    for (int32_t i = 0; scene->mothers && i < scene->mother_count; ++i) {
        if (scene->mothers[i]) {
            mirror::particle_project(scene->mothers[i], target->width, target->height);
        }
    }
}

// Works on the screen positions of scene_project, so it must follow that pass. Disabled objects
// keep their old flags. Face indices are used unchecked and must lie inside the vertex array.
void scene_cull(Scene* scene) {
    if (!scene) return;
    for (int32_t i = 0; scene->objects && i < scene->object_count; ++i) {
        SceneObject* object = scene->objects[i];
        if (!is_enabled(object)) continue;
        const SceneVertex* v = object->vertices;
        for (int32_t k = 0; k < object->face_count; ++k) {
            SceneFace& face = object->faces[k];
            const SceneVertex& a = v[face.a];
            const SceneVertex& b = v[face.b];
            const SceneVertex& c = v[face.c];
            // Counter-clockwise on screen (y down); collinear vertices are not visible.
            face.visible = (a.screen_y - c.screen_y) * (a.screen_x - b.screen_x) <
                                   (a.screen_y - b.screen_y) * (a.screen_x - c.screen_x)
                               ? 1
                               : 0;
        }
    }
}

// Unlike scene_transform, a missing current camera just ends the pass, leaving the previous view
// normals in place.
void scene_light(Scene* scene) {
    const SceneCamera* camera = mirror::current_camera(scene);
    if (!camera) return;
    for (int32_t i = 0; scene->objects && i < scene->object_count; ++i) {
        SceneObject* object = scene->objects[i];
        if (!is_enabled(object) || object->kind != SCENE_KIND_ENVMAPPED) continue;
        // Rebuilt from the angles here as well, so this pass does not depend on scene_transform
        // having run.
        object->rotation = mirror::object_rotation(object->angles);
        const SceneMat3 m = mirror::mat_mul(camera->view, object->rotation);
        for (int32_t k = 0; k < object->vertex_count; ++k) {
            SceneVertex& vertex = object->vertices[k];
            // A normal is a direction, so only the rotation applies and no translation is added; a
            // unit normal keeps its length.
            vertex.view_normal = mirror::mat_apply(m, vertex.normal);
        }
    }
}

namespace mirror {

// Expects a non-null scene, which scene_draw checks before calling. Objects are passed on by table
// index.
void scene_draw_faces(Scene* scene, ImageMap* target) {
    for (int32_t i = 0; scene->objects && i < scene->object_count; ++i) {
        const SceneObject* object = scene->objects[i];
        if (!is_enabled(object)) continue;
        if (object->kind != SCENE_KIND_MAPPED && object->kind != SCENE_KIND_ENVMAPPED) continue;
        object_draw_faces(scene, i, target);
    }
}

// Must follow the faces: particles are tested against the stored depth, and a flare is dropped
// when a nearer depth covers its light. Flares come last and are added over the particles without
// a depth test.
void scene_draw_sprites(Scene* scene, ImageMap* target) {
    for (int32_t i = 0; scene->mothers && i < scene->mother_count; ++i) {
        if (scene->mothers[i]) particle_draw(scene->mothers[i], target);
    }
    for (int32_t i = 0; scene->flares && i < scene->flare_count; ++i) {
        lensflare_draw(scene, i, target);
    }
}

}  // namespace mirror

// Last pass of a frame, after camera_update, scene_transform, scene_project, scene_cull and
// scene_light. It uses the visible flags, screen positions and view normals they stored, so
// skipping one draws with values from an earlier frame.
void scene_draw(Scene* scene, ImageMap* target) {
    if (!scene || !target || !target->depth) return;
    mirror::scene_draw_faces(scene, target);
    mirror::scene_draw_sprites(scene, target);
}
