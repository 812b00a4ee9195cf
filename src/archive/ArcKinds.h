#pragma once
// Every archive kind the program serves, one row each. The row's index is the kind's ArcKind
// value, so the table's order is fixed. A kind is added here and nowhere else in the program: the
// library binding, the command lines, the entry names, the archive list, the status bar, the
// texts that list kinds and the package's desktop entry and AppStream file read this.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The kind index: the row of the table below; akNone for a name no row serves.
enum ArcKind : std::int32_t { akLzh = 0, akZip = 1, akCab = 2, akArj = 3, akTar = 4, ak7z = 5, akRar = 6, akNone = 99 };

struct ArcKindRow {
    std::string_view Name;  // shown wherever kinds are listed: "LZH"
    // Every extension an archive of this kind is named with, upper case, without the dot; the
    // first is the kind's own.
    std::span<const std::string_view> Extensions;
    // The MIME types the desktop knows this kind by; the first is the kind's own.
    std::span<const std::string_view> MimeTypes;
    // The library file, looked up beside the program first. Empty for a row whose kind is found
    // by content (below).
    std::string_view Library;
    std::string_view Prefix;  // of every export name; alone it names the command entry
    // Command templates; empty where the kind has no such command. In them "%a" is the quoted
    // archive, "%m" the quoted member, "%f" the quoted folder and "%l" the ready-made member list.
    std::string_view Print;
    std::string_view Delete;
    std::string_view Extract;
    // Decodes and checks every member (or those of the member list appended, as for Extract)
    // and writes nothing.
    std::string_view Test;
    // Whether the library takes a password ("-p") on print, extract and test.
    bool TakesPassword;
    // Whether a member name is split into name and extension even when its attribute is a
    // Unix mode text (which otherwise keeps the name whole).
    bool SplitsModeNames;
    // Whether an archive of this kind is also found after a Windows program in front of it (a
    // self-extracting .exe), by the library's CheckArchive.
    bool SelfExtracts = false;
    // For a row without a library: the reason a file named so is refused when no library that
    // SelfExtracts takes it. Such a row is never a file's kind for long: it stands for the first
    // of those kinds, in table order, whose library takes the file, and that kind is what is
    // listed, bound and run.
    std::string_view NotFound = {};

    constexpr bool Prints() const { return !Print.empty(); }
    constexpr bool ByContent() const { return Library.empty(); }
    constexpr bool Deletes() const { return !Delete.empty(); }
};

namespace arckinds {
inline constexpr std::string_view kLzhExtensions[] = {"LZH", "LHA", "LZS", "PMA"};
inline constexpr std::string_view kLzhMime[] = {"application/x-lha", "application/x-lzh-compressed"};
inline constexpr std::string_view kZipExtensions[] = {"ZIP"};
inline constexpr std::string_view kZipMime[] = {"application/zip"};
inline constexpr std::string_view kCabExtensions[] = {"CAB"};
inline constexpr std::string_view kCabMime[] = {"application/vnd.ms-cab-compressed"};
inline constexpr std::string_view kArjExtensions[] = {"ARJ"};
inline constexpr std::string_view kArjMime[] = {"application/x-arj"};
inline constexpr std::string_view kTarExtensions[] = {"TAR",    "TGZ",  "TAR.GZ",  "TBZ", "TBZ2", "TAR.BZ2", "TXZ",
                                                      "TAR.XZ", "TZST", "TAR.ZST", "GZ",  "BZ2",  "XZ",      "ZST"};
inline constexpr std::string_view kTarMime[] = {"application/x-tar",
                                                "application/x-compressed-tar",
                                                "application/x-bzip-compressed-tar",
                                                "application/x-xz-compressed-tar",
                                                "application/x-zstd-compressed-tar",
                                                "application/gzip",
                                                "application/x-bzip2",
                                                "application/x-xz",
                                                "application/zstd"};
inline constexpr std::string_view k7zExtensions[] = {"7Z", "7Z.001"};
inline constexpr std::string_view k7zMime[] = {"application/x-7z-compressed"};
inline constexpr std::string_view kRarExtensions[] = {"RAR"};
inline constexpr std::string_view kRarMime[] = {"application/vnd.rar", "application/x-rar"};
inline constexpr std::string_view kExeExtensions[] = {"EXE"};
inline constexpr std::string_view kExeMime[] = {"application/x-ms-dos-executable"};
}  // namespace arckinds

// One line a kind, so that a row reads across as in a table.
// clang-format off
inline constexpr std::array<ArcKindRow, 8> kArcKinds{{
    {.Name = "LZH", .Extensions = arckinds::kLzhExtensions, .MimeTypes = arckinds::kLzhMime, .Library = "UnLha32.so", .Prefix = "Unlha", .Print = "p %a %m", .Delete = "d -d1 %a %l", .Extract = "x -d1 %a %f ", .Test = "t %a ", .TakesPassword = false, .SplitsModeNames = false, .SelfExtracts = true},
    {.Name = "ZIP", .Extensions = arckinds::kZipExtensions, .MimeTypes = arckinds::kZipMime, .Library = "UnZip32.so", .Prefix = "UnZip", .Print = "-p %a %m", .Delete = "", .Extract = "-x %a %f ", .Test = "-t %a ", .TakesPassword = true, .SplitsModeNames = false, .SelfExtracts = true},
    {.Name = "CAB", .Extensions = arckinds::kCabExtensions, .MimeTypes = arckinds::kCabMime, .Library = "Cab32.so", .Prefix = "Cab", .Print = "", .Delete = "", .Extract = "-x %a %f ", .Test = "-t %a ", .TakesPassword = false, .SplitsModeNames = true, .SelfExtracts = true},
    {.Name = "ARJ", .Extensions = arckinds::kArjExtensions, .MimeTypes = arckinds::kArjMime, .Library = "UnArj32j.so", .Prefix = "Unarj", .Print = "p %a %m", .Delete = "", .Extract = "x %a %f ", .Test = "t %a ", .TakesPassword = true, .SplitsModeNames = false, .SelfExtracts = true},
    {.Name = "TAR", .Extensions = arckinds::kTarExtensions, .MimeTypes = arckinds::kTarMime, .Library = "UnTar32.so", .Prefix = "UnTar", .Print = "p %a %m", .Delete = "", .Extract = "x %a %f ", .Test = "t %a ", .TakesPassword = false, .SplitsModeNames = false},
    {.Name = "7Z", .Extensions = arckinds::k7zExtensions, .MimeTypes = arckinds::k7zMime, .Library = "Un7z32.so", .Prefix = "Un7z", .Print = "p %a %m", .Delete = "", .Extract = "x %a %f ", .Test = "t %a ", .TakesPassword = false, .SplitsModeNames = false, .SelfExtracts = true},
    {.Name = "RAR", .Extensions = arckinds::kRarExtensions, .MimeTypes = arckinds::kRarMime, .Library = "UnRar32.so", .Prefix = "UnRar", .Print = "p %a %m", .Delete = "", .Extract = "x %a %f ", .Test = "t %a ", .TakesPassword = false, .SplitsModeNames = false, .SelfExtracts = true},
    {.Name = "EXE", .Extensions = arckinds::kExeExtensions, .MimeTypes = arckinds::kExeMime, .Library = "", .Prefix = "", .Print = "", .Delete = "", .Extract = "", .Test = "", .TakesPassword = false, .SplitsModeNames = false, .SelfExtracts = false, .NotFound = "自己解凍書庫ではありません"},
}};
// clang-format on

inline constexpr std::size_t kKindCount = kArcKinds.size();
static_assert(kArcKinds[akLzh].Name == "LZH" && kArcKinds[akZip].Name == "ZIP" && kArcKinds[akCab].Name == "CAB" &&
              kArcKinds[akArj].Name == "ARJ" && kArcKinds[akTar].Name == "TAR" && kArcKinds[ak7z].Name == "7Z" &&
              kArcKinds[akRar].Name == "RAR");

// The rows with a library come first, in the order of the list of libraries the build makes; the
// rows found by content follow them.
inline constexpr std::size_t kLibraryKindCount = [] {
    std::size_t n = 0;
    while (n < kKindCount && !kArcKinds[n].ByContent()) ++n;
    for (std::size_t k = n; k < kKindCount; ++k)
        if (!kArcKinds[k].ByContent()) throw "a row with a library after a row found by content";
    return n;
}();

// The row of `kind`, or null for akNone and any other value outside the table.
constexpr const ArcKindRow* KindRow(std::int32_t kind) {
    return kind >= 0 && static_cast<std::size_t>(kind) < kKindCount ? &kArcKinds[static_cast<std::size_t>(kind)]
                                                                    : nullptr;
}

// The library files a row stands for, with `separator` between them: its own, or for a row found
// by content those of the kinds it asks.
inline std::string LibraryNames(const ArcKindRow& row, std::string_view separator) {
    if (!row.ByContent()) return std::string(row.Library);
    std::string names;
    for (const ArcKindRow& asked : kArcKinds) {
        if (!asked.SelfExtracts) continue;
        if (!names.empty()) names += separator;
        names += asked.Library;
    }
    return names;
}

// The names of the kinds whose row `picked` accepts (every kind without it), in table order,
// with `separator` between them: what every text that lists kinds is made of.
inline std::string KindNames(std::string_view separator, bool (*picked)(const ArcKindRow&) = nullptr) {
    std::string names;
    for (const ArcKindRow& row : kArcKinds) {
        if (picked && !picked(row)) continue;
        if (!names.empty()) names += separator;
        names += row.Name;
    }
    return names;
}
