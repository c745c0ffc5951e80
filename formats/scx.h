// scx writer: 8-bit rasters with the 778-byte header (bytes 0-3 zero, 4-5 width and 6-7
// height as unsigned 16-bit little-endian, 8-777 zero), then width * height bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/raster.h"

// Exactly 778 + width * height bytes. Throws std::invalid_argument for sizes outside
// 1..65535 or pixels that do not match the size.
std::vector<uint8_t> scx_encode(const GreyImage& image);
