// Listing a ZIP archive: the end records found from the back of the file, then the central
// directory, whose headers alone make the entries (no member's local header is read to list).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "LocalTime.h"
#include "Names.h"
#include "Reasons.h"
#include "ZipNames.h"
#include "ZipReader.h"
#include "ZipRecords.h"

namespace zip {

// What one end record (with its ZIP64 records, when they are there) says of the directory.
struct Reader::EndRecord {
    std::uint64_t pos = 0;  // where the end record starts
    std::uint64_t count = 0, size = 0, offset = 0;
    std::uint64_t dirEnd = 0;            // the directory ends where the next record starts
    std::uint32_t disk = 0, cdDisk = 0;  // this part of a split set, and the one where the directory starts
    bool is64 = false;
};

namespace {

// The sizes, offset and disk of a central header, which ZIP64 fields may replace.
struct Sizes {
    std::uint64_t packed = 0, size = 0, offset = 0;
    std::uint32_t disk = 0;
};

// The MS-DOS stamp is the entry's date in the listing; a file gets it as its time (read as local
// time) only when no exact time was stored.
void SetTimes(arc::Entry& e, std::uint16_t date, std::uint16_t time, arc::LocalClock& clock) {
    e.dosDate = date;
    e.dosTime = time;
    if (e.hasMtime) return;
    const int month = (date >> 5) & 0x0F, day = date & 0x1F;
    const int hour = (time >> 11) & 0x1F, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return;
    std::int64_t t = 0;
    if (!clock.FromDos(date, time, t)) return;
    e.hasMtime = true;
    e.mtime = t;
}

// FILETIME (100 ns since 1601) to Unix seconds.
std::int64_t FromFiletime(std::uint64_t ft) { return static_cast<std::int64_t>(ft / 10000000ULL) - 11644473600LL; }

// The shared letters: D first for a folder, L for a link, then R H S A. Archives made on Unix
// give R when the owner may not write. E (ours) marks an encrypted entry.
std::string AttrText(const Item& it, arc::EntryType type, bool encrypted) {
    std::string s;
    const unsigned host = it.versionMadeBy >> 8;
    const std::uint32_t mode = it.externalAttr >> 16;
    if (type == arc::EntryType::Symlink) {
        s = "L";
    } else if ((host == 3 || host == 19) && mode != 0) {
        if (type == arc::EntryType::Folder) s += 'D';
        if (!(mode & 0200)) s += 'R';
    } else {
        const std::uint32_t dos = it.externalAttr & 0xFF;
        if (type == arc::EntryType::Folder) s += 'D';
        if (dos & 0x01) s += 'R';
        if (dos & 0x02) s += 'H';
        if (dos & 0x04) s += 'S';
        if (dos & 0x20) s += 'A';
    }
    if (encrypted) s += 'E';
    return s;
}

// ZIP64: only the fields whose fixed value is all ones, in order. False when the field is too
// short for the values it must carry.
bool TakeZip64(arc::Bytes d, Sizes& s) {
    std::size_t k = 0;
    bool ok = true;
    auto take = [&](std::uint64_t& v) {
        if (!d.Has(k, 8)) {
            ok = false;
            return;
        }
        v = d.Le64(k);
        k += 8;
    };
    if (s.size == 0xFFFFFFFF) take(s.size);
    if (s.packed == 0xFFFFFFFF) take(s.packed);
    if (s.offset == 0xFFFFFFFF) take(s.offset);
    // The disk number only matters in a split set; a field without it is no damage elsewhere.
    if (s.disk == 0xFFFF && d.Has(k, 4)) s.disk = d.Le32(k);
    return ok;
}

// NTFS times: reserved, then tagged blocks; tag 1 holds the modification time.
void TakeNtfsTime(arc::Bytes d, arc::Entry& e) {
    std::size_t k = 4;
    while (d.Has(k, 4)) {
        const std::uint16_t tag = d.Le16(k), tlen = d.Le16(k + 2);
        if (!d.Has(k + 4, tlen)) break;
        if (tag == 1 && tlen >= 8) {
            e.hasMtime = true;
            e.mtime = FromFiletime(d.Le64(k + 4));
        }
        k += 4 + tlen;
    }
}

// Info-ZIP Unix owner: version, uid size, uid, gid size, gid.
void TakeUnixOwner(arc::Bytes d, Item& it) {
    const std::size_t len = d.size();
    if (len < 3 || d.U8(0) != 1) return;
    const std::size_t us = d.U8(1);
    if (2 + us + 1 > len || us > 4) return;
    const std::size_t gs = d.U8(2 + us);
    if (3 + us + gs > len || gs > 4) return;
    std::uint32_t uid = 0, gid = 0;
    for (std::size_t k = us; k-- > 0;) uid = (uid << 8) | d.U8(2 + k);
    for (std::size_t k = gs; k-- > 0;) gid = (gid << 8) | d.U8(3 + us + k);
    it.hasUid = true;
    it.uid = uid;
    it.gid = gid;
}

// The extra fields of a central header. A block whose length runs past the field ends the walk:
// the rest is padding or damage, and the fixed header already gave what is needed. False when
// a ZIP64 field is missing values it must carry.
bool TakeExtras(arc::Bytes x, arc::Bytes name, Sizes& sizes, Item& it, arc::Entry& e, std::string& unicodePath) {
    bool have64 = false, bad64 = false;
    for (std::size_t at = 0; x.Has(at, 4);) {
        const std::uint16_t id = x.Le16(at), len = x.Le16(at + 2);
        if (!x.Has(at + 4, len)) break;
        const arc::Bytes d = x.Sub(at + 4, len);
        switch (id) {
            case 0x0001:
                if (have64) break;
                have64 = true;
                if (!TakeZip64(d, sizes)) bad64 = true;
                break;
            case 0x000A:
                TakeNtfsTime(d, e);
                break;
            case 0x5455:  // extended timestamp: flags, then mtime when bit 0
                if (len >= 5 && (d.U8(0) & 1) && !e.hasMtime) {
                    e.hasMtime = true;
                    e.mtime = static_cast<std::int32_t>(d.Le32(1));
                }
                break;
            case 0x5855:  // old Info-ZIP Unix: atime, mtime [, uid, gid]
            case 0x000D:  // PKWARE Unix: atime, mtime, uid, gid
                if (len >= 8 && !e.hasMtime) {
                    e.hasMtime = true;
                    e.mtime = static_cast<std::int32_t>(d.Le32(4));
                }
                if (len >= 12 && !it.hasUid) {
                    it.hasUid = true;
                    it.uid = d.Le16(8);
                    it.gid = d.Le16(10);
                }
                break;
            case 0x7875:
                TakeUnixOwner(d, it);
                break;
            case 0x7075:  // Unicode path: version 1, CRC-32 of the stored name, UTF-8 name
                if (len >= 5 && d.U8(0) == 1 &&
                    d.Le32(1) == static_cast<std::uint32_t>(crc32(0L, name.data(), static_cast<uInt>(name.size()))))
                    unicodePath.assign(d.Sub(5, len - 5).Chars());
                break;
            case 0x9901:  // WinZip AES: version, "AE", strength, the real method
                if (len >= 7 && it.method == 99) {
                    it.aes = true;
                    it.aesVersion = d.Le16(0);
                    it.aesStrength = d.U8(4);
                    it.method = d.Le16(5);
                }
                break;
            default:
                break;
        }
        at += 4 + len;
    }
    return !bad64;
}

bool UnixModeHost(const Item& it) {
    const unsigned host = it.versionMadeBy >> 8;
    return (host == 3 || host == 19) && (it.externalAttr >> 16) != 0;
}

// The listed name of a directory header and the type that follows from it and the attributes.
void NameEntry(const Item& it, const std::string& unicodePath, arc::CodePage page, arc::Entry& e) {
    e.name = DecodeName(it.rawName, it.flags & kFlagUtf8, unicodePath, page);
    const std::uint32_t mode = it.externalAttr >> 16;
    const bool unixMode = UnixModeHost(it);
    e.type = arc::EntryType::File;
    // Folders are listed without their trailing "/", like every library's.
    if (e.name.size() > 1 && e.name.back() == '/') {
        e.type = arc::EntryType::Folder;
        while (e.name.size() > 1 && e.name.back() == '/') e.name.pop_back();
    } else if (unixMode && (mode & 0170000) == 0040000)
        e.type = arc::EntryType::Folder;
    else if (unixMode && (mode & 0170000) == 0120000)
        e.type = arc::EntryType::Symlink;
    else if (unixMode && arc::IsSpecialMode(mode))
        e.type = arc::EntryType::Special;
    else if (!unixMode && (it.externalAttr & 0x10))
        e.type = arc::EntryType::Folder;
    if (e.name.empty()) e.name = arc::kUnnamedEntry;  // every row has a name
}

// The listed entry of a directory header: name, type, sizes, times, attributes.
void DescribeEntry(const Item& it, const std::string& unicodePath, std::uint16_t dosDate, std::uint16_t dosTime,
                   arc::LocalClock& clock, arc::Entry& e) {
    NameEntry(it, unicodePath, arc::CodePage::Cp932, e);
    const unsigned host = it.versionMadeBy >> 8;
    const std::uint32_t mode = it.externalAttr >> 16;
    const bool unixMode = UnixModeHost(it);
    e.size = it.size;
    e.packed = it.packed;
    e.crc = it.crc;
    e.flag = it.flags;
    e.osType = host;
    SetTimes(e, dosDate, dosTime, clock);
    e.mode = !unixMode ? 0 : e.type == arc::EntryType::Special ? (mode & 0177777) : (mode & 0777);
    e.encrypted = (it.flags & kFlagEncrypted) || it.aes;
    const char* mname = MethodName(it.method);
    if (mname)
        e.method = mname;
    else
        e.method = "#" + std::to_string(it.method);
    e.attr = AttrText(it, e.type, e.encrypted);
}

}  // namespace

// Finds the end of central directory record (and the ZIP64 ones) from the back of the file,
// within the longest comment the format allows. Junk after the record is accepted; a candidate
// counts only when the directory it describes is really there, so "PK\5\6" inside a comment
// or inside junk does not mislead.
int Reader::ReadEnd(std::uint64_t& cdStart, std::uint64_t& cdSize, std::uint64_t& count, bool& zip64,
                    std::string& reason) {
    const std::uint64_t fileSize = file_.Size();
    if (fileSize < kEndSize) {
        reason = arc::Reason(arc::Why::ZipNotArchive);
        return arc::kErrFormat;
    }
    const std::uint64_t tailSize =
        std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment + kEnd64Size + kLocatorSize);
    const std::uint64_t tailStart = fileSize - tailSize;
    // The tail stays in the window: the records looked at below are read past it.
    const std::optional<arc::Bytes> tail =
        file_.ReadAhead(tailStart, static_cast<std::size_t>(tailSize), static_cast<std::size_t>(tailSize));
    if (!tail) {
        reason = arc::Reason(arc::Why::ReadError);
        return arc::kErrOpen;
    }
    bool encryptedDirectory = false, spanned = false;
    std::string missing;
    std::optional<EndRecord> wrong;  // the last end record, when what it says fits no directory
    end_.reset();
    for (std::size_t i = tail->size() - kEndSize + 1; i-- > 0;) {
        if (tail->Le32(i) != kSigEnd) continue;
        EndRecord r;
        if (!ParseEnd(tail->Sub(i, kEndSize), tailStart + i, r, encryptedDirectory, spanned)) continue;
        const bool single = r.disk == 0;
        auto misfit = [&] {
            if (single && !wrong) wrong = r;
        };
        std::uint64_t start = UINT64_MAX;
        if (r.disk != 0) {
            // The last part of a split set; no junk before such a set is allowed for.
            start = SplitDirectoryStart(r, missing);
            if (start == UINT64_MAX) {
                spanned = true;
                continue;
            }
            shift_ = 0;
        } else {
            if (r.size > r.dirEnd) {
                misfit();
                continue;
            }
            start = DirectoryStart(r, encryptedDirectory);
            if (start == UINT64_MAX || start < r.offset) {
                misfit();
                continue;
            }
            shift_ = start - r.offset;
            end_ = Told{r.count, r.size, r.offset, r.dirEnd};
        }
        cdStart = start;
        cdSize = r.size;
        count = r.count;
        zip64 = r.is64;
        dataLimit_ = start;
        return arc::kOk;
    }
    if (!encryptedDirectory && missing.empty() && !spanned && wrong) {
        end_ = Told{wrong->count, wrong->size, wrong->offset, wrong->dirEnd};
        zip64 = wrong->is64;
        if (Recover(cdStart, cdSize, count)) return arc::kOk;
    }
    if (encryptedDirectory) {
        reason = arc::Reason(arc::Why::ZipDirectoryEncrypted);
        return arc::kErrEncrypted;
    }
    if (!missing.empty()) {
        reason = arc::Reason(arc::Why::ZipPartWithDirectoryMissing, {missing});
        return arc::kErrMissingPart;
    }
    if (spanned) {
        reason = arc::Reason(arc::Why::ZipSplitWithoutDirectory);
        return arc::kErrMissingPart;
    }
    reason = arc::Reason(arc::Why::ZipNotArchive);
    return arc::kErrFormat;
}

// The end record at `pos` and the ZIP64 records before it. False when it cannot describe this
// archive's directory (its comment runs past the file, or the archive spans disks).
bool Reader::ParseEnd(arc::Bytes p, std::uint64_t pos, EndRecord& r, bool& encryptedDirectory, bool& spanned) const {
    const std::uint16_t disk = p.Le16(4), cdDisk = p.Le16(6);
    r.pos = pos;
    r.count = p.Le16(10);
    r.size = p.Le32(12);
    r.offset = p.Le32(16);
    // The comment length is not checked against the file: an archive whose comment was cut short
    // is still that archive, and unzip, bsdtar and 7-Zip all read it. Refusing its record made an
    // end record inside a stored member (a ZIP in the ZIP) the archive's.
    r.dirEnd = pos;
    if (pos >= kLocatorSize) {
        switch (ReadZip64(r, encryptedDirectory)) {
            case Zip64::Spanned:
                spanned = true;
                return false;
            case Zip64::Found:
                return true;
            case Zip64::None:
                break;
        }
    }
    r.disk = disk == 0xFFFF ? 0 : disk;
    r.cdDisk = cdDisk == 0xFFFF ? 0 : cdDisk;
    if (r.cdDisk > r.disk) {
        spanned = true;
        return false;
    }
    return true;
}

// The ZIP64 locator right before the end record and the ZIP64 end record it points at.
Reader::Zip64 Reader::ReadZip64(EndRecord& r, bool& encryptedDirectory) const {
    std::uint8_t loc[kLocatorSize];
    const std::uint64_t locPos = r.pos - kLocatorSize;
    if (!file_.Read(locPos, loc, sizeof loc) || arc::LoadLe32(loc) != kSigLocator64) return Zip64::None;
    const arc::Bytes locator(loc, sizeof loc);
    const std::uint64_t declared = locator.Le64(8);
    const std::uint32_t disks = locator.Le32(16);
    // The ZIP64 end record lies right before the locator; its declared offset is off by the junk
    // before the archive, so look where it must be first.
    std::uint8_t rec[kEnd64Size + 28];
    std::uint64_t recPos = 0;
    bool found = false;
    for (std::uint64_t cand : {declared, locPos >= kEnd64Size ? locPos - kEnd64Size : UINT64_MAX}) {
        if (cand == UINT64_MAX || cand + kEnd64Size > locPos) continue;
        if (!file_.Read(cand, rec, kEnd64Size) || arc::LoadLe32(rec) != kSigEnd64) continue;
        const std::uint64_t recLen = arc::LoadLe64(rec + 4);
        if (recLen < kEnd64Size - 12 || recLen > locPos - cand - 12) continue;
        recPos = cand;
        found = true;
        if (recLen >= kEnd64Size - 12 + 20) {
            std::size_t more = std::min<std::uint64_t>(28, recLen - (kEnd64Size - 12));
            if (file_.Read(cand + kEnd64Size, rec + kEnd64Size, more) && more >= 20 &&
                arc::LoadLe16(rec + kEnd64Size + 18) != 0)
                encryptedDirectory = true;
        }
        break;
    }
    if (!found) return Zip64::None;
    const arc::Bytes end64(rec, kEnd64Size);
    // A split set's ZIP64 records are read only from its last part, the file opened.
    const std::uint32_t disk = end64.Le32(16), cdDisk = end64.Le32(20);
    if (cdDisk > disk || (disk == 0 ? disks > 1 : locator.Le32(4) != disk || disks != disk + 1)) return Zip64::Spanned;
    r.disk = disk;
    r.cdDisk = cdDisk;
    r.is64 = true;
    r.count = end64.Le64(32);
    r.size = end64.Le64(40);
    r.offset = end64.Le64(48);
    r.dirEnd = recPos;
    return Zip64::Found;
}

// Where the directory an end record describes starts, or UINT64_MAX. The offset as written is
// preferred (self-extracting archives whose offsets count the stub); else the directory sits
// right before the end record and the difference is junk before the archive.
std::uint64_t Reader::DirectoryStart(const EndRecord& r, bool& encryptedDirectory) const {
    const std::uint64_t actual = r.dirEnd - r.size;
    if (r.size == 0 && r.count == 0) return actual;
    std::uint8_t sig[4];
    auto signatureAt = [&](std::uint64_t pos, std::uint32_t want) {
        return file_.Read(pos, sig, 4) && arc::LoadLe32(sig) == want;
    };
    if (r.offset + r.size <= r.dirEnd && signatureAt(r.offset, kSigCentral)) return r.offset;
    if (actual >= r.offset && signatureAt(actual, kSigCentral)) return actual;
    if (signatureAt(actual, kSigArchiveExtra)) encryptedDirectory = true;
    return UINT64_MAX;
}

// Where the directory of a split set starts in its parts' run, or UINT64_MAX. The parts before
// the last are looked for beside it; the directory must be whole in them, start at its stated
// offset and end where the end records begin. `missing` names a part it needs that is not there.
std::uint64_t Reader::SplitDirectoryStart(const EndRecord& r, std::string& missing) {
    if (r.disk >= Volumes::kMostParts) return UINT64_MAX;
    volumes_.Unsplit();
    volumes_.Split(r.disk);
    const std::string gone = volumes_.MissingIn(r.cdDisk, r.offset, r.size);
    const std::uint64_t start = volumes_.Linear(r.cdDisk, r.offset);
    const std::uint64_t end = volumes_.Linear(r.disk, r.dirEnd);
    std::uint8_t sig[4];
    if (gone.empty() && start <= end && r.size <= end - start &&
        (r.size == 0 || (volumes_.Read(start, sig, 4) && arc::LoadLe32(sig) == kSigCentral)))
        return start;
    if (missing.empty()) missing = gone;
    volumes_.Unsplit();
    return UINT64_MAX;
}

// Whether central headers, one after the other from `start`, fill the file exactly up to `end`;
// `count` is how many. Nothing else is read: a run of sound headers that ends right where the end
// records begin is the directory, whatever the end record says of it.
bool Reader::HeadersFill(std::uint64_t start, std::uint64_t end, std::uint64_t& count) {
    constexpr std::size_t kWindow = 1u << 18;
    count = 0;
    std::uint64_t pos = start;
    while (pos < end && end - pos >= kCentralSize) {
        const std::size_t fill = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, end - pos));
        const std::optional<arc::Bytes> h = file_.ReadAhead(pos, kCentralSize, fill);
        if (!h || h->Le32(0) != kSigCentral) break;
        const std::uint64_t length = kCentralSize + h->Le16(28) + h->Le16(30) + h->Le16(32);
        if (length > end - pos) break;
        pos += length;
        ++count;
    }
    file_.ReleaseWindow();
    return pos == end && count > 0;
}

// The end record found (end_) does not fit the directory: its count or its size is wrong. When
// the directory itself is sound -- at the stated offset, or ending right before the end records
// with the stated size (junk before the archive) -- it is taken as it is, and the note says so.
bool Reader::Recover(std::uint64_t& cdStart, std::uint64_t& cdSize, std::uint64_t& count) {
    if (!end_ || volumes_.IsSplit()) return false;
    const Told t = *end_;
    std::uint64_t candidates[2] = {t.offset, t.size <= t.dirEnd ? t.dirEnd - t.size : UINT64_MAX};
    for (std::uint64_t start : candidates) {
        std::uint64_t found = 0;
        if (start >= t.dirEnd || !HeadersFill(start, t.dirEnd, found)) continue;
        if (found == t.count && t.dirEnd - start == t.size) return false;  // nothing was wrong with it
        shift_ = start >= t.offset ? start - t.offset : 0;
        dataLimit_ = start;
        cdStart = start;
        cdSize = t.dirEnd - start;
        count = found;
        recovered_ = arc::Reason(arc::Why::ZipEndRecordWrong, {t.count, t.size, found, cdSize});
        return true;
    }
    return false;
}

int Reader::ReadDirectory(std::uint64_t cdStart, std::uint64_t cdSize, std::uint64_t count, bool zip64,
                          std::string& reason, Walk walk, std::uint64_t from, std::size_t most) {
    const bool keeping = walk != Walk::Survey;
    if (walk != Walk::Window && count > cdSize / kCentralSize) {
        // Every header takes at least 46 bytes; a count that cannot fit is damage (a wrapped
        // 16-bit count is smaller, never larger).
        reason = arc::Reason(arc::Why::ZipDirectoryCount);
        return arc::kErrFormat;
    }
    // A window's walk reads the names as the whole listing did, whatever the thread says now.
    survey_ = walk == Walk::Window ? arc::NameSurvey(page_) : arc::NameSurvey();
    legacy_.clear();
    // The directory is parsed through the window, refilled as the walk goes: reading a
    // directory of 100,000 names whole took 7 MB of fresh memory, which cost more than parsing.
    // A header (46 bytes and three fields of at most 64 KiB) always fits the window.
    constexpr std::size_t kWindow = 1u << 18;
    // A split set's directory may span parts: it is read whole (its size is bytes really there).
    std::vector<std::uint8_t> whole;
    if (volumes_.IsSplit()) {
        whole.resize(static_cast<std::size_t>(cdSize));
        if (!volumes_.Read(cdStart, whole.data(), whole.size())) {
            reason = arc::Reason(arc::Why::ZipDirectoryUnreadable);
            return arc::kErrOpen;
        }
    }
    auto directory = [&](std::uint64_t from, std::size_t len) -> std::optional<arc::Bytes> {
        if (volumes_.IsSplit()) {
            if (from > whole.size() || len > whole.size() - from) return std::nullopt;
            return arc::Bytes(whole.data() + from, len);
        }
        const std::size_t fill = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, cdSize - from));
        return file_.ReadAhead(cdStart + from, len, fill);
    };
    if (cdSize > 0 && !directory(0, 0)) {
        reason = arc::Reason(arc::Why::ZipDirectoryUnreadable);
        return arc::kErrOpen;
    }
    if (walk == Walk::List) {
        items_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, cdSize / kCentralSize)));
        entries_.reserve(items_.capacity());
    } else if (walk == Walk::Window) {
        items_.reserve(most);
        entries_.reserve(most);
    }
    arc::LocalClock clock;
    std::uint64_t parsed = 0;
    std::uint64_t lastOffset = 0;
    for (std::uint64_t pos = from; pos + kCentralSize <= cdSize && parsed < most;) {
        std::optional<arc::Bytes> h = directory(pos, kCentralSize);
        if (!h) {
            reason = arc::Reason(arc::Why::ZipDirectoryUnreadable);
            return arc::kErrOpen;
        }
        if (h->Le32(0) != kSigCentral) break;
        const std::size_t length = kCentralSize + h->Le16(28) + h->Le16(30) + h->Le16(32);
        if (pos + length > cdSize) {
            reason = arc::Reason(arc::Why::ZipDirectoryHeaderPastEnd);
            return arc::kErrFormat;
        }
        if (!(h = directory(pos, length))) {
            reason = arc::Reason(arc::Why::ZipDirectoryUnreadable);
            return arc::kErrOpen;
        }
        const int rc = AddCentral(*h, clock, reason, keeping);
        if (rc != arc::kOk) return rc;
        if (!keeping) {
            // Only the survey, the count and where the windows start are kept. Windows know
            // where a member's data must end only when the members lie in the directory's order.
            const std::uint64_t offset = items_.back().localOffset;
            if (parsed > 0 && offset <= lastOffset) inOrder_ = false;
            lastOffset = offset;
            plan_.Note({pos, offset});
            items_.clear();
            entries_.clear();
            legacy_.clear();
        }
        ++parsed;
        pos += length;
    }
    file_.ReleaseWindow();  // decoding reads no headers through it
    if (walk == Walk::Window) {
        SettleLegacyNames(page_);
        return arc::kOk;
    }
    SettleLegacyNames();
    if (parsed != count && (zip64 || (parsed & 0xFFFF) != count)) {
        reason = arc::Reason(arc::Why::ZipDirectoryPartlyReadable, {parsed, count});
        return arc::kErrFormat;
    }
    return arc::kOk;
}

void Reader::SettleLegacyNames(std::optional<arc::CodePage> chosen) {
    page_ = chosen ? *chosen : survey_.Choose();
    if (!chosen) NamesRead(page_, survey_.LegacyCount() > 0);
    if (page_ != arc::CodePage::Cp932)
        for (std::size_t i : legacy_) {
            arc::Entry& e = entries_[i];
            const arc::EntryType before = e.type;
            NameEntry(items_[i], {}, page_, e);
            // A final 0x5C that CP932 took as a trail byte may now end a folder's name.
            if (e.type != before) e.attr = AttrText(items_[i], e.type, e.encrypted);
        }
    survey_ = {};
    std::vector<std::size_t>().swap(legacy_);
}

// One central header, whole in `h`, made into an item and its entry.
int Reader::AddCentral(arc::Bytes h, arc::LocalClock& clock, std::string& reason, bool describe) {
    const std::size_t nameLen = h.Le16(28), extraLen = h.Le16(30);
    Item it;
    it.versionMadeBy = h.Le16(4);
    it.flags = h.Le16(8);
    it.method = h.Le16(10);
    const std::uint16_t dosTime = h.Le16(12), dosDate = h.Le16(14);
    it.crc = h.Le32(16);
    Sizes sizes{h.Le32(20), h.Le32(24), h.Le32(42), h.Le16(34)};
    it.externalAttr = h.Le32(38);
    const arc::Bytes name = h.Sub(kCentralSize, nameLen);
    it.rawName.assign(name.Chars());

    arc::Entry e;
    std::string unicodePath;
    const bool sound = TakeExtras(h.Sub(kCentralSize + nameLen, extraLen), name, sizes, it, e, unicodePath);
    if (!sound) {  // a ZIP64 field too short for the values it must carry
        reason = arc::Reason(arc::Why::ZipDirectoryZip64);
        return arc::kErrFormat;
    }
    if (h.Overrun()) {
        reason = arc::Reason(arc::Why::ZipDirectoryHeaderPastEnd);
        return arc::kErrFormat;
    }
    if (sizes.offset > UINT64_MAX - shift_) sizes.offset = UINT64_MAX - shift_;
    // Only a split set reads the disk number: elsewhere it is 0, or damage that changes nothing.
    if (volumes_.IsSplit()) {
        it.disk = sizes.disk;
        sizes.offset = volumes_.Linear(sizes.disk, sizes.offset);
    }
    it.localOffset = sizes.offset + shift_;
    it.size = sizes.size;
    it.packed = sizes.packed;
    it.strongEncryption = (it.flags & kFlagEncrypted) && (it.flags & kFlagStrong);
    if (describe) DescribeEntry(it, unicodePath, dosDate, dosTime, clock, e);
    // MS-DOS, OS/2, NTFS and VFAT hosts: MS-DOS, OS/2 and Windows programs, which store names in
    // the OEM code page; Unix and macOS hosts, the locale's; Amiga, ISO-8859-1.
    const unsigned host = it.versionMadeBy >> 8;
    const arc::Maker maker = host == 0 || host == 6 || host == 10 || host == 14 ? arc::Maker::Dos
                             : host == 3 || host == 19                          ? arc::Maker::Unix
                             : host == 1                                        ? arc::Maker::Amiga
                                                                                : arc::Maker::Unknown;
    if (!(it.flags & kFlagUtf8) && unicodePath.empty() && survey_.Add(it.rawName, maker))
        legacy_.push_back(items_.size());
    e.cookie = items_.size();
    items_.push_back(std::move(it));
    entries_.push_back(std::move(e));
    return arc::kOk;
}

}  // namespace zip
