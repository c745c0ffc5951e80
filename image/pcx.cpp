// pcx: the general PCX reader. Supports version-5 files of one 8-bit plane with a
// 256-colour palette at the end, and of three 8-bit planes (red, green, blue lines per
// row). Rejects other manufacturers, versions and plane counts. Encoding, bits per pixel,
// Xmin/Ymin and bytes-per-line are not examined: width = Xmax + 1, height = Ymax + 1, and
// every plane line holds width pixels plus one pad byte when width is odd.
#include "formats/pcx.h"

#include <cstdio>

#include "image/cursor.h"
#include "image/image.h"
#include "vfs/vfs.h"

namespace {

struct PcxState {
    int error = PCX_ERROR_NONE;  // last error; kept across successful loads
    bool verbose = false;        // print notes on rejected headers
    PcxLoadReport report = {};   // of the last load (pcx_last_report)
};
PcxState g_pcx;

// Owns what one load allocates; releases it on every return path.
struct PcxLoad {
    VfsFile* file = nullptr;
    uint8_t* pixels = nullptr;
    ~PcxLoad() {
        mem_free(pixels);
        if (file != nullptr) vfs_close(file);
    }
};

// Run-length decoding of one plane line of width pixels into out[0], out[stride], ...
// A byte above 0xC0 is a run of (byte - 0xC0) copies of the next byte; any other byte,
// 0xC0 included, is one literal pixel. A run is cut at the end of the line and what is
// left stays in *pending (value *pending_value). Returns with the line full: decoding is
// driven by the output, so damaged data can never write past the line.
// A code byte 0xC0 sets *c0.
void decode_line(FileCursor& in, uint8_t* out, int32_t width, int32_t stride, int32_t* pending,
                 uint8_t* pending_value, bool* c0) {
    int32_t x = 0;
    while (*pending > 0 && x < width) {
        out[static_cast<int64_t>(x) * stride] = *pending_value;
        ++x;
        --*pending;
    }
    while (x < width) {
        const uint8_t b = in.u8();
        if (b > 0xC0) {
            int32_t count = b - 0xC0;
            const uint8_t value = in.u8();
            while (count > 0 && x < width) {
                out[static_cast<int64_t>(x) * stride] = value;
                ++x;
                --count;
            }
            *pending = count;
            *pending_value = value;
        } else {
            if (b == 0xC0) *c0 = true;
            out[static_cast<int64_t>(x) * stride] = b;
            ++x;
        }
    }
}

// The pad byte of an odd-width plane line. A pending run is taken to cover it: RGB rows
// carry the rest into the next plane line, palettised lines drop it. Otherwise one pad byte
// is read, two when it is a run of one (0xC1, value).
void consume_pad(FileCursor& in, int32_t* pending, bool carry) {
    if (*pending > 0) {
        *pending = carry ? *pending - 1 : 0;
        return;
    }
    if (in.u8() == 0xC1) in.u8();
}

Pixmap* fail(int code) {
    g_pcx.error = code;
    return nullptr;
}

// Why a load failed, by error code (PCX_ERROR_OPEN is said by the file API).
const char* failure_reason(int code) {
    switch (code) {
        case PCX_ERROR_MEMORY:
            return "picture too large or out of memory";
        case PCX_ERROR_SHORT:
            return "file cut short (header or palette)";
        case PCX_ERROR_VERSION:
            return "bad picture header (version or planes not supported)";
        default:
            return "bad picture header (not a PCX file)";
    }
}

// After row y is decoded: the report's first rows of each kind.
void note_row(const FileCursor& in, int32_t y, int32_t height, bool c0, bool crossed) {
    PcxLoadReport& r = g_pcx.report;
    if (in.at_end() && r.rows_missing == 0) r.rows_missing = height - y;
    if (c0 && r.c0_row < 0) r.c0_row = y;
    if (crossed && r.crossing_row < 0) r.crossing_row = y;
}

Pixmap* read_pcx(const char* path) {
    g_pcx.report = PcxLoadReport{-1, -1, -1, -1, -1};
    PcxLoad load;
    load.file = vfs_open(path, "rb");
    if (load.file == nullptr) return fail(PCX_ERROR_OPEN);
    FileCursor in(load.file);

    uint8_t header[PCX_HEADER_SIZE] = {};
    if (in.read(header, PCX_HEADER_SIZE) != PCX_HEADER_SIZE) return fail(PCX_ERROR_SHORT);
    if (header[0] != 10) {
        if (g_pcx.verbose) std::printf("[PCX] manufacturer: '%c'\n", header[0]);
        return fail(PCX_ERROR_MANUFACTURER);
    }
    if (header[1] != 5) {
        if (g_pcx.verbose)
            std::printf("[PCX] warning! PCX Version not supported: '%c'\n", header[1]);
        return fail(PCX_ERROR_VERSION);
    }
    const int32_t width = (header[8] | (header[9] << 8)) + 1;     // 1 to 65536
    const int32_t height = (header[10] | (header[11] << 8)) + 1;  // 1 to 65536
    const int planes = header[65];
    if (planes != 1 && planes != 3) return fail(PCX_ERROR_VERSION);

    // Sizes: width * height * planes bytes must be allowed and fit mem_alloc's 32 bits.
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (!image_size_allowed(width, height) || count * planes > 0xFFFFFFFFull)
        return fail(PCX_ERROR_MEMORY);
    load.pixels = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(count * planes)));
    if (load.pixels == nullptr) return fail(PCX_ERROR_MEMORY);
    g_pcx.report.planes = planes;
    g_pcx.report.rows_missing = 0;

    const bool odd = (width & 1) != 0;
    int32_t pending = 0;
    uint8_t pending_value = 0;
    uint32_t palette[256] = {};
    if (planes == 1) {
        for (int32_t y = 0; y < height; ++y) {
            pending = 0;
            bool c0 = false;
            decode_line(in, load.pixels + static_cast<int64_t>(y) * width, width, 1, &pending,
                        &pending_value, &c0);
            const bool crossed = pending > (odd ? 1 : 0);  // a run may cover the pad byte
            if (odd) consume_pad(in, &pending, false);
            note_row(in, y, height, c0, crossed);
        }
        // Marker byte (any value), then 256 entries of R, G, B; a short palette fails.
        const uint8_t marker = in.u8();
        if (!in.at_end()) g_pcx.report.palette_marker = marker;
        uint8_t rgb[768] = {};
        if (in.read(rgb, 768) != 768) return fail(PCX_ERROR_SHORT);
        for (int i = 0; i < 256; ++i) {
            palette[i] =
                rgb[3 * i] | (uint32_t{rgb[3 * i + 1]} << 8) | (uint32_t{rgb[3 * i + 2]} << 16);
        }
        in.skip(INT64_MAX);  // the rest of the file is not examined
    } else {
        for (int32_t y = 0; y < height; ++y) {
            // A run may carry from one plane line into the next of the same row, never
            // into the next row.
            pending = 0;
            uint8_t* row = load.pixels + static_cast<int64_t>(y) * width * 3;
            bool c0 = false, crossed = false;
            for (int plane = 0; plane < 3; ++plane) {
                decode_line(in, row + plane, width, 3, &pending, &pending_value, &c0);
                if (odd) consume_pad(in, &pending, true);
                crossed = crossed || pending > 0;
            }
            note_row(in, y, height, c0, crossed);
        }
    }

    Pixmap* pixmap = pixmap_create(width, height, 0);
    if (pixmap == nullptr) return fail(PCX_ERROR_MEMORY);
    uint32_t* out = pixmap->pixels;
    const uint8_t* src = load.pixels;
    if (planes == 1) {
        for (uint64_t i = 0; i < count; ++i) out[i] = palette[src[i]];
    } else {
        for (uint64_t i = 0; i < count; ++i, src += 3) {
            out[i] = src[0] | (uint32_t{src[1]} << 8) | (uint32_t{src[2]} << 16);
        }
    }
    return pixmap;
}

}  // namespace

Pixmap* pcx_load(const char* path) {
    Pixmap* pixmap = read_pcx(path);
    if (pixmap == nullptr && g_pcx.error != PCX_ERROR_OPEN)
        vfs_note_failure(path, failure_reason(g_pcx.error));
    return pixmap;
}

int pcx_last_error() {
    return g_pcx.error;
}
void pcx_set_verbose(int on) {
    g_pcx.verbose = on != 0;
}
const PcxLoadReport* pcx_last_report() {
    return &g_pcx.report;
}
