// pcx writer: header, run-length plane lines and the palette of one- and three-plane
// PCX files.
#include "formats/pcx.h"

#include <stdexcept>

#include "formats/bytes.h"

namespace {

// 0xC0 + 63 is 0xFF, the largest count a byte can carry; longer stretches are split into several
// runs.
constexpr int kMaxRun = 63;  // a count byte is 0xC0 + 1..63

std::vector<uint8_t> header(int32_t width, int32_t height, int planes) {
    // Width stops at 65534 because bytes per line is width rounded up to even, and 65535 would
    // give 65536, too big for 16 bits. Height is stored only as height - 1, so 65536 still fits.
    if (width < 1 || width > 65534 || height < 1 || height > 65536) {
        throw std::invalid_argument("pcx: size out of range");
    }
    // Starts zeroed, so header bytes not set below are written as 0.
    std::vector<uint8_t> out(PCX_HEADER_SIZE, 0);
    out[0] = 10;  // manufacturer
    out[1] = 5;   // version
    out[2] = 1;   // run-length encoding
    out[3] = 8;   // bits per pixel per plane
    set_le16(out.data() + 4, 0);
    set_le16(out.data() + 6, 0);
    set_le16(out.data() + 8, static_cast<uint32_t>(width - 1));
    set_le16(out.data() + 10, static_cast<uint32_t>(height - 1));
    set_le16(out.data() + 12, 72);  // resolution, dots per inch
    set_le16(out.data() + 14, 72);
    out[65] = static_cast<uint8_t>(planes);
    // Width 5 gives 6 and width 4 stays 4; the line buffers in both encoders are sized by the same
    // rounding.
    set_le16(out.data() + 66, static_cast<uint32_t>((width + 1) & ~1));  // bytes per line, even
    set_le16(out.data() + 68, 1);                                        // colour palette
    return out;
}

// One plane line: the given bytes plus the pad byte, encoded on their own.
void encode_line(std::vector<uint8_t>& out, const std::vector<uint8_t>& line) {
    const size_t n = line.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t v = line[i];
        size_t run = 1;
        while (i + run < n && line[i + run] == v && run < kMaxRun) ++run;
        // A byte from 0xC0 up would read as a count, so even a single one needs a count before it:
        // 0xC8 becomes C1 C8. Five 7s become C5 07, and 100 equal bytes become FF v, E5 v (63 +
        // 37).
        if (run == 1 && v < 0xC0) {
            out.push_back(v);
        } else {
            out.push_back(static_cast<uint8_t>(0xC0 + run));
            out.push_back(v);
        }
        i += run;
    }
}

}  // namespace

std::vector<uint8_t> pcx_encode_indexed(const IndexedImage& image) {
    // header also rejects sizes below 1, so it must run before width and height are cast to
    // size_t.
    std::vector<uint8_t> out = header(image.width, image.height, 1);
    const size_t w = static_cast<size_t>(image.width);
    if (image.indices.size() != w * static_cast<size_t>(image.height) ||
        image.palette.size() % 3 != 0 || image.palette.size() > 768) {
        throw std::invalid_argument("pcx: buffers do not match the size");
    }
    // One buffer serves all rows. The loop fills only the first w bytes, so the pad byte of an odd
    // width stays 0 throughout.
    std::vector<uint8_t> line((w + 1) & ~size_t{1}, 0);
    for (int32_t y = 0; y < image.height; ++y) {
        for (size_t x = 0; x < w; ++x) line[x] = image.indices[y * w + x];
        encode_line(out, line);
    }
    out.push_back(0x0C);
    // Always 768 bytes, so the marker sits 769 bytes before the end of the file however short the
    // given palette is.
    std::vector<uint8_t> palette(768, 0);
    for (size_t i = 0; i < image.palette.size(); ++i) palette[i] = image.palette[i];
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

std::vector<uint8_t> pcx_encode_rgb(const RgbaImage& image) {
    std::vector<uint8_t> out = header(image.width, image.height, 3);
    const size_t w = static_cast<size_t>(image.width);
    if (image.pixels.size() != w * static_cast<size_t>(image.height) * 4) {
        throw std::invalid_argument("pcx: buffers do not match the size");
    }
    std::vector<uint8_t> line((w + 1) & ~size_t{1}, 0);
    for (int32_t y = 0; y < image.height; ++y) {
        // The planes alternate row by row: the R, G and B lines of one row come before the next
        // row. Each line is encoded separately, so no run passes from one plane into another.
        for (int plane = 0; plane < 3; ++plane) {
            for (size_t x = 0; x < w; ++x) line[x] = image.pixels[(y * w + x) * 4 + plane];
            encode_line(out, line);
        }
    }
    return out;
}
