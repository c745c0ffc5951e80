// content validation, the rules: the table of pictures (sizes and measured demands per
// file-name pattern), the rules for texts, raw tables, meshes and modules, the rules that
// span several files, the catalogue of known names and the list of required files.
// Adding a file to the show means adding (or widening) its row here.
#include "content/validate.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "content/toolkit/toolkit.h"

namespace {

using tk::Vec3d;

// ---------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------

char fold(char c) {
    if (c == '\\') return '/';
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

std::string str(int v) {
    return std::to_string(v);
}

std::string size_text(int w, int h) {
    return str(w) + " × " + str(h);
}

// ---------------------------------------------------------------------------------------
// Measurements on decoded pictures (0 … 255 units)
// ---------------------------------------------------------------------------------------

int ch(uint32_t p, int c) {
    return static_cast<int>((p >> (8 * c)) & 255);
}

float luma(uint32_t p) {
    return 0.299f * ch(p, 0) + 0.587f * ch(p, 1) + 0.114f * ch(p, 2);
}

float diff(uint32_t a, uint32_t b) {
    return (std::abs(ch(a, 0) - ch(b, 0)) + std::abs(ch(a, 1) - ch(b, 1)) +
            std::abs(ch(a, 2) - ch(b, 2))) /
           3.0f;
}

uint32_t at(const ContentPicture& p, int x, int y) {
    return p.px[static_cast<size_t>(y) * p.w + x];
}

// Seamless tiling: the mean colour step across the wrap seam must be like the interior's.
// Vertically the texture repeats every min(h, 256) rows (the 256-wide textures are
// addressed with v & 255).
std::string check_tile(const ContentPicture& p) {
    if (p.w < 4 || p.h < 4) return "tiling texture too small to tile";
    int period = std::min(p.h, 256);
    double inner_h = 0, seam_h = 0, inner_v = 0, seam_v = 0;
    for (int y = 0; y < period; ++y) {
        for (int x = 0; x + 1 < p.w; ++x) inner_h += diff(at(p, x, y), at(p, x + 1, y));
        seam_h += diff(at(p, p.w - 1, y), at(p, 0, y));
    }
    for (int x = 0; x < p.w; ++x) {
        for (int y = 0; y + 1 < period; ++y) inner_v += diff(at(p, x, y), at(p, x, y + 1));
        seam_v += diff(at(p, x, period - 1), at(p, x, 0));
    }
    inner_h /= static_cast<double>(period) * (p.w - 1);
    seam_h /= period;
    inner_v /= static_cast<double>(p.w) * (period - 1);
    seam_v /= p.w;
    const double slack = p.lossy ? 4.0 : 2.0;
    char buf[160];
    if (seam_h > 2.0 * inner_h + slack) {
        std::snprintf(
            buf, sizeof buf,
            "not seamless across the left/right edge (step %.1f at the seam, %.1f inside)", seam_h,
            inner_h);
        return buf;
    }
    if (seam_v > 2.0 * inner_v + slack) {
        std::snprintf(
            buf, sizeof buf,
            "not seamless across the top/bottom edge (step %.1f at the seam, %.1f inside)", seam_v,
            inner_v);
        return buf;
    }
    return {};
}

// Additive glows: black on the outermost pixel ring, lit somewhere.
std::string check_glow(const ContentPicture& p) {
    const int limit = p.lossy ? 16 : 4;
    int worst = 0, peak = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            uint32_t v = at(p, x, y);
            int m = std::max({ch(v, 0), ch(v, 1), ch(v, 2)});
            peak = std::max(peak, m);
            if (x == 0 || y == 0 || x == p.w - 1 || y == p.h - 1) worst = std::max(worst, m);
        }
    if (worst > limit)
        return "additive glow must have a black border (a border pixel reaches " + str(worst) + ")";
    if (peak < 64) return "additive glow is nearly black everywhere (peak " + str(peak) + ")";
    return {};
}

// Overlay sprite key: red 255 is transparent, so it may only occur as the pure key colour.
std::string check_key_red255(const ContentPicture& p) {
    size_t key = 0, visible = 0;
    for (uint32_t v : p.px) {
        if (ch(v, 0) == 255) {
            if (ch(v, 1) != 0 || ch(v, 2) != 0)
                return "a pixel with red 255 that is not the key colour (255, 0, 0) would vanish";
            ++key;
        } else {
            ++visible;
        }
    }
    if (key == 0) return "no transparent pixel (red 255): the sprite would be a box";
    if (visible == 0) return "no visible pixel: the sprite is all key colour";
    return {};
}

// Red 0 is transparent: a pixel with red 0 must be pure black (else it vanishes).
std::string check_key_red0(const ContentPicture& p) {
    size_t visible = 0;
    for (uint32_t v : p.px) {
        if (ch(v, 0) == 0) {
            if (ch(v, 1) > (p.lossy ? 24 : 0) || ch(v, 2) > (p.lossy ? 24 : 0))
                return "a pixel with red 0 and some green or blue would vanish: give every "
                       "visible colour some red";
        } else {
            ++visible;
        }
    }
    if (visible == 0) return "no visible pixel (all red 0)";
    return {};
}

// A keyed picture copied pixel for pixel (the product logo's zoom copies every pixel whose
// red is not 0, whole): around its letters it must be pure black, the key. A faint glow
// (red 1 … 15) there is copied as a dark patch over the background, a box around the
// letters; the glow must end in the key, or be bright enough to read as light.
std::string check_black_ground(const ContentPicture& p) {
    size_t faint = 0;
    for (uint32_t v : p.px) faint += ch(v, 0) >= 1 && ch(v, 0) <= 15 ? 1 : 0;
    if (faint == 0) return {};
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "%zu pixels (%.1f%%) are a faint glow (red 1-15) where the ground must be pure "
                  "black: they are copied whole as a dark box",
                  faint, 100.0 * static_cast<double>(faint) / static_cast<double>(p.px.size()));
    return buf;
}

// The progress bar is drawn over rows 196-198, columns 110-206 (greys 0x40, 0x80, 0xFF):
// that strip must be dark and plain so the bar reads.
std::string check_strip(const ContentPicture& p) {
    if (p.w < 207 || p.h < 199) return "too small for the progress-bar strip";
    float lo = 255, hi = 0;
    for (int y = 196; y <= 198; ++y)
        for (int x = 110; x <= 206; ++x) {
            float l = luma(at(p, x, y));
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    char buf[160];
    if (hi > 48) {
        std::snprintf(buf, sizeof buf,
                      "progress-bar strip (rows 196-198, columns 110-206) must be dark (brightest "
                      "luma %.0f > 48)",
                      hi);
        return buf;
    }
    if (hi - lo > 12) {
        std::snprintf(buf, sizeof buf,
                      "progress-bar strip (rows 196-198, columns 110-206) must be plain (luma "
                      "%.0f … %.0f)",
                      lo, hi);
        return buf;
    }
    return {};
}

// Caption rasters: a clean 0/255 mask of lettering (several separate letters).
std::string check_caption(const ContentPicture& p) {
    size_t lit = 0;
    for (uint8_t v : p.gray) {
        if (v != 0 && v != 255) return "caption must be a clean 0/255 mask (found " + str(v) + ")";
        lit += v == 255;
    }
    double frac = static_cast<double>(lit) / static_cast<double>(p.gray.size());
    if (frac < 0.03 || frac > 0.70)
        return "caption coverage " + str(static_cast<int>(frac * 100)) +
               "% is not that of lettering (3 … 70%)";
    // Count 4-connected components of lit pixels.
    std::vector<int> label(p.gray.size(), 0);
    int comps = 0;
    std::vector<int> stack;
    for (size_t i = 0; i < p.gray.size(); ++i) {
        if (p.gray[i] != 255 || label[i]) continue;
        ++comps;
        stack.push_back(static_cast<int>(i));
        label[i] = comps;
        while (!stack.empty()) {
            int k = stack.back();
            stack.pop_back();
            int x = k % p.w, y = k / p.w;
            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int j = 0; j < 4; ++j) {
                if (nx[j] < 0 || ny[j] < 0 || nx[j] >= p.w || ny[j] >= p.h) continue;
                size_t n = static_cast<size_t>(ny[j]) * p.w + nx[j];
                if (p.gray[n] == 255 && !label[n]) {
                    label[n] = comps;
                    stack.push_back(static_cast<int>(n));
                }
            }
        }
    }
    if (comps < 2) return "caption shows " + str(comps) + " shape(s), not lettering";
    return {};
}

std::string check_diagonal(const ContentPicture& p) {
    double d = std::sqrt(static_cast<double>(p.w) * p.w + static_cast<double>(p.h) * p.h);
    if (d > 448.0)
        return "diagonal " + str(static_cast<int>(d)) +
               " px over 448 (the wipe would outlast its order)";
    return {};
}

// ---------------------------------------------------------------------------------------
// The picture table
// ---------------------------------------------------------------------------------------

enum : unsigned {
    kRgb = 1,            // PCX with 3 planes (the mirror engine's reader)
    kTile = 2,           // seamless tile in both directions
    kGlow = 4,           // additive glow: black border
    kKeyRed255 = 8,      // red 255 transparent (overlay sprite)
    kKeyRed0 = 16,       // red 0 transparent (logos, end scroller)
    kStrip = 32,         // plain dark progress-bar strip
    kCaption = 64,       // 0/255 lettering mask
    kDiagonal = 128,     // diagonal ≤ 448
    kRequired = 256,     // the show cannot start (or misbehaves) without it
    kBlackGround = 512,  // copied whole: pure black (the key) around the letters, no faint glow
};

struct PictureRow {
    const char* pattern;
    int min_w, max_w, min_h, max_h;  // 0 = no bound
    unsigned flags;
};

// Sizes: exact where an effect indexes the pixels with a fixed stride or count, bounds
// where it places the picture without clipping. Rows are tried in order; every matching
// row applies.
const PictureRow kPictures[] = {
    // start-up
    {"loadpic.pcx", 320, 320, 240, 240, kStrip | kRequired},
    {"lillget1.tga", 1, 160, 1, 120, kKeyRed255 | kRequired},
    // galaxy opening
    {"galaxy/gflare2.jpg", 0, 0, 0, 0, kGlow},
    {"galaxy/galaxybg.jpg", 640, 0, 240, 0, 0},
    {"galaxy/ostrak.pcx", 1, 320, 1, 220, kKeyRed0 | kDiagonal},
    {"galaxy/harrow.pcx", 1, 320, 1, 80, kKeyRed0 | kDiagonal},
    // intro
    {"intro/pickle.gif", 0, 0, 0, 0, 0},
    {"intro/bgtext.gif", 0, 0, 0, 0, 0},
    {"intro/l[1-4].pcx", 16, 0, 16, 0, 0},
    {"intro/getmet.gif", 320, 320, 240, 240, 0},
    {"intro/ringbild.pcx", 320, 320, 240, 240, 0},
    {"intro/tarnwick.tga", 320, 320, 240, 240, kKeyRed0 | kBlackGround},
    {"intro/clmap1.scx", 320, 320, 240, 240, 0},
    {"intro/tortex.gif", 0, 0, 0, 0, 0},
    // seqzoomer
    {"seqzoom/p1.jpg", 400, 0, 400, 0, 0},
    {"seqzoom/p2.jpg", 400, 0, 400, 0, 0},
    {"seqzoom/lastpic.pcx", 400, 0, 400, 0, 0},
    {"seqzoom/flares/flare[1-3].gif", 0, 0, 0, 0, kGlow},
    // i_cube: rows of exactly 256 pixels
    {"icube/anim/[fv]0[1-9].jpg", 256, 256, 256, 0, 0},
    {"icube/anim/[fv]1[0-6].jpg", 256, 256, 256, 0, 0},
    // blurp credits
    {"radblur/vaviri.jpg", 320, 320, 240, 240, 0},
    {"radblur/text.scx", 1, 0, 1, 0, 0},
    {"radblur/flare.gif", 0, 0, 0, 0, kGlow},
    {"radblur/coding*.scx", 4, 320, 4, 60, kCaption},
    {"radblur/graphics*.scx", 4, 320, 4, 60, kCaption},
    {"radblur/music*.scx", 4, 320, 4, 60, kCaption},
    {"radblur/design*.scx", 4, 320, 4, 60, kCaption},
    // tessel mirrors: every picture 24-bit for the mirror engine's reader
    {"tessel/**.pcx", 0, 0, 0, 0, kRgb},
    {"tessel/zoom/flare0[1-9].pcx", 0, 0, 0, 0, kGlow},
    {"tessel/zoom/flare1[0-5].pcx", 0, 0, 0, 0, kGlow},
    {"tessel/128x128/gold.pcx", 0, 0, 0, 0, kGlow},
    {"tessel/128x128/blue.pcx", 0, 0, 0, 0, kGlow},
    {"tessel/128x128/purple.pcx", 0, 0, 0, 0, kGlow},
    {"tessel/128x128/green.pcx", 0, 0, 0, 0, kGlow},
    {"tessel/128x128/red.pcx", 0, 0, 0, 0, 0},
    {"tessel/128x128/white.pcx", 0, 0, 0, 0, 0},
    {"tessel/textures/*.pcx", 0, 0, 0, 0, 0},
    // 3d-tunnel textures
    {"3dscene/*.jpg", 2, 0, 2, 0, 0},
    // 3d_net
    {"netnet/envmap.pcx", 256, 256, 256, 0, kTile},
    {"netnet/env.scx", 128, 128, 128, 128, 0},
    // hypervoxel
    {"hvoxel/bgpic.jpg", 320, 0, 240, 0, 0},
    {"hvoxel/envmap.jpg", 256, 256, 256, 0, 0},
    {"hvoxel/hdata7.scx", 128, 128, 128, 128, 0},
    {"hvoxel/hdata4.scx", 128, 128, 128, 128, 0},
    // magnet
    {"magnet/rost.pcx", 256, 256, 256, 0, kTile},
    {"magnet/spikenv.pcx", 0, 0, 0, 0, 0},
    // quben
    {"qube/flare2.gif", 0, 0, 0, 0, kGlow},
    {"qube/envmap.jpg", 256, 256, 256, 256, 0},
    // diffuse cube
    {"diffuse/bgpic.pcx", 320, 320, 240, 240, 0},
    // lobj (pictures named by its objects live under "lboj/", spelled so)
    {"lobj/envmap.jpg", 256, 256, 256, 0, 0},
    {"lobj/ltex.pcx", 256, 256, 256, 0, 0},
    {"lboj/*.pcx", 0, 0, 0, 0, 0},
    {"lboj/*.gif", 0, 0, 0, 0, 0},
    // end part
    {"endp/tmap.pcx", 256, 256, 256, 0, kTile},
    {"endp/endscr.pcx", 320, 320, 1347, 0, kKeyRed0},
    // hidden part
    {"hidden/logo1.jpg", 1, 320, 1, 140, 0},
    {"hidden/logo2.jpg", 1, 320, 1, 120, 0},
};

// Case-insensitive glob over pack names ('\\' matches '/'): '?' one character, '*' any
// run inside one path component, "**" any run including '/', "[a-c]" / "[xy]" classes.
bool match(const char* pattern, const std::string& name);

// ---------------------------------------------------------------------------------------
// Texts and raw tables
// ---------------------------------------------------------------------------------------

std::string check_text(const Bytes& b) {
    if (b.empty()) return "text must not be empty";
    if (std::find(b.begin(), b.end(), 0) != b.end())
        return "text must not hold a 0 byte (it ends the text early)";
    return {};
}

// The hidden scroller: starts without '@', every command complete, never "@h0".
std::string check_scroller(const Bytes& b) {
    if (!b.empty() && b[0] == '@')
        return "scroller text must not begin with '@' (begin with a space)";
    for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] != '@') continue;
        if (i + 1 >= b.size()) return "'@' at the end of the text: command cut off";
        char c = static_cast<char>(b[i + 1]);
        if (c == 'c' || c == 'h' || c == 's') {
            if (i + 2 >= b.size() || b[i + 2] < '0' || b[i + 2] > '9')
                return std::string("command @") + c + " must be followed by a digit";
            if (c == 'h' && b[i + 2] == '0') return "command @h0 stops the scroller for good";
            if (c == 'h' && b[i + 2] > '8') return "speed above @h8 loses the character rhythm";
            i += 2;
        } else {
            i += 1;
        }
    }
    return {};
}

std::string check_ulvo(const Bytes& b) {
    if (b.size() < 9) return "vector-font text needs at least 9 characters";
    return {};
}

// ---------------------------------------------------------------------------------------
// LightWave objects
// ---------------------------------------------------------------------------------------

uint32_t be32(const Bytes& b, size_t at) {
    return (static_cast<uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
uint16_t be16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
float befloat(const Bytes& b, size_t at) {
    uint32_t u = be32(b, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Parses an LWOB object strictly: exact FORM length, even chunk and sub-chunk lengths,
// 3- or 4-vertex polygons with indices in range and surface numbers 1 … surface count,
// matching SRFS/SURF names, no degenerate faces and no unused vertices.
std::string parse_lwob(const Bytes& d, std::vector<Vec3d>* verts) {
    if (d.size() < 12 || std::memcmp(d.data(), "FORM", 4) != 0 ||
        std::memcmp(&d[8], "LWOB", 4) != 0)
        return "not an LWOB file (FORM … LWOB)";
    if (be32(d, 4) != d.size() - 8) return "FORM length must be the file length − 8";
    std::vector<std::array<int, 5>> polys;  // n, v0..v3
    std::vector<int> poly_surf;
    std::vector<std::string> names, surf_names;
    bool have_points = false;
    size_t pos = 12;
    while (pos < d.size()) {
        if (pos + 8 > d.size()) return "chunk header cut short";
        std::string id(reinterpret_cast<const char*>(&d[pos]), 4);
        uint32_t n = be32(d, pos + 4);
        size_t p = pos + 8;
        if (n % 2) return "chunk " + id + " has an odd length";
        if (p + n > d.size()) return "chunk " + id + " runs past the end of the file";
        if (id == "PNTS") {
            if (n % 12) return "PNTS length must be a multiple of 12";
            have_points = true;
            for (size_t k = p; k < p + n; k += 12) {
                Vec3d v{befloat(d, k), befloat(d, k + 4), befloat(d, k + 8)};
                if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                    return "PNTS holds a non-finite coordinate";
                verts->push_back(v);
            }
        } else if (id == "SRFS") {
            size_t k = p;
            while (k < p + n) {
                size_t e = k;
                while (e < p + n && d[e] != 0) ++e;
                if (e >= p + n) return "SRFS name not terminated";
                std::string name(reinterpret_cast<const char*>(&d[k]), e - k);
                if (name.empty()) return "SRFS holds an empty name";
                if (name.size() > 63) return "surface name over 63 characters";
                names.push_back(name);
                k = e + 1;
                if ((k - p) % 2) ++k;  // pad to even length
            }
        } else if (id == "POLS") {
            size_t k = p;
            while (k < p + n) {
                if (k + 2 > p + n) return "POLS cut short";
                int c = be16(d, k);
                k += 2;
                if (c < 3 || c > 4)
                    return "polygon with " + str(c) + " vertices (only 3 or 4 are drawn)";
                if (k + 2u * c + 2 > p + n) return "POLS cut short";
                std::array<int, 5> poly{c, 0, 0, 0, 0};
                for (int j = 0; j < c; ++j) poly[1 + j] = be16(d, k + 2 * j);
                k += 2u * c;
                int s = static_cast<int16_t>(be16(d, k));
                k += 2;
                if (s < 1)
                    return "surface number " + str(s) +
                           " (must be ≥ 1; detail polygons are dropped)";
                polys.push_back(poly);
                poly_surf.push_back(s);
            }
        } else if (id == "SURF") {
            size_t e = p;
            while (e < p + n && d[e] != 0) ++e;
            if (e >= p + n) return "SURF name not terminated";
            surf_names.emplace_back(reinterpret_cast<const char*>(&d[p]), e - p);
            size_t k = e + 1;
            if ((k - p) % 2) ++k;
            while (k < p + n) {
                if (k + 6 > p + n) return "SURF sub-chunk cut short";
                uint16_t m = be16(d, k + 4);
                if (m % 2) return "SURF sub-chunk with an odd length";
                k += 6u + m;
                if (k > p + n) return "SURF sub-chunk runs past its chunk";
            }
        }
        pos = p + n;
    }
    if (!have_points || verts->empty()) return "no PNTS chunk";
    if (polys.empty()) return "no polygons";
    if (verts->size() > 65535) return "more than 65,535 vertices";
    if (polys.size() > 65536) return "more than 65,536 polygons";
    if (names.size() > 256) return "more than 256 surfaces";
    for (const std::string& s : surf_names)
        if (std::find(names.begin(), names.end(), s) == names.end())
            return "SURF \"" + s + "\" not named in SRFS";
    std::vector<char> used(verts->size(), 0);
    for (size_t f = 0; f < polys.size(); ++f) {
        if (poly_surf[f] > static_cast<int>(names.size()))
            return "surface number " + str(poly_surf[f]) + " beyond the SRFS names";
        int c = polys[f][0];
        for (int j = 0; j < c; ++j) {
            if (polys[f][1 + j] >= static_cast<int>(verts->size()))
                return "polygon " + str(static_cast<int>(f)) + " index out of range";
            used[polys[f][1 + j]] = 1;
        }
        for (int t = 0; t + 2 < c; ++t) {
            const Vec3d& a = (*verts)[polys[f][1]];
            const Vec3d& b = (*verts)[polys[f][2 + t]];
            const Vec3d& cc = (*verts)[polys[f][3 + t]];
            if (tk::length(tk::cross(b - a, cc - a)) < 1e-9)
                return "polygon " + str(static_cast<int>(f)) + " is degenerate (non-finite normal)";
        }
    }
    for (size_t i = 0; i < used.size(); ++i)
        if (!used[i]) return "vertex " + str(static_cast<int>(i)) + " is used by no polygon";
    return {};
}

std::string check_lwob(const Bytes& d) {
    std::vector<Vec3d> v;
    return parse_lwob(d, &v);
}

// The intro's torus: every vertex within 200 units of the object's y axis.
std::string check_torus(const Bytes& d) {
    std::vector<Vec3d> v;
    if (!parse_lwob(d, &v).empty()) return {};  // reported by the structure rule
    for (const Vec3d& p : v)
        if (std::sqrt(p.x * p.x + p.z * p.z) > 200.0)
            return "a vertex lies more than 200 units from the y axis";
    return {};
}

// The lamp objects: centred on the origin, radius below 3.1 (× 128 must stay in front of
// the eye at z = −400).
std::string check_lamp(const Bytes& d) {
    std::vector<Vec3d> v;
    if (!parse_lwob(d, &v).empty()) return {};
    Vec3d lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    double r = 0;
    for (const Vec3d& p : v) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        r = std::max(r, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
    }
    double off =
        std::max({std::fabs(lo.x + hi.x), std::fabs(lo.y + hi.y), std::fabs(lo.z + hi.z)}) * 0.5;
    if (off > 0.05 * std::max(r, 1e-6)) return "object must be centred on the origin";
    if (r >= 3.1) return "object radius must stay below 3.1 (it is scaled by 128)";
    return {};
}

// ---------------------------------------------------------------------------------------
// ASCII meshes
// ---------------------------------------------------------------------------------------

std::vector<std::string> lines_of(const Bytes& d) {
    std::vector<std::string> out;
    std::string cur;
    for (uint8_t c : d) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(c));
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool starts(const std::string& s, const char* p) {
    return s.compare(0, std::strlen(p), p) == 0;
}

// Values after the colons, as the mirror engine's reader finds them.
std::vector<double> colon_values(const std::string& line) {
    std::vector<double> v;
    size_t c = line.find(':');
    if (c == std::string::npos) return v;
    while ((c = line.find(':', c + 1)) != std::string::npos)
        v.push_back(std::atof(line.c_str() + c + 1));
    return v;
}

std::string check_asc(const Bytes& d, bool need_mapping) {
    auto lines = lines_of(d);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() > 100)
            return "line " + str(static_cast<int>(i + 1)) + " longer than 100 bytes";
    size_t i = 0;
    auto next_starting = [&](const char* key) {
        while (i < lines.size() && !starts(lines[i], key)) ++i;
        return i < lines.size();
    };
    if (!next_starting("Named object")) return "no \"Named object\" line";
    if (!starts(lines[i], "Named object: \""))
        return "the object name must start at the 16th character";
    size_t q = lines[i].find('"', 15);
    if ((q == std::string::npos ? lines[i].size() : q) - 15 > 50)
        return "object name over 50 characters";
    if (!next_starting("Tri-mesh")) return "no \"Tri-mesh\" line";
    const std::string& tm = lines[i];
    if (!starts(tm, "Tri-mesh, Vertices: "))
        return "the vertex count must start at the 21st character";
    int nv = std::atoi(tm.c_str() + 20);
    size_t colon = tm.find(':', 24);
    if (colon == std::string::npos) return "no face count after the 25th character";
    int nf = std::atoi(tm.c_str() + colon + 1);
    if (nv <= 0 || nf <= 0) return "vertex and face counts must be positive";
    size_t tri = i;
    bool mapped = false;
    if (!next_starting("Vertex list")) return "no \"Vertex list\" line";
    for (size_t k = tri; k < i; ++k) mapped |= starts(lines[k], "Mapped");
    if (need_mapping && !mapped)
        return "\"Mapped\" must come between \"Tri-mesh\" and \"Vertex list\"";
    ++i;
    std::vector<Vec3d> v;
    while (static_cast<int>(v.size()) < nv && i < lines.size()) {
        if (starts(lines[i], "Vertex")) {
            auto val = colon_values(lines[i]);
            if (val.size() < (mapped ? 5u : 3u)) return "vertex line with too few values";
            v.push_back({val[0], val[1], val[2]});
        }
        ++i;
    }
    if (static_cast<int>(v.size()) < nv) return "fewer vertex lines than the vertex count";
    if (!next_starting("Face list")) return "no \"Face list\" line";
    ++i;
    std::vector<char> used(v.size(), 0);
    int faces = 0;
    while (faces < nf && i < lines.size()) {
        if (starts(lines[i], "Face")) {
            auto val = colon_values(lines[i]);
            if (val.size() < 3) return "face line with too few values";
            int idx[3];
            for (int k = 0; k < 3; ++k) {
                idx[k] = static_cast<int>(val[k]);
                if (idx[k] < 0 || idx[k] >= nv) return "face " + str(faces) + " index out of range";
                used[idx[k]] = 1;
            }
            const Vec3d &a = v[idx[0]], &b = v[idx[1]], &c = v[idx[2]];
            if (tk::length(tk::cross(b - a, c - a)) < 1e-9)
                return "face " + str(faces) + " is degenerate";
            ++faces;
        }
        ++i;
    }
    if (faces < nf) return "fewer face lines than the face count";
    for (size_t k = 0; k < used.size(); ++k)
        if (!used[k]) return "vertex " + str(static_cast<int>(k)) + " is used by no face";
    return {};
}

// ---------------------------------------------------------------------------------------
// Modules
// ---------------------------------------------------------------------------------------

uint16_t le16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

std::string check_openmpt(const Bytes& d) {
    openmpt_module* mod = openmpt_module_create_from_memory2(
        d.data(), d.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod) return "the module player cannot load it";
    openmpt_module_destroy(mod);
    return {};
}

struct XmInfo {
    std::vector<int> order_rows;  // rows of the pattern at each order
    std::string flow;             // first flow-changing effect found, with its place
};

// Reads the order table, the pattern lengths and the flow effects of an XM module.
std::string parse_xm(const Bytes& d, XmInfo* info) {
    if (d.size() < 80 + 256 || std::memcmp(d.data(), "Extended Module: ", 17) != 0)
        return "not an XM module";
    if (le16(d, 58) != 0x0104) return "XM version must be 0x0104";
    uint32_t hsize = le32(d, 60);
    int length = le16(d, 64), npat = le16(d, 70), channels = le16(d, 68);
    if (length < 1 || length > 256) return "XM song length out of range";
    size_t pos = 60 + static_cast<size_t>(hsize);
    std::vector<int> rows(npat, 0);
    std::vector<std::vector<std::pair<int, int>>> flow(npat);  // (row, effect code) per pattern
    for (int p = 0; p < npat; ++p) {
        if (pos + 9 > d.size()) return "XM pattern header cut short";
        uint32_t hl = le32(d, pos);
        rows[p] = le16(d, pos + 5);
        uint16_t packed = le16(d, pos + 7);
        size_t k = pos + hl, end = k + packed;
        if (end > d.size()) return "XM pattern data cut short";
        for (int r = 0; r < rows[p] && packed; ++r) {
            for (int c = 0; c < channels; ++c) {
                if (k >= end) return "XM pattern data ends inside a row";
                uint8_t b = d[k++];
                int fields = 0x1F;
                if (b & 0x80)
                    fields = b & 0x1F;
                else
                    --k;  // the byte was the note
                int type = 0, param = 0;
                for (int bit = 0; bit < 5; ++bit) {
                    if (!(fields & (1 << bit))) continue;
                    if (k >= end) return "XM pattern data ends inside a note";
                    uint8_t v = d[k++];
                    if (bit == 3) type = v;
                    if (bit == 4) param = v;
                }
                bool bad = type == 0x0B || type == 0x0D || type == 0x0F ||
                           (type == 0x0E && ((param >> 4) == 0x6 || (param >> 4) == 0xE));
                if (bad) flow[p].push_back({r, (type << 8) | param});
            }
        }
        pos = end;
    }
    for (int o = 0; o < length; ++o) {
        int pat = d[80 + o];
        if (pat >= npat) return "order " + str(o) + " names a missing pattern";
        info->order_rows.push_back(rows[pat]);
        for (auto [r, code] : flow[pat]) {
            bool start_tempo = o == 0 && r == 0 && (code >> 8) == 0x0F;
            if (!start_tempo && info->flow.empty()) {
                char buf[96];
                std::snprintf(buf, sizeof buf,
                              "effect %X%02X at order %d row %d changes the timing", code >> 8,
                              code & 255, o, r);
                info->flow = buf;
            }
        }
    }
    return {};
}

std::string check_xm(const Bytes& d) {
    XmInfo info;
    std::string e = parse_xm(d, &info);
    if (!e.empty()) return e;
    if (!info.flow.empty()) return info.flow;
    return check_openmpt(d);
}

std::string check_main_xm(const Bytes& d) {
    XmInfo info;
    if (!parse_xm(d, &info).empty()) return {};
    if (info.order_rows.size() < 41) return "the main module needs at least 41 orders";
    struct Min {
        int first, last, rows;
    };
    const Min mins[] = {{3, 3, 61},    {11, 11, 113}, {12, 12, 112}, {13, 16, 17},
                        {21, 21, 102}, {27, 27, 66},  {28, 28, 82},  {39, 39, 12}};
    for (const Min& m : mins)
        for (int o = m.first; o <= m.last; ++o)
            if (info.order_rows[o] < m.rows)
                return "order " + str(o) + " has " + str(info.order_rows[o]) + " rows, needs ≥ " +
                       str(m.rows);
    return {};
}

std::string check_end_xm(const Bytes& d) {
    XmInfo info;
    if (!parse_xm(d, &info).empty()) return {};
    if (info.order_rows.size() < 18) return "the end module needs at least 18 orders";
    if (info.order_rows[17] < 62) return "order 17 of the end module needs at least 62 rows";
    return {};
}

// MOD: 31 samples, a known 4- to 8-channel signature, all patterns and samples present.
std::string check_mod(const Bytes& d) {
    if (d.size() < 1084) return "MOD shorter than its header";
    std::string sig(reinterpret_cast<const char*>(&d[1080]), 4);
    int channels = 0;
    if (sig == "M.K." || sig == "M!K!" || sig == "FLT4" || sig == "4CHN")
        channels = 4;
    else if (sig == "6CHN")
        channels = 6;
    else if (sig == "8CHN" || sig == "FLT8")
        channels = 8;
    else
        return "MOD signature \"" + sig + "\" unknown";
    int length = d[950];
    if (length < 1 || length > 128) return "MOD song length must be 1 … 128";
    int npat = 0;
    for (int i = 0; i < 128; ++i) npat = std::max(npat, d[952 + i] + 1);
    size_t need = 1084 + static_cast<size_t>(npat) * 64 * channels * 4;
    for (int s = 0; s < 31; ++s) need += 2u * ((d[20 + 30 * s + 22] << 8) | d[20 + 30 * s + 23]);
    if (d.size() < need) return "MOD ends before its patterns and samples";
    return check_openmpt(d);
}

// ---------------------------------------------------------------------------------------
// ASCII scene (the tunnel): the few rules that can be checked without the scene engine
// ---------------------------------------------------------------------------------------

std::vector<std::string> tokens_of(const Bytes& d) {
    std::vector<std::string> t;
    size_t i = 0;
    while (i < d.size()) {
        while (i < d.size() && std::isspace(d[i])) ++i;
        if (i >= d.size()) break;
        std::string tok;
        if (d[i] == '"') {
            ++i;
            while (i < d.size() && d[i] != '"') tok.push_back(static_cast<char>(d[i++]));
            ++i;
            tok = "\"" + tok + "\"";
        } else {
            while (i < d.size() && !std::isspace(d[i])) tok.push_back(static_cast<char>(d[i++]));
        }
        t.push_back(tok);
    }
    return t;
}

// ---------------------------------------------------------------------------------------
// The rule tables
// ---------------------------------------------------------------------------------------

struct FileRule {
    const char* pattern;
    std::function<std::string(const Bytes&)> check;
};

const std::vector<FileRule>& file_rules() {
    static const std::vector<FileRule> rules = {
        {"**.txt", check_text},
        {"hidden/scrtxt.txt", check_scroller},
        {"hidden/ulvo.txt", check_ulvo},
        {"tessel/phong.bin",
         [](const Bytes& b) {
             return b.size() == 65536 ? std::string() : "shade table must be exactly 65,536 bytes";
         }},
        {"**.lwo", check_lwob},
        {"intro/torus.lwo", check_torus},
        {"lobj/sph_hol.lwo", check_lamp},
        {"lobj/sph_ihol.lwo", check_lamp},
        {"**.asc", [](const Bytes& b) { return check_asc(b, false); }},
        {"tessel/mirror.asc", [](const Bytes& b) { return check_asc(b, true); }},
        {"tessel/disken.asc", [](const Bytes& b) { return check_asc(b, true); }},
        {"tessel/sphere.asc", [](const Bytes& b) { return check_asc(b, true); }},
        {"**.xm", check_xm},
        {"tarnwick.xm", check_main_xm},
        {"endpart.xm", check_end_xm},
        {"**.mod", check_mod},
        {"radblur/text.scx",
         [](const Bytes& b) {
             ContentPicture p = content_decode_picture("x.scx", b);
             if (p.w && p.w <= p.h + 4)
                 return std::string("scroller raster must be wider than its height + 4");
             return std::string();
         }},
    };
    return rules;
}

// Every name the show reads (or may read). A generated file outside this list is a typo.
const char* const kCatalogue[] = {
    "tarnwick.xm",
    "endpart.xm",
    "loadpic.pcx",
    "lillget1.tga",
    "galaxy/gflare2.jpg",
    "galaxy/galaxybg.jpg",
    "galaxy/ostrak.pcx",
    "galaxy/harrow.pcx",
    "intro/pickle.gif",
    "intro/l[1-4].pcx",
    "intro/getmet.gif",
    "intro/bgtext.gif",
    "intro/ringbild.pcx",
    "intro/tarnwick.tga",
    "intro/clmap1.scx",
    "intro/torus.lwo",
    "intro/tortex.gif",
    "seqzoom/p1.jpg",
    "seqzoom/p2.jpg",
    "seqzoom/lastpic.pcx",
    "seqzoom/flares/flare[1-3].gif",
    "icube/anim/[fv]0[1-9].jpg",
    "icube/anim/[fv]1[0-6].jpg",
    "radblur/vaviri.jpg",
    "radblur/text.scx",
    "radblur/flare.gif",
    "radblur/coding*.scx",
    "radblur/graphics*.scx",
    "radblur/music*.scx",
    "radblur/design*.scx",
    "tessel/textures/*.pcx",
    "tessel/128x128/*.pcx",
    "tessel/zoom/flare0[1-9].pcx",
    "tessel/zoom/flare1[0-5].pcx",
    "tessel/*.asc",
    "tessel/phong.bin",
    "3dscene/*.ase",
    "3dscene/*.jpg",
    "netnet/envmap.pcx",
    "netnet/env.scx",
    "hvoxel/bgpic.jpg",
    "hvoxel/envmap.jpg",
    "hvoxel/hdata7.scx",
    "hvoxel/hdata4.scx",
    "magnet/rost.pcx",
    "magnet/spikey.lwo",
    "magnet/spikenv.pcx",
    "qube/flare2.gif",
    "qube/envmap.jpg",
    "diffuse/bgpic.pcx",
    "lobj/envmap.jpg",
    "lobj/ltex.pcx",
    "lobj/sph_hol.lwo",
    "lobj/sph_ihol.lwo",
    "lboj/*.pcx",
    "lboj/*.gif",
    "endp/tmap.pcx",
    "endp/endscr.pcx",
    "hidden/logo1.jpg",
    "hidden/logo2.jpg",
    "hidden/scrtxt.txt",
    "hidden/ulvo.txt",
    "hidden/mod[0-7].mod",
};

// Every catalogued file is loaded by some part's init, which fails the show without it,
// except the pictures that objects name for surfaces no part draws (the reader ignores a
// missing one). Each hidden module is required on its own.
const char* const kOptionalFiles[] = {"intro/tortex.gif", "magnet/spikenv.pcx", "lboj/*.pcx",
                                      "lboj/*.gif"};
const char* const kRequiredFiles[] = {
    "hidden/mod0.mod", "hidden/mod1.mod", "hidden/mod2.mod", "hidden/mod3.mod",
    "hidden/mod4.mod", "hidden/mod5.mod", "hidden/mod6.mod", "hidden/mod7.mod",
};

// A loop's brightness must not strobe: a face plays its pictures at about one per frame,
// and the loop fills much of the screen. From the loop's own mean change C (the mean
// colour step between neighbouring pictures, seam included) and mean brightness L, the
// bound is B = C / 4 + L / 20: the mean brightness of neighbouring pictures may differ by
// at most B, and no picture may be brighter (or darker) than both its neighbours by more
// than B / 2, which the eye sees as a one-frame flash. A loop that moves a pattern changes
// many pixels but hardly its mean; a strobing one brightens and darkens the whole picture.
std::string check_loop_brightness(const std::vector<ContentPicture>& frames,
                                  const std::vector<double>& step) {
    const size_t n = frames.size();
    std::vector<double> light(n);
    double mean_light = 0, mean_change = 0;
    for (size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (uint32_t v : frames[i].px) sum += luma(v);
        light[i] = sum / static_cast<double>(frames[i].px.size());
        mean_light += light[i] / static_cast<double>(n);
        mean_change += step[i] / static_cast<double>(n);
    }
    const double bound = mean_change / 4.0 + mean_light / 20.0;
    char buf[192];
    for (size_t i = 0; i < n; ++i) {
        const double jump = std::fabs(light[(i + 1) % n] - light[i]);
        if (jump > bound) {
            std::snprintf(buf, sizeof buf,
                          "animation loop strobes: brightness steps by %.1f from frame %zu to "
                          "%zu (bound %.1f from mean change %.1f and brightness %.1f)",
                          jump, i + 1, (i + 1) % n + 1, bound, mean_change, mean_light);
            return buf;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const double before = light[i] - light[(i + n - 1) % n];
        const double after = light[i] - light[(i + 1) % n];
        if (before * after <= 0) continue;  // not above (or below) both neighbours
        const double spike = std::min(std::fabs(before), std::fabs(after));
        if (spike > bound / 2.0) {
            std::snprintf(buf, sizeof buf,
                          "animation frame %zu flashes: %.1f %s than both neighbours (bound "
                          "%.1f)",
                          i + 1, spike, before > 0 ? "brighter" : "darker", bound / 2.0);
            return buf;
        }
    }
    return {};
}

// Rules over several files.
void check_groups(const std::map<std::string, Bytes>& files, std::vector<ContentIssue>* out) {
    auto find = [&](const std::string& name) -> const Bytes* {
        for (const auto& [k, v] : files) {
            if (k.size() != name.size()) continue;
            bool same = true;
            for (size_t i = 0; i < k.size() && same; ++i) same = fold(k[i]) == fold(name[i]);
            if (same) return &v;
        }
        return nullptr;
    };
    // i_cube animation loops: 16 frames each, seamless across f16 → f01, never static.
    for (char set : {'f', 'v'}) {
        std::vector<ContentPicture> frames;
        int present = 0;
        for (int i = 1; i <= 16; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "icube/anim/%c%02d.jpg", set, i);
            const Bytes* b = find(name);
            present += b != nullptr;
            frames.push_back(b ? content_decode_picture(name, *b) : ContentPicture{});
        }
        if (present == 0) continue;
        std::string first = std::string("icube/anim/") + set + "01.jpg";
        if (present != 16) {
            out->push_back(
                {first, "animation loop needs all 16 frames (" + str(present) + " present)"});
            continue;
        }
        bool sizes = true;
        for (const auto& f : frames) sizes &= f.w == frames[0].w && f.h == frames[0].h && f.w > 0;
        if (!sizes) {
            out->push_back({first, "animation frames must decode and share one size"});
            continue;
        }
        std::vector<double> step(16);
        for (int i = 0; i < 16; ++i) {
            const auto &a = frames[i], &b = frames[(i + 1) % 16];
            double s = 0;
            for (size_t k = 0; k < a.px.size(); ++k) s += diff(a.px[k], b.px[k]);
            step[i] = s / static_cast<double>(a.px.size());
        }
        double mean = 0;
        for (int i = 0; i < 15; ++i) mean += step[i] / 15.0;
        for (int i = 0; i < 16; ++i)
            if (step[i] < 0.5) {
                out->push_back({first, "animation stands still between frames " + str(i + 1) +
                                           " and " + str(i % 16 + 2 > 16 ? 1 : i + 2)});
                break;
            }
        if (step[15] > 2.0 * mean + 2.0) {
            char buf[128];
            std::snprintf(buf, sizeof buf,
                          "animation loop jumps from frame 16 to 1 (step %.1f, mean %.1f)",
                          step[15], mean);
            out->push_back({first, buf});
        }
        const std::string strobe = check_loop_brightness(frames, step);
        if (!strobe.empty()) out->push_back({first, strobe});
    }
    // Hidden logos: top and bottom logo together at most 120 rows.
    const Bytes* l1 = find("hidden/logo1.jpg");
    const Bytes* l2 = find("hidden/logo2.jpg");
    if (l1 && l2) {
        ContentPicture a = content_decode_picture("a.jpg", *l1),
                       b = content_decode_picture("b.jpg", *l2);
        if (a.w && b.w && a.h + b.h > 120)
            out->push_back(
                {"hidden/logo2.jpg", "logo heights together " + str(a.h + b.h) + " > 120"});
    }
    // Tunnel scene: every *BITMAP exists as a 3-component JPEG beside it; material
    // references in range; the four header tokens.
    for (const auto& [name, bytes] : files) {
        if (!match("3dscene/*.ase", name)) continue;
        auto t = tokens_of(bytes);
        if (t.size() < 4 || t[2] != "*COMMENT" || t[3].empty() || t[3][0] != '"')
            out->push_back(
                {name, "scene must open with four tokens: keyword, version, *COMMENT, \"text\""});
        int materials = -1;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i] == "*MATERIAL_COUNT") materials = std::atoi(t[i + 1].c_str());
            if (t[i] == "*BITMAP") {
                std::string path = t[i + 1];
                if (path.size() >= 2) path = path.substr(1, path.size() - 2);
                size_t slash = path.find_last_of("/\\");
                std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
                const Bytes* jpg = find("3dscene/" + base);
                if (!jpg) {
                    out->push_back({name, "bitmap " + base + " is not in the pack under 3dscene/"});
                } else {
                    ContentPicture p = content_decode_picture(base, *jpg);
                    if (!p.error.empty() || !p.lossy)
                        out->push_back({name, "bitmap " + base + " must be a 3-component JPEG"});
                }
            }
            if (t[i] == "*MATERIAL_REF") {
                int ref = std::atoi(t[i + 1].c_str());
                if (ref < 0 || ref >= materials)
                    out->push_back({name, "*MATERIAL_REF " + t[i + 1] + " out of range"});
            }
            if (t[i] == "*MESH_TVERT" && i + 3 < t.size()) {
                double u = std::atof(t[i + 2].c_str()), v = std::atof(t[i + 3].c_str());
                if (u < 0 || u > 1 || v < 0 || v > 1) {
                    out->push_back({name, "texture vertex " + t[i + 1] +
                                              " outside 0 … 1 (the drawer does not wrap)"});
                    break;
                }
            }
            if (t[i] == "*TM_ROTAXIS" && i + 3 < t.size()) {
                double x = std::atof(t[i + 1].c_str()), y = std::atof(t[i + 2].c_str()),
                       z = std::atof(t[i + 3].c_str());
                if (x == 0 && y == 0 && z == 0)
                    out->push_back({name, "*TM_ROTAXIS must not be zero"});
            }
        }
        // The first camera's tracks must cover the whole flight: scene time 7500 up to
        // about 254,400 (a track holds its second key before it and its last-but-one key
        // after it), with at least 4 keys each.
        int cameras = 0;
        bool in_camera = false;
        std::vector<long> pos_keys, rot_keys;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            const std::string& k = t[i];
            if (k == "*GROUP" || k == "*HELPEROBJECT")
                out->push_back({name, k + " blocks are misread: write none"});
            if (k == "*GEOMOBJECT" || k == "*CAMERAOBJECT" || k == "*LIGHTOBJECT" ||
                k == "*SHAPEOBJECT") {
                in_camera = k == "*CAMERAOBJECT" && cameras++ == 0;
            }
            if (!in_camera) continue;
            if (k == "*CONTROL_BEZIER_POS_KEY") pos_keys.push_back(std::atol(t[i + 1].c_str()));
            if (k == "*CONTROL_TCB_ROT_KEY") rot_keys.push_back(std::atol(t[i + 1].c_str()));
        }
        if (cameras == 0) {
            out->push_back({name, "scene needs a camera"});
            continue;
        }
        const std::string& scene_name = name;  // structured bindings cannot be captured
        auto span = [&, scene_name](const std::vector<long>& keys, const char* what, bool needed) {
            if (keys.empty() && !needed) return;
            if (keys.size() < 4) {
                out->push_back(
                    {scene_name, std::string("camera ") + what + " track needs at least 4 keys"});
                return;
            }
            if (keys[1] > 7500 || keys[keys.size() - 2] < 254400)
                out->push_back({scene_name, std::string("camera ") + what +
                                                " track must run from time ≤ 7500 (second key) to "
                                                "≥ 254,400 (last-but-one key)"});
        };
        span(pos_keys, "position", true);
        span(rot_keys, "rotation", false);
    }
}

std::string check_name(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name.size() > 255) return "name over 255 bytes";
    if (name[0] == '/' || name[0] == '\\') return "name must be relative to the data root";
    if (name.find('\\') != std::string::npos) return "use '/' as the separator";
    if (name.find("//") != std::string::npos) return "empty path component";
    std::string low;
    for (char c : name) low.push_back(fold(c));
    if (low.compare(0, 5, "data/") == 0)
        return "name must not start with data/ (the program adds it)";
    return {};
}

bool match_impl(const char* p, const char* s) {
    if (*p == '[') {
        const char* close = std::strchr(p, ']');
        if (!close || *s == 0) return false;
        char c = fold(*s);
        bool ok = false;
        for (const char* q = p + 1; q < close; ++q) {
            if (q + 2 < close && q[1] == '-') {
                ok |= c >= fold(q[0]) && c <= fold(q[2]);
                q += 2;
            } else {
                ok |= c == fold(*q);
            }
        }
        return ok && match_impl(close + 1, s + 1);
    }
    if (*p == 0) return *s == 0;
    if (p[0] == '*' && p[1] == '*') {
        for (const char* t = s;; ++t) {
            if (match_impl(p + 2, t)) return true;
            if (*t == 0) return false;
        }
    }
    if (*p == '*') {
        for (const char* t = s;; ++t) {
            if (match_impl(p + 1, t)) return true;
            if (*t == 0 || fold(*t) == '/') return false;
        }
    }
    if (*s == 0) return false;
    if (*p == '?' ? fold(*s) != '/' : fold(*p) == fold(*s)) return match_impl(p + 1, s + 1);
    return false;
}

bool match(const char* pattern, const std::string& name) {
    return match_impl(pattern, name.c_str());
}

// All rules that concern one file.
void check_file(const std::string& name, const Bytes& bytes, std::vector<ContentIssue>* out) {
    auto issue = [&](const std::string& rule) { out->push_back({name, rule}); };
    std::string e = check_name(name);
    if (!e.empty()) issue(e);
    bool known = false;
    for (const char* c : kCatalogue) known |= match(c, name);
    if (!known)
        issue("not a file the show reads (add it to the catalogue in content/validate.cpp)");
    if (content_is_picture(name)) {
        ContentPicture p = content_decode_picture(name, bytes);
        if (!p.error.empty()) {
            issue(p.error);
            return;
        }
        // PCX planes are only visible in the header.
        bool rgb_pcx = bytes.size() > 65 && bytes[65] == 3;
        for (const PictureRow& row : kPictures) {
            if (!match(row.pattern, name)) continue;
            auto bound = [&](int v, int lo, int hi, const char* what) {
                if ((lo && v < lo) || (hi && v > hi)) {
                    std::string want = lo == hi ? "exactly " + str(lo)
                                       : !hi    ? "at least " + str(lo)
                                       : !lo    ? "at most " + str(hi)
                                                : str(lo) + " … " + str(hi);
                    issue(std::string(what) + " must be " + want + " (is " + size_text(p.w, p.h) +
                          ")");
                }
            };
            bound(p.w, row.min_w, row.max_w, "width");
            bound(p.h, row.min_h, row.max_h, "height");
            std::string r;
            if ((row.flags & kRgb) && !rgb_pcx) issue("must be a 24-bit (3-plane) PCX");
            if ((row.flags & kTile) && !(r = check_tile(p)).empty()) issue(r);
            if ((row.flags & kGlow) && !(r = check_glow(p)).empty()) issue(r);
            if ((row.flags & kKeyRed255) && !(r = check_key_red255(p)).empty()) issue(r);
            if ((row.flags & kKeyRed0) && !(r = check_key_red0(p)).empty()) issue(r);
            if ((row.flags & kBlackGround) && !(r = check_black_ground(p)).empty()) issue(r);
            if ((row.flags & kStrip) && !(r = check_strip(p)).empty()) issue(r);
            if ((row.flags & kCaption) && !(r = check_caption(p)).empty()) issue(r);
            if ((row.flags & kDiagonal) && !(r = check_diagonal(p)).empty()) issue(r);
        }
    }
    for (const FileRule& rule : file_rules()) {
        if (!match(rule.pattern, name)) continue;
        std::string r = rule.check(bytes);
        if (!r.empty()) issue(r);
    }
}

}  // namespace

const char* const kContentUnlockWords[3] = {"marsupial", "cascade", "walrus"};

std::vector<ContentIssue> content_validate(const std::map<std::string, Bytes>& files,
                                           bool check_required) {
    std::vector<ContentIssue> out;
    // Files are independent: check them in parallel, report in name order.
    std::vector<const std::pair<const std::string, Bytes>*> list;
    for (const auto& kv : files) list.push_back(&kv);
    std::vector<std::vector<ContentIssue>> per(list.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < list.size();)
            check_file(list[i]->first, list[i]->second, &per[i]);
    };
    unsigned n = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    n = std::min<unsigned>(n, static_cast<unsigned>(std::max<size_t>(1, list.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    for (auto& v : per) out.insert(out.end(), v.begin(), v.end());
    // Case-insensitive duplicates (the pack device takes the first match).
    std::map<std::string, std::string> folded;
    for (const auto& [name, bytes] : files) {
        std::string f;
        for (char c : name) f.push_back(fold(c));
        auto [it, fresh] = folded.emplace(f, name);
        if (!fresh) out.push_back({name, "name equals " + it->second + " apart from case"});
    }
    check_groups(files, &out);
    if (check_required) {
        std::set<std::string> need(std::begin(kRequiredFiles), std::end(kRequiredFiles));
        for (const char* c : kCatalogue) {
            const bool optional = std::find_if(std::begin(kOptionalFiles), std::end(kOptionalFiles),
                                               [&](const char* o) {
                                                   return std::strcmp(o, c) == 0;
                                               }) != std::end(kOptionalFiles);
            if (!optional && std::strcmp(c, "hidden/mod[0-7].mod") != 0) need.insert(c);
        }
        for (const PictureRow& row : kPictures)
            if (row.flags & kRequired) need.insert(row.pattern);
        for (const std::string& n : need) {
            bool found = false;
            for (const auto& kv : files) found |= match(n.c_str(), kv.first);
            if (!found) out.push_back({n, "required file missing"});
        }
    }
    return out;
}

std::vector<ContentIssue> content_validate_readme(const std::string& text) {
    std::vector<ContentIssue> out;
    const std::string name = "readme.txt";
    if (text.empty()) out.push_back({name, "readme must not be empty"});
    if (text.find('\r') != std::string::npos) out.push_back({name, "readme must use LF line ends"});
    if (text.find('\0') != std::string::npos)
        out.push_back({name, "readme must not hold a 0 byte"});
    // The show reads at most 127 characters of the first line and drops the last one.
    size_t nl = text.find('\n');
    std::string first = text.substr(0, nl == std::string::npos ? text.size() : nl + 1);
    if (first.size() > 127) first.resize(127);
    if (!first.empty()) first.pop_back();
    for (const char* w : kContentUnlockWords)
        if (first == w)
            out.push_back({name, std::string("first line unlocks a mode (\"") + w + "\")"});
    return out;
}
