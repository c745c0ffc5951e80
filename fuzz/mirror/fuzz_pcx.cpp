// Fuzzes the 24-bit PCX reader: any input either loads into an image of the size its
// header states or fails with one of the reader's texts.
#include <cstdlib>
#include <cstring>

#include "fuzz/mirror/scratch_file.h"
#include "scene/mirror/mirror.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFile scratch(".pcx");
    if (!scratch.write(data, size)) return 0;
    const char* path = scratch.path();
    ImageMap* image = pcx_rgb_load(path);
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
