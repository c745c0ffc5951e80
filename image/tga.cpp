// tga: the Targa reader. Supports uncompressed true colour (image type 2) at 16, 24 and
// 32 bits per pixel, any of the four origin corners, an image ID (skipped) and a colour
// map (skipped). Rejects every other image type (colour-mapped, grey, run-length) and
// depth. Pixels come out as (R, G, B, A) with A = the file's fourth byte at 32 bits and 0
// otherwise; 16-bit fields keep their 5-bit values (0-31), unscaled.
#include "formats/tga.h"

#include <algorithm>

#include "image/cursor.h"
#include "image/image.h"
#include "vfs/vfs.h"

namespace {

struct TgaState {
    int error = TGA_ERROR_NONE;  // last error; reset at the start of every load
    TgaLoadReport report = {};   // of the last load (tga_last_report)
};
TgaState g_tga;

// Notes why the file was refused, closes it and returns null with the error code set.
Pixmap* fail(VfsFile* file, const char* path, int code) {
    g_tga.error = code;
    vfs_note_failure(path, code == TGA_ERROR_TYPE
                               ? "bad picture header (image type or depth not supported)"
                               : "picture too large or out of memory");
    vfs_close(file);
    return nullptr;
}

// Swaps rows i and height - 1 - i through a one-row buffer; false when it cannot be had.
bool flip_vertically(Pixmap* pixmap) {
    const int32_t w = pixmap->width;
    auto* row = static_cast<uint32_t*>(mem_alloc(static_cast<uint32_t>(w) * 4u));
    if (row == nullptr) return false;
    for (int32_t i = 0; i < pixmap->height / 2; ++i) {
        uint32_t* a = pixmap->pixels + pixmap->rows[i];
        uint32_t* b = pixmap->pixels + pixmap->rows[pixmap->height - 1 - i];
        std::copy_n(a, w, row);
        std::copy_n(b, w, a);
        std::copy_n(row, w, b);
    }
    mem_free(row);
    return true;
}

void mirror_rows(Pixmap* pixmap) {
    for (int32_t y = 0; y < pixmap->height; ++y) {
        uint32_t* row = pixmap->pixels + pixmap->rows[y];
        std::reverse(row, row + pixmap->width);
    }
}

}  // namespace

Pixmap* tga_load(const char* path) {
    g_tga.error = TGA_ERROR_NONE;
    g_tga.report = TgaLoadReport{};
    VfsFile* file = vfs_open(path, "rb");
    if (file == nullptr) {
        g_tga.error = TGA_ERROR_OPEN;
        return nullptr;
    }
    FileCursor in(file);

    // A short header reads as zeros past the end (and then fails on the image type).
    uint8_t h[TGA_HEADER_SIZE] = {};
    in.read(h, TGA_HEADER_SIZE);
    in.skip(h[0]);  // image ID
    const int colour_map_type = h[1];
    const int image_type = h[2];
    const uint32_t map_length = h[5] | (h[6] << 8);
    const uint32_t map_entry_bits = h[7];
    const int32_t width = h[12] | (h[13] << 8);
    const int32_t height = h[14] | (h[15] << 8);
    const int depth = h[16];
    const int origin = (h[17] >> 4) & 3;
    g_tga.report = TgaLoadReport{colour_map_type, width, height, depth, origin, 0};

    if (colour_map_type != 0) {
        // The map must fit in memory; its entries are skipped, so the pixels that follow
        // it are read from where they are.
        void* probe = mem_alloc(map_length * 4u);
        if (probe == nullptr && map_length > 0) return fail(file, path, TGA_ERROR_MEMORY);
        mem_free(probe);
        in.skip(static_cast<int64_t>(map_length) * ((map_entry_bits + 7) / 8));
    }
    if (image_type != 2 || (depth != 16 && depth != 24 && depth != 32))
        return fail(file, path, TGA_ERROR_TYPE);
    if (!image_size_allowed(width, height)) return fail(file, path, TGA_ERROR_MEMORY);

    Pixmap* pixmap = pixmap_create(width, height, PIXMAP_CLEAR);
    if (pixmap == nullptr) return fail(file, path, TGA_ERROR_MEMORY);

    // Storage order; short files read as zeros past their end.
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    uint32_t* out = pixmap->pixels;
    if (depth == 16) {
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t c = in.u16();  // x RRRRR GGGGG BBBBB, bit 15 unused
            out[i] = ((c >> 10) & 31) | (((c >> 5) & 31) << 8) | ((c & 31) << 16);
        }
    } else if (depth == 24) {
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t b[3] = {};
            in.read(b, 3);  // B, G, R
            out[i] = b[2] | (uint32_t{b[1]} << 8) | (uint32_t{b[0]} << 16);
        }
    } else {
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t b[4] = {};
            in.read(b, 4);  // B, G, R, A
            out[i] = b[2] | (uint32_t{b[1]} << 8) | (uint32_t{b[0]} << 16) | (uint32_t{b[3]} << 24);
        }
    }

    g_tga.report.cut_short = in.at_end() ? 1 : 0;
    // Origin corner: 0 bottom left, 1 bottom right, 2 top left (as stored), 3 top right.
    if (origin == 0 || origin == 1) {
        if (!flip_vertically(pixmap)) {
            pixmap_free(pixmap);
            return fail(file, path, TGA_ERROR_MEMORY);
        }
    }
    if (origin == 1 || origin == 3) mirror_rows(pixmap);
    vfs_close(file);
    return pixmap;
}

int tga_last_error() {
    return g_tga.error;
}

const TgaLoadReport* tga_last_report() {
    return &g_tga.report;
}
