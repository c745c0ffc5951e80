// The modules rendered by libopenmpt at 44100 Hz (as the show plays them) and measured:
// no clipping, a normal loudness for music, no long silence except where the picture is
// black, loudness per order following the plan's arc, an onset at every cue row, and
// endings that die away instead of being cut. Each module is rendered once and shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <libopenmpt/libopenmpt.hpp>
#include <vector>

#include "content/music/music_content.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChunk = 441;  // 10 ms: the order/row trace is taken once per chunk

struct Rendered {
    std::vector<uint8_t> bytes;
    std::vector<float> l, r;
    std::vector<int> order, row;  // per chunk, the position after it
    size_t song_chunks = 0;       // chunks inside the song; the rest is the player's tail
};

Rendered render(const std::vector<uint8_t>& bytes) {
    openmpt::module mod(bytes);
    Rendered out;
    out.bytes = bytes;
    out.song_chunks = static_cast<size_t>(mod.get_duration_seconds() * 100);
    std::vector<float> l(kChunk), r(kChunk);
    for (;;) {
        const size_t n = mod.read(kRate, kChunk, l.data(), r.data());
        if (n == 0) break;
        out.l.insert(out.l.end(), l.begin(), l.begin() + static_cast<long>(n));
        out.r.insert(out.r.end(), r.begin(), r.begin() + static_cast<long>(n));
        out.order.push_back(mod.get_current_order());
        out.row.push_back(mod.get_current_row());
    }
    return out;
}

const Rendered& tarnwick() {
    static const Rendered x = render(music_tarnwick_xm());
    return x;
}

const Rendered& endpart() {
    static const Rendered x = render(music_endpart_xm());
    return x;
}

// The frame at which the player reaches (order, row) of the rendered module.
size_t frame_at(const Rendered& x, int order, int row) {
    openmpt::module mod(x.bytes);
    return static_cast<size_t>(std::lround(mod.set_position_order_row(order, row) * kRate));
}

double db(double power) {
    return 10 * std::log10(std::max(power, 1e-30));
}

// Mean power of both channels over frames [a, b).
double power(const Rendered& x, size_t a, size_t b) {
    b = std::min(b, x.l.size());
    if (a >= b) return 0;
    double s = 0;
    for (size_t i = a; i < b; ++i)
        s += 0.5 * (static_cast<double>(x.l[i]) * x.l[i] + static_cast<double>(x.r[i]) * x.r[i]);
    return s / static_cast<double>(b - a);
}

// Mean power of the first difference (a plain high-pass), which shows drum attacks.
double hf_power(const Rendered& x, size_t a, size_t b) {
    b = std::min(b, x.l.size());
    if (a < 1 || a >= b) return 0;
    double s = 0;
    for (size_t i = a; i < b; ++i) {
        const double dl = x.l[i] - x.l[i - 1], dr = x.r[i] - x.r[i - 1];
        s += 0.5 * (dl * dl + dr * dr);
    }
    return s / static_cast<double>(b - a);
}

// Peak of both channels over frames [a, b) (the whole render by default), in dBFS.
double peak_db(const Rendered& x, size_t a = 0, size_t b = SIZE_MAX) {
    b = std::min(b, x.l.size());
    double p = 0;
    for (size_t i = a; i < b; ++i)
        p = std::max(
            {p, static_cast<double>(std::fabs(x.l[i])), static_cast<double>(std::fabs(x.r[i]))});
    return 20 * std::log10(std::max(p, 1e-15));
}

// Longest run, in seconds, of 50 ms windows quieter than -50 dBFS, skipping windows whose
// position lies in an order for which silence is allowed.
double longest_silence(const Rendered& x, const std::vector<int>& allowed_orders) {
    const size_t w = kRate / 20;
    double longest = 0, run = 0;
    for (size_t a = 0; a + w <= x.l.size(); a += w) {
        const int order = x.order[std::min(x.order.size() - 1, a / kChunk)];
        const bool allowed =
            std::find(allowed_orders.begin(), allowed_orders.end(), order) != allowed_orders.end();
        if (!allowed && db(power(x, a, a + w)) < -50) {
            run += 0.05;
            longest = std::max(longest, run);
        } else {
            run = 0;
        }
    }
    return longest;
}

// Power per order, from the trace.
std::vector<double> order_db(const Rendered& x, int orders) {
    std::vector<double> sum(static_cast<size_t>(orders), 0), n(static_cast<size_t>(orders), 0);
    for (size_t c = 0; c < x.song_chunks && c < x.order.size(); ++c) {
        const int o = x.order[c];
        if (o < 0 || o >= orders) continue;
        sum[static_cast<size_t>(o)] += power(x, c * kChunk, (c + 1) * kChunk);
        n[static_cast<size_t>(o)] += 1;
    }
    std::vector<double> out;
    for (size_t o = 0; o < sum.size(); ++o) out.push_back(db(n[o] ? sum[o] / n[o] : 0));
    return out;
}

double mean_db_of(const std::vector<double>& per_order, const std::vector<int>& arc, int level) {
    double s = 0;
    int n = 0;
    for (size_t o = 0; o < arc.size(); ++o)
        if (arc[o] == level) s += std::pow(10.0, per_order[o] / 10), ++n;
    return n ? db(s / n) : -300;
}

// Loudness range (EBU Tech 3342) of frames [a, b): both channels K-weighted (ITU-R
// BS.1770: a high shelf of +4 dB above about 1.7 kHz, then a high-pass at 38 Hz, each a
// biquad designed for 44100 Hz by the bilinear transform), short-term loudness over 3 s
// windows every 100 ms, the windows below -70 LUFS and those more than 20 LU below the
// mean of the rest dropped, and the spread from the 10th to the 95th percentile.
double loudness_range(const Rendered& x, size_t a, size_t b) {
    struct Biquad {
        double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
        double run(double in) {
            const double out = b0 * in + z1;
            z1 = b1 * in - a1 * out + z2;
            z2 = b2 * in - a2 * out;
            return out;
        }
    };
    const double pi = 3.14159265358979323846;
    // The shelf: centre 1681.97 Hz, gain 4.0 dB, Q 0.7072.
    double k = std::tan(pi * 1681.974450955533 / kRate);
    const double vh = std::pow(10.0, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
    double q = 0.7071752369554196, a0 = 1 + k / q + k * k;
    const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0,
                       (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0,
                       (1 - k / q + k * k) / a0};
    // The high-pass: 38.14 Hz, Q 0.5003, unity gain in the pass band.
    k = std::tan(pi * 38.13547087602444 / kRate);
    q = 0.5003270373238773;
    a0 = 1 + k / q + k * k;
    const Biquad high{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};

    b = std::min(b, x.l.size());
    const size_t hop = kRate / 10, window = 3 * kRate;
    std::vector<double> hop_energy;  // sum of both channels' squared K-weighted samples
    Biquad sl = shelf, hl = high, sr = shelf, hr = high;
    double sum = 0;
    for (size_t i = a; i < b; ++i) {
        const double l = hl.run(sl.run(x.l[i])), r = hr.run(sr.run(x.r[i]));
        sum += l * l + r * r;
        if ((i - a + 1) % hop == 0) hop_energy.push_back(sum), sum = 0;
    }
    std::vector<double> shortterm;
    const size_t per_window = window / hop;
    for (size_t h = per_window; h <= hop_energy.size(); ++h) {
        double e = 0;
        for (size_t j = h - per_window; j < h; ++j) e += hop_energy[j];
        shortterm.push_back(e / static_cast<double>(window));
    }
    auto lufs = [](double power) { return -0.691 + 10 * std::log10(std::max(power, 1e-30)); };
    std::vector<double> gated;
    double mean = 0;
    for (double p : shortterm)
        if (lufs(p) > -70) gated.push_back(p), mean += p;
    if (gated.empty()) return 0;
    const double relative = lufs(mean / static_cast<double>(gated.size())) - 20;
    std::vector<double> kept;
    for (double p : gated)
        if (lufs(p) > relative) kept.push_back(lufs(p));
    std::sort(kept.begin(), kept.end());
    auto percentile = [&](double f) {
        return kept[static_cast<size_t>(std::lround(f * static_cast<double>(kept.size() - 1)))];
    };
    return percentile(0.95) - percentile(0.10);
}

// The trace visits the orders in sequence, each one from row 0, and never goes back.
void expect_plays_straight_through(const Rendered& x, const std::vector<int>& rows) {
    int last = 0;
    std::vector<int> max_row(rows.size(), -1);
    for (size_t c = 0; c < x.song_chunks && c < x.order.size(); ++c) {
        const int o = x.order[c];
        ASSERT_GE(o, last) << "the song went back at " << c * 0.01 << " s";
        ASSERT_LT(o, static_cast<int>(rows.size()));
        last = o;
        max_row[static_cast<size_t>(o)] = std::max(max_row[static_cast<size_t>(o)], x.row[c]);
    }
    for (size_t o = 0; o < rows.size(); ++o) EXPECT_EQ(rows[o] - 1, max_row[o]) << "order " << o;
}

TEST(MusicAudio, TarnwickLevelsArcAndCueOnsets) {
    const Rendered& x = tarnwick();
    ASSERT_NEAR(353.28, x.l.size() / static_cast<double>(kRate),
                0.2);  // plus the player's short tail
    expect_plays_straight_through(x, music_tarnwick_rows());

    const double peak = peak_db(x), rms = db(power(x, 0, x.l.size()));
    std::printf("tarnwick.xm: peak %.2f dBFS, RMS %.2f dBFS\n", peak, rms);
    EXPECT_LT(peak, -0.3);
    EXPECT_GE(rms, -20.0);
    EXPECT_LE(rms, -9.0);
    EXPECT_LE(longest_silence(x, {40}), 2.0);  // order 40 is never heard in the show

    // The arc: a quiet opening, the beat from the intro, lighter sections and the break
    // below the beat, the ending below it too.
    const std::vector<double> per = order_db(x, 41);
    const std::vector<int> arc = music_tarnwick_arc();
    const double quiet = mean_db_of(per, arc, MUSIC_QUIET), full = mean_db_of(per, arc, MUSIC_FULL);
    const double medium = mean_db_of(per, arc, MUSIC_MEDIUM),
                 ending = mean_db_of(per, arc, MUSIC_ENDING);
    EXPECT_LE(quiet, full - 6.0);
    EXPECT_LE(medium, full - 1.0);
    EXPECT_LE(ending, full - 1.0);
    EXPECT_GE(per[4], per[3] + 2.0);  // the beat enters
    // The breakdowns (after the tunnel's white, the net, the lobj) lie well below the
    // beat, and the order after each builds back up.
    for (int o = 0; o + 1 < 41; ++o) {
        if (arc[static_cast<size_t>(o)] != MUSIC_BREAK) continue;
        EXPECT_LE(per[static_cast<size_t>(o)], full - 6.0) << o;
        EXPECT_GE(per[static_cast<size_t>(o) + 1], per[static_cast<size_t>(o)] + 4.0) << o;
    }
    for (int o = 0; o < 41; ++o) {
        if (arc[static_cast<size_t>(o)] == MUSIC_FULL) {
            EXPECT_GE(per[static_cast<size_t>(o)], quiet + 4.0) << o;
        }
    }
    for (int o = 0; o < 2; ++o) EXPECT_LE(per[static_cast<size_t>(o)], full - 8.0) << o;

    // An onset on every cue row: the sound 60 ms after the row starts is clearly louder
    // (overall or in its attacks) than in the 60 ms before.
    openmpt::module mod(x.bytes);
    for (const MusicCue& cue : music_tarnwick_cues()) {
        const size_t t =
            static_cast<size_t>(mod.set_position_order_row(cue.order, cue.row) * kRate);
        const size_t w = kRate * 6 / 100, gap = kRate / 100;
        const double broad = power(x, t, t + w) / std::max(power(x, t - w - gap, t - gap), 1e-12);
        const double attack =
            hf_power(x, t, t + w) / std::max(hf_power(x, t - w - gap, t - gap), 1e-12);
        EXPECT_GE(std::max(broad, attack), 2.0)
            << "order " << cue.order << " row " << cue.row << " (" << cue.event << "): " << broad
            << " " << attack;
    }
}

// The score has shape: quieter breakdowns and builds between the loud sections, so the
// loudness range over the 345.6 s the show plays of the main module (to order 40) is at
// least 7 LU. A score that stays loud and even from the intro on measures about 5.
TEST(MusicAudio, TarnwickHasALoudnessRangeOfAtLeast7Lu) {
    const Rendered& x = tarnwick();
    const size_t end = frame_at(x, 40, 0);
    ASSERT_EQ(static_cast<size_t>(345.6 * kRate), end);
    const double lra = loudness_range(x, 0, end);
    std::printf("tarnwick.xm: loudness range %.1f LU\n", lra);
    EXPECT_GE(lra, 7.0);
}

// The show switches to the end module as soon as the main module reaches order 40, a few
// frames into it (how many depends on the machine). The last chord lands on order 39 and
// must have died away by then: order 39 fades block by block into silence, and nothing
// sounds from order 40 on, so the switch never cuts a note.
TEST(MusicAudio, TarnwickRingsOutBeforeTheSwitchToTheEndModule) {
    const Rendered& x = tarnwick();
    const size_t block = kRate * 192 / 100;  // 16 rows
    const size_t o39 = frame_at(x, 39, 0), o40 = frame_at(x, 40, 0);
    ASSERT_EQ(o39 + 4 * block, o40);
    double before = db(power(x, o39, o39 + block));
    EXPECT_GE(before, -24.0) << "the last chord is missing";
    for (size_t k = 1; k < 4; ++k) {
        const double now = db(power(x, o39 + k * block, o39 + (k + 1) * block));
        EXPECT_LE(now, before - 3.0) << "16-row block " << k << " of order 39";
        before = now;
    }
    EXPECT_LE(db(power(x, o40 - kRate * 24 / 100, o40)), -50.0);  // rows 62-63
    EXPECT_LE(peak_db(x, o40), -60.0);  // to the end of the song and the player's tail
}

TEST(MusicAudio, EndpartIsQuietWhileBlackAndPlaysToItsLastRow) {
    const Rendered& x = endpart();
    ASSERT_NEAR(180.48, x.l.size() / static_cast<double>(kRate), 0.2);
    expect_plays_straight_through(x, music_endpart_rows());

    const double peak = peak_db(x), rms = db(power(x, 0, x.l.size()));
    std::printf("endpart.xm: peak %.2f dBFS, RMS %.2f dBFS\n", peak, rms);
    EXPECT_LT(peak, -0.3);
    EXPECT_GE(rms, -20.0);
    EXPECT_LE(rms, -9.0);
    EXPECT_LE(longest_silence(x, {0, 1}), 2.0);

    const std::vector<double> per = order_db(x, 18);
    const std::vector<int> arc = music_endpart_arc();
    const double black = std::max(per[0], per[1]);
    EXPECT_LE(black, -30.0);         // the screen is black: barely anything
    EXPECT_GE(per[2], black + 6.0);  // opening up with the picture
    EXPECT_GE(mean_db_of(per, arc, MUSIC_MEDIUM), mean_db_of(per, arc, MUSIC_QUIET) + 2.0);
    // Order 17 row 61, where the part ends, is played.
    bool reached = false;
    for (size_t c = 0; c < x.order.size(); ++c) reached |= x.order[c] == 17 && x.row[c] >= 61;
    EXPECT_TRUE(reached);
}

// The end part fades its picture out from order 17 row 33 and ends at row 61 (when the
// program stops the music): the last chord dies away with the picture, in steps that
// never grow louder, and is silent from row 60 on.
TEST(MusicAudio, EndpartDiesAwayToSilenceByRow60OfItsLastOrder) {
    const Rendered& x = endpart();
    const size_t step = kRate * 48 / 100;  // 4 rows
    const size_t from = frame_at(x, 17, 36), row60 = frame_at(x, 17, 60);
    ASSERT_EQ(from + 6 * step, row60);
    EXPECT_GE(db(power(x, frame_at(x, 17, 24), frame_at(x, 17, 32))), -25.0)
        << "the last chord is missing";
    double before = db(power(x, from, from + step));
    for (size_t k = 1; k < 6; ++k) {
        const double now = db(power(x, from + k * step, from + (k + 1) * step));
        EXPECT_LE(now, before + 1.0) << "rows " << 36 + 4 * k << "-" << 39 + 4 * k;
        before = now;
    }
    EXPECT_LE(peak_db(x, row60), -60.0);  // to the end of the song and the player's tail
}

TEST(MusicAudio, HiddenTunesAreCleanAndLoud) {
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const Rendered x = render(music_hidden_mod(i));
        ASSERT_GT(x.l.size(), static_cast<size_t>(kRate) * 20);
        const double peak = peak_db(x), rms = db(power(x, 0, x.l.size()));
        std::printf("hidden/mod%d.mod: %.1f s, peak %.2f dBFS, RMS %.2f dBFS\n", i,
                    x.l.size() / static_cast<double>(kRate), peak, rms);
        EXPECT_LT(peak, -0.3);
        EXPECT_GE(rms, -20.0);
        EXPECT_LE(rms, -9.0);
        EXPECT_LE(longest_silence(x, {}), 2.0);
    }
}

}  // namespace
