#pragma once
// What an extraction run tells the user afterwards: one outcome per archive, with the library's
// result and its own lines, and whether the source went under DelAfter. Texts only; the window
// shows them (a short notice when everything came out, otherwise the report window).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/Overwrite.h"

struct ArchiveOutcome {
    std::string Archive;
    std::string Destination;
    bool Ran = false;            // its command was sent
    int Result = 0;              // the library's result (TArcDll's negative values where none answered)
    std::string Output;          // the library's output text
    bool Deleted = false;        // DelAfter removed the source
    std::string Kept;            // why DelAfter left the source, when it was asked to remove it
    OverwriteCounts Overwrites;  // the files in the way: replaced, skipped, kept beside
};

struct ExtractionReport {
    std::vector<ArchiveOutcome> Archives;
    bool Cancelled = false;
    // An answer given for all to the overwrite question holds for the rest of the run.
    std::optional<OverwriteChoice> OverwriteForAll;

    bool AllDone() const;
    // "【解凍完了】"-style caption, lead and body of the report window, and the short notice. The
    // body names the failed archives first, then the stopped, the untouched, those extracted from
    // a damaged archive or whose source was kept, and the plain successes; each group in run order.
    // The notice of a single archive says where its files went.
    std::string Caption() const;
    std::string Lead() const;
    std::string Body() const;
    std::string Notice() const;
    // "同じ名前のファイル：上書き 2 個、スキップ 1 個" over every archive; "" when none was in the way.
    std::string OverwriteLine() const;
};

// A file as it stood when noted: DelAfter removes an archive only when the file at its path is
// still that very file (device, inode, size and modification time), so a member that replaced the
// archive during the extraction is never taken for it.
struct FileIdentity {
    bool Valid = false;
    std::uint64_t Device = 0, Inode = 0;
    std::int64_t Size = 0, Seconds = 0, Nanoseconds = 0;
    static FileIdentity Of(const std::string& path);
    bool operator==(const FileIdentity&) const = default;
};
