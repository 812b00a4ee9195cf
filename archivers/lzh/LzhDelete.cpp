// Deleting members: the archive is rewritten beside itself and renamed into place only when
// the new file is complete, synced and reads back as exactly the kept entries. The old archive
// is never opened for writing.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "AtomicFile.h"
#include "Commands.h"
#include "LzhFormat.h"
#include "Names.h"
#include "Progress.h"
#include "Reasons.h"

namespace lzh {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string Err(arc::Why why) { return arc::Reason(why, {arc::SystemError(errno ? errno : EIO)}); }

// The test hook before each step of the rewrite; false, with errno EIO, fails that step.
class Steps {
public:
    explicit Steps(const StepHook& hook) : hook_(hook) {}
    bool operator()(const char* name) const {
        if (hook_ && !hook_(name)) {
            errno = EIO;
            return false;
        }
        return true;
    }

private:
    const StepHook& hook_;
};

// The real file behind `archive` (a link to it is not what gets replaced), if it may be rewritten.
int WritableArchive(const std::string& archive, std::string& path, std::string& reason) {
    char real[PATH_MAX];
    if (!::realpath(archive.c_str(), real)) {
        reason = arc::Reason(arc::Why::CannotOpenArchive, {archive, arc::SystemError(errno)});
        return arc::kErrOpen;
    }
    path = real;
    // A write-protected archive stays as it is, although replacing it would only need the
    // folder to be writable.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
        reason = arc::Reason(arc::Why::LzhWriteProtected, {path});
        return arc::kErrWrite;
    }
    return arc::kOk;
}

// Marks every entry one of `members` names; a name that matches nothing fails the command.
int MarkDropped(const arc::EntryList& entries, const std::vector<std::string>& members, std::vector<bool>& drop,
                std::string& reason) {
    drop.assign(entries.size(), false);
    // One sorted index for all the names: deleting thousands of members from a large archive
    // must not sort (or walk) the whole listing once per name.
    const arc::MemberIndex index(entries);
    for (const auto& m : members) {
        auto hits = index.Match(m);
        if (hits.empty()) {
            reason = arc::Reason(arc::Why::NoSuchMember, {arc::ShownName(m)});
            return arc::kErrNoMatch;
        }
        for (auto i : hits) drop[i] = true;
    }
    return arc::kOk;
}

// The bytes of the new archive: the stub before the first header (when anything is kept), each
// kept entry's header and data, and the end mark.
std::uint64_t NewSize(const LzhReader& reader, const std::vector<bool>& drop, std::size_t kept) {
    std::uint64_t total = kept > 0 ? reader.FirstHeader() : 0;
    const auto& headers = reader.Headers();
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (!drop[i]) total += headers[i].dataOffset + headers[i].packed - headers[i].offset;
    return total + 1;
}

// Writes the new archive to `out`: byte ranges copied unchanged from `in` -- the stub before the
// first header, then each kept entry -- and the end mark. False, with errno ECANCELED when the
// progress callback asked to stop.
//
// Kept entries mostly lie next to each other, and most are small: the old archive is read a
// large block at a time and the new one written a full buffer at a time, so that an archive of
// many small members costs about what copying its bytes does, not two system calls per member.
bool WriteKept(const LzhReader& reader, int in, const std::vector<bool>& drop, std::size_t kept, int out,
               const Steps& step, arc::Progress& progress) {
    constexpr std::size_t kReadAhead = 256 * 1024;
    std::vector<std::uint8_t> buf(16384);
    std::size_t used = 0;
    FileSource src(in);
    const auto cancelled = [&] {
        if (!progress.Poll()) return false;
        errno = ECANCELED;
        return true;
    };
    const auto flush = [&] {
        if (used == 0) return true;
        if (!step("write") || !tovra::WriteFully(out, buf.data(), used)) return false;
        progress.AddBytes(used);
        used = 0;
        return !cancelled();
    };
    const auto copy = [&](std::uint64_t from, std::uint64_t len) {
        while (len > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, buf.size() - used));
            if (!src.Copy(from, buf.data() + used, n, kReadAhead)) {
                errno = EIO;
                return false;
            }
            used += n;
            from += n;
            len -= n;
            if (used == buf.size() && !flush()) return false;
        }
        return true;
    };
    // A self-extracting stub stays in front of the kept entries; with none left, the result is
    // a plain empty archive (a stub before no header would not be an archive at all).
    if (kept > 0 && !copy(0, reader.FirstHeader())) return false;
    const auto& headers = reader.Headers();
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (drop[i]) continue;
        const Located& h = headers[i];
        progress.Begin(reader.Entries()[i].name);
        if (!copy(h.offset, h.dataOffset + h.packed - h.offset)) return false;
        progress.EntryDone(0);
        if (cancelled()) return false;
    }
    // A full buffer has always been written, so the end mark fits.
    buf[used++] = 0;
    return flush();
}

// True when the archive in `fd` lists exactly the kept entries of `entries`, in their order.
bool ReadsBackAsKept(int fd, const LzhReader& reader, const std::vector<bool>& drop, std::size_t kept,
                     std::string& reason) {
    const arc::EntryList& entries = reader.Entries();
    LzhReader check;
    std::string why;
    // Read in the old archive's code page: without the member whose name decided it, the kept
    // names alone might choose another.
    if (check.OpenFd(fd, why, reader.NamePage()) != arc::kOk || !check.Damage().empty() ||
        check.Entries().size() != kept) {
        reason = arc::Reason(arc::Why::LzhNewUnreadableBecause, {why + check.Damage()});
        return false;
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (drop[i]) continue;
        const arc::Entry& a = entries[i];
        const arc::Entry& b = check.Entries()[k++];
        if (a.name != b.name || a.size != b.size || a.crc != b.crc || a.packed != b.packed) {
            reason = arc::Reason(arc::Why::LzhNewDiffers, {arc::ShownName(a.name)});
            return false;
        }
    }
    return true;
}

// Gives the finished file the archive's name and makes the rename durable.
int PutInPlace(tovra::AtomicFile& out, const std::string& base, const StepHook& hook, const Steps& step,
               std::string& reason) {
    switch (out.Commit(base, hook)) {
        case tovra::AtomicFile::Failure::None:
            break;
        case tovra::AtomicFile::Failure::Close:
            reason = Err(arc::Why::LzhCannotWriteNew);
            return arc::kErrWrite;
        case tovra::AtomicFile::Failure::Name:
            reason = Err(arc::Why::LzhCannotNameNew);
            return arc::kErrWrite;
        case tovra::AtomicFile::Failure::Rename:
        case tovra::AtomicFile::Failure::Kept:  // not asked for: replacing the archive is the point
            reason = Err(arc::Why::LzhCannotPlaceNew);
            return arc::kErrWrite;
    }
    // The rename is done; a failed folder sync cannot undo it, only make it less durable.
    if (step("dirsync")) out.SyncFolder();
    return arc::kOk;
}

}  // namespace

int RemoveMembers(const std::string& archive, const std::vector<std::string>& members, std::string& reason,
                  const StepHook& hook) {
    const Steps step(hook);
    // Reports on the calling thread only: the whole rewrite runs on it.
    arc::Progress progress(archive);
    if (members.empty()) {
        reason = arc::Reason(arc::Why::DeleteArguments);
        return arc::kErrCommand;
    }
    std::string path;
    int rc = WritableArchive(archive, path, reason);
    if (rc != arc::kOk) return rc;
    LzhReader reader;
    rc = reader.Open(path, reason);
    if (rc != arc::kOk) return rc;
    if (!reader.Damage().empty()) {
        reason = arc::Reason(arc::Why::LzhDamagedNotRewritten, {reader.Damage()});
        return arc::kErrFormat;
    }
    std::vector<bool> drop;
    rc = MarkDropped(reader.Entries(), members, drop, reason);
    if (rc != arc::kOk) return rc;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < reader.Headers().size(); ++i) kept += drop[i] ? 0 : 1;
    // A cancel anywhere before the rename leaves the old archive as it was, and no temporary.
    const auto cancelled = [&] {
        reason = arc::Reason(arc::Why::LzhCancelledUnchanged);
        return arc::kErrCancelled;
    };
    if (progress.Start(kept, NewSize(reader, drop, kept))) return cancelled();

    struct stat st;
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0 || fstat(in.get(), &st) != 0) {
        reason = Err(arc::Why::CannotOpenArchiveBecause);
        return arc::kErrOpen;
    }
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = path.substr(slash + 1);
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0) {
        reason = Err(arc::Why::LzhCannotOpenFolder);
        return arc::kErrWrite;
    }
    // Read and written: the new archive is read back before it replaces the old one. Whatever
    // fails from here on, `out` takes its temporary with it.
    tovra::AtomicFile out;
    const bool unnamed = step("tmpfile");
    if (!out.Create(dirFd.get(), O_RDWR, unnamed, [&](int attempt) {
            char buf[64];
            std::snprintf(buf, sizeof buf, ".tovra-del-%ld-%d.tmp", static_cast<long>(getpid()), attempt);
            return "." + base.substr(0, 100) + buf;
        })) {
        reason = Err(arc::Why::LzhCannotCreateTemporary);
        return arc::kErrWrite;
    }
    if (!WriteKept(reader, in.get(), drop, kept, out.Fd(), step, progress)) {
        if (progress.Cancelled()) return cancelled();
        reason = Err(arc::Why::LzhCannotWriteNew);
        return arc::kErrWrite;
    }
    if (!step("fsync") || ::fsync(out.Fd()) != 0) {
        reason = Err(arc::Why::LzhCannotSyncNew);
        return arc::kErrWrite;
    }
    if (!step("verify")) {
        reason = arc::Reason(arc::Why::LzhNewUnreadable);
        return arc::kErrWrite;
    }
    if (!ReadsBackAsKept(out.Fd(), reader, drop, kept, reason)) return arc::kErrInternal;
    if (!step("chmod") || ::fchmod(out.Fd(), st.st_mode & 07777) != 0) {
        reason = Err(arc::Why::LzhCannotSetPermissions);
        return arc::kErrWrite;
    }
    // Another owner's archive in a folder we may write becomes ours, as any rewrite would: a
    // failed change of owner is no reason to keep the old archive.
    [[maybe_unused]] const int owned = ::fchown(out.Fd(), st.st_uid, st.st_gid);
    // The last moment a cancel can keep the old archive; the end is reported once it is replaced.
    if (progress.Poll()) return cancelled();
    rc = PutInPlace(out, base, hook, step, reason);
    progress.Finish();
    return rc;
}

}  // namespace lzh
