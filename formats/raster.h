// raster: the in-memory pictures the picture writers (pcx, gif, tga, jpeg, scx) take.
// Plain values, row-major, row 0 at the top, no padding between rows. Writers check the
// sizes they are given and throw std::invalid_argument when a buffer does not match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 8-bit R, G, B, A per pixel: pixels.size() == width * height * 4.
struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(int32_t w, int32_t h)
        : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}
    uint8_t* at(int32_t x, int32_t y) {
        return pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    }
    const uint8_t* at(int32_t x, int32_t y) const {
        return pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    }
    void set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        uint8_t* p = at(x, y);
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
};

// One palette index per pixel (indices.size() == width * height) and a palette of R, G, B
// triples (palette.size() == 3 * entries, 1 to 256 entries). Indices should be below the
// entry count; writers that need a fixed palette size pad it with black.
struct IndexedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> palette;

    IndexedImage() = default;
    IndexedImage(int32_t w, int32_t h, int entries)
        : width(w),
          height(h),
          indices(static_cast<size_t>(w) * static_cast<size_t>(h), 0),
          palette(static_cast<size_t>(entries) * 3, 0) {}
    int entries() const { return static_cast<int>(palette.size() / 3); }
};

// One byte per pixel (pixels.size() == width * height): height maps, light maps, masks.
struct GreyImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    GreyImage() = default;
    GreyImage(int32_t w, int32_t h)
        : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}
};
