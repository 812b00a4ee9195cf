#include "CabHeaders.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cab {

namespace {

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads the headers through a window of the file: a cabinet of 60,000 files has 60,000 file
// headers and names, and one system call for each (or for each byte of a name) cost seconds.
class Cursor {
public:
    static constexpr std::size_t kWindow = 64 * 1024;

    Cursor(int fd, std::uint64_t size, std::uint64_t pos) : fd_(fd), size_(size), pos_(pos), window_(kWindow) {}
    bool Read(void* buf, std::size_t n) {
        if (pos_ > size_ || n > size_ - pos_) return false;
        if (!Cover(n)) return false;
        std::memcpy(buf, window_.data() + (pos_ - start_), n);
        pos_ += n;
        return true;
    }
    bool Skip(std::uint64_t n) {
        if (pos_ > size_ || n > size_ - pos_) return false;
        pos_ += n;
        return true;
    }
    // Skips a NUL-terminated string of at most 256 bytes, as libmspack reads them.
    bool SkipString() {
        if (pos_ >= size_) return false;
        const std::size_t most = size_ - pos_ < 256 ? static_cast<std::size_t>(size_ - pos_) : 256;
        if (!Cover(most)) return false;
        const unsigned char* p = window_.data() + (pos_ - start_);
        const void* nul = std::memchr(p, 0, most);
        if (!nul) return false;
        pos_ += static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - p) + 1;
        return true;
    }
    void Seek(std::uint64_t pos) { pos_ = pos; }
    // How much a refill reads: the whole window while the headers are read in order; only what
    // is asked for while stepping through data blocks far apart.
    void SetSparse(bool sparse) { sparse_ = sparse; }

private:
    // Makes [pos_, pos_ + n) (n <= kWindow, inside the file) present in the window.
    bool Cover(std::size_t n) {
        if (pos_ >= start_ && pos_ - start_ <= length_ && n <= length_ - (pos_ - start_)) return true;
        std::size_t want = kWindow;
        // A jump past the window's end by more than a window: the blocks are large, so read
        // just the header rather than a window of data never looked at.
        if (sparse_ && (pos_ < start_ || pos_ - start_ > length_ + kWindow / 8)) want = n;
        if (want > size_ - pos_) want = static_cast<std::size_t>(size_ - pos_);
        std::size_t done = 0;
        while (done < want) {
            ssize_t r = pread(fd_, window_.data() + done, want - done, static_cast<off_t>(pos_ + done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        start_ = pos_;
        length_ = done;
        return n <= length_;
    }

    int fd_;
    std::uint64_t size_;
    std::uint64_t pos_;
    std::vector<unsigned char> window_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
    bool sparse_ = false;
};

}  // namespace

int CabinetFacts::FolderOf(std::uint16_t stored) const {
    if (folders.empty()) return -1;
    switch (stored) {
        case kContinuedFromPrev:
        case kContinuedPrevAndNext: return 0;
        case kContinuedToNext: return static_cast<int>(folders.size()) - 1;
        default: return stored < folders.size() ? stored : -1;
    }
}

bool CabinetFacts::FirstFolderContinued() const {
    for (const FileFacts& f : files)
        if (f.folderIndex == kContinuedFromPrev || f.folderIndex == kContinuedPrevAndNext) return true;
    return false;
}

bool CabinetFacts::LastFolderContinues() const {
    for (const FileFacts& f : files)
        if (f.folderIndex == kContinuedToNext || f.folderIndex == kContinuedPrevAndNext) return true;
    return false;
}

bool ReadCabinetFacts(int fd, std::uint64_t fileSize, std::uint64_t base, CabinetFacts& facts) {
    facts = CabinetFacts{};
    Cursor in(fd, fileSize, base);
    unsigned char h[36];
    if (!in.Read(h, sizeof h) || Le32(h) != 0x4643534Du) return false;
    const std::uint16_t numFolders = Le16(h + 26);
    const std::uint16_t numFiles = Le16(h + 28);
    facts.flags = Le16(h + 30);
    unsigned folderReserve = 0, dataReserve = 0;
    if (facts.flags & 0x0004) {
        unsigned char r[4];
        if (!in.Read(r, sizeof r)) return false;
        folderReserve = r[2];
        dataReserve = r[3];
        if (!in.Skip(Le16(r))) return false;
    }
    if (facts.flags & 0x0001)
        if (!in.SkipString() || !in.SkipString()) return false;
    if (facts.flags & 0x0002)
        if (!in.SkipString() || !in.SkipString()) return false;

    std::vector<std::uint64_t> dataStart;
    for (unsigned i = 0; i < numFolders; ++i) {
        unsigned char f[8];
        if (!in.Read(f, sizeof f) || !in.Skip(folderReserve)) return false;
        FolderFacts ff;
        ff.compType = Le16(f + 6);
        ff.blocks = Le16(f + 4);
        facts.folders.push_back(ff);
        dataStart.push_back(base + Le32(f));
    }
    for (unsigned i = 0; i < numFiles; ++i) {
        unsigned char f[16];
        if (!in.Read(f, sizeof f) || !in.SkipString()) return false;
        FileFacts file;
        file.length = Le32(f);
        file.offset = Le32(f + 4);
        file.folderIndex = Le16(f + 8);
        facts.files.push_back(file);
    }

    // Each data block takes at least 8 bytes of the file, so more block headers than that
    // can only come from folders that share or overlap their blocks: stop counting there.
    std::uint64_t budget = fileSize / 8 + 1;
    in.SetSparse(true);
    for (std::size_t i = 0; i < facts.folders.size(); ++i) {
        FolderFacts& ff = facts.folders[i];
        in.Seek(dataStart[i]);
        for (std::uint32_t b = 0; b < ff.blocks && budget > 0; ++b, --budget) {
            unsigned char d[8];
            if (!in.Read(d, sizeof d) || !in.Skip(dataReserve)) break;
            const std::uint16_t packed = Le16(d + 4);
            if (!in.Skip(packed)) break;
            ff.packed += packed;
            ff.unpacked += Le16(d + 6);
        }
    }
    return true;
}

}  // namespace cab
