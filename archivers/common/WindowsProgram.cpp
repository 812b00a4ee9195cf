#include "WindowsProgram.h"

#include <array>

#include "FileSource.h"

namespace arc {
namespace {
constexpr std::uint64_t kDosHeader = 64;
constexpr std::uint64_t kPeHeaderAt = 0x3C;  // where the MS-DOS header keeps the PE header's offset
// Real programs keep the PE header within the first few hundred bytes; a far offset is junk.
constexpr std::uint32_t kMaxPeOffset = 64 * 1024;
constexpr std::uint64_t kCoffHeader = 24;  // "PE\0\0" and the file header
constexpr std::uint64_t kSectionHeader = 40;
// The Windows loader refuses more; a count beyond it is no program.
constexpr std::uint16_t kMaxSections = 96;
}  // namespace

bool StartsLikeProgram(const ReadAtFn& read) {
    std::uint8_t mz[2];
    return read(0, mz, 2) && mz[0] == 'M' && mz[1] == 'Z';
}

std::optional<std::uint64_t> ProgramEnd(const ReadAtFn& read, std::uint64_t size) {
    std::array<std::uint8_t, kDosHeader> dos{};
    if (size < kDosHeader || !read(0, dos.data(), dos.size()) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;

    // A PE program: the section table says where the stored data of each section lies.
    const std::uint32_t peAt = LoadLe32(&dos[kPeHeaderAt]);
    std::array<std::uint8_t, kCoffHeader> coff{};
    if (peAt >= kDosHeader && peAt <= kMaxPeOffset && peAt + kCoffHeader <= size &&
        read(peAt, coff.data(), coff.size()) && coff[0] == 'P' && coff[1] == 'E' && coff[2] == 0 && coff[3] == 0) {
        const std::uint16_t sections = LoadLe16(&coff[6]);
        const std::uint16_t optional = LoadLe16(&coff[20]);
        const std::uint64_t table = peAt + kCoffHeader + optional;
        const std::uint64_t tableEnd = table + sections * kSectionHeader;
        if (sections > kMaxSections || tableEnd > size) return std::nullopt;
        std::uint64_t end = tableEnd;
        // The headers' declared size (SizeOfHeaders, at the same place in PE32 and PE32+).
        std::uint8_t word[4];
        if (optional >= 64 && read(peAt + kCoffHeader + 60, word, 4) && LoadLe32(word) > end) end = LoadLe32(word);
        std::array<std::uint8_t, kSectionHeader> s{};
        for (std::uint16_t i = 0; i < sections; ++i) {
            if (!read(table + i * kSectionHeader, s.data(), s.size())) return std::nullopt;
            const std::uint64_t rawSize = LoadLe32(&s[16]);
            const std::uint64_t rawAt = LoadLe32(&s[20]);
            if (rawSize != 0 && rawAt + rawSize > end) end = rawAt + rawSize;
        }
        // A section that claims bytes the file does not hold: cut short or lying, no overlay.
        if (end > size) return std::nullopt;
        return end;
    }

    // An MS-DOS program: pages of 512 bytes, the last one holding `lastBytes` (0: a full page).
    const std::uint16_t lastBytes = LoadLe16(&dos[2]);
    const std::uint16_t pages = LoadLe16(&dos[4]);
    if (pages == 0 || lastBytes >= 512) return std::nullopt;
    const std::uint64_t end = std::uint64_t{pages} * 512 - (lastBytes ? 512 - lastBytes : 0);
    if (end < kDosHeader || end > size) return std::nullopt;
    return end;
}

}  // namespace arc
