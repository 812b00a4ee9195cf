#include "CabHeaders.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "FileSource.h"

namespace cab {

namespace {

// Reads the headers in order through the file's window: a cabinet of 60,000 files has 60,000
// file headers and names, and one system call for each (or for each byte of a name) cost seconds.
class Cursor {
public:
    Cursor(int fd, std::uint64_t size, std::uint64_t pos) : file_(fd, size), pos_(pos) {}
    // The next `n` bytes, or nothing when the file ends first.
    std::optional<arc::Bytes> Take(std::size_t n) {
        std::optional<arc::Bytes> b = file_.ReadAhead(pos_, n);
        if (b) pos_ += n;
        return b;
    }
    // Moves on by `n` bytes, even past the end of the file: the next read then fails, as a
    // seek beyond the end and a read there do.
    void SkipAny(std::uint64_t n) { pos_ += n; }
    // A NUL-terminated string read the way libmspack reads one: from at most the next 256
    // bytes; none left is a short file, no NUL among them (or an empty string where none is
    // allowed) a damaged one.
    HeaderError Text(bool permitEmpty, const char*& text, std::size_t& length) {
        const std::uint64_t size = file_.Size();
        if (pos_ >= size) return HeaderError::Short;
        const std::size_t most = size - pos_ < 256 ? static_cast<std::size_t>(size - pos_) : 256;
        const std::optional<arc::Bytes> b = file_.ReadAhead(pos_, most);
        if (!b) return HeaderError::Short;
        const char* p = b->Chars().data();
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
    arc::FileSource file_;
    std::uint64_t pos_;
};

// CFHEADER: its fixed fields, the reserve sizes and the neighbours' names.
HeaderError ReadCabinetHeader(Cursor& in, CabinetHeader& cab, std::uint16_t& numFolders, unsigned& folderReserve) {
    const std::optional<arc::Bytes> h = in.Take(36);
    if (!h) return HeaderError::Short;
    if (h->Le32(0) != 0x4643534Du) return HeaderError::Signature;
    cab.length = h->Le32(8);
    numFolders = h->Le16(26);
    const std::uint16_t numFiles = h->Le16(28);
    if (numFolders == 0 || numFiles == 0) return HeaderError::Damaged;
    cab.files = numFiles;
    cab.flags = h->Le16(30);
    cab.setId = h->Le16(32);
    cab.setIndex = h->Le16(34);
    folderReserve = 0;
    if (cab.flags & kFlagReserve) {
        const std::optional<arc::Bytes> r = in.Take(4);
        if (!r) return HeaderError::Short;
        folderReserve = r->U8(2);
        cab.dataReserve = r->U8(3);
        in.SkipAny(r->Le16(0));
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
    return HeaderError::None;
}

// The folder a file lives in, from its stored index with the continuation markers resolved;
// marks the folders that go on in a neighbour. False when the index names no folder.
bool ResolveFolder(CabinetHeader& cab, FileHeader& file) {
    const std::uint16_t lastFolder = static_cast<std::uint16_t>(cab.folders.size() - 1);
    switch (file.folderIndex) {
        case kContinuedFromPrev:
            file.folder = 0;
            cab.folders[0].mergePrev = true;
            return true;
        case kContinuedToNext:
            file.folder = lastFolder;
            cab.folders[lastFolder].mergeNext = true;
            return true;
        case kContinuedPrevAndNext:
            // Continued both ways: it belongs to the first folder, and the last one (the same
            // one when there is only one) goes on in the next cabinet.
            cab.folders[lastFolder].mergeNext = true;
            cab.folders[0].mergePrev = true;
            file.folder = 0;
            return true;
        default: {
            const bool ok = file.folderIndex < cab.folders.size();
            file.folder = ok ? file.folderIndex : 0;
            return ok;
        }
    }
}

}  // namespace

HeaderError ReadCabinetHeaders(int fd, std::uint64_t fileSize, std::uint64_t base, CabinetHeader& cab,
                               const FileVisitor& visit) {
    cab = CabinetHeader{};
    cab.base = base;
    Cursor in(fd, fileSize, base);
    std::uint16_t numFolders = 0;
    unsigned folderReserve = 0;
    HeaderError err = ReadCabinetHeader(in, cab, numFolders, folderReserve);
    if (err != HeaderError::None) return err;
    cab.folders.resize(numFolders);
    for (FolderHeader& folder : cab.folders) {
        const std::optional<arc::Bytes> f = in.Take(8);
        if (!f) return HeaderError::Short;
        in.SkipAny(folderReserve);
        folder.dataAt = base + f->Le32(0);
        folder.blocks = f->Le16(4);
        folder.compType = f->Le16(6);
    }
    for (unsigned i = 0; i < cab.files; ++i) {
        const std::optional<arc::Bytes> f = in.Take(16);
        if (!f) return HeaderError::Short;
        FileHeader file;
        file.length = f->Le32(0);
        file.offset = f->Le32(4);
        file.folderIndex = f->Le16(8);
        file.date = f->Le16(10);
        file.time = f->Le16(12);
        file.attribs = f->Le16(14);
        const bool folderOk = ResolveFolder(cab, file);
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
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return cab.folders[a].dataAt < cab.folders[b].dataAt; });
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
