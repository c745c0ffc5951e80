// tga: the header size the reader shares, and the writer of uncompressed true-colour Targa
// files (image type 2, no colour map).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/raster.h"

// The fixed header, shared with the reader (image/tga.cpp); the image ID follows it.
constexpr int32_t TGA_HEADER_SIZE = 18;

struct TgaOptions {
    // 16: x RRRRR GGGGG BBBBB (each channel's top 5 bits, bit 15 = 0); 24: B, G, R;
    // 32: B, G, R, A.
    int depth = 24;
    // Corner of the first stored pixel: 0 bottom left (the usual), 1 bottom right,
    // 2 top left, 3 top right. Written to descriptor bits 4-5; rows and columns are
    // stored so that the file shows the image the right way up in any reader.
    int origin = 0;
    // Image ID, 0 to 255 bytes, written after the header.
    std::string id;
};

// Descriptor bits 0-3 hold the alpha bits (8 at depth 32, 0 otherwise). Throws
// std::invalid_argument for sizes outside 1..65535, a pixel buffer that does not match,
// a depth other than 16, 24, 32, an origin outside 0..3 or an ID over 255 bytes.
std::vector<uint8_t> tga_encode(const RgbaImage& image, const TgaOptions& options = {});
