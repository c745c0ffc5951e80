// pcx: the header size the readers share, and the writer of version-5 run-length PCX
// files of 8 bits per plane, either one plane of palette indices followed by the
// 256-entry palette, or three planes (R, G, B lines per row). Every plane line is width
// bytes plus one 0 pad byte when width is odd, and bytes-per-line is width rounded up to
// even. Runs never cross a plane line; values 0xC0 and above are always written as a run
// of one (0xC1, value), so 0xC0 never appears as a count or a literal and the file reads
// the same in strict and lenient readers.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/raster.h"

// The fixed header before the run-length data; the readers (image/pcx.cpp and the mirror
// engine's own) take their fields from it and the data from the byte after it.
constexpr int32_t PCX_HEADER_SIZE = 128;
// Offsets of the header's fields (16-bit fields little-endian).
enum : int32_t {
    PCX_AT_MANUFACTURER = 0,  // 10
    PCX_AT_VERSION = 1,
    PCX_AT_ENCODING = 2,  // 1: run-length
    PCX_AT_BITS = 3,      // bits per pixel per plane
    PCX_AT_XMIN = 4,
    PCX_AT_YMIN = 6,
    PCX_AT_XMAX = 8,
    PCX_AT_YMAX = 10,
    PCX_AT_PLANES = 65,
    PCX_AT_BYTES_PER_LINE = 66,
};

// Palettised picture: Xmin = Ymin = 0, Xmax = width - 1, Ymax = height - 1, one plane,
// then the marker byte 0x0C and 768 palette bytes (palettes under 256 entries are padded
// with black). Sizes 1 to 65534 (width) and 1 to 65536 (height); throws
// std::invalid_argument otherwise or when the buffers do not match the size.
std::vector<uint8_t> pcx_encode_indexed(const IndexedImage& image);

// True-colour picture in three planes; byte 3 of every pixel is dropped. Sizes and
// failures as above.
std::vector<uint8_t> pcx_encode_rgb(const RgbaImage& image);
