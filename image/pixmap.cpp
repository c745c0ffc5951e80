// pixmap: the Pixmap record (creation, release, single pixels, fill, the clipped copy and
// alpha blend) and the module's error text. Fades and text live in fade.cpp and text.cpp;
// converting pixmaps for a screen is the display drivers' business.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/image.h"
#include "vfs/vfs.h"

namespace {

struct PixmapState {
    int error = 0;                 // last error code, 0 = none; reset when its text is read
    uint32_t rejected_writes = 0;  // pixmap_put outside the rectangle (never reset)
    uint32_t rejected_reads = 0;   // pixmap_get outside the rectangle (never reset)
};
PixmapState g_pixmap;

constexpr uint32_t kOpaqueBlack = 0xFF000000u;  // red, green, blue 0, byte 3 255
constexpr int32_t kFarDepth = 0x7FFFFFFF;

// n words of value. A value of four equal bytes is a byte fill; other values use the
// processor's string store where there is one (as fast as memset on current x86), else
// a plain loop.
void fill_words(void* dst, size_t n, uint32_t value) {
    if ((value & 0xFF) * 0x01010101u == value) {
        std::memset(dst, static_cast<int>(value & 0xFF), n * 4);
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("rep stosl" : "+D"(dst), "+c"(n) : "a"(value) : "memory");
#else
    std::fill_n(static_cast<uint32_t*>(dst), n, value);
#endif
}

// One row of the blend: d = (a * s + (255 - a) * d) / 255 per colour byte, a = source
// byte 3, truncated; destination byte 3 stays. Four pixels at a time where SSE2 exists:
// every sum is at most 65025, so 16-bit lanes hold it, and for such x the division is
// exactly (x + 1 + (x >> 8)) >> 8.
void blend_row(uint32_t* d, const uint32_t* s, int32_t n) {
    int32_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    auto mix = [&](__m128i sw, __m128i dw) {
        // Lanes 3 and 7 hold the two pixels' alpha; spread each over its pixel's lanes.
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sw, 0xFF), 0xFF);
        const __m128i x =
            _mm_add_epi16(_mm_mullo_epi16(sw, a), _mm_mullo_epi16(dw, _mm_sub_epi16(c255, a)));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    };
    for (; j + 4 <= n; j += 4) {
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j));
        const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j));
        const __m128i lo = mix(_mm_unpacklo_epi8(sp, zero), _mm_unpacklo_epi8(dp, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(sp, zero), _mm_unpackhi_epi8(dp, zero));
        const __m128i out =
            _mm_or_si128(_mm_andnot_si128(keep, _mm_packus_epi16(lo, hi)), _mm_and_si128(dp, keep));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), out);
    }
#endif
    for (; j < n; ++j) {
        const uint32_t sp = s[j];
        const uint32_t dp = d[j];
        const uint32_t a = sp >> 24;
        const uint32_t na = 255u - a;
        const uint32_t r = (a * (sp & 0xFF) + na * (dp & 0xFF)) / 255u;
        const uint32_t g = (a * ((sp >> 8) & 0xFF) + na * ((dp >> 8) & 0xFF)) / 255u;
        const uint32_t b = (a * ((sp >> 16) & 0xFF) + na * ((dp >> 16) & 0xFF)) / 255u;
        d[j] = (dp & 0xFF000000u) | r | (g << 8) | (b << 16);
    }
}

}  // namespace

Pixmap* pixmap_create(int32_t width, int32_t height, uint32_t flags) {
    // Every buffer size is a 32-bit byte count for mem_alloc: width * height * 4 must fit.
    if (width <= 0 || height <= 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u > 0xFFFFFFFFull) {
        g_pixmap.error = 1;
        return nullptr;
    }
    const uint32_t count = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);

    // Allocation order: record, pixels, depths, row table; a failure releases the rest.
    auto* pixmap = static_cast<Pixmap*>(mem_alloc(sizeof(Pixmap)));
    if (pixmap == nullptr) {
        g_pixmap.error = 1;
        return nullptr;
    }
    pixmap->pixels = static_cast<uint32_t*>(mem_alloc(count * 4u));
    if ((flags & PIXMAP_DEPTH) != 0 && pixmap->pixels != nullptr) {
        pixmap->depth = static_cast<int32_t*>(mem_alloc(count * 4u));
    }
    if (pixmap->pixels != nullptr && ((flags & PIXMAP_DEPTH) == 0 || pixmap->depth != nullptr)) {
        pixmap->rows = static_cast<int32_t*>(mem_alloc(static_cast<uint32_t>(height) * 4u));
    }
    if (pixmap->rows == nullptr) {
        mem_free(pixmap->depth);
        mem_free(pixmap->pixels);
        mem_free(pixmap);
        g_pixmap.error = 1;
        return nullptr;
    }

    for (int32_t y = 0; y < height; ++y) pixmap->rows[y] = y * width;
    if ((flags & PIXMAP_CLEAR) != 0) {
        fill_words(pixmap->pixels, count, kOpaqueBlack);
        if (pixmap->depth != nullptr) fill_words(pixmap->depth, count, kFarDepth);
    }
    pixmap->width = width;
    pixmap->height = height;
    pixmap->flags = flags;
    pixmap->user = 0;
    return pixmap;
}

void pixmap_free(Pixmap* pixmap) {
    if (pixmap == nullptr) return;
    mem_free(pixmap->rows);
    mem_free(pixmap->depth);
    mem_free(pixmap->pixels);
    mem_free(pixmap);
}

void pixmap_put(Pixmap* pixmap, int32_t x, int32_t y, uint32_t value) {
    if (x < 0 || y < 0 || x >= pixmap->width || y >= pixmap->height) {
        ++g_pixmap.rejected_writes;
        return;
    }
    pixmap->pixels[pixmap->rows[y] + x] = value;
}

uint32_t pixmap_get(const Pixmap* pixmap, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= pixmap->width || y >= pixmap->height) {
        ++g_pixmap.rejected_reads;
        return 0;
    }
    return pixmap->pixels[pixmap->rows[y] + x];
}

void pixmap_fill(Pixmap* pixmap, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t value) {
    if (w <= 0 || h <= 0) return;
    // 64-bit ends: x + w may pass INT32_MAX.
    const int32_t x0 = std::max(x, 0);
    const int32_t y0 = std::max(y, 0);
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + w, pixmap->width));
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + h, pixmap->height));
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return;
    const int32_t n = x1 - x0;
    const bool depths = (pixmap->flags & PIXMAP_DEPTH) != 0 && pixmap->depth != nullptr;
    if (x0 == 0 && n == pixmap->width) {
        // Whole rows are contiguous: one run over the block.
        const int32_t start = pixmap->rows[y0];
        const int32_t count = n * (y1 - y0);
        fill_words(pixmap->pixels + start, static_cast<size_t>(count), value);
        if (depths) fill_words(pixmap->depth + start, static_cast<size_t>(count), kFarDepth);
        return;
    }
    for (int32_t row = y0; row < y1; ++row) {
        const int32_t start = pixmap->rows[row] + x0;
        fill_words(pixmap->pixels + start, static_cast<size_t>(n), value);
        if (depths) fill_words(pixmap->depth + start, static_cast<size_t>(n), kFarDepth);
    }
}

void pixmap_blit(Pixmap* dst, int32_t dx, int32_t dy, const Pixmap* src, int32_t sx, int32_t sy,
                 int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    // Clip against the source, then the destination. Coordinates are held in 64 bits so
    // that no sum of caller values can wrap; the results are within both rectangles.
    int64_t sx0 = sx, sy0 = sy, dx0 = dx, dy0 = dy;
    int64_t sx1 = sx0 + w, sy1 = sy0 + h;
    if (sx0 < 0) {
        dx0 -= sx0;
        sx0 = 0;
    }
    if (sy0 < 0) {
        dy0 -= sy0;
        sy0 = 0;
    }
    sx1 = std::min<int64_t>(sx1, src->width);
    sy1 = std::min<int64_t>(sy1, src->height);
    if (sx1 - sx0 <= 0 || sy1 - sy0 <= 0) return;

    int64_t dx1 = dx0 + (sx1 - sx0);
    int64_t dy1 = dy0 + (sy1 - sy0);
    if (dx0 < 0) {
        sx0 -= dx0;
        dx0 = 0;
    }
    if (dy0 < 0) {
        sy0 -= dy0;
        dy0 = 0;
    }
    if (dx1 > dst->width) {
        sx1 -= dx1 - dst->width;
        dx1 = dst->width;
    }
    if (dy1 > dst->height) {
        sy1 -= dy1 - dst->height;
        dy1 = dst->height;
    }
    const int64_t n = sx1 - sx0;
    const int64_t m = sy1 - sy0;
    if (n <= 0 || m <= 0 || dx1 - dx0 <= 0 || dy1 - dy0 <= 0) return;

    const int32_t cols = static_cast<int32_t>(n);
    const int32_t rows = static_cast<int32_t>(m);
    const int32_t srow = static_cast<int32_t>(sy0);
    const int32_t drow = static_cast<int32_t>(dy0);
    const int32_t scol = static_cast<int32_t>(sx0);
    const int32_t dcol = static_cast<int32_t>(dx0);

    if ((src->flags & PIXMAP_ALPHA) == 0) {
        // Opaque: whole rows as overlap-tolerant block moves (src and dst may be one pixmap).
        if (cols == src->width && cols == dst->width) {
            std::memmove(dst->pixels + dst->rows[drow], src->pixels + src->rows[srow],
                         static_cast<size_t>(cols) * static_cast<size_t>(rows) * 4u);
            return;
        }
        // Rows of one pixmap moved downwards must go bottom-up so no source row is
        // overwritten before it is read.
        const bool bottom_up = src->pixels == dst->pixels && drow > srow;
        for (int32_t k = 0; k < rows; ++k) {
            const int32_t i = bottom_up ? rows - 1 - k : k;
            std::memmove(dst->pixels + dst->rows[drow + i] + dcol,
                         src->pixels + src->rows[srow + i] + scol, static_cast<size_t>(cols) * 4u);
        }
        return;
    }

    // Blend by source byte 3 (blend_row).
    const bool bottom_up = src->pixels == dst->pixels && drow > srow;
    for (int32_t k = 0; k < rows; ++k) {
        const int32_t i = bottom_up ? rows - 1 - k : k;
        blend_row(dst->pixels + dst->rows[drow + i] + dcol,
                  src->pixels + src->rows[srow + i] + scol, cols);
    }
}

const char* pixmap_error_text() {
    const int code = g_pixmap.error;
    g_pixmap.error = 0;
    switch (code) {
        case 0:
            return "No error, so far...";
        case 1:
            return "No memory available";
        case 2:
            return "Bad matching pixmaps";
        case 4:
            return "No such file";
        case 5:
            return "Invalid PIXMAP file";
        default:
            return "Ambiguous error...";
    }
}

Pixmap* pixmap_as_texture(Pixmap* pixmap) {
    return pixmap;
}

uint32_t pixmap_rejected_writes() {
    return g_pixmap.rejected_writes;
}
uint32_t pixmap_rejected_reads() {
    return g_pixmap.rejected_reads;
}
