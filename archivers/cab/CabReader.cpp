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
#include <unordered_map>
#include <utility>
#include <vector>

#include "CabHeaders.h"
#include "LargePages.h"
#include "LocalTime.h"
#include "Names.h"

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
    std::string a;
    if (attribs & MSCAB_ATTRIB_RDONLY) a += 'R';
    if (attribs & MSCAB_ATTRIB_HIDDEN) a += 'H';
    if (attribs & MSCAB_ATTRIB_SYSTEM) a += 'S';
    if (attribs & MSCAB_ATTRIB_ARCH) a += 'A';
    return a;
}


// What the reader keeps per listed file beyond the arc::Entry.
struct FileState {
    mscabd_file* live = nullptr;   // libmspack's record to extract, or null
    std::string rawName;           // as stored, for matching across a joined set (first folder only)
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool needsPrev = false;        // its folder began in the previous cabinet
    bool needsNext = false;        // it goes on in the next cabinet
    bool lastFolder = false;       // its folder is the last one, which may go on in the next
    bool embedded = false;         // found by searching, not at the start of the file
    std::string unresolved;        // why `live` is null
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
    }

    int Open(const std::string& path, std::string& reason) override { return OpenCabinets(path, reason, true); }
    // Whether Open would succeed, without building the listing.
    bool Check(const std::string& path) {
        std::string why;
        return OpenCabinets(path, why, false) == arc::kOk;
    }
    const std::vector<arc::Entry>& Entries() const override { return entries_; }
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
    void ListCabinet(mscabd_cabinet* cab, int fd, std::uint64_t fileSize, bool embedded);
    void JoinSet();
    std::string FindPart(const char* stored, std::string& why);
    int Fail(int code, std::string& reason, std::string text) {
        reason = std::move(text);
        return code;
    }

    Limits limits_;
    System sys_{};
    mscab_decompressor* decomp_ = nullptr;
    mscabd_cabinet* head_ = nullptr;  // what close() frees: the opened cabinet or the search list
    mscabd_cabinet* own_ = nullptr;   // the cabinet whose files are listed (plain open only)
    std::string path_;
    std::deque<std::string> partPaths_;  // libmspack keeps pointers to these names
    std::deque<mscabd_file> synthetic_;  // records for files libmspack dropped when joining
    std::vector<arc::Entry> entries_;
    std::vector<FileState> files_;
    bool joined_ = false;
    std::string prevMissing_, nextMissing_;

    // Output of the member being decoded.
    arc::Sink* sink_ = nullptr;
    std::uint64_t outLimit_ = 0, outWritten_ = 0;
    bool sinkRefused_ = false;

    // Decoding work spent on reaching files: libmspack decodes a folder from its start again
    // whenever a file lies before the last one decoded, so a cabinet that lists many files of
    // one large folder backwards could otherwise keep it busy for hours.
    std::uint64_t skipBudget_ = 0;
    mscabd_folder* lastFolder_ = nullptr;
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
    Scope scope(this);
    if (decomp_) return Fail(arc::kErrInternal, reason, "the reader is already open");
    path_ = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail(arc::kErrOpen, reason, "cannot open " + path + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(arc::kErrOpen, reason, path + " is not a regular file");
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    int selftest = MSPACK_ERR_OK;
    MSPACK_SYS_SELFTEST(selftest);
    if (selftest != MSPACK_ERR_OK || !CreateDecompressor())
        return Fail(arc::kErrInternal, reason, "libmspack cannot be used");

    head_ = decomp_->open(decomp_, path_.c_str());
    int openError = decomp_->last_error(decomp_);
    if (head_) {
        own_ = head_;
        if (list) ListCabinet(head_, fd, fileSize, false);
        return arc::kOk;
    }
    if (openError == MSPACK_ERR_OPEN || openError == MSPACK_ERR_NOMEMORY) {
        return Fail(openError == MSPACK_ERR_OPEN ? arc::kErrOpen : arc::kErrFormat, reason,
                    openError == MSPACK_ERR_OPEN ? "cannot open " + path
                                                 : "the cabinet's headers need too much memory");
    }
    const std::string openMessage = lastMessage_;

    // Not a cabinet from its first byte: look for one after a self-extracting stub. Only in
    // files of a size such stubs come in, and only so many cabinets.
    if (fileSize <= limits_.searchMaxFile) {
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
            if (list)
                for (mscabd_cabinet* c = head_; c; c = c->next) ListCabinet(c, fd, fileSize, true);
            return arc::kOk;
        }
        if (decomp_->last_error(decomp_) == MSPACK_ERR_NOMEMORY)
            return Fail(arc::kErrFormat, reason, "the cabinet's headers need too much memory");
    }
    std::string why = "not a cabinet, or its headers are damaged";
    switch (openError) {
        case MSPACK_ERR_SIGNATURE: why = "not a cabinet (no MSCF signature)"; break;
        case MSPACK_ERR_READ: why = "the cabinet's headers are cut short"; break;
        case MSPACK_ERR_DATAFORMAT: why = "the cabinet's headers are damaged"; break;
        default: break;
    }
    if (!openMessage.empty()) why += " (" + openMessage + ")";
    return Fail(arc::kErrFormat, reason, why);
}

void CabReader::ListCabinet(mscabd_cabinet* cab, int fd, std::uint64_t fileSize, bool embedded) {
    CabinetFacts facts;
    bool haveFacts = ReadCabinetFacts(fd, fileSize, static_cast<std::uint64_t>(cab->base_offset), facts);

    std::vector<mscabd_folder*> folders;
    std::unordered_map<const mscabd_folder*, std::size_t> folderIndex;
    for (mscabd_folder* f = cab->folders; f; f = f->next) {
        folderIndex.emplace(f, folders.size());
        folders.push_back(f);
    }
    std::vector<mscabd_file*> files;
    for (mscabd_file* f = cab->files; f; f = f->next) files.push_back(f);
    // The two walks read the same headers in the same order; should they ever disagree, the
    // facts are dropped and the listing keeps what libmspack says.
    if (haveFacts && (facts.files.size() != files.size() || facts.folders.size() != folders.size()))
        haveFacts = false;

    // Listing 60,000 files into vectors that grow by doubling cost more in fresh pages than
    // the listing itself.
    // (Several cabinets found in one file still grow it by doubling.)
    const std::size_t need = entries_.size() + files.size();
    if (need > entries_.capacity()) {
        entries_.reserve(std::max(need, 2 * entries_.capacity()));
        files_.reserve(std::max(need, 2 * files_.capacity()));
        arc::AskForLargePages(entries_.data(), entries_.capacity() * sizeof(arc::Entry));
    }

    const bool firstContinued = haveFacts ? facts.FirstFolderContinued() : false;
    const bool lastContinues = haveFacts ? facts.LastFolderContinues() : false;

    for (std::size_t i = 0; i < files.size(); ++i) {
        const mscabd_file* f = files[i];
        // A cabinet may have 65,535 folders: a search per file would cost billions of steps.
        auto found = folderIndex.find(f->folder);
        const std::size_t folder = found == folderIndex.end() ? folders.size() : found->second;

        arc::Entry e;
        e.name = arc::DecodeName(f->filename, (f->attribs & MSCAB_ATTRIB_UTF_NAME) ? arc::NameEncoding::Utf8
                                                                                   : arc::NameEncoding::Auto);
        e.type = arc::EntryType::File;
        e.size = f->length;
        e.crc = 0;  // a cabinet keeps no check value per file; its data blocks carry checksums
        e.flag = static_cast<std::uint32_t>(f->attribs) & 0xFFFF;
        e.attr = AttributeText(f->attribs);
        e.method = folder < folders.size() ? MethodText(folders[folder]->comp_type) : "Unknown";
        skipBudget_ += 4ull * f->length;
        if (haveFacts && folder < facts.folders.size()) {
            // The file's share of its folder's compressed bytes in this cabinet.
            const FolderFacts& ff = facts.folders[folder];
            if (ff.unpacked > 0) {
                unsigned __int128 share = static_cast<unsigned __int128>(f->length) * ff.packed / ff.unpacked;
                e.packed = share > ff.packed ? ff.packed : static_cast<std::uint64_t>(share);
            }
        }
        const int year = f->date_y, month = f->date_m, day = f->date_d;
        const int hour = f->time_h, minute = f->time_m, second = f->time_s;
        e.dosDate = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
        e.dosTime = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second >> 1));
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60)
            e.hasMtime = clock_.ToUnix(year, month, day, hour, minute, second, e.mtime);
        e.cookie = entries_.size();

        FileState s;
        s.live = files[i];
        // Only the first folder of a cabinet that continues an earlier one is ever joined to
        // records of another cabinet.
        if (folder == 0 && (cab->flags & MSCAB_HDR_PREVCAB)) s.rawName = f->filename;
        s.offset = f->offset;
        s.length = f->length;
        s.embedded = embedded;
        s.lastFolder = folder + 1 == folders.size();
        if (haveFacts) {
            const std::uint16_t idx = facts.files[i].folderIndex;
            s.needsPrev = folder == 0 && firstContinued && (cab->flags & MSCAB_HDR_PREVCAB);
            // A folder that goes on in the next cabinet ends in a data block split between the
            // two, so every file of that folder may need the next cabinet, not only the one
            // marked as continued.
            s.needsNext = (idx == kContinuedToNext || idx == kContinuedPrevAndNext) ||
                          (s.lastFolder && lastContinues && (cab->flags & MSCAB_HDR_NEXTCAB));
        }
        entries_.push_back(std::move(e));
        files_.push_back(std::move(s));
    }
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
            if (files_[i].live && files_[i].live->folder == rightFirst) affected.push_back(i);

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
                FileState& s = files_[i];
                s.live = nullptr;
                // The same name, offset and length; else (as libmspack itself matches the
                // two halves of a folder) the same offset and length.
                for (int pass = 0; pass < 2 && !s.live; ++pass) {
                    for (mscabd_file* c : candidates) {
                        if (c->offset == s.offset && c->length == s.length && (pass == 1 || s.rawName == c->filename)) {
                            s.live = c;
                            break;
                        }
                    }
                }
                if (!s.live) {
                    // libmspack lists a joined folder's files as the cabinet holding its start
                    // lists them, and drops the records of files that begin later in the
                    // folder. Such a file is still in the joined folder's data: a record of our
                    // own, at its offset in that folder, lets libmspack decode it.
                    synthetic_.emplace_back();
                    mscabd_file& f = synthetic_.back();
                    std::memset(&f, 0, sizeof f);
                    f.filename = const_cast<char*>(s.rawName.c_str());
                    f.length = s.length;
                    f.offset = s.offset;
                    f.folder = leftLast;
                    s.live = &f;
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
    Scope scope(this);
    if (!decomp_ || index >= files_.size()) return Fail(arc::kErrInternal, reason, "no such entry");
    FileState& s = files_[index];
    if ((s.needsPrev || s.needsNext) && s.embedded)
        return Fail(arc::kErrMissingPart, reason,
                    "the file is continued in another cabinet, which is not joined for a cabinet found inside "
                    "another file");
    if ((s.needsPrev || s.needsNext) && own_) JoinSet();
    if (!s.live) return Fail(arc::kErrFormat, reason, s.unresolved);

    const std::uint64_t skip =
        (s.live->folder == lastFolder_ && lastEnd_ <= s.offset) ? s.offset - lastEnd_ : s.offset;
    if (skip > skipBudget_)
        return Fail(arc::kErrData, reason, "reaching this file would mean decoding its folder over and over again");
    skipBudget_ -= skip;

    sink_ = &sink;
    outLimit_ = s.length;
    outWritten_ = 0;
    sinkRefused_ = false;
    memoryRefused_ = false;
    lastMessage_.clear();
    int err = decomp_->extract(decomp_, s.live, kOutputName);
    sink_ = nullptr;
    lastFolder_ = err == MSPACK_ERR_OK ? s.live->folder : nullptr;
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
    // libmspack's walk over the headers decides, as it does for Open; the listing is not built.
    CabReader reader{Limits{}};
    return reader.Check(path);
}

}  // namespace cab
