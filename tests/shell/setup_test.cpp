// The setup dialog headless: its layout from dialog units, the dialog procedure driven by
// clicks on control ids (the notice only for DirectX with Doublesize becoming set; Run and
// Quit; the close box ends nothing), mouse and keyboard operation, and the modal loop on
// the headless window back end with scripted input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "shell/show.h"

namespace {

int g_notices = 0;
// Stands in for the dialog's notice box. It has no parameter to carry the fixture, so the count
// sits at file scope and has to be reset for each fresh dialog.
void count_notice(const char* text, const char* caption) {
    EXPECT_STREQ(text, kSetupNoticeText);
    EXPECT_STREQ(caption, "Notice!");
    ++g_notices;
}

class ShellDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        g_notices = 0;
        // The dialog is given the address of options and its clicks are read back from there, so
        // options has to outlive it.
        setup_dialog_init(&dialog, &options);
        dialog.notice = count_notice;
    }
    void message(int32_t kind, int32_t a, int32_t b = 0) {
        setup_dialog_message(&dialog, PlatformMessage{kind, a, b});
    }
    // A full press, down then up, because Space acts only when it is released.
    void key(int32_t vk) {
        message(PLATFORM_MSG_KEY_DOWN, vk);
        message(PLATFORM_MSG_KEY_UP, vk);
    }
    // The centre of a control in client pixels.
    static void centre(int32_t id, int32_t* x, int32_t* y) {
        // An id that matches no control leaves *x and *y as they were, which is why callers start
        // them at 0. Both edges are converted to pixels before halving, so the result follows the
        // rounded edges.
        for (const SetupControl& c : kSetupControls) {
            if (c.id != id) continue;
            *x = (setup_du_x(c.x) + setup_du_x(c.x + c.w)) / 2;
            *y = (setup_du_y(c.y) + setup_du_y(c.y + c.h)) / 2;
        }
    }
    // The button messages carry only the button number, 0 for the left one. The dialog takes the
    // place of the click from the last mouse move, so the move must come first.
    void click_at(int32_t id) {
        int32_t x = 0, y = 0;
        centre(id, &x, &y);
        message(PLATFORM_MSG_MOUSE_MOVE, x, y);
        message(PLATFORM_MSG_BUTTON_DOWN, 0);
        message(PLATFORM_MSG_BUTTON_UP, 0);
    }

    StartOptions options{};
    SetupDialog dialog;
};

TEST_F(ShellDialog, LayoutInPixelsAndTexts) {
    int32_t w = 0, h = 0;
    setup_dialog_size(&w, &h);
    // 167 * 6 / 4 is 250.5 and gives 251, while 170 * 13 / 8 is 276.25 and gives 276.
    EXPECT_EQ(w, 251);  // 167 units of a quarter of 6 pixels, rounded
    EXPECT_EQ(h, 276);  // 170 units of an eighth of 13 pixels
    EXPECT_STREQ(kSetupCaption, "Tarnwick by Ostrak, Setup");
    const char* texts[] = {"DirectX (Fullscreen)",
                           "GDI (Window Mode)",
                           "Doublesize",
                           "Lowmem (Below 64mb)",
                           "Run",
                           "Quit",
                           "Output",
                           "Info",
                           ("If you have less than 128mb of RAM click the lowmem checkbox.\n\n"
                            "Read the readme.txt file!")};
    // The texts pair with the controls by index, so a control added to the table needs its text
    // here at the same place. The loop test at the end relies on this order too, taking GDI as 1
    // and Run as 4.
    for (size_t i = 0; i < kSetupControls.size(); ++i)
        EXPECT_STREQ(kSetupControls[i].text, texts[i]);
    // Every control lies inside the dialog, and hit-testing finds each by its centre.
    for (const SetupControl& c : kSetupControls) {
        EXPECT_LE(setup_du_x(c.x + c.w), w);
        EXPECT_LE(setup_du_y(c.y + c.h), h);
        // setup_hit answers 0 when no control is hit, so a control whose own id is 0 can't be told
        // from a miss.
        if (c.id == 0) continue;
        int32_t x = 0, y = 0;
        centre(c.id, &x, &y);
        EXPECT_EQ(setup_hit(x, y), c.id);
    }
    EXPECT_EQ(setup_hit(2, 2), 0);
}

TEST_F(ShellDialog, StartsOnDirectXWithBothBoxesClear) {
    EXPECT_EQ(options.driver_choice, 1);
    // The flags are indexed by control id less 1000. The driver choice counts from 1: DirectX is 1
    // and GDI is 2.
    EXPECT_TRUE(dialog.checked[SETUP_ID_DIRECTX - 1000]);
    EXPECT_FALSE(dialog.checked[SETUP_ID_GDI - 1000]);
    EXPECT_FALSE(dialog.checked[SETUP_ID_DOUBLE - 1000]);
    EXPECT_FALSE(dialog.checked[SETUP_ID_LOWMEM - 1000]);
    EXPECT_EQ(dialog.focus, SETUP_ID_DOUBLE);  // the first tab stop
}

// The ids are clicked in order on a fresh dialog and the rest is the state expected afterwards;
// quit is compared only where ended is true.
struct ClickCase {
    std::vector<int32_t> ids;
    int driver, doublesize, lowmem, notices;
    bool ended;
    int quit;
};

TEST_F(ShellDialog, ClicksByControlId) {
    // The notice belongs to the moment Doublesize becomes set, not to the resulting state: GDI,
    // Doublesize, DirectX ends with DirectX and Doublesize both on, yet shows none.
    const ClickCase cases[] = {
        {{SETUP_ID_DOUBLE}, 1, 1, 0, 1, false, 0},
        {{SETUP_ID_DOUBLE, SETUP_ID_DOUBLE}, 1, 0, 0, 1, false, 0},  // clearing shows none
        {{SETUP_ID_GDI, SETUP_ID_DOUBLE}, 2, 1, 0, 0, false, 0},
        {{SETUP_ID_GDI, SETUP_ID_DOUBLE, SETUP_ID_DIRECTX}, 1, 1, 0, 0, false, 0},
        {{SETUP_ID_LOWMEM}, 1, 0, 1, 0, false, 0},
        {{SETUP_ID_LOWMEM, SETUP_ID_LOWMEM}, 1, 0, 0, 0, false, 0},
        {{SETUP_ID_GDI, SETUP_ID_RUN}, 2, 0, 0, 0, true, 0},
        {{SETUP_ID_QUIT}, 1, 0, 0, 0, true, 1},
        {{1, 2, 999}, 1, 0, 0, 0, false, 0},  // unknown ids do nothing
    };
    for (const ClickCase& c : cases) {
        options = StartOptions{};
        // Neither Run (0) nor Quit (1) leaves 7 behind, so a 0 after Run is a value really written
        // and not the default of fresh options.
        options.quit_from_setup = 7;
        // The init must leave dialog.notice alone: SetUp installed count_notice once, and the rows
        // that expect one notice count through it.
        setup_dialog_init(&dialog, &options);
        g_notices = 0;
        for (int32_t id : c.ids) setup_dialog_click(&dialog, id);
        EXPECT_EQ(options.driver_choice, c.driver);
        EXPECT_EQ(options.doublesize, c.doublesize);
        EXPECT_EQ(options.lowmem, c.lowmem);
        EXPECT_EQ(g_notices, c.notices);
        EXPECT_EQ(dialog.ended, c.ended);
        if (c.ended) {
            EXPECT_EQ(options.quit_from_setup, c.quit);
        }
        // The check marks are kept apart from the options, so both are compared to show that a
        // click changes them together.
        EXPECT_EQ(dialog.checked[SETUP_ID_DOUBLE - 1000], c.doublesize != 0);
        EXPECT_EQ(dialog.checked[SETUP_ID_GDI - 1000], c.driver == 2);
    }
}

TEST_F(ShellDialog, CloseBoxAndEscapeEndNothing) {
    message(PLATFORM_MSG_CLOSE, 0);
    key(PLATFORM_VK_ESCAPE);
    EXPECT_FALSE(dialog.ended);
}

TEST_F(ShellDialog, MouseClicksOnlyWhenReleasedOverTheSameControl) {
    click_at(SETUP_ID_GDI);
    EXPECT_EQ(options.driver_choice, 2);
    EXPECT_EQ(dialog.focus, SETUP_ID_GDI);

    int32_t x = 0, y = 0;
    centre(SETUP_ID_LOWMEM, &x, &y);
    // Press on Lowmem, drag to (1, 1), release there. pressed_inside follows the pointer while the
    // button is held, and the release counts as a click only if it is still true.
    message(PLATFORM_MSG_MOUSE_MOVE, x, y);
    message(PLATFORM_MSG_BUTTON_DOWN, 0);
    EXPECT_TRUE(dialog.pressed_inside);
    message(PLATFORM_MSG_MOUSE_MOVE, 1, 1);
    EXPECT_FALSE(dialog.pressed_inside);
    message(PLATFORM_MSG_BUTTON_UP, 0);
    EXPECT_EQ(options.lowmem, 0);

    centre(SETUP_ID_QUIT, &x, &y);
    message(PLATFORM_MSG_MOUSE_MOVE, x, y);
    message(PLATFORM_MSG_BUTTON_DOWN, 1);  // the right button does not press
    message(PLATFORM_MSG_BUTTON_UP, 1);
    EXPECT_FALSE(dialog.ended);
    // The same spot with the left button does end the dialog, so it was the button number that
    // made the difference above.
    click_at(SETUP_ID_QUIT);
    EXPECT_TRUE(dialog.ended);
    EXPECT_EQ(options.quit_from_setup, 1);
}

TEST_F(ShellDialog, KeyboardTabArrowsSpaceAndEnter) {
    // Tab walks the tab stops and wraps; Shift+Tab goes back.
    const int32_t tabs[] = {SETUP_ID_LOWMEM, SETUP_ID_RUN, SETUP_ID_QUIT, SETUP_ID_DOUBLE};
    // Focus starts on Doublesize, so the fourth Tab is the one that wraps. The radio buttons are
    // not among the stops here.
    for (int32_t expected : tabs) {
        key(PLATFORM_VK_TAB);
        EXPECT_EQ(dialog.focus, expected);
    }
    // Shift is known to the dialog only through its own key messages. It has to be released before
    // the next Tab, or that one would go backwards as well.
    message(PLATFORM_MSG_KEY_DOWN, PLATFORM_VK_SHIFT);
    key(PLATFORM_VK_TAB);
    message(PLATFORM_MSG_KEY_UP, PLATFORM_VK_SHIFT);
    EXPECT_EQ(dialog.focus, SETUP_ID_QUIT);
    key(PLATFORM_VK_TAB);
    EXPECT_EQ(dialog.focus, SETUP_ID_DOUBLE);

    // Space toggles the focused box when it comes up again.
    message(PLATFORM_MSG_KEY_DOWN, PLATFORM_VK_SPACE);
    message(PLATFORM_MSG_KEY_DOWN, PLATFORM_VK_SPACE);  // auto-repeat
    EXPECT_EQ(options.doublesize, 0);
    message(PLATFORM_MSG_KEY_UP, PLATFORM_VK_SPACE);
    EXPECT_EQ(options.doublesize, 1);
    EXPECT_EQ(g_notices, 1);

    // The arrows reach the radio buttons and choose them.
    key(PLATFORM_VK_UP);
    EXPECT_EQ(dialog.focus, SETUP_ID_GDI);
    EXPECT_EQ(options.driver_choice, 2);
    key(PLATFORM_VK_UP);
    EXPECT_EQ(options.driver_choice, 1);
    // From DirectX the first Down chooses GDI and the second moves on to Doublesize. Landing on a
    // check box changes only the focus, so the driver stays 2.
    key(PLATFORM_VK_DOWN);
    key(PLATFORM_VK_DOWN);
    EXPECT_EQ(dialog.focus, SETUP_ID_DOUBLE);
    EXPECT_EQ(options.driver_choice, 2);

    // Enter presses the focused push button, and Run from elsewhere.
    key(PLATFORM_VK_RETURN);
    EXPECT_TRUE(dialog.ended);
    EXPECT_EQ(options.quit_from_setup, 0);

    // A new init clears ended and puts the focus back on Doublesize, from where three Tabs reach
    // Quit.
    setup_dialog_init(&dialog, &options);
    key(PLATFORM_VK_TAB);
    key(PLATFORM_VK_TAB);
    key(PLATFORM_VK_TAB);
    EXPECT_EQ(dialog.focus, SETUP_ID_QUIT);
    key(PLATFORM_VK_RETURN);
    EXPECT_TRUE(dialog.ended);
    EXPECT_EQ(options.quit_from_setup, 1);
}

TEST_F(ShellDialog, DrawingShowsTheState) {
    int32_t w = 0, h = 0;
    setup_dialog_size(&w, &h);
    std::vector<uint32_t> before(static_cast<size_t>(w * h)), after(before.size());
    setup_dialog_draw(dialog, before.data());
    EXPECT_EQ(before[0], 0xC0C0C0u);
    size_t dark = 0;
    // Only pixels of exactly 0 count. The picture has 251 * 276 = 69276 of them in all, and the
    // limit is a loose lower bound, not an exact count.
    for (uint32_t p : before) dark += p == 0;
    EXPECT_GT(dark, 500u);  // text, edges and the radio dot
    setup_dialog_click(&dialog, SETUP_ID_LOWMEM);
    setup_dialog_draw(dialog, after.data());
    EXPECT_NE(before, after);
}

// The modal loop on the headless back end, input posted to its window between passes.
struct Script {
    std::vector<PlatformMessage> messages;
    size_t next = 0;
    int passes = 0;
    std::vector<uint32_t> shown;  // the screen before the first message
    int32_t shown_w = 0, shown_h = 0;
};

// Called once per pass of the modal loop. Pass 1 does nothing, pass 2 captures the untouched
// dialog, and from pass 3 on one message is posted per pass, so the ten messages of the script are
// out by pass 12.
void feed(void* user, PlatformWindow* window) {
    auto& s = *static_cast<Script*>(user);
    ++s.passes;
    if (s.passes == 2) {
        // The first call, without a buffer, only fetches the size; the second fills the buffer
        // made to fit.
        platform_screen_capture(nullptr, 0, &s.shown_w, &s.shown_h);
        s.shown.resize(static_cast<size_t>(s.shown_w * s.shown_h));
        platform_screen_capture(s.shown.data(), s.shown.size(), &s.shown_w, &s.shown_h);
        return;
    }
    if (s.passes > 2 && s.next < s.messages.size())
        platform_window_post(window, &s.messages[s.next++]);
    if (s.passes > 1000) {
        const PlatformMessage quit{PLATFORM_MSG_KEY_DOWN, PLATFORM_VK_RETURN, 0};
        platform_window_post(window, &quit);  // never hang a test run
    }
}

TEST(ShellSetupLoop, HeadlessWindowTakesScriptedInputUntilRun) {
    platform_select_backend(PLATFORM_BACKEND_HEADLESS);
    platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL);
    const SetupControl& gdi = kSetupControls[1];
    const SetupControl& run = kSetupControls[4];
    // The same midpoint as the fixture's centre(), which is a protected member and out of reach of
    // a plain TEST.
    auto mid_x = [](const SetupControl& c) {
        return (setup_du_x(c.x) + setup_du_x(c.x + c.w)) / 2;
    };
    auto mid_y = [](const SetupControl& c) {
        return (setup_du_y(c.y) + setup_du_y(c.y + c.h)) / 2;
    };
    Script script;
    // The close message comes first and must be ignored, or the rest would never be posted. GDI is
    // chosen before Doublesize is set, so no notice comes up inside the loop.
    script.messages = {
        {PLATFORM_MSG_CLOSE, 0, 0},
        {PLATFORM_MSG_MOUSE_MOVE, mid_x(gdi), mid_y(gdi)},
        {PLATFORM_MSG_BUTTON_DOWN, 0, 0},
        {PLATFORM_MSG_BUTTON_UP, 0, 0},
        {PLATFORM_MSG_KEY_DOWN, PLATFORM_VK_TAB, 0},  // Doublesize
        {PLATFORM_MSG_KEY_DOWN, PLATFORM_VK_SPACE, 0},
        {PLATFORM_MSG_KEY_UP, PLATFORM_VK_SPACE, 0},
        {PLATFORM_MSG_MOUSE_MOVE, mid_x(run), mid_y(run)},
        {PLATFORM_MSG_BUTTON_DOWN, 0, 0},
        {PLATFORM_MSG_BUTTON_UP, 0, 0},
    };
    StartOptions options{};
    ASSERT_EQ(setup_run(&options, feed, &script), 1);
    // All messages were taken, so it was the final click on Run that ended the loop, not an
    // earlier one.
    EXPECT_EQ(script.next, script.messages.size());
    EXPECT_LT(script.passes, 1000);
    EXPECT_EQ(options.driver_choice, 2);
    EXPECT_EQ(options.doublesize, 1);
    EXPECT_EQ(options.quit_from_setup, 0);
    EXPECT_EQ(platform_window_newest(), nullptr);  // the dialog's window is gone

    // The window showed the dialog's picture, the right way up (alpha read back as 255).
    StartOptions fresh{};
    // An untouched dialog, because the capture was made before the first scripted message.
    SetupDialog initial;
    setup_dialog_init(&initial, &fresh);
    int32_t w = 0, h = 0;
    setup_dialog_size(&w, &h);
    ASSERT_EQ(script.shown_w, w);
    ASSERT_EQ(script.shown_h, h);
    std::vector<uint32_t> expected(static_cast<size_t>(w * h));
    setup_dialog_draw(initial, expected.data());
    for (uint32_t& p : expected) p |= 0xFF000000u;
    EXPECT_EQ(script.shown, expected);
    platform_shutdown();
}

}  // namespace
