#include "settings/SettingsPlace.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "AtomicFile.h"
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

// Whether `name` is a temporary a save of `fileName` made: ".<file>.tovra-<pid>-<n>-<hex>.tmp"
// (earlier saves left it without the leading dot), with the pid of its writer in `writer`. Only
// that exact shape counts, so no name a user gives a file of his own (a copy such as
// "Tovra2.Dat.backup") is ever taken for one.
bool IsSaveTemporary(const std::string& name, const std::string& fileName, pid_t& writer) {
    std::size_t at = name.compare(0, 1, ".") == 0 && name.compare(1, fileName.size(), fileName) == 0 ? 1 : 0;
    if (name.compare(at, fileName.size(), fileName) != 0) return false;
    at += fileName.size();
    static const std::string head = ".tovra-";
    if (name.compare(at, head.size(), head) != 0) return false;
    at += head.size();
    auto digits = [&](bool hex) {
        const std::size_t from = at;
        while (at < name.size() && (std::isdigit(static_cast<unsigned char>(name[at])) ||
                                    (hex && std::isxdigit(static_cast<unsigned char>(name[at])))))
            ++at;
        return at > from && at - from <= 20;
    };
    const std::size_t pidAt = at;
    if (!digits(false) || name[at] != '-') return false;
    const long pid = std::strtol(name.c_str() + pidAt, nullptr, 10);
    ++at;
    if (!digits(false) || at >= name.size() || name[at] != '-') return false;
    ++at;
    if (!digits(true) || name.compare(at, std::string::npos, ".tmp") != 0 || pid <= 0) return false;
    writer = static_cast<pid_t>(pid);
    return true;
}

}  // namespace

bool InstalledFolder(const std::string& folder) {
    char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (!real) return false;
    const std::string resolved = WithSlash(real);
    std::free(real);
    struct stat st;
    if (::stat(resolved.c_str(), &st) != 0) return false;
    if (st.st_uid != ::geteuid()) return true;
    for (const char* system : {"/usr/", "/opt/"})
        if (resolved.compare(0, std::strlen(system), system) == 0) return true;
    return false;
}

SettingsPlace ChooseSettingsPlace(const std::string& exeDir, const std::string& configHome, const std::string& home) {
    const std::string beside = WithSlash(exeDir);
    const bool installed = InstalledFolder(beside);
    if (!installed && !beside.empty() && (Exists(beside + kSettingsFileName) || WritableFolder(beside)))
        return {beside, true};
    std::string base;
    if (!configHome.empty() && configHome.front() == '/')
        base = configHome;
    else if (!home.empty())
        base = WithSlash(home) + ".config";
    // Without a home there is nowhere else: a folder of the user's own keeps the file beside the
    // program, where the save then says why not; an installed program keeps none.
    if (base.empty()) return {installed ? std::string() : beside, !installed};
    return {WithSlash(base) + "tovra2/", false};
}

namespace {
// $HOME, or the home the user database gives (sudo and services may leave HOME unset).
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(static_cast<std::size_t>(size > 0 ? size : 16384), '\0');
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}
}  // namespace

SettingsPlace SettingsPlaceFor(const std::string& exeDir) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    return ChooseSettingsPlace(exeDir, configHome ? configHome : "", HomeFolder());
}

std::string StateFolder() {
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome && stateHome[0] == '/') return WithSlash(stateHome) + "tovra2/";
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : WithSlash(home) + ".local/state/tovra2/";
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

std::string SaveTemporaryName(const std::string& fileName) { return "." + fileName + tovra::UniqueTempName(); }

void ClearStaleTemporaries(const std::string& folder, const std::string& fileName) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        pid_t writer = 0;
        if (!IsSaveTemporary(name, fileName, writer)) continue;
        // A temporary holds one record at most and is the saver's own.
        struct stat st;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size > static_cast<off_t>(sizeof(TOptData)) || st.st_uid != ::geteuid())
            continue;
        // A writer that still runs may be saving right now (another window of the program).
        if (writer != ::getpid() && (::kill(writer, 0) == 0 || errno == EPERM)) continue;
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}
