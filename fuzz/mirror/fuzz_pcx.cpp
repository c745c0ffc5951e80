// Fuzzes the 24-bit PCX reader: any input either loads into an image of the size its
// header states or fails with one of the reader's texts.
#include <cstdlib>
#include <cstring>

#include "scene/mirror/mirror.h"
#include "vfs/vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The memory device serves the input; the host file system is never touched.
    static const bool current = vfs_set_current(&vfs_memory_device, 0) == 1;
    (void)current;
    const char* path = "data/input.pcx";
    if (!vfs_memory_add(path, data, size)) return 0;
    ImageMap* image = pcx_rgb_load(path);
    vfs_memory_clear();
    if (!image) {
        if (std::strncmp(pcx_rgb_error_text(), "[PCX]: ", 7) != 0) std::abort();
        return 0;
    }
    const int w = static_cast<int16_t>(data[8] | data[9] << 8) -
                  static_cast<int16_t>(data[4] | data[5] << 8) + 1;
    if (image->width != w || image->height <= 0 || image->depth) std::abort();
    uint32_t any = 0;
    for (int64_t i = 0; i < int64_t{image->width} * image->height; ++i) any |= image->pixels[i];
    if (any >> 24) std::abort();  // byte 3 is always 0
    imagemap_free(image);
    return 0;
}
