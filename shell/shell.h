// shell: the program itself. Start options (the unlock words of readme.txt and the setup
// dialog), the command line, start-up in its fixed order, the sequencer that plays the
// parts in step with the music, the end part, shutdown and fatal errors, and the capture,
// hash, trace and benchmark modes. The parts are reached only through the part table
// the program hands to shell_main (parts/parts.h); the sequencer's internals are in
// shell/show.h.
#pragma once

#include <cstdint>
#include <string>

#include "parts/parts.h"

// ---------------------------------------------------------------------------------
// Start options: one record for the program, filled before the show starts.
// ---------------------------------------------------------------------------------

enum : int32_t {
    SHELL_DRIVER_FULLSCREEN = 1,  // the full-screen surface driver (the dialog's default)
    SHELL_DRIVER_WINDOW = 2,      // the window driver; any value but 1 means this one
};

struct StartOptions {
    int32_t driver_choice;    // SHELL_DRIVER_*
    int32_t doublesize;       // window driver: pixel doubling and a 640 x 480 window
    int32_t lowmem;           // defers eight part inits to where they are needed
    int32_t quit_from_setup;  // Quit was clicked: the program ends with status 0
    int32_t overlay;          // unlock word "marsupial": the bouncing sprite
    int32_t hidden;           // unlock word "cascade": the hidden part replaces the show
    int32_t ulvo;             // unlock word "walrus": the ulvo part replaces the show
};

// The program's one record; all fields start at 0.
StartOptions* start_options();

// Sets the three unlock flags of start_options() from the first line of the file
// shell_unlock_file() names (nothing when it names none).
void read_unlock_words();
// Where the unlock word is read from: "readme.txt" in the current directory when it is a
// readable file, else readme.txt in the user's configuration folder,
// $XDG_CONFIG_HOME/tarnwick (an absolute XDG_CONFIG_HOME only), or ~/.config/tarnwick
// when XDG_CONFIG_HOME is unset, empty or relative. "" when that file is not readable
// either. An installed program finds its word there without a readme.txt in every folder.
std::string shell_unlock_file();
// The same rule on any file and record: the first line, read as text (CR LF becomes LF),
// at most 127 characters; its last character is dropped whatever it is, and the rest must
// equal "marsupial", "cascade" or "walrus" exactly. A missing or empty file sets nothing.
void read_unlock_words_from(const char* path, StartOptions* options);

// Shows the setup dialog in a window and returns when Run or Quit was clicked; sets
// driver_choice, doublesize, lowmem and quit_from_setup of start_options(). Needs a display.
void run_setup();

// Closes music and timer, shows text in a message box captioned "Error" (and on standard
// error), ends the process with SHELL_EXIT_FAILURE.
[[noreturn]] void fatal_error(const char* text);

// The process's exit statuses.
enum : int {
    SHELL_EXIT_QUIT = 0,      // Quit in the dialog, --help, --version
    SHELL_EXIT_SHOW_END = 1,  // the show's end, Escape, --seconds, a stop by SIGINT or SIGTERM
    SHELL_EXIT_USAGE = 2,     // a bad command line
    SHELL_EXIT_FAILURE = 3,   // anything that failed: data, display, a part, an output file
};

// ---------------------------------------------------------------------------------
// Command line (the show reads none of its own; these options are for people and scripts
// that skip the dialog or record the show).
// ---------------------------------------------------------------------------------

struct ShellOptions {
    bool window = false;      // --window
    bool fullscreen = false;  // --fullscreen
    bool doublesize = false;  // --double
    bool lowmem = false;      // --lowmem
    std::string data;         // --data FILE ("" = look the pack up)
    std::string capture;      // --capture OUT (folder, or a video file via ffmpeg)
    std::string trace;        // --trace FILE
    std::string hashes;       // --hashes FILE
    std::string stats;        // --stats FILE
    std::string json;         // --json FILE (with --benchmark)
    bool fps_given = false;
    uint32_t fps = 60;     // --fps N, 1..1000: frames per second of show time
    double seconds = 0.0;  // --seconds S, positive and finite; 0 = play to the end
    bool seed_given = false;
    uint32_t seed = 0;        // --seed N, 0..4294967295: the time the generator is seeded with
    bool benchmark = false;   // --benchmark
    bool quiet = false;       // --quiet: no diagnostic lines, no progress
    bool help = false;        // --help
    bool version = false;     // --version
    uint32_t scale = 0;       // --scale N, 1..8: recorded frames at N x the show's size; 0 unset
    int32_t filter = 0;       // --filter: PLATFORM_FILTER_* (platform/view.h), integer by default
    bool no_vsync = false;    // --no-vsync: presents do not wait for the vertical sync
    std::string start;        // --start PART: where the show starts ("" = its beginning)
    bool timeline = false;    // --overlay: the timeline overlay from the first frame on
    bool list_parts = false;  // --list-parts: play the show unseen, list where each part starts
};

// Strict parsing of argv[1..argc-1]; "--name VALUE" and "--name=VALUE" both work. Returns 1
// with *out filled, or 0 with a one-line reason in *error (the caller exits with status 2).
int shell_parse_args(int argc, const char* const* argv, ShellOptions* out, std::string* error);
// True when the options choose how the show is displayed, so the dialog is skipped.
bool shell_skips_dialog(const ShellOptions& options);
// True when the show runs on the virtual clock (capture, hashes, stats, benchmark,
// list-parts).
bool shell_virtual_clock(const ShellOptions& options);
// The --help text.
const char* shell_usage();

// The pack file to mount: --data when given, else the first existing of "data.dat" in the
// current directory, beside the executable (exe_dir, may be empty), in the installed share
// folder, and in share/tarnwick beside the executable's folder. Returns the chosen path
// ("" when none exists) and lists every path looked at in *tried, separated by ", ".
std::string shell_find_pack(const std::string& data_option, const std::string& exe_dir,
                            std::string* tried);

// What --data (or a looked-up path) is when it is not a pack file to mount: "" for a
// regular file, else a reason such as "does not exist" or "is a folder, not a pack file".
std::string shell_pack_refusal(const std::string& path);

// The program: start-up, the show on the given parts, shutdown. Returns (or exits with)
// the process status, one of SHELL_EXIT_*.
int shell_main(int argc, char** argv, const PartTable& parts);
