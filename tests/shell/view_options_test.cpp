// The display options of the command line: --filter's three names and --no-vsync.
#include <gtest/gtest.h>

#include "platform/view.h"
#include "shell/shell.h"

namespace {

int parse(std::vector<const char*> args, ShellOptions* o, std::string* error) {
    args.insert(args.begin(), "tarnwick");
    return shell_parse_args(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(ViewCommandLine, FilterAndVsync) {
    ShellOptions o;
    std::string error;
    ASSERT_EQ(parse({"--window"}, &o, &error), 1) << error;
    EXPECT_EQ(o.filter, PLATFORM_FILTER_INTEGER);
    EXPECT_FALSE(o.no_vsync);
    ASSERT_EQ(parse({"--window", "--filter", "smooth", "--no-vsync"}, &o, &error), 1) << error;
    EXPECT_EQ(o.filter, PLATFORM_FILTER_SMOOTH);
    EXPECT_TRUE(o.no_vsync);
    ASSERT_EQ(parse({"--filter=nearest"}, &o, &error), 1) << error;
    EXPECT_EQ(o.filter, PLATFORM_FILTER_NEAREST);
    EXPECT_FALSE(shell_skips_dialog(o));  // how the picture is scaled, not where it shows
    const struct {
        std::vector<const char*> args;
        const char* named;  // the option the message names
    } bad[] = {{{"--filter", "bilinear"}, "--filter"},
               {{"--filter", ""}, "--filter"},
               {{"--no-vsync=1"}, "--no-vsync"},
               {{"--filter"}, "--filter"}};
    for (const auto& b : bad) {
        EXPECT_EQ(parse(b.args, &o, &error), 0) << b.named;
        EXPECT_NE(error.find(b.named), std::string::npos) << error;
    }
}

}  // namespace
