// The program's part table beside the sequencer: one entry per part in PartId order, under
// the name the sequencer's trace and benchmark table print, each with an init and a frame,
// and a free function exactly for the parts that have one.
#include <gtest/gtest.h>

#include "parts/parts.h"
#include "shell/show.h"

namespace {

TEST(ShellPartTable, EveryPartInOrderUnderTheSequencersName) {
    struct Expected {
        PartId id;
        const char* name;
        void (*release)();
    };
    const Expected parts[] = {
        {PART_GALAXY, "galaxy", galaxy_free},
        {PART_INTRO, "intro", intro_free},
        {PART_SEQZOOMER, "seqzoomer", nullptr},
        {PART_ICUBE, "icube", nullptr},
        {PART_BLURP, "blurp", nullptr},
        {PART_MIRRORS, "mirrors", nullptr},
        {PART_TUNNEL, "tunnel", tunnel_free},
        {PART_MAGNET, "magnet", nullptr},
        {PART_QUBEN, "quben", nullptr},
        {PART_NET, "net", nullptr},
        {PART_HYPERVOXEL, "hypervoxel", nullptr},
        {PART_DIFFUSE, "diffuse", nullptr},
        {PART_LOBJ, "lobj", nullptr},
        {PART_ENDPART, "endpart", nullptr},
        {PART_HIDDEN, "hidden", nullptr},
        {PART_ULVO, "ulvo", nullptr},
    };
    ASSERT_EQ(std::size(parts), static_cast<size_t>(PART_COUNT));
    for (size_t i = 0; i < std::size(parts); ++i) {
        const Expected& x = parts[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(static_cast<size_t>(x.id), i);
        const PartEntry& e = kPartTable[x.id];
        EXPECT_STREQ(e.name, x.name);
        EXPECT_STREQ(kShowParts[x.id].name, x.name);
        EXPECT_NE(e.init, nullptr);
        EXPECT_NE(e.frame, nullptr);
        EXPECT_EQ(e.release, x.release);
    }
}

}  // namespace
