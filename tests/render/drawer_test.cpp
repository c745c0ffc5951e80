// The six polygon drawers and the two fill callbacks, called directly with projected
// triangles: the table, coverage rules, depth tests, wrapping, lines and hostile input.
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "render/raster.h"
#include "tests/render/helpers.h"
#include "tests/render/scan_model.h"

using namespace render_test;

namespace {

// Before any selection the float z-buffer drawer is current (read before main runs).
const PolygonDrawer* const g_initial_drawer = drawer_current();

const PolygonDrawer* drawer(uint32_t kind) {
    for (const PolygonDrawer* const* d = polygon_drawers; *d; ++d)
        if ((*d)->kind == kind) return *d;
    return nullptr;
}

using Coverage = std::set<std::pair<int, int>>;

Coverage covered(const Pixmap* p, uint32_t background = kBlack) {
    Coverage c;
    for (auto xy : changed(p, background)) c.insert(xy);
    return c;
}

// Rows given as [first, last] inclusive columns.
Coverage rows(std::initializer_list<std::array<int, 3>> spans) {
    Coverage c;
    for (const auto& s : spans)
        for (int x = s[1]; x <= s[2]; ++x) c.insert({x, s[0]});
    return c;
}

TEST(Drawers, TableNamesKindsAndSlots) {
    EXPECT_EQ(g_initial_drawer->kind, 0x82u);
    struct Row {
        const char* name;
        uint32_t kind;
        bool line, fill, wire, tex, smooth;
    };
    const Row expected[] = {
        {"ZBuffered software polygondrawer, extensive float-usage!", 0x82, 1, 1, 1, 1, 0},
        {"Software perspective correct and Z-bufferd polygondrawer", 0xA0, 0, 0, 0, 1, 0},
        {"ASM-opt zbuffered (256x256 tsize) software polygondrawer", 0x94, 1, 1, 1, 1, 0},
        {"ASM-opt non-zbuffered (256x256 tsize) software polygondrawer", 0x14, 1, 1, 1, 1, 0},
        {"Exakt,non-zbuffered software polgondriver", 0x00, 1, 1, 1, 1, 0},
        {"Software SAFE polygondrawer", 0x01, 1, 1, 1, 1, 1},
    };
    for (int i = 0; i < 6; ++i) {
        const PolygonDrawer* d = polygon_drawers[i];
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name, expected[i].name);
        EXPECT_EQ(d->kind, expected[i].kind);
        EXPECT_EQ(d->line != nullptr, expected[i].line) << d->name;
        EXPECT_EQ(d->fill != nullptr, expected[i].fill) << d->name;
        EXPECT_EQ(d->wireframe != nullptr, expected[i].wire) << d->name;
        EXPECT_EQ(d->texture != nullptr, expected[i].tex) << d->name;
        EXPECT_EQ(d->lit_texture, nullptr);
        EXPECT_EQ(d->smooth_texture != nullptr, expected[i].smooth) << d->name;
        EXPECT_EQ(d->slot4, nullptr);
        for (void* s : d->slot10_18) EXPECT_EQ(s, nullptr);
    }
    EXPECT_EQ(polygon_drawers[6], nullptr);
    EXPECT_EQ(drawer_select(0x84), 0);
    EXPECT_EQ(drawer_current()->kind, 0x01u);
    for (uint32_t k : {0xA0u, 0x94u, 0x14u, 0x00u, 0x01u, 0x82u}) {
        EXPECT_EQ(drawer_select(k), 1);
        EXPECT_EQ(drawer_current()->kind, k);
    }
}

// Right triangle (2,1) (8,1) (2,7). Scan-line drawers: rows 1..6, columns from 2 to
// before the hypotenuse. Safe drawer: rows 1..7, both ends inclusive.
TEST(Drawers, FillCoverage) {
    const Coverage scan = rows({{1, 2, 7}, {2, 2, 6}, {3, 2, 5}, {4, 2, 4}, {5, 2, 3}, {6, 2, 2}});
    const Coverage safe =
        rows({{1, 2, 8}, {2, 2, 7}, {3, 2, 6}, {4, 2, 5}, {5, 2, 4}, {6, 2, 3}, {7, 2, 2}});
    PixmapPtr tex = make_flat_texture(256, 256, 0x00445566);
    for (uint32_t kind : {0x82u, 0x94u, 0x14u, 0x00u, 0x01u}) {
        const PolygonDrawer* d = drawer(kind);
        for (bool textured : {false, true}) {
            PixmapPtr target = make_target(16, 16);
            Triangle t = screen_triangle(2, 1, 8, 1, 2, 7);
            t.texture[0] = tex.get();
            set_uv(t, 0, 0, 6, 0, 0, 6);
            (textured ? d->texture : d->fill)(&t, target.get());
            EXPECT_EQ(covered(target.get()), kind == 0x01 ? safe : scan)
                << d->name << (textured ? " texture" : " fill");
        }
    }
    // The perspective drawer samples at (c + 1, r + 1): rows 1..6, columns to before the
    // long edge at y = r + 1.
    PixmapPtr target = make_target(16, 16);
    Triangle t = screen_triangle(2, 1, 8, 1, 2, 7);
    t.texture[0] = tex.get();
    drawer(0xA0)->texture(&t, target.get());
    EXPECT_EQ(covered(target.get()), rows({{1, 2, 6}, {2, 2, 5}, {3, 2, 4}, {4, 2, 3}, {5, 2, 2}}));
}

TEST(Drawers, ScanLineDrawersNeverWriteTheLastColumn) {
    PixmapPtr tex = make_flat_texture(256, 256, 0x00445566);
    for (uint32_t kind : {0x82u, 0x94u, 0x14u, 0x00u, 0x01u}) {
        const PolygonDrawer* d = drawer(kind);
        for (bool textured : {false, true}) {
            PixmapPtr target = make_target(16, 12);
            Triangle t = screen_triangle(-40, -30, 100, -30, -40, 100);
            t.texture[0] = tex.get();
            (textured ? d->texture : d->fill)(&t, target.get());
            const Coverage c = covered(target.get());
            const size_t expected = kind == 0x01 ? 16 * 12 : 15 * 12;
            EXPECT_EQ(c.size(), expected) << d->name << (textured ? " texture" : " fill");
            EXPECT_EQ(c.count({15, 5}), kind == 0x01 ? 1u : 0u) << d->name;
        }
    }
}

TEST(Drawers, FillColourWithFlatLighting) {
    for (uint32_t kind : {0x82u, 0x94u, 0x14u, 0x00u, 0x01u}) {
        PixmapPtr target = make_target(16, 16);
        Triangle t = screen_triangle(0, 0, 10, 0, 0, 10);
        t.flags = TRI_FLAT;
        t.intensity = 0x1C0;
        t.colour = 0x00123456;
        drawer(kind)->fill(&t, target.get());
        // Only the low byte of the intensity, as a grey with byte 3 zero; the safe drawer
        // keeps the triangle's colour.
        EXPECT_EQ(px(target.get(), 1, 1), kind == 0x01 ? 0x00123456u : 0x00C0C0C0u) << kind;
        EXPECT_EQ(depth_at(target.get(), 1, 1), 0x7FFFFFFF);  // fills never touch depth
    }
}

// Texture sets: the first texture offset picks the coordinates.
TEST(Drawers, TextureOffsetSelectsTheSet) {
    PixmapPtr tex = make_coded_texture(256, 256);
    for (uint32_t kind : {0x82u, 0xA0u, 0x94u, 0x14u, 0x00u, 0x01u}) {
        PixmapPtr target = make_target(16, 16);
        Triangle t = screen_triangle(0, 0, 12, 0, 0, 12);
        t.texture[0] = tex.get();
        for (int i = 0; i < 6; ++i) t.uv[i] = 200.5f;                     // set 0
        for (int i = 0; i < 6; ++i) t.uv[6 + i] = (i % 2) ? 7.5f : 9.5f;  // set 1: u 9.5, v 7.5
        t.texture_offset[0] = 6;
        drawer(kind)->texture(&t, target.get());
        EXPECT_EQ(px(target.get(), 2, 2), coded(9, 7)) << kind;
    }
}

TEST(Drawers, TexelMappingAndPerspective) {
    PixmapPtr tex = make_coded_texture(256, 256);
    // u = screen x, v = screen y: each scan-line drawer's pixel (x, y) reads the texel at
    // the point (ceil-sampled) of its row, i.e. column x + 1 for integer-x edges offset
    // by half a pixel.
    for (uint32_t kind : {0x82u, 0x94u, 0x14u, 0x00u}) {
        PixmapPtr target = make_target(64, 64);
        Triangle t = screen_triangle(0.5f, 0.5f, 60.5f, 0.5f, 0.5f, 60.5f);
        t.texture[0] = tex.get();
        set_uv(t, 0.5f, 0.5f, 60.5f, 0.5f, 0.5f, 60.5f);
        drawer(kind)->texture(&t, target.get());
        // Row 10 samples y = 11 and pixel 5 samples x = 6.
        EXPECT_EQ(px(target.get(), 5, 10), coded(6, 11)) << kind;
        EXPECT_EQ(px(target.get(), 20, 3), coded(21, 4)) << kind;
    }
    // Safe drawer: truncated end points, coordinates stepped from the left edge.
    {
        PixmapPtr target = make_target(64, 64);
        Triangle t = screen_triangle(0, 0, 60, 0, 0, 60);
        t.texture[0] = tex.get();
        set_uv(t, 0, 0, 60, 0, 0, 60);
        drawer(0x01)->texture(&t, target.get());
        EXPECT_EQ(px(target.get(), 5, 10), coded(5, 10));
        EXPECT_EQ(px(target.get(), 49, 10), coded(49, 10));
    }
    // Perspective: u/z' and v/z' are linear on screen. Left edge at z' = 100, right edge
    // at z' = 300: the texel at a pixel is the perspective-correct one.
    {
        PixmapPtr target = make_target(64, 64);
        Triangle t = screen_triangle(0, 0, 60, 0, 0, 60);
        t.v[0].z = -156;  // z' = 100
        t.v[1].z = 44;    // z' = 300
        t.v[2].z = -156;
        t.texture[0] = tex.get();
        set_uv(t, 0, 0, 240, 0, 0, 240);
        drawer(0xA0)->texture(&t, target.get());
        // At (c + 1, r + 1) = (21, 1): 1/z' = 1/100 + (1/300 - 1/100) * 21 / 60, u/z' = 240/300 *
        // 21/60.
        const float w = 0.01f + (1.0f / 300 - 0.01f) * 21.0f / 60.0f;
        const float uw = 0.8f * 21.0f / 60.0f;
        EXPECT_EQ(px(target.get(), 20, 0) & 0xFF, static_cast<uint32_t>(uw / w));
        // Depth: one value per span, the mean of the truncated edge depths.
        const int32_t expected = (100 + static_cast<int32_t>(100 + 200.0f * 59.0f / 60.0f)) / 2;
        EXPECT_EQ(depth_at(target.get(), 3, 0), expected);
    }
}

TEST(Drawers, DepthTests) {
    PixmapPtr a = make_flat_texture(256, 256, 0x00111111);
    PixmapPtr b = make_flat_texture(256, 256, 0x00222222);
    struct Case {
        uint32_t kind;
        bool later_wins_at_equal_depth;
        int32_t stored;  // depth written for z = 100.75
    };
    const Case cases[] = {{0x94, true, 100}, {0x82, false, 100}, {0xA0, false, 356}};
    for (const Case& c : cases) {
        const PolygonDrawer* d = drawer(c.kind);
        PixmapPtr target = make_target(32, 32);
        Triangle t = screen_triangle(0, 0, 30, 0, 0, 30, 100.75f);
        t.texture[0] = a.get();
        d->texture(&t, target.get());
        EXPECT_EQ(depth_at(target.get(), 3, 3), c.stored) << c.kind;
        t.texture[0] = b.get();
        d->texture(&t, target.get());
        EXPECT_EQ(px(target.get(), 3, 3), c.later_wins_at_equal_depth ? 0x00222222u : 0x00111111u)
            << c.kind;
        // Farther: hidden. Nearer: drawn and stored.
        Triangle far = screen_triangle(0, 0, 30, 0, 0, 30, 150);
        far.texture[0] = a.get();
        d->texture(&far, target.get());
        EXPECT_EQ(px(target.get(), 3, 3), c.later_wins_at_equal_depth ? 0x00222222u : 0x00111111u);
        Triangle near = screen_triangle(0, 0, 30, 0, 0, 30, 20);
        near.texture[0] = c.later_wins_at_equal_depth ? a.get() : b.get();
        d->texture(&near, target.get());
        EXPECT_EQ(px(target.get(), 3, 3), c.later_wins_at_equal_depth ? 0x00111111u : 0x00222222u);
        EXPECT_EQ(depth_at(target.get(), 3, 3), c.kind == 0xA0 ? 276 : 20);
    }
    // 0x94 holds one depth per span (its first pixel); 0x82 interpolates per pixel.
    for (uint32_t kind : {0x94u, 0x82u}) {
        PixmapPtr target = make_target(64, 8);
        Triangle t = screen_triangle(0, 0, 60, 0, 0, 8);
        t.v[1].z = 600;  // depth grows along x
        t.v[0].z = t.v[2].z = 0;
        t.texture[0] = a.get();
        drawer(kind)->texture(&t, target.get());
        const int32_t first = depth_at(target.get(), 0, 1), later = depth_at(target.get(), 30, 1);
        if (kind == 0x94) {
            EXPECT_EQ(first, later);
        } else {
            EXPECT_GT(later, first + 200);
        }
    }
}

TEST(Drawers, FixedPointDrawersWrapAt256) {
    PixmapPtr tex = make_coded_texture(256, 256);
    for (uint32_t kind : {0x94u, 0x14u, 0x00u}) {
        PixmapPtr target = make_target(16, 16);
        Triangle t = screen_triangle(0, 0, 12, 0, 0, 12);
        t.texture[0] = tex.get();
        // u in [256, 257): column 0 for the wrapping drawers; v = -0.5 wraps to row 255.
        set_uv(t, 256.5f, -0.5f, 256.5f, -0.5f, 256.5f, -0.5f);
        drawer(kind)->texture(&t, target.get());
        // The exact drawer does not wrap: row trunc(-0.5) = 0, column 256.5 past its end is
        // the first texel of the next row.
        EXPECT_EQ(px(target.get(), 2, 2), kind == 0x00 ? coded(0, 1) : coded(0, 255)) << kind;
    }
    // A texture of another size is addressed as 256 x 256: (1, 1) is pixel 257.
    PixmapPtr wide = make_coded_texture(512, 256);
    PixmapPtr target = make_target(16, 16);
    Triangle t = screen_triangle(0, 0, 12, 0, 0, 12);
    t.texture[0] = wide.get();
    set_uv(t, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f);
    drawer(0x14)->texture(&t, target.get());
    EXPECT_EQ(px(target.get(), 2, 2), coded(257, 0));
    // A texture smaller than 256 x 256 is never read past its last pixel.
    PixmapPtr small = make_coded_texture(8, 8);
    t.texture[0] = small.get();
    set_uv(t, 200.5f, 200.5f, 200.5f, 200.5f, 200.5f, 200.5f);
    drawer(0x94)->texture(&t, target.get());
    EXPECT_EQ(px(target.get(), 2, 2), coded(7, 7));
}

// Texture coordinates past the texture's edges. The safe and the perspective drawers
// clamp row and column separately; kinds 0x00 and 0x82 add the row start and the column
// in float and clamp the texel number into the texture, so a column past the row's end
// reads on into the next row.
TEST(Drawers, NonWrappingDrawersClampIntoTheTexture) {
    PixmapPtr tex = make_coded_texture(32, 16);
    struct Case {
        float u, v;
        uint32_t separate, number;  // clamped row and column; clamped texel number
    };
    const Case cases[] = {
        {40, 5.5f, coded(31, 5), coded(8, 6)},  // 5 * 32 + 40 = 200
        {-3, 99, coded(0, 15), coded(31, 15)},  // 99 * 32 - 3: past the last texel
        {-3, 0.5f, coded(0, 0), coded(0, 0)},   // -3: before the first
        {31.5f, 15.5f, coded(31, 15), coded(31, 15)},
    };
    for (uint32_t kind : {0x82u, 0xA0u, 0x00u, 0x01u}) {
        for (const Case& c : cases) {
            PixmapPtr target = make_target(16, 16);
            Triangle t = screen_triangle(0, 0, 12, 0, 0, 12);
            t.texture[0] = tex.get();
            set_uv(t, c.u, c.v, c.u, c.v, c.u, c.v);
            drawer(kind)->texture(&t, target.get());
            const bool number = kind == 0x82 || kind == 0x00;
            EXPECT_EQ(px(target.get(), 2, 2), number ? c.number : c.separate)
                << kind << " " << c.u << "," << c.v;
        }
    }
}

TEST(Drawers, SafeSmoothTexture) {
    PixmapPtr tex = make_flat_texture(16, 16, 0x00C86432);  // bytes 0x32, 0x64, 0xC8
    PixmapPtr target = make_target(32, 32);
    pixmap_fill(target.get(), 0, 0, 32, 32, 0x7F000000);
    Triangle t = screen_triangle(0, 0, 30, 0, 0, 30);
    t.texture[0] = tex.get();
    t.vertex_intensity[0] = t.vertex_intensity[1] = t.vertex_intensity[2] = 255;
    drawer(0x01)->smooth_texture(&t, target.get());
    EXPECT_EQ(px(target.get(), 5, 5), 0x7FC86432u);  // full light, byte 3 kept
    t.vertex_intensity[0] = t.vertex_intensity[1] = t.vertex_intensity[2] = 128;
    drawer(0x01)->smooth_texture(&t, target.get());
    // Each byte times 128 / 255, truncated.
    EXPECT_EQ(px(target.get(), 5, 5), 0x7F643219u);
    // Varying intensity: brighter towards the vertex of intensity 255.
    t.vertex_intensity[0] = 0;
    t.vertex_intensity[1] = 255;
    t.vertex_intensity[2] = 0;
    drawer(0x01)->smooth_texture(&t, target.get());
    EXPECT_LT(px(target.get(), 1, 1) & 0xFF, px(target.get(), 25, 1) & 0xFF);
}

TEST(Drawers, AdditiveFill) {
    PixmapPtr white = make_flat_texture(256, 256, 0x00FFFFFF);
    PixmapPtr grey = make_flat_texture(256, 256, 0x00203040);
    PixmapPtr target = make_target(32, 32);
    pixmap_fill(target.get(), 0, 0, 32, 32, 0x5A108090);
    for (int i = 0; i < 32 * 32; ++i) target->depth[i] = 500;
    target->depth[target->rows[3] + 4] = 50;  // nearer than the layer: left alone
    Triangle t = screen_triangle(0, 0, 30, 0, 0, 30, 100);
    t.texture[0] = grey.get();
    texture_fill_additive(&t, target.get());
    EXPECT_EQ(px(target.get(), 3, 3), 0x5A30B0D0u);  // 0x90+0x40, 0x80+0x30, 0x10+0x20
    EXPECT_EQ(px(target.get(), 4, 3), 0x5A108090u);
    t.texture[0] = white.get();
    texture_fill_additive(&t, target.get());
    EXPECT_EQ(px(target.get(), 3, 3), 0x5AFFFFFFu);  // saturated, byte 3 kept
    EXPECT_EQ(depth_at(target.get(), 3, 3), 500);    // never written
    // Equal depth is not in front (strict test).
    Triangle same = screen_triangle(0, 0, 30, 0, 0, 30, 50);
    same.texture[0] = grey.get();
    PixmapPtr t2 = make_target(32, 32);
    for (int i = 0; i < 32 * 32; ++i) t2->depth[i] = 50;
    texture_fill_additive(&same, t2.get());
    EXPECT_TRUE(changed(t2.get(), kBlack).empty());
    // The exact callback is the exact drawer's texture operation.
    PixmapPtr coded_tex = make_coded_texture(256, 256);
    PixmapPtr t3 = make_target(16, 16), t4 = make_target(16, 16);
    Triangle e = screen_triangle(0.3f, 0.2f, 14.1f, 1.7f, 2.2f, 13.9f);
    e.texture[0] = coded_tex.get();
    set_uv(e, 3, 4, 100, 20, 7, 90);
    texture_fill_exact(&e, t3.get());
    drawer(0x00)->texture(&e, t4.get());
    EXPECT_EQ(std::memcmp(t3->pixels, t4->pixels, 16 * 16 * 4), 0);
    EXPECT_FALSE(changed(t3.get(), kBlack).empty());
}

// The 16.16 drawers against the float drawer on a 256 x 256 texture inside its range,
// for triangles of screen size and for ones reaching far off the target (which the 16.16
// drawers walk in floats).
TEST(Drawers, FixedPointMatchesExactDrawer) {
    PixmapPtr tex = make_coded_texture(256, 256);
    uint32_t seed = 12345;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (bool far : {false, true}) {
        for (uint32_t kind : {0x14u, 0x94u}) {
            size_t same = 0, total = 0;
            for (int n = 0; n < 200; ++n) {
                PixmapPtr a = make_target(64, 64), b = make_target(64, 64);
                Triangle t = screen_triangle(rnd(-10, 70), rnd(-10, 70), rnd(-10, 70), rnd(-10, 70),
                                             rnd(-10, 70), rnd(-10, 70));
                if (far) t.v[n % 3].x = n % 2 ? -9000.0f : 9000.0f;
                t.texture[0] = tex.get();
                set_uv(t, rnd(0, 255), rnd(0, 255), rnd(0, 255), rnd(0, 255), rnd(0, 255),
                       rnd(0, 255));
                drawer(kind)->texture(&t, a.get());
                drawer(0x00)->texture(&t, b.get());
                for (int i = 0; i < 64 * 64; ++i) {
                    if (a->pixels[i] == kBlack && b->pixels[i] == kBlack) continue;
                    ++total;
                    same += a->pixels[i] == b->pixels[i];
                }
            }
            ASSERT_GT(total, 5000u);
            EXPECT_GT(static_cast<double>(same) / total, 0.99)
                << same << " of " << total << (far ? " far" : "") << " kind " << kind;
        }
    }
}

// The additive callback's rows run four pixels at a time with the last one to three
// pixels as one more group (SSE2), or eight at a time with the last group cut short by a
// lane mask (AVX-512, where the processor has it), and so do kind 0x94's rows on
// AVX-512 (pixel by pixel otherwise): on a target whose rows are fenced by guard cells,
// triangles with a flat top from column x0 to x0 + len (rows of every length from len
// down to 1, starting at every column and ending at the last drawable one), textured by a
// 256 x 256 and by an 8 x 8 texture, over depths that hide every third pixel, match the
// model pixel for pixel and depth for depth and write nothing outside the target, on both
// paths.
TEST(Drawers, AdditiveAndDepthSpanRowsOfEveryLengthAndPlaceMatchTheModel) {
    PixmapPtr coded = make_coded_texture(256, 256), small = make_coded_texture(8, 8);
    constexpr int kW = 28, kH = 12;
    struct Op {
        ScanKind kind;
        TriangleOp op;
    };
    const Op ops[] = {{ScanKind::kAdditive, texture_fill_additive},
                      {ScanKind::kFixedDepth, drawer(0x94)->texture}};
    for (const bool wide : {true, false}) {
        render_internal::fixed_allow_avx512(wide);
        for (const auto& [tex, op] :
             {std::pair{coded.get(), ops[0]}, std::pair{small.get(), ops[0]},
              std::pair{coded.get(), ops[1]}, std::pair{small.get(), ops[1]}}) {
            for (int x0 = 0; x0 < kW - 1; ++x0) {
                for (int len = 1; x0 + len <= kW - 1 && len <= 21; ++len) {
                    GuardedTarget a(kW, kH), b(kW, kH);
                    for (int y = 0; y < kH; ++y) {
                        for (int x = 0; x < kW; ++x) {
                            const auto i = static_cast<size_t>(a.rows[y] + x);
                            a.pixels[i] = b.pixels[i] =
                                0x11000000u | static_cast<uint32_t>(x * 9 + y * 40) * 0x010203u;
                            a.depth[i] = b.depth[i] = (x + y) % 3 == 0 ? -500 : 500;
                        }
                    }
                    Triangle t =
                        screen_triangle(static_cast<float>(x0), 1.0f, static_cast<float>(x0 + len),
                                        1.0f, static_cast<float>(x0), 1.0f + len * 0.75f, 40.0f);
                    t.v[1].z = 90.0f;
                    t.texture[0] = const_cast<Pixmap*>(tex);
                    set_uv(t, 10, 250, 200, 30, 60, 5);
                    Triangle copy = t;
                    scan_reference(op.kind, t, &b.view);
                    op.op(&copy, &a.view);
                    ASSERT_TRUE(a.guards_intact()) << "x0 " << x0 << " len " << len;
                    for (int y = 0; y < kH; ++y) {
                        for (int x = 0; x < kW; ++x) {
                            const auto i = static_cast<size_t>(a.rows[y] + x);
                            ASSERT_EQ(a.pixels[i], b.pixels[i])
                                << "x0 " << x0 << " len " << len << " at " << x << "," << y
                                << (wide ? " wide" : "") << " kind " << static_cast<int>(op.kind);
                            ASSERT_EQ(a.depth[i], b.depth[i]) << "x0 " << x0 << " len " << len;
                        }
                    }
                }
            }
        }
    }
    render_internal::fixed_allow_avx512(true);
}

// Every scan-line operation against the model of its arithmetic, pixel for pixel and
// depth for depth, on random triangles: both windings, vertices on and off whole rows and
// columns (edges sampled a row apart), flat tops and bottoms, small and large triangles
// on and across the target's edges, a few reaching millions of pixels off it; texture
// coordinates near the 256 x 256 texture's far corner (large row starts) or anywhere
// (wrapping), a texture smaller than 256 x 256; targets with and without a depth buffer
// over stored depths and pixels that differ everywhere.
TEST(Drawers, ScanLineDrawersMatchTheirModel) {
    PixmapPtr coded_tex = make_coded_texture(256, 256), small_tex = make_coded_texture(8, 8);
    uint32_t seed = 777;
    auto bits = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto rnd = [&](float lo, float hi) { return lo + (hi - lo) * bits() / 16777216.0f; };
    struct Op {
        ScanKind kind;
        TriangleOp op;
    };
    const Op ops[] = {{ScanKind::kExact, drawer(0x00)->texture},
                      {ScanKind::kExact, texture_fill_exact},
                      {ScanKind::kFloatDepth, drawer(0x82)->texture},
                      {ScanKind::kFixed, drawer(0x14)->texture},
                      {ScanKind::kFixedDepth, drawer(0x94)->texture},
                      {ScanKind::kAdditive, texture_fill_additive},
                      {ScanKind::kFill, drawer(0x14)->fill}};
    constexpr int kOps = static_cast<int>(std::size(ops));
    size_t drawn[kOps] = {};
    for (int n = 0; n < 14000; ++n) {
        const Op& op = ops[n % kOps];
        const int w = n % 5 == 0 ? 7 : 48, h = n % 5 == 0 ? 5 : 40;
        const uint32_t flags = n % 11 == 0 ? 0u : static_cast<uint32_t>(PIXMAP_DEPTH);
        Pixmap* raw_a = pixmap_create(w, h, flags);
        Pixmap* raw_b = pixmap_create(w, h, flags);
        ASSERT_TRUE(raw_a && raw_b);
        PixmapPtr a(raw_a), b(raw_b);
        for (int i = 0; i < w * h; ++i) {
            a->pixels[i] = b->pixels[i] = bits() * 0x101u;
            if (a->depth) a->depth[i] = b->depth[i] = static_cast<int32_t>(bits() % 300) - 100;
        }
        const float reach = n % 4 == 0 ? 6.0f : (n % 4 == 1 ? 30.0f : 120.0f);
        Triangle t = screen_triangle(0, 0, 0, 0, 0, 0);
        const float cx = rnd(-20, w + 20), cy = rnd(-20, h + 20);
        for (Vector3& v : t.v) {
            v = {cx + rnd(-reach, reach), cy + rnd(-reach, reach), rnd(-150, 250)};
            if (bits() % 4 == 0) v.y = std::floor(v.y);
            if (bits() % 4 == 0) v.x = std::floor(v.x);
        }
        if (n % 9 == 0) t.v[1].y = t.v[0].y;
        if (n % 13 == 0) t.v[2].z = t.v[1].z = t.v[0].z;
        if (n % 17 == 0) t.v[n % 3].x = n % 2 ? -3.0e6f : 3.0e6f;
        if (n % 2) std::swap(t.v[1], t.v[2]);  // the other winding
        const bool small = op.kind >= ScanKind::kFixed && n % 7 == 0;
        t.texture[0] = small ? small_tex.get() : coded_tex.get();
        t.flags = n % 3 == 0 ? uint32_t{TRI_FLAT} : 0u;
        t.intensity = static_cast<int32_t>(bits() % 512);
        t.colour = bits();
        const bool corner = n % 3 != 2;  // near (256, 256) or anywhere
        for (int i = 0; i < 6; ++i) t.uv[i] = corner ? rnd(230, 256) : rnd(-300, 600);
        const std::vector<uint32_t> before(b->pixels, b->pixels + w * h);
        Triangle copy = t;
        scan_reference(op.kind, t, b.get());
        // The AVX-512 rows of the additive fill and of 0x94 (where available) and the
        // SSE2 / scalar rows, in turn.
        render_internal::fixed_allow_avx512((n / kOps) % 2 == 0);
        op.op(&copy, a.get());
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(a->pixels[i], b->pixels[i]) << "triangle " << n << " pixel " << i;
            if (a->depth) {
                ASSERT_EQ(a->depth[i], b->depth[i]) << "triangle " << n << " depth " << i;
            }
            drawn[n % kOps] += a->pixels[i] != before[i];
        }
    }
    render_internal::fixed_allow_avx512(true);
    for (int k = 0; k < kOps; ++k) EXPECT_GT(drawn[k], 50000u) << k;
}

// The safe drawer's texture operation and both line kinds against their descriptions on
// random triangles inside the target and lines in and around it. Safe texture: each edge
// scan-converted on its own from its truncated end points (x and u, v stepped by delta / delta y
// from the upper end, truncated x stored for every row of the edge; a downward edge fills the right
// tables, an upward one the left), spans from left to right inclusive stepped by (right value -
// left value) / (right - left), texel (trunc u, trunc v). Scan-line drawers' line: float DDA over
// max(|dx|, |dy|) steps, last end point left out. Safe line: 8.8 DDA along the longer axis, both
// end points drawn.
TEST(Drawers, SafeDrawerAndLinesMatchTheirDescriptions) {
    PixmapPtr tex = make_coded_texture(256, 256);
    uint32_t seed = 31337;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int n = 0; n < 1500; ++n) {
        PixmapPtr a = make_target(64, 48), b = make_target(64, 48);
        Triangle t = screen_triangle(rnd(0, 63.9f), rnd(0, 47.9f), rnd(0, 63.9f), rnd(0, 47.9f),
                                     rnd(0, 63.9f), rnd(0, 47.9f));
        t.texture[0] = tex.get();
        for (int i = 0; i < 6; ++i) t.uv[i] = rnd(0, 255.9f);
        drawer(0x01)->texture(&t, a.get());
        struct Tables {
            int x[2][48];
            float u[2][48], v[2][48];
        } tables{};
        int top = 48, bottom = -1;
        for (int k = 0; k < 3; ++k) {
            int x0 = static_cast<int>(t.v[k].x), y0 = static_cast<int>(t.v[k].y);
            int x1 = static_cast<int>(t.v[(k + 1) % 3].x),
                y1 = static_cast<int>(t.v[(k + 1) % 3].y);
            float u0 = t.uv[2 * k], v0 = t.uv[2 * k + 1];
            float u1 = t.uv[2 * ((k + 1) % 3)], v1 = t.uv[2 * ((k + 1) % 3) + 1];
            top = std::min(top, y0);
            bottom = std::max(bottom, y0);
            if (y0 == y1) continue;
            const int side = y1 > y0 ? 1 : 0;
            if (side == 0) {
                std::swap(x0, x1), std::swap(y0, y1), std::swap(u0, u1), std::swap(v0, v1);
            }
            const float dy = static_cast<float>(y1 - y0);
            float x = static_cast<float>(x0), u = u0, v = v0;
            for (int y = y0; y <= y1; ++y) {
                tables.x[side][y] = static_cast<int>(x);
                tables.u[side][y] = u;
                tables.v[side][y] = v;
                x += static_cast<float>(x1 - x0) / dy;
                u += (u1 - u0) / dy;
                v += (v1 - v0) / dy;
            }
        }
        if (top != bottom) {
            for (int y = top; y <= bottom; ++y) {
                const int l = tables.x[0][y], r = tables.x[1][y];
                if (l > r) continue;
                float u = tables.u[0][y], v = tables.v[0][y];
                const float du = r > l ? (tables.u[1][y] - u) / static_cast<float>(r - l) : 0.0f;
                const float dv = r > l ? (tables.v[1][y] - v) / static_cast<float>(r - l) : 0.0f;
                for (int x = l; x <= std::min(r, 63); ++x) {
                    b->pixels[b->rows[y] + x] = coded(static_cast<int>(u), static_cast<int>(v));
                    u += du;
                    v += dv;
                }
            }
        }
        ASSERT_EQ(std::memcmp(a->pixels, b->pixels, 64 * 48 * 4), 0) << "triangle " << n;

        // Lines, with end points anywhere in or near the target.
        const int x0 = static_cast<int>(rnd(-8, 72)), y0 = static_cast<int>(rnd(-8, 56));
        const int x1 = static_cast<int>(rnd(-8, 72)), y1 = static_cast<int>(rnd(-8, 56));
        PixmapPtr la = make_target(64, 48), lb = make_target(64, 48);
        auto put = [&](Pixmap* p, int x, int y) {
            if (x >= 0 && x < 64 && y >= 0 && y < 48) p->pixels[p->rows[y] + x] = 0x00FFFFFF;
        };
        drawer(0x14)->line(la.get(), x0, y0, x1, y1, 0x00FFFFFF);
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        if (steps >= 1) {
            const float sx = static_cast<float>(x1 - x0) / steps,
                        sy = static_cast<float>(y1 - y0) / steps;
            float x = static_cast<float>(x0), y = static_cast<float>(y0);
            for (int k = 0; k < steps; ++k, x += sx, y += sy)
                put(lb.get(), static_cast<int>(x), static_cast<int>(y));
        }
        ASSERT_EQ(std::memcmp(la->pixels, lb->pixels, 64 * 48 * 4), 0)
            << "scan line " << n << ": " << x0 << "," << y0 << " " << x1 << "," << y1;
        PixmapPtr sa = make_target(64, 48), sb = make_target(64, 48);
        drawer(0x01)->line(sa.get(), x0, y0, x1, y1, 0x00FFFFFF);
        const bool x_major = std::abs(x1 - x0) >= std::abs(y1 - y0);
        int m0 = x_major ? x0 : y0, m1 = x_major ? x1 : y1, c0 = x_major ? y0 : x0,
            c1 = x_major ? y1 : x1;
        if (m1 < m0) std::swap(m0, m1), std::swap(c0, c1);
        const int slope = m1 > m0 ? ((c1 - c0) * 256) / (m1 - m0) : 0;
        for (int m = m0, c = c0 * 256; m <= m1; ++m, c += slope)
            x_major ? put(sb.get(), m, c >> 8) : put(sb.get(), c >> 8, m);
        ASSERT_EQ(std::memcmp(sa->pixels, sb->pixels, 64 * 48 * 4), 0) << "safe line " << n;
    }
}

TEST(Drawers, Lines) {
    // Scan-line drawers: float DDA, last end point left out.
    PixmapPtr a = make_target(8, 8);
    drawer(0x14)->line(a.get(), 1, 1, 5, 3, 0x00FFFFFF);
    EXPECT_EQ(covered(a.get()), (Coverage{{1, 1}, {2, 1}, {3, 2}, {4, 2}}));
    // Safe drawer: 8.8 DDA, both end points.
    PixmapPtr b = make_target(8, 8);
    drawer(0x01)->line(b.get(), 5, 3, 1, 1, 0x00FFFFFF);
    EXPECT_EQ(covered(b.get()), (Coverage{{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}}));
    // Wireframe: only the flagged edges, in the triangle's colour.
    PixmapPtr c = make_target(16, 16);
    Triangle t = screen_triangle(1, 1, 10, 1, 1, 10);
    t.flags = TRI_WIREFRAME | TRI_EDGE01;
    t.colour = 0x00ABCDEF;
    drawer(0x00)->wireframe(&t, c.get());
    EXPECT_EQ(covered(c.get()), rows({{1, 1, 9}}));
    EXPECT_EQ(px(c.get(), 4, 1), 0x00ABCDEFu);
    // Lines off the target or with huge coordinates cost nothing and stay inside.
    drawer(0x82)->line(c.get(), -2000000000, 5, 2000000000, 6, 0x00FFFFFF);
    drawer(0x01)->line(c.get(), 5, -2000000000, 6, 2000000000, 0x00FFFFFF);
    EXPECT_EQ(px(c.get(), 0, 5), 0x00FFFFFFu);
    EXPECT_EQ(px(c.get(), 15, 5), 0x00FFFFFFu);
}

// Every operation of every drawer with coordinates far outside the target, non-finite
// values and degenerate shapes: nothing is written outside the target's pixels or depths
// (its guard band keeps its sentinels), and the calls return at once.
TEST(Drawers, HostileCoordinates) {
    PixmapPtr tex = make_coded_texture(64, 64);
    const float nan = std::nanf(""), inf = INFINITY;
    const float shapes[][6] = {
        {-1e9f, -1e9f, 1e9f, 3, 4, 1e9f},
        {-5000, -5000, 5000, 200, -300, 5000},
        {0, 0, 0, 0, 0, 0},
        {nan, 1, 5, 5, 1, 9},
        {inf, -inf, 3, 4, 5, 6},
        {3e38f, 3e38f, -3e38f, 3e38f, 0, -3e38f},
        {1, 1, 1, 1023.5f, 1, 5000},
        {2, 1030, 9, 1030, 4, 1100},
    };
    for (const PolygonDrawer* const* d = polygon_drawers; *d; ++d) {
        for (const auto& s : shapes) {
            GuardedTarget guarded(40, 30);
            Pixmap* target = &guarded.view;
            Triangle t = screen_triangle(s[0], s[1], s[2], s[3], s[4], s[5]);
            t.texture[0] = tex.get();
            t.flags = TRI_EDGE01 | TRI_EDGE12 | TRI_EDGE20;
            set_uv(t, nan, -1e30f, 1e30f, inf, 3, -3);
            t.vertex_intensity[0] = -1000;
            t.vertex_intensity[1] = 100000;
            for (TriangleOp op : {(*d)->fill, (*d)->wireframe, (*d)->texture, (*d)->smooth_texture})
                if (op) op(&t, target);
            texture_fill_additive(&t, target);
            texture_fill_exact(&t, target);
            if ((*d)->line) (*d)->line(target, -2000000000, -7, 2000000000, 37, 0x00FFFFFF);
            t.texture[0] = nullptr;  // no texture: nothing drawn, nothing read
            if ((*d)->texture) (*d)->texture(&t, target);
            EXPECT_TRUE(guarded.guards_intact()) << (*d)->name << " " << s[0] << "," << s[1];
        }
    }
}

}  // namespace

// The packed additive blend equals the per-byte saturating sum for every pair of byte
// values in each of the three colour positions, and keeps the destination's byte 3.
TEST(Drawers, PackedAdditiveBlendSaturatesEachByte) {
    for (int k = 0; k < 24; k += 8) {
        for (uint32_t a = 0; a < 256; ++a) {
            for (uint32_t b = 0; b < 256; ++b) {
                const uint32_t pa = (a << k) | 0xAB000000u | (0x5Au << ((k + 8) % 24));
                const uint32_t pb = (b << k) | 0xCD000000u;
                uint32_t want = pa & 0xFF000000u;
                for (int j = 0; j < 24; j += 8) {
                    const uint32_t sum = ((pa >> j) & 255u) + ((pb >> j) & 255u);
                    want |= (sum > 255u ? 255u : sum) << j;
                }
                ASSERT_EQ(render_internal::add_rgb_saturated(pa, pb), want) << a << " " << b;
            }
        }
    }
}
