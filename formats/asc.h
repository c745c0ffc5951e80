// asc writer: ASCII mesh exports as the mirror engine reads them. One named object with
// its tri-mesh counts, an optional "Mapped" line with U and V on every vertex line, the
// vertex list and the face list (with edge flags and an optional smoothing line), in the
// export's fixed column layout. Coordinates are in the file's own Z-up axes; the engine
// exchanges y and z on reading. Nothing here reads files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The reader's limits (scene/mirror/asc.cpp): it splits lines at ASC_LINE_MAX bytes (a
// carriage return before the line feed counts) and keeps ASC_NAME_MAX characters of the
// object's name.
constexpr int32_t ASC_LINE_MAX = 100;
constexpr int32_t ASC_NAME_MAX = 50;

struct AscOutVertex {
    double x = 0.0, y = 0.0, z = 0.0;  // file axes
    double u = 0.0, v = 0.0;           // written only for a mapped mesh
};

struct AscOutFace {
    int32_t a = 0, b = 0, c = 0;     // indices into the vertex list
    int32_t ab = 1, bc = 1, ca = 1;  // edge visibility flags, 0 or 1
    int32_t smoothing = 1;           // smoothing group; 0 writes no "Smoothing:" line
};

struct AscOutMesh {
    std::string name = "Object01";
    bool mapped = false;
    bool crlf = false;  // end lines with CR LF, as the modelling package's DOS export did
    std::vector<AscOutVertex> vertices;
    std::vector<AscOutFace> faces;
};

// The export's text in *out. False with a one-line reason in *error (may be null) when the
// name is longer than 50 characters or holds a double quote or a line break, the mesh has
// no vertex or no face, a face index is outside the vertex list, a value is not finite, or
// a line (with its carriage return) would exceed the reader's 100 bytes.
bool asc_write(const AscOutMesh& mesh, std::vector<uint8_t>* out, std::string* error);
