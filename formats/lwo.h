// lwo writer: LightWave objects as IFF "FORM" of type "LWOB" (big-endian): PNTS, SRFS,
// POLS (with detail polygons) and one SURF chunk per described surface with its
// sub-chunks (COLR, FLAG, CTEX, TIMG, TFLG, TSIZ, TCTR, RIMG or any raw one). Texts are
// zero-terminated and padded with a zero to even length; every chunk and sub-chunk length
// is even and includes its padding; the FORM length is the file length - 8. Nothing here
// reads files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The show's reader (render/lwo.cpp) keeps at most LWO_MAX_SURFACES surfaces and
// LWO_MAX_POLYGONS polygons, and surface names of up to LWO_MAX_SURFACE_NAME characters;
// lwo_validate holds objects for the show to the same limits.
constexpr size_t LWO_MAX_SURFACES = 256;
constexpr size_t LWO_MAX_POLYGONS = 65536;
constexpr size_t LWO_MAX_SURFACE_NAME = 63;

struct LwoPolygon {
    std::vector<uint16_t> indices;  // into the points
    int16_t surface = 1;            // 1-based number into the surface names
    // Written right after this polygon, which then carries -surface and the count.
    std::vector<LwoPolygon> details;
};

struct LwoSubChunk {
    std::string id;  // four characters
    std::vector<uint8_t> data;
};

// One SURF chunk: the name, then the sub-chunks in the order they were added.
struct LwoSurface {
    std::string name;
    bool pad_name = true;  // false leaves out the pad byte after an odd-length name (tests)
    std::vector<LwoSubChunk> subchunks;

    explicit LwoSurface(std::string n = "Default") : name(std::move(n)) {}
    LwoSurface& colr(uint8_t r, uint8_t g, uint8_t b);
    LwoSurface& flag(uint16_t flags);              // 0x100 double-sided, 0x4 smoothing
    LwoSurface& ctex(const std::string& mapping);  // "Planar Image Map", ...
    LwoSurface& timg(const std::string& file);
    LwoSurface& tflg(uint16_t flags);  // axis: 1 x, 2 y, 4 z
    LwoSurface& tsiz(float x, float y, float z);
    LwoSurface& tctr(float x, float y, float z);
    LwoSurface& rimg(const std::string& file);  // one lead byte (0), then the name
    LwoSurface& sub(const std::string& id, std::vector<uint8_t> data);  // raw, padded to even
};

struct LwoChunk {
    std::string id;  // four characters
    std::vector<uint8_t> data;
};

struct LwoObject {
    std::vector<std::array<float, 3>> points;
    std::vector<std::string> surface_names;  // the SRFS list (omitted when empty)
    std::vector<LwoPolygon> polygons;        // POLS (omitted when empty)
    std::vector<LwoSurface> surfaces;        // one SURF each
    std::vector<LwoChunk> extra;             // written last, verbatim (padded to even)
};

// The file: FORM, LWOB, then PNTS (when there are points), SRFS, POLS, the SURF chunks
// and the extra chunks. Throws std::invalid_argument for an id that is not four
// characters or a chunk too large for its length field.
std::vector<uint8_t> lwo_encode(const LwoObject& object);

// The rules an object must follow for the show (none of these are needed to encode):
// polygons of 3 or 4 distinct vertices, no detail polygons, surface numbers 1..count,
// indices below the point count, at most 65536 points, 256 surfaces and 65536
// polygons, surface names of 1 to 63 characters without duplicates, SURF names from the
// list, finite coordinates, no degenerate (zero-area) face and no unused point. False
// with a one-line reason in *error (may be null).
bool lwo_validate(const LwoObject& object, std::string* error);
