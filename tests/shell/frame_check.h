// The whole-show frame check on a --stats recording: what a viewer notices frame by frame.
// A single-frame flash is a frame whose mean luma stands out from both neighbours; a still
// stretch is a run of frames that repeat one picture. Both are told apart from what the
// show means to do by tables of planned windows: a state and a span of music positions.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace shell_test {

// One line of a --stats file: frame, order, row, mean luma, pixels changed, state.
struct FrameStat {
    uint64_t frame = 0;
    uint32_t order = 0;
    uint32_t row = 0;
    double luma = 0.0;
    uint64_t changed = 0;
    std::string state;  // "-1" … "14", "endpart" or "hidden"
};

// Reads every line; false with the first malformed line in *bad.
inline bool parse_stats(const std::vector<std::string>& lines, std::vector<FrameStat>* out,
                        std::string* bad) {
    out->clear();
    for (const std::string& line : lines) {
        unsigned long long frame = 0, changed = 0;
        unsigned order = 0, row = 0;
        double luma = 0.0;
        char state[16] = {};
        int used = 0;
        if (std::sscanf(line.c_str(), "%llu %u %u %lf %llu %15s%n", &frame, &order, &row, &luma,
                        &changed, state, &used) != 6 ||
            static_cast<size_t>(used) != line.size() || frame != out->size()) {
            *bad = line;
            return false;
        }
        out->push_back({frame, order, row, luma, changed, state});
    }
    return true;
}

// Frames drawn by one state at music positions from (from_order, from_row) to (to_order,
// to_row), both included, and why the show means what happens there.
struct ShowWindow {
    const char* state;
    uint32_t from_order, from_row;
    uint32_t to_order, to_row;
    const char* reason;
};

inline bool in_window(const ShowWindow& w, const FrameStat& f) {
    if (f.state != w.state) return false;
    const uint64_t at = (uint64_t{f.order} << 32) | f.row;
    const uint64_t from = (uint64_t{w.from_order} << 32) | w.from_row;
    const uint64_t to = (uint64_t{w.to_order} << 32) | w.to_row;
    return at >= from && at <= to;
}

inline const ShowWindow* find_window(const std::vector<ShowWindow>& table, const FrameStat& f) {
    for (const ShowWindow& w : table)
        if (in_window(w, f)) return &w;
    return nullptr;
}

// Indices of single-frame flashes: the frame's mean luma differs by more than 12 from
// both neighbours, in the same direction, while the neighbours differ from each other by
// less than a quarter of the smaller of the two jumps (and by less than 4 at least).
inline std::vector<size_t> find_flashes(const std::vector<FrameStat>& s) {
    std::vector<size_t> found;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        const double before = s[i].luma - s[i - 1].luma;
        const double after = s[i].luma - s[i + 1].luma;
        if (std::fabs(before) <= 12.0 || std::fabs(after) <= 12.0) continue;
        if ((before > 0) != (after > 0)) continue;
        const double jump = std::fmin(std::fabs(before), std::fabs(after));
        const double allowed = std::fmax(jump / 4.0, 4.0);
        if (std::fabs(s[i - 1].luma - s[i + 1].luma) < allowed) found.push_back(i);
    }
    return found;
}

// A run of frames first … last that show one picture: every frame after the first
// changed no pixel.
struct StillStretch {
    size_t first;
    size_t last;
};

// The still stretches that last at least min_seconds (their frames at fps).
inline std::vector<StillStretch> find_stills(const std::vector<FrameStat>& s, double fps,
                                             double min_seconds) {
    std::vector<StillStretch> found;
    size_t i = 1;
    while (i < s.size()) {
        if (s[i].changed != 0) {
            ++i;
            continue;
        }
        size_t last = i;
        while (last + 1 < s.size() && s[last + 1].changed == 0) ++last;
        const size_t first = i - 1;
        if (static_cast<double>(last - first + 1) / fps >= min_seconds)
            found.push_back({first, last});
        i = last + 1;
    }
    return found;
}

// "frame N at T s (state S, order O row R, luma L)".
inline std::string describe(const FrameStat& f, double fps) {
    char text[128];
    std::snprintf(text, sizeof text, "frame %llu at %.2f s (state %s, order %u row %u, luma %.1f)",
                  static_cast<unsigned long long>(f.frame), static_cast<double>(f.frame) / fps,
                  f.state.c_str(), f.order, f.row, f.luma);
    return text;
}

}  // namespace shell_test
