// close_frames OUTDIR: renders frames of the diffuse cube, the lobj, the end part and the
// two hidden parts from the generated pack at 60 frames per second on a simulated music
// clock (125 BPM, speed 6: a row every 0.12 s; the main module's 64-row orders, the end
// module's plan of 16, 16, 64, 14 x 96 and 64 rows) and writes chosen ones as PNG files.
#include <cstdio>
#include <string>
#include <vector>

#include "formats/png.h"
#include "parts/parts.h"
#include "tests/parts/close_fixture.h"

namespace {

using namespace close_test;

constexpr float kDelta = 1000.0f / 60.0f / 14.0f;  // ticks per frame at 60 frames/s
constexpr double kRowSeconds = 0.12;

// Music position `seconds` after the start of `first_order` for the given pattern lengths.
void position(double seconds, int first_order, const std::vector<int>& rows, uint32_t* order,
              uint32_t* row) {
    long r = static_cast<long>(seconds / kRowSeconds);
    int o = first_order;
    while (o < static_cast<int>(rows.size()) && r >= rows[o]) r -= rows[o++];
    *order = static_cast<uint32_t>(o);
    *row = static_cast<uint32_t>(r);
}

void run(const char* name, int (*frame)(), SyncState& sync, Pixmap* target, int first_order,
         const std::vector<int>& rows, const std::vector<double>& shots, const std::string& dir) {
    size_t next = 0;
    for (int n = 0; next < shots.size(); ++n) {
        const double t = n / 60.0;
        uint32_t order, row;
        position(t, first_order, rows, &order, &row);
        set_sync(sync, kDelta, order, row);
        frame();
        if (t >= shots[next]) {
            char file[256];
            std::snprintf(file, sizeof file, "%s/%s_%05.1fs_o%u_r%u.png", dir.c_str(), name, t,
                          order, row);
            write_png_file(file, target->pixels, target->width, target->height);
            std::printf("%s\n", file);
            ++next;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: close_frames OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    weight_tables_build();
    if (!mount_built_pack()) {
        std::fprintf(stderr, "close_frames: cannot mount the generated pack\n");
        return 1;
    }
    Screen screen;
    SyncState sync;
    const std::vector<int> main_rows(41, 64);
    if (!diffuse_init(&sync, nullptr, screen.frame, nullptr) ||
        !lobj_init(&sync, screen.frame, screen.context) || !endpart_init(&sync, screen.frame)) {
        std::fprintf(stderr, "close_frames: an init failed\n");
        return 1;
    }
    run("diffuse", diffuse_frame, sync, screen.frame, 34, main_rows, {1.0, 4.2, 11.0, 19.5}, dir);
    run("lobj", lobj_frame, sync, screen.frame, 37, main_rows, {0.2, 3.0, 9.5, 16.0, 22.0}, dir);
    std::vector<int> end_rows = {16, 16, 64};
    for (int i = 0; i < 14; ++i) end_rows.push_back(96);
    end_rows.push_back(64);
    run("endpart", endpart_frame, sync, screen.frame, 0, end_rows,
        {5.0, 14.0, 40.0, 90.0, 150.0, 172.0, 177.5}, dir);
    // The hidden modes start on a fresh frame (opaque black): they clear only their bands.
    pixmap_fill(screen.frame, 0, 0, 320, 240, 0xFF000000u);
    if (!hidden_init(&sync, screen.frame)) return 1;
    run("hidden", hidden_frame, sync, screen.frame, 0, main_rows, {2.0, 10.0, 33.0}, dir);
    if (!ulvo_init(&sync, screen.frame, screen.context)) return 1;
    run("ulvo", ulvo_frame, sync, screen.frame, 0, main_rows, {2.0, 9.0, 25.0}, dir);
    return 0;
}
