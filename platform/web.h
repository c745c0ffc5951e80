// platform web: what the web build's page and shell say to the web back end
// (backend_web.cpp) beyond the back-end record. Only in the web build (Emscripten).
#pragma once

#include <cstdint>

extern "C" {

// Called by the page before the program's main. real_time 1: the page paces the show —
// the virtual clock moves to the audio clock's time at every animation frame, the music's
// offline render is played through Web Audio, and the effects seed from the calendar time
// as on a native screen; 0: the command line's recording mode runs the clock (the page's
// test mode), and the back end only yields to the page now and then.
void twk_web_configure(int32_t real_time);
}

// The shell's report of each presented frame of the loop: the sequencer state that drew it,
// the music position it read, its show time, and the number a recording gives it (-1 for a
// frame a recording skips, and in real time). The page's test hook shows them.
void platform_web_frame_shown(int32_t state, int32_t order, int32_t row, uint64_t show_us,
                              int64_t recorded);

// platform_clock_switch in the web build, where the clock is always the virtual one. In real
// time, VIRTUAL begins a replay: the shell moves the clock at full speed, the page stops
// following the audio clock, drops the sound it has queued and hears none of the replay's,
// and gets its turn now and then; REAL ends it: the clock goes on from where the replay left
// it, following the audio clock again from an empty sound queue. A recording's clock is the
// shell's alone: there it does nothing.
void platform_web_clock_switch(int32_t mode);
