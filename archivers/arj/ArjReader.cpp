#include "ArjReader.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

#include "ArjDecode.h"
#include "LocalTime.h"
#include "Names.h"
#include "Reasons.h"

namespace arj {
namespace {

constexpr unsigned kMaxVolumes = 999;

bool UnixTimeHost(std::uint8_t host) { return host == kHostUnix || host == kHostNext; }

// The walk's clock, one per thread; each Open starts it afresh, so a change of zone between
// opens is seen. On the heap: the library's thread-locals live in the small static TLS surplus.
arc::LocalClock& WalkClock() {
    thread_local std::unique_ptr<arc::LocalClock> clock;
    if (!clock) clock = std::make_unique<arc::LocalClock>();
    return *clock;
}

void SetTimes(const Header& h, arc::Entry& e) {
    arc::LocalClock& clock = WalkClock();
    if (UnixTimeHost(h.hostOs)) {
        e.hasMtime = true;
        e.mtime = static_cast<std::int64_t>(h.timeStamp);
        // Outside the years an MS-DOS stamp holds, the listing's date stays empty.
        arc::DosFromUnix(e.mtime, clock, e.dosDate, e.dosTime);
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

namespace {

// A Unix special file other than a link (arj 3.x stores devices, FIFOs and links alike as type 6,
// telling them apart in an extended header): listed, so that extracting it is refused with a reason.
bool SpecialMember(const Header& h) {
    return h.fileType == kTypeUnixSpecial && h.unixKind != kUnixSymlink && h.unixKind != kUnixHardLink;
}

// The Unix mode of such a member: its file type (none for a kind arj does not name) and permissions.
std::uint32_t SpecialMode(const Header& h) {
    std::uint32_t type = 0;
    switch (h.unixKind) {
        case kUnixFifo:
            type = 0010000;
            break;
        case kUnixBlockDevice:
            type = 0060000;
            break;
        case kUnixCharDevice:
            type = 0020000;
            break;
        default:
            break;
    }
    return type | (h.accessMode & 07777);
}

// Why a member is left out of the listing, or null. Special files are listed, so that extracting
// them is refused with a reason rather than passed over as if all had come out.
const char* SkipReason(const Header& h) {
    if (SpecialMember(h)) return nullptr;
    switch (h.fileType) {
        case kTypeBinary:
        case kTypeText:
        case kTypeFolder:
            return nullptr;
        case kTypeLabel:
            return "volume label";
        case kTypeChapter:
            return "chapter label";
        case kTypeUnixSpecial:
            return "link or hard link, not extracted";
        default:
            return "unknown file type";
    }
}

// MS-DOS, OS/2 and Windows hosts stored names in the OEM code page, Unix and NeXT the locale's,
// the Amiga ISO-8859-1.
arc::Maker MakerOf(unsigned hostOs) {
    switch (hostOs) {
        case 0:
        case 5:
        case 10:
        case 11:
            return arc::Maker::Dos;
        case 2:
        case 8:
            return arc::Maker::Unix;
        case 3:
            return arc::Maker::Amiga;
        default:
            return arc::Maker::Unknown;
    }
}

std::string ListedName(std::string_view stored, arc::CodePage page = arc::CodePage::Cp932) {
    std::string name = arc::DecodeName(stored, arc::NameEncoding::Auto, page);
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

}  // namespace

// Takes what the listing and decoding need from a member while the walk still holds it; the
// entry itself is made once the volume's count is known (AddEntry).
void ArjReader::AddMember(std::size_t volume, std::uint8_t encryption, const Member& m) {
    const Header& h = m.header;
    if (const char* skip = SkipReason(h)) {
        const std::string name = ListedName(h.name);
        skipped_.push_back((name.empty() ? std::string("(no name)") : name) + ": " + skip);
        return;
    }
    Item& item = items_.push_back();
    item.part = PartOf(m, volume, encryption);
    // Stored names are at most a basic header long, and a volume lists at most kMaxMembers of
    // them, so offsets and lengths fit.
    item.nameOffset = static_cast<std::uint32_t>(names_.size());
    item.nameLength = static_cast<std::uint16_t>(h.name.size());
    names_ += h.name;
    item.timeStamp = h.timeStamp;
    item.accessMode = h.accessMode;
    item.hostOs = h.hostOs;
    item.fileType = h.fileType;
    item.unixKind = h.unixKind;
    if (h.flags & kFlagExtFile) SetProblem(item, arc::kErrMissingPart, arc::Reason(arc::Why::ArjBeginsEarlier));
}

void ArjReader::AddEntry(Item& item, arc::CodePage page) {
    Header h;  // the fields the listing shows, without the name
    h.hostOs = item.hostOs;
    h.flags = item.part.flags;
    h.method = item.part.method;
    h.fileType = item.fileType;
    h.unixKind = item.unixKind;
    h.timeStamp = item.timeStamp;
    h.accessMode = item.accessMode;

    arc::Entry e;
    e.name = ListedName(std::string_view(names_).substr(item.nameOffset, item.nameLength), page);
    // An empty stored name is listed like the other kinds list it, so the member is neither
    // dropped silently nor written as the destination folder itself.
    if (e.name.empty()) e.name = arc::kUnnamedEntry;
    e.type = h.fileType == kTypeFolder ? arc::EntryType::Folder : arc::EntryType::File;
    e.size = item.part.original;
    e.packed = item.part.packed;
    // A member split across volumes is listed whole.
    if (item.more != kNoMore)
        for (const Part& p : moreParts_[item.more]) {
            e.size += p.original;
            e.packed += p.packed;
        }
    e.crc = item.part.crc;
    e.flag = h.flags;
    e.osType = h.hostOs;
    SetTimes(h, e);
    if (UnixTimeHost(h.hostOs)) e.mode = h.accessMode & 07777;
    if (SpecialMember(h)) {
        e.type = arc::EntryType::Special;
        e.mode = SpecialMode(h);
        e.size = e.packed = 0;
    }
    e.attr = AttributeText(h);
    e.method = MethodName(h.method);
    e.encrypted = (h.flags & kFlagGarbled) != 0;
    e.cookie = entries_.size();
    entries_.push_back(std::move(e));
}

void ArjReader::SetProblem(Item& item, int problem, const std::string& why) {
    item.problem = problem;
    whys_.push_back(why);
    item.why = static_cast<std::uint32_t>(whys_.size());
}

const ArjReader::Part& ArjReader::LastPart(const Item& item) const {
    return item.more == kNoMore ? item.part : moreParts_[item.more].back();
}

bool ArjReader::LastContinues() const {
    if (items_.size() == 0) return false;
    const Item& last = items_.back();
    return !last.cut && (LastPart(last).flags & kFlagVolume);
}

void ArjReader::CutLast(const std::string& why) {
    if (!LastContinues()) return;
    Item& last = items_.back();
    last.cut = true;
    // An earlier reason (say, a missing start) stays first.
    if (last.problem == arc::kOk) SetProblem(last, arc::kErrMissingPart, why);
}

ArjReader::Part ArjReader::PartOf(const Member& m, std::size_t volume, std::uint8_t encryption) {
    const Header& h = m.header;
    Part p;
    p.headerOffset = m.headerOffset;
    p.dataOffset = m.dataOffset;
    p.volume = static_cast<std::uint32_t>(volume);
    p.packed = h.packed;
    p.original = h.original;
    p.crc = h.crc;
    p.extFilePos = h.extFilePos;
    p.method = h.method;
    p.flags = h.flags;
    p.garbleModifier = h.garbleModifier;
    p.encryption = encryption;
    return p;
}

void ArjReader::Reset() {
    WalkClock() = arc::LocalClock{};
    volumes_.clear();
    entries_.clear();
    items_.clear();
    moreParts_.clear();
    whys_.clear();
    names_.clear();
    skipped_.clear();
    damage_.clear();
}

int ArjReader::ListSet(const std::string& path, std::string& reason) {
    Reset();
    // Opened at a later volume, the set goes on from that number.
    const unsigned start = VolumeNumber(path);
    std::string current = path;
    std::string lastName;  // the stored name of the last listed item
    for (unsigned n = 0;; ++n) {
        // The first volume stays open for decoding: opening it again for every member cost
        // three system calls a file when extracting 100,000 small ones.
        VolumeFile later;
        VolumeFile& src = n == 0 ? first_ : later;
        if (!src.Open(current)) {
            std::string why = BaseName(current) + ": " + arc::SystemError(errno);
            if (n == 0) {
                reason = why;
                return arc::kErrOpen;
            }
            damage_ = why;
            CutLast(arc::Reason(arc::Why::ArjVolumeUnreadable, {BaseName(current)}));
            break;
        }
        VolumeInfo info;
        std::string why;
        const int rc = ListVolume(src, n, current, lastName, info, why);
        if (rc != arc::kOk && n == 0 && !info.mainFound) {
            reason = BaseName(current) + ": " + why;
            return rc;
        }
        if (rc != arc::kOk) {
            // What came before the damage stays listed; nothing after it can be trusted.
            damage_ = BaseName(current) + ": " + why;
            CutLast(arc::Reason(arc::Why::ArjContinuationBeyondDamage));
            break;
        }
        if (!(info.main.flags & kFlagVolume)) break;
        if (start + n + 1 >= kMaxVolumes) {
            damage_ = arc::Reason(arc::Why::ArjTooManyVolumes, {kMaxVolumes});
            break;
        }
        std::string next = VolumeName(path, start + n + 1);
        if (!FileExists(next)) {
            damage_ = arc::Reason(arc::Why::ArjVolumeMissing, {BaseName(next)});
            CutLast(arc::Reason(arc::Why::ArjContinuesInMissing, {BaseName(next)}));
            break;
        }
        current = next;
    }
    CutLast(arc::Reason(arc::Why::ArjNoNextVolume));
    // The entries are made once every name of the set is known: one code page for all of them.
    arc::NameSurvey survey;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        survey.Add(std::string_view(names_).substr(item.nameOffset, item.nameLength), MakerOf(item.hostOs));
    }
    const arc::CodePage page = survey.Choose();
    NamesRead(page, survey.LegacyCount() > 0);
    // Reserved ahead: growing a vector of 100,000 entries step by step cost more in fresh pages
    // than the listing itself.
    entries_.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) AddEntry(items_[i], page);
    std::string().swap(names_);
    return arc::kOk;
}

// Opening for windows: one walk of a single-volume archive that keeps no items, only the names'
// survey, the count and where each window starts. A set of several volumes joins members across
// them, so it is listed whole (`whole` comes back true and nothing is opened).
int ArjReader::Survey(const std::string& path, std::string& reason, bool& whole) {
    Reset();
    plan_.Reset(plan_.size);
    whole = false;
    if (!first_.Open(path)) {
        reason = BaseName(path) + ": " + arc::SystemError(errno);
        return arc::kErrOpen;
    }
    VolumeInfo info;
    std::string why;
    arc::NameSurvey survey;
    std::uint64_t members = 0;
    const int rc = WalkVolume(
        first_, info,
        [&](const Member& m) {
            ++members;
            const Header& h = m.header;
            if (SkipReason(h)) return;
            plan_.Note({m.headerOffset, members - 1});
            survey.Add(h.name, MakerOf(h.hostOs));
        },
        why);
    if (rc != arc::kOk && !info.mainFound) {
        reason = BaseName(path) + ": " + why;
        return rc;
    }
    if (rc == arc::kOk && (info.main.flags & kFlagVolume)) {
        whole = true;
        return arc::kOk;
    }
    volumes_.push_back(path);
    if (rc != arc::kOk) damage_ = BaseName(path) + ": " + why;
    lastCut_ = arc::Reason(rc != arc::kOk ? arc::Why::ArjContinuationBeyondDamage : arc::Why::ArjNoNextVolume);
    members_ = members;
    encryption_ = info.main.encryption;
    page_ = survey.Choose();
    NamesRead(page_, survey.LegacyCount() > 0);
    return arc::kOk;
}

int ArjReader::OpenListing(const std::string& path, std::size_t window, std::string& reason) {
    plan_.Reset(window);
    if (window == kWholeListing) return ListSet(path, reason);
    bool whole = false;
    const int rc = Survey(path, reason, whole);
    if (rc != arc::kOk) return rc;
    if (whole) {
        plan_.Reset(0);
        return ListSet(path, reason);
    }
    return LoadWindow(0, reason);
}

int ArjReader::Count(const std::string& path, std::uint64_t& count, std::string& reason) {
    plan_.Reset(0);
    bool whole = false;
    int rc = Survey(path, reason, whole);
    if (rc == arc::kOk && whole) {
        rc = ListSet(path, reason);
        plan_.total = entries_.size();
    }
    count = rc == arc::kOk ? plan_.total : 0;
    return rc;
}

int ArjReader::LoadWindow(std::size_t k, std::string& reason) {
    std::size_t n = 0;
    if (!plan_.Take(k, n)) return arc::kOk;
    entries_.clear();
    items_.clear();
    whys_.clear();
    names_.clear();
    skipped_.clear();
    if (n == 0) return arc::kOk;
    const auto& starts = plan_.starts;
    const bool last = k + 1 == starts.size();
    const std::uint64_t members = (last ? members_ : starts[k + 1].member) - starts[k].member;
    std::string why;
    const int rc = WalkMembers(
        first_, starts[k].offset, static_cast<std::size_t>(members),
        [&](const Member& m) { AddMember(0, encryption_, m); }, why);
    if (rc != arc::kOk || items_.size() != n) {
        entries_.clear();
        items_.clear();
        reason = arc::Reason(arc::Why::ArchiveChanged);
        return arc::kErrFormat;
    }
    if (last) CutLast(lastCut_);
    entries_.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) AddEntry(items_[i], page_);
    names_.clear();
    return arc::kOk;
}

// Walks volume `n` (named `name`) and lists its members, its first one joined to the last
// listed item when it continues it. The walk's result; when the first volume has no main header
// at all, nothing is listed.
int ArjReader::ListVolume(VolumeFile& src, unsigned n, const std::string& name, std::string& lastName, VolumeInfo& info,
                          std::string& why) {
    const std::size_t vol = volumes_.size();
    const std::size_t firstNew = items_.size();
    // A continuation is matched against the last listed item's stored name (lastName).
    const bool expectContinuation = n > 0 && LastContinues();
    bool first = true;
    const int rc = WalkVolume(
        src, info,
        [&](const Member& m) {
            const bool opening = first;
            first = false;
            if (opening && expectContinuation) {
                if (TakeContinuation(m, vol, info.main.encryption, lastName)) return;
                CutLast(arc::Reason(arc::Why::ArjVolumeWithoutContinuation, {BaseName(name)}));
            }
            AddMember(vol, info.main.encryption, m);
        },
        why);
    if (rc != arc::kOk && n == 0 && !info.mainFound) return rc;
    volumes_.push_back(name);
    if (first && expectContinuation) CutLast(arc::Reason(arc::Why::ArjVolumeWithoutContinuation, {BaseName(name)}));
    if (items_.size() > firstNew) lastName = names_.substr(items_.back().nameOffset, items_.back().nameLength);
    return rc;
}

// Whether `m`, the first member of volume `vol`, goes on with the last listed item: the same
// name, starting in the whole file where its parts so far end (a set opened at a later volume
// starts its first entry past 0). It then becomes that item's next part.
bool ArjReader::TakeContinuation(const Member& m, std::size_t vol, std::uint8_t encryption,
                                 const std::string& lastName) {
    Item& open = items_.back();
    std::uint64_t sofar = open.part.extFilePos + std::uint64_t{open.part.original};
    if (open.more != kNoMore)
        for (const Part& p : moreParts_[open.more]) sofar += p.original;
    const Header& h = m.header;
    if (!(h.flags & kFlagExtFile) || h.name != lastName || h.extFilePos != sofar) return false;
    if (open.more == kNoMore) {
        open.more = static_cast<std::uint32_t>(moreParts_.size());
        moreParts_.emplace_back();
    }
    moreParts_[open.more].push_back(PartOf(m, vol, encryption));
    return true;
}

int ArjReader::Decode(std::size_t index, arc::Sink& sink, std::string& reason) {
    if (index >= entries_.size())
        return arc::Fail(arc::kErrInternal, reason,
                         arc::WithDetail(arc::Reason(arc::Why::InternalError), "no such entry"));
    const arc::Entry& e = entries_[index];
    const Item& item = items_[e.cookie];
    if (e.type == arc::EntryType::Folder) return arc::kOk;
    if (e.encrypted && !HasPassword()) return arc::Fail(arc::kErrEncrypted, reason, arc::Reason(arc::Why::ArjGarbled));
    if (item.problem != arc::kOk) return arc::Fail(item.problem, reason, whys_[item.why - 1]);
    const std::size_t partCount = 1 + (item.more == kNoMore ? 0 : moreParts_[item.more].size());
    std::size_t openVolume = static_cast<std::size_t>(-1);
    VolumeFile src;
    for (std::size_t k = 0; k < partCount; ++k) {
        const Part& p = k == 0 ? item.part : moreParts_[item.more][k - 1];
        if (p.volume != openVolume) {
            if (p.volume == 0) {
                src.Share(first_);
            } else if (!src.Open(volumes_[p.volume])) {
                return arc::Fail(arc::kErrOpen, reason, BaseName(volumes_[p.volume]) + ": " + arc::SystemError(errno));
            }
            openVolume = p.volume;
        }
        const bool garbled = p.flags & kFlagGarbled;
        if (garbled && !HasPassword()) return arc::Fail(arc::kErrEncrypted, reason, arc::Reason(arc::Why::ArjGarbled));
        // Versions 0 and 1 are the XOR garbling; later arj versions also write stronger
        // encryption (GOST) that needs arj's own crypto module.
        if (garbled && p.encryption > 1) {
            reason = arc::Reason(arc::Why::ArjEncryptionVersion, {p.encryption});
            return arc::kErrUnsupported;
        }
        Member m;
        m.headerOffset = p.headerOffset;
        m.dataOffset = p.dataOffset;
        m.header.method = p.method;
        m.header.flags = p.flags;
        m.header.packed = p.packed;
        m.header.original = p.original;
        m.header.crc = p.crc;
        m.header.extFilePos = p.extFilePos;
        m.header.garbleModifier = p.garbleModifier;
        std::string why;
        int rc = DecodePart(src, m, sink, why, garbled ? password_.View() : std::string_view());
        // Garbling has no check of its own: a wrong password shows only as data that does not
        // decode or fails its CRC, which cannot be told from damage. A password was needed and
        // given, so it is what the user can change: reported as wrong.
        if (rc == arc::kErrData && garbled) {
            why = arc::WithDetail(arc::Reason(arc::Why::WrongPasswordOrDamaged), why);
            rc = arc::kErrPassword;
        }
        if (rc != arc::kOk) {
            reason = why;
            if (partCount > 1) reason += arc::Reason(arc::Why::InVolume, {BaseName(volumes_[p.volume])});
            return rc;
        }
    }
    return arc::kOk;
}

}  // namespace arj
