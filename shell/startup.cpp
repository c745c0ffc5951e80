// startup: the program from its first line to its exit status. Command line, then the
// start-up steps in their fixed order (unlock words, pack mount, setup dialog, driver,
// overlay sprite, frame, render context, shade table, music, module, start picture,
// weight tables, display, part inits, play), the sequencer loop, the end part and
// shutdown; fatal_error and the exits. Read it top to bottom to follow a run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display.h"
#include "image/image.h"
#include "music/music.h"
#include "platform/platform.h"
#include "platform/view.h"
#include "render/render.h"
#include "shell/show.h"
#include "vfs/time_source.h"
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
    // The frame as start-up leaves it (the start picture under the full progress bar, and
    // its depths and flags), for a replay from the show's start on a screen.
    std::vector<uint32_t> start_pixels;
    std::vector<int32_t> start_depth;
    uint32_t start_flags = 0;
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
    end_process(SHELL_EXIT_FAILURE);
}

// A message with, on the line before, the file that failed to read and why.
[[noreturn]] void fatal_with_file(const char* text) {
    const std::string name = vfs_failure_name();
    if (!name.empty()) {
        std::fprintf(stderr, "tarnwick: %s: %s\n", name.c_str(), vfs_failure_reason());
    }
    fatal_error(text);
}

void part_init_failed(const char* text) {
    fatal_with_file(text);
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

FILE* open_output(const std::string& path, const char* what, std::string* field) {
    *field = path;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "tarnwick: cannot write the %s file %s: %s\n", what, path.c_str(),
                     std::strerror(errno));
    }
    return f;
}

// The display option of the command line that asked for a display.
const char* display_option(const ShellOptions& cli) {
    if (cli.window) return "--window";
    if (cli.fullscreen) return "--fullscreen";
    return cli.doublesize ? "--double" : "--lowmem";
}

// --quiet: standard output goes to /dev/null; returns a stream on the real one.
FILE* quiet_standard_output() {
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (saved < 0 || null_fd < 0) {
        if (saved >= 0) ::close(saved);
        if (null_fd >= 0) ::close(null_fd);
        return stdout;
    }
    ::dup2(null_fd, 1);
    ::close(null_fd);
    FILE* real = ::fdopen(saved, "w");
    return real != nullptr ? real : stdout;
}

// The show time the run will play: --seconds when it comes first, else the whole show.
uint64_t expected_show_us(const ShowRun& run, const Show& show) {
    const uint64_t limit = static_cast<uint64_t>(run.seconds * 1.0e6);
    if (show.options.hidden || show.options.ulvo) return limit;
    return limit > 0 && limit < kShowLengthUs ? limit : kShowLengthUs;
}

// The start-up render context on the frame (its inits add the parts' lights to it); a
// failure ends the program with the renderer's reason.
RenderContext* create_start_context(Pixmap* frame) {
    RenderContext* context = render_context_create(1, frame, 320, 240, 400);
    if (context == nullptr) {
        std::printf("%s\n", render_error_text());
        end_process(SHELL_EXIT_FAILURE);
    }
    return context;
}

// Start-up step 2: list the devices on standard error (not with --quiet) and mount the
// pack on "pfs_device".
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
        if (!cli.quiet) std::fprintf(stderr, "%i,%s\n", i, devices[i]->name);
        if (std::strcmp(devices[i]->name, "pfs_device") != 0) continue;
        found = true;
        if (!vfs_set_current(devices[i], 0)) fatal_error("Unable to enable device!\n");
        if (!vfs_init_device(devices[i], 0)) {
            std::string detail;
            if (!pack.empty()) {
                detail = "tarnwick: " + pack + " is not a readable pack file";
                if (*vfs_pack_refusal() != '\0') detail += std::string(": ") + vfs_pack_refusal();
            } else if (!cli.data.empty() && !shell_pack_refusal(cli.data).empty() &&
                       shell_pack_refusal(cli.data) != "does not exist") {
                // It is there, but is no file that could be a pack.
                detail = "tarnwick: --data " + cli.data + " " + shell_pack_refusal(cli.data);
            } else {
                detail = "tarnwick: no pack file found; looked for " + tried;
            }
            fatal_with_detail("Unable to init virtual filesystem\n", detail);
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
        end_process(SHELL_EXIT_FAILURE);
    }
    show.frame->flags ^= PIXMAP_DEPTH;

    // 7-8. The start-up render context on the frame, and the shade table.
    show.context = create_start_context(show.frame);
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
    } else {
        vfs_clear_failure();  // so that a failure named below is the module's
        if (!music_load("data/tarnwick.xm")) fatal_with_file(music_error_text());
    }

    // 12. The start picture under the progress bar.
    if (!hidden) {
        vfs_clear_failure();
        show.start_picture = pcx_load("data/loadpic.pcx");
        if (show.start_picture == nullptr) fatal_with_file("Unable to load startpic!\n");
        pixmap_blit(show.frame, 0, 0, show.start_picture, 0, 0, 320, 240);
    }

    // 13. The weight tables.
    weight_tables_build();

    // 14. The display, at the chosen size, else doubled at 640 x 480.
    if (!show.driver->open(width, height, kTitle, DISPLAY_FORMAT_16)) {
        show.driver->set_option(DISPLAY_OPTION_DOUBLE, 0);
        if (!show.driver->open(640, 480, kTitle, DISPLAY_FORMAT_16)) {
            platform_message_box("Unable to open graphics mode!", "Error");
            end_process(SHELL_EXIT_FAILURE);
        }
    }

    // 15. The parts, in their fixed order, with the progress bar.
    show.music = show_music_default();
    show.pause_music = music_pause;
    show.fatal = part_init_failed;
    vfs_clear_failure();  // a failure before this point did not stop the show
    show_init_parts(show);

    // 16. Music and timer.
    music_play();
    timer_start();
}

// Keeps the frame as start-up left it, for replay_to.
void keep_start_frame(Program& p) {
    const Pixmap* f = p.show.frame;
    const size_t n = static_cast<size_t>(f->width) * static_cast<size_t>(f->height);
    p.start_pixels.assign(f->pixels, f->pixels + n);
    if (f->depth != nullptr) p.start_depth.assign(f->depth, f->depth + n);
    p.start_flags = f->flags;
}

// A show on a screen reaches a point of the show as a recording does. Everything goes back
// to how start-up left it (unless nothing has played yet): the timing record, the parts
// initialised again from the random generator's first state and with the first drawer
// current, on a new start-up render context (the parts' inits add their lights to it), the
// frame, and the module from its start (the seqzoomer's init puts the flares it shares with
// the icube back at their first places). Then the show plays unseen and unheard at full speed on
// the virtual clock, from the last restart point before the target, and goes on from there in real
// time, the music from the position it reached.
void replay_to(Program& p, const ShowStartTarget& target, bool fresh) {
    Show& show = p.show;
    ShowRun& run = p.run;
    show.music.timer_stop();
    show.music.stop();
    platform_clock_switch(PLATFORM_CLOCK_VIRTUAL);
    sync_reset();  // before the inits: the mirrors' init draws its first frame from it
    if (!fresh) {
        show_free_parts(show);
        render_context_free(show.context);
        show.context = create_start_context(show.frame);
        rng_seed(RNG_START_STATE);            // before any part's init drew from it
        drawer_select(DRAWER_FLOAT_ZBUFFER);  // the drawer current before any part chose one
        vfs_clear_failure();
        show_init_parts_again(show);
        // After the inits, as start-up's last progress step left it.
        Pixmap* f = show.frame;
        std::copy(p.start_pixels.begin(), p.start_pixels.end(), f->pixels);
        if (f->depth != nullptr) std::copy(p.start_depth.begin(), p.start_depth.end(), f->depth);
        f->flags = p.start_flags;
    }
    show.state = -1;
    show.pause = 0;
    show.hold = 0;
    show.hold_step = 0;
    show.quit = 0;
    show.endpart = 0;
    const Show initial;
    show.sprite_x = initial.sprite_x;
    show.sprite_y = initial.sprite_y;
    show.sprite_vx = initial.sprite_vx;
    show.sprite_vy = initial.sprite_vy;
    vfs_clear_failure();
    if (!music_load("data/tarnwick.xm")) fatal_with_file(music_error_text());
    music_play();
    timer_start();
    run.start_us = platform_clock_us();
    run.frames = 0;
    show.loop_start_us = run.start_us;
    run.virtual_clock = true;
    show_run_seek(run, show, target);
    run.virtual_clock = false;
    platform_clock_switch(PLATFORM_CLOCK_REAL);
    // The overlay's frame rate starts again: no frame was shown on the way.
    show.present_us = 0;
    show.fps = 0.0;
}

// --start: a recording plays the show unseen up to the point, a show on a screen replays
// it so as well.
void start_at_point(Program& p, const ShowStartTarget& target) {
    if (p.run.virtual_clock) {
        show_run_seek(p.run, p.show, target);
        return;
    }
    replay_to(p, target, true);
}

}  // namespace

void fatal_error(const char* text) {
    music_close();  // stops the timer too
    platform_message_box(text, "Error");
    end_process(SHELL_EXIT_FAILURE);
}

int shell_main(int argc, char** argv, const PartTable& parts) {
    Program& p = program();
    p.show.parts = &parts;
    ShellOptions& cli = p.cli;
    std::string error;
    if (!shell_parse_args(argc, argv, &cli, &error)) {
        std::fprintf(stderr, "tarnwick: %s (see --help)\n", error.c_str());
        return SHELL_EXIT_USAGE;
    }
    if (cli.help) {
        std::fputs(shell_usage(), stdout);
        return SHELL_EXIT_QUIT;
    }
    if (cli.version) {
        std::printf("tarnwick %s\n", TWK_VERSION);
        return SHELL_EXIT_QUIT;
    }
    ShowStartTarget start_at;
    if (!cli.start.empty() && !shell_parse_start(cli.start, &start_at, &error)) {
        std::fprintf(stderr, "tarnwick: %s (see --help)\n", error.c_str());
        return SHELL_EXIT_USAGE;
    }
    std::string ffmpeg;
    if (!cli.capture.empty() && shell_capture_is_video(cli.capture)) {
        ffmpeg = shell_find_on_path("ffmpeg");
        if (ffmpeg.empty()) {
            std::fprintf(stderr,
                         "tarnwick: --capture %s makes a video with ffmpeg, which is not on PATH.\n"
                         "Install it (Debian or Ubuntu: sudo apt-get install ffmpeg; elsewhere "
                         "see https://ffmpeg.org/download.html), or record PNG frames and "
                         "audio.wav into a folder instead: --capture %s\n",
                         cli.capture.c_str(), shell_capture_folder_hint(cli.capture).c_str());
            return SHELL_EXIT_FAILURE;
        }
    }

    // The run mode: recordings play headless on the virtual clock, with the module
    // rendered offline in step with it.
    ShowRun& run = p.run;
    run.virtual_clock = shell_virtual_clock(cli);
    // Test hook: with TWK_TEST_LIVE_KEYS set, a run that records hashes or statistics plays
    // as on a screen (the real clock, the jump keys replaying), though headless, and the
    // keys it lists ("N:c,N:c": key c while frame N is recorded) are pressed.
    const char* live_test_keys = std::getenv("TWK_TEST_LIVE_KEYS");
    const bool live_test = live_test_keys != nullptr && !cli.benchmark && !cli.list_parts &&
                           cli.capture.empty() && (!cli.hashes.empty() || !cli.stats.empty());
    if (live_test) {
        if (!show_run_parse_test_keys(live_test_keys, &run.test_keys)) {
            std::fprintf(stderr, "tarnwick: TWK_TEST_LIVE_KEYS wants N:c,N:c..., not '%s'\n",
                         live_test_keys);
            return SHELL_EXIT_USAGE;
        }
        run.virtual_clock = false;
        platform_select_backend(PLATFORM_BACKEND_HEADLESS);
    }
    run.fps = cli.fps;
    // A recording below 30 fps keeps every k-th frame of a show played at k * fps.
    if (!cli.capture.empty() || !cli.hashes.empty() || !cli.stats.empty())
        run.step = shell_recording_step(cli.fps);
    run.seconds = cli.seconds;
    run.benchmark = cli.benchmark;
    run.scale = cli.scale != 0 ? static_cast<int32_t>(cli.scale) : 1;
    run.resample_48k = cli.scale != 0;
    platform_view_configure({.filter = cli.filter, .vsync = !cli.no_vsync});
    run.json_path = cli.json;
    if (run.virtual_clock) {
        platform_select_backend(PLATFORM_BACKEND_HEADLESS);
        platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL);
        platform_select_audio(PLATFORM_AUDIO_OFFLINE);
        if (!cli.capture.empty()) platform_audio_capture(1);
    }
    if (cli.seed_given) {
        platform_set_time_override(1, cli.seed);
    } else if (!run.virtual_clock) {
        // On a screen the calendar time is read once: a replay initialises the parts that
        // seed from it with the seed start-up gave them.
        platform_set_time_override(1, platform_current_time());
    }
    // The effects that seed from the current time take it from the platform layer through
    // the time source; without one they would seed with the recording modes' epoch.
    static_assert(TIME_SOURCE_DEFAULT == PLATFORM_FIXED_EPOCH);
    time_source_install(platform_current_time);
    if (!cli.trace.empty() &&
        (run.trace = open_output(cli.trace, "trace", &run.trace_path)) == nullptr)
        return SHELL_EXIT_FAILURE;
    if (!cli.hashes.empty() &&
        (run.hashes = open_output(cli.hashes, "hashes", &run.hashes_path)) == nullptr)
        return SHELL_EXIT_FAILURE;
    if (!cli.stats.empty() &&
        (run.stats = open_output(cli.stats, "stats", &run.stats_path)) == nullptr)
        return SHELL_EXIT_FAILURE;

    // 1. Unlock words.
    read_unlock_words();
    StartOptions& options = *start_options();
    if ((options.hidden || options.ulvo) && run.virtual_clock && run.seconds <= 0.0) {
        std::fprintf(stderr,
                     "tarnwick: readme.txt unlocks a hidden mode, which plays until Escape: "
                     "give --seconds to record it\n");
        return SHELL_EXIT_USAGE;
    }
    if ((options.hidden || options.ulvo) && (!cli.start.empty() || cli.list_parts)) {
        std::fprintf(stderr,
                     "tarnwick: readme.txt unlocks a hidden mode, which has no parts to "
                     "start at or list\n");
        return SHELL_EXIT_USAGE;
    }
    if (!cli.capture.empty()) {
        const std::string why = show_run_open_capture(run, cli.capture, ffmpeg);
        if (!why.empty()) {
            std::fprintf(stderr, "tarnwick: %s\n", why.c_str());
            return SHELL_EXIT_FAILURE;
        }
    }
    // A show on the screen needs a display; without one it would play unseen.
    if (!run.virtual_clock && !live_test && platform_backend() == PLATFORM_BACKEND_HEADLESS) {
        if (shell_skips_dialog(cli)) {
            std::fprintf(stderr,
                         "tarnwick: %s asks for a display, and none can be opened (is DISPLAY "
                         "set?). Record the show without one instead: --capture OUT, --hashes "
                         "FILE or --benchmark (see --help)\n",
                         display_option(cli));
        } else {
            std::fprintf(stderr,
                         "tarnwick: no display to show the setup dialog on. Run it on a display, "
                         "or record the show without one: --capture OUT, --hashes FILE or "
                         "--benchmark (see --help)\n");
        }
        end_process(SHELL_EXIT_FAILURE);
    }
    // --quiet: the readers' lines on standard output go nowhere; the benchmark table
    // keeps the real standard output.
    FILE* report = cli.quiet ? quiet_standard_output() : stdout;
    if (cli.quiet) jpeg_set_warnings(0);  // the picture library's own, on standard error
    run.progress = !cli.quiet && run.virtual_clock;
    run.progress_tty = run.progress && ::isatty(2) == 1;

    // 2. The pack file.
    show_run_startup_begins(run);
    mount_pack(cli);

    // 3. Setup dialog, unless the command line chose the display.
    if (shell_skips_dialog(cli)) {
        options_from_command_line(cli, &options);
    } else {
        run_setup();
        if (options.quit_from_setup) end_process(SHELL_EXIT_QUIT);
    }

    // SIGINT and SIGTERM from here on end the show as Escape does.
    show_run_catch_signals();

    // 4-16.
    start_show(p);
    run.total_us = expected_show_us(run, p.show);

    // The loop, then the end part.
    Show& show = p.show;
    show_run_attach(run, show);
    run.list_parts = cli.list_parts;
    show.loop_start_us = platform_clock_us();  // the overlay's show time counts from here
    // On a screen the jump keys replay the show up to their state, from the frame that
    // start-up leaves.
    const bool live = !run.virtual_clock && !show.options.hidden && !show.options.ulvo;
    if (live) {
        show.replay_jumps = true;
        keep_start_frame(p);
    }
    if (!cli.start.empty()) start_at_point(p, start_at);
    // The progress line's total: what is left of the show after the start point.
    if (run.seconds <= 0.0 && run.origin_us > 0 && run.total_us > run.origin_us)
        run.total_us -= run.origin_us;
    show.timeline = cli.timeline ? 1 : 0;
    show.timeline_cost = !run.virtual_clock;  // wall-clock time: not in a recording
    if (show.options.hidden || show.options.ulvo) {
        if (show.hooks.state_changed != nullptr) {
            show.hooks.state_changed(show.hooks.user, show,
                                     show.options.hidden ? "hidden" : "ulvo");
        }
    } else {
        show.hooks.state_changed(show.hooks.user, show, nullptr);
    }
    while (show_turn(show)) {
        if (show.jump_request == kShowNoJump) continue;
        ShowStartTarget target;
        target.state = show.jump_request;
        show.jump_request = kShowNoJump;
        replay_to(p, target, false);
    }
    show_end_part(show);
    show.hooks.state_changed(show.hooks.user, show, "end");

    // Shutdown: the capture and the text outputs are finished and checked.
    if (run.capped) {
        std::fprintf(stderr,
                     "tarnwick: the show did not end within 30 minutes of show time; "
                     "stopped there (give --seconds for a longer run)\n");
    }
    show_run_close_capture(run);
    show_run_close_outputs(run);
    if (const int signal_number = show_run_stop_signal(); signal_number != 0) {
        std::fprintf(stderr, "tarnwick: stopped by %s; what was recorded is complete\n",
                     signal_number == SIGINT ? "SIGINT" : "SIGTERM");
    }
    show_run_summary(run, stderr);
    if (!run.error.empty()) std::fprintf(stderr, "tarnwick: %s\n", run.error.c_str());
    if (run.benchmark) show_run_report(run, show, report);
    if (run.list_parts) show_run_list_parts(run, report);
    std::fflush(report);
    music_close();
    show.driver->close();
    end_process(run.error.empty() ? SHELL_EXIT_SHOW_END : SHELL_EXIT_FAILURE);
}
