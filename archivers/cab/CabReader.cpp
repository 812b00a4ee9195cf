#include "CabReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "CabReaderImpl.h"
#include "FileSource.h"
#include "Names.h"
#include "Reasons.h"
#include "Sinks.h"
#include "WindowsProgram.h"

namespace cab {

namespace {

std::string MethodText(int compType) {
    switch (MSCABD_COMP_METHOD(compType)) {
        case MSCAB_COMP_NONE:
            return "Stored";
        case MSCAB_COMP_MSZIP:
            return "MSZIP";
        case MSCAB_COMP_QUANTUM:
            return "Quantum";
        case MSCAB_COMP_LZX:
            return "LZX:" + std::to_string(MSCABD_COMP_LEVEL(compType));
        default:
            return "Unknown";
    }
}

std::string AttributeText(int attribs) {
    char a[4];
    std::size_t n = 0;
    if (attribs & MSCAB_ATTRIB_RDONLY) a[n++] = 'R';
    if (attribs & MSCAB_ATTRIB_HIDDEN) a[n++] = 'H';
    if (attribs & MSCAB_ATTRIB_SYSTEM) a[n++] = 'S';
    if (attribs & MSCAB_ATTRIB_ARCH) a[n++] = 'A';
    return std::string(a, n);
}

void NoCheck(void*, const std::uint8_t*, std::size_t) {}

// The sink's own memory, as the folder stream asks for it.
class SinkPlacer final : public FolderStream::Placer {
public:
    explicit SinkPlacer(arc::SinkHandOff& handOff) : handOff_(handOff) {}
    unsigned char* Room(std::size_t& size) override { return handOff_.Room(size); }
    bool Commit(std::size_t size) override { return handOff_.Commit(size); }

private:
    arc::SinkHandOff& handOff_;
};

}  // namespace

CabReader::~CabReader() {
    Scope scope(this);
    if (decomp_) {
        if (head_) decomp_->close(decomp_, head_);
        mspack_destroy_cab_decompressor(decomp_);
    }
    if (fd_ >= 0) ::close(fd_);
}

// ---- listing ------------------------------------------------------------------------------

bool CabReader::CreateDecompressor() {
    if (decomp_) mspack_destroy_cab_decompressor(decomp_);
    decomp_ = mspack_create_cab_decompressor(&sys_.table);
    if (!decomp_) return false;
    decomp_->set_param(decomp_, MSCABD_PARAM_SEARCHBUF, 65536);
    return true;
}

int CabReader::OpenCabinets(const std::string& path, std::string& reason, bool list) {
    if (fd_ >= 0)
        return Fail(arc::kErrInternal, reason,
                    arc::WithDetail(arc::Reason(arc::Why::InternalError), "the reader is already open"));
    path_ = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Fail(arc::kErrOpen, reason, arc::Reason(arc::Why::CannotOpenArchive, {path, arc::SystemError(errno)}));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(arc::kErrOpen, reason, arc::Reason(arc::Why::NotRegularFile, {path}));
    }
    fd_ = fd;
    fileSize_ = static_cast<std::uint64_t>(st.st_size);

    HeaderError err = HeaderError::None;
    if (AddCabinet(0, false, list, err)) {
        // The first cabinet of a set stands for the whole set.
        const std::uint16_t flags = cabinets_[0].flags;
        if (list && !partOfSet_ && (flags & kFlagNextCabinet) && !(flags & kFlagPrevCabinet)) ListLaterCabinets();
        return arc::kOk;
    }
    // Not a cabinet from its first byte: look for one after a self-extracting stub, only in files
    // of a size such stubs come in, or in the first part of a larger one that starts like a
    // Windows program (never for a later part of a set).
    const auto readAt = [this](std::uint64_t at, void* out, std::size_t n) { return arc::ReadFully(fd_, at, out, n); };
    if (!partOfSet_ && (fileSize_ <= limits_.searchMaxFile || arc::StartsLikeProgram(readAt))) {
        std::string why;
        const int rc = SearchCabinets(list, why);
        if (rc == arc::kOk) return rc;
        if (!why.empty()) return Fail(rc, reason, why);
    }
    switch (err) {
        case HeaderError::Signature:
            return Fail(arc::kErrFormat, reason, arc::Reason(arc::Why::CabNotCabinet));
        case HeaderError::Short:
            return Fail(arc::kErrFormat, reason, arc::Reason(arc::Why::CabHeadersCut));
        default:
            return Fail(arc::kErrFormat, reason, arc::Reason(arc::Why::CabHeadersDamaged));
    }
}

// Cabinets after a stub, at most so many. libmspack's search finds them; its records then also
// serve the files it decodes. kErrFormat with no reason when there are none.
int CabReader::SearchCabinets(bool list, std::string& reason) {
    Scope scope(this);
    int selftest = MSPACK_ERR_OK;
    MSPACK_SYS_SELFTEST(selftest);
    if (selftest != MSPACK_ERR_OK || !CreateDecompressor())
        return Fail(arc::kErrInternal, reason, arc::Reason(arc::Why::CabLibraryUnusable));
    // libmspack scans the whole file it is given: a larger one is given as its first part only.
    // A cabinet found there is then read and decoded from the whole file.
    searchedSize_ = fileSize_ > limits_.searchMaxFile ? limits_.searchMaxFile : 0;
    head_ = decomp_->search(decomp_, path_.c_str());
    searchedSize_ = 0;
    if (!head_) {
        if (decomp_->last_error(decomp_) == MSPACK_ERR_NOMEMORY)
            return Fail(arc::kErrFormat, reason, arc::Reason(arc::Why::CabHeadersMemory));
        return arc::kErrFormat;
    }
    unsigned kept = 0;
    for (mscabd_cabinet* c = head_; c; c = c->next) {
        if (++kept == limits_.maxEmbedded && c->next) {
            mscabd_cabinet* rest = c->next;
            c->next = nullptr;
            decomp_->close(decomp_, rest);
        }
    }
    for (mscabd_cabinet* c = head_; c; c = c->next) {
        HeaderError inner = HeaderError::None;
        AddCabinet(static_cast<std::uint64_t>(c->base_offset), true, list, inner);
    }
    return cabinets_.empty() ? arc::kErrFormat : arc::kOk;
}

bool CabReader::AddCabinet(std::uint64_t base, bool embedded, bool list, HeaderError& err) {
    // Cabinets found inside one file may share their header bytes, each listing up to 65,535
    // files from them: past this many listed files, further cabinets are left out.
    if (cabinets_.size() > limits_.maxEmbedded || cabinets_.size() > 0xFFFF || entries_.size() >= kMostListed ||
        files_.size() >= kMostListed)
        return false;
    const std::size_t before = entries_.size();
    const auto cabIndex = static_cast<std::uint16_t>(cabinets_.size());
    CabinetHeader cab;
    bool reserved = false;
    err = ReadCabinetHeaders(fd_, fileSize_, base, cab, [&](const FileHeader& f, const char* name, std::size_t len) {
        if (!list) return;
        if (!reserved) {
            // The folders are known before the first file: whether this cabinet lists in windows.
            windowed_ = windowWanted_ && base == 0 && !embedded && cabinets_.empty() && WindowsFit(cab);
            // Listing 60,000 files into vectors that grow by doubling cost more in fresh pages
            // than the listing itself. (Several cabinets found in one file still grow it by
            // doubling.)
            reserved = true;
            const std::size_t need = files_.size() + cab.files;
            if (need > files_.capacity()) {
                if (!windowed_) entries_.reserve(std::max(need, 2 * entries_.capacity()));
                files_.reserve(std::max(need, 2 * files_.capacity()));
            }
        }
        ListFile(cab, cabIndex, embedded, f, name, len);
    });
    if (err != HeaderError::None) {
        if (windowed_) {
            windowed_ = false;
            survey_ = {};
            plan_.Reset(0);
        }
        entries_.resize(before);
        files_.resize(before);
        while (!legacy_.empty() && legacy_.back().first >= before) legacy_.pop_back();
        return false;
    }
    if (list) {
        ShareFolders(cab, before);
        MarkOverlaps(before);
    }
    firstFile_.push_back(before);
    cabinets_.push_back(std::move(cab));
    return true;
}

void CabReader::ListFile(const CabinetHeader& cab, std::uint16_t cabIndex, bool embedded, const FileHeader& f,
                         const char* name, std::size_t nameLength) {
    const std::string_view stored(name, nameLength);
    const bool utf8 = f.attribs & MSCAB_ATTRIB_UTF_NAME;
    if (windowed_) {
        if (!utf8) survey_.Add(stored);
        plan_.Note(files_.size());
    } else {
        arc::Entry& e = entries_.emplace_back();
        FillEntry(e, cab, f, stored, arc::CodePage::Cp932);
        if (!utf8 && survey_.Add(stored)) legacy_.emplace_back(entries_.size() - 1, stored);
        e.cookie = entries_.size() - 1;
    }

    FileState& s = files_.emplace_back();
    s.offset = f.offset;
    s.length = f.length;
    s.cabinet = cabIndex;
    s.folder = f.folder;
    s.markedNext = f.folderIndex == kContinuedToNext || f.folderIndex == kContinuedPrevAndNext;
    s.markedPrev = f.folderIndex == kContinuedFromPrev || f.folderIndex == kContinuedPrevAndNext;
    s.embedded = embedded;
    s.lastFolder = f.folder + 1u == cab.folders.size();
}

void CabReader::FillEntry(arc::Entry& e, const CabinetHeader& cab, const FileHeader& f, std::string_view stored,
                          arc::CodePage page) {
    const FolderHeader& folder = cab.folders[f.folder];
    const bool utf8 = f.attribs & MSCAB_ATTRIB_UTF_NAME;
    // Only legacy names depend on the code page, as the whole listing decodes them again; a page
    // chosen by hand reads every name not marked as UTF-8.
    if (!utf8 && !arc::IsByHand(page) && page != arc::CodePage::Cp932 && !arc::IsLegacyName(stored))
        page = arc::CodePage::Cp932;
    e.name = arc::DecodeName(stored, utf8 ? arc::NameEncoding::Utf8 : arc::NameEncoding::Auto, page);
    e.type = arc::EntryType::File;
    e.size = f.length;
    e.crc = 0;  // a cabinet keeps no check value per file; its data blocks carry checksums
    e.flag = f.attribs;
    e.attr = AttributeText(f.attribs);
    e.method = MethodText(folder.compType);
    e.dosDate = f.date;
    e.dosTime = f.time;
    const int year = (f.date >> 9) + 1980, month = (f.date >> 5) & 0xF, day = f.date & 0x1F;
    const int hour = f.time >> 11, minute = (f.time >> 5) & 0x3F, second = (f.time << 1) & 0x3E;
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60)
        e.hasMtime = clock_.ToUnix(year, month, day, hour, minute, second, e.mtime);
}

bool CabReader::WindowsFit(const CabinetHeader& cab) {
    if (cab.flags & (kFlagPrevCabinet | kFlagNextCabinet)) return false;
    for (const FolderHeader& folder : cab.folders) {
        const unsigned method = folder.compType & kMethodMask;
        if ((method != kMethodStored && method != kMethodMszip) || folder.mergePrev || folder.mergeNext) return false;
    }
    return true;
}

// The share of its folder's compressed bytes a file is shown with: split by size.
static std::uint64_t PackedShare(std::uint64_t length, std::uint64_t folderPacked, std::uint64_t folderUnpacked) {
    if (folderUnpacked == 0) return 0;
    const unsigned __int128 share = static_cast<unsigned __int128>(length) * folderPacked / folderUnpacked;
    return share > folderPacked ? folderPacked : static_cast<std::uint64_t>(share);
}

int CabReader::LoadWindow(std::size_t window, std::string& reason) {
    std::size_t count = 0;
    if (!windowed_ || !plan_.Take(window, count)) return arc::kOk;
    entries_.clear();
    windowFirst_ = window < plan_.starts.size() ? plan_.starts[window] : files_.size();
    if (count == 0) return arc::kOk;
    entries_.reserve(count);
    const std::size_t end = windowFirst_ + count;
    std::size_t file = 0;
    CabinetHeader cab;
    const HeaderError err =
        ReadCabinetHeaders(fd_, fileSize_, 0, cab, [&](const FileHeader& f, const char* name, std::size_t len) {
            const std::size_t i = file++;
            if (i < windowFirst_ || i >= end || f.folder >= folderUnpacked_.size()) return;
            arc::Entry& e = entries_.emplace_back();
            FillEntry(e, cab, f, std::string_view(name, len), page_);
            e.cookie = i;
            e.packed = PackedShare(f.length, folderPacked_[f.folder], folderUnpacked_[f.folder]);
        });
    // The headers were read once already: a walk that now goes otherwise means the file changed.
    if (err != HeaderError::None || file != files_.size() || entries_.size() != count) {
        entries_.clear();
        return Fail(arc::kErrFormat, reason, arc::Reason(arc::Why::CabHeadersDamaged));
    }
    return arc::kOk;
}

std::string CabReader::NameOf(std::size_t file) {
    if (file >= windowFirst_ && file - windowFirst_ < entries_.size()) return entries_[file - windowFirst_].name;
    std::string name;
    std::size_t i = 0;
    CabinetHeader cab;
    ReadCabinetHeaders(fd_, fileSize_, 0, cab, [&](const FileHeader& f, const char* stored, std::size_t len) {
        if (i++ != file) return;
        arc::Entry e;
        FillEntry(e, cab, f, std::string_view(stored, len), page_);
        name = std::move(e.name);
    });
    return name;
}

void CabReader::SettleLegacyNames() {
    const arc::CodePage page = survey_.Choose();
    NamesRead(page, survey_.LegacyCount() > 0);
    if (page != arc::CodePage::Cp932)
        for (const auto& [i, stored] : legacy_)
            if (i < entries_.size()) entries_[i].name = arc::DecodeName(stored, arc::NameEncoding::Auto, page);
    survey_ = {};
    std::vector<std::pair<std::size_t, std::string>>().swap(legacy_);
}

// Each file's share of its folder's compressed bytes, split by size (the folder's uncompressed
// size is where its last file ends), and which neighbours each file needs.
void CabReader::ShareFolders(const CabinetHeader& cab, std::size_t before) {
    const std::vector<std::uint64_t> packed = FolderPackedSizes(cab, fileSize_);
    std::vector<std::uint64_t> unpacked(cab.folders.size(), 0);
    for (std::size_t i = before; i < files_.size(); ++i)
        unpacked[files_[i].folder] =
            std::max(unpacked[files_[i].folder], std::uint64_t{files_[i].offset} + files_[i].length);
    if (windowed_) {
        folderPacked_ = packed;
        folderUnpacked_ = unpacked;
    }
    const bool firstContinued = cab.folders.front().mergePrev;
    const bool lastContinues = cab.folders.back().mergeNext;
    for (std::size_t i = before; i < files_.size(); ++i) {
        FileState& s = files_[i];
        if (!windowed_) entries_[i].packed = PackedShare(s.length, packed[s.folder], unpacked[s.folder]);
        skipBudget_ += 4ull * s.length;
        s.needsPrev = s.folder == 0 && firstContinued && (cab.flags & kFlagPrevCabinet);
        // A folder that goes on in the next cabinet ends in a data block split between the two,
        // so every file of that folder may need the next cabinet, not only the one marked as
        // continued.
        s.needsNext = s.markedNext || (s.lastFolder && lastContinues && (cab.flags & kFlagNextCabinet));
    }
}

// Real cabinets lay a folder's files end to end. Files whose ranges share bytes are the
// overlapping-file bomb (hundreds of names for one megabyte of data, or 65,535 files of 64 MiB
// declared over one folder): every file that overlaps another is refused, naming one it overlaps.
void CabReader::MarkOverlaps(std::size_t before) {
    std::vector<std::size_t> order;
    order.reserve(files_.size() - before);
    for (std::size_t i = before; i < files_.size(); ++i)
        if (files_[i].length > 0) order.push_back(i);
    const auto byPlace = [&](std::size_t a, std::size_t b) {
        const FileState &x = files_[a], &y = files_[b];
        return x.folder != y.folder ? x.folder < y.folder : x.offset < y.offset;
    };
    // Stable, so that the file named in a reason is the same on every run.
    if (!std::is_sorted(order.begin(), order.end(), byPlace)) std::stable_sort(order.begin(), order.end(), byPlace);
    // The file reaching furthest so far in its folder: a later one that starts before that
    // end overlaps it.
    std::size_t furthest = 0;
    std::uint64_t reach = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        FileState& s = files_[order[k]];
        const std::uint64_t end = std::uint64_t{s.offset} + s.length;
        const bool newFolder = k == 0 || files_[order[k - 1]].folder != s.folder;
        if (!newFolder && s.offset < reach) {
            if (!s.overlaps) s.overlaps = static_cast<std::uint32_t>(furthest + 1);
            FileState& other = files_[furthest];
            if (!other.overlaps) other.overlaps = static_cast<std::uint32_t>(order[k] + 1);
        }
        if (newFolder || end > reach) {
            reach = end;
            furthest = order[k];
        }
    }
}

// libmspack's records for the listed files: its own walk over the same headers, matched to
// ours by position (both keep every file header, in order, or refuse the cabinet).
int CabReader::OpenMspack(std::string& reason) {
    if (mspackMapped_) return mspackCode_ == arc::kOk ? arc::kOk : Fail(mspackCode_, reason, mspackError_);
    mspackMapped_ = true;
    if (!head_) {
        int selftest = MSPACK_ERR_OK;
        MSPACK_SYS_SELFTEST(selftest);
        if (selftest != MSPACK_ERR_OK || !CreateDecompressor()) {
            mspackCode_ = arc::kErrInternal;
            mspackError_ = arc::Reason(arc::Why::CabLibraryUnusable);
            return Fail(mspackCode_, reason, mspackError_);
        }
        head_ = decomp_->open(decomp_, path_.c_str());
        if (!head_) {
            const int e = decomp_->last_error(decomp_);
            mspackCode_ = e == MSPACK_ERR_OPEN ? arc::kErrOpen : arc::kErrFormat;
            mspackError_ =
                arc::Reason(e == MSPACK_ERR_NOMEMORY ? arc::Why::CabHeadersMemory : arc::Why::CabHeadersUnreadable);
            return Fail(mspackCode_, reason, mspackError_);
        }
        own_ = head_;
    }
    live_.assign(files_.size(), nullptr);
    rawNames_.assign(files_.size(), std::string());
    for (std::size_t c = 0; c < cabinets_.size(); ++c) {
        mscabd_cabinet* m = head_;
        while (m && static_cast<std::uint64_t>(m->base_offset) != cabinets_[c].base) m = m->next;
        if (!m) continue;
        const std::size_t end = c + 1 < cabinets_.size() ? firstFile_[c + 1] : files_.size();
        std::size_t k = firstFile_[c];
        for (mscabd_file* f = m->files; f && k < end; f = f->next, ++k) {
            live_[k] = f;
            // Only the first folder of a cabinet that continues an earlier one is ever joined
            // to records of another cabinet.
            if (files_[k].folder == 0 && (cabinets_[c].flags & kFlagPrevCabinet)) rawNames_[k] = f->filename;
        }
    }
    return arc::kOk;
}

// ---- decoding -----------------------------------------------------------------------------

int CabReader::Decode(std::size_t index, arc::Sink& sink, std::string& reason) {
    if (fd_ < 0 || index >= entries_.size())
        return Fail(arc::kErrInternal, reason, arc::WithDetail(arc::Reason(arc::Why::InternalError), "no such entry"));
    if (!windowed_ && index >= files_.size()) return DecodeLater(index - files_.size(), sink, reason);
    const std::size_t file = windowFirst_ + index;
    const FileState& s = files_[file];
    if (s.overlaps)
        return Fail(arc::kErrFormat, reason,
                    arc::Reason(arc::Why::CabOverlaps, {arc::ShownName(NameOf(s.overlaps - 1))}));
    if ((s.needsPrev || s.needsNext) && s.embedded)
        return Fail(arc::kErrMissingPart, reason, arc::Reason(arc::Why::CabContinuedInside));
    const FolderHeader& folder = cabinets_[s.cabinet].folders[s.folder];
    const unsigned method = folder.compType & kMethodMask;
    const bool own = (method == kMethodStored || method == kMethodMszip) && !folder.mergePrev && !folder.mergeNext &&
                     !s.needsPrev && !s.needsNext;
    return own ? DecodeOwn(s, sink, reason) : DecodeMspack(file, sink, reason);
}

int CabReader::DecodeOwn(const FileState& s, arc::Sink& sink, std::string& reason) {
    const CabinetHeader& cab = cabinets_[s.cabinet];
    const FolderHeader& folder = cab.folders[s.folder];
    // A folder holds at most 65,535 blocks of 32 KiB, and this one no more than it declares.
    constexpr std::uint64_t kBlockMax = 32768;
    if (static_cast<std::uint64_t>(s.offset) + s.length > kBlockMax * 65535)
        return Fail(arc::kErrData, reason, arc::Reason(arc::Why::CabBeyondFolder));
    if (static_cast<std::uint64_t>(s.offset) + s.length > kBlockMax * folder.blocks)
        return Fail(arc::kErrData, reason, arc::Reason(arc::Why::CabBeyondFolderData));
    if (s.length == 0) return arc::kOk;

    const std::uint64_t key = (std::uint64_t{s.cabinet} << 16) | s.folder;
    const bool resume = stream_.CanReach(key, s.offset);
    const std::uint64_t skip = s.offset - (resume ? stream_.Position() : 0);
    if (skip > skipBudget_) return Fail(arc::kErrData, reason, arc::Reason(arc::Why::CabDecodeOverAndOver));
    skipBudget_ -= skip;
    if (!resume)
        stream_.Start(fd_, fileSize_, key, folder.dataAt, folder.blocks, cab.dataReserve,
                      (folder.compType & kMethodMask) == kMethodMszip);
    // A sink that writes on another thread may offer its own memory: whole blocks are then
    // inflated straight into it. A cabinet has no check value per file to hand over.
    arc::SinkHandOff handOff(sink, &NoCheck, nullptr);
    SinkPlacer placer(handOff);
    return stream_.Read(
        s.offset, s.length, [&sink](const unsigned char* data, std::size_t size) { return sink.Write(data, size); },
        handOff.Active() ? &placer : nullptr, reason);
}

int CabReader::DecodeMspack(std::size_t index, arc::Sink& sink, std::string& reason) {
    Scope scope(this);
    int opened = OpenMspack(reason);
    if (opened != arc::kOk) return opened;
    const FileState& s = files_[index];
    if ((s.needsPrev || s.needsNext) && own_) JoinSet();
    mscabd_file* live = live_[index];
    if (!live) return Fail(arc::kErrFormat, reason, arc::Reason(arc::Why::CabNotListed));

    const std::uint64_t skip = (live->folder == lastFolder_ && lastEnd_ <= s.offset) ? s.offset - lastEnd_ : s.offset;
    if (skip > skipBudget_) return Fail(arc::kErrData, reason, arc::Reason(arc::Why::CabDecodeOverAndOver));
    skipBudget_ -= skip;

    sink_ = &sink;
    outLimit_ = s.length;
    outWritten_ = 0;
    sinkRefused_ = false;
    memoryRefused_ = false;
    lastMessage_.clear();
    int err = decomp_->extract(decomp_, live, kOutputName);
    sink_ = nullptr;
    lastFolder_ = err == MSPACK_ERR_OK ? live->folder : nullptr;
    lastEnd_ = static_cast<std::uint64_t>(s.offset) + s.length;

    if (err == MSPACK_ERR_OK && outWritten_ == s.length) return arc::kOk;

    // libmspack keeps a failed stream's error for the rest of its folder; a fresh decompressor
    // lets the next file start clean. The cabinets themselves stay as they are.
    if (err != MSPACK_ERR_OK) {
        mscab_decompressor* fresh = mspack_create_cab_decompressor(&sys_.table);
        if (fresh) {
            fresh->set_param(fresh, MSCABD_PARAM_SEARCHBUF, 65536);
            mspack_destroy_cab_decompressor(decomp_);
            decomp_ = fresh;
        }
    }
    if (sinkRefused_) return Fail(arc::kErrWrite, reason, arc::Reason(arc::Why::CannotWriteOutput));
    if (err == MSPACK_ERR_OK)
        return Fail(arc::kErrData, reason, arc::Reason(arc::Why::CabDataEnded, {outWritten_, s.length}));
    // A part that could not be joined explains the failure of the files that needed it.
    if (s.needsPrev && !prevMissing_.empty()) return Fail(arc::kErrMissingPart, reason, prevMissing_);
    if (s.needsNext && !nextMissing_.empty()) return Fail(arc::kErrMissingPart, reason, nextMissing_);
    if (s.needsNext && own_ && !(own_->flags & MSCAB_HDR_NEXTCAB))
        return Fail(arc::kErrMissingPart, reason, arc::Reason(arc::Why::CabNextNotNamed));
    if (s.needsPrev && own_ && !(own_->flags & MSCAB_HDR_PREVCAB))
        return Fail(arc::kErrMissingPart, reason, arc::Reason(arc::Why::CabPreviousNotNamed));
    std::string why;
    int code = arc::kErrData;
    switch (err) {
        case MSPACK_ERR_CHECKSUM:
            why = arc::Reason(arc::Why::CabBlockChecksum);
            break;
        case MSPACK_ERR_OPEN:
            code = arc::kErrOpen;
            why = arc::Reason(arc::Why::CabCannotReopen);
            break;
        case MSPACK_ERR_NOMEMORY:
            why = arc::Reason(memoryRefused_ ? arc::Why::NeedsTooMuchMemory : arc::Why::OutOfMemory);
            break;
        case MSPACK_ERR_DATAFORMAT:
            why = arc::Reason(arc::Why::CabDamagedOrCut);
            break;
        case MSPACK_ERR_READ:
            why = arc::Reason(arc::Why::CompressedEndsEarly);
            break;
        case MSPACK_ERR_DECRUNCH:
            why = arc::Reason(arc::Why::PackedDataDamaged);
            break;
        case MSPACK_ERR_WRITE:
            why = arc::Reason(arc::Why::DataLonger);
            break;
        default:
            why = arc::Reason(arc::Why::CabDecodeFailed, {err});
            break;
    }
    return Fail(code, reason, arc::WithDetail(why, lastMessage_));
}

std::unique_ptr<arc::Reader> CreateReader() { return std::make_unique<CabReader>(Limits{}); }

std::unique_ptr<arc::Reader> CreateReaderWithLimits(const Limits& limits) {
    return std::make_unique<CabReader>(limits);
}

bool CheckCabinet(const std::string& path) {
    // The walk over the headers decides, as it does for Open; the listing is not built.
    CabReader reader{Limits{}};
    return reader.Check(path);
}

}  // namespace cab
