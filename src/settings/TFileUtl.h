#pragma once
// File access by handle, file size and time, and the path texts the lists and commands split
// names with. The path operations work for Windows rules ("\" and ":" separate, "/" is folded
// into "\" by FolderOf) as well as for POSIX rules ("/" alone separates); the program uses the
// host's rules, the tests check both.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

struct PathRules {
    bool windows = false;
    static constexpr PathRules Windows() { return PathRules{true}; }
    static constexpr PathRules Posix() { return PathRules{false}; }
    static constexpr PathRules Host() { return Posix(); }
    constexpr char Separator() const { return windows ? '\\' : '/'; }
    constexpr bool IsSeparator(char c) const { return windows ? (c == '\\' || c == ':') : c == '/'; }
};

enum OpenMode : std::uint16_t { omRead = 0, omCreate = 1, omAppend = 2, omReadWrite = 3 };

using FileHandle = std::intptr_t;
constexpr FileHandle InvalidHandle = -1;

// Local calendar time, field for field the platform's SYSTEMTIME.
struct TCalendarTime {
    std::uint16_t Year = 0, Month = 0, DayOfWeek = 0, Day = 0;
    std::uint16_t Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

class TFileUtl {
public:
    explicit TFileUtl(PathRules rules = PathRules::Host(), CodePage cp = HostCodePage()) : rules_(rules), cp_(cp) {}

    FileHandle Open(const std::string& path, std::uint16_t mode) const;
    bool Close(FileHandle h) const;
    std::uint32_t Read(FileHandle h, void* buffer, std::uint32_t count) const;
    std::uint32_t Write(FileHandle h, const void* buffer, std::uint32_t count) const;

    std::string FolderOf(std::string path) const;
    std::string NameOf(std::string path) const;
    std::string BaseNameOf(std::string path) const;
    std::string ExtOf(std::string path) const;
    std::string JoinExt(std::string base, std::string ext) const;
    // BaseNameOf(path) and ExtOf(path) at once, into strings whose memory is reused: the
    // contents list splits every row's name.
    void SplitName(std::string_view path, std::string& base, std::string& ext) const;

    // Whole size in bytes; 0 for a missing file or a folder.
    std::int64_t FileSize(const std::string& path) const;
    TCalendarTime FileTime(const std::string& path) const;

    PathRules Rules() const { return rules_; }
    CodePage Cp() const { return cp_; }

private:
    // Offset of the last character of `text` that `pick` accepts (character starts only).
    template <typename Pred>
    std::size_t LastCharWhere(std::string_view text, Pred pick) const;

    PathRules rules_;
    CodePage cp_;
};

// The program-wide instance, with the host's rules.
const TFileUtl& FileUtl();
