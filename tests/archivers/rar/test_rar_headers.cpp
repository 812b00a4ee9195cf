// RAR5 block headers that declare sizes they cannot hold, built byte by byte: the library refuses the
// archive with its reason before libarchive reads it (libarchive 3.6 believes a name length of
// petabytes and has ended the process on such input), for extraction, listing and CheckArchive alike.
// And RAR 4 file headers' host system, which decides the code page of their names.
#include <zlib.h>

#include <algorithm>

#include "KindTest.h"
#include "Names.h"
#include "support/WindowsStub.h"

namespace {

using namespace kindtest;
using testsupport::Kind;

constexpr Kind kRar = Kind(akRar);

std::string Vint(std::uint64_t v) {
    std::string out;
    do {
        const auto b = static_cast<char>(v & 0x7F);
        v >>= 7;
        out += v ? static_cast<char>(b | 0x80) : b;
    } while (v);
    return out;
}

// One block: CRC32, header size, type, flags, the extra and data sizes where flagged, `fields`,
// `extra`, then `data`. `extraSize` and `dataSize` stand in for the true sizes where given.
struct BlockSpec {
    std::uint64_t type = 0;
    std::string fields = {};
    std::string extra = {};
    std::string data = {};
    std::optional<std::uint64_t> extraSize = std::nullopt;
    std::optional<std::uint64_t> dataSize = std::nullopt;
    bool badCrc = false;
};

std::string Block(const BlockSpec& b) {
    const bool hasExtra = !b.extra.empty() || b.extraSize;
    const bool hasData = !b.data.empty() || b.dataSize;
    std::string h = Vint(b.type) + Vint((hasExtra ? 1 : 0) | (hasData ? 2 : 0));
    if (hasExtra) h += Vint(b.extraSize.value_or(b.extra.size()));
    if (hasData) h += Vint(b.dataSize.value_or(b.data.size()));
    h += b.fields + b.extra;
    const std::string sized = Vint(h.size()) + h;
    std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(sized.data()), static_cast<uInt>(sized.size())));
    if (b.badCrc) crc ^= 1;
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(crc >> (8 * i));
    return out + sized + b.data;
}

// A file header's fields: no flags, the size, mode 0644, stored (method 0), a Unix host, the name.
std::string FileFields(const std::string& name, std::size_t size, std::optional<std::uint64_t> nameLength = {}) {
    return Vint(0) + Vint(size) + Vint(0644) + Vint(0) + Vint(1) + Vint(nameLength.value_or(name.size())) + name;
}

std::string Record(std::uint64_t type, const std::string& body, std::optional<std::uint64_t> size = {}) {
    const std::string r = Vint(type) + body;
    return Vint(size.value_or(r.size())) + r;
}

// The signature, the main header, a.txt ("hello\n") and `second`, then the end block.
std::string Archive(const std::string& second) {
    return std::string("Rar!\x1A\x07\x01\x00", 8) + Block({.type = 1, .fields = Vint(0)}) +
           Block({.type = 2, .fields = FileFields("a.txt", 6), .data = "hello\n"}) + second +
           Block({.type = 5, .fields = Vint(0)});
}

struct Case {
    const char* label;
    std::string second;  // the block after a.txt
    const char* what;    // the reason's words for the size
};

std::vector<Case> Cases() {
    const std::string owner = Vint(1) + Vint(1u << 30) + "u";
    const std::string link = Vint(1) + Vint(0) + Vint(1ull << 40) + "t";
    return {
        {"NameOfPetabytes", Block({.type = 2, .fields = FileFields("b.txt", 2, 1ull << 50), .data = "hi"}),
         "名前の長さがヘッダーの大きさ"},
        {"NameOneBytePastTheHeader", Block({.type = 2, .fields = FileFields("b.txt", 2, 6), .data = "hi"}),
         "名前の長さがヘッダーの大きさ"},
        {"ServiceHeaderName", Block({.type = 3, .fields = FileFields("CMT", 0, 1ull << 40)}),
         "名前の長さがヘッダーの大きさ"},
        {"ExtraAreaPastTheHeader",
         Block({.type = 2, .fields = FileFields("b.txt", 2), .data = "hi", .extraSize = 1ull << 45}),
         "追加領域の大きさがヘッダーの大きさ"},
        {"RecordPastTheArea",
         Block({.type = 2, .fields = FileFields("b.txt", 2), .extra = Record(3, "xxxx", 1ull << 33), .data = "hi"}),
         "追加レコードの大きさが追加領域の大きさ"},
        {"LinkTargetPastTheRecord", Block({.type = 2, .fields = FileFields("b.txt", 0), .extra = Record(5, link)}),
         "リンク先の長さが追加レコードの大きさ"},
        {"OwnerNamePastTheRecord",
         Block({.type = 2, .fields = FileFields("b.txt", 2), .extra = Record(6, owner), .data = "hi"}),
         "所有者の名前の長さが追加レコードの大きさ"},
        {"DataOfMoreThanAnOffsetHolds", Block({.type = 2, .fields = FileFields("b.txt", 2), .dataSize = 1ull << 63}),
         "データの大きさがファイルに置ける大きさ"},
        {"FieldsRunningOutOfTheHeader", Block({.type = 2, .fields = Vint(0) + Vint(2)}),
         "ヘッダーの項目がヘッダーの大きさ"},
    };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class RarHeaderSizes : public ::testing::TestWithParam<Case> {};

TEST_P(RarHeaderSizes, AreRefusedBeforeLibarchiveReadsThem) {
    const Case& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir / "x.rar";
    testsupport::WriteFile(path, Archive(c.second));
    const Ran r = Extract(kRar, path, dir / "out");
    EXPECT_EQ(r.rc, ARCHIVER_BAD_FORMAT) << r.text;
    EXPECT_NE(r.text.find(std::string("RAR のヘッダーが壊れています（") + c.what + "を超えています）"),
              std::string::npos)
        << r.text;
    EXPECT_FALSE(fs::exists(dir / "out/a.txt"));
    EXPECT_EQ(TestCmd(kRar, path).rc, ARCHIVER_BAD_FORMAT);
    const testsupport::ArchiverLib& lib = testsupport::Library(kRar);
    EXPECT_EQ(lib.Check(path), 0);
    EXPECT_TRUE(lib.Entries(path).empty());
    EXPECT_EQ(lib.Open(path), HARC{0});
}

// Behind a self-extracting program the headers are looked at from where the archive starts.
TEST_P(RarHeaderSizes, AreRefusedBehindAProgramToo) {
    testsupport::TempDir dir;
    const std::string path = dir / "x.exe";
    testsupport::WriteFile(path, testsupport::WindowsStub() + Archive(GetParam().second));
    const Ran r = Extract(kRar, path, dir / "out");
    EXPECT_NE(r.rc, 0) << r.text;
    EXPECT_FALSE(fs::exists(dir / "out/a.txt"));
    EXPECT_EQ(testsupport::Library(kRar).Check(path), 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RarHeaderSizes, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RarHeaderSizes, SoundHeadersAndTheOnesLibarchiveStopsAtItselfPass) {
    testsupport::TempDir dir;
    // The same shapes with sizes that fit: every member comes out.
    const std::string owner = Vint(3) + Vint(4) + "user" + Vint(5) + "group";
    const std::string sound =
        Archive(Block({.type = 2, .fields = FileFields("b.txt", 2), .extra = Record(6, owner), .data = "hi"}));
    testsupport::WriteFile(dir / "sound.rar", sound);
    Ran r = Extract(kRar, dir / "sound.rar", dir / "sound");
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(testsupport::ReadFile(dir / "sound/a.txt"), "hello\n");
    EXPECT_EQ(testsupport::ReadFile(dir / "sound/b.txt"), "hi");
    EXPECT_EQ(testsupport::Library(kRar).Check(dir / "sound.rar"), 1);
    testsupport::WriteFile(dir / "sound.exe", testsupport::WindowsStub() + sound);
    r = Extract(kRar, dir / "sound.exe", dir / "sfx");
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(testsupport::ReadFile(dir / "sfx/b.txt"), "hi");
    // A header whose CRC fails is libarchive's to report, as damage after a.txt: a.txt still comes
    // out, whatever sizes the broken header holds.
    testsupport::WriteFile(
        dir / "crc.rar",
        Archive(Block({.type = 2, .fields = FileFields("b.txt", 2, 1ull << 50), .data = "hi", .badCrc = true})));
    r = Extract(kRar, dir / "crc.rar", dir / "crc");
    EXPECT_NE(r.rc, 0) << r.text;
    EXPECT_EQ(r.text.find("RAR のヘッダーが壊れています（"), std::string::npos) << r.text;
    EXPECT_EQ(testsupport::ReadFile(dir / "crc/a.txt"), "hello\n");
    // Cut inside the second member's data: not refused for it (libarchive 3.6 ends its listing
    // quietly before such a member), and a.txt, which is whole, comes out.
    testsupport::WriteFile(dir / "cut.rar", sound.substr(0, sound.size() - 9));
    r = Extract(kRar, dir / "cut.rar", dir / "cut");
    EXPECT_EQ(r.text.find("RAR のヘッダーが壊れています（"), std::string::npos) << r.text;
    EXPECT_EQ(testsupport::ReadFile(dir / "cut/a.txt"), "hello\n");
}

// A RAR 4 archive of stored files, built byte by byte: the marker, the main header, one file header
// (made on `host`) and its data for each name, and the end block.
std::string Rar4Header(std::uint8_t type, std::uint16_t flags, const std::string& body) {
    const std::size_t size = 7 + body.size();
    std::string h;
    h += static_cast<char>(type);
    h += static_cast<char>(flags & 0xFF);
    h += static_cast<char>(flags >> 8);
    h += static_cast<char>(size & 0xFF);
    h += static_cast<char>(size >> 8);
    h += body;
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(h.data()), static_cast<uInt>(h.size())));
    return std::string{static_cast<char>(crc & 0xFF), static_cast<char>((crc >> 8) & 0xFF)} + h;
}

std::string Le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

std::string Rar4Archive(std::uint8_t host, const std::vector<std::string>& names) {
    std::string out = std::string("Rar!\x1A\x07\x00", 7) + Rar4Header(0x73, 0, std::string(6, '\0'));
    const std::string data = "hi\n";
    const auto dataCrc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // The attributes: DOS ones from DOS, OS/2 and Win32, a mode from the others.
    const std::uint32_t attributes = host <= 2 ? 0x20 : 0100644;
    for (const std::string& name : names) {
        std::string body =
            Le32(static_cast<std::uint32_t>(data.size())) + Le32(static_cast<std::uint32_t>(data.size()));
        body += static_cast<char>(host);
        body += Le32(dataCrc) + Le32(0x5A210000);  // 2025-01-01 00:00
        body += static_cast<char>(20);             // version 2.0 extracts it
        body += static_cast<char>(0x30);           // stored
        body += static_cast<char>(name.size() & 0xFF);
        body += static_cast<char>(name.size() >> 8);
        body += Le32(attributes) + name;
        out += Rar4Header(0x74, 0x8000, body) + data;
    }
    return out + Rar4Header(0x7B, 0x4000, "");
}

// Russian names in a byte code page too few for the guess alone: who made the archive, as the file
// headers' host system says, decides their page.
TEST(Rar4Host, IsTheNameSurveysMakerHint) {
    using arc::CodePage;
    const std::vector<std::string> cp866 = {"\xAC\xAE\xE0\xA5 \xAE\xE2\xE7\xF1\xE2.txt", "\xE4\xA0\xA9\xAB.txt"};
    const std::vector<std::string> koi8 = {"\xE4\xCF\xCD \xCF\xD4\xDE\xA3\xD4.txt"};
    struct HostCase {
        const std::vector<std::string>& names;
        std::uint8_t host;
        CodePage page;
    };
    const HostCase cases[] = {
        {cp866, 0, CodePage::Cp866}, {cp866, 1, CodePage::Cp866}, {cp866, 2, CodePage::Cp866},
        {cp866, 3, CodePage::Cp932}, {koi8, 3, CodePage::Koi8R},  {koi8, 4, CodePage::Koi8R},
        {koi8, 5, CodePage::Koi8R},  {koi8, 2, CodePage::Cp932},
    };
    for (const HostCase& c : cases) {
        testsupport::TempDir dir;
        const std::string path = dir / "ru.rar";
        testsupport::WriteFile(path, Rar4Archive(c.host, c.names));
        std::vector<std::string> expected;
        for (const std::string& n : c.names) expected.push_back(arc::DecodeName(n, arc::NameEncoding::Auto, c.page));
        std::vector<std::string> listed = Names(kRar, path);
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected) << "host " << int(c.host) << ", " << arc::CodePageName(c.page);
    }
}

}  // namespace
