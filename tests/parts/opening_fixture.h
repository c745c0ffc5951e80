// Shared fixtures of the opening parts' tests: owned pixmaps, a test SyncState driven with
// fixed deltas, and a pack of generated content mounted through the pack device.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "render/render.h"
#include "tests/common/sync.h"

namespace opening_test {

struct PixmapDeleter {
    void operator()(Pixmap* p) const { pixmap_free(p); }
};
using PixmapPtr = std::unique_ptr<Pixmap, PixmapDeleter>;

inline PixmapPtr make_pixmap(int w, int h, uint32_t fill = 0) {
    Pixmap* p = pixmap_create(w, h, 0);
    EXPECT_NE(p, nullptr);
    if (p)
        for (int i = 0; i < w * h; ++i) p->pixels[i] = fill;
    return PixmapPtr(p);
}

inline uint32_t& at(Pixmap* p, int x, int y) {
    return p->pixels[y * p->width + x];
}

// Sets the music position and the delta of the next frame.
using test_common::set_sync;

// Number of pixels whose colour bytes are not all zero.
inline int lit_pixels(const Pixmap* p) {
    int n = 0;
    for (int i = 0; i < p->width * p->height; ++i) n += (p->pixels[i] & 0xFFFFFFu) != 0;
    return n;
}

// Pack-relative name -> file bytes.
using Files = std::map<std::string, std::vector<uint8_t>>;

// Small stand-ins for every file of the four parts, made with the content writers, of the
// sizes the parts rely on: flat or coded pictures, a light map, a small torus object.
const Files& fixture_files();
// A flat picture file of that kind (by extension) and size, for replacing one fixture.
std::vector<uint8_t> picture_file(const std::string& name, int w, int h, uint32_t rgb);

// Writes files as a pack into a temporary file and makes the pack device current on it.
// Returns false when the pack cannot be written or mounted.
bool mount_files(const Files& files);
// The host device current again, the pack forgotten.
void unmount();

// The opening parts' test: the show's frame (depth buffer kept, its flag cleared), the
// start-up render context, the shade and weight tables, and the fixture files mounted.
class OpeningPartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gif_set_diagnostics(0);
        frame = pixmap_create(320, 240, PIXMAP_DEPTH | PIXMAP_CLEAR);
        ASSERT_NE(frame, nullptr);
        frame->flags ^= PIXMAP_DEPTH;
        context = render_context_create(1, frame, 320, 240, 400);
        ASSERT_NE(context, nullptr);
        shade = shade_table_build();
        weight_tables_build();
        mount();
    }
    void TearDown() override {
        unmount();
        render_context_free(context);
        pixmap_free(frame);
    }
    // Remounts the fixtures with some files replaced (an empty value removes the file).
    void mount(const Files& changes = {}) {
        Files files = fixture_files();
        for (const auto& [name, bytes] : changes) {
            if (bytes.empty())
                files.erase(name);
            else
                files[name] = bytes;
        }
        ASSERT_TRUE(mount_files(files));
    }
    void fill(uint32_t v) { std::fill(frame->pixels, frame->pixels + 320 * 240, v); }

    SyncState sync{};
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    uint8_t* shade = nullptr;
};

}  // namespace opening_test
