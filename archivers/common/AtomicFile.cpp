#include "AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace tovra {

namespace {

// Names tried before giving up when every one is taken.
constexpr int kAttempts = 100;

// Unnamed files are put in place through their /proc/self/fd link (linking a descriptor
// directly needs a privilege users lack), so they are used only where /proc is there.
bool UnnamedFilesUsable() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

}  // namespace

bool WriteFully(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string UniqueTempName() {
    static std::atomic<unsigned> counter{0};
    unsigned n = counter.fetch_add(1);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char buf[64];
    std::snprintf(buf, sizeof buf, ".tovra-%ld-%u-%lx.tmp", static_cast<long>(getpid()), n,
                  static_cast<unsigned long>(ts.tv_nsec));
    return buf;
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Create(int dirFd, int access, bool unnamed, const Namer& namer) {
    Discard();
    dirFd_ = dirFd;
    namer_ = namer ? namer : [](int) { return UniqueTempName(); };
    fd_ = unnamed && UnnamedFilesUsable() ? ::openat(dirFd, ".", O_TMPFILE | access | O_CLOEXEC, 0600) : -1;
    unnamed_ = fd_ >= 0;
    for (int attempt = 0; attempt < kAttempts && fd_ < 0; ++attempt) {
        std::string name = namer_(attempt);
        fd_ = ::openat(dirFd, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            tmpName_ = std::move(name);
        else if (errno != EEXIST)
            break;
    }
    return fd_ >= 0;
}

bool AtomicFile::LinkAt(const std::string& name) const {
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
    return ::linkat(AT_FDCWD, proc, dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

AtomicFile::Failure AtomicFile::NameTemporary(const Hook& hook) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (hook && !hook("link")) {
            errno = EIO;
            return Failure::Name;
        }
        std::string name = namer_(attempt);
        if (LinkAt(name)) {
            tmpName_ = std::move(name);
            return Failure::None;
        }
        if (errno != EEXIST) return Failure::Name;
    }
    return Failure::Name;
}

AtomicFile::Failure AtomicFile::CloseAndRename(const std::string& name, const Hook& hook) {
    const int fd = fd_;
    fd_ = -1;
    // A write the file system kept back may fail only now; the file is then not put in place.
    if (::close(fd) != 0) return Failure::Close;
    if (hook && !hook("rename")) {
        errno = EIO;
        return Failure::Rename;
    }
    if (::renameat(dirFd_, tmpName_.c_str(), dirFd_, name.c_str()) != 0) return Failure::Rename;
    tmpName_.clear();
    return Failure::None;
}

AtomicFile::Failure AtomicFile::Commit(const std::string& name, const Hook& hook) {
    Failure f = unnamed_ && tmpName_.empty() ? NameTemporary(hook) : Failure::None;
    if (f == Failure::None) f = CloseAndRename(name, hook);
    if (f != Failure::None) Discard();
    return f;
}

AtomicFile::Failure AtomicFile::CloseLinked(const std::string& name) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) == 0) return Failure::None;
    // Nothing had the name before the link, so taking it back restores the folder.
    const int err = errno;
    ::unlinkat(dirFd_, name.c_str(), 0);
    errno = err;
    return Failure::Close;
}

AtomicFile::Failure AtomicFile::CommitNew(const std::string& name, const Keep& keep) {
    // What has the name, if the caller wants to keep it: the commit is then given up.
    auto kept = [&] {
        struct stat st;
        if (!keep || ::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !keep(st)) return false;
        Discard();
        errno = EEXIST;
        return true;
    };
    if (unnamed_ && tmpName_.empty()) {
        if (LinkAt(name)) return CloseLinked(name);
        // Anything but a taken name is a failure; a taken name is replaced by a rename, so what
        // was there stays whole until the new file replaces it.
        if (errno != EEXIST) {
            Discard();
            return Failure::Name;
        }
    }
    if (kept()) return Failure::Kept;
    return Commit(name);
}

AtomicFile::Failure AtomicFile::CommitBeside(const Namer& names) {
    // Numbered names beside a target: enough for any folder a person fills by hand.
    constexpr int kBesideAttempts = 10000;
    if (!unnamed_ || !tmpName_.empty()) {
        // A named temporary: closed first, as Commit does, so a late write error keeps it out.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            Discard();
            return Failure::Close;
        }
    }
    for (int attempt = 0; attempt < kBesideAttempts; ++attempt) {
        const std::string name = names(attempt);
        bool placed;
        if (fd_ >= 0) {
            placed = LinkAt(name);
        } else {
            placed = ::renameat2(dirFd_, tmpName_.c_str(), dirFd_, name.c_str(), RENAME_NOREPLACE) == 0;
            // A file system without the flag: a hard link fails on a taken name just the same.
            if (!placed && errno == EINVAL && ::linkat(dirFd_, tmpName_.c_str(), dirFd_, name.c_str(), 0) == 0) {
                ::unlinkat(dirFd_, tmpName_.c_str(), 0);
                placed = true;
            }
            if (placed) tmpName_.clear();
        }
        if (placed) return fd_ < 0 ? Failure::None : CloseLinked(name);
        if (errno != EEXIST) break;
    }
    Discard();
    return Failure::Name;
}

void AtomicFile::SyncFolder() const {
    if (dirFd_ >= 0) ::fsync(dirFd_);
}

void AtomicFile::Discard() {
    const int err = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmpName_.empty()) ::unlinkat(dirFd_, tmpName_.c_str(), 0);
    tmpName_.clear();
    errno = err;
}

}  // namespace tovra
