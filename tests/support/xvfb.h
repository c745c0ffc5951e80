// Tests on a real X server: starting Xvfb on a free display, running the X and ImageMagick
// tools without a shell, and reading the root window back as RGB pixels (xwd, then convert
// to a binary PPM). Header-only; the tests skip themselves when xvfb_tools() is false.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace test_xvfb {

inline bool executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

// Xvfb, xwd and ImageMagick's convert are all installed.
inline bool xvfb_tools() {
    return executable("/usr/bin/Xvfb") && executable("/usr/bin/xwd") &&
           executable("/usr/bin/convert");
}

// Runs args[0] (an absolute path) with the arguments, no shell, and waits; true when it
// exited with status 0.
inline bool run_tool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A screenshot: width * height R, G, B triples, row 0 at the top.
struct Shot {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // The pixel in Pixmap byte order (byte 0 red), byte 3 zero. x, y must be inside.
    uint32_t at(int32_t x, int32_t y) const {
        const uint8_t* p =
            &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                 3];
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
};

// Reads a binary PPM as ImageMagick writes it (P6, maxval 255, '#' comment lines in the
// header); false, with *shot left empty, for another kind, a size over 16384 on a side or a
// short pixel block.
inline bool read_ppm(const std::string& path, Shot* shot) {
    *shot = Shot{};
    std::ifstream f(path, std::ios::binary);
    auto field = [&f]() {
        std::string token;
        while (f >> token && token[0] == '#') std::getline(f, token);
        return token;
    };
    const std::string magic = field();
    const int width = std::atoi(field().c_str());
    const int height = std::atoi(field().c_str());
    const int maxval = std::atoi(field().c_str());
    if (!f || magic != "P6" || maxval != 255 || width <= 0 || height <= 0 || width > 16384 ||
        height > 16384) {
        return false;
    }
    f.get();
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    f.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    if (static_cast<size_t>(f.gcount()) != rgb.size()) return false;
    shot->width = width;
    shot->height = height;
    shot->rgb = std::move(rgb);
    return true;
}

// Starts Xvfb with one 1024 x 768 x 24 screen and no TCP listener; Xvfb picks a free
// display itself and writes its number to a pipe once it accepts clients. Returns the
// server's pid (0 when it could not be started); *display is ":N", or empty when the
// server never reported a number. Stop a started server with xvfb_stop.
inline pid_t xvfb_start(std::string* display) {
    display->clear();
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);  // before the dup: fds[0] may be 3
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // -noreset: by default the server resets when its last client leaves, and a program
    // that connects during the reset (the next case of a test, on a loaded machine) finds
    // no display.
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", "3",   "-screen", "0",
                                     "1024x768x24",   "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t server = 0;
    const int spawned = posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return 0;
    }
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) *display = ":" + number;
    return server;
}

// Ends a server xvfb_start started (nothing for pid 0) and waits for it.
inline void xvfb_stop(pid_t server) {
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
}

// Reads the root window of the display into *shot and leaves it as name.png in the working
// folder (name.xwd and name.ppm are removed). True when every tool and the read succeeded.
inline bool xvfb_screenshot(const std::string& display, const std::string& name, Shot* shot) {
    const std::string xwd = name + ".xwd", ppm = name + ".ppm";
    const bool taken =
        run_tool({"/usr/bin/xwd", "-root", "-silent", "-display", display, "-out", xwd});
    bool ok =
        taken && run_tool({"/usr/bin/convert", "xwd:" + xwd, "ppm:" + ppm}) && read_ppm(ppm, shot);
    if (taken) ok = run_tool({"/usr/bin/convert", "xwd:" + xwd, "png:" + name + ".png"}) && ok;
    ::unlink(xwd.c_str());
    ::unlink(ppm.c_str());
    return ok;
}

}  // namespace test_xvfb
