// The show's music on the generator side: the modules follow the timing plan and the
// module rules, every order and row the show waits for can be reached in time, and the
// scores are music (instruments, distinct sections, melody, accents on the cue rows,
// eight different hidden tunes). Also the instruments' samples: no DC, no clicks, clean
// loops; and the content source: ten files, byte-identical on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <string>
#include <vector>

#include "content/music/music_content.h"
#include "content/registry.h"

namespace {

struct Built {
    XmModule main, end;
    std::vector<ModModule> mods;
    std::vector<uint8_t> main_bytes, end_bytes;
    std::vector<std::vector<uint8_t>> mod_bytes;
};

const Built& built() {
    static const Built b = [] {
        Built x;
        x.main = music_tarnwick_module();
        x.end = music_endpart_module();
        EXPECT_TRUE(xm_write(x.main, x.main_bytes, nullptr));
        EXPECT_TRUE(xm_write(x.end, x.end_bytes, nullptr));
        for (int i = 0; i < 8; ++i) {
            x.mods.push_back(music_hidden_module(i));
            x.mod_bytes.emplace_back();
            EXPECT_TRUE(mod_write(x.mods.back(), x.mod_bytes.back(), nullptr));
        }
        return x;
    }();
    return b;
}

int instrument_index(const XmModule& m, const std::string& name) {
    for (size_t i = 0; i < m.instruments.size(); ++i)
        if (m.instruments[i].name == name) return static_cast<int>(i) + 1;
    return 0;
}

const XmCell& cell(const XmModule& m, int order, int row, int ch) {
    const XmPattern& p = m.patterns[m.orders[static_cast<size_t>(order)]];
    return p.cells[static_cast<size_t>(row) * m.channels + ch];
}

TEST(MusicPlan, ModulesFollowThePlanAndTheModuleRules) {
    const Built& b = built();
    const std::vector<int> main_rows = music_tarnwick_rows(), end_rows = music_endpart_rows();
    ASSERT_EQ(41u, main_rows.size());
    for (int o = 0; o < 41; ++o)
        EXPECT_EQ((o == 11 || o == 12 || o == 21 || o == 27 || o == 28) ? 128 : 64,
                  main_rows[static_cast<size_t>(o)])
            << o;
    EXPECT_EQ(
        (std::vector<int>{16, 16, 64, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 64}),
        end_rows);

    EXPECT_EQ(std::vector<std::string>{}, music_xm_rule_failures(b.main, main_rows));
    EXPECT_EQ(std::vector<std::string>{}, music_xm_rule_failures(b.end, end_rows));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::vector<std::string>{},
                  music_mod_rule_failures(b.mods[static_cast<size_t>(i)]))
            << i;

    // The rule check itself catches each forbidden effect and a wrong length.
    for (uint8_t fx : {uint8_t(0xB), uint8_t(0xD), uint8_t(0xF)}) {
        XmModule m = b.end;
        m.patterns[5].cells[40].effect = fx;
        EXPECT_EQ(1u, music_xm_rule_failures(m, end_rows).size()) << int(fx);
    }
    for (uint8_t param : {uint8_t(0x62), uint8_t(0xE3)}) {
        XmModule m = b.end;
        m.patterns[5].cells[40] = {0, 0, 0, XM_FX_EXTENDED, param};
        EXPECT_EQ(1u, music_xm_rule_failures(m, end_rows).size()) << int(param);
    }
    XmModule short_end = b.end;
    short_end.patterns[17].rows = 60;
    EXPECT_FALSE(music_xm_rule_failures(short_end, end_rows).empty());
    ModModule m = b.mods[0];
    m.patterns[3].at(10, 1).effect = 0xF;  // a tempo change in the middle of the tune
    EXPECT_EQ(1u, music_mod_rule_failures(m).size());
}

// Seconds from the start of the song to (order, row) as the player computes them.
double at(openmpt::module& mod, int order, int row) {
    return mod.set_position_order_row(order, row);
}

TEST(MusicPlan, ThePlayerReachesEveryConditionOfTheShowInTime) {
    const Built& b = built();
    openmpt::module mod(b.main_bytes);
    EXPECT_EQ("", mod.get_metadata("warnings"));
    ASSERT_EQ(41, mod.get_num_orders());
    const std::vector<int> rows = music_tarnwick_rows();
    double start = 0;
    for (int o = 0; o < 41; ++o) {
        ASSERT_EQ(rows[static_cast<size_t>(o)], mod.get_pattern_num_rows(mod.get_order_pattern(o)))
            << o;
        EXPECT_NEAR(start, at(mod, o, 0), 0.001) << o;
        start += rows[static_cast<size_t>(o)] * 0.12;
    }
    EXPECT_NEAR(353.28, mod.get_duration_seconds(), 0.001);
    const double tick = 0.014;
    auto len = [&](int o) { return at(mod, o + 1, 0) - at(mod, o, 0); };
    // Rows the parts test for.
    EXPECT_GE(mod.get_pattern_num_rows(mod.get_order_pattern(3)), 61);  // galaxy fade reaches black
    EXPECT_GE(mod.get_pattern_num_rows(mod.get_order_pattern(11)) +
                  mod.get_pattern_num_rows(mod.get_order_pattern(12)),
              16 * 14 + 16);
    EXPECT_GE(mod.get_pattern_num_rows(mod.get_order_pattern(12)),
              116);  // cross-fade and blur decay finish
    for (int o = 13; o <= 16; ++o)
        EXPECT_GE(mod.get_pattern_num_rows(mod.get_order_pattern(o)), 17);
    EXPECT_GE(mod.get_pattern_num_rows(mod.get_order_pattern(21)), 113);  // white fade completes
    EXPECT_GE(mod.get_pattern_num_rows(mod.get_order_pattern(27)),
              108);  // the cube is seen to leave
    EXPECT_GE(mod.get_pattern_num_rows(mod.get_order_pattern(28)), 87);  // the light zooms off
    // Clocks of their own that must fit.
    EXPECT_GE(len(2), 548 * tick);           // logo wipe
    EXPECT_GE(len(4) + len(5), 320 / 20.9);  // light-map reveal at 20.9 frames/s
    EXPECT_GE(len(6), 512 * tick);           // flying tiles
    EXPECT_GE(len(29), 513 * tick);          // lattice closes before the hypervoxel
    EXPECT_GE(len(39), 100 * tick);          // lobj fade to black
    EXPECT_LE(at(mod, 24, 0) + (400 + 245) * tick - at(mod, 22, 0), 2048 * tick);  // magnet's limit
    EXPECT_GE(at(mod, 40, 0), at(mod, 39, 0) + 1.0);  // order 40 exists and is reached last

    openmpt::module end(b.end_bytes);
    EXPECT_EQ("", end.get_metadata("warnings"));
    ASSERT_EQ(18, end.get_num_orders());
    const std::vector<int> end_rows = music_endpart_rows();
    for (int o = 0; o < 18; ++o)
        EXPECT_EQ(end_rows[static_cast<size_t>(o)],
                  end.get_pattern_num_rows(end.get_order_pattern(o)))
            << o;
    EXPECT_NEAR(180.48, end.get_duration_seconds(), 0.001);
    // The scroller runs 11070 ticks from order 3 and must arrive before the fade-out.
    EXPECT_GE(at(end, 17, 33) - at(end, 3, 0), 11070 * tick);
    EXPECT_GE(end.get_pattern_num_rows(end.get_order_pattern(17)), 62);
}

// Every effect letter in every cell, as the player reads the file: none may move the song
// position or change its timing (a MOD may set its tempo on its very first row).
TEST(MusicPlan, NoEffectChangesThePositionOrTiming) {
    const Built& b = built();
    auto scan = [](const std::vector<uint8_t>& bytes, bool mod_start_ok) {
        openmpt::module mod(bytes);
        const int first = mod.get_order_pattern(0);
        std::vector<std::string> bad;
        for (int p = 0; p < mod.get_num_patterns(); ++p)
            for (int r = 0; r < mod.get_pattern_num_rows(p); ++r)
                for (int c = 0; c < mod.get_num_channels(); ++c) {
                    const std::string fx = mod.format_pattern_row_channel_command(
                        p, r, c, openmpt::module::command_effect);
                    const int param = mod.get_pattern_row_channel_command(
                        p, r, c, openmpt::module::command_parameter);
                    const bool speed = fx == "F" && !(mod_start_ok && p == first && r == 0);
                    if (fx == "B" || fx == "D" || speed ||
                        (fx == "E" && ((param >> 4) == 6 || (param >> 4) == 14)))
                        bad.push_back(std::to_string(p) + ":" + std::to_string(r) + ":" +
                                      std::to_string(c) + " " + fx);
                }
        return bad;
    };
    EXPECT_EQ(std::vector<std::string>{}, scan(b.main_bytes, false));
    EXPECT_EQ(std::vector<std::string>{}, scan(b.end_bytes, false));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::vector<std::string>{}, scan(b.mod_bytes[static_cast<size_t>(i)], true)) << i;
}

// Cells that differ between two patterns of the same channel count (rows beyond the
// shorter one count as different when they hold anything).
int differing_cells(const XmPattern& a, const XmPattern& b, int channels) {
    int diff = 0;
    const int rows = std::max(a.rows, b.rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < channels; ++c) {
            const XmCell none{};
            const XmCell& x = r < a.rows ? a.cells[static_cast<size_t>(r) * channels + c] : none;
            const XmCell& y = r < b.rows ? b.cells[static_cast<size_t>(r) * channels + c] : none;
            if (x.note != y.note || x.instrument != y.instrument || x.volume != y.volume ||
                x.effect != y.effect || x.param != y.param)
                ++diff;
        }
    return diff;
}

TEST(MusicScore, TarnwickHasInstrumentsDistinctSectionsAMelodyAndAccentsOnCues) {
    const XmModule& m = built().main;
    int with_samples = 0;
    for (const XmInstrument& ins : m.instruments) with_samples += !ins.samples.empty();
    EXPECT_GE(with_samples, 8);

    // Sections of the show: no section is one pattern repeated.
    const std::vector<std::vector<int>> sections = {
        {0, 1, 2, 3},     {4, 5, 6, 7},         {8, 9, 10},   {11, 12},
        {13, 14, 15, 16}, {17, 18, 19, 20, 21}, {22, 23, 24}, {25, 26, 27},
        {28, 29},         {30, 31, 32, 33},     {34, 35, 36}, {37, 38, 39, 40}};
    for (const auto& sec : sections)
        for (size_t i = 0; i < sec.size(); ++i)
            for (size_t j = i + 1; j < sec.size(); ++j) {
                const XmPattern& a = m.patterns[m.orders[static_cast<size_t>(sec[i])]];
                const XmPattern& c = m.patterns[m.orders[static_cast<size_t>(sec[j])]];
                EXPECT_GE(differing_cells(a, c, m.channels), 32)
                    << "orders " << sec[i] << " and " << sec[j];
            }

    // Per order: how many instruments play, which notes sound on the melodic instruments.
    const int lead = instrument_index(m, "pulse lead"), flute = instrument_index(m, "flute");
    const int kick = instrument_index(m, "kick"), bass = instrument_index(m, "saw bass");
    ASSERT_TRUE(lead && flute && kick && bass);
    std::set<int> lead_pitch_classes, bass_roots;
    for (int o = 0; o < 41; ++o) {
        std::set<int> used;
        int kicks = 0;
        const XmPattern& p = m.patterns[m.orders[static_cast<size_t>(o)]];
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < m.channels; ++c) {
                const XmCell& x = p.cells[static_cast<size_t>(r) * m.channels + c];
                if (x.note == 0 || x.note == XM_KEY_OFF) continue;
                if (x.instrument) used.insert(x.instrument);
                if (x.instrument == lead || x.instrument == flute)
                    lead_pitch_classes.insert((x.note - 1) % 12);
                if (x.instrument == bass) bass_roots.insert((x.note - 1) % 12);
                kicks += x.instrument == kick;
            }
        // The order the show switches modules in stays empty; every other one is scored.
        if (music_tarnwick_arc()[static_cast<size_t>(o)] == MUSIC_SILENT) {
            EXPECT_EQ(0u, used.size()) << "order " << o;
        } else {
            EXPECT_GE(used.size(), 4u) << "order " << o;
        }
        // The beat enters with the intro and is absent from the galaxy opening.
        if (o <= 3) {
            EXPECT_EQ(0, kicks) << "order " << o;
        }
        if (o == 4 || o == 13 || o == 17 || o == 30) {
            EXPECT_GE(kicks, 16 * 2) << "order " << o;  // four to the bar, doubled
        }
    }
    // A melody in A minor that uses the whole scale (and the leading tone), and a bass
    // line that moves through the progression's roots.
    for (int pc : {9, 11, 0, 2, 4, 5, 7, 8}) EXPECT_TRUE(lead_pitch_classes.count(pc)) << pc;
    EXPECT_GE(bass_roots.size(), 6u);

    // An accent (a drum, a stab or a hit starting) on every cue row of the plan.
    std::set<int> accents;
    for (const char* name : {"kick", "snare", "clap", "open hat", "crash", "impact", "tom", "keys"})
        accents.insert(instrument_index(m, name));
    for (const MusicCue& cue : music_tarnwick_cues()) {
        std::set<int> hits;
        for (int c = 0; c < m.channels; ++c) {
            const XmCell& x = cell(m, cue.order, cue.row, c);
            if (x.note && x.note != XM_KEY_OFF && accents.count(x.instrument))
                hits.insert(x.instrument);
        }
        EXPECT_GE(hits.size(), 2u)
            << "order " << cue.order << " row " << cue.row << " (" << cue.event << ")";
    }
}

TEST(MusicScore, EndpartIsQuietWhileBlackThenOpensUp) {
    const XmModule& m = built().end;
    int with_samples = 0;
    for (const XmInstrument& ins : m.instruments) with_samples += !ins.samples.empty();
    EXPECT_GE(with_samples, 8);
    const int kick = instrument_index(m, "soft kick"), flute = instrument_index(m, "flute");
    auto count = [&](int order, int ins) {
        int n = 0;
        const XmPattern& p = m.patterns[m.orders[static_cast<size_t>(order)]];
        for (const XmCell& x : p.cells) n += x.note && x.note != XM_KEY_OFF && x.instrument == ins;
        return n;
    };
    for (int o : {0, 1, 2, 3}) EXPECT_EQ(0, count(o, kick)) << o;
    for (int o : {5, 8, 11, 14}) EXPECT_GT(count(o, kick), 8) << o;
    for (int o = 4; o <= 16; ++o)
        EXPECT_GT(count(o, flute), 6) << o;  // the song runs under the scroller
    for (int o = 3; o < 16; ++o) {
        const XmPattern& a = m.patterns[m.orders[static_cast<size_t>(o)]];
        const XmPattern& c = m.patterns[m.orders[static_cast<size_t>(o) + 1]];
        EXPECT_GE(differing_cells(a, c, m.channels), 32) << o;
    }
}

// Pitches the lead channel plays over a whole pass, one entry per row (0 = none).
std::vector<int> lead_line(const ModModule& m) {
    std::vector<int> v;
    for (uint8_t o : m.orders)
        for (int r = 0; r < MOD_ROWS; ++r) v.push_back(m.patterns[o].at(r, 2).period);
    return v;
}

TEST(MusicScore, EightHiddenTunesLoadLoopAndDiffer) {
    const Built& b = built();
    std::set<std::pair<int, int>> tempos;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        openmpt::module mod(b.mod_bytes[static_cast<size_t>(i)]);
        EXPECT_EQ("", mod.get_metadata("warnings"));
        EXPECT_EQ("mod", mod.get_metadata("type"));
        EXPECT_EQ(4, mod.get_num_channels());
        EXPECT_EQ(31, mod.get_num_samples());
        EXPECT_GE(mod.get_num_orders(), 6);
        const double d = mod.get_duration_seconds();
        EXPECT_GT(d, 20.0);
        EXPECT_LT(d, 120.0);
        // It loops: played on past its end, it starts again from the first order.
        mod.set_repeat_count(-1);
        mod.set_position_seconds(d - 0.5);
        std::vector<float> l(44100), r(44100);
        ASSERT_EQ(l.size(), mod.read(44100, l.size(), l.data(), r.data()));
        EXPECT_EQ(0, mod.get_current_order());
        const ModModule& m = b.mods[static_cast<size_t>(i)];
        const ModCell& start = m.patterns[m.orders[0]].at(0, 2);
        const ModCell& tempo = m.patterns[m.orders[0]].at(0, 1);
        tempos.insert({start.param, tempo.param});
    }
    EXPECT_GE(tempos.size(), 6u);  // most tunes have their own speed and tempo
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j) {
            const std::vector<int> a = lead_line(b.mods[static_cast<size_t>(i)]),
                                   c = lead_line(b.mods[static_cast<size_t>(j)]);
            size_t same = 0;
            for (size_t k = 0; k < std::min(a.size(), c.size()); ++k)
                same += a[k] == c[k] && a[k] != 0;
            size_t notes = 0;
            for (int v : a) notes += v != 0;
            EXPECT_LT(same * 4, notes)
                << i << " and " << j;  // under a quarter of the notes in common
        }
}

// Samples: no DC, one-shots start and end at silence, loops join without a jump larger
// than the wave's own steps.
void check_samples(const std::string& module, const std::vector<XmInstrument>& instruments) {
    for (const XmInstrument& ins : instruments)
        for (const XmSample& s : ins.samples) {
            SCOPED_TRACE(module + " / " + ins.name + " / " + s.name);
            ASSERT_GT(s.pcm.size(), 16u);
            const bool looped = s.loop_type != XM_LOOP_NONE;
            const size_t from = looped ? s.loop_start : 0,
                         to = looped ? s.loop_start + s.loop_length : s.pcm.size();
            double sum = 0;
            int max_step = 0;
            for (size_t i = from; i < to; ++i) {
                sum += s.pcm[i];
                if (i > from) max_step = std::max(max_step, std::abs(s.pcm[i] - s.pcm[i - 1]));
            }
            EXPECT_LT(std::fabs(sum / static_cast<double>(to - from)), 0.002 * 32768);
            if (looped) {
                const int seam =
                    std::abs(s.pcm[s.loop_start] - s.pcm[s.loop_start + s.loop_length - 1]);
                EXPECT_LE(seam, max_step + 64);
            } else {
                EXPECT_LT(std::abs(s.pcm.front()), 330);
                EXPECT_LT(std::abs(s.pcm.back()), 330);
            }
        }
}

TEST(MusicInstruments, SamplesHaveNoDcNoClicksAndSeamlessLoops) {
    const Built& b = built();
    check_samples("tarnwick.xm", b.main.instruments);
    check_samples("endpart.xm", b.end.instruments);
    for (int i = 0; i < 8; ++i) {
        std::vector<XmInstrument> as_xm(1);
        for (const ModSample& s : b.mods[static_cast<size_t>(i)].samples) {
            XmSample x;
            x.name = s.name;
            for (int8_t v : s.data) x.pcm.push_back(static_cast<int16_t>(v * 256));
            if (s.loop_length) {
                x.loop_type = XM_LOOP_FORWARD;
                x.loop_start = s.loop_start;
                x.loop_length = s.loop_length;
            }
            as_xm[0].samples.push_back(x);
        }
        check_samples("mod" + std::to_string(i), as_xm);
    }
}

// Power of x[from, to) at frequency f (Goertzel).
double tone_power(const std::vector<float>& x, size_t from, size_t to, double f) {
    const double w = 2 * 3.14159265358979323846 * f / 44100.0;
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double s = x[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

// Each pitched instrument plays A-4 (and the bass instruments A-2) in a module of its
// own; the strongest component within half a semitone must be 440 Hz (110 Hz) to within
// 8 cents, and stronger than the pitches a semitone away.
TEST(MusicInstruments, PitchedInstrumentsPlayInTune) {
    struct Case {
        const XmModule* module;
        const char* instrument;
        int note;
        double hz;
    };
    const Built& b = built();
    const Case cases[] = {
        {&b.main, "saw bass", 34, 110.0}, {&b.main, "sub", 34, 110.0},
        {&b.main, "saw pad", 58, 440.0},  {&b.main, "saw pad", 46, 220.0},
        {&b.main, "pluck", 58, 440.0},    {&b.main, "pulse lead", 58, 440.0},
        {&b.main, "saw lead", 58, 440.0}, {&b.main, "bell", 58, 440.0},
        {&b.main, "flute", 58, 440.0},    {&b.main, "keys", 58, 440.0},
        {&b.main, "chip", 58, 440.0},     {&b.end, "warm bass", 34, 110.0},
        {&b.end, "warm pad", 58, 440.0},  {&b.end, "keys", 58, 440.0},
        {&b.end, "flute", 58, 440.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instrument);
        const int ins = instrument_index(*c.module, c.instrument);
        ASSERT_NE(0, ins);
        XmModule m;
        m.channels = 2;
        m.instruments = {c.module->instruments[static_cast<size_t>(ins - 1)]};
        XmPattern p;
        p.rows = 16;
        p.cells.resize(32);
        p.cells[0] = {static_cast<uint8_t>(c.note), 1, 0x50, 0, 0};
        m.patterns = {p};
        m.orders = {0};
        m.instruments[0].vibrato_depth = 0;  // the auto-vibrato would smear the measurement
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(xm_write(m, bytes, nullptr));
        openmpt::module mod(bytes);
        std::vector<float> l(44100), r(44100);
        mod.read(44100, l.size(), l.data(), r.data());
        double best_power = 0;
        int best_cents = 0;
        for (int cents = -50; cents <= 50; cents += 2) {
            const double pw = tone_power(l, 8820, 30870, c.hz * std::pow(2.0, cents / 1200.0));
            if (pw > best_power) best_power = pw, best_cents = cents;
        }
        EXPECT_LE(std::abs(best_cents), 8);
        EXPECT_GT(best_power, 4 * tone_power(l, 8820, 30870, c.hz * std::pow(2.0, 1.0 / 12)));
        EXPECT_GT(best_power, 4 * tone_power(l, 8820, 30870, c.hz * std::pow(2.0, -1.0 / 12)));
    }
}

TEST(MusicContent, SourceWritesTheTenFilesIdenticallyEveryRun) {
    const ContentSource* music = nullptr;
    const std::vector<ContentSource> sources = content_sources();
    for (const ContentSource& s : sources)
        if (std::string(s.name) == "music") music = &s;
    ASSERT_NE(nullptr, music);
    ContentOut first, second;
    music->make(first);
    music->make(second);
    EXPECT_EQ(std::vector<std::string>{}, first.failures());
    std::vector<std::string> names;
    for (const auto& [name, bytes] : first.files()) names.push_back(name);
    EXPECT_EQ((std::vector<std::string>{"endpart.xm", "hidden/mod0.mod", "hidden/mod1.mod",
                                        "hidden/mod2.mod", "hidden/mod3.mod", "hidden/mod4.mod",
                                        "hidden/mod5.mod", "hidden/mod6.mod", "hidden/mod7.mod",
                                        "tarnwick.xm"}),
              names);
    EXPECT_TRUE(first.files() == second.files());
    EXPECT_TRUE(*first.find("tarnwick.xm") == built().main_bytes);
    EXPECT_TRUE(*first.find("hidden/mod5.mod") == music_hidden_mod(5));
}

}  // namespace
