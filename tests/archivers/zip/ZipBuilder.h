#pragma once
// Builds small ZIP archives byte by byte for the tests, including the broken and hostile ones
// no tool writes: lying sizes, shared or overlapping data, junk around the archive, ZIP64 end
// records, raw name bytes.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Format.h"
#include "support/Files.h"

namespace ziptest {

struct ZEntry {
    std::string name;          // raw bytes, as stored
    std::string data;          // uncompressed
    std::uint16_t method = 0;  // 0 stored, 8 deflate (compressed here); others stored as given
    std::uint16_t flags = 0;
    std::uint16_t madeBy = 20;  // MS-DOS, version 2.0
    std::uint32_t externalAttr = 0x20;
    std::uint16_t dosTime = (12 << 11) | (34 << 5) | 28, dosDate = ((2023 - 1980) << 9) | (4 << 5) | 5;
    std::string centralExtra, localExtra;
    std::optional<std::uint32_t> crc, size, packed;  // declared values in place of the real ones
    std::optional<std::uint16_t> localMethod;        // a local header that disagrees
    std::optional<std::uint32_t> localSize;
    int shareWith = -1;     // point the central header at an earlier entry's local header
    std::string rawPacked;  // when set: the compressed bytes as they are (method kept as given)
};

struct ZOptions {
    std::string junkBefore;
    bool offsetsCountJunk = false;  // SFX style: offsets include the junk before
    std::string junkAfter;
    std::string comment;
    bool zip64 = false;  // ZIP64 end record and locator, classic record all ones
    std::optional<std::uint16_t> declaredCount;
};

inline void Put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
inline void Put64(std::string& s, std::uint64_t v) {
    Put32(s, static_cast<std::uint32_t>(v));
    Put32(s, static_cast<std::uint32_t>(v >> 32));
}

// `history`: bytes the compressor may refer back to, as if they came before `in`.
inline std::string RawDeflate(const std::string& in, const std::string& history = {}) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (!history.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(history.data()), static_cast<uInt>(history.size()));
    std::string out(deflateBound(&z, in.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::uint32_t Crc(const std::string& s) {
    return static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

inline std::string Extra(std::uint16_t id, const std::string& body) {
    std::string s;
    Put16(s, id);
    Put16(s, static_cast<std::uint32_t>(body.size()));
    return s + body;
}

inline std::string BuildZip(const std::vector<ZEntry>& entries, const ZOptions& opt = {}) {
    std::string body;  // everything after junkBefore
    std::vector<std::uint32_t> offsets;
    std::string central;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZEntry& e = entries[i];
        std::string packed = !e.rawPacked.empty() ? e.rawPacked : e.method == 8 ? RawDeflate(e.data) : e.data;
        const std::uint32_t crc = e.crc.value_or(Crc(e.data));
        const std::uint32_t size = e.size.value_or(static_cast<std::uint32_t>(e.data.size()));
        const std::uint32_t psize = e.packed.value_or(static_cast<std::uint32_t>(packed.size()));
        std::uint32_t offset;
        if (e.shareWith >= 0) {
            offset = offsets[static_cast<std::size_t>(e.shareWith)];
        } else {
            offset = static_cast<std::uint32_t>(body.size() + (opt.offsetsCountJunk ? opt.junkBefore.size() : 0));
            std::string local;
            Put32(local, 0x04034b50);
            Put16(local, 20);
            Put16(local, e.flags);
            Put16(local, e.localMethod.value_or(e.method));
            Put16(local, e.dosTime);
            Put16(local, e.dosDate);
            Put32(local, crc);
            Put32(local, psize);
            Put32(local, e.localSize.value_or(size));
            Put16(local, static_cast<std::uint32_t>(e.name.size()));
            Put16(local, static_cast<std::uint32_t>(e.localExtra.size()));
            body += local + e.name + e.localExtra + packed;
        }
        offsets.push_back(offset);
        std::string c;
        Put32(c, 0x02014b50);
        Put16(c, e.madeBy);
        Put16(c, 20);
        Put16(c, e.flags);
        Put16(c, e.method);
        Put16(c, e.dosTime);
        Put16(c, e.dosDate);
        Put32(c, crc);
        Put32(c, psize);
        Put32(c, size);
        Put16(c, static_cast<std::uint32_t>(e.name.size()));
        Put16(c, static_cast<std::uint32_t>(e.centralExtra.size()));
        Put16(c, 0);
        Put16(c, 0);
        Put16(c, 0);
        Put32(c, e.externalAttr);
        Put32(c, offset);
        central += c + e.name + e.centralExtra;
    }
    const std::uint64_t cdOffset = body.size() + (opt.offsetsCountJunk ? opt.junkBefore.size() : 0);
    body += central;
    const std::uint16_t count = opt.declaredCount.value_or(static_cast<std::uint16_t>(entries.size()));
    std::string end;
    if (opt.zip64) {
        const std::uint64_t recOffset = body.size() + (opt.offsetsCountJunk ? opt.junkBefore.size() : 0);
        Put32(end, 0x06064b50);
        Put64(end, 44);
        Put16(end, 45);
        Put16(end, 45);
        Put32(end, 0);
        Put32(end, 0);
        Put64(end, count);
        Put64(end, count);
        Put64(end, central.size());
        Put64(end, cdOffset);
        Put32(end, 0x07064b50);
        Put32(end, 0);
        Put64(end, recOffset);
        Put32(end, 1);
    }
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, opt.zip64 ? 0xFFFF : count);
    Put16(end, opt.zip64 ? 0xFFFF : count);
    Put32(end, opt.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
    Put32(end, opt.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cdOffset));
    Put16(end, static_cast<std::uint32_t>(opt.comment.size()));
    return opt.junkBefore + body + end + opt.comment + opt.junkAfter;
}

using testsupport::ReadFile;
using testsupport::WriteFile;

// Keeps whatever a decoder hands over, and how many times it was called.
class CollectSink : public arc::Sink {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
        ++calls;
        return true;
    }
    std::string bytes;
    int calls = 0;
};

}  // namespace ziptest
