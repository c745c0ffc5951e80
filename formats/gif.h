// gif writer: GIF files with real variable-length LZW compression (a clear code first and
// whenever the 4096-entry table is full, the end code last, 255-byte data sub-blocks).
// Palettes are stored as 2 to 256 entries (the next power of two, padded with black),
// either once in the global table or on each image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/raster.h"

struct GifOptions {
    // Store each image's palette on its descriptor and write no global table; otherwise
    // the first image's palette is the global table and images carry none.
    bool local_palette = false;
    // Set the interlace flag and store rows in interlaced order (rows 0, 8, 16, ..., then
    // 4, 12, ..., then 2, 6, ..., then 1, 3, ...), as a standard encoder does.
    bool interlace = false;
    // Non-empty: a comment extension (0x21 0xFE) before the first image.
    std::string comment;
    // >= 0: a graphic control extension (0x21 0xF9) before each image naming this
    // transparent index.
    int transparent_index = -1;
    // LZW minimum code size; 0 picks the smallest for the palette (2 to 8). 2 to 11 are
    // accepted so that readers' limits can be tested (codes are at most 12 bits).
    int min_code_size = 0;
};

// A file of one image at (0, 0). Version "89a" when an extension is written, else "87a".
// Throws std::invalid_argument for sizes outside 1..65535, buffers that do not match the
// size, a palette of 0 or more than 256 entries, an index that does not fit the minimum
// code size, or a minimum code size outside 2..11.
std::vector<uint8_t> gif_encode(const IndexedImage& image, const GifOptions& options = {});

// Several images in one file, each at (0, 0) with its own size; the logical screen is as
// large as the largest. Same failures as gif_encode, and for an empty list.
std::vector<uint8_t> gif_encode_images(const std::vector<IndexedImage>& images,
                                       const GifOptions& options = {});
