// startup: the program from its first line to its exit status. Command line, then the
// start-up steps in their fixed order (unlock words, pack mount, setup dialog, driver,
// overlay sprite, frame, render context, shade table, music, module, start picture,
// weight tables, display, part inits, play), the sequencer loop, the end part and
// shutdown; fatal_error and the exits. Read it top to bottom to follow a run.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display.h"
#include "image/image.h"
#include "music/music.h"
#include "platform/platform.h"
#include "render/render.h"
#include "shell/show.h"
#include "vfs/vfs.h"

#ifndef TWK_VERSION
#define TWK_VERSION "1.0.0"
#endif

namespace {

constexpr const char* kTitle = "Tarnwick by Ostrak";

struct Program {
    ShellOptions cli;
    Show show;
    ShowRun run;
};

Program& program() {
    static Program p;
    return p;
}

// Every way out of the program after start-up began: streams flushed, every platform
// service (player, timers, windows) ended, then the status.
[[noreturn]] void end_process(int status) {
    Program& p = program();
    show_run_abandon_capture(p.run);
    if (p.run.trace != nullptr) std::fflush(p.run.trace);
    if (p.run.hashes != nullptr) std::fflush(p.run.hashes);
    if (p.run.stats != nullptr) std::fflush(p.run.stats);
    std::fflush(stdout);
    std::fflush(stderr);
    platform_shutdown();
    std::exit(status);
}

// fatal_error with a second line of detail on standard error.
[[noreturn]] void fatal_with_detail(const char* text, const std::string& detail) {
    music_close();
    platform_message_box(text, "Error");
    std::fprintf(stderr, "%s\n", detail.c_str());
    end_process(1);
}

void part_init_failed(const char* text) {
    fatal_error(text);
}

// The folder the executable lies in, or "" when it cannot be read.
std::string exe_dir() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return "";
    *slash = '\0';
    return path;
}

FILE* open_output(const std::string& path, const char* what) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "tarnwick: cannot write the %s file %s: %s\n", what, path.c_str(),
                     std::strerror(errno));
    }
    return f;
}

// Start-up step 2: list the devices and mount the pack on "pfs_device".
void mount_pack(const ShellOptions& cli) {
    std::string tried;
    const std::string pack = shell_find_pack(cli.data, exe_dir(), &tried);
    if (!pack.empty()) {
        vfs_pack_set_path(pack.c_str());
    } else if (!cli.data.empty()) {
        vfs_pack_set_path(cli.data.c_str());
    }
    int count = 0;
    VfsDevice** devices = vfs_devices(&count);
    bool found = false;
    for (int i = 0; i < count && devices != nullptr && devices[i] != nullptr; ++i) {
        std::fprintf(stderr, "%i,%s\n", i, devices[i]->name);
        if (std::strcmp(devices[i]->name, "pfs_device") != 0) continue;
        found = true;
        if (!vfs_set_current(devices[i], 0)) fatal_error("Unable to enable device!\n");
        if (!vfs_init_device(devices[i], 0)) {
            fatal_with_detail("Unable to init virtual filesystem\n",
                              pack.empty() ? "tarnwick: no pack file found; looked for " + tried
                                           : "tarnwick: " + pack + " is not a readable pack file");
        }
    }
    if (!found) fatal_error("Unable to locate virtual filesystem device!\n");
}

// Start-up step 3 without the dialog: the display options of the command line. A
// recording shows the window driver's picture unless --fullscreen asks for the other.
void options_from_command_line(const ShellOptions& cli, StartOptions* o) {
    if (cli.fullscreen) {
        o->driver_choice = SHELL_DRIVER_FULLSCREEN;
    } else if (cli.window || cli.doublesize || shell_virtual_clock(cli)) {
        o->driver_choice = SHELL_DRIVER_WINDOW;
    } else {
        o->driver_choice = SHELL_DRIVER_FULLSCREEN;  // --lowmem alone: the dialog's default
    }
    o->doublesize = cli.doublesize ? 1 : 0;
    o->lowmem = cli.lowmem ? 1 : 0;
}

// Steps 4-16: from the driver choice to the first tick. Failures end the process.
void start_show(Program& p) {
    Show& show = p.show;
    show.options = *start_options();
    const bool hidden = show.options.hidden || show.options.ulvo;

    // 4. The driver; a doubled window is 640 x 480.
    int32_t width = 320, height = 240;
    if (show.options.driver_choice == SHELL_DRIVER_FULLSCREEN) {
        show.driver = &display_directx_driver;
    } else {
        show.driver = &display_gdi_driver;
        if (show.options.doublesize) {
            show.driver->set_option(DISPLAY_OPTION_DOUBLE, 0);
            width = 640;
            height = 480;
        }
    }

    // 5. The overlay sprite; missing, or too big for the frame to hold it from its start
    // position, the overlay is off.
    if (show.options.overlay) {
        show.sprite = tga_load("data/lillget1.tga");
        if (show.sprite != nullptr && !show_sprite_fits(show.sprite, 320, 240)) {
            std::fprintf(
                stderr,
                "tarnwick: the overlay sprite (%d x %d) does not fit the frame; no overlay\n",
                show.sprite->width, show.sprite->height);
            pixmap_free(show.sprite);
            show.sprite = nullptr;
        }
        if (show.sprite == nullptr) show.options.overlay = 0;
    }

    // 6. The frame: depth buffer kept, but fills leave it alone (flag 2 toggled off).
    show.frame = pixmap_create(320, 240, PIXMAP_DEPTH | PIXMAP_CLEAR);
    if (show.frame == nullptr) {
        std::printf("%s\n", pixmap_error_text());
        end_process(1);
    }
    show.frame->flags ^= PIXMAP_DEPTH;

    // 7-8. The start-up render context on the frame, and the shade table.
    show.context = render_context_create(1, show.frame, 320, 240, 400);
    if (show.context == nullptr) {
        std::printf("%s\n", render_error_text());
        end_process(1);
    }
    show.shade = shade_table_build();

    // 9-10. The player (modules from memory) and the timing record.
    if (!music_start(nullptr, MUSIC_START_MEMORY)) {
        const std::string text = music_error_text();
        music_close();
        fatal_error(text.c_str());
    }
    show.sync = sync_get();
    if (show.sync == nullptr) {
        music_close();
        fatal_error("No good start the dance!\n");
    }

    // 11. The module: one of the eight hidden ones at random, or the show's.
    if (hidden) {
        rng_seed(platform_current_time());
        char name[32];
        std::snprintf(name, sizeof name, "data/hidden/mod%i.mod", rng_next() & 7);
        music_load(name);  // a failed load is not reported
    } else if (!music_load("data/tarnwick.xm")) {
        fatal_error(music_error_text());
    }

    // 12. The start picture under the progress bar.
    if (!hidden) {
        show.start_picture = pcx_load("data/loadpic.pcx");
        if (show.start_picture == nullptr) fatal_error("Unable to load startpic!\n");
        pixmap_blit(show.frame, 0, 0, show.start_picture, 0, 0, 320, 240);
    }

    // 13. The weight tables.
    weight_tables_build();

    // 14. The display, at the chosen size, else doubled at 640 x 480.
    if (!show.driver->open(width, height, kTitle, DISPLAY_FORMAT_16)) {
        show.driver->set_option(DISPLAY_OPTION_DOUBLE, 0);
        if (!show.driver->open(640, 480, kTitle, DISPLAY_FORMAT_16)) {
            platform_message_box("Unable to open graphics mode!", "Error");
            end_process(1);
        }
    }

    // 15. The parts, in their fixed order, with the progress bar.
    show.music = show_music_default();
    show.fatal = part_init_failed;
    show_find_parts(show);
    // Every part of the mode is linked in; a build without one cannot play the show.
    const std::string missing = show_missing_parts(show);
    if (!missing.empty()) {
        const std::string text = "This build of the program lacks the parts: " + missing + "\n";
        fatal_error(text.c_str());
    }
    show_init_parts(show);

    // 16. Music and timer.
    music_play();
    timer_start();
}

}  // namespace

void fatal_error(const char* text) {
    music_close();  // stops the timer too
    platform_message_box(text, "Error");
    end_process(1);
}

int shell_main(int argc, char** argv) {
    Program& p = program();
    ShellOptions& cli = p.cli;
    std::string error;
    if (!shell_parse_args(argc, argv, &cli, &error)) {
        std::fprintf(stderr, "tarnwick: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (cli.help) {
        std::fputs(shell_usage(), stdout);
        return 0;
    }
    if (cli.version) {
        std::printf("tarnwick %s\n", TWK_VERSION);
        return 0;
    }
    std::string ffmpeg;
    if (!cli.capture.empty() && shell_capture_is_video(cli.capture)) {
        ffmpeg = shell_find_on_path("ffmpeg");
        if (ffmpeg.empty()) {
            std::fprintf(stderr,
                         "tarnwick: --capture %s makes a video with ffmpeg, which is not on PATH; "
                         "name a folder instead for PNG frames and audio.wav\n",
                         cli.capture.c_str());
            return 2;
        }
    }

    // The run mode: recordings play headless on the virtual clock, with the module
    // rendered offline in step with it.
    ShowRun& run = p.run;
    run.virtual_clock = shell_virtual_clock(cli);
    run.fps = cli.fps;
    run.seconds = cli.seconds;
    run.benchmark = cli.benchmark;
    if (run.virtual_clock) {
        platform_select_backend(PLATFORM_BACKEND_HEADLESS);
        platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL);
        platform_select_audio(PLATFORM_AUDIO_OFFLINE);
        if (!cli.capture.empty()) platform_audio_capture(1);
    }
    if (cli.seed_given) platform_set_time_override(1, cli.seed);
    if (!cli.trace.empty() && (run.trace = open_output(cli.trace, "trace")) == nullptr) return 2;
    if (!cli.hashes.empty() && (run.hashes = open_output(cli.hashes, "hashes")) == nullptr)
        return 2;
    if (!cli.stats.empty() && (run.stats = open_output(cli.stats, "stats")) == nullptr) return 2;

    // 1. Unlock words.
    read_unlock_words();
    StartOptions& options = *start_options();
    if ((options.hidden || options.ulvo) && run.virtual_clock && run.seconds <= 0.0) {
        std::fprintf(stderr,
                     "tarnwick: readme.txt unlocks a hidden mode, which plays until Escape: "
                     "give --seconds to record it\n");
        return 2;
    }
    if (!cli.capture.empty()) {
        const std::string why = show_run_open_capture(run, cli.capture, ffmpeg);
        if (!why.empty()) {
            std::fprintf(stderr, "tarnwick: %s\n", why.c_str());
            return 2;
        }
    }

    // 2. The pack file.
    mount_pack(cli);

    // 3. Setup dialog, unless the command line chose the display.
    if (shell_skips_dialog(cli)) {
        options_from_command_line(cli, &options);
    } else {
        if (platform_backend() != PLATFORM_BACKEND_SDL) {
            std::fprintf(stderr,
                         "tarnwick: no display to show the setup dialog on. Run it on a display, "
                         "or record the show without one: --capture OUT, --hashes FILE or "
                         "--benchmark (see --help)\n");
            end_process(1);
        }
        run_setup();
        if (options.quit_from_setup) end_process(0);
    }

    // 4-16.
    start_show(p);

    // The loop, then the end part.
    Show& show = p.show;
    show_run_attach(run, show);
    if (show.options.hidden || show.options.ulvo) {
        if (show.hooks.state_changed != nullptr) {
            show.hooks.state_changed(show.hooks.user, show,
                                     show.options.hidden ? "hidden" : "ulvo");
        }
    } else {
        show.hooks.state_changed(show.hooks.user, show, nullptr);
    }
    while (show_turn(show)) {
    }
    show_end_part(show);
    show.hooks.state_changed(show.hooks.user, show, "end");

    // Shutdown.
    if (run.capped) {
        std::fprintf(stderr,
                     "tarnwick: the show did not end within 30 minutes of show time; "
                     "stopped there (give --seconds for a longer run)\n");
    }
    const std::string capture_error = show_run_close_capture(run);
    if (!capture_error.empty())
        std::fprintf(stderr, "tarnwick: capture failed: %s\n", capture_error.c_str());
    if (run.benchmark) show_run_report(run, show, stdout);
    music_close();
    show.driver->close();
    end_process(1);
}
