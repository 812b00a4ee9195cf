#include "SafeWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "AtomicFile.h"
#include "Names.h"
#include "Pipeline.h"
#include "Progress.h"
#include "Reasons.h"

namespace arc {

namespace {

std::string Joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i) s += '/';
        s += parts[i];
    }
    return s;
}

bool IsDrivePrefixed(const std::string& c) {
    return c.size() >= 2 && c[1] == ':' && ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

// What a special file is, from its file type bits, for the reason that refuses it.
std::string SpecialKind(std::uint32_t mode) {
    switch (mode & 0170000) {
        case 0020000:
            return Reason(Why::CharacterDevice);
        case 0060000:
            return Reason(Why::BlockDevice);
        case 0010000:
            return Reason(Why::Fifo);
        case 0140000:
            return Reason(Why::Socket);
        default:
            return Reason(Why::SpecialFile);
    }
}

// Whether the command was cancelled, reporting first when this is the command's own thread.
// "name (n).ext": the number before the last extension; a name that starts with its only dot
// (".profile") has none.
std::string NumberedName(const std::string& name, int n) {
    const std::size_t dot = name.rfind('.');
    const std::string number = " (" + std::to_string(n) + ")";
    if (dot == std::string::npos || dot == 0) return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

bool CancelledNow(Progress* progress) { return progress && progress->Poll(); }

// What both sinks of a file check before they take a block: the entry's size, then the command's
// cancel. A pipelined file is checked on the decoding thread, so the decoder is stopped exactly
// where it would be without the pipeline.
struct EntryChecks {
    EntryChecks(std::uint64_t most, Progress* progress) : most(most), progress(progress) {}
    // Whether `size` more bytes may go; when not, `overflow` or `cancelled` says why.
    bool Admit(std::size_t size) {
        if (size > most - written) {
            overflow = true;
            return false;
        }
        // A cancel drops the file being written: it is never put in place half-written.
        if (CancelledNow(progress)) {
            cancelled = true;
            return false;
        }
        return true;
    }
    const std::uint64_t most;
    Progress* const progress;
    std::uint64_t written = 0;  // counted by the sink once the bytes are its own
    bool overflow = false;
    bool cancelled = false;
};

class FdSink : public Sink {
public:
    FdSink(int fd, std::uint64_t limit, Progress* progress) : checks(limit, progress), fd_(fd) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (!checks.Admit(size)) return false;
        if (fd_ >= 0 && !tovra::WriteFully(fd_, data, size)) {
            error = errno;
            return false;
        }
        checks.written += size;
        if (checks.progress) checks.progress->AddBytes(size);
        return true;
    }
    std::uint64_t Written() const { return checks.written; }
    EntryChecks checks;
    int error = 0;

private:
    int fd_;
};

// The decoding thread's side of a pipelined file, where the checks are kept.
// It also reports progress, since it runs on the decoding thread (the one that called the
// command, when the file is extracted alone) while the writing thread only counts.
class LimitedPipe final : public HandOffSink {
public:
    LimitedPipe(PipelinedSink& pipe, std::uint64_t limit, Progress* progress) : checks(limit, progress), pipe_(pipe) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (!checks.Admit(size)) return false;
        checks.written += size;
        return pipe_.Write(data, size);
    }
    bool TakeCheck(CheckUpdate update, void* state) override { return pipe_.TakeCheck(update, state); }
    void SettleCheck() override { pipe_.SettleCheck(); }
    void DropCheck() override { pipe_.DropCheck(); }
    std::uint8_t* Room(std::size_t& size) override { return pipe_.Room(size); }
    bool Commit(std::size_t size) override {
        if (!checks.Admit(size)) return false;
        checks.written += size;
        return pipe_.Commit(size);
    }
    EntryChecks checks;

private:
    PipelinedSink& pipe_;
};

struct timespec MtimeSpec(std::int64_t t) {
    struct timespec ts[1];
    ts[0].tv_sec = static_cast<time_t>(t);
    ts[0].tv_nsec = 0;
    return ts[0];
}

// The process umask without changing it (setting and restoring it would race with other
// threads creating files); Linux reports it in /proc/self/status.
unsigned CurrentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        std::fclose(f);
        if (found) return mask & 0777;
    }
    unsigned old = ::umask(022);
    ::umask(old);
    return old;
}

// Decodes entry `index` into `fd` (-1: checks and discards), stopping at `size` bytes. With
// `pipelined`, a file of at least kPipelineMinSize is written on a second thread while this one
// decodes. `written`: the bytes that reached the file.
int DecodeToFile(Reader& reader, std::size_t index, std::uint64_t size, int fd, bool pipelined, Progress* progress,
                 std::uint64_t& written, std::string& reason) {
    FdSink sink(fd, size, progress);
    std::string why;
    int rc;
    if (pipelined && size >= kPipelineMinSize) {
        PipelinedSink pipe(sink);
        LimitedPipe front(pipe, size, progress);
        rc = reader.Decode(index, front, why);
        // Whatever the decoder handed on is written before the outcome is judged, so a write
        // error is found exactly where writing on this thread would have found it.
        pipe.Finish();
        if (front.checks.overflow) sink.checks.overflow = true;
        if (front.checks.cancelled) sink.checks.cancelled = true;
    } else {
        rc = reader.Decode(index, sink, why);
    }
    written = sink.Written();
    if (rc == kOk && (sink.error || sink.checks.overflow || sink.checks.cancelled)) rc = kErrInternal;
    if (rc == kOk) return kOk;
    if (sink.checks.cancelled) {
        reason = Reason(Why::Cancelled);
        return kErrCancelled;
    }
    if (sink.error) {
        reason = Reason(Why::WriteFailed, {SystemError(sink.error)});
        return kErrWrite;
    }
    if (sink.checks.overflow) {
        reason = Reason(Why::MoreThanSize);
        return kErrData;
    }
    reason = why;
    return rc;
}

}  // namespace

bool SplitSafePath(const std::string& name, std::vector<std::string>& parts, std::string& reason) {
    parts.clear();
    if (name.empty()) {
        reason = Reason(Why::EmptyName);
        return false;
    }
    if (name[0] == '/') {
        reason = Reason(Why::AbsolutePath);
        return false;
    }
    std::string cur;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            // "a//b" and "./a" are in real archives (CAB and ZIP makers that joined folder names
            // carelessly); every other tool writes them as "a/b" and "a", and neither can climb.
            if (cur.empty() || cur == ".") {
                cur.clear();
                continue;
            }
            if (cur == "..") {
                reason = Reason(Why::DotDotInPath);
                return false;
            }
            if (IsDrivePrefixed(cur) && parts.empty()) {
                reason = Reason(Why::DrivePrefix);
                return false;
            }
            parts.push_back(cur);
            cur.clear();
        } else if (name[i] == '\0') {
            reason = Reason(Why::NulInPath);
            return false;
        } else {
            cur += name[i];
        }
    }
    if (parts.empty()) {
        reason = Reason(Why::EmptyName);
        return false;
    }
    return true;
}

bool LinkStaysInside(const std::vector<std::string>& linkParts, const std::string& target) {
    if (target.empty() || target[0] == '/' || linkParts.empty()) return false;
    // The link's own folders were walked without following links, so they are real folders:
    // a leading ".." climbs one of them. After the first ordinary component no ".." is
    // allowed, since that component may itself be a link whose ".." is somewhere else.
    std::size_t depth = linkParts.size() - 1;
    bool descending = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= target.size(); ++i) {
        if (i < target.size() && target[i] != '/') continue;
        std::string c = target.substr(start, i - start);
        start = i + 1;
        if (c.empty() || c == ".") {
            if (c.empty() && i < target.size()) return false;  // "a//b"
            continue;
        }
        if (c == "..") {
            if (descending || depth == 0) return false;
            --depth;
            continue;
        }
        if (IsDrivePrefixed(c) && !descending) return false;
        if (c.find('\0') != std::string::npos) return false;
        descending = true;
    }
    return true;
}

FolderCache::~FolderCache() {
    Truncate(0);
    if (deepFd_ >= 0) ::close(deepFd_);
}

void FolderCache::Truncate(std::size_t keep) {
    while (fds_.size() > keep) {
        ::close(fds_.back());
        fds_.pop_back();
    }
    parts_.resize(fds_.size());
}

Extractor::~Extractor() {
    if (destFd_ >= 0) ::close(destFd_);
}

int Extractor::Open(const std::string& destination, std::string& reason) {
    if (destination.empty()) {
        reason = Reason(Why::NoDestination);
        return kErrDestination;
    }
    if (destination[0] != '/') {
        reason = Reason(Why::DestinationNotAbsolute, {destination});
        return kErrDestination;
    }
    // The user's own path: parents are created and links along it are followed.
    std::string path;
    std::size_t pos = 1;
    while (pos <= destination.size()) {
        std::size_t next = destination.find('/', pos);
        if (next == std::string::npos) next = destination.size();
        path = destination.substr(0, next);
        if (next > pos && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            reason = Reason(Why::CannotCreateDestination, {path, SystemError(errno)});
            return kErrDestination;
        }
        pos = next + 1;
    }
    destFd_ = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (destFd_ < 0) {
        reason = Reason(Why::CannotOpenDestination, {destination, SystemError(errno)});
        return kErrDestination;
    }
    umask_ = CurrentUmask();
    destLength_ = destination.size();
    destination_ = destination;
    while (destLength_ > 1 && destination[destLength_ - 1] == '/') --destLength_;
    const long nameMax = ::fpathconf(destFd_, _PC_NAME_MAX);
    nameMax_ = nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX;
    return kOk;
}

std::string Extractor::TooLong(const std::vector<std::string>& parts) const {
    std::size_t length = destLength_;
    for (const std::string& p : parts) {
        if (p.size() > nameMax_) return Reason(Why::NameTooLong, {p.size(), nameMax_});
        length += 1 + p.size();
    }
    // Folders below this are reached one at a time, so the system itself could make them; but no
    // program could open what lies there by its path, nor remove it with an ordinary tool.
    if (length >= PATH_MAX) return Reason(Why::PathTooLong, {length, parts.size(), PATH_MAX - 1});
    return {};
}

int Extractor::OpenStep(int parent, const std::vector<std::string>& parts, std::size_t i, bool create, int& fd,
                        std::string& reason) {
    fd = ::openat(parent, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(parent, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            reason = Reason(Why::CannotCreateFolder, {ShownName(Joined(parts, i + 1)), SystemError(errno)});
            return kErrWrite;
        }
        fd = ::openat(parent, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR) {
            reason = Reason(Why::NotAFolder, {ShownName(Joined(parts, i + 1))});
            return kErrUnsafePath;
        }
        reason = Reason(Why::CannotOpenFolder, {ShownName(Joined(parts, i + 1)), SystemError(err)});
        return kErrWrite;
    }
    return kOk;
}

int Extractor::OpenFolder(const std::vector<std::string>& parts, std::size_t count, bool create, int& fd,
                          std::string& reason) {
    fd = ::dup(destFd_);
    if (fd < 0) {
        reason = Reason(Why::CannotOpenDestinationAgain, {SystemError(errno)});
        return kErrWrite;
    }
    for (std::size_t i = 0; i < count; ++i) {
        int next;
        const int rc = OpenStep(fd, parts, i, create, next, reason);
        ::close(fd);
        if (rc != kOk) return rc;
        fd = next;
    }
    return kOk;
}

void Extractor::Protect(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) protected_.push_back({st.st_dev, st.st_ino, path});
    }
}

const std::string* Extractor::ProtectedPath(const struct stat& st) const {
    for (const ProtectedFile& p : protected_)
        if (p.dev == st.st_dev && p.ino == st.st_ino) return &p.path;
    return nullptr;
}

std::string Extractor::RefusalOver(const std::string& path) const {
    if (!protected_.empty() && &path == &protected_.front().path) return Reason(Why::WouldReplaceArchive);
    const std::size_t slash = path.rfind('/');
    return Reason(Why::WouldReplaceVolume, {path.substr(slash == std::string::npos ? 0 : slash + 1)});
}

std::string Extractor::RefusalAt(int dirFd, const std::string& name) const {
    struct stat st;
    const std::string* path =
        ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? ProtectedPath(st) : nullptr;
    return path ? RefusalOver(*path) : std::string();
}

int Extractor::Extract(Reader& reader, std::size_t index, std::string& reason, FolderCache* cache, bool pipelined) {
    if (destFd_ < 0 && !checking_) {
        reason = Reason(Why::NoDestination);
        return kErrDestination;
    }
    const Entry& e = reader.Entries().at(index);
    // No member is started after a cancel.
    if (progress_ && progress_->Cancelled()) {
        reason = ShownName(e.name) + ": " + Reason(Why::Cancelled);
        return kErrCancelled;
    }
    Target target = kUnasked;
    if (Asks() && e.type == EntryType::File) {
        if (index < decided_.size()) std::swap(target, decided_[index]);
        if (target == kUnasked) target = Ask(e);
        if (target == kCancel) {
            reason = ShownName(e.name) + ": " + Reason(Why::Cancelled);
            return kErrCancelled;
        }
        if (target == kSkip) {
            if (progress_) progress_->EntryDone(e.size);
            reason = ShownName(e.name);
            return kSkipped;
        }
    }
    if (progress_) progress_->Begin(e.name);
    std::uint64_t written = 0;
    const int rc = checking_ ? CheckEntry(reader, index, e, reason, pipelined, written)
                             : ExtractEntry(reader, index, e, reason, cache, pipelined, written, target);
    // Every entry's size counts as done once it is done with, however far its data got.
    if (progress_ && rc != kErrCancelled) progress_->EntryDone(e.type == EntryType::File ? e.size - written : 0);
    return rc;
}

void Extractor::Decide(const Reader& reader, std::size_t index) {
    const Entry& e = reader.Entries().at(index);
    if (!Asks() || e.type != EntryType::File) return;
    if (decided_.size() < reader.Entries().size()) decided_.resize(reader.Entries().size(), kUnasked);
    decided_[index] = Ask(e);
}

Extractor::Target Extractor::Ask(const Entry& e) {
    if (asker_->Cancelled()) return kCancel;
    std::vector<std::string> parts;
    std::string why;
    // An unsafe name is refused later, with its reason; a missing folder holds no file yet.
    if (!SplitSafePath(e.name, parts, why) || !TooLong(parts).empty()) return kFree;
    struct stat st;
    // Most targets do not exist (a fresh destination): one look by the whole relative path says
    // so, where the walk below costs a system call per folder. Nothing is there by that path
    // means nothing is there by the walk either, which follows no link.
    const std::string relative = Joined(parts, parts.size());
    if (::fstatat(destFd_, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return kFree;
    int dirFd;
    if (OpenFolder(parts, parts.size() - 1, false, dirFd, why) != kOk) return kFree;
    const bool exists = ::fstatat(dirFd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dirFd);
    // A folder is not replaced by a file whatever the answer, and the archive is refused anyway.
    if (!exists || S_ISDIR(st.st_mode) || ProtectedPath(st)) return kFree;
    std::string target = destination_.substr(0, destLength_);
    if (target.back() != '/') target += '/';
    target += relative;
    TOverwriteInfo info{};
    info.Size = sizeof info;
    info.TargetPath = target.c_str();
    info.EntryName = e.name.c_str();
    info.ExistingSize = static_cast<std::uint64_t>(st.st_size);
    info.ExistingTime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    info.EntrySize = e.size;
    info.EntryTime = e.hasMtime ? e.mtime : 0;
    info.EntryHasTime = e.hasMtime ? 1 : 0;
    switch (asker_->AskOverwrite(info)) {
        case Overwrite::Replace:
            return kReplace;
        case Overwrite::Skip:
            return kSkip;
        case Overwrite::KeepBoth:
            return kKeepBoth;
        default:
            return kCancel;
    }
}

int Extractor::ExtractEntry(Reader& reader, std::size_t index, const Entry& e, std::string& reason, FolderCache* cache,
                            bool pipelined, std::uint64_t& written, Target target) {
    std::vector<std::string> parts;
    std::string why;
    if (!SplitSafePath(e.name, parts, why)) {
        // A folder entry "./" (zip -r . writes one) is the destination itself: nothing to do.
        if (e.type == EntryType::Folder && e.name[0] == '.' && e.name.find_first_not_of("./") == std::string::npos &&
            e.name.find("..") == std::string::npos)
            return kOk;
        reason = ShownName(e.name) + ": " + Reason(Why::UnsafeName, {why});
        return kErrUnsafePath;
    }
    if (e.type == EntryType::Special) {
        reason = ShownName(e.name) + ": " + Reason(Why::SpecialNotWritten, {SpecialKind(e.mode)});
        return kErrUnsafePath;
    }
    if (const std::string tooLong = TooLong(parts); !tooLong.empty()) {
        reason = ShownName(e.name) + ": " + tooLong;
        return kErrWrite;
    }
    int rc;
    if (e.type == EntryType::Folder) {
        int fd;
        rc = OpenFolder(parts, parts.size(), true, fd, why);
        if (rc == kOk) {
            if (e.mode) ::fchmod(fd, ((e.mode & 0777) | 0700) & ~umask_);
            ::close(fd);
            if (e.hasMtime) folderTimes_.push_back({e.name, parts.size(), e.mtime});
        }
    } else if (e.type == EntryType::Symlink) {
        rc = ExtractLink(e, parts, why);
    } else {
        rc = ExtractFile(reader, index, e, parts, why, cache, pipelined, written, target);
    }
    if (rc == kSkipped) {
        reason = ShownName(e.name);
        return rc;
    }
    if (rc != kOk) reason = ShownName(e.name) + ": " + why;
    return rc;
}

int Extractor::CheckEntry(Reader& reader, std::size_t index, const Entry& e, std::string& reason, bool pipelined,
                          std::uint64_t& written) {
    std::string why;
    int rc = kOk;
    if (e.type == EntryType::Symlink && e.linkTarget.empty()) {
        why = Reason(Why::LinkWithoutTarget);
        rc = kErrData;
    } else if (e.type == EntryType::File) {
        if (e.encrypted && !reader.HasPassword()) {
            why = Reason(Why::NeedsPassword);
            rc = kErrEncrypted;
        } else {
            rc = DecodeToFile(reader, index, e.size, -1, pipelined, progress_, written, why);
        }
    }
    if (rc != kOk) reason = ShownName(e.name) + ": " + why;
    return rc;
}

int Extractor::FileFolder(const std::vector<std::string>& parts, FolderCache* cache, int& dirFd, std::string& reason) {
    // As deep as folders commonly go, and a small share of the descriptors a process may hold
    // even with a cache on each of eight threads.
    constexpr std::size_t kChainDepth = 32;
    const std::size_t depth = parts.size() - 1;
    if (!cache) return OpenFolder(parts, depth, true, dirFd, reason);
    if (depth > kChainDepth) {
        if (cache->deepFd_ >= 0 && cache->deepParts_.size() == depth &&
            std::equal(cache->deepParts_.begin(), cache->deepParts_.end(), parts.begin())) {
            dirFd = cache->deepFd_;
            return kOk;
        }
        const int rc = OpenFolder(parts, depth, true, dirFd, reason);
        if (rc != kOk) return rc;
        if (cache->deepFd_ >= 0) ::close(cache->deepFd_);
        cache->deepFd_ = dirFd;
        cache->deepParts_.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(depth));
        return kOk;
    }
    std::size_t same = 0;
    while (same < cache->parts_.size() && same < depth && cache->parts_[same] == parts[same]) ++same;
    cache->Truncate(same);
    for (std::size_t i = same; i < depth; ++i) {
        int next;
        const int rc = OpenStep(i ? cache->fds_[i - 1] : destFd_, parts, i, true, next, reason);
        if (rc != kOk) return rc;
        cache->fds_.push_back(next);
        cache->parts_.push_back(parts[i]);
    }
    dirFd = depth ? cache->fds_[depth - 1] : destFd_;
    return kOk;
}

int Extractor::ExtractFile(Reader& reader, std::size_t index, const Entry& e, const std::vector<std::string>& parts,
                           std::string& reason, FolderCache* cache, bool pipelined, std::uint64_t& written,
                           Target target) {
    if (e.encrypted && !reader.HasPassword()) {
        reason = Reason(Why::NeedsPassword);
        return kErrEncrypted;
    }
    int dirFd;
    int rc = FileFolder(parts, cache, dirFd, reason);
    if (rc != kOk) return rc;
    // The cached folder stays open for the next file; any other is closed when this one is done.
    struct Release {
        int fd;
        bool keep;
        ~Release() {
            if (!keep) ::close(fd);
        }
    } release{dirFd, cache != nullptr};

    // An unnamed file where the file system has them: a kill leaves nothing behind, and putting
    // it in place is one directory operation (a link) where a named temporary takes three (create,
    // and the rename's remove and add) -- most of the time of a 100,000-file extraction is spent
    // in the kernel's directory code. A named temporary otherwise.
    tovra::AtomicFile file;
    if (!file.Create(dirFd, O_WRONLY, true)) {
        reason = Reason(Why::CannotCreateTemporary, {SystemError(errno)});
        return kErrWrite;
    }
    rc = DecodeToFile(reader, index, e.size, file.Fd(), pipelined, progress_, written, reason);
    if (rc != kOk) return rc;  // the temporary goes with `file`
    unsigned mode = e.mode ? (e.mode & 0777) : 0666;
    ::fchmod(file.Fd(), mode & ~umask_);
    if (e.hasMtime) {
        struct timespec ts[2] = {{0, UTIME_OMIT}, MtimeSpec(e.mtime)};
        ::futimens(file.Fd(), ts);
    }
    tovra::AtomicFile::Failure failure;
    if (target == kKeepBoth) {
        failure = file.CommitBeside([&](int attempt) { return NumberedName(parts.back(), attempt + 2); });
    } else if (target == kFree) {
        // The name was free when asked: a file that took it since was never asked about, so it stays.
        static const tovra::AtomicFile::Keep keepAll = [](const struct stat&) { return true; };
        failure = file.CommitNew(parts.back(), keepAll);
    } else {
        failure = file.CommitNew(parts.back(), protected_.empty() ? tovra::AtomicFile::Keep() : keep_);
    }
    switch (failure) {
        case tovra::AtomicFile::Failure::None:
            return kOk;
        case tovra::AtomicFile::Failure::Kept:
            reason = RefusalAt(dirFd, parts.back());
            if (reason.empty() && target == kFree) return kSkipped;
            if (reason.empty()) reason = Reason(Why::WouldReplaceArchive);
            return kErrWrite;
        case tovra::AtomicFile::Failure::Close:
            reason = Reason(Why::WriteFailed, {SystemError(errno)});
            return kErrWrite;
        default:
            reason = Reason(Why::CannotPlaceFile, {SystemError(errno)});
            return kErrWrite;
    }
}

int Extractor::ExtractLink(const Entry& e, const std::vector<std::string>& parts, std::string& reason) {
    if (e.linkTarget.empty()) {
        reason = Reason(Why::LinkWithoutTarget);
        return kErrData;
    }
    if (!LinkStaysInside(parts, e.linkTarget)) {
        reason = Reason(Why::LinkLeaves, {ShownName(e.linkTarget)});
        return kErrUnsafePath;
    }
    int dirFd;
    int rc = OpenFolder(parts, parts.size() - 1, true, dirFd, reason);
    if (rc != kOk) return rc;
    std::string tmp;
    int res = -1;
    for (int attempt = 0; attempt < 100 && res != 0; ++attempt) {
        tmp = tovra::UniqueTempName();
        res = ::symlinkat(e.linkTarget.c_str(), dirFd, tmp.c_str());
        if (res != 0 && errno != EEXIST) break;
    }
    if (res != 0) {
        reason = Reason(Why::CannotCreateLink, {SystemError(errno)});
        ::close(dirFd);
        return kErrWrite;
    }
    if (e.hasMtime) {
        struct timespec ts[2] = {{0, UTIME_OMIT}, MtimeSpec(e.mtime)};
        ::utimensat(dirFd, tmp.c_str(), ts, AT_SYMLINK_NOFOLLOW);
    }
    // A link, too, must not take the archive's name from it.
    reason = protected_.empty() ? std::string() : RefusalAt(dirFd, parts.back());
    if (!reason.empty()) {
        ::unlinkat(dirFd, tmp.c_str(), 0);
        ::close(dirFd);
        return kErrWrite;
    }
    if (::renameat(dirFd, tmp.c_str(), dirFd, parts.back().c_str()) != 0) {
        reason = Reason(Why::CannotPlaceLink, {SystemError(errno)});
        ::unlinkat(dirFd, tmp.c_str(), 0);
        ::close(dirFd);
        return kErrWrite;
    }
    ::close(dirFd);
    return kOk;
}

void Extractor::Finish() {
    // Deepest first, so setting a folder's time is not undone by touching its subfolders.
    std::stable_sort(folderTimes_.begin(), folderTimes_.end(),
                     [](const FolderTime& a, const FolderTime& b) { return a.depth > b.depth; });
    std::vector<std::string> parts;
    for (auto it = folderTimes_.begin(); it != folderTimes_.end(); ++it) {
        int fd;
        std::string why;
        if (!SplitSafePath(it->name, parts, why) || OpenFolder(parts, parts.size(), false, fd, why) != kOk) continue;
        struct timespec ts[2] = {{0, UTIME_OMIT}, MtimeSpec(it->mtime)};
        ::futimens(fd, ts);
        ::close(fd);
    }
    folderTimes_.clear();
}

}  // namespace arc
