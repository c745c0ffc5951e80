// The ASCII mesh reader and the mesh preparation passes (centre, scale, normals, radius).
// Reads only the first "Named object" of a file: its "Tri-mesh" counts, an optional
// "Mapped" marker, the vertex list and the face list; every other line is ignored. Lines
// are at most 100 bytes (a longer line is split and its tail read as the next line).
// Trusts nothing: counts, indices and values are checked before they are used.
#include "formats/asc.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "scene/mirror/internal.h"
#include "vfs/vfs.h"

namespace {

enum AscError : int32_t {
    ASC_OK = 0,
    ASC_OPEN = 1,
    ASC_MEMORY = 2,
    ASC_FORMAT = 3,  // malformed or incomplete file: the "Other" text
};

struct AscState {
    int32_t error = ASC_OK;
};
AscState g_asc;

constexpr int kLineMax = ASC_LINE_MAX;
constexpr int kNameMax = ASC_NAME_MAX;
constexpr int kShadeEntries = 65536;
// The shortest vertex line ("Vertex" and a line feed) and face line ("Face" and a line
// feed) bound how many elements a file of a given size can hold.
constexpr int64_t kMinVertexLine = 7;
constexpr int64_t kMinFaceLine = 5;

// Splits the file into lines of at most kLineMax bytes; the line feed is dropped, a
// carriage return before it is kept. Reads in blocks; ends when the device has no more
// bytes (the position has reached the size).
class LineReader {
  public:
    explicit LineReader(VfsFile* file) : file_(file) {}

    // Fills line (kLineMax + 1 bytes, zero-terminated); false at the end of the file.
    bool next(char* line) {
        int n = 0;
        bool any = false;
        while (n < kLineMax) {
            if (pos_ == end_ && !refill()) break;
            any = true;
            const char c = static_cast<char>(buffer_[pos_++]);
            if (c == '\n') break;
            line[n++] = c;
        }
        line[n] = '\0';
        return any;
    }

  private:
    bool refill() {
        const int32_t got = vfs_read(buffer_, 1, sizeof buffer_, file_);
        if (got <= 0) return false;
        pos_ = 0;
        end_ = got;
        return true;
    }

    VfsFile* file_;
    uint8_t buffer_[4096];
    int32_t pos_ = 0;
    int32_t end_ = 0;
};

bool starts_with(const char* line, const char* keyword) {
    return std::strncmp(line, keyword, std::strlen(keyword)) == 0;
}

// The number at text as strtol reads it (leading blanks, sign, digits); false when there
// is no digit or the value leaves 32 bits.
bool parse_int(const char* text, int32_t& out) {
    char* end;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// A decimal value that must be finite and within single precision, because the passes
// after loading compute in single precision.
bool parse_real(const char* text, double& out) {
    char* end;
    const double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value) || std::fabs(value) > FLT_MAX) return false;
    out = value;
    return true;
}

// Values are found by colons: past the first colon of the line, each value starts right
// after the next colon. Returns the start of the next value, or null when the colon is
// missing. cursor starts at the line.
const char* next_value(const char*& cursor, bool first) {
    if (first) {
        cursor = std::strchr(cursor, ':');
        if (!cursor) return nullptr;
    }
    cursor = std::strchr(cursor + 1, ':');
    return cursor ? cursor + 1 : nullptr;
}

float clamp_mapping(double value) {
    if (value > 0.99) return 0.99f;
    if (value < 0.01) return 0.01f;
    return static_cast<float>(value);
}

// "Vertex n:  X:x  Y:y  Z:z  [U:u  V:v]": file X, Y, Z are stored as x, z, y.
bool parse_vertex(const char* line, bool mapped, SceneVertex& vertex) {
    const char* cursor = line;
    double values[5] = {};
    const int count = mapped ? 5 : 3;
    for (int i = 0; i < count; ++i) {
        const char* text = next_value(cursor, i == 0);
        if (!text || !parse_real(text, values[i])) return false;
    }
    vertex.position = {values[0], values[2], values[1]};
    if (mapped) {
        vertex.u = clamp_mapping(values[3]);
        vertex.v = clamp_mapping(values[4]);
    }
    return true;
}

// "Face n:    A:a B:b C:c AB:.. BC:.. CA:..": the first three values, each an index into
// the vertex array.
bool parse_face(const char* line, int32_t vertex_count, SceneFace& face) {
    const char* cursor = line;
    int32_t index[3];
    for (int i = 0; i < 3; ++i) {
        const char* text = next_value(cursor, i == 0);
        if (!text || !parse_int(text, index[i])) return false;
        if (index[i] < 0 || index[i] >= vertex_count) return false;
    }
    face.a = index[0];
    face.b = index[1];
    face.c = index[2];
    return true;
}

// Owns a partly built object until it is handed out.
struct ObjectGuard {
    SceneObject* object = nullptr;
    ~ObjectGuard() { asc_free(object); }
    SceneObject* release() {
        SceneObject* o = object;
        object = nullptr;
        return o;
    }
};

// The "Tri-mesh" line: the vertex count starts at the 21st character, the face count
// follows the first colon at or after the 25th. Both must be positive and small enough
// that the file can hold their lines.
int32_t parse_counts(const char* line, int64_t file_size, int32_t& vertices, int32_t& faces) {
    const size_t length = std::strlen(line);
    if (length <= 20 || !parse_int(line + 20, vertices)) return ASC_FORMAT;
    const char* colon = length > 24 ? std::strchr(line + 24, ':') : nullptr;
    if (!colon || !parse_int(colon + 1, faces)) return ASC_FORMAT;
    if (vertices <= 0 || faces <= 0) return ASC_FORMAT;
    if (vertices > file_size / kMinVertexLine || faces > file_size / kMinFaceLine) {
        return ASC_FORMAT;
    }
    return ASC_OK;
}

// The line state machine. Fills guard.object; returns ASC_OK or the failing code.
int32_t read_mesh(VfsFile* file, ObjectGuard& guard) {
    enum State { kObject, kTriMesh, kVertexList, kVertices, kFaceList, kFaces, kDone };
    State state = kObject;
    bool mapped = false;
    int32_t counter = 0;
    const int64_t file_size = static_cast<int64_t>(vfs_size(file));
    LineReader reader(file);
    char line[kLineMax + 1];
    while (state != kDone && reader.next(line)) {
        switch (state) {
            case kObject: {
                if (!starts_with(line, "Named object")) break;
                auto* object = static_cast<SceneObject*>(std::calloc(1, sizeof(SceneObject)));
                if (!object) return ASC_MEMORY;
                guard.object = object;
                // The name starts at the 16th character (after the opening quote) and
                // runs to the next quote or the end of the line.
                const size_t length = std::strlen(line);
                if (length > 15) {
                    const char* name = line + 15;
                    const char* quote = std::strchr(name, '"');
                    size_t n = quote ? static_cast<size_t>(quote - name) : std::strlen(name);
                    if (n > kNameMax) n = kNameMax;
                    std::memcpy(object->name, name, n);
                    object->name[n] = '\0';
                }
                state = kTriMesh;
                break;
            }
            case kTriMesh: {
                if (!starts_with(line, "Tri-mesh")) break;
                SceneObject* object = guard.object;
                const int32_t code =
                    parse_counts(line, file_size, object->vertex_count, object->face_count);
                if (code != ASC_OK) return code;
                object->vertices = static_cast<SceneVertex*>(
                    std::calloc(static_cast<size_t>(object->vertex_count), sizeof(SceneVertex)));
                object->faces = static_cast<SceneFace*>(
                    std::calloc(static_cast<size_t>(object->face_count), sizeof(SceneFace)));
                if (!object->vertices || !object->faces) return ASC_MEMORY;
                state = kVertexList;
                break;
            }
            case kVertexList:
                if (starts_with(line, "Mapped")) {
                    mapped = true;
                } else if (starts_with(line, "Vertex list")) {
                    counter = 0;
                    state = kVertices;
                }
                break;
            case kVertices: {
                if (!starts_with(line, "Vertex")) break;
                SceneObject* object = guard.object;
                if (!parse_vertex(line, mapped, object->vertices[counter])) return ASC_FORMAT;
                if (++counter == object->vertex_count) state = kFaceList;
                break;
            }
            case kFaceList:
                if (starts_with(line, "Face list")) {
                    counter = 0;
                    state = kFaces;
                }
                break;
            case kFaces: {
                if (!starts_with(line, "Face")) break;
                SceneObject* object = guard.object;
                if (!parse_face(line, object->vertex_count, object->faces[counter])) {
                    return ASC_FORMAT;
                }
                if (++counter == object->face_count) state = kDone;
                break;
            }
            case kDone:
                break;
        }
    }
    // No object, no counts, or fewer vertex or face lines than declared.
    return state == kDone ? ASC_OK : ASC_FORMAT;
}

// 65536 bytes, entry i = 3 * byte - 128 (-128 ... 637).
int32_t read_shade_table(const char* path, SceneObject* object) {
    VfsFile* file = vfs_open(path, "rb");
    if (!file) return ASC_OPEN;
    auto* table = static_cast<int16_t*>(std::malloc(kShadeEntries * sizeof(int16_t)));
    auto* bytes = static_cast<uint8_t*>(std::malloc(kShadeEntries));
    int32_t code = ASC_OK;
    if (!table || !bytes) {
        code = ASC_MEMORY;
    } else if (vfs_read(bytes, 1, kShadeEntries, file) != kShadeEntries) {
        code = ASC_FORMAT;
    } else {
        for (int i = 0; i < kShadeEntries; ++i) {
            table[i] = static_cast<int16_t>(3 * bytes[i] - 128);
        }
        object->shade = table;
        table = nullptr;
    }
    vfs_close(file);
    std::free(bytes);
    std::free(table);
    return code;
}

// v / |v| in double; a zero or non-finite length gives the zero vector.
SceneVec3 normalised(double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0) || !std::isfinite(length)) return {0.0, 0.0, 0.0};
    return {x / length, y / length, z / length};
}

double length_of(const SceneVec3& p) {
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

}  // namespace

SceneObject* asc_load(const char* path, const char* shade_path, int32_t kind) {
    VfsFile* file = path ? vfs_open(path, "rt") : nullptr;
    if (!file) {
        g_asc.error = ASC_OPEN;
        return nullptr;
    }
    ObjectGuard guard;
    int32_t code = read_mesh(file, guard);
    vfs_close(file);
    if (code == ASC_OK && shade_path) code = read_shade_table(shade_path, guard.object);
    g_asc.error = code;
    if (code != ASC_OK) return nullptr;

    SceneObject* object = guard.release();
    object->position = {0.0, 0.0, 0.0};
    object->angles = {0.0, 0.0, 0.0};
    object->kind = kind;
    object->enabled = 1;
    object->rotation = mirror::mat_identity();
    return object;
}

const char* asc_error_text() {
    switch (g_asc.error) {
        case ASC_OK:
            return "[ASC Loader]: No error.";
        case ASC_OPEN:
            return "[ASC Loader]: Unable to open file.";
        case ASC_MEMORY:
            return "[ASC Loader]: Not enough free memory.";
        default:
            return "[ASC Loader]: Other (undeterminant) error.";
    }
}

void asc_free(SceneObject* object) {
    if (!object) return;
    std::free(object->vertices);
    std::free(object->faces);
    std::free(object->shade);
    std::free(object);
}

void mesh_center(SceneObject* object) {
    if (!object || object->vertex_count <= 0) return;
    float lo[3], hi[3];
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        const SceneVec3& p = object->vertices[i].position;
        const float c[3] = {static_cast<float>(p.x), static_cast<float>(p.y),
                            static_cast<float>(p.z)};
        for (int k = 0; k < 3; ++k) {
            if (i == 0 || c[k] < lo[k]) lo[k] = c[k];
            if (i == 0 || c[k] > hi[k]) hi[k] = c[k];
        }
    }
    // The midpoint is summed in double so that extents near the float limit stay finite,
    // then rounded to single precision.
    float mid[3];
    for (int k = 0; k < 3; ++k) {
        mid[k] = static_cast<float>((double{lo[k]} + double{hi[k]}) / 2.0);
    }
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        SceneVec3& p = object->vertices[i].position;
        p.x -= mid[0];
        p.y -= mid[1];
        p.z -= mid[2];
    }
}

void mesh_scale(SceneObject* object, double radius) {
    if (!object || object->vertex_count <= 0) return;
    double largest = length_of(object->vertices[0].position);
    for (int32_t i = 1; i < object->vertex_count; ++i) {
        const double length = length_of(object->vertices[i].position);
        if (length > largest) largest = length;
    }
    // All vertices at the origin: there is no size to scale, and R / 0 would poison every
    // coordinate with infinities.
    if (!(largest > 0.0) || !std::isfinite(largest)) return;
    const double factor = radius / largest;
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        SceneVec3& p = object->vertices[i].position;
        p.x *= factor;
        p.y *= factor;
        p.z *= factor;
    }
}

void mesh_normals(SceneObject* object) {
    if (!object) return;
    for (int32_t i = 0; i < object->face_count; ++i) {
        SceneFace& face = object->faces[i];
        const SceneVec3& a = object->vertices[face.a].position;
        const SceneVec3& b = object->vertices[face.b].position;
        const SceneVec3& c = object->vertices[face.c].position;
        // (A - B) x (A - C) in single precision.
        const float e1x = static_cast<float>(a.x) - static_cast<float>(b.x);
        const float e1y = static_cast<float>(a.y) - static_cast<float>(b.y);
        const float e1z = static_cast<float>(a.z) - static_cast<float>(b.z);
        const float e2x = static_cast<float>(a.x) - static_cast<float>(c.x);
        const float e2y = static_cast<float>(a.y) - static_cast<float>(c.y);
        const float e2z = static_cast<float>(a.z) - static_cast<float>(c.z);
        const float nx = e1y * e2z - e1z * e2y;
        const float ny = e1z * e2x - e1x * e2z;
        const float nz = e1x * e2y - e1y * e2x;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (length > 0.0f && std::isfinite(length)) {
            face.normal = {nx / length, ny / length, nz / length};
        } else {
            // A degenerate face (or one too large for single precision) adds nothing.
            face.normal = {0.0, 0.0, 0.0};
        }
    }
    // Sum per vertex in face order; a face naming a vertex twice counts once.
    for (int32_t i = 0; i < object->vertex_count; ++i) object->vertices[i].normal = {0, 0, 0};
    for (int32_t i = 0; i < object->face_count; ++i) {
        const SceneFace& face = object->faces[i];
        const int32_t ids[3] = {face.a, face.b, face.c};
        for (int k = 0; k < 3; ++k) {
            if ((k >= 1 && ids[k] == ids[0]) || (k == 2 && ids[2] == ids[1])) continue;
            SceneVec3& n = object->vertices[ids[k]].normal;
            n.x += face.normal.x;
            n.y += face.normal.y;
            n.z += face.normal.z;
        }
    }
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        SceneVertex& vertex = object->vertices[i];
        vertex.normal = normalised(vertex.normal.x, vertex.normal.y, vertex.normal.z);
        vertex.view_normal = {static_cast<float>(vertex.normal.x),
                              static_cast<float>(vertex.normal.y),
                              static_cast<float>(vertex.normal.z)};
    }
}

float mesh_radius(SceneObject* object) {
    if (!object) return 0.0f;
    double largest = 0.0;
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        const double length = length_of(object->vertices[i].position);
        if (length > largest) largest = length;
    }
    object->radius = static_cast<float>(largest);
    return object->radius;
}
