#pragma once
// The LZH header walker: reads one entry header (levels 0-3 with their extended headers) from
// an archive file, checking every length against the header and the file before using it.
#include <cstdint>
#include <optional>
#include <string>

#include "FileSource.h"

namespace lzh {

std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

// The archive file: Read() for decoding (pread only, safe from several threads), the window for
// the header walk.
using FileSource = arc::FileSource;

// The header walk's reads through the source's window, sized by how the last window served:
// a system call per read made listing 100,000 entries slower than the peers' whole listing.
// Windows shrink while each serves only one header (members far apart) and grow back when
// headers lie close together. Not for sharing between threads.
class HeaderWindow {
public:
    explicit HeaderWindow(FileSource& src) : src_(src) {}
    std::uint64_t Size() const { return src_.Size(); }
    // The `size` bytes at `offset`, valid until the next Read; nothing when they are not all
    // in the file.
    std::optional<arc::Bytes> Read(std::uint64_t offset, std::size_t size);
    FileSource& Source() { return src_; }

private:
    FileSource& src_;
    unsigned served_ = 0;  // reads the current window answered
};

// What decoding and rewriting need of a header once its entry is made: kept per entry instead
// of the whole header with its name texts.
struct Located {
    std::uint64_t offset = 0;      // where the header starts
    std::uint64_t dataOffset = 0;  // where the compressed data starts
    std::uint64_t packed = 0;
    std::uint64_t size = 0;
    char method[6] = {};
    std::uint16_t crc = 0;  // CRC-16 of the original data
    bool hasCrc = true;     // early level-0 headers end with the name and store none
};

// A whole header as read, names and times included.
struct Header : Located {
    int level = 0;
    std::uint8_t os = 0;
    std::uint8_t dosAttr = 0;
    std::uint32_t dosTime = 0;  // levels 0/1: MS-DOS date (high) and time (low)
    bool hasUnixTime = false;
    std::int64_t unixTime = 0;
    bool hasWinTime = false;
    std::int64_t winTime = 0;  // Unix seconds from the Windows modification time
    bool hasUnixMode = false;
    std::uint32_t unixMode = 0;
    std::string name;  // stored bytes; level 0 may hold "\" separators
    std::string dir;   // stored bytes, 0xFF between folders
    bool hasUtf16Name = false, hasUtf16Dir = false;
    std::string utf16Name, utf16Dir;  // UTF-16LE, 0xFFFF between folders
    std::uint32_t codePage = 0;
    std::string comment;  // stored bytes of the comment header (0x3F), empty without one
};

enum class Walk { Header, End, Damaged };

// Reads the header at `offset`. End: the end marker (a 0 byte) or the end of the file.
Walk ReadHeader(FileSource& src, std::uint64_t offset, Header& h, std::string& reason);
Walk ReadHeader(HeaderWindow& src, std::uint64_t offset, Header& h, std::string& reason);

// Where the first header is: 0, or past a self-extracting stub (the first sound header in a
// bounded window). False when there is none.
bool FindFirstHeader(FileSource& src, std::uint64_t& offset);
bool FindFirstHeader(HeaderWindow& src, std::uint64_t& offset);

constexpr std::size_t kMaxHeader = 65536;
constexpr std::size_t kMaxExtHeaders = 1024;
constexpr std::uint64_t kStubWindow = 256 * 1024;

}  // namespace lzh
