// The credits text: the one parser of content/text/credits.txt that the credits part's
// art, the end scroller and the hidden part's texts all read their roles from.
#include <sstream>

#include "content/toolkit/toolkit.h"

namespace tk {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<CreditLine> parse_credits(const std::string& text) {
    std::vector<CreditLine> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        CreditLine c{trim(line.substr(0, colon)), trim(line.substr(colon + 1)), {}};
        std::istringstream list(c.value);
        std::string name;
        while (std::getline(list, name, ','))
            if (!trim(name).empty()) c.names.push_back(trim(name));
        out.push_back(std::move(c));
    }
    return out;
}

std::map<std::string, std::vector<std::string>> credit_roles(const std::string& text) {
    std::map<std::string, std::vector<std::string>> out;
    for (const CreditLine& line : parse_credits(text)) {
        std::vector<std::string>& names = out[line.key];
        names.insert(names.end(), line.names.begin(), line.names.end());
    }
    return out;
}

}  // namespace tk
