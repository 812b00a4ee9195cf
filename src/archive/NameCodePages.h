#pragma once
// The code pages an archive's names can be read in by hand, as the archive list's menu, the
// archive information and the command line offer them, and the scope that hands one to a library
// for the listings and commands of one thread.
#include <array>
#include <string>
#include <string_view>

#include "archive/TArcDll.h"

struct NameCodePage {
    std::string_view Label;  // what the menu shows
    std::string_view Name;   // what the libraries know it by; empty for their own choice
};

// In the menu's order; the first is the libraries' own choice.
inline constexpr std::array<NameCodePage, 14> kNameCodePages{{
    {"自動", ""},
    {"Shift_JIS (CP932)", "CP932"},
    {"UTF-8", "UTF-8"},
    {"EUC-JP", "EUC-JP"},
    {"GBK (CP936)", "CP936"},
    {"Big5", "BIG5"},
    {"EUC-KR (CP949)", "CP949"},
    {"CP437", "CP437"},
    {"CP850", "CP850"},
    {"Latin-1 (CP1252)", "CP1252"},
    {"CP866", "CP866"},
    {"KOI8-R", "KOI8-R"},
    {"CP1251", "CP1251"},
    {"ISO-8859-2", "ISO-8859-2"},
}};

// The index of the page a user named on the command line: a library's name or a common other one
// (Shift_JIS, SJIS, GBK, EUC-KR, Latin-1, ISO-8859-1, auto), letter case aside; -1 for none.
int NameCodePageIndex(std::string_view name);

// The menu's label for a name a library gave (GetCodePage): "Shift_JIS (CP932)" for "CP932";
// the name itself for one the menu does not list.
std::string NameCodePageLabel(std::string_view name);

// What 書庫の情報 says of the names of the archive at `path`, read through `library` with the
// page of `index` chosen: the label of the page the library read them in ("GBK (CP936)"), with
// "（自動）" after it when the library chose it itself; empty when the library cannot say (no
// export, or the archive does not open).
std::string NamesCodePageInUse(const TArcDll::KindLibrary& library, const std::string& path, int index);

// Hands the page of `index` to `library` for what this thread lists and runs until the scope ends,
// then gives the library its own choice back. Index 0 (the libraries' choice) touches nothing, so
// a library without the export, or without a choice made, works as it always did.
class NamesCodePageScope {
public:
    NamesCodePageScope(const TArcDll::KindLibrary& library, int index);
    ~NamesCodePageScope();
    NamesCodePageScope(const NamesCodePageScope&) = delete;
    NamesCodePageScope& operator=(const NamesCodePageScope&) = delete;

private:
    const TArcDll::KindLibrary& library_;
    bool set_ = false;
};
