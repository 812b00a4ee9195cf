/*
 * Builds the Open dialog's filter string in one pass over the kind table, collecting the names,
 * the joined patterns and the separate entries side by side.
 */
#include "app/OpenArchives.h"

#include "archive/ArcKinds.h"

namespace {
std::string Patterns(const ArcKindRow& row) {
    std::string out;
    for (std::string_view ext : row.Extensions) {
        std::string lower(ext);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // An extension "ZIP" gives "*.zip *.ZIP"; only ASCII letters are lowered above.
        out += (out.empty() ? "*." : " *.") + lower + " *." + std::string(ext);
    }
    return out;
}
}  // namespace

std::string ArchiveFileFilter() {
    std::string names, all, each;
    for (const ArcKindRow& row : kArcKinds) {
        names += (names.empty() ? "" : "・") + std::string(row.Name);
        all += (all.empty() ? "" : " ") + Patterns(row);
        each += ";;" + std::string(row.Name) + " 書庫 (" + Patterns(row) + ")";
    }
    return names + " 書庫 (" + all + ")" + each + ";;すべてのファイル (*)";
}
