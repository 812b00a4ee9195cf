#pragma once
// The hostile-archive suite's tools: the four built libraries reached through dlopen, archives
// of every kind written byte by byte (so a test can put any value in any field), a sandbox whose
// parent folder is compared before and after, and a forked child per case so that a crash or a
// hang fails that case instead of the whole run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archiver.h"
#include "support/ArchiverLib.h"
#include "support/Checksums.h"
#include "support/Files.h"

namespace hostile {

// ---------------------------------------------------------------------------------------------
// Libraries

using testsupport::Crc16;
using testsupport::Crc32;
using testsupport::ExtractLine;
using testsupport::Kind;
using testsupport::KindName;
using testsupport::Quote;

// A library as the suite drives it: the output text up to 4,096 bytes, and listings that ask for
// the check and the count first, as the program does, and give up after 100,000 names.
class Lib : public testsupport::ArchiverLib {
public:
    explicit Lib(Kind k) : ArchiverLib(k) {}
    int Command(const std::string& line, std::string& reason) const {
        return ArchiverLib::Command(line, &reason, 4096);
    }
    std::vector<std::string> List(const std::string& path) const {
        Check(path);
        Count(path);
        return Names(path, 100000);
    }
};

inline const Lib& LibFor(Kind k) { return testsupport::LibraryOf<Lib>(k); }

// ---------------------------------------------------------------------------------------------
// Archive building

struct Member {
    std::string name;  // stored bytes, separators as the test wants them
    std::string data;  // bytes stored (the method is always "stored")
    bool dir = false;
    std::string linkTarget;                // non-empty: a Unix symbolic link (LZH, ZIP)
    std::int64_t declared = -1;            // original size written in the header; -1: data.size()
    const std::string* crcOver = nullptr;  // bytes the stored check value is computed over
    bool badCrc = false;
    std::uint32_t unixMode = 0;  // non-zero: the Unix mode stored (LZH, ZIP), file type bits included
    int arjUnixKind = -1;        // ARJ: a Unix special file (type 6) of this UXSPECIAL kind, from a Unix host
};

inline Member File(std::string name, std::string data) {
    Member m;
    m.name = std::move(name);
    m.data = std::move(data);
    return m;
}
inline Member Link(std::string name, std::string target) {
    Member m;
    m.name = std::move(name);
    m.linkTarget = std::move(target);
    return m;
}

// Where a builder put each header field a test may want to overwrite: "<member>.<field>".
struct Field {
    std::size_t offset = 0;
    int width = 0;
};
// A check value over a header, recomputed after a patch so the reader gets past its check and
// meets the bad length itself.
struct Seal {
    enum Type { LzhSum, LzhCrc16, Crc32 } type;
    std::size_t from, to, at;  // checked bytes [from, to), value at `at`
};
struct Built {
    std::string bytes;
    std::map<std::string, Field> fields;
    std::vector<Seal> seals;
    bool Has(const std::string& key) const { return fields.count(key) != 0; }
    void Patch(const std::string& key, std::uint64_t value) {
        const Field f = fields.at(key);
        for (int i = 0; i < f.width; ++i) bytes[f.offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    void Reseal() {
        for (const Seal& s : seals) {
            if (s.to > bytes.size()) continue;
            if (s.type == Seal::LzhSum) {
                unsigned sum = 0;
                for (std::size_t k = s.from; k < s.to; ++k) sum += static_cast<unsigned char>(bytes[k]);
                bytes[s.at] = static_cast<char>(sum & 0xFF);
            } else if (s.type == Seal::LzhCrc16) {
                bytes[s.at] = bytes[s.at + 1] = 0;
                const std::uint16_t c = Crc16(bytes.substr(s.from, s.to - s.from));
                bytes[s.at] = static_cast<char>(c & 0xFF);
                bytes[s.at + 1] = static_cast<char>(c >> 8);
            } else {
                const std::uint32_t c = Crc32(bytes.substr(s.from, s.to - s.from));
                for (int i = 0; i < 4; ++i) bytes[s.at + i] = static_cast<char>((c >> (8 * i)) & 0xFF);
            }
        }
    }
};

inline void Put(std::string& s, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Set(std::string& s, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t Check32(const Member& m) {
    std::uint32_t c = Crc32(m.crcOver ? *m.crcOver : (m.linkTarget.empty() ? m.data : m.linkTarget));
    return m.badCrc ? c ^ 0x5A5A5A5Au : c;
}
inline std::uint16_t Check16(const Member& m) {
    std::uint16_t c = Crc16(m.crcOver ? *m.crcOver : m.data);
    return m.badCrc ? static_cast<std::uint16_t>(c ^ 0x5A5A) : c;
}
inline std::uint64_t Declared(const Member& m) {
    if (m.declared >= 0) return static_cast<std::uint64_t>(m.declared);
    return m.linkTarget.empty() ? m.data.size() : m.linkTarget.size();
}

constexpr std::uint32_t kDosTime = (20u << 25) | (6u << 21) | (15u << 16) | (12u << 11);  // 2000-06-15 12:00

// LZH, header level 0, 1 or 2, method -lh0- (-lhd- for folders), OS 'U' so modes and links count.
// Level 0 and 1 keep the whole name in the name field; level 2 in a file-name extended header.
inline Built BuildLzh(int level, const std::vector<Member>& members) {
    Built b;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const std::string key = "m" + std::to_string(i) + ".";
        std::string name = m.name;
        if (!m.linkTarget.empty()) name += "|" + m.linkTarget;
        const std::string method = m.dir ? "-lhd-" : "-lh0-";
        const std::string& data = m.linkTarget.empty() ? m.data : std::string();
        const std::uint16_t mode = m.unixMode              ? static_cast<std::uint16_t>(m.unixMode)
                                   : !m.linkTarget.empty() ? 0120777
                                                           : (m.dir ? 040755 : 0100644);
        const std::size_t start = b.bytes.size();
        b.fields[key + "start"] = {start, 0};
        b.fields[key + "packed"] = {start + 7, 4};
        std::string h;
        if (level == 0 || level == 1) {
            h += '\0';  // header size, below
            h += '\0';  // checksum, below
            h += method;
            const std::size_t skipAt = h.size();
            Put(h, data.size(), 4);
            Put(h, m.linkTarget.empty() && !m.dir ? Declared(m) : 0, 4);
            Put(h, kDosTime, 4);
            h += static_cast<char>(level == 0 ? 0x00 : 0x20);
            h += static_cast<char>(level);
            b.fields[key + "namelen"] = {start + h.size(), 1};
            Put(h, name.size() & 0xFF, 1);
            h += name;
            Put(h, Check16(m), 2);
            std::string ext;
            if (level == 0) {
                // The Unix extension: 'U', version, time, mode, uid, gid.
                h += 'U';
                h += '\0';
                Put(h, 961070400u, 4);
                Put(h, mode, 2);
                Put(h, 1000, 2);
                Put(h, 1000, 2);
            } else {
                h += 'U';
                b.fields[key + "ext0"] = {start + h.size(), 2};
                // Unix mode extended header (0x50), then the end of the chain.
                Put(h, 5, 2);
                ext += '\x50';
                Put(ext, mode, 2);
                Put(ext, 0, 2);
                Set(h, skipAt, data.size() + ext.size(), 4);
            }
            b.fields[key + "hsize"] = {start, 1};
            h[0] = static_cast<char>((h.size() - 2) & 0xFF);
            unsigned sum = 0;
            for (std::size_t k = 2; k < h.size(); ++k) sum += static_cast<unsigned char>(h[k]);
            h[1] = static_cast<char>(sum & 0xFF);
            b.seals.push_back({Seal::LzhSum, start + 2, start + h.size(), start + 1});
            b.bytes += h + ext;
        } else {
            Put(h, 0, 2);  // total header size, below
            h += method;
            Put(h, data.size(), 4);
            Put(h, m.linkTarget.empty() && !m.dir ? Declared(m) : 0, 4);
            Put(h, 961070400u, 4);
            h += '\x20';
            h += '\x02';
            Put(h, Check16(m), 2);
            h += 'U';
            std::vector<std::string> exts;
            std::string e;
            e = '\x00';
            Put(e, 0, 2);  // header CRC, below
            exts.push_back(e);
            e = '\x01';
            e += name;
            exts.push_back(e);
            e = '\x50';
            Put(e, mode, 2);
            exts.push_back(e);
            std::size_t crcAt = 0;
            for (std::size_t k = 0; k < exts.size(); ++k) {
                if (k == 1) b.fields[key + "ext1"] = {start + h.size(), 2};
                Put(h, exts[k].size() + 2, 2);
                if (k == 0) crcAt = h.size() + 1;
                h += exts[k];
            }
            Put(h, 0, 2);
            // A size whose low byte is 0 reads as the end marker; LHa pads such a header.
            if ((h.size() & 0xFF) == 0) h += '\0';
            b.fields[key + "hsize"] = {start, 2};
            Set(h, 0, h.size(), 2);
            Set(h, crcAt, Crc16(h), 2);
            b.seals.push_back({Seal::LzhCrc16, start, start + h.size(), start + crcAt});
            b.bytes += h;
        }
        b.bytes += data;
    }
    b.bytes += '\0';
    return b;
}

// ZIP, every member stored, made on Unix (mode in the external attributes).
inline Built BuildZip(const std::vector<Member>& members) {
    Built b;
    std::string central;
    std::vector<std::size_t> centralStarts;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const std::string key = "m" + std::to_string(i) + ".";
        std::string name = m.name;
        if (m.dir && (name.empty() || name.back() != '/')) name += '/';
        const std::string& data = m.linkTarget.empty() ? m.data : m.linkTarget;
        const std::uint32_t mode = m.unixMode              ? m.unixMode
                                   : !m.linkTarget.empty() ? 0120777
                                                           : (m.dir ? 040755 : 0100644);
        const std::size_t local = b.bytes.size();
        b.fields[key + "start"] = {local, 0};
        std::string h = "PK\x03\x04";
        Put(h, 20, 2);
        Put(h, 0, 2);
        Put(h, 0, 2);
        Put(h, kDosTime, 4);
        Put(h, Check32(m), 4);
        Put(h, data.size(), 4);
        Put(h, Declared(m), 4);
        b.fields[key + "lcrc"] = {local + 14, 4};
        b.fields[key + "lcsize"] = {local + 18, 4};
        b.fields[key + "lusize"] = {local + 22, 4};
        b.fields[key + "lnamelen"] = {local + h.size(), 2};
        Put(h, name.size(), 2);
        Put(h, 0, 2);
        h += name;
        b.bytes += h + data;

        std::string c = "PK\x01\x02";
        Put(c, 0x0314, 2);
        Put(c, 20, 2);
        Put(c, 0, 2);
        Put(c, 0, 2);
        Put(c, kDosTime, 4);
        Put(c, Check32(m), 4);
        Put(c, data.size(), 4);
        Put(c, Declared(m), 4);
        centralStarts.push_back(central.size());
        Put(c, name.size(), 2);
        Put(c, 0, 2);  // extra
        Put(c, 0, 2);  // comment
        Put(c, 0, 2);
        Put(c, 0, 2);
        Put(c, static_cast<std::uint64_t>(mode) << 16, 4);
        Put(c, local, 4);
        c += name;
        central += c;
    }
    const std::size_t cdOffset = b.bytes.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string key = "m" + std::to_string(i) + ".";
        b.fields[key + "ccrc"] = {cdOffset + centralStarts[i] + 16, 4};
        b.fields[key + "ccsize"] = {cdOffset + centralStarts[i] + 20, 4};
        b.fields[key + "cusize"] = {cdOffset + centralStarts[i] + 24, 4};
        b.fields[key + "cnamelen"] = {cdOffset + centralStarts[i] + 28, 2};
        b.fields[key + "cextralen"] = {cdOffset + centralStarts[i] + 30, 2};
        b.fields[key + "coffset"] = {cdOffset + centralStarts[i] + 42, 4};
    }
    b.bytes += central;
    const std::size_t eocd = b.bytes.size();
    std::string e = "PK\x05\x06";
    Put(e, 0, 2);
    Put(e, 0, 2);
    Put(e, members.size(), 2);
    Put(e, members.size(), 2);
    Put(e, central.size(), 4);
    Put(e, cdOffset, 4);
    Put(e, 0, 2);
    b.fields["eocd.diskcount"] = {eocd + 8, 2};
    b.fields["eocd.count"] = {eocd + 10, 2};
    b.fields["eocd.cdsize"] = {eocd + 12, 4};
    b.fields["eocd.cdoffset"] = {eocd + 16, 4};
    b.bytes += e;
    return b;
}

// An LZH level-2 header of a -lh5- member whose sizes are in the 64-bit extension (0x42), the
// 32-bit fields holding their low halves; `crc` is the data's CRC-16.
inline std::string BuildLzh64Header(const std::string& name, std::uint64_t original, std::uint64_t packed,
                                    std::uint16_t crc) {
    std::string h;
    Put(h, 0, 2);  // the header's size, below
    h += "-lh5-";
    Put(h, packed & 0xFFFFFFFFu, 4);
    Put(h, original & 0xFFFFFFFFu, 4);
    Put(h, 961070400u, 4);
    h += '\x20';
    h += '\x02';
    Put(h, crc, 2);
    h += 'U';
    std::string sizes = "\x42";
    Put(sizes, packed, 8);
    Put(sizes, original, 8);
    const std::string exts[] = {std::string("\x00\x00\x00", 3), "\x01" + name, sizes};
    std::size_t crcAt = 0;  // the header's own CRC-16, in the first extended header
    for (const std::string& e : exts) {
        Put(h, e.size() + 2, 2);
        if (!crcAt) crcAt = h.size() + 1;
        h += e;
    }
    Put(h, 0, 2);
    if ((h.size() & 0xFF) == 0) h += '\0';
    Set(h, 0, h.size(), 2);
    Set(h, crcAt, Crc16(h), 2);
    return h;
}

// One member whose sizes need ZIP64, made on Unix: its local header, with both sizes in the ZIP64
// extra field (the packed size in its last 8 bytes, for a builder that learns it only after the
// data), and what follows `packed` bytes of data: the central header, the ZIP64 end record and its
// locator, and the classic end record.
struct Zip64Member {
    std::string local, tail;
};
inline Zip64Member BuildZip64Member(const std::string& name, int method, std::uint32_t crc, std::uint64_t original,
                                    std::uint64_t packed) {
    auto header = [&](std::string h, bool central) {
        if (central) Put(h, 0x0300 | 45, 2);
        Put(h, 45, 2);
        Put(h, 0, 2);
        Put(h, method, 2);
        Put(h, kDosTime, 4);
        Put(h, crc, 4);
        Put(h, 0xFFFFFFFFu, 4);
        Put(h, 0xFFFFFFFFu, 4);
        Put(h, name.size(), 2);
        Put(h, 20, 2);
        if (central) {
            Put(h, 0, 6);  // comment length, disk, internal attributes
            Put(h, 0100644u << 16, 4);
            Put(h, 0, 4);  // the local header's offset
        }
        h += name;
        Put(h, 1, 2);
        Put(h, 16, 2);
        Put(h, original, 8);
        Put(h, packed, 8);
        return h;
    };
    Zip64Member m{header("PK\x03\x04", false), header("PK\x01\x02", true)};
    const std::uint64_t cdAt = m.local.size() + packed, cdSize = m.tail.size();
    std::string& t = m.tail;
    Put(t, 0x06064b50u, 4);
    Put(t, 44, 8);
    Put(t, 45, 2);
    Put(t, 45, 2);
    Put(t, 0, 8);  // this disk, the directory's disk
    Put(t, 1, 8);
    Put(t, 1, 8);
    Put(t, cdSize, 8);
    Put(t, cdAt, 8);
    Put(t, 0x07064b50u, 4);
    Put(t, 0, 4);
    Put(t, cdAt + cdSize, 8);
    Put(t, 1, 4);
    t += "PK\x05\x06";
    Put(t, 0, 4);
    Put(t, 1, 2);
    Put(t, 1, 2);
    Put(t, cdSize, 4);
    Put(t, cdAt > 0xFFFFFFFFu ? 0xFFFFFFFFu : cdAt, 4);
    Put(t, 0, 2);
    return m;
}

// A cabinet with one stored folder; files follow each other in it. Cabinets keep no folders
// and no links, so those members are written as plain files.
inline Built BuildCab(const std::vector<Member>& members) {
    Built b;
    std::string folderData;
    std::string files;
    std::vector<std::size_t> fileStarts;
    for (const Member& m : members) {
        fileStarts.push_back(files.size());
        Put(files, Declared(m), 4);
        Put(files, folderData.size(), 4);
        Put(files, 0, 2);  // folder 0
        Put(files, kDosTime >> 16, 2);
        Put(files, kDosTime & 0xFFFF, 2);
        Put(files, 0x20, 2);
        files += m.name;
        files += '\0';
        folderData += m.data;
    }
    std::vector<std::string> blocks;
    for (std::size_t at = 0; at < folderData.size() || blocks.empty(); at += 32768) {
        blocks.push_back(folderData.substr(at, 32768));
        if (at + 32768 >= folderData.size()) break;
    }
    const std::size_t headerSize = 36;
    const std::size_t folderAt = headerSize;
    const std::size_t filesAt = folderAt + 8;
    const std::size_t dataAt = filesAt + files.size();
    std::string h = "MSCF";
    Put(h, 0, 4);
    Put(h, 0, 4);  // cabinet size, below
    Put(h, 0, 4);
    Put(h, filesAt, 4);
    Put(h, 0, 4);
    h += '\x03';
    h += '\x01';
    Put(h, 1, 2);
    Put(h, members.size(), 2);
    Put(h, 0, 2);
    Put(h, 0x1234, 2);
    Put(h, 0, 2);
    Put(h, dataAt, 4);
    Put(h, blocks.size(), 2);
    Put(h, 0, 2);  // stored
    h += files;
    for (std::size_t i = 0; i < fileStarts.size(); ++i) {
        b.fields["m" + std::to_string(i) + ".size"] = {filesAt + fileStarts[i], 4};
        b.fields["m" + std::to_string(i) + ".offset"] = {filesAt + fileStarts[i] + 4, 4};
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        b.fields["d" + std::to_string(i) + ".cbData"] = {h.size() + 4, 2};
        b.fields["d" + std::to_string(i) + ".cbUncomp"] = {h.size() + 6, 2};
        Put(h, 0, 4);  // no checksum
        Put(h, blocks[i].size(), 2);
        Put(h, blocks[i].size(), 2);
        h += blocks[i];
    }
    Set(h, 8, h.size(), 4);
    b.fields["cab.size"] = {8, 4};
    b.fields["cab.coffFiles"] = {16, 4};
    b.fields["cab.cFiles"] = {28, 2};
    b.fields["folder.coffCabStart"] = {folderAt, 4};
    b.fields["folder.cCFData"] = {folderAt + 4, 2};
    b.bytes = h;
    return b;
}

// ARJ from an MS-DOS host (so every 0x5C is a separator), every member stored. A member with an
// `arjUnixKind` is a Unix special file as arj 3.x stores one: type 6 from a Unix host, no data,
// and a UXSPECIAL extended header ('U', 0, the kind in the top three bits of a byte whose low five
// hold the length of what follows: nothing for a FIFO, 8 bytes of device numbers for a device,
// the target for a link).
inline Built BuildArj(const std::vector<Member>& members) {
    Built b;
    auto header = [&](const std::string& key, std::string basic, const std::string& ext = {}) {
        const std::size_t start = b.bytes.size();
        b.fields[key + "start"] = {start, 0};
        b.fields[key + "bsize"] = {start + 2, 2};
        b.fields[key + "first"] = {start + 4, 1};
        b.seals.push_back({Seal::Crc32, start + 4, start + 4 + basic.size(), start + 4 + basic.size()});
        std::string h = "\x60\xEA";
        Put(h, basic.size(), 2);
        h += basic;
        Put(h, Crc32(basic), 4);
        if (!ext.empty()) {
            Put(h, ext.size(), 2);
            h += ext;
            Put(h, Crc32(ext), 4);
        }
        Put(h, 0, 2);
        b.bytes += h;
    };
    std::string main;
    main += '\x1E';  // 30 bytes of fixed header
    main += '\x0B';
    main += '\x01';
    main += '\x00';  // MS-DOS
    main += '\x00';
    main += '\x00';
    main += '\x02';  // main header
    main += '\x00';
    Put(main, kDosTime, 4);
    Put(main, kDosTime, 4);
    Put(main, 0, 4);
    Put(main, 0, 4);
    Put(main, 0, 2);
    Put(main, 0, 2);
    main += '\x00';
    main += '\x00';
    main += std::string("HOSTILE.ARJ") + '\0' + '\0';
    header("main.", main);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const bool special = m.arjUnixKind >= 0;
        const bool empty = m.dir || special;
        std::string h;
        h += '\x1E';
        h += '\x0B';
        h += '\x01';
        h += static_cast<char>(special ? 2 : 0);  // Unix, or MS-DOS
        h += '\x00';
        h += '\x00';  // stored
        h += static_cast<char>(special ? 6 : m.dir ? 3 : 0);
        h += '\x00';
        Put(h, special ? 961070400u : kDosTime, 4);
        Put(h, empty ? 0 : m.data.size(), 4);
        Put(h, empty ? 0 : Declared(m), 4);
        Put(h, empty ? 0 : Check32(m), 4);
        Put(h, 0, 2);
        Put(h, special ? 040666 : 0x20, 2);  // arj's Unix special mark and permissions, or DOS attributes
        Put(h, 0, 2);
        h += m.name;
        h += '\0';
        h += '\0';
        std::string ext;
        if (special) {
            const std::string what = m.arjUnixKind == 2   ? m.linkTarget
                                     : m.arjUnixKind >= 3 ? std::string("\x03\x01\0\0\0\0\0\0", 8)
                                                          : std::string();
            ext = "U";
            ext += '\0';
            ext += static_cast<char>((m.arjUnixKind << 5) | static_cast<int>(what.size()));
            ext += what;
        }
        header("m" + std::to_string(i) + ".", h, ext);
        if (!empty) b.bytes += m.data;
    }
    b.bytes += std::string("\x60\xEA\x00\x00", 4);
    return b;
}

// The formats the suite covers: LZH at each header level counts as its own format.
enum class Fmt { Lzh0, Lzh1, Lzh2, Zip, Cab, Arj };

// Each format's kind, its name in test names, its archives' extension and whether it stores
// symbolic links.
struct FmtRow {
    Fmt fmt;
    Kind kind;
    const char* name;
    const char* extension;
    bool storesLinks;
};
// clang-format off
inline constexpr FmtRow kFmtRows[] = {
    {Fmt::Lzh0, Kind::Lzh, "Lzh0", ".lzh", true},
    {Fmt::Lzh1, Kind::Lzh, "Lzh1", ".lzh", true},
    {Fmt::Lzh2, Kind::Lzh, "Lzh2", ".lzh", true},
    {Fmt::Zip,  Kind::Zip, "Zip",  ".zip", true},
    {Fmt::Cab,  Kind::Cab, "Cab",  ".cab", false},
    {Fmt::Arj,  Kind::Arj, "Arj",  ".arj", false},
};
// clang-format on
inline const FmtRow& RowOf(Fmt f) {
    for (const FmtRow& row : kFmtRows)
        if (row.fmt == f) return row;
    return kFmtRows[0];
}

inline Kind KindOf(Fmt f) { return RowOf(f).kind; }
inline const char* FmtName(Fmt f) { return RowOf(f).name; }
inline const char* Extension(Fmt f) { return RowOf(f).extension; }
inline bool StoresLinks(Fmt f) { return RowOf(f).storesLinks; }

inline Built Build(Fmt f, const std::vector<Member>& members) {
    switch (f) {
        case Fmt::Lzh0:
            return BuildLzh(0, members);
        case Fmt::Lzh1:
            return BuildLzh(1, members);
        case Fmt::Lzh2:
            return BuildLzh(2, members);
        case Fmt::Zip:
            return BuildZip(members);
        case Fmt::Cab:
            return BuildCab(members);
        case Fmt::Arj:
            return BuildArj(members);
    }
    return {};
}

inline const std::vector<Fmt>& AllFormats() {
    static const std::vector<Fmt> all = [] {
        std::vector<Fmt> out;
        for (const FmtRow& row : kFmtRows) out.push_back(row.fmt);
        return out;
    }();
    return all;
}

// The test name of a suite run once per format.
inline std::string FmtTestName(const ::testing::TestParamInfo<Fmt>& info) { return FmtName(info.param); }

// One row of a table suite: a format and a case of that suite's table, by index.
struct TableParam {
    Fmt fmt;
    std::size_t index;
};

// Every format with every case of `table()` that `fits` it.
template <class Table, class Fits>
std::vector<TableParam> TableParams(Table table, Fits fits) {
    std::vector<TableParam> out;
    for (Fmt f : AllFormats())
        for (std::size_t i = 0; i < table().size(); ++i)
            if (fits(f, table()[i])) out.push_back({f, i});
    return out;
}

// Names a row by its format and its case's label.
template <class Table>
auto TableTestName(Table table) {
    return [table](const ::testing::TestParamInfo<TableParam>& info) {
        return std::string(FmtName(info.param.fmt)) + "_" + table()[info.param.index].label;
    };
}

// ---------------------------------------------------------------------------------------------
// Files

using testsupport::ReadFile;
using testsupport::WriteFile;

// What a folder holds, recursively, links not followed: relative path -> "d", "l:<target>" or
// "f:<content>". Two snapshots compare equal only when nothing was added, removed or changed.
inline std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& skip = {}) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(root).string();
        if (!skip.empty() && (rel == skip || rel.rfind(skip + "/", 0) == 0)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink(ec)) {
            out[rel] = "l:" + fs::read_symlink(it->path(), ec).string();
        } else if (it->is_directory(ec)) {
            out[rel] = "d";
        } else {
            out[rel] = "f:" + ReadFile(it->path().string());
        }
    }
    return out;
}

// A folder of its own per case: <root>/dest is the destination (made by the library),
// <root>/outside holds a file and a folder that must never change, and the archive sits in
// <root> as well. Removed afterwards, links inside removed and never followed.
class Sandbox {
public:
    Sandbox() : folder_("tovra-hostile"), root_(folder_.Path()) {
        std::filesystem::create_directories(root_ + "/outside/dir");
        WriteFile(root_ + "/outside/target.txt", "must not change\n");
        WriteFile(root_ + "/x", "a file where ../x would land\n");
    }
    const std::string& Root() const { return root_; }
    std::string Dest() const { return root_ + "/dest"; }
    std::string Outside() const { return root_ + "/outside"; }

private:
    testsupport::TempDir folder_;
    std::string root_;
};

// ---------------------------------------------------------------------------------------------
// Running one case in a child

struct Outcome {
    bool finished = false;  // the child returned normally
    int signal = 0;         // the signal that ended it (SIGALRM: hung)
    int rc = -1;
    std::string reason;
};

inline std::string Describe(const Outcome& o) {
    if (!o.finished)
        return o.signal == SIGALRM ? "hung (killed by the time limit)"
                                   : "crashed with signal " + std::to_string(o.signal);
    return "result " + std::to_string(o.rc) + " \"" + o.reason + "\"";
}

// Runs `fn` (returning a result code and filling a reason) in a forked child with a time limit.
// `fileLimit` > 0 caps the size of any file the child writes, the way a full disk would.
template <typename Fn>
Outcome RunIsolated(Fn fn, unsigned seconds = 20, rlim_t fileLimit = 0) {
    Outcome o;
    int fds[2];
    if (pipe(fds) != 0) return o;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(seconds);
        if (fileLimit) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {fileLimit, fileLimit};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        std::string reason;
        int rc = fn(reason);
        std::string msg = std::to_string(rc) + "\n" + reason;
        ssize_t ignored = write(fds[1], msg.data(), msg.size());
        (void)ignored;
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string msg;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        msg.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        o.signal = WTERMSIG(status);
        return o;
    }
    const std::size_t nl = msg.find('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || nl == std::string::npos) {
        o.signal = -1;
        return o;
    }
    o.finished = true;
    o.rc = std::stoi(msg.substr(0, nl));
    o.reason = msg.substr(nl + 1);
    return o;
}

// Lists the archive and extracts everything from it into `dest`, in a child.
inline Outcome ListAndExtract(Kind k, const std::string& archive, const std::string& dest, rlim_t fileLimit = 0) {
    const Lib& lib = LibFor(k);
    return RunIsolated(
        [&](std::string& reason) {
            lib.List(archive);
            return lib.Command(ExtractLine(k, archive, dest), reason);
        },
        20, fileLimit);
}

// Extracts everything from the archive into an emptied `dest`, or the member `only` alone where one
// is named, in a child.
inline Outcome ExtractInto(Kind k, const std::string& archive, const std::string& dest, const std::string& only = {}) {
    std::error_code ec;
    std::filesystem::remove_all(dest, ec);
    const Lib& lib = LibFor(k);
    return RunIsolated([&](std::string& reason) {
        return lib.Command(ExtractLine(k, archive, dest) + (only.empty() ? "" : Quote(only)), reason);
    });
}

// Anything the extraction left under a temporary name.
inline std::vector<std::string> Leftovers(const std::map<std::string, std::string>& tree) {
    std::vector<std::string> out;
    for (const auto& [path, what] : tree) {
        const std::string base = std::filesystem::path(path).filename().string();
        if (base.find(".tovra-") != std::string::npos || base.find(".tmp") != std::string::npos) out.push_back(path);
    }
    return out;
}

}  // namespace hostile
