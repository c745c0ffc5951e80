// cursor: what the readers of this folder share (private to image/): buffered, bounded
// reading of an open VfsFile, and the picture-size limit. Reads past the end of the file
// yield 0 and raise the end flag; no read can run past the buffer.
#pragma once

#include <cstdint>

#include "vfs/vfs.h"

class FileCursor {
  public:
    // Does not own the file: the reader closes it.
    explicit FileCursor(VfsFile* file) : file_(file) {}
    FileCursor(const FileCursor&) = delete;
    FileCursor& operator=(const FileCursor&) = delete;

    uint8_t u8() {
        if (pos_ >= len_ && !refill()) return 0;
        return buf_[pos_++];
    }
    uint16_t u16() {
        const uint32_t lo = u8();
        return static_cast<uint16_t>(lo | (uint32_t{u8()} << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (uint32_t{u16()} << 16);
    }
    // Copies up to n bytes; returns how many were there (fewer only at the end).
    int32_t read(void* dst, int32_t n);
    // Discards up to n bytes.
    void skip(int64_t n);
    // Steps back over the byte just read (one step only; nothing after a failed read).
    void unread() {
        if (pos_ > 0) --pos_;
    }
    // A read has wanted bytes past the end of the file.
    bool at_end() const { return end_; }

  private:
    bool refill();

    static constexpr int32_t kBlock = 4096;
    VfsFile* file_;
    // buf_[0] keeps the last byte of the previous block so that unread works across a refill.
    uint8_t buf_[1 + kBlock] = {};
    int32_t pos_ = 0;
    int32_t len_ = 0;
    bool end_ = false;
};

// True when a width x height picture (any values, no overflow) is within the pixel limit
// of image_set_pixel_limit; zero sizes pass (each reader decides about those).
bool image_size_allowed(uint64_t width, uint64_t height);
