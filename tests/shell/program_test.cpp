// The real program end to end: exit statuses and messages of the command line, the pack
// lookup failures, the missing display, and, with the generated data.dat, capture
// determinism, frame hashes that match the captured pictures, the trace of a whole show
// (with the benchmark table), the hidden mode and a video capture. What needs data.dat
// skips when it was not generated.
#include "tests/shell/program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

#include "content/formats/pack.h"
#include "shell/show.h"

namespace {

using namespace shell_test;

class ShellProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!file_exists(program_path())) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!HasFailure()) remove_tree(dir);  // kept for a look after a failure
    }
    Result run(std::vector<std::string> args, double timeout = 120.0) {
        Launch r;
        r.args = std::move(args);
        r.cwd = dir;
        r.timeout_s = timeout;
        Result res = run_program(r);
        // A sanitizer build ends with status 1 too: its reports are told apart by their text.
        EXPECT_EQ(res.err.find("Sanitizer"), std::string::npos) << res.err;
        EXPECT_EQ(res.err.find("runtime error:"), std::string::npos) << res.err;
        return res;
    }
    // A pack that mounts but holds none of the show's files.
    std::string tiny_pack() {
        const std::string path = dir + "/tiny.dat";
        std::string error;
        EXPECT_TRUE(pack_write(path, {PackEntry{"note.txt", {'x'}}}, &error)) << error;
        return path;
    }
    std::string dir;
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
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("1,pfs_device\nUnable to init virtual filesystem\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("looked for " + dir + "/none.dat\n"), std::string::npos) << r.err;

    {
        std::ofstream broken(dir + "/broken.dat", std::ios::binary);
        broken << "this is no pack";
    }
    r = run({"--benchmark", "--data", dir + "/broken.dat"});
    EXPECT_EQ(r.status, 1);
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
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.err.find("no display"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("--capture"), std::string::npos);
    EXPECT_NE(res.err.find("--benchmark"), std::string::npos);
}

TEST_F(ShellProgram, PackWithoutTheModuleFailsWithTheMusicError) {
    const Result r = run({"--benchmark", "--data", tiny_pack()});
    EXPECT_EQ(r.status, 1);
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

TEST_F(ShellProgram, TraceOfTheWholeShowWithTheBenchmark) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const Result r =
        run({"--data", data_path(), "--benchmark", "--fps", "4", "--trace", dir + "/t.txt"}, 600);
    ASSERT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> trace = lines(read_file(dir + "/t.txt"));
    ASSERT_GE(trace.size(), 17u);
    int32_t expected_state = -1;
    long last_tick = -1;
    std::vector<std::string> labels;
    for (const std::string& line : trace) {
        // tick=T order=O row=R state=S, and nothing else on the line.
        long tick = 0;
        unsigned long order = 0, row = 0;
        char label[16] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "tick=%ld order=%lu row=%lu state=%15s", &tick, &order,
                              &row, label),
                  4)
            << line;
        char again[96];
        std::snprintf(again, sizeof again, "tick=%ld order=%lu row=%lu state=%s", tick, order, row,
                      label);
        ASSERT_EQ(line, again);
        EXPECT_GE(tick, last_tick) << line;
        last_tick = tick;
        labels.push_back(label);
        if (labels.back() == "endpart" || labels.back() == "end") continue;
        // Without keys the states come one after another, -1 to 14.
        EXPECT_EQ(std::atoi(label), expected_state) << line;
        if (expected_state == 0) {
            EXPECT_GT(order, 3u) << line;  // the galaxy leaves on order 4
        }
        if (expected_state == 8) {
            EXPECT_GT(order, 21u) << line;  // the tunnel on order 22
        }
        ++expected_state;
    }
    EXPECT_EQ(expected_state, 15);
    EXPECT_EQ(trace.front(), "tick=0 order=0 row=0 state=-1");
    EXPECT_EQ(labels.back(), "end");
    EXPECT_EQ(labels[labels.size() - 2], "endpart");

    // The benchmark table: a row per state that ran, and the totals.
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
