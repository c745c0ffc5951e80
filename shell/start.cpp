// start: --start and --list-parts. The start point is read from a part's name, a state
// number or a music position; a recording reaches it by playing the show unseen and
// unheard from the restart point before it, so every hand-over the later parts read is
// as a run from the start leaves it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/music.h"
#include "platform/platform.h"
#include "shell/show.h"

namespace {

// A whole decimal number, an optional minus sign first; false for anything else.
bool parse_int(const std::string& text, int32_t* out) {
    if (text.empty() || text.size() > 9) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
    }
    *out = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

// The first turn the target is reached at: the state's first turn, or the first turn at
// or past the music position.
bool reached(const Show& show, const ShowStartTarget& t) {
    if (!t.by_position) return show.state >= t.state;
    const auto order = static_cast<int32_t>(show.sync->order.load(std::memory_order_relaxed));
    const auto row = static_cast<int32_t>(show.sync->row.load(std::memory_order_relaxed));
    return order > t.order || (order == t.order && row >= t.row);
}

// The state a music position surely lies in or after: past the order a restart point is
// entered on, the turn that enters it has been played.
int32_t state_before(const ShowStartTarget& t) {
    if (!t.by_position) return t.state;
    int32_t state = -1;
    for (const ShowRestartPoint& p : kShowRestartPoints) {
        if (p.after_order >= 0 && t.order > p.after_order + 1) state = p.state;
    }
    return state;
}

}  // namespace

bool shell_parse_start(const std::string& text, ShowStartTarget* out, std::string* error) {
    ShowStartTarget t;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        int32_t order = 0, row = 0;
        if (!parse_int(text.substr(0, colon), &order) || !parse_int(text.substr(colon + 1), &row) ||
            order < 0 || order > 255 || row < 0 || row > 255) {
            *error =
                "--start wants a music position ORDER:ROW of whole numbers from 0 to 255, "
                "not '" +
                text + "'";
            return false;
        }
        t.by_position = true;
        t.order = order;
        t.row = row;
        *out = t;
        return true;
    }
    int32_t state = 0;
    if (parse_int(text, &state)) {
        if (state < -1 || state > 13) {
            *error = "--start wants a state from -1 to 13, not " + text;
            return false;
        }
        t.state = state;
        *out = t;
        return true;
    }
    for (int32_t s = -1; s <= 13; ++s) {
        if (text == show_state_part(s)) {
            t.state = s;
            *out = t;
            return true;
        }
    }
    *error =
        "--start wants a part's name (as --list-parts prints it), a state from -1 to 13 "
        "or a music position ORDER:ROW, not '" +
        text + "'";
    return false;
}

void show_run_seek(ShowRun& run, Show& show, const ShowStartTarget& target) {
    run.unseen = true;
    show.unseen = true;
    const ShowRestartPoint& point = show_restart_point(show, state_before(target));
    while (show.state < point.state && !reached(show, target)) show_idle_turn(show, point);
    while (!reached(show, target) && show_turn(show)) {
    }
    run.unseen = false;
    show.unseen = false;
    // The sound of the way there is not the recording's.
    if (run.capture) {
        std::vector<int16_t> drop(4096 * 2);
        while (platform_audio_capture_read(drop.data(), 4096) != 0) {
        }
    }
    run.origin_us = run.frames * 1000000ull / (uint64_t{run.fps} * run.step);
}

void show_run_list_parts(const ShowRun& run, FILE* out) {
    std::fprintf(out, "state  part          order  row  start\n");
    for (int32_t s = -1; s <= 13; ++s) {
        const ShowRun::PartStart& p = run.starts[static_cast<size_t>(s + 1)];
        if (!p.seen) continue;
        const uint64_t cs = p.time_us / 10000;
        std::fprintf(out, "%-6d %-13s %5u  %3u  %llu:%02llu.%02llu\n", s, show_state_part(s),
                     p.order, p.row, static_cast<unsigned long long>(cs / 6000),
                     static_cast<unsigned long long>(cs / 100 % 60),
                     static_cast<unsigned long long>(cs % 100));
    }
}
