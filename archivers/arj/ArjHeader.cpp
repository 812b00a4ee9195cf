#include "ArjHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

#include <cerrno>
#include <cstring>

#include "Format.h"

namespace arj {

namespace {

// Every header is checked, and most are under a hundred bytes: there zlib's per-call set-up
// costs more than the bytes (a tenth of a 100,000-member listing). Slicing by eight gives the
// same CRC-32 for short pieces several times faster; long ones go to libdeflate.
struct CrcTables {
    std::uint32_t t[8][256];
};

constexpr CrcTables MakeCrcTables() {
    CrcTables c{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t v = i;
        for (int k = 0; k < 8; ++k) v = (v >> 1) ^ (0xEDB88320u & (0u - (v & 1)));
        c.t[0][i] = v;
    }
    for (int s = 1; s < 8; ++s)
        for (std::uint32_t i = 0; i < 256; ++i) c.t[s][i] = (c.t[s - 1][i] >> 8) ^ c.t[0][c.t[s - 1][i] & 0xFF];
    return c;
}

constexpr CrcTables kCrc = MakeCrcTables();
constexpr std::size_t kShortCrc = 256;

std::uint32_t ShortCrc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    auto le32 = [](const std::uint8_t* q) {
        return static_cast<std::uint32_t>(q[0]) | (static_cast<std::uint32_t>(q[1]) << 8) |
               (static_cast<std::uint32_t>(q[2]) << 16) | (static_cast<std::uint32_t>(q[3]) << 24);
    };
    crc = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t a = le32(p) ^ crc, b = le32(p + 4);
        crc = kCrc.t[7][a & 0xFF] ^ kCrc.t[6][(a >> 8) & 0xFF] ^ kCrc.t[5][(a >> 16) & 0xFF] ^ kCrc.t[4][a >> 24] ^
              kCrc.t[3][b & 0xFF] ^ kCrc.t[2][(b >> 8) & 0xFF] ^ kCrc.t[1][(b >> 16) & 0xFF] ^ kCrc.t[0][b >> 24];
    }
    for (; n > 0; --n) crc = kCrc.t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t n) {
    if (n < kShortCrc) return ShortCrc32(crc, static_cast<const std::uint8_t*>(data), n);
    // libdeflate's folding CRC: over twice zlib's speed on member data.
    return static_cast<std::uint32_t>(libdeflate_crc32(crc, data, n));
}

bool MemorySource::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
    if (offset > size_ || n > size_ - offset) return false;
    if (n) std::memcpy(buf, data_ + offset, n);
    return true;
}

FileSource::~FileSource() {
    if (owned_) ::close(fd_);
}

void FileSource::Share(const FileSource& other) {
    if (owned_) ::close(fd_);
    fd_ = other.fd_;
    owned_ = false;
    size_ = other.size_;
    windowStart_ = 0;
    windowLength_ = 0;
}

bool FileSource::Open(const std::string& path) {
    // Non-blocking, so that a FIFO given as an archive fails here instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return false;
    }
    if (owned_) ::close(fd_);
    fd_ = fd;
    owned_ = true;
    size_ = static_cast<std::uint64_t>(st.st_size);
    windowStart_ = 0;
    windowLength_ = 0;
    return true;
}

bool FileSource::ReadDirect(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    while (n > 0) {
        ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool FileSource::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
    constexpr std::size_t kWindow = 64 * 1024;
    // After a jump over a large member only its header is wanted, not a window of its data.
    constexpr std::size_t kSmallWindow = 4 * 1024;
    auto* out = static_cast<std::uint8_t*>(buf);
    if (n == 0) return true;
    if (offset >= windowStart_ && offset - windowStart_ <= windowLength_ &&
        n <= windowLength_ - (offset - windowStart_)) {
        std::memcpy(out, window_.data() + (offset - windowStart_), n);
        return true;
    }
    if (n >= kWindow || offset >= size_ || n > size_ - offset) return ReadDirect(offset, out, n);
    const bool far = offset < windowStart_ || offset - windowStart_ > windowLength_ + kSmallWindow;
    std::size_t want = far ? kSmallWindow : kWindow;
    if (want < n) want = n;
    if (want > size_ - offset) want = static_cast<std::size_t>(size_ - offset);
    window_.resize(kWindow);
    windowLength_ = 0;
    std::size_t got = 0;
    while (got < want) {  // fewer bytes than the size seen at open do if they hold the n asked for
        ssize_t r = ::pread(fd_, window_.data() + got, want - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    windowStart_ = offset;
    windowLength_ = got;
    if (got < n) return false;
    std::memcpy(out, window_.data(), n);
    return true;
}

namespace {

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string At(std::uint64_t offset) { return " at offset " + std::to_string(offset); }

// Reads the basic header whose id bytes are at `pos`. Sets `size` to its length (0 for the end
// marker). On success `next` is the offset just after its CRC.
int ReadBasic(Source& src, std::uint64_t pos, Header& h, std::uint16_t& size, std::uint64_t& next,
              std::string& reason) {
    std::uint8_t lead[4];
    if (!src.ReadAt(pos, lead, 4)) {
        reason = "the archive ends inside a header" + At(pos);
        return arc::kErrFormat;
    }
    if (lead[0] != kId0 || lead[1] != kId1) {
        reason = "no header where one should be" + At(pos);
        return arc::kErrFormat;
    }
    size = Le16(lead + 2);
    if (size == 0) {
        next = pos + 4;
        return arc::kOk;
    }
    if (size > kMaxBasicHeader) {
        reason = "header longer than 2600 bytes" + At(pos);
        return arc::kErrFormat;
    }
    std::uint8_t buf[kMaxBasicHeader + 4];
    if (!src.ReadAt(pos + 4, buf, size + 4u)) {
        reason = "the archive ends inside a header" + At(pos);
        return arc::kErrFormat;
    }
    if (Crc32(0, buf, size) != Le32(buf + size)) {
        reason = "header check value wrong" + At(pos);
        return arc::kErrFormat;
    }
    if (!ParseBasicHeader(buf, size, h, reason)) {
        reason += At(pos);
        return arc::kErrFormat;
    }
    next = pos + 4 + size + 4;
    return arc::kOk;
}

// Steps over the extended headers that follow a basic header, checking each one's CRC.
int SkipExtended(Source& src, std::uint64_t& pos, std::string& reason) {
    std::vector<std::uint8_t> buf;
    for (;;) {
        std::uint8_t len[2];
        if (!src.ReadAt(pos, len, 2)) {
            reason = "the archive ends inside an extended header" + At(pos);
            return arc::kErrFormat;
        }
        std::uint16_t n = Le16(len);
        pos += 2;
        if (n == 0) return arc::kOk;
        buf.resize(n + 4u);
        if (!src.ReadAt(pos, buf.data(), buf.size())) {
            reason = "the archive ends inside an extended header" + At(pos);
            return arc::kErrFormat;
        }
        if (Crc32(0, buf.data(), n) != Le32(buf.data() + n)) {
            reason = "extended header check value wrong" + At(pos);
            return arc::kErrFormat;
        }
        pos += n + 4u;
    }
}

}  // namespace

bool FindMainHeader(Source& src, std::uint64_t& found, Header& main) {
    const std::uint64_t size = src.Size();
    const std::uint64_t limit = size < kMaxLeadingBytes ? size : kMaxLeadingBytes;
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<std::uint8_t> buf(kChunk + 1);
    for (std::uint64_t base = 0; base < limit; base += kChunk) {
        std::size_t want = static_cast<std::size_t>(size - base < kChunk + 1 ? size - base : kChunk + 1);
        if (want < 2 || !src.ReadAt(base, buf.data(), want)) return false;
        for (std::size_t i = 0; i + 1 < want && i < kChunk && base + i < limit; ++i) {
            if (buf[i] != kId0 || buf[i + 1] != kId1) continue;
            // Cheap looks before a CRC over up to 2,600 bytes: size, fixed part, main-header type.
            if (i + 11 <= want) {
                std::size_t hsize = buf[i + 2] | (buf[i + 3] << 8);
                if (hsize < kFixedPart || hsize > kMaxBasicHeader || buf[i + 4] < kFixedPart || buf[i + 4] > hsize ||
                    buf[i + 10] != kTypeMain)
                    continue;
            }
            Header h;
            std::uint16_t hsize = 0;
            std::uint64_t next = 0;
            std::string ignored;
            if (ReadBasic(src, base + i, h, hsize, next, ignored) == arc::kOk && hsize != 0 &&
                h.fileType == kTypeMain) {
                found = base + i;
                main = std::move(h);
                return true;
            }
        }
    }
    return false;
}

bool ParseBasicHeader(const std::uint8_t* p, std::size_t n, Header& h, std::string& reason) {
    if (n < kFixedPart) {
        reason = "header too short";
        return false;
    }
    h.firstSize = p[0];
    if (h.firstSize < kFixedPart || h.firstSize > n) {
        reason = "header field block has a bad length";
        return false;
    }
    h.version = p[1];
    h.minVersion = p[2];
    h.hostOs = p[3];
    h.flags = p[4];
    h.method = p[5];
    h.fileType = p[6];
    h.timeStamp = Le32(p + 8);
    h.packed = Le32(p + 12);
    h.original = Le32(p + 16);
    h.crc = Le32(p + 20);
    h.accessMode = Le16(p + 26);
    h.extFilePos = h.firstSize >= kFixedPart + 4 ? Le32(p + kFixedPart) : 0;

    const std::uint8_t* rest = p + h.firstSize;
    std::size_t left = n - h.firstSize;
    const void* nul = std::memchr(rest, 0, left);
    if (!nul) {
        reason = "stored name is not terminated";
        return false;
    }
    std::size_t nameLen = static_cast<const std::uint8_t*>(nul) - rest;
    h.name.assign(reinterpret_cast<const char*>(rest), nameLen);
    rest += nameLen + 1;
    left -= nameLen + 1;
    // The comment's terminator is sometimes cut off by old writers; it ends at the header's end.
    const void* cnul = left ? std::memchr(rest, 0, left) : nullptr;
    std::size_t commentLen = cnul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(cnul) - rest) : left;
    h.comment.assign(reinterpret_cast<const char*>(rest), commentLen);
    return true;
}

int WalkVolume(Source& src, VolumeInfo& info, std::string& reason) {
    std::vector<Member> members;
    const int rc = WalkVolume(src, info, [&](const Member& m) { members.push_back(m); }, reason);
    info.members = std::move(members);
    return rc;
}

int WalkVolume(Source& src, VolumeInfo& info, const std::function<void(const Member&)>& visit,
               std::string& reason) {
    info = VolumeInfo{};
    if (!FindMainHeader(src, info.mainOffset, info.main)) {
        reason = "not an ARJ archive (no main header)";
        return arc::kErrFormat;
    }
    info.mainFound = true;
    std::uint64_t pos = 0;
    {
        Header again;
        std::uint16_t size = 0;
        int rc = ReadBasic(src, info.mainOffset, again, size, pos, reason);
        if (rc != arc::kOk) return rc;
        rc = SkipExtended(src, pos, reason);
        if (rc != arc::kOk) return rc;
    }
    const std::uint64_t fileSize = src.Size();
    Member m;
    for (std::size_t count = 0;; ++count) {
        m.headerOffset = pos;
        std::uint16_t size = 0;
        std::uint64_t next = 0;
        int rc = ReadBasic(src, pos, m.header, size, next, reason);
        if (rc != arc::kOk) return rc;
        if (size == 0) return arc::kOk;  // end marker
        if (count >= kMaxMembers) {
            reason = "more than " + std::to_string(kMaxMembers) + " members" + At(pos);
            return arc::kErrFormat;
        }
        if (m.header.fileType == kTypeMain) {
            reason = "a second main header" + At(pos);
            return arc::kErrFormat;
        }
        pos = next;
        rc = SkipExtended(src, pos, reason);
        if (rc != arc::kOk) return rc;
        m.dataOffset = pos;
        if (m.header.packed > fileSize - pos) {
            reason = "member data runs past the end of the archive" + At(m.headerOffset);
            return arc::kErrFormat;
        }
        pos += m.header.packed;
        visit(m);
    }
}

}  // namespace arj
