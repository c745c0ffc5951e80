// Shared helpers of the mirror engine tests: a scratch folder, files made by the project's
// own writers, owning handles for the engine's heap records, and a file device that
// counts opens and closes while it forwards to the host device.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/asc.h"
#include "formats/pcx.h"
#include "scene/mirror/mirror.h"
#include "tests/support/files.h"
#include "vfs/vfs.h"

namespace mirror_test {

struct ImageFree {
    void operator()(ImageMap* image) const { imagemap_free(image); }
};
using ImagePtr = std::unique_ptr<ImageMap, ImageFree>;

struct ObjectFree {
    void operator()(SceneObject* object) const { asc_free(object); }
};
using ObjectPtr = std::unique_ptr<SceneObject, ObjectFree>;

struct SystemFree {
    void operator()(ParticleSystem* system) const { particle_free(system); }
};
using SystemPtr = std::unique_ptr<ParticleSystem, SystemFree>;

inline std::vector<uint8_t> asc_bytes(const AscOutMesh& mesh) {
    std::vector<uint8_t> out;
    std::string error;
    if (!asc_write(mesh, &out, &error)) ADD_FAILURE() << error;
    return out;
}

// Picture of the given size whose pixel (x, y) is fn(x, y) as R, G, B.
template <typename Fn>
RgbaImage rgb_picture(int32_t w, int32_t h, Fn fn) {
    RgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = fn(x, y);
            image.set(x, y, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
    }
    return image;
}

// Counts the opens and closes of the files it hands out; the files themselves are the host
// device's. Installed as the current device for the lifetime of the object.
class CountingDevice {
  public:
    CountingDevice() {
        instance() = this;
        device_ = vfs_stdio_device;
        device_.name = "counting_device";
        device_.open = [](const char* name, const char* mode, int reserved) -> VfsFile* {
            ++instance()->opens;
            return vfs_stdio_device.open(name, mode, reserved);
        };
        device_.close = [](VfsFile* file) -> int {
            ++instance()->closes;
            return vfs_stdio_device.close(file);
        };
        vfs_set_current(&device_, 0);
    }
    ~CountingDevice() {
        vfs_set_current(&vfs_stdio_device, 0);
        instance() = nullptr;
    }
    int opens = 0;
    int closes = 0;

  private:
    static CountingDevice*& instance() {
        static CountingDevice* current = nullptr;
        return current;
    }
    VfsDevice device_;
};

}  // namespace mirror_test
