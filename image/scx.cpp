// scx: the 8-bit raster reader, of the layout in formats/scx.h (a 778-byte header with the
// width and height, then width * height bytes). Pixels missing from a short file stay 0.
#include "formats/scx.h"

#include "image/cursor.h"
#include "image/image.h"
#include "vfs/vfs.h"

ScxImage* scx_load(const char* name) {
    VfsFile* file = vfs_open(name, "rb");
    if (file == nullptr) return nullptr;
    FileCursor in(file);
    in.u32();  // not interpreted
    const int32_t width = in.u16();
    const int32_t height = in.u16();
    in.skip(SCX_HEADER_SIZE - 8);

    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    auto* image = static_cast<ScxImage*>(mem_alloc(sizeof(ScxImage)));
    if (image == nullptr || !image_size_allowed(width, height)) {
        vfs_note_failure(name, "picture too large or out of memory");
        mem_free(image);
        vfs_close(file);
        return nullptr;
    }
    // At least one byte, so that a record always owns a pixel block.
    image->pixels = static_cast<uint8_t*>(mem_alloc(count > 0 ? static_cast<uint32_t>(count) : 1));
    if (image->pixels == nullptr) {
        vfs_note_failure(name, "picture too large or out of memory");
        mem_free(image);
        vfs_close(file);
        return nullptr;
    }
    image->width = width;
    image->height = height;
    in.read(image->pixels, static_cast<int32_t>(count));
    vfs_close(file);
    return image;
}

void scx_free(ScxImage* image) {
    if (image == nullptr) return;
    mem_free(image->pixels);
    mem_free(image);
}

int32_t scx_read_raw(const char* name, void* buffer, int32_t count) {
    VfsFile* file = vfs_open(name, "rb");
    if (file == nullptr) return SCX_ERROR_OPEN;
    vfs_seek(file, SCX_HEADER_SIZE, 0);
    const int32_t got = count > 0 ? vfs_read(buffer, 1, count, file) : 0;
    vfs_close(file);
    return got;
}
