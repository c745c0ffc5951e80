// Shared fixtures of the opening parts' tests: small stand-ins for their files, made with
// the content writers, and the test class that mounts them as a pack for each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "render/render.h"
#include "tests/support/files.h"
#include "tests/support/pack.h"
#include "tests/support/pixmap.h"
#include "tests/support/sync.h"

namespace opening_test {

using twk_test::make_pixmap;
using twk_test::PixmapPtr;

inline uint32_t& at(Pixmap* p, int x, int y) {
    return p->pixels[y * p->width + x];
}

// Sets the music position and the delta of the next frame.
using twk_test::set_sync;

// Number of pixels whose colour bytes are not all zero.
inline int lit_pixels(const Pixmap* p) {
    int n = 0;
    for (int i = 0; i < p->width * p->height; ++i) n += (p->pixels[i] & 0xFFFFFFu) != 0;
    return n;
}

using twk_test::Files;

// Small stand-ins for every file of the four parts, made with the content writers, of the
// sizes the parts rely on: flat or coded pictures, a light map, a small torus object.
const Files& fixture_files();
// A flat picture file of that kind (by extension) and size, for replacing one fixture.
std::vector<uint8_t> picture_file(const std::string& name, int w, int h, uint32_t rgb);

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
        pack.reset();
        render_context_free(context);
        pixmap_free(frame);
    }
    // Remounts the fixtures with some files replaced (an empty value removes the file).
    void mount(const Files& changes = {}) {
        pack.reset();  // one pack device: the old pack goes before the new one is mounted
        pack.emplace(twk_test::replaced(fixture_files(), changes));
        ASSERT_TRUE(pack->ok()) << pack->error();
    }
    void fill(uint32_t v) { std::fill(frame->pixels, frame->pixels + 320 * 240, v); }

    SyncState sync{};
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    uint8_t* shade = nullptr;
    std::optional<twk_test::MountedPack> pack;
};

}  // namespace opening_test
