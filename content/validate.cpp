// content validation, the rule table: the catalogue of the names the show reads, the
// files it cannot start without, the rules on names, and the driver that applies the
// rules of each kind of data (validate_pictures.cpp, validate_objects.cpp,
// validate_music.cpp, validate_texts.cpp) to every file. Adding a file to the show means
// adding (or widening) its rows here and in the file of its kind.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "content/validate_rules.h"

namespace content_rules {

// Changes only the ASCII letters A to Z and the backslash, one byte for one byte and without the
// locale, so other bytes compare exactly and a folded name keeps its length. Pattern matching,
// file look-up, the data/ test and the duplicate test all share this one notion of equal names.
char fold(char c) {
    if (c == '\\') return '/';
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

std::string str(int v) {
    return std::to_string(v);
}

std::string size_text(int w, int h) {
    return str(w) + " × " + str(h);
}

namespace {

// Recursive matcher that must use up pattern and text together. Each call handles the pattern's
// first element and passes the rest on; stars backtrack by trying every allowed end point. A set
// in brackets takes one character, ? takes one that is not a slash, * stays within a path
// component and ** crosses slashes.
bool match_impl(const char* p, const char* s) {
    if (*p == '[') {
        const char* close = std::strchr(p, ']');
        // A bracket that is never closed matches nothing. The test for the end of the text also
        // keeps the s + 1 below inside the string.
        if (!close || *s == 0) return false;
        char c = fold(*s);
        bool ok = false;
        for (const char* q = p + 1; q < close; ++q) {
            // A range needs a character after the dash and before the bracket, so in [a-] the dash
            // is literal. In l[1-4].pcx, q stands on 1 and q[2] is 4; skipping two more characters
            // lands on the bracket and ends the loop.
            if (q + 2 < close && q[1] == '-') {
                ok |= c >= fold(q[0]) && c <= fold(q[2]);
                q += 2;
            } else {
                ok |= c == fold(*q);
            }
        }
        return ok && match_impl(close + 1, s + 1);
    }
    if (*p == 0) return *s == 0;
    // Has to come before the single star, which would otherwise take the two stars one by one and
    // stop at a slash.
    if (p[0] == '*' && p[1] == '*') {
        for (const char* t = s;; ++t) {
            if (match_impl(p + 2, t)) return true;
            if (*t == 0) return false;
        }
    }
    if (*p == '*') {
        // Starts at s itself, so a star may stand for nothing.
        for (const char* t = s;; ++t) {
            if (match_impl(p + 1, t)) return true;
            if (*t == 0 || fold(*t) == '/') return false;
        }
    }
    // Pattern is left but the text is used up; stars, which could still match nothing, were dealt
    // with above.
    if (*s == 0) return false;
    if (*p == '?' ? fold(*s) != '/' : fold(*p) == fold(*s)) return match_impl(p + 1, s + 1);
    return false;
}

}  // namespace

bool match(const char* pattern, const std::string& name) {
    return match_impl(pattern, name.c_str());
}

// Scans all entries, because a look-up by exact key would miss a name that differs in case or
// slash direction. The first match in iteration order wins; the result points into files, so it
// lives no longer than that entry, and is null when nothing matches.
const Bytes* find_file(const Files& files, const std::string& name) {
    for (const auto& [k, v] : files) {
        if (k.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < k.size() && same; ++i) same = fold(k[i]) == fold(name[i]);
        if (same) return &v;
    }
    return nullptr;
}

}  // namespace content_rules

namespace {

using namespace content_rules;

// Every name the show reads (or may read). A generated file outside this list is a typo.
const char* const kCatalogue[] = {
    "tarnwick.xm",
    "endpart.xm",
    "loadpic.pcx",
    "lillget1.tga",
    "galaxy/gflare2.jpg",
    "galaxy/galaxybg.jpg",
    "galaxy/ostrak.pcx",
    "galaxy/harrow.pcx",
    "intro/pickle.gif",
    "intro/l[1-4].pcx",
    "intro/getmet.gif",
    "intro/bgtext.gif",
    "intro/ringbild.pcx",
    "intro/tarnwick.tga",
    "intro/clmap1.scx",
    "intro/torus.lwo",
    "intro/tortex.gif",
    "seqzoom/p1.jpg",
    "seqzoom/p2.jpg",
    "seqzoom/lastpic.pcx",
    "seqzoom/flares/flare[1-3].gif",
    "icube/anim/[fv]0[1-9].jpg",
    "icube/anim/[fv]1[0-6].jpg",
    "radblur/vaviri.jpg",
    "radblur/text.scx",
    "radblur/flare.gif",
    "radblur/coding*.scx",
    "radblur/graphics*.scx",
    "radblur/music*.scx",
    "radblur/design*.scx",
    "tessel/textures/*.pcx",
    "tessel/128x128/*.pcx",
    "tessel/zoom/flare0[1-9].pcx",
    "tessel/zoom/flare1[0-5].pcx",
    "tessel/*.asc",
    "tessel/phong.bin",
    "3dscene/*.ase",
    "3dscene/*.jpg",
    "netnet/envmap.pcx",
    "netnet/env.scx",
    "hvoxel/bgpic.jpg",
    "hvoxel/envmap.jpg",
    "hvoxel/hdata7.scx",
    "hvoxel/hdata4.scx",
    "magnet/rost.pcx",
    "magnet/spikey.lwo",
    "magnet/spikenv.pcx",
    "qube/flare2.gif",
    "qube/envmap.jpg",
    "diffuse/bgpic.pcx",
    "lobj/envmap.jpg",
    "lobj/ltex.pcx",
    "lobj/sph_hol.lwo",
    "lobj/sph_ihol.lwo",
    "lboj/*.pcx",
    "lboj/*.gif",
    "endp/tmap.pcx",
    "endp/endscr.pcx",
    "hidden/logo1.jpg",
    "hidden/logo2.jpg",
    "hidden/scrtxt.txt",
    "hidden/ulvo.txt",
    "hidden/mod[0-7].mod",
};

// Every catalogued file is loaded by some part's init, which fails the show without it,
// except the pictures that objects name for surfaces no part draws (the reader ignores a
// missing one). Each hidden module is required on its own.
const char* const kOptionalFiles[] = {"intro/tortex.gif", "magnet/spikenv.pcx", "lboj/*.pcx",
                                      "lboj/*.gif"};
// Listed one by one because a pattern in the required set is satisfied by a single matching file:
// hidden/mod[0-7].mod would accept one module out of eight.
const char* const kRequiredFiles[] = {
    "hidden/mod0.mod", "hidden/mod1.mod", "hidden/mod2.mod", "hidden/mod3.mod",
    "hidden/mod4.mod", "hidden/mod5.mod", "hidden/mod6.mod", "hidden/mod7.mod",
};

// Returns the first broken rule, or an empty string for a good name. The empty test must stay
// first, since name[0] is read after it.
std::string check_name(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name.size() > 255) return "name over 255 bytes";
    if (name[0] == '/' || name[0] == '\\') return "name must be relative to the data root";
    if (name.find('\\') != std::string::npos) return "use '/' as the separator";
    if (name.find("//") != std::string::npos) return "empty path component";
    std::string low;
    for (char c : name) low.push_back(fold(c));
    // Compares the folded copy, so Data/ is refused too.
    if (low.compare(0, 5, "data/") == 0)
        return "name must not start with data/ (the program adds it)";
    return {};
}

// All rules that concern one file.
void check_file(const std::string& name, const Bytes& bytes, std::vector<ContentIssue>* out) {
    auto issue = [&](const std::string& rule) { out->push_back({name, rule}); };
    std::string e = check_name(name);
    if (!e.empty()) issue(e);
    bool known = false;
    for (const char* c : kCatalogue) known |= match(c, name);
    if (!known)
        issue("not a file the show reads (add it to the catalogue in content/validate.cpp)");
    check_picture(name, bytes, out);
    // A file may match several rows, and each matching rule is run. A bad or unknown name does not
    // stop these checks, so one file can yield several issues.
    for (const auto* rules : {&text_rules(), &object_rules(), &music_rules()}) {
        for (const FileRule& rule : *rules) {
            if (!match(rule.pattern, name)) continue;
            std::string r = rule.check(bytes);
            if (!r.empty()) issue(r);
        }
    }
}

}  // namespace

// Issues come out in a fixed order whatever the thread timing: per file in name order, then names
// equal apart from case, then the group checks, then missing files. An empty result means no rule
// objected.
std::vector<ContentIssue> content_validate(const std::map<std::string, Bytes>& files,
                                           bool check_required) {
    std::vector<ContentIssue> out;
    // Files are independent: check them in parallel, report in name order.
    std::vector<const std::pair<const std::string, Bytes>*> list;
    for (const auto& kv : files) list.push_back(&kv);
    // Sized before any thread starts, and each worker writes only to the slot of the index it
    // drew, so no lock is needed.
    std::vector<std::vector<ContentIssue>> per(list.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // fetch_add gives each index to one worker; a worker ends when it draws an index past the
        // list.
        for (size_t i; (i = next.fetch_add(1)) < list.size();)
            check_file(list[i]->first, list[i]->second, &per[i]);
    };
    // hardware_concurrency may return 0, hence the lower bound of 1.
    unsigned n = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    // No more threads than files: 3 files on 8 cores give n = 3, two pool threads plus the caller.
    n = std::min<unsigned>(n, static_cast<unsigned>(std::max<size_t>(1, list.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(work);
    work();
    // The slots may be read only after every worker has finished.
    for (auto& t : pool) t.join();
    for (auto& v : per) out.insert(out.end(), v.begin(), v.end());
    // Case-insensitive duplicates (the pack device takes the first match).
    std::map<std::string, std::string> folded;
    for (const auto& [name, bytes] : files) {
        std::string f;
        for (char c : name) f.push_back(fold(c));
        // emplace keeps the entry already there, so each later spelling is reported against the
        // first one in map order: with A/x.pcx and a/x.pcx, the issue falls on a/x.pcx.
        auto [it, fresh] = folded.emplace(f, name);
        if (!fresh) out.push_back({name, "name equals " + it->second + " apart from case"});
    }
    check_picture_groups(files, &out);
    check_scene_groups(files, &out);
    if (check_required) {
        std::set<std::string> need(std::begin(kRequiredFiles), std::end(kRequiredFiles));
        for (const char* c : kCatalogue) {
            // Compares the pattern texts exactly, so an optional row must be spelled just as in
            // the catalogue, or it counts as required.
            const bool optional = std::find_if(std::begin(kOptionalFiles), std::end(kOptionalFiles),
                                               [&](const char* o) {
                                                   return std::strcmp(o, c) == 0;
                                               }) != std::end(kOptionalFiles);
            if (!optional && std::strcmp(c, "hidden/mod[0-7].mod") != 0) need.insert(c);
        }
        required_pictures(&need);
        for (const std::string& n : need) {
            bool found = false;
            // Entries of the set may be patterns, and one matching file is enough for each.
            for (const auto& kv : files) found |= match(n.c_str(), kv.first);
            if (!found) out.push_back({n, "required file missing"});
        }
    }
    return out;
}
