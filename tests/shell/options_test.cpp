// Start options and the command line: the unlock words of readme.txt (line ends, case,
// the dropped last character), strict option parsing, and the pack lookup order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/support/files.h"

namespace {

// Each case pairs the bytes of a readme.txt with the three flags they must produce. All three are
// checked every time, so a word that set a second flag as well would fail too.
struct UnlockCase {
    const char* content;  // nullptr: no file
    int overlay, hidden, ulvo;
};

const UnlockCase kUnlock[] = {
    {"marsupial\n", 1, 0, 0},
    {"cascade\n", 0, 1, 0},
    {"walrus\n", 0, 0, 1},
    {"walrus\r\n", 0, 0, 1},  // CR LF reads as LF, as text mode has it
    {"marsupial\r\nmore\r\n", 1, 0, 0},
    {"marsupial", 0, 0, 0},  // no line end: the last letter goes
    {"Cascade\n", 0, 0, 0},  // case matters
    {"cascade \n", 0, 0, 0},
    {"\nwalrus\n", 0, 0, 0},  // only the first line counts
    {"", 0, 0, 0},
    {nullptr, 0, 0, 0},
    {"Tarnwick by Ostrak\n", 0, 0, 0},
};

TEST(ShellUnlockWords, FirstLineRules) {
    const twk_test::TempDir dir;
    const std::string path = dir / "readme.txt";
    for (const UnlockCase& c : kUnlock) {
        ::unlink(path.c_str());
        // The unlink above matters for the nullptr case: without it, the file of the case before
        // would still be there to read.
        if (c.content != nullptr) dir.write("readme.txt", c.content);
        // A zeroed StartOptions per case keeps a flag set by one word from showing up in the next.
        StartOptions o{};
        read_unlock_words_from(path.c_str(), &o);
        SCOPED_TRACE(c.content != nullptr ? c.content : "(no file)");
        EXPECT_EQ(o.overlay, c.overlay);
        EXPECT_EQ(o.hidden, c.hidden);
        EXPECT_EQ(o.ulvo, c.ulvo);
    }
}

TEST(ShellUnlockWords, ReadsReadmeInTheCurrentDirectory) {
    const twk_test::TempDir dir;
    // chdir acts on the whole process, so the old directory is kept and restored at the end for
    // the tests that run after this one.
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    dir.write("readme.txt", "cascade\r\n");
    *start_options() = StartOptions{};
    // This variant takes neither path nor target: it reads from the current directory and fills
    // the shared start_options(), which is therefore reset both before and after.
    read_unlock_words();
    // EXPECT rather than ASSERT, because a failure here must still reach the reset and the chdir
    // back.
    EXPECT_EQ(start_options()->hidden, 1);
    *start_options() = StartOptions{};
    ASSERT_EQ(::chdir(old), 0);
}

// ---------------------------------------------------------------------------------
// Command line.
// ---------------------------------------------------------------------------------

int parse(std::vector<const char*> args, ShellOptions* o, std::string* error) {
    // args is a copy, so the program name can be put in slot 0 without touching the caller's list.
    // No nullptr ends the array; the count alone bounds it.
    args.insert(args.begin(), "tarnwick");
    return shell_parse_args(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(ShellCommandLine, GoodOptions) {
    ShellOptions o;
    std::string error;
    ASSERT_EQ(parse({}, &o, &error), 1);
    EXPECT_FALSE(shell_skips_dialog(o));
    EXPECT_EQ(o.fps, 60u);

    // Mixes the "--name value" and "--name=value" forms in one call. The seed is 2^32 - 1, the
    // largest accepted; the next number up is among the refused ones below.
    ASSERT_EQ(parse({"--capture", "out", "--fps=25", "--seconds", "1.5", "--seed", "4294967295",
                     "--trace=t.txt", "--data", "my.dat", "--double", "--lowmem"},
                    &o, &error),
              1)
        << error;
    EXPECT_EQ(o.capture, "out");
    EXPECT_EQ(o.fps, 25u);
    EXPECT_DOUBLE_EQ(o.seconds, 1.5);
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_TRUE(o.seed_given);
    EXPECT_EQ(o.trace, "t.txt");
    EXPECT_EQ(o.data, "my.dat");
    EXPECT_TRUE(o.doublesize && o.lowmem);
    EXPECT_TRUE(shell_virtual_clock(o));

    for (const char* display :
         {"--window", "--fullscreen", "--double", "--lowmem", "--benchmark"}) {
        // Fresh options each round, so that every switch has to skip the dialog by itself.
        ShellOptions d;
        ASSERT_EQ(parse({display}, &d, &error), 1) << display;
        EXPECT_TRUE(shell_skips_dialog(d)) << display;
    }
    ShellOptions s;
    // Exponent notation is valid for seconds, while hexadecimal is refused below. A time limit
    // with --window does not switch to the virtual clock, unlike the capture above.
    ASSERT_EQ(parse({"--seconds", "2e-1", "--window"}, &s, &error), 1);
    EXPECT_DOUBLE_EQ(s.seconds, 0.2);
    EXPECT_FALSE(shell_virtual_clock(s));
}

TEST(ShellCommandLine, BadOptionsAreRefusedWithOneLine) {
    // The bad --fps values come with --benchmark so that the value itself, not the lack of a
    // recording mode, is the reason for refusal. 1e999 is too large for a double.
    const std::vector<std::vector<const char*>> bad = {
        {"--fps", "0", "--benchmark"},
        {"--fps", "1001", "--benchmark"},
        {"--fps", "12x", "--benchmark"},
        {"--fps", "-5", "--benchmark"},
        {"--fps", " 5", "--benchmark"},
        {"--fps", "60"},  // needs a recording mode
        {"--seconds", "0"},
        {"--seconds", "-1"},
        {"--seconds", "inf"},
        {"--seconds", "nan"},
        {"--seconds", "1e999"},
        {"--seconds", "0x10"},
        {"--seconds", ""},
        {"--seed", "4294967296"},
        {"--seed", "-1"},
        {"--capture"},
        {"--capture="},
        {"--window=1"},
        {"--frobnicate"},
        {"-w"},
        {"extra"},
        {"--window", "--fullscreen"},
        {"--window", "--window"},
        {"--benchmark", "--capture", "x"},
        {"--benchmark", "--hashes", "h"},
        {"--benchmark", "--stats", "s"},
        {"--stats"},
    };
    for (const auto& args : bad) {
        ShellOptions o;
        std::string error;
        std::string joined;
        for (const char* a : args) joined += std::string(a) + " ";
        EXPECT_EQ(parse(args, &o, &error), 0) << joined;
        EXPECT_FALSE(error.empty()) << joined;
        // The message may not hold even a trailing newline.
        EXPECT_EQ(error.find('\n'), std::string::npos) << joined;
    }
}

// ---------------------------------------------------------------------------------
// Pack lookup.
// ---------------------------------------------------------------------------------

TEST(ShellPackLookup, DataOptionThenCurrentDirectoryThenBesideTheProgram) {
    const twk_test::TempDir temp;
    const std::string dir = temp.path().string();
    // The lookup takes the program's folder, not the path of its file, and appends /data.dat
    // itself.
    const std::string exe = dir + "/bin";
    ASSERT_EQ(::mkdir(exe.c_str(), 0755), 0);
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    std::string tried;

    EXPECT_EQ(shell_find_pack("", exe, &tried), "");
    EXPECT_NE(tried.find("data.dat, " + exe + "/data.dat, "), std::string::npos) << tried;
    EXPECT_NE(tried.find("/share/tarnwick/data.dat"), std::string::npos) << tried;

    // Packs are added from the lower priority to the higher: bin/data.dat wins while it is alone,
    // then loses to data.dat in the current directory, which comes back as a relative path.
    temp.write("bin/data.dat", "x");
    EXPECT_EQ(shell_find_pack("", exe, &tried), exe + "/data.dat");
    temp.write("data.dat", "x");
    EXPECT_EQ(shell_find_pack("", exe, &tried), "data.dat");
    // --data alone: no fall-back when it is missing.
    EXPECT_EQ(shell_find_pack(dir + "/none.dat", exe, &tried), "");
    // An exact match: the list from the earlier calls is replaced, not extended.
    EXPECT_EQ(tried, dir + "/none.dat");
    // The named pack wins although data.dat still exists in the current directory.
    EXPECT_EQ(shell_find_pack(exe + "/data.dat", exe, &tried), exe + "/data.dat");

    ASSERT_EQ(::chdir(old), 0);
}

}  // namespace
