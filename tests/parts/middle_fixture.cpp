// Implementation of the middle parts' test helpers: content from the generator's sources,
// the shared pack, the test frame, and the plan's music clock.
#include "tests/parts/middle_fixture.h"

#include <cstring>
#include <stdexcept>

namespace middle_test {

// Runs the generator sources listed here once, in memory, and hands their files out whole, by name
// prefix or as one shared pack. The names are matched exactly, and the sources run in the
// registry's order, not in this one. Apart from that content stand the test frame and a clock that
// turns ticks into order and row by walking the plan's order lengths.
const char* const kSources[5] = {"blurp_art", "mirrors_art", "mirrors_models", "tunnel_art",
                                 "tunnel_models"};

const std::map<std::string, Bytes>& middle_content() {
    static const std::map<std::string, Bytes> files = [] {
        ContentOut out;
        for (const ContentSource& src : content_sources()) {
            for (const char* name : kSources) {
                if (std::strcmp(src.name, name) == 0) src.make(out);
            }
        }
        // A throw here leaves the static uninitialised, so a later call generates again instead of
        // returning a partial map.
        if (!out.failures().empty()) throw std::runtime_error(out.failures().front());
        return out.files();
    }();
    return files;
}

std::map<std::string, Bytes> content_under(const std::string& prefix) {
    std::map<std::string, Bytes> out;
    for (const auto& [name, bytes] : middle_content()) {
        if (name.compare(0, prefix.size(), prefix) == 0) out[name] = bytes;
    }
    return out;
}

MountedPack& shared_pack() {
    static MountedPack pack(middle_content());
    return pack;
}

Pixmap* make_frame() {
    Pixmap* frame = pixmap_create(320, 240, PIXMAP_DEPTH | PIXMAP_CLEAR);
    // The XOR clears the flag only because the create call above has just asked for it.
    if (frame) frame->flags ^= PIXMAP_DEPTH;
    return frame;
}

uint32_t plan_rows(uint32_t order) {
    switch (order) {
        case 11:
        case 12:
        case 21:
        case 27:
        case 28:
            return 128;
        default:
            return 64;
    }
}

void MusicClock::position(uint32_t* order, uint32_t* row) const {
    constexpr double kTicksPerRow = 60.0 / 7.0;  // 0.12 s / 14 ms
    double rows = ticks / kTicksPerRow;
    uint32_t o = first_order;
    // From order 11, 1110 ticks make 129.5 rows: 128 are used up by order 11, which leaves order
    // 12, row 1.
    while (rows >= plan_rows(o)) {
        rows -= plan_rows(o);
        ++o;
    }
    *order = o;
    *row = static_cast<uint32_t>(rows);
}

}  // namespace middle_test
