// Fuzz target of one picture reader (chosen at build time by TWK_FUZZ_READER_<name>):
// the input is written to a temporary host file and loaded through the host device.
// Besides the sanitizers' checks, every load must leave no tracked block behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/image.h"
#include "vfs/vfs.h"

namespace {

std::string g_path;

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
    const char* tmp = std::getenv("TMPDIR");
    g_path = std::string(tmp != nullptr ? tmp : "/tmp") + "/twk-image-fuzz-" +
             std::to_string(getpid()) + ".bin";
    std::atexit([] { std::remove(g_path.c_str()); });
    vfs_set_current(&vfs_stdio_device, 0);
    gif_set_diagnostics(0);
    // Headers may claim up to 65536 x 65536; keep a single input's memory modest.
    image_set_pixel_limit(1u << 18);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    const uint32_t live = mem_live_blocks();
    load(g_path.c_str());
    if (mem_live_blocks() != live) {
        std::fprintf(stderr, "tracked blocks leaked: %u -> %u\n", live, mem_live_blocks());
        std::abort();
    }
    return 0;
}
