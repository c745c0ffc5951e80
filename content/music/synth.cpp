// The instrument synthesiser: drums from swept sines and filtered noise, pitched
// instruments by additive synthesis. Looped instruments hold a whole number of cycles of
// every partial inside the loop, so the loop seam is exact; one-shots start at zero, end
// faded to zero and have their mean removed. All noise comes from fixed seeds.
#include <algorithm>
#include <cmath>

#include "content/music/music_internal.h"

namespace twkmusic {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

Wave zeros(double seconds, double rate) {
    return Wave(static_cast<size_t>(seconds * rate), 0.0f);
}

// RBJ biquad, direct form I in double precision.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void set(int kind, double fc, double q, double rate) {
        fc = std::clamp(fc, 10.0, rate * 0.45);
        const double w = kTwoPi * fc / rate, c = std::cos(w), al = std::sin(w) / (2 * q);
        double nb0, nb1, nb2;
        if (kind == 0) {  // low-pass
            nb0 = (1 - c) / 2, nb1 = 1 - c, nb2 = (1 - c) / 2;
        } else if (kind == 1) {  // high-pass
            nb0 = (1 + c) / 2, nb1 = -(1 + c), nb2 = (1 + c) / 2;
        } else {  // band-pass, 0 dB peak
            nb0 = al, nb1 = 0, nb2 = -al;
        }
        const double a0 = 1 + al;
        b0 = nb0 / a0, b1 = nb1 / a0, b2 = nb2 / a0, a1 = -2 * c / a0, a2 = (1 - al) / a0;
    }
};
enum { LP = 0, HP = 1, BP = 2 };

Biquad filter(int kind, double fc, double q, double rate) {
    Biquad b;
    b.set(kind, fc, q, rate);
    return b;
}

// Magnitude of a two-pole low-pass of cut-off fc and quality q at frequency f.
double lp_gain(double f, double fc, double q) {
    const double x = f / fc;
    return 1.0 / std::sqrt((1 - x * x) * (1 - x * x) + (x / q) * (x / q));
}

// Adds sum over k of amp(k, t) * sin(k * w * n + phase(k)) to w[from, to) where
// w = 2 pi freq / rate. Amplitudes are evaluated every 32 frames and interpolated
// linearly; sines run by the two-term recurrence, so the cost is two multiply-adds per
// partial and frame. Partials above 0.45 * rate (or max_hz) are skipped.
void add_harmonics(Wave& out, size_t from, size_t to, double freq, double rate, double max_hz,
                   const std::function<double(int k, double t)>& amp,
                   const std::function<double(int k)>& phase) {
    const size_t block = 32;
    for (int k = 1; k * freq < std::min(max_hz, rate * 0.45); ++k) {
        const double w = kTwoPi * k * freq / rate;
        const double ph = phase(k);
        const double c2 = 2.0 * std::cos(w);
        // s0 = sin(w*n + ph) at n = from, s1 at n = from - 1
        double s0 = std::sin(w * static_cast<double>(from) + ph);
        double s1 = std::sin(w * (static_cast<double>(from) - 1.0) + ph);
        double a_prev = amp(k, from / rate);
        for (size_t b = from; b < to; b += block) {
            const size_t e = std::min(to, b + block);
            const double a_next = amp(k, e / rate);
            if (std::fabs(a_prev) < 1e-7 && std::fabs(a_next) < 1e-7) {
                // Silent block: advance the oscillator exactly by recomputing its phase.
                s0 = std::sin(w * static_cast<double>(e) + ph);
                s1 = std::sin(w * (static_cast<double>(e) - 1.0) + ph);
                a_prev = a_next;
                continue;
            }
            const double da = (a_next - a_prev) / static_cast<double>(e - b);
            double a = a_prev;
            for (size_t n = b; n < e; ++n) {
                out[n] += static_cast<float>(a * s0);
                const double s = c2 * s0 - s1;
                s1 = s0;
                s0 = s;
                a += da;
            }
            // Re-anchor the recurrence once per block so that rounding cannot drift.
            s0 = std::sin(w * static_cast<double>(e) + ph);
            s1 = std::sin(w * (static_cast<double>(e) - 1.0) + ph);
            a_prev = a_next;
        }
    }
}

double peak(const Wave& w) {
    double p = 0;
    for (float v : w) p = std::max(p, static_cast<double>(std::fabs(v)));
    return p;
}

void normalise(Wave& w, double to = 1.0) {
    const double p = peak(w);
    if (p <= 0) return;
    const double g = to / p;
    for (float& v : w) v = static_cast<float>(v * g);
}

// Removes the mean of a one-shot with a Hann-shaped correction (keeps both ends where
// they are and moves nothing audible), then fades in over fade_in and out over fade_out.
void finish_one_shot(Tone& t, double fade_in = 0.0005, double fade_out = 0.01) {
    Wave& w = t.wave;
    const size_t n = w.size();
    if (n < 4) return;
    const size_t fi = std::min(n / 2, static_cast<size_t>(fade_in * t.rate) + 1);
    const size_t fo = std::min(n / 2, static_cast<size_t>(fade_out * t.rate) + 1);
    for (size_t i = 0; i < fi; ++i)
        w[i] = static_cast<float>(w[i] * (0.5 - 0.5 * std::cos(kPi * i / fi)));
    for (size_t i = 0; i < fo; ++i) {
        const double g = 0.5 - 0.5 * std::cos(kPi * i / fo);
        w[n - 1 - i] = static_cast<float>(w[n - 1 - i] * g);
    }
    w[0] = 0.0f;
    w[n - 1] = 0.0f;
    // The mean goes last, as a Hann-shaped correction: zero at both ends, so the fades
    // stay, and far below audible frequencies.
    double mean = 0;
    for (float v : w) mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> h(n);
    double hsum = 0;
    for (size_t i = 0; i < n; ++i) {
        h[i] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(n - 1));
        hsum += h[i];
    }
    for (size_t i = 0; i < n; ++i)
        w[i] = static_cast<float>(w[i] - mean * static_cast<double>(n) * h[i] / hsum);
    normalise(w);
}

// Adds amp * exp(-t / decay) * sin(2 pi f t + phase) over the whole wave by rotating a
// complex phasor (one complex multiply per frame).
void add_decaying_partial(Wave& w, double rate, double f, double amp, double decay, double phase) {
    if (f >= rate * 0.45) return;
    const double r = std::exp(-1.0 / (decay * rate));
    const double c = std::cos(kTwoPi * f / rate) * r, s = std::sin(kTwoPi * f / rate) * r;
    double re = std::cos(phase) * amp, im = std::sin(phase) * amp;
    for (float& v : w) {
        v += static_cast<float>(im);
        const double nre = re * c - im * s;
        im = re * s + im * c;
        re = nre;
    }
}

double soft_clip(double x, double drive) {
    return std::tanh(drive * x) / std::tanh(drive);
}

// The loop length in frames holding `cycles` cycles of a tone near freq, and the exact
// fundamental that results.
size_t loop_frames(double freq, double rate, int cycles, double& exact) {
    const size_t n = static_cast<size_t>(std::lround(cycles * rate / freq));
    exact = cycles * rate / static_cast<double>(n);
    return n;
}

Tone looped_tone(Wave w, double rate, double freq, size_t start, size_t length) {
    Tone t;
    t.wave = std::move(w);
    t.rate = rate;
    t.freq = freq;
    t.looped = true;
    t.loop_start = start;
    t.loop_length = length;
    normalise(t.wave);
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Drums and effects
// ---------------------------------------------------------------------------------

Tone synth_kick(double punch) {
    Tone t;
    const double rate = t.rate;
    t.wave = zeros(0.55, rate);
    Rng rng(0x4B1C4u);
    Biquad click_hp = filter(HP, 1800, 0.7, rate);
    const double f_start = 170 + 110 * punch, f_end = 47;
    double phase = 0;
    for (size_t i = 0; i < t.wave.size(); ++i) {
        const double s = i / rate;
        const double f = f_end + (f_start - f_end) * std::exp(-s / 0.038);
        const double body = std::sin(phase) * std::exp(-s / 0.30) * (1.0 - std::exp(-s / 0.0004));
        phase += kTwoPi * f / rate;
        const double knock = 0.25 * std::sin(kTwoPi * 1100 * s) * std::exp(-s / 0.006);
        const double click =
            click_hp.run(rng.bipolar()) * std::exp(-s / 0.0025) * (0.25 + 0.35 * punch);
        t.wave[i] = static_cast<float>(soft_clip(body + knock + click, 1.8));
    }
    finish_one_shot(t, 0.0002, 0.02);
    return t;
}

Tone synth_snare() {
    Tone t;
    const double rate = t.rate;
    t.wave = zeros(0.42, rate);
    Rng rng(0x5A4E0u);
    Biquad hp = filter(HP, 1400, 0.6, rate);
    Biquad bp = filter(BP, 4800, 0.8, rate);
    double p1 = 0, p2 = 0;
    for (size_t i = 0; i < t.wave.size(); ++i) {
        const double s = i / rate;
        const double f1 = 180 + 60 * std::exp(-s / 0.01), f2 = 330 + 80 * std::exp(-s / 0.01);
        const double tone =
            0.55 * std::sin(p1) * std::exp(-s / 0.055) + 0.3 * std::sin(p2) * std::exp(-s / 0.035);
        p1 += kTwoPi * f1 / rate;
        p2 += kTwoPi * f2 / rate;
        const double n = rng.bipolar();
        const double noise = (0.6 * hp.run(n) + 0.5 * bp.run(n)) * std::exp(-s / 0.12);
        t.wave[i] = static_cast<float>(soft_clip(tone + 0.9 * noise, 1.5));
    }
    finish_one_shot(t, 0.0003, 0.03);
    return t;
}

Tone synth_clap() {
    Tone t;
    const double rate = t.rate;
    t.wave = zeros(0.4, rate);
    Rng rng(0xC1A9u);
    Biquad bp = filter(BP, 1250, 1.1, rate);
    Biquad hp = filter(HP, 600, 0.7, rate);
    const double bursts[] = {0.0, 0.011, 0.021, 0.034};
    for (size_t i = 0; i < t.wave.size(); ++i) {
        const double s = i / rate;
        double env = 0;
        for (double b : bursts)
            if (s >= b) env = std::max(env, std::exp(-(s - b) / 0.0065));
        if (s >= bursts[3]) env = std::max(env, 0.55 * std::exp(-(s - bursts[3]) / 0.11));
        const double x = hp.run(bp.run(rng.bipolar()));
        t.wave[i] = static_cast<float>(x * env);
    }
    finish_one_shot(t, 0.0003, 0.03);
    return t;
}

Tone synth_hat(double decay, uint32_t seed) {
    Tone t;
    const double rate = t.rate;
    t.wave = zeros(std::min(1.2, 0.04 + decay * 4.0), rate);
    Rng rng(seed);
    // Six detuned square oscillators give the metallic colour; noise gives the air.
    const double freqs[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double phases[6] = {0.1, 0.7, 0.3, 0.9, 0.5, 0.2};
    Biquad bp = filter(BP, 9500, 0.9, rate);
    Biquad hp1 = filter(HP, 7200, 0.7, rate), hp2 = filter(HP, 7200, 0.7, rate);
    for (size_t i = 0; i < t.wave.size(); ++i) {
        const double s = i / rate;
        double metal = 0;
        for (int k = 0; k < 6; ++k) {
            phases[k] += freqs[k] * 1.72 / rate;
            phases[k] -= std::floor(phases[k]);
            metal += phases[k] < 0.5 ? 1.0 : -1.0;
        }
        const double x = 0.35 * metal / 6.0 + 0.8 * rng.bipolar();
        const double env = std::exp(-s / decay) * (1.0 - std::exp(-s / 0.0005));
        t.wave[i] = static_cast<float>(hp2.run(hp1.run(bp.run(x) + 0.3 * x)) * env);
    }
    finish_one_shot(t, 0.0003, 0.01);
    return t;
}

Tone synth_shaker() {
    Tone t;
    const double rate = t.rate;
    t.wave = zeros(0.12, rate);
    Rng rng(0x5AAE7u);
    Biquad hp = filter(HP, 5500, 0.7, rate);
    Biquad bp = filter(BP, 8000, 1.2, rate);
    for (size_t i = 0; i < t.wave.size(); ++i) {
        const double s = i / rate;
        const double env = (1.0 - std::exp(-s / 0.008)) * std::exp(-s / 0.03);
        t.wave[i] = static_cast<float>(bp.run(hp.run(rng.bipolar())) * env);
    }
    finish_one_shot(t, 0.001, 0.01);
    return t;
}

Tone synth_crash() {
    Tone t;
    const double rate = t.rate;
    t.wave = zeros(3.0, rate);
    Rng rng(0xC2A54u);
    // Forty inharmonic partials between 350 Hz and 9 kHz, each decaying a little faster
    // the higher it lies, over high-passed noise.
    struct Partial {
        double f, a, d, ph;
    };
    std::vector<Partial> parts;
    for (int i = 0; i < 40; ++i) {
        const double f = 350.0 * std::pow(26.0, rng.unit());
        parts.push_back({f, 0.3 + 0.7 * rng.unit(),
                         0.5 + 1.4 * rng.unit() * (2500.0 / (f + 1500.0)), kTwoPi * rng.unit()});
    }
    Biquad hp = filter(HP, 2600, 0.7, rate);
    Biquad hp2 = filter(HP, 900, 0.7, rate);
    Wave metal(t.wave.size(), 0.0f);
    for (const Partial& p : parts) add_decaying_partial(metal, rate, p.f, p.a, p.d, p.ph);
    for (size_t i = 0; i < t.wave.size(); ++i) {
        const double s = i / rate;
        const double noise =
            hp.run(rng.bipolar()) * (0.25 * std::exp(-s / 0.9) + 0.75 * std::exp(-s / 0.12));
        const double env = 1.0 - std::exp(-s / 0.0015);
        t.wave[i] = static_cast<float>(hp2.run(0.05 * metal[i] + 0.9 * noise) * env);
    }
    finish_one_shot(t, 0.001, 0.4);
    return t;
}

Tone synth_tom(double pitch) {
    Tone t;
    const double rate = t.rate;
    t.wave = zeros(0.5, rate);
    Rng rng(0x70Au);
    Biquad lp = filter(LP, 3000, 0.7, rate);
    double phase = 0;
    for (size_t i = 0; i < t.wave.size(); ++i) {
        const double s = i / rate;
        const double f = pitch * (1.0 + 0.6 * std::exp(-s / 0.03));
        phase += kTwoPi * f / rate;
        const double body = std::sin(phase) * std::exp(-s / 0.18);
        const double noise = lp.run(rng.bipolar()) * std::exp(-s / 0.02) * 0.3;
        t.wave[i] = static_cast<float>(soft_clip(body + noise, 1.3));
    }
    finish_one_shot(t, 0.0003, 0.03);
    return t;
}

Tone synth_impact() {
    Tone t;
    const double rate = t.rate;
    t.wave = zeros(2.8, rate);
    Rng rng(0x1A9AC7u);
    Biquad lp = filter(LP, 900, 0.8, rate);
    Biquad hp = filter(HP, 3000, 0.7, rate);
    double phase = 0;
    for (size_t i = 0; i < t.wave.size(); ++i) {
        const double s = i / rate;
        const double f = 30 + 60 * std::exp(-s / 0.12);
        phase += kTwoPi * f / rate;
        const double boom = std::sin(phase) * std::exp(-s / 0.9) * (1.0 - std::exp(-s / 0.001));
        const double n = rng.bipolar();
        const double thud = lp.run(n) * std::exp(-s / 0.25) * 0.9;
        const double air = hp.run(n) * std::exp(-s / 0.6) * 0.18;
        t.wave[i] = static_cast<float>(soft_clip(boom + thud + air, 1.6));
    }
    finish_one_shot(t, 0.0005, 0.3);
    return t;
}

Tone synth_riser(double seconds) {
    Tone t;
    t.rate = 22050.0;
    const double rate = t.rate;
    t.wave = zeros(seconds, rate);
    Rng rng(0x815E4u);
    Biquad bp;
    double phase = 0;
    const size_t n = t.wave.size();
    for (size_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(n);
        if (i % 32 == 0) {
            const double z1 = bp.x1, z2 = bp.x2, w1 = bp.y1, w2 = bp.y2;
            bp.set(BP, 250.0 * std::pow(36.0, u), 1.6, rate);
            bp.x1 = z1, bp.x2 = z2, bp.y1 = w1, bp.y2 = w2;
        }
        const double noise = bp.run(rng.bipolar()) * 2.2;
        const double f = 110.0 * std::pow(2.0, 3.0 * u);
        phase += kTwoPi * f / rate;
        const double tone = 0.25 * (std::sin(phase) + 0.5 * std::sin(2 * phase + 0.3));
        t.wave[i] = static_cast<float>((noise + tone * u) * std::pow(u, 1.6));
    }
    finish_one_shot(t, 0.01, 0.015);
    return t;
}

Tone synth_swell(double seconds) {
    Tone t;
    t.rate = 22050.0;
    const double rate = t.rate;
    t.wave = zeros(seconds, rate);
    Rng rng(0x5E11u);
    Biquad hp = filter(HP, 2200, 0.7, rate);
    const double fs[] = {523, 1187, 1873, 2711, 3541, 4327, 5209, 6917};
    const size_t n = t.wave.size();
    for (size_t i = 0; i < n; ++i) {
        const double s = i / rate;
        const double left = seconds - s;  // time until the end: a decay played backwards
        double metal = 0;
        for (int k = 0; k < 8; ++k) metal += std::sin(kTwoPi * fs[k] * s + k) * 0.12;
        const double env = std::exp(-left / 0.8);
        t.wave[i] = static_cast<float>(hp.run(0.8 * rng.bipolar() + metal) * env);
    }
    finish_one_shot(t, 0.01, 0.012);
    return t;
}

// ---------------------------------------------------------------------------------
// Pitched instruments
// ---------------------------------------------------------------------------------

Tone synth_saw_bass(double note_hz, double fc0, double fc1, double q) {
    const double rate = 44100.0;
    double f = 0;
    const size_t loop = loop_frames(note_hz, rate, static_cast<int>(std::lround(note_hz * 0.4)), f);
    const double attack = 0.28;  // filter sweep settles at fc1 here; the loop follows
    const size_t start = static_cast<size_t>(attack * rate);
    Wave w(start + loop, 0.0f);
    auto cutoff = [&](double t) {
        const double u = std::min(t / attack, 1.0);
        return fc1 + (fc0 - fc1) * (1 - u) * (1 - u) * (1 - u);
    };
    add_harmonics(
        w, 0, w.size(), f, rate, 12000,
        [&](int k, double t) {
            const double a = (k == 1 ? 1.6 : 1.0) / k;
            return a * std::min(lp_gain(k * f, cutoff(t), q), 4.0);
        },
        [](int) { return 0.0; });
    // A second saw one cycle per loop sharper thickens the sound; it loops as well.
    const double f2 = f * (1.0 + 1.0 / std::lround(note_hz * 0.4));
    add_harmonics(
        w, 0, w.size(), f2, rate, 12000,
        [&](int k, double t) { return 0.45 / k * std::min(lp_gain(k * f2, cutoff(t), q), 4.0); },
        [](int k) { return 0.7 * k; });
    for (size_t i = 0; i < std::min<size_t>(44, w.size()); ++i)
        w[i] *= static_cast<float>(i / 44.0);
    return looped_tone(std::move(w), rate, f, start, loop);
}

Tone synth_sub_bass(double note_hz) {
    const double rate = 44100.0;
    double f = 0;
    const size_t loop = loop_frames(note_hz, rate, static_cast<int>(std::lround(note_hz * 0.5)), f);
    Wave w(loop, 0.0f);
    add_harmonics(
        w, 0, loop, f, rate, 2000,
        [](int k, double) {
            return k == 1 ? 1.0 : k == 2 ? 0.18 : k == 3 ? 0.06 : 0.0;
        },
        [](int) { return 0.0; });
    return looped_tone(std::move(w), rate, f, 0, loop);
}

Tone synth_pad(double note_hz, double cutoff, int voices, double rate) {
    // Voices of 216 + d cycles per loop are d * 8 cents apart; every partial of every
    // voice completes whole cycles in the loop, so the sample loops from start to end.
    const int base = 216;
    double f = 0;
    const size_t loop = loop_frames(note_hz, rate, base, f);
    Wave w(loop, 0.0f);
    Rng rng(0x9AD5u + static_cast<uint32_t>(note_hz));
    const int offsets[] = {0, -1, 1, -2, 2, -3, 3};
    for (int v = 0; v < std::min(voices, 7); ++v) {
        const double fv = f * (base + offsets[v]) / base;
        const double weight = v == 0 ? 1.0 : v < 3 ? 0.85 : v < 5 ? 0.6 : 0.4;
        std::vector<double> ph(200);
        for (double& p : ph) p = kTwoPi * rng.unit();
        add_harmonics(
            w, 0, loop, fv, rate, 14000,
            [&](int k, double) { return weight / k * lp_gain(k * fv, cutoff, 0.75); },
            [&](int k) { return ph[static_cast<size_t>(k) % ph.size()]; });
    }
    return looped_tone(std::move(w), rate, f, 0, loop);
}

Tone synth_pulse_lead(double note_hz) {
    const double rate = 44100.0;
    const int cycles = static_cast<int>(std::lround(note_hz * 1.2));
    double f = 0;
    const size_t loop = loop_frames(note_hz, rate, cycles, f);
    const double period = static_cast<double>(loop) / rate;
    Wave w(loop, 0.0f);
    // Pulse width swings between 0.22 and 0.5 twice per loop (whole cycles: seamless).
    auto duty = [&](double t) { return 0.36 + 0.14 * std::sin(kTwoPi * 2.0 * t / period); };
    add_harmonics(
        w, 0, loop, f, rate, 9000,
        [&](int k, double t) {
            return 2.0 / (k * kPi) * std::sin(kPi * k * duty(t)) * lp_gain(k * f, 4200, 0.7);
        },
        [](int) { return 0.0; });
    const double f2 = f * (cycles + 1.0) / cycles;
    add_harmonics(
        w, 0, loop, f2, rate, 9000,
        [&](int k, double) {
            return 0.35 * 2.0 / (k * kPi) * std::sin(kPi * k * 0.5) * lp_gain(k * f2, 3000, 0.7);
        },
        [](int k) { return 1.3 * k; });
    return looped_tone(std::move(w), rate, f, 0, loop);
}

Tone synth_pluck(double note_hz, double brightness, double seconds) {
    Tone t;
    t.freq = note_hz;
    const double rate = t.rate;
    t.wave = zeros(seconds, rate);
    const double fc = 1500 + 7000 * brightness;
    add_harmonics(
        t.wave, 0, t.wave.size(), note_hz, rate, 14000,
        [&](int k, double s) {
            const double decay =
                2.2 + 0.55 * std::pow(static_cast<double>(k), 1.35) * (1.4 - brightness);
            return std::pow(static_cast<double>(k), -1.05) * lp_gain(k * note_hz, fc, 0.9) *
                   std::exp(-s * decay);
        },
        [](int k) { return 0.4 * k; });
    finish_one_shot(t, 0.0015, 0.05);
    return t;
}

Tone synth_bell(double note_hz, double seconds) {
    Tone t;
    t.freq = note_hz;
    const double rate = t.rate;
    t.wave = zeros(seconds, rate);
    const double ratio[] = {1.0, 2.0, 2.76, 4.07, 5.43, 6.8, 8.21};
    const double amp[] = {1.0, 0.45, 0.55, 0.25, 0.18, 0.1, 0.07};
    const double decay[] = {0.9, 1.4, 2.2, 3.2, 4.5, 6.0, 8.0};
    for (int k = 0; k < 7; ++k)
        add_decaying_partial(t.wave, rate, note_hz * ratio[k], amp[k], 1.0 / decay[k], k * 0.7);
    for (size_t i = 0; i < t.wave.size(); ++i)
        t.wave[i] *= static_cast<float>(1.0 - std::exp(-(i / rate) / 0.001));
    finish_one_shot(t, 0.001, 0.1);
    return t;
}

Tone synth_epiano(double note_hz) {
    Tone t;
    t.freq = note_hz;
    const double rate = t.rate;
    t.wave = zeros(2.6, rate);
    add_harmonics(
        t.wave, 0, t.wave.size(), note_hz, rate, 9000,
        [&](int k, double s) {
            const double a = k == 1 ? 1.0 : k == 2 ? 0.42 : k == 3 ? 0.16 : 0.25 / (k * k);
            return a * std::exp(-s * (0.9 + 0.9 * k));
        },
        [](int) { return 0.0; });
    // The tine: a short inharmonic ping near the seventh partial.
    for (size_t i = 0; i < t.wave.size(); ++i) {
        const double s = i / rate;
        t.wave[i] +=
            static_cast<float>(0.18 * std::sin(kTwoPi * note_hz * 7.1 * s) * std::exp(-s / 0.03));
    }
    finish_one_shot(t, 0.001, 0.08);
    return t;
}

Tone synth_flute(double note_hz) {
    const double rate = 44100.0;
    const int cycles = static_cast<int>(std::lround(note_hz * 0.8));
    double f = 0;
    const size_t loop = loop_frames(note_hz, rate, cycles, f);
    Wave w(loop, 0.0f);
    add_harmonics(
        w, 0, loop, f, rate, 8000,
        [](int k, double) {
            return k == 1 ? 1.0 : k == 2 ? 0.22 : k == 3 ? 0.1 : k == 4 ? 0.03 : 0.0;
        },
        [](int k) { return 0.5 * k; });
    // A faint chorus voice one cycle per loop away.
    const double f2 = f * (cycles + 1.0) / cycles;
    add_harmonics(
        w, 0, loop, f2, rate, 8000,
        [](int k, double) { return k == 1   ? 0.3
                                   : k == 2 ? 0.05
                                            : 0.0; }, [](int) { return 1.0; });
    return looped_tone(std::move(w), rate, f, 0, loop);
}

Tone synth_chip_square(double note_hz, double duty) {
    // A plain square of 64 frames per cycle: the rate follows from the pitch, and the
    // transpose from the rate. 16 cycles are stored and looped.
    const int per = 64;
    const double rate = note_hz * per;
    Wave w(static_cast<size_t>(per) * 16);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = (static_cast<double>(i % per) < duty * per) ? 0.8f : -0.8f;
    // Zero mean for any duty: shift so that the cycle sums to zero.
    double mean = 0;
    for (float v : w) mean += v;
    mean /= static_cast<double>(w.size());
    for (float& v : w) v = static_cast<float>(v - mean);
    // The length is taken before the wave is moved: argument evaluation order is unspecified.
    const size_t length = w.size();
    return looped_tone(std::move(w), rate, note_hz, 0, length);
}

// ---------------------------------------------------------------------------------
// Conversion to module samples
// ---------------------------------------------------------------------------------

void xm_transpose_for(double rate, double freq, int8_t& relative_note, int8_t& finetune) {
    // Note C-4 with no transpose plays at 8363 frames/s; we want it to sound kMiddleC.
    const double semis = 12.0 * std::log2(kMiddleC * rate / (freq * 8363.0));
    const long units = std::lround(semis * 128.0);
    const long rel = std::lround(semis);
    relative_note = static_cast<int8_t>(std::clamp(rel, -96L, 95L));
    finetune = static_cast<int8_t>(std::clamp(units - rel * 128, -128L, 127L));
}

XmSample to_xm_sample(const Tone& t, const std::string& name, uint8_t level, uint8_t panning,
                      bool eight_bit) {
    XmSample s;
    s.name = name;
    s.volume = 64;
    s.panning = panning;
    s.eight_bit = eight_bit;
    xm_transpose_for(t.rate, t.freq, s.relative_note, s.finetune);
    const double p = peak(t.wave);
    const double g = p > 0 ? 0.9 * std::min<int>(level, 64) / 64.0 * 32767.0 / p : 0.0;
    s.pcm.resize(t.wave.size());
    for (size_t i = 0; i < t.wave.size(); ++i)
        s.pcm[i] = static_cast<int16_t>(std::clamp(std::lround(t.wave[i] * g), -32767L, 32767L));
    if (t.looped) {
        s.loop_type = XM_LOOP_FORWARD;
        s.loop_start = static_cast<uint32_t>(t.loop_start);
        s.loop_length = static_cast<uint32_t>(t.loop_length);
    }
    return s;
}

ModSample to_mod_sample(const Tone& t, const std::string& name, uint8_t volume, int target_note,
                        double gain, size_t max_bytes) {
    // Playback rate of a PAL Amiga at the target period; the tone is resampled so that it
    // sounds at its own pitch there (windowed sinc, low-passed when shrinking).
    const double play_rate = 3546894.6 / mod_period(target_note);
    const double note_hz = kMiddleC / 2.0 * std::pow(2.0, target_note / 12.0);  // C-1 sounds C3
    const double new_rate = play_rate * t.freq / note_hz;
    const double ratio = t.rate / new_rate;  // source frames per output frame
    const double cut = std::min(1.0, 1.0 / ratio);
    const int taps = 12;
    size_t n = static_cast<size_t>(t.wave.size() / ratio);
    n = std::min(n, max_bytes) & ~static_cast<size_t>(1);
    Wave out(n, 0.0f);
    const long reach = taps * static_cast<long>(std::ceil(ratio));
    // Along one output frame the kernel's arguments step by a constant, so the sines
    // and cosines of the sinc and of the Hann window run by rotation, without a call
    // per tap.
    const double step_s = kPi * cut, step_w = kPi * cut / taps;
    const double cs = std::cos(step_s), ss = std::sin(step_s), cw = std::cos(step_w),
                 sw = std::sin(step_w);
    for (size_t i = 0; i < n; ++i) {
        const double x = i * ratio;
        const long c = static_cast<long>(std::floor(x));
        const long j0 = c - reach;
        double d = (x - static_cast<double>(j0)) * cut;  // decreases by cut per tap
        double sin_s = std::sin(kPi * d), cos_s = std::cos(kPi * d);
        double sin_w = std::sin(kPi * d / taps), cos_w = std::cos(kPi * d / taps);
        double acc = 0, norm = 0;
        for (long j = j0; j <= c + reach; ++j) {
            if (j >= 0 && j < static_cast<long>(t.wave.size()) && std::fabs(d) < taps) {
                const double sinc = std::fabs(d) < 1e-9 ? 1.0 : sin_s / (kPi * d);
                const double win = 0.5 + 0.5 * cos_w;
                acc += t.wave[static_cast<size_t>(j)] * sinc * win;
                norm += sinc * win;
            }
            // Advance to d - cut: sin(a - b) = sin a cos b - cos a sin b, and likewise.
            const double ns = sin_s * cs - cos_s * ss, nc = cos_s * cs + sin_s * ss;
            const double nws = sin_w * cw - cos_w * sw, nwc = cos_w * cw + sin_w * sw;
            sin_s = ns, cos_s = nc, sin_w = nws, cos_w = nwc;
            d -= cut;
        }
        out[i] = static_cast<float>(norm != 0 ? acc / norm : 0);
    }
    // A sample cut short by max_bytes is faded out so that it ends at zero; the first
    // frames fade in so that the kernel's edge cannot start it with a step.
    const size_t fo = std::min<size_t>(n / 4, 200), fi = std::min<size_t>(n / 4, 8);
    for (size_t i = 0; i < fo; ++i)
        out[n - 1 - i] = static_cast<float>(out[n - 1 - i] * (i / static_cast<double>(fo)));
    for (size_t i = 0; i < fi; ++i)
        out[i] = static_cast<float>(out[i] * (i / static_cast<double>(fi)));
    ModSample s;
    s.name = name;
    s.volume = volume;
    const double p = peak(out);
    const double g = p > 0 ? gain * 127.0 / p : 0.0;
    s.data.resize(n);
    for (size_t i = 0; i < n; ++i)
        s.data[i] = static_cast<int8_t>(std::clamp(std::lround(out[i] * g), -127L, 127L));
    return s;
}

}  // namespace twkmusic
