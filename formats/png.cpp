// png writer: libpng behind a FILE*, one RGB row converted at a time.
#include "formats/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// libpng reports failures by a long jump back to the setjmp here; nothing with a destructor
// lives in this frame, so the jump skips no cleanup. row holds width * 3 bytes.
bool write_rows(FILE* f, const uint32_t* pixels, int32_t width, int32_t height, uint8_t* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* src = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>(src[x]);
            row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string write_png_file(const std::string& path, const uint32_t* pixels, int32_t width,
                           int32_t height) {
    if (width <= 0 || height <= 0 || pixels == nullptr) return "no picture to write to " + path;
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        const int err = errno;
        return "cannot write " + path + ": " + std::strerror(err);
    }
    const bool ok = write_rows(f, pixels, width, height, row.data());
    if (std::fclose(f) != 0 || !ok) return "cannot write " + path;
    return "";
}
