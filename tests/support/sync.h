// A test's timing record: the frame delta and the music position that a part's frame
// function reads, set by hand instead of by the timer thread and the player.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/music.h"

namespace twk_test {

// Sets the delta of the next frame (in 14 ms ticks) and the music position (order, row).
inline void set_sync(SyncState& s, float delta, uint32_t order, uint32_t row) {
    s.frame_delta.store(delta, std::memory_order_relaxed);
    s.order.store(order, std::memory_order_relaxed);
    s.row.store(row, std::memory_order_relaxed);
}

}  // namespace twk_test
