// toolkit: the procedural helpers every content source of the generator builds on —
// a seeded random generator, noise (value, gradient, cellular, fBm; tileable), colours,
// ramps and palettes, palette quantisation with dithering, gradients and glows, blurs,
// compositing, lettering with FreeType, mesh builders and the glue that turns these
// records into file bytes through the writers of formats/. It draws nothing of
// its own: the pictures themselves live in content/art/ and content/models/.
//
// Determinism: every result depends only on the arguments. The random generator and the
// noise hashes are our own integer code (no std:: distributions, whose output differs
// between library versions); floating point is plain IEEE single/double arithmetic with
// no reduction whose order depends on thread timing, and parallel_rows hands out whole
// rows, so a picture made with 1 or 16 threads is the same. The transcendental functions
// (exp, pow, sin, ...) and FreeType's rasteriser come from the system libraries: the same
// build on the same system always gives the same bytes.
//
// Conventions used throughout:
//   - Pictures are Image records of float colours, 0 = black, 1 = full intensity, values
//     are not clamped until they are turned into bytes (to_byte rounds to nearest).
//   - Single-channel maps (masks, heights, noise, light maps) are Field records of floats.
//   - Pixel (x, y): x to the right, y down, row 0 at the top; pixel centres at +0.5.
//   - Noise coordinates are in lattice cells; a period p (> 0) makes the function repeat
//     every p cells along that axis. Period 0 means "does not repeat".
//   - Meshes are counter-clockwise seen from the visible side in right-handed coordinates:
//     the face normal (b − a) × (c − a) points towards the viewer who should see it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "formats/asc.h"
#include "formats/lwo.h"
#include "formats/raster.h"

namespace tk {

using Bytes = std::vector<uint8_t>;

// =======================================================================================
// Random numbers and hashing
// =======================================================================================

// xoshiro128** seeded through SplitMix64. The same seed gives the same sequence on every
// platform and library version.
class Rng {
  public:
    explicit Rng(uint64_t seed = 1);
    // 32 uniformly distributed bits.
    uint32_t next();
    // [0, 1) with 24 bits of resolution.
    float uniform();
    // [lo, hi).
    float uniform(float lo, float hi);
    // lo … hi inclusive, unbiased (rejection sampling). hi < lo returns lo.
    int range(int lo, int hi);
    // Standard normal (mean 0, deviation 1), Box–Muller on our own uniforms.
    float normal();
    // true with probability p.
    bool chance(float p);

  private:
    uint32_t s_[4];
};

// A stable seed from a text (64-bit FNV-1a), so each file can take its seed from its
// own name: Rng rng(seed_from("galaxy/harrow.pcx")).
uint64_t seed_from(const std::string& text);
// Integer hashes (avalanching); hash2/hash3 mix lattice coordinates with a seed.
uint32_t hash32(uint32_t x);
uint32_t hash2(int32_t x, int32_t y, uint32_t seed);
uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed);

// =======================================================================================
// Noise. Coordinates in lattice cells; results as stated; periods as in the file head.
// =======================================================================================

// Smoothly interpolated lattice values, in [-1, 1].
float value_noise(float x, float y, uint32_t seed, int period_x = 0, int period_y = 0);
// Gradient (Perlin) noise with a quintic fade, in about [-1, 1] (0 on every lattice point).
float perlin(float x, float y, uint32_t seed, int period_x = 0, int period_y = 0);
// 3-D gradient noise; a period on z makes animation loops (z = frame / frames · pz).
float perlin3(float x, float y, float z, uint32_t seed, int period_x = 0, int period_y = 0,
              int period_z = 0);
// Cellular noise: distance (in cells) from (x, y) to the nearest of one jittered feature
// point per cell, about 0 … 1.1. With periods the feature points repeat.
float cellular(float x, float y, uint32_t seed, int period_x = 0, int period_y = 0);

// Fractal sums of octaves: octave k has frequency lacunarity^k and amplitude gain^k, and
// its period is the base period × lacunarity^k (so an integer lacunarity keeps tiling).
// The sum is divided by the sum of amplitudes: fbm stays in about [-1, 1].
struct Fbm {
    int octaves = 5;
    int lacunarity = 2;
    float gain = 0.5f;
};
float fbm(float x, float y, uint32_t seed, const Fbm& f = {}, int period_x = 0, int period_y = 0);
float fbm3(float x, float y, float z, uint32_t seed, const Fbm& f = {}, int period_x = 0,
           int period_y = 0, int period_z = 0);
// Ridged multifractal flavour: sum of (1 − |perlin|)², in [0, 1]; sharp crests (mountains,
// veins, lightning-like cracks).
float ridged(float x, float y, uint32_t seed, const Fbm& f = {}, int period_x = 0,
             int period_y = 0);

// A seamless w × h tile of fBm: `cells` lattice cells across the width and the nearest
// whole number down the height (so both wraps join), normalised to 0 … 1. The usual start
// for the 256-wide tiling textures.
struct Field;
Field noise_tile(int w, int h, int cells, uint32_t seed, const Fbm& f = {});

// =======================================================================================
// Colours, images and fields
// =======================================================================================

// A colour with straight (not premultiplied) alpha; a = 1 is opaque.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};
Color operator+(Color p, Color q);  // component-wise on r, g, b; alpha of p
Color operator-(Color p, Color q);
Color operator*(Color p, Color q);
Color operator*(Color p, float s);  // r, g, b scaled; alpha kept
inline Color operator*(float s, Color p) {
    return p * s;
}

// 0xRRGGBB → colour (alpha 1).
Color rgb(uint32_t hex);
Color rgb(float r, float g, float b);
// Hue in turns (0 … 1 = red → red), saturation and value in 0 … 1.
Color hsv(float h, float s, float v);
// Linear interpolation of all four components, t in 0 … 1 (not clamped).
Color mix(Color p, Color q, float t);
// Rec. 601 luma of r, g, b.
float luma(Color c);
// 0 … 1 → 0 … 255, rounded to nearest, clamped.
uint8_t to_byte(float v);

struct Field {
    int w = 0, h = 0;
    std::vector<float> v;  // w * h values, row-major, row 0 first

    Field() = default;
    Field(int width, int height, float fill = 0.0f);
    float& at(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
    float at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
    // Coordinates wrapped around the edges (tiling look-ups).
    float wrap(int x, int y) const;
    // Coordinates clamped to the edges.
    float clamped(int x, int y) const;
    // Bilinear sample at continuous coordinates (pixel centres at +0.5); wrap or clamp.
    float sample(float x, float y, bool wrap_edges = false) const;
};

struct Image {
    int w = 0, h = 0;
    std::vector<Color> px;  // w * h colours, row-major, row 0 first

    Image() = default;
    Image(int width, int height, Color fill = Color{0, 0, 0, 1});
    Color& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    const Color& at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    Color wrap(int x, int y) const;
    Color clamped(int x, int y) const;
    Color sample(float x, float y, bool wrap_edges = false) const;
};

// Runs fn(y) for every row 0 … h − 1 on up to hardware-concurrency threads (at most 16;
// the environment variable TWK_THREADS overrides); rows are independent, so the result
// never depends on the thread count. fn must only write to its own row (or column, when
// used over columns) and must not draw random numbers from a shared Rng.
void parallel_rows(int h, const std::function<void(int y)>& fn);
// Threads parallel_rows uses.
int thread_count();
// Fills every pixel from fn(x, y) (pixel coordinates), rows in parallel.
Field make_field(int w, int h, const std::function<float(int x, int y)>& fn);
Image make_image(int w, int h, const std::function<Color(int x, int y)>& fn);

// Field arithmetic and shaping.
void normalise(Field& f, float lo = 0.0f, float hi = 1.0f);  // min → lo, max → hi
void clamp01(Field& f);
void clamp01(Image& img);  // r, g, b and a
// Smooth Hermite step: 0 below e0, 1 above e1.
float smoothstep(float e0, float e1, float x);
// Binary mask: 1 where value ≥ level, else 0.
Field threshold(const Field& f, float level);
// Morphological maximum / minimum over a disc of the given radius in pixels.
Field dilate(const Field& f, float radius);
Field erode(const Field& f, float radius);
// A field from a channel mix of an image: luma, or one of 'r', 'g', 'b', 'a'.
Field channel(const Image& img, char which = 'l');
// Colours a field through a ramp (field value = ramp position).
struct Ramp;
Image colorize(const Field& f, const Ramp& ramp);
// Lighting of a height field seen from above: light from direction (lx, ly, lz) (need
// not be normalised, z towards the viewer); `scale` converts heights to pixels.
// Result is the Lambert term in 0 … 1. Wrapped edges for tiling textures.
Field emboss(const Field& height, float lx, float ly, float lz, float scale,
             bool wrap_edges = false);

// =======================================================================================
// Ramps and palettes
// =======================================================================================

// Piecewise-linear colour ramp over 0 … 1; positions outside clamp to the end stops.
struct Ramp {
    std::vector<std::pair<float, Color>> stops;  // ascending positions
    Ramp() = default;
    Ramp(std::initializer_list<std::pair<float, Color>> s);
    Color at(float t) const;
};

// Up to 256 RGB entries, as written into PCX and GIF palettes.
struct Palette {
    std::array<std::array<uint8_t, 3>, 256> rgb{};
    int count = 0;
};
// n entries sampled evenly along a ramp (entry 0 = ramp(0), entry n − 1 = ramp(1)).
Palette palette_from_ramp(const Ramp& ramp, int n = 256);

// A palettised picture: one index per pixel into palette.
struct Indexed {
    int w = 0, h = 0;
    std::vector<uint8_t> index;
    Palette palette;
};

enum class Dither {
    None,     // nearest colour
    Ordered,  // 8 × 8 Bayer matrix, amplitude about one palette step
};
// Median-cut quantisation of the picture to at most `colours` (1 … 256) entries, then a
// mapping of every pixel (nearest entry, optionally dithered). Deterministic: boxes are
// split on the longest axis at the median, ties broken by position.
Indexed quantise(const Image& img, int colours = 256, Dither dither = Dither::None);
// Maps a picture onto a given palette (nearest entry in RGB, optionally dithered).
Indexed remap(const Image& img, const Palette& palette, Dither dither = Dither::None);
// Back to colours (alpha 1).
Image expand(const Indexed& ix);

// =======================================================================================
// Gradients, glows and flares
// =======================================================================================

// Linear gradient from (x0, y0) (ramp 0) to (x1, y1) (ramp 1), replacing every pixel.
void linear_gradient(Image& img, float x0, float y0, float x1, float y1, const Ramp& ramp);
// Radial distance field: 0 at (cx, cy), 1 at `radius` pixels, growing beyond.
Field radial_distance(int w, int h, float cx, float cy, float radius);

// Glow shapes on a size × size square, centred, 1 at the strongest point and exactly 0
// on and beyond the radius where the shape ends (≤ size / 2 − 1), so the border of the
// square is black: the pictures are meant to be added onto a frame.
Field glow_blob(int size, float falloff = 2.0f);          // (1 − r)^falloff, r = 1 at the rim
Field glow_ring(int size, float radius, float width);     // radius, width as fractions of size/2
Field glow_disc(int size, float radius, float softness);  // soft-edged disc
Field glow_polygon(int size, int sides, float radius, float softness, float rotation = 0);
// Thin radial streaks (star flare); rays in count, sharpness ≥ 1 narrows them.
Field glow_rays(int size, int rays, float sharpness, uint32_t seed);
// Multiplies by a window that is 1 inside and falls to 0 at `margin` pixels from each
// edge: forces an exactly black border on any picture.
void fade_border(Field& f, int margin);
void fade_border(Image& img, int margin);
// Field × colour → opaque image (black where the field is 0).
Image tint(const Field& f, Color c);

// =======================================================================================
// Blurs
// =======================================================================================

enum class Edge {
    Clamp,  // repeat the edge pixel
    Wrap,   // tiling: the opposite edge continues
    Black,  // outside is 0
};
// Separable box blur of radius r (window 2r + 1), applied `passes` times (3 passes ≈ a
// Gaussian of sigma ≈ r).
void box_blur(Field& f, int radius, Edge edge = Edge::Clamp, int passes = 1);
void box_blur(Image& img, int radius, Edge edge = Edge::Clamp, int passes = 1);
// Gaussian-like blur of the given sigma (pixels) by three box passes.
void blur(Field& f, float sigma, Edge edge = Edge::Clamp);
void blur(Image& img, float sigma, Edge edge = Edge::Clamp);

// =======================================================================================
// Compositing
// =======================================================================================

enum class Blend {
    Over,      // src over dst by src alpha × opacity
    Add,       // dst + src × alpha × opacity (glows)
    Multiply,  // dst × mix(1, src, alpha × opacity)
    Screen,    // 1 − (1 − dst)(1 − src·k)
    Replace,   // dst = src (alpha too)
};
// Composites src with its top-left corner at (x, y) of dst, clipped to dst.
void composite(Image& dst, const Image& src, int x, int y, Blend mode = Blend::Over,
               float opacity = 1.0f);
// Paints colour c through a mask (0 … 1) with its top-left corner at (x, y).
void paint(Image& dst, const Field& mask, int x, int y, Color c, Blend mode = Blend::Over,
           float opacity = 1.0f);
// Paints a field coloured by a ramp that runs over the mask's rows (ramp 0 at its top,
// 1 at its bottom), through the mask; for lettering with a vertical metallic fill.
void paint_ramp(Image& dst, const Field& mask, int x, int y, const Ramp& vertical,
                Blend mode = Blend::Over);
// Sets alpha from a mask of the same size.
void set_alpha(Image& img, const Field& mask);
// Darkens towards the corners: factor 1 − strength · r^2 (r = 1 at the corners).
void vignette(Image& img, float strength);
// Reduces by an integer factor, averaging each factor × factor block (supersampling).
Image downsample(const Image& img, int factor);
Field downsample(const Field& f, int factor);
// Bilinear resize to any size (clamped edges).
Image resize(const Image& img, int w, int h);
// Sub-rectangle copy (clipped to the source; pixels outside are transparent black).
Image crop(const Image& img, int x, int y, int w, int h);

// =======================================================================================
// Lettering (FreeType with the DejaVu fonts of fonts-dejavu-core)
// =======================================================================================

enum class Face {
    Sans,
    SansBold,
    SansCondensedBold,
    Serif,
    SerifBold,
    SerifCondensedBold,
    SerifBoldItalic,
    Mono,
    MonoBold,
};

struct TextStyle {
    Face face = Face::SansBold;
    float size = 32.0f;        // pixel size of the em square
    float tracking = 0.0f;     // extra pixels after every character
    float line_height = 0.0f;  // pixels between baselines; 0 = the font's own
    bool hinted = false;       // grid fitting (crisper small captions)
};

// One rendered text: coverage 0 … 1 (antialiased) in a field just big enough for the
// ink plus `pad` pixels on every side; baseline_y is the row of the first baseline in the
// field and origin_x the column where the pen started.
struct Lettering {
    Field mask;
    int baseline_y = 0;
    int origin_x = 0;
};
// Renders text ('\n' starts a new line; lines are centred on the widest one). Throws
// std::runtime_error naming the file when the font cannot be loaded.
Lettering letter(const std::string& text, const TextStyle& style, int pad = 0);
// Advance width of the text's widest line and the height of one line, in pixels.
std::pair<int, int> text_extent(const std::string& text, const TextStyle& style);
// The font file a face is read from (absolute path).
std::string font_path(Face face);

// A 5 x 7 dot-matrix rendering of text for rasters whose lit pixels become sprites: 7 rows,
// 6 columns a character (the sixth blank), 1 for a lit dot, 0 elsewhere. Capitals (small
// letters are drawn as capitals), digits and . , ! ? - * ' : /; a space or any other
// character leaves its 6 columns dark.
constexpr int kDotGlyphW = 5, kDotGlyphH = 7;
Field dot_text(const std::string& text);

// =======================================================================================
// Texts
// =======================================================================================

// s without its leading and trailing spaces, tabs and carriage returns.
std::string trim(const std::string& s);

// One line of the credits text (content/text/credits.txt): "key: value", the value also
// split at commas into names (each trimmed, empty ones dropped).
struct CreditLine {
    std::string key;
    std::string value;
    std::vector<std::string> names;
};
// The "key: value" lines of a credits text in file order. Lines are trimmed first; empty
// lines, lines starting with '#' and lines without a colon are skipped.
std::vector<CreditLine> parse_credits(const std::string& text);
// Role -> names of a credits text: the names of every line with that key, in file order.
std::map<std::string, std::vector<std::string>> credit_roles(const std::string& text);

// =======================================================================================
// Meshes
// =======================================================================================

// The one 3-vector of the generator: Vec3 (float) for meshes, Vec3d (double) where a
// source or a rule measures in double precision.
template <class T>
struct BasicVec3 {
    T x = 0, y = 0, z = 0;
};
using Vec3 = BasicVec3<float>;
using Vec3d = BasicVec3<double>;

template <class T>
BasicVec3<T> operator+(BasicVec3<T> a, BasicVec3<T> b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <class T>
BasicVec3<T> operator-(BasicVec3<T> a, BasicVec3<T> b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class T>
BasicVec3<T> operator*(BasicVec3<T> a, std::type_identity_t<T> s) {
    return {a.x * s, a.y * s, a.z * s};
}
template <class T>
T dot(BasicVec3<T> a, BasicVec3<T> b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T>
BasicVec3<T> cross(BasicVec3<T> a, BasicVec3<T> b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <class T>
T length(BasicVec3<T> a) {
    return std::sqrt(dot(a, a));
}
// The zero vector stays zero.
template <class T>
BasicVec3<T> normalize(BasicVec3<T> a) {
    const T l = length(a);
    return l > 0 ? a * (T(1) / l) : BasicVec3<T>{};
}

struct Vec2 {
    float u = 0, v = 0;
};

// A polygon of 3 or 4 vertex indices (n), counter-clockwise seen from its visible side,
// with a surface number (0-based here; writers that need 1-based numbers add one).
struct Polygon {
    int n = 3;
    std::array<int, 4> v{};
    int surface = 0;
};

struct Mesh {
    std::vector<Vec3> vertices;
    std::vector<Vec2> uvs;  // empty, or one per vertex
    std::vector<Polygon> faces;
    std::vector<std::string> surfaces{"Default"};  // names indexed by Polygon::surface
};

// Builders. Every closed builder makes the outside visible; all are centred on the origin.
// Torus around the Y axis: ring radius `major`, tube radius `minor`, `segments` around
// the ring × `sides` around the tube, quads; uv = (segment, side) fractions.
Mesh torus(float major, float minor, int segments, int sides);
// Latitude-longitude sphere around Y: `slices` around × `stacks` from pole to pole,
// triangle fans at the poles, quads between; uv = (longitude, latitude) in 0.01 … 0.99.
Mesh uv_sphere(float radius, int slices, int stacks);
// Subdivided icosahedron on the sphere of the given radius (20 · 4^level triangles).
Mesh icosphere(float radius, int level);
// Flat disc in the XY plane, visible from +Z, a fan of `segments` triangles around a
// centre vertex; uv planar (0.01 … 0.99 over the diameter).
Mesh disc(float radius, int segments);
// Closed disc slab (two caps at z = ±thickness/2 and the rim), visible from outside.
Mesh slab(float radius, float thickness, int segments);
// Box of the given full sizes, 6 quads.
Mesh box(float sx, float sy, float sz);
// Star with `points` tips (outer radius, inner radius) in the XY plane, extruded along Z
// over `depth`, closed.
Mesh star_prism(int points, float outer, float inner, float depth);
// Replaces every triangle of a closed mesh by a pyramid whose apex lies `height` above
// the face centre along its normal (a stellated, spiky solid).
Mesh stellate(const Mesh& m, float height);

// Reverses the winding of every face (inside becomes visible).
void flip_faces(Mesh& m);
// Splits quads into (a, b, c) and (a, c, d).
void triangulate(Mesh& m);
// Scales, then rotates by angles about x, y, z (radians, in that order), then moves.
void transform(Mesh& m, Vec3 scale, Vec3 rotate, Vec3 move);
// Appends b's vertices and faces to a (surfaces are appended and renumbered).
void merge(Mesh& a, const Mesh& b);
// Unit normal of a face (Newell's method); zero for a degenerate face.
Vec3 face_normal(const Mesh& m, const Polygon& p);
// Empty when the mesh is sound, else the first problem: index out of range, face with
// fewer than 3 or more than 4 vertices, degenerate face (area below min_area), unused
// vertex, uv count not matching the vertex count.
std::string mesh_problem(const Mesh& m, float min_area = 1e-6f);

// =======================================================================================
// Writers' glue: records of this toolkit → the writers' rasters (formats/raster.h)
// → file bytes. Colours are rounded with to_byte; alpha is dropped unless stated.
// =======================================================================================

// R, G, B, A bytes; alpha from the image.
RgbaImage to_rgba(const Image& img);
// Indices and the palette's `count` entries.
IndexedImage to_indexed(const Indexed& ix);
// to_byte of each value.
GreyImage to_grey(const Field& f);

// PCX, 3 planes (R, G, B): readable by every reader of the program, the mirror engine's
// too (use even widths).
Bytes encode_pcx24(const Image& img);
// PCX, 1 plane with its 768-byte palette (unused entries black).
Bytes encode_pcx8(const Indexed& ix);
// GIF, one image with a global palette, not interlaced, no extensions.
Bytes encode_gif(const Indexed& ix);
// TGA type 2, 24 bits (B, G, R), bottom-left origin.
Bytes encode_tga24(const Image& img);
// TGA type 2, 32 bits with alpha from the image, bottom-left origin.
Bytes encode_tga32(const Image& img);
// Baseline JPEG, 3 components, 4:4:4 sampling, the given quality (1 … 100).
Bytes encode_jpeg(const Image& img, int quality = 92);
// SCX raster of a field (to_byte of each value), or of ready bytes (w × h values).
Bytes encode_scx(const Field& f);
Bytes encode_scx(int w, int h, const std::vector<uint8_t>& values);

// Meshes. LightWave objects list each polygon's vertices clockwise seen from the visible
// side, so to_lwo reverses the toolkit's counter-clockwise faces (an outward-facing solid
// stays outward facing); surface numbers become 1-based; quads stay quads. The ASCII
// mesh export keeps the counter-clockwise order and the coordinates as they are (the
// toolkit's axes are the file's own, Z up), splits quads, and writes U, V when mapped.
LwoObject to_lwo(const Mesh& m);
AscOutMesh to_asc(const Mesh& m, const std::string& name, bool mapped);
// The files; throw std::runtime_error with the writer's reason (an LWOB the show's rules
// refuse, a name too long for the mesh export, ...).
Bytes encode_lwo(const Mesh& m);
Bytes encode_asc(const Mesh& m, const std::string& name, bool mapped);

}  // namespace tk
