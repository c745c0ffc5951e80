// The score builder: note and chord names, the song-wide row grid, step strings, phrases
// and echoes. It writes only notes, instruments, volumes, tone portamento and panning:
// nothing here can move the song position or change its timing.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "content/music/music_internal.h"

namespace twkmusic {

namespace {

// Turns note and chord names and short text patterns into cells of one flat grid, rows by
// channels, then cuts that grid into patterns. The constructor lays the order entries end to end,
// so the writers address song-wide rows and need not know where a pattern ends. steps, phrase and
// echo write through the small cell writers, which drop a write when cell() returns null. echo
// reads cells back, so its source channel must be filled first, and patterns() copies, so it comes
// after all writing.
int pitch_class(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'C':
            return 0;
        case 'D':
            return 2;
        case 'E':
            return 4;
        case 'F':
            return 5;
        case 'G':
            return 7;
        case 'A':
            return 9;
        case 'B':
            return 11;
        default:
            throw std::invalid_argument(std::string("not a note letter: ") + letter);
    }
}

// Shifts 0..64 to 0x10..0x50, the set-volume range of the XM volume column; a byte of 0 there
// means no volume.
int vol_byte(int v) {
    return 0x10 + std::clamp(v, 0, 64);
}

}  // namespace

// Null or empty text gives 0, the empty note. Otherwise C0 is 1 and each semitone adds one, so A4
// is 12 * 4 + 9 + 1 = 58.
int note(const char* name) {
    if (!name || !*name) return 0;
    const char* p = name;
    int pc = pitch_class(*p++);
    if (*p == '#')
        pc += 1, ++p;
    else if (*p == 'b')
        pc -= 1, ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        throw std::invalid_argument(std::string("no octave: ") + name);
    const int octave = *p - '0';
    // An accidental may push pc to -1 or 12, which carries into the next octave: Cb4 gives 48, the
    // same as B3.
    const int n = 12 * octave + pc + 1;
    if (n < 1 || n > XM_NOTE_MAX)
        throw std::invalid_argument(std::string("note out of range: ") + name);
    return n;
}

Chord chord(const char* name) {
    Chord c;
    const char* p = name;
    c.root = pitch_class(*p++);
    if (*p == '#')
        c.root += 1, ++p;
    else if (*p == 'b')
        c.root += 11, ++p;
    // A flat adds 11 instead of taking 1, so the remainder never sees a negative: Cb gives 11, and
    // B# wraps from 12 to 0.
    c.root %= 12;
    const std::string q = p;
    if (q.empty())
        c.intervals = {0, 4, 7};
    else if (q == "m")
        c.intervals = {0, 3, 7};
    else if (q == "m7")
        c.intervals = {0, 3, 7, 10};
    else if (q == "maj7")
        c.intervals = {0, 4, 7, 11};
    else if (q == "7")
        c.intervals = {0, 4, 7, 10};
    else if (q == "sus2")
        c.intervals = {0, 2, 7};
    else if (q == "sus4")
        c.intervals = {0, 5, 7};
    else if (q == "add9")
        c.intervals = {0, 2, 4, 7};
    else if (q == "madd9")
        c.intervals = {0, 2, 3, 7};
    else if (q == "m9")
        c.intervals = {0, 3, 7, 10, 14};
    else if (q == "5")
        c.intervals = {0, 7};
    else if (q == "6")
        c.intervals = {0, 4, 7, 9};
    else
        throw std::invalid_argument("unknown chord quality: " + q);
    return c;
}

// Puts each chord tone at its first place at or above low, within low..low + 11, so low picks the
// inversion. C major from 53 (E4) gives 53, 56, 61.
std::vector<int> voicing(const Chord& c, int low) {
    std::vector<int> out;
    const int low_pc = (low - 1) % 12;
    for (int iv : c.intervals) {
        const int pc = (c.root + iv) % 12;
        // % keeps the sign of its left operand, so 12 is added and the remainder taken again to
        // get 0..11.
        out.push_back(low + ((pc - low_pc) % 12 + 12) % 12);
    }
    std::sort(out.begin(), out.end());
    // unique drops only equal neighbours, hence the sort before it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int chord_root(const Chord& c, int low) {
    const int low_pc = (low - 1) % 12;
    return low + ((c.root - low_pc) % 12 + 12) % 12;
}

Score::Score(int channels, const std::vector<int>& order_rows)
    : channels_(channels), rows_(order_rows) {
    for (int r : rows_) {
        // Each entry's first song row is the sum of those before it: rows {64, 32} give starts 0
        // and 64, total 96.
        starts_.push_back(total_);
        total_ += r;
    }
    cells_.assign(static_cast<size_t>(total_) * channels_, XmCell{});
}

// Leaves effect and param alone, so fx may come before or after it. A negative v leaves the volume
// column empty.
void Score::put(int row, int ch, int n, int instrument, int v) {
    XmCell* c = cell(row, ch);
    if (!c) return;
    c->note = static_cast<uint8_t>(n);
    c->instrument = static_cast<uint8_t>(instrument);
    c->volume = v >= 0 ? static_cast<uint8_t>(vol_byte(v)) : 0;
}

// Resets the whole cell, so an effect or volume set earlier is lost too.
void Score::off(int row, int ch) {
    XmCell* c = cell(row, ch);
    if (!c) return;
    *c = XmCell{};
    c->note = XM_KEY_OFF;
}

void Score::vol(int row, int ch, int v) {
    if (XmCell* c = cell(row, ch)) c->volume = static_cast<uint8_t>(vol_byte(v));
}

void Score::fx(int row, int ch, uint8_t effect, uint8_t param) {
    if (XmCell* c = cell(row, ch)) {
        c->effect = effect;
        c->param = param;
    }
}

void Score::clear(int ch, int from, int to) {
    for (int r = from; r < to; ++r)
        if (XmCell* c = cell(r, ch)) *c = XmCell{};
}

std::vector<XmPattern> Score::patterns() const {
    std::vector<XmPattern> out;
    for (size_t o = 0; o < rows_.size(); ++o) {
        XmPattern p;
        p.rows = rows_[o];
        // Cells are stored row by row, so one pattern is a single contiguous slice.
        const auto first = cells_.begin() + static_cast<long>(starts_[o]) * channels_;
        p.cells.assign(first, first + static_cast<long>(rows_[o]) * channels_);
        out.push_back(std::move(p));
    }
    return out;
}

void steps(Score& s, int ch, int instrument, int n, const std::string& pattern, int from, int to,
           int level) {
    if (pattern.empty()) return;
    for (int r = from; r < to; ++r) {
        // The string repeats from the first row of the range, not from song row 0.
        const char c = pattern[static_cast<size_t>(r - from) % pattern.size()];
        int v = -1;
        switch (c) {
            case 'X':
                v = 64;
                break;
            case 'x':
                v = 48;
                break;
            case 'o':
                v = 32;
                break;
            case 'g':
                v = 18;
                break;
            default:
                break;
        }
        // Other characters keep v at -1 and leave the cell as it was. level is in 64ths: 'x' at
        // level 32 gives 24.
        if (v >= 0) s.put(r, ch, n, instrument, v * level / 64);
    }
}

// Tokens are a head with an optional /length in rows. "C4/4 -/2 ~/2" plays at row 0, releases at
// row 4, leaves rows 6 and 7 untouched and returns 8, which lets a caller place the next phrase.
int phrase(Score& s, int ch, int instrument, const std::string& text, int from, int level,
           int transpose) {
    std::istringstream in(text);
    std::string tok;
    int row = from;
    while (in >> tok) {
        const size_t slash = tok.find('/');
        const int len = slash == std::string::npos ? 1 : std::atoi(tok.c_str() + slash + 1);
        std::string head = tok.substr(0, slash);
        if (head == "-") {
            s.off(row, ch);
        } else if (head != "~") {
            int v = 50;
            bool slide = false;
            // Marks are stripped from the end, so when both '!' and '?' are given the leftmost one
            // sets the volume.
            while (!head.empty() &&
                   (head.back() == '!' || head.back() == '?' || head.back() == '^')) {
                if (head.back() == '!') v = 64;
                if (head.back() == '?') v = 34;
                if (head.back() == '^') slide = true;
                head.pop_back();
            }
            const int n = note(head.c_str()) + transpose;
            if (slide) {
                // Instrument 0 leaves that column empty; with tone portamento the sounding note
                // glides to n instead of being struck again.
                s.put(row, ch, n, 0, v * level / 64);
                s.fx(row, ch, XM_FX_TONE_PORTA, 0x30);
            } else {
                s.put(row, ch, n, instrument, v * level / 64);
            }
        }
        row += len;
    }
    return row - from;
}

void echo(Score& s, int src, int dst, int delay, double factor, int pan, int from, int to) {
    for (int r = from; r < to; ++r) {
        const XmCell* c = s.cell(r, src);
        if (!c) continue;
        // The target may lie past to, so the tail of the echo runs on after the source range.
        const int t = r + delay;
        if (c->note == XM_KEY_OFF) {
            s.off(t, dst);
            continue;
        }
        // A note without a set volume counts as 64. With neither, v is -1 and nothing is written.
        const int v =
            c->volume >= 0x10 && c->volume <= 0x50 ? c->volume - 0x10 : (c->note ? 64 : -1);
        if (c->note) {
            s.put(t, dst, c->note, c->instrument, static_cast<int>(std::lround(v * factor)));
            // A cell holds one effect, so a copied slide takes precedence over panning; without it
            // the echo would strike the note anew. A negative pan turns panning off.
            if (c->effect == XM_FX_TONE_PORTA)
                s.fx(t, dst, c->effect, c->param);
            else if (pan >= 0 && c->instrument)
                s.fx(t, dst, XM_FX_SET_PANNING, static_cast<uint8_t>(pan));
        } else if (v >= 0) {
            s.vol(t, dst, static_cast<int>(std::lround(v * factor)));
        }
    }
}

}  // namespace twkmusic
