// image: the Pixmap (32-bit pixels, optional depth buffer), fades, built-in text, and
// the picture readers (PCX, GIF, TGA, JPEG) and the 8-bit SCX raster reader. Readers go
// through the file API of vfs/ and never trust a byte of their file.
#pragma once

#include <cstdint>

// Pixel layout: byte 0 red, byte 1 green, byte 2 blue, byte 3 alpha or spare; as one
// little-endian word a grey of level g is g * 0x010101.
enum : uint32_t {
    PIXMAP_ALPHA = 1,  // blits from this pixmap blend by the source's byte 3
    PIXMAP_DEPTH = 2,  // has a depth buffer; pixmap_fill also resets its depths
    PIXMAP_CLEAR = 4,  // at creation: opaque black (byte 3 = 255), depths 0x7FFFFFFF
};

struct Pixmap {
    int32_t width;
    int32_t height;
    uint32_t flags;
    int32_t* rows;     // rows[y] = y * width, index of the first pixel of row y
    int32_t* depth;    // width * height depths (smaller is nearer), or null
    uint32_t* pixels;  // width * height pixels, row 0 at the top
    uint32_t user;     // zero at creation; no pixmap operation touches it
};

// Null (error 1, nothing left allocated) for sizes <= 0, a byte size that overflows, or
// exhausted memory.
Pixmap* pixmap_create(int32_t width, int32_t height, uint32_t flags);
void pixmap_free(Pixmap* pixmap);
// Out-of-range writes are ignored and counted; out-of-range reads return 0 and count.
void pixmap_put(Pixmap* pixmap, int32_t x, int32_t y, uint32_t value);
uint32_t pixmap_get(const Pixmap* pixmap, int32_t x, int32_t y);
// Fills the rectangle clipped to the pixmap (and resets its depths under PIXMAP_DEPTH).
void pixmap_fill(Pixmap* pixmap, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t value);
// Copies (or, with PIXMAP_ALPHA on src, blends bytes 0-2 by src byte 3) the w * h
// rectangle at (sx, sy) of src to (dx, dy) of dst, clipped to src then dst.
void pixmap_blit(Pixmap* dst, int32_t dx, int32_t dy, const Pixmap* src, int32_t sx, int32_t sy,
                 int32_t w, int32_t h);
// Text of the last error; reading it resets the code to 0.
const char* pixmap_error_text();
// A pixmap serves directly as a 3D texture.
Pixmap* pixmap_as_texture(Pixmap* pixmap);
// Diagnostic counters of rejected single-pixel writes and reads.
uint32_t pixmap_rejected_writes();
uint32_t pixmap_rejected_reads();

// Fades: mix every pixel toward colour by t (0 = source, 1 = colour). Byte 3 of the
// destination and its depths are left alone.
void fade_blit(Pixmap* dst, int32_t dx, int32_t dy, const Pixmap* src, int32_t sx, int32_t sy,
               uint32_t colour, float t, int32_t w, int32_t h);
// n pixels; dst and src may be the same memory (no other overlap).
void fade_span(uint32_t* dst, const uint32_t* src, uint32_t colour, float t, int32_t n);
// Diagnostic: how many times the fade's 256-entry table has been built (once per new t).
uint32_t fade_table_builds();

// Prints formatted text (cut at 127 characters) with the built-in 8-pixel font; '\n' moves
// down 10 pixels. Null pixmap: the previous call's pixmap (0 if none). Returns the width
// of the last line drawn.
int text_print(Pixmap* pixmap, int32_t x, int32_t y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The built-in font in its stored layout (little-endian 16-bit words): the glyph height 8,
// 128 signed offsets (one per code 0-127, from the start of the font) to glyph records of
// width, y offset, rows, bytes per row, then rows * bytes-per-row bitmap bytes (bit 7 =
// leftmost pixel). size receives the byte length when not null.
const uint8_t* text_font(uint32_t* size);

// Picture readers. Each returns a new Pixmap the caller frees with pixmap_free, or null
// with the reader's last-error code set.
Pixmap* pcx_load(const char* path);   // flags 0
Pixmap* gif_load(const char* path);   // flags 0, first image only
Pixmap* tga_load(const char* path);   // flags 4
Pixmap* jpeg_load(const char* path);  // flags 4

// Last-error codes. PCX: 1 open, 2 memory, 3 short header or palette, 4 version or planes,
// 5 manufacturer. Kept across successful loads.
enum : int32_t {
    PCX_ERROR_NONE = 0,
    PCX_ERROR_OPEN = 1,
    PCX_ERROR_MEMORY = 2,        // also a picture over the pixel limit
    PCX_ERROR_SHORT = 3,         // the header or the palette is cut short
    PCX_ERROR_VERSION = 4,       // a version other than 5, or planes other than 1 and 3
    PCX_ERROR_MANUFACTURER = 5,  // the first byte is not 10
};
// GIF: 1 open, 2 memory, 3 LZW (code size outside 2-9), 4 signature, 6 no palette,
// 7 no image. Kept across successful loads.
enum : int32_t {
    GIF_ERROR_NONE = 0,
    GIF_ERROR_OPEN = 1,
    GIF_ERROR_MEMORY = 2,  // also a picture over the pixel limit
    GIF_ERROR_LZW = 3,     // an LZW minimum code size outside 2-9
    GIF_ERROR_SIGNATURE = 4,
    GIF_ERROR_NO_PALETTE = 6,  // neither the first image nor the file has a palette
    GIF_ERROR_NO_IMAGE = 7,
};
// TGA: 1 open, 2 image type or depth, 4 memory. Reset to 0 at every load.
enum : int32_t {
    TGA_ERROR_NONE = 0,
    TGA_ERROR_OPEN = 1,
    TGA_ERROR_TYPE = 2,    // an image type other than 2, or a depth other than 16, 24, 32
    TGA_ERROR_MEMORY = 4,  // also a picture or colour map over what can be allocated
};
// JPEG: 0 none or a library error, 1 open, 2 memory or oversize. Reset to 0 at every load.
enum : int32_t {
    JPEG_ERROR_NONE = 0,  // also after a failure the library reported (damaged data, CMYK)
    JPEG_ERROR_OPEN = 1,
    JPEG_ERROR_MEMORY = 2,  // also a picture over the pixel limit
};
int pcx_last_error();
int gif_last_error();
int tga_last_error();
// TGA: the header fields of the last load that the reader acts on without refusing the
// file (it skips a colour map, turns any origin corner into top-left rows, reads zeros
// past the end of the file). Reset at every load.
struct TgaLoadReport {
    int32_t colour_map_type;  // 0: none
    int32_t width, height;
    int32_t depth;      // bits per pixel
    int32_t origin;     // 0 bottom left, 1 bottom right, 2 top left, 3 top right
    int32_t cut_short;  // 1: the file ends before the last pixel (0 also when refused)
};
const TgaLoadReport* tga_last_report();
int jpeg_last_error();
// PCX: print "[PCX] ..." notes on standard output for rejected headers (off by default).
void pcx_set_verbose(int on);
// PCX: what the last load met in the run-length data that the reader reads its own way
// (another reader may not): the data ending before the last row (the reader reads zeros),
// the byte 0xC0 as a code (a literal 192 here, an empty run elsewhere), a run longer than
// what is left of its plane line (carried into the next plane line of the row, dropped at
// the end of a palettised row). Reset at every load; -1 where nothing was met or the load
// ended before.
struct PcxLoadReport {
    int32_t planes;          // 1 or 3 once the header is accepted
    int32_t rows_missing;    // rows from the one in which the data ran out (0 when whole)
    int32_t c0_row;          // first row with the code byte 0xC0
    int32_t crossing_row;    // first row with a run past the end of its plane line
    int32_t palette_marker;  // the byte before a palettised picture's palette, -1 if none
};
const PcxLoadReport* pcx_last_report();
// GIF: the "[GIF] ..." diagnostic lines on standard output (on by default).
void gif_set_diagnostics(int on);
// GIF: what the last load found in the file up to the end of its first image, the one
// gif_load returns. The reader reads past much that it cannot use without failing (it
// fills indices the data lacks with 0, takes an undefined code as index 0 or as the
// previous string, draws an index past the palette in black); this says where it did.
// Reset at every load; fields for the image stay at their reset values (0, -1) when the
// load ends before the image, and version stays empty when the signature is not "GIF".
struct GifLoadReport {
    char version[4];        // the three characters after "GIF" ("87a", "89a")
    int32_t stray_block;    // first byte before the image that starts no block, or -1
    int32_t stray_label;    // first extension label the reader does not skip, or -1
    int32_t cut_short;      // 1: the file ends before the image's data terminator
    int32_t width, height;  // the image descriptor's size, -1 before the image
    int32_t interlaced;     // 1: the descriptor's interlace flag (rows stay as stored)
    int32_t colours;        // entries of the palette the image is drawn with, 0 for none
    uint32_t expected;      // width * height indices
    uint32_t decoded;       // indices the data spelled before it ended (the rest are 0)
    int32_t bad_code;       // first code not defined where it came, or -1
    int32_t largest_index;  // largest index decoded, or -1
};
const GifLoadReport* gif_last_report();
// JPEG: the library's warnings on standard error ("Corrupt JPEG data: ...", on by default).
void jpeg_set_warnings(int on);
// JPEG: the frame header of the last load as the library read it. The reader decodes
// grey, arithmetic-coded and 12-bit pictures too, and converts every colour space the
// library knows to RGB. Reset at every load; 0 until a header has been read.
enum : int32_t {
    JPEG_SPACE_UNKNOWN = 0,
    JPEG_SPACE_GREY = 1,
    JPEG_SPACE_RGB = 2,
    JPEG_SPACE_YCBCR = 3,
    JPEG_SPACE_OTHER = 4,  // CMYK, YCCK and the rest
};
struct JpegLoadReport {
    int32_t components;    // colour components in the file
    int32_t precision;     // bits per sample
    int32_t arithmetic;    // 1: arithmetic coding, 0: Huffman coding
    int32_t colour_space;  // JPEG_SPACE_*, as the file declares it
};
const JpegLoadReport* jpeg_last_report();
// Largest picture, in pixels, any reader accepts; a header above it fails as out of memory
// (PCX_ERROR_MEMORY, GIF_ERROR_MEMORY, TGA_ERROR_MEMORY, JPEG_ERROR_MEMORY; SCX null).
// Default and maximum: 0x3FFFFFFF, the most a Pixmap can hold. Lower it where input is
// untrusted and memory is tight.
void image_set_pixel_limit(uint32_t pixels);
uint32_t image_pixel_limit();

// 8-bit raster with a 778-byte header.
struct ScxImage {
    int32_t width;
    int32_t height;
    uint8_t* pixels;  // width * height bytes, owned by the record
};

// Null when the file cannot be opened or memory is exhausted. Release with scx_free (or
// mem_free of pixels, then of the record).
ScxImage* scx_load(const char* name);
void scx_free(ScxImage* image);
// The parts' headerless read: count bytes from offset 778 into buffer; bytes read (short
// for a short file), or SCX_ERROR_OPEN when the file cannot be opened.
enum : int32_t { SCX_ERROR_OPEN = -1 };
int32_t scx_read_raw(const char* name, void* buffer, int32_t count);
