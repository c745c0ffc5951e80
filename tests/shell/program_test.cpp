// The real program end to end: exit statuses and messages of the command line, the pack
// lookup failures, the missing display, and, with the generated data.dat, capture
// determinism, frame hashes that match the captured pictures, the trace of a whole show
// (with the benchmark table), the hidden mode and a video capture. What needs data.dat
// skips when it was not generated.
#include "tests/shell/program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <iterator>

#include "formats/pack.h"
#include "shell/show.h"
#include "tests/shell/frame_check.h"

// True in a build with AddressSanitizer (gcc defines __SANITIZE_ADDRESS__, clang answers
// __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define TWK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TWK_TEST_SANITIZED 1
#endif
#endif
#ifndef TWK_TEST_SANITIZED
#define TWK_TEST_SANITIZED 0
#endif

namespace {

using namespace shell_test;

class ShellProgram : public ProgramTest {
  protected:
    // A pack that mounts but holds none of the show's files.
    std::string tiny_pack() {
        const std::string path = dir + "/tiny.dat";
        std::string error;
        EXPECT_TRUE(pack_write(path, {PackEntry{"note.txt", {'x'}}}, &error)) << error;
        return path;
    }
};

TEST_F(ShellProgram, HelpVersionAndBadCommandLines) {
    Result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: tarnwick", 0), 0u);
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tarnwick 1.0.0\n");

    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},          {"--fps", "0", "--benchmark"},
        {"--seconds", "inf"}, {"--window", "--fullscreen"},
        {"--capture"},        {"stray"}};
    for (const auto& args : bad) {
        r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(ShellProgram, MissingOrBrokenPackGivesTheMountErrorAndThePaths) {
    Result r = run({"--benchmark", "--data", dir + "/none.dat"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("1,pfs_device\nUnable to init virtual filesystem\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("looked for " + dir + "/none.dat\n"), std::string::npos) << r.err;

    {
        std::ofstream broken(dir + "/broken.dat", std::ios::binary);
        broken << "this is no pack";
    }
    r = run({"--benchmark", "--data", dir + "/broken.dat"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("Unable to init virtual filesystem\n"), std::string::npos);
    EXPECT_NE(r.err.find(dir + "/broken.dat is not a readable pack file"), std::string::npos);
}

TEST_F(ShellProgram, WithoutADisplayTheDialogCannotRun) {
    Launch r;
    r.args = {"--data", tiny_pack()};
    r.cwd = dir;
    r.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    r.set_env = {"SDL_VIDEODRIVER=dummy"};
    r.timeout_s = 30;
    const Result res = run_program(r);
    EXPECT_EQ(res.status, 3);
    EXPECT_NE(res.err.find("no display"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("--capture"), std::string::npos);
    EXPECT_NE(res.err.find("--benchmark"), std::string::npos);
}

TEST_F(ShellProgram, PackWithoutTheModuleFailsWithTheMusicError) {
    const Result r = run({"--benchmark", "--data", tiny_pack()});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("IO fetch!"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------------
// With the generated pack.
// ---------------------------------------------------------------------------------

// The pixels of a PNG frame as the capture hashes them (byte 3 = 255).
std::vector<uint32_t> png_pixels(const std::string& path, int32_t* w, int32_t* h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *w = static_cast<int32_t>(image.width);
    *h = static_cast<int32_t>(image.height);
    return pixels;
}

TEST_F(ShellProgram, CapturesAreByteIdenticalAndHashesMatchTheFrames) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const std::vector<std::string> common = {"--data", data_path(), "--seconds",
                                             "1.5",    "--fps",     "10"};
    auto args_a = common, args_b = common;
    args_a.insert(args_a.end(), {"--capture", dir + "/a", "--hashes", dir + "/hashes.txt"});
    args_b.insert(args_b.end(), {"--capture", dir + "/b", "--stats", dir + "/stats.txt"});
    const Result a = run(args_a);
    ASSERT_EQ(a.status, 1) << a.err;
    const Result b = run(args_b);
    ASSERT_EQ(b.status, 1) << b.err;

    const std::vector<std::string> hashes = lines(read_file(dir + "/hashes.txt"));
    ASSERT_EQ(hashes.size(), 15u);  // 1.5 s at 10 frames per second
    const std::vector<std::string> stats = lines(read_file(dir + "/stats.txt"));
    ASSERT_EQ(stats.size(), 15u);
    std::vector<uint32_t> previous;
    for (int i = 0; i < 15; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06d.png", i);
        const std::string fa = read_file(dir + "/a" + name);
        ASSERT_FALSE(fa.empty()) << name;
        EXPECT_EQ(fa, read_file(dir + "/b" + name)) << name;
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> pixels = png_pixels(dir + "/a" + name, &w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        char line[64];
        std::snprintf(
            line, sizeof line, "%d %016llx", i,
            static_cast<unsigned long long>(shell_hash_pixels(pixels.data(), pixels.size())));
        EXPECT_EQ(hashes[static_cast<size_t>(i)], line);

        // The stats line: frame, order, row (the show's first orders), mean luma and the
        // pixels changed since the previous frame, both worked out here from the PNG, and
        // the state that drew the frame.
        unsigned long frame = 0, order = 0, row = 0, changed = 0;
        double luma = -1.0;
        char state[16] = {};
        ASSERT_EQ(std::sscanf(stats[static_cast<size_t>(i)].c_str(), "%lu %lu %lu %lf %lu %15s",
                              &frame, &order, &row, &luma, &changed, state),
                  6)
            << stats[static_cast<size_t>(i)];
        EXPECT_EQ(frame, static_cast<unsigned long>(i));
        EXPECT_STREQ(state, "-1");  // the galaxy draws the first seconds
        EXPECT_EQ(order, 0u);
        EXPECT_LT(row, 64u);
        double sum = 0.0;
        unsigned long differ = 0;
        for (size_t k = 0; k < pixels.size(); ++k) {
            const uint32_t p = pixels[k];
            sum += 0.299 * (p & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * ((p >> 16) & 0xFF);
            if (!previous.empty() && ((p ^ previous[k]) & 0xFFFFFFu) != 0) ++differ;
        }
        EXPECT_NEAR(luma, sum / static_cast<double>(pixels.size()), 0.001) << "frame " << i;
        EXPECT_EQ(changed, previous.empty() ? pixels.size() : differ) << "frame " << i;
        previous = pixels;
    }
    EXPECT_FALSE(file_exists(dir + "/a/frame_000015.png"));
    const std::string wav = read_file(dir + "/a/audio.wav");
    EXPECT_EQ(wav, read_file(dir + "/b/audio.wav"));
    ASSERT_EQ(wav.size(), 44u + 66150u * 4u);  // 1.5 s of 44.1 kHz stereo 16-bit
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
    bool sound = false;
    for (size_t i = 44; i < wav.size() && !sound; ++i) sound = wav[i] != 0;
    EXPECT_TRUE(sound) << "the module's audio is silent";
}

// ---------------------------------------------------------------------------------
// The whole show, frame by frame.
// ---------------------------------------------------------------------------------

// Where each state begins, as the trace records it (the turn in which the state changes),
// worked out from the state table and the parts' end rules on the module's timeline (125
// BPM, speed 6: 0.12 s a row; orders of 64 rows but 11, 12, 21, 27 and 28 of 128). A part
// that ends on the music begins its successor at row 0 of that order; one that ends on its
// own clock ends in the first frame that sees the clock run out, one or two frames after
// it does, so the row can differ between frame rates.
struct StateStart {
    const char* state;
    uint32_t order;
    uint32_t row_30;  // at 30 frames per second
    uint32_t row_60;  // at 60
    const char* rule;
};
const StateStart kStateStarts[] = {
    {"-1", 0, 0, 0, "the show opens with the galaxy"},
    {"0", 4, 0, 0, "the galaxy is left in the first turn with order above 3"},
    {"1", 6, 0, 0, "intro phase 0: its 320 frames end before order 6, then it waits for order 6"},
    {"2", 6, 60, 59,
     "intro phase 1: 512 ticks of the previous frame's delta = 59.7 rows after order 6 row 0"},
    {"3", 8, 4, 3,
     "intro phase 2: logo done before order 8; the blur pulse started at order 8 row 0 lasts "
     "32 ticks = 3.7 rows"},
    {"4", 8, 62, 62, "seqzoomer: 500 ticks = 58.3 rows after it began"},
    {"5", 11, 0, 0, "i_cube: order above 10"},
    {"6", 13, 0, 0, "blurp: order 13"},
    {"7", 17, 0, 0, "mirrors: order 17"},
    {"8", 22, 0, 0, "tunnel: order above 21"},
    {"9", 25, 11, 11,
     "magnet: the field grows from order 24 row 0 (fifth jump), ends 400 ticks later and the "
     "cube leaves 245 ticks after that: 75.3 rows"},
    {"10", 28, 0, 0, "quben: order 28"},
    {"11", 29, 60, 59, "3d_net: 513 ticks = 59.9 rows after order 29 row 0"},
    {"12", 34, 0, 0, "hypervoxel: order 34"},
    {"13", 37, 0, 0, "diffuse cube: order 37"},
    {"14", 40, 0, 0, "lobj: order 40"},
    {"endpart", 40, 0, 0, "the end part begins in the same turn, before its module plays"},
    {"end", 17, 61, 61, "end part: order above 16 and row above 60 of the end module"},
};

// Single-frame flashes the show means to show.
const std::vector<ShowWindow> kPlannedFlashes = {
    {"5", 11, 0, 11, 15,
     "blurp, the first credit's flight: the caption starts large and at full brightness, and "
     "where the moving blur centre lands on one of its strokes the whole fan of rays lights up "
     "for a frame"},
    {"9", 25, 11, 25, 34,
     "quben, the cube rising into place: a corner flare's bright glow passes through the upper "
     "left of the picture that the weighted blur, centred on the mirrored corner, smears out over "
     "the screen"},
};

// Still pictures of a second or more that the parts call for.
const std::vector<ShowWindow> kPlannedStills = {
    {"-1", 3, 49, 4, 0, "galaxy: black after its fade in order 3"},
    {"0", 4, 0, 6, 0,
     "intro phase 0: black until the light map lights the first pixels, then its finished "
     "picture held until order 6"},
    {"7", 21, 101, 22, 0, "tunnel: white after its fade in order 21"},
    {"13", 39, 0, 40, 0, "lobj: black after its fade in order 39"},
    {"14", 40, 0, 40, 0, "the turn that ends the main sequence draws nothing"},
    {"endpart", 0, 0, 2, 0, "end part: black through the end module's silent orders 0 and 1"},
    {"endpart", 17, 33, 17, 63, "end part: black after its fade in order 17"},
};

// Plays the whole show on the virtual clock with --stats and --trace and checks it as a
// viewer would see it: every state change at its place, no single-frame flash and no
// still stretch of a second or more that the show does not plan, and the last frames of
// the parts that end on the music (and the end part's first) where they belong.
void check_whole_show(const std::string& dir, int fps, const Result& r) {
    ASSERT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> trace = lines(read_file(dir + "/t.txt"));
    ASSERT_EQ(trace.size(), std::size(kStateStarts));
    for (size_t i = 0; i < trace.size(); ++i) {
        const StateStart& want = kStateStarts[i];
        // tick=T order=O row=R state=S, and nothing else on the line.
        long tick = 0;
        unsigned long order = 0, row = 0;
        char label[16] = {};
        ASSERT_EQ(std::sscanf(trace[i].c_str(), "tick=%ld order=%lu row=%lu state=%15s", &tick,
                              &order, &row, label),
                  4)
            << trace[i];
        char again[96];
        std::snprintf(again, sizeof again, "tick=%ld order=%lu row=%lu state=%s", tick, order, row,
                      label);
        ASSERT_EQ(trace[i], again);
        EXPECT_STREQ(label, want.state) << trace[i];
        EXPECT_EQ(order, want.order) << trace[i] << ": " << want.rule;
        EXPECT_EQ(row, fps == 30 ? want.row_30 : want.row_60) << trace[i] << ": " << want.rule;
    }
    EXPECT_EQ(trace.front(), "tick=0 order=0 row=0 state=-1");

    std::vector<FrameStat> stats;
    std::string bad;
    ASSERT_TRUE(parse_stats(lines(read_file(dir + "/s.txt")), &stats, &bad)) << bad;
    ASSERT_GT(stats.size(), 500u * static_cast<size_t>(fps));  // about 526 s of show
    EXPECT_EQ(stats.back().state, "endpart");

    for (size_t i : find_flashes(stats)) {
        const ShowWindow* plan = find_window(kPlannedFlashes, stats[i]);
        if (plan != nullptr) {
            std::printf("planned flash: %s: %s\n", describe(stats[i], fps).c_str(), plan->reason);
        } else {
            ADD_FAILURE() << "single-frame flash: " << describe(stats[i], fps) << " between "
                          << stats[i - 1].luma << " and " << stats[i + 1].luma;
        }
    }
    for (const StillStretch& still : find_stills(stats, fps, 1.0)) {
        const double seconds = static_cast<double>(still.last - still.first + 1) / fps;
        std::printf("still %.2f s: %s to %s\n", seconds, describe(stats[still.first], fps).c_str(),
                    describe(stats[still.last], fps).c_str());
        for (size_t i = still.first; i <= still.last; ++i) {
            if (find_window(kPlannedStills, stats[i]) == nullptr) {
                ADD_FAILURE() << "still stretch of " << seconds
                              << " s that no part calls for, from "
                              << describe(stats[still.first], fps) << "; "
                              << describe(stats[i], fps) << " is not planned";
                break;
            }
        }
    }

    // The last frame of each part that ends on the music is drawn in the turn that already
    // sees the next order at row 0: it still belongs to the part's ending. So does the end
    // part's first frame to the end module's black start.
    auto frame_where = [&](const char* state, uint32_t order, uint32_t row) -> const FrameStat* {
        const FrameStat* last = nullptr;
        for (const FrameStat& f : stats)
            if (f.state == state && f.order == order && f.row == row) last = &f;
        return last;
    };
    const FrameStat* galaxy_last = frame_where("-1", 4, 0);
    ASSERT_NE(galaxy_last, nullptr);
    EXPECT_LT(galaxy_last->luma, 0.5)
        << "the galaxy's fade is black: " << describe(*galaxy_last, fps);
    const FrameStat* blurp_last = frame_where("5", 13, 0);
    ASSERT_NE(blurp_last, nullptr);
    const FrameStat& mirrors_first = stats[static_cast<size_t>(blurp_last->frame) + 1];
    EXPECT_LT(std::fabs(blurp_last->luma - mirrors_first.luma), 3.0)
        << "the blurp ends on the mirrors' first frame: " << describe(*blurp_last, fps) << ", "
        << describe(mirrors_first, fps);
    const FrameStat* tunnel_last = frame_where("7", 22, 0);
    ASSERT_NE(tunnel_last, nullptr);
    EXPECT_GT(tunnel_last->luma, 254.5)
        << "the tunnel's fade is white: " << describe(*tunnel_last, fps);
    const FrameStat* end_first = nullptr;
    for (const FrameStat& f : stats)
        if (!end_first && f.state == "endpart") end_first = &f;
    ASSERT_NE(end_first, nullptr);
    EXPECT_LT(end_first->luma, 0.5) << "the end part opens in black: " << describe(*end_first, fps);
}

TEST_F(ShellProgram, WholeShowFrameByFrameAt30FramesPerSecond) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const Result r = run({"--data", data_path(), "--stats", dir + "/s.txt", "--trace",
                          dir + "/t.txt", "--fps", "30"},
                         1800);
    check_whole_show(dir, 30, r);
}

// Twice the frames: run in the optimised builds only, the sanitizer build plays the show
// once (at 30 frames per second) to keep its time in reason.
#if !TWK_TEST_SANITIZED
TEST_F(ShellProgram, WholeShowFrameByFrameAt60FramesPerSecond) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const Result r = run({"--data", data_path(), "--stats", dir + "/s.txt", "--trace",
                          dir + "/t.txt", "--fps", "60"},
                         1800);
    check_whole_show(dir, 60, r);
}
#endif

// The frame check itself on made-up recordings: what counts as a flash and as a still
// stretch, and the windows that plan them.
TEST(FrameCheck, FlashesStillStretchesAndPlannedWindows) {
    auto series = [](const std::vector<double>& luma, const std::vector<uint64_t>& changed) {
        std::vector<FrameStat> s;
        for (size_t i = 0; i < luma.size(); ++i)
            s.push_back({i, 3, static_cast<uint32_t>(i), luma[i], changed[i], "-1"});
        return s;
    };
    const std::vector<uint64_t> moving(9, 100);
    // One frame 40 brighter than both neighbours: a flash; the same rise held for two
    // frames, a step or a steady ramp are not.
    EXPECT_EQ(find_flashes(series({10, 10, 10, 50, 10, 10, 10, 10, 10}, moving)),
              std::vector<size_t>{3});
    EXPECT_EQ(find_flashes(series({60, 60, 60, 20, 60, 60, 60, 60, 60}, moving)),
              std::vector<size_t>{3});
    EXPECT_TRUE(find_flashes(series({10, 10, 10, 50, 50, 10, 10, 10, 10}, moving)).empty());
    EXPECT_TRUE(find_flashes(series({10, 10, 10, 50, 50, 50, 50, 50, 50}, moving)).empty());
    EXPECT_TRUE(find_flashes(series({0, 13, 26, 39, 52, 65, 78, 91, 104}, moving)).empty());
    // A jump of only 12 is no flash; neighbours 5 apart still frame a jump of 13 (the
    // allowance is at least 4), but not neighbours 9 apart around a jump of 30.
    EXPECT_TRUE(find_flashes(series({10, 10, 10, 22, 10, 10, 10, 10, 10}, moving)).empty());
    EXPECT_EQ(find_flashes(series({10, 10, 10, 26, 13, 13, 13, 13, 13}, moving)),
              std::vector<size_t>{3});
    EXPECT_TRUE(find_flashes(series({10, 10, 10, 49, 19, 19, 19, 19, 19}, moving)).empty());
    EXPECT_EQ(find_flashes(series({10, 10, 10, 49, 16, 16, 16, 16, 16}, moving)),
              std::vector<size_t>{3});

    // At 4 frames per second: frames 1..5 show one picture (1.25 s), frames 6..8 do too
    // but for 0.75 s only.
    const std::vector<FrameStat> s =
        series({0, 0, 0, 0, 0, 0, 0, 0, 0}, {76800, 5, 0, 0, 0, 0, 7, 0, 0});
    const std::vector<StillStretch> stills = find_stills(s, 4.0, 1.0);
    ASSERT_EQ(stills.size(), 1u);
    EXPECT_EQ(stills[0].first, 1u);
    EXPECT_EQ(stills[0].last, 5u);

    // Windows are inclusive at both ends and belong to one state.
    const std::vector<ShowWindow> plan = {{"-1", 3, 2, 3, 4, "test"}};
    EXPECT_EQ(find_window(plan, s[1]), nullptr);
    EXPECT_NE(find_window(plan, s[2]), nullptr);
    EXPECT_NE(find_window(plan, s[4]), nullptr);
    EXPECT_EQ(find_window(plan, s[5]), nullptr);
    FrameStat other = s[3];
    other.state = "0";
    EXPECT_EQ(find_window(plan, other), nullptr);
    other.state = "-1";
    other.order = 4;
    other.row = 0;
    EXPECT_EQ(find_window(plan, other), nullptr);

    std::vector<FrameStat> parsed;
    std::string bad;
    EXPECT_TRUE(parse_stats({"0 0 0 12.500 76800 -1", "1 40 0 0.000 3 endpart"}, &parsed, &bad));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1].order, 40u);
    EXPECT_EQ(parsed[1].state, "endpart");
    EXPECT_FALSE(parse_stats({"0 0 0 12.500 76800"}, &parsed, &bad));
    EXPECT_FALSE(parse_stats({"1 0 0 12.500 76800 -1"}, &parsed, &bad));  // not frame 0
    EXPECT_FALSE(parse_stats({"0 0 0 12.500 76800 -1 extra"}, &parsed, &bad));
    EXPECT_EQ(bad, "0 0 0 12.500 76800 -1 extra");
}

// The benchmark plays the whole show too (at 4 frames per second: cheap) and prints the
// cost of every state that ran.
TEST_F(ShellProgram, BenchmarkOfTheWholeShow) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const Result r =
        run({"--data", data_path(), "--benchmark", "--fps", "4", "--trace", dir + "/t.txt"}, 600);
    ASSERT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> trace = lines(read_file(dir + "/t.txt"));
    ASSERT_EQ(trace.size(), std::size(kStateStarts));
    EXPECT_NE(trace.back().find("state=end"), std::string::npos);
    EXPECT_NE(r.out.find("\nstate "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n-1 "), std::string::npos);
    EXPECT_NE(r.out.find("\ntotal "), std::string::npos);
    EXPECT_NE(r.out.find("frames per second rendered in"), std::string::npos);
    EXPECT_NE(r.out.find("\nend "), std::string::npos);
}

TEST_F(ShellProgram, HiddenModeNeedsATimeLimitAndRecords) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    {
        std::ofstream readme(dir + "/readme.txt", std::ios::binary);
        readme << "cascade\r\n";
    }
    Result r = run({"--data", data_path(), "--hashes", dir + "/h.txt"});
    EXPECT_EQ(r.status, 2) << r.err;
    r = run({"--data", data_path(), "--hashes", dir + "/h.txt", "--seconds", "1", "--fps", "20",
             "--seed", "5", "--trace", dir + "/t.txt"});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(lines(read_file(dir + "/h.txt")).size(), 20u);
    const std::vector<std::string> trace = lines(read_file(dir + "/t.txt"));
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], "tick=0 order=0 row=0 state=hidden");
    EXPECT_NE(trace[1].find("state=end"), std::string::npos);
}

// The hidden part seeds its stars from the time source the shell installs, the --seed
// time here. Seeds 5 and 17 pick the same module (the start-up seeds the generator with
// the time too and takes ((s * 214013 + 2531011) >> 16) & 7 as the module's number), so
// only the stars can tell the two runs apart; one seed played twice gives the same frames.
TEST_F(ShellProgram, HiddenModeSeedsItsStarsFromTheGivenTime) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    {
        std::ofstream readme(dir + "/readme.txt", std::ios::binary);
        readme << "cascade\r\n";
    }
    auto module_of = [](uint32_t seed) { return ((seed * 214013u + 2531011u) >> 16) & 7; };
    ASSERT_EQ(module_of(5), module_of(17));
    auto hashes = [&](const char* seed) {
        const Result r = run({"--data", data_path(), "--hashes", dir + "/h.txt", "--seconds", "0.5",
                              "--fps", "20", "--seed", seed});
        EXPECT_EQ(r.status, 1) << r.err;
        return read_file(dir + "/h.txt");
    };
    const std::string five = hashes("5");
    ASSERT_FALSE(five.empty());
    EXPECT_EQ(hashes("5"), five);
    EXPECT_NE(hashes("17"), five);
}

TEST_F(ShellProgram, OverlayWordPutsTheSpriteOverEveryFrame) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const std::vector<std::string> args = {"--data",    data_path(), "--hashes", dir + "/h.txt",
                                           "--seconds", "0.5",       "--fps",    "10"};
    ASSERT_EQ(run(args).status, 1);
    const std::vector<std::string> plain = lines(read_file(dir + "/h.txt"));
    {
        std::ofstream readme(dir + "/readme.txt", std::ios::binary);
        readme << "marsupial\n";
    }
    const Result r = run(args);
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("does not fit"), std::string::npos) << r.err;
    const std::vector<std::string> overlay = lines(read_file(dir + "/h.txt"));
    ASSERT_EQ(plain.size(), 5u);
    ASSERT_EQ(overlay.size(), 5u);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_NE(plain[i], overlay[i]) << "frame " << i;
}

TEST_F(ShellProgram, VideoCaptureWithFfmpeg) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    if (shell_find_on_path("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
    const Result r = run(
        {"--data", data_path(), "--capture", dir + "/show.mp4", "--seconds", "1", "--fps", "10"});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_GT(read_file(dir + "/show.mp4").size(), 1000u);
    EXPECT_FALSE(file_exists(dir + "/show.frames-tmp.mp4"));
    EXPECT_FALSE(file_exists(dir + "/show.audio-tmp.wav"));
    EXPECT_EQ(r.err.find("capture failed"), std::string::npos) << r.err;
}

}  // namespace
