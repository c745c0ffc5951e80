// Both display drivers without doubling, on the headless back end: key translation, the
// queue and key-state table, Shift and Caps Lock, the keyboard joystick, close requests,
// capabilities, pixel conversion and layout, clipping, activation, mice and error texts.
// (Doubling is switched on for good by set_option, so it has its own test program.)
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/display/display_common.h"
#include "tests/support/files.h"

namespace {

using display_test::Drivers;
using display_test::pattern_frame;
using display_test::to565;

// The tests that loop over this table hold both drivers to the same expectations, with
// SCOPED_TRACE naming the driver in a failure. They close one driver before the loop opens the
// next, so the second run starts from a fresh open.
DisplayDriver* const kBoth[] = {&display_directx_driver, &display_gdi_driver};

// Opens at 320 x 240 and empties the key queue, which keeps keys across close and open.
int open_driver(DisplayDriver* d) {
    const int ok = d->open(320, 240, "Tarnwick by Ostrak", 2);
    // Messages still waiting from the open are handled before the reads below, so that a key among
    // them cannot turn up later in a test.
    platform_pump_messages();
    // A fixed count equal to the queue's capacity, because 0 does not prove the queue empty: a
    // queued F1 also reads as 0 and would end a read-until-zero loop early.
    for (int i = 0; i < 256; ++i) d->read_key();
    return ok;
}

TEST(KeyTable, TranslatesVirtualKeys) {
    // The rows sit at the edges of the ranges: 64 passes unchanged while 65 becomes 'a', and 90
    // becomes 'z' while 91 gives 0. Of the codes 107 to 109 only the outer two translate. Shift
    // (16) and Left (37) keep their own numbers, which the full-screen driver's queue returns in
    // later tests. Values outside the table, such as -1, give 0.
    const struct {
        int32_t code, expected;
    } cases[] = {{0, 0},    {27, 27},  {32, 32}, {48, '0'},  {57, '9'},  {64, 64}, {65, 'a'},
                 {80, 'p'}, {90, 'z'}, {91, 0},  {107, '+'}, {109, '-'}, {108, 0}, {112, 0},
                 {127, 0},  {128, 0},  {255, 0}, {-1, 0},    {16, 16},   {37, 37}};
    for (const auto& c : cases) {
        EXPECT_EQ(display_translate_key(c.code), c.expected) << "code " << c.code;
    }
}

TEST_F(Drivers, NamesCapabilitiesAndClosedQueries) {
    EXPECT_STREQ(display_directx_driver.name, "DirectX 3+ Driver v 0.1 for TWK");
    EXPECT_STREQ(display_gdi_driver.name, "Win32GDI Driver v0.2 for TWK");
    for (DisplayDriver* d : kBoth) {
        SCOPED_TRACE(d->name);
        // Queries on a driver that is not open must answer 0 instead of failing; after close() the
        // capabilities go back to the same value.
        EXPECT_EQ(d->capabilities(), 0u);
        EXPECT_EQ(d->mouse_x(), 0);
        EXPECT_EQ(d->mouse_total_y(), 0);
        EXPECT_EQ(d->set_option(2, 0), 0);
        ASSERT_EQ(open_driver(d), 1);
        EXPECT_EQ(d->capabilities(), 74u);
        // Out-of-range indexes read as "not held". The limit is not 255, since the window driver
        // keeps its joystick keys at entries such as 258.
        EXPECT_EQ(d->key_state(-1), 0);
        EXPECT_EQ(d->key_state(512), 0);
        d->close();
        EXPECT_EQ(d->capabilities(), 0u);
    }
}

TEST_F(Drivers, QueueHolds256KeysAndLaterOnesOnlySetTheirState) {
    for (DisplayDriver* d : kBoth) {
        SCOPED_TRACE(d->name);
        ASSERT_EQ(open_driver(d), 1);
        // No releases come between, so repeated presses of a held key take a queue slot apiece.
        for (int i = 0; i < 256; ++i) press('A');
        press('B');  // the 257th: lost, but held
        platform_pump_messages();
        // The state table is indexed by the translated code, 'b', and not by the virtual key 'B'
        // that was pressed.
        EXPECT_EQ(d->key_state('b'), 1);
        int count = 0;
        while (d->read_key() == 'a') ++count;
        // A full queue drops the newcomer and keeps what it has. Had 'B' overwritten the oldest
        // entry, only 255 of the 'a' keys would be left.
        EXPECT_EQ(count, 256);
        EXPECT_EQ(d->read_key(), 0);
        // The release has to clear the state even though the matching press never entered the
        // queue.
        release('B');
        platform_pump_messages();
        EXPECT_EQ(d->key_state('b'), 0);
        d->close();
    }
}

TEST_F(Drivers, ShiftCountsOnlyForTheFullScreenDriverCapsLockForBoth) {
    const struct {
        DisplayDriver* driver;
        int shifted_p;
    } cases[] = {{&display_directx_driver, 'P'}, {&display_gdi_driver, 'p'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver->name);
        ASSERT_EQ(open_driver(c.driver), 1);
        press(PLATFORM_VK_SHIFT);
        press('P');
        platform_pump_messages();
        // The window driver files Shift among its joystick keys, so there the letter is already
        // first in the queue.
        if (c.driver == &display_directx_driver) {
            EXPECT_EQ(c.driver->read_key(), 16);  // Shift itself is queued
        }
        EXPECT_EQ(c.driver->read_key(), c.shifted_p);
        EXPECT_EQ(c.driver->read_key(), 0);
        release(PLATFORM_VK_SHIFT);
        toggle_caps_lock();
        ASSERT_EQ(platform_caps_lock(), 1);
        // Clears whatever the Shift release and the Caps Lock change may have queued, so the next
        // two reads see only 'P' and '7'.
        while (c.driver->read_key() != 0) {
        }
        press('P');
        // A digit beside the letter shows that Caps Lock changes letters only.
        press('7');
        platform_pump_messages();
        EXPECT_EQ(c.driver->read_key(), 'P');
        EXPECT_EQ(c.driver->read_key(), '7');
        // Caps Lock belongs to the platform and not to the driver, so it must be switched off
        // again: left on, the window driver's turn would read 'P' where 'p' is expected.
        toggle_caps_lock();
        c.driver->close();
    }
}

TEST_F(Drivers, WindowDriverKeepsJoystickKeysOutOfTheQueue) {
    DisplayDriver* d = &display_gdi_driver;
    ASSERT_EQ(open_driver(d), 1);
    press(PLATFORM_VK_LEFT);
    platform_pump_messages();
    EXPECT_EQ(d->joy_x(0), -255);
    EXPECT_EQ(d->key_state(258), 1);
    press(PLATFORM_VK_RIGHT);
    platform_pump_messages();
    // Opposite directions add up: -255 for Left and 255 for Right give 0 while both are held, and
    // releasing Left leaves 255.
    EXPECT_EQ(d->joy_x(0), 0);
    release(PLATFORM_VK_LEFT);
    press(PLATFORM_VK_UP);
    platform_pump_messages();
    EXPECT_EQ(d->joy_x(0), 255);
    EXPECT_EQ(d->joy_y(0), 255);
    EXPECT_EQ(d->joy_x(1), 0);
    // Down is pressed before Up is released and both messages are handled in one go, so only the
    // final state counts. Up is the positive direction of the y axis.
    press(PLATFORM_VK_DOWN);
    release(PLATFORM_VK_UP);
    platform_pump_messages();
    EXPECT_EQ(d->joy_y(0), -255);
    // The state entries a key sets. Shift sets two at once; a key with a single entry repeats it
    // so that the loop can treat all rows alike.
    const struct {
        int32_t vk;
        int32_t entries[2];
    } kept[] = {{PLATFORM_VK_SHIFT, {260, 261}},
                {PLATFORM_VK_CONTROL, {263, 263}},
                {PLATFORM_VK_MENU, {264, 264}},
                {PLATFORM_VK_ADD, {'+', '+'}},
                {PLATFORM_VK_SUBTRACT, {'-', '-'}}};
    for (const auto& k : kept) {
        press(k.vk);
        // No pump is needed after press() or release(), because key_state handles waiting messages
        // itself.
        EXPECT_EQ(d->key_state(k.entries[0]), 1) << k.vk;
        EXPECT_EQ(d->key_state(k.entries[1]), 1) << k.vk;
        release(k.vk);
        EXPECT_EQ(d->key_state(k.entries[0]), 0) << k.vk;
    }
    // Shift is recorded only under its joystick entries, so its plain code 16 stays clear in this
    // driver.
    EXPECT_EQ(d->key_state(16), 0);
    EXPECT_EQ(d->read_key(), 0);  // none of them was queued
    // Space plays both parts: it is the button of joystick 0 and still an ordinary key, so it is
    // also queued.
    press(PLATFORM_VK_SPACE);
    // key_state handles the pending press first; joy_buttons reads what it left.
    const int32_t space = d->key_state(32);
    EXPECT_EQ(space, 1);
    EXPECT_EQ(d->joy_buttons(0), 1u);
    EXPECT_EQ(d->joy_buttons(1), 0u);
    EXPECT_EQ(d->read_key(), 32);

    // The full-screen driver has no keyboard joystick and queues the arrows.
    d->close();
    ASSERT_EQ(open_driver(&display_directx_driver), 1);
    press(PLATFORM_VK_LEFT);
    platform_pump_messages();
    EXPECT_EQ(display_directx_driver.joy_x(0), 0);
    EXPECT_EQ(display_directx_driver.read_key(), 37);
}

TEST_F(Drivers, F1ReadsAsZeroAndCloseRequestAsEscape) {
    for (DisplayDriver* d : kBoth) {
        SCOPED_TRACE(d->name);
        ASSERT_EQ(open_driver(d), 1);
        press(PLATFORM_VK_F1);
        post(PLATFORM_MSG_CLOSE, 0);
        d->wait_frame();
        // F1 takes a queue slot although it translates to 0. An empty queue reads as 0 too, so it
        // is the 27 behind it that proves the slot was used.
        EXPECT_EQ(d->read_key(), 0);
        EXPECT_EQ(d->read_key(), 27);
        EXPECT_EQ(d->capabilities(), 74u);  // the window is still there
        d->close();
    }
}

TEST_F(Drivers, FullScreenConversionFromTheMasks) {
    ASSERT_EQ(open_driver(&display_directx_driver), 1);
    const twk_test::PixmapPtr p(pixmap_create(6, 1, 0));
    ASSERT_NE(p, nullptr);
    // Red is in byte 0 and blue in byte 2, while the 16-bit result has red in its top bits.
    const uint32_t in[] = {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0x000000};
    // The values fit v * max / 256 rounded down, with max 31 for red and blue and 63 for green.
    // 255 gives 30 and 62, so white is 0xF7DE and not 0xFFFF; 128 gives 15 and 31, which is
    // 0x7BEF.
    const uint16_t expected[] = {0xF7DE, 0xF000, 0x07C0, 0x001E, 0x7BEF, 0x0000};
    for (int i = 0; i < 6; ++i) p->pixels[i] = in[i] | 0xAB000000u;  // byte 3 plays no part
    display_directx_driver.present(0, 0, p.get(), 0, 0, 6, 1);
    int32_t w = 0, h = 0;
    const auto s = screen(&w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(to565(s[i]), expected[i]) << i;
}

TEST_F(Drivers, WindowDriverCopiesPixelsTopDownAsBgr) {
    ASSERT_EQ(open_driver(&display_gdi_driver), 1);
    const twk_test::PixmapPtr p = pattern_frame();
    ASSERT_NE(p, nullptr);
    p->pixels[0] = 0x000000FF;  // byte 0 red
    display_gdi_driver.present(0, 0, p.get(), 0, 0, 320, 240);
    int32_t w = 0, h = 0;
    const auto s = screen(&w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    EXPECT_EQ(s[0], 0xFF0000FFu);  // pure red
    for (int32_t y = 0; y < 240; ++y) {
        // Pixel (0, 0) was replaced by red and checked above, so the first row starts at 1.
        for (int32_t x = (y == 0 ? 1 : 0); x < 320; ++x) {
            // ASSERT stops at the first difference; a flipped or shifted picture would otherwise
            // report tens of thousands. The screen's top byte reads back as 0xFF whatever the
            // frame holds.
            ASSERT_EQ(s[static_cast<size_t>(y * 320 + x)], p->pixels[y * 320 + x] | 0xFF000000u)
                << x << "," << y;
        }
    }
}

TEST_F(Drivers, PresentsAreClippedLikeABlit) {
    const twk_test::PixmapPtr p = pattern_frame();
    ASSERT_NE(p, nullptr);
    for (DisplayDriver* d : kBoth) {
        SCOPED_TRACE(d->name);
        ASSERT_EQ(open_driver(d), 1);
        // Ten columns fall off the left and 230 + 10 reaches the bottom edge, so source (10, 0)
        // lands at (0, 230) and source (319, 9) at (309, 239).
        d->present(-10, 230, p.get(), 0, 0, 320, 240);  // only source rows 0..9 from column 10 fit
        d->present(0, 0, p.get(), 300, 200, 100, 100);  // source clipped to 20 x 40
        const auto s = screen();
        auto at = [&](int32_t x, int32_t y) { return s[static_cast<size_t>(y * 320 + x)]; };
        auto expect = [&](int32_t sx, int32_t sy) {
            const uint32_t v = p->pixels[sy * 320 + sx];
            return d == &display_gdi_driver ? (v | 0xFF000000u) : v;
        };
        // The window driver keeps 8 bits a channel and can be compared exactly; the full-screen
        // driver's pixels are compared after reduction to 5-6-5.
        auto same = [&](uint32_t got, uint32_t want) {
            return d == &display_gdi_driver ? got == want : to565(got) == display_test::dd565(want);
        };
        EXPECT_TRUE(same(at(0, 230), expect(10, 0)));
        EXPECT_TRUE(same(at(309, 239), expect(319, 9)));
        // Column 310 is the first one past the copied strip and must still be black from the open.
        // The checks at (20, 0) and (0, 40) do the same for the 20 x 40 block.
        EXPECT_EQ(at(310, 239) & 0xFFFFFF, 0u);
        EXPECT_TRUE(same(at(0, 0), expect(300, 200)));
        EXPECT_TRUE(same(at(19, 39), expect(319, 239)));
        EXPECT_EQ(at(20, 0) & 0xFFFFFF, 0u);
        EXPECT_EQ(at(0, 40) & 0xFFFFFF, 0u);
        d->close();
    }
}

TEST_F(Drivers, NothingIsDrawnWhileInactive) {
    const twk_test::PixmapPtr a = twk_test::make_pixmap(320, 240, 0x0000FF);
    const twk_test::PixmapPtr b = twk_test::make_pixmap(320, 240, 0x00FF00);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (DisplayDriver* d : kBoth) {
        SCOPED_TRACE(d->name);
        ASSERT_EQ(open_driver(d), 1);
        d->present(0, 0, a.get(), 0, 0, 320, 240);
        // An unchanged serial shows that nothing was presented at all, which comparing pixels
        // alone could not tell from the same picture being drawn again.
        const uint32_t shown = serial();
        const uint32_t red = screen()[0];
        // Nothing pumps messages between this post and the present, so the deactivation must
        // already count for that very call.
        post(PLATFORM_MSG_ACTIVATE_APP, 0);
        d->present(0, 0, b.get(), 0, 0, 320, 240);
        EXPECT_EQ(serial(), shown);
        EXPECT_EQ(screen()[0], red);
        EXPECT_EQ(d->wait_frame(), 0);
        post(PLATFORM_MSG_ACTIVATE_APP, 1);
        d->present(0, 0, b.get(), 0, 0, 320, 240);  // the full-screen surface is restored first
        EXPECT_NE(serial(), shown);
        if (d == &display_gdi_driver) {
            EXPECT_EQ(screen()[0] & 0xFFFFFF, 0x00FF00u);
        } else {
            EXPECT_EQ(to565(screen()[0]), 0x07C0);
        }
        d->close();
    }
}

TEST_F(Drivers, ErrorTextsResetWhenRead) {
    DisplayDriver& dx = display_directx_driver;
    DisplayDriver& gdi = display_gdi_driver;
    EXPECT_STREQ(dx.error_text(), "[DirectX] Unknown error");
    // Two failures in a row leave a single text: the first read returns it and puts the default
    // back, as the second read shows.
    EXPECT_EQ(dx.open(512, 384, "t", 2), 0);  // not in the mode list
    EXPECT_EQ(dx.open(320, 240, "t", 4), 0);  // no 24-bit mode
    EXPECT_STREQ(dx.error_text(), "[DirectX] Failed while setting mode");
    EXPECT_STREQ(dx.error_text(), "[DirectX] Unknown error");
    EXPECT_EQ(platform_window_newest(), nullptr);  // the screen was not touched
    EXPECT_EQ(dx.capabilities(), 0u);

    EXPECT_STREQ(gdi.error_text(), "[Win32gdi] No error, so far...");
    // A width of zero is refused.
    EXPECT_EQ(gdi.open(0, 240, "t", 2), 0);
    EXPECT_STREQ(gdi.error_text(), "[Win32gdi] Failed opening window");
    EXPECT_STREQ(gdi.error_text(), "[Win32gdi] No error, so far...");
    EXPECT_EQ(gdi.open(320, 240, "t", 2), 1);  // open again after a failure
}

TEST_F(Drivers, ModeLists) {
    int32_t count = 0;
    DisplayMode* modes = display_directx_driver.mode_list(&count);
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(count, 5);  // the 8-bit mode is left out
    EXPECT_EQ(modes[0].width, 320);
    EXPECT_EQ(modes[0].bits, 16);
    EXPECT_EQ(modes[4].width, 800);
    // The second call returns the same pointer, so the list stays with the driver and callers must
    // not free it.
    EXPECT_EQ(display_directx_driver.mode_list(&count), modes);  // cached
    modes = display_gdi_driver.mode_list(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(modes[0].width, -1);
    EXPECT_EQ(modes[0].height, -1);
    EXPECT_EQ(modes[0].bits, 32);
}

TEST_F(Drivers, UnreadablePixelFormatWritesPferr) {
    const auto old = std::filesystem::current_path();
    const twk_test::TempDir dir;
    // The driver writes pferr.txt to the current directory, so the test works inside a temporary
    // one. It has to change back before dir is destroyed at the end of the scope.
    std::filesystem::current_path(dir.path());
    // A code with a known name gives two lines, the name and the hexadecimal value; the generic
    // one gives the value alone.
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {{PLATFORM_DDERR_INVALIDOBJECT, "DDERR_INVALIDOBJECT\n88760082\n"},
                 {PLATFORM_DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS\n80070057\n"},
                 {PLATFORM_DDERR_INVALIDSURFACETYPE, "DDERR_INVALIDSURFACETYPE\n88760250\n"},
                 {PLATFORM_DDERR_GENERIC, "80004005\n"}};
    for (const auto& c : cases) {
        // Makes the back end fail the pixel format query with this code. The call without an
        // argument after the loop restores normal behaviour, and the driver must then open.
        display_test::use_headless(c.code);
        EXPECT_EQ(open_driver(&display_directx_driver), 0);
        EXPECT_STREQ(display_directx_driver.error_text(),
                     "[DirectX] Failed while reading DDPIXELFORMAT");
        EXPECT_EQ(platform_window_newest(), nullptr);
        std::ifstream f("pferr.txt");
        std::stringstream text;
        text << f.rdbuf();
        // Comparing the whole file also shows that a new failure replaces the previous text and is
        // not appended to it.
        EXPECT_EQ(text.str(), c.text);
    }
    display_test::use_headless();
    EXPECT_EQ(open_driver(&display_directx_driver), 1);
    std::filesystem::current_path(old);
}

TEST_F(Drivers, FullScreenMouseIsRelativeAndSampledEvery20ms) {
    DisplayDriver& d = display_directx_driver;
    ASSERT_EQ(open_driver(&d), 1);
    d.wait_frame();
    platform_cursor_set(160 + 5, 120 - 3);
    // The clock counts microseconds: 19000 + 1000 makes the 20 ms after which the cursor is
    // sampled.
    advance(19000);
    EXPECT_EQ(d.mouse_x(), 0);  // no sample yet
    advance(1000);
    EXPECT_EQ(d.mouse_x(), 5);
    EXPECT_EQ(d.mouse_y(), 0);  // clamped at 0
    EXPECT_EQ(d.mouse_total_x(), 5);
    // The totals are not clamped, so they keep the -3 that the position drops at the edge.
    EXPECT_EQ(d.mouse_total_y(), -3);
    int32_t cx = 0, cy = 0;
    platform_cursor_get(&cx, &cy);
    EXPECT_EQ(cx, 160);  // put back at the centre
    EXPECT_EQ(cy, 120);
    // Measured from the centre, where the sample put the cursor back: 5 + 1000 is cut to 320 and 0
    // + 1000 to 240. The limit is the size itself, one past the last pixel.
    platform_cursor_set(160 + 1000, 120 + 1000);
    advance(20000);
    EXPECT_EQ(d.mouse_x(), 320);  // clamped at the mode's size
    EXPECT_EQ(d.mouse_y(), 240);
    post(PLATFORM_MSG_BUTTON_DOWN, 1);
    // Button n sets bit n, so button 1 alone reads as 2.
    EXPECT_EQ(d.mouse_buttons(), 2u);

    testing::internal::CaptureStdout();
    post(PLATFORM_MSG_TIMER, 7);
    d.wait_frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown timer caught!\n");
}

TEST_F(Drivers, WindowMouseIsAbsolute) {
    DisplayDriver& d = display_gdi_driver;
    ASSERT_EQ(open_driver(&d), 1);
    // Before any move the position is the middle of the 320 x 240 window.
    EXPECT_EQ(d.mouse_x(), 160);
    EXPECT_EQ(d.mouse_y(), 120);
    EXPECT_EQ(d.mouse_total_x(), 0);
    post(PLATFORM_MSG_MOUSE_MOVE, 10, 20);
    EXPECT_EQ(d.mouse_x(), 10);
    EXPECT_EQ(d.mouse_y(), 20);
    // The totals start from 0 and not from the reported centre: counted from 160, a move to 10
    // would give -150.
    EXPECT_EQ(d.mouse_total_x(), 10);
    EXPECT_EQ(d.mouse_total_y(), 20);
    post(PLATFORM_MSG_BUTTON_DOWN, 0);
    post(PLATFORM_MSG_BUTTON_DOWN, 1);
    EXPECT_EQ(d.mouse_buttons(), 3u);
    post(PLATFORM_MSG_BUTTON_UP, 0);
    EXPECT_EQ(d.mouse_buttons(), 2u);
}

}  // namespace
