// Shared helpers of the middle parts' tests, tool and benchmark: the parts' content made
// by the generator's own sources (in memory) and mounted as a pack, and a music clock that
// follows the show's plan.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "content/registry.h"
#include "image/image.h"
#include "music/music.h"
#include "tests/support/pack.h"
#include "tests/support/sync.h"

namespace middle_test {

// Names of the content sources that make the files of the three parts.
extern const char* const kSources[5];

// The files of the three parts as the generator makes them (made once, then copied).
const std::map<std::string, Bytes>& middle_content();
// The files of middle_content() whose names start with prefix ("radblur/", "tessel/", ...).
std::map<std::string, Bytes> content_under(const std::string& prefix);

using twk_test::MountedPack;
using twk_test::set_sync;

// One pack of middle_content() for the whole program, made on first use.
MountedPack& shared_pack();

// The frame pixmap as the shell makes it: 320 x 240 with a depth buffer whose flag is
// cleared again.
Pixmap* make_frame();

// The show's module plan: 64-row orders except 128 rows for orders 11, 12, 21, 27 and 28,
// 0.12 s per row (125 BPM, speed 6), so one row lasts 60 / 7 ticks of 14 ms.
struct MusicClock {
    double ticks = 0;  // since the start of order `first_order`
    uint32_t first_order = 0;
    // Order and row at the current tick.
    void position(uint32_t* order, uint32_t* row) const;
};
uint32_t plan_rows(uint32_t order);

}  // namespace middle_test
