// mirror: the self-contained mirror and particle scene engine. Its own 32-bit images
// (ImageMap) and 3-plane PCX reader, the ASCII mesh reader and mesh preparation passes,
// the scene container with its look-at camera and frame passes, the depth-buffered linear
// texture filler, additive sprites, lens flares and particle systems. It draws into
// ImageMaps, never into Pixmaps, and shares no code with image/'s readers.
//
// Conventions of the whole engine:
// - World and camera space are y up; camera space has x right and z into the screen (a
//   point is in front of the camera when its z > 0). Screen space is x right, y down, with
//   a focal length of 300 pixels around the integer halves of the target size.
// - Depth values are trunc(65536000 / (z + 700)) for a camera depth z: larger is nearer.
//   The caller clears a target's depth buffer to 0 before a frame.
// - Matrices are 3 x 3 row-major single precision; M * v is (row0.v, row1.v, row2.v).
// - Every record of this engine comes from the plain heap (malloc), not from mem_alloc.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------------

// A bare block of pixels with an optional depth buffer; no row table, no padding.
struct ImageMap {
    int32_t width;
    int32_t height;
    int32_t* depth;    // width * height entries, larger is nearer; null without one. Two
                       // images may share one buffer (assign the pointer).
    uint32_t* pixels;  // width * height pixels, row-major; as one little-endian word byte 0
                       // is red, 1 green, 2 blue, 3 unused (0 from the reader)
};

enum : uint32_t {
    IMAGEMAP_CLEAR = 1,  // every pixel byte set to 0 (else the contents are undefined)
    IMAGEMAP_DEPTH = 2,  // allocate a depth buffer filled with 0xFFFFFF
};

// Null for a size <= 0, more than INT32_MAX pixels, or exhausted memory.
ImageMap* imagemap_create(int32_t width, int32_t height, uint32_t flags);
// Releases the record, its pixels and its depth buffer (null is ignored). An image whose
// depth buffer is shared must have its depth pointer cleared first on all but one owner.
void imagemap_free(ImageMap* image);

// Reads a 24-bit PCX (three 8-bit planes per row, run-length encoded) into a new image
// created with IMAGEMAP_CLEAR, or null with the error code set. The name must end in
// ".pcx" (any letter case) or nothing is opened (code 5). Codes: 1 cannot open, 2 memory
// (or a size that cannot be allocated), 3 short or damaged data (also a size that is not
// positive), 4 not three planes, 5 not a PCX name.
ImageMap* pcx_rgb_load(const char* path);
// Text of the last error code; the code stays until the next load.
const char* pcx_rgb_error_text();

// ---------------------------------------------------------------------------------
// Meshes
// ---------------------------------------------------------------------------------

struct SceneVec3 {
    double x, y, z;
};

struct SceneMat3 {
    float m[3][3];  // m[row][column]
};

enum : int32_t {
    SCENE_KIND_MAPPED = 'k',     // texture-mapped with the mesh's mapping coordinates
    SCENE_KIND_ENVMAPPED = 'p',  // environment-mapped from the camera-space vertex normals
};

struct SceneVertex {
    SceneVec3 position;     // object space
    SceneVec3 view;         // camera space, written by scene_transform
    SceneVec3 normal;       // unit vertex normal in object space (zero if no face uses it)
    SceneVec3 view_normal;  // camera-space normal of 'p' objects (scene_light); after
                            // mesh_normals a single-precision copy of the normal
    float screen_x;         // projected position, written by scene_project
    float screen_y;
    float u;  // mapping coordinates clamped to [0.01, 0.99]; 0 for meshes without mapping
    float v;
};

struct SceneFace {
    int32_t visible;   // 1 when the face passed the back-face test this frame
    int32_t a, b, c;   // vertex indices, always inside the vertex array after asc_load
    SceneVec3 normal;  // unit face normal (zero for a degenerate face)
};

struct SceneObject {
    char name[51];       // at most 50 characters of the quoted object name
    int32_t kind;        // SCENE_KIND_MAPPED or SCENE_KIND_ENVMAPPED; others draw nothing
    SceneVec3 position;  // world position of the object origin
    int32_t enabled;     // every pass skips the object unless this is exactly 1
    int32_t vertex_count;
    int32_t face_count;
    int32_t image;       // index into the scene's image table
    float radius;        // set by mesh_radius
    SceneMat3 rotation;  // Rz(angle z) * Rx(angle x) * Ry(angle y), rebuilt each frame
    SceneVec3 angles;    // radians about x, y and z
    SceneVertex* vertices;
    SceneFace* faces;
    int16_t* shade;  // optional 65536-entry table (3 * byte - 128), kept but not drawn
};

// Reads the first object of an ASCII mesh export (text mode) and, if shade_path is not
// null, a 65536-byte shade table. Axes: the file's X, Y, Z become x, z, y. Returns null
// with the error code set: 1 a file cannot be opened, 2 memory, 3 anything malformed (no
// "Named object" or "Tri-mesh" line, a count that is not positive or cannot fit the file,
// a face index outside the vertex array, a vertex or face line missing or lacking a value,
// a value that is not a finite single-precision number, a short shade table). Position and
// angles 0, enabled 1, rotation identity; the mesh file is always closed.
SceneObject* asc_load(const char* path, const char* shade_path, int32_t kind);
const char* asc_error_text();
// Releases an object from asc_load with its arrays and shade table (null is ignored).
void asc_free(SceneObject* object);

// Preparation passes, run in this order after loading: centre, scale, normals, radius.
// Moves the centre of the single-precision bounding box to the origin.
void mesh_center(SceneObject* object);
// Scales so that the farthest vertex lies at distance radius; a mesh whose vertices all lie
// at the origin (or whose extent is not finite) is left unchanged.
void mesh_scale(SceneObject* object, double radius);
// Face normals (A - B) x (A - C) normalised in single precision, vertex normals as the
// normalised sum of the normals of the faces using the vertex. A zero-length sum gives a
// zero normal, never a NaN.
void mesh_normals(SceneObject* object);
// Stores and returns the largest distance of a vertex from the origin.
float mesh_radius(SceneObject* object);

// ---------------------------------------------------------------------------------
// Scene container, camera and frame passes
// ---------------------------------------------------------------------------------

struct SceneCamera {
    SceneMat3 view;  // world-to-camera rotation, rebuilt by camera_update
    double pitch;    // derived angles, radians
    double yaw;
    double roll;
    SceneVec3 position;  // eye point
    SceneVec3 target;    // point looked at
    float roll_angle;    // rotation about the viewing axis, radians, set by the caller
};

// The four kinds that are allocated but carry no behaviour (mirror, TV, omni light, spot
// light records).
struct SceneReserved {
    SceneVec3 position;
    int32_t flags;
};

struct ParticleSystem;
struct LensFlare;

struct Scene {
    int32_t object_count;
    int32_t camera_count;  // at least 1
    int32_t mother_count;  // particle systems
    int32_t mirror_count;
    int32_t tv_count;
    int32_t omni_count;
    int32_t spot_count;
    int32_t flare_count;
    int32_t image_count;
    int32_t current_camera;
    ImageMap** images;         // filled by the caller
    SceneObject** objects;     // filled by the caller
    SceneCamera** cameras;     // records allocated by scene_alloc
    ParticleSystem** mothers;  // filled by the caller
    LensFlare** flares;        // records allocated by scene_alloc, arrays by the caller
    SceneReserved** mirrors;   // records allocated by scene_alloc, never read
    SceneReserved** tvs;
    SceneReserved** omnis;
    SceneReserved** spots;
};

// Allocates the tables (zeroed, so unfilled slots are null) and the camera, lens-flare and
// reserved records for the counts already set. 1, or 0 with the error code set; tables
// allocated before the failing step are kept. A count of 0 leaves its table null; camera
// count 0 (or below) fails with code 3; a negative other count fails with that table's
// memory code.
int scene_alloc(Scene* scene);
// Releases what scene_alloc allocated (tables and its records, not the lens flares'
// arrays nor anything the caller put in the tables) and zeroes the table pointers.
void scene_release(Scene* scene);
const char* scene_error_text();

// Rebuilds the current camera's pitch, yaw, roll and view = Rz(roll) * Rx(pitch) * Ry(yaw).
// Does nothing when the current camera index is out of range.
void camera_update(Scene* scene);
// Camera-space positions of the enabled objects' vertices and of the particle systems.
// A current camera index out of range is a programming error: it is reported on standard
// error and the program ends abnormally (abort).
void scene_transform(Scene* scene);
// Screen positions for the target's size (focal length 300, integer halves as centre).
void scene_project(Scene* scene, const ImageMap* target);
// Visible flags: a face is visible when it runs counter-clockwise on screen.
void scene_cull(Scene* scene);
// Camera-space normals of the enabled environment-mapped objects.
void scene_light(Scene* scene);
// Draws the visible faces (table order, face order), then the particle systems, then the
// lens flares. Draws nothing into a target without a depth buffer.
void scene_draw(Scene* scene, ImageMap* target);

// ---------------------------------------------------------------------------------
// Depth-buffered textured triangles
// ---------------------------------------------------------------------------------

struct FillVertex {
    float x, y;   // screen position
    float u, v;   // texture coordinates, normally in [0, 1]
    float depth;  // integral depth value, larger is nearer
};

struct FillTriangle {
    FillVertex vertex[3];
    const ImageMap* texture;
    ImageMap* target;  // must have a depth buffer, else nothing is drawn
};

// Linear (not perspective-correct) fill of one triangle. Scanlines start at the 16.16
// ceiling of the top; in a span the pixel at trunc(right x) is never drawn, and span ends
// are clamped to W - 1, so the target's last column is never drawn either; a pixel is
// drawn only where its depth is greater than the stored one, and then the truncated depth
// is stored and bytes 0-2 of the texel are copied (byte 3 of the target stays). The texel
// number trunc(Wt * trunc(v * Ht) + u * Wt), summed in float, is clamped into the texture.
void triangle_fill(const FillTriangle* triangle);
// Face setups: drawn only when all three vertices are in front of the camera. 'k' uses the
// mapping coordinates, 'p' u = 0.5 - 0.5 nx, v = 0.5 - 0.5 ny of the view normals.
void face_draw_mapped(Scene* scene, int32_t object, int32_t face, ImageMap* target);
void face_draw_envmapped(Scene* scene, int32_t object, int32_t face, ImageMap* target);

// ---------------------------------------------------------------------------------
// Additive sprites and lens flares
// ---------------------------------------------------------------------------------

// Adds the picture, shrunk by divisor (1 = own size, 2 = half size; must be > 0), centred
// on (cx, cy), onto the target with per-byte saturation of bytes 0-2; byte 3 stays.
void sprite_add(ImageMap* target, const ImageMap* picture, float cx, float cy, float divisor);
// The same, touching only pixels whose stored depth is smaller than depth; the depth
// buffer is not written. Draws nothing into a target without a depth buffer.
void sprite_add_depth(ImageMap* target, const ImageMap* picture, float cx, float cy, float divisor,
                      int32_t depth);

struct LensFlare {
    int32_t count;    // number of elements
    int32_t* images;  // count image-table indices
    float* factors;   // count positions along the light-centre axis (element 0 unused)
    float scale;      // divisor for every element
    SceneVec3 light;  // world position of the light
};

// Draws the flare when its light is in front of the current camera, on screen and not
// hidden behind a nearer stored depth at its pixel; elements are added without depth test.
void lensflare_draw(Scene* scene, int32_t flare, ImageMap* target);

// ---------------------------------------------------------------------------------
// Particle systems
// ---------------------------------------------------------------------------------

enum : int32_t {
    PARTICLE_FOUNTAIN = 0,  // bursts upward in random directions, falls under gravity
    PARTICLE_DRIZZLE = 1,   // appears in a 20 x 20 square around the emitter, sinks
};

struct Particle {
    SceneVec3 position;  // world space
    SceneVec3 view;      // camera space
    SceneVec3 velocity;  // added to the position once per update
    float screen_x;
    float screen_y;
    float life;       // the particle dies when this is no longer positive
    int32_t alive;    // 1 while the particle lives
    int32_t visible;  // 1 when 0 < camera z <= 50000 this frame
};

struct ParticleSystem {
    int32_t kind;
    int32_t count;  // pool size
    float size_base;
    Particle* particles;
    SceneVec3 emitter;       // world position, moved by the caller
    SceneVec3 emitter_view;  // camera space, written by scene_transform
    int32_t shade_count;
    ImageMap* picture;  // may be null
    ImageMap** shades;  // shade_count images: shade i = picture * i / (shade_count - 1)
};

// New system with every particle dead, or null with the error code set: 1 the named
// picture cannot be loaded, 2 memory (or a negative pool size), 3 a shade count of 1 or
// below 0, or shades asked for without a picture. Systems may share a picture and shades
// by copying the three pointer and count fields.
ParticleSystem* particle_create(int32_t kind, int32_t count, SceneVec3 emitter, const char* picture,
                                int32_t shade_count, float size_base);
// One step of every particle in slot order; up to n dead particles are born (lowest slots
// first) from the shared pseudo-random generator. A particle born now moves next step.
void particle_update(ParticleSystem* system, int32_t n);
const char* particle_error_text();
// Releases the pool, the picture, the shades and the record (null is ignored). A system
// borrowing another's picture and shades must have those pointers cleared first.
void particle_free(ParticleSystem* system);
