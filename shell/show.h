// shell internals: the Show record the sequencer runs on, its steps in the order one turn
// performs them, the setup dialog's model, and the run modes' recorders (trace, capture,
// hashes, benchmark). Private to shell/ and its tests; the program's API is shell/shell.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "parts/parts.h"
#include "shell/shell.h"

struct DisplayDriver;
struct Pixmap;
struct PlatformWindow;
struct PlatformMessage;
struct RenderContext;
struct SyncState;

// ---------------------------------------------------------------------------------
// The parts as the sequencer knows them.
// ---------------------------------------------------------------------------------

// Each part's name in the trace, the progress line and the benchmark table, and the text
// a failed init reports; indexed by PartId.
struct ShowPartInfo {
    const char* name;
    const char* init_failure;
};
extern const std::array<ShowPartInfo, PART_COUNT> kShowParts;

// Music order at which each sequencer state 0..14 begins; space jumps to the entry of the
// new state. Entry 14 is 24, below entry 13: it is a jump back, as the show has it.
extern const std::array<int32_t, 15> kOrderTable;

// Lifecycle of one part: a frame function only ever runs on a part that is LIVE.
enum ShowLife : uint8_t {
    SHOW_LIFE_NONE = 0,   // not initialised
    SHOW_LIFE_LIVE = 1,   // initialised
    SHOW_LIFE_FREED = 2,  // its free function ran
};

// The music calls the sequencer makes, filled by name with the music front end's
// functions (tests fill them with recorders).
struct ShowMusic {
    int (*set_order)(int32_t order);
    int (*stop)();
    int (*load)(const char* name);
    int (*play)();
    int (*timer_start)();
    int (*timer_stop)();
    void (*sync_update)();
};
ShowMusic show_music_default();

struct Show;

// Optional observers of a run; every slot may be null.
struct ShowHooks {
    void* user = nullptr;
    // At the start of every loop turn (main loop and end part).
    void (*turn_begin)(void* user, const Show& show) = nullptr;
    // Right after the driver's wait_frame: the virtual clock moves one frame on here.
    void (*frame_wait)(void* user) = nullptr;
    // After each loop turn's present; state is the sequencer state the turn ran in
    // (SHOW_STATE_ENDPART, SHOW_STATE_HIDDEN for the end part and the hidden modes).
    void (*frame_shown)(void* user, const Show& show, int32_t state) = nullptr;
    // Trace points: the state entered (label null), or "hidden", "ulvo", "endpart", "end".
    void (*state_changed)(void* user, const Show& show, const char* label) = nullptr;
    // 1 once the show time of --seconds has passed (or a recording failed or reached its
    // cap): the turn then acts as on Escape.
    int (*time_over)(void* user) = nullptr;
};

enum : int32_t {
    SHOW_STATE_ENDPART = 100,  // accounting label of the end part's turns
    SHOW_STATE_HIDDEN = 101,   // accounting label of the hidden modes' turns
};

enum : int32_t { kShowNoJump = -100 };  // Show::jump_request while no jump is asked for

// Everything the sequencer owns or points at. One instance for the program.
struct Show {
    StartOptions options{};
    DisplayDriver* driver = nullptr;
    Pixmap* frame = nullptr;  // 320 x 240, presented every turn
    RenderContext* context = nullptr;
    SyncState* sync = nullptr;
    uint8_t* shade = nullptr;

    // Start picture and progress bar (normal mode).
    Pixmap* start_picture = nullptr;
    int32_t bar_end = 118;  // column one past the bar's last white pixel

    // Sprite overlay: position and velocity in frame pixels; the sprite is drawn at the
    // truncated position.
    Pixmap* sprite = nullptr;
    float sprite_x = 160.0f;
    float sprite_y = 120.0f;
    float sprite_vx = 3.0f;
    float sprite_vy = 4.5f;

    // Sequencer variables.
    int32_t state = -1;
    int32_t pause = 0;
    int32_t quit = 0;
    int32_t endpart = 0;

    // The parts the sequencer plays (the program's kPartTable) and where each one stands.
    const PartTable* parts = nullptr;
    std::array<ShowLife, PART_COUNT> life{};

    // The timeline overlay (the part, order:row, show time, frame rate and frame cost over
    // the presented picture; the frame itself is left alone) and the hold, which stops
    // picture, music and timer together; step plays one turn while held.
    int32_t timeline = 0;
    Pixmap* view = nullptr;  // the frame with the overlay, presented while it is on
    int32_t hold = 0;
    int32_t hold_step = 0;       // 1: this turn plays, then the show holds again
    uint64_t loop_start_us = 0;  // platform clock at the loop's start: show time 0 (moved on
                                 // by the time spent held)
    uint64_t held_at_us = 0;     // platform clock when the hold began
    uint64_t step_ns = 0;        // the state step's cost in the last turn that ran one
    uint64_t present_us = 0;     // platform clock of the last present
    double fps = 0.0;            // presents per second of show time, smoothed
    // The frame cost is wall-clock time: a live screen shows it; a recording leaves it out,
    // so that it records the same frames run after run (its frame rate and show time are
    // the virtual clock's, the same every run).
    bool timeline_cost = true;
    // Holds the music where it is (1) or plays it on (0): the program's is music_pause;
    // null leaves the music playing through a hold.
    int (*pause_music)(int paused) = nullptr;

    // Jumps that play the way there. With replay_jumps set (the program on a screen) the
    // keys b and r only ask for their state in jump_request, and the program replays the
    // show up to it from the last restart point, as a recording starts; unset (the test
    // doubles) they jump at once as space does (show_jump).
    bool replay_jumps = false;
    int32_t jump_request = kShowNoJump;
    // Turns played on the way to a start point: nothing is presented.
    bool unseen = false;

    ShowMusic music{};
    ShowHooks hooks{};
    // Reports a failed part init; the program's is fatal_error (tests install a recorder).
    void (*fatal)(const char* text) = nullptr;
};

// Start-up step 15: the inits of the mode in their fixed order, each part's success
// followed by a progress-bar step in normal mode. A failure goes to show.fatal.
void show_init_parts(Show& show);
// One progress-bar step over the start picture, presented at once.
void show_progress_step(Show& show);

// One turn of the sequencer loop; 0 once the quit flag is set.
int show_turn(Show& show);
// The state step of normal mode (turn step 1 when not paused).
void show_state_step(Show& show);
// Turn step 6: acts on one key code from read_key.
void show_key(Show& show, int key);
// The timeline overlay: the frame copied to show.view with one line of text over its top
// rows; returns the picture to present (the frame itself while the overlay is off).
Pixmap* show_timeline_picture(Show& show);
// The overlay's text: "PART ORDER:ROW M:SS.CC FPS fps COST ms" ("... FPS fps" without the
// cost).
std::string show_timeline_text(const Show& show);
// The hold key's work: picture, music and timer stop (1) or go on (0).
void show_set_hold(Show& show, int32_t hold);
// The sprite overlay: draw, move, bounce.
void show_overlay_step(Show& show);
// True when the sprite fits a frame of frame_w x frame_h from its start position
// (160, 120), so that the drawing and the bounce limits keep it inside; false turns the
// overlay off.
bool show_sprite_fits(const Pixmap* sprite, int32_t frame_w, int32_t frame_h);
// After the loop: the end part to its own module, when the sequence reached its end in
// normal mode. Returns when it finishes or on Escape.
void show_end_part(Show& show);

// The name of the part that plays in a sequencer state, or "-" for state 14.
const char* show_state_part(int32_t state);

// ---------------------------------------------------------------------------------
// Starting the show at a part (--start) and the keys that move between parts.
// ---------------------------------------------------------------------------------

// A point of the sequence where nothing carries over from the parts before it but the
// music and the clock: a state entered on the music alone (the one before it ends on an
// order, not on its own frames), whose part reads nothing another part left behind. A
// start at a later state plays the parts' frames unseen from the last such point before
// it; the time up to the point itself passes without running any part.
struct ShowRestartPoint {
    int32_t state;        // the state entered there
    int32_t after_order;  // entered on the first turn the music's order exceeds this; -1:
                          // the show's first turn
};
// In sequence order; the first one is the show's start.
extern const std::array<ShowRestartPoint, 3> kShowRestartPoints;

// The restart point a start at the state plays from: the last one at or before it, or the
// show's start while the sprite overlay is on (its position and the random numbers it
// draws carry over from the first frame).
const ShowRestartPoint& show_restart_point(const Show& show, int32_t state);
// One turn that runs no part frame: the clock and the music move on as in a played turn,
// and on the first turn the order exceeds point.after_order the show enters point.state
// with the parts before it freed and the low-memory work done as when it is played.
void show_idle_turn(Show& show, const ShowRestartPoint& point);
// Moves to a state (-1..13) as the keys do: forward as that many presses of space, back by
// initialising again, in the start-up order, the parts that played from there on. The
// music goes to the state's entry order (order 0 for the galaxy).
void show_jump(Show& show, int32_t state);
// Every part back to how start-up left it, for a replay from the show's start: the live
// parts freed, then the parts initialised in the start-up order (without the progress
// bar; low-memory mode leaves its deferred parts to the show as start-up does).
void show_free_parts(Show& show);
void show_init_parts_again(Show& show);

// ---------------------------------------------------------------------------------
// Setup dialog model: control layout in dialog units, state, and the dialog procedure.
// ---------------------------------------------------------------------------------

enum : int32_t {
    SETUP_ID_DIRECTX = 1000,
    SETUP_ID_GDI = 1001,
    SETUP_ID_RUN = 1002,
    SETUP_ID_QUIT = 1003,
    SETUP_ID_LOWMEM = 1004,
    SETUP_ID_DOUBLE = 1005,
};

enum SetupKind : int { SETUP_RADIO, SETUP_CHECK, SETUP_BUTTON, SETUP_GROUP, SETUP_TEXT };

struct SetupControl {
    int32_t id;  // 0 for the group boxes and the info text
    SetupKind kind;
    const char* text;
    int32_t x, y, w, h;  // dialog units
    bool tab_stop;
};
// In dialog order; the dialog is 167 x 170 dialog units.
extern const std::array<SetupControl, 9> kSetupControls;
constexpr int32_t kSetupWidthDu = 167;
constexpr int32_t kSetupHeightDu = 170;
extern const char* const kSetupCaption;
extern const char* const kSetupNoticeText;

// Dialog units to pixels for the dialog font's base units (6 x 13 pixels), rounded as the
// dialog manager rounds.
int32_t setup_du_x(int32_t du);
int32_t setup_du_y(int32_t du);

struct SetupDialog {
    StartOptions* options = nullptr;
    bool checked[6] = {};         // check state of controls 1000..1005 (index id - 1000)
    int32_t focus = 0;            // id of the focused control
    int32_t pressed = 0;          // id of the control held down by the mouse or space, 0 none
    bool pressed_by_key = false;  // held by space rather than the left button
    bool pressed_inside = false;  // the pointer is over the held control
    bool shift = false;
    int32_t mouse_x = 0, mouse_y = 0;  // client pixels
    bool ended = false;
    bool dirty = true;  // the picture must be drawn again
    // The "Notice!" box; the program's shows a message box, tests count.
    void (*notice)(const char* text, const char* caption) = nullptr;
};

// Initialisation: driver choice 1, "DirectX (Fullscreen)" checked, both check boxes clear,
// focus on the first tab stop.
void setup_dialog_init(SetupDialog* dialog, StartOptions* options);
// A click on the control (the dialog procedure's command handling); unknown ids do nothing.
void setup_dialog_click(SetupDialog* dialog, int32_t id);
// A window message: mouse, keys (Tab, Shift+Tab, arrows, space, Enter) and the close box
// (which ends nothing).
void setup_dialog_message(SetupDialog* dialog, const PlatformMessage& message);
// The control under the client pixel, 0 when none.
int32_t setup_hit(int32_t x, int32_t y);
// Client size in pixels.
void setup_dialog_size(int32_t* width, int32_t* height);
// Draws the dialog as top-down pixels in Pixmap byte order (width x height of
// setup_dialog_size).
void setup_dialog_draw(const SetupDialog& dialog, uint32_t* pixels);
// run_setup on any record, with an optional idle callback called on the main thread in
// every pass of the dialog's message loop (tests script input through it). 1 once Run or
// Quit ended the dialog, 0 when its window cannot be created.
int setup_run(StartOptions* options, void (*idle)(void* user, PlatformWindow* window), void* user);

// ---------------------------------------------------------------------------------
// Run modes: the recorders behind --trace, --capture, --hashes and --benchmark, and the
// clock that drives a virtual-clock run.
// ---------------------------------------------------------------------------------

struct ShowRun {
    // Clock: virtual (one loop frame advances exactly 1/(fps * step)) or real.
    bool virtual_clock = false;
    uint32_t fps = 60;      // frames per second written (or benchmarked)
    uint32_t step = 1;      // loop frames per written frame: see shell_recording_step
    uint64_t frames = 0;    // loop frames shown so far
    uint64_t written = 0;   // frames recorded so far (every step-th loop frame)
    uint64_t start_us = 0;  // clock time the loop started at
    double seconds = 0.0;   // show time limit, 0 = none

    // The text outputs; a failed write, flush or close ends the show with its reason in
    // error.
    FILE* trace = nullptr;
    FILE* hashes = nullptr;
    // --stats: per frame "N ORDER ROW LUMA CHANGED"; the previous frame for the count.
    FILE* stats = nullptr;
    std::string trace_path, hashes_path, stats_path;
    std::vector<uint32_t> previous;

    // Capture of the presented frames: a folder of PNG frames plus audio.wav, or a video.
    bool capture = false;
    bool video = false;
    std::string out;         // folder or video path
    std::string ffmpeg;      // the program, when writing a video
    std::string video_tmp;   // first pass: the frames alone
    std::string audio_path;  // audio.wav in the folder, or a file beside the video
    FILE* wav = nullptr;
    uint64_t wav_frames = 0;  // stereo frames written
    int video_pipe = -1;      // ffmpeg's standard input
    int video_pid = -1;
    int32_t video_w = 0, video_h = 0;
    std::vector<uint32_t> pixels;
    // --scale: every recorded pixel becomes a scale x scale square (the hashes and statistics
    // keep the show's own pixels), and a video's sound is resampled to 48 kHz.
    int32_t scale = 1;
    bool resample_48k = false;
    std::vector<uint32_t> scaled;
    std::vector<int16_t> audio;
    std::string error;    // the first failure of any output, a whole sentence
    bool capped = false;  // a run without --seconds stopped at the 30-minute cap

    // The progress line on standard error: in place on a terminal, else a line per tenth
    // of the show.
    bool progress = false;
    bool progress_tty = false;
    uint64_t total_us = 0;        // the show time the run is expected to play
    uint64_t wall_start_ns = 0;   // steady clock at the loop's start
    uint64_t progress_ns = 0;     // steady clock of the last in-place update
    uint32_t progress_tenth = 0;  // tenths of total_us reported so far (plain lines)
    int32_t part_state = -1;      // the state of the last frame, for the part's name

    // Benchmark accounting per label (-1..14, SHOW_STATE_ENDPART, SHOW_STATE_HIDDEN).
    bool benchmark = false;
    // A turn is split at the end of the part's frame (the frame_wait hook): the part's
    // share, then the rest (the ticks and audio of the frame, overlay, present).
    struct Cost {
        uint64_t frames = 0;
        double total_ms = 0.0;
        double worst_ms = 0.0;
        double part_ms = 0.0;     // sum of the parts' shares
        double rest_ms = 0.0;     // sum of the rests
        uint64_t first_turn = 0;  // loop turn (from 0) of the label's first frame
        uint64_t worst_turn = 0;  // loop turn of its worst frame
        uint64_t rss_kb = 0;      // largest resident set sampled while the label played
        uint64_t peak_kb = 0;     // largest peak resident set sampled while it played
    };
    std::array<Cost, 18> costs{};
    uint64_t turn_start_ns = 0;
    uint64_t frame_done_ns = 0;  // steady clock when the part's frame ended
    // The reference workload, run between turns every 256th turn so that the
    // table can give costs as multiples of it: its buffers, runs and summed time.
    std::vector<uint32_t> reference_src, reference_dst;
    uint64_t reference_runs = 0;
    double reference_total_ms = 0.0;
    std::string json_path;  // --json FILE: the table for scripts, "" for none
    // Start-up: steady clock when the pack's mount began and when the first turn began.
    uint64_t startup_begin_ns = 0, startup_end_ns = 0;
    uint64_t first_turn_rss_kb = 0;  // resident set at the first turn

    // --start: while unseen the turns record, trace and count nothing and their sound is
    // dropped; show time (--seconds, the progress line) counts from origin_us on.
    bool unseen = false;
    uint64_t origin_us = 0;
    // --list-parts: where each state (-1..13, index state + 1) was first played.
    struct PartStart {
        bool seen = false;
        uint32_t order = 0, row = 0;
        uint64_t time_us = 0;
    };
    bool list_parts = false;
    std::array<PartStart, 15> starts{};

    // The test hook of a live run (TWK_TEST_LIVE_KEYS): each key is pressed in the turn
    // that records frame first; next is the first key not pressed yet.
    std::vector<std::pair<uint64_t, int32_t>> test_keys;
    size_t test_key_next = 0;
};

// Loop frames per written frame for a recording at fps: the smallest whole k with
// k * fps >= 30 (1 at 30 and above), so that the show itself always runs at 30 or more.
uint32_t shell_recording_step(uint32_t fps);
// Show time of the whole show, end part included, as a run at 60 frames per second plays
// it (the progress line's total).
extern const uint64_t kShowLengthUs;

// Reads the key list of the live-run test hook, "N:c,N:c..." (N a recorded frame's
// number, c one character); "" is none. False for anything else.
bool show_run_parse_test_keys(const char* text, std::vector<std::pair<uint64_t, int32_t>>* out);

// Connects the recorders to the show's hooks.
void show_run_attach(ShowRun& run, Show& show);
// Writes, flushes and closes the text outputs; the first failure goes to run.error.
void show_run_close_outputs(ShowRun& run);
// Progress: the last line (ended on a terminal) and the summary of what was written.
void show_run_summary(ShowRun& run, FILE* out);
// SIGINT and SIGTERM: the first one asks the show to end as Escape does (time_over answers
// 1), a second one ends the process at once with 128 + its number.
void show_run_catch_signals();
// The signal that asked the show to end, 0 when none.
int show_run_stop_signal();
// Opens the capture target (folder or video); "" on success, else the reason.
std::string show_run_open_capture(ShowRun& run, const std::string& out, const std::string& ffmpeg);
// Finishes the capture (remaining audio, WAV sizes, the video's second pass); "" or reason.
std::string show_run_close_capture(ShowRun& run);
// A capture that will not be finished (the program ends early): a video's temporary
// files are removed; frames written to a folder stay. Nothing once closed.
void show_run_abandon_capture(ShowRun& run);
// Where --start begins: a sequencer state, or the first turn at or past a music position.
struct ShowStartTarget {
    bool by_position = false;
    int32_t state = -1;  // -1..13
    int32_t order = 0, row = 0;
};
// Reads --start: a part's name as the benchmark table prints it (its first state), a
// state number from -1 to 13, or a music position ORDER:ROW. False with the reason.
bool shell_parse_start(const std::string& text, ShowStartTarget* out, std::string* error);
// Plays the show unseen and unheard on the virtual clock up to the target (from its
// restart point, kShowRestartPoints), then lets the run record from there.
void show_run_seek(ShowRun& run, Show& show, const ShowStartTarget& target);
// The --list-parts table: each state's part, order, row and show time of its first turn.
void show_run_list_parts(const ShowRun& run, FILE* out);
// The benchmark table on out, and in JSON to run.json_path when set; a JSON file that
// cannot be written sets run.error.
void show_run_report(ShowRun& run, const Show& show, FILE* out);
// Marks the start of the start-up the benchmark reports (the pack's mount, the setup and
// every init until the first turn).
void show_run_startup_begins(ShowRun& run);
// Milliseconds of one run of the benchmark's reference workload: a copy of a 320 x 240
// frame and a fade of it toward a colour, on buffers of its own (sized at the first run).
double show_run_reference_ms(ShowRun& run);
// The full path of an executable found on PATH, or "".
std::string shell_find_on_path(const char* program);
// The folder a video capture could be recorded into instead: the path without its
// extension ("show.mp4" -> "show").
std::string shell_capture_folder_hint(const std::string& video);
// The --capture target is a video file (by its extension) rather than a folder.
bool shell_capture_is_video(const std::string& out);
// Mean luma of the pixels, 0..255: BT.601 weights (0.299 R + 0.587 G + 0.114 B) on the
// pixel bytes (byte 0 red, 1 green, 2 blue), averaged in double.
double shell_mean_luma(const uint32_t* pixels, size_t count);
// FNV-1a 64 of the pixels' bytes (little-endian words).
uint64_t shell_hash_pixels(const uint32_t* pixels, size_t count);
// The width x height pixels with each one repeated into a scale x scale square: out gets
// scale * width x scale * height pixels, row by row from the top.
void shell_upscale_pixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t scale,
                          std::vector<uint32_t>* out);
// Writes a PNG of width x height pixels in Pixmap byte order (byte 3 ignored), with fixed
// settings so equal pixels give equal files. "" or the reason.
std::string shell_write_png(const std::string& path, const uint32_t* pixels, int32_t width,
                            int32_t height);
