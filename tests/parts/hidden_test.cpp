// The hidden part: the scroller's command handling, timing and wrap (and that it never
// reads past its text), the bars, the stars' seed and the logo checks of its init.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "tests/parts/close_fixture.h"
#include "vfs/time_source.h"
#include "vfs/vfs.h"

namespace {

using namespace close_test;

struct SlotView {
    float position;
    int wave, colour, character;
};

SlotView last_slot() {
    SlotView v{};
    hidden_slot(40, &v.position, &v.wave, &v.colour, &v.character);
    return v;
}

// Mounts the default content with this scroller text and starts the hidden part.
bool start_hidden(Screen& screen, const std::string& text, Files files = default_files()) {
    files["hidden/scrtxt.txt"] = text_of(text);
    return mount(files) && hidden_init(nullptr, screen.frame) == 1;
}

// Characters taken into the line, in order, over the given number of frames.
std::vector<int> taken(int frames) {
    std::vector<int> out;
    for (int i = 0; i < frames; ++i) {
        const float before = hidden_offset();
        hidden_frame();
        if (before <= 0.0f) out.push_back(last_slot().character);
    }
    return out;
}

TEST(HiddenScrollerTest, FirstCharacterEntersAfterSevenFrames) {
    Screen screen;
    ASSERT_TRUE(start_hidden(screen, " ABC"));
    for (int i = 0; i < 7; ++i) hidden_frame();
    EXPECT_EQ(hidden_offset(), 0.0f);
    EXPECT_EQ(last_slot().character, ' ');  // still the slot set up at init
    EXPECT_EQ(last_slot().position, 40.0f);
    hidden_frame();
    // The index is advanced before the first character is read: 'A', not the space.
    EXPECT_EQ(last_slot().character, 'A');
    EXPECT_EQ(last_slot().position, 41.0f);
    EXPECT_EQ(hidden_offset(), 7.0f);
    // Then one character every eight frames at speed 1.
    EXPECT_EQ(taken(16), (std::vector<int>{'B', 'C'}));
}

TEST(HiddenScrollerTest, CommandsBeforeALetterSetItsColourWaveAndSpacing) {
    Screen screen;
    ASSERT_TRUE(start_hidden(screen, " @2@c1@s3AB"));
    for (int i = 0; i < 8; ++i) hidden_frame();
    SlotView a = last_slot();
    EXPECT_EQ(a.character, 'A');
    EXPECT_EQ(a.colour, 2);
    EXPECT_EQ(a.wave, 1);
    EXPECT_EQ(a.position, 44.0f);  // 41 + 3 for the spacing command
    for (int i = 0; i < 8; ++i) hidden_frame();
    SlotView b = last_slot();
    EXPECT_EQ(b.character, 'B');
    EXPECT_EQ(b.colour, 2);
    EXPECT_EQ(b.wave, 1);
    EXPECT_EQ(b.position, 47.0f);  // and 3 more after the letter
}

TEST(HiddenScrollerTest, SpeedCommandMovesTheLineFaster) {
    Screen screen;
    ASSERT_TRUE(start_hidden(screen, " @h2ABCD"));
    for (int i = 0; i < 8; ++i) hidden_frame();
    EXPECT_EQ(hidden_offset(), 6.0f);  // 8 after the take-in, then 2 pixels per frame
    EXPECT_EQ(taken(8), (std::vector<int>{'B', 'C'}));
}

TEST(HiddenScrollerTest, WrapsAndNeverReadsPastItsText) {
    struct Case {
        std::string text;
        std::vector<int> taken;
    };
    const Case cases[] = {
        // The end gives one empty slot; after the wrap the first byte is taken as it is,
        // even when it is the command prefix.
        {"@1XY", {'1', 'X', 'Y', 0, '@', '1', 'X'}},
        // A command cut off by the end of the text: 'c' without a digit is a character.
        {" AB@c", {'A', 'B', 'c', 0, ' ', 'A'}},
        {" A@", {'A', 0, ' ', 'A'}},
        {" A@@1B", {'A', 'B', 0, ' '}},
        // A text with a line end wraps the same way; the line end takes a slot.
        {" A\n", {'A', '\n', 0, ' ', 'A'}},
    };
    for (const Case& c : cases) {
        Screen screen;
        // The text sits at the very end of its buffer (no 0 byte behind it).
        ASSERT_TRUE(start_hidden(screen, c.text));
        for (int i = 0; i < 7; ++i) hidden_frame();
        EXPECT_EQ(taken(8 * static_cast<int>(c.taken.size())), c.taken) << c.text;
    }
}

TEST(HiddenPartTest, BarsRunInOppositeDirections) {
    Screen screen;
    ASSERT_TRUE(start_hidden(screen, " HELLO"));
    const int h1 = 48, h2 = 40;  // the default logos
    auto top = [&](int block) {
        return screen.frame->pixels[(h1 + 24) * 320 + 8 * block + 3] & 0xFFFFFF;
    };
    auto bottom = [&](int block) {
        return screen.frame->pixels[(220 - h2) * 320 + 8 * block + 5] & 0xFFFFFF;
    };
    hidden_frame();
    EXPECT_EQ(top(0), 0x000000u);
    EXPECT_EQ(top(1), 0x0000CCu);
    EXPECT_EQ(bottom(1), 0xCC0000u);
    hidden_frame();  // the top pattern moves one block left, the bottom one right
    EXPECT_EQ(top(0), 0x0000CCu);
    EXPECT_EQ(bottom(0), 0xCC0000u);
    EXPECT_EQ(bottom(1), 0x000000u);
    // The top logo is drawn from row 16; the bottom one ends on row 223.
    EXPECT_GT(lit(screen.frame, 0, 16, 320, 16 + h1), 2000);
    EXPECT_GT(lit(screen.frame, 0, 224 - h2, 320, 224), 2000);
}

// The stars are placed from the installed time source's seed (the shell installs the
// platform's current time): the same source gives the same frames, another one another
// star field, and no source 2000-01-01 00:00:00 UTC (946684800 s).
TEST(HiddenPartTest, StarsFollowTheInstalledTimeSource) {
    auto frames = [](TimeSource source) {
        time_source_install(source);
        Screen screen;
        EXPECT_TRUE(start_hidden(screen, " HELLO"));
        for (int i = 0; i < 5; ++i) hidden_frame();
        time_source_install(nullptr);
        return std::vector<uint32_t>(screen.frame->pixels, screen.frame->pixels + 320 * 240);
    };
    const std::vector<uint32_t> a = frames([] { return 1000u; });
    EXPECT_EQ(frames([] { return 1000u; }), a);
    EXPECT_NE(frames([] { return 1001u; }), a);
    EXPECT_EQ(frames(nullptr), frames([] { return 946684800u; }));
}

TEST(HiddenPartTest, RefusesLogosThatPushRowsOutOfTheFrame) {
    struct Case {
        const char* name;
        int w, h;
        int result;
    };
    const Case cases[] = {{"hidden/logo1.jpg", 192, 140, 1}, {"hidden/logo1.jpg", 192, 141, 0},
                          {"hidden/logo2.jpg", 320, 220, 1}, {"hidden/logo2.jpg", 320, 221, 0},
                          {"hidden/logo1.jpg", 0, 0, 0},     {"hidden/scrtxt.txt", 0, 0, 0}};
    Screen screen;
    for (const Case& c : cases) {
        Files files = default_files();
        if (c.w == 0)
            files.erase(c.name);
        else
            files[c.name] =
                jpeg_of(c.w, c.h, [](int x, int y) { return uint32_t(x ^ y) | 0x404040u; });
        ASSERT_TRUE(mount(files));
        EXPECT_EQ(hidden_init(nullptr, screen.frame), c.result) << c.name << " " << c.h;
        for (int i = 0; i < 20; ++i) hidden_frame();  // in the frame whatever the heights
    }
}

}  // namespace
