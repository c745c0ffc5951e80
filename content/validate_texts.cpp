// content validation, texts: every text of the pack, the hidden part's scroller and
// vector-font texts, and the readme beside the pack.
#include <algorithm>

#include "content/validate_rules.h"

namespace content_rules {
namespace {

std::string check_text(const Bytes& b) {
    if (b.empty()) return "text must not be empty";
    if (std::find(b.begin(), b.end(), 0) != b.end())
        return "text must not hold a 0 byte (it ends the text early)";
    return {};
}

// The hidden scroller: starts without '@', every command complete, never "@h0".
std::string check_scroller(const Bytes& b) {
    // The size test comes first so that b[0] is not read from an empty text, which holds no
    // commands and passes.
    if (!b.empty() && b[0] == '@')
        return "scroller text must not begin with '@' (begin with a space)";
    for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] != '@') continue;
        if (i + 1 >= b.size()) return "'@' at the end of the text: command cut off";
        char c = static_cast<char>(b[i + 1]);
        // c, h and s take one digit; any other character after '@' is a whole command. In "@c5x"
        // the index moves from '@' to '5' and the loop's ++i goes on at 'x'; "@@c5" is the command
        // "@@" followed by plain "c5".
        if (c == 'c' || c == 'h' || c == 's') {
            if (i + 2 >= b.size() || b[i + 2] < '0' || b[i + 2] > '9')
                return std::string("command @") + c + " must be followed by a digit";
            if (c == 'h' && b[i + 2] == '0') return "command @h0 stops the scroller for good";
            if (c == 'h' && b[i + 2] > '8') return "speed above @h8 loses the character rhythm";
            i += 2;
        } else {
            i += 1;
        }
    }
    return {};
}

// Counts bytes, line ends included: 8 fail, 9 pass.
std::string check_ulvo(const Bytes& b) {
    if (b.size() < 9) return "vector-font text needs at least 9 characters";
    return {};
}

}  // namespace

const std::vector<FileRule>& text_rules() {
    // Built at the first call and kept until the program ends, so the reference stays valid.
    // "**.txt" also matches the names of the two hidden files, whose own rows test only what
    // check_text does not.
    static const std::vector<FileRule> rules = {
        {"**.txt", check_text},
        {"hidden/scrtxt.txt", check_scroller},
        {"hidden/ulvo.txt", check_ulvo},
    };
    return rules;
}

}  // namespace content_rules

const char* const kContentUnlockWords[3] = {"marsupial", "cascade", "walrus"};

std::vector<ContentIssue> content_validate_readme(const std::string& text) {
    std::vector<ContentIssue> out;
    const std::string name = "readme.txt";
    if (text.empty()) out.push_back({name, "readme must not be empty"});
    if (text.find('\r') != std::string::npos) out.push_back({name, "readme must use LF line ends"});
    if (text.find('\0') != std::string::npos)
        out.push_back({name, "readme must not hold a 0 byte"});
    // The show reads at most 127 characters of the first line and drops the last one.
    size_t nl = text.find('\n');
    std::string first = text.substr(0, nl == std::string::npos ? text.size() : nl + 1);
    if (first.size() > 127) first.resize(127);
    // With "walrus\n" the cut keeps 7 characters and dropping the last leaves "walrus", which is
    // reported; "walrus" with no line end becomes "walru" and passes, while "walrus!" is reported.
    if (!first.empty()) first.pop_back();
    for (const char* w : kContentUnlockWords)
        if (first == w)
            out.push_back({name, std::string("first line unlocks a mode (\"") + w + "\")"});
    return out;
}
