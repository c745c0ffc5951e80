// jpeg writer: libjpeg compression into memory. The library's fatal errors jump back to
// the encode call, which then throws; no object with a destructor lives in that frame.
#include "formats/jpeg.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <cstring>
#include <stdexcept>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    jmp_buf back;
};

[[noreturn]] void jump_back(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->back, 1);
}

// Compresses rgb (three bytes per pixel, or one for grey) into a malloc'd buffer; false
// on a library error. Plain data only: this frame is the setjmp target.
bool compress(const uint8_t* samples, int32_t width, int32_t height, const JpegOptions& options,
              unsigned char** out, unsigned long* out_size) {
    jpeg_compress_struct cinfo;
    ErrorJump error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jump_back;
    if (setjmp(error.back) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = options.grey ? 1 : 3;
    cinfo.in_color_space = options.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (!options.grey) {
        const int factor = options.subsample ? 2 : 1;
        cinfo.comp_info[0].h_samp_factor = factor;
        cinfo.comp_info[0].v_samp_factor = factor;
        for (int c = 1; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    if (options.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * (options.grey ? 1 : 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::vector<uint8_t> jpeg_encode(const RgbaImage& image, const JpegOptions& options) {
    if (image.width < 1 || image.width > 65500 || image.height < 1 || image.height > 65500) {
        throw std::invalid_argument("jpeg: size out of range");
    }
    const size_t count = static_cast<size_t>(image.width) * image.height;
    if (image.pixels.size() != count * 4) {
        throw std::invalid_argument("jpeg: pixels do not match the size");
    }
    if (options.quality < 1 || options.quality > 100) {
        throw std::invalid_argument("jpeg: quality outside 1..100");
    }
    std::vector<uint8_t> samples;
    samples.reserve(count * (options.grey ? 1 : 3));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = image.pixels.data() + i * 4;
        if (options.grey) {
            samples.push_back(
                static_cast<uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8));
        } else {
            samples.insert(samples.end(), p, p + 3);
        }
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = compress(samples.data(), image.width, image.height, options, &buffer, &size);
    std::vector<uint8_t> out;
    if (ok) out.assign(buffer, buffer + size);
    std::free(buffer);
    if (!ok) throw std::runtime_error("jpeg: the library failed to compress");
    return out;
}
