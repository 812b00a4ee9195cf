#include "ZipVolumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "FileSource.h"

namespace zip {

namespace {

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string SplitPartName(const std::string& last, std::uint32_t disk) {
    const std::size_t slash = last.rfind('/');
    const std::size_t dot = last.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? last.substr(0, dot) : last;
    // The parts take the letter case of the archive's own extension.
    const bool upper = hasExt && dot + 1 < last.size() && last[dot + 1] >= 'A' && last[dot + 1] <= 'Z';
    const std::string number = std::to_string(disk + 1);
    return stem + (upper ? ".Z" : ".z") + (number.size() < 2 ? "0" : "") + number;
}

void Volumes::Single(const std::string& path, int fd, std::uint64_t size) {
    parts_.assign(1, Part{path, 0, size, true});
    lastFd_ = fd;
}

void Volumes::Split(std::uint32_t last) {
    if (parts_.size() != 1 || last == 0 || last >= kMostParts) return;
    Part tail = parts_.front();
    parts_.clear();
    parts_.reserve(last + 1);
    std::uint64_t start = 0;
    for (std::uint32_t d = 0; d < last; ++d) {
        Part p;
        p.path = SplitPartName(tail.path, d);
        struct stat st {};
        p.present = ::stat(p.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        p.size = p.present ? static_cast<std::uint64_t>(st.st_size) : 0;
        p.start = start;
        start += p.size;
        parts_.push_back(std::move(p));
    }
    tail.start = start;
    parts_.push_back(std::move(tail));
}

void Volumes::Unsplit() {
    if (parts_.size() <= 1) return;
    Part tail = parts_.back();
    tail.start = 0;
    parts_.assign(1, tail);
}

std::uint64_t Volumes::Linear(std::uint32_t disk, std::uint64_t offset) const {
    if (parts_.size() <= 1 || disk >= parts_.size()) return offset;
    const std::uint64_t start = parts_[disk].start;
    return offset > UINT64_MAX - start ? UINT64_MAX : start + offset;
}

bool Volumes::ReadPart(std::size_t k, std::uint64_t offset, unsigned char* out, std::size_t n) const {
    const Part& p = parts_[k];
    if (k + 1 == parts_.size()) return arc::ReadFully(lastFd_, offset, out, n);
    // The earlier parts are opened for each read: a set may have thousands of them, more than a
    // process should hold open for every archive it reads.
    const int fd = ::open(p.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // A part that changed since the set was listed would shift every later one.
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == p.size;
    const bool ok = same && arc::ReadFully(fd, offset, out, n);
    ::close(fd);
    return ok;
}

bool Volumes::Read(std::uint64_t pos, void* buf, std::size_t n) const {
    auto* out = static_cast<unsigned char*>(buf);
    // The first present part holding `pos` (a missing part holds nothing) ...
    std::size_t k = 0;
    while (k < parts_.size() &&
           !(parts_[k].present && pos >= parts_[k].start && pos - parts_[k].start < parts_[k].size))
        ++k;
    if (n == 0) return true;
    // ... then the parts after it in order, none of them missing.
    while (n > 0) {
        if (k >= parts_.size() || !parts_[k].present) return false;
        const Part& p = parts_[k];
        const std::uint64_t offset = pos - p.start;
        if (offset >= p.size) {
            ++k;
            continue;
        }
        const std::size_t here = static_cast<std::size_t>(std::min<std::uint64_t>(n, p.size - offset));
        if (!ReadPart(k, offset, out, here)) return false;
        out += here;
        pos += here;
        n -= here;
        ++k;
    }
    return true;
}

std::string Volumes::MissingIn(std::uint32_t disk, std::uint64_t offset, std::uint64_t length) const {
    if (parts_.size() <= 1) return {};
    for (std::size_t k = disk; k < parts_.size(); ++k) {
        const Part& p = parts_[k];
        if (!p.present) return BaseName(p.path);
        const std::uint64_t here = offset < p.size ? p.size - offset : 0;
        if (length <= here) return {};
        length -= here;
        offset = 0;
    }
    return {};
}

std::string Volumes::FirstMissing() const {
    for (const Part& p : parts_)
        if (!p.present) return BaseName(p.path);
    return {};
}

std::vector<std::string> Volumes::Paths() const {
    std::vector<std::string> paths;
    for (const Part& p : parts_) paths.push_back(p.path);
    return paths;
}

}  // namespace zip
