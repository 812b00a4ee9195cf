#include "settings/SettingsPlace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "settings/OptData.h"

namespace {

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Writable as its permission bits say for this user, and as the mount says (access() fails with
// EROFS even for root). Root passes access() everywhere, so the bits are read for root too, as
// the settings file's read-only mark is: a folder nobody may write into is not written into.
bool WritableFolder(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK) != 0) return false;
    if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
    if (st.st_gid == ::getegid()) return (st.st_mode & S_IWGRP) != 0;
    return ::geteuid() == 0 ? (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 : true;
}

// The pid in what follows "<file>." in a temporary's name, "tovra-<pid>-...", or 0.
pid_t WriterOf(const std::string& suffix) {
    static const std::string head = "tovra-";
    if (suffix.compare(0, head.size(), head) != 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(suffix.c_str() + head.size(), &end, 10);
    return end && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

SettingsPlace ChooseSettingsPlace(const std::string& exeDir, const std::string& configHome, const std::string& home) {
    const std::string beside = WithSlash(exeDir);
    if (!beside.empty() && (Exists(beside + kSettingsFileName) || WritableFolder(beside))) return {beside, true};
    std::string base;
    if (!configHome.empty() && configHome.front() == '/')
        base = configHome;
    else if (!home.empty())
        base = WithSlash(home) + ".config";
    // Without a home there is nowhere else: the program's folder, where the save then says why not.
    if (base.empty()) return {beside, true};
    return {WithSlash(base) + "tovra2/", false};
}

SettingsPlace SettingsPlaceFor(const std::string& exeDir) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    return ChooseSettingsPlace(exeDir, configHome ? configHome : "", home ? home : "");
}

bool MakeSettingsFolder(const std::string& folder) {
    std::string path;
    for (std::size_t at = 0; at < folder.size();) {
        const std::size_t slash = folder.find('/', at + 1);
        path = folder.substr(0, slash == std::string::npos ? folder.size() : slash);
        at = slash == std::string::npos ? folder.size() : slash;
        if (path.empty() || path == "/") continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

void ClearStaleTemporaries(const std::string& folder, const std::string& fileName) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const std::string head = fileName + ".";
    const std::time_t now = std::time(nullptr);
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) continue;
        const std::string suffix = name.substr(head.size());
        const pid_t writer = WriterOf(suffix);
        // An older program's temporaries were "<file>.XXXXXX" from mkstemp.
        const bool legacy = suffix.size() == 6 && suffix.find('.') == std::string::npos;
        if (!writer && !legacy) continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // A writer that still runs may be saving right now (another window of the program); a
        // legacy name gives no writer, so only its age tells.
        if (writer && writer != ::getpid() && (::kill(writer, 0) == 0 || errno == EPERM)) continue;
        if (legacy && now - st.st_mtime < 60) continue;
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}
