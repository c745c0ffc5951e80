// toolkit noise: the seeded random generator, integer hashes and the noise functions
// (value, gradient 2-D/3-D, cellular, fractal sums). Pure functions of their arguments.
#include <cmath>

#include "content/toolkit/toolkit.h"

namespace tk {

namespace {

// Moves x on by a fixed step and returns a scrambled copy of it, so consecutive calls on one
// variable give different words. The Rng constructor depends on that.
uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// k must lie between 1 and 31, since with 0 the right shift would be by 32, which is undefined.
uint32_t rotl(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}

// Lattice coordinate reduced into 0 … period − 1 (period > 0), else kept.
int32_t wrap_cell(int32_t i, int period) {
    if (period <= 0) return i;
    int32_t m = i % period;
    // The remainder takes the sign of the dividend: -1 % 4 is -1, and adding 4 gives cell 3, so
    // the pattern continues across zero.
    return m < 0 ? m + period : m;
}

// Quintic fade 6t^5 − 15t^4 + 10t^3: zero first and second derivative at 0 and 1.
float fade(float t) {
    // At the midpoint this gives 0.125 · (0.5 · (3 - 15) + 10) = 0.5. The flat ends hide the
    // lattice lines where neighbouring cells meet.
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Uniform value in [-1, 1] from a hash.
float hash_unit(uint32_t h) {
    return static_cast<float>(h >> 8) * (2.0f / 16777215.0f) - 1.0f;
}

// One of 16 evenly spread unit gradients in 2-D.
float grad2(uint32_t h, float dx, float dy) {
    static const float table[16][2] = {
        {1.0f, 0.0f},  {0.92388f, 0.38268f},   {0.70711f, 0.70711f},   {0.38268f, 0.92388f},
        {0.0f, 1.0f},  {-0.38268f, 0.92388f},  {-0.70711f, 0.70711f},  {-0.92388f, 0.38268f},
        {-1.0f, 0.0f}, {-0.92388f, -0.38268f}, {-0.70711f, -0.70711f}, {-0.38268f, -0.92388f},
        {0.0f, -1.0f}, {0.38268f, -0.92388f},  {0.70711f, -0.70711f},  {0.92388f, -0.38268f}};
    // The low four bits pick the gradient; the result is its dot product with the offset from that
    // corner.
    const float* g = table[h & 15];
    return g[0] * dx + g[1] * dy;
}

// The 12 edge directions of a cube (classic improved-noise gradients), 16 entries.
float grad3(uint32_t h, float x, float y, float z) {
    // Entries 12 to 15 repeat four of the directions, so four bits select one without a division.
    switch (h & 15) {
        case 0:
            return x + y;
        case 1:
            return -x + y;
        case 2:
            return x - y;
        case 3:
            return -x - y;
        case 4:
            return x + z;
        case 5:
            return -x + z;
        case 6:
            return x - z;
        case 7:
            return -x - z;
        case 8:
            return y + z;
        case 9:
            return -y + z;
        case 10:
            return y - z;
        case 11:
            return -y - z;
        case 12:
            return x + y;
        case 13:
            return -x + y;
        case 14:
            return -y + z;
        default:
            return -y - z;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Random generator
// ---------------------------------------------------------------------------------------

Rng::Rng(uint64_t seed) {
    // Spreads the 64-bit seed over 128 bits of state, so that close seeds such as 1 and 2 do not
    // start from similar states. Equal seeds repeat the same sequence.
    uint64_t x = seed;
    uint64_t a = splitmix64(x), b = splitmix64(x);
    s_[0] = static_cast<uint32_t>(a);
    s_[1] = static_cast<uint32_t>(a >> 32);
    s_[2] = static_cast<uint32_t>(b);
    s_[3] = static_cast<uint32_t>(b >> 32);
    if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;  // the all-zero state is a fixed point
}

uint32_t Rng::next() {
    // This is xoshiro128**. The result and t both need s_[1] as it was before the update, and the
    // xors must keep their order, since later ones read words that earlier ones have changed.
    uint32_t result = rotl(s_[1] * 5u, 7) * 9u;
    uint32_t t = s_[1] << 9;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 11);
    return result;
}

float Rng::uniform() {
    // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and 1
    // itself is never returned.
    return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f);
}

float Rng::uniform(float lo, float hi) {
    return lo + (hi - lo) * uniform();
}

int Rng::range(int lo, int hi) {
    // An equal or reversed pair returns lo without drawing, so the sequence does not advance.
    // Otherwise both ends can occur.
    if (hi <= lo) return lo;
    uint32_t span = static_cast<uint32_t>(hi - lo) + 1u;
    if (span == 0) return static_cast<int>(next());  // the whole 32-bit range
    // Reject the top partial block so every value is equally likely.
    uint32_t limit = UINT32_MAX - (UINT32_MAX % span + 1u) % span;
    // For a span of 6, 2^32 leaves a remainder of 4, so the last 4 values are rejected and the
    // limit is 4294967291. For a power of two the remainder is 0 and nothing is rejected.
    uint32_t r;
    do {
        r = next();
    } while (r > limit);
    return lo + static_cast<int>(r % span);
}

float Rng::normal() {
    // Box–Muller; u1 kept away from 0 so the logarithm is finite.
    float u1 = (static_cast<float>(next() >> 8) + 1.0f) * (1.0f / 16777217.0f);
    float u2 = uniform();
    // Only the cosine half of the pair is used, so each call takes two draws and stores nothing
    // between calls. The smallest u1 is about 2^-24, which holds results within roughly ±5.8.
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(6.28318530718f * u2);
}

bool Rng::chance(float p) {
    // As uniform stays in [0, 1), p of 0 or less is never true and p of 1 or more always is. One
    // number is drawn in either case.
    return uniform() < p;
}

uint64_t seed_from(const std::string& text) {
    uint64_t h = 0xCBF29CE484222325ull;
    // This is 64-bit FNV-1a, which xors before it multiplies. Reading the bytes as unsigned keeps
    // the result the same on platforms where plain char is signed.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// Each step can be undone, so two different inputs never share an output; 0 maps to 0.
uint32_t hash32(uint32_t x) {
    // lowbias32 (Wellons): good avalanche with three multiplies.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

uint32_t hash2(int32_t x, int32_t y, uint32_t seed) {
    // The product is formed before the xor with the seed. y joins only after a full hash of x, so
    // (x, y) and (y, x) are not tied to the same value. Negative coordinates wrap to unsigned,
    // which is well defined.
    uint32_t h = hash32(static_cast<uint32_t>(x) * 0x8DA6B343u ^ seed);
    return hash32(h ^ (static_cast<uint32_t>(y) * 0xD8163841u));
}

uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    uint32_t h = hash2(x, y, seed);
    return hash32(h ^ (static_cast<uint32_t>(z) * 0xCB1AB31Fu));
}

// ---------------------------------------------------------------------------------------
// Lattice noise
// ---------------------------------------------------------------------------------------

float value_noise(float x, float y, uint32_t seed, int px, int py) {
    // floor sends -0.3 to cell -1 with a fraction of 0.7; a plain cast would pick cell 0 and leave
    // a negative fraction.
    float fx = std::floor(x), fy = std::floor(y);
    int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    float tx = fade(x - fx), ty = fade(y - fy);
    // Both neighbours are wrapped separately: with px = 4 and x = 3.5 the cells are 3 and 0, so
    // the right edge blends into the left one. A period of 0 or less turns tiling off for that
    // axis.
    int32_t x0 = wrap_cell(ix, px), x1 = wrap_cell(ix + 1, px);
    int32_t y0 = wrap_cell(iy, py), y1 = wrap_cell(iy + 1, py);
    float a = hash_unit(hash2(x0, y0, seed)), b = hash_unit(hash2(x1, y0, seed));
    float c = hash_unit(hash2(x0, y1, seed)), d = hash_unit(hash2(x1, y1, seed));
    return lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

float perlin(float x, float y, uint32_t seed, int px, int py) {
    float fx = std::floor(x), fy = std::floor(y);
    int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    float dx = x - fx, dy = y - fy;
    int32_t x0 = wrap_cell(ix, px), x1 = wrap_cell(ix + 1, px);
    int32_t y0 = wrap_cell(iy, py), y1 = wrap_cell(iy + 1, py);
    // Offsets are measured from each corner, hence the minus 1 for the far ones. At a lattice
    // point the nearest corner has zero offset and full weight, so the noise is 0 there.
    float a = grad2(hash2(x0, y0, seed), dx, dy);
    float b = grad2(hash2(x1, y0, seed), dx - 1.0f, dy);
    float c = grad2(hash2(x0, y1, seed), dx, dy - 1.0f);
    float d = grad2(hash2(x1, y1, seed), dx - 1.0f, dy - 1.0f);
    float tx = fade(dx), ty = fade(dy);
    // Unit gradients give at most √2/2 in 2-D: scale to about [-1, 1].
    return 1.41421356f * lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

float perlin3(float x, float y, float z, uint32_t seed, int px, int py, int pz) {
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy),
            iz = static_cast<int32_t>(fz);
    float dx = x - fx, dy = y - fy, dz = z - fz;
    int32_t x0 = wrap_cell(ix, px), x1 = wrap_cell(ix + 1, px);
    int32_t y0 = wrap_cell(iy, py), y1 = wrap_cell(iy + 1, py);
    int32_t z0 = wrap_cell(iz, pz), z1 = wrap_cell(iz + 1, pz);
    float tx = fade(dx), ty = fade(dy), tz = fade(dz);
    // The three digits name the corner in x, y, z order, with 1 for the far side. Blending runs
    // along x, then y, then z.
    float c000 = grad3(hash3(x0, y0, z0, seed), dx, dy, dz);
    float c100 = grad3(hash3(x1, y0, z0, seed), dx - 1, dy, dz);
    float c010 = grad3(hash3(x0, y1, z0, seed), dx, dy - 1, dz);
    float c110 = grad3(hash3(x1, y1, z0, seed), dx - 1, dy - 1, dz);
    float c001 = grad3(hash3(x0, y0, z1, seed), dx, dy, dz - 1);
    float c101 = grad3(hash3(x1, y0, z1, seed), dx - 1, dy, dz - 1);
    float c011 = grad3(hash3(x0, y1, z1, seed), dx, dy - 1, dz - 1);
    float c111 = grad3(hash3(x1, y1, z1, seed), dx - 1, dy - 1, dz - 1);
    float a = lerp(lerp(c000, c100, tx), lerp(c010, c110, tx), ty);
    float b = lerp(lerp(c001, c101, tx), lerp(c011, c111, tx), ty);
    // Unlike perlin, the blended value is returned without a scale factor.
    return lerp(a, b, tz);
}

// Returns the distance to the nearest feature point among the 3 × 3 cells around the sample, one
// point per cell. The sample's own cell always holds one, so the result cannot exceed about √2.
float cellular(float x, float y, uint32_t seed, int px, int py) {
    float fx = std::floor(x), fy = std::floor(y);
    int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    float best = 1e9f;
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            int32_t cx = ix + ox, cy = iy + oy;
            // The hash uses the wrapped cell so that the points repeat with the period, while the
            // position below uses the unwrapped one. Otherwise a neighbour across the border would
            // seem a whole period away.
            uint32_t h = hash2(wrap_cell(cx, px), wrap_cell(cy, py), seed);
            float jx = static_cast<float>(h & 0xFFFF) / 65535.0f;
            float jy = static_cast<float>(h >> 16) / 65535.0f;
            float dx = static_cast<float>(cx) + jx - x;
            float dy = static_cast<float>(cy) + jy - y;
            // Squared distances are enough for comparing, so the root is taken once at the end.
            float d = dx * dx + dy * dy;
            if (d < best) best = d;
        }
    }
    return std::sqrt(best);
}

// ---------------------------------------------------------------------------------------
// Fractal sums
// ---------------------------------------------------------------------------------------

float fbm(float x, float y, uint32_t seed, const Fbm& f, int px, int py) {
    float sum = 0.0f, norm = 0.0f, amp = 1.0f, freq = 1.0f;
    int ppx = px, ppy = py;
    for (int k = 0; k < f.octaves; ++k) {
        // Each octave gets its own seed, so the layers do not repeat one another's pattern at a
        // smaller scale.
        sum += amp *
               perlin(x * freq, y * freq, seed + 0x9E3779B9u * static_cast<uint32_t>(k), ppx, ppy);
        norm += amp;
        amp *= f.gain;
        freq *= static_cast<float>(f.lacunarity);
        // The period counts lattice cells and must grow with the frequency: px = 4 with lacunarity
        // 2 means 8 cells in the second octave, over the same stretch of x. A period of 0 stays 0,
        // which is untiled.
        ppx *= f.lacunarity;
        ppy *= f.lacunarity;
    }
    // Dividing by the summed amplitudes keeps the range independent of the octave count: 3 octaves
    // with gain 0.5 divide by 1.75. With no octaves the result is 0.
    return norm > 0.0f ? sum / norm : 0.0f;
}

float fbm3(float x, float y, float z, uint32_t seed, const Fbm& f, int px, int py, int pz) {
    float sum = 0.0f, norm = 0.0f, amp = 1.0f, freq = 1.0f;
    int ppx = px, ppy = py, ppz = pz;
    for (int k = 0; k < f.octaves; ++k) {
        // Same scheme as fbm with a third axis; all three periods scale together.
        sum += amp * perlin3(x * freq, y * freq, z * freq,
                             seed + 0x9E3779B9u * static_cast<uint32_t>(k), ppx, ppy, ppz);
        norm += amp;
        amp *= f.gain;
        freq *= static_cast<float>(f.lacunarity);
        ppx *= f.lacunarity;
        ppy *= f.lacunarity;
        ppz *= f.lacunarity;
    }
    return norm > 0.0f ? sum / norm : 0.0f;
}

float ridged(float x, float y, uint32_t seed, const Fbm& f, int px, int py) {
    float sum = 0.0f, norm = 0.0f, amp = 1.0f, freq = 1.0f;
    int ppx = px, ppy = py;
    for (int k = 0; k < f.octaves; ++k) {
        // Ridges appear where the noise crosses zero: 0 gives 1, while ±0.5 gives 0.5, which
        // squares to 0.25 and sharpens the crest.
        float n = 1.0f - std::fabs(perlin(x * freq, y * freq,
                                          seed + 0x7F4A7C15u * static_cast<uint32_t>(k), ppx, ppy));
        // The scaled noise can slightly exceed 1 through rounding; without the clamp, squaring
        // would turn the small negative value positive.
        if (n < 0.0f) n = 0.0f;
        sum += amp * n * n;
        norm += amp;
        amp *= f.gain;
        freq *= static_cast<float>(f.lacunarity);
        ppx *= f.lacunarity;
        ppy *= f.lacunarity;
    }
    return norm > 0.0f ? sum / norm : 0.0f;
}

}  // namespace tk
