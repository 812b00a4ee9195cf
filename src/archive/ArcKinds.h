#pragma once
// Every archive kind the program serves, one row each. The row's index is the kind's ArcKind
// value, so the table's order is fixed. A kind is added here and nowhere else: the library
// binding, the command lines, the entry names, the archive list and the status bar read this.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The kind index: the row of the table below; akNone for a name no row serves.
enum ArcKind : std::int32_t { akLzh = 0, akZip = 1, akCab = 2, akArj = 3, akNone = 99 };

struct ArcKindRow {
    std::string_view Extension;  // upper case, without its dot
    std::string_view Library;    // the library file, looked up beside the program first
    std::string_view Prefix;     // of every export name; alone it names the command entry
    // Command templates; empty where the kind has no such command. In them "%a" is the quoted
    // archive, "%m" the quoted member, "%f" the quoted folder and "%l" the ready-made member list.
    std::string_view Print;
    std::string_view Delete;
    std::string_view Extract;
    // Whether a member name is split into name and extension even when its attribute is a
    // Unix mode text (which otherwise keeps the name whole).
    bool SplitsModeNames;
};

inline constexpr std::array<ArcKindRow, 4> kArcKinds{{
    {"LZH", "UnLha32.so", "Unlha", "p %a %m", "d -d1 %a %l", "x -d1 %a %f ", false},
    {"ZIP", "UnZip32.so", "UnZip", "-p %a %m", "", "-x %a %f ", false},
    {"CAB", "Cab32.so", "Cab", "", "", "-x %a %f ", true},
    {"ARJ", "UnArj32j.so", "Unarj", "p %a %m", "", "x %a %f ", false},
}};

inline constexpr std::size_t kKindCount = kArcKinds.size();
static_assert(kArcKinds[akLzh].Extension == "LZH" && kArcKinds[akZip].Extension == "ZIP" &&
              kArcKinds[akCab].Extension == "CAB" && kArcKinds[akArj].Extension == "ARJ" && kKindCount == akArj + 1);

// The row of `kind`, or null for akNone and any other value outside the table.
constexpr const ArcKindRow* KindRow(std::int32_t kind) {
    return kind >= 0 && static_cast<std::size_t>(kind) < kKindCount ? &kArcKinds[static_cast<std::size_t>(kind)]
                                                                    : nullptr;
}
