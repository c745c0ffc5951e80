// toolkit pictures: colours, the Image and Field records, row-parallel filling, field
// shaping, ramps, gradients and glows, blurs and compositing. No file formats here.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "content/toolkit/toolkit.h"

namespace tk {

namespace {

// The remainder in C++ takes the sign of i, so negative results are shifted up by n: for n = 8,
// index -1 gives 7 and -9 gives 7 as well. n must be positive.
int wrap_index(int i, int n) {
    int m = i % n;
    return m < 0 ? m + n : m;
}

int clamp_index(int i, int n) {
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// Edge handling of one look-up along an axis of length n; -1 means "outside, black".
int edge_index(int i, int n, Edge e) {
    if (i >= 0 && i < n) return i;
    switch (e) {
        case Edge::Clamp:
            return clamp_index(i, n);
        case Edge::Wrap:
            return wrap_index(i, n);
        case Edge::Black:
            return -1;
    }
    return -1;
}

// All-component arithmetic for the running sums (alpha included, unlike Color's operators).
float acc_add(float a, float b) {
    return a + b;
}
float acc_sub(float a, float b) {
    return a - b;
}
float acc_scale(float a, float s) {
    return a * s;
}
Color acc_add(Color a, Color b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a};
}
Color acc_sub(Color a, Color b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a};
}
Color acc_scale(Color a, float s) {
    return {a.r * s, a.g * s, a.b * s, a.a * s};
}
template <typename T>
T acc_zero() {
    return T{};
}
template <>
Color acc_zero<Color>() {
    // Alpha is set to 0 explicitly so that a running sum starts with nothing in any component,
    // whatever a default Color holds.
    return Color{0, 0, 0, 0};
}

// Running-sum box filter of one line (n samples at stride), radius r, into out.
template <typename T>
void box_line(const T* in, size_t stride, int n, int r, Edge e, T* out) {
    // The divisor is the full window width even where Edge::Black skips samples, so lines darken
    // towards their ends in that mode. A radius of 1 averages three samples.
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    T sum = acc_zero<T>();
    for (int k = -r; k <= r; ++k) {
        int j = edge_index(k, n, e);
        if (j >= 0) sum = acc_add(sum, in[static_cast<size_t>(j) * stride]);
    }
    for (int i = 0; i < n; ++i) {
        out[i] = acc_scale(sum, inv);
        // The window for i covers i - r to i + r, so moving on adds i + r + 1 and drops i - r.
        // Both go through edge_index, so a sample leaves the sum under the same mapping by which
        // it entered. With r = 1, n = 8 and Wrap, the step after i = 0 adds sample 2 and drops
        // sample 7.
        int add = edge_index(i + r + 1, n, e), sub = edge_index(i - r, n, e);
        if (add >= 0) sum = acc_add(sum, in[static_cast<size_t>(add) * stride]);
        if (sub >= 0) sum = acc_sub(sum, in[static_cast<size_t>(sub) * stride]);
    }
}

template <typename T>
void box_blur_2d(std::vector<T>& data, int w, int h, int radius, Edge edge, int passes) {
    // A box blur splits into a row pass and a column pass, which makes the cost per pixel
    // independent of the radius. A radius of 0 or less leaves the data untouched.
    if (radius <= 0 || w <= 0 || h <= 0) return;
    for (int p = 0; p < passes; ++p) {
        // Rows go from data to tmp and columns from tmp back to data, so no pass reads samples it
        // has already overwritten. The first parallel_rows call must finish before the second
        // starts, since a column needs every row.
        std::vector<T> tmp(data.size());
        parallel_rows(h, [&](int y) {
            box_line(&data[static_cast<size_t>(y) * w], 1, w, radius, edge,
                     &tmp[static_cast<size_t>(y) * w]);
        });
        // Columns: gather each column into a line, filter, scatter back.
        parallel_rows(w, [&](int x) {
            std::vector<T> col(h);
            box_line(&tmp[x], static_cast<size_t>(w), h, radius, edge, col.data());
            for (int y = 0; y < h; ++y) data[static_cast<size_t>(y) * w + x] = col[y];
        });
    }
}

// Three box radii whose passes approximate a Gaussian of sigma (Kovesi's method).
std::array<int, 3> gauss_boxes(float sigma) {
    std::array<int, 3> r{};
    // For sigma 2, ideal is about 4.12, so wl is 4, made odd as 3, and wu is 5. mi is 1.5 and
    // rounds to 2, which gives two boxes of width 3 and one of width 5, or radii 1, 1 and 2. For
    // sigma 0.5 all three radii come out as 0, which box_blur_2d treats as no blur.
    float ideal = std::sqrt(12.0f * sigma * sigma / 3.0f + 1.0f);
    int wl = static_cast<int>(std::floor(ideal));
    // Widths must be odd so that each box has a centre sample and does not shift the picture.
    if (wl % 2 == 0) --wl;
    int wu = wl + 2;
    float mi = (12.0f * sigma * sigma - 3.0f * wl * wl - 12.0f * wl - 9.0f) / (-4.0f * wl - 4.0f);
    int m = static_cast<int>(std::lround(mi));
    for (int i = 0; i < 3; ++i) r[i] = ((i < m ? wl : wu) - 1) / 2;
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------------------

Color operator+(Color p, Color q) {
    // These operators work on colour only and keep the left operand's alpha, so swapping the
    // operands can change the result's alpha. Use mix when alpha must take part.
    return {p.r + q.r, p.g + q.g, p.b + q.b, p.a};
}
Color operator-(Color p, Color q) {
    return {p.r - q.r, p.g - q.g, p.b - q.b, p.a};
}
Color operator*(Color p, Color q) {
    return {p.r * q.r, p.g * q.g, p.b * q.b, p.a};
}
Color operator*(Color p, float s) {
    return {p.r * s, p.g * s, p.b * s, p.a};
}

// Reads 0xRRGGBB and ignores the top eight bits; alpha is 1. For example 0xFF8000 gives red 1,
// green 128/255 and blue 0.
Color rgb(uint32_t hex) {
    return {static_cast<float>((hex >> 16) & 255) / 255.0f,
            static_cast<float>((hex >> 8) & 255) / 255.0f, static_cast<float>(hex & 255) / 255.0f,
            1.0f};
}

Color rgb(float r, float g, float b) {
    return {r, g, b, 1.0f};
}

Color hsv(float h, float s, float v) {
    // Hue is measured in turns and wraps, so -0.25 and 0.75 are the same colour.
    h = h - std::floor(h);
    float hh = h * 6.0f;
    // A tiny negative hue can round to exactly 1 after the wrap, making hh 6. The remainder sends
    // that back to sector 0, which is red, where the default case would give magenta.
    int sector = static_cast<int>(hh) % 6;
    float f = hh - std::floor(hh);
    float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
        case 0:
            return {v, t, p, 1};
        case 1:
            return {q, v, p, 1};
        case 2:
            return {p, v, t, 1};
        case 3:
            return {p, q, v, 1};
        case 4:
            return {t, p, v, 1};
        default:
            return {v, p, q, 1};
    }
}

// t is not limited, so values outside 0 to 1 extrapolate past the two colours. Alpha is blended
// along with the colour.
Color mix(Color p, Color q, float t) {
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
            p.a + (q.a - p.a) * t};
}

float luma(Color c) {
    // The weights add up to 1, so a grey keeps its value. Alpha plays no part.
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

uint8_t to_byte(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    // Adding 0.5 rounds to the nearest byte, so 0.5 becomes 128. The two returns above keep the
    // cast within the range of a byte.
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// ---------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------

Field::Field(int width, int height, float fill)
    : w(width), h(height), v(static_cast<size_t>(width) * height, fill) {}

float Field::wrap(int x, int y) const {
    return at(wrap_index(x, w), wrap_index(y, h));
}

float Field::clamped(int x, int y) const {
    return at(clamp_index(x, w), clamp_index(y, h));
}

float Field::sample(float x, float y, bool wrap_edges) const {
    // Pixel centres lie at half coordinates, so x = 0.5 returns column 0 exactly and x = 1.0 is
    // halfway between columns 0 and 1.
    float fx = x - 0.5f, fy = y - 0.5f;
    // floor is needed because a plain cast rounds towards 0. At x = 0.25, fx is -0.25, x0 is -1
    // and tx is 0.75; columns -1 and 0 then blend, and the edge rule decides what column -1 reads.
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float tx = fx - x0, ty = fy - y0;
    auto get = [&](int a, int b) { return wrap_edges ? wrap(a, b) : clamped(a, b); };
    float top = get(x0, y0) + (get(x0 + 1, y0) - get(x0, y0)) * tx;
    float bot = get(x0, y0 + 1) + (get(x0 + 1, y0 + 1) - get(x0, y0 + 1)) * tx;
    return top + (bot - top) * ty;
}

Image::Image(int width, int height, Color fill)
    : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {}

Color Image::wrap(int x, int y) const {
    return at(wrap_index(x, w), wrap_index(y, h));
}

Color Image::clamped(int x, int y) const {
    return at(clamp_index(x, w), clamp_index(y, h));
}

// Uses the same half-pixel coordinates as Field::sample. Colour and alpha are interpolated
// separately, so the colour of fully transparent neighbours still bleeds into the result.
Color Image::sample(float x, float y, bool wrap_edges) const {
    float fx = x - 0.5f, fy = y - 0.5f;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float tx = fx - x0, ty = fy - y0;
    auto get = [&](int a, int b) { return wrap_edges ? wrap(a, b) : clamped(a, b); };
    Color top = mix(get(x0, y0), get(x0 + 1, y0), tx);
    Color bot = mix(get(x0, y0 + 1), get(x0 + 1, y0 + 1), tx);
    return mix(top, bot, ty);
}

// The count is worked out on the first call and kept, so changing the environment variable later
// in the run has no effect.
int thread_count() {
    // TWK_THREADS (1 … 64) overrides the machine's count; the determinism test uses it
    // to show that the thread count does not change a byte.
    static const int count = [] {
        if (const char* env = std::getenv("TWK_THREADS")) {
            // atoi gives 0 for text that is not a number, so such a value fails the range test and
            // the hardware count is used.
            int n = std::atoi(env);
            if (n >= 1 && n <= 64) return n;
        }
        // hardware_concurrency may return 0 when the count is unknown, which is taken as one
        // thread.
        unsigned hw = std::thread::hardware_concurrency();
        return static_cast<int>(std::clamp(hw == 0 ? 1u : hw, 1u, 16u));
    }();
    return count;
}

// fn runs at the same time for different rows, so it may write only what belongs to its own y and
// must not change shared state. It must not throw either: an exception leaving a worker thread
// ends the program.
void parallel_rows(int h, const std::function<void(int y)>& fn) {
    if (h <= 0) return;
    int threads = thread_count();
    if (threads > h) threads = h;
    if (threads <= 1 || h < 8) {
        for (int y = 0; y < h; ++y) fn(y);
        return;
    }
    // Interleaved rows balance uneven rows; each row is computed by exactly one thread.
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop variable moves on while the thread runs. With 4
        // threads, thread 1 takes rows 1, 5, 9 and so on.
        pool.emplace_back([&, t] {
            for (int y = t; y < h; y += threads) fn(y);
        });
    }
    // The threads refer to fn, h and threads in this frame, so all of them must end before the
    // function returns. Callers also rely on the rows being complete by then.
    for (auto& th : pool) th.join();
}

Field make_field(int w, int h, const std::function<float(int x, int y)>& fn) {
    Field f(w, h);
    parallel_rows(h, [&](int y) {
        for (int x = 0; x < w; ++x) f.at(x, y) = fn(x, y);
    });
    return f;
}

Image make_image(int w, int h, const std::function<Color(int x, int y)>& fn) {
    Image img(w, h);
    parallel_rows(h, [&](int y) {
        for (int x = 0; x < w; ++x) img.at(x, y) = fn(x, y);
    });
    return img;
}

Field noise_tile(int w, int h, int cells, uint32_t seed, const Fbm& f) {
    int cx = std::max(1, cells);
    // The vertical cell count follows the aspect ratio to keep cells roughly square: 8 cells on a
    // 256 by 128 tile give cy = 4. Both counts are whole numbers of at least 1, since a fraction
    // of a cell at the border would leave a seam.
    int cy = std::max(1, static_cast<int>(std::lround(static_cast<double>(cells) * h / w)));
    Field out = make_field(w, h, [&](int x, int y) {
        return fbm((x + 0.5f) * cx / w, (y + 0.5f) * cy / h, seed, f, cx, cy);
    });
    // Stretching needs the lowest and highest value of the whole field, so it can only follow the
    // complete fill.
    normalise(out);
    return out;
}

// ---------------------------------------------------------------------------------------
// Field shaping
// ---------------------------------------------------------------------------------------

void normalise(Field& f, float lo, float hi) {
    if (f.v.empty()) return;
    auto [mn, mx] = std::minmax_element(f.v.begin(), f.v.end());
    // The extremes are copied out first, because mn and mx point into the field that the loop
    // below overwrites.
    float a = *mn, b = *mx;
    // A flat field has no range to stretch, so s is 0 and every value becomes lo. Otherwise,
    // mapping values 2 to 6 onto 0 to 1 turns 3 into 0.25.
    float s = b > a ? (hi - lo) / (b - a) : 0.0f;
    for (float& x : f.v) x = lo + (x - a) * s;
}

void clamp01(Field& f) {
    for (float& x : f.v) x = std::clamp(x, 0.0f, 1.0f);
}

void clamp01(Image& img) {
    for (Color& c : img.px) {
        c.r = std::clamp(c.r, 0.0f, 1.0f);
        c.g = std::clamp(c.g, 0.0f, 1.0f);
        c.b = std::clamp(c.b, 0.0f, 1.0f);
        c.a = std::clamp(c.a, 0.0f, 1.0f);
    }
}

float smoothstep(float e0, float e1, float x) {
    // Equal edges turn into a hard step, which avoids dividing by zero. The edges may also be
    // given high to low, which makes a falling curve; the glow shapes below use that for their
    // rims.
    if (e1 == e0) return x < e0 ? 0.0f : 1.0f;
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

Field threshold(const Field& f, float level) {
    Field out(f.w, f.h);
    for (size_t i = 0; i < f.v.size(); ++i) out.v[i] = f.v[i] >= level ? 1.0f : 0.0f;
    return out;
}

// Takes the largest or smallest value within a disc around each pixel. Radius 1 covers the centre
// and its four direct neighbours, and radius 1.5 adds the four diagonals. The small tolerance
// keeps offsets lying exactly on the circle despite rounding. The work per pixel grows with the
// square of the radius.
static Field morph(const Field& f, float radius, bool take_max) {
    int r = static_cast<int>(std::ceil(radius));
    std::vector<std::pair<int, int>> offsets;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (static_cast<float>(dx * dx + dy * dy) <= radius * radius + 1e-4f)
                offsets.emplace_back(dx, dy);
    return make_field(f.w, f.h, [&](int x, int y) {
        float best = take_max ? -1e30f : 1e30f;
        for (auto [dx, dy] : offsets) {
            int sx = x + dx, sy = y + dy;
            // Outside counts as 0 (empty), so shapes grow into and shrink from the border.
            float v = (sx < 0 || sy < 0 || sx >= f.w || sy >= f.h) ? 0.0f : f.at(sx, sy);
            best = take_max ? std::max(best, v) : std::min(best, v);
        }
        return best;
    });
}

Field dilate(const Field& f, float radius) {
    return morph(f, radius, true);
}
Field erode(const Field& f, float radius) {
    return morph(f, radius, false);
}

Field channel(const Image& img, char which) {
    Field f(img.w, img.h);
    for (size_t i = 0; i < img.px.size(); ++i) {
        const Color& c = img.px[i];
        switch (which) {
            case 'r':
                f.v[i] = c.r;
                break;
            case 'g':
                f.v[i] = c.g;
                break;
            case 'b':
                f.v[i] = c.b;
                break;
            case 'a':
                f.v[i] = c.a;
                break;
            // Any other letter selects brightness instead of failing.
            default:
                f.v[i] = luma(c);
                break;
        }
    }
    return f;
}

Image colorize(const Field& f, const Ramp& ramp) {
    Image img(f.w, f.h);
    for (size_t i = 0; i < f.v.size(); ++i) img.px[i] = ramp.at(f.v[i]);
    return img;
}

Field emboss(const Field& height, float lx, float ly, float lz, float scale, bool wrap_edges) {
    Vec3 l = normalize(Vec3{lx, ly, lz});
    return make_field(height.w, height.h, [&](int x, int y) {
        auto get = [&](int a, int b) {
            return wrap_edges ? height.wrap(a, b) : height.clamped(a, b);
        };
        // The two samples are two pixels apart, so half their difference is the slope per pixel;
        // scale then exaggerates the relief.
        float dx = (get(x + 1, y) - get(x - 1, y)) * 0.5f * scale;
        float dy = (get(x, y + 1) - get(x, y - 1)) * 0.5f * scale;
        // This is the surface normal of the height field. Flat ground gives (0, 0, 1), so its
        // brightness is the z part of the normalised light direction, and slopes facing away from
        // the light stop at 0.
        Vec3 n = normalize(Vec3{-dx, -dy, 1.0f});
        return std::max(0.0f, dot(n, l));
    });
}

// ---------------------------------------------------------------------------------------
// Ramps and palettes
// ---------------------------------------------------------------------------------------

Ramp::Ramp(std::initializer_list<std::pair<float, Color>> s) : stops(s) {}

// The stops must be in ascending order of position. Positions before the first or after the last
// stop take that stop's colour, so callers need not limit t.
Color Ramp::at(float t) const {
    if (stops.empty()) return Color{};
    // The negated comparison also catches NaN, which gets the first colour.
    if (!(t > stops.front().first)) return stops.front().second;
    if (t >= stops.back().first) return stops.back().second;
    for (size_t i = 1; i < stops.size(); ++i) {
        // The strict comparison lets two stops share a position to form a hard edge. With stops at
        // 0, 0.5, 0.5 and 1, t = 0.5 skips both middle stops as upper ends and starts from the
        // colour of the second one.
        if (t < stops[i].first) {
            float span = stops[i].first - stops[i - 1].first;
            float u = span > 0 ? (t - stops[i - 1].first) / span : 0.0f;
            return mix(stops[i - 1].second, stops[i].second, u);
        }
    }
    return stops.back().second;
}

Palette palette_from_ramp(const Ramp& ramp, int n) {
    Palette p;
    p.count = std::clamp(n, 1, 256);
    for (int i = 0; i < p.count; ++i) {
        // Dividing by count - 1 makes the last entry land on t = 1: five entries sample 0, 0.25,
        // 0.5, 0.75 and 1. A single entry takes the start of the ramp.
        float t = p.count > 1 ? static_cast<float>(i) / static_cast<float>(p.count - 1) : 0.0f;
        Color c = ramp.at(t);
        p.rgb[i] = {to_byte(c.r), to_byte(c.g), to_byte(c.b)};
    }
    return p;
}

// ---------------------------------------------------------------------------------------
// Gradients and glows
// ---------------------------------------------------------------------------------------

void linear_gradient(Image& img, float x0, float y0, float x1, float y1, const Ramp& ramp) {
    float dx = x1 - x0, dy = y1 - y0;
    float len2 = dx * dx + dy * dy;
    parallel_rows(img.h, [&](int y) {
        for (int x = 0; x < img.w; ++x) {
            float px = x + 0.5f - x0, py = y + 0.5f - y0;
            // t is the pixel centre projected onto the line from start to end. For a line from (0,
            // 0) to (10, 0), column 4 gives 4.5 * 10 / 100 = 0.45. A line of no length paints the
            // ramp's colour at 0 everywhere.
            float t = len2 > 0 ? (px * dx + py * dy) / len2 : 0.0f;
            img.at(x, y) = ramp.at(t);
        }
    });
}

Field radial_distance(int w, int h, float cx, float cy, float radius) {
    // Distances are in units of radius, so they pass 1 outside the circle. A radius of 0 or less
    // makes the whole field 0.
    float inv = radius > 0 ? 1.0f / radius : 0.0f;
    return make_field(w, h, [&](int x, int y) {
        float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
        return std::sqrt(dx * dx + dy * dy) * inv;
    });
}

namespace {

// r in units of the glow's outer radius (size/2 − 1 pixels, so the outermost pixel ring
// of the square is always past it), angle in radians.
Field glow_shape(int size, const std::function<float(float r, float angle)>& fn) {
    float c = size * 0.5f;
    float outer = std::max(1.0f, c - 1.0f);
    return make_field(size, size, [&](int x, int y) {
        // 4 × 4 supersampling keeps small flares round.
        float sum = 0.0f;
        for (int sy = 0; sy < 4; ++sy) {
            for (int sx = 0; sx < 4; ++sx) {
                // The four sample positions per axis are 0.125, 0.375, 0.625 and 0.875 of a pixel,
                // placed evenly about its centre.
                float dx = x + (sx + 0.5f) * 0.25f - c, dy = y + (sy + 0.5f) * 0.25f - c;
                float r = std::sqrt(dx * dx + dy * dy) / outer;
                // Samples on or past the rim count as 0 and never reach fn, so the shapes can
                // raise 1 - r to a power without meeting a negative base.
                if (r >= 1.0f) continue;
                sum += std::max(0.0f, fn(r, std::atan2(dy, dx)));
            }
        }
        return sum * (1.0f / 16.0f);
    });
}

}  // namespace

Field glow_blob(int size, float falloff) {
    // A falloff of 1 gives a straight cone and larger values a tighter core: at half the radius,
    // falloff 2 leaves 0.25.
    return glow_shape(size, [&](float r, float) { return std::pow(1.0f - r, falloff); });
}

Field glow_ring(int size, float radius, float width) {
    float w = std::max(width, 1e-3f);
    return glow_shape(size, [&](float r, float) {
        float d = (r - radius) / w;
        // The ring peaks at 1 on its radius and falls to about 0.37 half a width away and 0.02 a
        // full width away.
        float v = std::exp(-d * d * 4.0f);
        return v * smoothstep(1.0f, 0.85f, r);  // forced to 0 at the rim
    });
}

Field glow_disc(int size, float radius, float softness) {
    float s = std::max(softness, 1e-3f);
    return glow_shape(size, [&](float r, float) {
        // The edges run high to low, so the value falls outwards. With radius 0.5 and softness 0.2
        // it is 1 up to r = 0.4, 0.5 at r = 0.5 and 0 from r = 0.6. The second factor brings wide
        // discs to 0 at the rim.
        return smoothstep(radius + s * 0.5f, radius - s * 0.5f, r) * smoothstep(1.0f, 0.9f, r);
    });
}

Field glow_polygon(int size, int sides, float radius, float softness, float rotation) {
    int n = std::max(3, sides);
    float s = std::max(softness, 1e-3f);
    const float seg = 6.28318530718f / n;
    return glow_shape(size, [&](float r, float angle) {
        // Distance to a regular polygon's edge: r · cos(angle within the sector − half).
        float a = angle - rotation;
        // Folds the angle into one sector, measured from the middle of its side. For a hexagon
        // without rotation, 90 degrees becomes 90 - 60 - 30 = 0, the middle of a side.
        a = a - seg * std::floor(a / seg) - seg * 0.5f;
        // Dividing by the cosine of half a sector makes d equal r at the corners, so radius is the
        // distance from centre to corner, not to the side.
        float d = r * std::cos(a) / std::cos(seg * 0.5f);
        return smoothstep(radius + s * 0.5f, radius - s * 0.5f, d) * smoothstep(1.0f, 0.9f, r);
    });
}

Field glow_rays(int size, int rays, float sharpness, uint32_t seed) {
    // All random numbers are drawn here, before the parallel fill. Drawing them inside the lambda
    // would share the generator between threads and tie the picture to their timing.
    Rng rng(seed);
    std::vector<std::pair<float, float>> ray;  // angle, strength
    for (int i = 0; i < rays; ++i)
        ray.emplace_back(rng.uniform(0.0f, 6.28318530718f), rng.uniform(0.4f, 1.0f));
    return glow_shape(size, [&](float r, float angle) {
        float v = 0.0f;
        for (auto [a, s] : ray) {
            float c = std::cos(angle - a);
            // Only the half plane facing the ray counts. A negative cosine would add a second ray
            // on the opposite side or, with a fractional exponent, give NaN.
            if (c > 0) v += s * std::pow(c, sharpness * 64.0f);
        }
        // Overlapping rays are capped at 1 before the radial fade, so the fade still reaches 0 at
        // the rim.
        return std::min(1.0f, v) * std::pow(1.0f - r, 1.5f);
    });
}

static float border_window(int x, int y, int w, int h, int margin) {
    if (margin <= 0) return 1.0f;
    // d is the distance to the nearest edge, 0 for the outermost pixels. With a margin of 8 the
    // factor is 0 at d = 0, 0.5 at d = 4 and 1 from d = 8.
    int d = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
    if (d >= margin) return 1.0f;
    return smoothstep(0.0f, static_cast<float>(margin), static_cast<float>(d));
}

void fade_border(Field& f, int margin) {
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) f.at(x, y) *= border_window(x, y, f.w, f.h, margin);
}

// Multiplying a Color by a number leaves alpha alone, so the border fades to black and not to
// transparent.
void fade_border(Image& img, int margin) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            img.at(x, y) = img.at(x, y) * border_window(x, y, img.w, img.h, margin);
}

// The result is opaque: the field scales the colour towards black, and the alpha of c is not used.
Image tint(const Field& f, Color c) {
    Image img(f.w, f.h);
    for (size_t i = 0; i < f.v.size(); ++i)
        img.px[i] = Color{c.r * f.v[i], c.g * f.v[i], c.b * f.v[i], 1};
    return img;
}

// ---------------------------------------------------------------------------------------
// Blurs
// ---------------------------------------------------------------------------------------

void box_blur(Field& f, int radius, Edge edge, int passes) {
    box_blur_2d(f.v, f.w, f.h, radius, edge, passes);
}

void box_blur(Image& img, int radius, Edge edge, int passes) {
    box_blur_2d(img.px, img.w, img.h, radius, edge, passes);
}

void blur(Field& f, float sigma, Edge edge) {
    if (sigma <= 0) return;
    // Each of the three boxes runs once, with its own radius, and together they come close to a
    // Gaussian.
    for (int r : gauss_boxes(sigma)) box_blur(f, r, edge, 1);
}

void blur(Image& img, float sigma, Edge edge) {
    if (sigma <= 0) return;
    for (int r : gauss_boxes(sigma)) box_blur(img, r, edge, 1);
}

// ---------------------------------------------------------------------------------------
// Compositing
// ---------------------------------------------------------------------------------------

static Color blend_one(Color d, Color s, float k, Blend mode) {
    switch (mode) {
        case Blend::Over: {
            // The source colour is weighted by its alpha and the opacity. Coverage builds up
            // without passing 1: 0.5 over 0.5 gives 0.75.
            float a = s.a * k;
            return {d.r + (s.r - d.r) * a, d.g + (s.g - d.g) * a, d.b + (s.b - d.b) * a,
                    d.a + (1.0f - d.a) * a};
        }
        case Blend::Add: {
            // Sums are not limited here, so bright layers may pass 1 and keep their excess until
            // clamp01 or to_byte cuts it. The destination alpha stays.
            float a = s.a * k;
            return {d.r + s.r * a, d.g + s.g * a, d.b + s.b * a, d.a};
        }
        case Blend::Multiply: {
            float a = s.a * k;
            // The factor moves from 1 towards the source colour as a grows, so a = 0 changes
            // nothing. A source of 0.5 at a = 0.5 multiplies by 0.75.
            return {d.r * (1 + (s.r - 1) * a), d.g * (1 + (s.g - 1) * a), d.b * (1 + (s.b - 1) * a),
                    d.a};
        }
        case Blend::Screen: {
            float a = s.a * k;
            return {1 - (1 - d.r) * (1 - s.r * a), 1 - (1 - d.g) * (1 - s.g * a),
                    1 - (1 - d.b) * (1 - s.b * a), d.a};
        }
        case Blend::Replace:
            // Replace copies the source with its alpha and ignores the opacity.
            return s;
    }
    return d;
}

void composite(Image& dst, const Image& src, int x, int y, Blend mode, float opacity) {
    // The rectangle is clipped to the destination, so x and y may be negative. At x = -3 the loop
    // starts at column 0 and reads source column 3; without any overlap it does not run.
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(dst.w, x + src.w), y1 = std::min(dst.h, y + src.h);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx)
            dst.at(xx, yy) = blend_one(dst.at(xx, yy), src.at(xx - x, yy - y), opacity, mode);
}

void paint(Image& dst, const Field& mask, int x, int y, Color c, Blend mode, float opacity) {
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(dst.w, x + mask.w), y1 = std::min(dst.h, y + mask.h);
    for (int yy = y0; yy < y1; ++yy) {
        for (int xx = x0; xx < x1; ++xx) {
            Color s = c;
            // The mask works as coverage by scaling the alpha that blend_one uses as its weight.
            s.a = c.a * mask.at(xx - x, yy - y);
            // Under Replace the mask values do not matter: the whole clipped rectangle takes the
            // colour at full alpha.
            if (mode == Blend::Replace) s.a = 1.0f;
            dst.at(xx, yy) = blend_one(dst.at(xx, yy), s, opacity, mode);
        }
    }
}

void paint_ramp(Image& dst, const Field& mask, int x, int y, const Ramp& vertical, Blend mode) {
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(dst.w, x + mask.w), y1 = std::min(dst.h, y + mask.h);
    // The ramp spans the full mask height, not just its visible part, so clipping does not shift
    // the gradient. A mask of 5 rows placed at y = -2 starts on screen at t = 0.5.
    float inv = mask.h > 1 ? 1.0f / static_cast<float>(mask.h - 1) : 0.0f;
    for (int yy = y0; yy < y1; ++yy) {
        Color c = vertical.at(static_cast<float>(yy - y) * inv);
        for (int xx = x0; xx < x1; ++xx) {
            Color s = c;
            s.a = c.a * mask.at(xx - x, yy - y);
            dst.at(xx, yy) = blend_one(dst.at(xx, yy), s, 1.0f, mode);
        }
    }
}

void set_alpha(Image& img, const Field& mask) {
    // Pixels are paired by position in the lists, so the rows line up only when both widths are
    // equal. Pixels beyond the end of a shorter mask keep their alpha.
    size_t n = std::min(img.px.size(), mask.v.size());
    for (size_t i = 0; i < n; ++i) img.px[i].a = mask.v[i];
}

void vignette(Image& img, float strength) {
    float cx = img.w * 0.5f, cy = img.h * 0.5f;
    // Scales the squared distance so that it is 1 at the corners. A strength of 0.5 thus halves
    // the corners, barely touches the centre and leaves alpha as it is.
    float inv = 1.0f / (cx * cx + cy * cy);
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float k = std::max(0.0f, 1.0f - strength * (dx * dx + dy * dy) * inv);
            Color& c = img.at(x, y);
            c = c * k;
        }
    }
}

Image downsample(const Image& img, int factor) {
    if (factor <= 1) return img;
    // Whole blocks only: a width of 10 with factor 3 gives 3 columns, and source column 9 is
    // dropped.
    int w = img.w / factor, h = img.h / factor;
    float inv = 1.0f / static_cast<float>(factor * factor);
    return make_image(w, h, [&](int x, int y) {
        Color s{0, 0, 0, 0};
        for (int j = 0; j < factor; ++j)
            for (int i = 0; i < factor; ++i) {
                const Color& c = img.at(x * factor + i, y * factor + j);
                s.r += c.r;
                s.g += c.g;
                s.b += c.b;
                s.a += c.a;
            }
        // Colour and alpha are averaged separately, so transparent pixels weigh as much in the
        // colour as opaque ones.
        return Color{s.r * inv, s.g * inv, s.b * inv, s.a * inv};
    });
}

Field downsample(const Field& f, int factor) {
    if (factor <= 1) return f;
    int w = f.w / factor, h = f.h / factor;
    float inv = 1.0f / static_cast<float>(factor * factor);
    return make_field(w, h, [&](int x, int y) {
        float s = 0;
        for (int j = 0; j < factor; ++j)
            for (int i = 0; i < factor; ++i) s += f.at(x * factor + i, y * factor + j);
        return s * inv;
    });
}

Image resize(const Image& img, int w, int h) {
    // Maps pixel centres to pixel centres. From 8 to 4 columns, sx is 2 and column 0 samples x =
    // 1.0, the average of source columns 0 and 1. Each result reads at most four pixels, so a
    // strong reduction skips some, unlike downsample.
    float sx = static_cast<float>(img.w) / w, sy = static_cast<float>(img.h) / h;
    return make_image(
        w, h, [&](int x, int y) { return img.sample((x + 0.5f) * sx, (y + 0.5f) * sy, false); });
}

Image crop(const Image& img, int x, int y, int w, int h) {
    // Starts out transparent black, which remains wherever the requested rectangle reaches outside
    // the source.
    Image out(w, h, Color{0, 0, 0, 0});
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            int sx = x + xx, sy = y + yy;
            if (sx >= 0 && sy >= 0 && sx < img.w && sy < img.h) out.at(xx, yy) = img.at(sx, sy);
        }
    return out;
}

}  // namespace tk
