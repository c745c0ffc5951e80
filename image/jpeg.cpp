// jpeg: the JPEG reader, glue around libjpeg(-turbo)'s release-6b decompression interface:
// a data source over the file API, an error handler that jumps back instead of ending the
// program, and the conversion of decoded rows to pixels. Supports whatever the library
// decodes with its default parameters to three components (baseline and progressive
// colour) or one (grey, repeated into red, green and blue); rejects other component
// counts (CMYK) and pictures over the pixel limit.
#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "image/cursor.h"
#include "image/image.h"
#include "vfs/vfs.h"

namespace {

struct JpegState {
    int error = JPEG_ERROR_NONE;  // last error; reset at the start of every load
    bool warnings = true;         // the library's warnings on standard error
    JpegLoadReport report = {};   // of the last load (jpeg_last_report)
};
JpegState g_jpeg;

constexpr size_t kInputBufferSize = 4096;

// The library's error manager followed by the jump buffer of the load in progress.
struct ErrorHandler {
    jpeg_error_mgr manager;
    jmp_buf back;
};

// The library's source manager extended by the file, the input buffer (from the
// library's permanent pool) and the start-of-file flag.
struct FileSource {
    jpeg_source_mgr manager;
    VfsFile* file;
    JOCTET* buffer;
    bool start_of_file;
    bool ended;  // the file is read to its end: the buffer holds the inserted end marker
};

[[noreturn]] void error_exit(j_common_ptr cinfo) {
    // Prints nothing: the load reports the failure by its null result.
    auto* handler = reinterpret_cast<ErrorHandler*>(cinfo->err);
    std::longjmp(handler->back, 1);
}

// The library's warnings (a damaged but readable stream) are printed by its own
// output_message unless they were turned off.
void output_message(j_common_ptr cinfo) {
    if (!g_jpeg.warnings) return;
    static jpeg_error_mgr defaults;
    static const bool ready = jpeg_std_error(&defaults) != nullptr;
    if (ready) defaults.output_message(cinfo);
}

void init_source(j_decompress_ptr cinfo) {
    reinterpret_cast<FileSource*>(cinfo->src)->start_of_file = true;
}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    int32_t got = vfs_read(src->buffer, 1, static_cast<int32_t>(kInputBufferSize), src->file);
    if (got <= 0) {
        if (src->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);  // "Empty input file"
        // "Premature end of JPEG file": end the data with an inserted end-of-image marker.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
        src->ended = true;
    }
    src->manager.next_input_byte = src->buffer;
    src->manager.bytes_in_buffer = static_cast<size_t>(got);
    src->start_of_file = false;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    while (count > static_cast<long>(src->manager.bytes_in_buffer)) {
        count -= static_cast<long>(src->manager.bytes_in_buffer);
        fill_input_buffer(cinfo);
        // A skip past the end of the file ends at the inserted end marker, once, instead
        // of skipping one inserted marker after another (up to 32767 of them).
        if (src->ended) return;
    }
    src->manager.next_input_byte += count;
    src->manager.bytes_in_buffer -= static_cast<size_t>(count);
}

void term_source(j_decompress_ptr) {}

void attach_source(j_decompress_ptr cinfo, VfsFile* file) {
    auto* src = static_cast<FileSource*>(cinfo->mem->alloc_small(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(FileSource)));
    src->buffer = static_cast<JOCTET*>(cinfo->mem->alloc_small(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kInputBufferSize));
    src->file = file;
    src->start_of_file = true;
    src->ended = false;
    src->manager.init_source = init_source;
    src->manager.fill_input_buffer = fill_input_buffer;
    src->manager.skip_input_data = skip_input_data;
    src->manager.resync_to_restart = jpeg_resync_to_restart;
    src->manager.term_source = term_source;
    src->manager.bytes_in_buffer = 0;
    src->manager.next_input_byte = nullptr;
    cinfo->src = &src->manager;
}

// Row r of the picture into the pixmap: three samples (R, G, B) or one grey sample per
// pixel, byte 3 = 0. Rows past the pixmap's height are ignored.
void convert_row(Pixmap* pixmap, int32_t r, const JSAMPLE* samples, int components) {
    if (r >= pixmap->height) return;
    uint32_t* out = pixmap->pixels + pixmap->rows[r];
    if (components == 3) {
        for (int32_t x = 0; x < pixmap->width; ++x, samples += 3) {
            out[x] = samples[0] | (uint32_t{samples[1]} << 8) | (uint32_t{samples[2]} << 16);
        }
    } else {
        for (int32_t x = 0; x < pixmap->width; ++x) out[x] = samples[x] * 0x010101u;
    }
}

}  // namespace

// The frame that setjmp returns to holds only plain data (no objects with destructors);
// what changes after setjmp and is used after the jump back is volatile.
Pixmap* jpeg_load(const char* path) {
    g_jpeg.error = JPEG_ERROR_NONE;
    g_jpeg.report = JpegLoadReport{};
    VfsFile* const file = vfs_open(path, "rb");
    if (file == nullptr) {
        g_jpeg.error = JPEG_ERROR_OPEN;
        return nullptr;
    }

    jpeg_decompress_struct cinfo;
    ErrorHandler handler;
    cinfo.err = jpeg_std_error(&handler.manager);
    handler.manager.error_exit = error_exit;
    handler.manager.output_message = output_message;
    Pixmap* volatile pixmap = nullptr;

    if (setjmp(handler.back) != 0) {
        // A fatal library error (or a rejected picture): the code stays as set.
        vfs_note_failure(path, g_jpeg.error == JPEG_ERROR_MEMORY
                                   ? "picture too large or out of memory"
                                   : "damaged or unsupported JPEG data");
        jpeg_destroy_decompress(&cinfo);
        vfs_close(file);
        pixmap_free(pixmap);
        return nullptr;
    }

    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    attach_source(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    g_jpeg.report.components = cinfo.num_components;
    g_jpeg.report.precision = cinfo.data_precision;
    g_jpeg.report.arithmetic = cinfo.arith_code ? 1 : 0;
    g_jpeg.report.colour_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JPEG_SPACE_GREY
                                 : cinfo.jpeg_color_space == JCS_RGB     ? JPEG_SPACE_RGB
                                 : cinfo.jpeg_color_space == JCS_YCbCr   ? JPEG_SPACE_YCBCR
                                                                         : JPEG_SPACE_OTHER;
    // Cap the size before the library allocates for it.
    if (!image_size_allowed(cinfo.image_width, cinfo.image_height)) {
        g_jpeg.error = JPEG_ERROR_MEMORY;
        std::longjmp(handler.back, 1);
    }
    jpeg_start_decompress(&cinfo);
    const int components = cinfo.output_components;
    if (components != 3 && components != 1) std::longjmp(handler.back, 1);
    JSAMPARRAY row = cinfo.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             cinfo.output_width * components, 1);

    pixmap = pixmap_create(static_cast<int32_t>(cinfo.image_width),
                           static_cast<int32_t>(cinfo.image_height), PIXMAP_CLEAR);
    if (pixmap == nullptr) {
        vfs_note_failure(path, "picture too large or out of memory");
        jpeg_destroy_decompress(&cinfo);
        vfs_close(file);
        g_jpeg.error = JPEG_ERROR_MEMORY;
        return nullptr;
    }
    Pixmap* const target = pixmap;
    // The pixmap is as wide as the picture; take no more samples than a row holds.
    if (static_cast<JDIMENSION>(target->width) > cinfo.output_width) {
        std::longjmp(handler.back, 1);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const int32_t r = static_cast<int32_t>(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, row, 1);
        convert_row(target, r, row[0], components);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    vfs_close(file);
    return target;
}

void jpeg_set_warnings(int on) {
    g_jpeg.warnings = on != 0;
}

int jpeg_last_error() {
    return g_jpeg.error;
}

const JpegLoadReport* jpeg_last_report() {
    return &g_jpeg.report;
}
