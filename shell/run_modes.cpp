// run modes: what --trace, --capture, --hashes, --benchmark and --seconds add to a run,
// attached to the sequencer through its hooks. The virtual clock moves exactly one frame
// per turn; each presented frame is read back from the screen and written as a PNG, fed
// to ffmpeg, or hashed; the module's offline audio goes to a WAV file; turn costs are
// summed per sequencer state. ffmpeg is started with an argument vector, never a shell.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "formats/png.h"
#include "image/image.h"
#include "music/music.h"
#include "platform/platform.h"
#include "shell/show.h"
#ifdef __EMSCRIPTEN__
#include "platform/web.h"
#endif

// Five hooks installed by show_run_attach drive a run, and all of them work on one ShowRun. In
// that record, frames counts loop turns and sets virtual time, while written counts recorded
// frames and numbers the outputs. A turn passes through on_turn_begin, on_frame_wait and
// on_frame_shown, and the last of these captures the screen and feeds the hash, stats, picture and
// sound outputs. The first failure is kept in run.error, and on_time_over turns it into the end of
// the show. Afterwards the close functions finish the files, and show_run_report turns the costs
// gathered per label into a table and JSON.
extern char** environ;

namespace {

// The sync counters are read for reporting alone, so no other data has to become visible together
// with them.
constexpr auto kRelaxed = std::memory_order_relaxed;
// Show time after which a virtual-clock run without --seconds stops: 30 minutes.
constexpr uint64_t kRecordingCapUs = 30ull * 60ull * 1000000ull;

// Real elapsed time from a clock that does not go backwards. It is independent of the platform
// clock that virtual runs move by hand, so speeds and costs stay true in those runs too.
uint64_t now_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The reference workload runs after every kReferenceEvery-th turn (about every 4 s of a
// 60 fps run): often enough to follow the machine through the run, rarely enough that the
// caches it takes from the parts do not show in their means (every 16th turn cost the
// lightest states 5-10%).
constexpr uint64_t kReferenceEvery = 256;

// The process's resident set and its peak in KiB, from /proc/self/status (VmRSS, VmHWM);
// where that cannot be read, getrusage's peak stands for both.
struct Memory {
    uint64_t rss_kb = 0, peak_kb = 0;
};
// The space in each sscanf pattern matches the run of blanks or tabs after the colon. A line that
// is not the wanted one converts nothing and leaves the field at 0, which then counts as not
// found.
Memory sample_memory() {
    Memory m;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            unsigned long long kb = 0;
            if (std::sscanf(line, "VmRSS: %llu kB", &kb) == 1) m.rss_kb = kb;
            if (std::sscanf(line, "VmHWM: %llu kB", &kb) == 1) m.peak_kb = kb;
        }
        std::fclose(f);
    }
    // Each figure falls back on its own: if only one of the two was read, that one is kept and
    // just the other takes getrusage's peak.
    if (m.rss_kb == 0 || m.peak_kb == 0) {
        rusage usage{};
        if (getrusage(RUSAGE_SELF, &usage) == 0 && usage.ru_maxrss > 0) {
            const auto kb = static_cast<uint64_t>(usage.ru_maxrss);
            if (m.rss_kb == 0) m.rss_kb = kb;
            if (m.peak_kb == 0) m.peak_kb = kb;
        }
    }
    return m;
}

// Index of a turn's label in ShowRun::costs: states -1..14, then the end part and the
// hidden modes.
size_t cost_index(int32_t state) {
    // State -1 gives index 0 and state 14 gives index 15. report_rows undoes this mapping with i -
    // 1, so the two must change together.
    if (state >= -1 && state <= 14) return static_cast<size_t>(state + 1);
    return state == SHOW_STATE_ENDPART ? 16 : 17;
}

// The stop request of SIGINT and SIGTERM: the signal's number, 0 while none came.
volatile sig_atomic_t g_stop_signal = 0;

void on_stop_signal(int signal_number) {
    // A second signal leaves without closing or finishing any output. _exit may be called from a
    // signal handler, where exit may not. The status follows the shell convention: SIGINT, number
    // 2, gives 130.
    if (g_stop_signal != 0) _exit(128 + signal_number);  // the second one: at once
    g_stop_signal = signal_number;
}

// Loop frames per second of show time.
uint64_t loop_rate(const ShowRun& run) {
    // With fps 25 and step 2 the loop runs at 50 frames per second and every second one is
    // recorded. The product is taken in 64 bits.
    return uint64_t{run.fps} * run.step;
}

// Show time in microseconds since the loop started, from the loop's start.
uint64_t loop_time_us(const ShowRun& run) {
    // Virtual time is worked out from the whole frame count and not summed, so rounding does not
    // build up. At 60 frames per second, frame 1 is at 16666 us and frame 3 at exactly 50000 us.
    if (run.virtual_clock) return run.frames * 1000000ull / loop_rate(run);
    return platform_clock_us() - run.start_us;
}

// Show time in microseconds since the start point (the loop's start without --start).
uint64_t show_time_us(const ShowRun& run) {
    // The subtraction is unsigned, so this holds only once the loop time has reached origin_us.
    // The hooks therefore leave early while run.unseen is set, before they ask for show time.
    return loop_time_us(run) - run.origin_us;
}

// A pipe may take only part of a buffer, so the loop goes on from where the last write stopped. A
// write interrupted by a signal is tried again; any other error, or a write of nothing, gives
// false.
bool write_all(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Starts program with args; stdin_fd (or /dev/null when -1) becomes its standard input.
// Returns the process id, or -1.
int spawn(const std::vector<std::string>& args, int stdin_fd, int close_fd) {
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which live until the call returns. posix_spawn
    // does not change them, and the vector must end in a null pointer.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0) {
        // The child's descriptor 0 becomes a copy of stdin_fd, after which the original number is
        // no longer needed there.
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
        posix_spawn_file_actions_addclose(&actions, stdin_fd);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    // For a pipe this is the write end. If the child kept a copy of it, it would never see the end
    // of its own input, and reap would wait forever.
    if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
    // A process group of its own: Ctrl+C on the terminal reaches the program alone, which
    // then finishes the video with ffmpeg's help instead of losing it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path such as shell_find_on_path
    // returns. It reports failure by returning an error number, not by returning -1 and setting
    // errno.
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? static_cast<int>(pid) : -1;
}

// Waits for the process; true when it exited with status 0.
bool reap(int pid) {
    int status = 0;
    // A signal can interrupt the wait, which then simply starts again. A process ended by a signal
    // has no exit status and counts as failed.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "show.mp4" -> "show.<tag>.mp4"
std::string with_tag(const std::string& path, const char* tag, const char* ext) {
    // A dot counts as the start of the extension only after the last slash: "a.b/show" has none,
    // so its stem is the whole path. With ext null the old extension is kept, which lets ffmpeg
    // choose the same container; with ".wav", "show.mp4" and "audio-tmp" give
    // "show.audio-tmp.wav".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const std::string stem =
        (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            ? path.substr(0, dot)
            : path;
    return stem + "." + tag + (ext != nullptr ? ext : path.substr(stem.size()));
}

// Stores the value lowest byte first, as WAV requires, whatever the byte order of the host.
void put_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The 44-byte header of a 16-bit stereo PCM file holding frames frames.
void wav_header(uint8_t* h, uint32_t rate, uint64_t frames) {
    // A frame is two 16-bit samples, so 4 bytes. The length is limited so that 36 + bytes below
    // still fits in 32 bits. One second at 44100 Hz gives 176400 bytes of data and a RIFF size of
    // 176436.
    const uint64_t bytes64 = frames * 4;
    const uint32_t bytes = bytes64 > 0xFFFFFFD3u ? 0xFFFFFFD3u : static_cast<uint32_t>(bytes64);
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, 36 + bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);
    h[20] = 1, h[21] = 0;  // PCM
    h[22] = 2, h[23] = 0;  // stereo
    put_u32(h + 24, rate);
    put_u32(h + 28, rate * 4);
    h[32] = 4, h[33] = 0;   // bytes per frame
    h[34] = 16, h[35] = 0;  // bits per sample
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, bytes);
}

void fail(ShowRun& run, const std::string& why) {
    // Only the first failure is kept, since later ones are often just its consequences. A filled
    // error also makes on_time_over end the show, so failing here is enough and callers need not
    // stop the loop themselves.
    if (run.error.empty()) run.error = why;
}

// Records a failed write of one of the text outputs, with the system's reason.
void output_failed(ShowRun& run, const char* what, const std::string& path) {
    // errno is saved first, because building the message may change it. A value of 0 means that
    // the library gave no reason.
    const int e = errno;
    fail(run, std::string("cannot write the ") + what + " file " + path + ": " +
                  (e != 0 ? std::strerror(e) : "write error"));
}

// One formatted line on a text output; a failure ends the show.
template <typename... Args>
void put_line(ShowRun& run, FILE* f, const char* what, const std::string& path, const char* format,
              Args... args) {
    // Cleared first, because a failing fprintf need not set errno, and an old value would then be
    // reported as the reason.
    errno = 0;
    if (std::fprintf(f, format, args...) < 0) output_failed(run, what, path);
}

// Moves the audio rendered so far into the WAV file.
void drain_audio(ShowRun& run) {
    if (run.wav == nullptr) return;
    // Room for 4096 stereo frames, two samples each. The read below counts in frames, not in
    // samples.
    run.audio.resize(4096 * 2);
    // Reads until the capture is empty. After a failed write the loop still goes on emptying it,
    // and the recorded error ends the show at the next time check.
    for (;;) {
        const size_t n = platform_audio_capture_read(run.audio.data(), 4096);
        if (n == 0) break;
        // Samples are stored little-endian, as the host keeps them.
        if (std::fwrite(run.audio.data(), 4, n, run.wav) != n)
            fail(run,
                 "capture failed: cannot write " + run.audio_path + ": " + std::strerror(errno));
        // The running total is what show_run_close_capture writes into the final header.
        run.wav_frames += n;
    }
}

// Opens the pipe and starts the ffmpeg that encodes the pictures without sound into video_tmp. It
// is called with the first recorded frame because the raw stream carries no size of its own, so
// width and height must be known for the arguments.
bool start_video(ShowRun& run, int32_t w, int32_t h) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    // Raw frames have no headers, so the pixel format, size and rate given before -i must match
    // exactly what write_frame sends. The rate is run.fps and not the loop rate, since only the
    // recorded frames go down the pipe. The bitexact flags and the dropped metadata keep version
    // and other varying data out of the file.
    const std::vector<std::string> args = {run.ffmpeg,
                                           "-hide_banner",
                                           "-loglevel",
                                           "error",
                                           "-y",
                                           "-f",
                                           "rawvideo",
                                           "-pixel_format",
                                           "rgba",
                                           "-video_size",
                                           std::to_string(w) + "x" + std::to_string(h),
                                           "-framerate",
                                           std::to_string(run.fps),
                                           "-i",
                                           "pipe:0",
                                           "-an",
                                           "-pix_fmt",
                                           "yuv420p",
                                           "-fflags",
                                           "+bitexact",
                                           "-flags:v",
                                           "+bitexact",
                                           "-map_metadata",
                                           "-1",
                                           run.video_tmp};
    run.video_pid = spawn(args, fds[0], fds[1]);
    ::close(fds[0]);
    if (run.video_pid < 0) {
        ::close(fds[1]);
        return false;
    }
    // From here on the program owns only the write end, and closing it tells ffmpeg that the
    // frames are complete. The size is remembered because it cannot change within the stream.
    run.video_pipe = fds[1];
    run.video_w = w;
    run.video_h = h;
    return true;
}

void write_frame(ShowRun& run, uint64_t index, int32_t w, int32_t h) {
    // The enlarged picture goes into its own buffer. run.pixels stays at the size of the screen,
    // as the comparison with the next frame in write_stats needs it.
    const std::vector<uint32_t>* pixels = &run.pixels;
    if (run.scale > 1) {
        shell_upscale_pixels(run.pixels.data(), w, h, run.scale, &run.scaled);
        pixels = &run.scaled;
        w *= run.scale;
        h *= run.scale;
    }
    if (run.video) {
        // Starts ffmpeg once only. After a broken pipe video_pipe is -1 but video_pid is still
        // set, so no second process starts and the frames that follow are dropped at the next
        // check.
        if (run.video_pipe < 0 && run.video_pid < 0 && !start_video(run, w, h)) {
            fail(run, "capture failed: cannot start " + run.ffmpeg);
            return;
        }
        if (run.video_pipe < 0) return;
        if (w != run.video_w || h != run.video_h) {
            fail(run, "capture failed: the frame size changed during the capture");
            return;
        }
        // Four bytes per pixel, handed over as they lie in memory. The call blocks while the pipe
        // is full, so the show waits for a slow encoder and no frame is lost.
        if (!write_all(run.video_pipe, pixels->data(), pixels->size() * 4)) {
            fail(run, "capture failed: ffmpeg stopped taking frames");
            ::close(run.video_pipe);
            // The process id is kept, as the process still has to be reaped when the capture is
            // closed or abandoned.
            run.video_pipe = -1;
        }
        return;
    }
    char name[32];
    // Six digits with leading zeros keep the names in play order when sorted.
    // show_run_open_capture recognises old frames by this form, so both must change together.
    std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(index));
    const std::string path = run.out + name;
    const std::string why = shell_write_png(path, pixels->data(), w, h);
    if (!why.empty()) {
        ::unlink(path.c_str());  // no half-written frame beside the whole ones
        fail(run, "capture failed: " + why);
    }
}

// One --stats line: frame, order, row, mean luma, the pixels that differ from the
// previous frame (all of them for the first frame, or when the size changed) and the
// state that drew the frame (-1..14, "endpart" or "hidden").
void write_stats(ShowRun& run, const Show& show, uint64_t index, int32_t state) {
    size_t changed = run.pixels.size();
    if (run.previous.size() == run.pixels.size()) {
        changed = 0;
        for (size_t i = 0; i < run.pixels.size(); ++i) {
            // The mask leaves out the top byte, alpha, so only a change of colour counts.
            changed += ((run.pixels[i] ^ run.previous[i]) & 0x00FFFFFFu) != 0 ? 1 : 0;
        }
    }
    // Copied after the comparison, and once per recorded frame. With a step above 1, the previous
    // frame is therefore the last recorded one and not the last one shown.
    run.previous = run.pixels;
    char label[16];
    if (state == SHOW_STATE_ENDPART || state == SHOW_STATE_HIDDEN) {
        std::snprintf(label, sizeof label, "%s",
                      state == SHOW_STATE_ENDPART ? "endpart" : "hidden");
    } else {
        std::snprintf(label, sizeof label, "%d", state);
    }
    put_line(run, run.stats, "stats", run.stats_path, "%llu %u %u %.3f %zu %s\n",
             static_cast<unsigned long long>(index), show.sync->order.load(kRelaxed),
             show.sync->row.load(kRelaxed), shell_mean_luma(run.pixels.data(), run.pixels.size()),
             changed, label);
}

// "m:ss" of a time in microseconds.
std::string clock_text(uint64_t us) {
    // Fractions of a second are cut off: 525800000 us gives 525 s and so "8:45".
    const uint64_t s = us / 1000000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
    return text;
}

// The part the last frame belonged to.
const char* part_name(int32_t state) {
    if (state == SHOW_STATE_ENDPART) return show_state_part(SHOW_STATE_ENDPART);
    if (state == SHOW_STATE_HIDDEN) return "hidden";
    return show_state_part(state);
}

// "part, show time of total (percent), speed against real time, time left".
std::string progress_text(const ShowRun& run) {
    const uint64_t t = show_time_us(run);
    // The total is raised to the time played when the show runs past it, so the percentage stops
    // at 100 and the unsigned total - t cannot wrap.
    const uint64_t total = run.total_us > t ? run.total_us : t;
    const double wall_s = static_cast<double>(now_ns() - run.wall_start_ns) / 1.0e9;
    const double speed = wall_s > 0.0 ? static_cast<double>(t) / 1.0e6 / wall_s : 0.0;
    // The time left assumes the average speed so far. With 60 s of 240 s played in 20 s of real
    // time, the speed is 3.0 and the remaining 180 s need another 60 s.
    const double left_s = speed > 0.0 ? static_cast<double>(total - t) / 1.0e6 / speed : 0.0;
    char text[160];
    std::snprintf(text, sizeof text, "%-10s %s of %s (%3d%%)  %.1fx real time  %s left",
                  part_name(run.part_state), clock_text(t).c_str(), clock_text(total).c_str(),
                  total > 0 ? static_cast<int>(t * 100 / total) : 0, speed,
                  clock_text(static_cast<uint64_t>(left_s * 1.0e6)).c_str());
    return text;
}

// Called after every loop frame: in place on a terminal (five times a second at most),
// else a line each time a further tenth of the show has played.
void progress_step(ShowRun& run) {
    if (!run.progress) return;
    if (run.progress_tty) {
        const uint64_t now = now_ns();
        if (now - run.progress_ns < 200000000ull) return;
        run.progress_ns = now;
        // The carriage return goes back to the start of the line and the escape sequence clears
        // what a longer earlier text left behind. Without a newline the text may stay buffered,
        // hence the flush.
        std::fprintf(stderr, "\r%s\033[K", progress_text(run).c_str());
        std::fflush(stderr);
        return;
    }
    if (run.total_us == 0) return;
    // With a total of 525.8 s, the value becomes 2 at 105.16 s. Comparing it with the last one
    // printed gives one line for each tenth reached, even if a jump skips some, and nothing is
    // printed after the tenth tenth.
    const uint64_t tenth = show_time_us(run) * 10 / run.total_us;
    if (tenth <= run.progress_tenth || tenth > 10) return;
    run.progress_tenth = static_cast<uint32_t>(tenth);
    std::fprintf(stderr, "tarnwick: %s\n", progress_text(run).c_str());
}

// ---------------------------------------------------------------------------------
// Hooks.
// ---------------------------------------------------------------------------------

void on_turn_begin(void* user, const Show& show) {
    ShowRun& run = *static_cast<ShowRun*>(user);
    // A key waits until written has reached its number, so a key for frame 120 is posted before
    // the turn that draws the recorded frame 120. Several keys due at once go out in the same
    // turn. The list is used in its given order, so an entry with a higher number holds back those
    // after it.
    while (!run.unseen && run.test_key_next < run.test_keys.size() &&
           run.test_keys[run.test_key_next].first <= run.written) {
        // Pressed and let go, as the window's input would give it; letters by their
        // virtual-key code, which is the upper-case letter.
        int32_t vk = run.test_keys[run.test_key_next++].second;
        if (vk >= 'a' && vk <= 'z') vk -= 32;
        PlatformWindow* window = platform_window_newest();
        const PlatformMessage down{PLATFORM_MSG_KEY_DOWN, vk, 0}, up{PLATFORM_MSG_KEY_UP, vk, 0};
        platform_window_post(window, &down);
        platform_window_post(window, &up);
    }
    if (run.benchmark && run.startup_end_ns == 0) {
        // The first turn: the start-up ends here, before this turn's clock starts.
        run.startup_end_ns = now_ns();
        // Read before turn_start_ns is taken, so that the cost of reading it is not charged to the
        // first turn.
        run.first_turn_rss_kb = sample_memory().rss_kb;
    }
    run.turn_start_ns = now_ns();
    // The first turn in each state from -1 to 13 fixes where that part begins; later visits do not
    // move it. The time runs from the loop's start and not from the start point, so it also holds
    // for turns played unseen.
    if (run.list_parts && show.state >= -1 && show.state <= 13) {
        ShowRun::PartStart& p = run.starts[static_cast<size_t>(show.state + 1)];
        if (!p.seen) {
            p.seen = true;
            p.order = show.sync->order.load(kRelaxed);
            p.row = show.sync->row.load(kRelaxed);
            p.time_us = loop_time_us(run);
        }
    }
}

// The virtual clock moves to the next frame's time: ticks and offline audio follow.
void on_frame_wait(void* user) {
    ShowRun& run = *static_cast<ShowRun*>(user);
    // Taken before the test for the virtual clock, so a benchmark on the real clock also gets the
    // split between the part's frame and the rest of the turn.
    if (run.benchmark) run.frame_done_ns = now_ns();  // the part's frame ends here
    if (!run.virtual_clock) return;
    // The target is computed from the start and the frame count and not added to the current time,
    // which keeps rounding from piling up. frames + 1 is right because on_frame_shown counts this
    // frame only later in the turn.
    platform_clock_advance_to(run.start_us + (run.frames + 1) * 1000000ull / loop_rate(run));
}

void on_frame_shown(void* user, const Show& show, int32_t state) {
    ShowRun& run = *static_cast<ShowRun*>(user);
    // Counted even when the frame is unseen, because virtual time follows from this number.
    // loop_index is the turn's number from 0.
    const uint64_t loop_index = run.frames++;
    if (run.unseen) {
        // Played on the way to the start point: nothing is kept, not even the sound.
        if (run.capture) {
            run.audio.resize(4096 * 2);
            // The sound is read and thrown away, so that the WAV file begins at the start point
            // together with the first picture.
            while (platform_audio_capture_read(run.audio.data(), 4096) != 0) {
            }
        }
        return;
    }
    run.part_state = state;
#ifdef __EMSCRIPTEN__
    // This repeats the conditions under which a frame is recorded further down. run.written has
    // not been raised yet, so it is the index this frame is about to get; -1 tells the page that
    // the frame is not recorded.
    const bool recorded = (run.hashes != nullptr || run.stats != nullptr || run.capture) &&
                          loop_index % run.step == 0;
    platform_web_frame_shown(state, static_cast<int32_t>(show.sync->order.load(kRelaxed)),
                             static_cast<int32_t>(show.sync->row.load(kRelaxed)), show_time_us(run),
                             recorded ? static_cast<int64_t>(run.written) : -1);
#endif
    progress_step(run);
    if (run.benchmark) {
        ShowRun::Cost& c = run.costs[cost_index(state)];
        const uint64_t end = now_ns();
        const double ms = static_cast<double>(end - run.turn_start_ns) / 1.0e6;
        // If no frame wait happened in this turn, frame_done_ns is still from an earlier one. The
        // end of the turn then stands in for it, so the whole turn counts as the part's and the
        // rest is 0.
        const uint64_t done = run.frame_done_ns >= run.turn_start_ns ? run.frame_done_ns : end;
        if (c.frames == 0) c.first_turn = loop_index;
        c.frames += 1;
        c.total_ms += ms;
        c.part_ms += static_cast<double>(done - run.turn_start_ns) / 1.0e6;
        c.rest_ms += static_cast<double>(end - done) / 1.0e6;
        // Only a greater value replaces the worst, so of equal turns the earliest is named.
        if (ms > c.worst_ms) {
            c.worst_ms = ms;
            c.worst_turn = loop_index;
        }
        // Between turns, outside the turn's time: the reference the table's units use,
        // and the memory, at each label's first frame as well.
        const bool sample = loop_index % kReferenceEvery == 0;
        if (sample) {
            run.reference_total_ms += show_run_reference_ms(run);
            run.reference_runs += 1;
        }
        // frames was raised above, so 1 means the label's first frame. Without that case, a state
        // that begins and ends between two multiples of kReferenceEvery would have no memory
        // figure.
        if (sample || c.frames == 1) {
            const Memory m = sample_memory();
            c.rss_kb = std::max(c.rss_kb, m.rss_kb);
            c.peak_kb = std::max(c.peak_kb, m.peak_kb);
        }
    }
    // Without an output to feed, reading back the screen would be wasted work. written then stays
    // where it is.
    if (run.hashes == nullptr && run.stats == nullptr && !run.capture) return;
    // Below 30 fps the show runs at step * fps: only every step-th frame is recorded.
    if (loop_index % run.step != 0) return;
    const uint64_t index = run.written++;

    int32_t w = 0, h = 0;
    // The first call passes no buffer and only asks for the size; the second fills the buffer made
    // to fit.
    platform_screen_capture(nullptr, 0, &w, &h);
    if (w > 0 && h > 0) {
        run.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        platform_screen_capture(run.pixels.data(), run.pixels.size(), &w, &h);
    } else {
        // Nothing on the screen yet: a black frame of the show's size.
        w = 320, h = 240;
        // The high byte is alpha, so this is opaque black. Every recorded index gets a picture,
        // which keeps the picture and sound in step from the first frame.
        run.pixels.assign(320 * 240, 0xFF000000u);
    }
    if (run.hashes != nullptr) {
        // Hashes and stats are taken from the picture before any enlargement, so they do not
        // depend on run.scale.
        put_line(run, run.hashes, "hashes", run.hashes_path, "%llu %016llx\n",
                 static_cast<unsigned long long>(index),
                 static_cast<unsigned long long>(
                     shell_hash_pixels(run.pixels.data(), run.pixels.size())));
    }
    if (run.stats != nullptr) write_stats(run, show, index, state);
    if (run.capture) {
        write_frame(run, index, w, h);
        // Emptied after each recorded frame, so that the rendered sound does not pile up over a
        // long run.
        drain_audio(run);
    }
}

void on_state_changed(void* user, const Show& show, const char* label) {
    ShowRun& run = *static_cast<ShowRun*>(user);
    // Nothing is traced on the way to the start point, so the trace covers the same stretch as the
    // other outputs.
    if (run.trace == nullptr || run.unseen) return;
    const SyncState* s = show.sync;
    const std::string state = label != nullptr ? label : std::to_string(show.state);
    put_line(run, run.trace, "trace", run.trace_path, "tick=%d order=%u row=%u state=%s\n",
             s->tick_count.load(kRelaxed), s->order.load(kRelaxed), s->row.load(kRelaxed),
             state.c_str());
}

int on_time_over(void* user) {
    ShowRun& run = *static_cast<ShowRun*>(user);
    if (!run.error.empty()) return 1;  // a recording that cannot be written ends the show
    if (g_stop_signal != 0) return 1;  // SIGINT or SIGTERM: as Escape
    // Tested after errors and signals, so both can still end a run on its way to the start point.
    // The time limit must wait, since show time is not valid before that point.
    if (run.unseen) return 0;
    const uint64_t t = show_time_us(run);
    if (run.seconds <= 0.0) {
        // A recording without a limit ends with the show; one that runs past any show's
        // length would only fill the disk.
        if (!run.virtual_clock || t < kRecordingCapUs) return 0;
        run.capped = true;
        return 1;
    }
    // The limit is counted from the start point: with --start, the stretch before it does not use
    // up any of the seconds.
    return static_cast<double>(t) >= run.seconds * 1.0e6 ? 1 : 0;
}

}  // namespace

// Measured: the show's loop and its end part at 60 frames per second.
const uint64_t kShowLengthUs = 525800000ull;

void show_run_startup_begins(ShowRun& run) {
    // Must be called before the start-up work. report_summary shows 0 ms when this time was not
    // taken.
    run.startup_begin_ns = now_ns();
}

// Reads a list such as "120:a,300:q" into pairs of frame number and character. An empty text gives
// an empty list and true; after a failure, out may hold the items before the bad one.
bool show_run_parse_test_keys(const char* text, std::vector<std::pair<uint64_t, int32_t>>* out) {
    out->clear();
    const std::string all = text;
    size_t at = 0;
    while (at < all.size()) {
        // The last item has no comma after it, so npos is brought down to the length of the text.
        const size_t comma = std::min(all.find(',', at), all.size());
        const std::string item = all.substr(at, comma - at);
        const size_t colon = item.find(':');
        // An item needs at least one digit, then the colon, then exactly one character. The last
        // test finds the first character that is not a digit, which must be the colon itself:
        // "12:a" passes, while "1x:a", ":a" and "12:ab" do not.
        if (colon == 0 || colon == std::string::npos || colon + 2 != item.size() ||
            item.find_first_not_of("0123456789") != colon)
            return false;
        out->emplace_back(std::stoull(item.substr(0, colon)), item[colon + 1]);
        at = comma + 1;
    }
    return true;
}

void show_run_attach(ShowRun& run, Show& show) {
    // The hooks keep this pointer, so run must stay in place and alive as long as the show may
    // call them.
    show.hooks.user = &run;
    show.hooks.turn_begin = on_turn_begin;
    show.hooks.frame_wait = on_frame_wait;
    show.hooks.frame_shown = on_frame_shown;
    show.hooks.state_changed = on_state_changed;
    show.hooks.time_over = on_time_over;
    // The start of show time and of real time are both taken here, so this belongs directly before
    // the loop. Setup done after it would count as playing time and lower the reported speed.
    run.start_us = platform_clock_us();
    run.frames = 0;
    run.written = 0;
    run.wall_start_ns = now_ns();
    run.progress_ns = run.wall_start_ns;
}

// Gives the path without its extension, as a folder to use instead of the video: "clips/show.mp4"
// becomes "clips/show". A dot inside a folder name does not count, so "a.b/show" comes back
// unchanged.
std::string shell_capture_folder_hint(const std::string& video) {
    const size_t dot = video.find_last_of('.');
    const size_t slash = video.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return video;
    return video.substr(0, dot);
}

uint32_t shell_recording_step(uint32_t fps) {
    if (fps == 0 || fps >= 30) return 1;
    // Division rounded up, giving the smallest step that brings the loop to at least 30 frames per
    // second. For 25 it is 54 / 25 = 2, so the loop runs at 50; for 10 it is 39 / 10 = 3, so it
    // runs at 30.
    return (30 + fps - 1) / fps;
}

void show_run_close_outputs(ShowRun& run) {
    const struct {
        FILE** file;
        const char* what;
        const std::string* path;
    } outputs[] = {{&run.trace, "trace", &run.trace_path},
                   {&run.hashes, "hashes", &run.hashes_path},
                   {&run.stats, "stats", &run.stats_path}};
    for (const auto& o : outputs) {
        if (*o.file == nullptr) continue;
        errno = 0;
        // Text is buffered, so a full disk may show only now. ferror also catches a write that
        // failed earlier, even if this flush succeeds.
        const bool flushed = std::fflush(*o.file) == 0 && std::ferror(*o.file) == 0;
        if (!flushed) output_failed(run, o.what, *o.path);
        errno = 0;
        // The file is closed in any case, but a failure is reported here only if the flush has not
        // already reported one.
        if (std::fclose(*o.file) != 0 && flushed) output_failed(run, o.what, *o.path);
        *o.file = nullptr;
    }
}

void show_run_catch_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls are restarted where the system allows it, so a first Ctrl+C does
    // not break a file write midway. The show then ends at the next call of on_time_over.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int show_run_stop_signal() {
    return g_stop_signal;
}

void show_run_summary(ShowRun& run, FILE* out) {
    if (!run.progress) return;
    // On a terminal the progress text was rewritten in place and may be up to a fifth of a second
    // old, so it is brought up to date and closed with a newline before the summary.
    if (run.progress_tty) std::fprintf(out, "\r%s\033[K\n", progress_text(run).c_str());
    const double wall_s = static_cast<double>(now_ns() - run.wall_start_ns) / 1.0e9;
    const double show_s = static_cast<double>(show_time_us(run)) / 1.0e6;
    std::string what;
    // Puts a comma before every item but the first, whichever outputs were chosen.
    auto add = [&](const std::string& item) { what += (what.empty() ? "" : ", ") + item; };
    const std::string frames = std::to_string(run.written) + " frames";
    if (!run.out.empty()) {
        add(run.video ? frames + " with sound to the video " + run.out
                      : frames + " as PNG and audio.wav to the folder " + run.out);
    }
    if (!run.hashes_path.empty()) add(frames + " hashed to " + run.hashes_path);
    if (!run.stats_path.empty()) add(frames + " measured to " + run.stats_path);
    if (!run.trace_path.empty()) add("the trace to " + run.trace_path);
    std::fprintf(out, "tarnwick: %s of show played in %.1f s (%.1fx real time)%s%s%s\n",
                 clock_text(show_time_us(run)).c_str(), wall_s, wall_s > 0 ? show_s / wall_s : 0.0,
                 what.empty() ? "" : "; wrote ", what.c_str(),
                 run.error.empty() ? "" : " (incomplete: see the error)");
}

bool shell_capture_is_video(const std::string& out) {
    static const char* const kExtensions[] = {".mp4", ".mkv", ".webm", ".mov", ".avi"};
    for (const char* ext : kExtensions) {
        const size_t n = std::strlen(ext);
        // The name must be longer than the extension, so ".mp4" alone is not a video. Upper and
        // lower case are told apart.
        if (out.size() > n && out.compare(out.size() - n, n, ext) == 0) return true;
    }
    return false;
}

std::string shell_find_on_path(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::string all = path;
    size_t start = 0;
    // The comparison includes the length itself, so that an empty entry after a last colon, or an
    // empty PATH, is still looked at. By the rules of PATH, an empty entry means the current
    // folder.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = end > start ? all.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + program;
        struct stat st {};
        // Folders usually carry the execute permission too, so access alone would accept a folder
        // with the program's name.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

std::string show_run_open_capture(ShowRun& run, const std::string& out, const std::string& ffmpeg) {
    // Set before anything can fail, so that after an error return show_run_abandon_capture still
    // closes and removes what was made.
    run.capture = true;
    run.out = out;
    run.video = !ffmpeg.empty();
    run.ffmpeg = ffmpeg;
    if (run.video) {
        // The pictures and the sound are first kept in two files beside the target. Only
        // show_run_close_capture joins them, so out itself is written at the end.
        run.video_tmp = with_tag(out, "frames-tmp", nullptr);
        run.audio_path = with_tag(out, "audio-tmp", ".wav");
    } else {
        // Only the last folder of the path is made. One that exists already is welcome, but EEXIST
        // is also reported for a plain file of that name, which is why the type is checked next.
        if (::mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) {
            return "cannot make the folder " + out + ": " + std::strerror(errno);
        }
        struct stat st {};
        if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out + " is not a folder";
        // Frames of an earlier capture into this folder would outlive a shorter one.
        if (DIR* dir = ::opendir(out.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string name = e->d_name;
                // The prefix, the length of 16 and the extension together fit names such as
                // frame_000123.png, so files with other names in the folder stay.
                if (name.rfind("frame_", 0) == 0 && name.size() == 16 &&
                    name.compare(12, 4, ".png") == 0) {
                    ::unlink((out + "/" + name).c_str());
                }
            }
            ::closedir(dir);
        }
        run.audio_path = out + "/audio.wav";
    }
    run.wav = std::fopen(run.audio_path.c_str(), "wb");
    if (run.wav == nullptr) return "cannot write " + run.audio_path + ": " + std::strerror(errno);
    uint8_t header[44];
    // The header holds a length of 0 for now and keeps the first 44 bytes taken, so the samples
    // can follow directly. The true length is written on closing.
    wav_header(header,
               static_cast<uint32_t>(platform_audio_rate() > 0 ? platform_audio_rate() : 44100), 0);
    if (std::fwrite(header, 1, sizeof header, run.wav) != sizeof header)
        return "cannot write " + run.audio_path;
    if (run.video) ::signal(SIGPIPE, SIG_IGN);  // a dead ffmpeg is an error, not our end
    return "";
}

// Finishes the recording and returns the run's first error, or an empty string. That error may
// also come from another output, such as the trace. A second call does nothing, because capture is
// cleared at the end.
std::string show_run_close_capture(ShowRun& run) {
    if (!run.capture) return "";
    // Collects the sound rendered since the last recorded frame. It must come before the header is
    // written, since it raises wav_frames.
    drain_audio(run);
    if (run.wav != nullptr) {
        uint8_t header[44];
        const int32_t rate = platform_audio_rate() > 0 ? platform_audio_rate() : 44100;
        wav_header(header, static_cast<uint32_t>(rate), run.wav_frames);
        if (std::fseek(run.wav, 0, SEEK_SET) != 0 || std::fwrite(header, 1, 44, run.wav) != 44) {
            fail(run,
                 "capture failed: cannot write " + run.audio_path + ": " + std::strerror(errno));
        }
        // fclose writes out what is still buffered, so its result matters as much as those of the
        // writes before it. The file must be closed before ffmpeg reads it below.
        if (std::fclose(run.wav) != 0)
            fail(run,
                 "capture failed: cannot write " + run.audio_path + ": " + std::strerror(errno));
        run.wav = nullptr;
    }
    if (run.video) {
        // Closing the pipe is the end of input for ffmpeg. It has to happen before reap, or both
        // sides would wait for each other.
        if (run.video_pipe >= 0) ::close(run.video_pipe);
        run.video_pipe = -1;
        const bool frames_ok = run.video_pid >= 0 && reap(run.video_pid);
        run.video_pid = -1;
        if (!frames_ok) fail(run, "capture failed: ffmpeg could not encode the frames");
        // Skipped after any error, so no video is put together from incomplete frames or sound.
        // The temporary files are removed either way.
        if (run.error.empty()) {
            // Second pass: the encoded frames and the audio into the one file.
            std::vector<std::string> args = {
                run.ffmpeg, "-hide_banner", "-loglevel", "error",        "-y",
                "-i",       run.video_tmp,  "-i",        run.audio_path, "-map",
                "0:v:0",    "-map",         "1:a:0",     "-c:v",         "copy",
                "-fflags",  "+bitexact",    "-flags:a",  "+bitexact",    "-map_metadata",
                "-1"};
            // The player renders at 44 100 Hz; video sites expect 48 kHz.
            if (run.resample_48k) args.insert(args.end(), {"-ar", "48000"});
            args.push_back(run.out);
            const int pid = spawn(args, -1, -1);
            if (pid < 0 || !reap(pid))
                fail(run, "capture failed: ffmpeg could not write " + run.out);
        }
        ::unlink(run.video_tmp.c_str());
        ::unlink(run.audio_path.c_str());
    }
    run.capture = false;
    return run.error;
}

// Ends a capture whose result is not wanted: the WAV header is not completed, the two streams are
// not joined, and run.error is left alone. For a video the temporary files go; in a folder, the
// frames and audio.wav written so far stay.
void show_run_abandon_capture(ShowRun& run) {
    if (!run.capture) return;
    if (run.wav != nullptr) std::fclose(run.wav);
    run.wav = nullptr;
    if (run.video) {
        if (run.video_pipe >= 0) ::close(run.video_pipe);
        run.video_pipe = -1;
        // The result does not matter here, but waiting makes sure that ffmpeg has stopped writing
        // before its file is removed, and leaves no zombie process.
        if (run.video_pid >= 0) reap(run.video_pid);
        run.video_pid = -1;
        ::unlink(run.video_tmp.c_str());
        ::unlink(run.audio_path.c_str());
    }
    run.capture = false;
}

double show_run_reference_ms(ShowRun& run) {
    constexpr size_t kPixels = 320 * 240;
    // Built on the first call only and before the clock starts, so the setup is not part of any
    // measured time.
    if (run.reference_src.size() != kPixels) {
        // A fixed picture: every pixel a different mix of its coordinates.
        run.reference_src.resize(kPixels);
        run.reference_dst.assign(kPixels, 0);
        for (size_t i = 0; i < kPixels; ++i) {
            const auto x = static_cast<uint32_t>(i % 320), y = static_cast<uint32_t>(i / 320);
            run.reference_src[i] = (x * 0x010203u) ^ (y * 0x030201u);
        }
    }
    const uint64_t start = now_ns();
    // The copy also puts the target back to the same contents before each fade, so every run does
    // its work on equal data.
    std::memcpy(run.reference_dst.data(), run.reference_src.data(), kPixels * sizeof(uint32_t));
    fade_span(run.reference_dst.data(), run.reference_src.data(), 0x00FFFFFFu, 0.375f,
              static_cast<int32_t>(kPixels));
    return static_cast<double>(now_ns() - start) / 1.0e6;
}

namespace {

// One row of the benchmark table, in every unit.
struct ReportRow {
    std::string state, part;
    ShowRun::Cost cost;
    // These two parts add up to mean_ms, as each turn is split at the moment when the part's frame
    // was done.
    double mean_ms, part_mean_ms, rest_mean_ms;
    double mean_ref, worst_ref;  // multiples of the reference's mean (0 without one)
    double realtime;             // show time / time spent
};

// Gives one row for each label that had frames, in index order, and the total as the last row.
// That row is there even without any frames, so callers may use rows.back() and walk the states up
// to the one before it.
std::vector<ReportRow> report_rows(const ShowRun& run, double reference_ms) {
    std::vector<ReportRow> rows;
    ShowRun::Cost total;
    bool any = false;
    auto add = [&](const std::string& state, const std::string& part, const ShowRun::Cost& c) {
        // Stands in for a count of 0, which only the total of a run without frames can have, and
        // keeps the means at 0.
        const double n = c.frames ? static_cast<double>(c.frames) : 1.0;
        const double show_s = static_cast<double>(c.frames) / run.fps;
        ReportRow r{state,
                    part,
                    c,
                    c.total_ms / n,
                    c.part_ms / n,
                    c.rest_ms / n,
                    0.0,
                    0.0,
                    c.total_ms > 0.0 ? show_s / (c.total_ms / 1000.0) : 0.0};
        if (reference_ms > 0.0) {
            r.mean_ref = r.mean_ms / reference_ms;
            r.worst_ref = c.worst_ms / reference_ms;
        }
        rows.push_back(r);
    };
    for (size_t i = 0; i < run.costs.size(); ++i) {
        const ShowRun::Cost& c = run.costs[i];
        if (c.frames == 0) continue;
        std::string state, part;
        if (i <= 15) {
            state = std::to_string(static_cast<int>(i) - 1);
            part = show_state_part(static_cast<int32_t>(i) - 1);
        } else if (i == 16) {
            state = "end";
            part = show_state_part(SHOW_STATE_ENDPART);
        } else {
            state = "hidden";
            part = "hidden";
        }
        add(state, part, c);
        // The first label found is taken as it is, because the starting value of the total is no
        // real turn. After that the smallest wins.
        if (!any || c.first_turn < total.first_turn) total.first_turn = c.first_turn;
        any = true;
        total.frames += c.frames;
        total.total_ms += c.total_ms;
        total.part_ms += c.part_ms;
        total.rest_ms += c.rest_ms;
        if (c.worst_ms > total.worst_ms) {
            total.worst_ms = c.worst_ms;
            total.worst_turn = c.worst_turn;
        }
    }
    add("total", "", total);
    return rows;
}

// The summary lines' figures: the start-up and the memory over the show.
struct ReportSummary {
    double startup_ms = 0.0;     // pack mount, setup and inits until the first turn
    uint64_t first_turn_kb = 0;  // resident set at the first turn
    uint64_t lowest_kb = 0;      // smallest and largest of the labels' resident sets
    uint64_t highest_kb = 0;
    uint64_t peak_kb = 0;  // the process's peak resident set at the end
};

ReportSummary report_summary(const ShowRun& run, const std::vector<ReportRow>& rows) {
    ReportSummary s;
    if (run.startup_end_ns > run.startup_begin_ns && run.startup_begin_ns != 0)
        s.startup_ms = static_cast<double>(run.startup_end_ns - run.startup_begin_ns) / 1.0e6;
    s.first_turn_kb = run.first_turn_rss_kb;
    // Stops before the last row, the total, for which no memory is gathered. Labels with 0 had no
    // reading and would otherwise become the lowest figure.
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        const uint64_t kb = rows[i].cost.rss_kb;
        if (kb == 0) continue;
        if (s.lowest_kb == 0 || kb < s.lowest_kb) s.lowest_kb = kb;
        s.highest_kb = std::max(s.highest_kb, kb);
    }
    // The peak is read now, at the end of the run, and is never shown below the largest sample
    // taken on the way.
    s.peak_kb = std::max(sample_memory().peak_kb, s.highest_kb);
    return s;
}

double mib(uint64_t kb) {
    return static_cast<double>(kb) / 1024.0;
}

// A JSON string of a name made of printable ASCII (state and part names).
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

bool write_json(const ShowRun& run, const std::vector<ReportRow>& rows, double reference_ms,
                const ReportSummary& summary, std::string* error) {
    FILE* f = std::fopen(run.json_path.c_str(), "w");
    if (f == nullptr) {
        *error = "cannot write " + run.json_path + ": " + std::strerror(errno);
        return false;
    }
    // The total is the last row of report_rows, and the loops over the states below leave it out
    // for that reason.
    const ReportRow& total = rows.back();
    std::fprintf(f, "{\n  \"fps\": %u,\n", run.fps);
    std::fprintf(f, "  \"reference\": {\"mean_ms\": %.6f, \"runs\": %llu},\n", reference_ms,
                 static_cast<unsigned long long>(run.reference_runs));
    std::fprintf(f, "  \"show_seconds\": %.3f,\n  \"rendered_seconds\": %.3f,\n",
                 static_cast<double>(total.cost.frames) / run.fps, total.cost.total_ms / 1000.0);
    auto put = [f](const ReportRow& r) {
        std::fprintf(f,
                     "{\"state\": %s, \"part\": %s, \"frames\": %llu, \"mean_ms\": %.6f, "
                     "\"worst_ms\": %.6f, \"worst_turn\": %llu, \"first_turn\": %llu, "
                     "\"part_ms\": %.6f, \"rest_ms\": %.6f, \"mean_ref\": %.4f, "
                     "\"worst_ref\": %.4f, \"realtime\": %.3f}",
                     json_string(r.state).c_str(), json_string(r.part).c_str(),
                     static_cast<unsigned long long>(r.cost.frames), r.mean_ms, r.cost.worst_ms,
                     static_cast<unsigned long long>(r.cost.worst_turn),
                     static_cast<unsigned long long>(r.cost.first_turn), r.part_mean_ms,
                     r.rest_mean_ms, r.mean_ref, r.worst_ref, r.realtime);
    };
    std::fprintf(f, "  \"states\": [\n");
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        std::fprintf(f, "    ");
        put(rows[i]);
        // JSON allows no comma after the last element. With the total at the end, the last state
        // is the one where i + 2 equals the number of rows.
        std::fprintf(f, i + 2 < rows.size() ? ",\n" : "\n");
    }
    std::fprintf(f, "  ],\n  \"total\": ");
    put(total);
    std::fprintf(f, ",\n  \"startup_ms\": %.3f,\n", summary.startup_ms);
    std::fprintf(f,
                 "  \"memory\": {\"first_turn_kb\": %llu, \"lowest_kb\": %llu, "
                 "\"highest_kb\": %llu, \"peak_kb\": %llu, \"states\": [",
                 static_cast<unsigned long long>(summary.first_turn_kb),
                 static_cast<unsigned long long>(summary.lowest_kb),
                 static_cast<unsigned long long>(summary.highest_kb),
                 static_cast<unsigned long long>(summary.peak_kb));
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        std::fprintf(f, "%s\n    {\"state\": %s, \"rss_kb\": %llu, \"peak_kb\": %llu}",
                     i == 0 ? "" : ",", json_string(rows[i].state).c_str(),
                     static_cast<unsigned long long>(rows[i].cost.rss_kb),
                     static_cast<unsigned long long>(rows[i].cost.peak_kb));
    }
    std::fprintf(f, "\n  ]}\n}\n");
    // The state of the stream must be read before fclose, after which f may not be used. One check
    // here covers all the prints above.
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok) {
        *error = "cannot write " + run.json_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

void show_run_report(ShowRun& run, const Show& /*show*/, FILE* out) {
    // The mean over all reference runs. Without any run it is 0, and report_rows then leaves the
    // ref columns at 0 and does not divide.
    const double reference_ms =
        run.reference_runs ? run.reference_total_ms / static_cast<double>(run.reference_runs) : 0.0;
    const std::vector<ReportRow> rows = report_rows(run, reference_ms);
    std::fprintf(out,
                 "frame cost: one loop turn (the part's frame, the ticks and audio of the frame, "
                 "overlay, present)\n");
    std::fprintf(out,
                 "part_ms: the part's frame; rest_ms: the rest of the turn; worst_turn and "
                 "first_turn: loop turns from 0\n");
    std::fprintf(out,
                 "ref: multiples of the reference workload (a 320 x 240 copy and fade), "
                 "%.4f ms over %llu runs between turns\n",
                 reference_ms, static_cast<unsigned long long>(run.reference_runs));
    std::fprintf(out, "%-8s %-11s %8s %9s %9s %10s %10s %9s %9s %9s %9s %9s\n", "state", "part",
                 "frames", "mean_ms", "worst_ms", "worst_turn", "first_turn", "part_ms", "rest_ms",
                 "mean_ref", "worst_ref", "realtime");
    for (const ReportRow& r : rows) {
        std::fprintf(out,
                     "%-8s %-11s %8llu %9.3f %9.3f %10llu %10llu %9.3f %9.3f %9.2f %9.2f %8.1fx\n",
                     r.state.c_str(), r.part.empty() ? "" : r.part.c_str(),
                     static_cast<unsigned long long>(r.cost.frames), r.mean_ms, r.cost.worst_ms,
                     static_cast<unsigned long long>(r.cost.worst_turn),
                     static_cast<unsigned long long>(r.cost.first_turn), r.part_mean_ms,
                     r.rest_mean_ms, r.mean_ref, r.worst_ref, r.realtime);
    }
    const ReportRow& total = rows.back();
    std::fprintf(out, "%.2f s of show at %u frames per second rendered in %.2f s\n",
                 static_cast<double>(total.cost.frames) / run.fps, run.fps,
                 total.cost.total_ms / 1000.0);
    const ReportSummary summary = report_summary(run, rows);
    std::fprintf(
        out,
        "start-up: %.1f ms (the pack's mount, the setup and the inits, until the first turn)\n",
        summary.startup_ms);
    std::fprintf(out,
                 "memory: resident %.1f MiB at the first turn, %.1f to %.1f MiB over the states "
                 "(largest sample of each), peak %.1f MiB\n",
                 mib(summary.first_turn_kb), mib(summary.lowest_kb), mib(summary.highest_kb),
                 mib(summary.peak_kb));
    // The JSON gets the same rows and summary as the printed table, so the two agree. A failure to
    // write it is recorded in the run, but the table is already out.
    if (!run.json_path.empty()) {
        std::string error;
        if (!write_json(run, rows, reference_ms, summary, &error)) {
            std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
            if (run.error.empty()) run.error = error;
        }
    }
}

double shell_mean_luma(const uint32_t* pixels, size_t count) {
    if (count == 0) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        // Red is in the lowest byte, then green, then blue; alpha is left out. The weights add up
        // to 1, so the result lies between 0 for black and 255 for white.
        sum += 0.299 * static_cast<double>(p & 0xFF) +
               0.587 * static_cast<double>((p >> 8) & 0xFF) +
               0.114 * static_cast<double>((p >> 16) & 0xFF);
    }
    return sum / static_cast<double>(count);
}

uint64_t shell_hash_pixels(const uint32_t* pixels, size_t count) {
    // This is 64-bit FNV-1a: each byte is mixed in by XOR and then multiplied. The bytes are taken
    // by shifting from the lowest up, so a host's byte order does not change the hash. Alpha is
    // included, unlike in the stats.
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) {
            h ^= (pixels[i] >> (8 * b)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    }
    return h;
}

// Turns each pixel into a square of scale by scale pixels without any smoothing. scale must be at
// least 1, and out must not be the vector that pixels points into, as it is resized first.
void shell_upscale_pixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t scale,
                          std::vector<uint32_t>* out) {
    const auto n = static_cast<size_t>(scale);
    const auto w = static_cast<size_t>(width);
    const size_t out_w = w * n;
    out->resize(out_w * static_cast<size_t>(height) * n);
    uint32_t* row = out->data();
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* in = pixels + static_cast<size_t>(y) * w;
        // Builds one full output row: with a scale of 2, the pixels A B become A A B B.
        for (size_t x = 0; x < w; ++x) std::fill_n(row + x * n, n, in[x]);
        // The other scale - 1 rows of the square are copies of the first.
        for (size_t k = 1; k < n; ++k) std::copy_n(row, out_w, row + k * out_w);
        // Moves on by all the rows just filled, to the first output row of the next source row.
        row += out_w * n;
    }
}

std::string shell_write_png(const std::string& path, const uint32_t* pixels, int32_t width,
                            int32_t height) {
    // The string is empty on success and otherwise gives the reason, which write_frame reports.
    return write_png_file(path, pixels, width, height);
}
