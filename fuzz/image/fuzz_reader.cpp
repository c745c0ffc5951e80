// Fuzz target of one picture reader (chosen at build time by TWK_FUZZ_READER_<name>):
// the input is served by the memory device under one name and loaded by that name.
// Besides the sanitizers' checks, every load must leave no tracked block behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image/image.h"
#include "vfs/vfs.h"

namespace {

constexpr const char* kName = "data/input";

void load(const char* path) {
#if defined(TWK_FUZZ_READER_pcx)
    pixmap_free(pcx_load(path));
#elif defined(TWK_FUZZ_READER_gif)
    pixmap_free(gif_load(path));
#elif defined(TWK_FUZZ_READER_tga)
    pixmap_free(tga_load(path));
#elif defined(TWK_FUZZ_READER_jpeg)
    pixmap_free(jpeg_load(path));
#elif defined(TWK_FUZZ_READER_scx)
    scx_free(scx_load(path));
    uint8_t raw[64];
    scx_read_raw(path, raw, sizeof raw);
#else
#error "define TWK_FUZZ_READER_<name>"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vfs_set_current(&vfs_memory_device, 0);
    gif_set_diagnostics(0);
    jpeg_set_warnings(0);
    // Headers may claim up to 65536 x 65536. Every pixel a header allows is decoded (from
    // zeros past a short input's end), so the limit sets the cost of one input: 16384
    // pixels (128 x 128, or 16384 x 1) keep each input cheap while every size check and
    // every decoding path stays reachable; a larger picture fails as out of memory.
    image_set_pixel_limit(1u << 14);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!vfs_memory_add(kName, data, size)) return 0;
    const uint32_t live = mem_live_blocks();
    load(kName);
    vfs_memory_clear();
    if (mem_live_blocks() != live) {
        std::fprintf(stderr, "tracked blocks leaked: %u -> %u\n", live, mem_live_blocks());
        std::abort();
    }
    return 0;
}
