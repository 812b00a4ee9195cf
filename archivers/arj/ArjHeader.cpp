#include "ArjHeader.h"

#include <libdeflate.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "Format.h"
#include "Reasons.h"
#include "WindowsProgram.h"

namespace arj {

namespace {

// Every header is checked, and most are under a hundred bytes: there zlib's per-call set-up
// costs more than the bytes (a tenth of a 100,000-member listing). Slicing by eight gives the
// same CRC-32 for short pieces several times faster; long ones go to libdeflate.
struct CrcTables {
    // t[0] is the plain byte table; t[s][i] is the register after byte i and s zero bytes, started
    // from 0. That lets eight bytes be looked up independently and combined by XOR.
    std::uint32_t t[8][256];
};

constexpr CrcTables MakeCrcTables() {
    CrcTables c{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t v = i;
        // 0u - (v & 1) is all ones when the low bit is set, so the polynomial is applied without a
        // branch: i = 128 shifts down to 1 in seven rounds and the eighth gives 0xEDB88320.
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
    // Inverted on entry and on return, as libdeflate does, so a result can be passed back in with
    // the next piece whichever path computed it; a fresh CRC starts from 0.
    crc = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        // The running CRC is 32 bits wide and so mixes only into the first four bytes. The first
        // byte has seven more after it and uses t[7], the last uses t[0]. A 100-byte header takes
        // twelve rounds here and four single bytes below.
        const std::uint32_t a = arc::LoadLe32(p) ^ crc, b = arc::LoadLe32(p + 4);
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

bool VolumeFile::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
    constexpr std::size_t kWindow = arc::FileSource::kWindow;
    // After a jump over a large member only its header is wanted, not a window of its data.
    constexpr std::size_t kSmallWindow = 4 * 1024;
    if (n == 0) return true;
    if (n >= kWindow) return file_.Read(offset, buf, n);
    const std::uint64_t start = file_.WindowStart();
    const bool far = offset < start || offset - start > file_.WindowLength() + kSmallWindow;
    return file_.Copy(offset, buf, n, far ? kSmallWindow : kWindow);
}

namespace {

std::string At(std::uint64_t offset) { return arc::Reason(arc::Why::ArjAtOffset, {offset}); }

// Reads the basic header whose id bytes are at `pos`. Sets `size` to its length (0 for the end
// marker). On success `next` is the offset just after its CRC.
int ReadBasic(Source& src, std::uint64_t pos, Header& h, std::uint16_t& size, std::uint64_t& next,
              std::string& reason) {
    std::uint8_t lead[4];
    if (!src.ReadAt(pos, lead, 4)) {
        reason = arc::Reason(arc::Why::ArjEndsInHeader) + At(pos);
        return arc::kErrFormat;
    }
    if (lead[0] != kId0 || lead[1] != kId1) {
        reason = arc::Reason(arc::Why::ArjNoHeader) + At(pos);
        return arc::kErrFormat;
    }
    size = arc::LoadLe16(lead + 2);
    if (size == 0) {
        next = pos + 4;
        return arc::kOk;
    }
    if (size > kMaxBasicHeader) {
        reason = arc::Reason(arc::Why::ArjHeaderTooLong) + At(pos);
        return arc::kErrFormat;
    }
    std::uint8_t buf[kMaxBasicHeader + 4];
    if (!src.ReadAt(pos + 4, buf, size + 4u)) {
        reason = arc::Reason(arc::Why::ArjEndsInHeader) + At(pos);
        return arc::kErrFormat;
    }
    if (Crc32(0, buf, size) != arc::LoadLe32(buf + size)) {
        reason = arc::Reason(arc::Why::ArjHeaderCheck) + At(pos);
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
// Skips the extended headers after a basic header, checking each; `special`, when given, learns
// the kind of Unix special file a UXSPECIAL header names.
int SkipExtended(Source& src, std::uint64_t& pos, std::string& reason, std::uint8_t* special = nullptr) {
    std::vector<std::uint8_t> buf;
    for (;;) {
        std::uint8_t len[2];
        if (!src.ReadAt(pos, len, 2)) {
            reason = arc::Reason(arc::Why::ArjEndsInExtHeader) + At(pos);
            return arc::kErrFormat;
        }
        const std::uint16_t n = arc::LoadLe16(len);
        pos += 2;
        if (n == 0) return arc::kOk;
        buf.resize(n + 4u);
        if (!src.ReadAt(pos, buf.data(), buf.size())) {
            reason = arc::Reason(arc::Why::ArjEndsInExtHeader) + At(pos);
            return arc::kErrFormat;
        }
        if (Crc32(0, buf.data(), n) != arc::LoadLe32(buf.data() + n)) {
            reason = arc::Reason(arc::Why::ArjExtHeaderCheck) + At(pos);
            return arc::kErrFormat;
        }
        if (special && *special == kNoUnixKind && n >= 3 && buf[0] == 'U') *special = buf[2] >> 5;
        pos += n + 4u;
    }
}

}  // namespace

namespace {

// The first sound main header in [start, start + kMaxLeadingBytes).
bool FindMainHeaderFrom(Source& src, std::uint64_t start, std::uint64_t& found, Header& main) {
    const std::uint64_t size = src.Size();
    const std::uint64_t limit = size - start < kMaxLeadingBytes ? size : start + kMaxLeadingBytes;
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<std::uint8_t> buf(kChunk + 1);
    for (std::uint64_t base = start; base < limit; base += kChunk) {
        std::size_t want = static_cast<std::size_t>(size - base < kChunk + 1 ? size - base : kChunk + 1);
        if (want < 2 || !src.ReadAt(base, buf.data(), want)) return false;
        for (std::size_t i = 0; i + 1 < want && i < kChunk && base + i < limit; ++i) {
            if (buf[i] != kId0 || buf[i + 1] != kId1) continue;
            // Cheap looks before a CRC over up to 2,600 bytes: size, fixed part, main-header type.
            if (i + 11 <= want) {
                const std::size_t hsize = arc::LoadLe16(&buf[i + 2]);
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

}  // namespace

bool FindMainHeader(Source& src, std::uint64_t& found, Header& main) {
    if (FindMainHeaderFrom(src, 0, found, main)) return true;
    // A Windows program in front that is larger than the window at the start: the archive
    // follows where the program ends.
    const std::optional<std::uint64_t> end =
        arc::ProgramEnd([&](std::uint64_t at, void* out, std::size_t n) { return src.ReadAt(at, out, n); }, src.Size());
    return end && *end + kFixedPart > kMaxLeadingBytes && *end < src.Size() &&
           FindMainHeaderFrom(src, *end, found, main);
}

bool ParseBasicHeader(const std::uint8_t* p, std::size_t n, Header& h, std::string& reason) {
    if (n < kFixedPart) {
        reason = arc::Reason(arc::Why::HeaderTooShort);
        return false;
    }
    const arc::Bytes b(p, n);
    h.firstSize = b.U8(0);
    if (h.firstSize < kFixedPart || h.firstSize > n) {
        reason = arc::Reason(arc::Why::ArjFieldBlock);
        return false;
    }
    h.version = b.U8(1);
    h.minVersion = b.U8(2);
    h.hostOs = b.U8(3);
    h.flags = b.U8(4);
    h.method = b.U8(5);
    h.fileType = b.U8(6);
    h.garbleModifier = b.U8(7);
    h.encryption = b.U8(28);
    h.timeStamp = b.Le32(8);
    h.packed = b.Le32(12);
    h.original = b.Le32(16);
    h.crc = b.Le32(20);
    h.accessMode = b.Le16(26);
    h.extFilePos = h.firstSize >= kFixedPart + 4 ? b.Le32(kFixedPart) : 0;

    const arc::Bytes rest = b.Sub(h.firstSize, n - h.firstSize);
    const std::string_view text = rest.Chars();
    const std::size_t nameLen = text.find('\0');
    if (nameLen == std::string_view::npos) {
        reason = arc::Reason(arc::Why::ArjNameUnterminated);
        return false;
    }
    h.name.assign(text.substr(0, nameLen));
    // The comment's terminator is sometimes cut off by old writers; it ends at the header's end.
    const std::string_view comment = text.substr(nameLen + 1);
    h.comment.assign(comment.substr(0, comment.find('\0')));
    return true;
}

int WalkVolume(Source& src, VolumeInfo& info, std::string& reason) {
    std::vector<Member> members;
    const int rc = WalkVolume(
        src, info, [&](const Member& m) { members.push_back(m); }, reason);
    info.members = std::move(members);
    return rc;
}

int WalkVolume(Source& src, VolumeInfo& info, const std::function<void(const Member&)>& visit, std::string& reason) {
    info = VolumeInfo{};
    if (!FindMainHeader(src, info.mainOffset, info.main)) {
        reason = arc::Reason(arc::Why::ArjNotArchive);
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
    return WalkMembers(src, pos, SIZE_MAX, visit, reason);
}

int WalkMembers(Source& src, std::uint64_t pos, std::size_t most, const std::function<void(const Member&)>& visit,
                std::string& reason) {
    const std::uint64_t fileSize = src.Size();
    Member m;
    for (std::size_t count = 0; count < most; ++count) {
        m.headerOffset = pos;
        std::uint16_t size = 0;
        std::uint64_t next = 0;
        int rc = ReadBasic(src, pos, m.header, size, next, reason);
        if (rc != arc::kOk) return rc;
        if (size == 0) return arc::kOk;  // end marker
        if (count >= kMaxMembers) {
            reason = arc::Reason(arc::Why::ArjTooManyMembers, {kMaxMembers}) + At(pos);
            return arc::kErrFormat;
        }
        if (m.header.fileType == kTypeMain) {
            reason = arc::Reason(arc::Why::ArjSecondMainHeader) + At(pos);
            return arc::kErrFormat;
        }
        pos = next;
        m.header.unixKind = kNoUnixKind;
        rc = SkipExtended(src, pos, reason, m.header.fileType == kTypeUnixSpecial ? &m.header.unixKind : nullptr);
        if (rc != arc::kOk) return rc;
        m.dataOffset = pos;
        if (m.header.packed > fileSize - pos) {
            reason = arc::Reason(arc::Why::ArjMemberPastEnd) + At(m.headerOffset);
            return arc::kErrFormat;
        }
        pos += m.header.packed;
        visit(m);
    }
    return arc::kOk;
}

}  // namespace arj
