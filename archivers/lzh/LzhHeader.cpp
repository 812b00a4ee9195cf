#include "LzhHeader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LhDecoder.h"

namespace lzh {

namespace {

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t U64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(U32(p)) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
}


bool LooksLikeMethod(const std::uint8_t* m) {
    return m[0] == '-' && m[4] == '-' && (m[1] == 'l' || m[1] == 'p');
}

// Reads one extended header's content into `h`. `data` is the content after the type byte.
bool ApplyExtHeader(Header& h, std::uint8_t type, const std::uint8_t* data, std::size_t len,
                    std::uint64_t& size64Packed, bool& has64, std::string& reason) {
    switch (type) {
    case 0x00:  // header CRC: checked by the caller over the whole header
        break;
    case 0x01:
        h.name.assign(reinterpret_cast<const char*>(data), len);
        break;
    case 0x02:
        h.dir.assign(reinterpret_cast<const char*>(data), len);
        break;
    case 0x40:
        if (len >= 1) h.dosAttr = data[0];
        break;
    case 0x41:
        if (len >= 16) {
            // Creation, modification, access as Windows FILETIMEs; the second one counts.
            std::uint64_t ft = U64(data + 8);
            if (ft >= 116444736000000000ull) {
                h.hasWinTime = true;
                h.winTime = static_cast<std::int64_t>((ft - 116444736000000000ull) / 10000000ull);
            }
        }
        break;
    case 0x42:
        if (len >= 16) {
            size64Packed = U64(data);
            h.size = U64(data + 8);
            has64 = true;
        }
        break;
    case 0x44:
        h.hasUtf16Name = true;
        h.utf16Name.assign(reinterpret_cast<const char*>(data), len);
        break;
    case 0x45:
        h.hasUtf16Dir = true;
        h.utf16Dir.assign(reinterpret_cast<const char*>(data), len);
        break;
    case 0x46:
        if (len >= 4) h.codePage = U32(data);
        break;
    case 0x50:
        if (len >= 2) {
            h.hasUnixMode = true;
            h.unixMode = U16(data);
        }
        break;
    case 0x54:
        if (len >= 4) {
            h.hasUnixTime = true;
            h.unixTime = U32(data);
        }
        break;
    default:
        break;
    }
    (void)reason;
    return true;
}

// Walks a chain of extended headers held in `buf` from `pos`, whose first size is `first`.
// `wide`: level 3's 4-byte size fields. Returns the bytes the chain took, or false.
bool WalkExtHeaders(Header& h, const std::uint8_t* buf, std::size_t bufLen, std::size_t pos,
                    std::uint64_t first, bool wide, std::size_t& crcPos, std::uint64_t& packed64,
                    bool& has64, std::size_t& endPos, std::string& reason) {
    std::uint64_t next = first;
    std::size_t count = 0;
    const std::size_t sizeField = wide ? 4 : 2;
    while (next != 0) {
        if (++count > kMaxExtHeaders) {
            reason = "too many extended headers";
            return false;
        }
        if (next < 1 + sizeField || next > bufLen - pos) {
            reason = "extended header length out of range";
            return false;
        }
        const std::uint8_t* e = buf + pos;
        std::size_t len = static_cast<std::size_t>(next);
        std::uint8_t type = e[0];
        if (type == 0x00 && len >= 1 + 2 + sizeField) crcPos = pos + 1;
        if (!ApplyExtHeader(h, type, e + 1, len - 1 - sizeField, packed64, has64, reason)) return false;
        next = wide ? U32(e + len - 4) : U16(e + len - 2);
        pos += len;
    }
    endPos = pos;
    return true;
}

bool CheckHeaderCrc(std::uint8_t* buf, std::size_t len, std::size_t crcPos, std::string& reason) {
    if (crcPos == 0) return true;  // none stored
    std::uint16_t stored = U16(buf + crcPos);
    buf[crcPos] = buf[crcPos + 1] = 0;
    std::uint16_t crc = Crc16(0, buf, len);
    buf[crcPos] = static_cast<std::uint8_t>(stored & 0xFF);
    buf[crcPos + 1] = static_cast<std::uint8_t>(stored >> 8);
    if (crc != stored) {
        reason = "header CRC error";
        return false;
    }
    return true;
}

}  // namespace

std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
    // The decoder's eight-bytes-a-step CRC: the header CRC was a tenth of a listing's time.
    return arc::Crc16Update(crc, data, size);
}

FileSource::FileSource(int fd) : fd_(fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
}

bool FileSource::Read(std::uint64_t offset, void* buf, std::size_t size) const {
    if (offset > size_ || size > size_ - offset) return false;
    auto* p = static_cast<char*>(buf);
    while (size > 0) {
        ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool HeaderWindow::Read(std::uint64_t offset, void* buf, std::size_t size) {
    const std::uint64_t fileSize = src_.Size();
    if (offset > fileSize || size > fileSize - offset) return false;
    if (offset < start_ || offset - start_ > have_ || size > have_ - (offset - start_)) {
        constexpr std::size_t kSmall = 4096, kLarge = 65536;
        // A window that answered only one header's reads: the next header is far away, and a
        // large read would mostly fetch member data nobody looks at.
        small_ = have_ > 0 && served_ < 6;
        std::size_t want = small_ ? kSmall : kLarge;
        if (want < size) want = size;
        if (want > fileSize - offset) want = static_cast<std::size_t>(fileSize - offset);
        if (buf_.size() < want) buf_.resize(want);
        have_ = 0;
        if (!src_.Read(offset, buf_.data(), want)) {
            // Bytes past the ones asked for may be what failed: they are not needed now.
            if (want == size || !src_.Read(offset, buf_.data(), size)) return false;
            want = size;
        }
        start_ = offset;
        have_ = want;
        served_ = 0;
    }
    ++served_;
    if (size > 0) std::memcpy(buf, buf_.data() + (offset - start_), size);
    return true;
}

Walk ReadHeader(const FileSource& src, std::uint64_t offset, Header& h, std::string& reason) {
    HeaderWindow window(src);
    return ReadHeader(window, offset, h, reason);
}

Walk ReadHeader(HeaderWindow& src, std::uint64_t offset, Header& h, std::string& reason) {
    h = Header{};
    h.offset = offset;
    if (offset >= src.Size()) return Walk::End;
    std::uint8_t first;
    if (!src.Read(offset, &first, 1)) {
        reason = "read error";
        return Walk::Damaged;
    }
    if (first == 0) return Walk::End;
    std::uint8_t base[24];
    if (!src.Read(offset, base, sizeof base)) {
        reason = "header cut short by the end of the file";
        return Walk::Damaged;
    }
    if (!LooksLikeMethod(base + 2)) {
        reason = "no method where a header should start";
        return Walk::Damaged;
    }
    std::memcpy(h.method, base + 2, 5);
    h.level = base[20];
    // Kept from header to header: an allocation per header showed in the listing's profile.
    thread_local std::vector<std::uint8_t> buf;
    buf.clear();
    std::uint64_t packed64 = 0;
    bool has64 = false;

    if (h.level == 0 || h.level == 1) {
        std::size_t total = static_cast<std::size_t>(base[0]) + 2;
        std::size_t nameLen = base[21];
        std::size_t minimum = 24 + nameLen + (h.level == 1 ? 3 : 0);
        bool noCrc = h.level == 0 && total == 22 + nameLen;
        if (total < minimum && !noCrc) {
            reason = "header too short for its name";
            return Walk::Damaged;
        }
        buf.resize(total);
        if (!src.Read(offset, buf.data(), total)) {
            reason = "header cut short by the end of the file";
            return Walk::Damaged;
        }
        std::uint8_t sum = 0;
        for (std::size_t i = 2; i < total; ++i) sum = static_cast<std::uint8_t>(sum + buf[i]);
        if (sum != buf[1]) {
            reason = "header checksum error";
            return Walk::Damaged;
        }
        h.packed = U32(&buf[7]);
        h.size = U32(&buf[11]);
        h.dosTime = U32(&buf[15]);
        h.dosAttr = buf[19];
        h.name.assign(reinterpret_cast<const char*>(&buf[22]), nameLen);
        if (noCrc) {
            h.hasCrc = false;
            h.os = 0;
            h.dataOffset = offset + total;
            return Walk::Header;
        }
        h.crc = U16(&buf[22 + nameLen]);
        std::size_t pos = 24 + nameLen;
        if (h.level == 0) {
            // Unix LHa's extension: OS id, a version byte, time, mode, uid, gid.
            if (total > pos) h.os = buf[pos];
            if (total >= pos + 12 && buf[pos] == 'U') {
                h.hasUnixTime = true;
                h.unixTime = U32(&buf[pos + 2]);
                h.hasUnixMode = true;
                h.unixMode = U16(&buf[pos + 6]);
            }
            h.dataOffset = offset + total;
        } else {
            h.os = buf[pos];
            // Extended headers follow the base header; the skip size counts them and the data.
            std::uint64_t next = U16(&buf[total - 2]);
            std::uint64_t extPos = offset + total;
            std::uint64_t extTotal = 0;
            std::size_t count = 0;
            std::vector<std::uint8_t> e;
            while (next != 0) {
                if (++count > kMaxExtHeaders) {
                    reason = "too many extended headers";
                    return Walk::Damaged;
                }
                if (next < 3) {
                    reason = "extended header length out of range";
                    return Walk::Damaged;
                }
                e.resize(static_cast<std::size_t>(next));
                if (!src.Read(extPos, e.data(), e.size())) {
                    reason = "extended header cut short by the end of the file";
                    return Walk::Damaged;
                }
                if (!ApplyExtHeader(h, e[0], e.data() + 1, e.size() - 3, packed64, has64, reason))
                    return Walk::Damaged;
                if (e[0] == 0x00 && e.size() >= 5) {
                    // A level-1 header CRC covers the base and the extended headers; check it
                    // only when one is there (most writers leave it out).
                }
                extPos += next;
                extTotal += next;
                if (extTotal > kMaxHeader * 16) {
                    reason = "extended headers too large";
                    return Walk::Damaged;
                }
                next = U16(&e[e.size() - 2]);
            }
            if (has64) {
                h.packed = packed64;
            } else {
                if (extTotal > h.packed) {
                    reason = "extended headers larger than the entry";
                    return Walk::Damaged;
                }
                h.packed -= extTotal;
            }
            h.dataOffset = extPos;
        }
    } else if (h.level == 2 || h.level == 3) {
        std::uint64_t total;
        std::size_t firstExt;
        std::uint64_t firstSize;
        if (h.level == 2) {
            total = U16(base);
            firstExt = 26;
            if (total < 26) {
                reason = "header too short";
                return Walk::Damaged;
            }
        } else {
            if (U16(base) != 4) {
                reason = "level-3 header with a word size other than 4";
                return Walk::Damaged;
            }
            std::uint8_t more[8];
            if (!src.Read(offset + 24, more, sizeof more)) {
                reason = "header cut short by the end of the file";
                return Walk::Damaged;
            }
            total = U32(more);
            firstExt = 32;
            if (total < 32 || total > kMaxHeader) {
                reason = "header size out of range";
                return Walk::Damaged;
            }
        }
        // OS-9/68k LHa counts a level-2 header without its own two size bytes; read two more
        // bytes where the file has them, and decide by where the extended headers end.
        std::size_t readLen = static_cast<std::size_t>(total);
        if (h.level == 2 && src.Size() - offset >= total + 2) readLen += 2;
        buf.resize(readLen);
        if (!src.Read(offset, buf.data(), buf.size())) {
            reason = "header cut short by the end of the file";
            return Walk::Damaged;
        }
        h.packed = U32(&buf[7]);
        h.size = U32(&buf[11]);
        h.hasUnixTime = true;
        h.unixTime = U32(&buf[15]);
        h.dosAttr = buf[19];
        h.crc = U16(&buf[21]);
        h.os = buf[23];
        firstSize = h.level == 2 ? U16(&buf[24]) : U32(&buf[28]);
        std::size_t crcPos = 0, endPos = 0;
        if (!WalkExtHeaders(h, buf.data(), buf.size(), firstExt, firstSize, h.level == 3, crcPos, packed64,
                            has64, endPos, reason))
            return Walk::Damaged;
        if (endPos > total) {
            if (h.level == 2 && endPos == total + 2 && crcPos == 0) {
                total += 2;
            } else {
                reason = "extended headers run past the header";
                return Walk::Damaged;
            }
        }
        buf.resize(static_cast<std::size_t>(total));
        if (crcPos + 2 > buf.size()) crcPos = 0;
        if (!CheckHeaderCrc(buf.data(), buf.size(), crcPos, reason)) return Walk::Damaged;
        if (has64) h.packed = packed64;
        h.dataOffset = offset + total;
    } else {
        reason = "unknown header level " + std::to_string(h.level);
        return Walk::Damaged;
    }
    return Walk::Header;
}

bool FindFirstHeader(const FileSource& src, std::uint64_t& offset) {
    HeaderWindow window(src);
    return FindFirstHeader(window, offset);
}

bool FindFirstHeader(HeaderWindow& src, std::uint64_t& offset) {
    Header h;
    std::string reason;
    Walk w = ReadHeader(src, 0, h, reason);
    if (w == Walk::Header) {
        offset = 0;
        return true;
    }
    // A self-extracting stub: look for the first sound header in a bounded window. A file that
    // starts like a header but fails its checks is a damaged archive, not a stub: skipping to
    // its second header would hide the first entry.
    std::uint64_t window = src.Size() < kStubWindow ? src.Size() : kStubWindow;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(window));
    if (window < 7 || !src.Read(0, buf.data(), buf.size())) return false;
    if (LooksLikeMethod(&buf[2])) return false;
    for (std::size_t i = 1; i + 7 <= buf.size(); ++i) {
        if (buf[i + 2] != '-' || buf[i + 6] != '-' || !LooksLikeMethod(&buf[i + 2])) continue;
        if (ReadHeader(src, i, h, reason) == Walk::Header) {
            offset = i;
            return true;
        }
    }
    return false;
}

}  // namespace lzh
