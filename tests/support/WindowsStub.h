#pragma once
// The Windows program in front of a self-extracting archive, written byte by byte so that a test
// can put any value in its headers: an MS-DOS header, the PE header, the section table and the
// sections' stored bytes. It does nothing; it only has to look like such a program.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct StubSection {
    std::uint32_t rawAt;    // PointerToRawData
    std::uint32_t rawSize;  // SizeOfRawData
};

struct StubLayout {
    bool pe = true;              // false: an MS-DOS program alone, its image `dosImage` bytes
    std::uint32_t dosImage = 0;  // for an MS-DOS program; 0: the header's first page
    std::uint32_t peAt = 0x80;   // e_lfanew
    std::vector<StubSection> sections = {{0x200, 0x200}};
    int declaredSections = -1;  // NumberOfSections; -1: sections.size()
    std::uint32_t headersSize = 0x200;
    // Whether the sections' bytes are written (false: only the headers, whatever they claim).
    bool writeSections = true;
};

inline void PutLe(std::string& s, std::size_t at, std::uint64_t v, int width) {
    if (s.size() < at + width) s.resize(at + width, '\0');
    for (int i = 0; i < width; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string WindowsStub(const StubLayout& l = {}) {
    std::string s(64, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    if (!l.pe) {
        const std::uint32_t size = l.dosImage ? l.dosImage : 512;
        PutLe(s, 2, size % 512, 2);
        PutLe(s, 4, (size + 511) / 512, 2);
        PutLe(s, 8, 4, 2);  // header paragraphs
        s.resize(size, '\x90');
        return s;
    }
    PutLe(s, 2, 0x90, 2);
    PutLe(s, 4, 3, 2);
    PutLe(s, 0x3C, l.peAt, 4);
    const std::size_t pe = l.peAt;
    const std::uint16_t count =
        static_cast<std::uint16_t>(l.declaredSections >= 0 ? l.declaredSections : l.sections.size());
    s.resize(pe + 24 + 0xE0, '\0');
    s.replace(pe, 4, std::string("PE\0\0", 4));
    PutLe(s, pe + 4, 0x14C, 2);  // i386
    PutLe(s, pe + 6, count, 2);
    PutLe(s, pe + 20, 0xE0, 2);  // SizeOfOptionalHeader
    PutLe(s, pe + 22, 0x0102, 2);
    const std::size_t opt = pe + 24;
    PutLe(s, opt, 0x10B, 2);  // PE32
    PutLe(s, opt + 28, 0x400000, 4);
    PutLe(s, opt + 32, 0x1000, 4);
    PutLe(s, opt + 36, 0x200, 4);
    PutLe(s, opt + 56, 0x1000 + 0x1000 * l.sections.size(), 4);
    PutLe(s, opt + 60, l.headersSize, 4);
    PutLe(s, opt + 68, 3, 2);  // console
    std::size_t at = opt + 0xE0;
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < l.sections.size(); ++i, at += 40) {
        s.resize(at + 40, '\0');
        s.replace(at, 5, ".text");
        PutLe(s, at + 8, l.sections[i].rawSize, 4);
        PutLe(s, at + 12, 0x1000 * (i + 1), 4);
        PutLe(s, at + 16, l.sections[i].rawSize, 4);
        PutLe(s, at + 20, l.sections[i].rawAt, 4);
        PutLe(s, at + 36, 0x60000020, 4);
        const std::uint64_t e = std::uint64_t{l.sections[i].rawAt} + l.sections[i].rawSize;
        if (e > end) end = e;
    }
    if (s.size() < l.headersSize) s.resize(l.headersSize, '\0');
    if (l.writeSections && end > s.size()) {
        // "ret", then filler that holds no archive's signature.
        const std::size_t from = s.size();
        s.resize(static_cast<std::size_t>(end), '\x90');
        s[from] = '\xC3';
    }
    return s;
}

}  // namespace testsupport
