// The sequencer on test doubles: every row of the state table, space in every state
// (including the low-memory states and the turn that reaches the end), pause, Escape, the
// end part, the hidden modes, the progress bar and the sprite overlay.
#include "tests/shell/fakes.h"
#include "tests/support/pixmap.h"
#include "tests/support/sync.h"
#include "vfs/vfs.h"

namespace {

using shell_test::ShowFixture;
using ShellSequencer = ShowFixture;

// ---------------------------------------------------------------------------------
// State table.
// ---------------------------------------------------------------------------------

struct StepCase {
    // State the show is put in before the step. The value -1 comes before 0 and runs the galaxy.
    int32_t state;
    uint32_t order;
    int frame_result;  // of the state's part
    bool lowmem;
    // State expected after one step; it equals the starting state in rows where the part carries
    // on.
    int32_t next;
    const char* calls;  // the step's part calls, in order, ';'-separated
};

// Most parts appear in pairs or singly by frame result: 1 keeps the state, 0 moves to the next.
// From state 2, result 1 stays at 2, while result 0 goes to 3 and frees the intro. The last two
// rows run no part and fall back to state 0; of the two, just state 14 also raises quit and
// endpart.
const StepCase kSteps[] = {
    // The galaxy is left on the music alone, whatever its frame returns.
    {-1, 3, 0, false, -1, "frame galaxy"},
    {-1, 4, 1, false, 0, "frame galaxy;free galaxy"},
    {0, 30, 1, false, 0, "frame intro"},
    {0, 0, 0, false, 1, "frame intro"},
    {1, 0, 0, false, 2, "frame intro"},
    {2, 0, 1, false, 2, "frame intro"},
    {2, 0, 0, false, 3, "frame intro;free intro"},
    {3, 0, 0, false, 4, "frame seqzoomer"},
    {3, 0, 1, false, 3, "frame seqzoomer"},
    {4, 0, 0, false, 5, "frame icube"},
    {5, 0, 0, false, 6, "frame blurp"},
    {6, 0, 1, false, 6, "frame mirrors"},
    {6, 0, 0, false, 7, "frame mirrors"},
    {6, 0, 0, true, 7, "frame mirrors;init tunnel"},
    // The tunnel is left on the music alone; its frame's result does not count.
    {7, 21, 0, false, 7, "frame tunnel"},
    {7, 22, 1, false, 8, "frame tunnel"},
    {7, 22, 1, true, 8,
     "frame tunnel;free tunnel;init net;init magnet;init diffuse;init quben;init lobj;init "
     "hypervoxel"},
    {8, 0, 0, false, 9, "frame magnet"},
    {9, 0, 0, false, 10, "frame quben"},
    {10, 0, 0, false, 11, "frame net"},
    {11, 0, 0, false, 12, "frame hypervoxel"},
    {12, 0, 0, false, 13, "frame diffuse"},
    {13, 0, 1, false, 13, "frame lobj"},
    {13, 0, 0, false, 14, "frame lobj"},
    {14, 0, 1, false, 0, ""},
    {15, 0, 1, false, 0, ""},
};

// The separator depends on whether the text so far is empty, so no ';' leads the result. An empty
// log gives "", which is what the rows for states 14 and 15 expect.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& e : v) s += (s.empty() ? "" : ";") + e;
    return s;
}

// One fixture serves the whole table, so whatever a step can change has to be set again at the top
// of the loop.
TEST_F(ShellSequencer, EveryRowOfTheStateTable) {
    for (const StepCase& c : kSteps) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " order " + std::to_string(c.order) +
                     (c.lowmem ? " lowmem" : ""));
        fakes.log.clear();
        show.state = c.state;
        // The row for state 14 leaves both flags at 1. Without this reset the row for state 15,
        // which expects 0, would fail.
        show.quit = show.endpart = 0;
        show.options.lowmem = c.lowmem;
        // Some rows free a part. Marking all parts live again keeps that from reaching the rows
        // after them.
        show.life.fill(SHOW_LIFE_LIVE);
        if (c.lowmem) {
            // Deferred parts are not initialised before their deferral point.
            for (PartId p : {PART_TUNNEL, PART_NET, PART_MAGNET, PART_DIFFUSE, PART_QUBEN,
                             PART_LOBJ, PART_HYPERVOXEL}) {
                show.life[p] = SHOW_LIFE_NONE;
            }
            // By state 7 the tunnel has been initialised on leaving state 6, so it must be live
            // here. Six parts are then left to initialise, matching the six init calls in the
            // low-memory row for order 22.
            if (c.state == 7) show.life[PART_TUNNEL] = SHOW_LIFE_LIVE;
        }
        // All parts get the same result, so the log alone tells which part the step really ran.
        fakes.result.fill(c.frame_result);
        set_order(c.order);
        show_state_step(show);
        EXPECT_EQ(show.state, c.next);
        EXPECT_EQ(joined(fakes.log), c.calls);
        // The comparison yields 1 for state 14 and 0 otherwise, so this also checks that no other
        // row ends the loop.
        EXPECT_EQ(show.quit, c.state == 14);
        EXPECT_EQ(show.endpart, c.state == 14);
        // A state reached by the normal step leaves the music where it is; moving the music is the
        // work of the space key.
        EXPECT_TRUE(fakes.music.empty());
    }
}

TEST_F(ShellSequencer, IntroGetsItsPhaseAndLeavingTheTunnelClearsTheDepthFlag) {
    // The state is set anew on each pass, so it does not matter whether the intro's frame moved it
    // on.
    for (int32_t s : {0, 1, 2}) {
        show.state = s;
        show_state_step(show);
        EXPECT_EQ(fakes.last_phase[PART_INTRO], s);
    }
    show.state = 7;
    frame->flags |= PIXMAP_DEPTH;  // as the tunnel's first frame leaves it
    // Order 21 is one short of the tunnel's threshold of 22, so the part stays and its flag must
    // survive the step.
    set_order(21);
    show_state_step(show);
    EXPECT_TRUE(frame->flags & PIXMAP_DEPTH);
    set_order(22);
    show_state_step(show);
    EXPECT_FALSE(frame->flags & PIXMAP_DEPTH);
    EXPECT_EQ(show.state, 8);
}

// ---------------------------------------------------------------------------------
// Keys.
// ---------------------------------------------------------------------------------

// The music order each state starts at when the space key skips to it, indexed by the
// new state 0..14: the natural start of each part in the music, with state 14 sent back
// to order 24 (the show ends in that turn anyway).
constexpr int32_t kSkipOrders[15] = {4, 6, 7, 8, 9, 11, 13, 17, 22, 25, 28, 30, 34, 36, 24};

TEST_F(ShellSequencer, SpaceInEveryStateJumpsToTheNextStatesOrder) {
    // The new state s + 1 runs from 0 to 14 and so reaches each entry of kSkipOrders once. For
    // example, space in state 6 gives state 7 and "order 17".
    for (int32_t s = -1; s <= 13; ++s) {
        SCOPED_TRACE("state " + std::to_string(s));
        fakes.music.clear();
        fakes.log.clear();
        show.state = s;
        show_key(show, 32);
        EXPECT_EQ(show.state, s + 1);
        ASSERT_EQ(fakes.music.size(), 1u);
        EXPECT_EQ(fakes.music[0], "order " + std::to_string(kSkipOrders[s + 1]));
        // Normal mode: no free, no init, no change of the frame's flags.
        EXPECT_TRUE(fakes.log.empty());
    }
}

// State 14 has no successor in the order table; a skip from here would need an entry 15, which
// does not exist.
TEST_F(ShellSequencer, SpaceAtTheEndOfTheTableDoesNothing) {
    show.state = 14;
    show_key(show, 32);
    EXPECT_EQ(show.state, 14);
    EXPECT_TRUE(fakes.music.empty());
}

TEST_F(ShellSequencer, SpaceInTheTurnThatReachesTheEndStillPlaysTheEndPart) {
    show.state = 13;
    fakes.result[PART_LOBJ] = 0;
    fakes.keys = {32};
    // The turn runs the state's step before it handles the key. The lobj result 0 moves 13 to 14
    // first, so the space is then met in state 14. The return is still 1 because state 14's own
    // step comes in the next turn.
    EXPECT_EQ(show_turn(show), 1);
    EXPECT_EQ(show.state, 14);  // the space was ignored: no order past the table
    EXPECT_TRUE(fakes.music.empty());
    EXPECT_EQ(show_turn(show), 0);
    EXPECT_TRUE(show.endpart);
    // Result 0 lets the end part finish after its first frame; otherwise show_end_part would keep
    // looping.
    fakes.result[PART_ENDPART] = 0;
    show.life[PART_ENDPART] = SHOW_LIFE_NONE;
    show_end_part(show);
    EXPECT_EQ(count("init endpart"), 1);
    // State 14's step set the state back to 0, whose part is the intro. Any further sequencer step
    // would therefore show up here as an intro frame.
    EXPECT_EQ(count("frame intro"), 0);  // no freed part came back
}

TEST_F(ShellSequencer, SpaceFromStateThirteenGoesThroughFourteenToTheEndPart) {
    show.state = 13;
    fakes.keys = {32};
    // Here lobj is still running, so the key itself moves 13 to 14 and sets the music order,
    // unlike the case where the step gets there first.
    EXPECT_EQ(show_turn(show), 1);
    EXPECT_EQ(show.state, 14);
    EXPECT_EQ(fakes.music.back(), "order 24");
    EXPECT_EQ(show_turn(show), 0);
    EXPECT_TRUE(show.endpart);
}

TEST_F(ShellSequencer, LowMemorySpaceDoesTheDeferredWorkOfTheStateItLeaves) {
    fresh();
    show.options.lowmem = 1;
    // Low-memory mode leaves out seven of the thirteen inits: the tunnel and the six parts that
    // wait for its end.
    show_init_parts(show);
    EXPECT_EQ(fakes.inits[PART_TUNNEL], 0);
    EXPECT_EQ(fakes.inits[PART_NET], 0);

    show.state = 6;
    show_key(show, 32);
    EXPECT_EQ(show.state, 7);
    EXPECT_EQ(fakes.inits[PART_TUNNEL], 1);

    show.state = 7;
    show_key(show, 32);
    EXPECT_EQ(show.state, 8);
    EXPECT_EQ(fakes.frees[PART_TUNNEL], 1);
    for (PartId p : {PART_NET, PART_MAGNET, PART_DIFFUSE, PART_QUBEN, PART_LOBJ, PART_HYPERVOXEL}) {
        EXPECT_EQ(fakes.inits[p], 1) << kShowParts[p].name;
    }
    // Nothing runs twice, nothing runs freed: the later step of state 7 is a no-op on them.
    show.state = 7;
    set_order(30);
    // Order 30 is past the threshold of 22, so this step takes the leaving path, the one that
    // frees the tunnel and initialises the other six. The counts below must stay as the key left
    // them.
    show_state_step(show);
    EXPECT_EQ(fakes.frees[PART_TUNNEL], 1);
    EXPECT_EQ(fakes.frames[PART_TUNNEL], 0);
    EXPECT_EQ(fakes.inits[PART_NET], 1);
}

TEST_F(ShellSequencer, PauseFreezesThePartButKeepsPresenting) {
    show.state = 3;
    fakes.keys = {'p'};
    // The key is handled after the part's frame, so the turn that sets the pause still draws one
    // frame.
    show_turn(show);
    EXPECT_EQ(fakes.frames[PART_SEQZOOMER], 1);
    EXPECT_TRUE(show.pause);
    show_turn(show);
    show_turn(show);
    EXPECT_EQ(fakes.frames[PART_SEQZOOMER], 1);
    EXPECT_EQ(fakes.presents, 3);
    EXPECT_EQ(fakes.sync_updates, 3);
    // One key is taken per turn, so 'P' and 'p' fall in separate turns. The turn that lifts the
    // pause has already skipped its frame, which is why the second seqzoomer frame needs a third
    // turn.
    fakes.keys = {'P', 'p'};  // 'P' does nothing
    show_turn(show);
    EXPECT_TRUE(show.pause);
    show_turn(show);
    EXPECT_FALSE(show.pause);
    show_turn(show);
    EXPECT_EQ(fakes.frames[PART_SEQZOOMER], 2);
}

TEST_F(ShellSequencer, EscapeEndsTheLoopAndSkipsTheEndPart) {
    show.state = 5;
    fakes.keys = {27};
    // Escape ends the loop in the turn it is read, and leaves endpart at 0, so show_end_part below
    // has nothing to play.
    EXPECT_EQ(show_turn(show), 0);
    show_end_part(show);
    EXPECT_EQ(count("init endpart"), 0);
    EXPECT_TRUE(fakes.music.empty());
}

TEST_F(ShellSequencer, FunctionKeyCodesAndOtherKeysDoNothing) {
    show.state = 4;
    // The expression 112 - 32 is 80, the code of 'P'; the pause key is 'p', 112, and the check is
    // case-sensitive.
    for (int key : {0, 112 - 32, int('a'), int('1'), int('9'), 200}) show_key(show, key);
    EXPECT_EQ(show.state, 4);
    EXPECT_FALSE(show.quit);
    EXPECT_FALSE(show.pause);
    EXPECT_TRUE(fakes.music.empty());  // digits only switch modules in the hidden modes
}

// ---------------------------------------------------------------------------------
// End part.
// ---------------------------------------------------------------------------------

TEST_F(ShellSequencer, EndPartOrderAndExit) {
    show.endpart = 1;
    show.life[PART_ENDPART] = SHOW_LIFE_NONE;
    // Three frames, then the part says it is done.
    struct Counter {
        // The part table calls a plain function without a context argument, so the counter is
        // reached through current(). It replaces the fake's own frame and must count for itself:
        // calls one and two return 1, call three returns 0.
        static int frame(int) {
            shell_test::Fakes& f = *shell_test::current();
            return ++f.frames[PART_ENDPART] < 3 ? 1 : 0;
        }
    };
    // The change is made in a copy, so the table the fixture supplied keeps its own frame
    // function.
    PartTable parts = *show.parts;
    parts[PART_ENDPART].frame = Counter::frame;
    show.parts = &parts;
    fakes.keys = {'p', 32};
    show_end_part(show);
    EXPECT_EQ(fakes.inits[PART_ENDPART], 1);
    EXPECT_EQ(fakes.frames[PART_ENDPART], 3);
    // The third frame returns 0 and is presented all the same: the result is acted on after the
    // picture is shown.
    EXPECT_EQ(fakes.presents, 3);
    const std::vector<std::string> expected = {"timer stop", "stop", "load data/endpart.xm", "play",
                                               "timer start"};
    // The order matters: the timer stops before the old module does, and starts again only when
    // the new one is playing.
    EXPECT_EQ(fakes.music, expected);
    EXPECT_FALSE(show.pause);  // 'p' does nothing in the end part
}

TEST_F(ShellSequencer, EscapeEndsTheEndPartAtOnce) {
    show.endpart = 1;
    show.life[PART_ENDPART] = SHOW_LIFE_NONE;
    // A 0 means no key. The first frame reads 0 and goes on, the second reads 27 and ends the
    // part, and the last entry is not reached.
    fakes.keys = {0, 27, 0};
    show_end_part(show);
    EXPECT_EQ(fakes.frames[PART_ENDPART], 2);
}

TEST_F(ShellSequencer, EndPartFailureIsFatalWithItsText) {
    show.endpart = 1;
    show.life[PART_ENDPART] = SHOW_LIFE_NONE;
    fakes.fail_init[PART_ENDPART] = 1;
    show_end_part(show);
    ASSERT_EQ(fakes.fatal.size(), 1u);
    EXPECT_EQ(fakes.fatal[0], "Unable to init endpart!\n");
    // The fake records the fatal message and returns, so show_end_part itself has to stop before
    // drawing a part that failed to initialise.
    EXPECT_EQ(fakes.frames[PART_ENDPART], 0);
}

TEST_F(ShellSequencer, WholeSequenceReachesTheEndPartOnlyAfterStateFourteen) {
    fresh();
    show_init_parts(show);
    // Each part ends after its first frame; the music is past every threshold.
    fakes.result.fill(0);
    // Order 40 is above both music thresholds, 4 for the galaxy and 22 for the tunnel, so neither
    // holds the sequence up.
    set_order(40);
    int turns = 0;
    std::vector<int32_t> states;
    while (show_turn(show)) {
        states.push_back(show.state);
        // A sequence that gets stuck fails here instead of looping for ever.
        ASSERT_LT(++turns, 100);
    }
    const std::vector<int32_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // States are noted after each turn that returns 1, so the list starts at 0, not -1. The
    // sixteenth turn runs state 14, returns 0 and is not noted.
    EXPECT_EQ(states, expected);
    EXPECT_EQ(fakes.frees[PART_GALAXY], 1);
    EXPECT_EQ(fakes.frees[PART_INTRO], 1);
    EXPECT_EQ(fakes.frees[PART_TUNNEL], 0);  // only low-memory mode frees it
    EXPECT_EQ(count("init endpart"), 0);
    show_end_part(show);
    EXPECT_EQ(count("init endpart"), 1);
}

// ---------------------------------------------------------------------------------
// Hidden modes.
// ---------------------------------------------------------------------------------

TEST_F(ShellSequencer, HiddenModeRunsItsPartEveryTurnAndDigitsSwitchModules) {
    show.options.hidden = 1;
    fakes.keys = {32, 'p', '1', '8', '9'};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(show_turn(show), 1);
    EXPECT_EQ(fakes.frames[PART_HIDDEN], 5);  // 'p' has no effect
    EXPECT_EQ(fakes.frames[PART_GALAXY], 0);
    EXPECT_EQ(fakes.frames[PART_ULVO], 0);
    const std::vector<std::string> expected = {"stop", "load data/hidden/mod0.mod", "play",
                                               "stop", "load data/hidden/mod7.mod", "play"};
    // The file number is the digit less one: '1' loads mod0 and '8' loads mod7. The '9' adds no
    // entry, so it is outside the range of module keys.
    EXPECT_EQ(fakes.music, expected);  // and space sets no order
    fakes.keys = {27};
    EXPECT_EQ(show_turn(show), 0);
    // The flag is forced on to show that the hidden option alone is enough to keep the end part
    // away.
    show.endpart = 1;
    show_end_part(show);  // never in a hidden mode
    EXPECT_EQ(count("init endpart"), 0);
}

TEST_F(ShellSequencer, HiddenModeInits) {
    struct Case {
        int hidden, ulvo;
        const char* inits;
        const char* frames;
    } cases[] = {
        {1, 0, "init hidden", "frame hidden"},
        {0, 1, "init ulvo", "frame ulvo"},
        {1, 1, "init hidden;init ulvo", "frame hidden;frame ulvo"},
    };
    // With both options set, both parts are initialised and both draw in the same turn, the hidden
    // part first.
    for (const Case& c : cases) {
        fakes.log.clear();
        fakes.presents = 0;
        fresh();
        show.options.hidden = c.hidden;
        show.options.ulvo = c.ulvo;
        show_init_parts(show);
        EXPECT_EQ(joined(fakes.log), c.inits);
        EXPECT_EQ(fakes.presents, 0);  // no progress bar
        fakes.log.clear();
        show_turn(show);
        EXPECT_EQ(joined(fakes.log), c.frames);
    }
}

// ---------------------------------------------------------------------------------
// Start-up inits and the progress bar.
// ---------------------------------------------------------------------------------

class ShellProgressBar : public ShowFixture {
  protected:
    void SetUp() override {
        ShowFixture::SetUp();
        picture = twk_test::make_pixmap(320, 240, 0x123456);
        ASSERT_NE(picture, nullptr);
        // The show holds a bare pointer; the fixture's picture member owns the pixmap and must
        // outlive its use.
        show.start_picture = picture.get();
        fresh();
    }
    // Reads the frame, not the picture, so 0x123456 means the start picture shows where the bar
    // has drawn nothing.
    uint32_t at(int x, int y) const { return pixmap_get(frame, x, y); }
    twk_test::PixmapPtr picture;
};

TEST_F(ShellProgressBar, NormalInitsRunInOrderWithOneStepEach) {
    show_init_parts(show);
    const std::vector<std::string> expected = {
        "init intro", "init seqzoomer", "init icube",     "init galaxy", "init mirrors",
        "init blurp", "init tunnel",    "init net",       "init magnet", "init diffuse",
        "init quben", "init lobj",      "init hypervoxel"};
    EXPECT_EQ(fakes.log, expected);
    // Each init is followed by one bar step, and each step presents the frame once.
    EXPECT_EQ(fakes.presents, 13);
    // Thirteen inits, thirteen steps: the last one drew columns 110..213 and its cap at 214.
    EXPECT_EQ(show.bar_end, 118 + 13 * 8);
    EXPECT_EQ(at(110, 197), 0x808080u);  // left cap
    EXPECT_EQ(at(110, 196), 0x404040u);
    EXPECT_EQ(at(150, 196), 0x808080u);
    EXPECT_EQ(at(150, 197), 0xFFFFFFu);
    EXPECT_EQ(at(150, 198), 0x808080u);
    // A step draws up to bar_end and then adds 8 for the next one. After thirteen steps bar_end is
    // 222, so the last cap stands at 214.
    const int e = show.bar_end - 8;
    EXPECT_EQ(e, 214);
    EXPECT_EQ(at(e - 1, 197), 0xFFFFFFu);
    EXPECT_EQ(at(e, 197), 0x808080u);
    EXPECT_EQ(at(e, 198), 0x404040u);
    EXPECT_EQ(at(e + 1, 197), 0x123456u);
    EXPECT_EQ(at(150, 195), 0x123456u);
}

TEST_F(ShellProgressBar, TwelveStepsReach206AndSixLowMemoryStepsReach158) {
    // The twelfth step draws with bar_end at 118 + 11 * 8 = 206: white up to column 205, cap at
    // 206.
    for (int i = 0; i < 12; ++i) show_progress_step(show);
    EXPECT_EQ(at(205, 197), 0xFFFFFFu);
    EXPECT_EQ(at(206, 197), 0x808080u);
    EXPECT_EQ(at(207, 197), 0x123456u);

    show.bar_end = 118;
    show.options.lowmem = 1;
    // Six inits end at 118 + 5 * 8 = 158. Column 159 was white after the twelve steps above, so
    // finding the picture there shows that it is drawn again under the shorter bar. The present
    // count is not reset, hence 12 + 6.
    show_init_parts(show);
    EXPECT_EQ(fakes.presents, 12 + 6);
    EXPECT_EQ(at(157, 197), 0xFFFFFFu);
    EXPECT_EQ(at(158, 197), 0x808080u);
    EXPECT_EQ(at(158, 196), 0x404040u);
    EXPECT_EQ(at(159, 197), 0x123456u);
}

TEST_F(ShellProgressBar, FirstStepDrawsOnlyTheCaps) {
    // At 110 the right cap falls on the left cap's column, which leaves no room for any fill. The
    // step then moves bar_end to 118, the value a normal start begins with.
    show.bar_end = 110;
    show_progress_step(show);
    EXPECT_EQ(at(110, 197), 0x808080u);
    EXPECT_EQ(at(111, 197), 0x123456u);
    EXPECT_EQ(show.bar_end, 118);
}

TEST_F(ShellProgressBar, InitFailureReportsThePartsText) {
    struct Case {
        PartId part;
        const char* text;
    } cases[] = {
        {PART_INTRO, "Unable to load intro files\n"},
        {PART_GALAXY, "Unable to init galaxy!"},
        {PART_MAGNET, "Unable to load magnet files\n"},
        {PART_HYPERVOXEL, "Unable to init hypervoxel part!\n"},
    };
    for (const Case& c : cases) {
        fakes.fatal.clear();
        // Without clearing, the part failed in the previous case would fail again and add its own
        // message.
        fakes.fail_init.fill(0);
        fakes.fail_init[c.part] = 1;
        fresh();
        show_init_parts(show);
        ASSERT_EQ(fakes.fatal.size(), 1u);
        EXPECT_EQ(fakes.fatal[0], c.text);
    }
}

// ---------------------------------------------------------------------------------
// Sprite overlay.
// ---------------------------------------------------------------------------------

TEST(ShellSprite, FitsFromTheStartPosition) {
    // The start position is 160, 120. A width of 160 ends exactly at 320 and fits, while 161 would
    // end at 321; likewise a height of 121 would end at 241, past 240.
    struct Case {
        int w, h;
        bool fits;
    } cases[] = {
        {1, 1, true}, {160, 120, true}, {161, 10, false}, {10, 121, false}, {400, 300, false}};
    for (const Case& c : cases) {
        const twk_test::PixmapPtr sprite(pixmap_create(c.w, c.h, 0));
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(show_sprite_fits(sprite.get(), 320, 240), c.fits) << c.w << " x " << c.h;
    }
    EXPECT_FALSE(show_sprite_fits(nullptr, 320, 240));
}

TEST_F(ShellSequencer, OverlayDrawsOpaquePixelsMovesAndBounces) {
    const twk_test::PixmapPtr owner(pixmap_create(4, 2, 0));
    ASSERT_NE(owner, nullptr);
    Pixmap* sprite = owner.get();
    // The low byte holds the pixel's index, so a wrong offset shows in the colour: 0x00AA07 is
    // index 7, column 3 of row 1.
    for (int i = 0; i < 8; ++i) sprite->pixels[i] = 0x00AA00 | static_cast<uint32_t>(i);
    sprite->pixels[1] = 0x0000FF;  // byte 0 = 255: transparent
    show.sprite = sprite;
    pixmap_fill(frame, 0, 0, 320, 240, 0x111111);
    twk_test::set_sync(sync, 2.0f, 0, 0);

    // The sprite is drawn first and moved afterwards, so the pixels are at 160, 120 although the
    // position then reads 163, 124.5.
    show_overlay_step(show);
    EXPECT_EQ(pixmap_get(frame, 160, 120), 0x00AA00u);
    EXPECT_EQ(pixmap_get(frame, 161, 120), 0x111111u);
    EXPECT_EQ(pixmap_get(frame, 163, 121), 0x00AA07u);
    EXPECT_EQ(pixmap_get(frame, 164, 120), 0x111111u);
    EXPECT_FLOAT_EQ(show.sprite_x, 163.0f);  // + 3.0 * 2 / 2
    EXPECT_FLOAT_EQ(show.sprite_y, 124.5f);  // + 4.5 * 2 / 2

    // Past the right edge: x = 318 - w and a new leftward speed of 1..5.
    rng_seed(1);
    // The speed is still 3, so the step reaches 318.5 and bounces; with a width of 4 the sprite is
    // put back at 314.
    show.sprite_x = 315.5f;
    show_overlay_step(show);
    EXPECT_FLOAT_EQ(show.sprite_x, 314.0f);
    EXPECT_LE(show.sprite_vx, -1.0f);
    EXPECT_GE(show.sprite_vx, -5.0f);
    rng_seed(1);
    // Seeding again with 1 replays the draw the step made. This works because only x bounced in
    // that step, so its speed took the first number.
    const float expected = -(1.0f + 4.0f * static_cast<float>(rng_next()) / 32767.0f);
    EXPECT_FLOAT_EQ(show.sprite_vx, expected);

    // Past the top: y = 0 and a downward speed.
    show.sprite_y = 0.5f;
    // The move gives 0.5 - 4 * 2 / 2 = -3.5, which is above the top edge.
    show.sprite_vy = -4.0f;
    show_overlay_step(show);
    EXPECT_FLOAT_EQ(show.sprite_y, 0.0f);
    EXPECT_GE(show.sprite_vy, 1.0f);
}

TEST_F(ShellSequencer, OverlayIsDrawnBeforeEveryPresentWhenOn) {
    const twk_test::PixmapPtr sprite(pixmap_create(2, 2, 0));
    ASSERT_NE(sprite, nullptr);
    show.sprite = sprite.get();
    show.options.overlay = 1;
    show.state = 3;
    const float x0 = show.sprite_x;
    // A time step above zero is needed, since the test recognises the overlay by the sprite having
    // moved.
    twk_test::set_sync(sync, 1.0f, 0, 0);
    show_turn(show);
    EXPECT_GT(show.sprite_x, x0);
}

}  // namespace
