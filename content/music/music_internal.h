// Shared by the music sources only: the instrument synthesiser (mono float waves turned
// into XM/MOD samples), the score builder (notes, chords, step strings, phrases written
// into patterns), the arranger and the assembly of XM instruments and modules. Everything here is
// deterministic: noise comes from a fixed-seed generator of our own, and nothing reads the clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/mod.h"
#include "formats/xm.h"

namespace twkmusic {

// ------------------------------------------------------------------------------------
// Synthesis
// ------------------------------------------------------------------------------------

using Wave = std::vector<float>;  // mono, nominal range -1..1

// xorshift32; never seeded from anything but the constant each instrument passes.
struct Rng {
    uint32_t state;
    explicit Rng(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double bipolar() { return (next() >> 8) * (2.0 / 16777216.0) - 1.0; }  // [-1, 1)
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); }           // [0, 1)
};

// A synthesised sound: its frames, the rate they were made at, the fundamental that
// sounds when played at that rate (unpitched sounds use middle C so that note C-4 plays
// them unchanged) and an optional forward loop in frames.
struct Tone {
    Wave wave;
    double rate = 44100.0;
    double freq = 261.6255653;
    bool looped = false;
    size_t loop_start = 0;
    size_t loop_length = 0;
};

constexpr double kMiddleC = 261.6255653;  // Hz, the pitch of XM note C-4 in our instruments

// Drums and effects (unpitched, made at 44100 Hz unless noted).
Tone synth_kick(double punch);  // punch 0..1: harder click and higher start pitch
Tone synth_snare();
Tone synth_clap();
Tone synth_hat(double decay_seconds, uint32_t seed);
Tone synth_crash();
Tone synth_tom(double pitch_hz);
Tone synth_impact();
Tone synth_riser(double seconds);  // noise and tone sweeping up, 22050 Hz
Tone synth_swell(double seconds);  // reversed cymbal, 22050 Hz
Tone synth_shaker();

// Pitched instruments. note_hz is the pitch the sample is made at; the sample's
// transpose is chosen so that the XM note of that pitch plays it unchanged.
Tone synth_saw_bass(double note_hz, double cutoff_start, double cutoff_end, double resonance);
Tone synth_sub_bass(double note_hz);
Tone synth_pad(double note_hz, double cutoff, int voices, double rate);  // seamless loop
Tone synth_pulse_lead(double note_hz);                                   // PWM pulse, seamless loop
Tone synth_pluck(double note_hz, double brightness, double seconds);
Tone synth_bell(double note_hz, double seconds);
Tone synth_epiano(double note_hz);
Tone synth_flute(double note_hz);                     // soft sine-ish lead, seamless loop
Tone synth_chip_square(double note_hz, double duty);  // 8-bit style pulse, seamless loop

// The transpose (relative note, finetune in 1/128 semitone) that makes XM note C-4 sound
// the given fundamental as middle C.
void xm_transpose_for(double rate, double freq, int8_t& relative_note, int8_t& finetune);

// Converts a tone to an XM sample, 16- or 8-bit. The mix level (0..64) is built into the
// data: the peak becomes 0.9 * level / 64 of full scale, and the sample's default volume
// is 64. (Every note of our scores carries a volume-column value, which replaces the
// default volume; so the data is the only place an instrument's level can live.)
XmSample to_xm_sample(const Tone& t, const std::string& name, uint8_t level, uint8_t panning,
                      bool eight_bit);

// Converts a tone to a MOD sample: resampled so that it sounds at the period of target
// note (mod note index, 0 = C-1) and normalised to gain * full scale.
ModSample to_mod_sample(const Tone& t, const std::string& name, uint8_t volume, int target_note,
                        double gain = 0.95, size_t max_bytes = 60000);

// ------------------------------------------------------------------------------------
// Score building
// ------------------------------------------------------------------------------------

// Note names: "C4", "F#3", "Bb5" (C4 = XM note 49, A4 = 440 Hz). Returns 0 for "".
int note(const char* name);

// A chord: root pitch class (0 = C) and intervals from the root in semitones.
struct Chord {
    int root = 9;
    std::vector<int> intervals{0, 3, 7};
};
// "Am", "F", "C", "G", "E", "Dm", "Em7", "Fmaj7", "Cadd9", "Gsus4", "Asus2", "Bb", "Am9".
Chord chord(const char* name);
// Chord tones placed in the window [low, low + 12), sorted upwards (XM note numbers).
std::vector<int> voicing(const Chord& c, int low);
// The root of the chord in the octave starting at note low.
int chord_root(const Chord& c, int low);

// The whole song as one grid of rows (all orders end to end) and channels, so that a
// phrase, an echo or a riser can run across pattern boundaries. Each order becomes its
// own pattern. Writes outside the grid are dropped.
class Score {
  public:
    Score(int channels, const std::vector<int>& order_rows);
    int channels() const { return channels_; }
    int total_rows() const { return total_; }
    int orders() const { return static_cast<int>(starts_.size()); }
    // Global row of (order, row).
    int at_order(int order, int row = 0) const { return starts_[order] + row; }
    int order_rows(int order) const { return rows_[order]; }
    bool inside(int row, int ch) const {
        return row >= 0 && row < total_ && ch >= 0 && ch < channels_;
    }
    XmCell* cell(int row, int ch) {
        return inside(row, ch) ? &cells_[static_cast<size_t>(row) * channels_ + ch] : nullptr;
    }
    const XmCell* cell(int row, int ch) const {
        return inside(row, ch) ? &cells_[static_cast<size_t>(row) * channels_ + ch] : nullptr;
    }
    // Places a note; vol 0..64 goes to the volume column (-1 leaves it empty).
    void put(int row, int ch, int note, int instrument, int vol = -1);
    void off(int row, int ch);
    void vol(int row, int ch, int v);
    void fx(int row, int ch, uint8_t effect, uint8_t param);
    // Clears the cells of a channel over [from, to).
    void clear(int ch, int from, int to);
    // One pattern per order.
    std::vector<XmPattern> patterns() const;

  private:
    int channels_;
    int total_ = 0;
    std::vector<int> rows_;
    std::vector<int> starts_;
    std::vector<XmCell> cells_;
};

// Step string: one character per row, repeated over [from, to): '.' nothing, 'X' 64,
// 'x' 48, 'o' 32, 'g' 18 (ghost). Volume is scaled by level/64.
void steps(Score& s, int ch, int instrument, int note_value, const std::string& pattern, int from,
           int to, int level = 64);

// A phrase: whitespace-separated tokens NOTE/ROWS ("E5/3"), "-/ROWS" for a rest that
// keys the previous note off, "~/ROWS" to hold. A note may end with '!' (accent, 64),
// '?' (soft, 34) or '^' (slide into it with tone portamento). Default volume 50.
// Writes from row `from`; returns the rows used.
int phrase(Score& s, int ch, int instrument, const std::string& text, int from, int level = 64,
           int transpose = 0);

// Copies channel src over [from, to) to channel dst delayed by `delay` rows: notes, offs
// and volumes, the volume scaled by factor (a note without a volume gets 64 * factor);
// with pan >= 0 each echoed note also sets the panning (8xx).
void echo(Score& s, int src, int dst, int delay, double factor, int pan, int from, int to);

// ------------------------------------------------------------------------------------
// Arranging: layers written over bars of a harmony (one chord per 16-row bar)
// ------------------------------------------------------------------------------------

constexpr int kBar = 16;  // rows per bar: a row is a sixteenth note

// Channel numbers of a band; -1 where the band has no such channel.
struct Band {
    int kick = -1, snare = -1, clap = -1, hat = -1, ohat = -1, perc = -1, crash = -1;
    int bass = -1, sub = -1;
    int pad[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // two sets of pad_voices, used alternately
    int pad_voices = 4;                             // 3 or 4 voices per set
    int keys[3] = {-1, -1, -1};                     // chord stabs
    int arp = -1, arp_echo = -1, lead = -1, lead_echo = -1, lead2 = -1, ctr = -1, ctr_echo = -1;
    int fx1 = -1, fx2 = -1, fx3 = -1, chip = -1;  // riser, impact, swell, chip arp
};

// Instrument numbers (1-based) of a band's sounds; 0 where missing.
struct Kit {
    int kick = 0, snare = 0, clap = 0, hat = 0, ohat = 0, crash = 0, bass = 0, sub = 0, pad = 0;
    int pluck = 0, lead = 0, bell = 0, riser = 0, impact = 0, swell = 0, chip = 0, tom = 0;
    int flute = 0, keys = 0, shaker = 0;
};

enum class BassStyle { Offbeat, Roll, Drive, Funk, Long, Half, Pulse };
enum class ArpStyle { Up, UpDown, Broken, Trance, Sparse, Chip };

class Arranger {
  public:
    Arranger(Score& s, const Band& band, const Kit& kit) : s(s), band(band), kit(kit) {}
    Score& s;
    Band band;
    Kit kit;
    std::vector<Chord> harmony;  // one chord per bar of the whole song

    // Appends one chord per bar for an order (there must be rows/16 names).
    void chords(int order, const std::vector<const char*>& names);
    int row(int order, int r = 0) const { return s.at_order(order, r); }
    int bar(int order, int b = 0) const { return s.at_order(order) / kBar + b; }

    // Sustained chords over bars [b0, b1) on the pad channels, new notes only where the
    // chord changes; the sets alternate so that each release overlaps the next attack.
    // With hold the last chord is not keyed off at b1.
    void pads(int b0, int b1, int level, int low, bool hold = false);
    void pads_off(int row);
    // Chord stabs on the keys channels: step string per bar ('X', 'x', 'o'), keyed off
    // `len` rows after each stab (0 = let ring).
    void keys(int b0, int b1, const std::string& rhythm, int level, int low, int len);
    void bass(BassStyle style, int b0, int b1, int level);
    void sub(int b0, int b1, int level);
    void arp(ArpStyle style, int b0, int b1, int level, int low, int ch, int ins);
    void drum(int ch, int ins, const std::string& pattern, int r0, int r1, int level, int n = 49);
    // Snare roll over [r0, r0 + len): eighths in the first half, sixteenths after, rising.
    void roll(int r0, int len, int from_level, int to_level);
    // Crash and impact at a row (level 0 = leave out).
    void hit(int row, int crash_level, int impact_level);
    // A riser (or reversed cymbal) that ends exactly at row end and lasts 16, 32 or 64 rows.
    void riser(int end, int rows, int level);
    void swell(int end, int rows, int level);
    // Volume column ramp over [r0, r1] on channels, every `every` rows.
    void ramp(const std::vector<int>& chans, int r0, int r1, int v0, int v1, int every = 2);
    // A second voice under the melody on channel src over [r0, r1): each note takes the
    // highest tone of the bar's chord at least a minor third below it, so the two voices
    // never rub on a strong beat.
    void harmonise(int src, int dst, int ins, int level, int r0, int r1);
    // Copies the echo channels from their sources over the whole song.
    void echoes(int arp_pan, int lead_pan, int ctr_pan);

  private:
    int pad_set_ = 0;
    bool pad_on_ = false;
};

// The note a diatonic step away in A natural minor (C major): steps may be negative.
int diatonic(int note_value, int steps);
// A phrase transposed diatonically by steps (for harmony lines).
std::string diatonic_phrase(const std::string& text, int steps);

// A theme: one phrase string per 16-row bar.
using Bars = std::vector<const char*>;
// Rows a phrase string spans: the sum of the ROWS of its NOTE/ROWS tokens.
int phrase_rows(const std::string& text);
// Writes bars[first, first + count) of a theme as phrases from global row `row`, each
// transposed diatonically by steps (0 = as written) and chromatically by transpose; the
// last note is keyed off where the line ends unless a note starts there. Throws
// std::logic_error for a bar that does not fill 16 rows exactly.
void line(Score& s, int ch, int ins, const Bars& bars, int row, int level, int transpose = 0,
          int steps = 0, size_t first = 0, size_t count = 99);

// ------------------------------------------------------------------------------------
// XM modules: instruments and the assembled song
// ------------------------------------------------------------------------------------

// An enabled envelope of (tick, value) points; sustain and the loop ends are point
// indices, -1 for none.
XmEnvelope envelope(std::vector<std::array<uint16_t, 2>> points, int sustain, int loop_start = -1,
                    int loop_end = -1);
// An instrument of one or more samples; splits[i] is the first note (1..96) that uses
// sample i + 1, the notes below splits[0] use sample 0.
XmInstrument instrument(const std::string& name, std::vector<XmSample> samples,
                        std::vector<int> splits = {});
// A module at the show's timing (speed and tempo of music_content.h, linear frequencies)
// on `channels` channels: compose fills a score of order_rows, each order becomes its own
// pattern and the orders play once, in order. The instruments are the caller's to add.
XmModule score_module(const std::string& name, int channels, const std::vector<int>& order_rows,
                      const std::function<void(Score&)>& compose);
// The module's XM file bytes; throws std::runtime_error("FILE: reason") when xm_write
// refuses the module.
std::vector<uint8_t> xm_bytes(const XmModule& module, const std::string& file);

}  // namespace twkmusic
