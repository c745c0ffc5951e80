// jpeg writer: baseline or progressive JFIF files through libjpeg's compressor (Huffman,
// 8-bit samples, integer DCT), colour (YCbCr, three components) or grey (one component).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/raster.h"

struct JpegOptions {
    int quality = 90;          // 1 (smallest) to 100 (best)
    bool progressive = false;  // the library's standard progressive scan script
    // One component: each pixel's luma (77 R + 150 G + 29 B + 128) >> 8. The show's data
    // is always colour; grey files exist for tests.
    bool grey = false;
    // Colour only: 2 x 2 chroma subsampling (4:2:0) instead of full-resolution chroma
    // (4:4:4, the default, which keeps sharp coloured edges clean).
    bool subsample = false;
};

// Byte 3 of the pixels is ignored. Throws std::invalid_argument for sizes outside 1..65500,
// pixels that do not match the size or a quality outside 1..100, and std::runtime_error if
// the library fails.
std::vector<uint8_t> jpeg_encode(const RgbaImage& image, const JpegOptions& options = {});
