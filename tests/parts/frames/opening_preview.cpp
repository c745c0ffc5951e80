// opening_preview: a look at the opening of the show without the program. Runs the
// opening's content sources (only they are linked in), validates their files with the
// generator's rules, writes every picture as PNG, packs the files, mounts the pack and
// plays galaxy, intro, seqzoomer and i_cube on a virtual 60 Hz clock with the music plan's
// positions (125 BPM, speed 6, 64-row orders), writing chosen frames as PNG.
//
//   opening_preview OUTDIR [--every N] [--frames a,b,c] [--no-content] [--seconds S]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "content/registry.h"
#include "content/validate.h"
#include "formats/pack.h"
#include "formats/png.h"
#include "image/image.h"
#include "music/music.h"
#include "parts/parts.h"
#include "render/render.h"
#include "vfs/vfs.h"

namespace fs = std::filesystem;

namespace {

// Position of the music plan at a tick count: 8.5714 ticks per row, 64 rows per order.
void music_at(double ticks, uint32_t* order, uint32_t* row) {
    // A tick lasts 14 ms and a row 0.12 s. Tick 1000 is 14 s, or 116.67 rows; truncation gives row
    // 116, which is order 1, row 52.
    const double rows = ticks * 0.014 / 0.12;
    const auto r = static_cast<uint64_t>(rows);
    *order = static_cast<uint32_t>(r / 64);
    *row = static_cast<uint32_t>(r % 64);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR [--every N] [--frames a,b] [--no-content]\n",
                     argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    int every = 30;
    double seconds = 90.0;
    bool content = true;
    std::set<int> chosen;
    // An option that needs a value but stands last is ignored, as is an unknown one.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--every" && i + 1 < argc)
            every = std::atoi(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--no-content")
            content = false;
        else if (a == "--frames" && i + 1 < argc) {
            std::string list = argv[++i];
            size_t p = 0;
            // atoi stops at the comma and p then moves past it, so "10,25" adds frame 10, then
            // frame 25. An entry that is not a number counts as frame 0.
            while (p < list.size()) {
                chosen.insert(std::atoi(list.c_str() + p));
                p = list.find(',', p);
                if (p == std::string::npos) break;
                ++p;
            }
        }
    }
    fs::create_directories(dir / "content");
    fs::create_directories(dir / "frames");

    ContentOut out;
    const ContentSource opening[] = {{"galaxy_art", content_galaxy_art},
                                     {"icube_art", content_icube_art},
                                     {"intro_art", content_intro_art},
                                     {"intro_models", content_intro_models},
                                     {"seqzoomer_art", content_seqzoomer_art}};
    for (const ContentSource& src : opening) {
        try {
            src.make(out);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "source %s: %s\n", src.name, e.what());
            return 1;
        }
    }
    // Failures and rule issues are only counted here, so the pictures and frames still get
    // written; the count decides the exit status at the end. An exception from a source, by
    // contrast, has already ended the run.
    int problems = 0;
    for (const std::string& f : out.failures()) {
        std::fprintf(stderr, "failure: %s\n", f.c_str());
        ++problems;
    }
    for (const ContentIssue& i : content_validate(out.files(), false)) {
        std::fprintf(stderr, "issue: %s: %s\n", i.path.c_str(), i.rule.c_str());
        ++problems;
    }
    std::vector<PackEntry> entries;
    for (const auto& [name, bytes] : out.files()) {
        // The entry is added before the picture checks, so the pack gets every file even with
        // --no-content.
        entries.push_back({name, bytes});
        if (!content || !content_is_picture(name)) continue;
        const ContentPicture p = content_decode_picture(name, bytes);
        if (p.w == 0) continue;
        // Slashes become underscores so that each picture lands directly in the content directory:
        // "a/b.pcx" is written as "a_b.pcx.png".
        std::string flat = name;
        for (char& c : flat)
            if (c == '/') c = '_';
        write_png_file((dir / "content" / (flat + ".png")).string(), p.px.data(), p.w, p.h);
    }
    const std::string pack = (dir / "opening.dat").string();
    std::string why;
    if (!pack_write(pack, entries, &why)) {
        std::fprintf(stderr, "pack: %s\n", why.c_str());
        return 1;
    }
    vfs_pack_set_path(pack.c_str());
    if (!vfs_init_device(&vfs_pack_device, 0) || !vfs_set_current(&vfs_pack_device, 0)) {
        std::fprintf(stderr, "cannot mount %s\n", pack.c_str());
        return 1;
    }
    gif_set_diagnostics(0);

    Pixmap* frame = pixmap_create(320, 240, 6);
    frame->flags ^= PIXMAP_DEPTH;
    RenderContext* context = render_context_create(1, frame, 320, 240, 400);
    uint8_t* shade = shade_table_build();
    weight_tables_build();
    SyncState sync{};
    PartArgs args{&sync, frame, shade, context, nullptr};
    // The init order is not the playing order: galaxy is set up last but plays first.
    for (PartId id : {PART_INTRO, PART_SEQZOOMER, PART_ICUBE, PART_GALAXY}) {
        if (!kPartTable[id].init(args)) {
            std::fprintf(stderr, "init of %s failed\n", kPartTable[id].name);
            return 1;
        }
    }
    // State -1 galaxy, 0..2 intro, 3 seqzoomer, 4 i_cube.
    const double delta = 1000.0 / 60.0 / 14.0;
    // Kept as a double because a frame is about 1.19 ticks; rounding to whole ticks would make the
    // music position drift from the 60 Hz clock.
    double ticks = 0.0;
    int state = -1;
    int frames = static_cast<int>(seconds * 60.0);
    // Indexed by state + 1, so galaxy's state -1 uses slot 0 and i_cube's state 4 uses slot 5.
    double cost_sum[6] = {}, cost_worst[6] = {};
    int cost_frames[6] = {}, worst_frame[6] = {};
    for (int n = 0; n < frames && state <= 4; ++n) {
        uint32_t order, row;
        music_at(ticks, &order, &row);
        sync.order.store(order);
        sync.row.store(row);
        // No time has passed before the first frame, so its delta is 0.
        sync.frame_delta.store(n == 0 ? 0.0f : static_cast<float>(delta));
        int r = 1;
        // The switch may advance state, so the timing, the file name and the transition message
        // use the state that drew this frame.
        const int drawn_state = state;
        // The measured span includes a release made in the switch but not the PNG writing below.
        const auto t0 = std::chrono::steady_clock::now();
        switch (state) {
            case -1:
                // Galaxy's result is ignored; the music position ends it. Order 4 begins after 256
                // rows, at 30.72 s, so frame 1844 is the last one it draws.
                kPartTable[PART_GALAXY].frame(0);
                if (order > 3) {
                    kPartTable[PART_GALAXY].release();
                    state = 0;
                }
                break;
            case 0:
            case 1:
            case 2:
                r = kPartTable[PART_INTRO].frame(state);
                if (!r) {
                    // States 0 to 2 share one part, so it is released only after the last of them
                    // ends.
                    if (state == 2) kPartTable[PART_INTRO].release();
                    ++state;
                }
                break;
            case 3:
                if (!kPartTable[PART_SEQZOOMER].frame(0)) state = 4;
                break;
            case 4:
                // State 5 ends the loop, even if the requested seconds are not used up.
                if (!kPartTable[PART_ICUBE].frame(0)) state = 5;
                break;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        cost_sum[drawn_state + 1] += ms;
        cost_frames[drawn_state + 1] += 1;
        if (ms > cost_worst[drawn_state + 1]) {
            cost_worst[drawn_state + 1] = ms;
            worst_frame[drawn_state + 1] = n;
        }
        // Testing every > 0 first avoids a modulo by zero, so "--every 0" leaves only the frames
        // listed with --frames.
        if ((every > 0 && n % every == 0) || chosen.count(n)) {
            char name[64];
            // Frame 1830, at 30.5 s, becomes f01830_s-1_o03_r62.png.
            std::snprintf(name, sizeof name, "f%05d_s%d_o%02u_r%02u.png", n, drawn_state, order,
                          row);
            write_png_file((dir / "frames" / name).string(), frame->pixels, 320, 240);
        }
        if (state != drawn_state)
            std::printf("frame %d (%.2f s): state %d -> %d at order %u row %u\n", n, n / 60.0,
                        drawn_state, state, order, row);
        ticks += delta;
    }
    std::printf("state  frames  mean_ms  worst_ms (frame)\n");
    // States that were never reached have no frames and are skipped, which also avoids dividing by
    // zero in the mean.
    for (int i = 0; i < 6; ++i)
        if (cost_frames[i])
            std::printf("%5d  %6d  %7.3f  %8.3f (%d)\n", i - 1, cost_frames[i],
                        cost_sum[i] / cost_frames[i], cost_worst[i], worst_frame[i]);
    std::printf("%d content problem(s)\n", problems);
    return problems ? 1 : 0;
}
