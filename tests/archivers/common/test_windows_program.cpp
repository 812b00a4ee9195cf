// Where the program in front of a self-extracting archive ends, for headers sound and hostile.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "WindowsProgram.h"
#include "support/WindowsStub.h"

namespace {

using testsupport::StubLayout;
using testsupport::WindowsStub;

// Serves the file from memory through the read callback that ProgramEnd takes. A read is all or
// nothing: a range not wholly inside the file returns false and copies nothing.
std::optional<std::uint64_t> EndOf(const std::string& file) {
    return arc::ProgramEnd(
        [&](std::uint64_t at, void* out, std::size_t n) {
            // Testing the offset first keeps the subtraction from wrapping; at + n could overflow
            // for offsets taken from hostile headers.
            if (at > file.size() || n > file.size() - at) return false;
            std::memcpy(out, file.data() + at, n);
            return true;
        },
        file.size());
}

StubLayout Sections(std::vector<testsupport::StubSection> sections) {
    StubLayout l;
    l.sections = std::move(sections);
    return l;
}

TEST(ProgramEnd, FromTheHeaders) {
    const std::string archive = "an archive after the program";
    StubLayout noSections = Sections({});
    StubLayout farHeaders = Sections({});
    farHeaders.headersSize = 0x600;
    // The end is the largest offset plus size, 0x2000 + 0x80 = 0x2080, not the sum of the sizes.
    StubLayout gap = Sections({{0x200, 0x100}, {0x2000, 0x80}});  // not end to end: the last one counts
    // The zero-sized section at 0x7000 must not move the end, which stays at 0x200 + 0x200 =
    // 0x400.
    StubLayout emptySection = Sections({{0x200, 0x200}, {0x7000, 0}});
    // The first table entry reaches furthest, 0x800 + 0x200 = 0xA00, so taking the last entry
    // would be wrong.
    StubLayout backwards = Sections({{0x800, 0x200}, {0x200, 0x200}});
    StubLayout dos;
    dos.pe = false;
    dos.dosImage = 1536 + 17;
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::uint64_t> end;
    } cases[] = {
        {"one section", WindowsStub() + archive, 0x400},
        {"no sections: the headers' size", WindowsStub(noSections) + archive, 0x200},
        {"headers declared larger", WindowsStub(farHeaders) + archive, 0x600},
        {"the furthest section", WindowsStub(gap) + archive, 0x2080},
        {"an empty section stores nothing", WindowsStub(emptySection) + archive, 0x400},
        {"sections out of order", WindowsStub(backwards) + archive, 0xA00},
        {"the program alone", WindowsStub(), 0x400},
        {"an MS-DOS program", WindowsStub(dos) + archive, 1536 + 17},
        {"not a program", "PK\3\4" + std::string(200, '\0'), std::nullopt},
        {"too short for the MS-DOS header", "MZ" + std::string(20, '\0'), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(EndOf(c.file), c.end) << c.name;
}

// The MS-DOS image is a fallback for a PE header that cannot be reached. Once that header reads, a
// bad section gives nothing: the cut at 0x700 leaves 1,792 bytes, more than the 1,168 of the
// image, and still expects no end.
TEST(ProgramEnd, HostileHeadersGiveNothingOrTheMsDosImage) {
    // Offset plus size is 0x1FFFFFFFE, which 32-bit arithmetic would wrap to 0xFFFFFFFE.
    StubLayout huge = Sections({{0xFFFFFFFFu, 0xFFFFFFFFu}});
    huge.writeSections = false;
    StubLayout pastEnd = Sections({{0x200, 0x100000}});
    pastEnd.writeSections = false;
    StubLayout manySections;
    manySections.declaredSections = 0xFFFF;  // a table far longer than the file
    StubLayout tooMany = Sections(std::vector<testsupport::StubSection>(97, {0x200, 0x10}));
    std::string farPe = WindowsStub();
    // 0x3C holds the offset of the PE header. So close to the 32-bit limit, adding a header's
    // length in 32 bits would wrap back into the file.
    testsupport::PutLe(farPe, 0x3C, 0xFFFFFFF0u, 4);
    StubLayout dosPastEnd;
    dosPastEnd.pe = false;
    dosPastEnd.dosImage = 1024;
    std::string cutDos = WindowsStub(dosPastEnd).substr(0, 700);
    // The cuts below depend on this layout: the PE header at 0x80, 24 bytes of signature and file
    // header, 0xE0 of optional header, then 40-byte section entries. Thus + 60 ends inside the
    // second entry, and 0x700 inside the third section (0x600 to 0x800).
    const std::string full = WindowsStub(Sections({{0x200, 0x200}, {0x400, 0x200}, {0x600, 0x200}}));
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::uint64_t> end;
    } cases[] = {
        {"sizes that overflow 32 bits", WindowsStub(huge) + "tail", std::nullopt},
        {"a section past the end of the file", WindowsStub(pastEnd) + "tail", std::nullopt},
        {"a section count past the end", WindowsStub(manySections), std::nullopt},
        {"more sections than a loader takes", WindowsStub(tooMany), std::nullopt},
        {"cut inside the section table", full.substr(0, 0x80 + 24 + 0xE0 + 60), std::nullopt},
        {"cut inside a section", full.substr(0, 0x700), std::nullopt},
        // The MS-DOS image its header counts (1,168 bytes) is not there either.
        {"cut inside the PE header", full.substr(0, 0x90), std::nullopt},
        {"a PE offset past the file: the MS-DOS image", farPe + std::string(2000, '\0'), 1168},
        {"an MS-DOS image past the end", cutDos, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(EndOf(c.file), c.end) << c.name;
}

}  // namespace
