// fx_blur: the two in-place radial blurs that smear a picture away from a centre point.
// One pass, no temporary picture: pixels are visited outward from the centre, so the
// sample taken toward the centre has already been blurred and each output feeds the next.
// Owns no state beyond the shared weight table it reads.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "parts/fx.h"
#include "parts/parts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Longest side a blur accepts; the per-call row and column sample maps live on the stack.
constexpr int kMaxSide = 2048;

// trunc(v) limited to 0..hi. Out-of-frame samples (a centre outside the picture, or an
// s outside 0..1) land on the nearest edge pixel; NaN lands on 0.
int clamp_trunc(float v, int hi) {
    if (!(v >= 0.0f)) return 0;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}

// trunc(v) limited to -1..side: enough to split the visiting ranges, whatever the centre.
int centre_index(float v, int side) {
    if (v <= -1.0f) return -1;
    if (v >= static_cast<float>(side)) return side;
    return static_cast<int>(v);
}

// Shared driver: checks the pixmaps, builds the sample maps (row r(y), column k(x), both
// clamped to the frame) and visits the pixels in outward order, calling
// mix(A, B) -> pixel with A the dst pixel at the sample and B the src pixel. mix4 does the
// same for four pixels side by side (with SSE2).
template <typename Mix, typename Mix4>
void blur_pass(Pixmap* dst, const Pixmap* src, float cx, float cy, float s, Mix mix,
               [[maybe_unused]] Mix4 mix4) {
    if (!dst || !src || !dst->pixels || !src->pixels) return;
    const int w = dst->width, h = dst->height;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return;
    if (src->width != w || src->height != h) return;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(s)) return;

    int32_t col[kMaxSide];
    int32_t row[kMaxSide];
    for (int x = 0; x < w; ++x) col[x] = clamp_trunc(x + s * (cx - x), w - 1);
    for (int y = 0; y < h; ++y) row[y] = clamp_trunc(y + s * (cy - y), h - 1) * w;

#if defined(__SSE2__)
    // Every column samples its own column (s = 0, say): then in a row that samples itself
    // each pixel mixes its own value (not written yet), and a row that samples another
    // row reads pixels its own pass does not change, so every row is mixed four pixels at
    // a time straight from memory, whatever the order within the row.
    bool own_columns = true;
    for (int x = 0; x < w; ++x) own_columns = own_columns && col[x] == x;
#endif
    const int xc = centre_index(cx, w), yc = centre_index(cy, h);
    // Rows yc..0 then yc+1..h-1; within a row, columns xc..0 then xc+1..w-1. A centre
    // outside the picture leaves one of each pair of ranges empty.
    const int first_x = xc < w ? xc : w - 1, first_y = yc < h ? yc : h - 1;
    const int second_x = xc + 1 > 0 ? xc + 1 : 0, second_y = yc + 1 > 0 ? yc + 1 : 0;
    uint32_t* out = dst->pixels;
    const uint32_t* in = src->pixels;
    auto do_row = [&](int y) {
        uint32_t* line = out + static_cast<ptrdiff_t>(y) * w;
        const uint32_t* src_line = in + static_cast<ptrdiff_t>(y) * w;
        const uint32_t* sample_row = out + row[y];
        int x = first_x;
        int x2 = second_x;
#if defined(__SSE2__)
        if (own_columns) {  // see own_columns
            int x0 = 0;
            for (; x0 + 4 <= w; x0 += 4) {
                const __m128i a =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(sample_row + x0));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_line + x0));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x0), mix4(a, b));
            }
            for (; x0 < w; ++x0) line[x0] = mix(sample_row[x0], src_line[x0]);
            return;
        }
        // Four pixels can be mixed at once when none of them samples a pixel that an
        // earlier one of the four writes: always in a row that samples another row (one
        // nearer the centre, finished already); in a row that samples itself, when each
        // of the four samples its own pixel (not written yet) or one written before the
        // four. Any other four are mixed one by one, in the visiting order (one check per
        // four pixels: a row half where every pixel feeds the next pays little for it).
        const bool other_row = sample_row != line;
        auto four = [&](int x0) {
            const __m128i a = _mm_setr_epi32(static_cast<int32_t>(sample_row[col[x0]]),
                                             static_cast<int32_t>(sample_row[col[x0 + 1]]),
                                             static_cast<int32_t>(sample_row[col[x0 + 2]]),
                                             static_cast<int32_t>(sample_row[col[x0 + 3]]));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_line + x0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x0), mix4(a, b));
        };
        // Columns x0..x0+3 sample their own pixels or lie beyond the written limit (above
        // it going left, below it going right).
        auto free4 = [&](int x0, bool leftward) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + x0));
            const __m128i own = _mm_cmpeq_epi32(c, _mm_setr_epi32(x0, x0 + 1, x0 + 2, x0 + 3));
            const __m128i done = leftward ? _mm_cmpgt_epi32(c, _mm_set1_epi32(x0 + 3))
                                          : _mm_cmplt_epi32(c, _mm_set1_epi32(x0));
            return _mm_movemask_epi8(_mm_or_si128(own, done)) == 0xFFFF;
        };
        while (x >= 3) {
            if (other_row || free4(x - 3, true)) {
                four(x - 3);
                x -= 4;
            } else {
                for (int k = 0; k < 4; ++k, --x) line[x] = mix(sample_row[col[x]], src_line[x]);
            }
        }
        while (x2 + 4 <= w) {
            if (other_row || free4(x2, false)) {
                four(x2);
                x2 += 4;
            } else {
                for (int k = 0; k < 4; ++k, ++x2) {
                    line[x2] = mix(sample_row[col[x2]], src_line[x2]);
                }
            }
        }
#endif
        for (; x >= 0; --x) line[x] = mix(sample_row[col[x]], src_line[x]);
        for (; x2 < w; ++x2) line[x2] = mix(sample_row[col[x2]], src_line[x2]);
    };
    for (int y = first_y; y >= 0; --y) do_row(y);
    for (int y = second_y; y < h; ++y) do_row(y);
}

}  // namespace

void radial_blur(Pixmap* dst, const Pixmap* src, float cx, float cy, float s) {
    // Per byte (a + b) >> 1 = (a >> 1) + (b >> 1) + (a & b & 1), so the three colour
    // bytes are averaged in one word without carries between them.
    blur_pass(
        dst, src, cx, cy, s,
        [](uint32_t a, uint32_t b) {
            const uint32_t avg =
                ((a & 0xFEFEFEu) >> 1) + ((b & 0xFEFEFEu) >> 1) + (a & b & 0x010101u);
            return (a & 0xFF000000u) | avg;
        },
#if defined(__SSE2__)
        [](__m128i a, __m128i b) {
            const __m128i even = _mm_set1_epi32(0x00FEFEFE);
            const __m128i avg =
                _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(_mm_and_si128(a, even), 1),
                                            _mm_srli_epi32(_mm_and_si128(b, even), 1)),
                              _mm_and_si128(_mm_and_si128(a, b), _mm_set1_epi32(0x00010101)));
            return _mm_or_si128(_mm_and_si128(a, _mm_set1_epi32(static_cast<int32_t>(0xFF000000u))),
                                avg);
        }
#else
        0
#endif
    );
}

void radial_blur_weighted(Pixmap* dst, const Pixmap* src, float cx, float cy, int weight, float s) {
    // The table has rows 0..63: c is kept in 1..63 so that both c and 64 - c name a row.
    const int c = weight < 1 ? 1 : (weight > 63 ? 63 : weight);
    if (!weight_table(1)) weight_tables_build();
    const uint8_t* table = weight_table(1);
    if (!table) return;
    const uint8_t* pa = table + c * 256;         // P[c][A]
    const uint8_t* pb = table + (64 - c) * 256;  // P[64 - c][B]
    // P[c][a] + P[64 - c][b] <= (c * a + (64 - c) * b) / 64 <= 255: the byte sum cannot wrap.
    if (c == 32) {
        // Both rows are P[32][v] = v * 32 / 64 = v >> 1 (weight_tables_build): each colour
        // byte is (a >> 1) + (b >> 1), shifted in one word with the low bits cleared first.
        blur_pass(
            dst, src, cx, cy, s,
            [](uint32_t a, uint32_t b) {
                return (a & 0xFF000000u) | (((a & 0xFEFEFEu) >> 1) + ((b & 0xFEFEFEu) >> 1));
            },
#if defined(__SSE2__)
            [](__m128i a, __m128i b) {
                const __m128i even = _mm_set1_epi32(0x00FEFEFE);
                const __m128i sum = _mm_add_epi32(_mm_srli_epi32(_mm_and_si128(a, even), 1),
                                                  _mm_srli_epi32(_mm_and_si128(b, even), 1));
                return _mm_or_si128(
                    _mm_and_si128(a, _mm_set1_epi32(static_cast<int32_t>(0xFF000000u))), sum);
            }
#else
            0
#endif
        );
        return;
    }
    blur_pass(
        dst, src, cx, cy, s,
        [pa, pb](uint32_t a, uint32_t b) {
            const uint32_t r = pa[a & 255] + pb[b & 255];
            const uint32_t g = pa[(a >> 8) & 255] + pb[(b >> 8) & 255];
            const uint32_t bl = pa[(a >> 16) & 255] + pb[(b >> 16) & 255];
            return (a & 0xFF000000u) | (bl << 16) | (g << 8) | r;
        },
#if defined(__SSE2__)
        // The table's rows are P[w][v] = v * w / 64 (weight_tables_build): the products of
        // the bytes with c and 64 - c fit 16 bits, and the shift by 6 is the division.
        [c](__m128i a, __m128i b) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i ca = _mm_set1_epi16(static_cast<int16_t>(c));
            const __m128i cb = _mm_set1_epi16(static_cast<int16_t>(64 - c));
            auto half = [&](__m128i a16, __m128i b16) {
                return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(a16, ca), 6),
                                     _mm_srli_epi16(_mm_mullo_epi16(b16, cb), 6));
            };
            const __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            const __m128i top = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
            return _mm_or_si128(_mm_and_si128(a, top),
                                _mm_andnot_si128(top, _mm_packus_epi16(lo, hi)));
        }
#else
        0
#endif
    );
}
