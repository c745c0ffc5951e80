// scx writer: the fixed header and the raw bytes.
#include "formats/scx.h"

#include <algorithm>
#include <stdexcept>

std::vector<uint8_t> scx_encode(const GreyImage& image) {
    if (image.width < 1 || image.width > 65535 || image.height < 1 || image.height > 65535) {
        throw std::invalid_argument("scx: size out of range");
    }
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
        throw std::invalid_argument("scx: pixels do not match the size");
    }
    std::vector<uint8_t> out(778 + image.pixels.size(), 0);
    out[4] = static_cast<uint8_t>(image.width & 0xFF);
    out[5] = static_cast<uint8_t>(image.width >> 8);
    out[6] = static_cast<uint8_t>(image.height & 0xFF);
    out[7] = static_cast<uint8_t>(image.height >> 8);
    std::copy(image.pixels.begin(), image.pixels.end(), out.begin() + 778);
    return out;
}
