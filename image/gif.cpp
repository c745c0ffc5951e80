// gif: the GIF reader (87a and 89a). Parses the whole file, decoding every image to
// palette indices, then returns the first image as a Pixmap. Supports global and local
// palettes, graphic-control, application, plain-text and comment extensions (skipped; the
// comment is printed), and LZW minimum code sizes 2 to 9; rejects larger code sizes.
// Interlacing is not undone: rows stay in stored order. Writes its diagnostic lines to
// standard output.
#include <cstdio>
#include <cstring>

#include "image/cursor.h"
#include "image/image.h"
#include "vfs/vfs.h"

namespace {

struct GifImage {
    int32_t left, top, width, height;
    int32_t local_colours;  // 0: no local palette
    uint8_t flags;          // bit 7 local palette, bit 6 interlaced (stored, not acted on)
    uint32_t palette[256];  // (R, G, B, 0) per entry read, zero past them
    uint8_t* indices;       // width * height decoded indices, in decoding order
};

struct GifFile {
    char version[4];
    int32_t screen_width, screen_height;
    int32_t global_colours;  // 0: no global palette
    int32_t background;
    uint8_t screen_flags;
    uint32_t palette[256];  // (R, G, B, 255) per entry read, zero past them
    int32_t image_count;
    GifImage** images;
};

// LZW decoder state, module-wide (the decoder is not re-entrant). Tables keep their
// contents from one image to the next; every read of them is bounded.
struct LzwState {
    FileCursor* in = nullptr;
    int min_size = 0;    // minimum code size s, 2 to 9
    int size = 0;        // current code size, s + 1 to 12 bits
    int clear = 0;       // 2^s
    int end = 0;         // 2^s + 1
    int first_free = 0;  // 2^s + 2
    int slot = 0;        // next free table entry
    int top_slot = 0;    // 2^size
    uint16_t prefix[4096] = {};
    uint8_t suffix[4096] = {};
    uint8_t stack[4096] = {};
    uint8_t block[256] = {};  // current data sub-block
    int block_pos = 0;
    int block_left = 0;
    bool data_ended = false;  // a 0 length byte (terminator) or the end of the file
    uint32_t bits = 0;        // bits not yet used, least significant first
    int bit_count = 0;
};
LzwState g_lzw;

struct GifState {
    int error = GIF_ERROR_NONE;  // last error; kept across successful loads
    bool diagnostics = true;     // print the "[GIF] ..." lines
    GifLoadReport report = {};   // of the last load (gif_last_report)
    bool first_read = false;     // the report's image has been read
};
GifState g_gif;

constexpr int kNoCode = -1;  // the data ended before a whole code

#define GIF_NOTE(...)                                    \
    do {                                                 \
        if (g_gif.diagnostics) std::printf(__VA_ARGS__); \
    } while (0)

// Next byte of the image data, refilling from the next data sub-block. A 0 length byte
// (the terminator) or the end of the file ends the data; the terminator is stepped back
// over so that the image reader finds it.
bool next_data_byte(uint8_t* byte) {
    LzwState& z = g_lzw;
    if (z.data_ended) return false;
    if (z.block_left == 0) {
        const uint8_t length = z.in->u8();
        if (z.in->at_end()) {
            z.data_ended = true;
            return false;
        }
        if (length == 0) {
            z.in->unread();
            z.data_ended = true;
            return false;
        }
        z.block_left = z.in->read(z.block, length);
        z.block_pos = 0;
        if (z.block_left == 0) {
            z.data_ended = true;
            return false;
        }
    }
    *byte = z.block[z.block_pos++];
    --z.block_left;
    return true;
}

// Next code of the current size, least significant bit first; kNoCode when the data ends.
int next_code() {
    LzwState& z = g_lzw;
    while (z.bit_count < z.size) {
        uint8_t byte = 0;
        if (!next_data_byte(&byte)) return kNoCode;
        z.bits |= uint32_t{byte} << z.bit_count;
        z.bit_count += 8;
    }
    const int code = static_cast<int>(z.bits & ((1u << z.size) - 1));
    z.bits >>= z.size;
    z.bit_count -= z.size;
    return code;
}

// After the end code (or the end of usable data): drop the rest of the current sub-block
// and any further sub-blocks, stopping in front of the 0 terminator or at the end of file.
void skip_to_terminator() {
    LzwState& z = g_lzw;
    z.block_left = 0;
    if (z.data_ended) return;
    for (;;) {
        const uint8_t length = z.in->u8();
        if (z.in->at_end()) return;
        if (length == 0) {
            z.in->unread();
            return;
        }
        z.in->skip(length);
    }
}

// Decodes one image's LZW data into out (count indices; the data after the code that
// completes them is skipped, since nothing later could change them). Returns false only
// for a minimum code size outside 2 to 9. Damaged data ends decoding early and keeps what
// was decoded: the data running out before the end code, or a code chain that loops or is
// longer than the 4096-entry stack. When report is not null it receives the count of
// indices decoded, the largest of them and the first code that was not defined where it
// came (one past the next free entry or beyond, the next free entry with no string before
// it, a chain too long); decoding goes on past such a code as it always does.
bool lzw_decode(FileCursor& in, uint8_t* out, uint32_t count, GifLoadReport* report) {
    LzwState& z = g_lzw;
    z.in = &in;
    z.min_size = in.u8();
    if (z.min_size < 2 || z.min_size > 9) return false;
    z.size = z.min_size + 1;
    z.top_slot = 1 << z.size;
    z.clear = 1 << z.min_size;
    z.end = z.clear + 1;
    z.first_free = z.slot = z.clear + 2;
    z.block_left = 0;
    z.block_pos = 0;
    z.data_ended = false;
    z.bits = 0;
    z.bit_count = 0;

    uint32_t stored = 0;
    int previous = 0;           // previous code
    int first_char = 0;         // first index of the previous string
    bool has_previous = false;  // a string has been decoded since the start or a clear
    auto emit = [&](uint8_t index) {
        if (stored >= count) return;
        out[stored++] = index;
        if (report != nullptr && index > report->largest_index) report->largest_index = index;
    };
    auto bad = [&](int code) {
        if (report != nullptr && report->bad_code < 0) report->bad_code = code;
    };

    while (stored < count) {
        int c = next_code();
        if (c == kNoCode || c == z.end) break;
        if (c == z.clear) {
            z.size = z.min_size + 1;
            z.slot = z.first_free;
            z.top_slot = 1 << z.size;
            do {
                c = next_code();
            } while (c == z.clear);
            if (c == kNoCode || c == z.end) break;
            if (c >= z.slot) {
                bad(c);
                c = 0;
            }
            emit(static_cast<uint8_t>(c));
            previous = first_char = c;
            has_previous = true;
            continue;
        }
        // Walk the chain of c onto the stack (last index first). A code not yet in the
        // table is the previous string plus its own first index.
        int sp = 0;
        int code = c;
        if (code >= z.slot) {
            if (code > z.slot || !has_previous) bad(c);
            z.stack[sp++] = static_cast<uint8_t>(first_char);
            code = previous;
        }
        while (code >= z.first_free && sp < 4096) {
            z.stack[sp++] = z.suffix[code];
            code = z.prefix[code];
        }
        if (sp >= 4096) {  // a looping or overlong chain ends this image
            bad(c);
            break;
        }
        has_previous = true;
        z.stack[sp++] = static_cast<uint8_t>(code);
        if (z.slot < z.top_slot) {
            z.suffix[z.slot] = static_cast<uint8_t>(code);
            z.prefix[z.slot] = static_cast<uint16_t>(previous);
            ++z.slot;
            first_char = code;
            previous = c;
        }
        if (z.slot >= z.top_slot && z.size < 12) {
            z.top_slot <<= 1;
            ++z.size;
        }
        while (sp > 0) emit(z.stack[--sp]);
    }
    if (report != nullptr) report->decoded = stored;
    skip_to_terminator();
    return true;
}

// Data sub-blocks: length bytes and their data, up to a 0 length or the end of the file.
void skip_sub_blocks(FileCursor& in) {
    for (;;) {
        const uint8_t length = in.u8();
        if (length == 0 || in.at_end()) return;
        in.skip(length);
    }
}

// Palette of count (R, G, B) entries; byte 3 of each is alpha.
void read_palette(FileCursor& in, uint32_t* palette, int count, uint32_t alpha) {
    for (int i = 0; i < count; ++i) {
        uint8_t rgb[3] = {};
        in.read(rgb, 3);
        palette[i] = rgb[0] | (uint32_t{rgb[1]} << 8) | (uint32_t{rgb[2]} << 16) | (alpha << 24);
    }
}

void free_image(GifImage* image) {
    if (image == nullptr) return;
    mem_free(image->indices);
    mem_free(image);
}

void free_file(GifFile* gif) {
    if (gif == nullptr) return;
    for (int32_t i = 0; i < gif->image_count; ++i) free_image(gif->images[i]);
    mem_free(gif->images);
    mem_free(gif);
}

// One image after its ',' introducer; null with the error code set on failure.
GifImage* read_image(FileCursor& in) {
    auto* image = static_cast<GifImage*>(mem_alloc(sizeof(GifImage)));
    if (image == nullptr) {
        g_gif.error = GIF_ERROR_MEMORY;
        return nullptr;
    }
    image->left = in.u16();
    image->top = in.u16();
    image->width = in.u16();
    image->height = in.u16();
    image->flags = in.u8();
    const uint64_t count = static_cast<uint64_t>(image->width) * image->height;
    GifLoadReport* report = g_gif.first_read ? nullptr : &g_gif.report;
    if (report != nullptr) {
        report->width = image->width;
        report->height = image->height;
        report->interlaced = (image->flags & 0x40) != 0 ? 1 : 0;
        report->expected = static_cast<uint32_t>(count);
    }
    if (!image_size_allowed(image->width, image->height)) {
        free_image(image);
        g_gif.error = GIF_ERROR_MEMORY;
        return nullptr;
    }
    if (count > 0) {
        image->indices = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(count)));
        if (image->indices == nullptr) {
            free_image(image);
            g_gif.error = GIF_ERROR_MEMORY;
            return nullptr;
        }
    }
    if ((image->flags & 0x80) != 0) {
        image->local_colours = 1 << ((image->flags & 7) + 1);
        GIF_NOTE("[GIF] reading local palette with %d colors\n", image->local_colours);
        read_palette(in, image->palette, image->local_colours, 0);
    }
    if (!lzw_decode(in, image->indices, static_cast<uint32_t>(count), report)) {
        free_image(image);
        g_gif.error = GIF_ERROR_LZW;
        return nullptr;
    }
    // The block terminator; anything else is the next introducer and is stepped back over.
    if (in.u8() != 0) in.unread();
    if (report != nullptr) {
        report->cut_short = in.at_end() ? 1 : 0;
        g_gif.first_read = true;
    }
    return image;
}

// Parses the whole file into a new GifFile; null with the error code set on failure.
GifFile* parse(FileCursor& in) {
    char signature[4] = {};
    in.read(signature, 3);
    GIF_NOTE("[GIF] signature: '%s'\n", signature);
    if (std::memcmp(signature, "GIF", 3) != 0) {
        g_gif.error = GIF_ERROR_SIGNATURE;
        return nullptr;
    }
    char version[4] = {};
    in.read(version, 3);
    GIF_NOTE("[GIF] version: '%s'\n", version);
    std::memcpy(g_gif.report.version, version, 4);

    auto* gif = static_cast<GifFile*>(mem_alloc(sizeof(GifFile)));
    if (gif == nullptr) {
        g_gif.error = GIF_ERROR_MEMORY;
        return nullptr;
    }
    std::memcpy(gif->version, version, 4);
    const int32_t screen_width = in.u16();
    const int32_t screen_height = in.u16();
    const uint8_t flags = in.u8();
    const int32_t background = in.u8();
    in.u8();  // aspect ratio, not used
    GIF_NOTE("[GIF] (width,height) = (%d,%d)\n", screen_width, screen_height);
    if ((flags & 0x80) != 0) {
        gif->global_colours = 1 << ((flags & 7) + 1);
        GIF_NOTE("[GIF] reading global palette with %d colors\n", gif->global_colours);
        read_palette(in, gif->palette, gif->global_colours, 255);
    }

    for (;;) {
        const uint8_t introducer = in.u8();
        if (in.at_end() || introducer == 0x3B) break;
        if (introducer == 0x21) {
            const uint8_t label = in.u8();
            if (label == 0xF9) {
                GIF_NOTE("[GIF] skipping Graphical Control Extension\n");
                skip_sub_blocks(in);
            } else if (label == 0x01 || label == 0xFF) {
                GIF_NOTE("[GIF] skipping Application / Plain Text Extension\n");
                skip_sub_blocks(in);
            } else if (label == 0xFE) {
                GIF_NOTE("[GIF] printing Comment Extension\n");
                for (;;) {
                    const uint8_t length = in.u8();
                    if (length == 0 || in.at_end()) break;
                    for (int i = 0; i < length; ++i) {
                        const uint8_t ch = in.u8();
                        if (in.at_end()) break;
                        GIF_NOTE("%c", ch);
                    }
                }
                GIF_NOTE("\n");
            } else {
                // Other labels: only the label is read; the next bytes are taken as
                // introducers.
                if (!g_gif.first_read && g_gif.report.stray_label < 0)
                    g_gif.report.stray_label = label;
            }
        } else if (introducer == 0x2C) {
            GIF_NOTE("[GIF] reading image\n");
            const bool first = !g_gif.first_read;
            GifImage* image = read_image(in);
            if (image == nullptr) {
                free_file(gif);
                return nullptr;
            }
            if (first)
                g_gif.report.colours =
                    image->local_colours > 0 ? image->local_colours : gif->global_colours;
            auto* grown = static_cast<GifImage**>(mem_realloc(
                gif->images, static_cast<uint32_t>(gif->image_count + 1) * sizeof(GifImage*)));
            if (grown == nullptr) {
                free_image(image);
                free_file(gif);
                g_gif.error = GIF_ERROR_MEMORY;
                return nullptr;
            }
            gif->images = grown;
            gif->images[gif->image_count++] = image;
        } else {
            GIF_NOTE("[GIF] unknown type (0x%2x)\n", introducer);
            if (!g_gif.first_read && g_gif.report.stray_block < 0)
                g_gif.report.stray_block = introducer;
        }
    }
    if (!g_gif.first_read) g_gif.report.cut_short = in.at_end() ? 1 : 0;
    gif->screen_width = screen_width;
    gif->screen_height = screen_height;
    gif->screen_flags = flags;
    gif->background = background;
    GIF_NOTE("[GIF] Finished reading\n");
    return gif;
}

// Why a load failed, by error code (GIF_ERROR_OPEN is said by the file API).
const char* failure_reason(int code) {
    switch (code) {
        case GIF_ERROR_MEMORY:
            return "damaged picture data, or too large";
        case GIF_ERROR_LZW:
            return "damaged picture data (LZW code size outside 2-9)";
        case GIF_ERROR_SIGNATURE:
            return "bad picture header (not a GIF file)";
        case GIF_ERROR_NO_PALETTE:
            return "bad picture header (no palette)";
        default:
            return "no image in the file";
    }
}

Pixmap* read_gif(const char* path) {
    g_gif.report = GifLoadReport{};
    g_gif.report.stray_block = g_gif.report.stray_label = -1;
    g_gif.report.width = g_gif.report.height = -1;
    g_gif.report.bad_code = g_gif.report.largest_index = -1;
    g_gif.first_read = false;
    VfsFile* file = vfs_open(path, "rb");
    if (file == nullptr) {
        g_gif.error = GIF_ERROR_OPEN;
        return nullptr;
    }
    GifFile* gif = nullptr;
    {
        FileCursor in(file);
        gif = parse(in);
    }
    vfs_close(file);
    if (gif == nullptr) return nullptr;

    if (gif->image_count == 0) {
        free_file(gif);
        g_gif.error = GIF_ERROR_NO_IMAGE;
        return nullptr;
    }
    const GifImage* image = gif->images[0];
    const uint32_t* palette = nullptr;
    if (image->local_colours > 0) {
        palette = image->palette;
    } else if (gif->global_colours > 0) {
        palette = gif->palette;
    } else {
        free_file(gif);
        g_gif.error = GIF_ERROR_NO_PALETTE;
        return nullptr;
    }
    // Palettes hold 256 entries, zero past the colours read: every index has a colour.
    Pixmap* pixmap = pixmap_create(image->width, image->height, 0);
    if (pixmap == nullptr) {
        free_file(gif);
        g_gif.error = GIF_ERROR_MEMORY;
        return nullptr;
    }
    const uint64_t count = static_cast<uint64_t>(image->width) * image->height;
    for (uint64_t i = 0; i < count; ++i) pixmap->pixels[i] = palette[image->indices[i]];
    free_file(gif);
    return pixmap;
}

}  // namespace

Pixmap* gif_load(const char* path) {
    Pixmap* pixmap = read_gif(path);
    if (pixmap == nullptr && g_gif.error != GIF_ERROR_OPEN)
        vfs_note_failure(path, failure_reason(g_gif.error));
    return pixmap;
}

int gif_last_error() {
    return g_gif.error;
}
void gif_set_diagnostics(int on) {
    g_gif.diagnostics = on != 0;
}
const GifLoadReport* gif_last_report() {
    return &g_gif.report;
}
