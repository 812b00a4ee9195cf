#include "LibArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "FileSource.h"
#include "LocalTime.h"
#include "Names.h"
#include "Reasons.h"
#include "SafeWriter.h"
#include "WindowsProgram.h"

namespace larc {

namespace {

// libarchive converts the names it reads into the calling thread's locale. Under a UTF-8 locale
// names stored as UTF-8 or UTF-16 (7z, RAR's Unicode names, RAR5, pax) come out as UTF-8, and the
// byte names of tar headers and RAR 2-4 come out as stored: both are what the shared name rules
// take. The program's own locale is not relied on; the thread's is set around every call.
// Made once, and freed when the library is unloaded (the program unloads its libraries again).
class Utf8LocaleHolder {
public:
    Utf8LocaleHolder() {
        loc_ = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!loc_) loc_ = newlocale(LC_ALL_MASK, "C.utf8", static_cast<locale_t>(0));
    }
    ~Utf8LocaleHolder() {
        if (loc_) freelocale(loc_);
    }
    Utf8LocaleHolder(const Utf8LocaleHolder&) = delete;
    Utf8LocaleHolder& operator=(const Utf8LocaleHolder&) = delete;
    locale_t Get() const { return loc_; }

private:
    locale_t loc_;
};

locale_t Utf8Locale() {
    static const Utf8LocaleHolder holder;
    return holder.Get();
}

class LocaleScope {
public:
    LocaleScope() : old_(Utf8Locale() ? uselocale(Utf8Locale()) : static_cast<locale_t>(0)) {}
    ~LocaleScope() {
        if (old_) uselocale(old_);
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    locale_t old_;
};

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// Blocks handed to libarchive: large enough that a read costs little beside decoding. A walk
// over the headers alone reads small blocks: libarchive seeks over a plain tar's data, and each
// header it reads then costs one block.
constexpr std::size_t kBlock = 256u << 10;
constexpr std::size_t kWalkBlock = 16u << 10;

// An archive that starts `start` bytes into a file, as libarchive is given it: the bytes before it
// (a self-extracting program) are not there for it, and its offsets count from its own start.
class OffsetFile {
public:
    OffsetFile(int fd, std::uint64_t start, std::uint64_t size, std::size_t block)
        : fd_(fd), start_(start), size_(size - start), block_(block), buf_(new std::uint8_t[block]) {}

    static la_ssize_t Read(archive* a, void* self, const void** out) {
        auto* f = static_cast<OffsetFile*>(self);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(f->block_, f->size_ - f->pos_));
        *out = f->buf_.get();
        if (want == 0) return 0;
        for (;;) {
            const ssize_t got = ::pread(f->fd_, f->buf_.get(), want, static_cast<off_t>(f->start_ + f->pos_));
            if (got >= 0) {
                f->pos_ += static_cast<std::uint64_t>(got);
                return got;
            }
            if (errno != EINTR) {
                archive_set_error(a, errno, "%s", std::strerror(errno));
                return -1;
            }
        }
    }
    static la_int64_t Skip(archive*, void* self, la_int64_t n) {
        auto* f = static_cast<OffsetFile*>(self);
        const std::uint64_t step =
            std::min<std::uint64_t>(n < 0 ? 0 : static_cast<std::uint64_t>(n), f->size_ - f->pos_);
        f->pos_ += step;
        return static_cast<la_int64_t>(step);
    }
    static la_int64_t Seek(archive*, void* self, la_int64_t offset, int whence) {
        auto* f = static_cast<OffsetFile*>(self);
        const std::int64_t base = whence == SEEK_CUR   ? static_cast<std::int64_t>(f->pos_)
                                  : whence == SEEK_END ? static_cast<std::int64_t>(f->size_)
                                                       : 0;
        const std::int64_t to = base + offset;
        if (to < 0 || static_cast<std::uint64_t>(to) > f->size_) return ARCHIVE_FATAL;
        f->pos_ = static_cast<std::uint64_t>(to);
        return to;
    }
    // libarchive closes its source once, also when opening it failed.
    static int Close(archive*, void* self) {
        auto* f = static_cast<OffsetFile*>(self);
        ::close(f->fd_);
        delete f;
        return ARCHIVE_OK;
    }

private:
    int fd_;
    std::uint64_t start_, size_, pos_ = 0;
    std::size_t block_;
    std::unique_ptr<std::uint8_t[]> buf_;
};

// Opens `parts` in `a` with reads of `block` bytes: the volumes one after the other from the
// first byte, or the one file from `start` on.
int OpenFiles(archive* a, const std::vector<std::string>& parts, std::uint64_t start, std::size_t block) {
    if (start == 0) {
        std::vector<const char*> names;
        for (const std::string& p : parts) names.push_back(p.c_str());
        names.push_back(nullptr);
        return archive_read_open_filenames(a, names.data(), block);
    }
    const int fd = ::open(parts.front().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < start) {
        const int err = fd < 0 ? errno : EINVAL;
        if (fd >= 0) ::close(fd);
        archive_set_error(a, err, "%s", std::strerror(err));
        return ARCHIVE_FATAL;
    }
    archive_read_set_callback_data(a, new OffsetFile(fd, start, static_cast<std::uint64_t>(st.st_size), block));
    archive_read_set_read_callback(a, &OffsetFile::Read);
    archive_read_set_skip_callback(a, &OffsetFile::Skip);
    archive_read_set_seek_callback(a, &OffsetFile::Seek);
    archive_read_set_close_callback(a, &OffsetFile::Close);
    return archive_read_open1(a);
}

std::string ErrorText(archive* a, const char* fallback) {
    const char* s = archive_error_string(a);
    return s && *s ? std::string(s) : std::string(fallback);
}

bool MentionsEncryption(const std::string& text) {
    return text.find("ncrypt") != std::string::npos || text.find("assword") != std::string::npos;
}

bool IsRaw(archive* a) { return archive_format(a) == ARCHIVE_FORMAT_RAW; }

bool Filtered(archive* a);

// Whether an archive libarchive found empty is a compressed stream that broke off before its
// first block: its filter said so when it was opened (`opened`, the error text then), and left
// nothing for a format to bid on.
bool CutBeforeItsStart(archive* a, const std::string& opened) {
    return archive_format(a) == ARCHIVE_FORMAT_EMPTY && Filtered(a) && !opened.empty();
}

// What libarchive said while opening, though the open succeeded.
std::string OpenNote(archive* a) {
    const char* s = archive_error_string(a);
    return s ? std::string(s) : std::string();
}

// Whether the stream went through a compression filter (filter 0 is the outermost, the last the
// file itself, ARCHIVE_FILTER_NONE).
bool Filtered(archive* a) {
    for (int i = 0, n = archive_filter_count(a); i < n; ++i)
        if (archive_filter_code(a, i) != ARCHIVE_FILTER_NONE) return true;
    return false;
}

// The name of the single member of a compressed file: the file's own name without its last
// extension ("notes.txt.gz" holds "notes.txt"), as gzip -d names it.
std::string RawMemberName(const std::string& path) {
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        std::string ext = base.substr(dot + 1);
        for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        base.erase(dot);
        // The short forms hold a tar, but one that is not read as a tar is a plain file here.
        if (ext == "tgz" || ext == "tbz" || ext == "tbz2" || ext == "txz" || ext == "tzst") base += ".tar";
    }
    return base.empty() ? std::string("data") : base;
}

// A compressed file's member has the file's own time where the stream stores none (gzip -n,
// bzip2, xz, zstd), as the tools that unpack them give it.
bool RawTime(const std::string& path, std::int64_t& out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    out = st.st_mtime;
    return true;
}

std::string FilterText(archive* a) {
    const int n = archive_filter_count(a);
    for (int i = 0; i < n; ++i) {
        switch (archive_filter_code(a, i)) {
            case ARCHIVE_FILTER_GZIP:
                return "gzip";
            case ARCHIVE_FILTER_BZIP2:
                return "bzip2";
            case ARCHIVE_FILTER_XZ:
                return "xz";
            case ARCHIVE_FILTER_LZMA:
                return "lzma";
            case ARCHIVE_FILTER_ZSTD:
                return "zstd";
            case ARCHIVE_FILTER_LZIP:
                return "lzip";
            case ARCHIVE_FILTER_LZ4:
                return "lz4";
            case ARCHIVE_FILTER_COMPRESS:
                return "Z";
            default:
                break;
        }
    }
    return {};
}

std::string MethodText(archive* a, const Kind& kind) {
    std::string m;
    switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
        case ARCHIVE_FORMAT_7ZIP:
            m = "7z";
            break;
        case ARCHIVE_FORMAT_RAR:
            m = "RAR";
            break;
        case ARCHIVE_FORMAT_RAR_V5:
            m = "RAR5";
            break;
        case ARCHIVE_FORMAT_RAW:
            m = FilterText(a);
            break;
        case ARCHIVE_FORMAT_TAR: {
            const std::string f = FilterText(a);
            m = f.empty() ? "tar" : f;
            break;
        }
        default:
            m = kind.name;
            break;
    }
    return m.substr(0, 7);
}

// A sink's worth of zeros, for the holes of sparse files.
const std::uint8_t kZeros[64 << 10] = {};

class LibArchiveReader final : public arc::Reader {
public:
    LibArchiveReader(const Kind& kind, Limits limits) : kind_(kind), limits_(limits) {}

    const arc::EntryList& Entries() const override { return entries_; }
    std::vector<std::string> Parts() const override { return parts_; }
    std::string Damage() const override { return damage_; }

    int Decode(std::size_t index, arc::Sink& sink, std::string& reason) override {
        if (index >= entries_.size()) return arc::Fail(arc::kErrInternal, reason, arc::Reason(arc::Why::InternalError));
        const arc::Entry& e = entries_[index];
        if (e.type != arc::EntryType::File) return arc::kOk;
        if (encrypted_[e.cookie])
            return arc::Fail(arc::kErrUnsupported, reason, arc::Reason(arc::Why::LaEncrypted, {kind_.encryption}));
        std::size_t source = index;
        if (auto link = links_.find(index); link != links_.end()) {
            const std::string& target = e.linkTarget;
            std::vector<std::string> parts;
            std::string why;
            if (!arc::SplitSafePath(target, parts, why))
                return arc::Fail(arc::kErrUnsafePath, reason,
                                 arc::Reason(arc::Why::LaHardLinkOutside, {arc::ShownName(target)}));
            if (link->second == kNoTarget)
                return arc::Fail(arc::kErrUnsafePath, reason,
                                 arc::Reason(arc::Why::LaHardLinkNoTarget, {arc::ShownName(target)}));
            source = link->second;
            if (encrypted_[entries_[source].cookie])
                return arc::Fail(arc::kErrUnsupported, reason, arc::Reason(arc::Why::LaEncrypted, {kind_.encryption}));
        }
        LocaleScope locale;
        int rc = Seek(entries_[source].cookie, reason);
        if (rc != arc::kOk) return rc;
        rc = Copy(e.size, sink, reason);
        if (rc != arc::kOk) {  // a stream that failed is not read on
            current_ = nullptr;
            stream_.reset();
        }
        return rc;
    }

    bool Totals(std::uint64_t& entries, std::uint64_t& bytes) const override {
        if (window_ == arc::Reader::kWholeListing) return false;
        entries = count_;
        bytes = fileBytes_;  // a windowed listing has no hard links
        return true;
    }

    std::size_t WindowCount() const override {
        if (window_ == arc::Reader::kWholeListing || count_ == 0) return 1;
        return static_cast<std::size_t>((count_ + window_ - 1) / window_);
    }

    // A window's entries come from a walk of their own, kept open from one window to the next,
    // so that the decoding stream goes on where it stands: windows are asked for in order.
    int LoadWindow(std::size_t k, std::string& reason) override {
        if (window_ == arc::Reader::kWholeListing || k == loaded_) return arc::kOk;
        const std::uint64_t first = static_cast<std::uint64_t>(k) * window_;
        if (first >= count_) return arc::Fail(arc::kErrInternal, reason, arc::Reason(arc::Why::InternalError));
        const std::uint64_t last = std::min<std::uint64_t>(count_, first + window_);
        LocaleScope locale;
        entries_.clear();
        loaded_ = kNoWindow;
        if (!walk_ || walkNext_ > first) {
            walk_.reset();
            const int rc = OpenStream(walk_, reason, kWalkBlock);
            if (rc != arc::kOk) return rc;
            walkNext_ = 0;
        }
        // The names to decode again are those the open's survey decoded again.
        arc::NameSurvey relist(page_);
        for (; walkNext_ < last; ++walkNext_) {
            archive_entry* ae = nullptr;
            const int r = archive_read_next_header(walk_.get(), &ae);
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
                const std::string why =
                    arc::WithDetail(arc::Reason(arc::Why::LaEndsBeforeEntry), ErrorText(walk_.get(), ""));
                walk_.reset();
                entries_.clear();
                return arc::Fail(arc::kErrFormat, reason, why);
            }
            if (walkNext_ < first) continue;
            Built b;
            const int rc = Build(walk_.get(), ae, walkNext_, raw_, b, reason);
            if (rc != arc::kOk) {
                walk_.reset();
                entries_.clear();
                return rc;
            }
            if (encrypted_[walkNext_] && !b.locked) b.entry.attr += "E";
            if (page_ != arc::CodePage::Cp932 && !b.stored.empty() && relist.Add(b.stored))
                b.entry.name = arc::DecodeName(b.stored, arc::NameEncoding::Auto, page_);
            entries_.push_back(std::move(b.entry));
        }
        loaded_ = k;
        return arc::kOk;
    }

protected:
    // A window of entries for an extraction of everything: the walk here feeds the name survey and
    // counts, and keeps only the first window; later windows are walked to again (LoadWindow).
    // Hard links name an earlier file anywhere in the archive: an archive with one is listed whole.
    int OpenListing(const std::string& path, std::size_t window, std::string& reason) override {
        path_ = path;
        entries_.clear();
        encrypted_.clear();
        links_.clear();
        damage_.clear();
        method_.clear();
        current_ = nullptr;
        stream_.reset();
        walk_.reset();
        next_ = walkNext_ = count_ = fileBytes_ = 0;
        window_ = arc::Reader::kWholeListing;
        loaded_ = 0;
        page_ = arc::CodePage::Cp932;
        parts_ = kind_.volumes ? kind_.volumes(path) : std::vector<std::string>{path};
        if (parts_.empty()) parts_.push_back(path);
        start_ = parts_.size() == 1 ? ArchiveStart(kind_, path, limits_) : 0;
        if (kind_.screen)
            if (int rc = kind_.screen(parts_, start_, limits_.memory, reason); rc != arc::kOk) return rc;
        LocaleScope locale;
        ArchivePtr a;
        int rc = OpenStream(a, reason, kWalkBlock);
        if (rc != arc::kOk) return rc;
        const bool windowed = window != arc::Reader::kWholeListing;
        arc::NameSurvey survey;
        const arc::Maker maker = kind_.maker ? kind_.maker(parts_, start_) : arc::Maker::Unknown;
        std::vector<std::pair<std::size_t, std::string>> legacy;  // index, stored name
        std::vector<std::pair<std::size_t, std::string>> hardLinks;
        std::string lastName;  // the last entry's name as listed so far, for a damage reason
        bool& raw = raw_;
        raw = false;
        for (std::uint64_t ordinal = 0;; ++ordinal) {
            archive_entry* ae = nullptr;
            const int r = archive_read_next_header(a.get(), &ae);
            // A compressed stream cut short before its first block gives libarchive nothing at all,
            // which it would take for an empty archive.
            if (r == ARCHIVE_EOF && ordinal == 0 && CutBeforeItsStart(a.get(), opened_))
                return arc::Fail(arc::kErrFormat, reason,
                                 arc::WithDetail(arc::Reason(arc::Why::LaCompressedCut), opened_));
            if (r == ARCHIVE_EOF) break;
            // RETRY: libarchive skipped a header it could not read (a tar checksum) and would
            // go on at the next one that reads; what lay between is lost, so the walk ends.
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
                const std::string why = ErrorText(a.get(), "");
                const bool locked = MentionsEncryption(why) || archive_read_has_encrypted_entries(a.get()) > 0;
                if (count_ == 0) {
                    if (locked)
                        return arc::Fail(arc::kErrUnsupported, reason,
                                         arc::Reason(arc::Why::LaHeadersEncrypted, {kind_.encryption}));
                    return arc::Fail(arc::kErrFormat, reason,
                                     arc::WithDetail(arc::Reason(arc::Why::LaDamagedHeaders), why));
                }
                damage_ = locked ? arc::Reason(arc::Why::LaHeadersEncryptedAfter,
                                               {arc::ShownName(lastName), kind_.encryption})
                                 : arc::WithDetail(
                                       arc::Reason(arc::Why::LaDamagedHeadersAfter, {arc::ShownName(lastName)}), why);
                break;
            }
            if (ordinal == 0) {
                raw = IsRaw(a.get());
                if (raw && kind_.rawNeedsFilter && !Filtered(a.get()))
                    return arc::Fail(arc::kErrFormat, reason, arc::Reason(arc::Why::LaNotArchive, {kind_.name}));
                method_ = MethodText(a.get(), kind_);
            }
            Built b;
            rc = Build(a.get(), ae, ordinal, raw, b, reason);
            if (rc != arc::kOk) return rc;
            if (b.hard && windowed) return OpenListing(path, arc::Reader::kWholeListing, reason);
            lastName = b.entry.name;
            ++count_;
            if (b.entry.type == arc::EntryType::File) fileBytes_ += b.entry.size;
            encrypted_.push_back(b.locked);
            if (!b.stored.empty() && survey.Add(b.stored, maker) && (!windowed || ordinal < window))
                legacy.emplace_back(entries_.size(), b.stored);
            if (b.hard) hardLinks.emplace_back(entries_.size(), b.hard);
            if (!windowed || ordinal < window) entries_.push_back(std::move(b.entry));
            if (!windowed && count_ == kEstimateAfter) ReserveFor(a.get());
        }
        if (kind_.encryptedMembers && parts_.size() == 1) {
            const std::vector<bool> locked = kind_.encryptedMembers(path);
            if (locked.size() == count_)
                for (std::size_t i = 0; i < locked.size(); ++i)
                    if (locked[i] && !encrypted_[i]) {
                        encrypted_[i] = true;
                        if (i < entries_.size()) entries_[i].attr += "E";
                    }
        }
        page_ = survey.Choose();
        NamesRead(page_, survey.LegacyCount() > 0);
        if (page_ != arc::CodePage::Cp932)
            for (const auto& [i, stored] : legacy)
                entries_[i].name = arc::DecodeName(stored, arc::NameEncoding::Auto, page_);
        ResolveHardLinks(hardLinks, page_);
        if (windowed) window_ = window;
        return arc::kOk;
    }

private:
    static constexpr std::size_t kNoTarget = ~std::size_t{0};
    static constexpr std::size_t kNoWindow = ~std::size_t{0};

    // A listing grown by doubling touches about twice the fresh memory it ends in, and for a large
    // archive those pages cost more than its headers. After the first entries, the share of the
    // archive they took says about how many there are, and the listing is made that large at once.
    static constexpr std::uint64_t kEstimateAfter = 4096;
    void ReserveFor(archive* a) {
        const la_int64_t read = archive_filter_bytes(a, -1);
        std::uint64_t total = 0;
        for (const std::string& p : parts_) {
            struct stat st;
            if (::stat(p.c_str(), &st) == 0 && st.st_size > 0) total += static_cast<std::uint64_t>(st.st_size);
        }
        total = total > start_ ? total - start_ : 0;  // a program before the archive is not read
        if (read <= 0 || total <= static_cast<std::uint64_t>(read)) return;
        const double estimate = static_cast<double>(count_) * static_cast<double>(total) / static_cast<double>(read);
        // An archive whose first entries are large and the rest small grows on from there; at most
        // 64 times the first entries at once, so that an odd start never asks for much.
        const double most = static_cast<double>(count_) * 64;
        entries_.reserve(static_cast<std::size_t>(std::min(estimate * 1.05, most)) + 1);
    }

    // One header as listed, before the archive's code page is known.
    struct Built {
        arc::Entry entry;
        std::string stored;          // the name as libarchive gives it, without a trailing "/"
        const char* hard = nullptr;  // a hard link's target, for a file that has no data of its own
        bool locked = false;         // libarchive says the data is encrypted
    };

    int Build(archive* a, archive_entry* ae, std::uint64_t ordinal, bool raw, Built& b, std::string& reason) {
        arc::Entry& e = b.entry;
        e.cookie = ordinal;
        e.method = method_;
        std::string& stored = b.stored;
        if (raw)
            stored = RawMemberName(path_);
        else if (const char* p = archive_entry_pathname(ae))
            stored = p;
        else if (const char* u = archive_entry_pathname_utf8(ae))
            stored = u;
        const unsigned type = archive_entry_filetype(ae);
        const char* hard = archive_entry_hardlink(ae);
        e.size = archive_entry_size_is_set(ae) && archive_entry_size(ae) > 0
                     ? static_cast<std::uint64_t>(archive_entry_size(ae))
                     : 0;
        if (type == AE_IFDIR) {
            e.type = arc::EntryType::Folder;
            e.size = 0;
        } else if (type == AE_IFLNK) {
            e.type = arc::EntryType::Symlink;
            const char* t = archive_entry_symlink(ae);
            e.linkTarget = arc::DecodeName(t ? t : "");
            e.size = 0;
        } else if (type == AE_IFCHR || type == AE_IFBLK || type == AE_IFIFO || type == AE_IFSOCK) {
            e.type = arc::EntryType::Special;
            e.size = 0;
        } else {
            e.type = arc::EntryType::File;
        }
        if (hard && e.type == arc::EntryType::File && e.size == 0) b.hard = hard;
        if (raw && !archive_entry_size_is_set(ae)) {
            // A compressed file stores no size (gzip only its low 32 bits): it is counted.
            std::uint64_t n = 0;
            const int rc = Measure(a, n, reason);
            if (rc != arc::kOk) return rc;
            e.size = n;
        }
        e.packed = archive_format(a) == ARCHIVE_FORMAT_TAR_USTAR && !Filtered(a) ? e.size : 0;
        const unsigned perm = archive_entry_perm(ae) & 07777;
        e.mode = e.type == arc::EntryType::Special ? (type | perm) : perm;
        if (archive_entry_mtime_is_set(ae) || (raw && RawTime(path_, e.mtime))) {
            if (archive_entry_mtime_is_set(ae)) e.mtime = archive_entry_mtime(ae);
            e.hasMtime = true;
            arc::DosFromUnix(e.mtime, clock_, e.dosDate, e.dosTime);
        }
        b.locked = archive_entry_is_data_encrypted(ae) != 0;
        e.attr = e.type == arc::EntryType::Folder ? "D" : e.type == arc::EntryType::Symlink ? "L" : "";
        if (!(perm & 0200) && archive_entry_perm(ae) != 0) e.attr += "R";
        if (b.locked) e.attr += "E";
        if (stored.size() > 1 && stored.back() == '/') stored.pop_back();
        e.name = stored.empty() ? std::string(arc::kUnnamedEntry) : arc::DecodeName(stored);
        return arc::kOk;
    }

    int OpenStream(ArchivePtr& out, std::string& reason, std::size_t block = kBlock) {
        ArchivePtr a(archive_read_new());
        if (!a) return arc::Fail(arc::kErrInternal, reason, arc::Reason(arc::Why::OutOfMemory));
        if (!kind_.enable(a.get(), parts_.front()))
            return arc::Fail(arc::kErrFormat, reason, arc::Reason(arc::Why::LaNotArchive, {kind_.name}));
        if (OpenFiles(a.get(), parts_, start_, block) != ARCHIVE_OK) {
            // A file that cannot be read is 2; one that reads but whose start libarchive cannot
            // take (a compressed stream cut short before its first block is whole) is damaged.
            const int err = archive_errno(a.get());
            const int code = err == ENOMEM                                                       ? arc::kErrInternal
                             : err == ENOENT || err == EACCES || err == EISDIR || err == ENOTDIR ? arc::kErrOpen
                                                                                                 : arc::kErrFormat;
            return arc::Fail(code, reason,
                             arc::WithDetail(arc::Reason(arc::Why::LaDamagedHeaders), ErrorText(a.get(), "")));
        }
        opened_ = OpenNote(a.get());
        out = std::move(a);
        return arc::kOk;
    }

    // Counts a member's bytes without keeping them.
    static int Measure(archive* a, std::uint64_t& count, std::string& reason) {
        for (;;) {
            const void* buf = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(a, &buf, &size, &offset);
            if (r == ARCHIVE_EOF) return arc::kOk;
            if (r < ARCHIVE_WARN)
                return arc::Fail(arc::kErrFormat, reason,
                                 arc::WithDetail(arc::Reason(arc::Why::LaDamagedData), ErrorText(a, "")));
            count = static_cast<std::uint64_t>(offset) + size;
        }
    }

    // The hard links that carry no data of their own name an earlier file of the archive: each
    // gets that file's size and is later decoded from it (transitively: a link to a link names
    // the file that link names).
    void ResolveHardLinks(const std::vector<std::pair<std::size_t, std::string>>& hardLinks, arc::CodePage page) {
        if (hardLinks.empty()) return;
        std::unordered_map<std::string, std::size_t> files;  // a name's last file so far
        std::size_t next = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            arc::Entry& e = entries_[i];
            if (next < hardLinks.size() && hardLinks[next].first == i) {
                std::string stored = hardLinks[next++].second;
                if (stored.size() > 1 && stored.back() == '/') stored.pop_back();
                e.linkTarget = arc::DecodeName(stored, arc::NameEncoding::Auto, page);
                std::size_t target = kNoTarget;
                if (auto it = files.find(e.linkTarget); it != files.end()) {
                    target = it->second;
                    if (auto chained = links_.find(target); chained != links_.end()) target = chained->second;
                }
                links_[i] = target;
                e.size = target == kNoTarget ? 0 : entries_[target].size;
            }
            if (e.type == arc::EntryType::File)
                files[e.name] = i;
            else
                files.erase(e.name);
        }
    }

    // Moves the open stream to the header of entry `ordinal`, reopening it when that lies behind.
    int Seek(std::uint64_t ordinal, std::string& reason) {
        if (!stream_ || next_ > ordinal) {
            current_ = nullptr;
            stream_.reset();
            int rc = OpenStream(stream_, reason);
            if (rc != arc::kOk) return rc;
            next_ = 0;
        }
        while (next_ <= ordinal) {
            archive_entry* ae = nullptr;
            const int r = archive_read_next_header(stream_.get(), &ae);
            ++next_;
            current_ = ae;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
                current_ = nullptr;
                const std::string why =
                    arc::WithDetail(arc::Reason(arc::Why::LaEndsBeforeEntry), ErrorText(stream_.get(), ""));
                stream_.reset();
                return arc::Fail(arc::kErrFormat, reason, why);
            }
        }
        return arc::kOk;
    }

    // The current entry's data into `sink`: exactly `size` bytes, holes of sparse files as zeros.
    int Copy(std::uint64_t size, arc::Sink& sink, std::string& reason) {
        std::uint64_t written = 0;
        auto zeros = [&](std::uint64_t n) {
            while (n > 0) {
                const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof kZeros));
                if (!sink.Write(kZeros, k)) return false;
                written += k;
                n -= k;
            }
            return true;
        };
        for (;;) {
            const void* buf = nullptr;
            std::size_t n = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(stream_.get(), &buf, &n, &offset);
            if (r == ARCHIVE_EOF) {
                // A sparse file may end in a hole: libarchive hands no block for it.
                if (written < size && current_ && archive_entry_sparse_count(current_) > 0 && !zeros(size - written))
                    return arc::Fail(arc::kErrWrite, reason, arc::Reason(arc::Why::OutputRefused));
                if (written != size) return arc::Fail(arc::kErrData, reason, arc::Reason(arc::Why::DataShorter));
                return arc::kOk;
            }
            if (r < ARCHIVE_WARN) {
                const std::string why = ErrorText(stream_.get(), "");
                if (archive_errno(stream_.get()) == ENOMEM)
                    return arc::Fail(arc::kErrInternal, reason,
                                     arc::WithDetail(arc::Reason(arc::Why::OutOfMemory), why));
                if (MentionsEncryption(why))
                    return arc::Fail(arc::kErrUnsupported, reason,
                                     arc::Reason(arc::Why::LaEncrypted, {kind_.encryption}));
                if (why.find("nsupported") != std::string::npos || why.find("not supported") != std::string::npos)
                    return arc::Fail(arc::kErrUnsupported, reason,
                                     arc::WithDetail(arc::Reason(arc::Why::LaUnsupported), why));
                return arc::Fail(arc::kErrData, reason, arc::WithDetail(arc::Reason(arc::Why::LaDamagedData), why));
            }
            if (offset < 0 || static_cast<std::uint64_t>(offset) < written)
                return arc::Fail(arc::kErrData, reason, arc::Reason(arc::Why::LaBlocksOutOfOrder));
            const std::uint64_t at = static_cast<std::uint64_t>(offset);
            if (at > size || n > size - at) return arc::Fail(arc::kErrData, reason, arc::Reason(arc::Why::DataLonger));
            if (at > written && !zeros(at - written))
                return arc::Fail(arc::kErrWrite, reason, arc::Reason(arc::Why::OutputRefused));
            if (n && !sink.Write(static_cast<const std::uint8_t*>(buf), n))
                return arc::Fail(arc::kErrWrite, reason, arc::Reason(arc::Why::OutputRefused));
            written += n;
        }
    }

    const Kind& kind_;
    const Limits limits_;
    std::string path_;
    std::vector<std::string> parts_;
    std::uint64_t start_ = 0;  // where the archive begins in its one file (after a program)
    arc::EntryList entries_;
    std::vector<bool> encrypted_;
    std::unordered_map<std::size_t, std::size_t> links_;  // hard link -> the file it copies
    std::string damage_, method_;
    std::string opened_;  // what libarchive said while opening the stream
    ArchivePtr stream_;
    std::uint64_t next_ = 0;  // the ordinal of the header the stream reads next
    archive_entry* current_ = nullptr;
    arc::LocalClock clock_;
    arc::CodePage page_ = arc::CodePage::Cp932;  // chosen from every name of the archive
    std::uint64_t count_ = 0;                    // entries listed, whatever the window
    std::size_t window_ = arc::Reader::kWholeListing;
    std::size_t loaded_ = 0;  // the window Entries() holds
    ArchivePtr walk_;         // the walk the windows after the first are listed by
    std::uint64_t walkNext_ = 0;
    std::uint64_t fileBytes_ = 0;  // the files' sizes, hard links aside
    bool raw_ = false;             // a single compressed file, read as one member
};

}  // namespace

std::unique_ptr<arc::Reader> CreateReader(const Kind& kind, Limits limits) {
    return std::make_unique<LibArchiveReader>(kind, limits);
}

namespace {

// Whether `parts`, read from `start` in the first, open as an archive of this kind whose first
// header (if any) reads.
bool LooksLikeFrom(const Kind& kind, const std::vector<std::string>& parts, std::uint64_t start, Limits limits) {
    ArchivePtr a(archive_read_new());
    if (!a) return false;
    if (!kind.enable(a.get(), parts.front())) return false;
    std::string why;
    // An archive refused for the memory it asks for is still one of this kind: its listing says why.
    if (kind.screen)
        if (const int rc = kind.screen(parts, start, limits.memory, why); rc != arc::kOk)
            return rc == arc::kErrUnsupported;
    if (OpenFiles(a.get(), parts, start, kWalkBlock) != ARCHIVE_OK) return false;
    const std::string opened = OpenNote(a.get());
    archive_entry* ae = nullptr;
    const int r = archive_read_next_header(a.get(), &ae);
    if (r == ARCHIVE_EOF) return !CutBeforeItsStart(a.get(), opened);
    // Encrypted headers: an archive of this kind all the same, whose listing then says why it
    // cannot be read.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
        return MentionsEncryption(ErrorText(a.get(), "")) || archive_read_has_encrypted_entries(a.get()) > 0;
    return !(kind.rawNeedsFilter && IsRaw(a.get()) && !Filtered(a.get()));
}

// How far from the start, and from the end of the program in front, a signature is looked for;
// and how many places where one stands are tried at most (a program may hold the bytes itself).
constexpr std::uint64_t kProgramWindow = 1u << 20;
constexpr std::size_t kMostTries = 8;

}  // namespace

std::uint64_t ArchiveStart(const Kind& kind, const std::string& path, Limits limits) {
    if (kind.signatures[0].empty()) return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st;
    const std::uint64_t size =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    const arc::ReadAtFn read = [fd](std::uint64_t at, void* out, std::size_t n) {
        return arc::ReadFully(fd, at, out, n);
    };
    std::uint64_t found = 0;
    if (size > 0 && arc::StartsLikeProgram(read)) {
        const std::optional<std::uint64_t> end = arc::ProgramEnd(read, size);
        // Where the program ends first, then the window at the start, then the one after the end.
        std::vector<std::uint64_t> places;
        if (end) places.push_back(*end);
        std::vector<std::uint8_t> buf;
        const auto scan = [&](std::uint64_t from) {
            if (from >= size) return;
            buf.resize(static_cast<std::size_t>(std::min(kProgramWindow, size - from)));
            if (!read(from, buf.data(), buf.size())) return;
            for (std::size_t i = 0; i < buf.size() && places.size() < kMostTries; ++i)
                for (std::string_view sig : kind.signatures)
                    if (!sig.empty() && buf.size() - i >= sig.size() &&
                        std::memcmp(&buf[i], sig.data(), sig.size()) == 0 &&
                        std::find(places.begin(), places.end(), from + i) == places.end()) {
                        places.push_back(from + i);
                        break;
                    }
        };
        scan(0);
        if (end && *end >= kProgramWindow) scan(*end);
        for (std::size_t i = 0; i < places.size() && found == 0; ++i)
            if (places[i] > 0 && places[i] < size && LooksLikeFrom(kind, {path}, places[i], limits)) found = places[i];
    }
    ::close(fd);
    return found;
}

bool LooksLike(const Kind& kind, const std::string& path, Limits limits) {
    LocaleScope locale;
    std::vector<std::string> parts = kind.volumes ? kind.volumes(path) : std::vector<std::string>{path};
    if (parts.empty()) parts.push_back(path);
    const std::uint64_t start = parts.size() == 1 ? ArchiveStart(kind, path, limits) : 0;
    return LooksLikeFrom(kind, parts, start, limits);
}

std::vector<std::string> NumberedVolumes(const std::string& path) {
    std::vector<std::string> out{path};
    auto exists = [](const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s;
    };
    const std::string low = lower(path);
    auto endsWith = [&](const std::string& tail) {
        return low.size() >= tail.size() && low.compare(low.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Numbers of a fixed width at `at`, `width` digits: 001 -> 002 ..., part1 -> part2 ...
    auto follow = [&](std::size_t at, std::size_t width, unsigned first, const std::string& head,
                      const std::string& tail) {
        for (unsigned n = first; n < 100000; ++n) {
            std::string digits = std::to_string(n);
            if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
            const std::string p = head + digits + tail;
            if (!exists(p)) break;
            out.push_back(p);
        }
        (void)at;
    };
    if (endsWith(".7z.001")) {
        follow(0, 3, 2, path.substr(0, path.size() - 3), "");
        return out;
    }
    // x.part1.rar, x.part01.rar ...: the first part only.
    const std::size_t part = low.rfind(".part");
    if (endsWith(".rar") && part != std::string::npos) {
        const std::string digits = path.substr(part + 5, path.size() - 4 - (part + 5));
        bool numeric = !digits.empty();
        for (char c : digits) numeric = numeric && c >= '0' && c <= '9';
        if (numeric && std::stoul(digits) == 1) {
            follow(0, digits.size(), 2, path.substr(0, part + 5), path.substr(path.size() - 4));
            return out;
        }
    }
    if (endsWith(".rar")) {
        // x.rar, then x.r00, x.r01 ... (the letter's case as the first volume's).
        const std::string stem = path.substr(0, path.size() - 3);
        const char r = path[path.size() - 3];
        follow(0, 2, 0, stem + r, "");
    }
    return out;
}

}  // namespace larc
