#pragma once
// The ARJ container: header layout and the walk over one volume.
//
// A volume is: optional leading bytes (a self-extractor), the main header, then one local header
// per member followed by its packed data, and an end marker. Every header is
//   0x60 0xEA, 16-bit size (0 = end marker), `size` bytes of basic header, its CRC-32,
//   then extended headers: 16-bit size (0 ends them), that many bytes, their CRC-32.
// All numbers are little-endian.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FileSource.h"

namespace arj {

constexpr std::uint8_t kId0 = 0x60;
constexpr std::uint8_t kId1 = 0xEA;
constexpr std::size_t kMaxBasicHeader = 2600;
constexpr std::size_t kFixedPart = 30;  // the fixed fields before the optional extras

// Header flags.
constexpr std::uint8_t kFlagGarbled = 0x01;
constexpr std::uint8_t kFlagVolume = 0x04;   // continues in the next volume (main: a next volume exists)
constexpr std::uint8_t kFlagExtFile = 0x08;  // continues a member of the previous volume
constexpr std::uint8_t kFlagPathSym = 0x10;  // "\" was turned into "/" when stored

// File types.
constexpr std::uint8_t kTypeBinary = 0;
constexpr std::uint8_t kTypeText = 1;
constexpr std::uint8_t kTypeMain = 2;
constexpr std::uint8_t kTypeFolder = 3;
constexpr std::uint8_t kTypeLabel = 4;
constexpr std::uint8_t kTypeChapter = 5;
constexpr std::uint8_t kTypeUnixSpecial = 6;

// Host systems whose time stamp is a Unix time rather than a DOS date and time.
constexpr std::uint8_t kHostUnix = 2;
constexpr std::uint8_t kHostNext = 8;

constexpr std::uint8_t kNoUnixKind = 0xFF;
constexpr std::uint8_t kUnixFifo = 0;
constexpr std::uint8_t kUnixHardLink = 1;
constexpr std::uint8_t kUnixSymlink = 2;
constexpr std::uint8_t kUnixBlockDevice = 3;
constexpr std::uint8_t kUnixCharDevice = 4;

struct Header {
    std::uint8_t firstSize = 0;
    std::uint8_t version = 0;
    std::uint8_t minVersion = 0;
    std::uint8_t hostOs = 0;
    std::uint8_t flags = 0;
    std::uint8_t method = 0;
    std::uint8_t fileType = 0;
    std::uint8_t garbleModifier = 0;  // added to every password byte of a garbled member
    std::uint8_t encryption = 0;      // main header: how members are garbled (0 and 1: ARJ's XOR)
    std::uint32_t timeStamp = 0;
    std::uint32_t packed = 0;
    std::uint32_t original = 0;
    std::uint32_t crc = 0;
    std::uint16_t accessMode = 0;
    std::uint32_t extFilePos = 0;  // where this part starts in the whole file (continued parts)
    std::string name;              // raw stored bytes
    std::string comment;
    // A Unix special file (type 6): what its UXSPECIAL extended header ('U') names, from the top
    // three bits of its third byte (arj 3.x: 0 FIFO, 2 symbolic link, 3 block and 4 character
    // device); kNoUnixKind when the member has no such header.
    std::uint8_t unixKind = kNoUnixKind;
};

// One local header as found in a volume, with where its data lies.
struct Member {
    Header header;
    std::uint64_t headerOffset = 0;
    std::uint64_t dataOffset = 0;
};

struct VolumeInfo {
    Header main;
    bool mainFound = false;
    std::uint64_t mainOffset = 0;  // bytes before the main header (self-extractor stub)
    std::vector<Member> members;
};

// Random access to one volume's bytes.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t Size() const = 0;
    // Exactly `n` bytes at `offset`, or false.
    virtual bool ReadAt(std::uint64_t offset, void* buf, std::size_t n) = 0;
};

class MemorySource : public Source {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buf, std::size_t n) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A volume on disk, read through the shared file source.
class VolumeFile : public Source {
public:
    // False with errno set when the path is not a readable regular file.
    bool Open(const std::string& path) { return file_.Open(path); }
    // Reads the file `other` has open through the same descriptor, which stays `other`'s to
    // close, and a window of its own: threads each with their own VolumeFile may share one
    // descriptor, as every read is a pread.
    void Share(const VolumeFile& other) { file_.Share(other.file_); }
    std::uint64_t Size() const override { return file_.Size(); }
    // Small reads are served from a window of the file: a listing reads three small pieces of
    // every header, and one system call each made a listing of 100,000 members cost a second.
    bool ReadAt(std::uint64_t offset, void* buf, std::size_t n) override;

private:
    arc::FileSource file_;
};

// Decodes the fields of one basic header (the `size` bytes between the size word and the CRC).
// False with a reason when a field or a length does not fit.
bool ParseBasicHeader(const std::uint8_t* p, std::size_t n, Header& h, std::string& reason);

// More members than this in one volume is taken as damage (each costs memory to list).
constexpr std::size_t kMaxMembers = 1u << 20;

// How far into a file the main header is looked for (self-extractors put a program before it).
constexpr std::uint64_t kMaxLeadingBytes = 1u << 20;

// Finds the main header and walks every local header to the end marker, verifying every CRC,
// every length and that each member's data lies inside the volume. An arc result code; on
// damage `info` keeps the main header (mainFound) and the members before the damage.
int WalkVolume(Source& src, VolumeInfo& info, std::string& reason);

// The same walk and checks without keeping the members: `visit` sees each one in order, in a
// Member that is reused for the next (so a listing allocates nothing per member here); it copies
// what it needs. `info.members` stays empty.
int WalkVolume(Source& src, VolumeInfo& info, const std::function<void(const Member&)>& visit, std::string& reason);

// The local headers from `pos` on (the first member's header, or one the walk above visited),
// at most `most` of them, with the same checks: for a listing that goes through the volume
// again in windows.
int WalkMembers(Source& src, std::uint64_t pos, std::size_t most, const std::function<void(const Member&)>& visit,
                std::string& reason);

// The main header at or after the start, within kMaxLeadingBytes.
bool FindMainHeader(Source& src, std::uint64_t& offset, Header& main);

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t n);

}  // namespace arj
