// Shared fixture of the net-sequence tests: a pack of small, readable data files made by
// the project's writers (textures whose texels spell their own co-ordinates, constant
// shading rasters, a gradient background), mounted as a pack by the tests, and the
// show's frame, render context, shade table and a timing record the tests drive.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/lwo.h"
#include "formats/pcx.h"
#include "formats/scx.h"
#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "render/render.h"
#include "tests/support/files.h"
#include "tests/support/pack.h"
#include "tests/support/sync.h"

namespace net_test {

using twk_test::Bytes;
using twk_test::Files;

// A picture whose pixel (x, y) has red x & 255, green y & 255 and blue `blue`.
inline RgbaImage coordinate_picture(int w, int h, uint8_t blue = 0x40) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set(x, y, static_cast<uint8_t>(x & 255), static_cast<uint8_t>(y & 255), blue);
    return img;
}

inline RgbaImage flat_picture(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.set(x, y, r, g, b);
    return img;
}

// Smooth colour ramps (JPEG keeps them close to exact).
inline RgbaImage gradient_picture(int w, int h) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set(x, y, static_cast<uint8_t>(x * 200 / w + 20),
                    static_cast<uint8_t>(y * 200 / h + 20), static_cast<uint8_t>(90));
    return img;
}

inline Bytes scx_constant(int w, int h, uint8_t value) {
    GreyImage g(w, h);
    for (auto& p : g.pixels) p = value;
    return scx_encode(g);
}

inline Bytes scx_ramp(int w, int h) {
    GreyImage g(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.pixels[y * w + x] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
    return scx_encode(g);
}

// A tetrahedron with one surface.
inline Bytes small_object() {
    LwoObject o;
    o.points = {{0, 50, 0}, {-40, -20, 30}, {40, -20, 30}, {0, -20, -45}};
    o.surface_names = {"Spikes"};
    o.surfaces.emplace_back("Spikes");
    o.polygons = {{{0, 2, 1}, 1, {}}, {{0, 3, 2}, 1, {}}, {{0, 1, 3}, 1, {}}, {{1, 2, 3}, 1, {}}};
    return lwo_encode(o);
}

inline IndexedImage glow_gif_image(int size) {
    IndexedImage img(size, size, 256);
    for (int i = 0; i < 256; ++i) {
        img.palette[3 * i] = img.palette[3 * i + 1] = img.palette[3 * i + 2] =
            static_cast<uint8_t>(i);
    }
    const float c = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float d = (std::abs(x + 0.5f - c) + std::abs(y + 0.5f - c)) / c;
            img.indices[y * size + x] = static_cast<uint8_t>(d < 1 ? 255 * (1 - d) : 0);
        }
    return img;
}

// Every file the four parts read, in sizes their inits accept. The net texture spells its
// co-ordinates; the environment raster is 128 (shade row 32: unchanged).
inline Files good_files() {
    Files f;
    f["netnet/envmap.pcx"] = pcx_encode_rgb(coordinate_picture(256, 256));
    f["netnet/env.scx"] = scx_constant(128, 128, 128);
    f["hvoxel/bgpic.jpg"] = jpeg_encode(gradient_picture(320, 240), {.quality = 95});
    f["hvoxel/envmap.jpg"] = jpeg_encode(coordinate_picture(256, 256, 0x80), {.quality = 90});
    f["hvoxel/hdata7.scx"] = scx_ramp(128, 128);
    f["hvoxel/hdata4.scx"] = scx_constant(128, 128, 100);
    f["magnet/rost.pcx"] = pcx_encode_rgb(coordinate_picture(256, 256, 0x10));
    f["magnet/spikey.lwo"] = small_object();
    f["qube/flare2.gif"] = gif_encode(glow_gif_image(32));
    f["qube/envmap.jpg"] = jpeg_encode(coordinate_picture(256, 256, 0xC0), {.quality = 90});
    return f;
}

using twk_test::MountedPack;

// The show's frame (with its depth buffer, not reset by fills), start-up render context,
// shade table and a timing record whose delta, order and row the test sets.
struct Stage {
    SyncState sync;
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    uint8_t* shade = nullptr;

    Stage() {
        frame = pixmap_create(320, 240, PIXMAP_DEPTH | PIXMAP_CLEAR);
        frame->flags ^= PIXMAP_DEPTH;
        context = render_context_create(1, frame, 320, 240, 400);
        shade = shade_table_build();
        weight_tables_build();
        gif_set_diagnostics(0);
        set(0.0f, 0, 0);
    }
    ~Stage() {
        render_context_free(context);
        pixmap_free(frame);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void set(float delta, uint32_t order, uint32_t row) {
        twk_test::set_sync(sync, delta, order, row);
    }
    uint32_t px(int x, int y) const { return frame->pixels[frame->rows[y] + x]; }

    // The four inits in the show's order (the 3d_net first: the others lean on it).
    int init_net() { return net_init(&sync, frame, shade, context); }
    int init_magnet() { return magnet_init(&sync, frame, shade, context); }
    int init_quben() { return quben_init(&sync, frame, context); }
    int init_hypervoxel() { return hypervoxel_init(&sync, frame, context); }
    bool init_all() {
        return init_net() == 1 && init_magnet() == 1 && init_quben() == 1 && init_hypervoxel() == 1;
    }
};

// The four parts of the net sequence initialised in the show's order on the test pack.
class NetSequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pack_.ok()) << pack_.error();
        ASSERT_TRUE(stage_.init_all());
    }
    MountedPack pack_{good_files()};
    Stage stage_;
};

}  // namespace net_test
