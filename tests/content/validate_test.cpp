// The content rules: each case is one file (or a small set) that breaks one rule, beside
// a sound counterpart, and names the text the rule must report.
#include "content/validate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "content/toolkit/toolkit.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/xm.h"
#include "image/image.h"
#include "scene/keyframed/keyframed.h"
#include "vfs/vfs.h"

namespace {

using namespace tk;

using Files = std::map<std::string, Bytes>;

// The issues of a set (without the list of required files), as "path: rule" lines.
std::string issues(const Files& files) {
    // One line per issue, so a sound set gives exactly "" and a broken one can be searched for its
    // path or rule text. The false keeps the required-file rule out; otherwise a case holding a
    // single file could not come out empty.
    std::string out;
    for (const ContentIssue& i : content_validate(files, false))
        out += i.path + ": " + i.rule + "\n";
    return out;
}

Image flat(int w, int h, uint32_t hex) {
    return Image(w, h, rgb(hex));
}

// A start picture whose progress-bar strip is plain and dark.
Image good_start() {
    Image img = make_image(320, 240, [](int x, int y) {
        return rgb(0.2f + 0.5f * x / 320.0f, 0.3f, 0.6f * y / 240.0f);
    });
    // Columns 100 to 215 and rows 190 to 204 are painted over the gradient, which would be too
    // bright there: at x = 100 its red is already about 0.36. A case that puts a bright dot in the
    // strip must stay inside this box.
    for (int y = 190; y < 205; ++y)
        for (int x = 100; x < 216; ++x) img.at(x, y) = rgb(0x080808);
    return img;
}

// A seamless tile (periodic noise) and a non-tiling gradient, 256 × 256.
Image tile(bool seamless) {
    return make_image(256, 256, [&](int x, int y) {
        // 256 pixels at 32 per noise cell make 8 cells, the same as the period passed last, so
        // column 255 runs on into column 0. The gradient instead differs by 255/512, about half
        // the full range, between opposite edges.
        float v = seamless ? 0.5f + 0.4f * fbm(x / 32.0f, y / 32.0f, 3, Fbm{4, 2, 0.5f}, 8, 8)
                           : (x + y) / 512.0f;
        return rgb(v, v * 0.8f, v * 0.6f);
    });
}

Image glow(bool black_border) {
    Image img = tint(glow_blob(64, 2.0f), rgb(0xFFC080));
    // Only the top row turns grey. The other three edges stay as the blob left them, so one bad
    // edge has to be enough for the border rule.
    if (!black_border)
        for (int x = 0; x < 64; ++x) img.at(x, 0) = rgb(0x808080);
    return img;
}

Bytes caption(bool clean) {
    TextStyle st;
    st.size = 20;
    st.hinted = true;
    Field m = letter("coding", st, 2).mask;
    // The threshold at 0.5 turns each coverage value into fully off or fully on. Without it the
    // partly covered pixels at the letter edges remain, which is what the antialiased case needs.
    if (clean) m = threshold(m, 0.5f);
    return encode_scx(m);
}

Bytes sprite(bool pure_key) {
    Image img = flat(48, 48, 0xFF0000);
    // The body covers 10 to 37 both ways and has red 0x80, well away from the key's 255. The pixel
    // at (20, 20) therefore lies inside the body, not on the key ground.
    for (int y = 10; y < 38; ++y)
        for (int x = 10; x < 38; ++x) img.at(x, y) = rgb(0x808890);
    if (!pure_key) img.at(20, 20) = rgb(0xFFFFFF);  // white: red 255, would vanish
    return encode_tga24(img);
}

// A product logo: bright letters on the red-0 key, with a glow around them that either
// ends in the key or fades out through faint red (1 … 15) over a wide box.
Bytes product_logo(bool faint_tail) {
    Image img = flat(320, 240, 0x000000);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            // Distance outside a box centred on (160, 100) with half sizes 100 and 20; zero or
            // less means inside. For example (265, 100) gives max(5, -20) = 5, a glow pixel, and
            // (160, 150) gives max(-100, 30) = 30, which is in the faint tail.
            const float d = std::max(std::fabs(x - 160.0f) - 100.0f, std::fabs(y - 100.0f) - 20.0f);
            if (d <= 0.0f) {
                img.at(x, y) = rgb(0xFFE0A0);
            } else if (d < 12.0f) {
                img.at(x, y) = rgb(0.2f + 0.5f * (1.0f - d / 12.0f), 0.1f, 0.02f);  // red >= 51
            } else if (faint_tail && d < 40.0f) {
                // The values are written on the 0 to 255 scale and then divided by 255. Red falls
                // from 10.4 at d = 12 to 2.3 at d = 39, so the whole tail stays within the faint
                // range the rule names.
                img.at(x, y) = rgb(2.0f + 12.0f * (1.0f - d / 40.0f), 1.0f, 0.0f) * (1.0f / 255.0f);
            }
        }
    return encode_tga24(img);
}

// Hand-made PCX with one plane line per row: header + the given data bytes + palette.
Bytes raw_pcx(int w, int h, const Bytes& data) {
    // Only the low byte of each size field is written, so w must stay below 256 and h must not
    // exceed 256. The data bytes are taken as they are, which lets a case supply runs that a
    // proper encoder would not produce.
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    b[8] = static_cast<uint8_t>(w - 1);
    b[10] = static_cast<uint8_t>(h - 1);
    b[65] = 1;
    b[66] = static_cast<uint8_t>(w);
    // Room for the data, one marker byte and 256 × 3 palette bytes. The palette stays all zero,
    // and the marker set below must sit directly before it, 769 bytes from the end.
    b.resize(128 + data.size() + 1 + 768, 0);
    std::copy(data.begin(), data.end(), b.begin() + 128);
    b[128 + data.size()] = 0x0C;
    return b;
}

// Builds a big-endian object file of three chunks: five points, one surface name and the polygons.
// poly_vertices sets the size of the first polygon and surface is stored as given, counted from 1,
// so 0 makes the broken case.
Bytes minimal_lwob(int poly_vertices, int surface) {
    auto be32 = [](Bytes& b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    };
    auto be16 = [](Bytes& b, uint16_t v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    };
    // The float's bits are copied into an integer first, so that be32 can write them high byte
    // first whatever the byte order of the machine.
    auto fl = [&](Bytes& b, float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        be32(b, u);
    };
    Bytes body;
    const float pts[5][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {5, 15, 0}};
    body.insert(body.end(), {'P', 'N', 'T', 'S'});
    be32(body, 5 * 12);
    for (auto& p : pts)
        for (float c : p) fl(body, c);
    body.insert(body.end(), {'S', 'R', 'F', 'S'});
    be32(body, 6);
    body.insert(body.end(), {'S', 'k', 'i', 'n', 0, 0});  // "Skin", its 0, a pad byte
    // The polygons go into a buffer of their own because the chunk length has to be written before
    // them and depends on poly_vertices. For (4, 1) it is 12 bytes for the quad and 10 for the
    // triangle, 22 in all.
    Bytes pols;
    be16(pols, static_cast<uint16_t>(poly_vertices));
    for (int i = 0; i < poly_vertices; ++i) be16(pols, static_cast<uint16_t>(i % 5));
    be16(pols, static_cast<uint16_t>(surface));
    // With 3 or 4 vertices the first polygon leaves point 4 unused; the triangle 2, 4, 3 brings it
    // in, so all five points are referenced. A five-sided polygon already uses them all.
    if (poly_vertices < 5) {  // a second triangle uses the last vertex
        be16(pols, 3);
        be16(pols, 2);
        be16(pols, 4);
        be16(pols, 3);
        be16(pols, static_cast<uint16_t>(surface));
    }
    body.insert(body.end(), {'P', 'O', 'L', 'S'});
    be32(body, static_cast<uint32_t>(pols.size()));
    body.insert(body.end(), pols.begin(), pols.end());
    Bytes b{'F', 'O', 'R', 'M'};
    // The outer length also counts the four letters LWOB that follow it. For (4, 1) the chunks
    // take 68 + 14 + 30 = 112 bytes, so 116 is written.
    be32(b, static_cast<uint32_t>(body.size() + 4));
    b.insert(b.end(), {'L', 'W', 'O', 'B'});
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Builds a module from three patterns: 0 is the plain one of 64 rows, 1 has the length under test
// and 2 has 128 rows. The order list then picks among them, so each argument can break one
// property and leave the others sound.
Bytes xm(int orders, int rows_of_order3, bool jump) {
    XmModule m;
    m.channels = 2;
    XmPattern p;
    p.rows = 64;
    p.cells.resize(64 * 2);
    XmPattern shortp = p;
    shortp.rows = rows_of_order3;
    shortp.cells.resize(static_cast<size_t>(rows_of_order3) * 2);
    XmPattern longp;
    longp.rows = 128;
    longp.cells.resize(128 * 2);
    // This comes after shortp was copied from p, so the jump is in pattern 0 and not in the short
    // one.
    if (jump) xm_cell(p, 2, 40, 1) = XmCell{0, 0, 0, XM_FX_POSITION_JUMP, 0};
    m.patterns = {p, shortp, longp};
    for (int o = 0; o < orders; ++o) {
        // These orders get the 128-row pattern. All of them lie below 30, so the module of 30
        // orders still has each long pattern in place and differs from the sound one just in its
        // order count.
        bool is_long = o == 11 || o == 12 || o == 21 || o == 27 || o == 28;
        m.orders.push_back(o == 3 ? 1 : is_long ? 2 : 0);
    }
    Bytes out;
    std::string err;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns Bytes.
    EXPECT_TRUE(xm_write(m, out, &err)) << err;
    return out;
}

// A tunnel scene reduced to the parts the rules look at; keys_to is the last key's time.
std::string scene(long keys_to, const char* bitmap) {
    std::string s =
        "*3DSMAX_ASCIIEXPORT 200\n*COMMENT \"test\"\n*SCENE { *SCENE_FIRSTFRAME 0 }\n"
        "*MATERIAL_LIST {\n *MATERIAL_COUNT 1\n *MATERIAL 0 {\n  *MATERIAL_NAME \"wall\"\n"
        "  *MAP_DIFFUSE {\n   *MAP_NAME \"w\"\n   *BITMAP \"x:\\maps\\";
    // The name lands behind a foreign directory, as in x:\maps\wall.jpg. The sound scene expects
    // no report when the pack holds 3dscene/wall.jpg, so that directory must not count in the
    // lookup.
    s += bitmap;
    s += "\"\n   *UVW_ANGLE 0.0 } } }\n*GEOMOBJECT {\n *NODE_NAME \"tube\"\n *NODE_TM {\n"
         "  *TM_ROTAXIS 0.0 0.0 1.0\n }\n *MESH {\n  *MESH_NUMTVERTEX 1\n  *MESH_TVERTLIST {\n"
         "   *MESH_TVERT 0 0.5 0.5 0.0\n  }\n }\n *MATERIAL_REF 0\n}\n*CAMERAOBJECT {\n"
         " *NODE_NAME \"Camera01\"\n *TM_ANIMATION {\n  *CONTROL_POS_BEZIER {\n";
    // Both flights get 41 keys, spaced 6600 for 264000 and 5000 for 200000, so they differ in time
    // and not in key count. A multiple of 40 puts the last key exactly on keys_to; a value below
    // 40 would make the step 0 and the loop endless.
    for (long t = 0; t <= keys_to; t += keys_to / 40)
        s += "   *CONTROL_BEZIER_POS_KEY " + std::to_string(t) + " 0 0 0 0 0 0 0 0 0 0\n";
    s += "  }\n }\n}\n";
    return s;
}

struct Case {
    const char* what;
    // Must hold at least one file: for a broken set the test looks for the first key of this map
    // in the report.
    Files files;
    const char* expect;  // text in the report, or "" for a sound set
};

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"sound start picture", {{"loadpic.pcx", encode_pcx24(good_start())}}, ""});
    Image bright = good_start();
    bright.at(150, 197) = rgb(0xC0C0C0);
    c.push_back({"bright dot in the bar strip",
                 {{"loadpic.pcx", encode_pcx24(bright)}},
                 "progress-bar strip"});
    c.push_back({"start picture too small",
                 {{"loadpic.pcx", encode_pcx24(flat(256, 240, 0))}},
                 "width must be exactly 320"});
    c.push_back({"logo on pure black", {{"intro/tarnwick.tga", product_logo(false)}}, ""});
    c.push_back({"logo glow fading out in faint red",
                 {{"intro/tarnwick.tga", product_logo(true)}},
                 "faint glow (red 1-15) where the ground must be pure black"});
    c.push_back({"sound sprite", {{"lillget1.tga", sprite(true)}}, ""});
    c.push_back({"white pixel in the sprite", {{"lillget1.tga", sprite(false)}}, "red 255"});
    c.push_back({"sprite too large",
                 {{"lillget1.tga", encode_tga24(flat(200, 100, 0xFF0000))}},
                 "width must be 1 … 160"});
    c.push_back({"seamless tile", {{"magnet/rost.pcx", encode_pcx24(tile(true))}}, ""});
    c.push_back({"toolkit noise tile",
                 {{"netnet/envmap.pcx",
                   encode_pcx24(colorize(noise_tile(256, 256, 8, 4),
                                         Ramp{{0, rgb(0x102040)}, {1, rgb(0xF0E0C0)}}))}},
                 ""});
    c.push_back({"toolkit torus as an object",
                 {{"intro/torus.lwo", encode_lwo(torus(150, 40, 24, 12))}},
                 ""});
    tk::Mesh sky = uv_sphere(800, 32, 16);
    flip_faces(sky);  // seen from inside
    c.push_back({"toolkit sphere as a mapped mesh",
                 {{"tessel/sphere.asc", encode_asc(sky, "Sphere01", true)}},
                 ""});
    c.push_back({"torus too wide for the intro",
                 {{"intro/torus.lwo", encode_lwo(torus(190, 40, 24, 12))}},
                 "200 units"});
    c.push_back({"mirror texture both PCX readers agree on",
                 {{"tessel/textures/rock.pcx", encode_pcx24(tile(true))}},
                 ""});
    c.push_back({"palette PCX for the mirror engine",
                 {{"tessel/textures/rock.pcx", encode_pcx8(quantise(tile(true), 64))}},
                 "must be a 24-bit (3-plane) PCX"});
    c.push_back({"texture that does not tile",
                 {{"magnet/rost.pcx", encode_pcx24(tile(false))}},
                 "not seamless"});
    c.push_back({"tile not 256 wide",
                 {{"endp/tmap.pcx", encode_pcx24(flat(320, 256, 0x404040))}},
                 "width must be exactly 256"});
    c.push_back(
        {"glow on black", {{"qube/flare2.gif", encode_gif(quantise(glow(true), 256))}}, ""});
    c.push_back({"glow with a grey edge",
                 {{"qube/flare2.gif", encode_gif(quantise(glow(false), 256))}},
                 "black border"});
    GifOptions inter;
    inter.interlace = true;
    c.push_back(
        {"interlaced GIF",
         {{"intro/pickle.gif", gif_encode(to_indexed(quantise(flat(16, 16, 0x102030), 4)), inter)}},
         "interlaced"});
    // GIFs the show's reader decodes without a word, wrongly: an index past the 4-entry
    // palette (the reader draws it black), and a descriptor one row taller than the data
    // (the reader leaves the last row at index 0).
    IndexedImage four(16, 16, 4);
    for (size_t i = 0; i < four.indices.size(); ++i) four.indices[i] = i % 4;
    four.indices[37] = 6;
    GifOptions wide_codes;
    wide_codes.min_code_size = 3;
    c.push_back({"GIF index past the palette",
                 {{"intro/pickle.gif", gif_encode(four, wide_codes)}},
                 "index beyond the palette"});
    four.indices[37] = 1;
    Bytes taller = gif_encode(four);
    const size_t descriptor = 13 + 3 * 4;  // header, then the 4-entry global palette
    EXPECT_EQ(taller[descriptor], 0x2C);
    taller[descriptor + 7] = 17;  // height, low byte
    c.push_back({"GIF data a row short",
                 {{"intro/pickle.gif", taller}},
                 "fewer pixels than width × height"});
    // A 2 x 1 image in 3-bit codes: clear (4), index 1, then 7, two past the next free
    // entry (6); the reader takes it as the previous string and fills the row (1, 1).
    Bytes undefined = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x81, 0, 0};
    undefined.insert(undefined.end(), 12, 0x40);  // the 4-entry palette
    undefined.insert(undefined.end(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2});
    undefined.insert(undefined.end(), {2, 0xCC, 0x0B, 0, 0x3B});  // codes 4, 1, 7, 5
    c.push_back({"GIF code not yet defined",
                 {{"intro/pickle.gif", undefined}},
                 "GIF LZW code 7 is not defined"});
    Bytes not_gif = gif_encode(four);
    not_gif[0] = 'J';
    c.push_back({"GIF without its signature",
                 {{"intro/bgtext.gif", not_gif}},
                 "GIF signature must be GIF87a or GIF89a"});
    // Files the show's reader refuses, with the reason it refuses them.
    Bytes not_pcx = encode_pcx24(flat(16, 16, 0x808080));
    not_pcx[0] = 11;
    c.push_back({"PCX of another manufacturer",
                 {{"intro/l4.pcx", not_pcx}},
                 "the show's reader refuses it: PCX manufacturer byte must be 10"});
    Bytes cut_jpeg = encode_jpeg(flat(64, 64, 0x806040), 90);
    cut_jpeg.resize(100);  // inside its tables: no picture follows
    c.push_back({"JPEG cut short",
                 {{"qube/envmap.jpg", cut_jpeg}},
                 "the show's reader refuses it: JPEG data damaged"});
    // The largest header (65535 × 65535) on a bare header: the length it asks for is
    // 778 + 4 294 836 225 bytes, more than a 32-bit int holds.
    Bytes huge_scx(778, 0);
    huge_scx[4] = huge_scx[5] = huge_scx[6] = huge_scx[7] = 0xFF;
    c.push_back({"SCX header of 65535 x 65535",
                 {{"radblur/coding.scx", huge_scx}},
                 "778 + width × height (4294837003), is 778"});
    c.push_back({"clean caption", {{"radblur/coding.scx", caption(true)}}, ""});
    c.push_back({"antialiased caption", {{"radblur/coding.scx", caption(false)}}, "clean 0/255"});
    c.push_back({"caption too high",
                 {{"radblur/music.scx",
                   encode_scx(threshold(letter("MUSIC", {tk::Face::SansBold, 90}).mask, 0.5f))}},
                 "height must be 4 … 60"});
    Image logo = flat(320, 64, 0x000000);
    for (int x = 20; x < 300; ++x) logo.at(x, 30) = rgb(0xFF8040);
    c.push_back(
        {"logo with red in every visible pixel", {{"galaxy/harrow.pcx", encode_pcx24(logo)}}, ""});
    logo.at(10, 10) = rgb(0x00FF00);
    c.push_back({"logo pixel without red", {{"galaxy/harrow.pcx", encode_pcx24(logo)}}, "red 0"});
    JpegOptions grey;
    grey.grey = true;
    c.push_back({"grey JPEG",
                 {{"qube/envmap.jpg", jpeg_encode(to_rgba(tile(true)), grey)}},
                 "3 components"});
    c.push_back(
        {"PCX with a 0xC0 byte", {{"intro/l1.pcx", raw_pcx(16, 1, Bytes{0xC0, 0xCF, 1})}}, "0xC0"});
    c.push_back({"PCX run across a line",
                 {{"intro/l2.pcx", raw_pcx(16, 2, Bytes{0xD4, 1, 0xCC, 2})}},
                 "crosses a plane line"});
    Bytes marker = raw_pcx(16, 1, Bytes{0xD0, 1});
    marker[128 + 2] = 0x0A;  // the reader takes any byte there; another may not
    c.push_back({"PCX palette marker", {{"intro/l4.pcx", marker}}, "marker must be 0x0C"});
    c.push_back({"PCX of odd width", {{"intro/l3.pcx", raw_pcx(17, 1, Bytes{0xD1, 1})}}, "even"});
    Bytes tga = encode_tga24(flat(8, 8, 0x808080));
    tga[2] = 10;
    c.push_back({"run-length TGA", {{"intro/tarnwick.tga", tga}}, "image type must be 2"});
    Bytes mirrored = encode_tga24(flat(8, 8, 0x808080));
    mirrored[17] |= 0x10;  // origin bottom right: the reader mirrors the rows on load
    c.push_back(
        {"TGA stored from the right", {{"intro/tarnwick.tga", mirrored}}, "origin must be"});
    c.push_back({"unknown name",
                 {{"galaxy/harow.pcx", encode_pcx24(flat(16, 16, 0x808080))}},
                 "not a file the show reads"});
    c.push_back({"name with data/",
                 {{"data/loadpic.pcx", encode_pcx24(good_start())}},
                 "must not start with data/"});
    c.push_back(
        {"names equal but for case",
         {{"LOADPIC.PCX", encode_pcx24(good_start())}, {"loadpic.pcx", encode_pcx24(good_start())}},
         "apart from case"});
    c.push_back(
        {"sound scroller", {{"hidden/scrtxt.txt", text(" HELLO @2@c1@s3 WORLD @h2 ")}}, ""});
    c.push_back({"scroller stopped for good", {{"hidden/scrtxt.txt", text(" HELLO @h0 ")}}, "@h0"});
    c.push_back(
        {"scroller starting with @", {{"hidden/scrtxt.txt", text("@1 HELLO ")}}, "must not begin"});
    c.push_back(
        {"command cut off", {{"hidden/scrtxt.txt", text(" HELLO @c")}}, "followed by a digit"});
    c.push_back({"short vector text", {{"hidden/ulvo.txt", text("WALRUS")}}, "at least 9"});
    c.push_back({"shade table size", {{"tessel/phong.bin", Bytes(1000, 0)}}, "65,536"});
    c.push_back({"sound object", {{"magnet/spikey.lwo", minimal_lwob(4, 1)}}, ""});
    // Points as the show's reader reads them: the third point (PNTS data from offset 20,
    // 12 bytes a point) moved onto the line through the first two, or made not a number.
    auto with_point2 = [](uint32_t x_bits, uint32_t y_bits) {
        Bytes b = minimal_lwob(4, 1);
        for (int i = 0; i < 4; ++i) {
            b[44 + i] = static_cast<uint8_t>(x_bits >> (24 - 8 * i));
            b[48 + i] = static_cast<uint8_t>(y_bits >> (24 - 8 * i));
        }
        return b;
    };
    c.push_back({"collinear quad corner",
                 {{"magnet/spikey.lwo", with_point2(0x41A00000, 0)}},  // (20, 0, 0)
                 "is degenerate"});
    c.push_back({"point not a number",
                 {{"magnet/spikey.lwo", with_point2(0x7FC00000, 0)}},
                 "non-finite coordinate"});
    c.push_back({"five-sided polygon", {{"magnet/spikey.lwo", minimal_lwob(5, 1)}}, "only 3 or 4"});
    c.push_back({"surface number 0", {{"magnet/spikey.lwo", minimal_lwob(3, 0)}}, "must be ≥ 1"});
    std::string asc =
        "Named object: \"Mirror01\"\nTri-mesh, Vertices: 3     Faces: 1\nMapped\nVertex list:\n"
        "Vertex 0:  X:0  Y:0  Z:0  U:0.01  V:0.01\nVertex 1:  X:10  Y:0  Z:0  U:0.99  V:0.01\n"
        "Vertex 2:  X:0  Y:0  Z:10  U:0.01  V:0.99\nFace list:\nFace 0:    A:0 B:1 C:2 AB:1 BC:1 "
        "CA:1\n";
    c.push_back({"sound mapped mesh", {{"tessel/mirror.asc", text(asc)}}, ""});
    std::string unmapped = asc;
    unmapped.replace(unmapped.find("Mapped\n"), 7, "");
    c.push_back({"mirror without mapping",
                 {{"tessel/mirror.asc", text(unmapped)}},
                 "\"Mapped\" must come"});
    std::string bad_index = asc;
    bad_index.replace(bad_index.find("C:2"), 3, "C:7");
    c.push_back({"face index out of range",
                 {{"tessel/mirror.asc", text(bad_index)}},
                 "index out of range"});
    Bytes wall = encode_jpeg(flat(16, 16, 0x806040), 90);
    c.push_back(
        {"sound tunnel scene",
         {{"3dscene/finaljpg.ase", text(scene(264000, "wall.jpg"))}, {"3dscene/wall.jpg", wall}},
         ""});
    c.push_back(
        {"camera flight too short",
         {{"3dscene/finaljpg.ase", text(scene(200000, "wall.jpg"))}, {"3dscene/wall.jpg", wall}},
         "camera position track"});
    c.push_back(
        {"material picture missing",
         {{"3dscene/finaljpg.ase", text(scene(264000, "ring.jpg"))}, {"3dscene/wall.jpg", wall}},
         "ring.jpg is not in the pack"});
    std::string cut_scene = scene(264000, "wall.jpg");
    cut_scene.resize(cut_scene.find("*CAMERAOBJECT"));           // whole blocks so far, then one
    cut_scene += "*CAMERAOBJECT {\n *NODE_NAME \"Camera01\"\n";  // that is never closed
    c.push_back({"scene cut inside a block",
                 {{"3dscene/finaljpg.ase", text(cut_scene)}, {"3dscene/wall.jpg", wall}},
                 "the show's scene reader refuses it"});
    c.push_back({"sound main module", {{"tarnwick.xm", xm(41, 64, false)}}, ""});
    c.push_back({"main module too short", {{"tarnwick.xm", xm(30, 64, false)}}, "41 orders"});
    c.push_back({"order 3 too short", {{"tarnwick.xm", xm(41, 32, false)}}, "order 3 has 32 rows"});
    c.push_back({"position jump", {{"tarnwick.xm", xm(41, 64, true)}}, "changes the timing"});
    return c;
}

TEST(ContentRules, EachBrokenRuleIsReportedWithTheFileName) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        std::string report = issues(c.files);
        // A sound set must give no issue at all, so a rule that fires wrongly fails here. A broken
        // set may report more than the expected text, since it is only searched.
        if (*c.expect == 0) {
            EXPECT_EQ(report, "");
        } else {
            EXPECT_NE(report.find(c.expect), std::string::npos) << report;
            // With several files the first key in sorted order is the one that must be named: for
            // the tunnel cases that is the scene, not wall.jpg, even when the picture is what is
            // missing.
            EXPECT_NE(report.find(c.files.begin()->first), std::string::npos) << report;
        }
    }
}

TEST(ContentRules, TheCatalogueKnowsTheShowsNamesAndNoOthers) {
    struct Name {
        const char* name;
        bool known;
    };
    // The near misses are deliberate: numbers just outside a range, an extra suffix, an extra
    // directory, and lobj beside the accepted spelling lboj. The mixed-case RADBLUR entry shows
    // that case does not matter.
    const Name names[] = {
        {"icube/anim/f01.jpg", true},      {"icube/anim/v16.jpg", true},
        {"icube/anim/f17.jpg", false},     {"icube/anim/f00.jpg", false},
        {"tessel/zoom/flare15.pcx", true}, {"tessel/zoom/flare16.pcx", false},
        {"lboj/shellenv.pcx", true},       {"lobj/shellenv.pcx", false},
        {"hidden/mod7.mod", true},         {"hidden/mod8.mod", false},
        {"RADBLUR/Coding3.SCX", true},     {"radblur/coding3.scx.bak", false},
        {"galaxy/harrow.pcx", true},       {"galaxy/sub/harrow.pcx", false},
    };
    for (const Name& n : names) {
        std::string report;
        // The three bytes are no real content, so a known name may still bring other issues. That
        // is why the check below looks for the unknown-name rule alone and not for an empty
        // report.
        for (const ContentIssue& i : content_validate({{n.name, Bytes{1, 2, 3}}}, false))
            report += i.rule + "\n";
        EXPECT_EQ(report.find("not a file the show reads") == std::string::npos, n.known)
            << n.name << "\n"
            << report;
    }
}

TEST(ContentRules, AnimationLoopsMustMoveAndCloseSeamlessly) {
    auto frames = [](bool still, bool jump) {
        Files f;
        for (int i = 1; i <= 16; ++i) {
            // Noise periodic in time closes the loop; without the period frame 16 is far
            // from frame 1.
            float t = still ? 0.0f : (i - 1) / 16.0f;
            // The period of 8 cells across keeps each picture seamless in both loops, so only the
            // time axis differs. Depth moves by 0.25 per frame and reaches 3.75 at frame 16; with
            // period 4 the next step, 4.0, is frame 1 again.
            Image img = make_image(256, 256, [&](int x, int y) {
                float v =
                    0.5f + 0.4f * perlin3(x / 32.0f, y / 32.0f, t * 4.0f, 5, 8, 8, jump ? 0 : 4);
                return rgb(v, v, v);
            });
            char name[32];
            std::snprintf(name, sizeof name, "icube/anim/f%02d.jpg", i);
            f[name] = encode_jpeg(img, 90);
        }
        return f;
    };
    EXPECT_EQ(issues(frames(false, false)), "");
    EXPECT_NE(issues(frames(true, false)).find("stands still"), std::string::npos);
    EXPECT_NE(issues(frames(false, true)).find("jumps from frame 16 to 1"), std::string::npos);
    Files partial = frames(false, false);
    partial.erase("icube/anim/f07.jpg");
    EXPECT_NE(issues(partial).find("all 16 frames"), std::string::npos);
}

// A loop whose pattern moves at a steady brightness passes; one whose whole picture
// brightens and darkens over the loop strobes, and one picture brighter than both of its
// neighbours flashes. Brightness figures are mean luma of each picture.
TEST(ContentRules, AnimationLoopsMustNotStrobe) {
    // level(i): the picture's brightness factor; the pattern (a ring that moves by a
    // sixteenth of its period per frame) is the same in all three loops.
    auto loop = [](const std::function<float(int)>& level) {
        Files f;
        for (int i = 0; i < 16; ++i) {
            Image img = make_image(256, 256, [&](int x, int y) {
                const float d = std::hypot(x - 128.0f, y - 128.0f) / 32.0f;
                // The phase advances a full turn in 16 pictures, so the loop closes. The value
                // stays within 0.2 to 0.8, and even at a level of 1.15 it peaks at 0.92, so
                // nothing clips and the mean follows the level in proportion.
                const float v = 0.5f + 0.3f * std::sin(2.0f * 3.14159265f * (d - i / 16.0f));
                return rgb(v, v, v) * level(i);
            });
            char name[32];
            // Names count from 1 while level counts from 0, so i == 2 in the cases below is v03
            // and is reported as frame 3.
            std::snprintf(name, sizeof name, "icube/anim/v%02d.jpg", i + 1);
            f[name] = encode_jpeg(img, 90);
        }
        return f;
    };
    EXPECT_EQ(issues(loop([](int) { return 1.0f; })), "");
    // Brightness from 0.4 to 1.0 and back over the loop: the steepest step between
    // neighbouring pictures is about 12 for a mean brightness near 90 and a mean change
    // near 15, against a bound of about 8.
    const std::string breathing =
        issues(loop([](int i) { return 0.7f + 0.3f * std::cos(2.0f * 3.14159265f * i / 16.0f); }));
    EXPECT_NE(breathing.find("icube/anim/v01.jpg: animation loop strobes: brightness steps by"),
              std::string::npos)
        << breathing;
    // Picture 3 at 1.15 times the others: about 19 brighter than its neighbours, over the
    // bound of about 11 for a single step.
    const std::string spike = issues(loop([](int i) { return i == 2 ? 1.15f : 1.0f; }));
    EXPECT_NE(spike.find("strobes: brightness steps by"), std::string::npos) << spike;
    // At 1.06 times no step reaches the bound, but the picture still stands out from both
    // neighbours by about 7, over half the bound: a one-frame flash.
    const std::string small = issues(loop([](int i) { return i == 2 ? 1.06f : 1.0f; }));
    EXPECT_NE(small.find("animation frame 3 flashes"), std::string::npos) << small;
}

TEST(ContentRules, RequiredFilesAndTheReadme) {
    auto missing = content_validate({}, true);
    std::string all;
    for (const auto& i : missing) all += i.path + ": " + i.rule + "\n";
    EXPECT_NE(all.find("loadpic.pcx: required file missing"), std::string::npos) << all;
    EXPECT_NE(all.find("lillget1.tga: required file missing"), std::string::npos) << all;
    // Every file a part's init loads is required; pictures that objects name for surfaces
    // nothing draws are not.
    EXPECT_NE(all.find("tessel/phong.bin: required file missing"), std::string::npos) << all;
    EXPECT_NE(all.find("hidden/mod7.mod: required file missing"), std::string::npos) << all;
    EXPECT_EQ(all.find("intro/tortex.gif"), std::string::npos) << all;
    // These names may be optional and still known: the catalogue test above accepts
    // lboj/shellenv.pcx.
    EXPECT_EQ(all.find("lboj/"), std::string::npos) << all;

    EXPECT_TRUE(content_validate_readme("Tarnwick by Ostrak\n\nmarsupial\n").empty());
    for (const char* w : kContentUnlockWords) {
        // The dropped last character is the line end here, which leaves the bare word. The size
        // check has to stop the test on failure because r[0] is read next.
        auto r = content_validate_readme(std::string(w) + "\nrest\n");
        ASSERT_EQ(r.size(), 1u) << w;
        EXPECT_NE(r[0].rule.find("unlocks"), std::string::npos);
    }
    // The program drops the last character of the first line whatever it is: a word
    // without a line end matches nothing, a word with one more letter does match.
    EXPECT_TRUE(content_validate_readme("walrus").empty());
    EXPECT_FALSE(content_validate_readme("walrusX").empty());
    // Dropping one character takes the line feed and leaves the carriage return on the line, so a
    // readme with these line ends must be reported.
    EXPECT_FALSE(content_validate_readme("Tarnwick\r\nby Ostrak\r\n").empty());
}

TEST(ContentPictures, DecodersAgreeWithTheWritersByteOrder) {
    // Red changes with x alone and green with y alone, so a flipped row order or swapped channels
    // show up as wrong values. The steps are 51 for red and 85 for green, too far apart to be
    // mistaken for rounding.
    Image img = make_image(6, 4, [](int x, int y) { return rgb(x / 5.0f, y / 3.0f, 0.25f); });
    for (const char* name : {"a.pcx", "a.tga"}) {
        SCOPED_TRACE(name);
        Bytes b = std::string(name) == "a.pcx" ? encode_pcx24(img) : encode_tga24(img);
        ContentPicture p = content_decode_picture(name, b);
        // ASSERT here, since the loops index p.px as 6 × 4 pixels and would read outside it if
        // decoding had failed or the size were wrong.
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.w, 6);
        ASSERT_EQ(p.h, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                uint32_t v = p.px[static_cast<size_t>(y) * 6 + x];
                EXPECT_EQ(v & 255, to_byte(x / 5.0f));
                EXPECT_EQ((v >> 8) & 255, to_byte(y / 3.0f));
            }
    }
    Indexed ix = quantise(img, 256);
    ContentPicture g = content_decode_picture("a.gif", encode_gif(ix));
    ASSERT_EQ(g.error, "");
    // The decoded picture is compared with the expanded palette image, not with img, so any colour
    // change made by quantise does not count against the decoder.
    Image back = expand(ix);
    for (size_t i = 0; i < g.px.size(); ++i) EXPECT_EQ(g.px[i] & 255, to_byte(back.px[i].r));
    // Every prefix of a good file is refused cleanly, never read past its end.
    Bytes pcx = encode_pcx24(img);
    // The lengths run from 0 to one byte short of the file, so even a palette lacking its last
    // byte has to give an error.
    for (size_t n = 0; n < pcx.size(); ++n) {
        Bytes cut(pcx.begin(), pcx.begin() + static_cast<long>(n));
        EXPECT_NE(content_decode_picture("a.pcx", cut).error, "") << n;
    }
    Bytes gif = encode_gif(ix);
    // Writing n + 1 on the left avoids size() - 1, which would wrap for an empty vector. No error
    // is demanded here, unlike for PCX; each cut just has to return.
    for (size_t n = 0; n + 1 < gif.size(); ++n) {
        Bytes cut(gif.begin(), gif.begin() + static_cast<long>(n));
        (void)content_decode_picture("a.gif", cut);  // must not crash or read out of bounds
    }
}

// The pictures go through the show's readers, served from memory: the program's file
// layer is left as it was (current device, the last failure, the pixel limit) and the
// readers' notes stay off standard output.
TEST(ContentPictures, ReadersLeaveTheFileLayerAsTheyFoundIt) {
    vfs_set_current(&vfs_stdio_device, 0);
    vfs_note_failure("elsewhere.pcx", "kept");
    const uint32_t limit = image_pixel_limit();
    Bytes damaged = encode_pcx24(flat(8, 8, 0x808080));
    damaged[1] = 4;
    testing::internal::CaptureStdout();
    EXPECT_NE(content_decode_picture("a.pcx", damaged).error, "");
    EXPECT_EQ(content_decode_picture("a.gif", encode_gif(quantise(flat(8, 8, 0x406080), 4))).error,
              "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(vfs_current(), &vfs_stdio_device);
    EXPECT_STREQ(vfs_failure_name(), "elsewhere.pcx");
    EXPECT_STREQ(vfs_failure_reason(), "kept");
    EXPECT_EQ(image_pixel_limit(), limit);
    vfs_clear_failure();
}

// The object and scene readers print a summary of every file they read; the rules switch
// them quiet while they run and back to their output afterwards.
TEST(ContentRules, ObjectAndSceneReadersStayOffStandardOutput) {
    const std::string ase = scene(264000, "wall.jpg");
    const Files files = {{"magnet/spikey.lwo", minimal_lwob(4, 1)},
                         {"3dscene/finaljpg.ase", Bytes(ase.begin(), ase.end())},
                         {"3dscene/wall.jpg", encode_jpeg(flat(16, 16, 0x806040), 90)}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(issues(files), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    AseScene* parsed = ase_parse(ase.c_str(), "");
    EXPECT_NE(parsed, nullptr);
    ase_free(parsed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Read material list"), std::string::npos);
}

}  // namespace
