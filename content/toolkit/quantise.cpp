// toolkit quantisation: median-cut palettes, nearest-colour mapping with optional ordered
// dithering, and the way back from indices to colours. For 8-bit PCX and GIF pictures.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "content/toolkit/toolkit.h"

namespace tk {

namespace {

struct Entry {
    uint32_t rgb;    // 0xRRGGBB
    uint32_t count;  // pixels of this colour
};

// Axis 0, 1, 2 shifts by 16, 8, 0 bits and so picks red, green, blue: for 0x102030, axis 1 gives
// 0x20.
int chan(uint32_t rgb, int axis) {
    return static_cast<int>((rgb >> (16 - 8 * axis)) & 255);
}

// Alpha is left out and to_byte clamps, so colours that differ only in alpha, or by less than a
// byte step, can share one key.
uint32_t pack(const Color& c) {
    return (static_cast<uint32_t>(to_byte(c.r)) << 16) |
           (static_cast<uint32_t>(to_byte(c.g)) << 8) | to_byte(c.b);
}

// A box is a range [begin, end) of the entry list.
struct Box {
    // Boxes split the entry list without gaps or overlap, so sorting inside one never disturbs
    // another. Each holds at least one entry.
    size_t begin, end;
    int axis = 0, extent = 0;
    uint64_t pixels = 0;
};

// Needs begin and end set first. The range must not be empty, or extent would come out as -255.
void measure(Box& b, const std::vector<Entry>& e) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    b.pixels = 0;
    for (size_t i = b.begin; i < b.end; ++i) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], chan(e[i].rgb, a));
            hi[a] = std::max(hi[a], chan(e[i].rgb, a));
        }
        b.pixels += e[i].count;
    }
    b.axis = 0;
    b.extent = hi[0] - lo[0];
    // The strict comparison keeps the earlier axis on a tie: red before green before blue.
    for (int a = 1; a < 3; ++a)
        if (hi[a] - lo[a] > b.extent) {
            b.extent = hi[a] - lo[a];
            b.axis = a;
        }
}

// Squared distance with luma weights: being 10 off costs 59 in green but only 11 in blue. Equal
// distances keep the lower index. The inputs are floats because dithering can push them outside 0
// … 255.
int nearest(const Palette& p, float r, float g, float b) {
    int best = 0;
    float bd = 1e30f;
    for (int i = 0; i < p.count; ++i) {
        float dr = r - p.rgb[i][0], dg = g - p.rgb[i][1], db = b - p.rgb[i][2];
        float d = dr * dr * 0.30f + dg * dg * 0.59f + db * db * 0.11f;
        if (d < bd) {
            bd = d;
            best = i;
        }
    }
    return best;
}

// Mean distance from each entry to its nearest neighbour: the palette's typical step.
float palette_step(const Palette& p) {
    // A lone entry has no neighbour, and its distance would stay at the huge start value.
    if (p.count < 2) return 0.0f;
    double sum = 0;
    for (int i = 0; i < p.count; ++i) {
        float bd = 1e30f;
        for (int j = 0; j < p.count; ++j) {
            if (j == i) continue;
            float dr = static_cast<float>(p.rgb[i][0]) - p.rgb[j][0];
            float dg = static_cast<float>(p.rgb[i][1]) - p.rgb[j][1];
            float db = static_cast<float>(p.rgb[i][2]) - p.rgb[j][2];
            // Unweighted, unlike nearest(). Greys 10 apart give a step of about 17.3, and a
            // duplicated entry contributes 0.
            bd = std::min(bd, dr * dr + dg * dg + db * db);
        }
        sum += std::sqrt(bd);
    }
    return static_cast<float>(sum / p.count);
}

// 8 × 8 Bayer threshold matrix, values 0 … 63.
const uint8_t kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                              {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                              {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                              {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

}  // namespace

Indexed remap(const Image& img, const Palette& palette, Dither dither) {
    Indexed ix;
    ix.w = img.w;
    ix.h = img.h;
    ix.palette = palette;
    ix.index.assign(static_cast<size_t>(img.w) * img.h, 0);
    if (palette.count <= 0) return ix;
    // Zero selects the plain path below, also for an Ordered request when the palette has one
    // entry or only duplicates.
    float amp = dither == Dither::Ordered ? palette_step(palette) : 0.0f;
    parallel_rows(img.h, [&](int y) {
        std::unordered_map<uint32_t, uint8_t> cache;  // per row: no sharing between threads
        for (int x = 0; x < img.w; ++x) {
            const Color& c = img.at(x, y);
            uint32_t key = pack(c);
            uint8_t idx;
            // A dithered index depends on the pixel's position as well as its colour, so this path
            // cannot use the cache.
            if (amp > 0.0f) {
                // Maps 0 … 63 to about -0.492 … +0.492. The half step centres the offsets on zero,
                // so dithering does not shift the mean brightness. All three channels get the same
                // offset.
                float o = (kBayer[y & 7][x & 7] + 0.5f) / 64.0f - 0.5f;
                float r = static_cast<float>(chan(key, 0)) + o * amp;
                float g = static_cast<float>(chan(key, 1)) + o * amp;
                float b = static_cast<float>(chan(key, 2)) + o * amp;
                idx = static_cast<uint8_t>(nearest(palette, r, g, b));
            } else {
                auto it = cache.find(key);
                if (it != cache.end()) {
                    idx = it->second;
                } else {
                    idx = static_cast<uint8_t>(nearest(palette, static_cast<float>(chan(key, 0)),
                                                       static_cast<float>(chan(key, 1)),
                                                       static_cast<float>(chan(key, 2))));
                    cache.emplace(key, idx);
                }
            }
            ix.index[static_cast<size_t>(y) * img.w + x] = idx;
        }
    });
    return ix;
}

Indexed quantise(const Image& img, int colours, Dither dither) {
    // The upper limit keeps every index within a byte and every box within the palette array.
    colours = std::clamp(colours, 1, 256);
    // Histogram of the distinct colours, in ascending packed order (deterministic).
    std::vector<uint32_t> all;
    all.reserve(img.px.size());
    for (const Color& c : img.px) all.push_back(pack(c));
    std::sort(all.begin(), all.end());
    std::vector<Entry> e;
    // Sorting has put equal colours side by side, so each run from i to j becomes one entry.
    for (size_t i = 0; i < all.size();) {
        size_t j = i;
        while (j < all.size() && all[j] == all[i]) ++j;
        e.push_back({all[i], static_cast<uint32_t>(j - i)});
        i = j;
    }
    Palette pal;
    // A picture without pixels gets a single black entry, since the palette array starts zeroed.
    if (e.empty()) {
        pal.count = 1;
        return remap(img, pal, Dither::None);
    }
    std::vector<Box> boxes{{0, e.size()}};
    measure(boxes[0], e);
    while (static_cast<int>(boxes.size()) < colours) {
        // The box with the widest extent that still holds two colours; ties → more pixels,
        // then the earlier box.
        int pick = -1;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            if (b.end - b.begin < 2) continue;
            if (pick < 0 || b.extent > boxes[pick].extent ||
                (b.extent == boxes[pick].extent && b.pixels > boxes[pick].pixels))
                pick = static_cast<int>(i);
        }
        // Every box is down to one colour, so the palette is exact and may be smaller than
        // requested.
        if (pick < 0) break;
        Box b = boxes[pick];
        int axis = b.axis;
        // Entries equal on this axis keep their previous order, which makes the split
        // reproducible.
        std::stable_sort(e.begin() + b.begin, e.begin() + b.end,
                         [axis](const Entry& p, const Entry& q) {
                             return chan(p.rgb, axis) < chan(q.rgb, axis);
                         });
        // Weighted median: first split point where the lower half holds ≥ half the pixels.
        uint64_t half = b.pixels / 2, run = 0;
        size_t split = b.begin + 1;
        // Stopping before the last entry leaves the upper box at least one. Counts 6, 2, 2 (half
        // 5) split after the first entry; counts 1, 1, 8 never reach half in the loop and split
        // after the second.
        for (size_t i = b.begin; i < b.end - 1; ++i) {
            run += e[i].count;
            split = i + 1;
            if (run >= half) break;
        }
        Box lo{b.begin, split}, hi{split, b.end};
        measure(lo, e);
        measure(hi, e);
        // The lower half keeps its slot and the upper goes last; this order decides later ties and
        // the palette indices.
        boxes[pick] = lo;
        boxes.push_back(hi);
    }
    pal.count = static_cast<int>(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        uint64_t s[3] = {0, 0, 0}, n = 0;
        for (size_t k = boxes[i].begin; k < boxes[i].end; ++k) {
            for (int a = 0; a < 3; ++a)
                s[a] += static_cast<uint64_t>(chan(e[k].rgb, a)) * e[k].count;
            n += e[k].count;
        }
        // Pixel-weighted mean, where adding n / 2 rounds to nearest: one pixel of 10 and one of 13
        // give (23 + 1) / 2 = 12.
        for (int a = 0; a < 3; ++a)
            pal.rgb[i][a] = static_cast<uint8_t>(n ? (s[a] + n / 2) / n : 0);
    }
    // Pixels are matched afresh by distance, so one may land on the entry of a box other than its
    // own.
    return remap(img, pal, dither);
}

Image expand(const Indexed& ix) {
    Image img(ix.w, ix.h);
    for (size_t i = 0; i < ix.index.size(); ++i) {
        // Any byte is a valid subscript here, as the array always has 256 entries; those never set
        // are black.
        const auto& c = ix.palette.rgb[ix.index[i]];
        img.px[i] = Color{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f};
    }
    return img;
}

}  // namespace tk
