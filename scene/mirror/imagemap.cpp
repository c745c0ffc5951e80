// The engine's ImageMap constructor and its 24-bit PCX reader. Supports only three 8-bit
// planes per row, run-length encoded from offset 128, each plane line exactly width bytes
// (the bytes-per-line field is ignored, so padded files come out sheared); rejects every
// other plane count. Independent of image/'s PCX reader. Records come from the plain heap.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/pcx.h"
#include "scene/mirror/mirror.h"
#include "vfs/vfs.h"

namespace {

enum PcxError : int32_t {
    PCX_OK = 0,
    PCX_OPEN = 1,
    PCX_MEMORY = 2,
    PCX_DATA = 3,
    PCX_VERSION = 4,
    PCX_NAME = 5,
};

struct PcxState {
    int32_t error = PCX_OK;
};
PcxState g_pcx;

// File layout: header fields read from the first 74 bytes, data after the header.
constexpr int kHeaderRead = 74;
constexpr int kDataStart = PCX_HEADER_SIZE;
constexpr int kPlanesOffset = 65;

// A byte source over the file that reads in blocks and reports exhaustion instead of
// inventing bytes: a short read ends the stream.
class ByteStream {
  public:
    explicit ByteStream(VfsFile* file) : file_(file) {}
    // False when the file has no further byte.
    bool next(uint8_t& out) {
        if (pos_ == end_) {
            const int32_t got = vfs_read(buffer_, 1, sizeof buffer_, file_);
            if (got <= 0) return false;
            pos_ = 0;
            end_ = got;
        }
        out = buffer_[pos_++];
        return true;
    }

  private:
    VfsFile* file_;
    uint8_t buffer_[4096];
    int32_t pos_ = 0;
    int32_t end_ = 0;
};

int16_t read_i16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

// The name must end in ".pcx", each letter in either case.
bool has_pcx_extension(const char* path) {
    const size_t n = std::strlen(path);
    if (n < 4) return false;
    const char* e = path + n - 4;
    return e[0] == '.' && std::tolower(static_cast<unsigned char>(e[1])) == 'p' &&
           std::tolower(static_cast<unsigned char>(e[2])) == 'c' &&
           std::tolower(static_cast<unsigned char>(e[3])) == 'x';
}

// Decodes the run-length stream into the image. The stream is one run of bytes for the
// whole picture: a byte b >= 0xC0 repeats the following byte (b & 63) times (0xC0 is an
// empty run that still consumes its value), any other byte stands for itself. A run may
// cross rows and planes; a run past the last byte is cut. Row r holds width bytes of red,
// then green, then blue. Returns PCX_OK or the failing code.
int32_t decode(VfsFile* file, ImageMap* image) {
    const int32_t w = image->width;
    auto* line = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w), 3));
    if (!line) return PCX_MEMORY;
    ByteStream in(file);
    int32_t run = 0;
    uint8_t value = 0;
    int32_t result = PCX_OK;
    const int32_t need = w * 3;  // one row: the three plane lines
    for (int32_t r = 0; r < image->height && result == PCX_OK; ++r) {
        int32_t have = 0;
        while (have < need) {
            if (run > 0) {
                const int32_t n = run < need - have ? run : need - have;
                std::memset(line + have, value, static_cast<size_t>(n));
                have += n;
                run -= n;
                continue;
            }
            uint8_t b;
            if (!in.next(b)) {
                result = PCX_DATA;
                break;
            }
            if (b >= 0xC0) {
                // A run whose value byte is missing means the file ended mid-picture.
                if (!in.next(value)) {
                    result = PCX_DATA;
                    break;
                }
                run = b & 63;
            } else {
                line[have++] = b;
            }
        }
        if (result != PCX_OK) break;
        uint32_t* out = image->pixels + static_cast<size_t>(r) * w;
        const uint8_t* red = line;
        const uint8_t* green = line + w;
        const uint8_t* blue = line + 2 * w;
        for (int32_t c = 0; c < w; ++c) {
            out[c] = uint32_t{red[c]} | uint32_t{green[c]} << 8 | uint32_t{blue[c]} << 16;
        }
    }
    std::free(line);
    return result;
}

int32_t load_into(VfsFile* file, ImageMap** result) {
    uint8_t header[kHeaderRead];
    if (vfs_read(header, 1, kHeaderRead, file) != kHeaderRead) return PCX_DATA;
    vfs_seek(file, kDataStart, SEEK_SET);
    if (header[kPlanesOffset] != 3) return PCX_VERSION;

    const int32_t width = read_i16(header + 8) - read_i16(header + 4) + 1;
    const int32_t height = read_i16(header + 10) - read_i16(header + 6) + 1;
    if (width <= 0 || height <= 0) return PCX_DATA;
    // Every 2 bytes of a run give at most 63 bytes: a picture whose data cannot fit in the
    // rest of the file would fail with short data after decoding; refuse it before
    // allocating, so a 200-byte file cannot ask for gigabytes.
    const int64_t data_bytes = int64_t{width} * height * 3;
    const int64_t available = static_cast<int64_t>(vfs_size(file)) - kDataStart;
    if (available <= 0 || data_bytes > available / 2 * 63 + 63) return PCX_DATA;

    ImageMap* image = imagemap_create(width, height, IMAGEMAP_CLEAR);
    if (!image) return PCX_MEMORY;
    const int32_t code = decode(file, image);
    if (code != PCX_OK) {
        imagemap_free(image);
        return code;
    }
    *result = image;
    return PCX_OK;
}

}  // namespace

ImageMap* imagemap_create(int32_t width, int32_t height, uint32_t flags) {
    if (width <= 0 || height <= 0 || int64_t{width} * height > INT32_MAX) return nullptr;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* image = static_cast<ImageMap*>(std::malloc(sizeof(ImageMap)));
    if (!image) return nullptr;
    image->width = width;
    image->height = height;
    image->depth = nullptr;
    image->pixels =
        static_cast<uint32_t*>((flags & IMAGEMAP_CLEAR) ? std::calloc(count, sizeof(uint32_t))
                                                        : std::malloc(count * sizeof(uint32_t)));
    if (!image->pixels) {
        std::free(image);
        return nullptr;
    }
    if (flags & IMAGEMAP_DEPTH) {
        image->depth = static_cast<int32_t*>(std::malloc(count * sizeof(int32_t)));
        if (!image->depth) {
            std::free(image->pixels);
            std::free(image);
            return nullptr;
        }
        for (size_t i = 0; i < count; ++i) image->depth[i] = 0xFFFFFF;
    }
    return image;
}

void imagemap_free(ImageMap* image) {
    if (!image) return;
    std::free(image->depth);
    std::free(image->pixels);
    std::free(image);
}

ImageMap* pcx_rgb_load(const char* path) {
    if (!path || !has_pcx_extension(path)) {
        g_pcx.error = PCX_NAME;
        return nullptr;
    }
    VfsFile* file = vfs_open(path, "rb");
    if (!file) {
        g_pcx.error = PCX_OPEN;
        return nullptr;
    }
    ImageMap* image = nullptr;
    g_pcx.error = load_into(file, &image);
    vfs_close(file);
    return image;
}

const char* pcx_rgb_error_text() {
    switch (g_pcx.error) {
        case PCX_OK:
            return "[PCX]: No error.";
        case PCX_OPEN:
            return "[PCX]: Unable to open file.";
        case PCX_MEMORY:
            return "[PCX]: Not enough free memory.";
        case PCX_DATA:
            return "[PCX]: Bad data or currupt file.";
        case PCX_VERSION:
            return "[PCX]: Unsupported version of fileformat.";
        case PCX_NAME:
            return "[PCX]: Not a valid PCX-file.";
        default:
            return "[PCX]: Other (undeterminant) error.";
    }
}
