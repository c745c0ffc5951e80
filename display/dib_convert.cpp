// The window driver's row conversion (see dib_convert.h): bytes 0 and 2 of every pixel swap
// places, byte 1 stays, byte 3 comes from the bitmap pixel being overwritten. Knows nothing
// of clipping or of where the rows lie in the bitmap.
#include "display/dib_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace display_detail {

namespace {

// Bitmap pixel from a pixmap pixel: bytes B, G, R from pixmap bytes 2, 1, 0; byte 3 keeps
// what the bitmap had.
inline uint32_t to_dib(uint32_t pixmap_pixel, uint32_t old) {
    return (old & 0xFF000000u) | ((pixmap_pixel & 0xFFu) << 16) | (pixmap_pixel & 0xFF00u) |
           ((pixmap_pixel >> 16) & 0xFFu);
}

#if defined(__SSE2__)
// to_dib on four pixels' bytes 0 to 2, byte 3 left 0: the same shifts and masks per 32-bit
// lane (no shuffle of bytes across lanes is needed, so SSE2 suffices).
inline __m128i swap_red_blue(__m128i v) {
    const __m128i byte0 = _mm_set1_epi32(0x000000FF);
    const __m128i byte1 = _mm_set1_epi32(0x0000FF00);
    const __m128i byte2 = _mm_set1_epi32(0x00FF0000);
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 16), byte2), _mm_and_si128(v, byte1)),
        _mm_and_si128(_mm_srli_epi32(v, 16), byte0));
}

inline __m128i load(const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
#endif

}  // namespace

void dib_row_scalar(uint32_t* out, const uint32_t* in, int32_t n) {
    for (int32_t x = 0; x < n; ++x) out[x] = to_dib(in[x], out[x]);
}

void dib_row_doubled_scalar(uint32_t* out, const uint32_t* in, int32_t n) {
    for (int32_t x = 0; x < n; ++x) {
        out[2 * x] = to_dib(in[x], out[2 * x]);
        out[2 * x + 1] = to_dib(in[x], out[2 * x + 1]);
    }
}

void dib_row(uint32_t* out, const uint32_t* in, int32_t n) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i byte3 = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    for (; x + 4 <= n; x += 4) {
        const __m128i kept = _mm_and_si128(load(out + x), byte3);
        store(out + x, _mm_or_si128(swap_red_blue(load(in + x)), kept));
    }
#endif
    dib_row_scalar(out + x, in + x, n - x);
}

void dib_row_doubled(uint32_t* out, const uint32_t* in, int32_t n) {
    int32_t x = 0;
#if defined(__SSE2__)
    // Four source pixels p0..p3 make eight bitmap pixels p0 p0 p1 p1 | p2 p2 p3 p3.
    const __m128i byte3 = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    for (; x + 4 <= n; x += 4) {
        const __m128i c = swap_red_blue(load(in + x));
        uint32_t* o = out + 2 * x;
        const __m128i kept_lo = _mm_and_si128(load(o), byte3);
        const __m128i kept_hi = _mm_and_si128(load(o + 4), byte3);
        store(o, _mm_or_si128(_mm_unpacklo_epi32(c, c), kept_lo));
        store(o + 4, _mm_or_si128(_mm_unpackhi_epi32(c, c), kept_hi));
    }
#endif
    dib_row_doubled_scalar(out + 2 * x, in + x, n - x);
}

}  // namespace display_detail
