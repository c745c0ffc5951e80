// fade: mixing pixels toward a constant colour by a factor t, through a 256-entry table
// built once per t. Owns the table; knows nothing of how t moves over time.
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/image.h"

namespace {

struct FadeState {
    uint8_t table[256] = {};  // table[i] = round(i * (1 - t)), for the factor below
    float factor = -1.0f;     // the (1 - t) the table was built for; -1 = never built
    uint32_t builds = 0;      // diagnostic: number of table builds
    // The table with each colour term added, pre-shifted to its byte:
    // channel[k][v] = ((table[v] + add k) & 0xFF) << 8k, valid for the factor and terms
    // below (derived from the table, rebuilt when it or the colour changes).
    uint32_t channel[3][256] = {};
    float channel_factor = -1.0f;
    uint32_t adds[3] = {~0u, ~0u, ~0u};
    // A 16-bit multiplier m with table[v] == (v * m + 32768) >> 16 for every v, so that the
    // lookup can be computed four pixels at a time; -1 when no m reproduces the table
    // exactly (about 1 t in 100; then the lookup tables are used).
    int32_t multiplier = -1;
};
FadeState g_fade;

// Double to int, truncated toward zero; non-finite or out-of-range values (a caller's
// t of NaN or infinity) give 0 instead of undefined behaviour.
int truncate_to_int(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<int>(v);
}

// (v * m + 32768) >> 16 is v * m / 65536 rounded half up; a few m around c * 65536 are
// tried and one is kept only if it gives every entry of the table exactly.
int32_t find_multiplier(const uint8_t* table, float c) {
    if (!(c >= 0.0f && c <= 1.0f)) return -1;
    const long base = std::lround(static_cast<double>(c) * 65536.0);
    for (long m = base - 2; m <= base + 2; ++m) {
        if (m < 0 || m > 65535) continue;
        bool exact = true;
        for (long v = 0; v < 256 && exact; ++v) exact = ((v * m + 32768) >> 16) == table[v];
        if (exact) return static_cast<int32_t>(m);
    }
    return -1;
}

void build_table(float c) {
    for (int i = 0; i < 256; ++i) {
        g_fade.table[i] = static_cast<uint8_t>(
            truncate_to_int(static_cast<double>(i) * (1.0 / 255.0) * c * 255.0 + 0.5));
    }
    g_fade.factor = c;
    g_fade.multiplier = find_multiplier(g_fade.table, c);
    ++g_fade.builds;
}

#if defined(__SSE2__)
// Eight 16-bit lanes v (0-255): ((v * m + 32768) >> 16) + add, modulo 256. The 32-bit
// product is split: high half plus the carry of adding 32768 to the low half (its top bit).
inline __m128i scale(__m128i v, __m128i mul, __m128i add, __m128i low) {
    const __m128i high = _mm_mulhi_epu16(v, mul);
    const __m128i carry = _mm_srli_epi16(_mm_mullo_epi16(v, mul), 15);
    return _mm_and_si128(_mm_add_epi16(_mm_add_epi16(high, carry), add), low);
}

// Pixels [0, n) of the span, four at a time from the end; returns how many leading pixels
// are left for the caller (0 to 3), to be done after these, still last to first.
int32_t fade_blocks(uint32_t* dst, const uint32_t* src, int32_t n, int32_t m, uint32_t add0,
                    uint32_t add1, uint32_t add2) {
    const __m128i mul = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(m)));
    const __m128i add = _mm_setr_epi16(static_cast<int16_t>(add0), static_cast<int16_t>(add1),
                                       static_cast<int16_t>(add2), 0, static_cast<int16_t>(add0),
                                       static_cast<int16_t>(add1), static_cast<int16_t>(add2), 0);
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    int32_t i = n;
    while (i >= 4) {
        i -= 4;
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i lo = scale(_mm_unpacklo_epi8(s, zero), mul, add, low);
        const __m128i hi = scale(_mm_unpackhi_epi8(s, zero), mul, add, low);
        const __m128i out =
            _mm_or_si128(_mm_andnot_si128(keep, _mm_packus_epi16(lo, hi)), _mm_and_si128(d, keep));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    return i;
}
#endif

}  // namespace

void fade_span(uint32_t* dst, const uint32_t* src, uint32_t colour, float t, int32_t n) {
    const float c = 1.0f - t;
    if (c != g_fade.factor) build_table(c);
    // The colour's share, truncated: for 0 <= t <= 1, table[v] + add <= 255.
    const uint32_t add0 = static_cast<uint32_t>(truncate_to_int((colour & 0xFF) * t));
    const uint32_t add1 = static_cast<uint32_t>(truncate_to_int(((colour >> 8) & 0xFF) * t));
    const uint32_t add2 = static_cast<uint32_t>(truncate_to_int(((colour >> 16) & 0xFF) * t));
    if (g_fade.channel_factor != g_fade.factor || g_fade.adds[0] != add0 ||
        g_fade.adds[1] != add1 || g_fade.adds[2] != add2) {
        const uint32_t adds[3] = {add0, add1, add2};
        for (int k = 0; k < 3; ++k) {
            for (int v = 0; v < 256; ++v) {
                g_fade.channel[k][v] = ((g_fade.table[v] + adds[k]) & 0xFF) << (8 * k);
            }
            g_fade.adds[k] = adds[k];
        }
        g_fade.channel_factor = g_fade.factor;
    }
#if defined(__SSE2__)
    // Pixel by pixel, from the last, a destination one to three pixels before the source
    // overwrites source pixels that a later (lower) pixel still reads; a block of four reads
    // its source before writing, so it would see them unchanged. Such a span takes the
    // one-pixel loop. Any other overlap reads every source pixel before it is overwritten
    // either way.
    const uintptr_t from = reinterpret_cast<uintptr_t>(src), to = reinterpret_cast<uintptr_t>(dst);
    const bool chained = from > to && from - to < 4 * sizeof(uint32_t);
    if (g_fade.multiplier >= 0 && !chained) {
        n = fade_blocks(dst, src, n, g_fade.multiplier, add0, add1, add2);
    }
#endif
    const uint32_t* r = g_fade.channel[0];
    const uint32_t* g = g_fade.channel[1];
    const uint32_t* b = g_fade.channel[2];
    // Last pixel first: byte k = (table[source byte k] + add k) modulo 256; byte 3 of dst
    // stays.
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint32_t s = src[i];
        dst[i] = (dst[i] & 0xFF000000u) | r[s & 0xFF] | g[(s >> 8) & 0xFF] | b[(s >> 16) & 0xFF];
    }
}

void fade_blit(Pixmap* dst, int32_t dx, int32_t dy, const Pixmap* src, int32_t sx, int32_t sy,
               uint32_t colour, float t, int32_t w, int32_t h) {
    // Trim in place, destination first, then source; 64-bit so no sum wraps.
    int64_t x = dx, y = dy, u = sx, v = sy, cw = w, ch = h;
    if (x < 0) {
        cw += x;
        u -= x;
        x = 0;
    }
    if (u < 0) {
        cw += u;
        x -= u;
        u = 0;
    }
    if (y < 0) {
        ch += y;
        v -= y;
        y = 0;
    }
    if (v < 0) {
        ch += v;
        y -= v;
        v = 0;
    }
    if (x + cw > dst->width) cw = dst->width - x;
    if (y + ch > dst->height) ch = dst->height - y;
    if (u + cw > src->width) cw = src->width - u;
    if (v + ch > src->height) ch = src->height - v;
    if (cw <= 0 || ch <= 0) return;
    for (int64_t i = 0; i < ch; ++i) {
        fade_span(dst->pixels + dst->rows[y + i] + x, src->pixels + src->rows[v + i] + u, colour, t,
                  static_cast<int32_t>(cw));
    }
}

uint32_t fade_table_builds() {
    return g_fade.builds;
}
