// The generated pictures as the show draws them: the parts run on the build's pack with the
// show's clock (30 frames a second, the main module's orders and rows), and their frames
// are measured. The galaxy's flares light a disc without saturating it to white, the
// hypervoxel's blob keeps inside the frame with only a small opening at its pole, and the
// diffuse cube's lattice outshines the background it shares with the lamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "music/music.h"
#include "parts/net_internal.h"
#include "parts/parts.h"
#include "render/render.h"
#include "tests/support/pack.h"
#include "tests/support/sync.h"
#include "vfs/vfs.h"

namespace {

constexpr int kW = 320, kH = 240, kPixels = kW * kH;
constexpr double kFps = 30.0;
constexpr double kTick = 0.014;                                   // seconds per timer tick
constexpr double kRowSeconds = 0.12;                              // 125 BPM at speed 6
constexpr float kDelta = static_cast<float>(1.0 / kFps / kTick);  // ticks per frame

// Rows of each order of the main module: 128 for orders 11, 12, 21, 27 and 28, else 64.
int rows_of(int order) {
    return order == 11 || order == 12 || order == 21 || order == 27 || order == 28 ? 128 : 64;
}

// The music position at t seconds into the main module.
void position_at(double t, uint32_t& order, uint32_t& row) {
    int rows = static_cast<int>(t / kRowSeconds);
    int o = 0;
    while (rows >= rows_of(o)) rows -= rows_of(o++);
    order = static_cast<uint32_t>(o);
    row = static_cast<uint32_t>(rows);
}

double start_of(int order) {
    int rows = 0;
    for (int o = 0; o < order; ++o) rows += rows_of(o);
    return rows * kRowSeconds;
}

int channel(uint32_t v, int c) {
    return static_cast<int>((v >> (8 * c)) & 255);
}
// Rec. 601 luma, 0..255.
int luma(uint32_t v) {
    return (299 * channel(v, 0) + 587 * channel(v, 1) + 114 * channel(v, 2)) / 1000;
}
// Near white: every colour byte at 240 or more.
bool near_white(uint32_t v) {
    return channel(v, 0) >= 240 && channel(v, 1) >= 240 && channel(v, 2) >= 240;
}

class ArtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gif_set_diagnostics(0);
        ASSERT_TRUE(std::filesystem::exists(TWK_DATA_PACK)) << "the build makes " << TWK_DATA_PACK;
        pack.emplace(twk_test::MountedPack::Existing{TWK_DATA_PACK});
        ASSERT_TRUE(pack->ok()) << pack->error();
        // The frame as the program makes it: a depth buffer, flag 2 off.
        frame = pixmap_create(kW, kH, PIXMAP_DEPTH | PIXMAP_CLEAR);
        ASSERT_NE(frame, nullptr);
        frame->flags ^= PIXMAP_DEPTH;
        context = render_context_create(1, frame, kW, kH, 400);
        ASSERT_NE(context, nullptr);
        shade = shade_table_build();
        weight_tables_build();
    }
    void TearDown() override {
        render_context_free(context);
        pixmap_free(frame);
        pack.reset();
    }
    // Sets the clock for the frame at t seconds.
    void tick(double t) {
        uint32_t order = 0, row = 0;
        position_at(t, order, row);
        twk_test::set_sync(sync, kDelta, order, row);
    }

    SyncState sync{};
    std::optional<twk_test::MountedPack> pack;
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
    uint8_t* shade = nullptr;
};

TEST(ShowClock, OrdersAndRowsFollowTheModulesPatternLengths) {
    uint32_t order = 0, row = 0;
    position_at(7.70, order, row);  // order 1 starts at 64 rows = 7.68 s
    EXPECT_EQ(order, 1u);
    EXPECT_EQ(row, 0u);
    position_at(99.84 - 0.01, order, row);  // the last row of order 11 (128 rows)
    EXPECT_EQ(order, 11u);
    EXPECT_EQ(row, 127u);
    EXPECT_DOUBLE_EQ(start_of(34), 299.52);
}

// The galaxy from the first note to order 4. While it is drawn and before its fade, at
// most a sixtieth of the frame (the core) is near white on average and at most one
// thirtieth in any frame; and in order 1, when the background stands still, the flares
// light a disc (they add at least 24 to the luma of a tenth of the frame).
TEST_F(ArtTest, GalaxyFlaresLightADiscWithoutSaturatingIt) {
    ASSERT_EQ(galaxy_init(&sync, frame, shade), 1);
    Pixmap* bg = jpeg_load("data/galaxy/galaxybg.jpg");
    ASSERT_NE(bg, nullptr);
    double white_sum = 0, white_max = 0;
    int frames = 0, lit_frames = 0, lit_best = 0;
    const double end = start_of(4), fade = start_of(3) + 48 * kRowSeconds;
    for (double t = 0; t < end; t += 1.0 / kFps) {
        tick(t);
        galaxy_frame();
        if (t < 2.3 || t > fade) continue;
        int white = 0;
        for (int i = 0; i < kPixels; ++i) white += near_white(frame->pixels[i]);
        const double share = static_cast<double>(white) / kPixels;
        white_sum += share;
        white_max = std::max(white_max, share);
        ++frames;
        if (t > start_of(1) && t < start_of(2)) {  // scrolled to x = 0, no logos yet
            int lit = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    lit +=
                        luma(frame->pixels[y * kW + x]) - luma(bg->pixels[bg->rows[y] + x]) >= 24;
            lit_best = std::max(lit_best, lit);
            lit_frames += lit >= kPixels / 10;
        }
    }
    pixmap_free(bg);
    galaxy_free();
    const double mean = white_sum / frames;
    std::printf("galaxy: near-white share mean %.4f, max %.4f; best lit share %.3f\n", mean,
                white_max, static_cast<double>(lit_best) / kPixels);
    EXPECT_LE(mean, 1.0 / 60.0);
    EXPECT_LE(white_max, 1.0 / 30.0);
    EXPECT_GT(lit_frames, 0);
}

// Pixels of the frame the blob covers (its depths were written) and, of the others, those
// the blob encloses (not reachable from the frame's border through uncovered pixels): what
// shows through the opening at its pole.
struct BlobCover {
    int covered = 0, enclosed = 0;
    bool touches_border = false;
};
BlobCover blob_cover(const Pixmap* frame) {
    BlobCover c;
    std::vector<uint8_t> blob(kPixels), seen(kPixels);
    std::vector<int> todo;
    for (int i = 0; i < kPixels; ++i) {
        blob[i] = frame->depth[i] != 0x7FFFFFFF;
        c.covered += blob[i];
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (x != 0 && y != 0 && x != kW - 1 && y != kH - 1) continue;
            const int i = y * kW + x;
            if (blob[i]) {
                c.touches_border = true;
            } else if (!seen[i]) {
                seen[i] = 1;
                todo.push_back(i);
            }
        }
    while (!todo.empty()) {
        const int i = todo.back();
        todo.pop_back();
        const int x = i % kW, y = i / kW;
        const int next[4] = {x > 0 ? i - 1 : -1, x < kW - 1 ? i + 1 : -1, y > 0 ? i - kW : -1,
                             y < kH - 1 ? i + kW : -1};
        for (int n : next)
            if (n >= 0 && !blob[n] && !seen[n]) {
                seen[n] = 1;
                todo.push_back(n);
            }
    }
    for (int i = 0; i < kPixels; ++i) c.enclosed += !blob[i] && !seen[i];
    return c;
}

// The hypervoxel part from its start (order 29 row 60) to order 34. The blob keeps inside
// the frame in at least 85 frames of 100 and never covers three quarters of it, and what
// shows through its open pole never exceeds 600 pixels (a hundred-and-thirtieth of the
// frame).
TEST_F(ArtTest, HypervoxelBlobKeepsInsideTheFrameWithASmallOpening) {
    ASSERT_EQ(net_init(&sync, frame, shade, context), 1);
    ASSERT_EQ(hypervoxel_init(&sync, frame, context), 1);
    int frames = 0, inside = 0, covered_max = 0, enclosed_max = 0;
    for (double t = start_of(29) + 60 * kRowSeconds; t < start_of(34); t += 1.0 / kFps) {
        tick(t);
        hypervoxel_frame();
        const BlobCover c = blob_cover(frame);
        ++frames;
        inside += !c.touches_border;
        covered_max = std::max(covered_max, c.covered);
        enclosed_max = std::max(enclosed_max, c.enclosed);
    }
    const double inside_share = static_cast<double>(inside) / frames;
    std::printf(
        "hypervoxel: inside the frame in %.3f of %d frames, largest cover %.3f of the "
        "frame, largest opening %d pixels\n",
        inside_share, frames, static_cast<double>(covered_max) / kPixels, enclosed_max);
    EXPECT_GE(inside_share, 0.85);
    EXPECT_LT(covered_max, kPixels * 3 / 4);
    EXPECT_LE(enclosed_max, 600);
}

// The value below which the given share of the values lies.
int percentile(std::vector<int> v, double share) {
    if (v.empty()) return 0;
    const size_t k =
        std::min(v.size() - 1, static_cast<size_t>(share * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// The diffuse cube from order 34 to 37, every fifth frame. Lattice pixels are those its
// flares brighten by 24 or more (in luma) over the background. The lattice must outshine
// the background it is drawn on: the brightest tenth of its pixels at least 140 above the
// background's brightest hundredth (in the median frame), and the lattice pixels make up
// at least nine in ten of the frame's brightest hundredth.
TEST_F(ArtTest, DiffuseLatticeIsTheBrightestThingOnScreen) {
    ASSERT_EQ(diffuse_init(&sync, nullptr, frame, shade), 1);
    const Pixmap* bg = diffuse_background();
    ASSERT_NE(bg, nullptr);
    std::vector<int> bg_luma(kPixels);
    for (int i = 0; i < kPixels; ++i) bg_luma[i] = luma(bg->pixels[i]);
    const int bg_top = percentile(bg_luma, 0.99);
    std::vector<int> lattice_tops, top_shares;
    int n = 0;
    for (double t = start_of(34); t < start_of(37); t += 1.0 / kFps) {
        tick(t);
        diffuse_frame();
        if (n++ % 5) continue;
        std::vector<int> frame_luma(kPixels), lattice;
        for (int i = 0; i < kPixels; ++i) {
            frame_luma[i] = luma(frame->pixels[i]);
            if (frame_luma[i] - bg_luma[i] >= 24) lattice.push_back(frame_luma[i]);
        }
        if (lattice.size() < kPixels / 50) continue;  // the lattice hardly shows
        lattice_tops.push_back(percentile(lattice, 0.9));
        const int frame_top = percentile(frame_luma, 0.99);
        int top = 0, top_lattice = 0;
        for (int i = 0; i < kPixels; ++i)
            if (frame_luma[i] >= frame_top) {
                ++top;
                top_lattice += frame_luma[i] - bg_luma[i] >= 24;
            }
        top_shares.push_back(top ? 100 * top_lattice / top : 0);
    }
    ASSERT_FALSE(lattice_tops.empty());
    const int lattice_top = percentile(lattice_tops, 0.5), share = percentile(top_shares, 0.5);
    std::printf(
        "diffuse: background brightest hundredth at luma %d; lattice brightest tenth "
        "at %d (median of %zu frames); lattice share of the frame's brightest "
        "hundredth %d %%\n",
        bg_top, lattice_top, lattice_tops.size(), share);
    EXPECT_GE(lattice_top, bg_top + 140);
    EXPECT_GE(share, 90);
}

// A 0/255 mask as a grid of ink flags (value above 128, as the part draws it).
struct InkGrid {
    int w = 0, h = 0;
    std::vector<uint8_t> ink;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && ink[y * w + x]; }
    int count() const { return static_cast<int>(std::count(ink.begin(), ink.end(), 1)); }
};

InkGrid ink_of(const ScxImage* m) {
    InkGrid g{m->width, m->height, std::vector<uint8_t>(static_cast<size_t>(m->width) * m->height)};
    for (size_t i = 0; i < g.ink.size(); ++i) g.ink[i] = m->pixels[i] > 128;
    return g;
}

// Ink where every pixel of the centred width x width square is ink (any: where one is).
InkGrid square_filter(const InkGrid& g, int width, bool every) {
    const int r = width / 2;
    InkGrid out{g.w, g.h, std::vector<uint8_t>(g.ink.size())};
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            bool all = true, any = false;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const bool v = g.at(x + dx, y + dy);
                    all = all && v;
                    any = any || v;
                }
            out.ink[y * g.w + x] = every ? all : any;
        }
    return out;
}

// The letter shapes: the mask closed over 3 x 3 pixels, which fills the dark blocks of a
// half-lit stroke core (2 x 2 blocks, each beside lit ones) and keeps the outlines.
InkGrid shape_of(const InkGrid& g) {
    return square_filter(square_filter(g, 3, false), 3, true);
}

// The fifteen credit pictures fly to half their size through a blur that smears thin
// strokes away. Each is as large as its flight allows (at least 220 of the 300 columns a
// wide one may have, or at least 56 of the 60 rows), and at least three tenths of its
// letter shapes lie in strokes five pixels thick or more. The blur's moving centre lights
// the whole frame with whatever lies under it, so the heavy strokes are lit only in part:
// the mask's ink is at most 85 % of the shapes' area, and at least 55 % of it, so that
// the letters keep most of their light.
TEST_F(ArtTest, CreditLetteringIsLargeAndHeavyWithHalfLitCores) {
    int credits = 0;
    VfsPackEntry e;
    for (int i = 0; vfs_pack_entry(i, &e); ++i) {
        const std::string name = e.name;
        if (name.rfind("radblur/", 0) != 0 || name == "radblur/text.scx" || name.size() < 4 ||
            name.compare(name.size() - 4, 4, ".scx") != 0)
            continue;
        ScxImage* m = scx_load(("data/" + name).c_str());
        ASSERT_NE(m, nullptr) << name;
        const InkGrid ink = ink_of(m), shape = shape_of(ink);
        const int shape_area = shape.count();
        ASSERT_GT(shape_area, 0) << name;
        const double heavy =
            static_cast<double>(square_filter(shape, 5, true).count()) / shape_area;
        const double lit = static_cast<double>(ink.count()) / shape_area;
        std::printf("credit %-22s %3d x %2d, shapes in 5-pixel strokes %.2f, lit %.2f\n",
                    name.c_str(), m->width, m->height, heavy, lit);
        EXPECT_TRUE(m->width >= 220 || m->height >= 56) << name;
        EXPECT_GE(heavy, 0.3) << name;
        EXPECT_LE(lit, 0.85) << name;
        EXPECT_GE(lit, 0.55) << name;
        scx_free(m);
        ++credits;
    }
    EXPECT_EQ(credits, 15);
}

// The intro's wire object as the logo phase draws it: turned by theta = -T pi / 224 about
// its y axis, moved to camera (160, 0, -200) and projected with the eye 400 in front of
// the screen, for the 460 ticks its lines are lit. A piece of it (vertices joined by
// faces) that lies wholly on screen reads as a whole torus; one does in at least nine of
// ten moments.
TEST_F(ArtTest, IntroWireObjectShowsAWholeTorusMostOfTheTime) {
    MeshObject* object = mesh_object_create();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(lwo_load("data/intro/torus.lwo", "data/intro/", object), nullptr);
    const Mesh* mesh = object->mesh;
    ASSERT_NE(mesh, nullptr);
    // Pieces: union of the vertices of every face.
    std::vector<int> piece(static_cast<size_t>(mesh->vertex_count));
    for (int i = 0; i < mesh->vertex_count; ++i) piece[i] = i;
    auto root = [&](int i) {
        while (piece[i] != i) i = piece[i] = piece[piece[i]];
        return i;
    };
    for (int f = 0; f < mesh->face_count; ++f) {
        const Face& face = mesh->faces[f];
        piece[root(face.i1)] = root(face.i0);
        piece[root(face.i2)] = root(face.i0);
    }
    int moments = 0, whole = 0;
    for (int tick = 0; tick <= 460; tick += 2) {
        const float theta = -static_cast<float>(tick) * 3.14159265f / 224.0f;
        const float c = std::cos(theta), s = std::sin(theta);
        std::vector<uint8_t> outside(static_cast<size_t>(mesh->vertex_count), 0);
        for (int i = 0; i < mesh->vertex_count; ++i) {
            const Vector3& v = mesh->vertices[i];
            const float x = v.x * c + v.z * s + 160.0f, z = -v.x * s + v.z * c - 200.0f;
            const float depth = 400.0f + z;
            const float sx = 400.0f * x / depth + 160.0f, sy = 120.0f - 400.0f * v.y / depth;
            if (!(depth > 0.0f && sx >= 0.0f && sx < kW && sy >= 0.0f && sy < kH))
                outside[static_cast<size_t>(root(i))] = 1;
        }
        bool any = false;
        for (int i = 0; i < mesh->vertex_count; ++i) any = any || (root(i) == i && !outside[i]);
        whole += any;
        ++moments;
    }
    mesh_object_free(object);
    const double share = static_cast<double>(whole) / moments;
    std::printf("intro: a whole piece of the wire object on screen in %.2f of the moments\n",
                share);
    EXPECT_GE(share, 0.9);
}

}  // namespace
