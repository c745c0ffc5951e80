// music: the module player front end (start, load from the pack, play, jump, stop, close),
// the 14 ms frame timer and the SyncState record it fills. The timer callback runs on the
// timer's thread (or from the virtual clock); everything else runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

// Shared timing record. Each field is one aligned 32-bit value written by one thread and
// read by the other: load and store them relaxed (field.load(std::memory_order_relaxed)).
// Time is counted in ticks of 14 ms; every field starts at 0.
struct SyncState {
    std::atomic<float> frame_delta;      // ticks between the last two updates that saw time
                                         // pass; 0 when none passed since the previous one
    std::atomic<float> tick_value;       // ticks since the timer started (+1.0 per tick)
    std::atomic<int32_t> frame_ticks;    // whole ticks between the last two such updates
    std::atomic<int32_t> tick_count;     // ticks since the timer started (+1 per tick)
    std::atomic<uint32_t> order;         // the player's position in the order list
    std::atomic<uint32_t> pattern;       // current pattern (MIDAS only)
    std::atomic<uint32_t> row;           // current row in the pattern
    std::atomic<int32_t> sync_info;      // last sync command value (MIDAS only)
    std::atomic<uint32_t> loop_count;    // times the song looped (MIDAS only)
    std::atomic<float> last_tick_value;  // tick value at the last update that saw time pass
    std::atomic<int32_t> last_tick_count;
};
static_assert(sizeof(SyncState) == 44, "eleven 32-bit fields");
static_assert(std::atomic<float>::is_always_lock_free &&
                  std::atomic<int32_t>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the timer thread must never block on a field");

// music_start flags.
enum : uint32_t {
    MUSIC_START_TIMER = 0x001,    // start the timer at the end
    MUSIC_START_PLAY = 0x100,     // play the named module after loading it (and start the timer)
    MUSIC_START_MIDAS = 0x1000,   // initialise the MIDAS player instead of FMOD
    MUSIC_START_MEMORY = 0x2000,  // select FMOD with modules loaded from memory (music_load)
};

// Error codes behind music_error_text.
enum : int32_t {
    MUSIC_ERROR_TIMER = 0x100,              // "Timer error!"
    MUSIC_ERROR_IO = 0x101,                 // "IO fetch!"
    MUSIC_ERROR_MIDAS_STARTUP = 0x1000,     // "Midas startup"
    MUSIC_ERROR_MIDAS_CONFIG = 0x1001,      // "Midas config"
    MUSIC_ERROR_MIDAS_INIT = 0x1002,        // "Midas init"
    MUSIC_ERROR_MIDAS_BACKGROUND = 0x1003,  // "Midas background player"
    MUSIC_ERROR_MIDAS_LOAD = 0x1004,        // "Midas load"
    MUSIC_ERROR_FMOD_INIT = 0x20001,        // "Fmod Init"
    MUSIC_ERROR_FMOD_LOAD = 0x20002,        // "Fmod load"
    MUSIC_ERROR_FMOD_MEMLOAD = 0x20003,     // "Fmod memload"
};

// Starts the player (44 100 Hz); with a name, loads that host file and, with
// MUSIC_START_PLAY, plays it; with MUSIC_START_PLAY or MUSIC_START_TIMER starts the timer.
// 1, or 0 with the error code set.
int music_start(const char* name, uint32_t flags);
// FMOD-from-memory selection only (else 0, no error code): reads the whole module through
// the file API (failure "IO fetch!") and hands it to the player (failure "Fmod memload").
// A song loaded before is stopped and released first. The module image stays allocated
// while the song exists.
int music_load(const char* name);
// Plays the loaded song and sets the playing flag; the timing record's order, pattern and
// row go back to 0 at once, where the song starts. 0 when no song is loaded (the record
// is left as it was).
int music_play();
// Jumps to the order; 0 while nothing plays (nothing changes), else 1.
int music_set_order(int32_t order);
// Holds the playing song where it is (paused 1) or plays it on from there (0), on either
// player: its position stands and its sound fades out, then in again, in a few
// milliseconds, with no click. The song stays loaded. 0 while nothing plays, else 1.
int music_pause(int paused);
// When playing: stops and releases the song and its image, clears the playing flag. The
// timer may keep running: its callback never sees a song being released. Returns 0.
int music_stop();
// Stops the timer, releases the song and ends the player. Returns 1.
int music_close();
// Text of the last error ("No error" when none); reading does not reset it.
const char* music_error_text();

// The one SyncState record.
SyncState* sync_get();
// Once per sequencer turn, on the main thread: frame delta = tick value - last tick value;
// when it is positive, frame ticks and the last tick fields follow. Nothing while the timer
// is not running.
void sync_update();
// Every field of the record back to 0, as at the program's start (a replay of the show
// from its beginning). Only while the timer is stopped; nothing otherwise.
void sync_reset();
// Starts the periodic 14 ms timer; 1, or 0 with "Timer error!". Already running: 1.
int timer_start();
// 1 if a timer was stopped, else 0. When it returns, no callback runs any more.
int timer_stop();
