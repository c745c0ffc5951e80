// tga writer: header, optional image ID and pixels in the order the origin corner asks.
#include "formats/tga.h"

#include <stdexcept>

#include "formats/bytes.h"

// Turns an RGBA picture into an uncompressed Targa file in memory. All arguments are checked
// before the first byte is laid out, so the narrowing casts further down lose nothing. The header
// is filled by offset, then the ID and the pixels are appended, visited in the order that the
// origin corner dictates.
std::vector<uint8_t> tga_encode(const RgbaImage& image, const TgaOptions& options) {
    if (image.width < 1 || image.width > 65535 || image.height < 1 || image.height > 65535) {
        throw std::invalid_argument("tga: size out of range");
    }
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
        throw std::invalid_argument("tga: pixels do not match the size");
    }
    if (options.depth != 16 && options.depth != 24 && options.depth != 32) {
        throw std::invalid_argument("tga: depth must be 16, 24 or 32");
    }
    if (options.origin < 0 || options.origin > 3) throw std::invalid_argument("tga: bad origin");
    if (options.id.size() > 255) throw std::invalid_argument("tga: ID over 255 bytes");

    const size_t bytes_per_pixel = static_cast<size_t>(options.depth / 8);
    std::vector<uint8_t> out;
    out.reserve(TGA_HEADER_SIZE + options.id.size() + image.pixels.size() / 4 * bytes_per_pixel);
    out.resize(TGA_HEADER_SIZE, 0);
    out[0] = static_cast<uint8_t>(options.id.size());
    out[2] = 2;  // uncompressed true colour
    set_le16(out.data() + 12, static_cast<uint32_t>(image.width));
    set_le16(out.data() + 14, static_cast<uint32_t>(image.height));
    out[16] = static_cast<uint8_t>(options.depth);
    // Origin 2 at depth 32 gives (2 << 4) | 8 = 0x28.
    out[17] = static_cast<uint8_t>((options.origin << 4) | (options.depth == 32 ? 8 : 0));
    for (char c : options.id) out.push_back(static_cast<uint8_t>(c));

    // Origin bit 0 selects right and bit 1 selects top, so these two flags must agree with the
    // value stored in the descriptor.
    const bool bottom = options.origin == 0 || options.origin == 1;
    const bool right = options.origin == 1 || options.origin == 3;
    for (int32_t i = 0; i < image.height; ++i) {
        // With a bottom origin and height 3, the rows are read as 2, 1, 0.
        const int32_t y = bottom ? image.height - 1 - i : i;
        for (int32_t j = 0; j < image.width; ++j) {
            const int32_t x = right ? image.width - 1 - j : j;
            const uint8_t* p = image.at(x, y);
            if (options.depth == 16) {
                // For example, R 255, G 128, B 8 become 31, 16, 1 and pack to 0x7E01.
                const uint32_t c = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
                put_le16(out, c);
            } else {
                out.push_back(p[2]);
                out.push_back(p[1]);
                out.push_back(p[0]);
                if (options.depth == 32) out.push_back(p[3]);
            }
        }
    }
    return out;
}
