// Starting the show at a part and watching it: --start read from names, states and music
// positions; the keys that go back a part and back to the start, the timeline overlay, the
// hold and its single step; the turns that pass without running a part on the way to a
// restart point (on test doubles); and with the real program, runs started at parts that
// record, frame by frame, what a whole run records from there, the --list-parts table
// against a whole run's statistics, and the overlay in a recording that asks for it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "image/image.h"
#include "platform/platform.h"
#include "shell/show.h"
#include "tests/shell/fakes.h"
#include "tests/shell/program.h"

namespace {

using shell_test::ShowFixture;
using ShellStart = ShowFixture;

// ---------------------------------------------------------------------------------
// The option's value.
// ---------------------------------------------------------------------------------

TEST(ShellStartOption, NamesStatesAndPositions) {
    struct Case {
        const char* text;
        bool by_position;
        int32_t state, order, row;
    };
    const Case cases[] = {
        {"galaxy", false, -1, 0, 0},   {"intro", false, 0, 0, 0},  // a part's first state
        {"seqzoomer", false, 3, 0, 0}, {"quben", false, 9, 0, 0},  {"lobj", false, 13, 0, 0},
        {"-1", false, -1, 0, 0},       {"2", false, 2, 0, 0},      {"13", false, 13, 0, 0},
        {"22:0", true, 0, 22, 0},      {"25:16", true, 0, 25, 16}, {"0:63", true, 0, 0, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ShowStartTarget t;
        std::string error;
        ASSERT_TRUE(shell_parse_start(c.text, &t, &error)) << error;
        EXPECT_EQ(t.by_position, c.by_position);
        if (c.by_position) {
            EXPECT_EQ(t.order, c.order);
            EXPECT_EQ(t.row, c.row);
        } else {
            EXPECT_EQ(t.state, c.state);
        }
    }
    for (const char* bad : {"", "14", "-2", "endpart", "hidden", "Intro", "4:", ":5", "4:x",
                            "256:0", "1:256", "-1:0", "3.5", "12345678901"}) {
        SCOPED_TRACE(bad);
        ShowStartTarget t;
        std::string error;
        EXPECT_FALSE(shell_parse_start(bad, &t, &error));
        EXPECT_NE(error.find("--start"), std::string::npos) << error;
    }
}

TEST(ShellStartOption, CommandLineRules) {
    ShellOptions o;
    std::string error;
    const char* start[] = {"tarnwick", "--start", "magnet", "--hashes", "h"};
    ASSERT_TRUE(shell_parse_args(5, start, &o, &error)) << error;
    EXPECT_EQ(o.start, "magnet");
    const char* list[] = {"tarnwick", "--list-parts"};
    ASSERT_TRUE(shell_parse_args(2, list, &o, &error)) << error;
    EXPECT_TRUE(o.list_parts);
    EXPECT_TRUE(shell_virtual_clock(o));  // it plays headless, without a display
    const char* both[] = {"tarnwick", "--list-parts", "--hashes", "h"};
    EXPECT_FALSE(shell_parse_args(4, both, &o, &error));
    const char* empty[] = {"tarnwick", "--start="};
    EXPECT_FALSE(shell_parse_args(2, empty, &o, &error));
}

// ---------------------------------------------------------------------------------
// Keys and jumps on the doubles.
// ---------------------------------------------------------------------------------

TEST_F(ShellStart, BackAPartAndBackToTheStartWithAndWithoutCapsLock) {
    show.state = 4;
    show_key(show, 'b');
    EXPECT_EQ(show.state, 3);
    // The parts that played from there on start again (a live one freed first), in the
    // start-up order; the ones ahead have not played and are left alone.
    EXPECT_EQ(fakes.log, (std::vector<std::string>{"free seqzoomer", "init seqzoomer", "free icube",
                                                   "init icube"}));
    show_key(show, 'B');  // Caps Lock on: from the seqzoomer to the intro's first state
    EXPECT_EQ(show.state, 0);
    EXPECT_EQ(fakes.inits[PART_INTRO], 1);
    EXPECT_EQ(fakes.inits[PART_SEQZOOMER], 2);
    EXPECT_EQ(fakes.inits[PART_ICUBE], 1);
    // The show's order table: state 3 begins at order 8, state 0 at order 4.
    EXPECT_EQ(fakes.music, (std::vector<std::string>{"order 8", "order 4"}));

    // From the magnet back to the start: the galaxy and the intro, freed on the way, play
    // again, and the tunnel's depth flag is off as after the tunnel.
    show.state = 8;
    set_order(22);
    show.life[PART_GALAXY] = SHOW_LIFE_FREED;
    show.life[PART_INTRO] = SHOW_LIFE_FREED;
    frame->flags |= PIXMAP_DEPTH;
    fakes.music.clear();
    fakes.log.clear();
    show_key(show, 'R');
    EXPECT_EQ(show.state, -1);
    EXPECT_EQ(fakes.music, (std::vector<std::string>{"order 0"}));
    EXPECT_EQ(fakes.log,
              (std::vector<std::string>{"init intro", "free seqzoomer", "init seqzoomer",
                                        "free icube", "init icube", "init galaxy", "free mirrors",
                                        "init mirrors", "free blurp", "init blurp", "free tunnel",
                                        "init tunnel", "free magnet", "init magnet"}));
    EXPECT_EQ(show.life[PART_GALAXY], SHOW_LIFE_LIVE);
    EXPECT_EQ(show.life[PART_INTRO], SHOW_LIFE_LIVE);
    EXPECT_EQ(frame->flags & PIXMAP_DEPTH, 0u);
    // The galaxy ends on the order alone: the next turn must not read the old one (22)
    // before the timer has copied the new position.
    show_turn(show);
    EXPECT_EQ(show.state, -1);

    fakes.log.clear();
    show_key(show, 'b');  // nothing before the galaxy
    EXPECT_EQ(show.state, -1);
    EXPECT_TRUE(fakes.log.empty());
}

TEST_F(ShellStart, BackGoesToTheFirstStateOfThePartBefore) {
    // States 0..2 are the intro, the galaxy (-1) comes before it, and each state from 3
    // on is a part of its own; the music goes to the first order of the state reached
    // (the show's order table; the galaxy starts at order 0).
    struct Case {
        int32_t from, to, order;
    };
    const Case cases[] = {
        {0, -1, 0}, {1, -1, 0}, {2, -1, 0},                // inside the intro: the galaxy
        {3, 0, 4},                                         // the seqzoomer: the intro's start
        {4, 3, 8},  {5, 4, 9},  {8, 7, 17}, {13, 12, 34},  // one state per part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        show.state = c.from;
        fakes.music.clear();
        show_key(show, 'b');
        EXPECT_EQ(show.state, c.to);
        EXPECT_EQ(fakes.music, (std::vector<std::string>{"order " + std::to_string(c.order)}));
    }
}

TEST_F(ShellStart, LowMemoryBackPastTheTunnelLeavesItToTheEndOfTheMirrors) {
    show.options.lowmem = 1;
    show.life[PART_TUNNEL] = SHOW_LIFE_FREED;
    show.state = 9;
    show_jump(show, 5);
    EXPECT_EQ(show.life[PART_TUNNEL], SHOW_LIFE_NONE);
    EXPECT_EQ(fakes.inits[PART_TUNNEL], 0);
    show.state = 6;
    show_key(show, ' ');  // leaving the mirrors starts it, as in a played show
    EXPECT_EQ(fakes.inits[PART_TUNNEL], 1);
    show.life[PART_TUNNEL] = SHOW_LIFE_FREED;
    show.state = 9;
    show_jump(show, 7);  // back to the tunnel itself: started at once
    EXPECT_EQ(fakes.inits[PART_TUNNEL], 2);
    EXPECT_EQ(show.life[PART_TUNNEL], SHOW_LIFE_LIVE);
}

TEST_F(ShellStart, TheHiddenModesAndStateFourteenIgnoreTheNewKeys) {
    show.state = 14;
    for (int key : {'b', 'B', 'r', 'R'}) show_key(show, key);
    EXPECT_EQ(show.state, 14);
    show.state = 5;
    show.options.hidden = 1;
    for (int key : {'b', 'B', 'r', 'R'}) show_key(show, key);
    EXPECT_EQ(show.state, 5);
    EXPECT_TRUE(fakes.music.empty());
}

TEST_F(ShellStart, AJumpForwardIsThatManyPressesOfSpace) {
    show.options.lowmem = 1;
    show.life[PART_TUNNEL] = SHOW_LIFE_NONE;
    show.state = 5;
    show_jump(show, 9);
    EXPECT_EQ(show.state, 9);
    // Leaving 6 starts the tunnel, leaving 7 frees it: low-memory mode's deferred work.
    EXPECT_EQ(fakes.inits[PART_TUNNEL], 1);
    EXPECT_EQ(fakes.frees[PART_TUNNEL], 1);
    EXPECT_EQ(fakes.music.back(), "order 25");  // state 9's entry order
}

TEST_F(ShellStart, OnAScreenTheJumpKeysAskForAReplayAndUnseenTurnsShowNothing) {
    show.replay_jumps = true;  // the program replays the show up to the state asked for
    show.state = 9;
    show_key(show, 'b');
    EXPECT_EQ(show.jump_request, 8);
    EXPECT_EQ(show.state, 9);  // nothing has moved yet
    EXPECT_TRUE(fakes.log.empty());
    EXPECT_TRUE(fakes.music.empty());
    show_key(show, 'R');
    EXPECT_EQ(show.jump_request, -1);
    show.jump_request = kShowNoJump;
    show.state = 14;  // past the last part, and in the hidden modes: the keys do nothing
    for (int key : {'b', 'r'}) show_key(show, key);
    show.state = 5;
    show.options.hidden = 1;
    for (int key : {'b', 'r'}) show_key(show, key);
    EXPECT_EQ(show.jump_request, kShowNoJump);
    show.options.hidden = 0;

    // The turns on the way to a start point draw their frames and present none.
    show.unseen = true;
    show_turn(show);
    EXPECT_EQ(fakes.frames[PART_BLURP], 1);
    EXPECT_EQ(fakes.presents, 0);
    show.unseen = false;
    show_turn(show);
    EXPECT_EQ(fakes.presents, 1);
}

TEST_F(ShellStart, RestartPointsAndTurnsThatRunNoPart) {
    EXPECT_EQ(show_restart_point(show, -1).state, -1);
    EXPECT_EQ(show_restart_point(show, 5).state, 0);
    EXPECT_EQ(show_restart_point(show, 7).state, 0);
    EXPECT_EQ(show_restart_point(show, 8).state, 8);
    EXPECT_EQ(show_restart_point(show, 13).state, 8);
    show.options.overlay = 1;  // the sprite carries over from the first frame
    EXPECT_EQ(show_restart_point(show, 13).state, -1);
    show.options.overlay = 0;

    const ShowRestartPoint& magnet = show_restart_point(show, 10);
    frame->flags |= PIXMAP_DEPTH;
    set_order(21);
    show_idle_turn(show, magnet);
    EXPECT_EQ(show.state, -1);
    set_order(22);
    show_idle_turn(show, magnet);
    EXPECT_EQ(show.state, 8);
    EXPECT_EQ(fakes.frames, (std::array<int, PART_COUNT>{}));  // no part drew a frame
    EXPECT_EQ(fakes.waits, 2);
    EXPECT_EQ(fakes.sync_updates, 2);
    EXPECT_EQ(fakes.presents, 0);
    EXPECT_EQ(show.life[PART_GALAXY], SHOW_LIFE_FREED);
    EXPECT_EQ(show.life[PART_INTRO], SHOW_LIFE_FREED);
    EXPECT_EQ(frame->flags & PIXMAP_DEPTH, 0u);  // as leaving the tunnel leaves it
}

TEST_F(ShellStart, LowMemoryRestartAfterTheTunnelDoesItsDeferredInits) {
    fresh();
    show.options.lowmem = 1;
    for (PartId p : {PART_GALAXY, PART_INTRO, PART_SEQZOOMER, PART_ICUBE, PART_MIRRORS, PART_BLURP})
        show.life[p] = SHOW_LIFE_LIVE;
    set_order(22);
    show_idle_turn(show, show_restart_point(show, 8));
    EXPECT_EQ(show.state, 8);
    EXPECT_EQ(show.life[PART_TUNNEL], SHOW_LIFE_FREED);
    for (PartId p : {PART_NET, PART_MAGNET, PART_DIFFUSE, PART_QUBEN, PART_LOBJ, PART_HYPERVOXEL})
        EXPECT_EQ(show.life[p], SHOW_LIFE_LIVE) << kShowParts[p].name;
}

// ---------------------------------------------------------------------------------
// The timeline overlay and the hold on the doubles.
// ---------------------------------------------------------------------------------

std::vector<std::string>* g_pauses = nullptr;
int record_pause(int paused) {
    g_pauses->push_back(paused ? "pause" : "play on");
    return 1;
}

TEST_F(ShellStart, HoldStopsPictureMusicAndTimerAndStepPlaysOneTurn) {
    std::vector<std::string> pauses;
    g_pauses = &pauses;
    show.pause_music = record_pause;
    show.state = 5;  // the blurp, whose frames go on (result 1)
    show_key(show, 'h');
    EXPECT_EQ(fakes.music, (std::vector<std::string>{"timer stop"}));
    EXPECT_EQ(pauses, (std::vector<std::string>{"pause"}));
    for (int i = 0; i < 3; ++i) show_turn(show);
    EXPECT_EQ(fakes.frames[PART_BLURP], 0);  // held: no frame drawn
    EXPECT_EQ(fakes.presents, 3);            // but the picture is still shown

    fakes.music.clear();
    pauses.clear();
    show_key(show, 'N');  // Caps Lock on
    show_turn(show);
    show_turn(show);
    EXPECT_EQ(fakes.frames[PART_BLURP], 1);  // one frame, then held again
    EXPECT_EQ(fakes.music, (std::vector<std::string>{"timer start", "timer stop"}));
    EXPECT_EQ(pauses, (std::vector<std::string>{"play on", "pause"}));

    fakes.music.clear();
    show_key(show, 'H');
    EXPECT_EQ(fakes.music, (std::vector<std::string>{"timer start"}));
    show_turn(show);
    EXPECT_EQ(fakes.frames[PART_BLURP], 2);
    show_key(show, 'n');  // not held: nothing to step
    EXPECT_EQ(fakes.music, (std::vector<std::string>{"timer start"}));
    g_pauses = nullptr;
}

TEST_F(ShellStart, TheOverlaysShowTimeStandsStillWhileHeld) {
    ASSERT_TRUE(platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL));
    const uint64_t t0 = platform_clock_us();
    show.loop_start_us = t0;
    show.state = 5;
    ASSERT_TRUE(platform_clock_advance_to(t0 + 2000000));
    show_key(show, 'h');
    ASSERT_TRUE(platform_clock_advance_to(t0 + 9000000));  // seven seconds held
    EXPECT_NE(show_timeline_text(show).find(" 0:02.00 "), std::string::npos)
        << show_timeline_text(show);
    show_key(show, 'h');
    ASSERT_TRUE(platform_clock_advance_to(t0 + 9500000));
    EXPECT_NE(show_timeline_text(show).find(" 0:02.50 "), std::string::npos)
        << show_timeline_text(show);
    platform_set_clock_mode(PLATFORM_CLOCK_REAL);
}

TEST_F(ShellStart, PStillFreezesAndTheHiddenModesIgnoreTheHoldAndTheOverlay) {
    show.state = 5;
    show_key(show, 'p');
    EXPECT_TRUE(show.pause);
    EXPECT_TRUE(fakes.music.empty());  // the music and the timer go on
    show_key(show, 'p');
    show.options.ulvo = 1;
    for (int key : {'t', 'T', 'h', 'H', 'n', 'N'}) show_key(show, key);
    EXPECT_FALSE(show.timeline);
    EXPECT_FALSE(show.hold);
    EXPECT_TRUE(fakes.music.empty());
}

TEST_F(ShellStart, TheOverlayIsDrawnOverACopyOfTheFrame) {
    ASSERT_TRUE(platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL));
    ASSERT_TRUE(platform_clock_advance_to(83450000));  // 1:23.45 after the clock's origin
    show.state = 9;
    set_order(25);
    sync.row.store(16);
    show.loop_start_us = 0;
    show.step_ns = 1250000;
    const std::string text = show_timeline_text(show);
    EXPECT_EQ(text.rfind("quben 25:16 1:23.45 ", 0), 0u) << text;
    EXPECT_NE(text.find(" fps 1.25 ms"), std::string::npos) << text;

    for (int32_t i = 0; i < 320 * 240; ++i) frame->pixels[i] = 0x00808080u + (i % 7);
    const std::vector<uint32_t> before(frame->pixels, frame->pixels + 320 * 240);
    show_key(show, 't');
    Pixmap* shown = show_timeline_picture(show);
    ASSERT_NE(shown, frame);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), frame->pixels));  // frame untouched
    int white = 0;
    for (int32_t i = 0; i < 320 * 240; ++i) {
        const uint32_t under = before[static_cast<size_t>(i)];
        const uint32_t got = shown->pixels[i];
        if (i >= 320 * 10) {
            ASSERT_EQ(got, under) << i;
        } else if ((got & 0xFFFFFFu) == 0xFFFFFFu) {
            ++white;  // the text
        } else {
            ASSERT_EQ(got, (under >> 2) & 0x3F3F3F3Fu) << i;  // the band, a quarter as bright
        }
    }
    EXPECT_GT(white, 100);
    pixmap_free(show.view);
    show.view = nullptr;
    show_key(show, 'T');
    EXPECT_FALSE(show.timeline);
    platform_set_clock_mode(PLATFORM_CLOCK_REAL);
}

TEST_F(ShellStart, ARecordingsOverlayShowsTheVirtualClocksRateAndNoCost) {
    ASSERT_TRUE(platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL));
    show.state = 9;
    show.loop_start_us = platform_clock_us();
    show.step_ns = 1250000;
    show.timeline = 1;
    show.timeline_cost = false;  // as the program sets it for a recording
    // A present every 20 ms of the clock: 50 presents a second, whatever the wall clock did.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(platform_clock_advance_to(platform_clock_us() + 20000));
        ASSERT_NE(show_timeline_picture(show), nullptr);
    }
    std::string text = show_timeline_text(show);
    EXPECT_NE(text.find(" 0:00.10 50.0 fps"), std::string::npos) << text;
    EXPECT_EQ(text.find(" ms"), std::string::npos) << text;
    show.timeline_cost = true;  // a live screen: the part's cost on the wall clock
    text = show_timeline_text(show);
    EXPECT_NE(text.find(" 50.0 fps 1.25 ms"), std::string::npos) << text;
    pixmap_free(show.view);
    show.view = nullptr;
    platform_set_clock_mode(PLATFORM_CLOCK_REAL);
}

// ---------------------------------------------------------------------------------
// The real program.
// ---------------------------------------------------------------------------------

using namespace shell_test;

// One frame of --stats: its music position and the state that drew it.
struct StatsLine {
    int order, row;
    std::string state;
};

class ShellStartProgram : public ProgramTest {
  protected:
    // A whole run's hashes and statistics, up to the last part's first seconds; made once
    // for the tests that compare against it.
    struct Whole {
        std::vector<std::string> hashes;  // the hash field of each frame
        std::vector<StatsLine> stats;
    };
    static const Whole& whole(const ProgramTest& test, const std::string& dir) {
        static Whole w;
        if (!w.hashes.empty()) return w;
        (void)test;
        Launch l;
        l.args = {"--data",   data_path(),        "--quiet", "--seconds",         "330",
                  "--hashes", dir + "/whole.txt", "--stats", dir + "/whole.stats"};
        l.cwd = dir;
        l.timeout_s = 900;
        const Result r = run_program(l);
        EXPECT_EQ(r.status, 1) << r.err;
        for (const std::string& line : lines(read_file(dir + "/whole.txt")))
            w.hashes.push_back(line.substr(line.find(' ') + 1));
        for (const std::string& line : lines(read_file(dir + "/whole.stats"))) {
            std::istringstream in(line);
            long index = 0;
            double luma = 0;
            long changed = 0;
            StatsLine s;
            in >> index >> s.order >> s.row >> luma >> changed >> s.state;
            w.stats.push_back(s);
        }
        return w;
    }
    // The whole run's first frame drawn in the state, or -1.
    static long first_of(const Whole& w, int32_t state) {
        for (size_t i = 0; i < w.stats.size(); ++i) {
            if (w.stats[i].state == std::to_string(state)) return static_cast<long>(i);
        }
        return -1;
    }
    // The first frame a --stats file lists in the state (its last field), or -1.
    static long first_in_stats(const std::string& stats_file, const std::string& state) {
        const std::vector<std::string> stats = lines(read_file(stats_file));
        for (size_t i = 0; i < stats.size(); ++i) {
            if (stats[i].substr(stats[i].rfind(' ') + 1) == state) return static_cast<long>(i);
        }
        return -1;
    }
    // The started run's hashes are the whole run's from frame k on, renumbered from 0.
    static void expect_stretch_of_whole(const std::string& whole_file, long k,
                                        const std::string& started_file, size_t frames) {
        const std::vector<std::string> whole = lines(read_file(whole_file));
        const std::vector<std::string> got = lines(read_file(started_file));
        ASSERT_EQ(got.size(), frames);
        ASSERT_LE(static_cast<size_t>(k) + frames, whole.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const std::string& w = whole[static_cast<size_t>(k) + i];
            ASSERT_EQ(got[i], std::to_string(i) + w.substr(w.find(' '))) << "frame " << i;
        }
    }
};

TEST_F(ShellStartProgram, AStartedRunRecordsTheSameFramesAsAWholeRunFromThere) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const Whole& w = whole(*this, dir);
    ASSERT_EQ(w.hashes.size(), 330u * 60u);
    ASSERT_EQ(w.stats.size(), w.hashes.size());
    struct Case {
        const char* start;
        int32_t state;  // where the whole run's frames are looked up; -2: by position
        const char* why;
    };
    const Case cases[] = {
        {"intro", 0, "a restart point: the galaxy passes without a frame"},
        {"seqzoomer", 3, "reads the intro's ring picture"},
        {"blurp", 5, "played from the intro's restart point"},
        {"6", 6, "right after the blurp's cross-fade, with the random numbers it seeded"},
        {"tunnel", 7, "the last state before the second restart point"},
        {"magnet", 8, "a restart point: the first of the three parts on the net pass"},
        {"quben", 9, "inside the net sequence, after the magnet's use of the net pass"},
        {"10", 10, "the net itself, the third part on the net pass"},
        {"lobj", 13, "reads the diffuse part's background"},
        {"25:16", -2, "a music position inside the quben"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + ": " + c.why);
        long from = -1;
        if (c.state >= -1) {
            from = first_of(w, c.state);
        } else {
            // The turn that finds the music at or past 25:16 when it begins: the one after
            // the first frame shown there.
            for (size_t i = 0; i < w.stats.size() && from < 0; ++i) {
                const StatsLine& s = w.stats[i];
                if (s.order > 25 || (s.order == 25 && s.row >= 16)) from = static_cast<long>(i) + 1;
            }
        }
        ASSERT_GT(from, 0);
        const std::string out = dir + "/" + c.start + ".txt";
        const Result r = run({"--data", data_path(), "--quiet", "--start", c.start, "--seconds",
                              "1", "--hashes", out},
                             300);
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> got = lines(read_file(out));
        ASSERT_EQ(got.size(), 60u);  // --seconds counts from the start point
        for (size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(got[k], std::to_string(k) + " " + w.hashes[from + k]) << "frame " << k;
        }
    }
}

TEST_F(ShellStartProgram, LowMemoryModeStartsPastItsDeferredInitsAsAWholeRunPlaysThem) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    // The restart point after the tunnel frees it and does the six deferred inits there.
    Result r = run({"--data", data_path(), "--quiet", "--lowmem", "--seconds", "225", "--hashes",
                    dir + "/whole.txt", "--stats", dir + "/whole.stats"},
                   600);
    EXPECT_EQ(r.status, 1) << r.err;
    r = run({"--data", data_path(), "--quiet", "--lowmem", "--start", "quben", "--seconds", "1",
             "--hashes", dir + "/quben.txt"},
            300);
    EXPECT_EQ(r.status, 1) << r.err;
    const long k = first_in_stats(dir + "/whole.stats", "9");
    ASSERT_GT(k, 0);
    expect_stretch_of_whole(dir + "/whole.txt", k, dir + "/quben.txt", 60);
}

TEST_F(ShellStartProgram, WithTheSpriteUnlockedAStartPlaysFromTheShowsStart) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    // The sprite's position and the random numbers of its bounces carry over from the
    // first frame: the mirrors, seeded by the blurp and drawing from the same numbers,
    // show that only a start from the beginning gets both right.
    std::FILE* word = std::fopen((dir + "/readme.txt").c_str(), "w");
    ASSERT_NE(word, nullptr);
    std::fputs("marsupial\n", word);
    std::fclose(word);
    Result r = run({"--data", data_path(), "--quiet", "--seconds", "120", "--hashes",
                    dir + "/whole.txt", "--stats", dir + "/whole.stats"},
                   600);
    EXPECT_EQ(r.status, 1) << r.err;
    r = run({"--data", data_path(), "--quiet", "--start", "mirrors", "--seconds", "1", "--hashes",
             dir + "/mirrors.txt"},
            300);
    EXPECT_EQ(r.status, 1) << r.err;
    const long k = first_in_stats(dir + "/whole.stats", "6");
    ASSERT_GT(k, 0);
    expect_stretch_of_whole(dir + "/whole.txt", k, dir + "/mirrors.txt", 60);
}

TEST_F(ShellStartProgram, ListPartsGivesEachStatesFirstTurnAsAWholeRunPlaysIt) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const Whole& w = whole(*this, dir);
    const Result r = run({"--data", data_path(), "--quiet", "--list-parts"}, 300);
    EXPECT_EQ(r.status, 1) << r.err;
    std::map<int32_t, std::string> listed;
    for (const std::string& line : lines(r.out)) {
        std::istringstream in(line);
        int32_t state = 0;
        if (in >> state) listed[state] = line;
    }
    ASSERT_EQ(listed.size(), 15u);  // -1..13
    for (int32_t state = -1; state <= 13; ++state) {
        SCOPED_TRACE(state);
        const long k = first_of(w, state);
        ASSERT_GE(k, 0);
        // The position the turn began with is the one the frame before it was shown at;
        // the time is k frames of 1/60 s, in minutes, seconds and hundredths.
        const int order = k > 0 ? w.stats[k - 1].order : 0;
        const int row = k > 0 ? w.stats[k - 1].row : 0;
        const long cs = k * 100 / 60;
        char expect[96];
        std::snprintf(expect, sizeof expect, "%-6d %-13s %5d  %3d  %ld:%02ld.%02ld", state,
                      show_state_part(state), order, row, cs / 6000, cs / 100 % 60, cs % 100);
        EXPECT_EQ(listed[state], expect);
    }
}

TEST_F(ShellStartProgram, AStartedCaptureHasTheWholeRunsSoundFromTheStartPointOn) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    // 30 frames per second: the intro begins at the whole run's first frame drawn in state 0.
    Result r = run({"--data", data_path(), "--quiet", "--fps", "30", "--seconds", "32", "--capture",
                    dir + "/whole", "--stats", dir + "/whole.stats"},
                   300);
    EXPECT_EQ(r.status, 1) << r.err;
    r = run({"--data", data_path(), "--quiet", "--fps", "30", "--start", "intro", "--seconds", "1",
             "--capture", dir + "/started"},
            300);
    EXPECT_EQ(r.status, 1) << r.err;
    const long k = first_in_stats(dir + "/whole.stats", "0");
    ASSERT_GT(k, 0);
    const std::string whole = read_file(dir + "/whole/audio.wav");
    const std::string started = read_file(dir + "/started/audio.wav");
    // The virtual clock stands at whole microseconds: frame k begins at k * 10^6 / 30 us
    // (rounded down), and the sound up to there is 44 100 stereo frames of 4 bytes a second
    // (rounded down), after the 44-byte header.
    ASSERT_EQ(started.size(), 44u + 44100u * 4u);  // one second, none of the way there
    const uint64_t start_us = static_cast<uint64_t>(k) * 1000000u / 30u;
    const size_t from = 44 + static_cast<size_t>(start_us * 44100u / 1000000u) * 4;
    ASSERT_GE(whole.size(), from + started.size() - 44);
    EXPECT_TRUE(whole.compare(from, started.size() - 44, started, 44) == 0);
}

// RGBA pixels of a PNG frame, empty when it cannot be read.
std::vector<uint32_t> read_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
    png_image_free(&image);
    return pixels;
}

TEST_F(ShellStartProgram, ARecordingCarriesTheOverlayOnlyWhenAsked) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    for (const char* name : {"plain", "overlay"}) {
        std::vector<std::string> args = {"--data",  data_path(), "--quiet",
                                         "--start", "magnet",    "--seconds",
                                         "0.1",     "--capture", dir + "/" + name};
        if (std::string(name) == "overlay") args.push_back("--overlay");
        const Result r = run(args, 300);
        EXPECT_EQ(r.status, 1) << r.err;
    }
    for (const char* frame : {"/frame_000000.png", "/frame_000005.png"}) {
        SCOPED_TRACE(frame);
        const std::vector<uint32_t> plain = read_png(dir + "/plain" + frame);
        const std::vector<uint32_t> over = read_png(dir + "/overlay" + frame);
        ASSERT_EQ(plain.size(), 320u * 240u);
        ASSERT_EQ(over.size(), plain.size());
        int white = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            const uint32_t rgb = over[i] & 0xFFFFFFu;
            if (i >= 320 * 10) {
                ASSERT_EQ(rgb, plain[i] & 0xFFFFFFu) << i;
            } else if (rgb == 0xFFFFFFu) {
                ++white;
            } else {
                ASSERT_EQ(rgb, (plain[i] >> 2) & 0x3F3F3Fu) << i;
            }
        }
        EXPECT_GT(white, 100);  // the line of text
    }
}

TEST_F(ShellStartProgram, RecordingsWithTheOverlayAreTheSameRunAfterRun) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    std::vector<std::vector<std::string>> runs;
    for (const char* name : {"plain", "overlay1", "overlay2"}) {
        std::vector<std::string> args = {"--data",  data_path(), "--quiet",
                                         "--start", "magnet",    "--seconds",
                                         "1",       "--hashes",  dir + "/" + name + ".txt"};
        if (std::string(name) != "plain") args.push_back("--overlay");
        const Result r = run(args, 300);
        EXPECT_EQ(r.status, 1) << r.err;
        runs.push_back(lines(read_file(dir + "/" + name + ".txt")));
        ASSERT_EQ(runs.back().size(), 60u);
    }
    EXPECT_EQ(runs[1], runs[2]);
    for (size_t i = 0; i < runs[0].size(); ++i)
        EXPECT_NE(runs[1][i], runs[0][i]) << "frame " << i << " has no overlay";
}

// A live run: the headless back end on the real clock, as on a screen, recording what it
// shows (the program's test hook), with the keys given pressed as those frames are
// recorded. The seed is the one recordings use, so the parts that seed from the time are
// as in a recording.
Result run_live(const ProgramTest& test, const std::string& dir, const std::string& name,
                std::vector<std::string> args, const std::string& keys) {
    (void)test;
    Launch l;
    l.args = {"--data",
              data_path(),
              "--quiet",
              "--seed",
              "946684800",
              "--hashes",
              dir + "/" + name + ".txt",
              "--stats",
              dir + "/" + name + ".stats"};
    l.args.insert(l.args.end(), args.begin(), args.end());
    l.cwd = dir;
    l.set_env = {"TWK_TEST_LIVE_KEYS=" + keys};
    l.timeout_s = 300;
    return run_program(l);
}

// The hash of frame k of a --hashes file.
std::string hash_at(const std::vector<std::string>& hashes, size_t k) {
    return k < hashes.size() ? hashes[k].substr(hashes[k].find(' ') + 1) : "(none)";
}

TEST_F(ShellStartProgram, ALiveStartShowsTheWholeRunsFirstFrameThere) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const Whole& w = whole(*this, dir);
    // On the real clock only the first frame is the same: the frames after it follow the
    // wall clock. That frame is drawn from everything the way there left behind.
    struct Case {
        const char* start;
        int32_t state;
        const char* why;
    };
    const Case cases[] = {
        {"seqzoomer", 3, "reads the intro's ring picture, played from the intro's restart point"},
        {"6", 6, "right after the blurp's cross-fade, with the random numbers it seeded"},
        {"magnet", 8, "a restart point: the music's own position there"},
        {"lobj", 13, "reads the diffuse part's background"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + ": " + c.why);
        const Result r =
            run_live(*this, dir, c.start, {"--start", c.start, "--seconds", "0.2"}, "");
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> got = lines(read_file(dir + "/" + c.start + ".txt"));
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(first_in_stats(dir + "/" + c.start + ".stats", std::to_string(c.state)), 0);
        const long k = first_of(w, c.state);
        ASSERT_GT(k, 0);
        EXPECT_EQ(hash_at(got, 0), w.hashes[static_cast<size_t>(k)]);
    }
}

TEST_F(ShellStartProgram, OnALiveScreenBackAndRestartShowTheWholeRunsFirstFrameThere) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const Whole& w = whole(*this, dir);
    struct Case {
        const char* name;
        const char* start;
        const char* key;  // pressed as frame 20 is recorded
        int32_t to;       // the state it goes to
        const char* why;
    };
    const Case cases[] = {
        {"quben_b", "quben", "b", 8, "back to the magnet's restart point, the music's there"},
        {"lobj_b", "lobj", "b", 12, "back to the diffuse part, played from the magnet again"},
        {"tunnel_b", "tunnel", "b", 6,
         "back to the mirrors, initialised again on a timing record back at zero"},
        {"mirrors_b", "mirrors", "B", 5, "back to the blurp, seeded again (Caps Lock)"},
        {"quben_r", "quben", "R", -1, "back to the start (Caps Lock)"},
        {"blurp_b", "blurp", "b", 4,
         "back to the icube after it played: the flares it shares start from their places"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.why);
        const Result r = run_live(*this, dir, c.name, {"--start", c.start, "--seconds", "0.5"},
                                  std::string("20:") + c.key);
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> got = lines(read_file(dir + "/" + c.name + ".txt"));
        const std::vector<std::string> stats = lines(read_file(dir + "/" + c.name + ".stats"));
        ASSERT_GE(got.size(), 22u);
        // Frame 20 is still the part started at; frame 21 is the first after the jump.
        const std::string to = std::to_string(c.to);
        EXPECT_NE(stats[20].substr(stats[20].rfind(' ') + 1), to);
        EXPECT_EQ(stats[21].substr(stats[21].rfind(' ') + 1), to);
        const long k = first_of(w, c.to);
        ASSERT_GE(k, 0);
        EXPECT_EQ(hash_at(got, 21), w.hashes[static_cast<size_t>(k)]);
    }
}

}  // namespace
