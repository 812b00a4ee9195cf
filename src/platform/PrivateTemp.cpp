#include "platform/PrivateTemp.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/SystemError.h"

namespace privatetemp {
namespace {

// A folder (not a link) of this user's that nobody else may enter.
bool IsPrivateFolder(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || folder.front() != '/' || ::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// `folder`, made with mode 0700 when missing; an existing one must already be private: its mode
// is not mended, since whoever made it otherwise may have had reasons.
bool MakePrivate(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateFolder(folder);
}

std::string HostName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !*host) return "localhost";
    std::string name = host;
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// When process `pid` started, in seconds since 1970; -1 when that cannot be read.
long long ProcessStart(pid_t pid) {
    // Field 22 of /proc/<pid>/stat, in clock ticks since the boot that /proc/stat's btime gives.
    std::string stat;
    {
        const std::string path = "/proc/" + std::to_string(pid) + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        char buf[1024];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0) return -1;
        stat.assign(buf, static_cast<std::size_t>(n));
    }
    // The command name may hold blanks and parentheses: the fields start after its last ")".
    std::size_t at = stat.rfind(')');
    if (at == std::string::npos) return -1;
    for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    if (at == std::string::npos) return -1;
    const unsigned long long ticks = std::strtoull(stat.c_str() + at + 1, nullptr, 10);
    long long boot = -1;
    if (FILE* f = std::fopen("/proc/stat", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "btime ", 6) == 0) boot = std::atoll(line + 6);
        std::fclose(f);
    }
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (boot < 0 || hz <= 0) return -1;
    return boot + static_cast<long long>(ticks / static_cast<unsigned long long>(hz));
}

// Whether the program that made a folder of process number `pid`, last changed at `changed`, may
// still run: a process of that number runs, of this user's, and it started before the folder was
// last changed (the maker changed it while it ran; a number taken again later started after).
bool MakerMayRun(pid_t pid, long long changed) {
    if (::kill(pid, 0) != 0) return false;  // none (ESRCH), or another user's (EPERM)
    const long long started = ProcessStart(pid);
    // A day of slack: the wall clock may be set forward while the maker runs, and a folder
    // removed under a running program costs its user what he still has open, while one left a
    // little longer costs nothing. A number taken again by a later boot is still seen.
    return started < 0 || started <= changed + 24 * 60 * 60;
}

std::string ErrnoReason(int err) {
    if (err == EACCES || err == EPERM) return "書き込みが許可されていません";
    if (err == ENOENT) return "フォルダがありません";
    return SystemReason(err);
}

}  // namespace

std::string BaseFolder(const char* runtimeDir, const char* cacheHome, const char* home, std::string* why) {
    if (runtimeDir && *runtimeDir == '/' && IsPrivateFolder(runtimeDir)) return runtimeDir;
    std::string cache;
    if (cacheHome && *cacheHome == '/')
        cache = cacheHome;
    else if (home && *home == '/')
        cache = std::string(home) + "/.cache";
    if (cache.empty()) {
        if (why) *why = "一時フォルダを置く場所がありません（XDG_RUNTIME_DIR も HOME も使えません）";
        return std::string();
    }
    // The cache folder itself is the user's to set up; only ours below it must be private.
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why) *why = cache + " を作成できません（" + ErrnoReason(errno) + "）";
        return std::string();
    }
    const std::string own = cache + "/tovra2";
    const std::string base = own + "/" + HostName();
    if (!MakePrivate(own) || !MakePrivate(base)) {
        if (why) *why = base + " を本人だけのフォルダとして使えません";
        return std::string();
    }
    return base;
}

std::string BaseFolder(std::string* why) {
    return BaseFolder(std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"), why);
}

bool IsFolderName(std::string_view name, pid_t* pid) {
    // tovra2-drag-<digits>-<six characters of mkdtemp's>
    const std::string_view prefix = kPrefix;
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) return false;
    long long n = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + (name[i] - '0');
    }
    const std::string_view tail = name.substr(dash + 1);
    if (tail.size() != 6 || n <= 0) return false;
    for (char c : tail) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    if (pid) *pid = static_cast<pid_t>(n);
    return true;
}

bool RemoveTreeAt(int parentFd, const char* name) {
    // Depth first without recursion: a folder of an archive may lie thousands of names deep, more
    // than there are file descriptors to hold one per level. Only the current folder is open; the
    // way back up is its "..", which no one else can move, the tree being in a folder closed to
    // others.
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        if (errno != ENOTDIR && errno != ELOOP) return false;
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    }
    bool whole = true;
    std::vector<std::string> path;  // the names walked down from `name`
    for (;;) {
        // Everything but folders goes in one pass; then the first folder left is entered.
        std::string into;
        const int listFd = ::dup(fd);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0) ::close(listFd);
            ::close(fd);
            return false;
        }
        for (dirent* e; (e = ::readdir(dir)) != nullptr;) {
            const std::string_view n = e->d_name;
            if (n == "." || n == "..") continue;
            bool folder = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                folder = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (!folder) {
                if (::unlinkat(fd, e->d_name, 0) != 0 && errno != ENOENT) whole = false;
                continue;
            }
            // An emptied folder goes at once; a full one is entered (the first found).
            if (::unlinkat(fd, e->d_name, AT_REMOVEDIR) == 0) continue;
            if (errno == ENOTEMPTY || errno == EEXIST) {
                if (into.empty()) into = e->d_name;
            } else {
                whole = false;
            }
        }
        ::closedir(dir);
        if (!into.empty()) {
            const int down = ::openat(fd, into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (down >= 0) {
                ::close(fd);
                fd = down;
                path.push_back(into);
                continue;
            }
            whole = false;
            // Not to be entered: its siblings are still tried, the folder itself stays.
        }
        if (path.empty()) break;
        // This folder is done: back up, and remove it there.
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (up < 0) return false;
        fd = up;
        if (::unlinkat(fd, path.back().c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            // Something stays below it: give up rather than enter it again and again.
            ::close(fd);
            return false;
        }
        path.pop_back();
    }
    ::close(fd);
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && whole;
}

int ClearLeftBehind(const std::string& base) {
    if (base.empty()) return 0;
    const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return 0;
    std::vector<std::string> dead;
    const int listFd = ::dup(baseFd);
    if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
        for (dirent* e; (e = ::readdir(dir)) != nullptr;) {
            pid_t pid = 0;
            if (!IsFolderName(e->d_name, &pid) || pid == ::getpid()) continue;
            struct stat st {};
            if (::fstatat(baseFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
            if (MakerMayRun(pid, static_cast<long long>(st.st_mtime))) continue;
            dead.emplace_back(e->d_name);
        }
        ::closedir(dir);
    } else if (listFd >= 0) {
        ::close(listFd);
    }
    int removed = 0;
    for (const std::string& name : dead) {
        // Checked again on the folder opened, so nothing put in its place meanwhile is taken.
        const int fd = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
        ::close(fd);
        if (ours && RemoveTreeAt(baseFd, name.c_str())) ++removed;
    }
    ::close(baseFd);
    return removed;
}

}  // namespace privatetemp

PrivateTemp::PrivateTemp(std::string base) : base_(std::move(base)) {}

PrivateTemp::~PrivateTemp() { Remove(); }

std::string PrivateTemp::NewFolder(std::string& why) {
    if (folder_.empty()) {
        if (base_.empty()) {
            why = "一時フォルダを置く場所がありません";
            return std::string();
        }
        std::string pattern = base_ + "/" + privatetemp::kPrefix + std::to_string(::getpid()) + "-XXXXXX";
        // mkdtemp makes it with mode 0700, whatever the umask.
        if (!::mkdtemp(pattern.data())) {
            why = base_ + " に一時フォルダを作成できません（" + privatetemp::ErrnoReason(errno) + "）";
            return std::string();
        }
        folder_ = pattern;
    }
    // A number that was never used in this folder: earlier extractions stay as they are, in
    // case what was dropped or opened is still being read.
    for (int tries = 0; tries < 1000; ++tries) {
        const std::string sub = folder_ + "/" + std::to_string(++next_);
        if (::mkdir(sub.c_str(), 0700) == 0) return sub + "/";
        if (errno != EEXIST) {
            why = sub + " を作成できません（" + privatetemp::ErrnoReason(errno) + "）";
            return std::string();
        }
    }
    why = folder_ + " に一時フォルダを作成できません";
    return std::string();
}

void PrivateTemp::Remove() {
    if (folder_.empty()) return;
    const std::string::size_type slash = folder_.rfind('/');
    const std::string parent = slash == 0 ? "/" : folder_.substr(0, slash);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd >= 0) {
        privatetemp::RemoveTreeAt(parentFd, folder_.c_str() + slash + 1);
        ::close(parentFd);
    }
    folder_.clear();
}
