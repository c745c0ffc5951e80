// ase writer: ASCII scene exports as the keyframed scene engine reads them. Writes the
// four header tokens, a scene-information block, the material list (each material with a
// diffuse map: name, bitmap path, UVW angle), geometric objects (node TM, mesh with
// vertices, faces, texture vertices and texture faces, optional animation, material
// reference) and one camera with position and rotation key lists. Everything is in the
// file's own Z-up axes; the engine exchanges y and z on reading. Nothing here reads files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct AseOutMaterial {
    std::string name;
    std::string map_name;
    std::string bitmap;      // any path; the engine keeps the part after the last '/' or '\'
    float uvw_angle = 0.0f;  // radians
};

struct AseOutPositionKey {
    int32_t time = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;  // file axes
};

// Relative rotation: turns further from the previous key's orientation (the first key
// from the identity). The axis is in file axes and must not be zero.
struct AseOutRotationKey {
    int32_t time = 0;
    float ax = 0.0f, ay = 0.0f, az = 1.0f;
    float angle = 0.0f;  // radians
};

// An empty key list writes no control block; an animation with no keys at all writes no
// animation block.
struct AseOutAnimation {
    std::vector<AseOutPositionKey> position;
    std::vector<AseOutRotationKey> rotation;
    bool empty() const { return position.empty() && rotation.empty(); }
};

struct AseOutObject {
    std::string name;
    std::array<float, 3> pivot{};                     // *TM_POS
    std::array<float, 3> rot_axis{0.0f, 0.0f, 1.0f};  // *TM_ROTAXIS, not zero
    float rot_angle = 0.0f;                           // *TM_ROTANGLE, radians
    std::vector<std::array<float, 3>> vertices;       // world space, file axes
    std::vector<std::array<int32_t, 3>> faces;        // a, b, c
    std::vector<std::array<float, 3>> tvertices;      // u, v, w
    std::vector<std::array<int32_t, 3>> tfaces;       // one per face, or none
    int32_t material = 0;
    AseOutAnimation animation;
};

struct AseOutCamera {
    std::string name = "Camera01";
    AseOutAnimation animation;
};

struct AseOutScene {
    std::string comment = "generated";
    std::vector<AseOutMaterial> materials;
    std::vector<AseOutObject> objects;
    bool has_camera = true;
    AseOutCamera camera;
};

// The export's text in *out. False with a one-line reason in *error (may be null) when a
// text holds a double quote or is longer than 250 bytes, a face or texture face indexes
// outside its list, an object has texture faces but not one per face, a material
// reference is outside the material list, or a node or key axis is zero.
bool ase_write(const AseOutScene& scene, std::vector<uint8_t>* out, std::string* error);
