// Test doubles for the sequencer: parts whose frame results are scripted and whose calls
// are logged, a display driver that records presents and hands out scripted keys, and
// music calls that record what the sequencer asked for. One Fakes instance per test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "display/display.h"
#include "image/image.h"
#include "music/music.h"
#include "shell/show.h"
#include "tests/support/pixmap.h"

namespace shell_test {

struct Fakes {
    // Parts.
    std::array<int, PART_COUNT> result{};  // what the next frame call returns
    std::array<int, PART_COUNT> inits{};
    std::array<int, PART_COUNT> frames{};
    std::array<int, PART_COUNT> frees{};
    std::array<int, PART_COUNT> fail_init{};
    std::array<int, PART_COUNT> last_phase{};
    std::vector<std::string> log;  // "init intro", "frame net", "free galaxy", ...

    // Driver.
    std::deque<int> keys;
    int presents = 0;
    int waits = 0;
    std::vector<std::string> fatal;

    // Music.
    std::vector<std::string> music;  // "order 4", "stop", "load data/endpart.xm", ...
    int sync_updates = 0;
};

inline Fakes*& current() {
    static Fakes* f = nullptr;
    return f;
}

template <int P>
int fake_init(const PartArgs&) {
    Fakes& f = *current();
    f.log.push_back("init " + std::string(kShowParts[P].name));
    if (f.fail_init[P]) return 0;
    ++f.inits[P];
    return 1;
}
template <int P>
int fake_frame(int phase) {
    Fakes& f = *current();
    ++f.frames[P];
    f.last_phase[P] = phase;
    f.log.push_back("frame " + std::string(kShowParts[P].name));
    return f.result[P];
}
template <int P>
void fake_free() {
    Fakes& f = *current();
    ++f.frees[P];
    f.log.push_back("free " + std::string(kShowParts[P].name));
}

template <int... P>
PartTable make_entries(std::integer_sequence<int, P...>) {
    return {PartEntry{kShowParts[P].name, fake_init<P>, fake_frame<P>, fake_free<P>}...};
}

// A part table of doubles, in the order of the program's.
inline const PartTable& entries() {
    static const PartTable e = make_entries(std::make_integer_sequence<int, PART_COUNT>{});
    return e;
}

// Driver slots the sequencer uses.
inline int drv_open(int32_t, int32_t, const char*, int32_t) {
    return 1;
}
inline void drv_close() {}
inline void drv_present(int32_t, int32_t, const Pixmap*, int32_t, int32_t, int32_t, int32_t) {
    ++current()->presents;
}
inline int drv_wait() {
    ++current()->waits;
    return 1;
}
inline int drv_set_option(int32_t option, int32_t) {
    return option == 1;
}
inline int drv_read_key() {
    Fakes& f = *current();
    if (f.keys.empty()) return 0;
    const int k = f.keys.front();
    f.keys.pop_front();
    return k;
}

inline DisplayDriver* fake_driver() {
    static DisplayDriver d = [] {
        DisplayDriver r{};
        r.name = "fake";
        r.open = drv_open;
        r.close = drv_close;
        r.present = drv_present;
        r.wait_frame = drv_wait;
        r.set_option = drv_set_option;
        r.read_key = drv_read_key;
        return r;
    }();
    return &d;
}

inline int mus_set_order(int32_t order) {
    current()->music.push_back("order " + std::to_string(order));
    return 1;
}
inline int mus_stop() {
    current()->music.push_back("stop");
    return 0;
}
inline int mus_load(const char* name) {
    current()->music.push_back(std::string("load ") + name);
    return 1;
}
inline int mus_play() {
    current()->music.push_back("play");
    return 1;
}
inline int mus_timer_start() {
    current()->music.push_back("timer start");
    return 1;
}
inline int mus_timer_stop() {
    current()->music.push_back("timer stop");
    return 1;
}
inline void mus_sync_update() {
    ++current()->sync_updates;
}

inline void record_fatal(const char* text) {
    current()->fatal.push_back(text);
}

// A show on the doubles: every part live (unless fresh is asked for), a 320 x 240 frame,
// a SyncState of its own.
class ShowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        current() = &fakes;
        frame_owner.reset(pixmap_create(320, 240, PIXMAP_CLEAR));
        frame = frame_owner.get();
        ASSERT_NE(frame, nullptr);
        show.frame = frame;
        show.sync = &sync;
        show.driver = fake_driver();
        show.fatal = record_fatal;
        show.music = ShowMusic{mus_set_order,   mus_stop,       mus_load,       mus_play,
                               mus_timer_start, mus_timer_stop, mus_sync_update};
        show.parts = &entries();
        for (int p = 0; p < PART_COUNT; ++p) {
            show.life[p] = SHOW_LIFE_LIVE;
            fakes.result[p] = 1;
        }
    }
    void TearDown() override { current() = nullptr; }

    // No part initialised yet, as before start-up step 15.
    void fresh() { show.life.fill(SHOW_LIFE_NONE); }
    void set_order(uint32_t o) { sync.order.store(o); }
    int count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : fakes.log) n += e == entry;
        return n;
    }

    Fakes fakes;
    SyncState sync{};
    twk_test::PixmapPtr frame_owner;
    Pixmap* frame = nullptr;  // frame_owner's pixmap
    Show show;
};

}  // namespace shell_test
