// The window driver's row conversion, AVX2, SSE2 and one-pixel loops alike, against the two
// layouts: pixmap bytes R, G, B, A in memory order become bitmap bytes B, G, R and the
// bitmap's own byte 3. Rows carry every value 0-255 in every byte, at every tail length and
// misalignment, with guard pixels around the row that must stay untouched.
#include "display/dib_convert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::array<uint8_t, 4>;

uint32_t from_bytes(const Bytes& b) {
    uint32_t v = 0;
    std::memcpy(&v, b.data(), 4);
    return v;
}
Bytes to_bytes(uint32_t v) {
    Bytes b{};
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Pixel i of a source row: bytes i, 255 - i, 97 i + 31, 53 i + 200 (each mod 256), so any
// 256 consecutive pixels hold all 256 values in each byte, each byte a different order.
uint32_t source_pixel(int32_t i) {
    return from_bytes({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                       static_cast<uint8_t>(97 * i + 31), static_cast<uint8_t>(53 * i + 200)});
}
// Bitmap pixel j before the conversion: byte 3 runs through all 256 values (151 is odd),
// bytes 0-2 are filler the conversion overwrites.
uint32_t old_pixel(int32_t j) {
    return from_bytes({static_cast<uint8_t>(3 * j + 1), static_cast<uint8_t>(j >> 3),
                       static_cast<uint8_t>(~j), static_cast<uint8_t>(151 * j + 7)});
}

// The bitmap pixel the layouts give for a pixmap pixel over a bitmap pixel.
uint32_t expected_pixel(uint32_t pixmap_pixel, uint32_t bitmap_pixel) {
    const Bytes p = to_bytes(pixmap_pixel), b = to_bytes(bitmap_pixel);
    return from_bytes({p[2], p[1], p[0], b[3]});
}

using RowFn = void (*)(uint32_t*, const uint32_t*, int32_t);
struct Converter {
    const char* name;
    RowFn fn;
    int32_t copies;  // bitmap pixels per source pixel
    bool avx2;       // runs only where the processor has AVX2
};
const Converter kConverters[] = {
    {"dib_row", display_detail::dib_row, 1, false},
    {"dib_row_sse2", display_detail::dib_row_sse2, 1, false},
    {"dib_row_avx2", display_detail::dib_row_avx2, 1, true},
    {"dib_row_scalar", display_detail::dib_row_scalar, 1, false},
    {"dib_row_doubled", display_detail::dib_row_doubled, 2, false},
    {"dib_row_doubled_sse2", display_detail::dib_row_doubled_sse2, 2, false},
    {"dib_row_doubled_avx2", display_detail::dib_row_doubled_avx2, 2, true},
    {"dib_row_doubled_scalar", display_detail::dib_row_doubled_scalar, 2, false},
};

bool runs_here(const Converter& c) {
    return !c.avx2 || display_detail::dib_avx2_available();
}

// Widths: empty, every tail 1-7 past whole groups of four and of eight, all 256 values with
// each tail, and the show's 320.
const int32_t kWidths[] = {0,  1,  2,  3,   4,   5,   6,   7,   8,   9,   11, 13,
                           15, 16, 17, 255, 256, 257, 258, 259, 260, 263, 320};
constexpr int32_t kGuard = 9;  // bitmap pixels on each side of the row that must not change

TEST(DibConvert, EveryByteValueWidthAndAlignmentFollowsTheLayouts) {
    for (const Converter& c : kConverters) {
        if (!runs_here(c)) continue;
        for (const int32_t n : kWidths) {
            for (int32_t shift = 0; shift < 4; ++shift) {  // source and bitmap misaligned apart
                SCOPED_TRACE(::testing::Message()
                             << c.name << " width " << n << " shift " << shift);
                std::vector<uint32_t> in(static_cast<size_t>(n + shift));
                for (int32_t i = 0; i < n; ++i) {
                    in[static_cast<size_t>(shift + i)] = source_pixel(i);
                }
                const int32_t span = n * c.copies;
                std::vector<uint32_t> bitmap(static_cast<size_t>(span + 2 * kGuard + 3));
                for (size_t j = 0; j < bitmap.size(); ++j) {
                    bitmap[j] = old_pixel(static_cast<int32_t>(j));
                }
                const std::vector<uint32_t> before = bitmap;
                const int32_t start = kGuard + (3 - shift);
                c.fn(bitmap.data() + start, in.data() + shift, n);
                for (int32_t j = 0; j < static_cast<int32_t>(bitmap.size()); ++j) {
                    const auto at = static_cast<size_t>(j);
                    uint32_t want = before[at];
                    if (j >= start && j < start + span) {
                        want = expected_pixel(source_pixel((j - start) / c.copies), before[at]);
                    }
                    ASSERT_EQ(bitmap[at], want) << "bitmap pixel " << j - start;
                }
            }
        }
    }
}

// A worked example, written out byte by byte: pixmap bytes 11 22 33 44 over bitmap bytes
// 55 66 77 88 give 33 22 11 88.
TEST(DibConvert, WorkedExample) {
    const uint32_t in[5] = {0x44332211u, 0x44332211u, 0x44332211u, 0x44332211u, 0x44332211u};
    for (const Converter& c : kConverters) {
        if (!runs_here(c)) continue;
        SCOPED_TRACE(c.name);
        uint32_t out[10];
        for (uint32_t& o : out) o = 0x88776655u;
        c.fn(out, in, 5);
        for (int32_t j = 0; j < 5 * c.copies; ++j) EXPECT_EQ(out[j], 0x88112233u) << j;
    }
}

}  // namespace
