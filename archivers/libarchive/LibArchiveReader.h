#pragma once
// A format module's reader on Debian's libarchive, for the kinds whose decoding is libarchive's
// (7z, RAR, the tar family). libarchive is used as a reader only: archive_read_next_header walks the
// entries, archive_read_data_block hands their bytes to a sink, and every byte reaches the disk
// through the shared safe writer like every other kind's.
//
// libarchive reads an archive from its start to its end: there is no seeking to one member. The
// reader therefore keeps one open stream and goes on from where it stands when the next member
// asked for lies ahead, and opens the archive again only for a member it has already passed (a
// print, a hard link's file). Extraction asks in archive order, so it reads the archive once.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Format.h"

struct archive;

namespace larc {

// What a kind sets up in libarchive and how it finds the files of its sets.
struct Kind {
    const char* name;  // "TAR": reasons, and the method text where the format names none
    // Registers the formats and filters this kind reads for the archive at `path` (a set's first
    // volume). Returns false when it can tell from the file alone that it is none of them.
    bool (*enable)(archive* a, const std::string& path);
    // The files of the set `path` begins (path first); by default the path alone.
    std::vector<std::string> (*volumes)(const std::string& path) = nullptr;
    // A stream that no format recognised, read whole as one member ("raw"), counts only behind
    // at least one compression filter: the single .gz, .bz2, .xz and .zst files.
    bool rawNeedsFilter = false;
    // A look at the archive before libarchive reads it, for what libarchive does not bound (the
    // memory a header makes it allocate, a decoder's dictionary): kOk, or a refusal and its reason.
    // The archive starts `start` bytes into the first volume (after a self-extracting program).
    int (*screen)(const std::vector<std::string>& volumes, std::uint64_t start, std::uint64_t memoryLimit,
                  std::string& reason) = nullptr;
    // Which members are encrypted, one flag a listed entry in order, where libarchive does not
    // say (RAR5 in 3.6); an answer of another length than the listing is not used.
    std::vector<bool> (*encryptedMembers)(const std::string& path) = nullptr;
    // Who made the archive, where its headers say and libarchive does not (RAR 1.5-4's host
    // system): the hint the name survey weighs the names' code page by. The archive starts `start`
    // bytes into the first volume.
    arc::Maker (*maker)(const std::vector<std::string>& volumes, std::uint64_t start) = nullptr;
    // The encryption an encrypted member or encrypted headers are refused for, as the reason names it.
    const char* encryption = "TAR";
    // The bytes an archive of this kind starts with (one or two forms). A kind with any is also
    // found after a Windows program in front of it (a self-extracting .exe; ArchiveStart).
    std::array<std::string_view, 2> signatures = {};
};

// The most memory a member's decoder may ask for (an LZMA dictionary) by default.
inline constexpr std::uint64_t kDefaultMemoryLimit = 1ull << 30;

struct Limits {
    std::uint64_t memory = kDefaultMemoryLimit;
};

std::unique_ptr<arc::Reader> CreateReader(const Kind& kind, Limits limits = {});

// Whether `path` opens as an archive of this kind and its first header (if any) reads.
bool LooksLike(const Kind& kind, const std::string& path, Limits limits = {});

// Where the archive begins in the file `path`: 0, or for a file that starts with a Windows or
// MS-DOS program (a self-extracting .exe), the first place where one of the kind's signatures
// starts and libarchive reads a first header from: where the program's headers say it ends, else
// in a window of 1 MiB at the start and one from that end (common/WindowsProgram.h). At most a few
// such places are tried. 0 also when there is none (libarchive then says what the file is not).
std::uint64_t ArchiveStart(const Kind& kind, const std::string& path, Limits limits = {});

// Volume sets: "x.7z.001", "x.7z.002" ...; "x.part1.rar", "x.part2.rar" ...; "x.rar", "x.r00" ...
// Only the files that exist, in order, with no gap.
std::vector<std::string> NumberedVolumes(const std::string& path);

}  // namespace larc
