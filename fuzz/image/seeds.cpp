// image_fuzz_seeds DIR: writes the seed inputs of the picture readers' fuzz targets into
// DIR/corpus-fuzz_<reader>/, made by our own writers in the variants the readers accept.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/scx.h"
#include "formats/tga.h"

namespace {

// Builds small synthetic pictures and writes them, encoded in several variants, as seed files in
// one folder per reader. picture and indexed compute their pixels from formulas, so the input to
// the encoders is the same on each run. main passes them through the format writers and hands the
// resulting bytes to save, which creates the folder when needed.
RgbaImage picture(int32_t w, int32_t h) {
    RgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image.set(x, y, static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 50),
                      static_cast<uint8_t>((x ^ y) * 30 + 0xC0), static_cast<uint8_t>(x * y));
    return image;
}

// Palette bytes wrap at 256: i = 37 gives 259, stored as 3. The modulo keeps indices below the
// entry count; with 16 entries, pixel 10 gets (33 + 2) % 16 = 3. entries must not be 0.
IndexedImage indexed(int32_t w, int32_t h, int entries) {
    IndexedImage image(w, h, entries);
    for (size_t i = 0; i < image.palette.size(); ++i)
        image.palette[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < image.indices.size(); ++i)
        image.indices[i] = static_cast<uint8_t>((i * i / 3 + i / 5) % static_cast<size_t>(entries));
    return image;
}

// Creating a folder that already exists is harmless, so each call can do it without tracking which
// formats came before.
void save(const std::filesystem::path& dir, const std::string& name,
          const std::vector<uint8_t>& b) {
    std::filesystem::create_directories(dir);
    FILE* f = std::fopen((dir / name).string().c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const auto pcx = root / "corpus-fuzz_pcx";
    // Both the indexed and the RGB seeds come in an odd and an even width.
    save(pcx, "indexed_odd.pcx", pcx_encode_indexed(indexed(7, 5, 256)));
    save(pcx, "indexed_even.pcx", pcx_encode_indexed(indexed(8, 4, 16)));
    save(pcx, "rgb_odd.pcx", pcx_encode_rgb(picture(5, 4)));
    save(pcx, "rgb_even.pcx", pcx_encode_rgb(picture(6, 3)));

    const auto gif = root / "corpus-fuzz_gif";
    save(gif, "global.gif", gif_encode(indexed(16, 12, 16)));
    GifOptions local;
    local.local_palette = true;
    local.interlace = true;
    save(gif, "local_interlaced.gif", gif_encode(indexed(9, 10, 256), local));
    GifOptions ext;
    ext.comment = "seed";
    ext.transparent_index = 1;
    ext.min_code_size = 9;
    // The two images differ in size, 6 x 4 and 3 x 7, but share one set of options.
    save(gif, "two_images_ext.gif", gif_encode_images({indexed(6, 4, 4), indexed(3, 7, 4)}, ext));
    save(gif, "clears.gif", gif_encode(indexed(120, 60, 256)));

    const auto tga = root / "corpus-fuzz_tga";
    // Covers each depth with each origin, twelve files named like d16_o0.tga. Origin 1 carries a
    // two-byte ID, which moves the pixels two bytes further from the header.
    for (int depth : {16, 24, 32}) {
        for (int origin = 0; origin < 4; origin += 1) {
            TgaOptions o;
            o.depth = depth;
            o.origin = origin;
            o.id = origin == 1 ? "id" : "";
            save(tga, "d" + std::to_string(depth) + "_o" + std::to_string(origin) + ".tga",
                 tga_encode(picture(5, 3), o));
        }
    }

    const auto jpeg = root / "corpus-fuzz_jpeg";
    save(jpeg, "baseline.jpg", jpeg_encode(picture(16, 16), {75, false, false, true}));
    save(jpeg, "progressive.jpg", jpeg_encode(picture(24, 8), {90, true, false, false}));
    save(jpeg, "grey.jpg", jpeg_encode(picture(8, 8), {50, false, true, false}));

    const auto scx = root / "corpus-fuzz_scx";
    GreyImage raster(12, 9);
    // There are 108 pixels, so the values run from 0 to 107 without wrapping and each one shows
    // its own position.
    for (size_t i = 0; i < raster.pixels.size(); ++i) raster.pixels[i] = static_cast<uint8_t>(i);
    save(scx, "raster.scx", scx_encode(raster));
    return 0;
}
