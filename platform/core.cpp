// platform core: the table of back ends and the choice among them, the real and virtual
// clocks, the calendar time for seeding, and the multimedia timer (a thread per timer in
// real mode, ticks driven by platform_clock_advance_to in virtual mode). Windows, surfaces
// and the player live in their own files, each back end in its backend_*.cpp.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/backend.h"
#ifdef __EMSCRIPTEN__
#include "platform/web.h"
#endif

namespace {

#ifdef __EMSCRIPTEN__
// The web build has the page's back end alone, and it always starts.
constexpr std::array<const PlatformBackend*, 1> kBackends = {&platform_web_backend};
#else
// AUTO tries these in order; headless, last, always starts.
constexpr std::array<const PlatformBackend*, 2> kBackends = {&platform_sdl_backend,
                                                             &platform_headless_backend};
#endif

using SteadyClock = std::chrono::steady_clock;

// The timer table, the thread or advance running a tick, and a kill in progress each hold a shared
// pointer to the record, so it outlives its removal from the table.
struct TimerRecord {
    uint32_t id = 0;
    uint64_t period_us = 0;
    bool periodic = true;
    PlatformTimerProc proc = nullptr;
    uintptr_t user = 0;
    // Real mode: the timer's own thread, woken early by stop.
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    // Virtual mode: clock time of the next tick, and a lock held while its callback runs.
    bool is_virtual = false;
    uint64_t next_due_us = 0;
    std::mutex call_m;
};

struct CoreState {
    std::mutex m;  // backend fields, clock mode, timer table
    int32_t backend_choice = PLATFORM_BACKEND_AUTO;
    const PlatformBackend* backend = nullptr;  // resolved and started, null while not

    int32_t clock_mode = PLATFORM_CLOCK_REAL;
    std::atomic<uint64_t> virtual_us{0};
    // Real mode after platform_clock_switch: added to the steady clock, so that the clock
    // goes on from the virtual time it stood at.
    std::atomic<int64_t> real_offset_us{0};
    std::mutex advance_m;  // one advance at a time
    std::thread::id advancing_thread;

    bool time_override = false;
    uint32_t time_override_value = 0;

    std::map<uint32_t, std::shared_ptr<TimerRecord>> timers;
    uint32_t next_timer_id = 1;
};

CoreState& core() {
    static CoreState state;
    return state;
}

// The origin is fixed by the first call. real_now_us and sleep_until_us both count from it, so a
// time read from one can be passed to the other.
SteadyClock::time_point clock_origin() {
    static const SteadyClock::time_point origin = SteadyClock::now();
    return origin;
}

// Runs one real-mode timer: ticks at start + first + k * period, caught up one after
// another when the callbacks fall behind, until stop is set.
void timer_thread_main(std::shared_ptr<TimerRecord> rec, uint64_t first_us) {
    auto next = SteadyClock::now() + std::chrono::microseconds(first_us);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(rec->m);
            if (rec->cv.wait_until(lock, next, [&] { return rec->stop; })) return;
        }
        rec->proc(rec->id, rec->user);
        if (!rec->periodic) return;
        next += std::chrono::microseconds(rec->period_us);
    }
}

// The chosen back end, or under AUTO the first in the table that starts. A chosen back end
// that cannot start falls back to the last one, headless, and says why.
const PlatformBackend& resolve_backend_locked(CoreState& s) {
    if (s.backend != nullptr) return *s.backend;
    const PlatformBackend* fallback = kBackends.back();
    for (const PlatformBackend* b : kBackends) {
        if (s.backend_choice != PLATFORM_BACKEND_AUTO && b->id != s.backend_choice) continue;
        std::string why;
        if (b->start(&why)) {
            s.backend = b;
            return *b;
        }
        if (s.backend_choice != PLATFORM_BACKEND_AUTO) {
            std::fprintf(stderr, "platform: no display could be opened (%s); running headless\n",
                         why.c_str());
        }
    }
    fallback->start(nullptr);
    s.backend = fallback;
    return *fallback;
}

}  // namespace

namespace platform_detail {

uint64_t real_now_us() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - clock_origin())
            .count());
}

void sleep_until_us(uint64_t time_us) {
    std::this_thread::sleep_until(clock_origin() + std::chrono::microseconds(time_us));
}

std::span<const PlatformBackend* const> backends() {
    return kBackends;
}

const PlatformBackend& backend() {
    CoreState& s = core();
    std::lock_guard<std::mutex> lock(s.m);
    return resolve_backend_locked(s);
}

const PlatformAudioDevice& audio_device() {
#ifdef __EMSCRIPTEN__
    return platform_web_audio;
#else
    return platform_sdl_audio;
#endif
}

void timers_shutdown() {
    CoreState& s = core();
    std::vector<uint32_t> ids;
    {
        // The ids are copied out first because platform_time_kill_event takes the same
        // non-recursive mutex and erases from the map being walked.
        std::lock_guard<std::mutex> lock(s.m);
        for (auto& entry : s.timers) ids.push_back(entry.first);
    }
    for (uint32_t id : ids) platform_time_kill_event(id);
}

}  // namespace platform_detail

int platform_select_backend(int32_t backend) {
    const bool known =
        backend == PLATFORM_BACKEND_AUTO ||
        std::any_of(kBackends.begin(), kBackends.end(),
                    [backend](const PlatformBackend* b) { return b->id == backend; });
    if (!known) return 0;
    if (platform_window_newest() != nullptr) return 0;
    CoreState& s = core();
    std::lock_guard<std::mutex> lock(s.m);
    s.backend_choice = backend;
    s.backend = nullptr;
    return 1;
}

int32_t platform_backend() {
    return platform_detail::backend().id;
}

void platform_shutdown() {
    platform_detail::audio_shutdown();
    platform_detail::timers_shutdown();
    platform_detail::windows_shutdown();
    CoreState& s = core();
    std::lock_guard<std::mutex> lock(s.m);
    platform_detail::audio_device().stop();
    for (const PlatformBackend* b : kBackends) b->stop();
    s.backend = nullptr;
}

// Existing timers keep the mode they were created in; only later ones follow the new mode. The
// virtual time is kept as well.
int platform_set_clock_mode(int32_t mode) {
    if (mode != PLATFORM_CLOCK_REAL && mode != PLATFORM_CLOCK_VIRTUAL) return 0;
    CoreState& s = core();
    std::lock_guard<std::mutex> lock(s.m);
    s.clock_mode = mode;
    return 1;
}

int32_t platform_clock_mode() {
    CoreState& s = core();
    std::lock_guard<std::mutex> lock(s.m);
    return s.clock_mode;
}

uint64_t platform_clock_us() {
    if (platform_clock_mode() == PLATFORM_CLOCK_VIRTUAL) return core().virtual_us.load();
    return static_cast<uint64_t>(static_cast<int64_t>(platform_detail::real_now_us()) +
                                 core().real_offset_us.load());
}

// ---------------------------------------------------------------------------------
// Switching the clock in the middle of a run.
// ---------------------------------------------------------------------------------

namespace {

// A real timer's thread ends; the timer ticks from the virtual clock from now on.
void timer_to_virtual(TimerRecord& rec, uint64_t now_us) {
    {
        std::lock_guard<std::mutex> lock(rec.m);
        rec.stop = true;
    }
    rec.cv.notify_all();
    if (rec.thread.joinable()) rec.thread.join();
    rec.stop = false;
    rec.next_due_us = now_us + rec.period_us;
}

}  // namespace

int platform_clock_switch(int32_t mode) {
    if (mode != PLATFORM_CLOCK_REAL && mode != PLATFORM_CLOCK_VIRTUAL) return 0;
#ifdef __EMSCRIPTEN__
    // The page runs no thread: its clock stays virtual, and the web back end stops or goes
    // on moving it in real time (backend_web.cpp).
    platform_web_clock_switch(mode);
    return 1;
#endif
    CoreState& s = core();
    if (platform_clock_mode() == mode) return 1;
    const uint64_t now = platform_clock_us();
    std::vector<std::shared_ptr<TimerRecord>> timers;
    {
        std::lock_guard<std::mutex> lock(s.m);
        for (auto& entry : s.timers) timers.push_back(entry.second);
    }
    // Real to virtual: the timers' threads end first (outside the lock: a callback may take
    // it), then the clock stands at the time it had.
    if (mode == PLATFORM_CLOCK_VIRTUAL) {
        for (auto& rec : timers) timer_to_virtual(*rec, now);
    }
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.clock_mode = mode;
        if (mode == PLATFORM_CLOCK_VIRTUAL) {
            s.virtual_us.store(now);
        } else {
            s.real_offset_us.store(static_cast<int64_t>(now) -
                                   static_cast<int64_t>(platform_detail::real_now_us()));
        }
        for (auto& rec : timers) {
            rec->is_virtual = mode == PLATFORM_CLOCK_VIRTUAL;
            // Virtual to real: each timer's next tick comes as much later as it was due.
            if (mode == PLATFORM_CLOCK_REAL) {
                const uint64_t first = rec->next_due_us > now ? rec->next_due_us - now : 0;
                rec->thread = std::thread(timer_thread_main, rec, first);
            }
        }
    }
    platform_detail::audio_clock_switched(mode, now);
    return 1;
}

// Runs the due ticks in time order on the calling thread. With timers of 10 and 15 ms set at 0 in
// that order, advancing to 30 ms ticks at 10, 15, 20, 30 (first timer) and 30 (second). Returns 0
// in real mode or for a time already passed. A callback must not call this, as advance_m is held
// throughout.
int platform_clock_advance_to(uint64_t time_us) {
    CoreState& s = core();
    if (platform_clock_mode() != PLATFORM_CLOCK_VIRTUAL) return 0;
    std::lock_guard<std::mutex> advance(s.advance_m);
    if (time_us < s.virtual_us.load()) return 0;
    {
        std::lock_guard<std::mutex> lock(s.m);
        // Lets platform_time_kill_event recognise a call made from inside a callback, where
        // waiting for call_m would deadlock.
        s.advancing_thread = std::this_thread::get_id();
    }
    for (;;) {
        // The earliest virtual tick due by time_us; ties go to the older timer.
        std::shared_ptr<TimerRecord> due;
        {
            std::lock_guard<std::mutex> lock(s.m);
            for (auto& entry : s.timers) {
                TimerRecord& rec = *entry.second;
                if (!rec.is_virtual || rec.next_due_us > time_us) continue;
                if (!due || rec.next_due_us < due->next_due_us) due = entry.second;
            }
        }
        if (!due) break;
        const uint64_t at = due->next_due_us;
        // Audio is brought up to the tick before its callback runs, so changes the callback makes
        // come after that stretch.
        platform_detail::audio_render_offline_to(at);
        s.virtual_us.store(at);
        {
            std::lock_guard<std::mutex> call(due->call_m);
            bool alive;
            {
                std::lock_guard<std::mutex> lock(s.m);
                // The timer may have been killed since it was picked. Checking under call_m means
                // a kill from another thread either prevents the callback or waits for it to
                // finish.
                alive = s.timers.count(due->id) != 0;
            }
            if (alive) due->proc(due->id, due->user);
        }
        std::lock_guard<std::mutex> lock(s.m);
        // Harmless if the callback killed its own timer: the record is still held by due, and
        // erasing an absent id does nothing.
        if (due->periodic) {
            due->next_due_us += due->period_us;
        } else {
            s.timers.erase(due->id);
        }
    }
    platform_detail::audio_render_offline_to(time_us);
    s.virtual_us.store(time_us);
    std::lock_guard<std::mutex> lock(s.m);
    s.advancing_thread = std::thread::id();
    return 1;
}

// An override wins over both clock modes. Without one, virtual mode gives a constant, so seeds
// taken from it repeat between runs.
uint32_t platform_current_time() {
    CoreState& s = core();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.time_override) return s.time_override_value;
    if (s.clock_mode == PLATFORM_CLOCK_VIRTUAL) return PLATFORM_FIXED_EPOCH;
    return static_cast<uint32_t>(std::time(nullptr));
}

void platform_set_time_override(int32_t enabled, uint32_t seconds) {
    CoreState& s = core();
    std::lock_guard<std::mutex> lock(s.m);
    s.time_override = enabled != 0;
    s.time_override_value = seconds;
}

uint32_t platform_time_get_system_time(PlatformSystemTime* time, uint32_t size) {
    if (time == nullptr || size != sizeof(PlatformSystemTime)) return 1;
    time->type = 1;
    // The narrowing to 32 bits makes the count wrap after 2^32 ms, about 49.7 days.
    time->ms = static_cast<uint32_t>(platform_clock_us() / 1000);
    time->reserved = 0;
    return 0;
}

uint32_t platform_time_get_dev_caps(PlatformTimerCaps* caps, uint32_t size) {
    if (caps == nullptr || size != sizeof(PlatformTimerCaps)) return 1;
    caps->period_min = 1;
    caps->period_max = 1000000;
    return 0;
}

uint32_t platform_time_set_event(uint32_t delay_ms, uint32_t resolution_ms, PlatformTimerProc proc,
                                 uintptr_t user, uint32_t flags) {
    (void)resolution_ms;
    if (delay_ms == 0 || proc == nullptr) return 0;
    CoreState& s = core();
    auto rec = std::make_shared<TimerRecord>();
    rec->period_us = uint64_t{delay_ms} * 1000;
    rec->periodic = (flags & PLATFORM_TIME_PERIODIC) != 0;
    rec->proc = proc;
    rec->user = user;
    std::lock_guard<std::mutex> lock(s.m);
    rec->id = s.next_timer_id++;
    if (s.next_timer_id == 0) s.next_timer_id = 1;
    if (s.clock_mode == PLATFORM_CLOCK_VIRTUAL) {
        rec->is_virtual = true;
        rec->next_due_us = s.virtual_us.load() + rec->period_us;
    } else {
        rec->thread = std::thread(timer_thread_main, rec, rec->period_us);
    }
    s.timers[rec->id] = rec;
    return rec->id;
}

// Returns 0 on success and 1 for an unknown id. Called from outside the timer's callback, it
// returns only once a running callback has ended, so the caller must not hold a lock that callback
// needs.
uint32_t platform_time_kill_event(uint32_t id) {
    CoreState& s = core();
    std::shared_ptr<TimerRecord> rec;
    bool on_advancing_thread = false;
    {
        std::lock_guard<std::mutex> lock(s.m);
        auto it = s.timers.find(id);
        if (it == s.timers.end()) return 1;
        rec = it->second;
        // Erasing under the lock lets just one caller obtain the record, so the thread is never
        // joined twice.
        s.timers.erase(it);
        on_advancing_thread = s.advancing_thread == std::this_thread::get_id();
    }
    if (rec->is_virtual) {
        // Wait out a callback running on the advancing thread, unless we are that thread.
        if (!on_advancing_thread) {
            std::lock_guard<std::mutex> call(rec->call_m);
        }
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(rec->m);
        // Set under rec->m so the timer thread cannot miss the wake-up between testing stop and
        // going to sleep.
        rec->stop = true;
    }
    rec->cv.notify_all();
    if (rec->thread.get_id() == std::this_thread::get_id()) {
        rec->thread.detach();  // called from its own callback: it ends when that returns
    } else if (rec->thread.joinable()) {
        rec->thread.join();
    }
    return 0;
}
