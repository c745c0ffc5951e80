// Scene-building helpers of the mirror engine tests: heap objects made in memory, targets
// with cleared depth, and a scene that releases what it owns.
#pragma once

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/scene/mirror/mirror_fixtures.h"

namespace mirror_test {

// A heap object as asc_load would return it, from engine-axis points and faces.
inline SceneObject* make_object(const std::vector<SceneVec3>& points,
                                const std::vector<std::array<int32_t, 3>>& faces, int32_t kind,
                                int32_t image) {
    auto* o = static_cast<SceneObject*>(std::calloc(1, sizeof(SceneObject)));
    o->vertex_count = static_cast<int32_t>(points.size());
    o->face_count = static_cast<int32_t>(faces.size());
    o->vertices = static_cast<SceneVertex*>(std::calloc(points.size(), sizeof(SceneVertex)));
    o->faces = static_cast<SceneFace*>(std::calloc(faces.size(), sizeof(SceneFace)));
    for (size_t i = 0; i < points.size(); ++i) o->vertices[i].position = points[i];
    for (size_t i = 0; i < faces.size(); ++i) {
        o->faces[i].a = faces[i][0];
        o->faces[i].b = faces[i][1];
        o->faces[i].c = faces[i][2];
    }
    o->kind = kind;
    o->image = image;
    o->enabled = 1;
    o->rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    return o;
}

// A target whose depth buffer is cleared to 0 (nothing drawn yet), pixels black.
inline ImagePtr make_target(int32_t w, int32_t h) {
    ImagePtr target(imagemap_create(w, h, IMAGEMAP_CLEAR | IMAGEMAP_DEPTH));
    std::memset(target->depth, 0, sizeof(int32_t) * static_cast<size_t>(w) * h);
    return target;
}

// Every texel holds its own index (fits in the 24 colour bits for up to 2^24 texels).
inline ImagePtr index_texture(int32_t w, int32_t h) {
    ImagePtr texture(imagemap_create(w, h, 0));
    for (int32_t i = 0; i < w * h; ++i) texture->pixels[i] = static_cast<uint32_t>(i);
    return texture;
}

inline ImagePtr solid_image(int32_t w, int32_t h, uint32_t colour) {
    ImagePtr image(imagemap_create(w, h, 0));
    for (int32_t i = 0; i < w * h; ++i) image->pixels[i] = colour;
    return image;
}

// A scene with the given counts; releases its tables, objects and owned images.
class TestScene {
  public:
    TestScene(int32_t objects, int32_t images, int32_t mothers = 0, int32_t flares = 0) {
        scene = {};
        scene.object_count = objects;
        scene.camera_count = 1;
        scene.image_count = images;
        scene.mother_count = mothers;
        scene.flare_count = flares;
        ok = scene_alloc(&scene) == 1;
    }
    ~TestScene() {
        for (int32_t i = 0; scene.objects && i < scene.object_count; ++i) {
            asc_free(scene.objects[i]);
        }
        for (int32_t i = 0; scene.flares && i < scene.flare_count; ++i) {
            std::free(scene.flares[i]->images);
            std::free(scene.flares[i]->factors);
        }
        scene_release(&scene);
    }
    SceneCamera& camera() { return *scene.cameras[0]; }
    void look(SceneVec3 from, SceneVec3 at) {
        camera().position = from;
        camera().target = at;
    }
    // Runs the frame passes in the order a caller does.
    void frame(ImageMap* target) {
        camera_update(&scene);
        scene_transform(&scene);
        scene_project(&scene, target);
        scene_cull(&scene);
        scene_light(&scene);
        scene_draw(&scene, target);
    }
    Scene scene;
    bool ok;
};

}  // namespace mirror_test
