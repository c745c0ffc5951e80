// The main module "tarnwick.xm": twenty synthesised instruments and the score of the whole
// show, A minor at 125 BPM, one pattern per order. Each order is one section of the
// picture; its accents sit on the rows where the picture changes (see the cue list).
#include "content/music/music_content.h"
#include "content/music/music_internal.h"

using namespace twkmusic;

namespace {

// Channels.
enum : int {
    KICK,
    SNARE,
    CLAP,
    HAT,
    OHAT,
    PERC,
    CRASH,
    BASS,
    SUB,
    PAD0,
    PAD1,
    PAD2,
    PAD3,
    PAD4,
    PAD5,
    KEY0,
    KEY1,
    KEY2,
    ARP,
    ARPE,
    LEAD,
    LEADE,
    LEAD2,
    CTR,
    CTRE,
    FX1,
    FX2,
    FX3,
    CHIP,
    KICK2,
    LEADX,
    BASS2,  // layers: copies of the kick, the lead and the bass
    NCH = 32
};

// Instruments (1-based, in the order they are stored).
enum : int {
    I_KICK = 1,
    I_SNARE,
    I_CLAP,
    I_HAT,
    I_OHAT,
    I_CRASH,
    I_BASS,
    I_SUB,
    I_PAD,
    I_PLUCK,
    I_LEAD,
    I_BELL,
    I_RISER,
    I_IMPACT,
    I_SWELL,
    I_CHIP,
    I_TOM,
    I_FLUTE,
    I_KEYS,
    I_SHAKER,
    I_SAWLEAD,
};

// ---------------------------------------------------------------------------------
// Instruments
// ---------------------------------------------------------------------------------

std::vector<XmInstrument> tarnwick_instruments() {
    std::vector<XmInstrument> v;
    v.push_back(instrument("kick", {to_xm_sample(synth_kick(0.6), "kick", 46, 128, false)}));
    v.push_back(instrument("snare", {to_xm_sample(synth_snare(), "snare", 64, 124, false)}));
    v.push_back(instrument("clap", {to_xm_sample(synth_clap(), "clap", 64, 136, false)}));
    v.push_back(
        instrument("closed hat", {to_xm_sample(synth_hat(0.035, 0x4A7u), "hat", 64, 160, false)}));
    v.push_back(instrument("open hat",
                           {to_xm_sample(synth_hat(0.22, 0x0BE7u), "open hat", 60, 100, false)}));
    v.push_back(instrument("crash", {to_xm_sample(synth_crash(), "crash", 60, 112, false)}));

    XmInstrument bass =
        instrument("saw bass",
                   {to_xm_sample(synth_saw_bass(55.0, 2400, 520, 1.6), "bass A1", 64, 128, false),
                    to_xm_sample(synth_saw_bass(110.0, 3200, 700, 1.4), "bass A2", 60, 128, false)},
                   {note("F2")});
    bass.volume_envelope = envelope({{0, 64}, {10, 50}, {14, 0}}, 1);
    v.push_back(bass);

    XmInstrument sub =
        instrument("sub", {to_xm_sample(synth_sub_bass(55.0), "sub A1", 40, 128, false)});
    sub.volume_envelope = envelope({{0, 0}, {2, 64}, {8, 64}, {20, 0}}, 2);
    v.push_back(sub);

    XmInstrument pad =
        instrument("saw pad",
                   {to_xm_sample(synth_pad(130.8128, 2200, 5, 32000), "pad C3", 64, 128, false),
                    to_xm_sample(synth_pad(261.6256, 2800, 5, 32000), "pad C4", 62, 128, false),
                    to_xm_sample(synth_pad(523.2511, 3600, 5, 32000), "pad C5", 58, 128, false)},
                   {note("C4"), note("C5")});
    pad.volume_envelope = envelope({{0, 0}, {10, 40}, {24, 64}, {70, 0}}, 2);
    // A slow wander around each voice's own pan position, looped.
    pad.panning_envelope = envelope({{0, 32}, {90, 26}, {180, 38}, {270, 32}}, -1, 0, 3);
    v.push_back(pad);

    XmInstrument pluck =
        instrument("pluck",
                   {to_xm_sample(synth_pluck(261.6256, 0.55, 0.9), "pluck C4", 64, 128, false),
                    to_xm_sample(synth_pluck(523.2511, 0.6, 0.7), "pluck C5", 60, 128, false)},
                   {note("C5")});
    pluck.volume_envelope = envelope({{0, 64}, {8, 0}}, 0);
    v.push_back(pluck);

    XmInstrument lead = instrument(
        "pulse lead", {to_xm_sample(synth_pulse_lead(523.2511), "lead C5", 64, 128, false)});
    lead.volume_envelope = envelope({{0, 0}, {1, 64}, {8, 50}, {16, 0}}, 2);
    lead.vibrato_type = 0;
    lead.vibrato_sweep = 36;
    lead.vibrato_depth = 3;
    lead.vibrato_rate = 11;
    v.push_back(lead);

    XmInstrument bell =
        instrument("bell",
                   {to_xm_sample(synth_bell(523.2511, 2.4), "bell C5", 44, 128, false),
                    to_xm_sample(synth_bell(1046.502, 1.8), "bell C6", 40, 128, false)},
                   {note("C6")});
    bell.volume_envelope = envelope({{0, 64}, {24, 0}}, 0);
    v.push_back(bell);

    v.push_back(instrument("riser", {to_xm_sample(synth_riser(3.84), "riser", 44, 128, true)}));
    v.push_back(instrument("impact", {to_xm_sample(synth_impact(), "impact", 56, 128, false)}));
    v.push_back(instrument("swell", {to_xm_sample(synth_swell(3.84), "swell", 44, 140, true)}));

    XmInstrument chip = instrument(
        "chip", {to_xm_sample(synth_chip_square(523.2511, 0.25), "chip C5", 40, 150, true)});
    chip.volume_envelope = envelope({{0, 64}, {3, 36}, {8, 24}, {12, 0}}, 2);
    v.push_back(chip);

    Tone tom = synth_tom(110.0);
    tom.freq = 110.0;  // pitched: A-2 plays it as made
    v.push_back(instrument("tom", {to_xm_sample(tom, "tom", 56, 120, false)}));

    XmInstrument flute =
        instrument("flute", {to_xm_sample(synth_flute(523.2511), "flute C5", 48, 110, false)});
    flute.volume_envelope = envelope({{0, 0}, {4, 44}, {12, 64}, {30, 0}}, 2);
    flute.vibrato_type = 0;
    flute.vibrato_sweep = 60;
    flute.vibrato_depth = 2;
    flute.vibrato_rate = 9;
    v.push_back(flute);

    XmInstrument keys =
        instrument("keys", {to_xm_sample(synth_epiano(261.6256), "keys C4", 40, 128, false)});
    keys.volume_envelope = envelope({{0, 64}, {14, 0}}, 0);
    v.push_back(keys);

    v.push_back(instrument("shaker", {to_xm_sample(synth_shaker(), "shaker", 44, 150, false)}));

    // Layered under the pulse lead: three detuned saws, brighter than the pads.
    XmInstrument saw = instrument("saw lead", {to_xm_sample(synth_pad(523.2511, 5200, 3, 44100),
                                                            "saw lead C5", 64, 128, false)});
    saw.volume_envelope = v[I_LEAD - 1].volume_envelope;
    saw.vibrato_sweep = 36;
    saw.vibrato_depth = 3;
    saw.vibrato_rate = 11;
    v.push_back(saw);
    return v;
}

// ---------------------------------------------------------------------------------
// Themes: one string per bar (16 rows each)
// ---------------------------------------------------------------------------------

// Main theme over Am F C G and its answer.
const Bars kThemeA = {"A4/3 C5/3 E5/2 A5/4 G5/2 E5/2", "F5/3 E5/3 C5/2 A4/6 C5/2",
                      "G5/3 E5/3 C5/2 E5/4 D5/2 C5/2", "D5/3 B4/3 G4/2 B4/4 -/4"};
const Bars kThemeA2 = {"A4/3 C5/3 E5/2 A5/4 B5/2 C6/2", "A5/3 G5/3 F5/2 E5/4 F5/2 E5/2",
                       "E5/3 G5/3 C6/2 B5/2 G5/2 E5/4", "D5/6 B4/2 D5/4 -/4"};
// Second theme over F G Em Am (rising sequence) and its answer.
const Bars kThemeB = {"C5/2 A4/2 C5/2 F5/4 E5/2 C5/2 A4/2", "D5/2 B4/2 D5/2 G5/4 F5/2 D5/2 B4/2",
                      "E5/2 B4/2 E5/2 G5/4 B5/2 A5/2 G5/2", "A5/6 E5/2 C5/4 -/4"};
const Bars kThemeB2 = {"A5/2 F5/2 C5/2 F5/4 G5/2 A5/2 C6/2", "B5/4 G5/2 D5/2 B4/4 D5/2 G5/2",
                       "E5/3 G5/3 B5/2 A5/4 G5/2 E5/2", "A5/8 -/8"};
// The credits' song over Am Em F C Dm Am F E, and its variation.
const Bars kThemeC = {"E5/6 D5/2 C5/8",      "B4/6 C5/2 D5/8", "A4/6 C5/2 F5/8",
                      "E5/6 D5/2 E5/4 G5/4", "F5/6 E5/2 D5/8", "C5/6 B4/2 A4/8",
                      "A4/4 C5/4 F5/4 E5/4", "E5/8 G#4/4 B4/4"};
const Bars kThemeC2 = {"E5/3 A5/3 E5/2 D5/2 C5/2 D5/2 E5/2",
                       "B4/3 E5/3 G5/2 F5/4 E5/2 D5/2",
                       "C5/3 F5/3 A5/2 G5/4 F5/2 E5/2",
                       "E5/6 D5/2 C5/4 G5/4",
                       "F5/3 A5/3 D6/2 C6/4 A5/2 F5/2",
                       "E5/6 D5/2 C5/8",
                       "A4/4 C5/4 F5/4 A5/4",
                       "G#5/8 B5/4 E6/4"};
// The tunnel's driving riff over Am Am F G.
const Bars kThemeD = {
    "A5/2 A5/1 E5/1 A5/2 C6/2 B5/2 A5/2 E5/2 G5/2", "A5/2 A5/1 E5/1 A5/2 C6/2 D6/2 C6/2 B5/2 G5/2",
    "F5/2 F5/1 C5/1 F5/2 A5/2 G5/2 F5/2 C5/2 E5/2", "G5/2 G5/1 D5/1 G5/2 B5/2 D6/4 B5/2 G5/2"};
// The quben's syncopated line over Fmaj7 G Em7 Am, and its answer.
const Bars kThemeE = {"-/2 C5/2 E5/2 A5/3 G5/3 E5/2 C5/2", "-/2 D5/2 G5/2 B5/3 A5/3 G5/2 D5/2",
                      "-/2 B4/2 E5/2 G5/3 B5/3 A5/2 G5/2", "A5/6 G5/2 E5/4 -/4"};
const Bars kThemeE2 = {"-/2 A5/2 G5/2 E5/3 C5/3 E5/2 G5/2", "-/2 B5/2 A5/2 G5/3 D5/3 G5/2 B5/2",
                       "-/2 C6/2 B5/2 G5/3 E5/3 G5/2 B5/2", "A5/8 -/8"};
// The net's calm song over Fmaj7 G Am Am Fmaj7 G Esus4 E.
const Bars kThemeF = {"C5/6 E5/2 A5/8", "B5/6 A5/2 G5/8", "E5/6 D5/2 C5/8", "E5/16",
                      "A5/6 G5/2 E5/8", "D5/6 B4/2 G4/8", "A4/8 B4/8",      "G#4/8 B4/8"};

// Drum patterns, one bar each.
const char* K_FLOOR = "X...x...x...x...";
const char* K_HALF = "X.........x.....";
const char* K_MAGNET = "X.....x...X...x.";
const char* SN_BACK = "....X.......X...";
const char* SN_HALF = "........X.......";
const char* SN_LATE = "............X...";
const char* HAT_16 = "goxogoxogoxogoxo";
const char* HAT_16X = "go.ogo.ogo.ogo.o";  // leaves the off-beats to the open hat
const char* HAT_8 = "..x...x...x...x.";
const char* OHAT_OFF = "..x...x...x...x.";
const char* SHAKE_16 = "gxoxgxoxgxoxgxox";

void compose(Score& s) {
    Band band;
    band.kick = KICK, band.snare = SNARE, band.clap = CLAP, band.hat = HAT, band.ohat = OHAT;
    band.perc = PERC, band.crash = CRASH, band.bass = BASS, band.sub = SUB;
    for (int i = 0; i < 6; ++i) band.pad[i] = PAD0 + i;
    band.pad_voices = 3;
    band.keys[0] = KEY0, band.keys[1] = KEY1, band.keys[2] = KEY2;
    band.arp = ARP, band.arp_echo = ARPE, band.lead = LEAD, band.lead_echo = LEADE,
    band.lead2 = LEAD2;
    band.ctr = CTR, band.ctr_echo = CTRE, band.fx1 = FX1, band.fx2 = FX2, band.fx3 = FX3,
    band.chip = CHIP;
    Kit kit;
    kit.kick = I_KICK, kit.snare = I_SNARE, kit.clap = I_CLAP, kit.hat = I_HAT, kit.ohat = I_OHAT;
    kit.crash = I_CRASH, kit.bass = I_BASS, kit.sub = I_SUB, kit.pad = I_PAD, kit.pluck = I_PLUCK;
    kit.lead = I_LEAD, kit.bell = I_BELL, kit.riser = I_RISER, kit.impact = I_IMPACT,
    kit.swell = I_SWELL;
    kit.chip = I_CHIP, kit.tom = I_TOM, kit.flute = I_FLUTE, kit.keys = I_KEYS,
    kit.shaker = I_SHAKER;
    Arranger a(s, band, kit);

    // Harmony, order by order.
    const std::vector<const char*> PA = {"Am", "F", "C", "G"};
    a.chords(0, {"Am", "Am", "F", "F"});
    a.chords(1, {"C", "C", "G", "G"});
    a.chords(2, {"Am", "Am", "F", "F"});
    a.chords(3, {"Dm", "Dm", "E", "E"});
    for (int o = 4; o <= 7; ++o) a.chords(o, PA);
    a.chords(8, {"F", "G", "Em", "Am"});
    a.chords(9, {"F", "G", "Em", "Am"});
    a.chords(10, {"F", "G", "Em", "E"});
    a.chords(11, {"Am", "Em", "F", "C", "Dm", "Am", "F", "E"});
    a.chords(12, {"Am", "Em", "F", "C", "Dm", "Am", "F", "E"});
    for (int o = 13; o <= 16; ++o) a.chords(o, PA);
    for (int o = 17; o <= 20; ++o) a.chords(o, {"Am", "Am", "F", "G"});
    a.chords(21, {"Am", "Am", "F", "G", "Dm", "Dm", "E", "E"});
    a.chords(22, {"Am", "Bb", "Am", "Bb"});
    a.chords(23, {"Am", "Bb", "Dm", "E"});
    a.chords(24, {"F", "F", "E", "E"});
    for (int o = 25; o <= 26; ++o) a.chords(o, {"Fmaj7", "G", "Em7", "Am"});
    a.chords(27, {"Fmaj7", "G", "Em7", "Am", "Fmaj7", "G", "Em7", "E"});
    a.chords(28, {"Fmaj7", "G", "Am", "Am", "Fmaj7", "G", "Esus4", "E"});
    for (int o = 29; o <= 33; ++o) a.chords(o, PA);
    for (int o = 34; o <= 36; ++o) a.chords(o, {"Fmaj7", "G", "Em7", "Am"});
    a.chords(37, PA);
    a.chords(38, {"F", "G", "Esus4", "E"});
    a.chords(39, {"Amadd9", "Amadd9", "Amadd9", "Amadd9"});
    a.chords(40, {"Am", "Am", "Am", "Am"});

    const int PADLOW = note("F3");
    auto R = [&](int order, int row = 0) { return a.row(order, row); };
    auto B = [&](int order, int b = 0) { return a.bar(order, b); };
    std::vector<int> pads_all;
    for (int i = 0; i < 6; ++i) pads_all.push_back(PAD0 + i);

    // --- Galaxy opening (orders 0-3): a slow swell, no beat. ------------------------
    a.pads(B(0), B(1), 6, PADLOW, true);
    a.ramp(pads_all, R(0, 1), R(0, 56), 6, 22, 4);
    a.sub(B(0), B(1), 12);
    a.ramp({SUB}, R(0, 1), R(0, 48), 12, 22, 4);
    phrase(s, CTR, I_BELL, "A5/8 E6/8 C6/16", R(0, 32), 30);
    a.swell(R(1), 32, 26);
    a.pads(B(1), B(2), 22, PADLOW, true);
    a.sub(B(1), B(2), 24);
    a.hit(R(1), 16, 0);  // the swell lands
    phrase(s, CTR, I_BELL, "E6/8 G6/8 C6/16 D6/8 B5/8 G5/16", R(1), 36);
    a.arp(ArpStyle::Sparse, B(1, 2), B(2), 22, note("C5"), ARP, I_PLUCK);
    a.swell(R(2), 32, 40);
    // Order 2: the logo wipe, a soft crash and the theme's first notes on the flute.
    a.hit(R(2), 24, 0);
    a.pads(B(2), B(3), 24, PADLOW, true);
    a.sub(B(2), B(3), 26);
    a.arp(ArpStyle::Sparse, B(2), B(3), 28, note("C5"), ARP, I_PLUCK);
    phrase(s, CTR, I_FLUTE, "A4/12 C5/4 E5/16 F5/12 E5/4 C5/16", R(2), 48);
    // Order 3: rings go out at row 33, the picture fades from row 49: build to the beat.
    a.pads(B(3), B(4), 26, PADLOW, true);
    a.sub(B(3), B(4), 28);
    a.arp(ArpStyle::Sparse, B(3), B(3, 2), 30, note("C5"), ARP, I_PLUCK);
    a.arp(ArpStyle::Up, B(3, 2), B(4), 30, note("C5"), ARP, I_PLUCK);
    phrase(s, CTR, I_FLUTE, "D5/12 F5/4 A5/16 G#5/8 B5/8 E6/12 -/4", R(3), 50);
    a.swell(R(3, 32), 32, 36);
    a.hit(R(3, 32), 26, 0);  // the rings go out
    a.riser(R(4), 32, 44);
    a.roll(R(3, 48), 16, 12, 44);
    a.bass(BassStyle::Long, B(3, 2), B(4), 36);

    // --- Intro (orders 4-7): the beat enters. ----------------------------------------
    a.hit(R(4), 50, 50);
    a.drum(KICK, I_KICK, K_FLOOR, R(4), R(8), 64);
    a.drum(OHAT, I_OHAT, OHAT_OFF, R(4), R(8), 44);
    a.bass(BassStyle::Offbeat, B(4), B(8), 56);
    a.pads(B(4), B(8), 30, PADLOW);
    a.arp(ArpStyle::Trance, B(4), B(8), 26, note("A4"), ARP, I_PLUCK);
    a.drum(CLAP, I_CLAP, SN_BACK, R(5), R(8), 50);
    a.drum(HAT, I_HAT, HAT_16X, R(5), R(8), 48);
    a.roll(R(5, 56), 8, 24, 44);
    line(s, LEAD, I_LEAD, kThemeA, R(6), 56);
    a.riser(R(6, 60), 32, 36);
    a.roll(R(6, 52), 12, 20, 48);
    // Order 7: the product logo zooms out; the blur pulses every 16 rows.
    a.hit(R(7), 64, 60);
    line(s, LEAD, I_LEAD, kThemeA2, R(7), 58);
    a.harmonise(LEAD, CTR, I_FLUTE, 30, R(7), R(8));
    for (int b = 1; b < 4; ++b)
        a.drum(PERC, I_TOM, "X", R(7, 16 * b), R(7, 16 * b + 1), 40, note("A3"));
    a.hit(R(7, 32), 36, 0);
    a.drum(SNARE, I_SNARE, SN_BACK, R(7), R(8), 40);
    a.roll(R(7, 60), 4, 30, 50);

    // --- Seqzoomer and i_cube (orders 8-10): second theme, rolling bass. ---------------
    a.hit(R(8), 48, 0);
    a.drum(KICK, I_KICK, K_FLOOR, R(8), R(11), 64);
    a.drum(CLAP, I_CLAP, SN_BACK, R(8), R(11), 50);
    a.drum(HAT, I_HAT, HAT_16X, R(8), R(11), 48);
    a.drum(OHAT, I_OHAT, OHAT_OFF, R(8), R(11), 40);
    a.bass(BassStyle::Roll, B(8), B(11), 52);
    a.pads(B(8), B(11), 28, PADLOW);
    a.arp(ArpStyle::UpDown, B(8), B(11), 24, note("C5"), ARP, I_PLUCK);
    line(s, LEAD, I_LEAD, kThemeB, R(8), 56);
    line(s, LEAD, I_LEAD, kThemeB2, R(9), 56);
    line(s, LEAD, I_LEAD, kThemeB, R(10), 56, 0, 0, 0, 3);
    phrase(s, LEAD, I_LEAD, "B4/4 G#4/4 E5/8", R(10, 48), 56);
    a.hit(R(9), 40, 0);
    a.roll(R(10, 48), 16, 20, 52);
    a.riser(R(11), 16, 36);

    // --- Blurp credits (orders 11-12): half time, a stab on every 16-row block. --------
    s.off(R(11), LEAD);
    a.hit(R(11), 44, 30);
    a.drum(KICK, I_KICK, K_HALF, R(11), R(12, 96), 48);
    a.drum(SNARE, I_SNARE, SN_HALF, R(11), R(12, 96), 44);
    a.drum(HAT, I_SHAKER, SHAKE_16, R(11), R(13), 40);
    a.drum(OHAT, I_OHAT, "X...............", R(11), R(12, 112), 46);
    a.keys(B(11), B(12, 6), "X.........x.....", 40, note("A3"), 0);
    a.bass(BassStyle::Half, B(11), B(13), 44);
    a.sub(B(11), B(12, 6), 28);
    a.pads(B(11), B(13), 20, PADLOW);
    line(s, CTR, I_FLUTE, kThemeC, R(11), 50);
    a.hit(R(11, 64), 34, 0);
    line(s, CTR, I_FLUTE, kThemeC2, R(12), 50);
    line(s, LEAD, I_LEAD, kThemeC2, R(12, 64), 34, -12, 0, 4, 4);
    a.arp(ArpStyle::Sparse, B(12, 4), B(12, 6), 26, note("C5"), ARP, I_PLUCK);
    a.arp(ArpStyle::Up, B(12, 6), B(13), 30, note("C5"), ARP, I_PLUCK);
    // Rows 96-127: the picture has cross-faded into the mirrors; build into them.
    a.drum(KICK, I_KICK, K_FLOOR, R(12, 96), R(13), 60);
    a.keys(B(12, 6), B(13), "X...x...X...x...", 44, note("A3"), 2);
    a.roll(R(12, 96), 32, 16, 54);
    a.riser(R(13), 32, 40);

    // --- Tessel mirrors (orders 13-16): the chorus, a crash on every pattern start. -----
    for (int o = 13; o <= 16; ++o) a.hit(R(o), 62, o == 13 ? 50 : 0);
    a.drum(KICK, I_KICK, K_FLOOR, R(13), R(17), 64);
    a.drum(CLAP, I_CLAP, SN_BACK, R(13), R(17), 52);
    a.drum(SNARE, I_SNARE, SN_BACK, R(13), R(16, 48), 34);
    a.drum(HAT, I_HAT, HAT_16X, R(13), R(17), 50);
    a.drum(OHAT, I_OHAT, OHAT_OFF, R(13), R(17), 44);
    a.bass(BassStyle::Offbeat, B(13), B(17), 58);
    a.sub(B(13), B(17), 20);
    a.pads(B(13), B(17), 30, PADLOW);
    a.arp(ArpStyle::Trance, B(13), B(17), 26, note("A4"), ARP, I_PLUCK);
    line(s, LEAD, I_LEAD, kThemeA, R(13), 60);
    line(s, LEAD, I_LEAD, kThemeA2, R(14), 60);
    line(s, LEAD, I_LEAD, kThemeA, R(15), 60);
    a.harmonise(LEAD, LEAD2, I_LEAD, 34, R(15), R(16));
    line(s, LEAD, I_LEAD, kThemeA2, R(16), 60);
    a.harmonise(LEAD, LEAD2, I_LEAD, 34, R(16), R(17));
    line(s, CTR, I_BELL, kThemeA2, R(14), 26, 12);
    a.roll(R(16, 48), 12, 24, 56);  // rows 60-63 leave a gap before the tunnel
    a.riser(R(17), 16, 40);

    // --- 3d-tunnel flight (orders 17-21): driving, rising to the white fade. ----------
    a.hit(R(17), 60, 44);
    a.drum(KICK, I_KICK, K_FLOOR, R(17), R(21, 96), 64);
    a.drum(CLAP, I_CLAP, SN_BACK, R(17), R(21, 64), 50);
    a.drum(HAT, I_HAT, HAT_16, R(17), R(21, 96), 50);
    a.drum(OHAT, I_OHAT, OHAT_OFF, R(18), R(21, 96), 40);
    a.bass(BassStyle::Roll, B(17), B(21, 4), 54);
    a.bass(BassStyle::Drive, B(21, 4), B(21, 6), 56);
    a.pads(B(17), B(21, 6), 24, PADLOW);
    a.arp(ArpStyle::Chip, B(17), B(21, 6), 40, note("A4"), CHIP, I_CHIP);
    a.arp(ArpStyle::Broken, B(19), B(21, 4), 24, note("C5"), ARP, I_PLUCK);
    line(s, LEAD, I_LEAD, kThemeD, R(18), 54, -12);
    line(s, LEAD, I_LEAD, kThemeD, R(19), 56);
    line(s, LEAD, I_LEAD, kThemeD, R(20), 58);
    a.harmonise(LEAD, LEAD2, I_LEAD, 30, R(20), R(21));
    a.roll(R(20, 56), 8, 30, 52);
    a.hit(R(21), 56, 0);
    line(s, LEAD, I_LEAD, kThemeD, R(21), 60);
    a.harmonise(LEAD, LEAD2, I_LEAD, 32, R(21), R(22));
    s.off(R(21, 64), LEAD2);
    phrase(s, LEAD, I_LEAD, "F5/8 A5/8 D6/8 C6/4 A5/4 B5/4 E6!/24 -/4", R(21, 64), 60);
    a.drum(SNARE, I_SNARE, "x...x...x...x...", R(21, 64), R(21, 80), 36);
    a.roll(R(21, 80), 16, 30, 60);
    a.riser(R(21, 100), 32, 48);
    // Rows 96-99 hold their breath under the riser; row 100 is the peak and the screen
    // turns white. After it only the E chord rings.
    a.hit(R(21, 100), 64, 60);
    a.drum(KICK, I_KICK, "X", R(21, 100), R(21, 101), 64);
    a.pads(B(21, 6), B(22), 40, PADLOW);
    a.bass(BassStyle::Long, B(21, 6), B(22), 50);
    a.swell(R(22), 32, 40);

    // --- Magnet (orders 22-24): after the white, a breakdown; the beat builds back in
    // order 23 and drives the field's growth in order 24. The magnets jump every 32 rows.
    for (int o = 22; o <= 24; ++o) {
        a.hit(R(o), o == 22 ? 36 : 52, o == 22 ? 44 : 64);
        a.hit(R(o, 32), o == 22 ? 24 : 0, o == 22 ? 40 : o == 24 ? 50 : 58);
    }
    // Order 22: the ringing E chord gives way to a bare bed: pads, sub, a soft pulse.
    for (int r : {0, 32}) a.drum(PERC, I_TOM, "X", R(22, r), R(22, r + 1), 40, note("A2"));
    a.drum(HAT, I_SHAKER, "g.o.g.o.g.o.g.o.", R(22), R(23), 22);
    a.pads(B(22), B(23), 14, note("E3"));
    a.pads(B(23), B(24), 26, note("E3"));
    a.sub(B(22), B(23), 14);
    a.arp(ArpStyle::Sparse, B(22), B(23), 14, note("A4"), ARP, I_PLUCK);
    a.arp(ArpStyle::Sparse, B(23), B(24), 26, note("A4"), ARP, I_PLUCK);
    phrase(s, CTR, I_FLUTE, "E5/8 F5/8 E5/16 E5/8 F5/8 D5/16", R(22), 26);
    phrase(s, CTR, I_FLUTE, "E5/8 F5/8 E5/16 F5/8 A5/8 G#5/16", R(23), 44);
    // Order 23: the build: kick and bass return, the snare from row 32, a roll and a riser.
    a.drum(KICK, I_KICK, K_HALF, R(23), R(23, 32), 52);
    a.drum(KICK, I_KICK, K_MAGNET, R(23, 32), R(24, 48), 62);
    a.drum(HAT, I_HAT, HAT_8, R(23), R(23, 32), 34);
    a.drum(HAT, I_HAT, HAT_16, R(23, 32), R(24, 48), 38);
    a.drum(PERC, I_TOM, "..............xo", R(23), R(24, 48), 40, note("E3"));
    a.bass(BassStyle::Pulse, B(23), B(23, 2), 44);
    a.bass(BassStyle::Pulse, B(23, 2), B(24, 3), 54);
    a.drum(SNARE, I_SNARE, SN_LATE, R(23, 32), R(23, 48), 40);
    a.roll(R(23, 48), 16, 20, 52);
    a.riser(R(24), 16, 40);
    // Order 24: the field grows with the full beat and is torn apart at row 48.
    a.drum(SNARE, I_SNARE, SN_BACK, R(24), R(24, 48), 46);
    a.drum(CLAP, I_CLAP, SN_BACK, R(24), R(24, 48), 44);
    a.pads(B(24), B(25), 26, PADLOW);
    a.sub(B(24), B(25), 22);
    a.bass(BassStyle::Long, B(24, 3), B(25), 40);
    phrase(s, CTR, I_FLUTE, "A5/16 C6/16 B5/16 G#5/12 -/4", R(24), 40);
    a.arp(ArpStyle::Up, B(24), B(24, 3), 24, note("C5"), ARP, I_PLUCK);
    a.riser(R(24, 48), 32, 44);
    a.hit(R(24, 48), 60, 62);
    a.drum(KICK, I_KICK, "X", R(24, 48), R(24, 49), 64);
    a.roll(R(24, 56), 8, 24, 50);

    // --- Quben (orders 25-27): the groove; the cube flies up from order 27 row 65. -----
    a.hit(R(25), 58, 0);
    a.drum(KICK, I_KICK, K_FLOOR, R(25), R(27, 64), 64);
    a.drum(CLAP, I_CLAP, SN_BACK, R(25), R(27, 64), 50);
    a.drum(HAT, I_HAT, HAT_16X, R(25), R(27, 112), 46);
    a.drum(OHAT, I_OHAT, OHAT_OFF, R(25), R(27, 64), 38);
    a.drum(PERC, I_SHAKER, SHAKE_16, R(26), R(27, 64), 40);
    a.bass(BassStyle::Funk, B(25), B(27, 4), 54);
    a.bass(BassStyle::Half, B(27, 4), B(28), 46);
    a.keys(B(25), B(27, 4), "..x...x...x...x.", 36, note("E3"), 1);
    a.pads(B(25), B(28), 24, PADLOW);
    a.arp(ArpStyle::Broken, B(25), B(28), 24, note("C5"), ARP, I_PLUCK);
    line(s, LEAD, I_LEAD, kThemeE, R(25), 56);
    line(s, LEAD, I_LEAD, kThemeE2, R(26), 56);
    line(s, LEAD, I_LEAD, kThemeE, R(27), 58);
    a.harmonise(LEAD, LEAD2, I_LEAD, 30, R(27), R(28));
    a.hit(R(27, 64), 52, 36);
    a.riser(R(27, 96), 32, 44);
    line(s, CTR, I_BELL, kThemeE2, R(27, 64), 34, 12);

    // --- 3d_net (order 28): a breakdown, no beat; the light zooms away at row 81 and
    // the music thins out further. Order 29 builds back: the lattice closes and the
    // hypervoxel arrives at row 60.
    a.hit(R(28), 40, 34);
    a.drum(HAT, I_SHAKER, "g.o.g.o.g.o.g.o.", R(28), R(28, 80), 22);
    a.bass(BassStyle::Long, B(28), B(28, 5), 22);
    a.sub(B(28), B(29), 14);
    a.pads(B(28), B(29), 16, PADLOW);
    a.arp(ArpStyle::Sparse, B(28), B(29), 14, note("C5"), ARP, I_PLUCK);
    line(s, CTR, I_FLUTE, kThemeF, R(28), 28);
    a.swell(R(28, 80), 32, 28);
    a.hit(R(28, 80), 34, 44);
    a.drum(PERC, I_TOM, "X", R(28, 80), R(28, 81), 36, note("A2"));
    a.swell(R(29), 32, 30);

    // --- Order 29: the build. -------------------------------------------------------
    a.hit(R(29), 30, 0);
    a.drum(KICK, I_KICK, K_HALF, R(29), R(29, 32), 54);
    a.drum(KICK, I_KICK, K_FLOOR, R(29, 32), R(34), 64);
    a.drum(HAT, I_HAT, HAT_8, R(29), R(29, 32), 36);
    a.drum(HAT, I_HAT, HAT_16, R(29, 32), R(30), 44);
    a.bass(BassStyle::Long, B(29), B(29, 2), 40);
    a.bass(BassStyle::Drive, B(29, 2), B(30), 50);
    a.pads(B(29), B(30), 28, PADLOW);
    a.arp(ArpStyle::Trance, B(29), B(30), 28, note("A4"), ARP, I_PLUCK);
    a.roll(R(29, 32), 32, 16, 56);
    a.riser(R(30), 32, 46);

    // --- Hypervoxel (orders 30-33): the last chorus; a flash every 16 rows from 31. -----
    a.hit(R(30), 64, 58);
    for (int o = 31; o <= 33; ++o)
        for (int b = 0; b < 4; ++b) a.hit(R(o, 16 * b), b % 2 ? 40 : 56, 0);
    a.drum(CLAP, I_CLAP, SN_BACK, R(30), R(34), 52);
    a.drum(SNARE, I_SNARE, SN_BACK, R(30), R(33, 48), 34);
    a.drum(HAT, I_HAT, HAT_16X, R(30), R(34), 50);
    a.drum(OHAT, I_OHAT, OHAT_OFF, R(30), R(34), 44);
    a.bass(BassStyle::Offbeat, B(30), B(34), 58);
    a.sub(B(30), B(34), 20);
    a.pads(B(30), B(34), 30, PADLOW);
    a.arp(ArpStyle::Trance, B(30), B(34), 26, note("A4"), ARP, I_PLUCK);
    a.arp(ArpStyle::Chip, B(32), B(34), 30, note("A4"), CHIP, I_CHIP);
    line(s, LEAD, I_LEAD, kThemeA, R(30), 60);
    a.harmonise(LEAD, LEAD2, I_LEAD, 34, R(30), R(31));
    line(s, LEAD, I_LEAD, kThemeA2, R(31), 60);
    a.harmonise(LEAD, LEAD2, I_LEAD, 34, R(31), R(32));
    line(s, LEAD, I_LEAD, kThemeA, R(32), 62, 12);
    line(s, LEAD2, I_LEAD, kThemeA, R(32), 36);
    line(s, LEAD, I_LEAD, kThemeA2, R(33), 62);
    a.harmonise(LEAD, LEAD2, I_LEAD, 34, R(33), R(34));
    line(s, CTR, I_BELL, kThemeA2, R(31), 24, 12);
    a.roll(R(33, 48), 16, 24, 56);

    // --- Diffuse cube (orders 34-36): groove, the cube snaps every 16 rows. ----------
    a.hit(R(34), 58, 40);
    // The beat stops four rows before the lobj: a breath before its breakdown.
    a.drum(KICK, I_KICK, K_FLOOR, R(34), R(36, 60), 64);
    a.drum(CLAP, I_CLAP, "X...x.......x...", R(34), R(36, 60), 52);
    a.drum(PERC, I_TOM, "X...............", R(34), R(37), 44, note("E4"));
    a.drum(HAT, I_HAT, HAT_16X, R(34), R(36, 60), 48);
    a.drum(OHAT, I_OHAT, OHAT_OFF, R(34), R(36, 60), 40);
    a.bass(BassStyle::Funk, B(34), B(37), 56);
    a.keys(B(34), B(37), "..x...x...x...x.", 36, note("E3"), 1);
    a.pads(B(34), B(37), 24, PADLOW);
    a.arp(ArpStyle::Broken, B(34), B(37), 24, note("C5"), ARP, I_PLUCK);
    line(s, LEAD, I_LEAD, kThemeE, R(34), 56);
    line(s, LEAD, I_LEAD, kThemeE2, R(35), 58);
    line(s, LEAD, I_LEAD, kThemeE, R(36), 58);
    a.harmonise(LEAD, CTR, I_FLUTE, 34, R(36), R(37));

    // --- Lobj (orders 37-39): a breakdown under the first beam pulses (one every 16
    // rows), the cadence with the full beat, the last chord.
    a.hit(R(37), 52, 40);
    a.keys(B(37), B(38), "X...............", 40, note("A3"), 6);
    a.drum(PERC, I_TOM, "X...............", R(37), R(38), 36, note("A3"));
    a.drum(HAT, I_SHAKER, "g.o.g.o.g.o.g.o.", R(37), R(38), 22);
    a.sub(B(37), B(38), 14);
    a.sub(B(38), B(39), 28);
    a.pads(B(37), B(38), 16, PADLOW);
    a.pads(B(38), B(39), 30, PADLOW);
    a.arp(ArpStyle::Sparse, B(37), B(38), 14, note("C5"), ARP, I_PLUCK);
    line(s, CTR, I_FLUTE, kThemeA2, R(37), 28);
    a.roll(R(37, 48), 12, 14, 44);  // rows 60-63 hold their breath under the riser
    a.riser(R(38), 16, 36);
    // Order 38: the cadence F G Esus4 E that the last chord resolves.
    a.hit(R(38), 56, 44);
    a.drum(KICK, I_KICK, K_FLOOR, R(38), R(39), 62);
    a.drum(CLAP, I_CLAP, SN_BACK, R(38), R(39), 48);
    a.drum(HAT, I_HAT, HAT_16X, R(38), R(39), 44);
    a.drum(OHAT, I_OHAT, "X.x...x...x...x.", R(38), R(39), 44);
    a.keys(B(38), B(39), "X...............", 52, note("A3"), 6);
    a.bass(BassStyle::Offbeat, B(38), B(39), 56);
    a.arp(ArpStyle::Trance, B(38), B(39), 24, note("A4"), ARP, I_PLUCK);
    phrase(s, LEAD, I_LEAD, "C6/8 A5/8 B5/8 G5/8 A5/16 G#5/12 -/4", R(38), 56);
    phrase(s, CTR, I_FLUTE, "A5/8 F5/8 D5/8 B4/8 A4/16 G#4/12 -/4", R(38), 32);
    a.roll(R(38, 48), 16, 24, 52);
    a.riser(R(39), 32, 40);

    // --- Order 39: the last chord lands as the picture fades to black, and rings out
    // to silence before order 40, so nothing is cut when the end module takes over
    // (which happens early in order 40, as soon as the lobj sees it).
    a.hit(R(39), 54, 54);
    a.drum(KICK, I_KICK, "X", R(39), R(39, 1), 60);
    a.pads(B(39), B(39, 4), 40, PADLOW, true);
    a.ramp(pads_all, R(39, 4), R(39, 52), 40, 0, 2);
    a.pads_off(R(39, 54));
    s.put(R(39), BASS, note("A1"), I_BASS, 46);
    s.off(R(39, 10), BASS);
    s.put(R(39), SUB, note("A1"), I_SUB, 40);
    a.ramp({SUB}, R(39, 8), R(39, 40), 40, 0, 2);
    s.off(R(39, 42), SUB);
    phrase(s, LEAD, I_LEAD, "A5/24 -/40", R(39), 48);
    a.ramp({LEAD}, R(39, 4), R(39, 22), 48, 8, 2);
    phrase(s, CTR, I_BELL, "A5/16 E6/16 A6/16 E6/8 -/8", R(39), 34);
    // The beam's pulses carry on under the black as fading echoes.
    for (int k = 1; k < 4; ++k) {
        const int r = R(39, 16 * k);
        const std::vector<int> stab = voicing(chord("Am"), note("A3"));
        for (int v = 0; v < 3; ++v) {
            s.put(r, KEY0 + v, stab[static_cast<size_t>(v)], I_KEYS, 54 - 10 * k);
            s.off(r + 6, KEY0 + v);
        }
        s.put(r, PERC, note("A3"), I_TOM, 50 - 10 * k);
    }

    // Order 40 is left silent: the show only reaches its first rows.

    a.echoes(0x30, 0xC8, 0x40);
    // Layers. One voice of the player peaks at about -14.5 dBFS, too little for the kick
    // and the bass of a dance track: each is doubled on a second channel (two identical
    // voices add exactly 6 dB). The lead is layered with the saw lead, which also widens
    // its sound.
    echo(s, KICK, KICK2, 0, 1.0, -1, 0, s.total_rows());
    echo(s, BASS, BASS2, 0, 1.0, -1, 0, s.total_rows());
    for (int r = 0; r < s.total_rows(); ++r) {
        const XmCell& c = *s.cell(r, LEAD);
        XmCell& x = *s.cell(r, LEADX);
        x = c;
        if (x.instrument == I_LEAD) x.instrument = I_SAWLEAD;
        if (x.volume >= 0x10 && x.volume <= 0x50)
            x.volume = static_cast<uint8_t>(0x10 + (x.volume - 0x10) * 3 / 4);
    }
}

}  // namespace

std::vector<int> music_tarnwick_rows() {
    std::vector<int> rows(41, 64);
    for (int o : {11, 12, 21, 27, 28}) rows[static_cast<size_t>(o)] = 128;
    return rows;
}

XmModule music_tarnwick_module() {
    XmModule m = score_module("Tarnwick", NCH, music_tarnwick_rows(), compose);
    m.instruments = tarnwick_instruments();
    return m;
}

std::vector<uint8_t> music_tarnwick_xm() {
    return xm_bytes(music_tarnwick_module(), "tarnwick.xm");
}

std::vector<MusicCue> music_tarnwick_cues() {
    std::vector<MusicCue> cues;
    cues.push_back({4, 0, "beat enters with the intro"});
    cues.push_back({7, 0, "product logo zooms out"});
    for (int r = 0; r < 128; r += 16) cues.push_back({11, r, "credit starts"});
    for (int r = 0; r <= 96; r += 16) cues.push_back({12, r, "credit starts"});
    for (int o = 13; o <= 16; ++o) cues.push_back({o, 0, "fountains burst"});
    cues.push_back({17, 0, "tunnel flight starts"});
    cues.push_back({21, 100, "white fade"});
    for (int o = 22; o <= 24; ++o) {
        cues.push_back({o, 0, "magnets jump"});
        cues.push_back({o, 32, "magnets jump"});
    }
    cues.push_back({24, 48, "field torn apart"});
    cues.push_back({25, 0, "quben groove"});
    cues.push_back({27, 64, "cube flies up"});
    cues.push_back({28, 80, "light zooms away"});
    cues.push_back({30, 0, "hypervoxel"});
    for (int o = 31; o <= 33; ++o)
        for (int r = 0; r < 64; r += 16) cues.push_back({o, r, "flash"});
    for (int o = 34; o <= 36; ++o)
        for (int r = 0; r < 64; r += 16) cues.push_back({o, r, "cube snaps"});
    for (int o = 37; o <= 39; ++o)
        for (int r = 0; r < 64; r += 16)
            cues.push_back({o, r, o == 39 && r == 0 ? "last chord, fade to black" : "beam pulse"});
    return cues;
}

std::vector<int> music_tarnwick_arc() {
    std::vector<int> arc(41, MUSIC_FULL);
    for (int o = 0; o <= 3; ++o) arc[static_cast<size_t>(o)] = MUSIC_QUIET;
    for (int o : {11, 12}) arc[static_cast<size_t>(o)] = MUSIC_MEDIUM;
    // The breakdowns where the picture changes mood: the magnet after the tunnel's white,
    // the net, the lobj. The order after each builds back to the beat.
    for (int o : {22, 28, 37}) arc[static_cast<size_t>(o)] = MUSIC_BREAK;
    arc[39] = MUSIC_ENDING;
    arc[40] = MUSIC_SILENT;  // the module switch comes in its first rows
    return arc;
}
