// platform module player: FMOD-like and MIDAS-like calls on libopenmpt. Songs are mixed in
// signed 16-bit stereo at the output rate into the audio device (backend.h: SDL audio), a
// silent real-time output, or the offline output that the virtual clock drives. One lock
// serialises every libopenmpt call; each song's order, row and pattern are published as
// atomics after every rendered block so that position queries (the timer thread's) never
// touch libopenmpt. Songs loop forever.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"

struct PlatformSong {
    openmpt_module* mod = nullptr;
    std::atomic<int32_t> order{0};
    std::atomic<int32_t> row{0};
    std::atomic<int32_t> pattern{0};
    std::atomic<uint32_t> loops{0};
    // Under the player lock:
    bool playing = false;
    bool jumped = false;  // a jump since the last block: moving back is then no loop
    // The hold: a held song renders nothing and its position stands. Its sound does not
    // stop dead (a click): the last frame it gave fades out linearly over kFadeFrames, and
    // when it plays on its own sound fades in over as many.
    bool paused = false;
    int32_t last[2] = {0, 0};  // the song's last rendered stereo frame
    uint32_t fade_out = 0;     // frames of the fade of `last` still to mix
    uint32_t fade_in = 0;      // frames of the song's fade-in still to come
};

namespace {

constexpr size_t kBlockFrames = 512;    // frames per rendered block (11.6 ms at 44 100 Hz)
constexpr uint64_t kStallUs = 1500000;  // a device silent this long has stopped delivering
constexpr int32_t kMaxModuleBytes = 64 << 20;
constexpr uint32_t kFadeFrames = 256;  // a hold's fade out and in (5.8 ms at 44 100 Hz)

struct PlayerState {
    std::mutex lock;                     // every libopenmpt call and the fields below
    std::vector<PlatformSong*> songs;    // every live song
    std::vector<PlatformSong*> playing;  // mixed into the output, in play order
    // Sums are kept in 32 bits so that several loud songs cannot overflow before the clamp: 30000
    // + 10000 is held as 40000 and leaves as 32767.
    std::vector<int32_t> mix;
    std::vector<int16_t> block;
    int32_t rate = 0;
    uint64_t frames = 0;  // rendered since the output started
    std::atomic<uint64_t> frames_published{0};

    // Atomic because the device callback and the clock thread test it before they take the lock.
    // PLATFORM_AUDIO_NONE also means "not initialised".
    std::atomic<int32_t> output{PLATFORM_AUDIO_NONE};
    int32_t selected = PLATFORM_AUDIO_AUTO;

    // Offline output.
    uint64_t origin_us = 0;      // virtual clock time of frame origin_frames
    uint64_t origin_frames = 0;  // 0, or the frames made before a switch to the virtual clock
    // The real-time output the offline one took over from at a switch of the clock.
    int32_t switched_from = PLATFORM_AUDIO_NONE;
    bool capture = false;
    // Interleaved left and right values, so one frame takes two entries.
    std::vector<int16_t> captured;
    size_t captured_read = 0;  // values already handed out

    // Device output.
    std::atomic<uint64_t> last_callback_us{0};

    // Silent output and device watchdog thread.
    std::thread clock_thread;
    std::mutex thread_m;
    std::condition_variable thread_cv;
    // Guarded by thread_m, not by the player lock.
    bool thread_stop = false;
    // Real time at which silent_frames was 0. The watchdog moves it when it takes over.
    uint64_t silent_origin_us = 0;
    uint64_t silent_frames = 0;

    bool said_silent = false;
};

PlayerState& ps() {
    static PlayerState state;
    return state;
}

// The caller holds the player lock, since this queries libopenmpt. The three stores are
// independent, so a reader may briefly pair a new order with the previous row.
void publish(PlatformSong* song) {
    song->order.store(openmpt_module_get_current_order(song->mod), std::memory_order_relaxed);
    song->row.store(openmpt_module_get_current_row(song->mod), std::memory_order_relaxed);
    song->pattern.store(openmpt_module_get_current_pattern(song->mod), std::memory_order_relaxed);
}

void say_silent_once(const char* why) {
    PlayerState& p = ps();
    if (p.said_silent) return;
    p.said_silent = true;
    std::fprintf(stderr, "platform: %s; the music plays on a silent output\n", why);
    std::fflush(stderr);
}

// A held song's fade: its last frame, scaled down step by step to silence, added to the
// first frames of mix (2 * frames values).
void mix_fade_out(PlatformSong* song, int32_t* mix, size_t frames) {
    for (size_t i = 0; i < frames && song->fade_out > 0; ++i, --song->fade_out) {
        const int32_t k = static_cast<int32_t>(song->fade_out);
        mix[2 * i] += song->last[0] * k / static_cast<int32_t>(kFadeFrames + 1);
        mix[2 * i + 1] += song->last[1] * k / static_cast<int32_t>(kFadeFrames + 1);
    }
}

// A song playing on after a hold: its first frames (2 * frames values of block) rise from
// silence to full level.
void apply_fade_in(PlatformSong* song, int16_t* block, size_t frames) {
    for (size_t i = 0; i < frames && song->fade_in > 0; ++i, --song->fade_in) {
        const int32_t k = static_cast<int32_t>(kFadeFrames + 1 - song->fade_in);
        for (size_t c = 0; c < 2; ++c) {
            block[2 * i + c] = static_cast<int16_t>(int32_t{block[2 * i + c]} * k /
                                                    static_cast<int32_t>(kFadeFrames + 1));
        }
    }
}

// Renders n frames of every playing song (lock held). out receives 2 * n values, or null
// to discard them.
void render_locked(size_t n, int16_t* out) {
    PlayerState& p = ps();
    while (n > 0) {
        const size_t chunk = std::min(n, kBlockFrames);
        p.mix.assign(chunk * 2, 0);
        p.block.resize(chunk * 2);
        for (PlatformSong* song : p.playing) {
            if (song->fade_out > 0) mix_fade_out(song, p.mix.data(), chunk);
            if (song->paused) continue;
            const size_t got =
                openmpt_module_read_interleaved_stereo(song->mod, p.rate, chunk, p.block.data());
            if (song->fade_in > 0) apply_fade_in(song, p.block.data(), got);
            for (size_t i = 0; i < got * 2; ++i) p.mix[i] += p.block[i];
            if (got > 0) {
                song->last[0] = p.block[got * 2 - 2];
                song->last[1] = p.block[got * 2 - 1];
            }
            // Playback that moves back in the song without a jump asked for is a loop.
            const int32_t before = song->order.load(std::memory_order_relaxed) * 256 +
                                   song->row.load(std::memory_order_relaxed);
            publish(song);
            const int32_t after = song->order.load(std::memory_order_relaxed) * 256 +
                                  song->row.load(std::memory_order_relaxed);
            if (!song->jumped && after < before) {
                song->loops.fetch_add(1, std::memory_order_relaxed);
            }
            song->jumped = false;
        }
        if (out != nullptr) {
            for (size_t i = 0; i < chunk * 2; ++i) {
                out[i] = static_cast<int16_t>(std::clamp(p.mix[i], -32768, 32767));
            }
            out += chunk * 2;
        }
        p.frames += chunk;
        n -= chunk;
    }
    p.frames_published.store(p.frames, std::memory_order_relaxed);
}

// Offline output with capture on: appends the rendered frames to the kept buffer.
void render_captured_locked(size_t n) {
    PlayerState& p = ps();
    // Drops the part already read once it makes up at least half of the buffer, for instance 500
    // of 1000 values. Each erase then moves no more values than it removes, which keeps many small
    // reads cheap.
    if (p.captured_read > 0 && p.captured_read * 2 >= p.captured.size()) {
        p.captured.erase(p.captured.begin(),
                         p.captured.begin() + static_cast<std::ptrdiff_t>(p.captured_read));
        p.captured_read = 0;
    }
    const size_t at = p.captured.size();
    p.captured.resize(at + n * 2);
    // The pointer is taken after the resize, which may have moved the storage.
    render_locked(n, p.captured.data() + at);
}

// The audio device's thread asks for frames: silence unless the device output is in use.
void device_fill(int16_t* out, size_t frames) {
    PlayerState& p = ps();
    p.last_callback_us.store(platform_detail::real_now_us(), std::memory_order_relaxed);
    if (p.output.load() != PLATFORM_AUDIO_DEVICE) {
        std::memset(out, 0, frames * 2 * sizeof(int16_t));
        return;
    }
    std::lock_guard<std::mutex> lock(p.lock);
    render_locked(frames, out);
}

// Silent output: renders what real time asks for and discards it. Device output: takes
// over as the silent output when the device stops asking for sound.
void clock_thread_main() {
    PlayerState& p = ps();
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(p.thread_m);
            // Wakes about every 5 ms, or at once when close sets the flag and notifies. The flag
            // is the predicate, so a notification sent before the wait begins is not lost.
            if (p.thread_cv.wait_for(lk, std::chrono::milliseconds(5),
                                     [&] { return p.thread_stop; }))
                return;
        }
        const uint64_t now = platform_detail::real_now_us();
        if (p.output.load() == PLATFORM_AUDIO_DEVICE) {
            const uint64_t last = p.last_callback_us.load(std::memory_order_relaxed);
            // Adding on the right avoids an unsigned underflow when a callback has stamped a time
            // later than "now".
            if (now > last + kStallUs) {
                std::lock_guard<std::mutex> lock(p.lock);
                say_silent_once("the audio device stopped delivering");
                // The silent clock starts at the takeover, so the time the device has already
                // covered is not rendered again.
                p.silent_origin_us = now;
                p.silent_frames = 0;
                p.output.store(PLATFORM_AUDIO_SILENT);
            }
            continue;
        }
        if (p.output.load() != PLATFORM_AUDIO_SILENT) continue;
        std::lock_guard<std::mutex> lock(p.lock);
        // Computed from the origin, not from tick to tick, so rounding does not add up. At 44100
        // Hz, 5000 us give 220 frames and 10000 us give 441, so the second tick renders 221.
        const uint64_t due = (now - p.silent_origin_us) * static_cast<uint64_t>(p.rate) / 1000000u;
        if (due > p.silent_frames) {
            render_locked(static_cast<size_t>(due - p.silent_frames), nullptr);
            p.silent_frames = due;
        }
    }
}

void start_clock_thread() {
    PlayerState& p = ps();
    {
        std::lock_guard<std::mutex> lk(p.thread_m);
        p.thread_stop = false;
    }
    p.clock_thread = std::thread(clock_thread_main);
}

void stop_clock_thread() {
    PlayerState& p = ps();
    if (!p.clock_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lk(p.thread_m);
        p.thread_stop = true;
    }
    p.thread_cv.notify_all();
    p.clock_thread.join();
}

bool open_device(int32_t rate) {
    std::string why;
    if (platform_detail::audio_device().open(rate, device_fill, &why)) return true;
    say_silent_once((std::string("no audio device could be opened (") + why + ")").c_str());
    return false;
}

// Both loaders end here. Null data, an empty file, a closed output and data that libopenmpt
// rejects all give a null song.
PlatformSong* create_song(const void* data, size_t size) {
    PlayerState& p = ps();
    if (data == nullptr || size == 0) return nullptr;
    // 16-bit output without dither keeps two renders of a song identical.
    const openmpt_module_initial_ctl ctls[] = {{"dither", "0"}, {nullptr, nullptr}};
    std::lock_guard<std::mutex> lock(p.lock);
    if (p.output.load() == PLATFORM_AUDIO_NONE) return nullptr;
    int error = 0;
    openmpt_module* mod = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent,
                                                             nullptr, openmpt_error_func_ignore,
                                                             nullptr, &error, nullptr, ctls);
    if (mod == nullptr) return nullptr;
    // -1 repeats without end; the return to the start is what the renderer counts as a loop.
    openmpt_module_set_repeat_count(mod, -1);
    auto* song = new PlatformSong;
    song->mod = mod;
    // Gives queries a valid position before the first block, and the loop test its first "before"
    // value.
    publish(song);
    p.songs.push_back(song);
    return song;
}

// Compares addresses only and never reads through the pointer, so it can be asked about a song
// that has been freed. The caller holds the lock.
bool live_locked(const PlatformSong* song) {
    const auto& list = ps().songs;
    return song != nullptr && std::find(list.begin(), list.end(), song) != list.end();
}

// A song that stops is no longer held either: played again, it sounds at once.
void stop_locked(PlatformSong* song) {
    song->playing = false;
    song->paused = false;
    song->fade_out = 0;
    song->fade_in = 0;
}

}  // namespace

namespace platform_detail {

void audio_render_offline_to(uint64_t time_us) {
    PlayerState& p = ps();
    if (p.output.load() != PLATFORM_AUDIO_OFFLINE) return;
    std::lock_guard<std::mutex> lock(p.lock);
    if (time_us < p.origin_us) return;
    const uint64_t due =
        p.origin_frames + (time_us - p.origin_us) * static_cast<uint64_t>(p.rate) / 1000000u;
    if (due <= p.frames) return;
    const size_t n = static_cast<size_t>(due - p.frames);
    if (p.capture) {
        render_captured_locked(n);
    } else {
        render_locked(n, nullptr);
    }
}

void audio_clock_switched(int32_t mode, uint64_t now_us) {
    PlayerState& p = ps();
    const int32_t output = p.output.load();
    if (mode == PLATFORM_CLOCK_VIRTUAL) {
        if (output != PLATFORM_AUDIO_DEVICE && output != PLATFORM_AUDIO_SILENT) return;
        stop_clock_thread();
        std::lock_guard<std::mutex> lock(p.lock);
        // The offline output renders on from the frames made so far; the device, still
        // open, is handed silence meanwhile.
        p.origin_us = now_us;
        p.origin_frames = p.frames;
        p.switched_from = output;
        p.output.store(PLATFORM_AUDIO_OFFLINE);
        return;
    }
    if (output != PLATFORM_AUDIO_OFFLINE || p.switched_from == PLATFORM_AUDIO_NONE) return;
    {
        std::lock_guard<std::mutex> lock(p.lock);
        p.silent_origin_us = platform_detail::real_now_us();
        p.silent_frames = 0;
        p.last_callback_us.store(p.silent_origin_us);
        p.output.store(p.switched_from);
        p.switched_from = PLATFORM_AUDIO_NONE;
    }
    start_clock_thread();
}

void audio_shutdown() {
    // Closing first ends all rendering before the songs are destroyed.
    platform_fsound_close();
    PlayerState& p = ps();
    std::vector<PlatformSong*> songs;
    {
        std::lock_guard<std::mutex> lock(p.lock);
        // Works on a copy, because freeing a song takes the lock itself and removes the song from
        // the list being walked.
        songs = p.songs;
    }
    for (PlatformSong* song : songs) platform_fmusic_free_song(song);
}

}  // namespace platform_detail

int platform_select_audio(int32_t output) {
    if (output != PLATFORM_AUDIO_AUTO && output != PLATFORM_AUDIO_DEVICE &&
        output != PLATFORM_AUDIO_SILENT && output != PLATFORM_AUDIO_OFFLINE) {
        return 0;
    }
    PlayerState& p = ps();
    std::lock_guard<std::mutex> lock(p.lock);
    // Only recorded here; it takes effect at the next init and leaves a running output alone.
    p.selected = output;
    return 1;
}

int32_t platform_audio_output() {
    return ps().output.load();
}

int32_t platform_audio_rate() {
    PlayerState& p = ps();
    std::lock_guard<std::mutex> lock(p.lock);
    return p.output.load() == PLATFORM_AUDIO_NONE ? 0 : p.rate;
}

// Only the offline output fills the buffer. Switching capture off throws away what has not been
// read yet.
void platform_audio_capture(int32_t on) {
    PlayerState& p = ps();
    std::lock_guard<std::mutex> lock(p.lock);
    p.capture = on != 0;
    if (!p.capture) {
        p.captured.clear();
        p.captured_read = 0;
    }
}

// Hands out the oldest unread frames and never waits: with 300 available and 512 asked for, it
// copies 300 and returns 300.
size_t platform_audio_capture_read(int16_t* out, size_t max_frames) {
    PlayerState& p = ps();
    if (out == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p.lock);
    const size_t available = (p.captured.size() - p.captured_read) / 2;
    const size_t n = std::min(available, max_frames);
    std::memcpy(out, p.captured.data() + p.captured_read, n * 2 * sizeof(int16_t));
    p.captured_read += n * 2;
    return n;
}

// Needs no lock. The count starts again at init and keeps its last value after close.
uint64_t platform_audio_frames_rendered() {
    return ps().frames_published.load(std::memory_order_relaxed);
}

int platform_fsound_init(int32_t rate, int32_t channels) {
    (void)channels;
    PlayerState& p = ps();
    if (rate <= 0 || rate > 192000) return 0;
    if (p.output.load() != PLATFORM_AUDIO_NONE) return 1;
    int32_t selected;
    {
        std::lock_guard<std::mutex> lock(p.lock);
        selected = p.selected;
    }
    int32_t output = selected;
    if (output == PLATFORM_AUDIO_AUTO) {
        if (platform_clock_mode() == PLATFORM_CLOCK_VIRTUAL) {
            output = PLATFORM_AUDIO_OFFLINE;
        } else {
            output = platform_detail::backend().real_time_audio;
        }
    }
    if (output == PLATFORM_AUDIO_OFFLINE && platform_clock_mode() != PLATFORM_CLOCK_VIRTUAL) {
        output = PLATFORM_AUDIO_SILENT;  // nothing would ever drive it
    }
    {
        std::lock_guard<std::mutex> lock(p.lock);
        p.rate = rate;
        p.frames = 0;
        p.frames_published.store(0);
        p.captured.clear();
        p.captured_read = 0;
        p.origin_us = platform_clock_us();
        p.origin_frames = 0;
        p.switched_from = PLATFORM_AUDIO_NONE;
        p.silent_origin_us = platform_detail::real_now_us();
        p.silent_frames = 0;
    }
    if (output == PLATFORM_AUDIO_DEVICE && !open_device(rate)) output = PLATFORM_AUDIO_SILENT;
    p.last_callback_us.store(platform_detail::real_now_us());
    p.output.store(output);
    if (output == PLATFORM_AUDIO_DEVICE || output == PLATFORM_AUDIO_SILENT) start_clock_thread();
    if (output == PLATFORM_AUDIO_DEVICE) platform_detail::audio_device().resume();
    return 1;
}

void platform_fsound_close() {
    PlayerState& p = ps();
    if (p.output.load() == PLATFORM_AUDIO_NONE) return;
    p.output.store(PLATFORM_AUDIO_NONE);
    stop_clock_thread();
    // Not under the player lock: closing waits for a callback that may want it.
    platform_detail::audio_device().close();
    std::lock_guard<std::mutex> lock(p.lock);
    for (PlatformSong* song : p.playing) stop_locked(song);
    p.playing.clear();
    p.rate = 0;
}

PlatformSong* platform_fmusic_load_song(const char* path) {
    if (path == nullptr) return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return nullptr;
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Tested before appending, so memory use stays bounded; a file of exactly 64 MiB still
        // passes.
        if (data.size() + got > static_cast<size_t>(kMaxModuleBytes)) {
            std::fclose(f);
            return nullptr;
        }
        data.insert(data.end(), buffer, buffer + got);
    }
    std::fclose(f);
    return create_song(data.data(), data.size());
}

PlatformSong* platform_fmusic_load_song_memory(const void* data, int32_t size) {
    if (size <= 0 || size > kMaxModuleBytes) return nullptr;
    return create_song(data, static_cast<size_t>(size));
}

int platform_fmusic_play_song(PlatformSong* song) {
    PlayerState& p = ps();
    std::lock_guard<std::mutex> lock(p.lock);
    if (!live_locked(song)) return 0;
    // A second play call must not add the song twice, or each block would read it twice and it
    // would run at double speed.
    if (!song->playing) {
        song->playing = true;
        p.playing.push_back(song);
    }
    return 1;
}

int platform_fmusic_stop_song(PlatformSong* song) {
    PlayerState& p = ps();
    std::lock_guard<std::mutex> lock(p.lock);
    if (!live_locked(song)) return 0;
    stop_locked(song);
    p.playing.erase(std::remove(p.playing.begin(), p.playing.end(), song), p.playing.end());
    return 1;
}

int platform_fmusic_set_paused(PlatformSong* song, int32_t paused) {
    PlayerState& p = ps();
    std::lock_guard<std::mutex> lock(p.lock);
    if (!live_locked(song) || !song->playing) return 0;
    const bool hold = paused != 0;
    if (hold == song->paused) return 1;
    song->paused = hold;
    if (hold) {
        song->fade_out = kFadeFrames;
        song->fade_in = 0;
    } else {
        song->fade_in = kFadeFrames;
    }
    return 1;
}

// The song leaves both lists and its module is destroyed under the lock, so no render can be using
// it. After that nothing in the player refers to the struct, and it can be deleted outside the
// lock.
int platform_fmusic_free_song(PlatformSong* song) {
    PlayerState& p = ps();
    {
        std::lock_guard<std::mutex> lock(p.lock);
        if (!live_locked(song)) return 0;
        p.playing.erase(std::remove(p.playing.begin(), p.playing.end(), song), p.playing.end());
        p.songs.erase(std::find(p.songs.begin(), p.songs.end(), song));
        openmpt_module_destroy(song->mod);
    }
    delete song;
    return 1;
}

int platform_fmusic_set_order(PlatformSong* song, int32_t order) {
    PlayerState& p = ps();
    std::lock_guard<std::mutex> lock(p.lock);
    if (!live_locked(song)) return 0;
    // Valid orders run from 0 to the song's count minus one; anything else leaves the position
    // alone.
    if (order < 0 || order >= openmpt_module_get_num_orders(song->mod)) return 0;
    openmpt_module_set_position_order_row(song->mod, order, 0);
    song->jumped = true;
    // Queries see the new order at once, without waiting for the next rendered block.
    publish(song);
    return 1;
}

// Unlike play and stop, the query calls take no lock and do not check the song list, so the song
// must not have been freed. Null gives 0.
int32_t platform_fmusic_get_order(PlatformSong* song) {
    return song != nullptr ? song->order.load(std::memory_order_relaxed) : 0;
}

int32_t platform_fmusic_get_row(PlatformSong* song) {
    return song != nullptr ? song->row.load(std::memory_order_relaxed) : 0;
}

int32_t platform_fmusic_get_pattern(PlatformSong* song) {
    return song != nullptr ? song->pattern.load(std::memory_order_relaxed) : 0;
}

// Counts from loading on; stopping, jumping and closing do not reset it.
uint32_t platform_fmusic_get_loop_count(PlatformSong* song) {
    return song != nullptr ? song->loops.load(std::memory_order_relaxed) : 0;
}

int platform_midas_startup() {
    return 1;
}
int platform_midas_config() {
    return 1;
}
int platform_midas_init() {
    return platform_fsound_init(44100, 32);
}
// Starts nothing: rendering began with init, so this only reports whether an output exists.
int platform_midas_start_background_play(uint32_t /*rate*/) {
    return platform_audio_output() != PLATFORM_AUDIO_NONE ? 1 : 0;
}
// Has no effect on the music, which goes on until the module is stopped or the output closed.
int platform_midas_stop_background_play() {
    return 1;
}
int platform_midas_close() {
    platform_fsound_close();
    return 1;
}

PlatformSong* platform_midas_load_module(const char* path) {
    return platform_fmusic_load_song(path);
}

// The play handle is the module pointer itself, so the calls that take either one accept the same
// value.
PlatformSong* platform_midas_play_module(PlatformSong* module, int32_t /*loop*/) {
    return platform_fmusic_play_song(module) ? module : nullptr;
}

int platform_midas_set_position(PlatformSong* play, int32_t order) {
    return platform_fmusic_set_order(play, order);
}

// Reads the published atomics without the lock. "position" is the index in the order list,
// "pattern" the pattern played there.
int platform_midas_get_play_status(PlatformSong* play, PlatformMidasStatus* status) {
    if (play == nullptr || status == nullptr) return 0;
    status->position = static_cast<uint32_t>(play->order.load(std::memory_order_relaxed));
    status->pattern = static_cast<uint32_t>(play->pattern.load(std::memory_order_relaxed));
    status->row = static_cast<uint32_t>(play->row.load(std::memory_order_relaxed));
    status->sync_info = 0;
    status->song_loop_count = play->loops.load(std::memory_order_relaxed);
    return 1;
}

int platform_midas_stop_module(PlatformSong* play) {
    return platform_fmusic_stop_song(play);
}
int platform_midas_set_paused(PlatformSong* play, int32_t paused) {
    return platform_fmusic_set_paused(play, paused);
}
int platform_midas_free_module(PlatformSong* module) {
    return platform_fmusic_free_song(module);
}
