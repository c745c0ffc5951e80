// time_source: the "current time" the effects seed the pseudo-random generator with
// (rng_seed in vfs/vfs.h), in seconds since 1970. The shell installs the platform layer's
// current time at start-up (the real calendar time, the fixed epoch of the recording
// modes, or --seed), so the effects take it from here and never link the platform layer.
// Not the show's clock: motion and part changes follow the timer and the music.
#pragma once

#include <cstdint>

// Seconds since 1970 (wrapping like a 32-bit time).
using TimeSource = uint32_t (*)();

// What time_source_now gives while no source is installed: 2000-01-01 00:00:00 UTC, the
// time of the recording modes, so an effect run outside the program (a test, a bench)
// seeds as it does in a recording.
constexpr uint32_t TIME_SOURCE_DEFAULT = 946684800u;

// Installs source; null goes back to the default. Main thread only, before the inits that
// read it (the source is called from them on that thread).
void time_source_install(TimeSource source);
// The installed source's current time, or TIME_SOURCE_DEFAULT without one.
uint32_t time_source_now();
