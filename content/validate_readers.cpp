// content validation, the show's readers: a file's bytes are served to them through the
// memory file device of vfs/, and each picture is decoded by the show's own reader (PCX,
// GIF, TGA, JPEG, SCX of image/), so that the rules measure what the show will see.
//
// A reader accepts some files it reads differently from what they say, or differently
// from another reader of the program: a run that crosses a plane line, the byte 0xC0, a
// GIF image that is interlaced or whose data holds fewer indices than the picture has
// pixels, a TGA origin or depth the effects do not expect, a JPEG that is not 8-bit
// three-component Huffman-coded. The readers report those of their last load
// (pcx_last_report, gif_last_report, tga_last_report, jpeg_last_report), and the rules
// read the report. What no reader reads at all is checked on the header's bytes, at the
// offsets formats/ defines: the PCX fields the reader skips, and the SCX length the parts
// rely on (checked before the raster is asked for). The pixels always come from the
// reader.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "content/validate_rules.h"
#include "formats/bytes.h"
#include "formats/pcx.h"
#include "formats/scx.h"
#include "formats/tga.h"
#include "image/image.h"
#include "render/render.h"
#include "scene/keyframed/keyframed.h"
#include "scene/mirror/mirror.h"
#include "vfs/vfs.h"

namespace content_rules {

void with_show_reader(const std::string& name, const Bytes& bytes,
                      const std::function<void(const char* path)>& read, std::string* reason) {
    // No file of the show comes near this; the limit keeps a damaged header from asking
    // for gigabytes before its data is even looked at.
    constexpr uint32_t kMaxPixels = uint32_t{1} << 24;
    static std::mutex one_at_a_time;
    const std::lock_guard<std::mutex> lock(one_at_a_time);
    VfsDevice* const device = vfs_current();
    const uint32_t limit = image_pixel_limit();
    const std::string failed_name = vfs_failure_name(), failed_reason = vfs_failure_reason();
    vfs_clear_failure();
    vfs_memory_clear();
    vfs_memory_add(name.c_str(), bytes.data(), bytes.size());
    vfs_set_current(&vfs_memory_device, 0);
    image_set_pixel_limit(kMaxPixels);
    // The readers' notes on standard output and the library's warnings would be noise in
    // the generator's output; they are on by default and back on afterwards.
    gif_set_diagnostics(0);
    jpeg_set_warnings(0);
    lwo_set_quiet(1);
    ase_set_quiet(1);
    read(name.c_str());
    gif_set_diagnostics(1);
    jpeg_set_warnings(1);
    lwo_set_quiet(0);
    ase_set_quiet(0);
    *reason = vfs_failure_name() == name ? vfs_failure_reason() : "";
    image_set_pixel_limit(limit);
    vfs_set_current(device, 0);
    vfs_memory_clear();
    if (failed_name.empty())
        vfs_clear_failure();
    else
        vfs_note_failure(failed_name.c_str(), failed_reason.c_str());
}

std::string mirror_pcx_disagrees(const Bytes& bytes, const ContentPicture& picture) {
    std::string why, noted;
    with_show_reader(
        "picture.pcx", bytes,
        [&](const char* path) {
            ImageMap* m = pcx_rgb_load(path);
            if (m == nullptr) {
                why = std::string("the mirror engine's PCX reader refuses it: ") +
                      pcx_rgb_error_text();
                return;
            }
            if (m->width != picture.w || m->height != picture.h) {
                why =
                    "the mirror engine's PCX reader reads it as " + size_text(m->width, m->height);
            } else {
                for (size_t i = 0; i < picture.px.size() && why.empty(); ++i)
                    if ((m->pixels[i] & 0xFFFFFF) != (picture.px[i] & 0xFFFFFF))
                        why = "the mirror engine's PCX reader reads pixel " + std::to_string(i) +
                              " differently";
            }
            imagemap_free(m);
        },
        &noted);
    return why;
}

namespace {

std::string extension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = fold(c);
    return e;
}

ContentPicture fail(const std::string& why) {
    ContentPicture p;
    p.error = why;
    return p;
}

// The refusal of the show's reader: what its error code means, and the failure it noted.
ContentPicture refused(const std::string& what, const std::string& noted) {
    std::string why = "the show's reader refuses it: " + what;
    if (!noted.empty() && noted != what) why += " (" + noted + ")";
    return fail(why);
}

// Loads the bytes with one of the show's picture readers; the pixels as the reader gives
// them, or the reader's refusal in words (what_failed of its last-error code).
// keep runs right after the load, while no other rule can load a file: the place to copy
// what the reader reports of this load.
ContentPicture load_picture(const char* name, const Bytes& bytes, Pixmap* (*load)(const char*),
                            int (*last_error)(), const char* (*what_failed)(int code),
                            const std::function<void()>& keep = {}) {
    ContentPicture pic;
    int code = 0;
    bool loaded = false;
    std::string noted;
    with_show_reader(
        name, bytes,
        [&](const char* path) {
            Pixmap* p = load(path);
            if (keep) keep();
            if (p == nullptr) {
                code = last_error();
                return;
            }
            loaded = true;
            pic.w = p->width;
            pic.h = p->height;
            pic.px.assign(p->pixels, p->pixels + static_cast<size_t>(p->width) * p->height);
            pixmap_free(p);
        },
        &noted);
    if (!loaded) return refused(what_failed(code), noted);
    return pic;
}

// ---------------------------------------------------------------------------------------
// PCX (image/pcx.cpp): version 5, manufacturer 10, 1 plane with a palette or 3 planes
// ---------------------------------------------------------------------------------------

const char* pcx_failed(int code) {
    switch (code) {
        case 2:
            return "PCX picture too large";
        case 3:
            return "PCX header or palette cut short (128 and 769 bytes)";
        case 4:
            return "PCX version must be 5 and the planes 1 or 3";
        case 5:
            return "PCX manufacturer byte must be 10";
        default:
            return "PCX does not load";
    }
}

// The header fields the reader does not read at all: encoding 1, 8 bits per plane, Xmin =
// Ymin = 0, an even width (the mirror engine's reader has no pad byte) and bytes per line
// = width. Checked before the reader runs, on a header it would accept (one it refuses is
// left to it), since a file that breaks them may read as one the reader refuses for a
// reason that hides the cause (a palette found in the wrong place).
std::string pcx_header(const Bytes& d) {
    if (d.size() < PCX_HEADER_SIZE || (d[PCX_AT_PLANES] != 1 && d[PCX_AT_PLANES] != 3)) return {};
    const uint8_t* h = d.data();
    if (h[PCX_AT_ENCODING] != 1) return "PCX encoding must be 1 (run-length)";
    if (h[PCX_AT_BITS] != 8) return "PCX must have 8 bits per plane";
    if (get_le16(h + PCX_AT_XMIN) != 0 || get_le16(h + PCX_AT_YMIN) != 0)
        return "PCX Xmin and Ymin must be 0";
    const int w = get_le16(h + PCX_AT_XMAX) + 1;
    if (w % 2 != 0) return "PCX width must be even (" + str(w) + ")";
    if (get_le16(h + PCX_AT_BYTES_PER_LINE) != w) return "PCX bytes per line must equal the width";
    return {};
}

// What the reader met in the run-length data (pcx_last_report): every row present, no
// code byte 0xC0 (one reader takes it as the value 192, the other as an empty run), runs
// that stay inside their plane line (the reader carries a longer one on), and for one
// plane the marker 0x0C and a whole palette after the rows. These come before the
// reader's refusal, which a short palette causes.
std::string pcx_data(const PcxLoadReport& r, int refusal) {
    if (r.planes < 0) return {};  // the header was refused
    if (r.rows_missing > 0)
        return "PCX image data ends early (" + str(r.rows_missing) + " rows missing)";
    if (r.c0_row >= 0) return "PCX byte 0xC0 in row " + str(r.c0_row) + " (readers disagree on it)";
    if (r.crossing_row >= 0)
        return "PCX run crosses a plane line (row " + str(r.crossing_row) + ")";
    if (r.planes == 1 && refusal == PCX_ERROR_SHORT)
        return "PCX palette missing or shorter than 256 entries";
    if (r.planes == 1 && r.palette_marker != 0x0C) return "PCX palette marker must be 0x0C";
    return {};
}

ContentPicture decode_pcx(const Bytes& d) {
    std::string why = pcx_header(d);
    if (!why.empty()) return fail(why);
    PcxLoadReport report{};
    int code = PCX_ERROR_NONE;
    ContentPicture pic = load_picture("picture.pcx", d, pcx_load, pcx_last_error, pcx_failed, [&] {
        report = *pcx_last_report();
        code = pcx_last_error();
    });
    why = pcx_data(report, pic.error.empty() ? PCX_ERROR_NONE : code);
    return why.empty() ? pic : fail(why);
}

// ---------------------------------------------------------------------------------------
// TGA (image/tga.cpp): type 2
// ---------------------------------------------------------------------------------------

const char* tga_failed(int code) {
    switch (code) {
        case 2:
            return "TGA image type must be 2 (uncompressed true colour), 16, 24 or 32 bits";
        case 4:
            return "TGA picture too large or its colour map cut short";
        default:
            return "TGA does not load";
    }
}

// Of the header the reader read (tga_last_report): colour-map type 0, a size, depth 24 or
// 32, origin bottom-left or top-left (the files flipped on load), and all pixel data
// present (the reader reads zeros past the end).
std::string tga_encoding(const Bytes& d, const TgaLoadReport& r) {
    if (d.size() < TGA_HEADER_SIZE) return "TGA header shorter than 18 bytes";
    if (r.colour_map_type != 0) return "TGA colour-map type must be 0";
    if (r.width == 0 || r.height == 0) return "TGA width and height must not be 0";
    if (r.depth != 24 && r.depth != 32) return "TGA depth must be 24 or 32";
    if (r.origin != 0 && r.origin != 2) return "TGA origin must be bottom-left or top-left";
    if (r.cut_short) return "TGA pixel data ends early";
    return {};
}

ContentPicture decode_tga(const Bytes& d) {
    TgaLoadReport report{};
    ContentPicture pic = load_picture("picture.tga", d, tga_load, tga_last_error, tga_failed,
                                      [&] { report = *tga_last_report(); });
    if (!pic.error.empty()) return pic;
    const std::string why = tga_encoding(d, report);
    return why.empty() ? pic : fail(why);
}

// ---------------------------------------------------------------------------------------
// GIF (image/gif.cpp): the first image
// ---------------------------------------------------------------------------------------

const char* gif_failed(int code) {
    switch (code) {
        case 2:
            return "GIF image data damaged, or the picture too large";
        case 3:
            return "GIF LZW minimum code size must be 2 … 9";
        case 4:
            return "GIF signature must be GIF87a or GIF89a";
        case 6:
            return "GIF has neither a global nor a local palette";
        case 7:
            return "GIF has no image";
        default:
            return "GIF does not load";
    }
}

// What the reader passes over in the first image without failing, from its report of the
// load: a version other than 87a and 89a, a byte that starts no block or an extension it
// does not skip (it takes the next bytes as blocks), a file that ends before the image's
// data does, interlacing (rows stay in stored order), a size of 0; then, of the decoded
// data, a code that was not defined where it came, fewer indices than width × height (the
// reader leaves the rest at 0) and an index past the palette (the reader draws it black).
// The faults in the file's layout come before the reader's refusal, which they may cause
// (a signature other than "GIF" leaves the version empty).
std::string gif_layout(const GifLoadReport& r) {
    char what[96];
    if (std::strcmp(r.version, "87a") != 0 && std::strcmp(r.version, "89a") != 0)
        return "GIF signature must be GIF87a or GIF89a";
    if (r.stray_block >= 0) {
        std::snprintf(what, sizeof what, "GIF unknown block (0x%02X) before the first image",
                      static_cast<unsigned>(r.stray_block));
        return what;
    }
    if (r.stray_label >= 0) {
        std::snprintf(what, sizeof what, "GIF extension label 0x%02X not skipped by the reader",
                      static_cast<unsigned>(r.stray_label));
        return what;
    }
    if (r.cut_short) return "GIF file ends before its first image's data does";
    if (r.interlaced) return "GIF image is interlaced (the reader does not undo it)";
    if (r.width == 0 || r.height == 0) return "GIF image size must not be 0";
    return {};
}

std::string gif_data(const GifLoadReport& r) {
    if (r.bad_code >= 0)
        return "GIF LZW code " + std::to_string(r.bad_code) + " is not defined where it comes";
    if (r.decoded < r.expected) return "GIF image data holds fewer pixels than width × height";
    if (r.largest_index >= r.colours) return "GIF index beyond the palette";
    return {};
}

ContentPicture decode_gif(const Bytes& d) {
    GifLoadReport report{};
    ContentPicture pic = load_picture("picture.gif", d, gif_load, gif_last_error, gif_failed,
                                      [&] { report = *gif_last_report(); });
    std::string why = gif_layout(report);
    if (!why.empty()) return fail(why);
    if (!pic.error.empty()) return pic;
    why = gif_data(report);
    return why.empty() ? pic : fail(why);
}

// ---------------------------------------------------------------------------------------
// JPEG (image/jpeg.cpp)
// ---------------------------------------------------------------------------------------

const char* jpeg_failed(int code) {
    return code == 2 ? "JPEG picture too large" : "JPEG data damaged or not supported";
}

// The header as the JPEG library read it for the reader: 3 components of 8 bits, Huffman
// coding, YCbCr or RGB (the reader also takes grey, 12-bit and arithmetic-coded pictures).
std::string jpeg_header(const JpegLoadReport& r) {
    if (r.components != 3) return "JPEG must have 3 components";
    if (r.precision != 8 || r.arithmetic) return "JPEG must be 8-bit with Huffman coding";
    if (r.colour_space != JPEG_SPACE_YCBCR && r.colour_space != JPEG_SPACE_RGB)
        return "JPEG colour space must be YCbCr or RGB";
    return {};
}

ContentPicture decode_jpeg(const Bytes& d) {
    JpegLoadReport report{};
    ContentPicture pic = load_picture("picture.jpg", d, jpeg_load, jpeg_last_error, jpeg_failed,
                                      [&] { report = *jpeg_last_report(); });
    if (!pic.error.empty()) return pic;
    const std::string why = jpeg_header(report);
    if (!why.empty()) return fail(why);
    pic.lossy = true;
    return pic;
}

// ---------------------------------------------------------------------------------------
// SCX (image/scx.cpp): 778-byte header, width × height bytes
// ---------------------------------------------------------------------------------------

// The file must be exactly 778 + width × height bytes long: the reader takes a short file
// as zeros, and the parts read the bytes at fixed offsets. Checked on the header before
// the reader is asked for the raster (up to 65535 × 65535 bytes, counted in 64 bits).
ContentPicture decode_scx(const Bytes& d) {
    if (d.size() < SCX_HEADER_SIZE) return fail("SCX shorter than its 778-byte header");
    const uint64_t length =
        SCX_HEADER_SIZE + static_cast<uint64_t>(get_le16(&d[4])) * get_le16(&d[6]);
    if (d.size() != length)
        return fail("SCX length must be 778 + width × height (" + std::to_string(length) +
                    "), is " + std::to_string(d.size()));
    ContentPicture pic;
    std::string noted;
    bool loaded = false;
    with_show_reader(
        "picture.scx", d,
        [&](const char* path) {
            ScxImage* s = scx_load(path);
            if (s == nullptr) return;
            loaded = true;
            pic.w = s->width;
            pic.h = s->height;
            pic.gray.assign(s->pixels, s->pixels + static_cast<size_t>(s->width) * s->height);
            scx_free(s);
        },
        &noted);
    if (!loaded) return refused("SCX does not load", noted);
    if (pic.w == 0 || pic.h == 0) return fail("SCX width and height must not be 0");
    pic.px.resize(pic.gray.size());
    for (size_t i = 0; i < pic.gray.size(); ++i) pic.px[i] = pic.gray[i] * 0x010101u;
    return pic;
}

}  // namespace
}  // namespace content_rules

bool content_is_picture(const std::string& path) {
    const std::string e = content_rules::extension(path);
    return e == "pcx" || e == "gif" || e == "tga" || e == "jpg" || e == "jpeg" || e == "scx";
}

ContentPicture content_decode_picture(const std::string& path, const Bytes& bytes) {
    using namespace content_rules;
    const std::string e = extension(path);
    if (e == "pcx") return decode_pcx(bytes);
    if (e == "gif") return decode_gif(bytes);
    if (e == "tga") return decode_tga(bytes);
    if (e == "jpg" || e == "jpeg") return decode_jpeg(bytes);
    if (e == "scx") return decode_scx(bytes);
    return fail("not a picture");
}
