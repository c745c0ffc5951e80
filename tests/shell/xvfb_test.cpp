// The program's windows on a real X server: Xvfb on a free display, the program started
// on it, the root window read with xwd and ImageMagick. The setup dialog must show pixel
// for pixel as the dialog draws itself, centred; the show's window (plain and doubled, with
// the generated data.dat) must show a picture at the centre and end on its time limit.
// Skips without Xvfb, xwd or convert. Screenshots stay in the working folder as shell_*.png.
#include <gtest/gtest.h>

#include <set>

#include "content/formats/pack.h"
#include "shell/show.h"
#include "tests/shell/program.h"

namespace {

using namespace shell_test;

bool executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

bool run_tool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Shot {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int32_t x, int32_t y) const {
        const uint8_t* p =
            &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                 3];
        return p[0] | (p[1] << 8) | (p[2] << 16);  // Pixmap byte order
    }
};

// A binary PPM (P6, maxval 255) as ImageMagick writes it, '#' comment lines included.
bool read_ppm(const std::string& path, Shot* shot) {
    std::ifstream f(path, std::ios::binary);
    auto field = [&f]() {
        std::string token;
        while (f >> token && token[0] == '#') std::getline(f, token);
        return token;
    };
    const std::string magic = field();
    shot->width = std::atoi(field().c_str());
    shot->height = std::atoi(field().c_str());
    const int maxval = std::atoi(field().c_str());
    if (!f || magic != "P6" || maxval != 255 || shot->width <= 0 || shot->height <= 0 ||
        shot->width > 8192 || shot->height > 8192) {
        return false;
    }
    f.get();
    shot->rgb.resize(static_cast<size_t>(shot->width) * static_cast<size_t>(shot->height) * 3);
    f.read(reinterpret_cast<char*>(shot->rgb.data()),
           static_cast<std::streamsize>(shot->rgb.size()));
    return static_cast<size_t>(f.gcount()) == shot->rgb.size();
}

class ShellXvfb : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!tools()) return;
        // Xvfb picks a free display itself and writes its number to the pipe when ready.
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", "3",  "-screen", "0",
                                         "1024x768x24",   "-nolisten",  "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            server_ = 0;
            ::close(fds[0]);
            return;
        }
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    static void TearDownTestSuite() {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }
    static bool tools() {
        return executable("/usr/bin/Xvfb") && executable("/usr/bin/xwd") &&
               executable("/usr/bin/convert");
    }
    void SetUp() override {
        if (!tools()) GTEST_SKIP() << "needs Xvfb, xwd and ImageMagick's convert";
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
        const std::string base = name;
        Shot shot;
        if (run_tool({"/usr/bin/xwd", "-root", "-silent", "-display", display_, "-out",
                      base + ".xwd"}) &&
            run_tool({"/usr/bin/convert", "xwd:" + base + ".xwd", "ppm:" + base + ".ppm"})) {
            read_ppm(base + ".ppm", &shot);
            run_tool({"/usr/bin/convert", "xwd:" + base + ".xwd", "png:" + base + ".png"});
        }
        ::unlink((base + ".xwd").c_str());
        ::unlink((base + ".ppm").c_str());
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
