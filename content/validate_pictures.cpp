// content validation, pictures: the picture table (sizes and measured demands per
// file-name pattern) and the rules over several pictures, measured on what the show's
// readers decode (content_decode_picture).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "content/validate_rules.h"

namespace content_rules {
namespace {

// Measurements on decoded pictures (0 … 255 units).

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

std::string check_scroller_raster(const Bytes& b) {
    ContentPicture p = content_decode_picture("x.scx", b);
    if (p.w && p.w <= p.h + 4) return "scroller raster must be wider than its height + 4";
    return {};
}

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

}  // namespace

// i_cube loops and the hidden logos.
void check_picture_groups(const Files& files, Issues* out) {
    auto find = [&](const std::string& name) { return find_file(files, name); };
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
}

void check_picture(const std::string& name, const Bytes& bytes, Issues* out) {
    auto issue = [&](const std::string& rule) { out->push_back({name, rule}); };
    if (!content_is_picture(name)) return;
    {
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
            if ((row.flags & kRgb) && rgb_pcx && !(r = mirror_pcx_disagrees(bytes, p)).empty())
                issue(r);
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
    if (match("radblur/text.scx", name)) {
        const std::string r = check_scroller_raster(bytes);
        if (!r.empty()) issue(r);
    }
}

void required_pictures(std::set<std::string>* need) {
    for (const PictureRow& row : kPictures)
        if (row.flags & kRequired) need->insert(row.pattern);
}

}  // namespace content_rules
