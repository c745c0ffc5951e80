// The twkpack tool, run as a program: round trips, errors and the names extract refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "tests/vfs/helpers.h"

namespace fs = std::filesystem;

namespace {

// What one run left behind: status is the program's exit code, or -1 when the shell did not exit
// normally; out and err hold all it printed to each stream.
struct Result {
    int status;
    std::string out, err;
};

// The single quotes keep spaces and backslashes literal in the shell. Nothing is escaped, so s
// must not contain a single quote itself.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// Runs twkpack with args (already quoted) and collects its exit status and output.
Result twkpack(const TempDir& dir, const std::string& args) {
    const std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string command = quoted(TWKPACK) + " " + args + " >" + out + " 2>" + err;
    // std::system returns a wait status, not an exit code, so the macros below have to decode it.
    const int rc = std::system(command.c_str());
    const Bytes o = read_file(out), e = read_file(err);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, {o.begin(), o.end()}, {e.begin(), e.end()}};
}

// Every regular file below root with its bytes, keyed by the '/'-separated relative path.
std::map<std::string, Bytes> tree(const fs::path& root) {
    // The map is ordered by path, so two trees compare equal whatever order the directory iterator
    // visits them in. Empty folders leave no trace.
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file())
            files[e.path().lexically_relative(root).generic_string()] = read_file(e.path());
    }
    return files;
}

// The single newline must also be the last character: "a\n" passes, while "", "a" and "a\nb" fail.
bool one_line(const std::string& s) {
    return !s.empty() && std::count(s.begin(), s.end(), '\n') == 1 && s.back() == '\n';
}

TEST(Twkpack, RoundTripsANestedFolderByteForByte) {
    TempDir dir;
    const fs::path src = dir.path() / "src";
    Bytes binary(70000);
    // Truncating to a byte gives a repeatable pattern that is not constant: indexes 0 to 8 yield
    // 0, 0, 0, 1, 2, 3, 4, 6, 8.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>((i * i) >> 3);
    write_file(src / "top.bin", binary);
    write_file(src / "a/b/c/deep.txt", bytes_of("deep\r\nline\n"));
    write_file(src / "a/b/zeros.bin", Bytes(10000, 0));
    write_file(src / "a/x.txt", bytes_of("x"));
    write_file(src / "Mixed/Case.TXT", bytes_of("MiXeD"));
    write_file(src / "empty", {});

    // The packs and the output folder lie beside src, not in it, so the second create does not
    // pick up the first pack.
    const std::string pack = dir / "p.dat", again = dir / "again.dat", out = dir / "out";
    ASSERT_EQ(twkpack(dir, "create " + quoted(pack) + " " + quoted(src.string())).status, 0);
    ASSERT_EQ(twkpack(dir, "create " + quoted(again) + " " + quoted(src.string())).status, 0);
    EXPECT_EQ(read_file(pack), read_file(again)) << "the same folder gives the same pack";

    const Result listed = twkpack(dir, "list " + quoted(pack));
    EXPECT_EQ(listed.status, 0);
    std::istringstream lines(listed.out);
    std::vector<std::string> names;
    std::map<std::string, Bytes> source = tree(src);
    // Splitting on whitespace works because no name here contains a space.
    for (std::string name, size, packed; lines >> name >> size >> packed;) {
        names.push_back(name);
        EXPECT_EQ(size, std::to_string(source[name].size())) << name;
    }
    // The order is by byte value, not case-folded: 'M' (0x4D) comes before 'a' (0x61).
    EXPECT_EQ(names, (std::vector<std::string>{"Mixed/Case.TXT", "a/b/c/deep.txt", "a/b/zeros.bin",
                                               "a/x.txt", "empty", "top.bin"}));

    ASSERT_EQ(twkpack(dir, "extract " + quoted(pack) + " " + quoted(out)).status, 0);
    // Comparing whole maps also catches extra or missing files.
    EXPECT_EQ(tree(out), source);
}

TEST(Twkpack, ErrorsGiveOneLineAndStatus) {
    TempDir dir;
    write_file(dir.path() / "src/a.txt", bytes_of("a"));
    // The relative name is 200 + 1 + 60 = 261 characters, yet each component is short enough for
    // common file systems, so the file can be created and the failure is left to the tool.
    write_file(dir.path() / "long" / std::string(200, 'd') / std::string(60, 'f'), bytes_of("x"));
    Bytes good = build_pack({{"a.txt", bytes_of("some text, some text, some text")}});
    // The lost byte is the last of the trailer's directory offset word, so both list and extract
    // must fail on this pack.
    Bytes truncated(good.begin(), good.end() - 1), broken = good;
    broken[2] ^= 0xFF;
    write_file(dir / "truncated.dat", truncated);
    write_file(dir / "broken.dat", broken);

    struct Case {
        std::string args;
        int status;
    };
    // Status 1 is for a well-formed command that fails, 2 for a command line that matches no form,
    // including a known command with too few operands.
    const Case cases[] = {
        {"create " + quoted(dir / "o.dat") + " " + quoted(dir / "missing"), 1},
        {"create " + quoted(dir / "o.dat") + " " + quoted(dir / "long"), 1},
        {"list " + quoted(dir / "missing.dat"), 1},
        {"list " + quoted(dir / "truncated.dat"), 1},
        {"extract " + quoted(dir / "truncated.dat") + " " + quoted(dir / "out"), 1},
        {"extract " + quoted(dir / "broken.dat") + " " + quoted(dir / "out"), 1},
        {"", 2},
        {"frobnicate x", 2},
        {"list", 2},
        {"create " + quoted(dir / "o.dat"), 2},
    };
    for (const Case& c : cases) {
        const Result r = twkpack(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        if (c.status == 1) {
            EXPECT_TRUE(one_line(r.err)) << c.args << ": " << r.err;
        } else {
            // The usage text spans several lines, so one_line does not apply.
            EXPECT_NE(r.err.find("usage"), std::string::npos) << c.args;
        }
    }
    // Three of the cases name o.dat as their output, and none may leave even a partial file there.
    EXPECT_FALSE(fs::exists(dir / "o.dat"));
}

// Packs whose names would write outside the target folder, or over each other, are
// refused before anything is written.
TEST(Twkpack, ExtractRefusesUnsafeNames) {
    struct Case {
        std::vector<std::string> names;  // valid names for the writer
        std::string from, to;            // then one renamed in the pack's bytes
    };
    // Each pair has equal lengths, as rename_entry demands, so the offsets in the pack stay valid.
    // The last three pairs collide: "A/X" and "a\x" with "a/x", and "A/x" needs a folder where the
    // file "a" goes.
    const Case cases[] = {
        {{"xabs"}, "xabs", "/abs"},      {{"xabs"}, "xabs", "\\abs"},
        {{"xx/up"}, "xx/up", "../up"},   {{"a/xx/up"}, "a/xx/up", "a/../up"},
        {{"Cx/x"}, "Cx/x", "C:/x"},      {{"Cxx"}, "Cxx", "C:x"},
        {{"a/yx"}, "a/yx", "a//x"},      {{"ab"}, "ab", "a/"},
        {{"y/x"}, "y/x", "./x"},         {{"a/x", "b/x"}, "b/x", "A/X"},
        {{"a/x", "b/x"}, "b/x", "a\\x"}, {{"a", "b/x"}, "b/x", "A/x"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<PackEntry> entries;
        for (const std::string& n : c.names) entries.push_back({n, bytes_of("data of " + n)});
        Bytes pack = build_pack(entries);
        rename_entry(pack, c.from, c.to);
        write_file(dir / "p.dat", pack);
        // The target is two levels deep so that an escape stays visible: "../up" would land in
        // out/up, and the check on out would find it.
        const Result r =
            twkpack(dir, "extract " + quoted(dir / "p.dat") + " " + quoted(dir / "out/in"));
        EXPECT_EQ(r.status, 1) << c.to;
        EXPECT_TRUE(one_line(r.err)) << c.to << ": " << r.err;
        // A damaged pack also gives status 1 and one line; this word shows that the name check was
        // what stopped it.
        EXPECT_NE(r.err.find("refusing"), std::string::npos) << c.to << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.to;
        EXPECT_FALSE(fs::exists("/abs")) << c.to;
    }
}

// The entry name "a/x" is plain and passes the name checks, so only the look at what already
// exists on disk can stop this write.
TEST(Twkpack, ExtractDoesNotWriteThroughLinks) {
    TempDir dir;
    const fs::path out = dir.path() / "out", outside = dir.path() / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, out / "a");
    write_file(dir / "p.dat", build_pack({{"a/x", bytes_of("x")}}));
    const Result r = twkpack(dir, "extract " + quoted(dir / "p.dat") + " " + quoted(out.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(one_line(r.err)) << r.err;
    // Following the link would have put the file here.
    EXPECT_FALSE(fs::exists(outside / "x"));
}

}  // namespace
