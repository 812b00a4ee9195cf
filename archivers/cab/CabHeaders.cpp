#include "CabHeaders.h"

#include <unistd.h>

#include <algorithm>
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
    // Moves on by `n` bytes, even past the end of the file: the next read then fails, as a
    // seek beyond the end and a read there do.
    void SkipAny(std::uint64_t n) { pos_ += n; }
    // A NUL-terminated string read the way libmspack reads one: from at most the next 256
    // bytes; none left is a short file, no NUL among them (or an empty string where none is
    // allowed) a damaged one.
    HeaderError Text(bool permitEmpty, const char*& text, std::size_t& length) {
        if (pos_ >= size_) return HeaderError::Short;
        const std::size_t most = size_ - pos_ < 256 ? static_cast<std::size_t>(size_ - pos_) : 256;
        if (!Cover(most)) return HeaderError::Short;
        const char* p = reinterpret_cast<const char*>(window_.data() + (pos_ - start_));
        const void* nul = std::memchr(p, 0, most);
        if (!nul) return HeaderError::Damaged;
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - p);
        if (length == 0 && !permitEmpty) return HeaderError::Damaged;
        text = p;
        pos_ += length + 1;
        return HeaderError::None;
    }
    HeaderError String(bool permitEmpty, std::string* out) {
        const char* text = nullptr;
        std::size_t length = 0;
        HeaderError err = Text(permitEmpty, text, length);
        if (err == HeaderError::None && out) out->assign(text, length);
        return err;
    }
    HeaderError Name(const char*& text, std::size_t& length) { return Text(false, text, length); }

private:
    // Makes [pos_, pos_ + n) (n <= kWindow, inside the file) present in the window.
    bool Cover(std::size_t n) {
        if (pos_ >= start_ && pos_ - start_ <= length_ && n <= length_ - (pos_ - start_)) return true;
        std::size_t want = kWindow;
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
};

}  // namespace

HeaderError ReadCabinetHeaders(int fd, std::uint64_t fileSize, std::uint64_t base, CabinetHeader& cab,
                               const FileVisitor& visit) {
    cab = CabinetHeader{};
    cab.base = base;
    Cursor in(fd, fileSize, base);
    unsigned char h[36];
    if (!in.Read(h, sizeof h)) return HeaderError::Short;
    if (Le32(h) != 0x4643534Du) return HeaderError::Signature;
    cab.length = Le32(h + 8);
    const std::uint16_t numFolders = Le16(h + 26);
    const std::uint16_t numFiles = Le16(h + 28);
    if (numFolders == 0 || numFiles == 0) return HeaderError::Damaged;
    cab.files = numFiles;
    cab.flags = Le16(h + 30);
    cab.setId = Le16(h + 32);
    cab.setIndex = Le16(h + 34);
    unsigned folderReserve = 0;
    if (cab.flags & kFlagReserve) {
        unsigned char r[4];
        if (!in.Read(r, sizeof r)) return HeaderError::Short;
        folderReserve = r[2];
        cab.dataReserve = r[3];
        in.SkipAny(Le16(r));
    }
    HeaderError err = HeaderError::None;
    if (cab.flags & kFlagPrevCabinet) {
        if ((err = in.String(false, &cab.prevName)) != HeaderError::None) return err;
        if ((err = in.String(true, nullptr)) != HeaderError::None) return err;
    }
    if (cab.flags & kFlagNextCabinet) {
        if ((err = in.String(false, &cab.nextName)) != HeaderError::None) return err;
        if ((err = in.String(true, nullptr)) != HeaderError::None) return err;
    }

    cab.folders.resize(numFolders);
    for (FolderHeader& folder : cab.folders) {
        unsigned char f[8];
        if (!in.Read(f, sizeof f)) return HeaderError::Short;
        in.SkipAny(folderReserve);
        folder.dataAt = base + Le32(f);
        folder.blocks = Le16(f + 4);
        folder.compType = Le16(f + 6);
    }
    const std::uint16_t lastFolder = static_cast<std::uint16_t>(numFolders - 1);
    for (unsigned i = 0; i < numFiles; ++i) {
        unsigned char f[16];
        if (!in.Read(f, sizeof f)) return HeaderError::Short;
        FileHeader file;
        file.length = Le32(f);
        file.offset = Le32(f + 4);
        file.folderIndex = Le16(f + 8);
        file.date = Le16(f + 10);
        file.time = Le16(f + 12);
        file.attribs = Le16(f + 14);
        bool folderOk = true;
        switch (file.folderIndex) {
            case kContinuedFromPrev:
                file.folder = 0;
                cab.folders[0].mergePrev = true;
                break;
            case kContinuedToNext:
                file.folder = lastFolder;
                cab.folders[lastFolder].mergeNext = true;
                break;
            case kContinuedPrevAndNext:
                // Continued both ways: it belongs to the first folder, and the last one (the
                // same one when there is only one) goes on in the next cabinet.
                cab.folders[lastFolder].mergeNext = true;
                cab.folders[0].mergePrev = true;
                file.folder = 0;
                break;
            default:
                folderOk = file.folderIndex < numFolders;
                file.folder = folderOk ? file.folderIndex : 0;
                break;
        }
        const char* name = nullptr;
        std::size_t nameLength = 0;
        // The name's fault comes first, then the folder's.
        if ((err = in.Name(name, nameLength)) != HeaderError::None) return err;
        if (!folderOk) return HeaderError::Damaged;
        visit(file, name, nameLength);
    }
    return HeaderError::None;
}

std::vector<std::uint64_t> FolderPackedSizes(const CabinetHeader& cab, std::uint64_t fileSize) {
    const std::size_t n = cab.folders.size();
    std::uint64_t cabEnd = cab.base + cab.length;
    if (cab.length == 0 || cabEnd > fileSize) cabEnd = fileSize;
    // Folders by where their data starts; each one's data ends where the next one's begins.
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return cab.folders[a].dataAt < cab.folders[b].dataAt;
    });
    std::vector<std::uint64_t> packed(n, 0);
    // From the last folder back: where the next folder that starts later begins (folders of a
    // damaged cabinet may share a start).
    std::uint64_t end = cabEnd;
    for (std::size_t k = n; k-- > 0;) {
        const FolderHeader& f = cab.folders[order[k]];
        if (k + 1 < n && cab.folders[order[k + 1]].dataAt > f.dataAt)
            end = std::min(cabEnd, cab.folders[order[k + 1]].dataAt);
        if (end <= f.dataAt) continue;
        const std::uint64_t headers = std::uint64_t{f.blocks} * (8u + cab.dataReserve);
        const std::uint64_t span = end - f.dataAt;
        packed[order[k]] = span > headers ? span - headers : 0;
    }
    return packed;
}

}  // namespace cab
