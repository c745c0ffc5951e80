// scx writer: the fixed header and the raw bytes.
#include "formats/scx.h"

#include <algorithm>
#include <stdexcept>

#include "formats/bytes.h"

// Checks a greyscale raster, then lays it out as a zeroed header holding two 16-bit sizes,
// followed by the pixel bytes unchanged.
std::vector<uint8_t> scx_encode(const GreyImage& image) {
    if (image.width < 1 || image.width > 65535 || image.height < 1 || image.height > 65535) {
        throw std::invalid_argument("scx: size out of range");
    }
    // Casting width first does the product in size_t; 65535 * 65535 would overflow an int.
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
        throw std::invalid_argument("scx: pixels do not match the size");
    }
    std::vector<uint8_t> out(SCX_HEADER_SIZE + image.pixels.size(), 0);
    set_le16(out.data() + 4, static_cast<uint32_t>(image.width));
    set_le16(out.data() + 6, static_cast<uint32_t>(image.height));
    std::copy(image.pixels.begin(), image.pixels.end(), out.begin() + SCX_HEADER_SIZE);
    return out;
}
