#include "LzhHeader.h"

#include <cstring>
#include <optional>
#include <vector>

#include "LhDecoder.h"
#include "Reasons.h"
#include "WindowsProgram.h"

namespace lzh {

namespace {

bool LooksLikeMethod(const std::uint8_t* m) { return m[0] == '-' && m[4] == '-' && (m[1] == 'l' || m[1] == 'p'); }

// What the extended headers say beyond the Header's own fields.
struct ExtFound {
    std::uint64_t packed64 = 0;  // the 64-bit sizes' packed one, when has64
    bool has64 = false;
    std::size_t crcPos = 0;    // the header CRC's place after the chain's start, plus one; 0: none
    std::uint64_t length = 0;  // bytes the chain took
};

// Reads one extended header's content into `h`; `data` is what follows the type byte.
void ApplyExtHeader(Header& h, std::uint8_t type, arc::Bytes data, ExtFound& found) {
    const std::size_t len = data.size();
    switch (type) {
        case 0x00:  // header CRC: checked by the caller over the whole header
            break;
        case 0x01:
            h.name.assign(data.Chars());
            break;
        case 0x02:
            h.dir.assign(data.Chars());
            break;
        case 0x40:
            if (len >= 1) h.dosAttr = data.U8(0);
            break;
        case 0x41:
            if (len >= 16) {
                // Creation, modification, access as Windows FILETIMEs; the second one counts.
                const std::uint64_t ft = data.Le64(8);
                if (ft >= 116444736000000000ull) {
                    h.hasWinTime = true;
                    h.winTime = static_cast<std::int64_t>((ft - 116444736000000000ull) / 10000000ull);
                }
            }
            break;
        case 0x42:
            if (len >= 16) {
                found.packed64 = data.Le64(0);
                h.size = data.Le64(8);
                found.has64 = true;
            }
            break;
        case 0x44:
            h.hasUtf16Name = true;
            h.utf16Name.assign(data.Chars());
            break;
        case 0x45:
            h.hasUtf16Dir = true;
            h.utf16Dir.assign(data.Chars());
            break;
        case 0x46:
            if (len >= 4) h.codePage = data.Le32(0);
            break;
        case 0x50:
            if (len >= 2) {
                h.hasUnixMode = true;
                h.unixMode = data.Le16(0);
            }
            break;
        case 0x54:
            if (len >= 4) {
                h.hasUnixTime = true;
                h.unixTime = data.Le32(0);
            }
            break;
        default:
            break;
    }
}

// Walks a chain of extended headers whose first size is `first`, applying each to `h`. Each one
// comes from `fetch(pos, len, reason)`: its `len` bytes at `pos` bytes after the chain's start
// (inside the header for levels 2 and 3, in the file after the base header for level 1), or
// nothing with a reason. `wide`: level 3's 4-byte size fields.
template <class Fetch>
bool WalkExtHeaders(Fetch&& fetch, std::uint64_t first, bool wide, Header& h, ExtFound& found, std::string& reason) {
    const std::size_t sizeField = wide ? 4 : 2;
    std::uint64_t next = first, pos = 0;
    std::size_t count = 0;
    while (next != 0) {
        if (++count > kMaxExtHeaders) {
            reason = arc::Reason(arc::Why::LzhTooManyExtHeaders);
            return false;
        }
        if (next < 1 + sizeField) {
            reason = arc::Reason(arc::Why::LzhExtHeaderLength);
            return false;
        }
        const std::optional<arc::Bytes> e = fetch(pos, next, reason);
        if (!e) return false;
        const std::size_t len = e->size();
        const std::uint8_t type = e->U8(0);
        if (type == 0x00 && len >= 1 + 2 + sizeField) found.crcPos = static_cast<std::size_t>(pos) + 1;
        ApplyExtHeader(h, type, e->Sub(1, len - 1 - sizeField), found);
        next = wide ? e->Le32(len - 4) : e->Le16(len - 2);
        pos += len;
    }
    found.length = pos;
    return true;
}

// Checks the header CRC stored at `crcPos` (0: none stored), which covers the whole header with
// the CRC's own two bytes taken as zero.
bool CheckHeaderCrc(arc::Bytes header, std::size_t crcPos, std::string& reason) {
    if (crcPos == 0) return true;
    static constexpr std::uint8_t kZero[2] = {0, 0};
    const std::uint8_t* p = header.data();
    std::uint16_t crc = Crc16(0, p, crcPos);
    crc = Crc16(crc, kZero, 2);
    crc = Crc16(crc, p + crcPos + 2, header.size() - crcPos - 2);
    if (crc != header.Le16(crcPos)) {
        reason = arc::Reason(arc::Why::LzhHeaderCrc);
        return false;
    }
    return true;
}

Walk CutShort(std::string& reason) {
    reason = arc::Reason(arc::Why::LzhHeaderCut);
    return Walk::Damaged;
}

// Levels 0 and 1 begin alike: a size byte, a checksum of the rest, the fixed fields, the name
// and (but in early level-0 headers, which end with the name: `noCrc`) the data's CRC. Reads
// the whole base header and those fields.
std::optional<arc::Bytes> ReadShortBase(HeaderWindow& src, arc::Bytes lead, Header& h, bool& noCrc,
                                        std::string& reason) {
    const std::size_t total = static_cast<std::size_t>(lead.U8(0)) + 2;
    const std::size_t nameLen = lead.U8(21);
    const std::size_t minimum = 24 + nameLen + (h.level == 1 ? 3 : 0);
    noCrc = h.level == 0 && total == 22 + nameLen;
    if (total < minimum && !noCrc) {
        reason = arc::Reason(arc::Why::LzhHeaderShortForName);
        return std::nullopt;
    }
    const std::optional<arc::Bytes> b = src.Read(h.offset, total);
    if (!b) {
        CutShort(reason);
        return std::nullopt;
    }
    std::uint8_t sum = 0;
    for (std::size_t i = 2; i < total; ++i) sum = static_cast<std::uint8_t>(sum + b->data()[i]);
    if (sum != b->U8(1)) {
        reason = arc::Reason(arc::Why::LzhHeaderChecksum);
        return std::nullopt;
    }
    h.packed = b->Le32(7);
    h.size = b->Le32(11);
    h.dosTime = b->Le32(15);
    h.dosAttr = b->U8(19);
    h.name.assign(b->Sub(22, nameLen).Chars());
    if (noCrc) {
        h.hasCrc = false;
        h.os = 0;
    } else {
        h.crc = b->Le16(22 + nameLen);
    }
    if (b->Overrun()) {
        CutShort(reason);
        return std::nullopt;
    }
    return b;
}

Walk ReadLevel0(HeaderWindow& src, arc::Bytes lead, Header& h, std::string& reason) {
    bool noCrc = false;
    const std::optional<arc::Bytes> b = ReadShortBase(src, lead, h, noCrc, reason);
    if (!b) return Walk::Damaged;
    const std::size_t total = b->size();
    h.dataOffset = h.offset + total;
    if (noCrc) return Walk::Header;
    // Unix LHa's extension: OS id, a version byte, time, mode, uid, gid.
    const std::size_t pos = 24 + lead.U8(21);
    if (total > pos) h.os = b->U8(pos);
    if (total >= pos + 12 && b->U8(pos) == 'U') {
        h.hasUnixTime = true;
        h.unixTime = b->Le32(pos + 2);
        h.hasUnixMode = true;
        h.unixMode = b->Le16(pos + 6);
    }
    return Walk::Header;
}

// Level 1: the extended headers follow the base header in the file, and the skip size counts
// them along with the data.
Walk ReadLevel1(HeaderWindow& src, arc::Bytes lead, Header& h, std::string& reason) {
    bool noCrc = false;
    const std::optional<arc::Bytes> b = ReadShortBase(src, lead, h, noCrc, reason);
    if (!b) return Walk::Damaged;
    const std::size_t total = b->size();
    h.os = b->U8(24 + lead.U8(21));
    const std::uint64_t first = b->Le16(total - 2);
    const std::uint64_t chainStart = h.offset + total;
    auto fetch = [&](std::uint64_t pos, std::uint64_t len, std::string& why) -> std::optional<arc::Bytes> {
        std::optional<arc::Bytes> e = src.Read(chainStart + pos, static_cast<std::size_t>(len));
        if (!e) {
            why = arc::Reason(arc::Why::LzhExtHeaderCut);
        } else if (pos + len > kMaxHeader * 16) {
            why = arc::Reason(arc::Why::LzhExtHeadersTooLarge);
            e.reset();
        }
        return e;
    };
    ExtFound found;
    if (!WalkExtHeaders(fetch, first, false, h, found, reason)) return Walk::Damaged;
    if (found.has64) {
        h.packed = found.packed64;
    } else {
        if (found.length > h.packed) {
            reason = arc::Reason(arc::Why::LzhExtHeadersLargerThanEntry);
            return Walk::Damaged;
        }
        h.packed -= found.length;
    }
    h.dataOffset = chainStart + found.length;
    return Walk::Header;
}

// Levels 2 and 3: one header of `total` bytes, the extended headers inside it from `firstExt`.
Walk ReadLongHeader(HeaderWindow& src, Header& h, std::uint64_t total, std::size_t firstExt, std::string& reason) {
    // OS-9/68k LHa counts a level-2 header without its own two size bytes; read two more bytes
    // where the file has them, and decide by where the extended headers end.
    std::size_t readLen = static_cast<std::size_t>(total);
    if (h.level == 2 && src.Size() - h.offset >= total + 2) readLen += 2;
    const std::optional<arc::Bytes> b = src.Read(h.offset, readLen);
    if (!b) return CutShort(reason);
    h.packed = b->Le32(7);
    h.size = b->Le32(11);
    h.hasUnixTime = true;
    h.unixTime = b->Le32(15);
    h.dosAttr = b->U8(19);
    h.crc = b->Le16(21);
    h.os = b->U8(23);
    const bool wide = h.level == 3;
    const std::uint64_t first = wide ? b->Le32(28) : b->Le16(24);
    auto fetch = [&](std::uint64_t pos, std::uint64_t len, std::string& why) -> std::optional<arc::Bytes> {
        if (len > readLen - firstExt - pos) {
            why = arc::Reason(arc::Why::LzhExtHeaderLength);
            return std::nullopt;
        }
        return b->Sub(firstExt + static_cast<std::size_t>(pos), static_cast<std::size_t>(len));
    };
    ExtFound found;
    if (!WalkExtHeaders(fetch, first, wide, h, found, reason)) return Walk::Damaged;
    std::size_t crcPos = found.crcPos == 0 ? 0 : firstExt + found.crcPos;
    const std::uint64_t endPos = firstExt + found.length;
    if (endPos > total) {
        if (h.level == 2 && endPos == total + 2 && crcPos == 0) {
            total += 2;
        } else {
            reason = arc::Reason(arc::Why::LzhExtHeadersPastHeader);
            return Walk::Damaged;
        }
    }
    if (crcPos + 2 > total) crcPos = 0;
    if (!CheckHeaderCrc(b->Sub(0, static_cast<std::size_t>(total)), crcPos, reason)) return Walk::Damaged;
    if (found.has64) h.packed = found.packed64;
    h.dataOffset = h.offset + total;
    return Walk::Header;
}

Walk ReadLevel2(HeaderWindow& src, arc::Bytes lead, Header& h, std::string& reason) {
    const std::uint64_t total = lead.Le16(0);
    if (total < 26) {
        reason = arc::Reason(arc::Why::HeaderTooShort);
        return Walk::Damaged;
    }
    return ReadLongHeader(src, h, total, 26, reason);
}

Walk ReadLevel3(HeaderWindow& src, arc::Bytes lead, Header& h, std::string& reason) {
    if (lead.Le16(0) != 4) {
        reason = arc::Reason(arc::Why::LzhLevel3WordSize);
        return Walk::Damaged;
    }
    const std::optional<arc::Bytes> more = src.Read(h.offset + 24, 8);
    if (!more) return CutShort(reason);
    const std::uint64_t total = more->Le32(0);
    if (total < 32 || total > kMaxHeader) {
        reason = arc::Reason(arc::Why::LzhHeaderSize);
        return Walk::Damaged;
    }
    return ReadLongHeader(src, h, total, 32, reason);
}

}  // namespace

std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
    // The decoder's eight-bytes-a-step CRC: the header CRC was a tenth of a listing's time.
    return arc::Crc16Update(crc, data, size);
}

std::optional<arc::Bytes> HeaderWindow::Read(std::uint64_t offset, std::size_t size) {
    if (offset > src_.Size() || size > src_.Size() - offset) return std::nullopt;
    if (!src_.Holds(offset, size)) {
        constexpr std::size_t kSmall = 4096, kLarge = 65536;
        // A window that answered only one header's reads: the next header is far away, and a
        // large read would mostly fetch member data nobody looks at.
        const bool small = src_.WindowLength() > 0 && served_ < 6;
        served_ = 0;
        const std::optional<arc::Bytes> b = src_.ReadAhead(offset, size, small ? kSmall : kLarge);
        if (!b) return std::nullopt;
        ++served_;
        return b;
    }
    ++served_;
    return src_.ReadAhead(offset, size);
}

Walk ReadHeader(FileSource& src, std::uint64_t offset, Header& h, std::string& reason) {
    HeaderWindow window(src);
    return ReadHeader(window, offset, h, reason);
}

Walk ReadHeader(HeaderWindow& src, std::uint64_t offset, Header& h, std::string& reason) {
    h = Header{};
    h.offset = offset;
    if (offset >= src.Size()) return Walk::End;
    const std::optional<arc::Bytes> first = src.Read(offset, 1);
    if (!first) {
        reason = arc::Reason(arc::Why::ReadError);
        return Walk::Damaged;
    }
    if (first->U8(0) == 0) return Walk::End;
    const std::optional<arc::Bytes> read = src.Read(offset, 24);
    if (!read) return CutShort(reason);
    // Kept apart from the window, which the level's own reads move.
    std::uint8_t leadBytes[24];
    std::memcpy(leadBytes, read->data(), sizeof leadBytes);
    const arc::Bytes lead(leadBytes, sizeof leadBytes);
    if (!LooksLikeMethod(leadBytes + 2)) {
        reason = arc::Reason(arc::Why::LzhNoMethod);
        return Walk::Damaged;
    }
    std::memcpy(h.method, leadBytes + 2, 5);
    h.level = leadBytes[20];
    switch (h.level) {
        case 0:
            return ReadLevel0(src, lead, h, reason);
        case 1:
            return ReadLevel1(src, lead, h, reason);
        case 2:
            return ReadLevel2(src, lead, h, reason);
        case 3:
            return ReadLevel3(src, lead, h, reason);
        default:
            reason = arc::Reason(arc::Why::LzhUnknownLevel, {h.level});
            return Walk::Damaged;
    }
}

bool FindFirstHeader(FileSource& src, std::uint64_t& offset) {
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
    // A self-extracting stub: look for the first sound header in a bounded window at the start,
    // and in one where a Windows program in front ends (a stub larger than the first window). A
    // file that starts like a header but fails its checks is a damaged archive, not a stub:
    // skipping to its second header would hide the first entry.
    std::uint8_t first[7];
    if (src.Size() < 7 || !src.Source().Read(0, first, sizeof first)) return false;
    if (LooksLikeMethod(&first[2])) return false;
    // A copy: the headers tried below move the window.
    std::vector<std::uint8_t> buf;
    const auto scan = [&](std::uint64_t start, std::uint64_t from) {
        const std::uint64_t left = src.Size() - start;
        buf.resize(static_cast<std::size_t>(left < kStubWindow ? left : kStubWindow));
        if (buf.size() < 7 || !src.Source().Read(start, buf.data(), buf.size())) return false;
        for (std::size_t i = static_cast<std::size_t>(from - start); i + 7 <= buf.size(); ++i) {
            if (buf[i + 2] != '-' || buf[i + 6] != '-' || !LooksLikeMethod(&buf[i + 2])) continue;
            if (ReadHeader(src, start + i, h, reason) == Walk::Header) {
                offset = start + i;
                return true;
            }
        }
        return false;
    };
    if (scan(0, 1)) return true;
    const std::optional<std::uint64_t> end = arc::ProgramEnd(
        [&](std::uint64_t at, void* out, std::size_t n) { return src.Source().Read(at, out, n); }, src.Size());
    // Past what the first window could see: a header starting in its last bytes does not fit it.
    return end && *end + 7 > kStubWindow && *end < src.Size() && scan(*end, *end);
}

}  // namespace lzh
