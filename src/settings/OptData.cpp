#include "settings/OptData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "AtomicFile.h"
#include "platform/SystemError.h"
#include "settings/SettingsPlace.h"
#include "settings/TFileUtl.h"

std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

void SetFieldText(char* field, std::size_t size, const std::string& text) {
    // Cut on a character boundary so a name never ends in half a character.
    std::size_t keep = 0;
    ForEachChar(HostCodePage(), text, [&](std::size_t at, std::size_t len) {
        if (at + len <= size - 1 && at == keep) keep = at + len;
    });
    std::memcpy(field, text.data(), keep);
    field[keep] = '\0';
}

TOptData DefaultOptions() {
    TOptData d;
    std::memset(&d, 0, sizeof d);
    SetFieldText(d.LVFFont.Name, kDefaultListFont);
    d.LVFFont.Color = clNavy;
    d.LVFFont.Size = 10;
    d.LVFFont.Style = fsBold;
    SetFieldText(d.LVLFont.Name, kDefaultListFont);
    d.LVLFont.Color = clGreen;
    d.LVLFont.Size = 10;
    d.LVLFont.Style = fsBold;
    return d;
}

std::string SettingsFilePath(const std::string& exeDir) {
    const SettingsPlace place = SettingsPlaceFor(exeDir);
    return place.folder.empty() ? std::string() : place.folder + kSettingsFileName;
}

bool LoadOptions(TOptData& record, const std::string& exeDir) {
    record = DefaultOptions();
    // Opened as the archives are: without blocking and only as a regular file, so a FIFO or a
    // device under the settings file's name cannot hang the start.
    const int fd = ::open(SettingsFilePath(exeDir).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    TOptData tmp;
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(sizeof tmp) &&
                    ::pread(fd, &tmp, sizeof tmp, 0) == static_cast<ssize_t>(sizeof tmp);
    ::close(fd);
    if (ok) record = tmp;
    return ok;
}

namespace {

std::string Because(int err) {
    if (err == EACCES || err == EPERM) return "書き込みが許可されていません";
    if (err == ENOENT) return "フォルダがありません";
    return SystemReason(err);
}

bool Fail(std::string* reason, const std::string& why) {
    if (reason) *reason = why;
    return false;
}

// The file a save replaces: the settings file itself, or the file its symbolic link names, so
// the link stays and the settings reach where it points.
std::string SaveTarget(const std::string& path) {
    std::string target = path;
    for (int hops = 0; hops < 16; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return target;
        link.resize(static_cast<std::size_t>(n));
        target = link.front() == '/' ? link : FileUtl().FolderOf(target) + link;
    }
    return target;
}

}  // namespace

bool SaveOptionsTo(const TOptData& record, const std::string& givenPath, const std::function<bool()>& beforeRename,
                   std::string* reason) {
    const std::string path = SaveTarget(givenPath);
    mode_t mode = 0644;
    struct stat st {};
    const bool existed = ::lstat(path.c_str(), &st) == 0;
    if (existed) {
        if (!S_ISREG(st.st_mode)) return Fail(reason, "設定ファイルが通常のファイルではありません");
        // The read-only mark is the owner's say; root ignores it in access(), so read the bits.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Fail(reason, kReadOnlyReason);
        if (::access(path.c_str(), W_OK) != 0) return Fail(reason, Because(errno));
        mode = st.st_mode & 07777;
    }
    const std::string folder = FileUtl().FolderOf(path);
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return Fail(reason, Because(errno));
    const std::string name = path.substr(path.rfind('/') + 1);
    ClearStaleTemporaries(folder, name);
    bool ok;
    int err = 0;
    {
        tovra::AtomicFile file;
        ok = file.Create(dirFd, O_WRONLY, true, [&](int) { return SaveTemporaryName(name); }) &&
             tovra::WriteFully(file.Fd(), &record, sizeof record) && ::fchmod(file.Fd(), mode) == 0;
        // The new file takes the old one's owner and group where we may give them (a save under
        // sudo must not leave the user a file owned by root); elsewhere it stays ours.
        if (ok && existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
            [[maybe_unused]] const int kept = ::fchown(file.Fd(), st.st_uid, st.st_gid);
        }
        ok = ok && ::fsync(file.Fd()) == 0;
        ok = ok && file.Commit(name, [&](const char* step) {
            return std::strcmp(step, "rename") != 0 || !beforeRename || beforeRename();
        }) == tovra::AtomicFile::Failure::None;
        if (!ok) err = errno;
        if (ok) file.SyncFolder();
    }
    ::close(dirFd);
    return ok || Fail(reason, Because(err ? err : EIO));
}

bool SaveOptions(const TOptData& record, const std::string& exeDir, std::string* reason) {
    const SettingsPlace place = SettingsPlaceFor(exeDir);
    if (place.folder.empty()) return Fail(reason, "ホームフォルダが分からないので、設定の置き場所がありません");
    if (!place.portable && !MakeSettingsFolder(place.folder)) return Fail(reason, Because(errno));
    return SaveOptionsTo(record, place.folder + kSettingsFileName, nullptr, reason);
}

bool ReadOnlyNoticeDue(const std::string& exeDir) {
    static bool toldThisRun = false;
    if (toldThisRun) return false;
    toldThisRun = true;
    struct stat st {};
    if (::stat(SettingsFilePath(exeDir).c_str(), &st) != 0) return true;
    char line[96];
    std::snprintf(line, sizeof line, "%llu %llu %lld %ld", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec),
                  static_cast<long>(st.st_mtim.tv_nsec));
    const std::string folder = StateFolder();
    if (folder.empty()) return true;
    const std::string path = folder + "notices";
    // The files told of before, one line each; the newest few are kept.
    std::vector<std::string> told;
    {
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) told.push_back(l);
    }
    if (std::find(told.begin(), told.end(), line) != told.end()) return false;
    told.emplace_back(line);
    constexpr std::size_t kKept = 16;
    if (told.size() > kKept) told.erase(told.begin(), told.end() - kKept);
    if (MakeSettingsFolder(folder)) {
        std::ofstream out(path, std::ios::trunc);
        for (const std::string& l : told) out << l << '\n';
    }
    return true;
}

std::string SaveFailedText(const std::string& exeDir, const std::string& reason) {
    return "設定を保存できませんでした。\n保存先：" + SettingsPlaceFor(exeDir).folder + "\n理由：" + reason;
}
