// The program's windows on a real X server: Xvfb on a free display, the program started
// on it, the root window read with xwd and ImageMagick. The setup dialog must show pixel
// for pixel as the dialog draws itself, centred; the show's window (plain and doubled, with
// the generated data.dat) must show, pixel for pixel, the frames a recording of the same
// show makes, and end on its time limit.
// Skips without Xvfb, xwd or convert. Screenshots stay in the working folder as shell_*.png.
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "formats/pack.h"
#include "shell/show.h"
#include "tests/shell/program.h"
#include "tests/support/files.h"

namespace {

using namespace shell_test;
using namespace test_xvfb;

class ShellXvfb : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (xvfb_tools()) server_ = xvfb_start(&display_);
    }
    static void TearDownTestSuite() { xvfb_stop(server_); }
    void SetUp() override {
        if (!xvfb_tools()) GTEST_SKIP() << "needs Xvfb, xwd and ImageMagick's convert";
        if (!file_exists(program_path())) GTEST_SKIP() << "the program is not built";
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    }

    Launch on_display(std::vector<std::string> args) {
        Launch r;
        r.args = std::move(args);
        r.cwd = dir;
        r.set_env = {"DISPLAY=" + display_};
        r.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        return r;
    }

    // The root window; also left as name.png in the working folder.
    Shot shoot(const std::string& name) {
        Shot shot;
        xvfb_screenshot(display_, name, &shot);
        return shot;
    }

    static inline std::string display_;
    static inline pid_t server_ = 0;
    const twk_test::TempDir temp_;
    const std::string dir = temp_.path().string();
};

TEST_F(ShellXvfb, SetupDialogShowsCentredAsItDrawsItself) {
    const std::string pack = dir + "/tiny.dat";
    std::string error;
    ASSERT_TRUE(pack_write(pack, {PackEntry{"note.txt", {'x'}}}, &error)) << error;
    const pid_t pid = start(on_display({"--data", pack}));
    ASSERT_GT(pid, 0);

    StartOptions options{};
    SetupDialog dialog;
    setup_dialog_init(&dialog, &options);
    int32_t w = 0, h = 0;
    setup_dialog_size(&w, &h);
    std::vector<uint32_t> expected(static_cast<size_t>(w * h));
    setup_dialog_draw(dialog, expected.data());
    const int32_t ox = (1024 - w) / 2, oy = (768 - h) / 2;

    int32_t wrong = -1;
    for (int attempt = 0; attempt < 50 && wrong != 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Shot shot = shoot("shell_dialog");
        if (shot.width != 1024 || shot.height != 768) continue;
        wrong = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                wrong += shot.at(ox + x, oy + y) !=
                         (expected[static_cast<size_t>(y * w + x)] & 0xFFFFFF);
            }
        }
    }
    // The dialog waits for Run or Quit (the close box would not end it): stop it here.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(wrong, 0) << "the dialog is not on the screen as drawn; see shell_dialog.png";
}

// The show's frames as a recording on the virtual clock makes them with the same display
// options: hash of the pixels -> frame number. At 100 frames per second every 14 ms tick of
// the first seconds has a frame, and the opening's picture depends on the tick count alone,
// so whatever frame the real-time window shows in that span is among them.
std::map<uint64_t, int> recorded_frames(const Launch& base, const std::string& dir,
                                        double seconds) {
    Launch record = base;
    record.args.insert(record.args.end(), {"--hashes", dir + "/hashes.txt", "--fps", "100",
                                           "--seconds", std::to_string(seconds)});
    const Result r = run_program(record);
    EXPECT_EQ(r.status, 1) << r.err;
    std::map<uint64_t, int> frames;
    for (const std::string& line : lines(read_file(dir + "/hashes.txt"))) {
        int index = 0;
        unsigned long long hash = 0;
        if (std::sscanf(line.c_str(), "%d %llx", &index, &hash) == 2) frames.emplace(hash, index);
    }
    EXPECT_EQ(frames.empty(), false) << "no frame hashes recorded";
    return frames;
}

// The w x h frame shown scale times its size at the screen's centre, one pixel of each
// scale x scale square, as the capture hashes a frame (byte 3 = 255).
std::vector<uint32_t> window_pixels(const Shot& shot, int32_t w, int32_t h, int32_t scale) {
    std::vector<uint32_t> pixels;
    if (shot.width != 1024 || shot.height != 768) return pixels;
    const int32_t ox = (1024 - scale * w) / 2, oy = (768 - scale * h) / 2;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x)
            pixels.push_back(shot.at(ox + scale * x, oy + scale * y) | 0xFF000000u);
    }
    return pixels;
}

TEST_F(ShellXvfb, ShowWindowPlainAndDoubledShowsRecordedFrames) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    struct Case {
        std::vector<std::string> args;
        int32_t w, h, scale;  // the frame, and the window's multiple of it on 1024 x 768
        const char* name;
    } cases[] = {
        {{"--window"}, 320, 240, 2, "shell_window"},
        {{"--window", "--double"}, 640, 480, 1, "shell_window_double"},
    };
    // A frame shown at least this far into the show proves it runs in the window; the
    // start-up picture alone does not.
    constexpr int kFirstFrame = 30;  // 0.3 s
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--data", data_path()});
        const std::map<uint64_t, int> frames = recorded_frames(on_display(args), dir, 3.0);

        // Six seconds of show give a loaded machine, whose live frames fall at other show
        // times than the recorded ones, enough screenshots to catch one that matches.
        args.insert(args.end(), {"--seconds", "6"});
        const pid_t pid = start(on_display(args));
        ASSERT_GT(pid, 0);
        // Screenshots until one shows a recorded frame past the start, while the show runs
        // (it ends itself after 6 s of show time; the start-up comes before that).
        int shown = -1;
        int status = -2;  // still running
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shown < kFirstFrame && std::chrono::steady_clock::now() < limit) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                break;
            }
            const std::vector<uint32_t> pixels = window_pixels(shoot(c.name), c.w, c.h, c.scale);
            if (pixels.empty()) continue;
            const auto found = frames.find(shell_hash_pixels(pixels.data(), pixels.size()));
            if (found != frames.end()) shown = found->second;
        }
        if (status == -2) status = finish(pid, 60);
        EXPECT_EQ(status, 1) << read_file(dir + "/stderr.txt");
        EXPECT_GE(shown, kFirstFrame) << "no screenshot of the window showed a frame of the "
                                         "show's first seconds; the last is "
                                      << c.name << ".png";
    }
}

}  // namespace
