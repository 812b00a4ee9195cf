/*
 * Finds code pages in kNameCodePages by name, and sets one on a library for the life of a scope.
 * NamesCodePageInUse makes its scope before opening the archive, so the page is already chosen at
 * the open and is given back only after the close.
 */
#include "archive/NameCodePages.h"

#include <cctype>

namespace {

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

int NameCodePageIndex(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kOther[] = {
        {"auto", ""},        {"Shift_JIS", "CP932"}, {"SJIS", "CP932"},    {"GBK", "CP936"},         {"CP950", "BIG5"},
        {"EUC-KR", "CP949"}, {"Latin-1", "CP1252"},  {"Latin1", "CP1252"}, {"ISO-8859-1", "CP1252"}, {"UTF8", "UTF-8"},
        {"EUCJP", "EUC-JP"}, {"KOI8R", "KOI8-R"},
    };
    // No replacement is itself a name on the left, so going on after a match changes nothing more:
    // sjis becomes CP932 and gives index 1, auto becomes empty and gives 0.
    for (const auto& [other, page] : kOther)
        if (SameText(name, other)) name = page;
    for (std::size_t i = 0; i < kNameCodePages.size(); ++i)
        if (SameText(name, kNameCodePages[i].Name)) return static_cast<int>(i);
    return -1;
}

std::string NameCodePageLabel(std::string_view name) {
    // Row 0 is skipped because its name is empty; an empty name comes back empty.
    for (std::size_t i = 1; i < kNameCodePages.size(); ++i)
        if (SameText(name, kNameCodePages[i].Name)) return std::string(kNameCodePages[i].Label);
    return std::string(name);
}

std::string NamesCodePageInUse(const TArcDll::KindLibrary& library, const std::string& path, int index) {
    const NamesCodePageScope scope(library, index);
    const HARC h = library.OpenArchive(path);
    if (h == 0) return {};
    const std::string name = library.GetCodePage(h);
    library.CloseArchive(h);
    if (name.empty()) return {};
    return NameCodePageLabel(name) + (index <= 0 ? "（自動）" : "");
}

NamesCodePageScope::NamesCodePageScope(const TArcDll::KindLibrary& library, int index) : library_(library) {
    if (index <= 0 || index >= static_cast<int>(kNameCodePages.size())) return;
    // Remembered only when the library answered 0, so the destructor resets nothing after a
    // refused page.
    set_ = library_.SetCodePage(std::string(kNameCodePages[static_cast<std::size_t>(index)].Name)) == 0;
}

NamesCodePageScope::~NamesCodePageScope() {
    if (set_) library_.SetCodePage({});
}
