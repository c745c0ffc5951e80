// Where the unlock word comes from: readme.txt in the current folder first, else the user's
// configuration folder ($XDG_CONFIG_HOME/tarnwick, or ~/.config/tarnwick), checked with the
// lookup itself and with the real program, whose hidden mode the word in the
// configuration folder must unlock as a readme.txt beside it would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "shell/shell.h"
#include "tests/shell/program.h"

namespace {

using namespace shell_test;

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A scratch folder as the current directory, with HOME and XDG_CONFIG_HOME under it; the
// old values come back afterwards.
class UnlockFile : public ProgramTest {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        ASSERT_NE(::getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v != nullptr, v != nullptr ? v : ""});
        }
        work = dir + "/work";
        home = dir + "/home";
        xdg = dir + "/xdg";
        for (const std::string& d :
             {work, home, home + "/.config", home + "/.config/tarnwick", xdg, xdg + "/tarnwick"}) {
            ASSERT_EQ(::mkdir(d.c_str(), 0755), 0) << d;
        }
        ASSERT_EQ(::chdir(work.c_str()), 0);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(old_cwd_), 0);
        for (const Saved& s : saved_) {
            if (s.set) {
                ::setenv(s.name, s.value.c_str(), 1);
            } else {
                ::unsetenv(s.name);
            }
        }
        ProgramTest::TearDown();
    }
    struct Saved {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
    char old_cwd_[4096];
    std::string work, home, xdg;
};

TEST_F(UnlockFile, CurrentFolderFirstThenTheConfigurationFolder) {
    const std::string home_file = home + "/.config/tarnwick/readme.txt";
    const std::string xdg_file = xdg + "/tarnwick/readme.txt";
    EXPECT_EQ(shell_unlock_file(), "");  // none anywhere

    write_text(home_file, "walrus\n");
    EXPECT_EQ(shell_unlock_file(), home_file);  // XDG_CONFIG_HOME unset: ~/.config
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(shell_unlock_file(), home_file);  // empty counts as unset
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(shell_unlock_file(), home_file);  // and so does a relative path

    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    EXPECT_EQ(shell_unlock_file(), "");  // set: only its folder counts
    write_text(xdg_file, "cascade\n");
    EXPECT_EQ(shell_unlock_file(), xdg_file);
    *start_options() = StartOptions{};
    read_unlock_words();
    EXPECT_EQ(start_options()->hidden, 1);
    EXPECT_EQ(start_options()->ulvo, 0);

    // A readme.txt in the current folder wins, even one without a word.
    write_text(work + "/readme.txt", "Tarnwick by Ostrak\n");
    EXPECT_EQ(shell_unlock_file(), "readme.txt");
    *start_options() = StartOptions{};
    read_unlock_words();
    EXPECT_EQ(start_options()->hidden, 0);
    // A folder of that name is no readme.txt.
    ::unlink((work + "/readme.txt").c_str());
    ASSERT_EQ(::mkdir((work + "/readme.txt").c_str(), 0755), 0);
    EXPECT_EQ(shell_unlock_file(), xdg_file);
    ::rmdir((work + "/readme.txt").c_str());
    *start_options() = StartOptions{};
}

TEST_F(UnlockFile, TheProgramPlaysTheModeTheConfigurationFolderUnlocks) {
    if (!file_exists(program_path())) GTEST_SKIP() << "the program is not built";
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    auto hashes = [&](const std::string& cwd, const std::string& name,
                      std::vector<std::string> env) {
        Launch l;
        l.args = {"--data", data_path(), "--hashes",  dir + "/" + name,
                  "--fps",  "30",        "--seconds", "2"};
        l.cwd = cwd;
        l.set_env = std::move(env);
        l.unset_env = {"XDG_CONFIG_HOME"};
        const Result r = run_program(l);
        EXPECT_EQ(r.status, 1) << r.err;
        return read_file(dir + "/" + name);
    };
    const std::string beside = dir + "/beside";
    ASSERT_EQ(::mkdir(beside.c_str(), 0755), 0);
    write_text(beside + "/readme.txt", "cascade\n");
    const std::string unlocked = hashes(beside, "beside.txt", {"HOME=" + home});
    const std::string plain = hashes(work, "plain.txt", {"HOME=" + home});
    write_text(home + "/.config/tarnwick/readme.txt", "cascade\n");
    const std::string configured = hashes(work, "configured.txt", {"HOME=" + home});
    ASSERT_FALSE(unlocked.empty());
    EXPECT_NE(unlocked, plain);  // the hidden mode is not the show's opening
    EXPECT_EQ(configured, unlocked);
}

}  // namespace
