// The program-wide pseudo-random generator, a 32-bit linear congruential generator with
// 15-bit results. Deterministic from state 1 unless a caller seeds it.
#include "vfs/vfs.h"

namespace {

struct Random {
    uint32_t state = RNG_START_STATE;
};
Random g_rng;

}  // namespace

int rng_next() {
    g_rng.state = g_rng.state * 214013u + 2531011u;  // wraps modulo 2^32
    return static_cast<int>((g_rng.state >> 16) & 0x7FFF);
}

void rng_seed(uint32_t seed) {
    g_rng.state = seed;
}
