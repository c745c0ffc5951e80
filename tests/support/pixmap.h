// Pixmaps owned by a test: freed with pixmap_free when the pointer goes.
#pragma once

#include <cstdint>
#include <memory>

#include "image/image.h"

namespace twk_test {

struct PixmapFree {
    void operator()(Pixmap* p) const { pixmap_free(p); }
};
using PixmapPtr = std::unique_ptr<Pixmap, PixmapFree>;

// A w x h pixmap without depth buffer, every pixel fill; null when it cannot be made.
inline PixmapPtr make_pixmap(int w, int h, uint32_t fill = 0) {
    PixmapPtr p(pixmap_create(w, h, 0));
    if (p)
        for (int i = 0; i < w * h; ++i) p->pixels[i] = fill;
    return p;
}

}  // namespace twk_test
