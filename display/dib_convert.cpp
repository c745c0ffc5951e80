// The window driver's row conversion (see dib_convert.h): bytes 0 and 2 of every pixel swap
// places, byte 1 stays, byte 3 comes from the bitmap pixel being overwritten. Knows nothing
// of clipping or of where the rows lie in the bitmap.
#include "display/dib_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 loops are compiled into functions of their own (a target attribute) and chosen
// at run time, so the program still runs on a processor without AVX2.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TWK_DIB_AVX2 1
#include <immintrin.h>
#define TWK_AVX2 __attribute__((target("avx2")))
#else
#define TWK_DIB_AVX2 0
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

#if TWK_DIB_AVX2
// to_dib on eight pixels' bytes 0 to 2 with one byte shuffle: in every 32-bit lane bytes
// 2, 1, 0 go to places 0, 1, 2 and place 3 gets 0 (a shuffle index with its top bit set).
TWK_AVX2 inline __m256i swap_red_blue8(__m256i v) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,
                                           2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    return _mm256_shuffle_epi8(v, order);
}

TWK_AVX2 inline __m256i load8(const uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
TWK_AVX2 inline void store8(uint32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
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

void dib_row_sse2(uint32_t* out, const uint32_t* in, int32_t n) {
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

void dib_row_doubled_sse2(uint32_t* out, const uint32_t* in, int32_t n) {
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

bool dib_avx2_available() {
#if TWK_DIB_AVX2
    static const bool supported = __builtin_cpu_supports("avx2") != 0;
    return supported;
#else
    return false;
#endif
}

#if TWK_DIB_AVX2
TWK_AVX2 void dib_row_avx2(uint32_t* out, const uint32_t* in, int32_t n) {
    int32_t x = 0;
    const __m256i byte3 = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    for (; x + 8 <= n; x += 8) {
        const __m256i kept = _mm256_and_si256(load8(out + x), byte3);
        store8(out + x, _mm256_or_si256(swap_red_blue8(load8(in + x)), kept));
    }
    dib_row_scalar(out + x, in + x, n - x);
}

TWK_AVX2 void dib_row_doubled_avx2(uint32_t* out, const uint32_t* in, int32_t n) {
    int32_t x = 0;
    // Eight source pixels p0..p7 make sixteen bitmap pixels p0 p0 .. p7 p7: each pixel is
    // doubled within its 128-bit half (p0 p0 p1 p1 | p4 p4 p5 p5 and p2 p2 p3 p3 | p6 p6
    // p7 p7), then the halves are put back in order.
    const __m256i byte3 = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    for (; x + 8 <= n; x += 8) {
        const __m256i c = swap_red_blue8(load8(in + x));
        const __m256i lo = _mm256_unpacklo_epi32(c, c), hi = _mm256_unpackhi_epi32(c, c);
        uint32_t* o = out + 2 * x;
        const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20);
        const __m256i second = _mm256_permute2x128_si256(lo, hi, 0x31);
        store8(o, _mm256_or_si256(first, _mm256_and_si256(load8(o), byte3)));
        store8(o + 8, _mm256_or_si256(second, _mm256_and_si256(load8(o + 8), byte3)));
    }
    dib_row_doubled_scalar(out + 2 * x, in + x, n - x);
}
#else
void dib_row_avx2(uint32_t* out, const uint32_t* in, int32_t n) {
    dib_row_sse2(out, in, n);
}
void dib_row_doubled_avx2(uint32_t* out, const uint32_t* in, int32_t n) {
    dib_row_doubled_sse2(out, in, n);
}
#endif

void dib_row(uint32_t* out, const uint32_t* in, int32_t n) {
    if (dib_avx2_available()) {
        dib_row_avx2(out, in, n);
    } else {
        dib_row_sse2(out, in, n);
    }
}

void dib_row_doubled(uint32_t* out, const uint32_t* in, int32_t n) {
    if (dib_avx2_available()) {
        dib_row_doubled_avx2(out, in, n);
    } else {
        dib_row_doubled_sse2(out, in, n);
    }
}

}  // namespace display_detail
