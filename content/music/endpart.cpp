// The closing piece "endpart.xm": a calm C major song under the end scroller. Two short
// near-silent orders while the screen is black, a 64-row opening, fourteen 96-row orders
// of six bars (the scroller's run) and a 64-row final chord that dies away from row 33
// to silence before the part ends at row 61.
#include "content/music/music_content.h"
#include "content/music/music_internal.h"

using namespace twkmusic;

namespace {

enum : int {
    KICK,
    SNARE,
    HAT,
    OHAT,
    BASS,
    SUB,
    PAD0,
    PAD1,
    PAD2,
    PAD3,
    PAD4,
    PAD5,
    PAD6,
    PAD7,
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
    FX3,
    CRASH,
    KICK2,
    BASS2,  // layers: copies of the kick and the bass
    NCH = 30
};

enum : int {
    I_KICK = 1,
    I_SNARE,
    I_SHAKER,
    I_HAT,
    I_BASS,
    I_SUB,
    I_PAD,
    I_KEYS,
    I_FLUTE,
    I_BELL,
    I_PLUCK,
    I_SWELL,
    I_CRASH,
};

std::vector<XmInstrument> endpart_instruments() {
    std::vector<XmInstrument> v;
    v.push_back(instrument("soft kick", {to_xm_sample(synth_kick(0.05), "kick", 44, 128, false)}));
    v.push_back(instrument("brush", {to_xm_sample(synth_snare(), "snare", 56, 120, false)}));
    v.push_back(instrument("shaker", {to_xm_sample(synth_shaker(), "shaker", 56, 156, false)}));
    v.push_back(instrument("hat", {to_xm_sample(synth_hat(0.05, 0x51u), "hat", 48, 100, false)}));
    XmInstrument bass =
        instrument("warm bass",
                   {to_xm_sample(synth_saw_bass(55.0, 900, 320, 0.9), "bass A1", 50, 128, false)});
    bass.volume_envelope = envelope({{0, 64}, {20, 52}, {30, 0}}, 1);
    v.push_back(bass);
    XmInstrument sub =
        instrument("sub", {to_xm_sample(synth_sub_bass(55.0), "sub A1", 48, 128, false)});
    sub.volume_envelope = envelope({{0, 0}, {4, 64}, {10, 64}, {40, 0}}, 2);
    v.push_back(sub);
    XmInstrument pad =
        instrument("warm pad",
                   {to_xm_sample(synth_pad(130.8128, 1500, 5, 32000), "pad C3", 58, 128, false),
                    to_xm_sample(synth_pad(261.6256, 1900, 5, 32000), "pad C4", 56, 128, false),
                    to_xm_sample(synth_pad(523.2511, 2400, 5, 32000), "pad C5", 52, 128, false)},
                   {note("C4"), note("C5")});
    pad.volume_envelope = envelope({{0, 0}, {30, 44}, {60, 64}, {140, 0}}, 2);
    pad.panning_envelope.enabled = true;
    pad.panning_envelope.points = {{0, 32}, {120, 24}, {240, 40}, {360, 32}};
    pad.panning_envelope.loop_start = 0;
    pad.panning_envelope.loop_end = 3;
    v.push_back(pad);
    XmInstrument keys =
        instrument("keys", {to_xm_sample(synth_epiano(261.6256), "keys C4", 58, 128, false)});
    keys.volume_envelope = envelope({{0, 64}, {24, 0}}, 0);
    v.push_back(keys);
    XmInstrument flute =
        instrument("flute", {to_xm_sample(synth_flute(523.2511), "flute C5", 64, 116, false)});
    flute.volume_envelope = envelope({{0, 0}, {6, 44}, {16, 64}, {40, 0}}, 2);
    flute.vibrato_sweep = 80;
    flute.vibrato_depth = 2;
    flute.vibrato_rate = 8;
    v.push_back(flute);
    XmInstrument bell =
        instrument("bell",
                   {to_xm_sample(synth_bell(523.2511, 2.4), "bell C5", 48, 150, false),
                    to_xm_sample(synth_bell(1046.502, 1.8), "bell C6", 44, 150, false)},
                   {note("C6")});
    bell.volume_envelope = envelope({{0, 64}, {30, 0}}, 0);
    v.push_back(bell);
    XmInstrument pluck = instrument(
        "pluck", {to_xm_sample(synth_pluck(523.2511, 0.3, 0.9), "pluck C5", 50, 96, false)});
    pluck.volume_envelope = envelope({{0, 64}, {10, 0}}, 0);
    v.push_back(pluck);
    v.push_back(instrument("swell", {to_xm_sample(synth_swell(3.84), "swell", 44, 128, true)}));
    v.push_back(instrument("crash", {to_xm_sample(synth_crash(), "crash", 44, 128, false)}));
    return v;
}

// Over C G Am F Dm G, its answer over F C Dm Am F G, and the bridge over Am Em F C Dm E.
const Bars kSongA = {"E5/8 D5/4 C5/4", "D5/8 B4/4 G4/4", "C5/8 E5/4 A5/4",
                     "A5/6 G5/2 F5/8", "F5/8 E5/4 D5/4", "D5/8 B4/4 -/4"};
const Bars kSongB = {"A5/8 C6/4 A5/4", "G5/8 E5/4 C5/4", "D5/8 F5/4 A5/4",
                     "C6/6 B5/2 A5/8", "A5/8 G5/4 F5/4", "G5/12 -/4"};
const Bars kBridge = {"C5/4 E5/4 A5/8", "G5/4 E5/4 B4/8", "A4/4 C5/4 F5/8",
                      "E5/4 G5/4 C6/8", "A5/4 F5/4 D5/8", "E5/8 G#5/8"};

void compose(Score& s) {
    Band band;
    band.kick = KICK, band.snare = SNARE, band.hat = HAT, band.ohat = OHAT, band.bass = BASS,
    band.sub = SUB;
    for (int i = 0; i < 8; ++i) band.pad[i] = PAD0 + i;
    band.keys[0] = KEY0, band.keys[1] = KEY1, band.keys[2] = KEY2;
    band.arp = ARP, band.arp_echo = ARPE, band.lead = LEAD, band.lead_echo = LEADE,
    band.lead2 = LEAD2;
    band.ctr = CTR, band.ctr_echo = CTRE, band.fx1 = FX1, band.fx3 = FX3, band.crash = CRASH;
    Kit kit;
    kit.kick = I_KICK, kit.snare = I_SNARE, kit.shaker = I_SHAKER, kit.hat = I_HAT,
    kit.bass = I_BASS;
    kit.sub = I_SUB, kit.pad = I_PAD, kit.keys = I_KEYS, kit.flute = I_FLUTE, kit.bell = I_BELL;
    kit.pluck = I_PLUCK, kit.swell = I_SWELL, kit.crash = I_CRASH;
    Arranger a(s, band, kit);

    const std::vector<const char*> PA = {"C", "G", "Am", "F", "Dm", "G"};
    const std::vector<const char*> PB = {"F", "C", "Dm", "Am", "F", "G"};
    const std::vector<const char*> PC = {"Am", "Em", "F", "C", "Dm", "E"};
    a.chords(0, {"C"});
    a.chords(1, {"C"});
    a.chords(2, {"F", "G", "C", "C"});
    const std::vector<const std::vector<const char*>*> plan = {&PA, &PA, &PA, &PB, &PA, &PB, &PC,
                                                               &PC, &PA, &PB, &PA, &PB, &PA, &PA};
    for (int o = 3; o <= 16; ++o) a.chords(o, *plan[static_cast<size_t>(o - 3)]);
    a.chords(17, {"Cadd9", "Cadd9", "Cadd9", "Cadd9"});

    const int PADLOW = note("E3");
    auto R = [&](int order, int row = 0) { return a.row(order, row); };
    auto B = [&](int order, int b = 0) { return a.bar(order, b); };
    std::vector<int> pads_all;
    for (int i = 0; i < 8; ++i) pads_all.push_back(PAD0 + i);

    // Orders 0-1: the screen is black; a faint chord only.
    a.pads(B(0), B(2), 8, PADLOW, true);
    a.sub(B(0), B(2), 6);
    // Order 2: the picture fades in; the chord opens up, bells answer.
    a.pads(B(2), B(3), 20, PADLOW, true);
    a.ramp(pads_all, R(2, 2), R(2, 48), 20, 28, 4);
    a.sub(B(2), B(3), 12);
    a.swell(R(2), 32, 22);
    phrase(s, CTR, I_BELL, "C6/8 A5/8 D6/8 B5/8 E6/16 G6/16", R(2), 34);
    a.arp(ArpStyle::Sparse, B(2, 2), B(3), 30, note("C5"), ARP, I_PLUCK);

    // Orders 3-4: keys and pads, the song starts on the flute in order 4.
    a.pads(B(3), B(5), 26, PADLOW);
    a.arp(ArpStyle::Broken, B(3), B(5), 32, note("C4"), ARP, I_KEYS);
    a.sub(B(3), B(5), 14);
    a.bass(BassStyle::Long, B(4), B(5), 40);
    line(s, LEAD, I_FLUTE, kSongA, R(4), 54);
    phrase(s, CTR, I_BELL, "G5/48 E6/48", R(3), 26);

    // Orders 5-8: a soft beat joins.
    a.hit(R(5), 24, 0);
    a.drum(KICK, I_KICK, "X.........x.....", R(5), R(9), 62);
    a.drum(SNARE, I_SNARE, "........x.......", R(5), R(9), 40);
    a.drum(HAT, I_SHAKER, "gxoxgxoxgxoxgxox", R(5), R(9), 44);
    a.bass(BassStyle::Half, B(5), B(9), 56);
    a.pads(B(5), B(9), 28, PADLOW);
    a.arp(ArpStyle::Broken, B(5), B(9), 36, note("C4"), ARP, I_KEYS);
    line(s, LEAD, I_FLUTE, kSongA, R(5), 56);
    line(s, LEAD, I_FLUTE, kSongB, R(6), 56);
    line(s, LEAD, I_FLUTE, kSongA, R(7), 56);
    a.harmonise(LEAD, LEAD2, I_FLUTE, 30, R(7), R(8));
    line(s, LEAD, I_FLUTE, kSongB, R(8), 58);
    a.harmonise(LEAD, LEAD2, I_FLUTE, 30, R(8), R(9));
    line(s, CTR, I_BELL, kSongB, R(6), 22, 12);

    // Orders 9-10: the bridge, lighter.
    a.drum(HAT, I_SHAKER, "g.o.g.o.g.o.g.o.", R(9), R(11), 40);
    a.drum(KICK, I_KICK, "X...............", R(9), R(11), 44);
    a.bass(BassStyle::Long, B(9), B(11), 42);
    a.pads(B(9), B(11), 30, PADLOW);
    a.keys(B(9), B(11), "X.......x.......", 40, note("G3"), 0);
    a.arp(ArpStyle::Sparse, B(9), B(11), 30, note("C5"), ARP, I_PLUCK);
    line(s, LEAD, I_FLUTE, kBridge, R(9), 54);
    line(s, LEAD, I_FLUTE, kBridge, R(10), 56, 12);
    line(s, LEAD2, I_FLUTE, kBridge, R(10), 30);
    a.swell(R(11), 32, 30);

    // Orders 11-14: the reprise with the full soft beat.
    a.hit(R(11), 34, 0);
    a.drum(KICK, I_KICK, "X.......x.......", R(11), R(15), 64);
    a.drum(SNARE, I_SNARE, "....x.......x...", R(11), R(15), 38);
    a.drum(HAT, I_SHAKER, "gxoxgxoxgxoxgxox", R(11), R(15), 46);
    a.drum(OHAT, I_HAT, "..x...x...x...x.", R(11), R(15), 30);
    a.bass(BassStyle::Half, B(11), B(15), 58);
    a.sub(B(11), B(15), 18);
    a.pads(B(11), B(15), 28, PADLOW);
    a.arp(ArpStyle::Broken, B(11), B(15), 36, note("C4"), ARP, I_KEYS);
    line(s, LEAD, I_FLUTE, kSongA, R(11), 58);
    line(s, LEAD, I_FLUTE, kSongB, R(12), 58);
    line(s, LEAD, I_FLUTE, kSongA, R(13), 58, 12);
    line(s, LEAD2, I_FLUTE, kSongA, R(13), 32);
    line(s, LEAD, I_FLUTE, kSongB, R(14), 58);
    a.harmonise(LEAD, LEAD2, I_FLUTE, 32, R(14), R(15));
    line(s, CTR, I_BELL, kSongA, R(12), 22, 12);

    // Orders 15-16: winding down: the beat thins out, then only keys and pads.
    a.drum(KICK, I_KICK, "X...............", R(15), R(16), 46);
    a.drum(HAT, I_SHAKER, "g.o.g.o.g.o.g.o.", R(15), R(16), 38);
    a.bass(BassStyle::Long, B(15), B(17), 40);
    a.pads(B(15), B(17), 30, PADLOW);
    a.arp(ArpStyle::Broken, B(15), B(17), 32, note("C4"), ARP, I_KEYS);
    line(s, LEAD, I_FLUTE, kSongA, R(15), 52);
    line(s, CTR, I_BELL, kSongA, R(16), 28, 12);
    phrase(s, LEAD, I_FLUTE, "G5/16 D5/16 E5/16 F5/8 A5/8 F5/8 E5/4 D5/4 D5/12 -/4", R(16), 46);

    // Order 17: the last chord. The picture fades out from row 33 and the part ends at
    // row 61: the chord dies away with the picture and is silent from row 56 on.
    a.pads(B(17), B(17, 4), 34, PADLOW, true);
    a.ramp(pads_all, R(17, 33), R(17, 55), 34, 0, 2);
    a.pads_off(R(17, 56));
    s.put(R(17), SUB, note("C2"), I_SUB, 30);
    a.ramp({SUB}, R(17, 33), R(17, 49), 30, 0, 2);
    s.off(R(17, 50), SUB);
    s.put(R(17), BASS, note("C2"), I_BASS, 40);
    s.off(R(17, 32), BASS);
    phrase(s, LEAD, I_FLUTE, "C6/32 -/32", R(17), 50);
    phrase(s, CTR, I_BELL, "C6/16 G5/16 E6/16 -/16", R(17), 30);
    a.hit(R(17), 22, 0);

    a.echoes(0x38, 0xC0, 0x50);
    // One voice of the player is too quiet for the low end: kick and bass are doubled
    // (two identical voices add 6 dB).
    echo(s, KICK, KICK2, 0, 1.0, -1, 0, s.total_rows());
    echo(s, BASS, BASS2, 0, 1.0, -1, 0, s.total_rows());
}

}  // namespace

std::vector<int> music_endpart_rows() {
    std::vector<int> rows = {16, 16, 64};
    for (int i = 0; i < 14; ++i) rows.push_back(96);
    rows.push_back(64);
    return rows;
}

XmModule music_endpart_module() {
    XmModule m = score_module("Tarnwick end", NCH, music_endpart_rows(), compose);
    m.instruments = endpart_instruments();
    return m;
}

std::vector<uint8_t> music_endpart_xm() {
    return xm_bytes(music_endpart_module(), "endpart.xm");
}

std::vector<int> music_endpart_arc() {
    std::vector<int> arc(18, MUSIC_MEDIUM);
    arc[0] = arc[1] = MUSIC_SILENT;
    arc[2] = arc[3] = arc[4] = MUSIC_QUIET;
    arc[17] = MUSIC_ENDING;
    return arc;
}
