// Shared fixtures of the keyframed tests: files written into the program's temporary folder
// and scenes made with the ASE writer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/ase.h"
#include "tests/support/files.h"

namespace kftest {

// One temporary folder for the test program, removed when it ends.
inline const twk_test::TempDir& temp_folder() {
    static const twk_test::TempDir dir;
    return dir;
}

inline const std::string& temp_dir() {
    static const std::string path = temp_folder().path().string();
    return path;
}

// Writes bytes to temp_dir()/name and returns the full path.
inline std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
    return temp_folder().write(name, bytes);
}

inline std::string write_temp(const std::string& name, const std::string& text) {
    return write_temp(name, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::string ase_text(const AseOutScene& scene) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ase_write(scene, &bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// One textured quad (two triangles) in the file's x-y plane around (cx, cy, cz).
inline AseOutObject quad_object(const std::string& name, float cx, float cy, float cz,
                                int32_t material) {
    AseOutObject o;
    o.name = name;
    o.pivot = {cx, cy, cz};
    o.vertices = {
        {cx - 1, cy - 1, cz}, {cx + 1, cy - 1, cz}, {cx + 1, cy + 1, cz}, {cx - 1, cy + 1, cz}};
    o.faces = {{0, 1, 2}, {0, 2, 3}};
    o.tvertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    o.tfaces = {{0, 1, 2}, {0, 2, 3}};
    o.material = material;
    return o;
}

}  // namespace kftest
