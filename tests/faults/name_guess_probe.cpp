// What name_guess.py measures: the code page the libraries' guess chooses for sets of stored names.
// Reads lines "set<TAB>maker<TAB>hex of one stored name" (maker: - dos unix amiga), the lines of a
// set together, and writes "set<TAB>chosen page" for each set, in order.
#include <cstdio>
#include <iostream>
#include <string>

#include "Names.h"

namespace {

std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

arc::Maker MakerNamed(const std::string& m) {
    return m == "dos"     ? arc::Maker::Dos
           : m == "unix"  ? arc::Maker::Unix
           : m == "amiga" ? arc::Maker::Amiga
                          : arc::Maker::Unknown;
}

}  // namespace

int main() {
    std::string line, current;
    arc::NameSurvey survey;
    auto flush = [&] {
        if (!current.empty()) std::cout << current << '\t' << arc::CodePageName(survey.Choose()) << '\n';
        survey = arc::NameSurvey();
    };
    while (std::getline(std::cin, line)) {
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string set = line.substr(0, a);
        if (set != current) {
            flush();
            current = set;
        }
        survey.Add(FromHex(line.substr(b + 1)), MakerNamed(line.substr(a + 1, b - a - 1)));
    }
    flush();
    return 0;
}
