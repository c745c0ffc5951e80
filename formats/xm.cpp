// xm: byte layout of FastTracker 2 extended modules (version 0x0104). Everything is
// little-endian: a 60-byte preamble, a 276-byte song header with the order table, then the
// packed patterns, then each instrument header followed by its sample headers and the
// delta-encoded sample data.
#include "formats/xm.h"

#include <algorithm>
#include <cstring>

#include "formats/bytes.h"

namespace {

// Checks a whole module, then serialises it front to back into a byte vector. xm_write runs check
// first, and the writing functions rely on its limits: they cast counts and indices to narrow
// fields without testing them again. One Writer, holding a reference to the caller's vector, is
// passed down through the pattern and instrument functions, so the order of calls is the order of
// the fields in the file. Only the packed pattern size is filled in afterwards, because it is not
// known until the cells are written.
struct Writer {
    std::vector<uint8_t>& out;
    void u8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { put_le16(out, v); }
    void u32(uint32_t v) { put_le32(out, v); }
    // A fixed-width text field padded with pad bytes (names are cut to the width).
    void text(const std::string& s, size_t width, uint8_t pad) {
        for (size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : pad);
    }
    void zeros(size_t n) { out.insert(out.end(), n, 0); }
    // Overwrites two bytes that are already in the vector, so at + 2 must not exceed its current
    // size.
    void patch_u16(size_t at, uint32_t v) { set_le16(out.data() + at, v); }
};

// Returning false lets a check report its reason and leave in a single return statement.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The sum is made in int, so it cannot wrap. 200 gives 328 >> 8 = 1, while 32767 gives 128, which
// the clamp brings back to 127.
int8_t to_eight_bit(int16_t v) {
    int r = (v + 128) >> 8;  // round to nearest, arithmetic shift
    return static_cast<int8_t>(std::clamp(r, -128, 127));
}

// A disabled envelope is checked as well, since its points and indices are still written to the
// file. The limit of 12 matches the fixed slots filled by write_envelope_points.
bool check_envelope(const XmEnvelope& e, const char* what, std::string* error) {
    if (e.points.size() > 12)
        return fail(error, std::string(what) + " envelope has more than 12 points");
    if (e.enabled && e.points.empty())
        return fail(error, std::string(what) + " envelope enabled without points");
    for (size_t i = 0; i < e.points.size(); ++i) {
        if (e.points[i][1] > 64) return fail(error, std::string(what) + " envelope value above 64");
        if (i == 0 && e.points[0][0] != 0)
            return fail(error, std::string(what) + " envelope must start at tick 0");
        if (i > 0 && e.points[i][0] <= e.points[i - 1][0])
            return fail(error, std::string(what) + " envelope ticks must increase");
    }
    const int n = static_cast<int>(e.points.size());
    for (int idx : {e.sustain, e.loop_start, e.loop_end})
        if (idx != -1 && (idx < 0 || idx >= n))
            return fail(error, std::string(what) + " envelope point index out of range");
    // Loop ends must be both set or both -1. With both at -1 the second comparison sees equal
    // values and passes; a loop on a single point is accepted too.
    if ((e.loop_start >= 0) != (e.loop_end >= 0) || e.loop_end < e.loop_start)
        return fail(error, std::string(what) + " envelope loop needs start <= end");
    return true;
}

// Stops at the first broken rule, so error holds one reason. A new field written with a narrowing
// cast needs its range test here.
bool check(const XmModule& m, std::string* error) {
    if (m.channels < 1 || m.channels > 32) return fail(error, "channel count outside 1..32");
    if (m.orders.empty() || m.orders.size() > 256) return fail(error, "order count outside 1..256");
    if (m.patterns.empty() || m.patterns.size() > 256)
        return fail(error, "pattern count outside 1..256");
    if (m.instruments.size() > 128) return fail(error, "more than 128 instruments");
    if (m.speed < 1 || m.speed > 31) return fail(error, "speed outside 1..31");
    if (m.bpm < 32 || m.bpm > 255) return fail(error, "BPM outside 32..255");
    if (m.restart < 0 || m.restart >= static_cast<int>(m.orders.size()))
        return fail(error, "restart position outside the order list");
    for (uint8_t o : m.orders)
        if (o >= m.patterns.size()) return fail(error, "order refers to a missing pattern");
    for (const XmPattern& p : m.patterns) {
        if (p.rows < 1 || p.rows > 256) return fail(error, "pattern rows outside 1..256");
        if (p.cells.size() != static_cast<size_t>(p.rows) * m.channels)
            return fail(error, "pattern cell count is not rows * channels");
        for (const XmCell& c : p.cells) {
            if (c.note > XM_KEY_OFF) return fail(error, "note value above key-off");
            // Instrument numbers are 1-based, so a value equal to the count names the last
            // instrument, unlike the 0-based orders and note map, which are tested with >=.
            if (c.instrument > m.instruments.size())
                return fail(error, "cell refers to a missing instrument");
            if (c.effect > 35) return fail(error, "effect number above 35");
        }
    }
    for (const XmInstrument& ins : m.instruments) {
        if (ins.samples.size() > 16) return fail(error, "instrument with more than 16 samples");
        // Without samples the map is not tested, because write_instrument leaves it out of the
        // file.
        for (uint8_t s : ins.note_map)
            if (!ins.samples.empty() && s >= ins.samples.size())
                return fail(error, "note map refers to a missing sample");
        if (!check_envelope(ins.volume_envelope, "volume", error)) return false;
        if (!check_envelope(ins.panning_envelope, "panning", error)) return false;
        if (ins.vibrato_type > 3 || ins.vibrato_depth > 15 || ins.vibrato_rate > 63)
            return fail(error, "auto-vibrato out of range");
        if (ins.fadeout > 0xFFF) return fail(error, "fade-out above 0xFFF");
        for (const XmSample& s : ins.samples) {
            const uint64_t frames = s.pcm.size();
            // The limit is on stored bytes, not frames: a 16-bit sample may have at most
            // 1073741823 frames. Byte lengths and scaled loop positions therefore fit their 32-bit
            // fields.
            if (frames * (s.eight_bit ? 1 : 2) > 0x7FFFFFFFu) return fail(error, "sample too long");
            if (s.volume > 64) return fail(error, "sample volume above 64");
            if (s.loop_type > XM_LOOP_PINGPONG) return fail(error, "unknown loop type");
            // The sum is taken in 64 bits; in 32 bits a start of 0xFFFFFFFF with length 2 would
            // wrap to 1 and pass.
            if (s.loop_type != XM_LOOP_NONE &&
                (s.loop_length == 0 || uint64_t(s.loop_start) + s.loop_length > frames))
                return fail(error, "sample loop outside the sample");
        }
    }
    return true;
}

// Packed cell: a flag byte 0x80 | mask (1 note, 2 instrument, 4 volume, 8 effect,
// 16 parameter) and the fields present; a cell with all five fields is stored raw
// (its note byte has bit 7 clear), which is one byte shorter.
void pack_cell(Writer& w, const XmCell& c) {
    // A cell with only note 49 and instrument 1 has mask 3 and becomes 0x83, 49, 1. An empty cell
    // still takes one byte, 0x80, so that the cells after it keep their place. Effect 0 with a
    // nonzero parameter sets only the parameter bit.
    uint8_t mask = 0;
    if (c.note) mask |= 1;
    if (c.instrument) mask |= 2;
    if (c.volume) mask |= 4;
    if (c.effect) mask |= 8;
    if (c.param) mask |= 16;
    if (mask != 0x1F) w.u8(0x80 | mask);
    if (mask & 1) w.u8(c.note);
    if (mask & 2) w.u8(c.instrument);
    if (mask & 4) w.u8(c.volume);
    if (mask & 8) w.u8(c.effect);
    if (mask & 16) w.u8(c.param);
}

// Each envelope takes 12 slots of 4 bytes, 48 in total, whatever its point count; the instrument
// header size depends on this.
void write_envelope_points(Writer& w, const XmEnvelope& e) {
    for (size_t i = 0; i < 12; ++i) {
        w.u16(i < e.points.size() ? e.points[i][0] : 0);
        w.u16(i < e.points.size() ? e.points[i][1] : 0);
    }
}

// The sustain and loop bits are what tells an unused index from point 0, since write_instrument
// stores -1 as 0.
uint8_t envelope_type(const XmEnvelope& e) {
    uint8_t t = 0;
    if (e.enabled) t |= 1;
    if (e.sustain >= 0) t |= 2;
    if (e.loop_start >= 0) t |= 4;
    return t;
}

void write_instrument(Writer& w, const XmInstrument& ins) {
    const bool has_samples = !ins.samples.empty();
    // 29 is 4 + 22 + 1 + 2, the fields up to the sample count. 263 adds the 4-byte sample header
    // size, 96 map bytes, 96 envelope bytes, 16 bytes of counts, indices, types, vibrato and
    // fade-out, and 22 reserved. Any change to these fields must change the sum.
    w.u32(has_samples ? 263 : 29);  // header size counted from this field
    w.text(ins.name, 22, 0);
    w.u8(0);  // type
    w.u16(static_cast<uint32_t>(ins.samples.size()));
    if (!has_samples) return;
    w.u32(40);  // sample header size
    for (uint8_t s : ins.note_map) w.u8(s);
    write_envelope_points(w, ins.volume_envelope);
    write_envelope_points(w, ins.panning_envelope);
    w.u8(static_cast<uint32_t>(ins.volume_envelope.points.size()));
    w.u8(static_cast<uint32_t>(ins.panning_envelope.points.size()));
    auto idx = [](int v) { return static_cast<uint32_t>(std::max(v, 0)); };
    w.u8(idx(ins.volume_envelope.sustain));
    w.u8(idx(ins.volume_envelope.loop_start));
    w.u8(idx(ins.volume_envelope.loop_end));
    w.u8(idx(ins.panning_envelope.sustain));
    w.u8(idx(ins.panning_envelope.loop_start));
    w.u8(idx(ins.panning_envelope.loop_end));
    w.u8(envelope_type(ins.volume_envelope));
    w.u8(envelope_type(ins.panning_envelope));
    w.u8(ins.vibrato_type);
    w.u8(ins.vibrato_sweep);
    w.u8(ins.vibrato_depth);
    w.u8(ins.vibrato_rate);
    w.u16(ins.fadeout);
    w.zeros(22);  // reserved

    // Headers of all samples come first, 40 bytes each, and the data follows in a second loop in
    // the same order.
    for (const XmSample& s : ins.samples) {
        const uint32_t width = s.eight_bit ? 1 : 2;
        const bool looped = s.loop_type != XM_LOOP_NONE;
        // Lengths and loop positions are stored in bytes, so 100 frames at 16 bits are written as
        // 200.
        w.u32(static_cast<uint32_t>(s.pcm.size()) * width);
        w.u32(looped ? s.loop_start * width : 0);
        w.u32(looped ? s.loop_length * width : 0);
        w.u8(s.volume);
        w.u8(static_cast<uint8_t>(s.finetune));
        // The low bits hold the loop type and 0x10 marks 16-bit data: a 16-bit ping-pong sample
        // gets 0x12.
        w.u8((looped ? s.loop_type : 0) | (s.eight_bit ? 0 : 0x10));
        w.u8(s.panning);
        w.u8(static_cast<uint8_t>(s.relative_note));
        w.u8(0);  // reserved (0 = plain delta PCM)
        w.text(s.name, 22, 0);
    }
    // Sample data: each value stored as the difference to the previous one (wrapping).
    for (const XmSample& s : ins.samples) {
        if (s.eight_bit) {
            // The predecessor restarts at 0 for each sample. Deltas are taken between rounded
            // values, so rounding errors do not add up: 100 then -100 stores 100 and 56, and 100 +
            // 56 wraps back to -100.
            int8_t prev = 0;
            for (int16_t v : s.pcm) {
                int8_t cur = to_eight_bit(v);
                w.u8(static_cast<uint8_t>(cur - prev));
                prev = cur;
            }
        } else {
            uint16_t prev = 0;
            for (int16_t v : s.pcm) {
                uint16_t cur = static_cast<uint16_t>(v);
                w.u16(static_cast<uint16_t>(cur - prev));
                prev = cur;
            }
        }
    }
}

}  // namespace

bool xm_write(const XmModule& m, std::vector<uint8_t>& out, std::string* error) {
    if (!check(m, error)) return false;
    // Building in a local vector keeps out unchanged until everything has been written.
    std::vector<uint8_t> bytes;
    Writer w{bytes};
    w.text("Extended Module: ", 17, ' ');
    w.text(m.name, 20, ' ');
    w.u8(0x1A);
    w.text(m.tracker, 20, ' ');
    w.u16(0x0104);
    w.u32(276);  // header size counted from this field: 20 bytes of fields + 256 orders
    w.u16(static_cast<uint32_t>(m.orders.size()));
    w.u16(static_cast<uint32_t>(m.restart));
    w.u16(static_cast<uint32_t>(m.channels));
    w.u16(static_cast<uint32_t>(m.patterns.size()));
    w.u16(static_cast<uint32_t>(m.instruments.size()));
    w.u16(m.linear_frequency ? 1 : 0);
    w.u16(static_cast<uint32_t>(m.speed));
    w.u16(static_cast<uint32_t>(m.bpm));
    // The table is always 256 bytes long, as the header size of 276 requires; the order count says
    // how many entries count.
    for (size_t i = 0; i < 256; ++i) w.u8(i < m.orders.size() ? m.orders[i] : 0);

    for (const XmPattern& p : m.patterns) {
        w.u32(9);  // pattern header size
        w.u8(0);   // packing type
        w.u16(static_cast<uint32_t>(p.rows));
        // An offset is kept rather than a pointer, because the vector may reallocate as cells are
        // appended.
        const size_t size_at = bytes.size();
        w.u16(0);
        const size_t start = bytes.size();
        for (const XmCell& c : p.cells) pack_cell(w, c);
        // At most 256 rows * 32 channels * 5 bytes = 40960 bytes: always fits 16 bits.
        w.patch_u16(size_at, static_cast<uint32_t>(bytes.size() - start));
    }
    for (const XmInstrument& ins : m.instruments) write_instrument(w, ins);
    out = std::move(bytes);
    return true;
}
