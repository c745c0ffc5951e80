// cursor: block refills of FileCursor through vfs_read, and the readers' pixel limit.
#include "image/cursor.h"

#include <cstring>

#include "image/image.h"

namespace {

// Width * height * 4 bytes of a Pixmap must fit a 32-bit size: at most 2^30 - 1 pixels.
constexpr uint32_t kMaxPixels = 0x3FFFFFFFu;

struct ReaderLimits {
    uint32_t max_pixels = kMaxPixels;
};
ReaderLimits g_limits;

}  // namespace

void image_set_pixel_limit(uint32_t pixels) {
    g_limits.max_pixels = pixels < kMaxPixels ? pixels : kMaxPixels;
}

uint32_t image_pixel_limit() {
    return g_limits.max_pixels;
}

bool image_size_allowed(uint64_t width, uint64_t height) {
    if (width > 0xFFFFFFFFull || height > 0xFFFFFFFFull) return false;
    return width * height <= g_limits.max_pixels;
}

bool FileCursor::refill() {
    if (end_) return false;
    // Keep the byte before the new block for one unread.
    const uint8_t last = len_ > 0 ? buf_[len_ - 1] : 0;
    const int32_t got = vfs_read(buf_ + 1, 1, kBlock, file_);
    if (got <= 0) {
        end_ = true;
        return false;
    }
    buf_[0] = last;
    pos_ = 1;
    len_ = 1 + (got > kBlock ? kBlock : got);
    return true;
}

int32_t FileCursor::read(void* dst, int32_t n) {
    auto* out = static_cast<uint8_t*>(dst);
    int32_t done = 0;
    while (done < n) {
        if (pos_ >= len_ && !refill()) break;
        int32_t take = len_ - pos_;
        if (take > n - done) take = n - done;
        std::memcpy(out + done, buf_ + pos_, static_cast<size_t>(take));
        pos_ += take;
        done += take;
    }
    return done;
}

void FileCursor::skip(int64_t n) {
    while (n > 0) {
        if (pos_ >= len_ && !refill()) return;
        int64_t take = len_ - pos_;
        if (take > n) take = n;
        pos_ += static_cast<int32_t>(take);
        n -= take;
    }
}
