#pragma once
// A second, independent walk over one cabinet's headers for the facts libmspack keeps to itself:
// each file's raw folder index (which tells files continued across cabinets) and the compressed
// and uncompressed byte counts of each folder's data blocks in this cabinet.
//
// It reads the headers in the same order libmspack does (files right after the folders), so
// its file list lines up with libmspack's one for one. The walk is bounded: it never reads more
// data-block headers than the file could hold.
#include <cstdint>
#include <string>
#include <vector>

namespace cab {

inline constexpr std::uint16_t kContinuedFromPrev = 0xFFFD;
inline constexpr std::uint16_t kContinuedToNext = 0xFFFE;
inline constexpr std::uint16_t kContinuedPrevAndNext = 0xFFFF;

struct FolderFacts {
    std::uint16_t compType = 0;
    std::uint32_t blocks = 0;        // data blocks declared for this cabinet
    std::uint64_t packed = 0;        // sum of the blocks' compressed sizes that could be read
    std::uint64_t unpacked = 0;      // sum of their uncompressed sizes
};

struct FileFacts {
    std::uint16_t folderIndex = 0;   // as stored, continuation markers included
    std::uint32_t length = 0;
    std::uint32_t offset = 0;
};

struct CabinetFacts {
    std::uint16_t flags = 0;
    std::vector<FolderFacts> folders;
    std::vector<FileFacts> files;
    // The folder that a file with this stored index lives in, or -1 for a bad index.
    int FolderOf(std::uint16_t stored) const;
    bool FirstFolderContinued() const;  // some file came from the previous cabinet
    bool LastFolderContinues() const;   // some file goes on in the next cabinet
};

// Reads the cabinet that starts at `base` in the open file `fd` of `fileSize` bytes.
// False when the headers cannot be read; the facts are then incomplete.
bool ReadCabinetFacts(int fd, std::uint64_t fileSize, std::uint64_t base, CabinetFacts& facts);

}  // namespace cab
