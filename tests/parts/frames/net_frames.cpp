// net_frames: plays the net sequence (magnet, quben, 3d_net, hypervoxel) headless from a
// pack on the planned music timeline — 125 BPM at speed 6 (0.12 s a row), 128-row patterns
// at orders 11, 12, 21, 27 and 28, 64 rows elsewhere, starting at order 22 — with whole
// 14 ms ticks from a virtual clock at a fixed frame rate, prints each change of part and
// writes chosen frames as PNG files. A looking tool, not a test.
//
//   net_frames PACK OUTDIR [--fps N] [--at SECONDS]... [--every SECONDS]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/png.h"
#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "render/render.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

namespace {

constexpr double kRowSeconds = 0.12;
constexpr double kTickSeconds = 0.014;

int rows_of(int order) {
    return (order == 11 || order == 12 || order == 21 || order == 27 || order == 28) ? 128 : 64;
}

// Order and row at show time t (seconds from order 0).
void position(double t, uint32_t* order, uint32_t* row) {
    int o = 0;
    double start = 0.0;
    while (o < 40 && start + rows_of(o) * kRowSeconds <= t) {
        start += rows_of(o) * kRowSeconds;
        ++o;
    }
    *order = static_cast<uint32_t>(o);
    *row = static_cast<uint32_t>((t - start) / kRowSeconds);
}

double order_start(int order) {
    double t = 0.0;
    for (int o = 0; o < order; ++o) t += rows_of(o) * kRowSeconds;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: net_frames PACK OUTDIR [--fps N] [--at S]... [--every S]\n");
        return 2;
    }
    const std::string outdir = argv[2];
    double fps = 60.0, every = 0.0;
    std::vector<double> at;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--fps"))
            fps = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--at"))
            at.push_back(std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--every"))
            every = std::atof(argv[i + 1]);
    }
    const twk_test::MountedPack pack(twk_test::MountedPack::Existing{argv[1]});
    if (!pack.ok()) {
        std::fprintf(stderr, "%s\n", pack.error().c_str());
        return 1;
    }
    SyncState& sync = *sync_get();
    Pixmap* frame = pixmap_create(320, 240, PIXMAP_DEPTH | PIXMAP_CLEAR);
    frame->flags ^= PIXMAP_DEPTH;
    RenderContext* context = render_context_create(1, frame, 320, 240, 400);
    uint8_t* shade = shade_table_build();
    weight_tables_build();
    // The show's init order for these four parts.
    if (!net_init(&sync, frame, shade, context)) return std::puts("Unable to init 3d_net!"), 1;
    if (!magnet_init(&sync, frame, shade, context))
        return std::puts("Unable to load magnet files"), 1;
    if (!quben_init(&sync, frame, context)) return std::puts("Unable to init quben!"), 1;
    if (!hypervoxel_init(&sync, frame, context))
        return std::puts("Unable to init hypervoxel part!"), 1;
    // The tunnel before the magnet fades to white.
    pixmap_fill(frame, 0, 0, 320, 240, 0xFFFFFFFFu);

    const char* names[4] = {"magnet", "quben", "net", "hypervoxel"};
    int (*frames[4])() = {magnet_frame, quben_frame, net_frame, hypervoxel_frame};
    int state = 0;
    const double t0 = order_start(22);
    double t = t0, next_every = t0;
    int64_t last_ticks = static_cast<int64_t>(t0 / kTickSeconds);
    size_t next_at = 0;
    std::printf("state 8 (%s) at %.2f s\n", names[0], t);
    int64_t frame_count = 0;
    while (state < 4) {
        uint32_t order, row;
        position(t, &order, &row);
        const int64_t ticks = static_cast<int64_t>(t / kTickSeconds);
        sync.frame_delta.store(static_cast<float>(ticks - last_ticks));
        last_ticks = ticks;
        sync.order.store(order);
        sync.row.store(row);
        const int more = frames[state]();
        ++frame_count;
        bool save = false;
        while (next_at < at.size() && at[next_at] <= t) save = true, ++next_at;
        if (every > 0.0 && t >= next_every) save = true, next_every += every;
        if (save) {
            char name[96];
            std::snprintf(name, sizeof name, "%s/net_%07.2f_%s.png", outdir.c_str(), t,
                          names[state]);
            if (!write_png_file(name, frame->pixels, frame->width, frame->height).empty())
                std::fprintf(stderr, "cannot write %s\n", name);
        }
        if (!more) {
            ++state;
            std::printf("state %d (%s) at %.2f s (order %u row %u)\n", state + 8,
                        state < 4 ? names[state] : "diffuse cube", t, order, row);
        }
        t += 1.0 / fps;
    }
    std::printf("%lld frames\n", static_cast<long long>(frame_count));
    return 0;
}
