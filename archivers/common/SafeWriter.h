#pragma once
// Writes archive entries below one destination folder without ever leaving it.
//
//  - A stored path is split at "/"; absolute paths and empty, ".", ".." and drive-prefixed
//    ("C:") components are refused for that entry.
//  - Folders are walked from the destination's descriptor with openat(O_NOFOLLOW) and created
//    with mkdirat, so a symbolic link below the destination is never followed, whoever made it.
//    The destination itself may be reached through links: the user chose it.
//  - A file is decoded into a temporary file beside its target (AtomicFile): an unnamed one
//    (O_TMPFILE) where the file system has them, so a killed extraction leaves nothing behind,
//    a hidden named one otherwise. Only when the reader has checked size and check value is it
//    given the target's name: linked to it when the name is free, renamed over it when not. An
//    existing file is replaced only by a complete, checked one, and a symlink in its place is
//    replaced, not written through.
//  - The archive being read, and the other volumes of its set, are never replaced: a file or link
//    whose name holds one of them (the same device and inode, however the path is spelt) is
//    refused. Without this, a member named like its archive, extracted beside it, took its place.
//  - The modification time is restored, and permission bits without setuid, setgid and sticky.
//  - A symbolic link is created only when its target, read from where the link lies, stays
//    inside the destination: relative, and ".." only at its start, no deeper than the link.
//  - Special files (devices, FIFOs, sockets) are refused, like links that leave; so is a path
//    with a name longer than the file system takes, or longer as a whole than PATH_MAX.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "Format.h"

namespace arc {

class Progress;

// Splits a stored name into safe components; false with a reason when any is unsafe.
bool SplitSafePath(const std::string& name, std::vector<std::string>& parts, std::string& reason);

// True when a link at `linkParts` (its own name last) pointing to `target` stays inside.
bool LinkStaysInside(const std::vector<std::string>& linkParts, const std::string& target);

// The folders the last file went into, kept open by one thread for the whole command: every
// folder on the way from the destination, so that the next file in the same folder opens nothing
// and one in a sibling or a subfolder opens only the components that differ, where walking from
// the destination opened every one of them for every folder change. Each descriptor is of a real
// folder inside the destination, opened from its parent's without following links; nothing an
// extraction writes can turn a folder into a link, so they stay valid for the whole command.
class FolderCache {
public:
    FolderCache() = default;
    ~FolderCache();
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;

private:
    friend class Extractor;
    // Closes the descriptors below the first `keep` folders.
    void Truncate(std::size_t keep);
    std::vector<std::string> parts_;  // the folders on the way, outermost first
    std::vector<int> fds_;            // fds_[i]: the folder parts_[0..i]
    // Deeper than the chain is kept (a descriptor a level would run out of them), only the last
    // file's own folder is, under its whole path.
    std::vector<std::string> deepParts_;
    int deepFd_ = -1;
};

// Smaller files are done before a second thread would pay for itself.
constexpr std::uint64_t kPipelineMinSize = 4u << 20;

class Extractor {
public:
    Extractor() = default;
    ~Extractor();
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    // The destination must be an absolute path; it and its parents are created when missing.
    int Open(const std::string& destination, std::string& reason);
    // Instead of Open: a writer that writes nothing. Extract then decodes a file through the same
    // decoders and checks (size and check value) into a sink that discards, and checks a link's
    // target is there; no file, folder or temporary is made, so stored names are not judged.
    void OpenChecking() { checking_ = true; }
    bool Checking() const { return checking_; }
    // Files that are never replaced: the archive first, then its other volumes. Each is looked
    // up once, here; one that does not exist is skipped.
    void Protect(const std::vector<std::string>& paths);
    // Counters and cancel for the command (kept by the caller, for as long as this writer).
    // Extract then starts nothing once cancelled and drops the file it is writing.
    void SetProgress(Progress* progress) { progress_ = progress; }
    // The command whose overwrite question is asked before a file replaces one that exists
    // (Progress::Asks); without one, an existing file is replaced as it always was.
    void SetOverwrite(Progress* asker) { asker_ = asker; }
    bool Asks() const { return asker_ != nullptr && !checking_; }
    // The command's own thread, before entry `index` is handed to another: asks now whether it
    // may replace its target, so that the thread writing it need not ask.
    void Decide(const Reader& reader, std::size_t index);
    // Extracts entry `index` of `reader`. kOk or an error and a reason naming the entry;
    // kErrCancelled when the entry was not started or was dropped, leaving nothing.
    // Safe to call from several threads at once for entries with different paths; `cache`, when
    // given, belongs to the calling thread. `pipelined`: a core is free, so a file of at least
    // kPipelineMinSize is written (and checked, where its decoder hands that over) on a second
    // thread while this one decodes. The files, results and reasons are the same either way.
    int Extract(Reader& reader, std::size_t index, std::string& reason, FolderCache* cache = nullptr,
                bool pipelined = false);
    // Sets the times of the folders made from folder entries (after their contents are in).
    void Finish();

private:
    struct FolderTime {
        std::string name;   // the stored name, split again when its time is set
        std::size_t depth;  // how many folders deep
        std::int64_t mtime;
    };
    // Empty when every name of `parts` fits the file system, and the whole path the system's
    // path length; else the reason (with the system's own "File name too long").
    std::string TooLong(const std::vector<std::string>& parts) const;
    int OpenFolder(const std::vector<std::string>& parts, std::size_t count, bool create, int& fd, std::string& reason);
    // One step of OpenFolder: opens (and with `create`, makes) folder parts[i] in `parent`.
    int OpenStep(int parent, const std::vector<std::string>& parts, std::size_t i, bool create, int& fd,
                 std::string& reason);
    // The folder a file at `parts` goes into: the cached one when it is that folder, else walked
    // (and then cached, when there is a cache).
    int FileFolder(const std::vector<std::string>& parts, FolderCache* cache, int& dirFd, std::string& reason);
    // What to do with an existing target, as decided before the entry is written.
    enum Target : std::uint8_t { kUnasked, kFree, kReplace, kSkip, kKeepBoth, kCancel };
    Target Ask(const Entry& e);
    int ExtractEntry(Reader& reader, std::size_t index, const Entry& e, std::string& reason, FolderCache* cache,
                     bool pipelined, std::uint64_t& written, Target target);
    int CheckEntry(Reader& reader, std::size_t index, const Entry& e, std::string& reason, bool pipelined,
                   std::uint64_t& written);
    int ExtractFile(Reader& reader, std::size_t index, const Entry& e, const std::vector<std::string>& parts,
                    std::string& reason, FolderCache* cache, bool pipelined, std::uint64_t& written, Target target);
    int ExtractLink(const Entry& e, const std::vector<std::string>& parts, std::string& reason);
    // The protected file `st` is, if any.
    const std::string* ProtectedPath(const struct stat& st) const;
    // The reason for refusing to replace the protected `path`.
    std::string RefusalOver(const std::string& path) const;
    // The reason for refusing to replace what `name` in `dirFd` holds; empty when it may go.
    std::string RefusalAt(int dirFd, const std::string& name) const;

    struct ProtectedFile {
        dev_t dev;
        ino_t ino;
        std::string path;
    };
    int destFd_ = -1;
    bool checking_ = false;
    std::size_t destLength_ = 0;  // the destination's path, without trailing separators
    std::size_t nameMax_ = 255;   // the destination's file system: the longest name
    unsigned umask_ = 022;
    std::vector<FolderTime> folderTimes_;
    std::vector<ProtectedFile> protected_;
    // Asked by each commit whose name is taken: keeps a protected file.
    const tovra::AtomicFile::Keep keep_ = [this](const struct stat& st) { return ProtectedPath(st) != nullptr; };
    Progress* progress_ = nullptr;
    Progress* asker_ = nullptr;
    std::string destination_;
    // Answers given on the command's thread for entries then handed to others, by index; each
    // thread reads and clears only the bytes of its own entries.
    std::vector<Target> decided_;
};

}  // namespace arc
