// Runs the real program for the end-to-end tests: an argument vector (no shell), a working
// folder, extra or removed environment variables, standard output and error captured, and
// a time limit after which the run is killed. Paths of the program and of the generated
// pack come from the build (TWK_TEST_PROGRAM, TWK_TEST_DATA); environment variables of the
// same names override them, to try another build of either.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/files.h"

extern char** environ;

namespace shell_test {

inline bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::string program_path() {
    const char* e = std::getenv("TWK_TEST_PROGRAM");
    return e != nullptr ? e : TWK_TEST_PROGRAM;
}
inline std::string data_path() {
    const char* e = std::getenv("TWK_TEST_DATA");
    return e != nullptr ? e : TWK_TEST_DATA;
}
inline bool have_data() {
    return file_exists(data_path());
}

// A fresh folder for a caller that removes it itself, with remove_tree ("" when it cannot
// be made). Fixtures hold a TempDir instead, as ProgramTest does.
inline std::string make_temp_dir() {
    try {
        twk_test::TempDir dir;
        dir.keep();
        return dir.path().string();
    } catch (const std::exception&) {
        return "";
    }
}

// Removes a folder make_temp_dir or a TempDir made, with everything in it; any other path
// is left alone.
inline void remove_tree(const std::string& dir) {
    if (dir.empty() || !twk_test::is_temp_dir(dir)) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

struct Result {
    int status = -1;  // exit status, or -1 when killed or not started
    std::string out;
    std::string err;
};

struct Launch {
    std::vector<std::string> args;  // without the program
    std::string cwd;
    std::vector<std::string> set_env;    // "NAME=value"
    std::vector<std::string> unset_env;  // names
    double timeout_s = 120.0;
};

// Starts the program; returns its pid (or -1). Output goes to cwd/stdout.txt, stderr.txt.
inline pid_t start(const Launch& run) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto& u : run.unset_env) drop |= u == name;
        for (const auto& s : run.set_env) drop |= s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    for (const auto& s : run.set_env) env.push_back(s);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = run.args;
    args.insert(args.begin(), program_path());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (run.cwd + "/stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (run.cwd + "/stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the process (killing it after timeout_s); the exit status or -1.
inline int finish(pid_t pid, double timeout_s) {
    if (pid <= 0) return -1;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline Result run_program(const Launch& run) {
    Result r;
    r.status = finish(start(run), run.timeout_s);
    r.out = read_file(run.cwd + "/stdout.txt");
    r.err = read_file(run.cwd + "/stderr.txt");
    return r;
}

// Runs a tool (args[0] an absolute path; no shell) with its error output discarded, and
// returns its standard output ("" when it cannot be started).
inline std::string output_of(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return "";
    int fds[2];
    if (::pipe(fds) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        ::waitpid(pid, nullptr, 0);
    }
    ::close(fds[0]);
    return out;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        v.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return v;
}

// A test of the built program: a fresh working folder per test (kept after a failure for
// a look), and runs that fail on any sanitizer report — a sanitizer build ends with the
// show's status 1 too, so its reports are told apart by their text.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!file_exists(program_path())) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (HasFailure())
            for (auto& t : temps_) t->keep();
    }
    // A fresh folder that lives as long as the test, kept like the working folder after a
    // failure ("" when it cannot be made).
    std::string make_temp_dir() {
        try {
            temps_.push_back(std::make_unique<twk_test::TempDir>());
        } catch (const std::exception&) {
            return "";
        }
        return temps_.back()->path().string();
    }
    Launch launch(std::vector<std::string> args, double timeout = 120.0) const {
        Launch r;
        r.args = std::move(args);
        r.cwd = dir;
        r.timeout_s = timeout;
        return r;
    }
    Result run(std::vector<std::string> args, double timeout = 120.0) const {
        Result res = run_program(launch(std::move(args), timeout));
        EXPECT_EQ(res.err.find("Sanitizer"), std::string::npos) << res.err;
        EXPECT_EQ(res.err.find("runtime error:"), std::string::npos) << res.err;
        return res;
    }
    std::string dir;

  private:
    std::vector<std::unique_ptr<twk_test::TempDir>> temps_;
};

}  // namespace shell_test
