// The eight hidden-mode modules "hidden/mod0.mod" .. "mod7.mod": short looping 4-channel
// tunes in the old intro style (drums on one channel, bass, a lead and a chord arpeggio
// with the 0xy effect). Each tune has its own key, mode, tempo, progression, motifs and
// waveforms; the lead is built by sequencing a one-bar motif over the chords.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "content/music/music_content.h"
#include "content/music/music_internal.h"

using namespace twkmusic;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sample slots (1-based).
enum : uint8_t { S_KICK = 1, S_SNARE, S_HAT, S_BASS, S_LEAD, S_ARP, S_OPEN };
// Channel roles (Amiga panning: 0 and 3 left, 1 and 2 right).
enum : int { C_DRUMS = 0, C_BASS = 1, C_LEAD = 2, C_ARP = 3 };

enum class Wav { Square, Pulse25, Pulse12, Saw, Triangle, Organ, Strings, Brass };
enum class BassLine { Eighths, Octaves, Long, Funk, Walk, March };

struct TuneSheet {
    const char* title;
    const char* tonic;  // lead tonic, e.g. "C4"
    int mode;           // 0 major, 1 natural minor, 2 dorian
    int speed, bpm;     // set on the first row
    int prog[8];        // chord roots as scale degrees, one per bar
    const char*
        motif_a;  // scale-degree tokens relative to the chord root: "4/3", "r/2", "~/2", "2^/4"
    const char* end_a;
    const char* motif_b;
    const char* end_b;
    const char* drums;    // one bar, 'k' kick, 's' snare, 'h' hat, 'o' open hat
    const char* drums_b;  // the B part's bar
    Wav lead, arp, bass;
    BassLine bass_line;
    uint8_t vibrato;  // 4xy on held lead notes, 0 = none
    uint8_t lead_volume, arp_volume;
};

const TuneSheet kTunes[8] = {
    {"sunrise",
     "C4",
     0,
     6,
     125,
     {0, 4, 5, 3, 0, 4, 3, 4},
     "4/3 2/3 0/2 2/4 4/2 5/2",
     "4/4 2/4 0/8",
     "7/2 6/2 4/2 2/2 4/4 2/4",
     "0/4 2/4 4/4 7/4",
     "k.h.s.h.k.h.s.hh",
     "k.hks.h.k.hks.ho",
     Wav::Square,
     Wav::Pulse25,
     Wav::Saw,
     BassLine::Octaves,
     0x24,
     44,
     26},
    {"night drive",
     "A4",
     1,
     5,
     125,
     {0, 5, 2, 6, 0, 5, 3, 4},
     "0/2 0/1 2/1 4/2 2/2 7/2 6/2 4/2 2/2",
     "4/2 2/2 0/12",
     "7/4 6/2 4/2 6/4 4/2 2/2",
     "4/8 2/8",
     "k.hhs.hkk.hhs.hh",
     "k.hks.hkk.hks.sh",
     Wav::Pulse25,
     Wav::Saw,
     Wav::Saw,
     BassLine::Eighths,
     0x23,
     44,
     22},
    {"crystal",
     "E4",
     1,
     6,
     110,
     {0, 3, 5, 4, 0, 3, 6, 4},
     "4/6 2/2 0/8",
     "2/4 1/4 0/8",
     "7/6 6/2 4/4 2/4",
     "4/8 3/4 2/4",
     "k.......s.......",
     "k...h...s...h.h.",
     Wav::Triangle,
     Wav::Triangle,
     Wav::Triangle,
     BassLine::Long,
     0x46,
     50,
     28},
    {"bounce",
     "F4",
     0,
     4,
     125,
     {0, 3, 4, 0, 5, 3, 4, 4},
     "0/2 r/1 0/1 2/2 4/2 r/2 5/2 4/2 2/2",
     "4/2 5/2 4/2 2/2 0/8",
     "7/1 r/1 7/2 6/2 4/2 5/2 4/2 2/4",
     "2/4 4/4 7/8",
     "k..hs.hkk.hks.h.",
     "k.hhs.hkk.hhs.sh",
     Wav::Pulse12,
     Wav::Square,
     Wav::Square,
     BassLine::Funk,
     0,
     42,
     24},
    {"blue",
     "D4",
     2,
     7,
     125,
     {0, 3, 0, 3, 2, 3, 6, 4},
     "4/4 3/2 2/2 0/4 2/4",
     "2/4 3/4 4/8",
     "7/4 6/4 4/4 3/4",
     "4/4 2/4 1/4 0/4",
     "k.h.h.h.s.h.h.h.",
     "k.h.h.hks.h.h.hh",
     Wav::Saw,
     Wav::Strings,
     Wav::Saw,
     BassLine::Walk,
     0x33,
     40,
     30},
    {"pixel",
     "G4",
     0,
     3,
     125,
     {0, 4, 5, 3, 0, 4, 3, 4},
     "0/1 2/1 4/1 7/1 4/1 2/1 0/2 4/2 2/2 0/4",
     "4/4 7/4 0/8",
     "7/2 6/2 7/2 4/2 5/2 4/2 2/4",
     "0/2 2/2 4/2 7/2 9/8",
     "k.hks.hhk.hks.hh",
     "k.k.s.hkk.hks.ss",
     Wav::Pulse25,
     Wav::Pulse12,
     Wav::Square,
     BassLine::Octaves,
     0,
     40,
     22},
    {"ember",
     "C4",
     1,
     6,
     100,
     {0, 5, 3, 4, 0, 5, 6, 4},
     "4/6 3/2 2/8",
     "1/4 2/4 0/8",
     "7/8 6^/4 4/4",
     "4/8 2^/8",
     "k.....k.s.......",
     "k.....k.s.....h.",
     Wav::Organ,
     Wav::Strings,
     Wav::Square,
     BassLine::Long,
     0x22,
     48,
     30},
    {"victory",
     "A#4",
     0,
     6,
     140,
     {0, 3, 4, 0, 3, 0, 4, 0},
     "0/3 0/1 0/2 2/2 4/4 2/2 4/2",
     "4/4 7/4 0/8",
     "4/3 4/1 5/2 4/2 2/4 0/4",
     "2/3 2/1 1/4 0/8",
     "k.s.ssk.k.s.sss.",
     "k.s.ssk.k.sssss.",
     Wav::Brass,
     Wav::Square,
     Wav::Saw,
     BassLine::March,
     0x22,
     44,
     22},
};

constexpr int kModes[3][7] = {
    {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10}, {0, 2, 3, 5, 7, 9, 10}};

// A looped waveform of whole cycles, `per` frames each: played at period 856 (C-1) a
// 32-frame cycle sounds C3, a 64-frame cycle C2.
ModSample wave_sample(Wav w, int per, const std::string& name, uint8_t volume) {
    std::vector<double> x;
    auto add_saw = [&](int cycles, int frames, double amp, int harmonics, double phase) {
        for (int i = 0; i < frames; ++i) {
            double v = 0;
            for (int k = 1; k <= harmonics; ++k)
                v += std::sin(2 * kPi * k * (cycles * i / static_cast<double>(frames) + phase)) / k;
            x[static_cast<size_t>(i)] += amp * v;
        }
    };
    switch (w) {
        case Wav::Square:
        case Wav::Pulse25:
        case Wav::Pulse12: {
            const double duty = w == Wav::Square ? 0.5 : w == Wav::Pulse25 ? 0.25 : 0.125;
            for (int i = 0; i < per; ++i) x.push_back(i < duty * per ? 1.0 : -1.0);
            double mean = 0;
            for (double v : x) mean += v / per;
            for (double& v : x) v -= mean;
            break;
        }
        case Wav::Saw:
            for (int i = 0; i < per; ++i) x.push_back(1.0 - 2.0 * i / per);
            break;
        case Wav::Triangle:
            for (int i = 0; i < per; ++i)
                x.push_back(i < per / 2 ? -1.0 + 4.0 * i / per : 3.0 - 4.0 * i / per);
            break;
        case Wav::Organ:
            for (int i = 0; i < per; ++i) {
                const double p = 2 * kPi * i / per;
                x.push_back(std::sin(p) + 0.5 * std::sin(2 * p) + 0.25 * std::sin(4 * p) +
                            0.12 * std::sin(6 * p));
            }
            break;
        case Wav::Brass:
            for (int i = 0; i < per; ++i)
                x.push_back((1.0 - 2.0 * i / per) * 0.7 + (i < per / 3 ? 0.3 : -0.15));
            break;
        case Wav::Strings: {
            // 64 cycles and 65 cycles in one loop: two saws 27 cents apart, band-limited.
            const int frames = per * 64;
            x.assign(static_cast<size_t>(frames), 0.0);
            add_saw(64, frames, 1.0, 10, 0.0);
            add_saw(65, frames, 0.8, 10, 0.37);
            break;
        }
    }
    // No DC, and the cycle rotated to start at its quietest point: the loop seam is then
    // a step like any other inside the wave.
    double mean = 0;
    for (double v : x) mean += v / static_cast<double>(x.size());
    for (double& v : x) v -= mean;
    if (w != Wav::Strings) {
        size_t best = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double step = std::fabs(x[i] - x[(i + x.size() - 1) % x.size()]);
            const double best_step = std::fabs(x[best] - x[(best + x.size() - 1) % x.size()]);
            if (step + 0.5 * std::fabs(x[i]) < best_step + 0.5 * std::fabs(x[best])) best = i;
        }
        std::rotate(x.begin(), x.begin() + static_cast<long>(best), x.end());
    }
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    ModSample s;
    s.name = name;
    s.volume = volume;
    for (double v : x) s.data.push_back(static_cast<int8_t>(std::lround(v / peak * 110.0)));
    s.loop_start = 0;
    s.loop_length = static_cast<uint32_t>(s.data.size());
    return s;
}

// A one-shot made to play at its own speed at C-3 (16574 Hz).
ModSample drum_sample(Tone t, const std::string& name, uint8_t volume, size_t max_bytes) {
    t.freq = kMiddleC * 2.0;  // C-3 sounds C5 under our mapping: play it unchanged there
    return to_mod_sample(t, name, volume, 24, 0.95, max_bytes);
}

class Builder {
  public:
    Builder(const TuneSheet& t) : t_(t), tonic_(note(t.tonic)) {}

    ModModule build() {
        ModModule m;
        m.title = t_.title;
        m.samples.push_back(drum_sample(synth_kick(0.4), "kick", 64, 12000));
        m.samples.push_back(drum_sample(synth_snare(), "snare", 48, 9000));
        m.samples.push_back(
            drum_sample(synth_hat(0.03, 0x77u + static_cast<uint32_t>(t_.speed)), "hat", 30, 3000));
        m.samples.push_back(wave_sample(t_.bass, 64, "bass", 52));
        m.samples.push_back(wave_sample(t_.lead, 32, "lead", t_.lead_volume));
        m.samples.push_back(wave_sample(t_.arp, 32, "chord", t_.arp_volume));
        m.samples.push_back(drum_sample(synth_hat(0.2, 0x99u), "open hat", 24, 9000));
        // Patterns: 0 intro, 1-2 theme A, 3-4 theme B, 5 theme A an octave up, 6 break.
        for (int p = 0; p < 7; ++p) m.patterns.push_back(pattern(p));
        m.orders = {0, 1, 2, 3, 4, 6, 1, 5};
        return m;
    }

  private:
    const TuneSheet& t_;
    int tonic_;

    int scale_note(int base, int degree) const {
        const int oct = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
        const int idx = ((degree % 7) + 7) % 7;
        return base + 12 * oct + kModes[t_.mode][idx];
    }

    // MOD note index (0 = C-1) for an XM note on a sample whose C-1 sounds `c1`.
    static int mod_index(int n, int c1) {
        int i = n - c1;
        while (i > 35) i -= 12;
        while (i < 0) i += 12;
        return i;
    }

    static void put(ModPattern& p, int row, int ch, uint8_t sample, int idx, uint8_t fx = 0,
                    uint8_t param = 0) {
        ModCell& c = p.at(row, ch);
        c.sample = sample;
        c.period = mod_period(idx);
        c.effect = fx;
        c.param = param;
    }

    void drums(ModPattern& p, const char* bar, bool sparse) {
        for (int r = 0; r < MOD_ROWS; ++r) {
            const char c = bar[r % 16];
            if (sparse && c != 'k' && !(c == 'h' && r % 4 == 2)) continue;
            if (c == 'k') put(p, r, C_DRUMS, S_KICK, 24);
            if (c == 's') put(p, r, C_DRUMS, S_SNARE, 24);
            if (c == 'h') put(p, r, C_DRUMS, S_HAT, 24);
            if (c == 'o') put(p, r, C_DRUMS, S_OPEN, 24);
        }
    }

    void bass(ModPattern& p, int first_bar) {
        const int base = tonic_ - 24;  // bass tonic two octaves below the lead
        const int c1 = note("C2");
        for (int b = 0; b < 4; ++b) {
            const int deg = t_.prog[first_bar + b];
            const int root = scale_note(base, deg), fifth = scale_note(base, deg + 4);
            const int r0 = b * 16;
            auto n = [&](int row, int pitch) {
                put(p, r0 + row, C_BASS, S_BASS, mod_index(pitch, c1));
            };
            switch (t_.bass_line) {
                case BassLine::Eighths:
                    for (int i = 0; i < 16; i += 2) n(i, root);
                    break;
                case BassLine::Octaves:
                    for (int i = 0; i < 16; i += 2) n(i, (i / 2) % 2 ? root + 12 : root);
                    break;
                case BassLine::Long:
                    n(0, root);
                    n(8, fifth);
                    break;
                case BassLine::Funk:
                    n(0, root), n(3, root), n(6, root + 12), n(8, root), n(10, fifth),
                        n(11, root + 12), n(14, root);
                    break;
                case BassLine::Walk:
                    for (int q = 0; q < 4; ++q)
                        n(q * 4, scale_note(base, deg + (q == 0   ? 0
                                                         : q == 1 ? 2
                                                         : q == 2 ? 4
                                                                  : 5)));
                    break;
                case BassLine::March:
                    for (int q = 0; q < 4; ++q) n(q * 4, q % 2 ? fifth - 12 : root);
                    break;
            }
        }
    }

    // The chord channel: one note per bar on the chord root, the 0xy arpeggio on every row
    // spelling the triad of the mode on that degree.
    void chords(ModPattern& p, int first_bar, bool quiet) {
        const int base = tonic_ - 12;
        for (int b = 0; b < 4; ++b) {
            const int deg = t_.prog[first_bar + b];
            const int root = scale_note(base, deg);
            const int third = scale_note(base, deg + 2) - root,
                      fifth = scale_note(base, deg + 4) - root;
            const uint8_t arp = static_cast<uint8_t>((third << 4) | fifth);
            for (int i = 0; i < 16; ++i) {
                const int r = b * 16 + i;
                if (i == 0 || (!quiet && i == 8)) {
                    put(p, r, C_ARP, S_ARP, mod_index(root, note("C3")), 0x0, arp);
                } else {
                    p.at(r, C_ARP).effect = 0x0;
                    p.at(r, C_ARP).param = arp;
                }
                if (quiet && i == 0) {
                    p.at(r, C_ARP).effect =
                        0xC;  // set volume: a softer chord in the intro and break
                    p.at(r, C_ARP).param = 20;
                }
            }
        }
    }

    // Sequences a one-bar motif over the chords, the fourth bar taking the ending motif.
    void lead(ModPattern& p, int first_bar, const char* motif, const char* ending, int octave) {
        const int c1 = note("C3");
        for (int b = 0; b < 4; ++b) {
            const int deg = t_.prog[first_bar + b];
            std::istringstream in(b == 3 ? ending : motif);
            std::string tok;
            int row = b * 16;
            while (in >> tok) {
                const size_t slash = tok.find('/');
                const int len = std::atoi(tok.c_str() + slash + 1);
                std::string head = tok.substr(0, slash);
                const bool slide = !head.empty() && head.back() == '^';
                if (slide) head.pop_back();
                if (head == "r") {
                    put(p, row, C_LEAD, 0, 0, 0xC, 0);  // volume 0: the note stops
                    p.at(row, C_LEAD).period = 0;
                } else if (head != "~") {
                    const int n = scale_note(tonic_ + 12 * octave, deg + std::atoi(head.c_str()));
                    if (slide) {
                        put(p, row, C_LEAD, 0, mod_index(n, c1), 0x3, 0x18);
                    } else {
                        put(p, row, C_LEAD, S_LEAD, mod_index(n, c1));
                    }
                    // Held notes get a gentle vibrato after their first beat.
                    if (t_.vibrato && len >= 6)
                        for (int k = 4; k < len && row + k < 64; ++k) {
                            p.at(row + k, C_LEAD).effect = 0x4;
                            p.at(row + k, C_LEAD).param = t_.vibrato;
                        }
                }
                row += len;
            }
            if (row != b * 16 + 16)
                throw std::logic_error(std::string("motif is not 16 rows: ") + t_.title);
        }
    }

    ModPattern pattern(int which) {
        ModPattern p;
        switch (which) {
            case 0:  // intro: beat, bass and a quiet chord
                drums(p, t_.drums, false);
                bass(p, 0);
                chords(p, 0, true);
                break;
            case 1:
                drums(p, t_.drums, false), bass(p, 0), chords(p, 0, false),
                    lead(p, 0, t_.motif_a, t_.end_a, 0);
                break;
            case 2:
                drums(p, t_.drums, false), bass(p, 4), chords(p, 4, false),
                    lead(p, 4, t_.motif_a, t_.end_b, 0);
                break;
            case 3:
                drums(p, t_.drums_b, false), bass(p, 0), chords(p, 0, false),
                    lead(p, 0, t_.motif_b, t_.end_a, 0);
                break;
            case 4:
                drums(p, t_.drums_b, false), bass(p, 4), chords(p, 4, false),
                    lead(p, 4, t_.motif_b, t_.end_b, 0);
                break;
            case 5:  // theme A in another register: up an octave for low tonics, down for high ones
                drums(p, t_.drums_b, false), bass(p, 4), chords(p, 4, false);
                lead(p, 4, t_.motif_a, t_.end_a, tonic_ >= note("F4") ? -1 : 1);
                break;
            default:  // break: sparse beat, bass and chords
                drums(p, t_.drums, true);
                bass(p, 4);
                chords(p, 4, true);
                break;
        }
        // The tune's speed and tempo on the first row of the intro (a MOD has no header
        // for them); the intro pattern is played once per pass, at order 0.
        if (which == 0) {
            p.at(0, C_LEAD).effect = 0xF;
            p.at(0, C_LEAD).param = static_cast<uint8_t>(t_.speed);
            p.at(0, C_BASS).effect = 0xF;
            p.at(0, C_BASS).param = static_cast<uint8_t>(t_.bpm);
        }
        return p;
    }
};

}  // namespace

ModModule music_hidden_module(int index) {
    if (index < 0 || index > 7) throw std::out_of_range("hidden module index");
    return Builder(kTunes[index]).build();
}

std::vector<uint8_t> music_hidden_mod(int index) {
    std::vector<uint8_t> out;
    std::string error;
    if (!mod_write(music_hidden_module(index), out, &error))
        throw std::runtime_error("hidden/mod" + std::to_string(index) + ".mod: " + error);
    return out;
}
