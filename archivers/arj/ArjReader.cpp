#include "ArjReader.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ArjDecode.h"
#include "LargePages.h"
#include "LocalTime.h"
#include "Names.h"

namespace arj {
namespace {

constexpr unsigned kMaxVolumes = 999;

bool UnixTimeHost(std::uint8_t host) { return host == kHostUnix || host == kHostNext; }

// The walk's clock, one per thread; each Open starts it afresh, so a change of zone between
// opens is seen.
arc::LocalClock& WalkClock() {
    thread_local arc::LocalClock clock;
    return clock;
}

void SetTimes(const Header& h, arc::Entry& e) {
    arc::LocalClock& clock = WalkClock();
    if (UnixTimeHost(h.hostOs)) {
        struct tm tm {};
        e.hasMtime = true;
        e.mtime = static_cast<std::int64_t>(h.timeStamp);
        if (clock.ToLocal(static_cast<std::int64_t>(h.timeStamp), tm) && tm.tm_year >= 80 && tm.tm_year < 80 + 128) {
            e.dosDate = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
            e.dosTime = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
        }
        return;
    }
    e.dosDate = static_cast<std::uint16_t>(h.timeStamp >> 16);
    e.dosTime = static_cast<std::uint16_t>(h.timeStamp & 0xFFFF);
    const int month = (e.dosDate >> 5) & 0x0F, day = e.dosDate & 0x1F;
    const int hour = (e.dosTime >> 11) & 0x1F, minute = (e.dosTime >> 5) & 0x3F, second = (e.dosTime & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return;
    std::int64_t t = 0;
    if (clock.FromDos(e.dosDate, e.dosTime, t)) {
        e.hasMtime = true;
        e.mtime = t;
    }
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The number of the volume `path` names: 0 for "x.arj", 1 for "x.a01" ...
unsigned VolumeNumber(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || path.size() - dot != 4) return 0;
    const char* ext = path.c_str() + dot + 1;
    if (ext[1] < '0' || ext[1] > '9' || ext[2] < '0' || ext[2] > '9') return 0;
    if (ext[0] >= '0' && ext[0] <= '9') return static_cast<unsigned>(std::atoi(ext));
    return static_cast<unsigned>((ext[1] - '0') * 10 + (ext[2] - '0'));
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string VolumeName(const std::string& first, unsigned n) {
    std::size_t slash = first.rfind('/');
    std::size_t dot = first.rfind('.');
    bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < first.size();
    std::string stem = hasExt ? first.substr(0, dot) : first;
    char lead = hasExt ? first[dot + 1] : 'a';
    char digits[16];
    if (n < 100) {
        std::snprintf(digits, sizeof digits, "%c%02u", lead, n);
    } else {
        std::snprintf(digits, sizeof digits, "%03u", n);
    }
    return stem + "." + digits;
}

std::string AttributeText(const Header& h) {
    std::string a;
    if (h.fileType == kTypeFolder) a += 'D';
    if (UnixTimeHost(h.hostOs)) {
        if (!(h.accessMode & 0200)) a += 'R';
    } else {
        std::uint16_t dos = h.accessMode;
        if (dos & 0x01) a += 'R';
        if (dos & 0x02) a += 'H';
        if (dos & 0x04) a += 'S';
        if (dos & 0x20) a += 'A';
    }
    if (h.flags & kFlagGarbled) a += 'G';
    return a;
}

std::unique_ptr<arc::Reader> CreateReader() { return std::make_unique<ArjReader>(); }

void ArjReader::AddMember(std::size_t volume, Member&& m) {
    const Header& h = m.header;
    std::string name = arc::DecodeName(h.name, arc::NameEncoding::Auto);
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const char* skip = nullptr;
    switch (h.fileType) {
        case kTypeBinary:
        case kTypeText:
        case kTypeFolder: break;
        case kTypeLabel: skip = "volume label"; break;
        case kTypeChapter: skip = "chapter label"; break;
        case kTypeUnixSpecial: skip = "link or device file, not extracted"; break;
        default: skip = "unknown file type"; break;
    }
    // An empty stored name is listed like the other kinds list it, so the member is neither
    // dropped silently nor written as the destination folder itself.
    if (!skip && name.empty()) name = arc::kUnnamedEntry;
    if (skip) {
        skipped_.push_back((name.empty() ? std::string("(no name)") : name) + ": " + skip);
        return;
    }

    arc::Entry e;
    e.name = std::move(name);
    e.type = h.fileType == kTypeFolder ? arc::EntryType::Folder : arc::EntryType::File;
    e.size = h.original;
    e.packed = h.packed;
    e.crc = h.crc;
    e.flag = h.flags;
    e.osType = h.hostOs;
    SetTimes(h, e);
    if (UnixTimeHost(h.hostOs)) e.mode = h.accessMode & 07777;
    e.attr = AttributeText(h);
    e.method = MethodName(h.method);
    e.encrypted = (h.flags & kFlagGarbled) != 0;
    e.cookie = items_.size();

    Item item;
    if (h.flags & kFlagExtFile) {
        item.problem = arc::kErrMissingPart;
        item.why = "it begins in an earlier volume, which is not part of this set";
    }
    item.parts.push_back(Part{volume, std::move(m)});
    entries_.push_back(std::move(e));
    items_.push_back(std::move(item));
}

bool ArjReader::LastContinues() const {
    if (items_.empty()) return false;
    const Item& last = items_.back();
    return !last.cut && (last.parts.back().member.header.flags & kFlagVolume);
}

void ArjReader::CutLast(const std::string& why) {
    if (!LastContinues()) return;
    Item& last = items_.back();
    last.cut = true;
    if (last.problem == arc::kOk) {  // an earlier reason (say, a missing start) stays first
        last.problem = arc::kErrMissingPart;
        last.why = why;
    }
}

int ArjReader::Open(const std::string& path, std::string& reason) {
    WalkClock() = arc::LocalClock{};
    volumes_.clear();
    entries_.clear();
    items_.clear();
    skipped_.clear();
    damage_.clear();

    // Opened at a later volume, the set goes on from that number.
    const unsigned start = VolumeNumber(path);
    std::string current = path;
    for (unsigned n = 0;; ++n) {
        FileSource src;
        if (!src.Open(current)) {
            std::string why = BaseName(current) + ": " + std::strerror(errno);
            if (n == 0) {
                reason = why;
                return arc::kErrOpen;
            }
            damage_ = why;
            CutLast("it continues in volume " + BaseName(current) + ", which cannot be read");
            break;
        }
        VolumeInfo info;
        std::string why;
        int rc = WalkVolume(src, info, why);
        if (rc != arc::kOk && (n == 0 && !info.mainFound)) {
            reason = BaseName(current) + ": " + why;
            return rc;
        }
        const std::size_t vol = volumes_.size();
        volumes_.push_back(current);

        std::size_t first = 0;
        if (n > 0 && LastContinues()) {
            Item& open = items_.back();
            const Header& prev = open.parts.back().member.header;
            // Where the next part must start in the whole file (a set opened at a later volume
            // starts its first entry past 0).
            std::uint64_t sofar = open.parts.front().member.header.extFilePos;
            for (const Part& p : open.parts) sofar += p.member.header.original;
            if (!info.members.empty() && (info.members[0].header.flags & kFlagExtFile) &&
                info.members[0].header.name == prev.name && info.members[0].header.extFilePos == sofar) {
                const Member& m = info.members[0];
                open.parts.push_back(Part{vol, m});
                entries_.back().size += m.header.original;
                entries_.back().packed += m.header.packed;
                first = 1;
            } else {
                CutLast("volume " + BaseName(current) + " does not hold its continuation");
            }
        }
        // Reserved ahead (still doubling across volumes): growing vectors of 100,000 entries
        // step by step cost more in fresh pages than the listing itself.
        const std::size_t need = entries_.size() + info.members.size();
        if (need > entries_.capacity()) {
            entries_.reserve(std::max(need, 2 * entries_.capacity()));
            items_.reserve(std::max(need, 2 * items_.capacity()));
            arc::AskForLargePages(entries_.data(), entries_.capacity() * sizeof(arc::Entry));
            arc::AskForLargePages(items_.data(), items_.capacity() * sizeof(Item));
        }
        for (std::size_t i = first; i < info.members.size(); ++i) AddMember(vol, std::move(info.members[i]));

        if (rc != arc::kOk) {
            // What came before the damage stays listed; nothing after it can be trusted.
            damage_ = BaseName(current) + ": " + why;
            CutLast("its continuation lies beyond damaged headers");
            break;
        }
        if (!(info.main.flags & kFlagVolume)) break;
        if (start + n + 1 >= kMaxVolumes) {
            damage_ = "more than " + std::to_string(kMaxVolumes) + " volumes";
            break;
        }
        std::string next = VolumeName(path, start + n + 1);
        if (!FileExists(next)) {
            damage_ = "volume " + BaseName(next) + " is missing; the set is incomplete";
            CutLast("it continues in volume " + BaseName(next) + ", which is missing");
            break;
        }
        current = next;
    }
    CutLast("it continues in a next volume that the set does not have");
    return arc::kOk;
}

int ArjReader::Decode(std::size_t index, arc::Sink& sink, std::string& reason) {
    if (index >= entries_.size()) {
        reason = "no such entry";
        return arc::kErrInternal;
    }
    const arc::Entry& e = entries_[index];
    const Item& item = items_[e.cookie];
    if (e.type == arc::EntryType::Folder) return arc::kOk;
    if (e.encrypted) {
        reason = "garbled (password-protected); this library has no password support";
        return arc::kErrEncrypted;
    }
    if (item.problem != arc::kOk) {
        reason = item.why;
        return item.problem;
    }
    std::size_t openVolume = static_cast<std::size_t>(-1);
    FileSource src;
    for (const Part& p : item.parts) {
        if (p.volume != openVolume) {
            if (!src.Open(volumes_[p.volume])) {
                reason = BaseName(volumes_[p.volume]) + ": " + std::strerror(errno);
                return arc::kErrOpen;
            }
            openVolume = p.volume;
        }
        if (p.member.header.flags & kFlagGarbled) {
            reason = "garbled (password-protected); this library has no password support";
            return arc::kErrEncrypted;
        }
        std::string why;
        int rc = DecodePart(src, p.member, sink, why);
        if (rc != arc::kOk) {
            reason = why;
            if (item.parts.size() > 1) reason += " (in " + BaseName(volumes_[p.volume]) + ")";
            return rc;
        }
    }
    return arc::kOk;
}

}  // namespace arj
