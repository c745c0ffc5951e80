// mirrors: the tessel mirrors part. A turning environment-mapped star inside a textured sky
// sphere, three standing mirrors and one lying mirror (each with a disc behind it) that are
// textured with the part's own previous frame, circling drizzles, four fountains that burst
// at every pattern start, and a lens flare, all drawn by the mirror and particle engine into
// two frame images that share one depth buffer. It also keeps the snapshot of its first
// rendered frame, which the credits part cross-fades into. It owns the whole scene and never
// frees it while the show runs; it draws nothing outside the frame pixmap handed to its init.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "scene/mirror/mirror.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int32_t kPixels = kWidth * kHeight;

// Scene table sizes.
constexpr int32_t kObjects = 10;
constexpr int32_t kMothers = 7;
constexpr int32_t kImages = 20;
constexpr int32_t kFlareElements = 15;

// Image table slots.
constexpr int32_t kImageWater = 0;     // environment map of the star
constexpr int32_t kImageDisc = 1;      // texture of the discs
constexpr int32_t kImageFeedback = 2;  // the previous frame, swapped in every frame
constexpr int32_t kImageFlare0 = 4;    // 4..18: flare01..flare15
constexpr int32_t kImageSky = 19;      // texture of the enclosing sphere

// Angles use pi as 3.1415, so a quarter turn is 1.57075 and the thirds of a turn are
// 2 * 3.1415 / 3 and 4 * 3.1415 / 3 (radians, computed in double precision).
constexpr double kPi = 3.1415;
constexpr double kQuarter = kPi / 2.0;
constexpr double kThird1 = 2.0 * kPi / 3.0;
constexpr double kThird2 = 4.0 * kPi / 3.0;

struct ObjectSetup {
    const char* file;
    int32_t kind;
    int32_t image;
    double radius;  // the prepared mesh's farthest vertex lies at this distance
    SceneVec3 position;
    SceneVec3 angles;  // radians about x, y, z
};

// Objects 1..8, mirror and disc in pairs (the star, object 0, and the sky sphere, object 9,
// are loaded on their own). Three standing mirrors 120 degrees apart on a circle of radius
// 560 and one lying 600 below the star; every disc stands 30 units behind its mirror.
// clang-format off
const ObjectSetup kMirrorSet[8] = {
    {"data/tessel/mirror.asc", SCENE_KIND_MAPPED, kImageFeedback, 200,
     {560, 0, 0}, {0, -kQuarter, 0}},
    {"data/tessel/disken.asc", SCENE_KIND_MAPPED, kImageDisc, 250,
     {590, 0, 0}, {0, kQuarter, kQuarter}},
    {"data/tessel/mirror.asc", SCENE_KIND_MAPPED, kImageFeedback, 200,
     {560 * std::cos(kThird1), 0, 560 * std::sin(kThird1)}, {0, 0.5235833, 0}},
    {"data/tessel/disken.asc", SCENE_KIND_MAPPED, kImageDisc, 250,
     {590 * std::cos(kThird1), 0, 590 * std::sin(kThird1)}, {-2.0943333, kQuarter, kQuarter}},
    {"data/tessel/mirror.asc", SCENE_KIND_MAPPED, kImageFeedback, 200,
     {560 * std::cos(kThird2), 0, 560 * std::sin(kThird2)}, {0, 2.6179167, 0}},
    {"data/tessel/disken.asc", SCENE_KIND_MAPPED, kImageDisc, 250,
     {590 * std::cos(kThird2), 0, 590 * std::sin(kThird2)}, {-4.1886667, kQuarter, kQuarter}},
    {"data/tessel/mirror.asc", SCENE_KIND_MAPPED, kImageFeedback, 200,
     {0, -600, 0}, {kQuarter, -kQuarter, kQuarter}},
    {"data/tessel/disken.asc", SCENE_KIND_MAPPED, kImageDisc, 250,
     {0, -630, 0}, {0, -kQuarter, 0}},
};
// clang-format on

struct MotherSetup {
    int32_t kind;
    int32_t pool;
    const char* picture;  // null: borrows the picture and shades of mother `borrow`
    int32_t shades;
    float size_base;
    int32_t borrow;
};

const MotherSetup kMotherSetups[kMothers] = {
    {PARTICLE_DRIZZLE, 300, "data/tessel/128x128/gold.pcx", 20, 100, -1},
    {PARTICLE_DRIZZLE, 300, "data/tessel/128x128/blue.pcx", 20, 100, -1},
    {PARTICLE_DRIZZLE, 300, "data/tessel/128x128/red.pcx", 20, 100, -1},  // never updated
    {PARTICLE_FOUNTAIN, 40, nullptr, 0, 300, 0},
    {PARTICLE_FOUNTAIN, 40, nullptr, 0, 300, 1},
    {PARTICLE_FOUNTAIN, 40, "data/tessel/128x128/purple.pcx", 20, 300, -1},
    {PARTICLE_FOUNTAIN, 40, "data/tessel/128x128/green.pcx", 20, 300, -1},
};
constexpr int32_t kBorrowedShades = 20;

// Lens-flare elements: element 0 (at the light) shows flare02, element 1 flare01, element
// k >= 2 flare k+1; the factors place them along the light-to-centre axis.
const int32_t kFlareImages[kFlareElements] = {5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
const float kFlareFactors[kFlareElements] = {1.0f,   1.316f,  0.504f,  0.444f,  0.406f,
                                             0.2f,   0.01f,   -0.264f, -0.398f, -0.44f,
                                             -0.46f, -0.636f, -0.656f, -1.0f,   -1.316f};
const SceneVec3 kFlareLight = {-300, 900, -300};

struct MirrorsState {
    Pixmap* frame = nullptr;
    SyncState* sync = nullptr;
    Scene scene{};
    bool scene_allocated = false;
    ImageMap* feedback_blank = nullptr;  // the cleared 320 x 200 image that slot 2 starts with
    ImageMap* frames[2] = {nullptr, nullptr};  // A owns the shared depth buffer, B borrows it
    int32_t current = 0;         // index into frames of the image rendered last (shown next)
    Pixmap* snapshot = nullptr;  // the first rendered frame, 320 x 240
    int32_t flare_images[kFlareElements] = {};
    float flare_factors[kFlareElements] = {};
    float t1 = 1.0f;          // particle phase, radians / 2
    float t2 = 1.0f;          // camera phase, radians
    int32_t burst_latch = 0;  // 1 once the fountains burst in the current pattern's rows 0-15
    bool ready = false;
};
MirrorsState g_mirrors;

// Releases everything an init built; safe on a partly built state.
void release_all(MirrorsState& s) {
    Scene& scene = s.scene;
    if (scene.mothers) {
        for (int32_t i = 0; i < scene.mother_count; ++i) {
            ParticleSystem* m = scene.mothers[i];
            if (!m) continue;
            if (kMotherSetups[i].borrow >= 0) {  // the owner releases the borrowed pictures
                m->picture = nullptr;
                m->shades = nullptr;
                m->shade_count = 0;
            }
            particle_free(m);
            scene.mothers[i] = nullptr;
        }
    }
    if (scene.objects) {
        for (int32_t i = 0; i < scene.object_count; ++i) asc_free(scene.objects[i]);
    }
    if (scene.images) {
        scene.images[kImageFeedback] = nullptr;  // a frame image or the blank, released below
        for (int32_t i = 0; i < scene.image_count; ++i) imagemap_free(scene.images[i]);
    }
    if (scene.flares && scene.flares[0]) {
        scene.flares[0]->images = nullptr;  // point into the state, not the heap
        scene.flares[0]->factors = nullptr;
    }
    if (s.scene_allocated) scene_release(&scene);
    imagemap_free(s.feedback_blank);
    if (s.frames[1]) s.frames[1]->depth = nullptr;  // borrowed from A
    imagemap_free(s.frames[1]);
    imagemap_free(s.frames[0]);
    pixmap_free(s.snapshot);
    s = MirrorsState{};
}

ImageMap* load_picture(const char* path) {
    return pcx_rgb_load(path);
}

// Loads and prepares one object: centred, scaled to radius, normals, radius stored.
SceneObject* load_object(const char* file, const char* shade, int32_t kind, int32_t image,
                         double radius, SceneVec3 position, SceneVec3 angles) {
    SceneObject* object = asc_load(file, shade, kind);
    if (!object) return nullptr;
    mesh_center(object);
    mesh_scale(object, radius);
    mesh_normals(object);
    mesh_radius(object);
    object->image = image;
    object->position = position;
    object->angles = angles;
    object->enabled = 1;
    return object;
}

bool build_scene(MirrorsState& s) {
    Scene& scene = s.scene;
    scene.object_count = kObjects;
    scene.camera_count = 1;
    scene.mother_count = kMothers;
    scene.flare_count = 1;
    scene.image_count = kImages;
    scene.current_camera = 0;
    if (!scene_alloc(&scene)) return false;
    s.scene_allocated = true;

    // Images in table order: 0, 1, the blank feedback image 2, 3, then the flares.
    if (!(scene.images[kImageWater] = load_picture("data/tessel/textures/vatten.pcx")))
        return false;
    if (!(scene.images[kImageDisc] = load_picture("data/tessel/textures/spegel.pcx"))) return false;
    s.feedback_blank = imagemap_create(kWidth, 200, IMAGEMAP_CLEAR);
    if (!s.feedback_blank) return false;
    scene.images[kImageFeedback] = s.feedback_blank;
    if (!(scene.images[3] = load_picture("data/tessel/128x128/white.pcx"))) return false;
    for (int32_t k = 0; k < kFlareElements; ++k) {
        char path[48];
        std::snprintf(path, sizeof path, "data/tessel/zoom/flare%02d.pcx", k + 1);
        if (!(scene.images[kImageFlare0 + k] = load_picture(path))) return false;
    }

    SceneCamera* camera = scene.cameras[0];
    camera->position = {0, 0, 1000};
    camera->target = {0, 0, 0};
    camera->roll_angle = 0.0f;

    // The star (with its shade table), then the sky picture and sphere, then the mirrors
    // and discs in pairs.
    scene.objects[0] = load_object("data/tessel/star1.asc", "data/tessel/phong.bin",
                                   SCENE_KIND_ENVMAPPED, kImageWater, 300, {0, 0, 0}, {0, 0, 0});
    if (!scene.objects[0]) return false;
    if (!(scene.images[kImageSky] = load_picture("data/tessel/textures/ss071.pcx"))) return false;
    scene.objects[9] = load_object("data/tessel/sphere.asc", nullptr, SCENE_KIND_MAPPED, kImageSky,
                                   800, {0, 0, 0}, {0, 0, 0});
    if (!scene.objects[9]) return false;
    for (int32_t i = 0; i < 8; ++i) {
        const ObjectSetup& o = kMirrorSet[i];
        scene.objects[1 + i] =
            load_object(o.file, nullptr, o.kind, o.image, o.radius, o.position, o.angles);
        if (!scene.objects[1 + i]) return false;
    }

    for (int32_t i = 0; i < kMothers; ++i) {
        const MotherSetup& m = kMotherSetups[i];
        scene.mothers[i] =
            particle_create(m.kind, m.pool, {0, 0, 0}, m.picture, m.shades, m.size_base);
        if (!scene.mothers[i]) return false;
        if (m.borrow >= 0) {
            const ParticleSystem* owner = scene.mothers[m.borrow];
            scene.mothers[i]->picture = owner->picture;
            scene.mothers[i]->shades = owner->shades;
            scene.mothers[i]->shade_count = kBorrowedShades;
        }
    }

    LensFlare* flare = scene.flares[0];
    std::memcpy(s.flare_images, kFlareImages, sizeof s.flare_images);
    std::memcpy(s.flare_factors, kFlareFactors, sizeof s.flare_factors);
    flare->count = kFlareElements;
    flare->images = s.flare_images;
    flare->factors = s.flare_factors;
    flare->scale = 1.0f;
    flare->light = kFlareLight;
    return true;
}

// One step of the part, with delta the frame delta in 14 ms ticks: moves the particles and
// the camera, shows the image rendered in the previous step and renders the next one into
// the other image (whose colour is not cleared: uncovered pixels keep the picture of two
// steps before, part of the feedback look).
void step(MirrorsState& s) {
    Scene& scene = s.scene;
    const float delta = s.sync->frame_delta.load(std::memory_order_relaxed);
    const uint32_t row = s.sync->row.load(std::memory_order_relaxed);

    s.t1 += 0.005f * delta;
    scene.mothers[0]->emitter = {350.0 * std::sin(2.0f * s.t1), 0.0, 350.0 * std::cos(2.0f * s.t1)};
    scene.mothers[1]->emitter = {0.0, 350.0 * std::sin(2.0933333f + 2.0f * s.t1),
                                 350.0 * std::cos(2.0933333f + 2.0f * s.t1)};
    particle_update(scene.mothers[0], 2);
    particle_update(scene.mothers[1], 2);

    // Fountains: one burst in rows 0-15 of a pattern (the pools refill at the star's
    // centre and stand still), free flight from row 16 on.
    if (row >= 16) {
        for (int32_t i = 3; i <= 6; ++i) particle_update(scene.mothers[i], 0);
        s.burst_latch = 0;
    } else if (!s.burst_latch) {
        for (int32_t i = 3; i <= 6; ++i) particle_update(scene.mothers[i], 100);
        s.burst_latch = 1;
    }

    s.t2 += 0.005f * delta;

    // Show the image rendered last time (rows of 320 pixels, one contiguous block).
    std::memcpy(s.frame->pixels, s.frames[s.current]->pixels, kPixels * sizeof(uint32_t));
    const ImageMap* shown = s.frames[s.current];
    s.current ^= 1;
    ImageMap* target = s.frames[s.current];
    std::memset(target->depth, 0, kPixels * sizeof(int32_t));

    SceneObject* star = scene.objects[0];
    star->angles.x = 1.57;
    star->angles.y += 0.0125 * delta;
    star->angles.z -= 0.0075 * delta;

    scene.cameras[0]->position = {800.0 * std::sin(s.t2), 1000.0 * std::cos(2.0f * s.t2), 420.0};

    // The mirrors show the frame just handed to the screen.
    scene.images[kImageFeedback] = const_cast<ImageMap*>(shown);

    camera_update(&scene);
    scene_transform(&scene);
    scene_project(&scene, target);
    scene_cull(&scene);
    scene_light(&scene);
    scene_draw(&scene, target);
}

// The frame pixmap must be 320 x 240 with rows packed one after another, since images are
// copied into it as one block.
bool frame_usable(const Pixmap* frame) {
    return frame && frame->pixels && frame->width == kWidth && frame->height == kHeight &&
           frame->rows && frame->rows[kHeight - 1] == (kHeight - 1) * kWidth;
}

}  // namespace

int mirrors_init(Pixmap* frame, SyncState* sync, uint8_t* /*shade: not used*/) {
    MirrorsState& s = g_mirrors;
    release_all(s);  // a second init starts from scratch
    if (!frame_usable(frame) || !sync) return 0;
    s.frame = frame;
    s.sync = sync;
    if (!build_scene(s)) {
        release_all(s);
        return 0;
    }
    s.frames[0] = imagemap_create(kWidth, kHeight, IMAGEMAP_CLEAR | IMAGEMAP_DEPTH);
    s.frames[1] = imagemap_create(kWidth, kHeight, IMAGEMAP_CLEAR);
    s.snapshot = pixmap_create(kWidth, kHeight, PIXMAP_CLEAR);
    if (!s.frames[0] || !s.frames[1] || !s.snapshot) {
        release_all(s);
        return 0;
    }
    s.frames[1]->depth = s.frames[0]->depth;
    // The images come cleared from calloc, whose large blocks are fresh zero pages that the
    // system allocates only at their first write; image A is first written in the part's
    // first frame, which then took some forty page faults. Writing the zeros now moves them
    // here, to the init.
    for (ImageMap* image : s.frames) std::memset(image->pixels, 0, kPixels * sizeof(uint32_t));

    // Render the first frame now: it is what the credits part fades into, and what the
    // first frame of this part shows.
    step(s);
    std::memcpy(s.snapshot->pixels, s.frames[1]->pixels, kPixels * sizeof(uint32_t));
    s.ready = true;
    return 1;
}

int mirrors_frame() {
    MirrorsState& s = g_mirrors;
    if (!s.ready) return 0;
    step(s);
    return s.sync->order.load(std::memory_order_relaxed) <= 16 ? 1 : 0;
}

Pixmap* mirrors_first_frame() {
    return g_mirrors.ready ? g_mirrors.snapshot : nullptr;
}

const Scene* mirrors_scene() {
    return g_mirrors.ready ? &g_mirrors.scene : nullptr;
}
