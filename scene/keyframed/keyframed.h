// keyframed: the keyframed scene engine. A tokenizer and reader for ASCII scene exports
// (".ase") that build a parse tree, the keyframe tracks (a cubic position spline and a
// spherical orientation spline), and the drawable KeyScene that the tunnel flight moves
// and hands triangle by triangle to the render pipeline. It does not rasterise anything
// itself and owns no file format other than the scene export.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "render/render.h"

// ---------------------------------------------------------------------------------
// Tokenizer. The text is split at blanks, tabs, CR and LF. A double quote, wherever it
// stands, starts a token that runs to the next double quote, both quotes included; the
// characters glued to either side of a quoted token are tokens of their own. A quote with
// no closing partner ends the token stream. Tokens longer than ASE_TOKEN_MAX characters
// are cut to their first ASE_TOKEN_MAX characters (the rest of the token is dropped).
// ---------------------------------------------------------------------------------

enum : int32_t { ASE_TOKEN_MAX = 255 };  // a token buffer holds ASE_TOKEN_MAX + 1 bytes

struct Tokenizer;

// A cursor over a private copy of the zero-terminated text (mem_alloc); null when out of
// memory or for a null text.
Tokenizer* tokenizer_create(const char* text);
// Copies the next token (zero-terminated) into buffer and moves past it; returns buffer,
// or null at the end of the stream. With a null buffer the token goes to a scratch buffer
// inside the tokenizer (returned; valid until the next read).
char* token_next(Tokenizer* tokenizer, char* buffer);
// Like token_next without moving; null at the end. Peeking never marks the stream as
// exhausted.
char* token_peek(Tokenizer* tokenizer, char* buffer);
// Moves past one token.
void token_skip(Tokenizer* tokenizer);
// The next token as a decimal integer: an optional sign and digits, saturated to the
// 32-bit range. A token holding anything but digits, '+' and '-' (for example "12:")
// gives 0, as does the end of the stream.
int32_t token_int(Tokenizer* tokenizer);
// The next token read as a floating-point number ("%f" rules, trailing characters
// ignored). A token that does not convert, or converts to infinity or NaN, gives 0.
float token_float(Tokenizer* tokenizer);
// 1 + the position of token in the blank-separated word list (exact, case-sensitive
// match), or 0 when no word matches.
int keyword_index(const char* token, const char* list);
// 1 once a token_next, token_skip, token_int or token_float found no token left.
int token_exhausted(const Tokenizer* tokenizer);
// Bytes of text not yet consumed (an upper bound for how many tokens can still come).
uint32_t token_bytes_left(const Tokenizer* tokenizer);
void tokenizer_free(Tokenizer* tokenizer);

// ---------------------------------------------------------------------------------
// Parse tree of a scene export. Every record, array and text comes from mem_alloc and is
// released by ase_free. Texts are stored without their quotes; a text the file did not
// give is null. Arrays of pointers keep the order of the file.
// ---------------------------------------------------------------------------------

struct AseMap {
    char* name;
    char* bitmap;     // texture directory + bare file name (see ase_read)
    float uvw_angle;  // radians, 0 unless given
};

struct AseMaterial {
    int32_t index;  // the number written after the material keyword
    char* name;
    AseMap* diffuse;  // null when the material has no diffuse map
};

// Bits of AseNodeTm::given, one per field the file wrote.
enum : uint32_t {
    ASE_TM_NAME = 1u << 0,
    ASE_TM_ROW0 = 1u << 1,
    ASE_TM_ROW1 = 1u << 2,
    ASE_TM_ROW2 = 1u << 3,
    ASE_TM_ROW3 = 1u << 4,
    ASE_TM_POS = 1u << 5,
    ASE_TM_ROTAXIS = 1u << 6,
    ASE_TM_ROTANGLE = 1u << 7,
    ASE_TM_SCALE = 1u << 8,
    ASE_TM_SCALEAXIS = 1u << 9,
    ASE_TM_SCALEAXISANG = 1u << 10,
};

// A node transform in the file's Z-up axes.
struct AseNodeTm {
    char* name;
    float row[4][3];         // default rows (1,0,0), (0,1,0), (0,0,1), (0,0,0)
    float pos[3];            // the pivot, default 0
    float rot_axis[3];       // default (0, 0, 1)
    float rot_angle;         // radians, default 0
    float scale[3];          // default 1
    float scale_axis[3];     // default 1
    float scale_axis_angle;  // default 1
    uint32_t given;          // ASE_TM_* bits
};

// Floats per key: position keys 10, rotation keys 9, scale keys 14.
enum : int32_t { ASE_POS_KEY_VALUES = 10, ASE_ROT_KEY_VALUES = 9, ASE_SCALE_KEY_VALUES = 14 };

struct AseKey {
    int32_t time;      // export time units
    float values[14];  // the key's floats in file order; unused tail entries are 0
};

struct AseAnimation {
    char* name;
    AseKey* pos_keys;
    int32_t pos_count;
    AseKey* rot_keys;  // relative rotations: axis x, y, z, angle, then five more floats
    int32_t rot_count;
    AseKey* scale_keys;
    int32_t scale_count;
};

struct AseCamera {
    char* name;
    AseNodeTm* tm;            // the last node TM of the block, or null
    AseAnimation* animation;  // the last animation of the block, or null
};

struct AseFace {
    uint32_t edges;   // bit 1 edge AB, bit 2 edge BC, bit 4 edge CA visible
    int32_t a, b, c;  // vertex indices as written: not checked against the vertex count
};

// Counts always describe the arrays: a count whose list never came is 0 after reading.
struct AseMesh {
    int32_t vertex_count;
    int32_t face_count;
    float* vertices;  // 3 floats per vertex: x, y, z in file order (world space)
    AseFace* faces;
    int32_t tvertex_count;
    float* tvertices;  // 3 floats per texture vertex: u, v, w
    int32_t tface_count;
    int32_t* tfaces;  // 3 texture-vertex indices per texture face, not range checked
};

struct AseGeomObject {
    char* name;
    char* parent;
    AseNodeTm* tm;
    AseMesh* mesh;
    int32_t material;  // index into the material list, default 0, not range checked
    AseAnimation* animation;
};

struct AseHelper {
    char* name;
    AseNodeTm* tm;
    float box_min[3];
    float box_max[3];
    AseAnimation* animation;
};

struct AseGroup {
    char* name;
    AseHelper** helpers;
    int32_t helper_count;
    AseGeomObject** objects;
    int32_t object_count;
    AseGroup** groups;
    int32_t group_count;
};

struct AseScene {
    AseMaterial** materials;
    int32_t material_count;
    AseCamera** cameras;
    int32_t camera_count;
    AseGeomObject** objects;  // top-level geometric objects only
    int32_t object_count;
    AseHelper** helpers;
    int32_t helper_count;
    AseGroup** groups;
    int32_t group_count;
};

// Groups nested deeper than this fail the load (keeps the recursion bounded).
enum : int32_t { ASE_MAX_GROUP_DEPTH = 64 };

// Reads the scene export at path (virtual file system, mode "rb"). Bitmap paths are cut
// to their bare file name (after the last '/' or '\') and joined to texture_dir with
// "%s%s" when it ends in a slash or backslash, else "%s/%s"; an empty (or null) directory
// keeps the written path. Writes one log line per top-level block to standard output.
// Returns null, with everything built so far released, when the file cannot be read,
// memory runs out, the text ends inside a block, or a list disagrees with its count.
AseScene* ase_read(const char* path, const char* texture_dir);
// The same on a zero-terminated text already in memory.
AseScene* ase_parse(const char* text, const char* texture_dir);
// Quiet (1): ase_read and ase_parse write no log line; 0 (the default) logs as above.
void ase_set_quiet(int on);
// Releases the tree; null is ignored.
void ase_free(AseScene* scene);

// ---------------------------------------------------------------------------------
// Keyframe tracks. Times are export time units as doubles. Axes are the scene's Y-up axes:
// the file's y and z are exchanged while the keys are prepared. Prepared keys, tracks and
// their segment arrays come from the plain heap (malloc/free), not from mem_alloc.
// ---------------------------------------------------------------------------------

struct Quat {
    double w, x, y, z;
};

Quat quat_mul(Quat a, Quat b);  // Hamilton product a * b
Quat quat_conj(Quat q);
Quat quat_neg(Quat q);
Quat quat_add(Quat a, Quat b);
Quat quat_sub(Quat a, Quat b);
Quat quat_scale(Quat q, double s);
double quat_dot(Quat a, Quat b);
// (cos(angle/2), sin(angle/2) * axis); the axis is used as given (not normalised).
Quat quat_from_angle_axis(double angle, double ax, double ay, double az);
// Log of a unit quaternion: (0, theta/sin(theta) * xyz), theta = arccos w; the vector part
// unchanged when |w| >= 1 or |sin theta| < 0.001.
Quat quat_log(Quat q);
// Exp of (0, v): (cos |v|, sin|v|/|v| * v), or (cos |v|, v) when |sin |v|| < 0.001.
Quat quat_exp(Quat q);
// Spherical interpolation without a shortest-path flip; p when the angle is tiny.
Quat quat_slerp(Quat p, Quat q, double t);
Quat quat_squad(Quat q1, Quat a, Quat b, Quat q2, double s);
// angle = 2 arccos w (w clamped to [-1, 1]) and the normalised vector part; a vector part
// of zero gives angle 0 and axis (1, 0, 0).
void quat_to_axis_angle(Quat q, double axis[3], double* angle);

// Readies a rotation axis for normalisation in single precision: 0 for a zero (or NaN)
// axis; else 1, the axis divided by its largest component when its squared length would
// underflow or overflow (direction kept), untouched otherwise.
int key_axis_prescale(Vector3* axis);

struct PositionKey {
    double time, x, y, z, tension, continuity, bias;
};

struct RotationKey {
    double time, ax, ay, az, angle, tension, continuity, bias;  // absolute orientation
};

// Position keys with y and z exchanged and tension, continuity and bias 0. Returns a
// malloc array of *count keys (release with keys_free), or null with *count 0 when the
// animation has no position keys or memory runs out.
PositionKey* keys_prepare_position(const AseAnimation* animation, int32_t* count);
// The file's relative rotation keys accumulated into absolute orientations, in single
// precision: A_k = q_k * A_(k-1), A_(-1) = identity. A zero key axis gives the key
// quaternion (0, 1, 0, 0). Same ownership as keys_prepare_position.
RotationKey* keys_prepare_rotation(const AseAnimation* animation, int32_t* count);
void keys_free(void* keys);

// Segment i runs from key i+1 to key i+2 (keys i and i+3 shape the tangents); the cubic
// a0 + a1 s + a2 s^2 + a3 s^3 with s in [0, 1].
struct PositionSegment {
    double a0[3], a1[3], a2[3], a3[3];
    double start, end, duration;
};

// count = keys - 3 segments. A track built from one to three keys has no segment and
// holds the first key's value (hold).
struct PositionTrack {
    int32_t count;
    PositionSegment* segments;
    double hold[3];
};

struct RotationSegment {
    Quat q1, a, b, q2;
    double start, end, duration;
};

struct RotationTrack {
    int32_t count;
    RotationSegment* segments;
    double hold_axis[3];  // used when count is 0
    double hold_angle;
};

// Kochanek-Bartels tangents with tension, continuity and bias 0, scaled for unequal key
// spacing. Null for a key count below 1 or when memory runs out.
PositionTrack* position_track_build(int32_t count, const PositionKey* keys);
// Before the first segment's start the track holds its start value, after the last
// segment's end its end value.
void position_track_eval(const PositionTrack* track, double time, double out[3]);
void position_track_free(PositionTrack* track);
// Squad segments through the orientations, each second quaternion flipped onto the
// first's hemisphere. Null for a key count below 1 or when memory runs out.
RotationTrack* rotation_track_build(int32_t count, const RotationKey* keys);
void rotation_track_eval(const RotationTrack* track, double time, double axis[3], double* angle);
void rotation_track_free(RotationTrack* track);

// ---------------------------------------------------------------------------------
// KeyScene: the drawable scene. The export is Z-up, the scene Y-up: every position,
// vertex and rotation axis taken from the file has its y and z exchanged. Nodes, faces,
// vertex arrays, lists and textures come from mem_alloc; tracks from the plain heap.
// ---------------------------------------------------------------------------------

struct KeyTexture {
    Pixmap* picture;  // the material's diffuse bitmap (JPEG), null when it cannot be loaded
};

struct KeyAnimation {
    PositionTrack* position_track;  // null when the animation has no position keys
    RotationTrack* rotation_track;  // null when it has no rotation keys
    double position[3];             // latest results of key_scene_evaluate
    double axis[3];
    double angle;
};

struct KeyFace {
    KeyTexture* texture;
    int32_t index[3];  // vertex indices a, c, b of the file's face (winding reversed)
    // Built once: flags 0x3804, one texture set in texels, each coordinate clamped to
    // 0..W-1 and 0..H-1 of the picture (the drawers do not wrap).
    Triangle* triangle;
};

enum : int32_t { KEY_NODE_CAMERA = 0, KEY_NODE_MESH = 2 };

struct KeyNode {
    int32_t type;      // KEY_NODE_*
    int32_t animated;  // 1 when the node has an animation
    Matrix3 rotation;  // node to world, identity at creation
    Vector3 position;  // world position, 0 at creation
    KeyAnimation* animation;
    KeyNode** children;  // always empty here; updates recurse into it
    int32_t child_count;
    Matrix3 view;  // camera: world to camera, identity at creation
    // Mesh: node-local vertices, their camera-space copies (rewritten every draw), faces.
    Vector3* vertices;
    // The node-local vertices as x, y and z arrays, then their camera-space copies: six
    // arrays of vertex_count floats rounded up to a multiple of 4 (zeros past the count), in
    // one block from local_x on.
    float* local_x;
    float* local_y;
    float* local_z;
    float* view_x;
    float* view_y;
    float* view_z;
    uint32_t* view_codes;  // per camera-space vertex: render_clip_faces' code
    int32_t vertex_count;
    KeyFace** faces;
    int32_t face_count;
    int32_t* face_vertices;  // each face's index, three per face, in face order
    // Per group of RENDER_FACE_GROUP faces: the lowest and the highest vertex index used.
    int32_t* group_vertices;
    int32_t* visible_faces;  // written by key_scene_draw: the faces render_clip_faces lists
};

struct KeyScene {
    float time;         // scene time in export time units, set by the caller
    KeyNode** cameras;  // only the first is used
    int32_t camera_count;
    KeyNode** meshes;  // drawn in this order
    int32_t mesh_count;
    KeyNode** nodes;  // meshes, then the camera: their tracks are evaluated
    int32_t node_count;
    KeyNode** roots;  // the same nodes: their transforms are updated
    int32_t root_count;
    KeyTexture** textures;  // one per material, in material order
    int32_t texture_count;
};

// Reads the export (ase_read), loads the material pictures, builds nodes, faces and
// tracks, and releases the parse tree. Null when the file cannot be read or parsed, has no
// camera, or memory runs out. Faces with a vertex or texture-vertex index outside its
// array, without a texture face, or whose object names a material beyond the list or one
// without a loadable picture are left out (not drawn).
KeyScene* key_scene_load(const char* path, const char* texture_dir);
// The same from a parse tree the caller keeps owning.
KeyScene* key_scene_create(const AseScene* ase);
// Moves the animated nodes to the scene time.
void key_scene_evaluate(KeyScene* scene);
// Transforms every mesh into the first camera's space (eye at z = -d of the context) and
// hands its triangles to render_triangle.
void key_scene_draw(KeyScene* scene, RenderContext* context);
// Releases everything, pictures and tracks included; null is ignored.
void key_scene_free(KeyScene* scene);
