// middle_render: renders the credits, the tessel mirrors and the tunnel flight one after
// another as the show plays them (inits in the show's order, 60 frames per second on the
// music plan's clock), with the generator's content, and writes every Nth frame as a PNG
// so the parts can be looked at. Usage: middle_render OUTDIR [EVERY_N_FRAMES]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/png.h"
#include "parts/parts.h"
#include "platform/platform.h"
#include "tests/parts/middle_fixture.h"

using namespace middle_test;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: middle_render OUTDIR [EVERY_N_FRAMES]\n");
        return 2;
    }
    const std::string out = argv[1];
    const int every = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    std::filesystem::create_directories(out);
    MountedPack pack(middle_content());
    if (!pack.ok()) {
        std::fprintf(stderr, "pack: %s\n", pack.error().c_str());
        return 1;
    }
    platform_set_time_override(1, PLATFORM_FIXED_EPOCH);
    weight_tables_build();
    uint8_t* shade = shade_table_build();
    static SyncState sync{};
    Pixmap* frame = make_frame();
    set_sync(sync, 0.0f, 10, 0);
    if (!mirrors_init(frame, &sync, shade) || !blurp_init(&sync, frame, shade) ||
        !tunnel_init(&sync, frame)) {
        std::fprintf(stderr, "init failed\n");
        return 1;
    }
    const float delta = (1.0f / 60.0f) / 0.014f;  // ticks per frame at 60 fps
    struct Span {
        const char* name;
        uint32_t first_order, end_order;
        int (*frame)();
    };
    const Span spans[3] = {{"blurp", 11, 13, blurp_frame},
                           {"mirrors", 13, 17, mirrors_frame},
                           {"tunnel", 17, 22, tunnel_frame}};
    int written = 0;
    for (const Span& s : spans) {
        MusicClock clock{0.0, s.first_order};
        for (int n = 0;; ++n) {
            uint32_t order, row;
            clock.position(&order, &row);
            if (order >= s.end_order) break;
            set_sync(sync, delta, order, row);
            s.frame();
            if (n % every == 0) {
                char name[96];
                std::snprintf(name, sizeof name, "%s/%s_%04d_o%u_r%03u.png", out.c_str(), s.name, n,
                              order, row);
                if (write_png_file(name, frame->pixels, frame->width, frame->height).empty())
                    ++written;
            }
            clock.ticks += delta;
        }
    }
    std::printf("%d frames written to %s\n", written, out.c_str());
    return 0;
}
