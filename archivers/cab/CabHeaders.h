#pragma once
// Our own walk over one cabinet's headers (CFHEADER, CFFOLDER, CFFILE): the listing comes from
// here in one read of the header area, with no record or name allocated per file beyond the
// caller's own entry.
//
// It accepts and refuses exactly what libmspack's header reader does (the same fields, the
// same string rules, the same folder-index rules), because cabinets that libmspack still
// decodes (LZX, Quantum, sets) are handed to it file by file, matched to our list by position.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cab {

inline constexpr std::uint16_t kContinuedFromPrev = 0xFFFD;
inline constexpr std::uint16_t kContinuedToNext = 0xFFFE;
inline constexpr std::uint16_t kContinuedPrevAndNext = 0xFFFF;

inline constexpr std::uint16_t kFlagPrevCabinet = 0x0001;
inline constexpr std::uint16_t kFlagNextCabinet = 0x0002;
inline constexpr std::uint16_t kFlagReserve = 0x0004;

inline constexpr std::uint16_t kMethodMask = 0x000F;
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodMszip = 1;
inline constexpr std::uint16_t kMethodQuantum = 2;
inline constexpr std::uint16_t kMethodLzx = 3;

// Why a cabinet's headers could not be read.
enum class HeaderError {
    None,
    Signature,  // no "MSCF" where the cabinet should start
    Short,      // the file ends inside the headers
    Damaged,    // a field or string that cannot be right
};

struct FolderHeader {
    std::uint64_t dataAt = 0;    // file position of its first data block
    std::uint16_t compType = 0;  // as stored (method in the low four bits, level above)
    std::uint16_t blocks = 0;    // data blocks declared in this cabinet
    bool mergePrev = false;      // some file of it came from the previous cabinet
    bool mergeNext = false;      // some file of it goes on in the next cabinet
};

struct FileHeader {
    std::uint32_t length = 0;
    std::uint32_t offset = 0;       // in the folder's uncompressed data
    std::uint16_t folderIndex = 0;  // as stored, continuation markers included
    std::uint16_t folder = 0;       // the folder it lives in, continuation markers resolved
    std::uint16_t date = 0, time = 0, attribs = 0;
};

struct CabinetHeader {
    std::uint64_t base = 0;    // where the cabinet starts in the file
    std::uint32_t length = 0;  // as stored (cbCabinet)
    std::uint16_t flags = 0;
    std::uint16_t setId = 0, setIndex = 0;
    std::uint8_t dataReserve = 0;    // bytes after each data block's header
    std::uint16_t files = 0;         // file headers declared, all delivered when the walk succeeds
    std::string prevName, nextName;  // stored names of the neighbours in a set
    std::vector<FolderHeader> folders;
};

// Called for each file header in order; `name` (not NUL-terminated, `nameLength` bytes, never
// empty) is valid only during the call.
using FileVisitor = std::function<void(const FileHeader& file, const char* name, std::size_t nameLength)>;

// Reads the cabinet that starts at `base` in the open file `fd` of `fileSize` bytes. On an error
// the visitor may have seen some of the files; the caller drops them.
HeaderError ReadCabinetHeaders(int fd, std::uint64_t fileSize, std::uint64_t base, CabinetHeader& cab,
                               const FileVisitor& visit);

// Each folder's compressed bytes in this cabinet, from the headers alone: from its first data
// block to the next folder's or the cabinet's end (as stored, within the file), less the data
// blocks' own headers. Exact for a cabinet as written; only shown, never trusted.
std::vector<std::uint64_t> FolderPackedSizes(const CabinetHeader& cab, std::uint64_t fileSize);

}  // namespace cab
