#include "settings/TFileUtl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

const TFileUtl& FileUtl() {
    static const TFileUtl instance;
    return instance;
}

FileHandle TFileUtl::Open(const std::string& path, std::uint16_t mode) const {
    static const int flags[4] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT, O_RDWR | O_CREAT};
    if (mode > omReadWrite) return InvalidHandle;
    int fd = ::open(path.c_str(), flags[mode] | O_CLOEXEC, 0666);
    if (fd < 0) return InvalidHandle;
    if (mode == omAppend && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        return InvalidHandle;
    }
    return fd;
}

bool TFileUtl::Close(FileHandle h) const {
    if (h == InvalidHandle) return false;
    return ::close(static_cast<int>(h)) == 0;
}

namespace {
// Moves `count` bytes through `step` (a read or a write) until done, the end of the file or an
// error; an interrupted call is made again. The count moved.
template <typename Step>
std::uint32_t Transfer(std::uint32_t count, Step step) {
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = step(done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}
}  // namespace

std::uint32_t TFileUtl::Read(FileHandle h, void* buffer, std::uint32_t count) const {
    auto* p = static_cast<char*>(buffer);
    return Transfer(count, [&](std::uint32_t at, std::uint32_t n) { return ::read(static_cast<int>(h), p + at, n); });
}

std::uint32_t TFileUtl::Write(FileHandle h, const void* buffer, std::uint32_t count) const {
    const auto* p = static_cast<const char*>(buffer);
    return Transfer(count, [&](std::uint32_t at, std::uint32_t n) { return ::write(static_cast<int>(h), p + at, n); });
}

template <typename Pred>
std::size_t TFileUtl::LastCharWhere(std::string_view text, Pred pick) const {
    if (cp_ == CodePage::Utf8) {
        // In UTF-8 an ASCII byte is always a character of its own (no sequence, whole or broken,
        // takes one in), so a scan from the end over ASCII bytes needs no walk from the start.
        // Only a name with other bytes after its last match takes the walk below.
        std::size_t i = text.size();
        while (i > 0 && static_cast<unsigned char>(text[i - 1]) < 0x80) {
            --i;
            if (pick(text[i], i)) return i;
        }
        if (i == 0) return std::string::npos;
    }
    std::size_t found = std::string::npos;
    ForEachChar(cp_, text, [&](std::size_t at, std::size_t len) {
        if (len == 1 && pick(text[at], at)) found = at;
    });
    return found;
}

std::string TFileUtl::FolderOf(std::string path) const {
    if (rules_.windows) {
        for (char& c : path)
            if (c == '/') c = '\\';  // 0x2F is never a CP932 trail byte
    }
    std::size_t at = LastCharWhere(path, [&](char c, std::size_t) { return rules_.IsSeparator(c); });
    if (at == std::string::npos) return std::string();
    path.resize(at + 1);
    if (path.back() != rules_.Separator()) path += rules_.Separator();  // drive-relative C:a.lzh
    return path;
}

std::string TFileUtl::NameOf(std::string path) const {
    std::size_t at = LastCharWhere(path, [&](char c, std::size_t) { return rules_.IsSeparator(c); });
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string TFileUtl::BaseNameOf(std::string path) const {
    std::string name = NameOf(std::move(path));
    // A dot in the last byte alone ("abc.") does not start an extension.
    std::size_t at = LastCharWhere(name, [&](char c, std::size_t i) { return c == '.' && i + 1 < name.size(); });
    return at == std::string::npos ? name : name.substr(0, at);
}

std::string TFileUtl::ExtOf(std::string path) const {
    std::size_t at = LastCharWhere(path, [&](char c, std::size_t) { return c == '.' || rules_.IsSeparator(c); });
    if (at == std::string::npos || path[at] != '.') return std::string();
    return path.substr(at + 1);
}

void TFileUtl::SplitName(std::string_view path, std::string& base, std::string& ext) const {
    const std::size_t sep = LastCharWhere(path, [&](char c, std::size_t) { return rules_.IsSeparator(c); });
    const std::string_view name = sep == std::string::npos ? path : path.substr(sep + 1);
    const std::size_t dot = LastCharWhere(name, [&](char c, std::size_t i) { return c == '.' && i + 1 < name.size(); });
    base.assign(dot == std::string::npos ? name : name.substr(0, dot));
    // The extension follows the last dot of the name, even one in its last byte (then empty).
    const std::size_t last = LastCharWhere(name, [&](char c, std::size_t) { return c == '.'; });
    if (last == std::string::npos)
        ext.clear();
    else
        ext.assign(name.substr(last + 1));
}

std::string TFileUtl::JoinExt(std::string base, std::string ext) const {
    if (ext.empty()) return base;
    if (ext.find('.') != std::string::npos) return base + ext;
    return base + "." + ext;
}

std::int64_t TFileUtl::FileSize(const std::string& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

TCalendarTime TFileUtl::FileTime(const std::string& path) const {
    TCalendarTime t;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return t;
    std::tm tm{};
    if (!localtime_r(&st.st_mtim.tv_sec, &tm)) return t;
    t.Year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    t.Month = static_cast<std::uint16_t>(tm.tm_mon + 1);
    t.DayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    t.Day = static_cast<std::uint16_t>(tm.tm_mday);
    t.Hour = static_cast<std::uint16_t>(tm.tm_hour);
    t.Minute = static_cast<std::uint16_t>(tm.tm_min);
    t.Second = static_cast<std::uint16_t>(tm.tm_sec);
    t.Milliseconds = static_cast<std::uint16_t>(st.st_mtim.tv_nsec / 1000000);
    return t;
}
