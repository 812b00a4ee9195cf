#include "ZipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Reasons.h"
#include "ZipCrypto.h"
#include "ZipDecode.h"
#include "ZipNames.h"
#include "ZipRecords.h"

namespace zip {
namespace {

struct Method {
    std::uint16_t id;
    const char* name;  // the short text of the listing's method column
    const char* full;  // for reasons
    bool decodable;
};
constexpr Method kMethods[] = {
    {0, "Stored", "Stored", true},
    {1, "Shrink", "Shrink", true},
    {2, "Reduce1", "Reduce", true},
    {3, "Reduce2", "Reduce", true},
    {4, "Reduce3", "Reduce", true},
    {5, "Reduce4", "Reduce", true},
    {6, "Implode", "Implode", true},
    {7, "Token", "Tokenizing", false},
    {8, "Deflate", "Deflate", true},
    {9, "Defl64", "Deflate64", true},
    {10, "DCL", "PKWARE DCL Implode", false},
    {12, "BZip2", "BZip2", true},
    {14, "LZMA", "LZMA", true},
    {18, "Terse", "IBM TERSE", false},
    {19, "LZ77", "IBM LZ77", false},
    {20, "Zstd", "Zstandard", true},
    {93, "Zstd", "Zstandard", true},
    {94, "MP3", "MP3", false},
    {95, "XZ", "XZ", true},
    {96, "JPEG", "JPEG", false},
    {97, "WavPack", "WavPack", false},
    {98, "PPMd", "PPMd", false},
    {99, "AES", "AES", false},
};

}  // namespace

const char* MethodName(std::uint16_t method) {
    for (const Method& m : kMethods) {
        if (m.id == method) return m.name;
    }
    return nullptr;
}

std::string MethodLongName(std::uint16_t method) {
    for (const Method& m : kMethods) {
        if (m.id == method) return m.full;
    }
    return "#" + std::to_string(method);
}

bool MethodDecodable(std::uint16_t method) {
    for (const Method& m : kMethods) {
        if (m.id == method) return m.decodable;
    }
    return false;
}

Reader::~Reader() = default;

bool Reader::OpenFile(const std::string& path, std::string& reason) {
    // Non-blocking, so that a FIFO named as an archive cannot hang the open; only regular files
    // pass the check below, and for them the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = arc::Reason(arc::Why::CannotOpenArchiveBecause, {arc::SystemError(errno)});
        return false;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    file_.Attach(fd, regular ? static_cast<std::uint64_t>(st.st_size) : 0, true);
    volumes_.Single(path, fd, file_.Size());
    if (!regular) {
        reason = arc::Reason(arc::Why::ArchiveNotRegularFile);
        return false;
    }
    return true;
}

int Reader::OpenListing(const std::string& path, std::size_t window, std::string& reason) {
    plan_.Reset(window);
    return OpenAs(path, window == kWholeListing ? Walk::List : Walk::Survey, reason);
}

int Reader::Count(const std::string& path, std::uint64_t& count, std::string& reason) {
    plan_.Reset(0);
    const int rc = OpenAs(path, Walk::Survey, reason);
    count = rc == arc::kOk ? plan_.total : 0;
    return rc;
}

int Reader::OpenAs(const std::string& path, Walk walk, std::string& reason) {
    DropListing();
    nextStart_.clear();
    plan_.Reset(plan_.size);
    inOrder_ = true;
    recovered_.clear();
    if (!OpenFile(path, reason)) return arc::kErrOpen;

    std::uint64_t cdStart = 0, cdSize = 0, count = 0;
    bool zip64 = false;
    int rc = ReadListing(cdStart, cdSize, count, zip64, walk, reason);
    if (rc != arc::kOk) {
        DropListing();
        return rc;
    }
    if (walk == Walk::Survey && plan_.size == 0) return arc::kOk;  // counted
    if (walk == Walk::Survey && (!inOrder_ || volumes_.IsSplit())) {
        // Members out of the directory's order need every member's start to bound their data,
        // and a split set's directory is read whole anyway: one listing of everything.
        plan_.Reset(0);
        walk = Walk::List;
        rc = ReadDirectory(cdStart, cdSize, count, zip64, reason, walk);
        if (rc != arc::kOk) {
            DropListing();
            return rc;
        }
    }
    if (walk == Walk::Survey) {
        cdStart_ = cdStart;
        cdSize_ = cdSize;
        return LoadWindow(0, reason);
    }
    MarkOverlaps(dataLimit_);
    ResolveLinks();
    return arc::kOk;
}

int Reader::ReadListing(std::uint64_t& cdStart, std::uint64_t& cdSize, std::uint64_t& count, bool& zip64, Walk walk,
                        std::string& reason) {
    int rc = ReadEnd(cdStart, cdSize, count, zip64, reason);
    if (rc != arc::kOk) return rc;
    rc = ReadDirectory(cdStart, cdSize, count, zip64, reason, walk);
    // The directory did not parse as the end record describes it; it may be sound all the same.
    if (rc == arc::kErrFormat && recovered_.empty()) {
        const std::size_t window = plan_.size;
        if (Recover(cdStart, cdSize, count)) {
            DropListing();
            plan_.Reset(window);
            inOrder_ = true;
            rc = ReadDirectory(cdStart, cdSize, count, zip64, reason, walk);
        }
    }
    return rc;
}

int Reader::LoadWindow(std::size_t k, std::string& reason) {
    std::size_t n = 0;
    if (!plan_.Take(k, n)) return arc::kOk;
    DropListing();
    nextStart_.clear();
    if (n == 0) return arc::kOk;
    const int rc =
        ReadDirectory(cdStart_, cdSize_, plan_.total, true, reason, Walk::Window, plan_.starts[k].directoryPos, n);
    if (rc != arc::kOk || items_.size() != n) {
        DropListing();
        if (rc != arc::kOk) return rc;
        reason = arc::Reason(arc::Why::ArchiveChanged);
        return arc::kErrFormat;
    }
    MarkOverlaps(k + 1 < plan_.starts.size() ? plan_.starts[k + 1].localOffset : dataLimit_);
    ResolveLinks();
    return arc::kOk;
}

namespace {
class StringSink : public arc::Sink {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override {
        text.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string text;
};
}  // namespace

// A ZIP symlink keeps its target as the member's data. The few symlink members are read here so
// that the listing and the writer have the target; a link whose target cannot be read (damaged,
// encrypted, unsupported method, absurdly long) is listed as a file, so that extracting it fails
// with the real reason instead of making a link to nowhere.
void Reader::ResolveLinks() {
    constexpr std::uint64_t kMaxTarget = 4095;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        arc::Entry& e = entries_[i];
        if (e.type != arc::EntryType::Symlink) continue;
        StringSink sink;
        std::string why;
        if (e.size == 0 || e.size > kMaxTarget || e.encrypted || Decode(i, sink, why) != arc::kOk) {
            e.type = arc::EntryType::File;
            continue;
        }
        e.linkTarget = DecodeName(sink.text, items_[i].flags & kFlagUtf8, {}, page_);
    }
}

// Members whose data would run into the next member's local header (or share one) are the
// overlapping-entry bomb: one compressed kernel inflated once per entry. Only the directory is
// used here, with the shortest local header the name allows; Decode checks the exact extent.
void Reader::MarkOverlaps(std::uint64_t tail) {
    const std::size_t n = items_.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    // A directory usually lists the members in the order they lie in: then there is nothing to sort.
    const auto byOffset = [&](std::size_t a, std::size_t b) { return items_[a].localOffset < items_[b].localOffset; };
    if (!std::is_sorted(order.begin(), order.end(), byOffset)) std::sort(order.begin(), order.end(), byOffset);
    nextStart_.assign(n, dataLimit_);
    for (std::size_t k = 0; k < n; ++k) {
        Item& it = items_[order[k]];
        std::uint64_t next = dataLimit_;
        std::size_t j = k + 1;
        while (j < n && items_[order[j]].localOffset == it.localOffset) ++j;
        next = std::min(next, j < n ? items_[order[j]].localOffset : tail);
        nextStart_[order[k]] = next;
        const bool shared = (k + 1 < n && items_[order[k + 1]].localOffset == it.localOffset) ||
                            (k > 0 && items_[order[k - 1]].localOffset == it.localOffset);
        if (shared) {
            it.refused = arc::Reason(arc::Why::ZipDataShared);
            continue;
        }
        const std::uint64_t minEnd = it.localOffset + kLocalSize + it.rawName.size();
        if (it.localOffset > dataLimit_ || minEnd > next || it.packed > next - minEnd) {
            it.refused = arc::Reason(next == dataLimit_ ? arc::Why::ZipDataIntoDirectory : arc::Why::ZipDataOverlaps);
        }
    }
}

int Reader::CheckLocal(std::size_t i, std::uint64_t& dataStart, std::uint16_t& localTime, std::string& reason) const {
    const Item& it = items_[i];
    std::uint8_t bytes[kLocalSize];
    const arc::Bytes h(bytes, sizeof bytes);
    if (!volumes_.Read(it.localOffset, bytes, sizeof bytes) || h.Le32(0) != kSigLocal) {
        reason = arc::Reason(arc::Why::ZipLocalHeaderMissing);
        return arc::kErrFormat;
    }
    const std::uint16_t flags = h.Le16(6), method = h.Le16(8);
    localTime = h.Le16(10);
    const std::uint32_t crc = h.Le32(14);
    std::uint64_t packed = h.Le32(18), size = h.Le32(22);
    const std::size_t nameLen = h.Le16(26), extraLen = h.Le16(28);
    const std::uint16_t centralMethod = it.aes ? 99 : it.method;
    if (method != centralMethod || (flags & kFlagEncrypted) != (it.flags & kFlagEncrypted)) {
        reason = arc::Reason(arc::Why::ZipLocalHeaderMethod);
        return arc::kErrFormat;
    }
    if (!(flags & kFlagDescriptor) && !(crc == 0 && packed == 0 && size == 0)) {
        if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF) {
            std::vector<std::uint8_t> bytes64(extraLen);
            if (extraLen && !volumes_.Read(it.localOffset + kLocalSize + nameLen, bytes64.data(), bytes64.size())) {
                reason = arc::Reason(arc::Why::ZipLocalHeaderTruncated);
                return arc::kErrFormat;
            }
            const arc::Bytes x(bytes64.data(), bytes64.size());
            for (std::size_t k = 0; x.Has(k, 4);) {
                const std::uint16_t id = x.Le16(k), len = x.Le16(k + 2);
                if (!x.Has(k + 4, len)) break;
                if (id == 0x0001) {
                    std::size_t q = k + 4;
                    if (size == 0xFFFFFFFF && q + 8 <= k + 4 + len) {
                        size = x.Le64(q);
                        q += 8;
                    }
                    if (packed == 0xFFFFFFFF && q + 8 <= k + 4 + len) packed = x.Le64(q);
                    break;
                }
                k += 4 + len;
            }
        }
        if (crc != it.crc || packed != it.packed || size != it.size) {
            reason = arc::Reason(arc::Why::ZipLocalHeaderSizes);
            return arc::kErrFormat;
        }
    }
    dataStart = it.localOffset + kLocalSize + nameLen + extraLen;
    const std::uint64_t limit = nextStart_[i];
    if (dataStart > limit || it.packed > limit - dataStart) {
        reason = arc::Reason(limit == dataLimit_ ? arc::Why::ZipDataIntoDirectory : arc::Why::ZipDataOverlaps);
        return arc::kErrFormat;
    }
    return arc::kOk;
}

int Reader::Decode(std::size_t index, arc::Sink& sink, std::string& reason) {
    if (index >= items_.size())
        return arc::Fail(arc::kErrInternal, reason,
                         arc::WithDetail(arc::Reason(arc::Why::InternalError), "no such entry"));
    const Item& it = items_[index];
    const arc::Entry& e = entries_[index];
    if (e.type == arc::EntryType::Folder) return arc::kOk;
    if (e.encrypted && it.strongEncryption)
        return arc::Fail(HasPassword() ? arc::kErrUnsupported : arc::kErrEncrypted, reason,
                         arc::Reason(arc::Why::ZipStrongEncryption));
    if (e.encrypted && !HasPassword())
        return arc::Fail(arc::kErrEncrypted, reason,
                         arc::Reason(it.aes ? arc::Why::ZipNeedsPasswordAes : arc::Why::ZipNeedsPasswordZipCrypto));
    if (!MethodDecodable(it.method))
        return arc::Fail(arc::kErrUnsupported, reason,
                         arc::Reason(arc::Why::MethodUnsupported, {MethodLongName(it.method)}));
    // A member in a missing part fails for that reason, whatever else its place looks like
    // (a missing part counts as empty, which moves the members after it).
    int rc = CheckParts(it, it.localOffset, kLocalSize + it.rawName.size() + it.packed, reason);
    if (rc != arc::kOk) return rc;
    if (!it.refused.empty()) return arc::Fail(arc::kErrFormat, reason, it.refused);
    std::uint64_t dataStart = 0;
    std::uint16_t localTime = 0;
    rc = CheckLocal(index, dataStart, localTime, reason);
    if (rc == arc::kOk) rc = CheckParts(it, dataStart, it.packed, reason);
    if (rc != arc::kOk) return rc;
    if (e.encrypted) return DecodeEncrypted(index, dataStart, localTime, sink, reason);
    return DecodeData(volumes_, dataStart, it, sink, reason);
}

int Reader::CheckParts(const Item& it, std::uint64_t at, std::uint64_t length, std::string& reason) const {
    if (!volumes_.IsSplit()) return arc::kOk;
    if (it.disk >= volumes_.Count()) {
        reason = arc::Reason(arc::Why::ZipDiskOutside);
        return arc::kErrFormat;
    }
    const std::uint64_t partStart = volumes_.Linear(it.disk, 0);
    const std::string missing = volumes_.MissingIn(it.disk, at - partStart, length);
    if (missing.empty()) return arc::kOk;
    reason = arc::Reason(arc::Why::ZipPartMissing, {missing});
    return arc::kErrMissingPart;
}

int Reader::DecodeEncrypted(std::size_t index, std::uint64_t dataStart, std::uint16_t localTime, arc::Sink& sink,
                            std::string& reason) {
    const Item& it = items_[index];
    Decrypting crypt;
    int rc = BeginDecryption(volumes_, dataStart, it, localTime, password_.View(), crypt, reason);
    if (rc != arc::kOk) return rc;
    rc = DecodeData(volumes_, dataStart, it, sink, reason, &crypt);
    // The traditional check byte lets one wrong password in 256 through; its data then fails to
    // decode or fails the CRC, which cannot be told from damage. A password was needed and given,
    // so the password is what the user can change: it is reported as wrong. AES has its
    // authentication code for damage and a 16-bit verifier for the password.
    if (rc == arc::kErrData && !crypt.authenticated) {
        reason = arc::WithDetail(arc::Reason(arc::Why::WrongPasswordOrDamaged), reason);
        return arc::kErrPassword;
    }
    return rc;
}

bool Reader::Probe(const std::string& path) {
    Reader r;
    std::string reason;
    std::uint64_t a, b, c;
    bool z;
    if (!r.OpenFile(path, reason)) return false;
    // The directory must parse too, so that an archive CheckArchive accepts can be listed; no
    // member's data is read.
    return r.ReadListing(a, b, c, z, Walk::Survey, reason) == arc::kOk;
}

}  // namespace zip

namespace zip {
bool LooksLikeZip(const std::string& path) { return Reader::Probe(path); }
}  // namespace zip
