// Fixture files of the opening parts' tests.
#include "tests/parts/opening_fixture.h"

#include <cstdio>

#include "content/toolkit/toolkit.h"

namespace opening_test {

namespace {

// Takes 0xRRGGBB, red in the highest byte: 0xC80A0A is red 200, green 10, blue 10. Frame pixels in
// the tests run the other way round, with blue highest.
tk::Color colour(uint32_t rgb) {
    return tk::rgb(rgb);
}

}  // namespace

// The last three characters of the name alone pick the encoder, so callers pass a dummy such as
// "a.jpg". A name shorter than three characters makes substr throw, because the start position
// wraps round.
std::vector<uint8_t> picture_file(const std::string& name, int w, int h, uint32_t rgb) {
    tk::Image img(w, h, colour(rgb));
    const std::string ext = name.substr(name.size() - 3);
    if (ext == "jpg") return tk::encode_jpeg(img, 95);
    if (ext == "pcx") return tk::encode_pcx24(img);
    if (ext == "tga") return tk::encode_tga24(img);
    if (ext == "gif") return tk::encode_gif(tk::quantise(img, 4));
    // One byte per pixel, taken from the low byte of rgb; the upper bits are dropped. The light
    // map's 200 is stored as 200, while 0x203040 would become 64.
    std::vector<uint8_t> values(static_cast<size_t>(w) * h, static_cast<uint8_t>(rgb & 255));
    return tk::encode_scx(w, h, values);  // .scx
}

// Built once, on the first call, then shared by every test as const; a test that needs other files
// passes its changes to mount().
const Files& fixture_files() {
    static const Files files = [] {
        Files f;
        f["galaxy/gflare2.jpg"] = picture_file("a.jpg", 16, 16, 0x404040);
        f["galaxy/galaxybg.jpg"] = picture_file("a.jpg", 640, 240, 0x000000);
        // Logos: the left half visible (red 200), the right half the red-0 key.
        tk::Image upper(320, 100, colour(0));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) upper.at(x, y) = colour(0xC80A0A);
        // PCX is lossless, so the right half keeps a red of exactly 0; JPEG could blur the edge
        // between the halves.
        f["galaxy/ostrak.pcx"] = tk::encode_pcx24(upper);
        f["galaxy/harrow.pcx"] = picture_file("a.pcx", 320, 64, 0x0A0AC8);

        f["intro/pickle.gif"] = picture_file("a.gif", 4, 4, 0x00FF00);
        f["intro/bgtext.gif"] = picture_file("a.gif", 4, 4, 0x808080);
        for (const char* l : {"intro/l1.pcx", "intro/l2.pcx", "intro/l3.pcx", "intro/l4.pcx"})
            f[l] = picture_file("a.pcx", 16, 16, 0xFF8000);
        f["intro/getmet.gif"] = picture_file("a.gif", 320, 240, 0xC0C0C0);
        f["intro/ringbild.pcx"] = picture_file("a.pcx", 320, 240, 0x203040);
        // Product logo: a bright bar across rows 80..99, the key elsewhere.
        tk::Image logo(320, 240, colour(0));
        for (int y = 80; y < 100; ++y)
            for (int x = 0; x < 320; ++x) logo.at(x, y) = colour(0xFFFFFF);
        f["intro/tarnwick.tga"] = tk::encode_tga24(logo);
        f["intro/clmap1.scx"] = picture_file("a.scx", 320, 240, 200);
        f["intro/torus.lwo"] = tk::encode_lwo(tk::torus(150.0f, 40.0f, 8, 4));

        f["seqzoom/p1.jpg"] = picture_file("a.jpg", 400, 400, 0x808000);
        f["seqzoom/p2.jpg"] = picture_file("a.jpg", 400, 400, 0x008080);
        f["seqzoom/lastpic.pcx"] = picture_file("a.pcx", 400, 400, 0x800080);
        // Black flares add nothing, so the pixels the zoom leaves alone stay as they are.
        for (const char* n : {"seqzoom/flares/flare1.gif", "seqzoom/flares/flare2.gif",
                              "seqzoom/flares/flare3.gif"})
            f[n] = picture_file("a.gif", 32, 32, 0x000000);

        // %02d pads the number, giving f01 to f16 and v01 to v16. The buffer can be reused because
        // each map key is its own string copy.
        for (int i = 1; i <= 16; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "icube/anim/f%02d.jpg", i);
            f[name] = picture_file("a.jpg", 256, 256, 0x10E010);
            std::snprintf(name, sizeof name, "icube/anim/v%02d.jpg", i);
            f[name] = picture_file("a.jpg", 256, 256, 0xE01010);
        }
        return f;
    }();
    return files;
}

}  // namespace opening_test
