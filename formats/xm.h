// xm: writer for FastTracker 2 extended modules, version 0x0104 (the layout the show's
// player reads). Patterns are stored packed, instruments may hold up to 16 samples with a
// note-to-sample map, volume and panning envelopes, auto-vibrato and fade-out; samples are
// 8- or 16-bit, delta-encoded, with forward or ping-pong loops. The writer only lays out
// bytes: the music itself is built by the content sources.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Note values of a cell: 0 no note, 1..96 = C-0..B-7, 97 key off.
constexpr uint8_t XM_NOTE_NONE = 0;
constexpr uint8_t XM_NOTE_C4 = 49;  // the note at which a sample with no transpose plays at 8363 Hz
constexpr uint8_t XM_NOTE_MAX = 96;
constexpr uint8_t XM_KEY_OFF = 97;

// One pattern cell. volume is the raw volume-column byte (0 = empty, 0x10..0x50 = set
// volume 0..64, higher values are the column's slide/vibrato/panning commands). effect is
// the effect number (0..35: 0-9, then A = 10 ... Z = 35) and param its argument.
struct XmCell {
    uint8_t note = 0;
    uint8_t instrument = 0;  // 1-based, 0 = none
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

// Effect numbers used by the score builders and the rule checks.
enum : uint8_t {
    XM_FX_ARPEGGIO = 0x0,
    XM_FX_PORTA_UP = 0x1,
    XM_FX_PORTA_DOWN = 0x2,
    XM_FX_TONE_PORTA = 0x3,
    XM_FX_VIBRATO = 0x4,
    XM_FX_VOLUME_SLIDE = 0xA,
    XM_FX_POSITION_JUMP = 0xB,
    XM_FX_SET_VOLUME = 0xC,
    XM_FX_PATTERN_BREAK = 0xD,
    XM_FX_EXTENDED =
        0xE,  // param high nibble: sub-command (6 loop, C cut, D delay, E pattern delay)
    XM_FX_SPEED_TEMPO = 0xF,
    XM_FX_SET_PANNING = 0x8,
    XM_FX_GLOBAL_VOLUME = 0x10,  // G
};

struct XmPattern {
    int rows = 64;  // 1..256
    std::vector<XmCell>
        cells;  // rows * channels cells, row-major (row r, channel c at r*channels+c)
};

// An envelope: up to 12 points (tick, value 0..64), ticks strictly increasing from 0.
// sustain, loop_start and loop_end are point indices, or -1 when not used.
struct XmEnvelope {
    bool enabled = false;
    std::vector<std::array<uint16_t, 2>> points;
    int sustain = -1;
    int loop_start = -1;
    int loop_end = -1;
};

enum : uint8_t { XM_LOOP_NONE = 0, XM_LOOP_FORWARD = 1, XM_LOOP_PINGPONG = 2 };

// One sample. pcm holds signed 16-bit frames; an 8-bit sample stores pcm >> 8 (rounded
// to nearest, clamped). Loop start and length are in frames and must lie inside the data.
struct XmSample {
    std::string name;  // at most 22 bytes are kept
    std::vector<int16_t> pcm;
    bool eight_bit = false;
    uint8_t loop_type = XM_LOOP_NONE;
    uint32_t loop_start = 0;
    uint32_t loop_length = 0;
    uint8_t volume = 64;       // 0..64
    int8_t finetune = 0;       // 1/128 semitone
    uint8_t panning = 128;     // 0 left .. 255 right
    int8_t relative_note = 0;  // semitones added to the played note
};

struct XmInstrument {
    std::string name;                    // at most 22 bytes are kept
    std::vector<XmSample> samples;       // 0..16
    std::array<uint8_t, 96> note_map{};  // sample index (0-based) for notes 1..96
    XmEnvelope volume_envelope;
    XmEnvelope panning_envelope;  // values 0..64, 32 = centre
    uint8_t vibrato_type = 0;     // 0 sine, 1 square, 2 ramp down, 3 ramp up
    uint8_t vibrato_sweep = 0;    // ticks to reach full depth
    uint8_t vibrato_depth = 0;    // 0..15
    uint8_t vibrato_rate = 0;     // 0..63
    uint16_t fadeout = 0;         // volume decrease per tick after key off, 0..0xFFF
};

struct XmModule {
    std::string name;  // at most 20 bytes are kept
    std::string tracker = "Ostrak composer";
    int channels = 8;  // 1..32
    int restart = 0;   // order the song restarts from
    bool linear_frequency = true;
    int speed = 6;                          // ticks per row, 1..31
    int bpm = 125;                          // 32..255
    std::vector<uint8_t> orders;            // 1..256 pattern numbers
    std::vector<XmPattern> patterns;        // 1..256
    std::vector<XmInstrument> instruments;  // 0..128
};

// Serialises the module. Returns false and leaves a reason in *error (when not null) if
// any count, length or index is out of the format's range; out is then untouched.
bool xm_write(const XmModule& module, std::vector<uint8_t>& out, std::string* error);

// The cell at (row, channel) of a pattern built for the given channel count.
inline XmCell& xm_cell(XmPattern& p, int channels, int row, int channel) {
    return p.cells[static_cast<size_t>(row) * channels + channel];
}
