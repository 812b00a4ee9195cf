// libmspack's view of files and memory: it opens only the archive's own cabinets, reads them
// through a window, writes only into the caller's sink and allocates within the reader's limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "CabReaderImpl.h"

namespace cab {

thread_local CabReader* CabReader::tActive = nullptr;

namespace {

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

// Every block libmspack allocates carries its size in front, so the reader can refuse to hold
// more than its limit in total.
struct alignas(std::max_align_t) AllocHeader {
    std::size_t size;
    CabReader* owner;
};

}  // namespace

CabReader::CabReader(const Limits& limits) : limits_(limits), skipBudget_(limits.reachBase) {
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
        if (r->searchedSize_ && h->size > r->searchedSize_) h->size = r->searchedSize_;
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
        case MSPACK_SYS_SEEK_START:
            base = 0;
            break;
        case MSPACK_SYS_SEEK_CUR:
            base = static_cast<std::int64_t>(h->pos);
            break;
        case MSPACK_SYS_SEEK_END:
            base = static_cast<std::int64_t>(h->size);
            break;
        default:
            return -1;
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

}  // namespace cab
