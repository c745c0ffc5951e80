// scx: the layout of 8-bit rasters, shared with the reader (image/scx.cpp), and their
// writer. A file is the SCX_HEADER_SIZE-byte header (bytes 4-5 width and 6-7 height as
// unsigned 16-bit little-endian, the rest not interpreted), then width * height bytes,
// row-major. The writer sets the uninterpreted header bytes to 0.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/raster.h"

constexpr int32_t SCX_HEADER_SIZE = 778;

// Exactly SCX_HEADER_SIZE + width * height bytes. Throws std::invalid_argument for sizes outside
// 1..65535 or pixels that do not match the size.
std::vector<uint8_t> scx_encode(const GreyImage& image);
