// Helpers of the image tests: files in a private temporary folder read through the host
// device, and pixmap contents as plain vectors.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/raster.h"
#include "image/image.h"
#include "tests/support/files.h"
#include "vfs/vfs.h"

using twk_test::Bytes;
using twk_test::TempDir;

// Every test reads host files, with the GIF reader's diagnostic lines off unless a test
// checks them.
class ImageTest : public testing::Test {
  protected:
    void SetUp() override {
        vfs_set_current(&vfs_stdio_device, 0);
        gif_set_diagnostics(0);
        live_before_ = mem_live_blocks();
    }
    void TearDown() override { gif_set_diagnostics(1); }
    // Tracked blocks now alive that were not at SetUp (a leak or an unclosed file).
    int leaked() const {
        return static_cast<int>(mem_live_blocks()) - static_cast<int>(live_before_);
    }
    TempDir dir_;

  private:
    uint32_t live_before_ = 0;
};

// A pixmap as a vector of its pixels (row-major); null gives an empty vector.
inline std::vector<uint32_t> pixels_of(const Pixmap* p) {
    if (p == nullptr) return {};
    return std::vector<uint32_t>(p->pixels, p->pixels + static_cast<size_t>(p->width) * p->height);
}

// The pixels a reader is expected to return for an RGBA image, with byte 3 forced to a.
inline std::vector<uint32_t> expected_rgb(const RgbaImage& image, uint32_t alpha) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        out.push_back(image.pixels[i] | (uint32_t{image.pixels[i + 1]} << 8) |
                      (uint32_t{image.pixels[i + 2]} << 16) | (alpha << 24));
    }
    return out;
}

// A deterministic picture with smooth areas, sharp edges and noise (runs and literals).
inline RgbaImage test_picture(int32_t w, int32_t h, uint32_t seed = 1) {
    RgbaImage image(w, h);
    uint32_t state = seed;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const uint8_t noise = static_cast<uint8_t>(state >> 24);
            const bool band = ((x / 7 + y / 5) & 3) == 0;
            image.set(x, y, static_cast<uint8_t>(x * 255 / std::max(1, w - 1)),
                      band ? 0xC0 : static_cast<uint8_t>(y * 4),
                      (x + y) % 11 == 0 ? noise : static_cast<uint8_t>(0xFF - x),
                      static_cast<uint8_t>(noise | 1));
        }
    }
    return image;
}

// The pixels of an RGBA image as they are, byte 3 included.
inline std::vector<uint32_t> expected_rgba(const RgbaImage& image) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        out.push_back(image.pixels[i] | (uint32_t{image.pixels[i + 1]} << 8) |
                      (uint32_t{image.pixels[i + 2]} << 16) |
                      (uint32_t{image.pixels[i + 3]} << 24));
    }
    return out;
}

// An indexed picture using entries colours.
inline IndexedImage test_indexed(int32_t w, int32_t h, int entries, uint32_t seed = 1) {
    IndexedImage image(w, h, entries);
    for (int i = 0; i < entries; ++i) {
        image.palette[3 * i] = static_cast<uint8_t>(i * 37);
        image.palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        image.palette[3 * i + 2] = static_cast<uint8_t>(i * 11 + 5);
    }
    uint32_t state = seed;
    for (size_t i = 0; i < image.indices.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const size_t x = i % static_cast<size_t>(w);
        // Long runs on the left, noise on the right.
        image.indices[i] = static_cast<uint8_t>(
            (x < static_cast<size_t>(w) / 2 ? (i / static_cast<size_t>(w)) / 3 : state >> 24) %
            static_cast<uint32_t>(entries));
    }
    return image;
}

// Pixels of an indexed image through its palette, byte 3 = a.
inline std::vector<uint32_t> expected_indexed(const IndexedImage& image, uint32_t alpha) {
    std::vector<uint32_t> out;
    for (uint8_t v : image.indices) {
        const size_t at = static_cast<size_t>(v) * 3;
        out.push_back(image.palette[at] | (uint32_t{image.palette[at + 1]} << 8) |
                      (uint32_t{image.palette[at + 2]} << 16) | (alpha << 24));
    }
    return out;
}

// Little-endian 16-bit store into a byte vector.
inline void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
