// mod: byte layout of a 31-sample "M.K." module. Big-endian words: a 20-byte title, 31
// sample headers of 30 bytes (lengths and loops in words), song length, restart byte,
// 128 order entries, the tag, then 1024-byte patterns and the raw sample data.
#include "formats/mod.h"

#include <algorithm>

#include "formats/bytes.h"

namespace {

// ProTracker periods at finetune 0, C-1 .. B-3.
constexpr std::array<uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

// Always returns false, so a check can report its reason and leave in one return statement.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Writes exactly width bytes, because the fields after it sit at fixed offsets. Longer text is
// cut, shorter text is filled with zeros, and text of exactly width bytes ends without a zero.
void put_text(std::vector<uint8_t>& out, const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

// Runs before mod_write produces any byte, so the narrowing casts there need no tests of their
// own. A limit loosened here must still fit its field on disk.
bool check(const ModModule& m, std::string* error) {
    if (m.samples.size() > MOD_SAMPLES) return fail(error, "more than 31 samples");
    if (m.orders.empty() || m.orders.size() > 128) return fail(error, "order count outside 1..128");
    if (m.patterns.empty() || m.patterns.size() > 128)
        return fail(error, "pattern count outside 1..128");
    // The pattern count on disk is implied by the highest order entry, so every stored
    // pattern must be reachable from the order list.
    const uint8_t highest = *std::max_element(m.orders.begin(), m.orders.end());
    // Orders 0, 2, 1 have the highest entry 2 and so need exactly 3 patterns. As there are at most
    // 128 patterns, this also keeps every order entry at 127 or below.
    if (highest + 1u != m.patterns.size())
        return fail(error, "highest order entry must name the last pattern");
    for (const ModSample& s : m.samples) {
        // Lengths are stored as 16-bit word counts, so the limit is 2 * 65535 bytes, measured with
        // the pad byte: 131069 bytes pad to 131070 and still pass.
        const size_t padded = s.data.size() + (s.data.size() & 1);
        if (padded > 2 * 65535u) return fail(error, "sample longer than 131070 bytes");
        if (s.finetune < -8 || s.finetune > 7) return fail(error, "finetune outside -8..7");
        if (s.volume > 64) return fail(error, "sample volume above 64");
        // Joining both values with OR lets one test of the lowest bit catch either of them being
        // odd.
        if ((s.loop_start | s.loop_length) & 1)
            return fail(error, "loop start and length must be even");
        // The loop end is held against the padded length, so a loop may take in the pad byte: with
        // 5 data bytes, start 2 and length 4 end at 6 and pass.
        if (s.loop_length > 0 && (s.loop_length < 2 || s.loop_start + s.loop_length > padded))
            return fail(error, "sample loop outside the sample");
    }
    for (const ModPattern& p : m.patterns)
        for (const ModCell& c : p.cells) {
            if (c.sample > MOD_SAMPLES) return fail(error, "cell sample above 31");
            if (c.sample > m.samples.size())
                return fail(error, "cell refers to an empty sample slot");
            if (c.period > 0xFFF) return fail(error, "period above 12 bits");
            if (c.effect > 15) return fail(error, "effect above 15");
        }
    return true;
}

}  // namespace

uint16_t mod_period(int note) {
    return (note >= 0 && note < static_cast<int>(kPeriods.size())) ? kPeriods[note] : 0;
}

bool mod_write(const ModModule& m, std::vector<uint8_t>& out, std::string* error) {
    if (!check(m, error)) return false;
    std::vector<uint8_t> bytes;
    put_text(bytes, m.title, 20);
    // All 31 headers are written whether filled or not, which keeps the later fields in place: the
    // headers end at 20 + 31 * 30 = 950, the tag starts at 1080 and the patterns at 1084.
    for (int i = 0; i < MOD_SAMPLES; ++i) {
        if (i >= static_cast<int>(m.samples.size())) {
            bytes.insert(bytes.end(), 22, 0);
            put_be16(bytes, 0);
            bytes.push_back(0);
            bytes.push_back(0);
            put_be16(bytes, 0);
            put_be16(bytes, 1);  // loop length of one word = no loop
            continue;
        }
        const ModSample& s = m.samples[i];
        put_text(bytes, s.name, 22);
        // Rounds up to whole words, so 5 bytes count as 3 words; the pad byte added after the data
        // below makes this true.
        put_be16(bytes, static_cast<uint32_t>((s.data.size() + 1) / 2));
        // Keeps the low four bits of the two's complement value: -1 is stored as 0x0F, -8 as 0x08
        // and 7 as 0x07.
        bytes.push_back(static_cast<uint8_t>(s.finetune) & 0x0F);
        bytes.push_back(s.volume);
        // Without a loop the start is written as 0, whatever loop_start holds.
        put_be16(bytes, s.loop_length ? s.loop_start / 2 : 0);
        put_be16(bytes, s.loop_length ? s.loop_length / 2 : 1);
    }
    bytes.push_back(static_cast<uint8_t>(m.orders.size()));
    bytes.push_back(127);  // restart byte as ProTracker writes it
    for (size_t i = 0; i < 128; ++i) bytes.push_back(i < m.orders.size() ? m.orders[i] : 0);
    put_text(bytes, "M.K.", 4);
    for (const ModPattern& p : m.patterns)
        for (const ModCell& c : p.cells) {
            // The sample number is split over two bytes, its high half beside the top of the
            // period and its low half beside the effect. Sample 17, period 428 (0x1AC), effect 12
            // and parameter 64 give 11 AC 1C 40.
            bytes.push_back(static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
            bytes.push_back(static_cast<uint8_t>(c.period & 0xFF));
            bytes.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
            bytes.push_back(c.param);
        }
    // Nothing separates the samples, so they must follow in header order and fill exactly the word
    // counts given there.
    for (const ModSample& s : m.samples) {
        for (int8_t v : s.data) bytes.push_back(static_cast<uint8_t>(v));
        if (s.data.size() & 1) bytes.push_back(0);
    }
    out = std::move(bytes);
    return true;
}
