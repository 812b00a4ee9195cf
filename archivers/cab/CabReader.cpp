#include "CabReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <mspack.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <deque>
#include <new>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "CabFolder.h"
#include "CabHeaders.h"
#include "LocalTime.h"
#include "Names.h"
#include "Sinks.h"

namespace cab {

namespace {

class CabReader;

// libmspack's message() callback is told nothing but a file handle, so the reader that is
// calling into libmspack on this thread collects the messages.
thread_local CabReader* tActive = nullptr;

// libmspack reads a cabinet's headers a few bytes at a time (16 per file, then 256 for its
// name, then a seek back), and its data one block at a time. One system call per read made
// listing a large cabinet cost seconds, so small reads are served from a window of the file.
constexpr std::size_t kReadWindow = 64 * 1024;

// Reads exactly what is there of [pos, pos + n) of `fd`; fewer bytes only at the end of the file.
// -1 on a read error.
long long ReadFully(int fd, std::uint64_t pos, unsigned char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, out + done, n - done, static_cast<off_t>(pos + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

// What libmspack reads from (one of our archive paths) or writes to (the caller's Sink).
struct Handle {
    bool output = false;
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
    CabReader* owner = nullptr;
    std::unique_ptr<unsigned char[]> window;  // bytes [windowStart, windowStart + windowLength)
    std::uint64_t windowStart = 0;
    std::size_t windowLength = 0;
};

// The table handed to libmspack. libmspack also copies it for its decompressors and passes
// the copy as `self`, so `self` cannot lead back to the reader: the reader at work on this
// thread (tActive) is used instead.
struct System {
    mspack_system table;
};

// Every block libmspack allocates carries its size in front, so the reader can refuse to hold
// more than its limit in total.
struct alignas(std::max_align_t) AllocHeader {
    std::size_t size;
    CabReader* owner;
};

// The file name that libmspack passes back to open() when it wants to write a member. Any
// other name opened for writing is refused: libmspack never creates a file of its own.
const char kOutputName[] = "\x01tovra-cab-output";

std::string Dir(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string MethodText(int compType) {
    switch (MSCABD_COMP_METHOD(compType)) {
        case MSCAB_COMP_NONE: return "Stored";
        case MSCAB_COMP_MSZIP: return "MSZIP";
        case MSCAB_COMP_QUANTUM: return "Quantum";
        case MSCAB_COMP_LZX: return "LZX:" + std::to_string(MSCABD_COMP_LEVEL(compType));
        default: return "Unknown";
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


// What the reader keeps per listed file beyond the arc::Entry.
struct FileState {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint16_t cabinet = 0;     // in cabinets_
    std::uint16_t folder = 0;      // in that cabinet's folders
    bool markedNext = false;       // its folder index says it goes on in the next cabinet
    bool needsPrev = false;        // its folder began in the previous cabinet
    bool needsNext = false;        // it goes on in the next cabinet
    bool lastFolder = false;       // its folder is the last one, which may go on in the next
    bool embedded = false;         // found by searching, not at the start of the file
};

constexpr std::size_t kMostListed = 1u << 20;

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

class CabReader final : public arc::Reader {
public:
    explicit CabReader(const Limits& limits) : limits_(limits), skipBudget_(limits.reachBase) {
        sys_.table.open = &SysOpen;
        sys_.table.close = &SysClose;
        sys_.table.read = &SysRead;
        sys_.table.write = &SysWrite;
        sys_.table.seek = &SysSeek;
        sys_.table.tell = &SysTell;
        sys_.table.message = &SysMessage;
        sys_.table.alloc = &SysAlloc;
        sys_.table.free = &SysFree;
        sys_.table.copy = &SysCopy;
        sys_.table.null_ptr = nullptr;
    }

    ~CabReader() override {
        Scope scope(this);
        if (decomp_) {
            if (head_) decomp_->close(decomp_, head_);
            mspack_destroy_cab_decompressor(decomp_);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    int Open(const std::string& path, std::string& reason) override { return OpenCabinets(path, reason, true); }
    // Whether Open would succeed, without building the listing.
    bool Check(const std::string& path) {
        std::string why;
        return OpenCabinets(path, why, false) == arc::kOk;
    }
    const arc::EntryList& Entries() const override { return entries_; }
    int Decode(std::size_t index, arc::Sink& sink, std::string& reason) override;

private:
    // Marks this reader as the one libmspack is working for, for the span of one call.
    struct Scope {
        explicit Scope(CabReader* r) : saved(tActive) { tActive = r; }
        ~Scope() { tActive = saved; }
        CabReader* saved;
    };

    static mspack_file* SysOpen(mspack_system* self, const char* name, int mode);
    static void SysClose(mspack_file* file);
    static int SysRead(mspack_file* file, void* buffer, int bytes);
    static int SysWrite(mspack_file* file, void* buffer, int bytes);
    static int SysSeek(mspack_file* file, off_t offset, int mode);
    static off_t SysTell(mspack_file* file);
    static void SysMessage(mspack_file* file, const char* format, ...);
    static void* SysAlloc(mspack_system* self, size_t bytes);
    static void SysFree(void* ptr);
    static void SysCopy(void* src, void* dest, size_t bytes);

    int OpenCabinets(const std::string& path, std::string& reason, bool list);
    bool CreateDecompressor();
    bool AddCabinet(std::uint64_t base, bool embedded, bool list, HeaderError& err);
    int OpenMspack(std::string& reason);
    void JoinSet();
    std::string FindPart(const char* stored, std::string& why);
    int DecodeOwn(const FileState& s, arc::Sink& sink, std::string& reason);
    int DecodeMspack(std::size_t index, arc::Sink& sink, std::string& reason);
    int Fail(int code, std::string& reason, std::string text) {
        reason = std::move(text);
        return code;
    }

    Limits limits_;
    System sys_{};
    std::string path_;
    int fd_ = -1;                 // the archive, read by our own decoders
    std::uint64_t fileSize_ = 0;
    std::vector<CabinetHeader> cabinets_;
    std::vector<std::size_t> firstFile_;  // each cabinet's first file in files_
    arc::EntryList entries_;
    arc::LargeVector<FileState> files_;
    FolderStream stream_;

    // libmspack, for what our decoders leave to it; opened at the first such file (or while
    // searching for cabinets after a stub).
    mscab_decompressor* decomp_ = nullptr;
    mscabd_cabinet* head_ = nullptr;  // what close() frees: the opened cabinet or the search list
    mscabd_cabinet* own_ = nullptr;   // the cabinet whose files are listed (plain open only)
    bool mspackMapped_ = false;
    int mspackCode_ = arc::kOk;
    std::string mspackError_;
    std::vector<mscabd_file*> live_;      // libmspack's record of each listed file, or null
    std::vector<std::string> rawNames_;   // stored names of files a joined set may need to match
    std::deque<std::string> partPaths_;   // libmspack keeps pointers to these names
    std::deque<mscabd_file> synthetic_;   // records for files libmspack dropped when joining
    bool joined_ = false;
    std::string prevMissing_, nextMissing_;

    // Output of the member libmspack is decoding.
    arc::Sink* sink_ = nullptr;
    std::uint64_t outLimit_ = 0, outWritten_ = 0;
    bool sinkRefused_ = false;

    // Decoding work spent on reaching files: a folder is decoded from its start again whenever
    // a file lies before the last one decoded, so a cabinet that lists many files of one large
    // folder backwards could otherwise keep it busy for hours.
    std::uint64_t skipBudget_ = 0;
    mscabd_folder* lastFolder_ = nullptr;  // libmspack's folder decoded last, and where it ended
    std::uint64_t lastEnd_ = 0;

    arc::LocalClock clock_;
    std::size_t allocated_ = 0;
    bool memoryRefused_ = false;
    std::string lastMessage_;
};

// ---- libmspack's view of files and memory ------------------------------------------------

mspack_file* CabReader::SysOpen(mspack_system*, const char* name, int mode) {
    CabReader* r = tActive;
    if (!r) return nullptr;
    try {
        if (mode == MSPACK_SYS_OPEN_WRITE) {
            if (name != kOutputName || !r->sink_) return nullptr;
            auto* h = new Handle;
            h->output = true;
            h->owner = r;
            return reinterpret_cast<mspack_file*>(h);
        }
        if (mode != MSPACK_SYS_OPEN_READ) return nullptr;
        int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return nullptr;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        auto* h = new Handle;
        h->fd = fd;
        h->size = static_cast<std::uint64_t>(st.st_size);
        h->owner = r;
        return reinterpret_cast<mspack_file*>(h);
    } catch (...) {
        return nullptr;
    }
}

void CabReader::SysClose(mspack_file* file) {
    auto* h = reinterpret_cast<Handle*>(file);
    if (!h) return;
    if (h->fd >= 0) ::close(h->fd);
    delete h;
}

int CabReader::SysRead(mspack_file* file, void* buffer, int bytes) {
    auto* h = reinterpret_cast<Handle*>(file);
    if (!h || h->output || bytes < 0) return -1;
    if (h->pos >= h->size || bytes == 0) return 0;
    std::size_t want = static_cast<std::size_t>(bytes);
    if (want > h->size - h->pos) want = static_cast<std::size_t>(h->size - h->pos);
    auto* out = static_cast<unsigned char*>(buffer);
    const bool inWindow = h->window && h->pos >= h->windowStart && h->pos - h->windowStart <= h->windowLength &&
                          want <= h->windowLength - (h->pos - h->windowStart);
    if (!inWindow) {
        if (want >= kReadWindow) {
            // A large read gains nothing from the window.
            long long got = ReadFully(h->fd, h->pos, out, want);
            if (got < 0) return -1;
            h->pos += static_cast<std::uint64_t>(got);
            return static_cast<int>(got);
        }
        if (!h->window) {
            h->window.reset(new (std::nothrow) unsigned char[kReadWindow]);
            if (!h->window) return -1;
        }
        const std::uint64_t left = h->size - h->pos;
        long long got = ReadFully(h->fd, h->pos, h->window.get(), left < kReadWindow ? left : kReadWindow);
        if (got < 0) {
            h->windowLength = 0;
            return -1;
        }
        h->windowStart = h->pos;
        h->windowLength = static_cast<std::size_t>(got);
        // The file may have become shorter than it was at open.
        if (want > h->windowLength) want = h->windowLength;
    }
    std::memcpy(out, h->window.get() + (h->pos - h->windowStart), want);
    h->pos += want;
    return static_cast<int>(want);
}

int CabReader::SysWrite(mspack_file* file, void* buffer, int bytes) {
    auto* h = reinterpret_cast<Handle*>(file);
    if (!h || !h->output || bytes < 0) return -1;
    CabReader* r = h->owner;
    // Never more than the member's declared size reaches the sink.
    if (static_cast<std::uint64_t>(bytes) > r->outLimit_ - r->outWritten_) return -1;
    if (bytes > 0 && !r->sink_->Write(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(bytes))) {
        r->sinkRefused_ = true;
        return -1;
    }
    r->outWritten_ += static_cast<std::uint64_t>(bytes);
    return bytes;
}

int CabReader::SysSeek(mspack_file* file, off_t offset, int mode) {
    auto* h = reinterpret_cast<Handle*>(file);
    if (!h || h->output) return -1;
    std::int64_t base;
    switch (mode) {
        case MSPACK_SYS_SEEK_START: base = 0; break;
        case MSPACK_SYS_SEEK_CUR: base = static_cast<std::int64_t>(h->pos); break;
        case MSPACK_SYS_SEEK_END: base = static_cast<std::int64_t>(h->size); break;
        default: return -1;
    }
    std::int64_t target = base + static_cast<std::int64_t>(offset);
    if (target < 0) return -1;
    h->pos = static_cast<std::uint64_t>(target);
    return 0;
}

off_t CabReader::SysTell(mspack_file* file) {
    auto* h = reinterpret_cast<Handle*>(file);
    return h && !h->output ? static_cast<off_t>(h->pos) : -1;
}

void CabReader::SysMessage(mspack_file*, const char* format, ...) {
    if (!tActive) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The messages quote stored names in whatever encoding the cabinet has: keep them to
    // printable ASCII so a reason is always valid text.
    for (char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) >= 0x7F) *p = '?';
    try {
        tActive->lastMessage_ = text;
    } catch (...) {
    }
}

void* CabReader::SysAlloc(mspack_system*, size_t bytes) {
    CabReader* r = tActive;
    if (!r) return nullptr;
    if (bytes > r->limits_.memory || r->allocated_ > r->limits_.memory - bytes) {
        r->memoryRefused_ = true;
        return nullptr;
    }
    void* block = std::malloc(sizeof(AllocHeader) + bytes);
    if (!block) return nullptr;
    auto* head = static_cast<AllocHeader*>(block);
    head->size = bytes;
    head->owner = r;
    r->allocated_ += bytes;
    return head + 1;
}

void CabReader::SysFree(void* ptr) {
    if (!ptr) return;
    AllocHeader* head = static_cast<AllocHeader*>(ptr) - 1;
    head->owner->allocated_ -= head->size;
    std::free(head);
}

void CabReader::SysCopy(void* src, void* dest, size_t bytes) { std::memcpy(dest, src, bytes); }

// ---- listing ------------------------------------------------------------------------------

bool CabReader::CreateDecompressor() {
    if (decomp_) mspack_destroy_cab_decompressor(decomp_);
    decomp_ = mspack_create_cab_decompressor(&sys_.table);
    if (!decomp_) return false;
    decomp_->set_param(decomp_, MSCABD_PARAM_SEARCHBUF, 65536);
    return true;
}

int CabReader::OpenCabinets(const std::string& path, std::string& reason, bool list) {
    if (fd_ >= 0) return Fail(arc::kErrInternal, reason, "the reader is already open");
    path_ = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail(arc::kErrOpen, reason, "cannot open " + path + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(arc::kErrOpen, reason, path + " is not a regular file");
    }
    fd_ = fd;
    fileSize_ = static_cast<std::uint64_t>(st.st_size);

    HeaderError err = HeaderError::None;
    if (AddCabinet(0, false, list, err)) return arc::kOk;

    // Not a cabinet from its first byte: look for one after a self-extracting stub. Only in
    // files of a size such stubs come in, and only so many cabinets. libmspack's search finds
    // them; its records then also serve the files it decodes.
    if (fileSize_ <= limits_.searchMaxFile) {
        Scope scope(this);
        int selftest = MSPACK_ERR_OK;
        MSPACK_SYS_SELFTEST(selftest);
        if (selftest != MSPACK_ERR_OK || !CreateDecompressor())
            return Fail(arc::kErrInternal, reason, "libmspack cannot be used");
        head_ = decomp_->search(decomp_, path_.c_str());
        if (head_) {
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
            if (!cabinets_.empty()) return arc::kOk;
        } else if (decomp_->last_error(decomp_) == MSPACK_ERR_NOMEMORY) {
            return Fail(arc::kErrFormat, reason, "the cabinet's headers need too much memory");
        }
    }
    switch (err) {
        case HeaderError::Signature: return Fail(arc::kErrFormat, reason, "not a cabinet (no MSCF signature)");
        case HeaderError::Short: return Fail(arc::kErrFormat, reason, "the cabinet's headers are cut short");
        default: return Fail(arc::kErrFormat, reason, "the cabinet's headers are damaged");
    }
}

bool CabReader::AddCabinet(std::uint64_t base, bool embedded, bool list, HeaderError& err) {
    // Cabinets found inside one file may share their header bytes, each listing up to 65,535
    // files from them: past this many listed files, further cabinets are left out.
    if (cabinets_.size() > limits_.maxEmbedded || cabinets_.size() > 0xFFFF || entries_.size() >= kMostListed)
        return false;
    const std::size_t before = entries_.size();
    const auto cabIndex = static_cast<std::uint16_t>(cabinets_.size());
    CabinetHeader cab;
    bool reserved = false;
    err = ReadCabinetHeaders(fd_, fileSize_, base, cab, [&](const FileHeader& f, const char* name, std::size_t len) {
        if (!list) return;
        if (!reserved) {
            // Listing 60,000 files into vectors that grow by doubling cost more in fresh pages
            // than the listing itself. (Several cabinets found in one file still grow it by
            // doubling.)
            reserved = true;
            const std::size_t need = entries_.size() + cab.files;
            if (need > entries_.capacity()) {
                entries_.reserve(std::max(need, 2 * entries_.capacity()));
                files_.reserve(std::max(need, 2 * files_.capacity()));
            }
        }
        const FolderHeader& folder = cab.folders[f.folder];
        arc::Entry& e = entries_.emplace_back();
        e.name = arc::DecodeName(std::string_view(name, len),
                                 (f.attribs & MSCAB_ATTRIB_UTF_NAME) ? arc::NameEncoding::Utf8 : arc::NameEncoding::Auto);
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
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 &&
            second < 60)
            e.hasMtime = clock_.ToUnix(year, month, day, hour, minute, second, e.mtime);
        e.cookie = entries_.size() - 1;

        FileState& s = files_.emplace_back();
        s.offset = f.offset;
        s.length = f.length;
        s.cabinet = cabIndex;
        s.folder = f.folder;
        s.markedNext = f.folderIndex == kContinuedToNext || f.folderIndex == kContinuedPrevAndNext;
        s.embedded = embedded;
        s.lastFolder = f.folder + 1u == cab.folders.size();
    });
    if (err != HeaderError::None) {
        entries_.resize(before);
        files_.resize(before);
        return false;
    }
    if (list) {
        // Each file's share of its folder's compressed bytes, split by size: the folder's
        // uncompressed size is where its last file ends.
        const std::vector<std::uint64_t> packed = FolderPackedSizes(cab, fileSize_);
        std::vector<std::uint64_t> unpacked(cab.folders.size(), 0);
        for (std::size_t i = before; i < files_.size(); ++i)
            unpacked[files_[i].folder] =
                std::max(unpacked[files_[i].folder], std::uint64_t{files_[i].offset} + files_[i].length);
        const bool firstContinued = cab.folders.front().mergePrev;
        const bool lastContinues = cab.folders.back().mergeNext;
        for (std::size_t i = before; i < entries_.size(); ++i) {
            FileState& s = files_[i];
            const std::uint64_t folderPacked = packed[s.folder], folderUnpacked = unpacked[s.folder];
            if (folderUnpacked > 0) {
                unsigned __int128 share = static_cast<unsigned __int128>(s.length) * folderPacked / folderUnpacked;
                entries_[i].packed = share > folderPacked ? folderPacked : static_cast<std::uint64_t>(share);
            }
            skipBudget_ += 4ull * s.length;
            s.needsPrev = s.folder == 0 && firstContinued && (cab.flags & kFlagPrevCabinet);
            // A folder that goes on in the next cabinet ends in a data block split between the
            // two, so every file of that folder may need the next cabinet, not only the one
            // marked as continued.
            s.needsNext = s.markedNext || (s.lastFolder && lastContinues && (cab.flags & kFlagNextCabinet));
        }
    }
    firstFile_.push_back(before);
    cabinets_.push_back(std::move(cab));
    return true;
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
            mspackError_ = "libmspack cannot be used";
            return Fail(mspackCode_, reason, mspackError_);
        }
        head_ = decomp_->open(decomp_, path_.c_str());
        if (!head_) {
            const int e = decomp_->last_error(decomp_);
            mspackCode_ = e == MSPACK_ERR_OPEN ? arc::kErrOpen : arc::kErrFormat;
            mspackError_ = e == MSPACK_ERR_NOMEMORY ? "the cabinet's headers need too much memory"
                                                    : "libmspack cannot read this cabinet's headers";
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

// ---- cabinet sets -------------------------------------------------------------------------

std::string CabReader::FindPart(const char* stored, std::string& why) {
    std::string name = arc::DecodeName(stored ? stored : "", arc::NameEncoding::Auto);
    // Only a name, never a path: a part lies beside the cabinet that names it.
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        why = "the next or previous cabinet has no usable name";
        return {};
    }
    const std::string dir = Dir(path_);
    struct stat st;
    std::string exact = dir + "/" + name;
    if (stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
    // Cabinets name their parts as DOS saw them: match the letter case loosely when the file
    // system does not.
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        std::set<std::string> candidates;
        while (dirent* ent = readdir(d)) {
            const char* n = ent->d_name;
            if (std::strlen(n) != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i) {
                unsigned char a = static_cast<unsigned char>(n[i]), b = static_cast<unsigned char>(name[i]);
                if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
                if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
                same = a == b;
            }
            if (same) candidates.insert(n);
        }
        closedir(d);
        for (const std::string& c : candidates) {
            std::string p = dir + "/" + c;
            if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                found = p;
                break;
            }
        }
    }
    if (found.empty()) why = "the cabinet \"" + name + "\" of this set is missing";
    return found;
}

void CabReader::JoinSet() {
    if (joined_) return;
    joined_ = true;
    lastFolder_ = nullptr;  // joining frees and makes folder records
    std::set<std::pair<dev_t, ino_t>> seen;
    struct stat st;
    if (stat(path_.c_str(), &st) == 0) seen.insert({st.st_dev, st.st_ino});
    unsigned parts = 1;

    auto openPart = [&](const char* stored, std::string& why) -> mscabd_cabinet* {
        if (parts >= limits_.maxParts) {
            why = "the cabinet set has more than " + std::to_string(limits_.maxParts) + " parts";
            return nullptr;
        }
        std::string p = FindPart(stored, why);
        if (p.empty()) return nullptr;
        if (stat(p.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) {
            why = "the cabinet set names one of its parts twice";
            return nullptr;
        }
        partPaths_.push_back(p);
        mscabd_cabinet* c = decomp_->open(decomp_, partPaths_.back().c_str());
        if (!c) why = "the cabinet " + p + " of this set cannot be read";
        else ++parts;
        return c;
    };

    // Earlier parts. Joining a folder that began earlier frees libmspack's records of this
    // cabinet's files in that folder; each such file is then found again among the records of
    // the cabinet that holds the folder's beginning.
    mscabd_cabinet* first = own_;
    while (first->flags & MSCAB_HDR_PREVCAB) {
        std::string why;
        mscabd_cabinet* prev = openPart(first->prevname, why);
        if (!prev) {
            prevMissing_ = why;
            break;
        }
        mscabd_folder* rightFirst = first->folders;
        mscabd_folder* leftLast = prev->folders;
        while (leftLast->next) leftLast = leftLast->next;
        std::vector<mscabd_file*> candidates;
        for (mscabd_file* f = prev->files; f; f = f->next)
            if (f->folder == leftLast) candidates.push_back(f);
        std::vector<std::size_t> affected;
        for (std::size_t i = 0; i < files_.size(); ++i)
            if (live_[i] && live_[i]->folder == rightFirst) affected.push_back(i);

        if (decomp_->prepend(decomp_, first, prev) != MSPACK_ERR_OK) {
            decomp_->close(decomp_, prev);
            prevMissing_ = "the cabinet " + partPaths_.back() + " does not continue into this one";
            break;
        }
        bool folded = true;
        for (mscabd_folder* f = prev->folders; f; f = f->next)
            if (f == rightFirst) folded = false;
        if (folded) {
            for (std::size_t i : affected) {
                const FileState& s = files_[i];
                mscabd_file*& live = live_[i];
                const std::string& rawName = rawNames_[i];
                live = nullptr;
                // The same name, offset and length; else (as libmspack itself matches the
                // two halves of a folder) the same offset and length.
                for (int pass = 0; pass < 2 && !live; ++pass) {
                    for (mscabd_file* c : candidates) {
                        if (c->offset == s.offset && c->length == s.length && (pass == 1 || rawName == c->filename)) {
                            live = c;
                            break;
                        }
                    }
                }
                if (!live) {
                    // libmspack lists a joined folder's files as the cabinet holding its start
                    // lists them, and drops the records of files that begin later in the
                    // folder. Such a file is still in the joined folder's data: a record of our
                    // own, at its offset in that folder, lets libmspack decode it.
                    synthetic_.emplace_back();
                    mscabd_file& f = synthetic_.back();
                    std::memset(&f, 0, sizeof f);
                    f.filename = const_cast<char*>(rawName.c_str());
                    f.length = s.length;
                    f.offset = s.offset;
                    f.folder = leftLast;
                    live = &f;
                }
            }
        }
        first = prev;
    }
    head_ = first;

    // Later parts: joining them frees only records of the joined cabinet.
    mscabd_cabinet* last = own_;
    while (last->flags & MSCAB_HDR_NEXTCAB) {
        std::string why;
        mscabd_cabinet* next = openPart(last->nextname, why);
        if (!next) {
            nextMissing_ = why;
            break;
        }
        if (decomp_->append(decomp_, last, next) != MSPACK_ERR_OK) {
            decomp_->close(decomp_, next);
            nextMissing_ = "the cabinet " + partPaths_.back() + " does not continue this one";
            break;
        }
        last = next;
    }
}

// ---- decoding -----------------------------------------------------------------------------

int CabReader::Decode(std::size_t index, arc::Sink& sink, std::string& reason) {
    if (fd_ < 0 || index >= files_.size()) return Fail(arc::kErrInternal, reason, "no such entry");
    const FileState& s = files_[index];
    if ((s.needsPrev || s.needsNext) && s.embedded)
        return Fail(arc::kErrMissingPart, reason,
                    "the file is continued in another cabinet, which is not joined for a cabinet found inside "
                    "another file");
    const FolderHeader& folder = cabinets_[s.cabinet].folders[s.folder];
    const unsigned method = folder.compType & kMethodMask;
    const bool own = (method == kMethodStored || method == kMethodMszip) && !folder.mergePrev && !folder.mergeNext &&
                     !s.needsPrev && !s.needsNext;
    return own ? DecodeOwn(s, sink, reason) : DecodeMspack(index, sink, reason);
}

int CabReader::DecodeOwn(const FileState& s, arc::Sink& sink, std::string& reason) {
    const CabinetHeader& cab = cabinets_[s.cabinet];
    const FolderHeader& folder = cab.folders[s.folder];
    // A folder holds at most 65,535 blocks of 32 KiB, and this one no more than it declares.
    constexpr std::uint64_t kBlockMax = 32768;
    if (static_cast<std::uint64_t>(s.offset) + s.length > kBlockMax * 65535)
        return Fail(arc::kErrData, reason, "the file lies beyond what a folder can hold");
    if (static_cast<std::uint64_t>(s.offset) + s.length > kBlockMax * folder.blocks)
        return Fail(arc::kErrData, reason, "the file lies beyond the end of its folder's data");
    if (s.length == 0) return arc::kOk;

    const std::uint64_t key = (std::uint64_t{s.cabinet} << 16) | s.folder;
    const bool resume = stream_.CanReach(key, s.offset);
    const std::uint64_t skip = s.offset - (resume ? stream_.Position() : 0);
    if (skip > skipBudget_)
        return Fail(arc::kErrData, reason, "reaching this file would mean decoding its folder over and over again");
    skipBudget_ -= skip;
    if (!resume)
        stream_.Start(fd_, fileSize_, key, folder.dataAt, folder.blocks, cab.dataReserve,
                      (folder.compType & kMethodMask) == kMethodMszip);
    // A sink that writes on another thread may offer its own memory: whole blocks are then
    // inflated straight into it. A cabinet has no check value per file to hand over.
    arc::SinkHandOff handOff(sink, &NoCheck, nullptr);
    SinkPlacer placer(handOff);
    return stream_.Read(
        s.offset, s.length,
        [&sink](const unsigned char* data, std::size_t size) { return sink.Write(data, size); },
        handOff.Active() ? &placer : nullptr, reason);
}

int CabReader::DecodeMspack(std::size_t index, arc::Sink& sink, std::string& reason) {
    Scope scope(this);
    int opened = OpenMspack(reason);
    if (opened != arc::kOk) return opened;
    const FileState& s = files_[index];
    if ((s.needsPrev || s.needsNext) && own_) JoinSet();
    mscabd_file* live = live_[index];
    if (!live) return Fail(arc::kErrFormat, reason, "libmspack does not list this file");

    const std::uint64_t skip =
        (live->folder == lastFolder_ && lastEnd_ <= s.offset) ? s.offset - lastEnd_ : s.offset;
    if (skip > skipBudget_)
        return Fail(arc::kErrData, reason, "reaching this file would mean decoding its folder over and over again");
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
    if (sinkRefused_) return Fail(arc::kErrWrite, reason, "the output could not be written");
    if (err == MSPACK_ERR_OK)
        return Fail(arc::kErrData, reason,
                    "the data ended after " + std::to_string(outWritten_) + " of " + std::to_string(s.length) +
                        " bytes");
    // A part that could not be joined explains the failure of the files that needed it.
    if (s.needsPrev && !prevMissing_.empty()) return Fail(arc::kErrMissingPart, reason, prevMissing_);
    if (s.needsNext && !nextMissing_.empty()) return Fail(arc::kErrMissingPart, reason, nextMissing_);
    if (s.needsNext && own_ && !(own_->flags & MSCAB_HDR_NEXTCAB))
        return Fail(arc::kErrMissingPart, reason, "the file goes on in a next cabinet that this one does not name");
    if (s.needsPrev && own_ && !(own_->flags & MSCAB_HDR_PREVCAB))
        return Fail(arc::kErrMissingPart, reason, "the file comes from a previous cabinet that this one does not name");
    std::string why;
    int code = arc::kErrData;
    switch (err) {
        case MSPACK_ERR_CHECKSUM: why = "a data block's checksum does not match"; break;
        case MSPACK_ERR_OPEN: code = arc::kErrOpen; why = "the cabinet cannot be opened again"; break;
        case MSPACK_ERR_NOMEMORY:
            why = memoryRefused_ ? "decoding would need too much memory" : "out of memory";
            break;
        case MSPACK_ERR_DATAFORMAT: why = "the compressed data is damaged or cut short"; break;
        case MSPACK_ERR_READ: why = "the compressed data is cut short"; break;
        case MSPACK_ERR_DECRUNCH: why = "the compressed data is damaged"; break;
        case MSPACK_ERR_WRITE: why = "the file holds more data than its stated size"; break;
        default: why = "decoding failed (libmspack error " + std::to_string(err) + ")"; break;
    }
    if (!lastMessage_.empty()) why += " (" + lastMessage_ + ")";
    return Fail(code, reason, why);
}

}  // namespace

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
