// Damaged and hostile containers: every length is checked, every CRC verified, and what came
// before the damage stays listed.
#include <gtest/gtest.h>
#include <zlib.h>

#include "ArjDecode.h"
#include "ArjHeader.h"
#include "ArjReader.h"
#include "ArjTestUtil.h"
#include "Sinks.h"

using arjtest::Data;
using arjtest::StringSink;

namespace {

void Le(std::string& s, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t Crc(const std::string& s) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

struct Fields {
    std::uint8_t method = 0;
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint8_t first = 30;
    std::uint32_t packed = 0, original = 0, crc = 0;
};

// A basic header body: the fixed fields, then name and comment.
std::string Body(const Fields& f, const std::string& name) {
    std::string b;
    b += static_cast<char>(f.first);
    b += '\x0b';
    b += '\x01';
    b += '\x02';  // Unix host
    b += static_cast<char>(f.flags);
    b += static_cast<char>(f.method);
    b += static_cast<char>(f.type);
    b += '\0';
    Le(b, 1709618828, 4);
    Le(b, f.packed, 4);
    Le(b, f.original, 4);
    Le(b, f.crc, 4);
    Le(b, 0, 2);
    Le(b, 0100644, 2);
    b += '\0';
    b += '\0';
    b.append(f.first > 30 ? f.first - 30 : 0, '\0');
    b += name;
    b += '\0';
    b += '\0';
    return b;
}

std::string Wrap(const std::string& body, bool goodCrc = true) {
    std::string h = "\x60\xea";
    Le(h, static_cast<std::uint32_t>(body.size()), 2);
    h += body;
    Le(h, Crc(body) ^ (goodCrc ? 0 : 1), 4);
    return h;
}

std::string Main() {
    Fields f;
    f.type = 2;
    return Wrap(Body(f, "t.arj")) + std::string(2, '\0');
}

std::string Stored(const std::string& name, const std::string& data) {
    Fields f;
    f.packed = f.original = static_cast<std::uint32_t>(data.size());
    f.crc = Crc(data);
    return Wrap(Body(f, name)) + std::string(2, '\0') + data;
}

const std::string kEnd("\x60\xea\0\0", 4);

struct Opened {
    int rc;
    std::vector<std::string> names;
    std::string damage;
};

Opened OpenBytes(const std::string& bytes) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "t.arj", bytes);
    arj::ArjReader r;
    std::string why;
    Opened o;
    o.rc = r.Open(dir / "t.arj", why);
    for (const auto& e : r.Entries()) o.names.push_back(e.name);
    o.damage = r.Damage();
    return o;
}

}  // namespace

TEST(ArjDamage, WellFormedBuilderArchiveOpens) {
    Opened o = OpenBytes(Main() + Stored("one.txt", "1") + Stored("two.txt", "2") + kEnd);
    ASSERT_EQ(o.rc, arc::kOk);
    EXPECT_EQ(o.names, (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_TRUE(o.damage.empty()) << o.damage;
}

TEST(ArjDamage, DamagedSecondHeaderKeepsTheFirstEntry) {
    Fields big;
    big.packed = 1u << 30;  // data far past the end of the file
    Fields shortFirst;
    shortFirst.first = 20;  // fixed part shorter than 30 bytes
    Fields longFirst;
    longFirst.first = 200;  // fixed part longer than the header
    std::string unterminated = Body(Fields{}, "x");
    unterminated.resize(31);  // cut inside the name: no NUL
    std::string oversize = "\x60\xea";
    Le(oversize, 2601, 2);
    oversize += std::string(2605, 'A');
    std::string badExt = Wrap(Body(Fields{}, "ext.txt"));
    Le(badExt, 4, 2);
    badExt += "abcd";
    Le(badExt, 0, 4);  // wrong CRC of the extended header
    badExt += std::string(2, '\0');

    struct Case {
        const char* what;
        std::string second;
    };
    const Case cases[] = {
        {"header CRC wrong", Wrap(Body(Fields{}, "b.txt"), false)},
        {"data past the end", Wrap(Body(big, "big.txt")) + std::string(2, '\0')},
        {"fixed part too short", Wrap(Body(shortFirst, "s.txt"))},
        {"fixed part too long", Wrap(Body(longFirst, "l.txt"))},
        {"name not terminated", Wrap(unterminated)},
        {"header over 2600 bytes", oversize},
        {"extended header CRC wrong", badExt},
        {"garbage instead of a header", "garbage garbage"},
        {"cut inside the size word", std::string("\x60\xea\x10", 3)},
        {"cut inside the header", std::string("\x60\xea\x40\x00", 4) + std::string(10, 'x')},
        {"no end marker", ""},
        {"second main header", Main()},
    };
    for (const Case& c : cases) {
        Opened o = OpenBytes(Main() + Stored("good.txt", "ok") + c.second);
        EXPECT_EQ(o.rc, arc::kOk) << c.what;
        EXPECT_EQ(o.names, std::vector<std::string>{"good.txt"}) << c.what;
        EXPECT_FALSE(o.damage.empty()) << c.what;
    }
}

TEST(ArjDamage, LeadingStubIsSkipped) {
    std::string stub(5000, 'M');
    stub[100] = '\x60';
    stub[101] = '\xea';  // a false id inside the stub
    Opened o = OpenBytes(stub + Main() + Stored("in.txt", "data") + kEnd);
    ASSERT_EQ(o.rc, arc::kOk);
    EXPECT_EQ(o.names, std::vector<std::string>{"in.txt"});
}

TEST(ArjDamage, DecodeFailuresNameTheCause) {
    Fields wrongCrc;
    wrongCrc.packed = wrongCrc.original = 4;
    wrongCrc.crc = 12345;
    Fields unknown;
    unknown.method = 7;
    unknown.packed = unknown.original = 4;
    Fields sizes;
    sizes.packed = 4;
    sizes.original = 8;
    struct Case {
        const char* what;
        Fields f;
        int rc;
        const char* words;
    };
    const Case cases[] = {
        {"stored CRC wrong", wrongCrc, arc::kErrData, "CRC"},
        {"unknown method", unknown, arc::kErrUnsupported, "圧縮方式"},
        {"stored sizes differ", sizes, arc::kErrData, "サイズが違います"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "t.arj", Main() + Wrap(Body(c.f, "x.bin")) + std::string(2, '\0') + "data" + kEnd);
        arj::ArjReader r;
        std::string why;
        ASSERT_EQ(r.Open(dir / "t.arj", why), arc::kOk) << c.what << ": " << why;
        StringSink sink;
        EXPECT_EQ(r.Decode(0, sink, why), c.rc) << c.what;
        EXPECT_NE(why.find(c.words), std::string::npos) << c.what << ": " << why;
        EXPECT_LE(sink.bytes.size(), c.f.original) << c.what;
    }
}

// Flipped bytes inside packed data of every method: either the CRC-32 proves the result whole
// (a flip in a block's spare count or in the padding bits changes nothing) or a data error,
// never more than the stored size.
TEST(ArjDamage, CorruptPackedDataIsCaught) {
    for (int m = 1; m <= 4; ++m) {
        SCOPED_TRACE("method " + std::to_string(m));
        std::string bytes = testsupport::ReadFile(Data("m" + std::to_string(m) + ".arj"));
        arj::MemorySource src(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        arj::VolumeInfo info;
        std::string why;
        ASSERT_EQ(arj::WalkVolume(src, info, why), arc::kOk) << why;
        const arj::Member* text = nullptr;
        for (const auto& mem : info.members)
            if (mem.header.name == "text.txt") text = &mem;
        ASSERT_NE(text, nullptr);
        StringSink good;
        ASSERT_EQ(arj::DecodePart(src, *text, good, why), arc::kOk) << why;
        const std::uint64_t packed = text->header.packed;
        int errors = 0;
        for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{5}, packed / 3, packed / 2, packed - 1}) {
            std::string copy = bytes;
            copy[text->dataOffset + at] = static_cast<char>(copy[text->dataOffset + at] ^ 0x5A);
            arj::MemorySource bad(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size());
            StringSink sink;
            int rc = arj::DecodePart(bad, *text, sink, why);
            if (rc == arc::kOk) {
                EXPECT_TRUE(sink.bytes == good.bytes) << "byte " << at;
            } else {
                EXPECT_EQ(rc, arc::kErrData) << "byte " << at;
                ++errors;
            }
            EXPECT_LE(sink.bytes.size(), text->header.original);
        }
        EXPECT_GE(errors, 3);
    }
}

TEST(ArjDamage, HeadersAcrossManyReadWindowsListAndDecode) {
    // Members small and large in turn, so that headers straddle the reader's windows and lie
    // both just past a window and far beyond it; every name and byte must still come back.
    std::string bytes = Main();
    std::vector<std::string> names, datas;
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "dir/member%05d.txt", i);
        std::string data(i % 500 == 7 ? 200000 + i : 1 + (i * 37) % 300, static_cast<char>('a' + i % 26));
        data[0] = static_cast<char>('A' + i % 26);
        names.push_back(name);
        datas.push_back(data);
        bytes += Stored(name, data);
    }
    bytes += kEnd;
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "t.arj", bytes);
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(dir / "t.arj", why), arc::kOk) << why;
    ASSERT_EQ(r.Entries().size(), names.size());
    EXPECT_TRUE(r.Damage().empty()) << r.Damage();
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(r.Entries()[i].name, names[i]) << i;
        EXPECT_EQ(r.Entries()[i].size, datas[i].size()) << i;
    }
    for (std::size_t i : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{1507}, std::size_t{2999}}) {
        struct Collect : arc::Sink {
            std::string got;
            bool Write(const std::uint8_t* p, std::size_t n) override {
                got.append(reinterpret_cast<const char*>(p), n);
                return true;
            }
        } sink;
        ASSERT_EQ(r.Decode(i, sink, why), arc::kOk) << i << ": " << why;
        EXPECT_EQ(sink.got, datas[i]) << i;
    }
}
