// twkgen: the content generator. Runs every content source (content_sources()) in name order,
// validates what they made (content/validate.h), writes the files into a staging folder
// under their pack names, packs that set into data.dat with the pack writer and puts
// readme.txt beside it. Any broken rule fails the run, naming the file and the rule, and
// leaves no data.dat behind. The same sources always give the same bytes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content/registry.h"
#include "content/validate.h"
#include "formats/pack.h"

#ifndef TWK_CONTENT_TEXT_DIR
#error "TWK_CONTENT_TEXT_DIR must name content/text (set by content/generator/CMakeLists.txt)"
#endif

namespace fs = std::filesystem;

namespace {

// Goes to stdout for --help and to stderr after an unknown option. The defaults it names repeat
// those in Options and parse(), so a change there needs the same change in this text.
const char* const kUsage =
    "usage: twkgen [OUTDIR | --out OUTDIR] [--staging DIR] [--readme FILE]\n"
    "              [--unlock-variants DIR] [--no-pack] [--verbose]\n"
    "Generates every data file of the show, checks them and packs them.\n"
    "  OUTDIR, --out OUTDIR   where data.dat and readme.txt go (default: .)\n"
    "  --staging DIR          where the files are written before packing\n"
    "                         (default: OUT/content-staging; emptied first)\n"
    "  --readme FILE          the readme to check and copy (default: content/text/readme.txt)\n"
    "  --unlock-variants DIR  also write DIR/WORD/readme.txt unlocking each hidden mode\n"
    "  --no-pack              stop after the staging folder\n"
    "  --verbose              time every source\n";

// Marks a folder as ours, so that emptying it can never remove anything else.
const char* const kStagingMark = ".twkgen-staging";

// An empty path has a meaning here: parse() replaces an empty staging with a folder under out, and
// an empty variants makes main() skip the variant readmes.
struct Options {
    fs::path out = ".";
    fs::path staging;
    fs::path readme = fs::path(TWK_CONTENT_TEXT_DIR) / "readme.txt";
    fs::path variants;
    bool pack = true;
    bool verbose = false;
};

// Uses the steady clock, so a change of the system time during a run cannot make a duration
// negative.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Binary mode keeps line ends as they are, so the bytes checked are the bytes copied later. If the
// file cannot be opened, *out keeps its old value; an empty file gives an empty string and true.
bool read_file(const fs::path& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

// Makes the missing parent folders first, because content names such as "3dscene/wall.jpg" carry a
// folder of their own. An existing file is replaced.
bool write_file(const fs::path& path, const void* data, size_t size) {
    std::error_code ec;
    // The error code is not looked at: if the folder could not be made, the open below fails and
    // the caller hears of it there.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// Empties (or creates) the staging folder. Refuses a folder that exists, is not empty and
// does not carry our mark.
bool reset_staging(const fs::path& dir, std::string* why) {
    std::error_code ec;
    if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec)) {
            *why = dir.string() + " is not a folder";
            return false;
        }
        // An iterator over a folder without entries equals the default-constructed end iterator.
        bool empty = fs::directory_iterator(dir, ec) == fs::directory_iterator();
        if (!empty && !fs::exists(dir / kStagingMark, ec)) {
            *why = dir.string() + " is not empty and was not made by twkgen; not touching it";
            return false;
        }
        // This takes away the folder itself and the mark in it, which is why both are made again
        // below.
        fs::remove_all(dir, ec);
        if (ec) {
            *why = "cannot empty " + dir.string() + ": " + ec.message();
            return false;
        }
    }
    fs::create_directories(dir, ec);
    if (ec) {
        *why = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    // The mark goes in before any content, so a run that stops halfway still leaves a folder that
    // the next run accepts and empties.
    return write_file(dir / kStagingMark, "", 0);
}

// Returns 0 to go on, 1 when the help was printed and 2 for a bad command line; main() turns the 1
// into exit code 0.
int parse(int argc, char** argv, Options* o) {
    bool out_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference and moves it onto the value, so the loop's own ++i then steps
        // past it: for "--out build", i goes from 1 to 2 here and to 3 in the loop.
        auto value = [&](fs::path* dst) {
            if (i + 1 >= argc) return false;
            *dst = argv[++i];
            return true;
        };
        if (a == "--out") {
            if (!value(&o->out)) return 2;
            out_given = true;
        } else if (a == "--staging") {
            if (!value(&o->staging)) return 2;
        } else if (a == "--readme") {
            if (!value(&o->readme)) return 2;
        } else if (a == "--unlock-variants") {
            if (!value(&o->variants)) return 2;
        } else if (a == "--no-pack") {
            o->pack = false;
        } else if (a == "--verbose") {
            o->verbose = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            // A bare argument counts as OUTDIR only while no output folder has been given; a
            // second one falls through to the unknown option branch.
            return 1;
        } else if (!a.empty() && a[0] != '-' && !out_given) {
            o->out = a;
            out_given = true;
        } else {
            std::fprintf(stderr, "twkgen: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    // Has to wait until the loop is done, so that the default follows the final out even when
    // --out comes last.
    if (o->staging.empty()) o->staging = o->out / "content-staging";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (int r = parse(argc, argv, &opt)) return r == 1 ? 0 : 2;
    const auto t0 = std::chrono::steady_clock::now();
    const fs::path pack_path = opt.out / "data.dat";
    const fs::path readme_path = opt.out / "readme.txt";
    std::error_code ec;
    // A failed run must not leave the last good pack looking current.
    fs::remove(pack_path, ec);
    // Runs with --no-pack remove both files too, and do not write them again. A file that is not
    // there is no error for fs::remove.
    fs::remove(readme_path, ec);

    std::vector<ContentIssue> issues;
    ContentOut out;
    const auto sources = content_sources();
    for (const ContentSource& src : sources) {
        const auto ts = std::chrono::steady_clock::now();
        // A throwing source becomes an issue and the loop goes on, so one run reports the problems
        // of later sources as well. The lamp models fail this way, while the intro models call
        // out.fail().
        try {
            src.make(out);
        } catch (const std::exception& e) {
            issues.push_back({std::string("source ") + src.name, e.what()});
        }
        if (opt.verbose)
            std::fprintf(stderr, "twkgen: %-24s %6.2f s\n", src.name, seconds_since(ts));
    }
    // Failures the sources reported themselves come as "path: rule".
    for (const std::string& f : out.failures()) {
        // Splits at the first ": " only, so later ones stay in the rule. In "intro/torus.lwo: no
        // faces" the colon is at 15, and the rule starts at 17.
        size_t colon = f.find(": ");
        if (colon == std::string::npos)
            issues.push_back({f, "failed"});
        else
            issues.push_back({f.substr(0, colon), f.substr(colon + 2)});
    }
    const auto tv = std::chrono::steady_clock::now();
    for (ContentIssue& i : content_validate(out.files())) issues.push_back(std::move(i));
    if (opt.verbose)
        std::fprintf(stderr, "twkgen: %-24s %6.2f s\n", "(validation)", seconds_since(tv));

    std::string readme;
    if (!read_file(opt.readme, &readme)) {
        issues.push_back({opt.readme.string(), "cannot read the readme"});
    } else {
        for (ContentIssue& i : content_validate_readme(readme)) issues.push_back(std::move(i));
    }

    // Issues from sources, validation and readme are all gathered before this point. The staging
    // folder is still untouched, so a run that stops here leaves the previous one as it was.
    if (!issues.empty()) {
        for (const ContentIssue& i : issues)
            std::fprintf(stderr, "twkgen: error: %s: %s\n", i.path.c_str(), i.rule.c_str());
        std::fprintf(stderr, "twkgen: %zu broken rule(s); no data.dat written\n", issues.size());
        return 1;
    }

    std::string why;
    if (!reset_staging(opt.staging, &why)) {
        std::fprintf(stderr, "twkgen: error: %s\n", why.c_str());
        return 1;
    }
    size_t total = 0;
    std::vector<PackEntry> entries;
    for (const auto& [name, bytes] : out.files()) {
        if (!write_file(opt.staging / name, bytes.data(), bytes.size())) {
            std::fprintf(stderr, "twkgen: error: cannot write %s\n", (opt.staging / name).c_str());
            return 1;
        }
        total += bytes.size();
        // The pack is built from these in-memory bytes, not read back from staging; editing a
        // staged file does not change data.dat.
        entries.push_back({name, bytes});
    }
    if (!opt.variants.empty()) {
        // Comes before the --no-pack exit, so the variants are written in that mode too.
        for (const char* word : kContentUnlockWords) {
            std::string text = std::string(word) + "\n";
            if (!write_file(opt.variants / word / "readme.txt", text.data(), text.size())) {
                std::fprintf(stderr, "twkgen: error: cannot write the %s readme\n", word);
                return 1;
            }
        }
    }
    if (!opt.pack) {
        std::fprintf(stderr, "twkgen: %zu files (%zu KiB) in %s\n", entries.size(), total / 1024,
                     opt.staging.c_str());
        return 0;
    }
    if (!pack_write(pack_path.string(), entries, &why)) {
        std::fprintf(stderr, "twkgen: error: %s\n", why.c_str());
        return 1;
    }
    // Writes the same string that was validated above, rather than copying the source file again.
    if (!write_file(readme_path, readme.data(), readme.size())) {
        std::fprintf(stderr, "twkgen: error: cannot write %s\n", readme_path.c_str());
        // The pack is already on disk by now, so it has to be taken away again when the readme
        // fails.
        fs::remove(pack_path, ec);
        return 1;
    }
    std::fprintf(stderr, "twkgen: %zu files from %zu sources (%zu KiB) → %s (%ju KiB) in %.2f s\n",
                 entries.size(), sources.size(), total / 1024, pack_path.c_str(),
                 static_cast<uintmax_t>(fs::file_size(pack_path, ec) / 1024), seconds_since(t0));
    return 0;
}
