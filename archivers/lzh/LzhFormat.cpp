#include "LzhFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Commands.h"
#include "Cp932.h"
#include "Names.h"
#include "Reasons.h"

extern "C" {
#include <lha_decoder.h>
}

#include "LhDecoder.h"
#include "Sinks.h"

namespace lzh {

namespace {

std::vector<std::string> SplitUtf16(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        if (static_cast<unsigned char>(s[i]) == 0xFF && static_cast<unsigned char>(s[i + 1]) == 0xFF) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += s[i];
            cur += s[i + 1];
        }
    }
    if (s.size() % 2) cur += s.back();
    out.push_back(cur);
    return out;
}

// Finds the "|" between a symlink's name and target, stepping over CP932 double-byte
// characters, whose trail byte may be 0x7C.
std::size_t FindLinkBar(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char b = s[i];
        const unsigned char t = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        if (arc::IsCp932Lead(b) && arc::IsCp932Trail(t)) {
            ++i;
            continue;
        }
        if (b == '|') return i;
    }
    return std::string::npos;
}

// Levels 2 and 3 store a Unix time; the listing's date column wants the MS-DOS stamp, held to
// the years such a stamp can show.
void ListedDosStamp(std::int64_t t, arc::LocalClock& clock, std::uint16_t& date, std::uint16_t& time) {
    switch (arc::DosFromUnix(t, clock, date, time)) {
        case arc::DosFit::Inside:
            break;
        case arc::DosFit::Before:
            date = (1 << 5) | 1;  // 1980-01-01
            time = 0;
            break;
        case arc::DosFit::After:
            date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
            time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
            break;
    }
}

std::int64_t UnixFromDos(std::uint32_t dos, arc::LocalClock& clock) {
    std::int64_t t = 0;
    return clock.FromDos(static_cast<std::uint16_t>(dos >> 16), static_cast<std::uint16_t>(dos & 0xFFFF), t) ? t : 0;
}

std::string AttrText(const Header& h, arc::EntryType type) {
    if (type == arc::EntryType::Symlink) return "L";
    std::string s;
    if (type == arc::EntryType::Folder) s += 'D';
    if (h.dosAttr & 0x01) s += 'R';
    if (h.dosAttr & 0x02) s += 'H';
    if (h.dosAttr & 0x04) s += 'S';
    if (h.dosAttr & 0x20) s += 'A';
    return s;
}

std::string MethodText(const Header& h) {
    std::string m;
    for (int i = 0; i < 5; ++i) {
        unsigned char c = static_cast<unsigned char>(h.method[i]);
        m += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return m;
}

// The packed bytes of one entry, straight from the file in the decoder's own buffer.
class EntryBytes : public arc::PackedSource {
public:
    EntryBytes(const FileSource& src, std::uint64_t pos, std::uint64_t left) : src_(src), pos_(pos), left_(left) {}
    std::size_t Read(std::uint8_t* buf, std::size_t n) override {
        const std::uint64_t avail = src_.Size() > pos_ ? src_.Size() - pos_ : 0;
        std::uint64_t want = n;
        if (want > left_) want = left_;
        if (want > avail) want = avail;
        if (want == 0 || failed_) return 0;
        if (!src_.Read(pos_, buf, static_cast<std::size_t>(want))) {
            failed_ = true;
            return 0;
        }
        pos_ += want;
        left_ -= want;
        return static_cast<std::size_t>(want);
    }
    bool failed_ = false;

private:
    const FileSource& src_;
    std::uint64_t pos_, left_;
};

// Feeds lhasa's decoder from the entry's compressed bytes, never past them. The decoder asks
// for a few bytes at a time, so reads go through a buffer (one pread per 64 KiB, not per ask).
struct InputState {
    EntryBytes bytes;
    std::uint8_t* buf = Scratch();
    std::size_t at = 0, have = 0;
    static constexpr std::size_t kSize = 65536;

    // One buffer per thread for every entry it decodes: a fresh one per entry made the allocator
    // return its pages to the kernel after every small file.
    static std::uint8_t* Scratch() {
        thread_local std::unique_ptr<std::uint8_t[]> b(new std::uint8_t[kSize]);
        return b.get();
    }
};

// Every request is filled whole while the entry has bytes left: lhasa's -lz5- decoder takes a
// short read for the end of the data, so a request across a buffer's end cut members off there.
size_t ReadCompressed(void* out, size_t len, void* user) {
    auto* in = static_cast<InputState*>(user);
    auto* to = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < len) {
        if (in->at == in->have) {
            in->have = in->bytes.Read(in->buf, InputState::kSize);
            in->at = 0;
            if (in->have == 0) break;
        }
        const std::size_t n = std::min(in->have - in->at, len - done);
        std::memcpy(to + done, in->buf + in->at, n);
        in->at += n;
        done += n;
    }
    return done;
}

}  // namespace

namespace {

// Decodes stored bytes in which 0xFF (folder headers, some names) separates folders.
std::string DecodeBytes(std::string_view raw, arc::NameEncoding enc, arc::CodePage page) {
    std::size_t cut = raw.find(static_cast<char>(0xFF));
    if (cut == std::string_view::npos) return arc::DecodeName(raw, enc, page);
    std::string out;
    for (;;) {
        out += arc::DecodeName(raw.substr(0, cut), enc, page);
        if (cut == std::string_view::npos) break;
        out += '/';
        raw.remove_prefix(cut + 1);
        cut = raw.find(static_cast<char>(0xFF));
    }
    return out;
}

std::string DecodeUtf16(const std::string& raw) {
    std::string out;
    const auto parts = SplitUtf16(raw);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += arc::DecodeUtf16Name(parts[i]);
    }
    return out;
}

std::string JoinPath(std::string dir, std::string name) {
    if (dir.empty()) return name;
    if (dir.back() != '/' && !name.empty()) dir += '/';
    dir += name;
    return dir;
}

// A link is stored as "name|target", and writers split that whole text into folder and name at
// its last separator, so the "|" may sit in either part. Gives the link's path; sets its target.
std::string LinkPath(const Header& h, std::string_view storedName, arc::NameEncoding enc, arc::CodePage page,
                     arc::Entry& e) {
    std::string raw = h.dir;
    if (!raw.empty() && raw.back() != static_cast<char>(0xFF)) raw += static_cast<char>(0xFF);
    raw += storedName;
    const std::size_t bar = FindLinkBar(raw);
    std::string target;
    if (bar != std::string::npos) {
        target = raw.substr(bar + 1);
        raw.resize(bar);
    }
    e.linkTarget = DecodeBytes(target, enc, page);
    return DecodeBytes(raw, enc, page);
}

// Runs of separators become one. LHMelt and MacLHA start ordinary relative paths with a
// separator (in the name or the folder header), so a leading one is dropped: the entry is
// listed, and extracted, relative to the destination, never at the root.
void CollapseSeparators(std::string& full) {
    if (full.empty() || (full.front() != '/' && full.find("//") == std::string::npos)) return;
    std::string collapsed;
    collapsed.reserve(full.size());
    for (char c : full)
        if (c != '/' || (!collapsed.empty() && collapsed.back() != '/')) collapsed += c;
    full = std::move(collapsed);
}

void SetTimes(const Header& h, arc::LocalClock& clock, arc::Entry& e) {
    if (h.level >= 2) {
        ListedDosStamp(h.unixTime, clock, e.dosDate, e.dosTime);
    } else {
        e.dosDate = static_cast<std::uint16_t>(h.dosTime >> 16);
        e.dosTime = static_cast<std::uint16_t>(h.dosTime & 0xFFFF);
    }
    e.hasMtime = true;
    if (h.hasWinTime)
        e.mtime = h.winTime;
    else if (h.hasUnixTime)
        e.mtime = h.unixTime;
    else
        e.mtime = UnixFromDos(h.dosTime, clock);
}

arc::NameEncoding EncodingOf(const Header& h) {
    return h.codePage == 65001 ? arc::NameEncoding::Utf8
           : h.codePage == 932 ? arc::NameEncoding::Cp932
                               : arc::NameEncoding::Auto;
}

// Amiga and MorphOS writers keep a file comment after a NUL in the name field.
std::string_view StoredName(const Header& h) { return std::string_view(h.name).substr(0, h.name.find('\0')); }

}  // namespace

bool SurveyNames(const Header& h, arc::NameSurvey& survey) {
    if (EncodingOf(h) != arc::NameEncoding::Auto) return false;
    const bool isLink = h.hasUnixMode && (h.unixMode & 0170000) == 0120000;
    std::string_view dir = isLink || !h.hasUtf16Dir ? std::string_view(h.dir) : std::string_view();
    std::string_view name = isLink || !h.hasUtf16Name ? StoredName(h) : std::string_view();
    auto high = [](std::string_view s) {
        return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    if (!high(dir) && !high(name)) return false;
    // Looked at as one path, its folder marks (0xFF, no character of any code page) made "\".
    std::string path(dir);
    if (!path.empty()) path += '\\';
    path += name;
    std::replace(path.begin(), path.end(), static_cast<char>(0xFF), '\\');
    const arc::Maker maker = h.os == 'M' || h.os == 'W' ? arc::Maker::Dos
                             : h.os == 'U'              ? arc::Maker::Unix
                             : h.os == 'A'              ? arc::Maker::Amiga
                                                        : arc::Maker::Unknown;
    return survey.Add(path, maker);
}

void FillEntry(const Header& h, arc::LocalClock& clock, arc::Entry& e, arc::CodePage page) {
    e.size = h.size;
    e.packed = h.packed;
    e.crc = h.crc;
    e.flag = static_cast<std::uint32_t>(h.level);
    e.osType = h.os;
    e.method = MethodText(h);
    const arc::NameEncoding enc = EncodingOf(h);
    const bool isLink = h.hasUnixMode && (h.unixMode & 0170000) == 0120000;
    const std::string_view storedName = StoredName(h);
    std::string full;
    if (isLink) {
        full = LinkPath(h, storedName, enc, page, e);
        e.type = arc::EntryType::Symlink;
    } else {
        full = JoinPath(h.hasUtf16Dir ? DecodeUtf16(h.utf16Dir) : DecodeBytes(h.dir, enc, page),
                        h.hasUtf16Name ? DecodeUtf16(h.utf16Name) : DecodeBytes(storedName, enc, page));
    }
    CollapseSeparators(full);
    const bool trailingSlash = !full.empty() && full.back() == '/';
    const std::string_view method(h.method, 5);
    // Amiga LhA stores folders as empty -lh0- entries whose name ends in a separator.
    if (!isLink && (method == "-lhd-" || (trailingSlash && h.size == 0 && h.packed == 0)))
        e.type = arc::EntryType::Folder;
    while (!full.empty() && full.back() == '/') full.pop_back();
    e.name = full.empty() ? std::string(arc::kUnnamedEntry) : std::move(full);
    if (e.type != arc::EntryType::File) {
        e.size = 0;
        e.packed = 0;
    }
    e.attr = AttrText(h, e.type);
    SetTimes(h, clock, e);
    if (h.hasUnixMode)
        e.mode = h.unixMode & 07777;
    else if (h.dosAttr & 0x01)
        e.mode = 0444;
    if (!isLink && h.hasUnixMode && arc::IsSpecialMode(h.unixMode)) {
        e.type = arc::EntryType::Special;
        e.mode = h.unixMode & 0177777;
        e.size = 0;
        e.packed = 0;
    }
}

LzhReader::~LzhReader() {
    if (ownFd_ && fd_ >= 0) ::close(fd_);
}

int LzhReader::OpenListing(const std::string& path, std::size_t window, std::string& reason) {
    plan_.Reset(window);
    // Non-blocking: a FIFO named like an archive must be refused at once, not waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = arc::Reason(arc::Why::CannotOpenArchive, {path, arc::SystemError(errno)});
        return arc::kErrOpen;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        reason = arc::Reason(arc::Why::NotRegularFile, {path});
        return arc::kErrOpen;
    }
    fd_ = fd;
    ownFd_ = true;
    forcedPage_.reset();
    return Walk(reason);
}

int LzhReader::Count(const std::string& path, std::uint64_t& count, std::string& reason) {
    counting_ = true;
    const int rc = Open(path, reason);
    counting_ = false;
    count = rc == arc::kOk ? plan_.total : 0;
    return rc;
}

int LzhReader::OpenFd(int fd, std::string& reason, std::optional<arc::CodePage> page) {
    forcedPage_ = page;
    fd_ = fd;
    ownFd_ = false;
    return Walk(reason);
}

// The most entries reserved ahead on the first header's word (a damaged one could promise any).
// Reserved room is address space only until entries fill it, so the bound is generous: a listing
// of a million entries that grew by doubling spent a third of its time copying and zeroing.
constexpr std::uint64_t kReserveMost = 1u << 21;

int LzhReader::Walk(std::string& reason) {
    src_ = std::make_unique<FileSource>(fd_);
    headers_.clear();
    entries_.clear();
    damage_.clear();
    plan_.Reset(plan_.size);
    // Counting or listing in windows: this walk keeps no entries, only their number, the names'
    // survey (for windows) and where each window starts.
    const bool walkOnly = counting_ || plan_.size > 0;
    if (src_->Size() == 0) {
        reason = arc::Reason(arc::Why::LzhEmptyFile);
        return arc::kErrFormat;
    }
    std::uint64_t offset = 0;
    if (!FindFirstHeader(*src_, offset)) {
        unsigned char b = 1;
        src_->Read(0, &b, 1);
        // A lone end marker is an archive with no entries (what deleting everything leaves).
        if (b == 0) {
            first_ = end_ = 0;
            return arc::kOk;
        }
        Header h;
        std::string why;
        ReadHeader(*src_, 0, h, why);
        reason = why.empty() ? arc::Reason(arc::Why::LzhNotArchive) : arc::Reason(arc::Why::LzhNotArchiveFirst, {why});
        return arc::kErrFormat;
    }
    first_ = offset;
    HeaderWindow window(*src_);
    arc::LocalClock clock;
    Header h;
    // A second walk of an archive listed before (the delete's check) reads it as it was read then.
    arc::NameSurvey survey = forcedPage_ ? arc::NameSurvey(*forcedPage_) : arc::NameSurvey();
    std::vector<std::size_t> legacy;  // entries whose names wait for the archive's code page
    auto keep = [&] {
        if (walkOnly) {
            plan_.Note(h.offset);
            if (!counting_) SurveyNames(h, survey);
            return;
        }
        const Located at = h;  // the header without its names and times
        if (headers_.empty()) {
            // Room for as many entries as the archive holds if the rest are like the first:
            // growing the lists by copying 100,000 entries cost more than the walk.
            const std::uint64_t size = src_->Size();
            const bool fits = h.dataOffset <= size && h.packed <= size - h.dataOffset;
            const std::uint64_t span = fits ? h.dataOffset + h.packed - h.offset : 0;
            std::uint64_t guess = span > 0 ? (size - h.offset) / span + 16 : 16;
            if (guess > kReserveMost) guess = kReserveMost;
            headers_.reserve(static_cast<std::size_t>(guess));
            entries_.reserve(static_cast<std::size_t>(guess));
        }
        if (SurveyNames(h, survey)) legacy.push_back(headers_.size());
        headers_.push_back(at);
        FillEntry(h, clock, entries_.emplace_back());
    };
    while (true) {
        std::string why;
        lzh::Walk w = ReadHeader(window, offset, h, why);
        if (w == Walk::End) break;
        if (w == Walk::Damaged) {
            damage_ = arc::Reason(arc::Why::LzhHeaderAt, {(walkOnly ? plan_.total : headers_.size()) + 1, offset, why});
            break;
        }
        if (h.dataOffset > src_->Size() || h.packed > src_->Size() - h.dataOffset) {
            // Listed, so the user sees what is there; decoding it will fail.
            keep();
            if (walkOnly) {
                // Named as the whole listing names it before the code page is chosen.
                arc::Entry e;
                FillEntry(h, clock, e);
                damage_ = arc::ShownName(e.name);
            } else {
                damage_ = arc::ShownName(entries_.back().name);
            }
            damage_ += ": " + arc::Reason(arc::Why::DataPastEnd);
            offset = src_->Size();
            break;
        }
        keep();
        offset = h.dataOffset + h.packed;
    }
    end_ = offset;
    src_->ReleaseWindow();  // decoding reads straight from the file
    // Listed as CP932 first; another code page decodes those names again from their headers,
    // read a second time rather than kept.
    page_ = forcedPage_ ? *forcedPage_ : survey.Choose();
    NamesRead(page_, survey.LegacyCount() > 0 || !legacy.empty());
    if (const arc::CodePage page = page_; page != arc::CodePage::Cp932) {
        for (std::size_t i : legacy) {
            std::string why;
            if (ReadHeader(*src_, headers_[i].offset, h, why) != lzh::Walk::Header) continue;
            arc::Entry e;
            FillEntry(h, clock, e, page);
            entries_[i] = std::move(e);
        }
    }
    if ((walkOnly ? plan_.total == 0 : headers_.empty()) && !damage_.empty()) {
        reason = damage_;
        return arc::kErrFormat;
    }
    if (counting_ || plan_.size == 0) return arc::kOk;
    return LoadWindow(0, reason);
}

std::size_t LzhReader::WindowCount() const { return plan_.Count(); }

int LzhReader::LoadWindow(std::size_t k, std::string& reason) {
    std::size_t n = 0;
    if (!plan_.Take(k, n)) return arc::kOk;
    headers_.clear();
    entries_.clear();
    headers_.reserve(n);
    entries_.reserve(n);
    HeaderWindow window(*src_);
    arc::LocalClock clock;
    Header h;
    std::uint64_t offset = n > 0 ? plan_.starts[k] : 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::string why;
        if (ReadHeader(window, offset, h, why) != Walk::Header) {
            headers_.clear();
            entries_.clear();
            reason = arc::Reason(arc::Why::ArchiveChangedAt, {offset});
            return arc::kErrFormat;
        }
        headers_.push_back(h);
        FillEntry(h, clock, entries_.emplace_back(), page_);
        offset = h.dataOffset + h.packed;
    }
    src_->ReleaseWindow();
    return arc::kOk;
}

namespace {

void UpdateCrc16(void* state, const std::uint8_t* data, std::size_t size) {
    auto* crc = static_cast<std::uint16_t*>(state);
    *crc = arc::Crc16Update(*crc, data, size);
}

}  // namespace

int LzhReader::DecodeLh(const Located& h, const arc::LhCoding& coding, arc::Sink& sink, std::string& reason) {
    EntryBytes in(*src_, h.dataOffset, h.packed);
    std::uint16_t crc = 0;
    std::string why;
    arc::LhStatus s;
    {
        // A large member's bytes are written on a second thread; the CRC goes there with them.
        arc::SinkHandOff handOff(sink, &UpdateCrc16, &crc);
        s = arc::DecodeLh(coding, in, h.size, sink, handOff.Active() ? nullptr : &crc, why);
        handOff.Settle();
    }
    if (s == arc::LhStatus::SinkRefused) return arc::Fail(arc::kErrWrite, reason, arc::Reason(arc::Why::OutputRefused));
    if (in.failed_) return arc::Fail(arc::kErrOpen, reason, arc::Reason(arc::Why::ReadError));
    if (s == arc::LhStatus::ShortData) {
        reason = arc::Reason(arc::Why::DataEndsBefore, {h.size});
        return arc::kErrData;
    }
    if (s != arc::LhStatus::Ok)
        return arc::Fail(arc::kErrData, reason, arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged), why));
    if (h.hasCrc && crc != h.crc) return arc::Fail(arc::kErrData, reason, arc::Reason(arc::Why::CrcMismatch));
    return arc::kOk;
}

int LzhReader::CopyStored(const Located& h, arc::Sink& sink, std::string& reason) {
    // Copied here rather than through lhasa, whose CRC-16 takes a byte at a time: for the stored
    // members of a real archive (gzipped files are stored) that CRC was a fifth of the run.
    EntryBytes in(*src_, h.dataOffset, h.packed);
    std::uint16_t crc = 0;
    std::uint64_t total = 0;
    {
        // Read straight into the writer's buffer where it offers one, the CRC run where it writes.
        arc::SinkHandOff handOff(sink, &UpdateCrc16, &crc);
        std::uint8_t* const scratch = InputState::Scratch();
        while (total < h.size) {
            std::size_t room = 0;
            std::uint8_t* to = handOff.Active() ? handOff.Room(room) : nullptr;
            if (!to) {
                to = scratch;
                room = InputState::kSize;
            }
            const std::size_t n = in.Read(to, static_cast<std::size_t>(std::min<std::uint64_t>(room, h.size - total)));
            if (n == 0) break;
            total += n;
            bool taken;
            if (to != scratch) {
                taken = handOff.Commit(n);
            } else {
                if (!handOff.Active()) crc = arc::Crc16Update(crc, to, n);
                taken = sink.Write(to, n);
            }
            if (!taken) return arc::Fail(arc::kErrWrite, reason, arc::Reason(arc::Why::OutputRefused));
        }
        handOff.Settle();
    }
    if (in.failed_) return arc::Fail(arc::kErrOpen, reason, arc::Reason(arc::Why::ReadError));
    if (total != h.size) {
        reason = arc::Reason(arc::Why::DataEndsAt, {total, h.size});
        return arc::kErrData;
    }
    if (h.hasCrc && crc != h.crc) return arc::Fail(arc::kErrData, reason, arc::Reason(arc::Why::CrcMismatch));
    return arc::kOk;
}

int LzhReader::Decode(std::size_t index, arc::Sink& sink, std::string& reason) {
    if (index >= headers_.size())
        return arc::Fail(arc::kErrInternal, reason,
                         arc::WithDetail(arc::Reason(arc::Why::InternalError), "no such entry"));
    const Located& h = headers_[index];
    const arc::Entry& e = entries_[index];
    if (e.type != arc::EntryType::File) return arc::Fail(arc::kErrUnsupported, reason, arc::Reason(arc::Why::NotAFile));
    // The walk stopped at such an entry (extracting everything fails for it); alone it fails the
    // same way, even when its decoder would be done before the file ends.
    if (h.dataOffset > src_->Size() || h.packed > src_->Size() - h.dataOffset)
        return arc::Fail(arc::kErrFormat, reason, arc::Reason(arc::Why::DataPastEnd));
    char method[6];
    std::memcpy(method, h.method, 5);
    method[5] = '\0';
    arc::LhCoding coding;
    if (arc::LhCodingFor(method, coding)) return DecodeLh(h, coding, sink, reason);
    if (std::strcmp(method, "-lh0-") == 0 || std::strcmp(method, "-lz4-") == 0) return CopyStored(h, sink, reason);
    LHADecoderType* type = std::string(method) == "-lhd-" ? nullptr : lha_decoder_for_name(method);
    if (!type) return arc::Fail(arc::kErrUnsupported, reason, arc::Reason(arc::Why::MethodUnsupported, {e.method}));
    InputState in{EntryBytes(*src_, h.dataOffset, h.packed)};
    LHADecoder* dec = lha_decoder_new(type, &ReadCompressed, &in, static_cast<size_t>(h.size));
    if (!dec) return arc::Fail(arc::kErrInternal, reason, arc::Reason(arc::Why::OutOfMemory));
    std::uint8_t buf[65536];
    std::uint64_t total = 0;
    int rc = arc::kOk;
    while (total < h.size) {
        size_t n = lha_decoder_read(dec, buf, sizeof buf);
        if (n == 0) break;
        if (n > h.size - total) n = static_cast<size_t>(h.size - total);
        total += n;
        if (!sink.Write(buf, n)) {
            reason = arc::Reason(arc::Why::OutputRefused);
            rc = arc::kErrWrite;
            break;
        }
    }
    // The decoder keeps the CRC-16 of what it delivered (it stops at the entry's size), so the
    // data is not run through a second CRC here.
    const std::uint16_t crc = lha_decoder_get_crc(dec);
    lha_decoder_free(dec);
    if (rc != arc::kOk) return rc;
    if (in.bytes.failed_) return arc::Fail(arc::kErrOpen, reason, arc::Reason(arc::Why::ReadError));
    if (total != h.size) {
        reason = arc::Reason(arc::Why::DataEndsAt, {total, h.size});
        return arc::kErrData;
    }
    if (h.hasCrc && crc != h.crc) return arc::Fail(arc::kErrData, reason, arc::Reason(arc::Why::CrcMismatch));
    return arc::kOk;
}

namespace {

std::unique_ptr<arc::Reader> Create() { return std::make_unique<LzhReader>(); }

int Remove(const std::string& archive, const std::vector<std::string>& members, std::string& reason) {
    return RemoveMembers(archive, members, reason);
}

// Open succeeds exactly when the first header reads soundly (later damage is reported, not
// refused) or the file is a lone end marker, so that is all the check looks at: no walk over
// every header.
bool Check(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        FileSource src(fd);
        std::uint64_t offset = 0;
        unsigned char b = 1;
        ok = src.Size() > 0 && (FindFirstHeader(src, offset) || (src.Read(0, &b, 1) && b == 0));
    }
    ::close(fd);
    return ok;
}

}  // namespace

const arc::Format kFormat{
    .kind = "LZH",
    .create = &Create,
    .printWord = "p",
    .extractWord = "x",
    .testWord = "t",
    .deleteWord = "d",
    .remove = &Remove,
    .check = &Check,
};

}  // namespace lzh
