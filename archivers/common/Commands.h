#pragma once
// The shared half of every archiver library: the command entry and the six query functions,
// written once against a Format. Exports.h turns them into a library's exports (these seven,
// and the optional ones).
#include <cstdint>
#include <string>
#include <vector>

#include "Format.h"
#include "archiver.h"

namespace arc {

// The command entry: runs `p`, `x`, `t` or `d` (in the format's own words). Writes the printed
// member (print), a line per failed entry (test) or a one-line reason (any other failure; empty
// on success) into `output`, never more than size - 1 bytes plus a NUL. A failed print leaves an empty text with the
// reason right after its NUL, so a caller that reads up to the first NUL sees nothing.
int RunCommand(const Format& format, const char* cmdLine, char* output, std::uint32_t size);

// The bytes the last command on this thread printed (0 when it was no print): 0, or kErrCommand
// when it was no print or none ran. A null `size` is skipped.
int GetPrintSize(std::uint64_t* size);

HARC OpenArchive(const Format& format, const char* path);
int CloseArchive(HARC h);
int CheckArchive(const Format& format, const char* path);
int GetFileCount(const Format& format, const char* path);
int FindFirst(HARC h, const char* wildcard, TEntryInfo* info);
int FindNext(HARC h, TEntryInfo* info);
// The full sizes of the entry FindFirst/FindNext delivered last on `h` (a null pointer is
// skipped); kErrCommand for a handle that is not open, or whose last FindFirst delivered nothing.
// The end of a listing keeps its last entry.
int GetEntrySize64(HARC h, std::uint64_t* original, std::uint64_t* compressed);
// PREFIXSetCodePage: the calling thread's code page for the names of the archives it lists and
// runs commands on from now on; null or "" for the automatic choice. 0, or kErrCommand for a
// name no page has (the setting is then unchanged).
int SetCodePage(const char* codePage);
// PREFIXGetCodePage: the name of the code page the names of `h` were read in.
int GetCodePage(HARC h, char* name, std::uint32_t size);

// FindFirst/FindNext: no more entries.
constexpr int kFindEnd = ARCHIVER_FIND_END;

// One entry as the TEntryInfo record carries it (sizes saturate at 0xFFFFFFFF, texts are cut
// at a character boundary).
void FillEntryInfo(const Entry& entry, TEntryInfo& info);

// DOS-style pattern: "*" and "*.*" match everything, "?" one character, "*" any run.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// Indices of the entries a member argument names: the entry of that exact name, and for a
// folder also everything below it. Never a guess by file name alone: with the same name in two
// folders that would pick the wrong member, or several.
std::vector<std::size_t> MatchMember(const EntryList& entries, const std::string& member);

// The same matching for many member arguments against one listing: the names are sorted once,
// so naming every member of an n-entry archive costs n log n, not n squared. `entries` must
// outlive the index and stay unchanged.
class MemberIndex {
public:
    explicit MemberIndex(const EntryList& entries);
    // Ascending indices, exactly as MatchMember gives them.
    std::vector<std::size_t> Match(const std::string& member) const;

private:
    const EntryList& entries_;
    std::vector<std::size_t> byName_;  // indices ordered by name, then by index
};

// Threads the extract command decodes on (0: one per CPU the process may use, at most 8). A test seam; the
// command's results and reasons do not depend on it.
void SetExtractThreads(unsigned count);

// Entries listed at a time when extract takes the whole archive (0: the default, a few
// thousand). A test seam; the command's files, results and texts do not depend on it.
void SetExtractWindow(std::size_t entries);
// The window in force: what extract lists at a time, and what a listing handle holds of a
// format that lists in windows.
std::size_t ExtractWindow();

// The walk-and-decode loop that extract uses, exposed for tests and fuzzers: opens the archive
// and decodes every entry into a NullSink. kOk when every entry decoded and checked.
int TestArchive(const Format& format, const std::string& path, std::string& reason);

}  // namespace arc
