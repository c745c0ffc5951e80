// Arranging layers over a harmony of one chord per bar: pads, chord stabs, bass lines,
// arpeggios, drums, rolls, hits, risers and echoes; themes written bar by bar; and the
// assembly of XM instruments and whole modules. Each layer writes only its own channels,
// so layers can be stacked freely per section.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "content/music/music_content.h"
#include "content/music/music_internal.h"

namespace twkmusic {

namespace {

// Layers that hold notes over bar lines use this to tell a real chord change from a repeat, so a
// repeated chord is not struck again.
bool same(const Chord& a, const Chord& b) {
    return a.root == b.root && a.intervals == b.intervals;
}

// Pan positions for the four voices of a pad set: spread across the stereo field.
constexpr uint8_t kPadPan[4] = {0x58, 0x78, 0x90, 0xB0};

const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Semitone offsets of the C major scale degrees. They must ascend from 0, because diatonic()
// searches down from the top and relies on entry 0 to stop it.
constexpr int kScale[7] = {0, 2, 4, 5, 7, 9, 11};

// Notes count from 1 at C-0, hence the n - 1: 49 gives pitch class 0 and octave 4, "C4". n must be
// at least 1, and the octave has to fit one digit.
std::string note_name(int n) {
    const int pc = (n - 1) % 12, octave = (n - 1) / 12;
    return std::string(kNames[pc]) + static_cast<char>('0' + octave);
}

}  // namespace

// Appends one order's chords to the harmony, which the layers index by absolute bar. Both checks
// run before anything is appended: the first rejects a skipped or repeated order, the second a
// chord count that would shift later bars against the rows.
void Arranger::chords(int order, const std::vector<const char*>& names) {
    if (static_cast<int>(harmony.size()) != bar(order))
        throw std::logic_error("chords must be given order by order");
    if (static_cast<int>(names.size()) * kBar != s.order_rows(order))
        throw std::logic_error("one chord per bar is needed for order " + std::to_string(order));
    for (const char* n : names) harmony.push_back(chord(n));
}

// Writes a chord only where the harmony changes. Two channel sets take turns, so the old chord can
// fade out on one while the new one starts on the other. pad_on_ and pad_set_ outlive the call:
// with hold set, the next call can carry the chord on or release it.
void Arranger::pads(int b0, int b1, int level, int low, bool hold) {
    const Chord* last = nullptr;
    for (int b = b0; b < b1; ++b) {
        const Chord& c = harmony.at(static_cast<size_t>(b));
        if (last && same(*last, c)) continue;
        // A chord that carries on from the bar before this call keeps sounding.
        if (!last && pad_on_ && b > 0 && same(harmony.at(static_cast<size_t>(b - 1)), c)) {
            last = &c;
            continue;
        }
        const int r = b * kBar;
        const int nv = band.pad_voices;
        if (pad_on_) {
            // Release the old voices on the set they were started on, before switching sets. The
            // key-offs and the new notes share row r but sit on different channels.
            for (int v = 0; v < nv; ++v) s.off(r, band.pad[pad_set_ * nv + v]);
            pad_set_ ^= 1;
        }
        std::vector<int> notes = voicing(c, low);
        if (nv == 3 && notes.size() > 3) {
            // Three voices: leave out the fifth, which colours the chord least.
            const int fifth_pc = (c.root + 7) % 12;
            notes.erase(std::remove_if(notes.begin(), notes.end(),
                                       [&](int n) { return (n - 1) % 12 == fifth_pc; }),
                        notes.end());
            // A chord without a perfect fifth lost nothing above, so this drops its last note
            // instead.
            notes.resize(3);
        }
        while (static_cast<int>(notes.size()) < nv) notes.push_back(notes[0] + 12);
        for (int v = 0; v < nv; ++v) {
            const int ch = band.pad[pad_set_ * nv + v];
            s.put(r, ch, notes[static_cast<size_t>(v)], kit.pad, level);
            // Three voices use pan entries 0, 2 and 3 (0x58, 0x90, 0xB0), so they still reach both
            // ends of the spread.
            s.fx(r, ch, XM_FX_SET_PANNING, kPadPan[nv == 3 ? v + (v > 0) : v]);
        }
        pad_on_ = true;
        last = &c;
    }
    if (!hold) pads_off(b1 * kBar);
}

void Arranger::pads_off(int row) {
    if (!pad_on_) return;
    for (int v = 0; v < band.pad_voices; ++v) s.off(row, band.pad[pad_set_ * band.pad_voices + v]);
    pad_on_ = false;
}

// Plays three-note stabs from a rhythm string with one character per row; characters other than X,
// x and o leave the row alone. At level 64 they give 64, 48 and 32. A chord with fewer than three
// notes is filled by repeating its notes an octave up.
void Arranger::keys(int b0, int b1, const std::string& rhythm, int level, int low, int len) {
    for (int b = b0; b < b1; ++b) {
        const std::vector<int> notes = voicing(harmony.at(static_cast<size_t>(b)), low);
        for (int i = 0; i < kBar && i < static_cast<int>(rhythm.size()); ++i) {
            const char c = rhythm[static_cast<size_t>(i)];
            const int v = c == 'X' ? level : c == 'x' ? level * 3 / 4 : c == 'o' ? level / 2 : -1;
            if (v < 0) continue;
            const int r = b * kBar + i;
            for (int k = 0; k < 3; ++k) {
                const int ch = band.keys[k];
                s.put(r, ch,
                      notes[static_cast<size_t>(k) % notes.size()] +
                          (k >= static_cast<int>(notes.size()) ? 12 : 0),
                      kit.keys, v);
                // The key-off goes only into an empty cell, so a len that reaches an existing note
                // does not cut it. A later stab of this rhythm is written afterwards and takes the
                // row. With len 0 the stab rings on.
                if (len > 0) {
                    const XmCell* next = s.cell(r + len, ch);
                    if (next && next->note == 0) s.off(r + len, ch);
                }
            }
        }
    }
}

void Arranger::bass(BassStyle style, int b0, int b1, int level) {
    const int ch = band.bass, ins = kit.bass;
    for (int b = b0; b < b1; ++b) {
        const Chord& c = harmony.at(static_cast<size_t>(b));
        const int r0 = b * kBar;
        const int root = chord_root(c, note("E1"));
        // An interval of 3 semitones marks a minor third; only the Funk style uses this.
        const bool minor =
            std::find(c.intervals.begin(), c.intervals.end(), 3) != c.intervals.end();
        auto n = [&](int row, int pitch, int v) { s.put(r0 + row, ch, pitch, ins, v); };
        switch (style) {
            case BassStyle::Offbeat:
                // Notes on rows 2, 6, 10 and 14, two rows long. The last key-off lands on row 0 of
                // the next bar, so bars have to be written in ascending order for a downbeat there
                // to replace it.
                for (int i = 2; i < kBar; i += 4) {
                    n(i, root, level);
                    s.off(r0 + i + 2, ch);
                }
                break;
            case BassStyle::Roll:
                for (int i = 0; i < kBar; ++i) {
                    // The beat rows carry a key-off instead of a note, which leaves a gap on the
                    // beat. The octave jumps fall on rows 11 and 15 only.
                    if (i % 4 == 0) {
                        s.off(r0 + i, ch);
                        continue;
                    }
                    n(i, (i % 4 == 3 && i > 8) ? root + 12 : root,
                      i % 4 == 2 ? level : level * 4 / 5);
                }
                break;
            case BassStyle::Drive:
                for (int i = 0; i < kBar; i += 2)
                    n(i, (i == 6 || i == 14) ? root + 12 : root, i % 4 ? level * 4 / 5 : level);
                break;
            case BassStyle::Funk: {
                // The last note is the minor seventh over a minor chord; other chords take the
                // octave, since a minor seventh may not belong to them.
                const int seventh = root + (minor ? 10 : 12);
                const int rows[] = {0, 3, 6, 8, 10, 11, 14};
                const int pitch[] = {root, root, root + 12, root, root + 7, root + 12, seventh};
                for (int k = 0; k < 7; ++k) {
                    n(rows[k], pitch[k], k == 0 ? level : level * 4 / 5);
                    // Notes last one row, the first two. The hit on row 8 gets no key-off and
                    // rings until row 10. The key-off of row 10 falls on row 11, where the next
                    // step then writes its note.
                    if (k != 3) s.off(r0 + rows[k] + 1 + (k == 0), ch);
                }
                break;
            }
            case BassStyle::Long:
                // The b == b0 test must come first: it starts a note at the section's beginning
                // and also avoids looking up bar -1 when b0 is 0.
                if (b == b0 || !same(harmony.at(static_cast<size_t>(b - 1)), c)) n(0, root, level);
                break;
            case BassStyle::Half:
                n(0, root, level);
                s.off(r0 + 7, ch);
                n(10, root, level * 4 / 5);
                s.off(r0 + 14, ch);
                break;
            case BassStyle::Pulse:
                for (int i = 0; i < kBar; i += 2) {
                    n(i, root, i % 8 == 0 ? level : level * 3 / 4);
                    s.off(r0 + i + 1, ch);
                }
                break;
        }
    }
    // Long notes have no key-off inside the loop, so the last one is ended here.
    if (style == BassStyle::Long) s.off(b1 * kBar, ch);
}

// Holds the chord root until the chord changes, like BassStyle::Long but on its own channel and
// instrument; the key-off on row b1 * kBar ends the last note.
void Arranger::sub(int b0, int b1, int level) {
    for (int b = b0; b < b1; ++b) {
        const Chord& c = harmony.at(static_cast<size_t>(b));
        if (b == b0 || !same(harmony.at(static_cast<size_t>(b - 1)), c))
            s.put(b * kBar, band.sub, chord_root(c, note("E1")), kit.sub, level);
    }
    s.off(b1 * kBar, band.sub);
}

void Arranger::arp(ArpStyle style, int b0, int b1, int level, int low, int ch, int ins) {
    for (int b = b0; b < b1; ++b) {
        std::vector<int> t = voicing(harmony.at(static_cast<size_t>(b)), low);
        const size_t n = t.size();
        // The table becomes the chord, the chord an octave up and the lowest note two octaves up:
        // 2n + 1 entries, 7 for a triad. n was taken before the loop because t grows inside it.
        for (size_t i = 0; i < n; ++i) t.push_back(t[i] + 12);
        t.push_back(t[0] + 24);
        const int r0 = b * kBar;
        // Accents by position in the beat: level 40 gives 40 on the beat, 32 on other even rows
        // and 26 on odd rows.
        auto v_at = [&](int i) {
            return i % 4 == 0 ? level : i % 2 == 0 ? level * 4 / 5 : level * 13 / 20;
        };
        switch (style) {
            case ArpStyle::Up:
                // The run has n + 2 notes, 5 for a triad, so it drifts against the four-row beat
                // and starts afresh in each bar.
                for (int i = 0; i < kBar; ++i)
                    s.put(r0 + i, ch, t[static_cast<size_t>(i) % (n + 2)], ins, v_at(i));
                break;
            case ArpStyle::UpDown: {
                // The highest index is 4, so the voicing must have at least two notes; Broken has
                // the same need.
                const int seq[] = {0, 1, 2, 3, 4, 3, 2, 1};
                for (int i = 0; i < kBar; ++i)
                    s.put(r0 + i, ch, t[static_cast<size_t>(seq[i % 8])], ins, v_at(i));
                break;
            }
            case ArpStyle::Broken: {
                const int seq[] = {0, 2, 1, 3, 0, 2, 4, 3};
                for (int i = 0; i < kBar; i += 2)
                    s.put(r0 + i, ch, t[static_cast<size_t>(seq[(i / 2) % 8])], ins, v_at(i));
                break;
            }
            case ArpStyle::Trance:
                for (int i = 0; i < kBar; ++i) {
                    // Counted from the absolute row, so the three-note figure runs on over bar
                    // lines: bar 0 starts at step 0, bar 1 at 16 % 3 = 1. Step 2 plays entry n,
                    // the lowest note an octave up.
                    const size_t k = static_cast<size_t>((b * kBar + i) % 3);
                    s.put(r0 + i, ch, t[k == 2 ? n : k], ins, v_at(i));
                }
                break;
            case ArpStyle::Sparse: {
                const int rows[] = {0, 3, 6, 10, 12};
                const int idx[] = {0, 2, 1, 3, 2};
                for (int k = 0; k < 5; ++k)
                    s.put(r0 + rows[k], ch, t[static_cast<size_t>(idx[k])], ins,
                          k == 0 ? level : level * 3 / 4);
                break;
            }
            case ArpStyle::Chip: {
                const int seq[] = {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5};
                for (int i = 0; i < kBar; ++i)
                    s.put(r0 + i, ch, t[static_cast<size_t>(seq[i]) % t.size()], ins,
                          i % 4 == 0 ? level : level * 3 / 4);
                break;
            }
        }
    }
    s.off(b1 * kBar, ch);
}

void Arranger::drum(int ch, int ins, const std::string& pattern, int r0, int r1, int level, int n) {
    steps(s, ch, ins, n, pattern, r0, r1, level);
}

// A snare roll that doubles its density halfway: with len 16 it strikes rows 0, 2, 4 and 6, then
// rows 8 to 15. The level moves linearly and reaches to_level on the last row; the max() keeps len
// 1 from dividing by zero.
void Arranger::roll(int r0, int len, int from_level, int to_level) {
    for (int i = 0; i < len; ++i) {
        if (i < len / 2 && (i % 2)) continue;
        const int v = from_level + (to_level - from_level) * i / std::max(1, len - 1);
        s.put(r0 + i, band.snare, XM_NOTE_C4, kit.snare, v);
    }
}

// A level of 0 leaves that sound out and its channel untouched, so either can be used alone.
void Arranger::hit(int row, int crash_level, int impact_level) {
    if (crash_level > 0) s.put(row, band.crash, XM_NOTE_C4, kit.crash, crash_level);
    if (impact_level > 0) s.put(row, band.fx2, XM_NOTE_C4, kit.impact, impact_level);
}

namespace {
// The riser and swell samples last 32 rows at C-4; an octave up halves that.
int sweep_note(int rows) {
    return rows >= 64 ? XM_NOTE_C4 - 12 : rows >= 32 ? XM_NOTE_C4 : XM_NOTE_C4 + 12;
}
// The thresholds must match sweep_note(), since this is how long the sample lasts at that pitch.
// Lengths round down to 64, 32 or 16, so 48 gives 32; anything shorter than 16 still gives 16.
int sweep_rows(int rows) {
    return rows >= 64 ? 64 : rows >= 32 ? 32 : 16;
}
}  // namespace

// Starts the sample early enough to finish on row end, whatever rows was rounded to: riser(128,
// 48, level) starts on row 96. end must leave room for that length.
void Arranger::riser(int end, int rows, int level) {
    s.put(end - sweep_rows(rows), band.fx1, sweep_note(rows), kit.riser, level);
}

void Arranger::swell(int end, int rows, int level) {
    // Without a third effects channel the swell shares fx1 with the riser, so overlapping the two
    // would cut one off.
    s.put(end - sweep_rows(rows), band.fx3 >= 0 ? band.fx3 : band.fx1, sweep_note(rows), kit.swell,
          level);
}

// Writes volumes from v0 to v1 with r1 included, but lands on v1 only if every divides r1 - r0:
// rows 0 to 16 by 4 from 0 to 64 give 0, 16, 32, 48, 64. every must be positive or the loop does
// not end.
void Arranger::ramp(const std::vector<int>& chans, int r0, int r1, int v0, int v1, int every) {
    for (int r = r0; r <= r1; r += every) {
        const int v = v0 + (v1 - v0) * (r - r0) / std::max(1, r1 - r0);
        for (int ch : chans) s.vol(r, ch, v);
    }
}

// Derives a second voice from what src already holds, so src has to be written first. Rests are
// skipped and key-offs copied, which keeps both voices in the same rhythm.
void Arranger::harmonise(int src, int dst, int ins, int level, int r0, int r1) {
    for (int r = r0; r < r1; ++r) {
        const XmCell* c = s.cell(r, src);
        if (!c || c->note == 0) continue;
        if (c->note == XM_KEY_OFF) {
            s.off(r, dst);
            continue;
        }
        const Chord& chord = harmony.at(static_cast<size_t>(r / kBar));
        int below = c->note - 12;
        // Takes the nearest chord tone 3 to 11 semitones below, or the octave below if there is
        // none. Over C major, C4 (49) tries 46 and 45 and settles on 44, G3.
        for (int n = c->note - 3; n > c->note - 12; --n) {
            const int pc = (n - 1) % 12;
            bool in_chord = false;
            for (int iv : chord.intervals) in_chord |= (chord.root + iv) % 12 == pc;
            if (in_chord) {
                below = n;
                break;
            }
        }
        // A slide target carries no instrument, so the sounding note glides instead of starting
        // again. Volume column values 0x10 to 0x50 mean 0 to 64 and are scaled: 0x40 at level 32
        // gives 48 * 32 / 64 = 24. Other values fall back to level.
        s.put(r, dst, below, c->effect == XM_FX_TONE_PORTA ? 0 : ins,
              c->volume >= 0x10 && c->volume <= 0x50 ? (c->volume - 0x10) * level / 64 : level);
        if (c->effect == XM_FX_TONE_PORTA) s.fx(r, dst, c->effect, c->param);
    }
    const XmCell* end = s.cell(r1, dst);
    if (end && end->note == 0) s.off(r1, dst);
}

// Runs over the whole score, so the source layers should be complete by then. A negative echo
// channel means the band has none for that layer.
void Arranger::echoes(int arp_pan, int lead_pan, int ctr_pan) {
    const int end = s.total_rows();
    if (band.arp_echo >= 0) echo(s, band.arp, band.arp_echo, 3, 0.42, arp_pan, 0, end);
    if (band.lead_echo >= 0) echo(s, band.lead, band.lead_echo, 3, 0.38, lead_pan, 0, end);
    if (band.ctr_echo >= 0) echo(s, band.ctr, band.ctr_echo, 3, 0.4, ctr_pan, 0, end);
}

// Moves a note by scale steps in C major; a note outside the scale counts as the degree below it,
// even with steps 0.
int diatonic(int n, int steps) {
    const int pc = (n - 1) % 12, octave = (n - 1) / 12;
    int i = 6;
    while (kScale[i] > pc) --i;
    const int j = i + steps;
    // Division truncates towards zero, so negative degrees need their own rounding down. C4 down
    // one step: j = -1 gives octave 3 and degree 6, which is 48, B3.
    const int oct = octave + (j >= 0 ? j / 7 : -((6 - j) / 7));
    const int idx = ((j % 7) + 7) % 7;
    return 12 * oct + kScale[idx] + 1;
}

// Shifts the notes of a phrase by scale steps and keeps its timing and marks: "E4!/2" with steps
// -2 becomes "C4!/2".
std::string diatonic_phrase(const std::string& text, int steps) {
    std::istringstream in(text);
    std::ostringstream out;
    std::string tok;
    bool first = true;
    while (in >> tok) {
        const size_t slash = tok.find('/');
        std::string head = tok.substr(0, slash);
        const std::string tail = slash == std::string::npos ? "" : tok.substr(slash);
        std::string marks;
        // The marks must come off before note() reads the name; inserting at the front keeps their
        // order.
        while (!head.empty() && (head.back() == '!' || head.back() == '?' || head.back() == '^')) {
            marks.insert(marks.begin(), head.back());
            head.pop_back();
        }
        // "-" and "~" are not pitches and pass through unchanged.
        if (head != "-" && head != "~") head = note_name(diatonic(note(head.c_str()), steps));
        out << (first ? "" : " ") << head << marks << tail;
        first = false;
    }
    return out.str();
}

// Adds up the numbers after the slashes: "C4/4 -/12" gives 16. A token without a slash counts
// nothing.
int phrase_rows(const std::string& text) {
    int rows = 0;
    size_t pos = 0;
    while ((pos = text.find('/', pos)) != std::string::npos)
        rows += std::atoi(text.c_str() + ++pos);
    return rows;
}

// Writes bars one after another from row. The scale shift is applied to the text first and
// transpose is handed to phrase() after it, so a tune written in C major can be harmonised in its
// scale and then moved to another key.
void line(Score& s, int ch, int ins, const Bars& bars, int row, int level, int transpose, int steps,
          size_t first, size_t count) {
    for (size_t i = first; i < bars.size() && i < first + count; ++i) {
        const std::string text = steps ? diatonic_phrase(bars[i], steps) : std::string(bars[i]);
        // A bar of the wrong length would shift those after it against the harmony. Bars before
        // the bad one are already in the score when this throws.
        if (phrase_rows(text) != kBar)
            throw std::logic_error(std::string("bar is not 16 rows: ") + bars[i]);
        phrase(s, ch, ins, text, row, level, transpose);
        row += kBar;
    }
    // Ends the last note unless something already starts on that row; the pointer is null where
    // there is no such cell.
    const XmCell* end = s.cell(row, ch);
    if (end && end->note == 0) s.off(row, ch);
}

XmEnvelope envelope(std::vector<std::array<uint16_t, 2>> points, int sustain, int loop_start,
                    int loop_end) {
    XmEnvelope e;
    e.enabled = true;
    e.points = std::move(points);
    // As in the XM format, these are indices into points, not tick positions.
    e.sustain = sustain;
    e.loop_start = loop_start;
    e.loop_end = loop_end;
    return e;
}

XmInstrument instrument(const std::string& name, std::vector<XmSample> samples,
                        std::vector<int> splits) {
    XmInstrument ins;
    ins.name = name;
    ins.samples = std::move(samples);
    // Maps the 96 XM notes to samples by their lower limits: splits {37, 61} give sample 0 to
    // notes 1-36, 1 to 37-60 and 2 to 61-96. The last match wins, so splits must ascend, and there
    // must be one more sample than splits.
    for (int n = 1; n <= 96; ++n) {
        uint8_t idx = 0;
        for (size_t i = 0; i < splits.size(); ++i)
            if (n >= splits[i]) idx = static_cast<uint8_t>(i + 1);
        ins.note_map[static_cast<size_t>(n - 1)] = idx;
    }
    return ins;
}

XmModule score_module(const std::string& name, int channels, const std::vector<int>& order_rows,
                      const std::function<void(Score&)>& compose) {
    XmModule m;
    m.name = name;
    m.tracker = "Ostrak composer";
    m.channels = channels;
    m.speed = kMusicSpeed;
    m.bpm = kMusicBpm;
    m.linear_frequency = true;
    Score s(channels, order_rows);
    // compose has to fill the score before its patterns are taken.
    compose(s);
    m.patterns = s.patterns();
    // Order o plays pattern o, so repeated sections are stored again. The byte-sized entry limits
    // a module to 256 orders.
    for (int o = 0; o < s.orders(); ++o) m.orders.push_back(static_cast<uint8_t>(o));
    return m;
}

// Turns a failed write into an exception; file serves only to name the module in the message.
std::vector<uint8_t> xm_bytes(const XmModule& module, const std::string& file) {
    std::vector<uint8_t> out;
    std::string error;
    if (!xm_write(module, out, &error)) throw std::runtime_error(file + ": " + error);
    return out;
}

}  // namespace twkmusic
