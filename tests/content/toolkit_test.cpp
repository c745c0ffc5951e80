// The procedural toolkit: determinism, tiling, glows on black, quantisation, blurs,
// lettering and sound meshes — the properties every content source relies on.
#include "content/toolkit/toolkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using namespace tk;

TEST(ToolkitRandom, SameSeedSameSequenceAndRangesHold) {
    Rng a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        uint32_t x = a.next();
        EXPECT_EQ(x, b.next());
        differs |= x != c.next();
    }
    EXPECT_TRUE(differs);
    Rng r(7);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        float u = r.uniform();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        int k = r.range(-3, 3);
        ASSERT_GE(k, -3);
        ASSERT_LE(k, 3);
        seen.insert(k);
    }
    EXPECT_EQ(seen.size(), 7u);  // every value reachable, both ends included
    EXPECT_EQ(seed_from("galaxy/harrow.pcx"), seed_from("galaxy/harrow.pcx"));
    EXPECT_NE(seed_from("galaxy/harrow.pcx"), seed_from("galaxy/ostrak.pcx"));
}

TEST(ToolkitNoise, PeriodicNoiseRepeatsExactlyAndStaysInRange) {
    for (float y : {0.25f, 3.7f, 11.1f}) {
        for (float x = -5.0f; x < 12.0f; x += 0.37f) {
            EXPECT_NEAR(perlin(x, y, 9, 8, 4), perlin(x + 8, y + 4, 9, 8, 4), 1e-5f);
            EXPECT_NEAR(value_noise(x, y, 9, 8, 4), value_noise(x - 16, y, 9, 8, 4), 1e-5f);
            EXPECT_NEAR(fbm(x, y, 9, Fbm{5, 2, 0.5f}, 4, 4),
                        fbm(x + 4, y - 8, 9, Fbm{5, 2, 0.5f}, 4, 4), 1e-5f);
            EXPECT_NEAR(cellular(x, y, 9, 6, 6), cellular(x + 6, y, 9, 6, 6), 1e-5f);
            EXPECT_NEAR(perlin3(x, y, 0.5f, 9, 0, 0, 3), perlin3(x, y, 3.5f, 9, 0, 0, 3), 1e-5f);
            float p = perlin(x, y, 9);
            EXPECT_LE(std::fabs(p), 1.05f);
            float r = ridged(x, y, 9);
            EXPECT_GE(r, 0.0f);
            EXPECT_LE(r, 1.0f);
        }
    }
    // Different seeds give different noise.
    EXPECT_NE(perlin(1.3f, 2.7f, 1), perlin(1.3f, 2.7f, 2));
}

TEST(ToolkitGlow, EveryGlowShapeHasABlackBorderAndALitCentre) {
    const int n = 48;
    std::vector<std::pair<const char*, Field>> glows = {
        {"blob", glow_blob(n, 2.0f)},       {"ring", glow_ring(n, 0.6f, 0.15f)},
        {"disc", glow_disc(n, 0.5f, 0.2f)}, {"hexagon", glow_polygon(n, 6, 0.6f, 0.1f)},
        {"rays", glow_rays(n, 8, 1.0f, 5)},
    };
    for (auto& [name, f] : glows) {
        SCOPED_TRACE(name);
        ASSERT_EQ(f.w, n);
        float border = 0, peak = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                peak = std::max(peak, f.at(x, y));
                if (x == 0 || y == 0 || x == n - 1 || y == n - 1)
                    border = std::max(border, f.at(x, y));
            }
        EXPECT_EQ(border, 0.0f);
        EXPECT_GT(peak, 0.3f);
    }
    Image img(10, 10, rgb(0xFFFFFF));
    fade_border(img, 3);
    EXPECT_EQ(img.at(0, 5).r, 0.0f);
    EXPECT_EQ(img.at(5, 5).r, 1.0f);
}

TEST(ToolkitQuantise, FewColoursSurviveExactlyAndManyAreReduced) {
    // Four distinct colours are kept exactly.
    Image img(16, 16);
    const uint32_t cols[4] = {0x000000, 0xFF0000, 0x00FF80, 0x2040C0};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) img.at(x, y) = rgb(cols[(x / 4 + y / 8) % 4]);
    Indexed ix = quantise(img, 16);
    EXPECT_EQ(ix.palette.count, 4);
    Image back = expand(ix);
    for (size_t i = 0; i < img.px.size(); ++i) {
        EXPECT_EQ(to_byte(back.px[i].r), to_byte(img.px[i].r));
        EXPECT_EQ(to_byte(back.px[i].b), to_byte(img.px[i].b));
    }
    // A smooth gradient of 256 greys into 8 entries: within a palette step everywhere,
    // and ordered dithering keeps the local mean closer to the source.
    Image grad =
        make_image(256, 16, [](int x, int) { return rgb(x / 255.0f, x / 255.0f, x / 255.0f); });
    Indexed plain = quantise(grad, 8), dith = quantise(grad, 8, Dither::Ordered);
    EXPECT_LE(plain.palette.count, 8);
    double err_plain = 0, err_dith = 0;
    Image p = expand(plain), d = expand(dith);
    for (int x0 = 0; x0 < 256; x0 += 8) {
        double sp = 0, sd = 0, ss = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = x0; x < x0 + 8; ++x) {
                sp += p.at(x, y).r;
                sd += d.at(x, y).r;
                ss += grad.at(x, y).r;
                EXPECT_LT(std::fabs(p.at(x, y).r - grad.at(x, y).r), 0.1f);
            }
        err_plain += std::fabs(sp - ss);
        err_dith += std::fabs(sd - ss);
    }
    EXPECT_LT(err_dith, err_plain);
    // Same input, same output.
    Indexed again = quantise(grad, 8, Dither::Ordered);
    EXPECT_EQ(again.index, dith.index);
}

TEST(ToolkitBlur, WrappedBlurKeepsTheMeanAndTilesSeamlessly) {
    Field f = make_field(64, 32, [](int x, int y) { return (x * 7 + y * 13) % 11 / 10.0f; });
    double before = 0;
    for (float v : f.v) before += v;
    blur(f, 3.0f, Edge::Wrap);
    double after = 0;
    for (float v : f.v) after += v;
    EXPECT_NEAR(before, after, 1e-2);
    // The wrap seam is no rougher than the inside.
    double seam = 0, inner = 0;
    for (int y = 0; y < 32; ++y) {
        seam += std::fabs(f.at(63, y) - f.at(0, y));
        inner += std::fabs(f.at(31, y) - f.at(32, y));
    }
    EXPECT_LT(seam, inner * 3 + 1e-3);
    // Black edges fade towards 0 at the border.
    Field g(20, 20, 1.0f);
    blur(g, 2.0f, Edge::Black);
    EXPECT_LT(g.at(0, 10), 0.8f);
    EXPECT_NEAR(g.at(10, 10), 1.0f, 1e-4);
}

TEST(ToolkitLettering, TextRendersAsCoverageWithSensibleExtents) {
    TextStyle st;
    st.size = 24;
    Lettering a = letter("A", st, 2), ab = letter("AB", st, 2);
    EXPECT_GT(ab.mask.w, a.mask.w);
    float peak = 0;
    for (float v : a.mask.v) peak = std::max(peak, v);
    EXPECT_GT(peak, 0.9f);
    EXPECT_GE(a.baseline_y, 2 + 14);  // cap height of a 24 px font above the baseline
    auto [w1, h1] = text_extent("Tarnwick", st);
    auto [w2, h2] = text_extent("Tarnwick\nby Ostrak", st);
    EXPECT_GE(w2, w1);  // the widest line
    EXPECT_EQ(h1, h2);  // one line's height
    Lettering two = letter("A\nA", st);
    EXPECT_GT(two.mask.h, a.mask.h + 10);
    // Thresholding gives a clean 0/1 mask, as the caption rasters need.
    Field m = threshold(letter("music", st).mask, 0.5f);
    for (float v : m.v) ASSERT_TRUE(v == 0.0f || v == 1.0f);
    // Same text, same pixels.
    EXPECT_EQ(letter("AB", st, 2).mask.v, ab.mask.v);
}

TEST(ToolkitLettering, DotTextSpellsFiveBySevenCapitals) {
    // "Hi!": H, I (small letters as capitals) and !, 6 columns each.
    const Field f = dot_text("Hi!");
    ASSERT_EQ(f.w, 18);
    ASSERT_EQ(f.h, 7);
    // H: both sides lit on every row, the bar on row 3 only; the sixth column dark.
    for (int y = 0; y < 7; ++y) {
        EXPECT_EQ(f.at(0, y), 1.0f);
        EXPECT_EQ(f.at(4, y), 1.0f);
        EXPECT_EQ(f.at(2, y), y == 3 ? 1.0f : 0.0f);
        EXPECT_EQ(f.at(5, y), 0.0f);
    }
    EXPECT_EQ(f.at(6 + 2, 3), 1.0f);   // I: the stem
    EXPECT_EQ(f.at(12 + 2, 5), 0.0f);  // !: the gap above the dot
    EXPECT_EQ(f.at(12 + 2, 6), 1.0f);
    // A space and a character the font lacks both stay dark, and keep their columns.
    const Field gap = dot_text(" #A");
    ASSERT_EQ(gap.w, 18);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(gap.at(x, y), 0.0f);
    EXPECT_EQ(gap.at(12 + 2, 0), 1.0f);  // A: its apex
}

// Signed volume of a closed triangulated mesh: positive when the faces point outwards.
double volume(Mesh m) {
    triangulate(m);
    double v = 0;
    for (const Polygon& p : m.faces) {
        Vec3 a = m.vertices[p.v[0]], b = m.vertices[p.v[1]], c = m.vertices[p.v[2]];
        v += dot(a, cross(b, c)) / 6.0;
    }
    return v;
}

TEST(ToolkitMesh, BuildersMakeSoundOutwardFacingSolids) {
    struct Case {
        const char* name;
        Mesh mesh;
        double expect_volume;  // 0: open shape, not checked
    };
    const double pi = 3.14159265358979;
    Case cases[] = {
        {"torus", torus(150, 40, 48, 24), 2 * pi * pi * 150 * 40 * 40},
        {"uv sphere", uv_sphere(10, 32, 16), 4.0 / 3.0 * pi * 1000},
        {"icosphere", icosphere(10, 2), 4.0 / 3.0 * pi * 1000},
        {"slab", slab(248, 20, 24), pi * 248 * 248 * 20},
        {"box", box(2, 3, 4), 24},
        {"star", star_prism(5, 10, 4, 2), 0.0},
        {"stellated", stellate(icosphere(1, 0), 1.0f), 0.0},
        {"disc", disc(5, 12), 0.0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mesh_problem(c.mesh), "");
        if (c.expect_volume > 0) {
            EXPECT_NEAR(volume(c.mesh), c.expect_volume, c.expect_volume * 0.05);
        }
        if (std::string(c.name) == "star" || std::string(c.name) == "stellated") {
            EXPECT_GT(volume(c.mesh), 0.0);
        }
    }
    // The disc faces +Z; flipping turns every face around.
    Mesh d = disc(5, 8);
    EXPECT_GT(face_normal(d, d.faces[0]).z, 0.99f);
    flip_faces(d);
    EXPECT_LT(face_normal(d, d.faces[0]).z, -0.99f);
    // A mirroring transform keeps the solid outward facing.
    Mesh b = box(2, 2, 2);
    transform(b, Vec3{-1, 1, 1}, Vec3{0.3f, 0.2f, 0.1f}, Vec3{5, 0, 0});
    EXPECT_NEAR(volume(b), 8.0, 1e-3);
    // The check finds broken meshes.
    Mesh broken = box(1, 1, 1);
    broken.faces[0].v[0] = 99;
    EXPECT_NE(mesh_problem(broken).find("out of range"), std::string::npos);
    Mesh unused = box(1, 1, 1);
    unused.vertices.push_back({9, 9, 9});
    unused.uvs.push_back({0, 0});
    EXPECT_NE(mesh_problem(unused).find("used by no face"), std::string::npos);
}

TEST(ToolkitGlue, PicturesBecomeFilesOfTheirFormat) {
    Image img = make_image(8, 6, [](int x, int y) { return rgb(x / 8.0f, y / 6.0f, 0.5f); });
    Bytes pcx = encode_pcx24(img);
    ASSERT_GT(pcx.size(), 128u);
    EXPECT_EQ(pcx[0], 10);
    EXPECT_EQ(pcx[65], 3);
    Bytes tga = encode_tga24(img);
    EXPECT_EQ(tga.size(), 18u + 8 * 6 * 3);
    Bytes jpg = encode_jpeg(img, 90);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    Bytes gif = encode_gif(quantise(img, 16));
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 3), "GIF");
    Field f(4, 2, 1.0f);
    Bytes scx = encode_scx(f);
    ASSERT_EQ(scx.size(), 778u + 8);
    EXPECT_EQ(scx[778], 255);
}

TEST(ToolkitCredits, KeyValueLinesSplitIntoTrimmedNames) {
    // Notes, blank lines, a line without a colon, CR line ends and stray spaces; a key
    // that comes twice keeps both lines in order, and its roles gather every name.
    const std::string text =
        "# a note: with a colon\r\n"
        "\n"
        "  scroller:  HELLO, WORLD \r\n"
        "no colon here\n"
        "coding: Ann ,Bo,, Cy\r\n"
        "   # an indented note: also skipped\n"
        "music:\n"
        "coding: Di\n";
    const std::vector<CreditLine> lines = parse_credits(text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].key, "scroller");
    EXPECT_EQ(lines[0].value, "HELLO, WORLD");
    EXPECT_EQ(lines[0].names, (std::vector<std::string>{"HELLO", "WORLD"}));
    EXPECT_EQ(lines[1].key, "coding");
    EXPECT_EQ(lines[1].names, (std::vector<std::string>{"Ann", "Bo", "Cy"}));
    EXPECT_EQ(lines[2].key, "music");
    EXPECT_TRUE(lines[2].names.empty());
    EXPECT_EQ(lines[3].names, (std::vector<std::string>{"Di"}));
    const auto roles = credit_roles(text);
    EXPECT_EQ(roles.at("coding"), (std::vector<std::string>{"Ann", "Bo", "Cy", "Di"}));
    EXPECT_TRUE(roles.at("music").empty());
    EXPECT_EQ(roles.count("no colon here"), 0u);
    EXPECT_EQ(trim(" \t\r "), "");
    EXPECT_EQ(trim("\ta b\r"), "a b");
}

}  // namespace
