// Additive scaled sprites (with and without depth test) and the lens flare that places a
// row of them along the line from its light through the screen centre. Sprites sample the
// picture nearest-neighbour in 16.16 fixed point and add bytes 0-2 with saturation.
#include <cmath>

#include "scene/mirror/internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 blitter is compiled into its own functions (a target attribute) and chosen at
// run time, so the program still runs on a processor without AVX2.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TWK_SPRITE_AVX2 1
#include <immintrin.h>
#define TWK_AVX2 __attribute__((target("avx2")))
#else
#define TWK_SPRITE_AVX2 0
#endif

namespace {

using mirror::trunc_i32;

// Per-byte saturating add of the low three bytes of s onto d; byte 3 of d is kept.
// The low 7 bits of each byte are added without carry between bytes, the top bits
// separately; a byte whose sum carried out is forced to 255.
inline uint32_t add_saturate(uint32_t d, uint32_t s) {
    s &= 0x00FFFFFFu;
    const uint32_t low = (d & 0x7F7F7F7Fu) + (s & 0x7F7F7F7Fu);
    const uint32_t top = (d ^ s) & 0x80808080u;
    const uint32_t carry = ((d & s) | (top & low)) & 0x80808080u;
    return (low ^ top) | ((carry >> 7) * 0xFFu);
}

// The clipped rectangle of a sprite and its source walk.
struct SpriteWalk {
    int32_t left, right, top, bottom;  // target pixels [left, right) x [top, bottom)
    int64_t sx0;                       // first source column
    int32_t sy0;                       // first source row
    int64_t step;                      // horizontal source step, 16.16
    float vstep;                       // vertical source step, 16.16 as a float
};

// Geometry shared by both blitters; false when nothing is drawn.
bool sprite_walk(const ImageMap* target, const ImageMap* picture, float cx, float cy, float divisor,
                 SpriteWalk& walk) {
    if (!target || !picture || !target->pixels || !picture->pixels) return false;
    if (!(divisor > 0.0f) || !std::isfinite(divisor)) return false;
    const int32_t w = target->width, h = target->height;
    const float dw = static_cast<float>(picture->width) / divisor;
    const float dh = static_cast<float>(picture->height) / divisor;
    const float left = cx - dw * 0.5f;
    const float top = cy - dh * 0.5f;
    int32_t l = trunc_i32(left), r = trunc_i32(left + dw);
    int32_t t = trunc_i32(top), b = trunc_i32(top + dh);
    if (l > w || r < 0 || t > h || b < 0) return false;
    int64_t sx0 = 0;
    int32_t sy0 = 0;
    if (l < 0) {
        sx0 = trunc_i32(static_cast<float>(-int64_t{l}) * divisor);
        l = 0;
    }
    if (t < 0) {
        sy0 = trunc_i32(static_cast<float>(-int64_t{t}) * divisor);
        t = 0;
    }
    if (r > w) r = w;
    if (b > h) b = h;
    const int64_t step = mirror::trunc_i64(divisor * 65536.0f);
    // The walk never leaves the picture: columns are limited to those whose source column
    // is inside it (rounding of the float geometry could otherwise reach one past it).
    const int64_t limit = (int64_t{picture->width} << 16) - 1 - (sx0 << 16);
    if (limit < 0) return false;
    if (step > 0) {
        const int64_t columns = limit / step + 1;
        if (columns < int64_t{r} - l) r = static_cast<int32_t>(l + columns);
    }
    if (sy0 >= picture->height) return false;
    walk = {l, r, t, b, sx0, sy0, step, divisor * 65536.0f};
    return r > l && b > t;
}

// kVector false: one pixel at a time only (the plain path the others are tested against).
template <bool kDepthTest, bool kVector>
void sprite_blit(ImageMap* target, const ImageMap* picture, const SpriteWalk& walk, int32_t depth) {
    const int32_t n = walk.right - walk.left;
    int64_t position = int64_t{walk.sy0} << 16;  // vertical source position, 16.16
    for (int32_t y = walk.top; y < walk.bottom; ++y) {
        const int64_t source_row = position >> 16;
        if (source_row >= picture->height) break;
        const uint32_t* src = picture->pixels + static_cast<size_t>(source_row) * picture->width;
        const size_t row = static_cast<size_t>(y) * target->width + walk.left;
        uint32_t* dst = target->pixels + row;
        const int32_t* zbuf = kDepthTest ? target->depth + row : nullptr;
        int64_t column = walk.sx0 << 16;
        int32_t k = 0;
#if defined(__SSE2__)
        // Four pixels at a time: the saturating add of bytes 0-2 is the unsigned
        // saturating byte add of the source with its byte 3 cleared (0 added to byte 3
        // keeps it), and the depth test picks the sums by a mask.
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        const __m128i limit = _mm_set1_epi32(depth);
        for (; kVector && k + 4 <= n; k += 4) {
            __m128i nearer = _mm_setzero_si128();
            if (kDepthTest) {
                const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zbuf + k));
                nearer = _mm_cmplt_epi32(z, limit);
                // Four pixels that the depth test hides are left as they are, as the
                // pixel-by-pixel loop leaves them; only the walk moves on.
                if (_mm_movemask_epi8(nearer) == 0) {
                    column += 4 * walk.step;
                    continue;
                }
            }
            const uint32_t s0 = src[column >> 16];
            column += walk.step;
            const uint32_t s1 = src[column >> 16];
            column += walk.step;
            const uint32_t s2 = src[column >> 16];
            column += walk.step;
            const uint32_t s3 = src[column >> 16];
            column += walk.step;
            const __m128i sv =
                _mm_and_si128(_mm_set_epi32(static_cast<int32_t>(s3), static_cast<int32_t>(s2),
                                            static_cast<int32_t>(s1), static_cast<int32_t>(s0)),
                              colour);
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + k));
            __m128i sum = _mm_adds_epu8(dv, sv);
            if (kDepthTest) {
                sum = _mm_or_si128(_mm_and_si128(nearer, sum), _mm_andnot_si128(nearer, dv));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), sum);
        }
#endif
        for (; k < n; ++k, column += walk.step) {
            if (kDepthTest && !(zbuf[k] < depth)) continue;
            dst[k] = add_saturate(dst[k], src[column >> 16]);
        }
        // The vertical step is added as a float and truncated each row.
        position = mirror::trunc_i64(static_cast<float>(position) + walk.vstep);
    }
}

#if TWK_SPRITE_AVX2
// sprite_blit eight pixels at a time. Every row of a sprite reads the same source
// columns, so they are worked out once: the walk's column position is (sx0 << 16) +
// k * step after k pixels, in exact 64-bit arithmetic like the running sum of the other
// paths, and its integer part is the column. Each group of eight gathers its texels from
// the row, adds them with the unsigned saturating byte add (byte 3 of the source cleared)
// and stores, masked, only the pixels inside the sprite that pass the depth test: what
// the pixel-by-pixel loop writes. A sprite wider than the column table takes sprite_blit.
template <bool kDepthTest>
TWK_AVX2 void sprite_blit_avx2(ImageMap* target, const ImageMap* picture, const SpriteWalk& walk,
                               int32_t depth) {
    constexpr int32_t kMaxColumns = 1024;
    const int32_t n = walk.right - walk.left;
    if (n > kMaxColumns) {
        sprite_blit<kDepthTest, true>(target, picture, walk, depth);
        return;
    }
    alignas(32) int32_t columns[kMaxColumns + 8];
    int64_t column = walk.sx0 << 16;
    for (int32_t k = 0; k < n; ++k, column += walk.step) {
        columns[k] = static_cast<int32_t>(column >> 16);
    }
    for (int32_t k = n; k < n + 8; ++k) columns[k] = 0;  // lanes past the end, never loaded
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i limit = _mm256_set1_epi32(depth);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int64_t position = int64_t{walk.sy0} << 16;  // vertical source position, 16.16
    for (int32_t y = walk.top; y < walk.bottom; ++y) {
        const int64_t source_row = position >> 16;
        if (source_row >= picture->height) break;
        const auto* src = reinterpret_cast<const int*>(picture->pixels) +
                          static_cast<size_t>(source_row) * picture->width;
        const size_t row = static_cast<size_t>(y) * target->width + walk.left;
        auto* dst = reinterpret_cast<int*>(target->pixels + row);
        const int32_t* zbuf = kDepthTest ? target->depth + row : nullptr;
        for (int32_t k = 0; k < n; k += 8) {
            __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - k), lane);
            if (kDepthTest) {
                const __m256i z = _mm256_maskload_epi32(zbuf + k, mask);
                mask = _mm256_and_si256(mask, _mm256_cmpgt_epi32(limit, z));
                // A group that the depth test hides entirely writes nothing, so its
                // gather and store are skipped. In the show most groups are wholly
                // hidden behind the mirrors and the star or wholly in front of them.
                if (_mm256_testz_si256(mask, mask)) continue;
            }
            const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(columns + k));
            const __m256i sv = _mm256_and_si256(
                _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), src, index, mask, 4), colour);
            const __m256i dv = _mm256_maskload_epi32(dst + k, mask);
            _mm256_maskstore_epi32(dst + k, mask, _mm256_adds_epu8(dv, sv));
        }
        // The vertical step is added as a float and truncated each row.
        position = mirror::trunc_i64(static_cast<float>(position) + walk.vstep);
    }
}
#endif

bool avx2_available() {
#if TWK_SPRITE_AVX2
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
#else
    return false;
#endif
}

template <bool kDepthTest>
void blit_on(mirror::SpritePath path, ImageMap* target, const ImageMap* picture,
             const SpriteWalk& walk, int32_t depth) {
    switch (path) {
        case mirror::SpritePath::kPlain:
            sprite_blit<kDepthTest, false>(target, picture, walk, depth);
            return;
        case mirror::SpritePath::kAvx2:
#if TWK_SPRITE_AVX2
            sprite_blit_avx2<kDepthTest>(target, picture, walk, depth);
            return;
#endif
        case mirror::SpritePath::kSse2:
            break;
    }
    sprite_blit<kDepthTest, true>(target, picture, walk, depth);
}

mirror::SpritePath fastest_path() {
    return avx2_available() ? mirror::SpritePath::kAvx2 : mirror::SpritePath::kSse2;
}

}  // namespace

namespace mirror {

bool sprite_path_available(SpritePath path) {
    return path != SpritePath::kAvx2 || avx2_available();
}

void sprite_add_on(SpritePath path, ImageMap* target, const ImageMap* picture, float cx, float cy,
                   float divisor, bool depth_test, int32_t depth) {
    if (depth_test && (!target || !target->depth)) return;
    SpriteWalk walk;
    if (!sprite_walk(target, picture, cx, cy, divisor, walk)) return;
    if (depth_test) {
        blit_on<true>(path, target, picture, walk, depth);
    } else {
        blit_on<false>(path, target, picture, walk, 0);
    }
}

void sprite_add_depth_batch(ImageMap* target, const DepthSprite* sprites, int32_t count) {
    if (!target || !target->depth) return;
    // The walks of a run are worked out first: each is a chain of dependent divisions and
    // conversions, and several of them overlap when they do not wait for a blit between.
    constexpr int32_t kRun = 64;
    const SpritePath path = fastest_path();
    SpriteWalk walks[kRun];
    const DepthSprite* drawn[kRun];
    for (int32_t first = 0; first < count; first += kRun) {
        const int32_t end = count - first < kRun ? count : first + kRun;
        int32_t m = 0;
        for (int32_t i = first; i < end; ++i) {
            const DepthSprite& s = sprites[i];
            if (sprite_walk(target, s.picture, s.cx, s.cy, s.divisor, walks[m])) drawn[m++] = &s;
        }
        for (int32_t j = 0; j < m; ++j) {
            blit_on<true>(path, target, drawn[j]->picture, walks[j], drawn[j]->depth);
        }
    }
}

}  // namespace mirror

void sprite_add(ImageMap* target, const ImageMap* picture, float cx, float cy, float divisor) {
    mirror::sprite_add_on(fastest_path(), target, picture, cx, cy, divisor, false, 0);
}

void sprite_add_depth(ImageMap* target, const ImageMap* picture, float cx, float cy, float divisor,
                      int32_t depth) {
    mirror::sprite_add_on(fastest_path(), target, picture, cx, cy, divisor, true, depth);
}

void lensflare_draw(Scene* scene, int32_t flare_index, ImageMap* target) {
    const SceneCamera* camera = mirror::current_camera(scene);
    if (!camera || !target || !target->depth || !scene->flares || flare_index < 0 ||
        flare_index >= scene->flare_count) {
        return;
    }
    const LensFlare* flare = scene->flares[flare_index];
    if (!flare || flare->count <= 0 || !flare->images) return;
    const SceneVec3 c =
        mirror::mat_apply(camera->view, mirror::vec_sub(flare->light, camera->position));
    if (!(c.z > 0.0)) return;
    const double px = c.x * 300.0 / c.z;
    const double py = c.y * 300.0 / c.z;
    const int32_t half_w = target->width / 2, half_h = target->height / 2;
    const double sx = half_w + px, sy = half_h - py;
    if (!(sx >= 0.0 && sx < target->width && sy >= 0.0 && sy < target->height)) return;
    // One depth sample at the light decides for the whole flare.
    const size_t at = static_cast<size_t>(sy) * target->width + static_cast<size_t>(sx);
    if (mirror::depth_of(c.z) <= target->depth[at]) return;

    auto image = [&](int32_t element) -> const ImageMap* {
        const int32_t index = flare->images[element];
        if (!scene->images || index < 0 || index >= scene->image_count) return nullptr;
        return scene->images[index];
    };
    sprite_add(target, image(0), static_cast<float>(sx), static_cast<float>(sy), flare->scale);
    for (int32_t i = 1; i < flare->count && flare->factors; ++i) {
        const double f = flare->factors[i];
        sprite_add(target, image(i), static_cast<float>(half_w + f * px),
                   static_cast<float>(half_h - f * py), flare->scale);
    }
}
