// content validation, music: the modules load in the show's player (libopenmpt), keep
// their timing (no effect that jumps, breaks, loops or delays a pattern), and the main
// and the end module hold the orders and rows the parts wait for. Orders, rows and
// effects are read through the player; the file's own layout is checked where the player
// would pad or skip what is missing.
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

// The module as the show's player (libopenmpt) loads it; null when it cannot.
struct Module {
    openmpt_module* mod;
    explicit Module(const Bytes& d)
        : mod(openmpt_module_create_from_memory2(d.data(), d.size(), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr)) {}
    ~Module() {
        if (mod) openmpt_module_destroy(mod);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
};

std::string check_openmpt(const Bytes& d) {
    return Module(d).mod ? std::string() : "the module player cannot load it";
}

// What the player passes over in an XM file: the header's identification, version 0x0104
// and song length 1 … 256, every order naming a stored pattern, and every pattern's
// header and packed data inside the file, its rows whole (a packed cell is a flag byte
// and the fields it names, or five plain bytes). The player pads what is missing.
std::string xm_layout(const Bytes& d) {
    if (d.size() < 80 + 256 || std::memcmp(d.data(), "Extended Module: ", 17) != 0)
        return "not an XM module";
    if (le16(d, 58) != 0x0104) return "XM version must be 0x0104";
    const int length = le16(d, 64), channels = le16(d, 68), npat = le16(d, 70);
    if (length < 1 || length > 256) return "XM song length out of range";
    for (int o = 0; o < length; ++o)
        if (d[80 + o] >= npat) return "order " + str(o) + " names a missing pattern";
    size_t pos = 60 + static_cast<size_t>(le32(d, 60));
    for (int p = 0; p < npat; ++p) {
        if (pos + 9 > d.size()) return "XM pattern header cut short";
        const int rows = le16(d, pos + 5);
        const uint16_t packed = le16(d, pos + 7);
        size_t k = pos + le32(d, pos);
        const size_t end = k + packed;
        if (end > d.size()) return "XM pattern data cut short";
        for (int cell = 0; packed && cell < rows * channels; ++cell) {
            if (k >= end) return "XM pattern data ends inside a row";
            const uint8_t flags = d[k] & 0x80 ? d[k++] & 0x1F : 0x1F;
            for (int bit = 0; bit < 5; ++bit)
                if ((flags & (1 << bit)) && k++ >= end) return "XM pattern data ends inside a note";
        }
        pos = end;
    }
    return {};
}

struct XmInfo {
    std::vector<int> order_rows;  // rows of the pattern at each order
    std::string flow;             // first flow-changing effect found, with its place
};

// The order list, the pattern lengths and the effects that change the timing (B position
// jump, D pattern break, F speed or tempo, E6x pattern loop, EEx pattern delay), as the
// player reads them. An F on the first row of the first order sets the starting tempo.
std::string xm_info(const Bytes& d, XmInfo* info) {
    std::string e = xm_layout(d);
    if (!e.empty()) return e;
    const Module m(d);
    if (!m.mod) return "the module player cannot load it";
    const int orders = openmpt_module_get_num_orders(m.mod);
    const int channels = openmpt_module_get_num_channels(m.mod);
    for (int o = 0; o < orders; ++o) {
        const int pattern = openmpt_module_get_order_pattern(m.mod, o);
        const int rows = openmpt_module_get_pattern_num_rows(m.mod, pattern);
        info->order_rows.push_back(rows);
        for (int r = 0; r < rows && info->flow.empty(); ++r) {
            for (int c = 0; c < channels && info->flow.empty(); ++c) {
                // The player hands out the letter in a string of its own, freed here.
                const char* text = openmpt_module_format_pattern_row_channel_command(
                    m.mod, pattern, r, c, OPENMPT_MODULE_COMMAND_EFFECT);
                const std::string letter = text != nullptr ? text : "";
                openmpt_free_string(text);
                const int param = openmpt_module_get_pattern_row_channel_command(
                    m.mod, pattern, r, c, OPENMPT_MODULE_COMMAND_PARAMETER);
                const bool timing = letter == "B" || letter == "D" || letter == "F" ||
                                    (letter == "E" && ((param >> 4) == 0x6 || (param >> 4) == 0xE));
                if (!timing || (o == 0 && r == 0 && letter == "F")) continue;
                char buf[96];
                std::snprintf(buf, sizeof buf,
                              "effect %s%02X at order %d row %d changes the timing", letter.c_str(),
                              param, o, r);
                info->flow = buf;
            }
        }
    }
    return {};
}

std::string check_xm(const Bytes& d) {
    XmInfo info;
    std::string e = xm_info(d, &info);
    if (!e.empty()) return e;
    return info.flow;
}

std::string check_main_xm(const Bytes& d) {
    XmInfo info;
    if (!xm_info(d, &info).empty()) return {};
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
    if (!xm_info(d, &info).empty()) return {};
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
