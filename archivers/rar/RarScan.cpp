#include "RarScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "Format.h"
#include "Reasons.h"

namespace rarkind {

namespace {

constexpr std::size_t kMostHeader = 2u << 20;  // RAR5 headers are at most 2 MiB
constexpr std::size_t kMostMembers = 1u << 22;
constexpr std::uint64_t kMostBlocks = 1u << 24;
constexpr char kSignature[] = "Rar!\x1A\x07\x01\x00";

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
    const std::uint8_t* At() const { return p_; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// One block header of a RAR5 archive, as far as the walk needs it.
struct Block {
    std::uint64_t type = 0, flags = 0;
    bool locked = false;  // a file header whose extra area has an encryption record
};

// Walks a RAR5 file's block headers, reading the headers only and seeking over the data.
class Walk {
public:
    enum Step { kBlock, kEnd, kBad };

    Walk(const std::string& path, std::uint64_t start) : at_(start + 8) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return;
        size_ = static_cast<std::uint64_t>(st.st_size);
        std::uint8_t sig[8];
        rar5_ = Read(start, sig, 8) && std::memcmp(sig, kSignature, 8) == 0;
    }
    ~Walk() {
        if (fd_ >= 0) ::close(fd_);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    bool Rar5() const { return rar5_; }

    // The next block: kBlock; kEnd at the end block and wherever libarchive stops by itself (the
    // end of the file, a header cut off or failing its CRC, encrypted headers); kBad with the
    // size that cannot be in `what` and what it exceeds in `limit`.
    Step Next(Block& out) {
        if (!rar5_ || ++blocks_ > kMostBlocks) return kEnd;
        // The CRC, then the header's size as a vint: 4 bytes hold the largest, 2 MiB.
        std::uint8_t head[8];
        const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(8, size_ > at_ ? size_ - at_ : 0));
        if (got < 5 || !Read(at_, head, got)) return kEnd;
        Bytes b(head + 4, got - 4);
        std::uint64_t headerSize = 0;
        if (!b.Vint(headerSize) || headerSize == 0 || headerSize > kMostHeader) return kEnd;
        const std::size_t sizeBytes = got - 4 - b.Left();
        const std::uint64_t start = at_ + 4 + sizeBytes;
        header_.resize(sizeBytes + static_cast<std::size_t>(headerSize));
        if (!Read(at_ + 4, header_.data(), header_.size())) return kEnd;  // cut off
        std::uint32_t stored = 0;
        std::memcpy(&stored, head, 4);
        stored = le32toh(stored);
        if (crc32(0, header_.data(), static_cast<uInt>(header_.size())) != stored) return kEnd;
        const std::uint8_t* const h = header_.data() + sizeBytes;
        const std::size_t n = static_cast<std::size_t>(headerSize);
        Bytes f(h, n);
        std::uint64_t extra = 0, data = 0;
        if (!f.Vint(out.type) || !f.Vint(out.flags) || ((out.flags & 0x01) && !f.Vint(extra)) ||
            ((out.flags & 0x02) && !f.Vint(data)))
            return Bad("ヘッダーの項目", "ヘッダーの大きさ");
        if (out.type == 4) return kEnd;  // the headers themselves are encrypted: libarchive says so
        if (extra > f.Left()) return Bad("追加領域の大きさ", "ヘッダーの大きさ");
        // libarchive takes sizes as signed 64-bit offsets.
        if (data >> 63) return Bad("データの大きさ", "ファイルに置ける大きさ");
        Bytes fields(f.At(), f.Left() - static_cast<std::size_t>(extra));
        Bytes records(f.At() + fields.Left(), static_cast<std::size_t>(extra));
        out.locked = false;
        if (out.type == 1) {
            std::uint64_t archiveFlags = 0, volume = 0;
            if (!fields.Vint(archiveFlags) || ((archiveFlags & 0x02) && !fields.Vint(volume)))
                return Bad("ヘッダーの項目", "ヘッダーの大きさ");
        } else if (out.type == 2 || out.type == 3) {
            std::uint64_t fileFlags = 0, unpacked = 0, attributes = 0, compression = 0, host = 0, name = 0;
            if (!fields.Vint(fileFlags) || !fields.Vint(unpacked) || !fields.Vint(attributes) ||
                ((fileFlags & 0x02) && !fields.Skip(4)) || ((fileFlags & 0x04) && !fields.Skip(4)) ||
                !fields.Vint(compression) || !fields.Vint(host) || !fields.Vint(name))
                return Bad("ヘッダーの項目", "ヘッダーの大きさ");
            if (name > fields.Left()) return Bad("名前の長さ", "ヘッダーの大きさ");
        }
        if (out.type == 1 || out.type == 2 || out.type == 3)
            if (Step s = Records(records, out); s != kBlock) return s;
        if (out.type == 5) return kEnd;
        const std::uint64_t next = start + headerSize;
        if (data > size_ || next > size_ - data) return kEnd;  // cut off, or a volume's data runs on
        at_ = next + data;
        return kBlock;
    }

    const std::string& What() const { return what_; }
    const std::string& Limit() const { return limit_; }

private:
    // The extra area's records: each one's size within what is left of the area, and the lengths
    // inside the records libarchive reads (a link's target, an owner's names) within the record.
    Step Records(Bytes& area, Block& out) {
        while (area.Left() > 0) {
            std::uint64_t size = 0, type = 0;
            if (!area.Vint(size)) return Bad("追加レコードの大きさ", "追加領域の大きさ");
            if (size == 0 || size > area.Left()) return Bad("追加レコードの大きさ", "追加領域の大きさ");
            Bytes rec(area.At(), static_cast<std::size_t>(size));
            area.Skip(size);
            if (!rec.Vint(type)) return Bad("追加レコードの項目", "追加レコードの大きさ");
            if (out.type == 1) continue;  // the main header's locator holds offsets only
            if (type == 1) out.locked = true;
            if (type == 5) {  // a link: its kind, flags, then the target's length and bytes
                std::uint64_t kind = 0, flags = 0, length = 0;
                if (!rec.Vint(kind) || !rec.Vint(flags) || !rec.Vint(length))
                    return Bad("追加レコードの項目", "追加レコードの大きさ");
                if (length > rec.Left()) return Bad("リンク先の長さ", "追加レコードの大きさ");
            } else if (type == 6) {  // the owner: flags, then a user and a group name if flagged
                std::uint64_t flags = 0;
                if (!rec.Vint(flags)) return Bad("追加レコードの項目", "追加レコードの大きさ");
                for (std::uint64_t bit : {0x01u, 0x02u}) {
                    std::uint64_t length = 0;
                    if (!(flags & bit)) continue;
                    if (!rec.Vint(length)) return Bad("追加レコードの項目", "追加レコードの大きさ");
                    if (!rec.Skip(length)) return Bad("所有者の名前の長さ", "追加レコードの大きさ");
                }
            }
        }
        return kBlock;
    }

    Step Bad(const char* what, const char* limit) {
        what_ = what;
        limit_ = limit;
        return kBad;
    }

    bool Read(std::uint64_t at, void* buf, std::size_t n) const {
        return fd_ >= 0 && at <= size_ && n <= size_ - at &&
               ::pread(fd_, buf, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    }

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t at_;
    std::uint64_t blocks_ = 0;
    bool rar5_ = false;
    std::vector<std::uint8_t> header_;
    std::string what_, limit_;
};

// Counts the host systems a RAR 1.5-4 file's file headers name. Every header starts with its CRC
// (the low half of the CRC-32 of the rest), type, flags and size; a long block's data size follows.
class Rar4Hosts {
public:
    Rar4Hosts(const std::string& path, std::uint64_t start) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0) return;
        if (::fstat(fd, &st) == 0) Walk(fd, static_cast<std::uint64_t>(st.st_size), start);
        ::close(fd);
    }
    std::size_t dos = 0, unixes = 0, files = 0;

private:
    static bool Read(int fd, std::uint64_t size, std::uint64_t at, void* buf, std::size_t n) {
        return at <= size && n <= size - at && ::pread(fd, buf, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    }
    static std::uint32_t Le(const std::uint8_t* p, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    }

    void Walk(int fd, std::uint64_t size, std::uint64_t at) {
        std::uint8_t sig[7];
        if (!Read(fd, size, at, sig, 7) || std::memcmp(sig, "Rar!\x1A\x07\x00", 7) != 0) return;
        at += 7;
        // A header is at most 64 KiB: its size is 16 bits wide.
        std::vector<std::uint8_t> h;
        for (std::uint64_t blocks = 0; blocks < kMostBlocks; ++blocks) {
            std::uint8_t head[7];
            if (!Read(fd, size, at, head, 7)) return;
            const std::uint32_t type = head[2], flags = Le(head + 3, 2), headerSize = Le(head + 5, 2);
            if (headerSize < 7) return;
            h.resize(headerSize);
            if (!Read(fd, size, at, h.data(), headerSize)) return;  // cut off
            if ((crc32(0, h.data() + 2, headerSize - 2) & 0xFFFF) != Le(h.data(), 2)) return;
            if (type == 0x73 && (flags & 0x80)) return;  // the headers after the main one are encrypted
            if (type == 0x7B) return;                    // the end of the archive
            std::uint64_t data = 0;
            if ((flags & 0x8000) && headerSize >= 11) data = Le(h.data() + 7, 4);
            if (type == 0x74 && headerSize >= 32 && !(flags & 0x01)) {  // a file's first header
                // The high 32 bits of the packed size, when it is that large.
                if ((flags & 0x100) && headerSize >= 40) data |= static_cast<std::uint64_t>(Le(h.data() + 32, 4)) << 32;
                const std::uint8_t host = h[15];
                ++files;
                if (host <= 2) ++dos;
                if (host >= 3 && host <= 5) ++unixes;
            }
            const std::uint64_t next = at + headerSize;
            if (data > size || next > size - data) return;  // cut off, or a volume's data runs on
            at = next + data;
        }
    }
};

}  // namespace

arc::Maker Rar4Maker(const std::vector<std::string>& volumes, std::uint64_t start) {
    std::size_t dos = 0, unixes = 0, files = 0;
    for (const std::string& path : volumes) {
        const Rar4Hosts hosts(path, &path == &volumes.front() ? start : 0);
        dos += hosts.dos;
        unixes += hosts.unixes;
        files += hosts.files;
    }
    return dos * 2 > files ? arc::Maker::Dos : unixes * 2 > files ? arc::Maker::Unix : arc::Maker::Unknown;
}

std::vector<bool> Rar5EncryptedMembers(const std::string& path) {
    std::vector<bool> out;
    Walk walk(path, 0);
    Block b;
    Walk::Step s;
    while ((s = walk.Next(b)) == Walk::kBlock) {
        if (b.type != 2 || (b.flags & 0x10)) continue;  // a file's first header only
        out.push_back(b.locked);
        if (out.size() > kMostMembers) return {};
    }
    if (s == Walk::kBad) out.clear();
    return out;
}

int ScreenHeaders(const std::vector<std::string>& volumes, std::uint64_t start, std::uint64_t, std::string& reason) {
    for (const std::string& path : volumes) {
        Walk walk(path, &path == &volumes.front() ? start : 0);
        Block b;
        Walk::Step s;
        while ((s = walk.Next(b)) == Walk::kBlock) {
        }
        if (s == Walk::kBad)
            return arc::Fail(arc::kErrFormat, reason,
                             arc::Reason(arc::Why::RarSizeTooLarge, {walk.What(), walk.Limit()}));
    }
    return arc::kOk;
}

}  // namespace rarkind
