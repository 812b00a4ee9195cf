#include "RarScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace rarkind {

namespace {

constexpr std::size_t kMostHeader = 2u << 20;  // RAR5 headers are at most 2 MiB
constexpr std::size_t kMostMembers = 1u << 22;

class Bytes {
public:
    Bytes(const std::uint8_t* p, std::size_t n) : p_(p), end_(p + n) {}
    bool Vint(std::uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ >= end_) return false;
            const std::uint8_t b = *p_++;
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool Skip(std::uint64_t n) {
        if (n > static_cast<std::uint64_t>(end_ - p_)) return false;
        p_ += n;
        return true;
    }
    std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

}  // namespace

std::vector<bool> Rar5EncryptedMembers(const std::string& path) {
    std::vector<bool> out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return out;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    auto read = [&](std::uint64_t at, void* buf, std::size_t n) {
        return at <= size && n <= size - at && ::pread(fd, buf, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    };
    std::uint8_t sig[8];
    bool ok = read(0, sig, 8) && std::memcmp(sig, "Rar!\x1A\x07\x01\x00", 8) == 0;
    std::vector<std::uint8_t> header;
    for (std::uint64_t at = 8; ok;) {
        // CRC32, then the header's size as a vint of at most 3 bytes (headers are at most 2 MiB).
        std::uint8_t head[7];
        const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(7, size > at ? size - at : 0));
        if (got < 5 || !read(at, head, got)) break;
        Bytes b(head + 4, got - 4);
        std::uint64_t headerSize = 0;
        if (!b.Vint(headerSize) || headerSize == 0 || headerSize > kMostHeader) {
            ok = false;
            break;
        }
        const std::uint64_t start = at + 4 + (got - 4 - b.Left());
        header.resize(static_cast<std::size_t>(headerSize));
        if (!read(start, header.data(), header.size())) {
            ok = false;
            break;
        }
        Bytes h(header.data(), header.size());
        std::uint64_t type = 0, flags = 0, extra = 0, data = 0;
        if (!h.Vint(type) || !h.Vint(flags) || ((flags & 0x01) && !h.Vint(extra)) ||
            ((flags & 0x02) && !h.Vint(data))) {
            ok = false;
            break;
        }
        if (type == 4) {  // the headers themselves are encrypted: libarchive says so itself
            ok = false;
            break;
        }
        if (type == 5) break;  // end of archive
        if (type == 2 && !(flags & 0x10)) {
            // A file's first header: is there an encryption record (type 1) in its extra area?
            bool locked = false;
            if (extra > 0 && extra <= header.size()) {
                Bytes e(header.data() + header.size() - extra, static_cast<std::size_t>(extra));
                for (std::uint64_t recSize, recType; e.Left() > 0;) {
                    if (!e.Vint(recSize) || recSize == 0 || recSize > e.Left()) break;
                    Bytes rec(header.data() + header.size() - e.Left(), static_cast<std::size_t>(recSize));
                    if (rec.Vint(recType) && recType == 1) locked = true;
                    e.Skip(recSize);
                }
            }
            out.push_back(locked);
            if (out.size() > kMostMembers) {
                ok = false;
                break;
            }
        }
        const std::uint64_t next = start + headerSize;
        if (data > size || next > size - data) break;  // the last volume's data runs on: a set
        at = next + data;
    }
    ::close(fd);
    if (!ok) out.clear();
    return out;
}

}  // namespace rarkind
