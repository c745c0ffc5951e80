// content validation, picture decoders: PCX (1 or 3 planes), GIF (first image), TGA
// (type 2), JPEG (through libjpeg) and SCX, decoded as the show's readers decode them but
// refusing everything the show's readers would misread: a decoded picture is one that
// every reader of the program agrees on. Structural rules are reported as errors here;
// validate.cpp adds the per-file rules.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "content/validate.h"

namespace {

// Changes only the ASCII letters A to Z, independent of the locale, so other bytes of a path pass
// through as they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The dot counts only when it lies behind the last slash of either kind: "Art/PIC.PCX" gives
// "pcx", while "shots.v2/pic" has its dot at 5 and its slash at 8 and gives an empty string. A
// name without a dot, or ending in one, gives an empty string too.
std::string extension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lower(path.substr(dot + 1));
}

// Does no bounds check: the caller must have made sure that at + 1 lies inside b. Bytes 0x40 0x01
// give 0x0140 = 320.
uint16_t le16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Red goes into the lowest byte, so (1, 2, 3, 0) gives 0x00030201. Nothing is masked here: an
// argument above 255 would spill into the next channel.
uint32_t pixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// No picture of the show comes near this; the cap keeps a damaged header from asking for
// gigabytes before its data is even looked at.
constexpr size_t kMaxPixels = size_t{1} << 24;

// 4096 × 4096 is exactly the cap and passes; one more row is refused.
bool too_large(size_t w, size_t h) {
    return w * h > kMaxPixels;
}

// Starts from a fresh picture, so nothing half decoded leaves a decoder together with an error
// text.
ContentPicture fail(const std::string& why) {
    ContentPicture p;
    p.error = why;
    return p;
}

// PCX: 128-byte header, run-length data from offset 128. Accepted: manufacturer 10,
// version 5, encoding 1, 8 bits per plane, Xmin = Ymin = 0, 1 plane (+ marker 0x0C and a
// 768-byte palette) or 3 planes, even width, bytes-per-line = width; runs 1 … 63 that
// stay inside their plane line; no byte 0xC0 at all (one reader takes it as the value
// 192, the other as an empty run).
ContentPicture decode_pcx(const Bytes& d) {
    // The header length is checked first because the tests below index fixed offsets without
    // looking at the size again.
    if (d.size() < 128) return fail("PCX header shorter than 128 bytes");
    if (d[0] != 10) return fail("PCX manufacturer byte must be 10");
    if (d[1] != 5) return fail("PCX version must be 5");
    if (d[2] != 1) return fail("PCX encoding must be 1 (run-length)");
    if (d[3] != 8) return fail("PCX must have 8 bits per plane");
    if (le16(d, 4) != 0 || le16(d, 6) != 0) return fail("PCX Xmin and Ymin must be 0");
    // The header stores the last column and row, not a count: 319 means a width of 320. With both
    // minima forced to 0 just above, adding 1 is enough.
    int w = le16(d, 8) + 1, h = le16(d, 10) + 1;
    int planes = d[65];
    if (planes != 1 && planes != 3) return fail("PCX planes must be 1 or 3");
    if (w % 2 != 0) return fail("PCX width must be even (" + std::to_string(w) + ")");
    if (le16(d, 66) != w) return fail("PCX bytes per line must equal the width");
    if (too_large(w, h)) return fail("PCX picture too large");
    // Planes are stored interleaved, so a 3-plane picture ends up as red, green, blue per pixel
    // although the file holds each line one plane after the other.
    std::vector<uint8_t> data(static_cast<size_t>(w) * h * planes);
    size_t pos = 128;
    for (int y = 0; y < h; ++y) {
        for (int p = 0; p < planes; ++p) {
            int x = 0;
            while (x < w) {
                if (pos >= d.size())
                    return fail("PCX image data ends early (row " + std::to_string(y) + ")");
                uint8_t b = d[pos++];
                if (b == 0xC0)
                    return fail("PCX byte 0xC0 at offset " + std::to_string(pos - 1) +
                                " (readers disagree on it)");
                int n = 1;
                uint8_t v = b;
                // Above 0xC0 the byte is a run length and the next byte is the value: 0xC5 0x11
                // writes five times 0x11. A pixel value above 0xBF therefore has to be written as
                // a run, if need be a run of one (0xC1 0xF0).
                if (b > 0xC0) {
                    n = b - 0xC0;
                    if (pos >= d.size()) return fail("PCX image data ends early");
                    v = d[pos++];
                }
                // Tested before the copy, which keeps every write inside its line and inside data:
                // at x = 318 of 320 a run of 3 would reach 321 and is refused.
                if (x + n > w)
                    return fail("PCX run crosses a plane line (row " + std::to_string(y) + ")");
                // The plane number is the offset within the pixel. With w = 320 and 3 planes, the
                // third plane at y = 1, x = 0 lands at 320 * 3 + 2 = 962.
                for (int k = 0; k < n; ++k)
                    data[(static_cast<size_t>(y) * w + x + k) * planes + p] = v;
                x += n;
            }
        }
    }
    ContentPicture pic;
    pic.w = w;
    pic.h = h;
    pic.px.resize(static_cast<size_t>(w) * h);
    if (planes == 1) {
        // The palette is looked for right behind the last run, not counted back from the end of
        // the file; 769 is the marker plus 256 × 3 bytes. Extra bytes after it are tolerated.
        if (d.size() < pos + 769) return fail("PCX palette missing or shorter than 256 entries");
        if (d[pos] != 0x0C) return fail("PCX palette marker must be 0x0C");
        const uint8_t* pal = &d[pos + 1];
        // An index is one byte and the palette has 256 entries, so no range check is needed here.
        for (size_t i = 0; i < pic.px.size(); ++i) {
            const uint8_t* c = pal + 3 * data[i];
            pic.px[i] = pixel(c[0], c[1], c[2], 0);
        }
    } else {
        for (size_t i = 0; i < pic.px.size(); ++i)
            pic.px[i] = pixel(data[3 * i], data[3 * i + 1], data[3 * i + 2], 0);
    }
    return pic;
}

// TGA: 18-byte header; accepted: colour-map type 0, image type 2, depth 24 or 32, origin
// bottom-left (0x00) or top-left (0x20), all pixel data present.
ContentPicture decode_tga(const Bytes& d) {
    if (d.size() < 18) return fail("TGA header shorter than 18 bytes");
    // Length of the identification field that sits between the header and the pixels; it shifts
    // the start of the pixel data.
    size_t id = d[0];
    if (d[1] != 0) return fail("TGA colour-map type must be 0");
    if (d[2] != 2) return fail("TGA image type must be 2 (uncompressed true colour)");
    int w = le16(d, 12), h = le16(d, 14), depth = d[16], desc = d[17];
    if (w == 0 || h == 0) return fail("TGA width and height must not be 0");
    if (depth != 24 && depth != 32) return fail("TGA depth must be 24 or 32");
    // Bits 4 and 5 of the descriptor: 0x20 gives 2 (top-left) and 0x00 gives 0. Values 1 and 3
    // store rows right to left, which the loop below does not handle. The other descriptor bits
    // are ignored.
    int origin = (desc >> 4) & 3;
    if (origin != 0 && origin != 2) return fail("TGA origin must be bottom-left or top-left");
    size_t bpp = static_cast<size_t>(depth / 8);
    // The file must hold all its pixels before px is sized, so a header cannot ask for more memory
    // than the file's own length justifies.
    size_t need = 18 + id + static_cast<size_t>(w) * h * bpp;
    if (d.size() < need) return fail("TGA pixel data ends early");
    ContentPicture pic;
    pic.w = w;
    pic.h = h;
    pic.px.resize(static_cast<size_t>(w) * h);
    const uint8_t* p = d.data() + 18 + id;
    for (int row = 0; row < h; ++row) {
        int y = origin == 0 ? h - 1 - row : row;  // bottom-left files are flipped on load
        // p walks through the file without a break while y selects the target row, so only rows
        // are reordered. The file stores blue, green, red, hence p[2] as red.
        for (int x = 0; x < w; ++x, p += bpp)
            pic.px[static_cast<size_t>(y) * w + x] =
                pixel(p[2], p[1], p[0], depth == 32 ? p[3] : 0);
    }
    return pic;
}

// GIF: the first image only. Accepted: GIF87a/GIF89a, a global or local palette, no
// interlacing, LZW minimum code size 2 … 9, only the extension labels the reader skips
// (0xF9, 0xFE, 0x01, 0xFF), exactly width × height indices, each within the palette.
ContentPicture decode_gif(const Bytes& d) {
    if (d.size() < 13) return fail("GIF header too short");
    if (std::memcmp(d.data(), "GIF87a", 6) != 0 && std::memcmp(d.data(), "GIF89a", 6) != 0)
        return fail("GIF signature must be GIF87a or GIF89a");
    size_t pos = 13;
    uint8_t flags = d[10];
    int global = 0;
    if (flags & 0x80) {
        // The size field is an exponent: 0 gives 2 colours, 7 gives 256.
        global = 2 << (flags & 7);
        if (d.size() < pos + 3 * static_cast<size_t>(global))
            return fail("GIF global palette cut short");
        pos += 3 * static_cast<size_t>(global);
    }
    // Offset of the palette in use. It starts at the global one, directly behind the 13-byte
    // header, and moves if the image brings its own.
    size_t palette_at = 13;
    while (true) {
        if (pos >= d.size()) return fail("GIF ends before its first image");
        uint8_t block = d[pos++];
        if (block == 0x21) {
            if (pos >= d.size()) return fail("GIF extension cut short");
            uint8_t label = d[pos++];
            if (label != 0xF9 && label != 0xFE && label != 0x01 && label != 0xFF)
                return fail("GIF extension label not skipped by the reader");
            // An extension body is a chain of length-prefixed sub-blocks closed by a length of 0.
            // The skip may take pos past the end of the file; the test at the top of the loop
            // catches that before the next read.
            while (true) {
                if (pos >= d.size()) return fail("GIF extension cut short");
                uint8_t n = d[pos++];
                if (n == 0) break;
                pos += n;
            }
            continue;
        }
        if (block == 0x3B) return fail("GIF has no image");
        if (block != 0x2C) return fail("GIF unknown block");
        break;
    }
    if (d.size() < pos + 9) return fail("GIF image descriptor cut short");
    // The picture takes the size of the image itself; the logical screen size and the image's left
    // and top offsets are not consulted.
    int iw = le16(d, pos + 4), ih = le16(d, pos + 6);
    uint8_t iflags = d[pos + 8];
    pos += 9;
    int colours = global;
    if (iflags & 0x80) {
        colours = 2 << (iflags & 7);
        palette_at = pos;
        if (d.size() < pos + 3 * static_cast<size_t>(colours))
            return fail("GIF local palette cut short");
        pos += 3 * static_cast<size_t>(colours);
    }
    if (colours == 0) return fail("GIF has neither a global nor a local palette");
    if (iflags & 0x40) return fail("GIF image is interlaced (the reader does not undo it)");
    if (iw == 0 || ih == 0) return fail("GIF image size must not be 0");
    if (too_large(iw, ih)) return fail("GIF picture too large");
    if (pos >= d.size()) return fail("GIF image data missing");
    int min_size = d[pos++];
    if (min_size < 2 || min_size > 9) return fail("GIF LZW minimum code size must be 2 … 9");
    // Sub-blocks are joined first because a code may start in one block and end in the next.
    Bytes lzw;
    while (true) {
        if (pos >= d.size()) return fail("GIF image data cut short");
        uint8_t n = d[pos++];
        if (n == 0) break;
        if (pos + n > d.size()) return fail("GIF image data cut short");
        lzw.insert(lzw.end(), d.begin() + static_cast<long>(pos),
                   d.begin() + static_cast<long>(pos + n));
        pos += n;
    }
    // LZW: codes of growing width (min + 1 … 12 bits), clear = 2^min, end = clear + 1.
    const size_t total = static_cast<size_t>(iw) * ih;
    std::vector<uint8_t> out;
    out.reserve(total);
    std::vector<uint16_t> prefix(4096);
    std::vector<uint8_t> suffix(4096), stack(4097);
    const int clear = 1 << min_size, end = clear + 1;
    // next is the table slot to be filled next, and slots start after the clear and end codes.
    // prev = -1 means that no code has been read since the start or the last clear.
    int width = min_size + 1, next = clear + 2, prev = -1;
    uint8_t first = 0;
    uint32_t bits = 0;
    int nbits = 0;
    size_t in = 0;
    while (out.size() < total) {
        // Codes are packed lowest bit first, so new bytes go in above the bits still waiting. A
        // byte is added only while fewer than 12 bits are held, so at most 19 are in use and 32
        // suffice.
        while (nbits < width && in < lzw.size()) {
            bits |= static_cast<uint32_t>(lzw[in++]) << nbits;
            nbits += 8;
        }
        if (nbits < width) break;
        int code = static_cast<int>(bits & ((1u << width) - 1));
        bits >>= width;
        nbits -= width;
        // A clear forgets the table just by resetting next; old entries cannot be reached until
        // they are written again.
        if (code == clear) {
            width = min_size + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end) break;
        int sp = 0, c = code;
        // The first code after a clear must be a plain index. It is output directly and adds no
        // table entry, as there is no previous string to extend.
        if (prev < 0) {
            if (code >= clear) return fail("GIF LZW stream starts with an undefined code");
            out.push_back(static_cast<uint8_t>(code));
            first = static_cast<uint8_t>(code);
            prev = code;
            continue;
        }
        if (code > next || (code == next && next >= 4096)) return fail("GIF LZW code out of range");
        // The code names the entry that this very step will create: the previous string plus its
        // own first index. With min_size 2 the slots start at 6, so the codes 1, 6 output 1 and
        // then 1 1.
        if (code == next) {  // the KwKwK case
            stack[sp++] = first;
            c = prev;
        }
        // Entries link from the last index back to the first, so the string is collected in
        // reverse and popped in order. Each prefix is a lower code than its entry, so the walk
        // ends at a plain index.
        while (c >= clear) {
            if (sp >= 4096) return fail("GIF LZW chain too long");
            stack[sp++] = suffix[c];
            c = prefix[c];
        }
        stack[sp++] = static_cast<uint8_t>(c);
        first = static_cast<uint8_t>(c);
        while (sp > 0 && out.size() < total) out.push_back(stack[--sp]);
        if (next < 4096) {
            prefix[next] = static_cast<uint16_t>(prev);
            suffix[next] = first;
            ++next;
            // The width grows as soon as next no longer fits: with width 3, filling slot 7 makes
            // next 8 and the following code is read with 4 bits. At 4096 entries the table stays
            // as it is, with 12-bit codes, until a clear.
            if (next == (1 << width) && width < 12) ++width;
        }
        prev = code;
    }
    if (out.size() < total) return fail("GIF image data holds fewer pixels than width × height");
    ContentPicture pic;
    pic.w = iw;
    pic.h = ih;
    pic.px.resize(total);
    // The fourth byte depends on which palette supplied the colours: 0 with a local one, 255 with
    // the global one.
    const uint32_t alpha = (iflags & 0x80) ? 0 : 255;
    for (size_t i = 0; i < total; ++i) {
        // A palette may be smaller than the range of indices the codes can express, so each index
        // is checked before it is used as an offset.
        if (out[i] >= colours)
            return fail("GIF index " + std::to_string(out[i]) + " beyond the palette");
        const uint8_t* c = &d[palette_at + 3 * out[i]];
        pic.px[i] = pixel(c[0], c[1], c[2], alpha);
    }
    return pic;
}

// JPEG through libjpeg: 3 components, 8-bit samples, Huffman coding only.
struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to mgr, and jpeg_fail casts it to
    // the whole JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the program. The message is formatted before
// the jump, while cinfo is still intact, and the function must not return to libjpeg.
void jpeg_fail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    longjmp(err->jump, 1);
}

// Drops warnings and trace output, so nothing reaches the console; errors still go through
// jpeg_fail.
void jpeg_quiet(j_common_ptr, int) {}

// Kept free of objects with destructors between setjmp and the last longjmp.
bool jpeg_decode_into(const Bytes& d, ContentPicture* pic, std::vector<uint8_t>* rgb,
                      std::string* why) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // The standard handlers are filled in first and two of them replaced afterwards; the other
    // order would overwrite the replacements. It also has to precede jpeg_create_decompress, which
    // can already report an error.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_quiet;
    err.text[0] = 0;
    // Returns 0 on the direct call and 1 when jpeg_fail jumps back, so this branch is the common
    // exit for errors raised inside libjpeg. The checks further down clean up for themselves.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        *why = err.text;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from d, which has to stay unchanged until the decompressor is
    // destroyed.
    jpeg_mem_src(&cinfo, d.data(), static_cast<unsigned long>(d.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.num_components != 3) {
        *why = "JPEG must have 3 components";
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (cinfo.data_precision != 8 || cinfo.arith_code) {
        *why = "JPEG must be 8-bit with Huffman coding";
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB) {
        *why = "JPEG colour space must be YCbCr or RGB";
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (static_cast<size_t>(cinfo.image_width) * cinfo.image_height > kMaxPixels) {
        *why = "JPEG picture too large";
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Set between reading the header, which fills in a default output space, and the start of
    // decompression, which acts on it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    pic->w = static_cast<int>(cinfo.output_width);
    pic->h = static_cast<int>(cinfo.output_height);
    rgb->resize(static_cast<size_t>(pic->w) * pic->h * 3);
    // libjpeg advances output_scanline itself with each row read. Rows are packed without padding:
    // at width 100, row 2 starts at byte 600.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb->data() + static_cast<size_t>(cinfo.output_scanline) * pic->w * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

ContentPicture decode_jpeg(const Bytes& d) {
    ContentPicture pic;
    // These live in the caller so that a longjmp inside jpeg_decode_into skips no destructor.
    std::vector<uint8_t> rgb;
    std::string why;
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return fail("JPEG signature missing");
    if (!jpeg_decode_into(d, &pic, &rgb, &why))
        return fail(why.empty() ? "JPEG does not decode" : why);
    pic.lossy = true;
    pic.px.resize(static_cast<size_t>(pic.w) * pic.h);
    for (size_t i = 0; i < pic.px.size(); ++i)
        pic.px[i] = pixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0);
    return pic;
}

// SCX: bytes 4-5 width, 6-7 height (little-endian), w × h bytes from offset 778, file
// length exactly 778 + w × h.
ContentPicture decode_scx(const Bytes& d) {
    if (d.size() < 778) return fail("SCX shorter than its 778-byte header");
    int w = le16(d, 4), h = le16(d, 6);
    if (w == 0 || h == 0) return fail("SCX width and height must not be 0");
    // Up to 65535 × 65535 bytes: counted in 64 bits, which int would overflow.
    const uint64_t length = 778 + static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // Demanding the exact length means the bytes from 778 to the end are the w × h pixels, neither
    // more nor fewer: 320 × 200 needs 64778 bytes. It also limits the copy below to what the file
    // holds.
    if (d.size() != length)
        return fail("SCX length must be 778 + width × height (" + std::to_string(length) +
                    "), is " + std::to_string(d.size()));
    ContentPicture pic;
    pic.w = w;
    pic.h = h;
    // The raw bytes are kept in gray, and px repeats each of them in all three colour channels.
    pic.gray.assign(d.begin() + 778, d.end());
    pic.px.resize(pic.gray.size());
    for (size_t i = 0; i < pic.gray.size(); ++i)
        pic.px[i] = pixel(pic.gray[i], pic.gray[i], pic.gray[i], 0);
    return pic;
}

}  // namespace

// The list must match the cases in content_decode_picture; an extension added only here would be
// decoded as "not a picture".
bool content_is_picture(const std::string& path) {
    std::string e = extension(path);
    return e == "pcx" || e == "gif" || e == "tga" || e == "jpg" || e == "jpeg" || e == "scx";
}

// The extension alone picks the decoder, in either letter case. A file with the wrong extension is
// refused by that decoder's own checks rather than tried with another.
ContentPicture content_decode_picture(const std::string& path, const Bytes& bytes) {
    std::string e = extension(path);
    if (e == "pcx") return decode_pcx(bytes);
    if (e == "gif") return decode_gif(bytes);
    if (e == "tga") return decode_tga(bytes);
    if (e == "jpg" || e == "jpeg") return decode_jpeg(bytes);
    if (e == "scx") return decode_scx(bytes);
    return fail("not a picture");
}
