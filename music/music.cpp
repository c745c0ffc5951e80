// music front end: the player selection (FMOD with modules from memory, or MIDAS), module
// loading through the file API, play/jump/stop/close, the 14 ms timer and its callback, and
// sync_update. The callback and the main thread share the song handles under one small
// guard, so a song is never queried while it is being released; the SyncState fields are
// relaxed atomics.
#include "music/music.h"

#include <mutex>

#include "platform/platform.h"
#include "vfs/vfs.h"

namespace {

constexpr uint32_t kSelectMidas = 0x1000;
constexpr uint32_t kSelectFmodMemory = 0x2000;
constexpr uint32_t kTickMs = 14;
constexpr uint32_t kTickResolutionMs = 7;

struct MusicState {
    std::atomic<uint32_t> selection{kSelectMidas};  // read by the callback
    // The callback's view: taken under guard by both threads. The main thread holds guard
    // only to publish or withdraw a handle, never across a player call that frees one.
    std::mutex guard;
    bool playing = false;
    PlatformSong* song = nullptr;        // FMOD song
    PlatformSong* midas_play = nullptr;  // MIDAS play handle

    // Main thread only.
    void* image = nullptr;  // module image from vfs_load, owned while the song exists
    int32_t image_size = 0;
    PlatformSong* midas_module = nullptr;
    int32_t midas_marker = -1;  // -1: no MIDAS module active
    std::atomic<uint32_t> timer_id{0};
    bool timer_active = false;
    int32_t error = 0;
};

MusicState& ms() {
    static MusicState state;
    return state;
}

SyncState g_sync{};

bool use_midas() {
    return (ms().selection.load(std::memory_order_relaxed) & kSelectMidas) != 0;
}

constexpr auto kRelaxed = std::memory_order_relaxed;

// Runs every 14 ms on the timer's thread: counts the tick and copies the player's position.
void timer_callback(uint32_t id, uintptr_t /*user*/) {
    MusicState& s = ms();
    if (id != s.timer_id.load(kRelaxed)) return;
    g_sync.tick_value.store(g_sync.tick_value.load(kRelaxed) + 1.0f, kRelaxed);
    g_sync.tick_count.store(g_sync.tick_count.load(kRelaxed) + 1, kRelaxed);
    std::lock_guard<std::mutex> lock(s.guard);
    if (!s.playing) return;
    if (!use_midas()) {
        if (s.song == nullptr) return;
        g_sync.order.store(static_cast<uint32_t>(platform_fmusic_get_order(s.song)), kRelaxed);
        g_sync.row.store(static_cast<uint32_t>(platform_fmusic_get_row(s.song)), kRelaxed);
        return;
    }
    PlatformMidasStatus status{};
    if (s.midas_play != nullptr && platform_midas_get_play_status(s.midas_play, &status)) {
        g_sync.order.store(status.position, kRelaxed);
        g_sync.pattern.store(status.pattern, kRelaxed);
        g_sync.row.store(status.row, kRelaxed);
        g_sync.sync_info.store(status.sync_info, kRelaxed);
        g_sync.loop_count.store(status.song_loop_count, kRelaxed);
    }
}

// A song that starts playing starts at order 0, row 0: the record says so at once, before
// the timer's next tick copies the player's position, so a frame drawn in between never
// sees the position of the module played before. Called under the guard, like the
// callback's own stores; a song that failed to load never gets here, and the record keeps
// what it held.
void rewind_position() {
    g_sync.order.store(0, kRelaxed);
    g_sync.pattern.store(0, kRelaxed);
    g_sync.row.store(0, kRelaxed);
}

// Withdraws the FMOD song from the callback, then stops and frees it with its image.
void release_fmod_song() {
    MusicState& s = ms();
    PlatformSong* song;
    {
        std::lock_guard<std::mutex> lock(s.guard);
        song = s.song;
        s.song = nullptr;
        s.playing = false;
    }
    if (song != nullptr) {
        platform_fmusic_stop_song(song);
        platform_fmusic_free_song(song);
    }
    if (s.image != nullptr) mem_free(s.image);
    s.image = nullptr;
    s.image_size = 0;
}

void release_midas_module() {
    MusicState& s = ms();
    PlatformSong* play;
    {
        std::lock_guard<std::mutex> lock(s.guard);
        play = s.midas_play;
        s.midas_play = nullptr;
        s.playing = false;
    }
    if (s.midas_marker != -1) {
        platform_midas_stop_module(play);
        platform_midas_free_module(s.midas_module);
        s.midas_module = nullptr;
        s.midas_marker = -1;
    }
}

// The two players' songs, read together under the lock; false when nothing plays.
bool playing_songs(PlatformSong** song, PlatformSong** play) {
    MusicState& s = ms();
    std::lock_guard<std::mutex> lock(s.guard);
    if (!s.playing) return false;
    *song = s.song;
    *play = s.midas_play;
    return true;
}

}  // namespace

int music_start(const char* name, uint32_t flags) {
    MusicState& s = ms();
    if (flags & MUSIC_START_MEMORY) s.selection.store(kSelectFmodMemory, kRelaxed);
    if (flags & MUSIC_START_MIDAS) {
        if (!platform_midas_startup()) {
            s.error = MUSIC_ERROR_MIDAS_STARTUP;
            return 0;
        }
        if (!platform_midas_config()) {
            s.error = MUSIC_ERROR_MIDAS_CONFIG;
            return 0;
        }
        if (!platform_midas_init()) {
            s.error = MUSIC_ERROR_MIDAS_INIT;
            return 0;
        }
        if (!platform_midas_start_background_play(0)) {
            s.error = MUSIC_ERROR_MIDAS_BACKGROUND;
            return 0;
        }
    } else if (!platform_fsound_init(44100, 32)) {
        s.error = MUSIC_ERROR_FMOD_INIT;
        return 0;
    }
    if (name != nullptr) {
        if (use_midas()) {
            release_midas_module();
            s.midas_module = platform_midas_load_module(name);
            if (s.midas_module == nullptr) {
                s.error = MUSIC_ERROR_MIDAS_LOAD;
                return 0;
            }
            s.midas_marker = 0;
        } else {
            release_fmod_song();
            PlatformSong* song = platform_fmusic_load_song(name);
            if (song == nullptr) {
                s.error = MUSIC_ERROR_FMOD_LOAD;
                return 0;
            }
            std::lock_guard<std::mutex> lock(s.guard);
            s.song = song;
        }
        if ((flags & MUSIC_START_PLAY) && !music_play()) return 0;
    }
    if (flags & (MUSIC_START_PLAY | MUSIC_START_TIMER)) timer_start();
    return 1;
}

int music_load(const char* name) {
    MusicState& s = ms();
    if (s.selection.load(kRelaxed) != kSelectFmodMemory) return 0;
    release_fmod_song();
    int32_t size = 0;
    void* image = vfs_load(name, &size);
    if (image == nullptr) {
        s.error = MUSIC_ERROR_IO;
        return 0;
    }
    PlatformSong* song = platform_fmusic_load_song_memory(image, size);
    if (song == nullptr) {
        mem_free(image);
        s.error = MUSIC_ERROR_FMOD_MEMLOAD;
        return 0;
    }
    s.image = image;
    s.image_size = size;
    std::lock_guard<std::mutex> lock(s.guard);
    s.song = song;
    return 1;
}

int music_play() {
    MusicState& s = ms();
    if (!use_midas()) {
        PlatformSong* song;
        {
            std::lock_guard<std::mutex> lock(s.guard);
            song = s.song;
        }
        if (song == nullptr || !platform_fmusic_play_song(song)) return 0;
        std::lock_guard<std::mutex> lock(s.guard);
        s.playing = true;
        rewind_position();
        return 1;
    }
    if (s.midas_marker == -1 || s.midas_module == nullptr) return 0;
    PlatformSong* play = platform_midas_play_module(s.midas_module, 1);
    if (play == nullptr) return 0;
    std::lock_guard<std::mutex> lock(s.guard);
    s.midas_play = play;
    s.playing = true;
    rewind_position();
    return 1;
}

int music_set_order(int32_t order) {
    PlatformSong* song;
    PlatformSong* play;
    if (!playing_songs(&song, &play)) return 0;
    if (!use_midas()) {
        platform_fmusic_set_order(song, order);
        return 1;
    }
    return platform_midas_set_position(play, order) ? 1 : 0;
}

int music_pause(int paused) {
    PlatformSong* song;
    PlatformSong* play;
    if (!playing_songs(&song, &play)) return 0;
    // The song stays where it is; the player fades its sound out and back in.
    if (use_midas()) return platform_midas_set_paused(play, paused);
    return platform_fmusic_set_paused(song, paused);
}

int music_stop() {
    MusicState& s = ms();
    bool playing;
    {
        std::lock_guard<std::mutex> lock(s.guard);
        playing = s.playing;
    }
    if (!playing) return 0;
    if (!use_midas()) {
        release_fmod_song();
    } else {
        release_midas_module();
    }
    return 0;
}

int music_close() {
    timer_stop();
    if (!use_midas()) {
        release_fmod_song();
        platform_fsound_close();
    } else {
        release_midas_module();
        platform_midas_stop_background_play();
        platform_midas_close();
    }
    return 1;
}

const char* music_error_text() {
    switch (ms().error) {
        case MUSIC_ERROR_TIMER:
            return "Timer error!";
        case MUSIC_ERROR_IO:
            return "IO fetch!";
        case MUSIC_ERROR_MIDAS_STARTUP:
            return "Midas startup";
        case MUSIC_ERROR_MIDAS_CONFIG:
            return "Midas config";
        case MUSIC_ERROR_MIDAS_INIT:
            return "Midas init";
        case MUSIC_ERROR_MIDAS_BACKGROUND:
            return "Midas background player";
        case MUSIC_ERROR_MIDAS_LOAD:
            return "Midas load";
        case MUSIC_ERROR_FMOD_INIT:
            return "Fmod Init";
        case MUSIC_ERROR_FMOD_LOAD:
            return "Fmod load";
        case MUSIC_ERROR_FMOD_MEMLOAD:
            return "Fmod memload";
        default:
            return "No error";
    }
}

SyncState* sync_get() {
    return &g_sync;
}

void sync_update() {
    if (!ms().timer_active) return;
    // One snapshot of each counter, so the delta and the stored last value agree.
    const float tick_value = g_sync.tick_value.load(kRelaxed);
    const int32_t tick_count = g_sync.tick_count.load(kRelaxed);
    const float d = tick_value - g_sync.last_tick_value.load(kRelaxed);
    g_sync.frame_delta.store(d, kRelaxed);
    if (d > 0.0f) {
        g_sync.frame_ticks.store(tick_count - g_sync.last_tick_count.load(kRelaxed), kRelaxed);
        g_sync.last_tick_count.store(tick_count, kRelaxed);
        g_sync.last_tick_value.store(tick_value, kRelaxed);
    }
}

void sync_reset() {
    if (ms().timer_active) return;
    g_sync.frame_delta.store(0.0f, kRelaxed);
    g_sync.tick_value.store(0.0f, kRelaxed);
    g_sync.frame_ticks.store(0, kRelaxed);
    g_sync.tick_count.store(0, kRelaxed);
    g_sync.order.store(0, kRelaxed);
    g_sync.pattern.store(0, kRelaxed);
    g_sync.row.store(0, kRelaxed);
    g_sync.sync_info.store(0, kRelaxed);
    g_sync.loop_count.store(0, kRelaxed);
    g_sync.last_tick_value.store(0.0f, kRelaxed);
    g_sync.last_tick_count.store(0, kRelaxed);
}

int timer_start() {
    MusicState& s = ms();
    if (s.timer_active) return 1;
    PlatformSystemTime time{};
    PlatformTimerCaps caps{};
    if (platform_time_get_system_time(&time, sizeof time) != 0 ||
        platform_time_get_dev_caps(&caps, sizeof caps) != 0) {
        s.error = MUSIC_ERROR_TIMER;
        return 0;
    }
    // The first tick comes 14 ms after the start; one arriving before the id is kept would
    // only be skipped by the id check.
    const uint32_t id = platform_time_set_event(kTickMs, kTickResolutionMs, timer_callback, 0,
                                                PLATFORM_TIME_PERIODIC);
    if (id == 0) {
        s.error = MUSIC_ERROR_TIMER;
        return 0;
    }
    s.timer_id.store(id, kRelaxed);
    s.timer_active = true;
    return 1;
}

int timer_stop() {
    MusicState& s = ms();
    if (!s.timer_active) return 0;
    platform_time_kill_event(s.timer_id.load(kRelaxed));
    s.timer_id.store(0, kRelaxed);
    s.timer_active = false;
    return 1;
}
