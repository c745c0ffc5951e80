// The XM and MOD writers, checked by loading their output with libopenmpt (the show's
// player): orders, pattern lengths, cells, instruments, samples, envelopes' effect on the
// sound, delta-encoded 8- and 16-bit data, loops, durations, and the range checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <libopenmpt/libopenmpt.hpp>
#include <string>
#include <vector>

#include "formats/mod.h"
#include "formats/xm.h"

namespace {

// Builds small XM and MOD modules in memory, writes them to bytes and lets libopenmpt load and
// play them, so the writers are judged by an independent reader. small_xm and small_mod are the
// valid bases: the loading tests read back the values set there, and the rejection tests break one
// thing in a fresh copy per case. Waveform, pitch and envelope are judged on rendered audio
// through energy_share_at and RMS or peak levels. A change to a base module therefore shifts
// expected numbers in several tests.
constexpr double kPi = 3.14159265358979323846;

// A sine of `cycles` whole cycles over `frames` frames at amplitude amp (of full scale).
std::vector<int16_t> sine(size_t frames, int cycles, double amp) {
    std::vector<int16_t> v(frames);
    // The product starts with 2 * kPi, so the division by frames is done in double, not in
    // integers. For 1000 frames and 10 cycles, i = 25 gives a quarter turn and the first peak,
    // 29490 at amplitude 0.9. Whole cycles let the end run into the start without a jump when
    // looped.
    for (size_t i = 0; i < frames; ++i)
        v[i] = static_cast<int16_t>(
            std::lround(amp * 32767.0 * std::sin(2 * kPi * cycles * i / frames)));
    return v;
}

// The pcm is the same 16-bit sine in both cases; eight_bit only tells the writer how to store it,
// so both forms can be held to the same expected sound.
XmSample xm_sine_sample(bool eight_bit) {
    XmSample s;
    s.name = eight_bit ? "sine8" : "sine16";
    s.pcm = sine(1000, 10, 0.9);  // 10 cycles per loop
    s.eight_bit = eight_bit;
    s.loop_type = XM_LOOP_FORWARD;
    s.loop_start = 0;
    s.loop_length = 1000;
    return s;
}

// A small module: 4 channels, three patterns of 64, 16 and 128 rows played 0 2 1 2, one
// instrument of two samples (16-bit below C-5, 8-bit from C-5) with envelopes, one empty.
XmModule small_xm() {
    XmModule m;
    m.name = "writer test";
    m.channels = 4;
    m.speed = 6;
    m.bpm = 125;
    for (int rows : {64, 16, 128}) {
        XmPattern p;
        p.rows = rows;
        // Cells are one flat array of rows * channels, here 16 * 4 = 64 for the second pattern;
        // xm_write refuses any other size.
        p.cells.resize(static_cast<size_t>(rows) * 4);
        m.patterns.push_back(p);
    }
    m.orders = {0, 2, 1, 2};
    XmCell& full = xm_cell(m.patterns[0], 4, 0, 1);  // all five fields: stored unpacked
    // The volume byte is 0x10 plus the volume, so 0x38 means 40, which is what the loading test
    // reads back.
    full = {49, 1, 0x10 + 40, 0x8, 0x60};
    XmCell& part = xm_cell(m.patterns[2], 4, 127, 3);  // note and instrument only
    part.note = 61;
    part.instrument = 1;
    xm_cell(m.patterns[1], 4, 5, 0).note = XM_KEY_OFF;
    XmInstrument ins;
    ins.name = "two sines";
    ins.samples = {xm_sine_sample(false), xm_sine_sample(true)};
    // Notes count from 1 and the map from 0, so notes 61 to 96 fill entries 60 to 95 with the
    // second sample.
    for (int n = 61; n <= 96; ++n) ins.note_map[static_cast<size_t>(n - 1)] = 1;
    ins.volume_envelope.enabled = true;
    ins.volume_envelope.points = {{0, 64}, {10, 32}, {40, 0}};
    // An index into the points, not a tick: point 1 holds the value 32 at tick 10.
    ins.volume_envelope.sustain = 1;
    ins.panning_envelope.enabled = true;
    ins.panning_envelope.points = {{0, 32}, {20, 0}, {40, 64}};
    ins.panning_envelope.loop_start = 0;
    ins.panning_envelope.loop_end = 2;
    ins.vibrato_depth = 2;
    ins.vibrato_rate = 8;
    ins.fadeout = 256;
    XmInstrument empty;
    empty.name = "empty";
    m.instruments = {ins, empty};
    return m;
}

// EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value. After a
// failure the test carries on with whatever is in the buffer.
std::vector<uint8_t> write_xm(const XmModule& m) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(xm_write(m, out, &error)) << error;
    return out;
}

// Renders up to `seconds` of a module at 44100 Hz and keeps the left channel.
std::vector<float> render_left(openmpt::module& mod, double seconds) {
    std::vector<float> l(static_cast<size_t>(seconds * 44100)), r(l.size());
    const size_t n = mod.read(44100, l.size(), l.data(), r.data());
    // read returns fewer frames than asked once the song ends; cutting the buffer lets callers see
    // that in its size rather than measure trailing zeros.
    l.resize(n);
    return l;
}

// Fraction of a signal's energy at frequency f (Goertzel over the span).
double energy_share_at(const std::vector<float>& x, size_t from, size_t to, double f) {
    const double w = 2 * kPi * f / 44100.0;
    double s1 = 0, s2 = 0, total = 0;
    for (size_t i = from; i < to; ++i) {
        // One step of the Goertzel recurrence: s1 and s2 hold the previous two outputs, so a
        // component at f builds up while others stay small.
        const double s = x[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
        total += static_cast<double>(x[i]) * x[i];
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // Scaled so that a pure sine at f gives about 1: with amplitude A over N frames, power is
    // (A*N/2)^2 and total is A^2*N/2, so 2 * power / N / total = 1. Silence, or an empty span,
    // gives 0 instead of a division by zero.
    return total > 0 ? 2.0 * power / static_cast<double>(to - from) / total : 0.0;
}

TEST(XmWriter, LoadsWithOrdersPatternsCellsAndInstruments) {
    const std::vector<uint8_t> bytes = write_xm(small_xm());
    // Has to be an ASSERT, as the checks below index straight into the bytes.
    ASSERT_GT(bytes.size(), 336u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "Extended Module: ", 17));
    EXPECT_EQ(0x04, bytes[58]);  // version 0x0104, little-endian
    EXPECT_EQ(0x01, bytes[59]);

    openmpt::module mod(bytes);
    EXPECT_EQ("", mod.get_metadata("warnings"));
    EXPECT_EQ("xm", mod.get_metadata("type"));
    EXPECT_EQ("writer test", mod.get_metadata("title"));
    ASSERT_EQ(4, mod.get_num_orders());
    const int expect_order[] = {0, 2, 1, 2};
    for (int o = 0; o < 4; ++o) EXPECT_EQ(expect_order[o], mod.get_order_pattern(o));
    ASSERT_EQ(3, mod.get_num_patterns());
    EXPECT_EQ(64, mod.get_pattern_num_rows(0));
    EXPECT_EQ(16, mod.get_pattern_num_rows(1));
    EXPECT_EQ(128, mod.get_pattern_num_rows(2));
    EXPECT_EQ(4, mod.get_num_channels());
    // 336 rows of 0.12 s.
    EXPECT_NEAR(40.32, mod.get_duration_seconds(), 0.001);
    // The call returns the time it moved to. Order 2 starts after pattern 0 (64 rows, 7.68 s) and
    // pattern 2 (128 rows, 15.36 s).
    EXPECT_NEAR(7.68 + 15.36, mod.set_position_order_row(2, 0), 0.001);

    using C = openmpt::module;
    // The unpacked cell: libopenmpt numbers notes one octave higher (XM 49 = its 61).
    EXPECT_EQ(61, mod.get_pattern_row_channel_command(0, 0, 1, C::command_note));
    EXPECT_EQ(1, mod.get_pattern_row_channel_command(0, 0, 1, C::command_instrument));
    EXPECT_EQ(40, mod.get_pattern_row_channel_command(0, 0, 1, C::command_volume));
    EXPECT_EQ("8", mod.format_pattern_row_channel_command(0, 0, 1, C::command_effect));
    EXPECT_EQ(0x60, mod.get_pattern_row_channel_command(0, 0, 1, C::command_parameter));
    // The packed cell and a key-off.
    EXPECT_EQ(73, mod.get_pattern_row_channel_command(2, 127, 3, C::command_note));
    EXPECT_EQ(1, mod.get_pattern_row_channel_command(2, 127, 3, C::command_instrument));
    EXPECT_EQ(255, mod.get_pattern_row_channel_command(1, 5, 0, C::command_note));  // its key-off
    // Empty cells stay empty.
    EXPECT_EQ(0, mod.get_pattern_row_channel_command(0, 1, 1, C::command_note));
    // Row 126 lies just before the filled cell in row 127, so a cell unpacked one row early would
    // show up here.
    EXPECT_EQ(0, mod.get_pattern_row_channel_command(2, 126, 3, C::command_instrument));

    ASSERT_EQ(2, mod.get_num_instruments());
    EXPECT_EQ("two sines", mod.get_instrument_names()[0]);
    EXPECT_EQ("empty", mod.get_instrument_names()[1]);
    // The empty instrument counts as an instrument but adds no sample.
    ASSERT_EQ(2, mod.get_num_samples());
    EXPECT_EQ("sine16", mod.get_sample_names()[0]);
    EXPECT_EQ("sine8", mod.get_sample_names()[1]);
}

// One note of the instrument on one channel, rendered; checks that the delta-encoded data
// decodes to the sine it was made of, at the pitch its transpose names, for as long as
// the loop runs (far longer than the 1000 stored frames).
TEST(XmWriter, SampleDataDecodesToTheSameWaveAndLoops) {
    for (bool eight_bit : {false, true}) {
        SCOPED_TRACE(eight_bit ? "8-bit" : "16-bit");
        XmModule m;
        m.channels = 2;
        XmPattern p;
        p.rows = 32;
        p.cells.resize(64);
        xm_cell(p, 2, 0, 0) = {49, 1, 0, 0, 0};  // C-4: 8363 frames/s, 10 cycles per 1000
        m.patterns = {p};
        m.orders = {0};
        XmInstrument ins;
        ins.samples = {xm_sine_sample(eight_bit)};
        m.instruments = {ins};
        openmpt::module mod(write_xm(m));
        // The 8-tap filter limits the stray frequencies that resampling from 8363 to 44100 Hz
        // adds, which would lower the energy share measured below.
        mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 8);
        const std::vector<float> x = render_left(mod, 3.0);
        // Guards the loops below, which start at frames 22050 and 100000; 3 s is 132300 frames.
        ASSERT_GT(x.size(), 44100u * 3 - 10);
        const double f = 8363.0 * 10 / 1000;  // 83.63 Hz
        // 0.5 s to 3 s: the 1000-frame sample has looped about 20 times by then.
        EXPECT_GT(energy_share_at(x, 22050, x.size(), f), 0.98);
        double peak = 0;
        // The energy share is only a ratio and would pass for a nearly silent note, so the level
        // is checked too, from about 2.27 s on.
        for (size_t i = 100000; i < x.size(); ++i)
            peak = std::max(peak, static_cast<double>(std::fabs(x[i])));
        EXPECT_GT(peak, 0.05);
    }
}

// The volume envelope shapes the note: sustained at its sustain point until the key-off,
// then falling to zero.
TEST(XmWriter, VolumeEnvelopeSustainsAndReleases) {
    XmModule m = small_xm();
    // Blanks the cells but keeps their number, which must still equal rows * channels.
    for (XmPattern& p : m.patterns) std::fill(p.cells.begin(), p.cells.end(), XmCell{});
    // At 128 rows this pattern lasts 15.36 s, so the 6 s render stays inside one pass.
    m.orders = {2};
    xm_cell(m.patterns[2], 4, 0, 0) = {49, 1, 0, 0, 0};
    xm_cell(m.patterns[2], 4, 32, 0).note = XM_KEY_OFF;  // 3.84 s
    // Only the left channel is measured, and a moving pan would change its level just as the
    // volume envelope does.
    m.instruments[0].panning_envelope = XmEnvelope{};
    m.instruments[0].vibrato_depth = 0;
    openmpt::module mod(write_xm(m));
    const std::vector<float> x = render_left(mod, 6.0);
    // Takes seconds and does no bounds check; the latest time used, 5.5 s, lies within the 6 s
    // rendered.
    auto rms = [&](double t0, double t1) {
        double s = 0;
        const size_t a = static_cast<size_t>(t0 * 44100), b = static_cast<size_t>(t1 * 44100);
        for (size_t i = a; i < b; ++i) s += static_cast<double>(x[i]) * x[i];
        return std::sqrt(s / static_cast<double>(b - a));
    };
    // At 125 BPM a tick is 20 ms. The first window covers ticks 0 to 5, where the envelope falls
    // from 64 to 48; the sustain point is reached at 0.2 s. The second ends before the key-off at
    // 3.84 s. The release then needs 30 ticks, or 0.6 s, so the sound is gone by 4.44 s, ahead of
    // the third.
    const double attack = rms(0.0, 0.1), sustain = rms(2.0, 3.5), released = rms(4.8, 5.5);
    EXPECT_GT(attack, sustain * 1.3);     // 64 falling to the sustain value 32
    EXPECT_GT(sustain, 0.02);             // held while the key is down
    EXPECT_LT(released, sustain * 0.01);  // gone after the release
}

TEST(XmWriter, RejectsModulesOutsideTheFormat) {
    struct Case {
        const char* what;
        std::function<void(XmModule&)> spoil;
    };
    // Several cases use the first value past what small_xm holds: order 3 with three patterns,
    // sustain 3 with three points, restart 4 with four orders, loop length 1001 with 1000 frames.
    // Enlarging small_xm could make such a case valid.
    const Case cases[] = {
        {"no channels", [](XmModule& m) { m.channels = 0; }},
        {"33 channels", [](XmModule& m) { m.channels = 33; }},
        {"no orders", [](XmModule& m) { m.orders.clear(); }},
        {"257 orders", [](XmModule& m) { m.orders.assign(257, 0); }},
        {"order past the patterns", [](XmModule& m) { m.orders[1] = 3; }},
        {"zero rows",
         [](XmModule& m) {
             m.patterns[1].rows = 0;
             // Emptied along with rows so that the cell count still matches and the row count is
             // the only fault; the 257-row case resizes for the same reason.
             m.patterns[1].cells.clear();
         }},
        {"257 rows",
         [](XmModule& m) {
             m.patterns[1].rows = 257;
             m.patterns[1].cells.resize(257 * 4);
         }},
        {"cells not rows * channels", [](XmModule& m) { m.patterns[0].cells.pop_back(); }},
        {"missing instrument", [](XmModule& m) { m.patterns[0].cells[3].instrument = 3; }},
        {"note above key-off", [](XmModule& m) { m.patterns[0].cells[3].note = 98; }},
        {"17 samples", [](XmModule& m) { m.instruments[0].samples.resize(17); }},
        {"note map past the samples", [](XmModule& m) { m.instruments[0].note_map[5] = 2; }},
        {"13 envelope points",
         [](XmModule& m) { m.instruments[0].volume_envelope.points.resize(13); }},
        {"envelope ticks not rising",
         [](XmModule& m) {
             // Still three points, so the sustain index stays valid and only the repeated tick 10
             // is wrong.
             m.instruments[0].volume_envelope.points = {{0, 64}, {10, 32}, {10, 0}};
         }},
        {"sustain past the points",
         [](XmModule& m) { m.instruments[0].volume_envelope.sustain = 3; }},
        {"loop past the sample",
         [](XmModule& m) { m.instruments[0].samples[0].loop_length = 1001; }},
        {"sample volume 65", [](XmModule& m) { m.instruments[0].samples[0].volume = 65; }},
        {"speed 0", [](XmModule& m) { m.speed = 0; }},
        {"BPM 31", [](XmModule& m) { m.bpm = 31; }},
        {"restart past the end", [](XmModule& m) { m.restart = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmModule m = small_xm();
        c.spoil(m);
        // Sentinel bytes, to show that a refused write neither clears nor extends the caller's
        // buffer.
        std::vector<uint8_t> out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(xm_write(m, out, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), out);  // untouched on failure
    }
}

ModModule small_mod() {
    ModModule m;
    m.title = "mod writer";
    ModSample loop;
    loop.name = "square";
    for (int i = 0; i < 32; ++i) loop.data.push_back(i < 16 ? 100 : -100);
    loop.loop_start = 0;
    loop.loop_length = 32;
    ModSample shot;
    shot.name = "shot";
    shot.volume = 40;
    // All zeros, so any sound in the playback check must come from the looped square.
    shot.data.assign(301, 0);  // odd: padded by the writer
    m.samples = {loop, shot};
    m.patterns.resize(2);
    m.patterns[0].at(0, 0) = {1, mod_period(12), 0, 0};        // C-2 = period 428
    m.patterns[0].at(4, 3) = {2, mod_period(24), 0xC, 0x20};   // C-3, set volume
    m.patterns[1].at(63, 2) = {1, mod_period(35), 0x0, 0x47};  // B-3 with an arpeggio
    // Has to name the last pattern, 1, somewhere, or mod_write refuses the module.
    m.orders = {0, 1, 0};
    return m;
}

TEST(ModWriter, LoadsAsFourChannelModuleWith31Samples) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(mod_write(small_mod(), bytes, &error)) << error;
    // Header, two patterns of 64 rows * 4 channels * 4 bytes, the 32-byte square, and the 301-byte
    // shot padded to 302: 3466 in all.
    ASSERT_EQ(1084u + 2 * 1024 + 32 + 302, bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data() + 1080, "M.K.", 4));
    EXPECT_EQ(3, bytes[950]);  // song length

    openmpt::module mod(bytes);
    EXPECT_EQ("", mod.get_metadata("warnings"));
    EXPECT_EQ("mod", mod.get_metadata("type"));
    EXPECT_EQ(4, mod.get_num_channels());
    // A MOD of this kind has 31 sample slots in its header whether used or not; small_mod fills
    // two.
    EXPECT_EQ(31, mod.get_num_samples());
    EXPECT_EQ("square", mod.get_sample_names()[0]);
    EXPECT_EQ("shot", mod.get_sample_names()[1]);
    ASSERT_EQ(3, mod.get_num_orders());
    EXPECT_EQ(1, mod.get_order_pattern(1));
    ASSERT_EQ(2, mod.get_num_patterns());
    EXPECT_EQ(64, mod.get_pattern_num_rows(0));
    EXPECT_NEAR(3 * 7.68, mod.get_duration_seconds(), 0.001);  // default speed 6, 125 BPM

    using C = openmpt::module;
    // libopenmpt names these notes three octaves higher than small_mod's comments do: C-2 reads as
    // C-5, B-3 as B-6.
    EXPECT_EQ("C-5", mod.format_pattern_row_channel_command(0, 0, 0, C::command_note));
    EXPECT_EQ(1, mod.get_pattern_row_channel_command(0, 0, 0, C::command_instrument));
    EXPECT_EQ("C-6", mod.format_pattern_row_channel_command(0, 4, 3, C::command_note));
    EXPECT_EQ(2, mod.get_pattern_row_channel_command(0, 4, 3, C::command_instrument));
    EXPECT_EQ("B-6", mod.format_pattern_row_channel_command(1, 63, 2, C::command_note));
    // Effect 0 is an arpeggio only through its nonzero parameter, so the two must survive
    // together.
    EXPECT_EQ("0", mod.format_pattern_row_channel_command(1, 63, 2, C::command_effect));
    EXPECT_EQ(0x47, mod.get_pattern_row_channel_command(1, 63, 2, C::command_parameter));

    // The looped 32-frame square keeps sounding for the whole first pattern.
    std::vector<float> l(44100 * 6), r(l.size());
    // Six seconds stay within the first pattern's 7.68 s, so no later note can restart the square.
    ASSERT_EQ(l.size(), mod.read(44100, l.size(), l.data(), r.data()));
    double late = 0;
    // Only the last second counts; unlooped, 32 frames would be over within milliseconds. Both
    // sides are summed so the result doesn't depend on where the channel is panned.
    for (size_t i = 44100 * 5; i < l.size(); ++i)
        late = std::max(late, static_cast<double>(std::fabs(l[i]) + std::fabs(r[i])));
    EXPECT_GT(late, 0.05);
}

TEST(ModWriter, RejectsModulesOutsideTheFormat) {
    struct Case {
        const char* what;
        std::function<void(ModModule&)> spoil;
    };
    // Most limits follow from the field widths: a sample length is a 16-bit count of two-byte
    // words, so 131072 bytes is one word too many, and period 0x1000 needs a 13th bit. Loop length
    // 34 is even on purpose, so it breaks only the 32-byte end and not the even-length rule.
    const Case cases[] = {
        {"32 samples", [](ModModule& m) { m.samples.resize(32); }},
        {"no orders", [](ModModule& m) { m.orders.clear(); }},
        {"129 orders", [](ModModule& m) { m.orders.assign(129, 0); }},
        {"stored pattern not reachable",
         [](ModModule& m) {
             // A MOD stores no pattern count; readers derive it from the highest order entry. With
             // only 0 listed, pattern 1 would be taken for sample data.
             m.orders = {0, 0};
         }},
        {"order past the patterns",
         [](ModModule& m) {
             m.orders = {0, 2};
         }},
        {"sample too long", [](ModModule& m) { m.samples[1].data.assign(131072, 0); }},
        {"odd loop", [](ModModule& m) { m.samples[0].loop_length = 31; }},
        {"loop past the end", [](ModModule& m) { m.samples[0].loop_length = 34; }},
        {"finetune 8", [](ModModule& m) { m.samples[0].finetune = 8; }},
        {"volume 65", [](ModModule& m) { m.samples[0].volume = 65; }},
        {"empty slot used", [](ModModule& m) { m.patterns[0].at(1, 1).sample = 3; }},
        {"period above 12 bits", [](ModModule& m) { m.patterns[0].at(1, 1).period = 0x1000; }},
        {"effect 16", [](ModModule& m) { m.patterns[0].at(1, 1).effect = 16; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModModule m = small_mod();
        c.spoil(m);
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(mod_write(m, out, &error));
        EXPECT_FALSE(error.empty());
        // The buffer starts empty here, so this shows that no partial file is left behind after a
        // refusal.
        EXPECT_TRUE(out.empty());
    }
}

// Valid indexes are 0 to 35, and twelve steps up halve the period: 856, 428, 214. Anything outside
// gives 0 rather than a read past the table.
TEST(ModWriter, PeriodTableCoversThreeOctaves) {
    EXPECT_EQ(856, mod_period(0));
    EXPECT_EQ(428, mod_period(12));
    EXPECT_EQ(214, mod_period(24));
    EXPECT_EQ(113, mod_period(35));
    EXPECT_EQ(0, mod_period(-1));
    EXPECT_EQ(0, mod_period(36));
}

}  // namespace
