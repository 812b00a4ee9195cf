#include "FileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace arc {

FileSource::FileSource(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() {
    if (owned_) ::close(fd_);
}

bool FileSource::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return false;
    }
    if (owned_) ::close(fd_);
    fd_ = fd;
    owned_ = true;
    size_ = static_cast<std::uint64_t>(st.st_size);
    start_ = 0;
    length_ = 0;
    return true;
}

void FileSource::Attach(int fd, std::uint64_t size, bool owned) {
    const bool same = fd == fd_ && size == size_;
    if (owned_ && fd_ != fd) ::close(fd_);
    fd_ = fd;
    owned_ = owned;
    size_ = size;
    if (!same) {
        start_ = 0;
        length_ = 0;
    }
}

void FileSource::Share(const FileSource& other) {
    if (owned_) ::close(fd_);
    fd_ = other.fd_;
    owned_ = false;
    size_ = other.size_;
    start_ = 0;
    length_ = 0;
}

bool ReadFully(int fd, std::uint64_t offset, void* buf, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(buf);
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool FileSource::Read(std::uint64_t offset, void* buf, std::size_t n) const {
    if (offset > size_ || n > size_ - offset) return false;
    return ReadFully(fd_, offset, buf, n);
}

std::optional<Bytes> FileSource::ReadAheadMiss(std::uint64_t offset, std::size_t n, std::size_t fill) {
    if (offset > size_ || n > size_ - offset || !Fill(offset, n, fill)) return std::nullopt;
    return Bytes(window_.get() + (offset - start_), n);
}

bool FileSource::Copy(std::uint64_t offset, void* buf, std::size_t n, std::size_t fill) {
    const std::optional<Bytes> b = ReadAhead(offset, n, fill);
    if (!b) return false;
    if (n > 0) std::memcpy(buf, b->data(), n);
    return true;
}

void FileSource::ReleaseWindow() {
    window_.reset();
    capacity_ = 0;
    start_ = 0;
    length_ = 0;
}

bool FileSource::Fill(std::uint64_t offset, std::size_t n, std::size_t want) {
    if (want < n) want = n;
    if (want > size_ - offset) want = static_cast<std::size_t>(size_ - offset);
    length_ = 0;
    if (capacity_ < want) {
        window_.reset(new (std::nothrow) std::uint8_t[want]);
        capacity_ = window_ ? want : 0;
        if (!window_) return false;
    }
    // Fewer bytes than the size seen at open do, when they hold the `n` asked for.
    std::size_t got = 0;
    while (got < want) {
        const ssize_t r = ::pread(fd_, window_.get() + got, want - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    start_ = offset;
    length_ = got;
    return got >= n;
}

}  // namespace arc
