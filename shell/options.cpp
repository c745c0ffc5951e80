// options: the start options record, the unlock words of readme.txt, the command line
// and the lookup of the pack file. Nothing here starts a service.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/view.h"
#include "shell/shell.h"

#ifndef TWK_SHARE_DIR
// Used only when the build does not define TWK_SHARE_DIR itself. shell_find_pack appends
// "/data.dat" to it, so the value carries no trailing slash and must be a string.
#define TWK_SHARE_DIR "/usr/local/share/tarnwick"
#endif

namespace {

// Holds the one StartOptions record of the process; the empty braces value-initialise it, so no
// field starts with an indeterminate value.
struct OptionsState {
    StartOptions start{};
};

// The static local is built on the first call, so the record can be used at any time, even from
// another file's static initialiser, and the reference stays good until the program exits.
OptionsState& state() {
    static OptionsState s;
    return s;
}

// The first line as text mode reads it: CR directly followed by LF comes in as LF (as the
// original platform's "rt" streams delivered it), stopping after LF or at max characters.
// Returns the number of characters stored (no terminator added).
int read_text_line(FILE* f, char* out, int max) {
    int n = 0;
    while (n < max) {
        // Kept as an int so that EOF stays distinct from a byte of value 255; it is narrowed to
        // char only when stored.
        int c = std::getc(f);
        if (c == EOF) break;
        if (c == '\r') {
            // Whether a CR is dropped depends on the character after it, so one character is read
            // ahead: "a\r\n" is stored as a, LF, while "a\rb" is stored as a, CR, b.
            const int next = std::getc(f);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                // The character read ahead belongs to the line and goes back for the next turn of
                // the loop. One character of push-back is all the C library guarantees, and one is
                // all that is needed.
                std::ungetc(next, f);
            }
        }
        // The LF is stored and counted too, so a blank line gives 1. A result of 0 means that
        // nothing could be read at all, which read_unlock_words_from relies on.
        out[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    return n;
}

// stat follows symbolic links, so a link to a regular file counts as one. A failure of stat,
// whatever its cause, reads as "no such file".
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Unsigned decimal, digits only, no sign, no spaces; false on overflow past max.
bool parse_unsigned(const char* text, uint64_t max, uint64_t* out) {
    // An empty string is refused here because the loop below would otherwise accept it as 0.
    if (text == nullptr || *text == '\0') return false;
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        // The limit is tested after each digit, so value is at most max before the next
        // multiplication and cannot wrap for the small limits used here. With max 8, "12" goes 1,
        // then 12, and is refused. Leading zeros are accepted: "007" gives 7.
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > max) return false;
    }
    *out = value;
    // The result is written only on success, so a caller's variable keeps its old value when the
    // text is refused.
    return true;
}

// A positive finite decimal number: digits with an optional fraction and exponent.
bool parse_seconds(const char* text, double* out) {
    if (text == nullptr || *text == '\0') return false;
    const char* p = text;
    // One flag serves the digits on both sides of the point, so "5." and ".5" both pass while "."
    // alone does not.
    bool digits = false;
    while (*p >= '0' && *p <= '9') ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, digits = true;
    }
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        // An exponent must have at least one digit after its optional sign: "1e3" passes, "1e" and
        // "1e+" do not.
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9') ++p;
    }
    // The form is checked by hand up to the terminator because strtod alone is more generous: it
    // skips leading spaces, takes a sign, hexadecimal, "inf" and "nan", and ignores trailing text.
    if (*p != '\0') return false;
    // strtod sets errno on a range error but does not clear it otherwise, so an old ERANGE would
    // make a good number fail the test below.
    errno = 0;
    const double value = std::strtod(text, nullptr);
    // "1e999" is well formed but out of range and is refused here, as is "0", which passes the
    // form check but is not positive.
    if (errno == ERANGE || !std::isfinite(value) || !(value > 0.0)) return false;
    *out = value;
    return true;
}

// FLAG options refuse a value; VALUE options take one from after "=" or from the next argument.
// shell_parse_args enforces both before apply runs.
enum ArgKind { FLAG, VALUE };

struct OptionRule {
    const char* name;
    ArgKind kind;
};

// The table decides which names exist and whether they consume a value; apply decides what they
// do. A new option needs an entry here and a branch there: without the entry it is rejected before
// apply is called, without the branch it ends at apply's last error.
constexpr OptionRule kOptions[] = {
    {"--window", FLAG}, {"--fullscreen", FLAG}, {"--double", FLAG},   {"--lowmem", FLAG},
    {"--data", VALUE},  {"--capture", VALUE},   {"--fps", VALUE},     {"--seconds", VALUE},
    {"--trace", VALUE}, {"--hashes", VALUE},    {"--seed", VALUE},    {"--benchmark", FLAG},
    {"--stats", VALUE}, {"--quiet", FLAG},      {"--help", FLAG},     {"--version", FLAG},
    {"--scale", VALUE}, {"--filter", VALUE},    {"--no-vsync", FLAG}, {"--json", VALUE},
    {"--start", VALUE}, {"--list-parts", FLAG}, {"--overlay", FLAG},
};

// Stores one option; false with the reason in *error.
bool apply(const std::string& name, const char* value, ShellOptions* o, std::string* error) {
    // Shared by the options that name a file. An empty value can arrive as "--data=" and is
    // refused, because an empty field is what the later checks read as "option not given".
    auto path = [&](std::string* field) {
        if (*value == '\0') {
            *error = name + " needs a file name";
            return false;
        }
        *field = value;
        return true;
    };
    // The assignment itself yields true, so each of these lines both sets its flag and reports
    // success.
    if (name == "--window") return o->window = true;
    if (name == "--fullscreen") return o->fullscreen = true;
    if (name == "--double") return o->doublesize = true;
    if (name == "--lowmem") return o->lowmem = true;
    if (name == "--benchmark") return o->benchmark = true;
    if (name == "--quiet") return o->quiet = true;
    if (name == "--help") return o->help = true;
    if (name == "--version") return o->version = true;
    if (name == "--no-vsync") return o->no_vsync = true;
    if (name == "--list-parts") return o->list_parts = true;
    // This sets the timeline field of ShellOptions; the overlay field of StartOptions is a
    // different one, set by an unlock word.
    if (name == "--overlay") return o->timeline = true;
    if (name == "--start") {
        if (*value == '\0') {
            *error = "--start needs a part's name, a state or a music position ORDER:ROW";
            return false;
        }
        // Only emptiness is checked here. The text is stored as given, so a part name that does
        // not exist is not noticed by the command line parser.
        o->start = value;
        return true;
    }
    if (name == "--data") return path(&o->data);
    if (name == "--capture") return path(&o->capture);
    if (name == "--trace") return path(&o->trace);
    if (name == "--hashes") return path(&o->hashes);
    if (name == "--stats") return path(&o->stats);
    if (name == "--json") return path(&o->json);
    if (name == "--fps") {
        uint64_t fps = 0;
        // parse_unsigned enforces the upper bound and the second test excludes 0, so the cast
        // below cannot lose anything.
        if (!parse_unsigned(value, 1000, &fps) || fps < 1) {
            *error = "--fps wants a whole number of frames per second from 1 to 1000, not '" +
                     std::string(value) + "'";
            return false;
        }
        o->fps = static_cast<uint32_t>(fps);
        // Records that the option was present, which the number cannot show when it equals the
        // default. shell_parse_args needs this to refuse --fps where no virtual clock runs.
        o->fps_given = true;
        return true;
    }
    if (name == "--seconds") {
        if (!parse_seconds(value, &o->seconds)) {
            *error =
                "--seconds wants a positive number of seconds, not '" + std::string(value) + "'";
            return false;
        }
        return true;
    }
    if (name == "--seed") {
        uint64_t seed = 0;
        // The limit is the largest 32-bit value, so the cast below is exact. 0 is a valid seed,
        // which is why seed_given is kept beside it.
        if (!parse_unsigned(value, 0xFFFFFFFFull, &seed)) {
            *error = "--seed wants a whole number from 0 to 4294967295, not '" +
                     std::string(value) + "'";
            return false;
        }
        o->seed = static_cast<uint32_t>(seed);
        o->seed_given = true;
        return true;
    }
    if (name == "--scale") {
        uint64_t scale = 0;
        // 0 is refused, which lets shell_parse_args treat a scale of 0 as "not given".
        if (!parse_unsigned(value, 8, &scale) || scale < 1) {
            *error = "--scale wants a whole number from 1 to 8, not '" + std::string(value) + "'";
            return false;
        }
        o->scale = static_cast<uint32_t>(scale);
        return true;
    }
    if (name == "--filter") {
        if (platform_filter_from_name(value, &o->filter)) return true;
        *error = "--filter wants integer, nearest or smooth, not '" + std::string(value) + "'";
        return false;
    }
    *error = "unknown option " + name;
    return false;
}

}  // namespace

// Hands out the shared record itself, not a copy: changes through the pointer are seen by every
// later caller, and the pointer must not be freed.
StartOptions* start_options() {
    return &state().start;
}

// When no file is found, or it cannot be opened, the start options stay as they are.
void read_unlock_words() {
    const std::string path = shell_unlock_file();
    if (!path.empty()) read_unlock_words_from(path.c_str(), start_options());
}

std::string shell_unlock_file() {
    auto readable = [](const std::string& path) {
        // The type is tested before the permission, so a folder or a pipe named readme.txt is
        // passed over; opening a pipe for reading could block.
        return is_regular_file(path) && ::access(path.c_str(), R_OK) == 0;
    };
    if (readable("readme.txt")) return "readme.txt";
    std::string folder;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CONFIG_HOME counts only as an absolute path; unset, empty or relative, it is ignored and
    // HOME is used. Once it is accepted, ~/.config is not tried, even if the file is missing
    // there.
    if (xdg != nullptr && xdg[0] == '/') {
        folder = xdg;
    } else if (home != nullptr && home[0] != '\0') {
        folder = std::string(home) + "/.config";
    } else {
        return "";
    }
    const std::string path = folder + "/tarnwick/readme.txt";
    return readable(path) ? path : "";
}

void read_unlock_words_from(const char* path, StartOptions* options) {
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return;
    char line[128];
    // At most 127 characters are read, so the index n - 1 used below stays inside the 128-byte
    // buffer.
    const int n = read_text_line(f, line, 127);
    std::fclose(f);
    // Without this return an empty file would make the line below write to line[-1].
    if (n == 0) return;
    // "walrus" followed by a line end is read as 7 characters and becomes "walrus". Without a line
    // end only 6 are read, the last letter goes, and "walru" matches nothing.
    line[n - 1] = '\0';  // the last character read goes, whatever it is
    // The comparisons are exact, including case, so at most one of the three can match. Fields are
    // only ever set here, never cleared.
    if (std::strcmp(line, "marsupial") == 0) options->overlay = 1;
    if (std::strcmp(line, "cascade") == 0) options->hidden = 1;
    if (std::strcmp(line, "walrus") == 0) options->ulvo = 1;
}

// Returns 1 on success and 0 with the reason in *error. Options collect in a local record that is
// copied to *out only at the very end, so a refused command line leaves the caller's record
// untouched.
int shell_parse_args(int argc, const char* const* argv, ShellOptions* out, std::string* error) {
    ShellOptions o;
    // Names already met, each with a space on both sides, so that the search below finds whole
    // names and not parts of longer ones.
    std::string seen = " ";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string name = arg;
        const char* value = nullptr;
        const size_t eq = arg.find('=');
        // Only the first "=" splits, so "--data=a=b" gives the value "a=b". The value points into
        // argv rather than into arg, which lives for one turn of the loop.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = argv[i] + eq + 1;
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& s : kOptions) {
            if (name == s.name) rule = &s;
        }
        if (rule == nullptr) {
            *error = arg.rfind("-", 0) == 0 ? "unknown option " + name
                                            : "unexpected argument '" + arg + "'";
            return 0;
        }
        if (seen.find(" " + name + " ") != std::string::npos) {
            *error = name + " is given twice";
            return 0;
        }
        seen += name + " ";
        if (rule->kind == FLAG && value != nullptr) {
            *error = name + " takes no value";
            return 0;
        }
        // The following argument is taken as it stands, even if it looks like an option: "--data
        // --quiet" names a file called "--quiet". Advancing i keeps it from being parsed again.
        if (rule->kind == VALUE && value == nullptr) {
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return 0;
            }
            value = argv[++i];
        }
        // Flags pass an empty string, so apply can read *value without testing for null.
        if (!apply(name, value != nullptr ? value : "", &o, error)) return 0;
    }
    // The checks on combinations wait until all arguments are stored, so the order in which
    // options are given does not matter.
    if (o.window && o.fullscreen) {
        *error = "--window and --fullscreen exclude each other";
        return 0;
    }
    if (o.benchmark && (!o.capture.empty() || !o.hashes.empty() || !o.stats.empty())) {
        *error = "--benchmark runs without output: it excludes --capture, --hashes and --stats";
        return 0;
    }
    if (o.list_parts && (o.benchmark || !o.capture.empty() || !o.hashes.empty() ||
                         !o.stats.empty() || !o.start.empty())) {
        *error =
            "--list-parts plays the whole show without output: it excludes --start, "
            "--capture, --hashes, --stats and --benchmark";
        return 0;
    }
    if (o.scale != 0 && o.capture.empty()) {
        *error = "--scale sets the size of the frames --capture records";
        return 0;
    }
    if (!o.json.empty() && !o.benchmark) {
        *error = "--json writes the table of --benchmark: give --benchmark too";
        return 0;
    }
    if (o.fps_given && !shell_virtual_clock(o)) {
        *error = "--fps sets the frame rate of --capture, --hashes, --stats or --benchmark";
        return 0;
    }
    *out = o;
    return 1;
}

// True for the modes that record or play without a display. The --fps check and shell_skips_dialog
// both depend on it, so a new mode of this kind belongs in this list.
bool shell_virtual_clock(const ShellOptions& o) {
    return !o.capture.empty() || !o.hashes.empty() || !o.stats.empty() || o.benchmark ||
           o.list_parts;
}

// Options such as --filter, --no-vsync or --start do not skip the dialog on their own.
bool shell_skips_dialog(const ShellOptions& o) {
    return o.window || o.fullscreen || o.doublesize || o.lowmem || shell_virtual_clock(o);
}

// The text is one string literal, so the caller must not free it. Its ranges, such as 1-1000 for
// --fps and 1-8 for --scale, repeat the limits in apply and have to be changed together with them.
const char* shell_usage() {
    return "Usage: tarnwick [options]\n"
           "Without options the setup dialog chooses the display; any display option skips it.\n"
           "  --window          show the show in a window\n"
           "  --fullscreen      show the show full screen\n"
           "  --double          window: double every pixel (640 x 480)\n"
           "  --lowmem          load the later parts only when they are needed\n"
           "  --data FILE       the pack file (default: data.dat here, beside the program,\n"
           "                    or in the installed share folder)\n"
           "  --capture OUT     record without a display: OUT is a folder of\n"
           "                    frame_NNNNNN.png and audio.wav, or a video file (.mp4, .mkv,\n"
           "                    .webm, .mov, .avi) made with ffmpeg\n"
           "  --hashes FILE     record one line per frame: its number and a hash of its pixels\n"
           "  --stats FILE      record one line per frame: its number, the music's order and\n"
           "                    row, the mean luma (0-255), how many pixels changed and\n"
           "                    the state that drew it\n"
           "  --benchmark       play the whole show without output and print the cost of\n"
           "                    every state's frames\n"
           "  --json FILE       with --benchmark: write the table to FILE as JSON too\n"
           "  --fps N           frames per second of show time for the four above (1-1000,\n"
           "                    default 60); below 30 a recording plays the show at k x N\n"
           "                    (the smallest whole k with k x N >= 30) and keeps every\n"
           "                    k-th frame, so that it shows the same show\n"
           "  --seconds S       stop after S seconds of show time, as if Escape were pressed\n"
           "                    (a recording without it stops after 30 minutes at most)\n"
           "  --scale N         --capture: frames at N x 320 by N x 240 (N 1-8), every pixel\n"
           "                    an N x N square; a video's sound is resampled to 48 kHz\n"
           "  --filter F        how the window and the full screen scale the picture: integer\n"
           "                    (default: the largest whole multiple that fits, black bars\n"
           "                    around it), nearest or smooth (the largest 4:3 picture)\n"
           "  --no-vsync        show frames without waiting for the screen's refresh\n"
           "  --start PART      start the show at a part: its name (as --list-parts prints\n"
           "                    it), a state from -1 to 13 or a music position ORDER:ROW;\n"
           "                    the parts before it are played unseen, so it shows what a\n"
           "                    whole run shows from there; --seconds counts from it\n"
           "  --list-parts      play the show unseen and list each part's state, music\n"
           "                    order and row, and start time\n"
           "  --overlay         show the timeline overlay from the start (the part, the\n"
           "                    music's order:row, show time, frame rate and frame cost);\n"
           "                    a recording records it only with this option, without the\n"
           "                    cost, the same frames every run\n"
           "  --trace FILE      write a line per sequencer state change\n"
           "  --seed N          the time the hidden modes seed the random numbers with\n"
           "  --quiet           print neither the readers' diagnostic lines, the list of\n"
           "                    file devices, nor the progress line and the summary of a\n"
           "                    recording\n"
           "  --help            this text\n"
           "  --version         the program's version\n"
           "Keys: Escape ends the show, space skips to the next part, b goes to the start of\n"
           "the part before the one playing (the galaxy from anywhere in the intro), r back\n"
           "to the start (both play the way there unseen, as --start does), p freezes the\n"
           "picture, t shows the timeline overlay, h holds picture, music and timer, n steps\n"
           "one frame while held;\n"
           "F11 or Alt+Enter switches between a window and the full screen.\n"
           "The unlock word is read from readme.txt in the current folder, else from\n"
           "$XDG_CONFIG_HOME/tarnwick/readme.txt (~/.config/tarnwick/readme.txt when that is\n"
           "unset).\n"
           "SIGINT or SIGTERM ends a recording as Escape does (its files are complete); a\n"
           "second one ends the program at once.\n"
           "Exit status: 1 after the show, Escape, --seconds or a signal; 0 after Quit in the\n"
           "dialog, --help or --version; 2 for a bad command line; 3 for any failure (missing\n"
           "or damaged data, no display, a part that cannot start, output that cannot be\n"
           "written).\n";
}

// Returns an empty string when nothing speaks against the file, otherwise a phrase meant to follow
// its name.
std::string shell_pack_refusal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // errno is read straight after the failed stat, before another call can change it. A
        // missing file gets its own wording; other causes, such as a folder on the way that may
        // not be searched, use the system's text.
        return errno == ENOENT ? "does not exist"
                               : std::string("cannot be read: ") + std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "is a folder, not a pack file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a pack file";
    if (S_ISFIFO(st.st_mode)) return "is a pipe, not a pack file";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    // Comes after the type tests because a readable folder or device would pass it too.
    if (::access(path.c_str(), R_OK) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    return "";
}

std::string shell_find_pack(const std::string& data_option, const std::string& exe_dir,
                            std::string* tried) {
    std::vector<std::string> candidates;
    // A file named with --data is the only candidate, so a mistyped name is reported as not found
    // instead of another pack being loaded silently.
    if (!data_option.empty()) {
        candidates.push_back(data_option);
    } else {
        candidates.push_back("data.dat");
        // An empty exe_dir would turn this into "/data.dat" in the root folder, hence the test.
        if (!exe_dir.empty()) candidates.push_back(exe_dir + "/data.dat");
        candidates.push_back(std::string(TWK_SHARE_DIR) + "/data.dat");
        // An installed tree moved as a whole (or installed with another prefix).
        if (!exe_dir.empty()) candidates.push_back(exe_dir + "/../share/tarnwick/data.dat");
    }
    tried->clear();
    for (const std::string& c : candidates) {
        // Each path is noted before it is tested, so after a failure *tried lists all the
        // candidates in search order, separated by commas.
        if (!tried->empty()) *tried += ", ";
        *tried += c;
        // Only the file type is tested, so the first regular file wins even if it cannot be read;
        // later candidates are not tried in its place.
        if (is_regular_file(c)) return c;
    }
    return "";
}
