// mod: writer for 4-channel ProTracker modules with 31 sample slots and the "M.K." tag.
// Patterns are 64 rows of 4 channels; notes are Amiga periods; samples are signed 8-bit
// with word-granular lengths and loops. Only the byte layout lives here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int MOD_CHANNELS = 4;
constexpr int MOD_ROWS = 64;
constexpr int MOD_SAMPLES = 31;

// Period of a note of the three ProTracker octaves at finetune 0; note 0 = C-1 (856) ...
// 35 = B-3 (113). Out-of-range notes give 0 (no note).
uint16_t mod_period(int note);

// One cell: sample 1..31 (0 = none), period (0 = none), effect 0..15 and parameter.
struct ModCell {
    uint8_t sample = 0;
    uint16_t period = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct ModPattern {
    std::array<ModCell, MOD_ROWS * MOD_CHANNELS> cells{};  // row-major: row r, channel c
    ModCell& at(int row, int channel) {
        return cells[static_cast<size_t>(row) * MOD_CHANNELS + channel];
    }
    const ModCell& at(int row, int channel) const {
        return cells[static_cast<size_t>(row) * MOD_CHANNELS + channel];
    }
};

// A sample: signed 8-bit data (at most 131070 bytes; an odd length is padded with a 0),
// finetune -8..7, volume 0..64, loop in bytes (start and length even; length 0 = no loop).
struct ModSample {
    std::string name;  // at most 22 bytes are kept
    std::vector<int8_t> data;
    int8_t finetune = 0;
    uint8_t volume = 64;
    uint32_t loop_start = 0;
    uint32_t loop_length = 0;
};

struct ModModule {
    std::string title;                 // at most 20 bytes are kept
    std::vector<ModSample> samples;    // up to 31; missing slots are written empty
    std::vector<uint8_t> orders;       // 1..128 pattern numbers
    std::vector<ModPattern> patterns;  // 1..128; every one is stored
};

// Serialises the module. Returns false with a reason in *error (when not null) if a count,
// length, loop or index is out of range; out is then untouched.
bool mod_write(const ModModule& module, std::vector<uint8_t>& out, std::string* error);
