// content validation, music: the modules load in the show's player (libopenmpt), keep
// their timing (no effect that jumps, breaks, loops or delays a pattern), and the main
// and the end module hold the orders and rows the parts wait for.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "content/validate_rules.h"

namespace content_rules {
namespace {

uint16_t le16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

std::string check_openmpt(const Bytes& d) {
    openmpt_module* mod = openmpt_module_create_from_memory2(
        d.data(), d.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod) return "the module player cannot load it";
    openmpt_module_destroy(mod);
    return {};
}

struct XmInfo {
    std::vector<int> order_rows;  // rows of the pattern at each order
    std::string flow;             // first flow-changing effect found, with its place
};

// Reads the order table, the pattern lengths and the flow effects of an XM module.
std::string parse_xm(const Bytes& d, XmInfo* info) {
    if (d.size() < 80 + 256 || std::memcmp(d.data(), "Extended Module: ", 17) != 0)
        return "not an XM module";
    if (le16(d, 58) != 0x0104) return "XM version must be 0x0104";
    uint32_t hsize = le32(d, 60);
    int length = le16(d, 64), npat = le16(d, 70), channels = le16(d, 68);
    if (length < 1 || length > 256) return "XM song length out of range";
    size_t pos = 60 + static_cast<size_t>(hsize);
    std::vector<int> rows(npat, 0);
    std::vector<std::vector<std::pair<int, int>>> flow(npat);  // (row, effect code) per pattern
    for (int p = 0; p < npat; ++p) {
        if (pos + 9 > d.size()) return "XM pattern header cut short";
        uint32_t hl = le32(d, pos);
        rows[p] = le16(d, pos + 5);
        uint16_t packed = le16(d, pos + 7);
        size_t k = pos + hl, end = k + packed;
        if (end > d.size()) return "XM pattern data cut short";
        for (int r = 0; r < rows[p] && packed; ++r) {
            for (int c = 0; c < channels; ++c) {
                if (k >= end) return "XM pattern data ends inside a row";
                uint8_t b = d[k++];
                int fields = 0x1F;
                if (b & 0x80)
                    fields = b & 0x1F;
                else
                    --k;  // the byte was the note
                int type = 0, param = 0;
                for (int bit = 0; bit < 5; ++bit) {
                    if (!(fields & (1 << bit))) continue;
                    if (k >= end) return "XM pattern data ends inside a note";
                    uint8_t v = d[k++];
                    if (bit == 3) type = v;
                    if (bit == 4) param = v;
                }
                bool bad = type == 0x0B || type == 0x0D || type == 0x0F ||
                           (type == 0x0E && ((param >> 4) == 0x6 || (param >> 4) == 0xE));
                if (bad) flow[p].push_back({r, (type << 8) | param});
            }
        }
        pos = end;
    }
    for (int o = 0; o < length; ++o) {
        int pat = d[80 + o];
        if (pat >= npat) return "order " + str(o) + " names a missing pattern";
        info->order_rows.push_back(rows[pat]);
        for (auto [r, code] : flow[pat]) {
            bool start_tempo = o == 0 && r == 0 && (code >> 8) == 0x0F;
            if (!start_tempo && info->flow.empty()) {
                char buf[96];
                std::snprintf(buf, sizeof buf,
                              "effect %X%02X at order %d row %d changes the timing", code >> 8,
                              code & 255, o, r);
                info->flow = buf;
            }
        }
    }
    return {};
}

std::string check_xm(const Bytes& d) {
    XmInfo info;
    std::string e = parse_xm(d, &info);
    if (!e.empty()) return e;
    if (!info.flow.empty()) return info.flow;
    return check_openmpt(d);
}

std::string check_main_xm(const Bytes& d) {
    XmInfo info;
    if (!parse_xm(d, &info).empty()) return {};
    if (info.order_rows.size() < 41) return "the main module needs at least 41 orders";
    struct Min {
        int first, last, rows;
    };
    const Min mins[] = {{3, 3, 61},    {11, 11, 113}, {12, 12, 112}, {13, 16, 17},
                        {21, 21, 102}, {27, 27, 66},  {28, 28, 82},  {39, 39, 12}};
    for (const Min& m : mins)
        for (int o = m.first; o <= m.last; ++o)
            if (info.order_rows[o] < m.rows)
                return "order " + str(o) + " has " + str(info.order_rows[o]) + " rows, needs ≥ " +
                       str(m.rows);
    return {};
}

std::string check_end_xm(const Bytes& d) {
    XmInfo info;
    if (!parse_xm(d, &info).empty()) return {};
    if (info.order_rows.size() < 18) return "the end module needs at least 18 orders";
    if (info.order_rows[17] < 62) return "order 17 of the end module needs at least 62 rows";
    return {};
}

// MOD: 31 samples, a known 4- to 8-channel signature, all patterns and samples present.
std::string check_mod(const Bytes& d) {
    if (d.size() < 1084) return "MOD shorter than its header";
    std::string sig(reinterpret_cast<const char*>(&d[1080]), 4);
    int channels = 0;
    if (sig == "M.K." || sig == "M!K!" || sig == "FLT4" || sig == "4CHN")
        channels = 4;
    else if (sig == "6CHN")
        channels = 6;
    else if (sig == "8CHN" || sig == "FLT8")
        channels = 8;
    else
        return "MOD signature \"" + sig + "\" unknown";
    int length = d[950];
    if (length < 1 || length > 128) return "MOD song length must be 1 … 128";
    int npat = 0;
    for (int i = 0; i < 128; ++i) npat = std::max(npat, d[952 + i] + 1);
    size_t need = 1084 + static_cast<size_t>(npat) * 64 * channels * 4;
    for (int s = 0; s < 31; ++s) need += 2u * ((d[20 + 30 * s + 22] << 8) | d[20 + 30 * s + 23]);
    if (d.size() < need) return "MOD ends before its patterns and samples";
    return check_openmpt(d);
}

}  // namespace

const std::vector<FileRule>& music_rules() {
    static const std::vector<FileRule> rules = {
        {"**.xm", check_xm},
        {"tarnwick.xm", check_main_xm},
        {"endpart.xm", check_end_xm},
        {"**.mod", check_mod},
    };
    return rules;
}

}  // namespace content_rules
