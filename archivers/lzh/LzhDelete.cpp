// Deleting members: the archive is rewritten beside itself and renamed into place only when
// the new file is complete, synced and reads back as exactly the kept entries. The old archive
// is never opened for writing.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "LzhFormat.h"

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
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::string Err(const char* what) { return std::string(what) + ": " + std::strerror(errno ? errno : EIO); }

}  // namespace

int RemoveMembers(const std::string& archive, const std::vector<std::string>& members, std::string& reason,
                  const StepHook& hook) {
    auto step = [&](const char* name) {
        if (hook && !hook(name)) {
            errno = EIO;
            return false;
        }
        return true;
    };
    if (members.empty()) {
        reason = "no member named";
        return arc::kErrCommand;
    }
    // Replace the real file, not a link that leads to it.
    char real[PATH_MAX];
    if (!::realpath(archive.c_str(), real)) {
        reason = "cannot open " + archive + ": " + std::strerror(errno);
        return arc::kErrOpen;
    }
    std::string path = real;
    // A write-protected archive stays as it is, although replacing it would only need the
    // folder to be writable.
    struct stat pst;
    if (::stat(path.c_str(), &pst) != 0 || (pst.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
        reason = "the archive is write-protected: " + path;
        return arc::kErrWrite;
    }
    LzhReader reader;
    int rc = reader.Open(path, reason);
    if (rc != arc::kOk) return rc;
    if (!reader.Damage().empty()) {
        reason = "archive is damaged, not rewritten: " + reader.Damage();
        return arc::kErrFormat;
    }
    const auto& entries = reader.Entries();
    const auto& headers = reader.Headers();
    std::vector<bool> drop(entries.size(), false);
    // One sorted index for all the names: deleting thousands of members from a large archive
    // must not sort (or walk) the whole listing once per name.
    const arc::MemberIndex index(entries);
    for (const auto& m : members) {
        auto hits = index.Match(m);
        if (hits.empty()) {
            reason = "no member named " + m;
            return arc::kErrNoMatch;
        }
        for (auto i : hits) drop[i] = true;
    }

    struct stat st;
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0 || fstat(in.get(), &st) != 0) {
        reason = Err("cannot open archive");
        return arc::kErrOpen;
    }
    std::size_t slash = path.rfind('/');
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    std::string base = path.substr(slash + 1);
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0) {
        reason = Err("cannot open the archive's folder");
        return arc::kErrWrite;
    }
    // An unnamed file where the file system has them: nothing is left behind if we die.
    std::string tmpName;
    bool unnamed = true;
    Fd out(step("tmpfile") ? ::openat(dirFd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1);
    if (out.get() < 0) {
        unnamed = false;
        char buf[64];
        for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
            std::snprintf(buf, sizeof buf, ".tovra-del-%ld-%d.tmp", static_cast<long>(getpid()), attempt);
            tmpName = "." + base.substr(0, 100) + buf;
            out.reset(::openat(dirFd.get(), tmpName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (out.get() < 0 && errno != EEXIST) break;
        }
        if (out.get() < 0) {
            reason = Err("cannot create a temporary file beside the archive");
            return arc::kErrWrite;
        }
    }
    auto fail = [&](int code, const std::string& why) {
        if (!tmpName.empty()) ::unlinkat(dirFd.get(), tmpName.c_str(), 0);
        reason = why;
        return code;
    };

    // Copy byte ranges unchanged: the stub before the first header, then each kept entry.
    std::vector<std::uint8_t> buf(16384);
    FileSource src(in.get());
    auto copy = [&](std::uint64_t from, std::uint64_t len) {
        while (len > 0) {
            std::size_t n = len < buf.size() ? static_cast<std::size_t>(len) : buf.size();
            if (!src.Read(from, buf.data(), n)) {
                errno = EIO;
                return false;
            }
            if (!step("write") || !WriteAll(out.get(), buf.data(), n)) return false;
            from += n;
            len -= n;
        }
        return true;
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < headers.size(); ++i) kept += drop[i] ? 0 : 1;
    // A self-extracting stub stays in front of the kept entries; with none left, the result is
    // a plain empty archive (a stub before no header would not be an archive at all).
    if (kept > 0 && !copy(0, reader.FirstHeader())) return fail(arc::kErrWrite, Err("cannot write the new archive"));
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (drop[i]) continue;
        const Located& h = headers[i];
        if (!copy(h.offset, h.dataOffset + h.packed - h.offset))
            return fail(arc::kErrWrite, Err("cannot write the new archive"));
    }
    const std::uint8_t endMark = 0;
    if (!step("write") || !WriteAll(out.get(), &endMark, 1)) return fail(arc::kErrWrite, Err("cannot write the new archive"));
    if (!step("fsync") || ::fsync(out.get()) != 0) return fail(arc::kErrWrite, Err("cannot sync the new archive"));

    // Read it back: it must be an archive of exactly the kept entries.
    if (!step("verify")) return fail(arc::kErrWrite, "the new archive does not read back");
    {
        LzhReader check;
        std::string why;
        if (check.OpenFd(out.get(), why) != arc::kOk || !check.Damage().empty() || check.Entries().size() != kept)
            return fail(arc::kErrInternal, "the new archive does not read back: " + why + check.Damage());
        std::size_t k = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (drop[i]) continue;
            const arc::Entry& a = entries[i];
            const arc::Entry& b = check.Entries()[k++];
            if (a.name != b.name || a.size != b.size || a.crc != b.crc || a.packed != b.packed)
                return fail(arc::kErrInternal, "the new archive does not read back: " + a.name + " differs");
        }
    }
    if (!step("chmod") || ::fchmod(out.get(), st.st_mode & 07777) != 0)
        return fail(arc::kErrWrite, Err("cannot set the new archive's permissions"));
    if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
        // Another owner's archive in a folder we may write: it becomes ours, as any rewrite would.
    }
    if (unnamed) {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", out.get());
        char name[64];
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            std::snprintf(name, sizeof name, ".tovra-del-%ld-%d.tmp", static_cast<long>(getpid()), attempt);
            tmpName = "." + base.substr(0, 100) + name;
            if (!step("link")) return fail(arc::kErrWrite, Err("cannot name the new archive"));
            if (::linkat(AT_FDCWD, proc, dirFd.get(), tmpName.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                linked = true;
            } else if (errno != EEXIST) {
                tmpName.clear();
                return fail(arc::kErrWrite, Err("cannot name the new archive"));
            }
        }
        if (!linked) {
            tmpName.clear();
            return fail(arc::kErrWrite, "cannot name the new archive");
        }
    }
    if (!step("rename") || ::renameat(dirFd.get(), tmpName.c_str(), dirFd.get(), base.c_str()) != 0)
        return fail(arc::kErrWrite, Err("cannot put the new archive in place"));
    tmpName.clear();
    // The rename is done; a failed folder sync cannot undo it, only make it less durable.
    if (step("dirsync")) ::fsync(dirFd.get());
    return arc::kOk;
}

}  // namespace lzh
