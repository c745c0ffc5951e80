// gif writer: file structure, palettes and the LZW encoder (a dictionary of 4096 codes as
// a child table indexed by code and next byte).
#include "formats/gif.h"

#include <algorithm>
#include <stdexcept>

#include "formats/bytes.h"

namespace {

// Size field of a palette of entries colours: stored size is 2^(field + 1) >= entries.
int palette_field(int entries) {
    // Five entries give field 2, since 2 and 4 are too small and 8 is enough; 256 entries give 7.
    // One entry gives 0, a stored table of two.
    int field = 0;
    while ((2 << field) < entries) ++field;
    return field;
}

void put_palette(std::vector<uint8_t>& out, const std::vector<uint8_t>& palette, int field) {
    // Five colours are 15 bytes; with field 2 the table is 8 * 3 = 24 bytes, so nine zero bytes
    // follow. The field must come from a palette at least this large, or the colours past the
    // table's end would be dropped.
    const size_t bytes = static_cast<size_t>(2 << field) * 3;
    for (size_t i = 0; i < bytes; ++i) out.push_back(i < palette.size() ? palette[i] : 0);
}

// Packs codes least significant bit first into 255-byte sub-blocks.
class BitWriter {
  public:
    // Only a reference is kept, so the output vector must outlive the writer.
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Fewer than 8 bits remain between calls, so a code of up to 12 bits always fits in the 32-bit
    // store. The code is not masked: it must be below 2^size, or its high bits would spill into
    // the next code.
    void put(uint32_t code, int size) {
        bits_ |= code << count_;
        count_ += size;
        while (count_ >= 8) {
            byte(static_cast<uint8_t>(bits_ & 0xFF));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // Call once, after the last code. The order matters: the leftover bits, padded with zeros,
    // have to join the block before it is flushed, and the terminator comes after all data.
    void finish() {
        if (count_ > 0) byte(static_cast<uint8_t>(bits_ & 0xFF));
        flush_block();
        out_.push_back(0);  // block terminator
    }

  private:
    void byte(uint8_t b) {
        block_.push_back(b);
        // 255 is the largest length that the one-byte block size can state.
        if (block_.size() == 255) flush_block();
    }
    void flush_block() {
        // When the data fills its last block exactly, nothing is left at finish(). Writing a block
        // of length 0 here would already read as the terminator.
        if (block_.empty()) return;
        out_.push_back(static_cast<uint8_t>(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }
    std::vector<uint8_t>& out_;
    std::vector<uint8_t> block_;
    uint32_t bits_ = 0;
    int count_ = 0;
};

// LZW of the indices in the given order. The code size grows when the next code to be
// assigned no longer fits, matching a decoder that adds each entry one code later.
void lzw_encode(std::vector<uint8_t>& out, const std::vector<uint8_t>& data, int min_size) {
    out.push_back(static_cast<uint8_t>(min_size));
    // With a minimum size of 2, the colours are codes 0 to 3, clear is 4, end is 5, the first
    // table entry is 6 and codes start 3 bits wide.
    const int clear = 1 << min_size;
    const int end = clear + 1;
    const int first_free = clear + 2;
    // child[code * 256 + byte] = the code of string(code) + byte, 0 = none.
    std::vector<uint16_t> child(4096 * 256, 0);
    int size = min_size + 1;
    int next = first_free;
    BitWriter bits(out);
    bits.put(static_cast<uint32_t>(clear), size);
    if (data.empty()) {
        bits.put(static_cast<uint32_t>(end), size);
        bits.finish();
        return;
    }
    // The code of the longest string matched so far and not yet written. Indices 1, 1, 1, 1 at
    // minimum size 2 come out as the codes 4, 1, 6, 1, 5, where 6 is the entry "1 1" made after
    // the first 1.
    int prefix = data[0];
    auto bump = [&] {
        // Must run after a code is written and before the next entry is added. From size 3,
        // entries 6 and 7 leave the width alone; when 8 is about to be assigned, the following
        // codes take 4 bits. The width stops at 12 bits.
        if (next >= (1 << size) && size < 12) ++size;
    };
    for (size_t i = 1; i < data.size(); ++i) {
        const int k = data[i];
        const uint16_t found = child[static_cast<size_t>(prefix) * 256 + k];
        // 0 can mark an empty slot because assigned codes start at first_free, so no entry ever
        // has code 0.
        if (found != 0) {
            prefix = found;
            continue;
        }
        bits.put(static_cast<uint32_t>(prefix), size);
        bump();
        if (next < 4096) {
            child[static_cast<size_t>(prefix) * 256 + k] = static_cast<uint16_t>(next++);
        } else {
            // Table full: start again.
            bits.put(static_cast<uint32_t>(clear), size);
            // The decoder forgets its entries at a clear code, so this table, the width and the
            // next code must be reset together; an old entry left here would produce codes the
            // decoder no longer knows.
            std::fill(child.begin(), child.end(), 0);
            size = min_size + 1;
            next = first_free;
        }
        // The byte that broke the match has not been written yet and starts the next string, also
        // after a clear.
        prefix = k;
    }
    bits.put(static_cast<uint32_t>(prefix), size);
    // No entry follows the last string, but the decoder still adds one after reading it, so the
    // end code may need the wider size.
    bump();
    bits.put(static_cast<uint32_t>(end), size);
    bits.finish();
}

std::vector<uint8_t> stored_order(const IndexedImage& image, bool interlace) {
    if (!interlace) return image.indices;
    std::vector<uint8_t> rows;
    rows.reserve(image.indices.size());
    const size_t w = static_cast<size_t>(image.width);
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        // With 10 rows the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. A pass that
        // starts beyond the last row adds nothing, so small images need no special case.
        for (int32_t y = kStart[pass]; y < image.height; y += kStep[pass]) {
            rows.insert(rows.end(), image.indices.begin() + static_cast<ptrdiff_t>(y * w),
                        image.indices.begin() + static_cast<ptrdiff_t>((y + 1) * w));
        }
    }
    return rows;
}

// The size range is tested first, so the product in the next test is formed from positive values
// only.
void check(const IndexedImage& image, int min_size) {
    if (image.width < 1 || image.width > 65535 || image.height < 1 || image.height > 65535) {
        throw std::invalid_argument("gif: size out of range");
    }
    if (image.indices.size() != static_cast<size_t>(image.width) * image.height) {
        throw std::invalid_argument("gif: indices do not match the size");
    }
    if (image.palette.empty() || image.palette.size() % 3 != 0 || image.palette.size() > 768) {
        throw std::invalid_argument("gif: palette must hold 1 to 256 entries");
    }
    for (uint8_t v : image.indices) {
        // From 1 << min_size upwards the numbers mean clear, end or table entries, so such an
        // index could not be written as a colour.
        if (v >= (1 << min_size)) throw std::invalid_argument("gif: index above the code size");
    }
}

}  // namespace

std::vector<uint8_t> gif_encode_images(const std::vector<IndexedImage>& images,
                                       const GifOptions& options) {
    if (images.empty()) throw std::invalid_argument("gif: no image");
    if (options.min_code_size != 0 && (options.min_code_size < 2 || options.min_code_size > 11)) {
        throw std::invalid_argument("gif: minimum code size outside 2..11");
    }
    int32_t screen_w = 0, screen_h = 0;
    // All images are checked before the first byte is built, so an exception never follows partial
    // output. The same pass finds the logical screen size.
    for (const IndexedImage& image : images) {
        const int field = palette_field(std::max(image.entries(), 1));
        check(image, options.min_code_size != 0 ? options.min_code_size : std::max(2, field + 1));
        screen_w = std::max(screen_w, image.width);
        screen_h = std::max(screen_h, image.height);
    }
    const bool extensions = !options.comment.empty() || options.transparent_index >= 0;

    std::vector<uint8_t> out;
    out.reserve(1024);
    for (const char* c = extensions ? "GIF89a" : "GIF87a"; *c != '\0'; ++c) {
        out.push_back(static_cast<uint8_t>(*c));
    }
    put_le16(out, static_cast<uint32_t>(screen_w));
    put_le16(out, static_cast<uint32_t>(screen_h));
    const int global_field = palette_field(images[0].entries());
    if (options.local_palette) {
        out.push_back(0x70);  // no global table, 8-bit colour resolution
    } else {
        // The high bit announces a global table and the low three bits hold its size field: 16
        // colours have field 3, which gives 0xF3.
        out.push_back(static_cast<uint8_t>(0x80 | 0x70 | global_field));
    }
    out.push_back(0);  // background index
    out.push_back(0);  // aspect ratio
    if (!options.local_palette) put_palette(out, images[0].palette, global_field);

    if (!options.comment.empty()) {
        out.push_back(0x21);
        out.push_back(0xFE);
        // A comment of 300 bytes becomes one block of 255 and one of 45, each after its length
        // byte; the zero after the loop ends the chain.
        for (size_t at = 0; at < options.comment.size(); at += 255) {
            const size_t n = std::min<size_t>(255, options.comment.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), options.comment.begin() + static_cast<ptrdiff_t>(at),
                       options.comment.begin() + static_cast<ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }

    for (const IndexedImage& image : images) {
        if (options.transparent_index >= 0) {
            // A graphic control extension applies only to the image after it, so it is repeated
            // for each one. These bytes are the introducer, the label, the length 4, the flag that
            // turns transparency on and a zero delay; the index and the terminator follow.
            out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00});
            out.push_back(static_cast<uint8_t>(options.transparent_index & 0xFF));
            out.push_back(0);
        }
        const int field = palette_field(image.entries());
        out.push_back(0x2C);
        put_le16(out, 0);
        put_le16(out, 0);
        put_le16(out, static_cast<uint32_t>(image.width));
        put_le16(out, static_cast<uint32_t>(image.height));
        uint8_t flags = options.interlace ? 0x40 : 0x00;
        // With a global table these bits stay clear and the image's own palette is not written.
        if (options.local_palette) flags = static_cast<uint8_t>(flags | 0x80 | field);
        out.push_back(flags);
        if (options.local_palette) put_palette(out, image.palette, field);
        const int stored_field = options.local_palette ? field : global_field;
        const int min_size =
            options.min_code_size != 0 ? options.min_code_size : std::max(2, stored_field + 1);
        lzw_encode(out, stored_order(image, options.interlace), min_size);
    }
    out.push_back(0x3B);
    return out;
}

std::vector<uint8_t> gif_encode(const IndexedImage& image, const GifOptions& options) {
    return gif_encode_images({image}, options);
}
