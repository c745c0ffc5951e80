// The program's windows on a real X server: Xvfb on a free display, the program started
// on it, the root window read with xwd and ImageMagick. The setup dialog must show pixel
// for pixel as the dialog draws itself, centred; the show's window (plain and doubled, with
// the generated data.dat) must show a picture at the centre and end on its time limit.
// Skips without Xvfb, xwd or convert. Screenshots stay in the working folder as shell_*.png.
#include "tests/common/xvfb.h"

#include <gtest/gtest.h>

#include <set>

#include "content/formats/pack.h"
#include "shell/show.h"
#include "tests/shell/program.h"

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
        dir = make_temp_dir();
    }
    void TearDown() override { remove_tree(dir); }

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
    std::string dir;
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

// A picture of many colours fills the window's place at the screen's centre.
void expect_picture(const Shot& shot, int32_t w, int32_t h) {
    ASSERT_EQ(shot.width, 1024);
    const int32_t ox = (1024 - w) / 2, oy = (768 - h) / 2;
    std::set<uint32_t> colours;
    for (int32_t y = 0; y < h; y += 2) {
        for (int32_t x = 0; x < w; x += 2) colours.insert(shot.at(ox + x, oy + y));
    }
    EXPECT_GT(colours.size(), 50u);
}

TEST_F(ShellXvfb, ShowWindowPlainAndDoubled) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    struct Case {
        std::vector<std::string> args;
        int32_t w, h;
        const char* name;
    } cases[] = {
        {{"--window"}, 320, 240, "shell_window"},
        {{"--window", "--double"}, 640, 480, "shell_window_double"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--data", data_path(), "--seconds", "2.5"});
        Launch launch = on_display(args);
        const pid_t pid = start(launch);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const Shot shot = shoot(c.name);
        EXPECT_EQ(finish(pid, 60), 1) << read_file(dir + "/stderr.txt");
        expect_picture(shot, c.w, c.h);
    }
}

}  // namespace
