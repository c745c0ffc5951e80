// music_content: the show's music, composed in code. The main module "tarnwick.xm", the
// closing piece "endpart.xm" and the eight hidden-mode modules "hidden/mod0.mod" ..
// "hidden/mod7.mod", each built from synthesised instruments and a written score, plus
// the plan they follow (pattern lengths, cue rows, loudness arc) and the rule checks the
// generator runs on them. Every call builds the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/mod.h"
#include "formats/xm.h"

// Timing shared by all three kinds of module: 125 BPM, 6 ticks per row = 0.12 s per row.
constexpr int kMusicBpm = 125;
constexpr int kMusicSpeed = 6;

// Rows per order of the plans: tarnwick.xm has 41 orders (128 rows for 11, 12, 21, 27, 28,
// 64 for the others); endpart.xm has 18 (16, 16, 64, fourteen of 96, 64).
std::vector<int> music_tarnwick_rows();
std::vector<int> music_endpart_rows();

// The modules as structures (for checks) and as file bytes.
XmModule music_tarnwick_module();
XmModule music_endpart_module();
ModModule music_hidden_module(int index);  // index 0..7
std::vector<uint8_t> music_tarnwick_xm();
std::vector<uint8_t> music_endpart_xm();
std::vector<uint8_t> music_hidden_mod(int index);

// A row of the main module where the picture has an event the music marks with an onset.
struct MusicCue {
    int order;
    int row;
    const char* event;
};
std::vector<MusicCue> music_tarnwick_cues();

// Loudness class of each order of a plan: the arc the score follows.
enum MusicLevel : int {
    MUSIC_SILENT = 0,  // may be silent (the screen is black)
    MUSIC_QUIET = 1,   // opening swell, no beat
    MUSIC_MEDIUM = 2,  // lighter sections
    MUSIC_FULL = 3,    // the beat
    MUSIC_BREAK = 4,   // a planned break inside a beat section
    MUSIC_ENDING = 5,  // closing chords
};
std::vector<int> music_tarnwick_arc();
std::vector<int> music_endpart_arc();

// Rule checks: pattern lengths against the plan, song length, header timing, and no
// effect that moves the song position or changes its timing (position jump, pattern
// break, pattern loop, pattern delay, speed/tempo). For MOD modules one speed/tempo
// command is allowed on the first row of the first order (a MOD has no header tempo).
// Each returned line names one broken rule; empty means the module passes.
std::vector<std::string> music_xm_rule_failures(const XmModule& m,
                                                const std::vector<int>& planned_rows);
std::vector<std::string> music_mod_rule_failures(const ModModule& m);
