#pragma once
// A file that appears under its name whole or not at all. It is written as a temporary in a
// folder the caller holds open -- unnamed (O_TMPFILE) where the file system has such files, so a
// killed process leaves nothing behind, and otherwise under a fresh hidden name -- and only the
// commit gives it its real name, by a rename over whatever had that name. Until then the old file
// is untouched, whatever fails and whenever the process dies.
//
// Used by the extraction of the archiver libraries, by the rewrite of an archive on delete and by
// the program's settings file, so it depends on nothing but the C library.
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>

namespace tovra {

// Writes all of `data`, resuming after interruptions; false with errno set (EIO when the file
// system took nothing without saying why).
bool WriteFully(int fd, const void* data, std::size_t size);

// A fresh hidden name for a temporary: ".tovra-<pid>-<counter>-<clock>.tmp".
std::string UniqueTempName();

class AtomicFile {
public:
    // A candidate name for the temporary, asked again (with the next attempt number) while the
    // names it gives are taken.
    using Namer = std::function<std::string(int attempt)>;
    // Called before a step of the commit ("link" before each attempt at naming an unnamed file,
    // "rename" before the rename); false makes that step fail with EIO. For tests that fail or
    // kill the commit part way.
    using Hook = std::function<bool(const char* step)>;
    // Told what already has the name a commit is about to replace (as fstatat sees it, links not
    // followed); true keeps it: the commit then fails with Failure::Kept and the temporary goes.
    using Keep = std::function<bool(const struct stat& existing)>;
    // Which part of the commit went wrong; errno says why (EEXIST for Kept).
    enum class Failure { None, Close, Name, Rename, Kept };

    AtomicFile() = default;
    // An uncommitted temporary is dropped: closed, and removed if it had a name.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary in the folder `dirFd`, which the caller keeps open until the commit.
    // `access` is O_WRONLY or O_RDWR. An unnamed file when `unnamed` is set and the system has
    // them, a named one otherwise (or when the file system refuses unnamed ones). False with errno.
    bool Create(int dirFd, int access, bool unnamed, const Namer& namer = {});
    int Fd() const { return fd_; }
    bool Unnamed() const { return unnamed_; }

    // Puts the file in place as `name` in the folder, replacing what had that name, and closes it.
    Failure Commit(const std::string& name, const Hook& hook = {});
    // As Commit, but an unnamed file is linked straight to `name` when nothing has it: one folder
    // operation instead of two. What already has the name is replaced as by Commit, unless `keep`
    // says to keep it (asked only when the name is taken, so a free name costs nothing more).
    Failure CommitNew(const std::string& name, const Keep& keep = {});
    // Puts the file in place under the first name `names` gives (attempt 0, 1, ...) that nothing
    // has, never replacing anything: a taken name is found by the link or rename itself failing,
    // so a name taken meanwhile is never lost. Failure::Name with EEXIST when every one is taken.
    Failure CommitBeside(const Namer& names);
    // Makes the folder's new entry durable (after Commit).
    void SyncFolder() const;
    // Closes the temporary and removes its name, if it has one.
    void Discard();

private:
    bool LinkAt(const std::string& name) const;
    // The unnamed file is linked as `name`: closes it, and takes the name back when the close fails.
    Failure CloseLinked(const std::string& name);
    Failure NameTemporary(const Hook& hook);
    Failure CloseAndRename(const std::string& name, const Hook& hook);

    int dirFd_ = -1;
    int fd_ = -1;
    bool unnamed_ = false;
    std::string tmpName_;  // the temporary's name once it has one
    Namer namer_;
};

}  // namespace tovra
