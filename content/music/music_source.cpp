// The music content source: builds the ten modules, runs the rule checks on each and
// hands the files to the generator ("tarnwick.xm", "endpart.xm", "hidden/modN.mod").
#include <exception>
#include <stdexcept>
#include <string>

#include "content/music/music_content.h"
#include "content/registry.h"

namespace {

// The effect letters that move the song position or change its timing.
std::string timing_effect(uint8_t effect, uint8_t param) {
    // An empty result means the effect leaves the timing alone; both rule checks below test for
    // that with empty().
    if (effect == XM_FX_POSITION_JUMP) return "position jump (B)";
    if (effect == XM_FX_PATTERN_BREAK) return "pattern break (D)";
    // For the extended effect the high nibble of the parameter picks the sub-command and the low
    // nibble is its argument: 0x63 >> 4 is 6, so E63 matches, and so does E60.
    if (effect == XM_FX_EXTENDED && (param >> 4) == 0x6) return "pattern loop (E6x)";
    if (effect == XM_FX_EXTENDED && (param >> 4) == 0xE) return "pattern delay (EEx)";
    if (effect == XM_FX_SPEED_TEMPO) return "speed/tempo change (F)";
    return "";
}

// Turns a false return from xm_write into an exception that carries the file name, so make_music
// can build and hand over a file in one expression.
Bytes xm_bytes(const XmModule& m, const std::string& name) {
    Bytes out;
    std::string error;
    if (!xm_write(m, out, &error)) throw std::runtime_error(name + ": " + error);
    return out;
}

// A broken rule is only recorded and the file is still handed over, whereas a throw skips every
// later module and is reported under "music".
void make_music(ContentOut& out) {
    try {
        const XmModule main = music_tarnwick_module();
        for (const std::string& rule : music_xm_rule_failures(main, music_tarnwick_rows()))
            out.fail("tarnwick.xm", rule);
        out.file("tarnwick.xm", xm_bytes(main, "tarnwick.xm"));

        const XmModule end = music_endpart_module();
        for (const std::string& rule : music_xm_rule_failures(end, music_endpart_rows()))
            out.fail("endpart.xm", rule);
        out.file("endpart.xm", xm_bytes(end, "endpart.xm"));

        // The index serves both as module number and file name, giving hidden/mod0.mod to
        // hidden/mod7.mod.
        for (int i = 0; i < 8; ++i) {
            const std::string name = "hidden/mod" + std::to_string(i) + ".mod";
            const ModModule mod = music_hidden_module(i);
            for (const std::string& rule : music_mod_rule_failures(mod)) out.fail(name, rule);
            Bytes bytes;
            std::string error;
            if (!mod_write(mod, bytes, &error)) throw std::runtime_error(name + ": " + error);
            out.file(name, std::move(bytes));
        }
    } catch (const std::exception& e) {
        out.fail("music", e.what());
    }
}

}  // namespace

// The plan holds one row count per order position, not per pattern. Failures are collected rather
// than stopping at the first, so one run shows them all.
std::vector<std::string> music_xm_rule_failures(const XmModule& m,
                                                const std::vector<int>& planned) {
    std::vector<std::string> fails;
    if (m.speed != kMusicSpeed || m.bpm != kMusicBpm)
        fails.push_back("header timing must be speed " + std::to_string(kMusicSpeed) + ", " +
                        std::to_string(kMusicBpm) + " BPM");
    if (m.orders.size() != planned.size())
        fails.push_back("song length " + std::to_string(m.orders.size()) + ", plan " +
                        std::to_string(planned.size()));
    // After a length mismatch only the positions both lists share are compared, which keeps both
    // indexes in range.
    for (size_t o = 0; o < m.orders.size() && o < planned.size(); ++o) {
        // Must come before the pattern lookup below, which would otherwise read past the end of
        // the pattern list.
        if (m.orders[o] >= m.patterns.size()) {
            fails.push_back("order " + std::to_string(o) + " names a missing pattern");
            continue;
        }
        const int rows = m.patterns[m.orders[o]].rows;
        if (rows != planned[o])
            fails.push_back("order " + std::to_string(o) + " has " + std::to_string(rows) +
                            " rows, plan " + std::to_string(planned[o]));
    }
    // Walks the stored patterns instead of the orders, so an unplayed pattern is checked too and a
    // repeated one is reported once.
    for (size_t p = 0; p < m.patterns.size(); ++p)
        for (size_t i = 0; i < m.patterns[p].cells.size(); ++i) {
            const XmCell& c = m.patterns[p].cells[i];
            const std::string what = timing_effect(c.effect, c.param);
            if (!what.empty())
                fails.push_back("pattern " + std::to_string(p) + " row " +
                                std::to_string(i / m.channels) + ": " + what);
        }
    return fails;
}

std::vector<std::string> music_mod_rule_failures(const ModModule& m) {
    std::vector<std::string> fails;
    // Returns early because the next line reads the first order.
    if (m.orders.empty()) return {"no orders"};
    const uint8_t first = m.orders[0];
    // Starts at 1 to skip the opening itself: orders 3, 0, 3 give one failure, at order 2.
    for (size_t o = 1; o < m.orders.size(); ++o)
        if (m.orders[o] == first)
            fails.push_back("the first pattern (with the start tempo) is played again at order " +
                            std::to_string(o));
    for (size_t p = 0; p < m.patterns.size(); ++p)
        for (int r = 0; r < MOD_ROWS; ++r)
            for (int ch = 0; ch < MOD_CHANNELS; ++ch) {
                const ModCell& c = m.patterns[p].at(r, ch);
                std::string what = timing_effect(c.effect, c.param);
                // Only speed/tempo effects on row 0 of the opening pattern are excused, on any
                // channel; a jump there or an F on row 1 still fails.
                if (c.effect == XM_FX_SPEED_TEMPO && p == first && r == 0)
                    what.clear();  // the start settings
                if (!what.empty())
                    fails.push_back("pattern " + std::to_string(p) + " row " + std::to_string(r) +
                                    ": " + what);
            }
    return fails;
}

void content_music(ContentOut& out) {
    make_music(out);
}
