// twksheet: a contact sheet of every picture in a pack. The pack is mounted on the pack
// device and each picture is decoded by the program's own reader for its extension
// (PCX, GIF, TGA, JPEG, SCX), so the sheet shows the data exactly as the show reads it.
// Each picture becomes a labelled thumbnail (name, size) on one PNG. Pictures that do not
// decode get a red cell and make the exit status 1; usage errors exit 2.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/png.h"
#include "image/image.h"
#include "vfs/vfs.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: twksheet FILE.dat OUT.png [--thumb N] [--columns N] [--dump DIR]\n"
    "  --thumb N    thumbnail box of N x 3N/4 pixels (default 160)\n"
    "  --columns N  thumbnails per row (default 6)\n"
    "  --dump DIR   also write every picture at full size as DIR/<entry>.png\n";

// Sheet colours as pixels (byte 0 red).
constexpr uint32_t kBack = 0x202020, kFrame = 0x404040, kText = 0xE0E0E0, kDim = 0x909090,
                   kBad = 0x3030D0;

// Multiplying by 0x010101 copies the value into the red, green and blue bytes: 0x80 becomes
// 0x808080.
uint32_t grey(uint8_t v) {
    return v * 0x010101u;
}

// One picture's result, which owns its pixels. When ok is false, w and h are 0 and px is empty,
// but name and kind are set so that the red cell can still be labelled.
struct Decoded {
    std::string name;
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // byte 0 red; byte 3 ignored
    std::string kind;
    bool ok = false;
};

// Returns the text after the last dot with A to Z lowered, so "intro/LOGO.PCX" gives "pcx". A name
// without a dot gives an empty string, which is_picture rejects.
std::string lower_ext(const std::string& name) {
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string e = name.substr(dot + 1);
    for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return e;
}

// Keep this list in step with decode, whose last branch hands every extension it does not test for
// to the JPEG reader.
bool is_picture(const std::string& ext) {
    return ext == "pcx" || ext == "gif" || ext == "tga" || ext == "jpg" || ext == "jpeg" ||
           ext == "scx";
}

// Decodes one entry through the show's readers ("data/" + name on the pack device).
Decoded decode(const std::string& name) {
    Decoded d;
    d.name = name;
    // The pack device drops the first component of a name. Without the "data/" prefix,
    // "intro/a.pcx" would be looked up as "a.pcx".
    std::string ext = lower_ext(name), path = "data/" + name;
    if (ext == "scx") {
        d.kind = "SCX";
        ScxImage* s = scx_load(path.c_str());
        if (!s) return d;
        d.w = s->width;
        d.h = s->height;
        d.px.resize(static_cast<size_t>(d.w) * d.h);
        for (size_t i = 0; i < d.px.size(); ++i) d.px[i] = grey(s->pixels[i]);
        scx_free(s);
        d.ok = true;
        return d;
    }
    Pixmap* p = nullptr;
    if (ext == "pcx") {
        d.kind = "PCX";
        p = pcx_load(path.c_str());
    } else if (ext == "gif") {
        d.kind = "GIF";
        p = gif_load(path.c_str());
    } else if (ext == "tga") {
        d.kind = "TGA";
        p = tga_load(path.c_str());
    } else {
        d.kind = "JPEG";
        p = jpeg_load(path.c_str());
    }
    if (!p) return d;
    d.w = p->width;
    d.h = p->height;
    // The pixels are copied so that the reader's pixmap can be freed at once.
    d.px.assign(p->pixels, p->pixels + static_cast<size_t>(d.w) * d.h);
    pixmap_free(p);
    d.ok = true;
    return d;
}

// Writes the picture, making the folders on its path first.
bool write_png(const fs::path& path, int w, int h, const uint32_t* px) {
    std::error_code ec;
    // Passing ec keeps create_directories from throwing; a folder that could not be made shows up
    // as a failed write below.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    return write_png_file(path.string(), px, w, h).empty();
}

// Scales a picture into a box: averaged down (box filter), or enlarged by a whole factor
// (at most 4, nearest neighbour) so small sprites stay crisp.
void thumbnail(const Decoded& d, Pixmap* sheet, int bx, int by, int bw, int bh) {
    // The smaller ratio fits both sides: 640x480 in a 160x120 box gives 0.25.
    double s = std::min(static_cast<double>(bw) / d.w, static_cast<double>(bh) / d.h);
    // A 50x30 picture in a 160x120 box has s = 3.2, floored to 3 and drawn at 150x90. A 16x16 one
    // has 7.5, floored to 7 and capped at 4, so it is drawn at 64x64.
    if (s >= 1.0) s = std::min(4.0, std::floor(s));
    // At least one pixel is kept each way: 1000x2 in a 160x120 box has s = 0.16, and the height of
    // 0.32 would otherwise truncate to 0.
    int tw = std::max(1, static_cast<int>(d.w * s)), th = std::max(1, static_cast<int>(d.h * s));
    int ox = bx + (bw - tw) / 2, oy = by + (bh - th) / 2;
    for (int y = 0; y < th; ++y) {
        // Source rows y0 up to but not including y1 feed target row y. At s = 0.25, row 1 averages
        // rows 4 to 7. At s = 3, row 4 gives 1 for both ends, and the max widens that to the
        // single row 1, which makes enlarging nearest neighbour.
        int y0 = static_cast<int>(y / s), y1 = std::max(y0 + 1, static_cast<int>((y + 1) / s));
        for (int x = 0; x < tw; ++x) {
            int x0 = static_cast<int>(x / s), x1 = std::max(x0 + 1, static_cast<int>((x + 1) / s));
            uint32_t sum[3] = {0, 0, 0}, n = 0;
            // The ranges are clamped to the picture because a side raised to one pixel can reach
            // past it: in the 1000x2 case y1 is 6 but only 2 rows exist.
            for (int yy = y0; yy < std::min(y1, d.h); ++yy)
                for (int xx = x0; xx < std::min(x1, d.w); ++xx) {
                    uint32_t v = d.px[static_cast<size_t>(yy) * d.w + xx];
                    sum[0] += v & 255;
                    sum[1] += (v >> 8) & 255;
                    sum[2] += (v >> 16) & 255;
                    ++n;
                }
            if (n == 0) continue;
            uint32_t v = (sum[0] / n) | ((sum[1] / n) << 8) | ((sum[2] / n) << 16);
            pixmap_put(sheet, ox + x, oy + y, v);
        }
    }
}

// The label lines of a cell: the name (split at a '/' when too long) and the size.
std::vector<std::string> label(const Decoded& d, size_t chars) {
    std::vector<std::string> lines;
    std::string rest = d.name;
    // At most two splits are made, so a name takes no more than three lines.
    while (rest.size() > chars && lines.size() < 2) {
        // Searching back from chars - 1 leaves room for the '/' itself, which stays at the end of
        // its line.
        size_t cut = rest.rfind('/', chars - 1);
        // With no '/' in reach, or only a leading one that would fill a line alone, the name is
        // cut hard after chars characters.
        if (cut == std::string::npos || cut == 0) cut = chars - 1;
        lines.push_back(rest.substr(0, cut + 1));
        rest = rest.substr(cut + 1);
    }
    // Whatever is still too long after two splits is truncated here.
    lines.push_back(rest.substr(0, chars));
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string pack, out;
    fs::path dump;
    int thumb = 160, columns = 6;
    for (size_t i = 0; i < args.size(); ++i) {
        // Takes the argument after the option and moves i onto it, so the loop does not see the
        // value again as a file name. Text that is not a number becomes 0 through atoi, which lies
        // below both lower limits and so ends in the usage message.
        auto number = [&](int* v, int lo, int hi) {
            if (i + 1 >= args.size()) return false;
            *v = std::atoi(args[++i].c_str());
            return *v >= lo && *v <= hi;
        };
        if (args[i] == "--thumb") {
            if (!number(&thumb, 32, 640)) return std::fputs(kUsage, stderr), 2;
        } else if (args[i] == "--columns") {
            if (!number(&columns, 1, 32)) return std::fputs(kUsage, stderr), 2;
        } else if (args[i] == "--dump") {
            if (i + 1 >= args.size()) return std::fputs(kUsage, stderr), 2;
            dump = args[++i];
        } else if (pack.empty()) {
            pack = args[i];
        } else if (out.empty()) {
            out = args[i];
        } else {
            return std::fputs(kUsage, stderr), 2;
        }
    }
    if (pack.empty() || out.empty()) return std::fputs(kUsage, stderr), 2;

    std::error_code ec;
    if (!fs::is_regular_file(pack, ec)) {
        std::fprintf(stderr, "twksheet: %s: no such file\n", pack.c_str());
        return 1;
    }
    // The order matters. The reset clears the initialised flag, without which init would return at
    // once and keep an earlier directory; the path must be set before init, which copies it.
    // Making the device current sends later vfs_open calls to the pack.
    vfs_pack_reset();
    vfs_pack_set_path(pack.c_str());
    if (!vfs_init_device(&vfs_pack_device, 0) || !vfs_set_current(&vfs_pack_device, 0)) {
        std::fprintf(stderr, "twksheet: %s: not a pack file or damaged\n", pack.c_str());
        return 1;
    }
    std::vector<std::string> names;
    VfsPackEntry entry;
    // vfs_pack_entry answers 0 past the last index, which ends the loop. The names are copied into
    // strings, since entry.name points into the device's directory.
    for (int i = 0; vfs_pack_entry(i, &entry); ++i)
        if (is_picture(lower_ext(entry.name))) names.push_back(entry.name);
    std::sort(names.begin(), names.end());

    // Every picture is decoded and held before drawing starts, because the grid is sized from
    // their number.
    std::vector<Decoded> pics;
    int failed = 0;
    for (const std::string& n : names) {
        pics.push_back(decode(n));
        if (!pics.back().ok) {
            ++failed;
            std::fprintf(stderr, "twksheet: %s: the reader refuses it\n", n.c_str());
        } else if (!dump.empty()) {
            // The suffix is added to the full name, so a.pcx and a.gif become a.pcx.png and
            // a.gif.png and do not collide. A failed write ends the run, unlike a picture that
            // does not decode.
            if (!write_png(dump / (n + ".png"), pics.back().w, pics.back().h,
                           pics.back().px.data())) {
                std::fprintf(stderr, "twksheet: cannot write %s\n", (dump / (n + ".png")).c_str());
                return 1;
            }
        }
    }

    // Layout: a title line, then cells of the thumbnail box and three label lines.
    const int box_w = thumb, box_h = thumb * 3 / 4, pad = 8;
    // With the default thumb of 160 the box is 160x120 and the cell 176x168.
    const int cell_w = box_w + 2 * pad, cell_h = box_h + 2 * pad + 32;
    // At least one column, so that a pack without pictures does not divide by zero below.
    const int cols = std::max(1, std::min(columns, static_cast<int>(pics.size())));
    // Rounds up: 13 pictures in 6 columns give 18 / 6 = 3 rows.
    const int rows = (static_cast<int>(pics.size()) + cols - 1) / cols;
    const int header = 24;
    const int w = cols * cell_w, h = header + std::max(1, rows) * cell_h;
    Pixmap* sheet = pixmap_create(w, h, 0);
    if (!sheet) {
        std::fprintf(stderr, "twksheet: sheet of %d x %d pixels too large\n", w, h);
        return 1;
    }
    pixmap_fill(sheet, 0, 0, w, h, kBack);
    std::string title =
        fs::path(pack).filename().string() + ": " + std::to_string(pics.size()) + " pictures";
    // The title goes through "%s" so that a percent sign in the file name is not taken as a
    // format.
    text_print(sheet, pad, 8, kText, "%s", title.c_str());
    // Counts 8 pixels per character: the default cell holds (176 - 4) / 8 = 21. The smallest box,
    // 32, still gives 5, so chars - 1 in label cannot wrap.
    const size_t chars = static_cast<size_t>(cell_w - 4) / 8;
    for (size_t i = 0; i < pics.size(); ++i) {
        const Decoded& d = pics[i];
        // Cells fill row by row: with 6 columns and default sizes, picture 7 lands at x = 176, y =
        // 24 + 168 = 192.
        int cx = static_cast<int>(i % cols) * cell_w,
            cy = header + static_cast<int>(i / cols) * cell_h;
        int bx = cx + pad, by = cy + pad;
        // This fill is one pixel larger on each side than the black one that follows, and the rim
        // left over is the frame.
        pixmap_fill(sheet, bx - 1, by - 1, box_w + 2, box_h + 2, d.ok ? kFrame : kBad);
        pixmap_fill(sheet, bx, by, box_w, box_h, 0);
        // A failed picture has w and h of 0, which thumbnail would divide by.
        if (d.ok) thumbnail(d, sheet, bx, by, box_w, box_h);
        int ty = by + box_h + 4;
        for (const std::string& line : label(d, chars)) {
            text_print(sheet, bx, ty, kText, "%s", line.c_str());
            ty += 10;
        }
        if (d.ok)
            text_print(sheet, bx, ty, kDim, "%s %dx%d", d.kind.c_str(), d.w, d.h);
        else
            text_print(sheet, bx, ty, kBad, "%s: not readable", d.kind.c_str());
    }
    bool written = write_png(out, w, h, sheet->pixels);
    pixmap_free(sheet);
    if (!written) {
        std::fprintf(stderr, "twksheet: cannot write %s\n", out.c_str());
        return 1;
    }
    std::fprintf(stderr, "twksheet: %zu pictures (%d unreadable) -> %s\n", pics.size(), failed,
                 out.c_str());
    // The sheet has been written even when the status is 1 for unreadable pictures.
    return failed ? 1 : 0;
}
