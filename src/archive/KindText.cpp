// Writes a file from its template with the %KIND_...% words replaced by lists made from the kind
// table, so that the installed files which list the kinds (the desktop entry, the AppStream file,
// the manual page, the help) follow the table. Run by the build: tovra_kind_text TEMPLATE OUTPUT.
// A word it does not know stops the build, as does a CMake list of kinds that differs from the
// table (below).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "CMakeKinds.h"
#include "archive/ArcKinds.h"

namespace {

constexpr bool CMakeListIsTheTable() {
    if (std::size(kCMakeKinds) != kLibraryKindCount) return false;
    for (std::size_t k = 0; k < kLibraryKindCount; ++k)
        if (kCMakeKinds[k].Library != kArcKinds[k].Library || kCMakeKinds[k].Prefix != kArcKinds[k].Prefix)
            return false;
    return true;
}
static_assert(CMakeListIsTheTable(),
              "archivers/Kinds.cmake and kArcKinds name other libraries or export prefixes, or another order");

using Lines = std::vector<std::string>;

// "A, B, C and D" (with `comma` and `last` as given; "A" alone, "A and B" for two).
std::string Listed(const Lines& items, std::string_view comma, std::string_view last) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? last : comma;
        out += items[i];
    }
    return out;
}

Lines Names() {
    Lines out;
    for (const ArcKindRow& row : kArcKinds) out.emplace_back(row.Name);
    return out;
}

Lines Libraries() {
    Lines out;
    for (const ArcKindRow& row : kArcKinds)
        if (!row.ByContent()) out.emplace_back(row.Library);
    return out;
}

// The manual page's sentence end: ".BR a ," for each but the last two, ".B y", "and", ".BR z .".
Lines ManLibraries() {
    const Lines libs = Libraries();
    Lines out;
    for (std::size_t i = 0; i < libs.size(); ++i) {
        if (i + 1 == libs.size()) {
            out.push_back(".BR " + libs[i] + " .");
        } else if (i + 2 == libs.size()) {
            out.push_back(".B " + libs[i]);
            out.push_back("and");
        } else {
            out.push_back(".BR " + libs[i] + " ,");
        }
    }
    return out;
}

// What a word stands for, one element a line; nothing for a word this program does not know.
std::optional<Lines> Value(std::string_view word) {
    if (word == "KIND_NAMES") return Lines{Listed(Names(), ", ", " and ")};
    if (word == "KIND_NAMES_JA") return Lines{Listed(Names(), "・", "・")};
    if (word == "KIND_LIBRARIES_JA") return Lines{Listed(Libraries(), "、", "、")};
    if (word == "KIND_LIBRARIES_MAN") return ManLibraries();
    if (word == "KIND_MIME_TYPES") {  // every type of every kind, each ended by ";"
        std::string line;
        for (const ArcKindRow& row : kArcKinds)
            for (std::string_view type : row.MimeTypes) (line += type) += ';';
        return Lines{line};
    }
    if (word == "KIND_MEDIA_TYPES") {  // each kind's own type
        Lines out;
        for (const ArcKindRow& row : kArcKinds)
            out.push_back("<mediatype>" + std::string(row.MimeTypes.front()) + "</mediatype>");
        return out;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    std::size_t done = 0;
    for (std::size_t at; (at = text.find("%KIND_", done)) != std::string::npos;) {
        const std::size_t end = text.find('%', at + 1);
        const std::string_view word =
            end == std::string::npos ? std::string_view() : std::string_view(text).substr(at + 1, end - at - 1);
        const std::optional<Lines> lines = Value(word);
        if (!lines) {
            const std::string shown = text.substr(at, std::min(text.find('\n', at), at + 40) - at);
            std::fprintf(stderr, "%s: unknown word in \"%s\"\n", argv[1], shown.c_str());
            return 1;
        }
        out.append(text, done, at - done);
        // A value of several lines: each further line starts as the word's line does.
        const std::size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        const std::string indent = "\n" + text.substr(lineStart, at - lineStart);
        for (std::size_t i = 0; i < lines->size(); ++i) out += (i ? indent : std::string()) + (*lines)[i];
        done = end + 1;
    }
    out.append(text, done);
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out;
    if (!file.flush()) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
