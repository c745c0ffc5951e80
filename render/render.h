// render: the 3D core. Single-precision vector and matrix operations, the render context
// with its light list, the one-triangle pipeline (lighting, clipping against the four side
// planes of the view pyramid, projection, fan, culling, dispatch), the six polygon drawers
// and their two fill callbacks, the LightWave object reader and the displaced sphere.
// Effects transform their own vertices into camera space; nothing here reads the clock.
#pragma once

#include <cstdint>

#include "image/image.h"

// ---------------------------------------------------------------------------------
// Vectors and matrices. Row vectors multiplied from the left: v' = v * M with
// v'[c] = v.x * m[c] + v.y * m[3 + c] + v.z * m[6 + c], so (A * B) applied to v applies A
// first, and the rows of a rotation are the images of the x, y and z axes. Every operation
// writes through out and returns it. Camera space: x right, y up, z into the screen.
// ---------------------------------------------------------------------------------

struct Vector3 {
    float x, y, z;  // packed: an array of vertices is a plain float array
};

struct Matrix3 {
    float m[9];  // row-major, m[3 * r + c]
};

// out may be a or b.
Vector3* vec3_add(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* vec3_sub(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* vec3_scale(Vector3* out, float s, const Vector3* a);
float vec3_dot(const Vector3* a, const Vector3* b);
// out must differ from a and b.
Vector3* vec3_cross(Vector3* out, const Vector3* a, const Vector3* b);
float vec3_length(const Vector3* a);
// out = a / |a|; out may be a. A zero vector gives non-finite components.
Vector3* vec3_normalize(Vector3* out, const Vector3* a);
// out = v * M; out must differ from v.
Vector3* vec3_transform(Vector3* out, const Vector3* v, const Matrix3* m);
// out[i] = in[i] * M for i < count; the arrays must not overlap.
Vector3* vec3_transform_array(Vector3* out, const Vector3* in, int32_t count, const Matrix3* m);
// out = A * B (A applied first); out must differ from A and B.
Matrix3* mat3_mul(Matrix3* out, const Matrix3* a, const Matrix3* b);
Matrix3* mat3_transpose(Matrix3* out, const Matrix3* a);
// Rotation by az about z, then ay about y, then ax about x (radians): Rz * Ry * Rx.
Matrix3* mat3_from_angles(Matrix3* out, float ax, float ay, float az);
// Rotation by angle (radians) about axis; the axis is normalised first.
Matrix3* mat3_from_axis_angle(Matrix3* out, const Vector3* axis, float angle);
// Orthonormal frame with rows s = u x f, u (up straightened against f), f (forward).
Matrix3* mat3_from_two_vectors(Matrix3* out, const Vector3* forward, const Vector3* up);

// ---------------------------------------------------------------------------------
// Triangles, lights and the render context.
// ---------------------------------------------------------------------------------

// Triangle flags.
enum : uint32_t {
    TRI_TEXTURED = 0x0004,
    TRI_TEXTURED2 = 0x0010,  // routed like TRI_TEXTURED
    TRI_WIREFRAME = 0x0100,
    TRI_FLAT = 0x0200,       // flat lighting from the face normal
    TRI_SMOOTH = 0x0400,     // per-vertex lighting from the vertex normals
    TRI_EDGE01 = 0x0800,     // wireframe edge v0-v1
    TRI_EDGE12 = 0x1000,     // wireframe edge v1-v2
    TRI_EDGE20 = 0x2000,     // wireframe edge v2-v0
    TRI_TWO_SIDED = 0x4000,  // no back-face test
    TRI_CALLBACK = 0x8000,   // draw with the triangle's own fill callback when it is set
};

struct Triangle;

// A fill callback or triangle operation: gets the projected triangle and the target.
using TriangleOp = void (*)(Triangle* triangle, Pixmap* target);

struct Triangle {
    uint32_t flags;
    uint32_t colour;              // pixel value for the fill and wireframe modes
    uint32_t colour2;             // passed through to the drawer
    int32_t intensity;            // flat light 0..255 (no lower clamp), written by flat lighting
    int32_t vertex_intensity[3];  // per-vertex light, written by smooth lighting
    uint32_t extra;               // passed through to the drawer
    // Camera-space vertices on input. In the drawers: screen x and y in pixels (y down)
    // and the camera-space z.
    Vector3 v[3];
    Vector3 n[3];         // vertex normals (smooth lighting)
    Vector3 face_normal;  // flat lighting
    // Floats interpolated per vertex by the clipper: 3 + 2 * texture sets (smooth
    // lighting adds the intensity by itself).
    int32_t values_per_vertex;
    TriangleOp fill;             // own fill routine, used with TRI_CALLBACK
    uint32_t texture_offset[6];  // [0]: offset in floats into uv of the set a drawer reads
    int32_t texture_values;      // texture coordinate floats given: 6 per set, at most 36
    float uv[36];                // per set: u0, v0, u1, v1, u2, v2 (u column, v row, texels)
    Pixmap* texture[6];          // one per set; the drawers read texture[0]
    uint32_t spare;
};

// Light kinds (low four bits are examined).
enum : uint32_t {
    LIGHT_POINT = 1,         // Lambert from the position
    LIGHT_POINT2 = 2,        // same as LIGHT_POINT
    LIGHT_AMBIENT = 4,       // constant intensity
    LIGHT_ATTENUATED = 9,    // Lambert with factor / distance squared (unnormalised L)
    LIGHT_ATTENUATED2 = 10,  // same as LIGHT_ATTENUATED
    LIGHT_RADIAL = 12,       // intensity * factor / distance, no normal
};

// Owned by its creator; the context only references it.
struct Light {
    uint32_t kind;
    Vector3 position;   // camera space
    Vector3 direction;  // not used by the pipeline
    uint32_t colour;    // not used by the pipeline
    float intensity;
    float factor;  // used by the attenuated kinds
};

struct RenderContext {
    uint32_t mode;    // stored, not used by the pipeline
    Pixmap* target;   // drawn into
    Vector3 clip[4];  // unit normals of the left, right, top and bottom planes (through the eye)
    float d;          // focal distance: the eye sits at z = -d, z = 0 is the projection plane
    float scale_x, scale_y;    // d * target size / view size
    float centre_x, centre_y;  // target size / 2
    float view_width, view_height;
    uint32_t spare;          // 0 at creation, not used by the pipeline
    float far_z;             // the largest finite float at creation, not used by the pipeline
    Triangle* scratch;       // owned; overwritten by every fan triangle
    Light** lights;          // not owned
    int32_t light_capacity;  // starts at 32, doubles when full
    int32_t light_count;
};

// A new context, or null with error 1 (nothing left allocated).
RenderContext* render_context_create(uint32_t mode, Pixmap* target, float view_width,
                                     float view_height, float d);
// Releases the context, its light array and its scratch triangle (not the lights or the
// target). Null is ignored.
void render_context_free(RenderContext* context);
// Appends a light (capacity doubles when full): 1, or 0 with error 1 and the list unchanged.
int render_context_add_light(RenderContext* context, Light* light);

// A zero-filled triangle from the tracked allocator, or null.
Triangle* triangle_alloc();
void triangle_free(Triangle* triangle);

// Lights (writes only the intensity fields of triangle), clips, projects and draws one
// triangle through the current drawer or the triangle's fill callback.
void render_triangle(RenderContext* context, Triangle* triangle);
// For callers that draw many triangles over shared camera-space vertices: a vertex's code
// (render_clip_code, a finite point) and, from the codes of a triangle's three vertices,
// whether render_triangle's first tests drop the triangle (render_codes_reject: all three
// behind the eye, or all three strictly outside the first clip plane they do not all lie
// strictly inside). The codes come from the same arithmetic as those tests, so a rejected
// triangle is one render_triangle draws nothing of; it would still light it (flat or
// smooth lighting) before dropping it.
uint32_t render_clip_code(const RenderContext* context, const Vector3* point);
int render_codes_reject(uint32_t a, uint32_t b, uint32_t c);
// The same for a mesh at once: the codes of vertex_count points given as x, y and z arrays
// (a point not finite gets a code of its own), then the numbers of the faces (vertex index
// triples, each below vertex_count) that are neither rejected nor have a point not finite,
// in order, into visible. Returns how many there are. group_vertices, when not null, holds
// for each group of RENDER_FACE_GROUP faces (the last one shorter) the lowest and the highest
// vertex index its faces use: a group whose vertices in that range are all rejected for one
// reason is passed over at once.
enum : int32_t { RENDER_FACE_GROUP = 32 };
int32_t render_clip_faces(const RenderContext* context, const float* x, const float* y,
                          const float* z, int32_t vertex_count, uint32_t* codes,
                          const int32_t* face_vertices, int32_t face_count,
                          const int32_t* group_vertices, int32_t* visible);
// One pixel at the projection of a camera-space point (nothing when z <= -d).
void render_point(RenderContext* context, const Vector3* position, uint32_t colour);
// The clipped, projected camera-space segment p0-p1 (last pixel excluded).
void render_line(RenderContext* context, const Vector3* p0, const Vector3* p1, uint32_t colour);

// Text of the module's last error; reading it resets the code to 0.
const char* render_error_text();

// ---------------------------------------------------------------------------------
// Polygon drawers. The operations get the scratch triangle after projection: v[i].x and
// v[i].y are screen pixels, v[i].z camera-space depth. Depth buffers hold 32-bit signed
// values, 0x7FFFFFFF when clear, smaller is nearer; fills and wireframes never touch them.
// A depth-tested operation on a target without a depth buffer draws without the test.
// ---------------------------------------------------------------------------------

using DrawerLineOp = void (*)(Pixmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              uint32_t colour);

struct PolygonDrawer {
    const char* name = nullptr;
    uint32_t kind = 0;  // matched exactly by drawer_select
    // Eighteen slots; an empty slot draws nothing.
    DrawerLineOp line = nullptr;          // 1
    TriangleOp fill = nullptr;            // 2: solid
    TriangleOp wireframe = nullptr;       // 3: the edges named by TRI_EDGE*
    void* slot4 = nullptr;                // 4
    TriangleOp texture = nullptr;         // 5: one texture set
    TriangleOp lit_texture = nullptr;     // 6: modulated by the flat intensity (no drawer has it)
    void* slot7 = nullptr;                // 7
    void* slot8 = nullptr;                // 8
    TriangleOp smooth_texture = nullptr;  // 9: modulated by the vertex intensities
    void* slot10_18[9] = {};              // 10 to 18
};

// Drawer kinds.
enum : uint32_t {
    DRAWER_FLOAT_ZBUFFER = 0x82,  // current before any selection
    DRAWER_PERSPECTIVE = 0xA0,
    DRAWER_FIXED_ZBUFFER = 0x94,  // 16.16, 256 x 256 wrap, one depth per span
    DRAWER_FIXED = 0x14,          // 16.16, 256 x 256 wrap
    DRAWER_EXACT = 0x00,
    DRAWER_SAFE = 0x01,
};

// Makes the drawer of that kind current: 1; no match: the safe drawer, 0.
int drawer_select(uint32_t kind);
const PolygonDrawer* drawer_current();
// The six drawers in search order, then null.
extern const PolygonDrawer* const polygon_drawers[7];

// Fill callbacks (TRI_CALLBACK). The exact drawer's texture operation, usable while
// another drawer is current.
void texture_fill_exact(Triangle* triangle, Pixmap* target);
// 256 x 256 wrapping texture added with saturation to bytes 0-2 (byte 3 kept) where the
// per-pixel 16.16 depth is strictly nearer than the stored one; depth is never written.
void texture_fill_additive(Triangle* triangle, Pixmap* target);

// ---------------------------------------------------------------------------------
// LightWave objects (IFF "FORM" of type "LWOB").
// ---------------------------------------------------------------------------------

struct SurfaceImage {
    char name[64];   // base name of the image file (no directories)
    Pixmap* pixmap;  // null when it could not be loaded
};

struct Surface {
    char name[64];              // at most 63 characters
    uint32_t flags;             // triangle flag vocabulary; 0x201 at first
    uint32_t user[2];           // not set by the reader
    uint8_t colour[4];          // R, G, B (200 each at first), spare
    SurfaceImage* texture;      // colour texture or null
    SurfaceImage* environment;  // reflection image or null
};

// Face kinds.
enum : uint32_t { FACE_DOT = 1, FACE_LINE = 2, FACE_TRIANGLE = 4 };

struct Face {
    int32_t surface;     // 0-based, always < the mesh's surface count
    uint32_t kind;       // FACE_*
    int32_t i0, i1, i2;  // vertex indices, always < the vertex count (a dot uses i0, a line i0, i1)
    Triangle triangle;   // zero-filled; generated texture coordinates go into its first set
};

struct Mesh {
    uint32_t reserved;
    int32_t vertex_count;
    int32_t face_count;
    int32_t surface_count;
    Surface* surfaces;
    Face* faces;
    Vector3* vertices;  // as read
    Vector3* normals;   // filled by mesh_compute_normals
    Vector3* work[3];   // vertex_count each, for the effects (transformed vertices, normals)
};

enum : uint32_t {
    MESH_OBJECT_TEXCOORDS = 0x10,  // lwo_load generates texture coordinates
};

struct MeshObject {
    uint32_t flags;  // 0x100 at creation
    // For the effect's own use, zero at creation.
    Vector3 position;
    Vector3 angles;
    uint32_t state[4];
    Mesh* mesh;
};

// A new object (flags 0x100, no mesh) or null.
MeshObject* mesh_object_create();
// Releases the object, its mesh, the mesh's surface images and their pixmaps.
void mesh_object_free(MeshObject* object);
// Reads path into a new mesh attached to object (a previous mesh is released); returns
// object, or null when the file cannot be opened or is not an LWOB form. Images named by
// the object are looked up in texture_dir ("data/intro/"). Polygons whose indices or
// surface number fall outside the object are dropped (counted as unsupported).
MeshObject* lwo_load(const char* path, const char* texture_dir, MeshObject* object);
// Switches the reader's chunk-by-chunk messages on (1) or off (0, the default).
void lwo_set_verbose(int on);
// Quiet (1): the reader writes nothing to standard output, not even the summary of surfaces
// and polygons it prints for every object; 0 (the default) prints as described above.
void lwo_set_quiet(int on);
// Normals = average of the unit face normals of the faces using each vertex (not
// renormalised; an unused vertex gets non-finite components). 1, or 0 when out of memory.
int mesh_compute_normals(Mesh* mesh);
// Reverses the winding of every face (swaps i0 and i2).
void mesh_flip_faces(Mesh* mesh);

// ---------------------------------------------------------------------------------
// Displaced sphere: a textured sphere whose radius follows a scrolling 128 x 128 height
// field.
// ---------------------------------------------------------------------------------

struct SphereVertex {
    Vector3 base;       // radius * unit direction
    Vector3 unit;       // unit direction
    Vector3 position;   // current, written every frame (after translation)
    Vector3 direction;  // current, normalised rotated position before translation
    int32_t u, v;       // texture coordinates 0..255
};

struct DisplacedSphere {
    uint32_t reserved;
    float* height_field;     // 128 x 128 floats, row-major, owned by the caller
    Pixmap* texture;         // owned by the caller, 256 x 256 for the wrapping drawers
    SphereVertex* vertices;  // rings * segments, ring-major
    float x, y, z;           // added after rotation
    float column_offset;     // into the height field (truncated)
    float row_offset;        // into the height field (integer part and blend fraction)
    float unused0;
    float scroll_u, scroll_v;  // texture scroll (truncated)
    float unused1;
    Triangle triangle;                // textured (flags 4), values per vertex 5, one texture set
    float angle_x, angle_y, angle_z;  // radians
    int32_t segments;                 // vertices per ring
    int32_t rings;
};

// Null when out of memory or when segments or rings is below 1 (or their product above
// 65536). A null height field reads as all 1.0. The vertices live in the same tracked
// block, so mem_free(sphere) releases everything.
DisplacedSphere* sphere_create(int32_t segments, int32_t rings, float radius, float* height_field,
                               Pixmap* texture);
void sphere_free(DisplacedSphere* sphere);
// Recomputes the vertices from the angles, position and offsets and draws every triangle
// through render_triangle.
void sphere_render(RenderContext* context, DisplacedSphere* sphere);
