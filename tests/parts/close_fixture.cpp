// Fixtures of the closing parts' tests: content through our own writers, mounted as a pack,
// the frame and its render context.
#include "tests/parts/close_fixture.h"

#include <cmath>
#include <optional>

#include "content/toolkit/toolkit.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "tests/support/pack.h"

#ifndef TWK_DATA_PACK
#error "TWK_DATA_PACK must name the generated pack"
#endif

namespace close_test {

namespace {

// The callback packs a colour with red in the low byte, then green, then blue, so 0x400000 means
// blue 64; bits above the third byte are dropped.
RgbaImage rgba_of(int w, int h, const PixelFn& fn) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = fn(x, y);
            img.set(x, y, v & 255, (v >> 8) & 255, (v >> 16) & 255);
        }
    return img;
}

// A closed icosphere shell and, for the inner file, three fans of 12 triangles inside it.
Bytes shell_lwo() {
    return tk::encode_lwo(tk::icosphere(1.0f, 1));
}

Bytes caps_lwo() {
    tk::Mesh caps;
    const tk::Vec3 rot[3] = {{0, 0, 0}, {1.5707963f, 0, 0}, {0, 1.5707963f, 0}};
    for (const tk::Vec3& r : rot) {
        tk::Mesh d = tk::disc(0.3f, 12);
        // The push out to z 0.95 has to come before the turn. The second call then swings the
        // offset round with the disc, so the three fans end up on three different axes; turned
        // first, they would all sit at z 0.95.
        tk::transform(d, {1, 1, 1}, {0, 0, 0}, {0, 0, 0.95f});
        tk::transform(d, {1, 1, 1}, r, {0, 0, 0});
        tk::merge(caps, d);
    }
    caps.uvs.clear();
    caps.surfaces = {"Default"};
    // Every face must index the one-entry surface list set above, whatever number the disc gave
    // it.
    for (tk::Polygon& p : caps.faces) p.surface = 0;
    return tk::encode_lwo(caps);
}

// The pack of the last mount, current until the next mount replaces it (one pack device
// serves the process).
std::optional<twk_test::MountedPack>& current_pack() {
    static std::optional<twk_test::MountedPack> pack;
    return pack;
}

}  // namespace

Bytes pcx_of(int w, int h, const PixelFn& fn) {
    return pcx_encode_rgb(rgba_of(w, h, fn));
}

// JPEG is lossy, so the decoded pixels only come close to what the callback returned.
Bytes jpeg_of(int w, int h, const PixelFn& fn) {
    return jpeg_encode(rgba_of(w, h, fn), JpegOptions{});
}

Bytes glow_gif(int size) {
    IndexedImage img(size, size, 256);
    // A grey ramp makes each index its own brightness.
    for (int i = 0; i < 256; ++i)
        img.palette[3 * i] = img.palette[3 * i + 1] = img.palette[3 * i + 2] =
            static_cast<uint8_t>(i);
    // The centre falls between pixels for even sizes (15.5 for 32). A size of 1 would make it 0
    // and divide by zero below.
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float r = std::sqrt((x - c) * (x - c) + (y - c) * (y - c)) / c;
            // Without the cut at r = 1 the square would rise again outside the circle: a corner of
            // the 32-pixel picture has r = 1.41 and would get 43 instead of 0.
            img.indices[y * size + x] =
                static_cast<uint8_t>(r >= 1.0f ? 0 : 255.0f * (1 - r) * (1 - r));
        }
    return gif_encode(img, GifOptions{});
}

Bytes text_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Files default_files() {
    Files f;
    f["seqzoom/flares/flare3.gif"] = glow_gif(32);
    f["diffuse/bgpic.pcx"] =
        pcx_of(320, 240, [](int x, int y) { return uint32_t((x / 8) | (y / 8) << 8); });
    f["lobj/envmap.jpg"] =
        jpeg_of(256, 256, [](int x, int y) { return uint32_t(x | y << 8 | 0x400000); });
    f["lobj/ltex.pcx"] = pcx_of(256, 256, [](int, int y) { return uint32_t(y / 4) * 0x010101u; });
    f["lobj/sph_hol.lwo"] = shell_lwo();
    f["lobj/sph_ihol.lwo"] = caps_lwo();
    f["endp/tmap.pcx"] = pcx_of(256, 256, [](int x, int y) { return uint32_t(x | y << 8); });
    f["endp/endscr.pcx"] = pcx_of(
        320, 1347, [](int x, int y) { return (x % 40 == 0 && y % 30 == 0) ? 0x808080u : 0u; });
    // The shift by 10 puts 4 * y into green, at most 188 for the 48 rows, so nothing spills into
    // blue.
    f["hidden/logo1.jpg"] = jpeg_of(192, 48, [](int x, int y) { return uint32_t(x | y << 10); });
    f["hidden/logo2.jpg"] = jpeg_of(320, 40, [](int x, int) { return uint32_t(x / 2) << 16; });
    f["hidden/scrtxt.txt"] = text_of(" HELLO @2@c1@s3AB THE END ");
    f["hidden/ulvo.txt"] = text_of("        OSTRAK WALRUS        ");
    return f;
}

// A failure is recorded without ending the test, so callers still have to check the result.
bool mount(const Files& files) {
    current_pack().reset();
    current_pack().emplace(files);
    if (!current_pack()->ok()) ADD_FAILURE() << current_pack()->error();
    return current_pack()->ok();
}

bool mount_built_pack() {
    current_pack().reset();
    current_pack().emplace(twk_test::MountedPack::Existing{TWK_DATA_PACK});
    return current_pack()->ok();
}

Screen::Screen() {
    frame = pixmap_create(320, 240, PIXMAP_DEPTH | PIXMAP_CLEAR);
    // XOR clears the flag only because it was requested in the line above; on a frame without it,
    // this would set it.
    if (frame) frame->flags ^= PIXMAP_DEPTH;
    context = frame ? render_context_create(1, frame, 320, 240, 400) : nullptr;
}

// The context was created over the frame, so it goes first.
Screen::~Screen() {
    render_context_free(context);
    pixmap_free(frame);
}

// Counts pixels whose colour is not black, ignoring the top byte. x1 and y1 are exclusive and
// nothing is clipped, so the rectangle must lie inside the pixmap.
int lit(const Pixmap* p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += (p->pixels[y * p->width + x] & 0xFFFFFFu) != 0;
    return n;
}

}  // namespace close_test
