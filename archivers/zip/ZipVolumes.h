#pragma once
// The files a ZIP archive is read from. A plain archive is one; a split set (Info-ZIP's
// `zip -s`, WinZip and 7-Zip alike: name.z01, name.z02 ... name.zip) is read as one run of bytes,
// each part starting where the parts before it end, so that a member's data may go on from one
// part into the next. Disk d of the set is part d (name.z01 is disk 0, name.zip the last one).
//
// A part that is missing counts as empty: a read that would go on into it fails, and
// MissingIn() names the part that a member needs, so only the members stored in it fail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zip {

class Volumes {
public:
    // More parts than this are not read (a set of 64 KiB parts holds 256 MiB).
    static constexpr std::uint32_t kMostParts = 4096;

    // A plain archive: the one file, read through `fd` (which stays the caller's).
    void Single(const std::string& path, int fd, std::uint64_t size);
    // The split set whose last part, disk `last`, is the plain archive given before. The other
    // parts are looked for beside it; missing ones are noted, not fatal.
    void Split(std::uint32_t last);

    bool IsSplit() const { return parts_.size() > 1; }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(parts_.size()); }
    // Where byte `offset` of disk `disk` lies in the run. A plain archive has only disk 0, and
    // reads any disk number as that one.
    std::uint64_t Linear(std::uint32_t disk, std::uint64_t offset) const;
    // Exactly `n` bytes at `pos` of the run into `buf`, going on into the next parts as needed;
    // false when they are not all there (the run ends, or a part is missing or cannot be read).
    // Safe on several threads at once.
    bool Read(std::uint64_t pos, void* buf, std::size_t n) const;
    // The file name of the first missing part that `length` bytes from byte `offset` of disk
    // `disk` would need; empty when all of them are there.
    std::string MissingIn(std::uint32_t disk, std::uint64_t offset, std::uint64_t length) const;
    // The first missing part of the set; empty when none is.
    std::string FirstMissing() const;
    std::vector<std::string> Paths() const;
    // Back to the plain archive that was given first (an end record that said "split" was not
    // the archive's).
    void Unsplit();

private:
    struct Part {
        std::string path;
        std::uint64_t start = 0, size = 0;
        bool present = false;
    };
    bool ReadPart(std::size_t k, std::uint64_t offset, unsigned char* out, std::size_t n) const;

    std::vector<Part> parts_;
    int lastFd_ = -1;  // the archive that was opened, always the set's last part
};

// The name of disk `disk` of a split set whose last part is `last` ("x.zip" -> "x.z01" for disk 0,
// "X.ZIP" -> "X.Z01"; from the hundredth on "x.z100").
std::string SplitPartName(const std::string& last, std::uint32_t disk);

}  // namespace zip
