// Test helper: short 4-channel modules made with the project's MOD writer: one looped square
// sample, a note on row 0 of every pattern, the speed set on row 0 and a pattern break
// after the last row used, so the tests know exactly when each order and row plays.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/mod.h"

namespace tiny_mod {

struct Options {
    int orders = 1;  // song length; order i plays pattern i
    int rows = 4;    // rows played per pattern (a break follows the last one)
    int speed = 1;   // ticks per row; at the default 125 BPM a tick lasts 20 ms
};

inline std::vector<uint8_t> build(const Options& o) {
    ModModule m;
    m.title = "tiny test";
    ModSample square;
    square.name = "square";
    for (int i = 0; i < 32; ++i) square.data.push_back(static_cast<int8_t>(i < 16 ? 96 : -96));
    square.loop_start = 0;
    square.loop_length = 32;
    m.samples.push_back(square);
    for (int p = 0; p < o.orders; ++p) {
        ModPattern pattern;
        pattern.at(0, 0) = ModCell{1, mod_period(12), 0, 0};
        pattern.at(0, 1) = ModCell{0, 0, 0x0F, static_cast<uint8_t>(o.speed)};
        if (o.rows < MOD_ROWS) pattern.at(o.rows - 1, 2) = ModCell{0, 0, 0x0D, 0};
        m.patterns.push_back(pattern);
        m.orders.push_back(static_cast<uint8_t>(p));
    }
    std::vector<uint8_t> out;
    std::string error;
    if (!mod_write(m, out, &error)) throw std::runtime_error("mod_write: " + error);
    return out;
}

}  // namespace tiny_mod
