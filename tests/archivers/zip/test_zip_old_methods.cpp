// The PKZIP 1.x methods: Shrink, Reduce (four factors) and Implode (both windows, two or three
// trees). The fixtures come from make_old_methods.py (Shrink and Implode also checked by unzip
// and 7zz); hand-made streams then reach the cases a greedy encoder never writes: zeros before
// the start, the KwKwK code, and every way a stream can be damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZipBuilder.h"
#include "ZipReader.h"
#include "support/ArchiverLib.h"
#include "support/Files.h"

using namespace ziptest;

namespace {

const std::string kData = ZIP_TEST_DATA;

// Opens `path` and decodes its first member.
int DecodeFirst(const std::string& path, std::string& out, std::string& reason, std::string* method = nullptr) {
    zip::Reader r;
    if (int rc = r.Open(path, reason)) return rc;
    if (method) *method = r.Entries().at(0).method;
    CollectSink sink;
    const int rc = r.Decode(0, sink, reason);
    out = sink.bytes;
    return rc;
}

struct Fixture {
    const char* file;
    const char* method;  // the listing's method text
};
const Fixture kFixtures[] = {
    {"old_shrink.zip", "Shrink"},
    {"old_reduce1.zip", "Reduce1"},
    {"old_reduce2.zip", "Reduce2"},
    {"old_reduce3.zip", "Reduce3"},
    {"old_reduce4.zip", "Reduce4"},
    {"old_implode_4k_2trees.zip", "Implode"},
    {"old_implode_4k_3trees.zip", "Implode"},
    {"old_implode_8k_2trees.zip", "Implode"},
    {"old_implode_8k_3trees.zip", "Implode"},
};

TEST(ZipOldMethods, FixturesDecodeToTheOriginal) {
    const std::string original = testsupport::ReadFile(kData + "/old.bin");
    ASSERT_EQ(original.size(), 21154u);
    for (const Fixture& f : kFixtures) {
        std::string out, why, method;
        EXPECT_EQ(DecodeFirst(kData + "/" + f.file, out, why, &method), arc::kOk) << f.file << ": " << why;
        EXPECT_TRUE(out == original) << f.file;
        EXPECT_EQ(method, f.method) << f.file;
    }
}

TEST(ZipOldMethods, FixturesExtractThroughTheLibrary) {
    testsupport::ArchiverLib lib(testsupport::Kind::Zip);
    ASSERT_TRUE(lib.Loaded()) << lib.Error();
    testsupport::TempDir tmp;
    const std::string original = testsupport::ReadFile(kData + "/old.bin");
    for (const Fixture& f : kFixtures) {
        const std::string dest = tmp / (std::string(f.file) + ".d/");
        std::string output;
        EXPECT_EQ(lib.Command("-x " + testsupport::Quote(kData + "/" + f.file) + " " + testsupport::Quote(dest),
                              &output, 2000),
                  0)
            << f.file << ": " << output;
        EXPECT_TRUE(testsupport::ReadFile(dest + "old.bin") == original) << f.file;
    }
}

// Packs values least significant bit first, as the three methods read them.
class BitWriter {
public:
    BitWriter& Put(std::uint32_t value, int width) {
        for (int k = 0; k < width; ++k) Bit((value >> k) & 1);
        return *this;
    }
    // A Shannon-Fano code: its first bit is its top bit.
    BitWriter& Code(std::uint32_t code, int width) {
        for (int k = width - 1; k >= 0; --k) Bit((code >> k) & 1);
        return *this;
    }
    std::string bytes;

private:
    void Bit(std::uint32_t b) {
        if (n_ % 8 == 0) bytes += '\0';
        bytes.back() = static_cast<char>(bytes.back() | (b << (n_ % 8)));
        ++n_;
    }
    int n_ = 0;
};

// Implode trees in which every code has 6 bits (the 64-code trees) or 8 bits (literals): symbol
// s then has the code ~s, sent top bit first.
BitWriter FlatImplodeTrees(bool literalTree) {
    BitWriter w;
    if (literalTree) {
        w.Put(15, 8);
        for (int k = 0; k < 16; ++k) w.Put(0xF7, 8);
    }
    for (int tree = 0; tree < 2; ++tree) {
        w.Put(3, 8);
        for (int k = 0; k < 4; ++k) w.Put(0xF5, 8);
    }
    return w;
}

// Reduce follower sets: all empty but the one of byte `x`.
BitWriter Followers(int x, const std::vector<int>& set) {
    BitWriter w;
    for (int c = 255; c >= 0; --c) {
        w.Put(c == x ? static_cast<std::uint32_t>(set.size()) : 0, 6);
        if (c == x) {
            for (int b : set) w.Put(static_cast<std::uint32_t>(b), 8);
        }
    }
    return w;
}

struct Stream {
    const char* what;
    std::uint16_t method, flags;
    std::string packed;
    std::string declared;  // the entry's data: its size and CRC are declared
    int rc;
    const char* reason;  // part of it; "" when rc is kOk
};

std::vector<Stream> Streams() {
    std::vector<Stream> v;
    // Shrink. 'a', then 257 before it exists (KwKwK: "aa"), then 258 ("aaa").
    v.push_back({"KwKwK", 1, 0, BitWriter().Put('a', 9).Put(257, 9).Put(258, 9).bytes, "aaaaaa", arc::kOk, ""});
    // Widening to 10 bits, then a partial clear: it frees 258 ("ba"), 259 ("abc") and 260
    // ("cd") but keeps 257 ("ab"), the prefix of 259. New entries then take 258 ("de"), 259
    // and 260 again, in that order. unzip and 7zz decode this stream to the same text (lsar frees
    // 257 as well and gets "ababcdeeeee").
    v.push_back({"widen and clear", 1, 0,
                 BitWriter()
                     .Put('a', 9)
                     .Put('b', 9)
                     .Put(257, 9)
                     .Put('c', 9)
                     .Put(256, 9)
                     .Put(1, 9)
                     .Put('d', 10)
                     .Put(256, 10)
                     .Put(2, 10)
                     .Put('e', 10)
                     .Put(257, 10)
                     .Put(258, 10)
                     .bytes,
                 "ababcdeabde", arc::kOk, ""});
    v.push_back({"first code", 1, 0, BitWriter().Put(300, 9).bytes, "x", arc::kErrData,
                 "圧縮データが壊れています（Shrink: the first code"});
    v.push_back({"escape", 1, 0, BitWriter().Put('a', 9).Put(256, 9).Put(3, 9).Put('b', 9).bytes, "ab", arc::kErrData,
                 "unknown escape"});
    {
        BitWriter w;
        w.Put('a', 9);
        for (int width = 9; width <= 13; ++width) w.Put(256, width).Put(1, width);
        v.push_back({"too wide", 1, 0, w.bytes, "ab", arc::kErrData, "wider than 13"});
    }
    v.push_back({"truncated", 1, 0, BitWriter().Put('a', 9).bytes, "abcdef", arc::kErrData, "ends too early"});
    v.push_back({"longer", 1, 0, BitWriter().Put('a', 9).Put('b', 9).Put(257, 9).bytes, "aba", arc::kErrData,
                 "longer than its declared size"});

    // Reduce (factor 1). "AB", a literal 144, then 4 bytes from 3 back: V = 1 (length 1 + 3),
    // distance 2 + 1.
    v.push_back({"DLE and match", 2, 0,
                 Followers(0, {}).Put('A', 8).Put('B', 8).Put(144, 8).Put(0, 8).Put(144, 8).Put(1, 8).Put(2, 8).bytes,
                 "AB\x90"
                 "AB\x90"
                 "A",
                 arc::kOk, ""});
    // Factor 4: length nibble 15 takes the next byte (here 2): 15 + 2 + 3 = 20 bytes from 1 back.
    v.push_back({"long match", 5, 0, Followers(0, {}).Put('z', 8).Put(144, 8).Put(0x0F, 8).Put(2, 8).Put(0, 8).bytes,
                 std::string(21, 'z'), arc::kOk, ""});
    // A match 256 back with one byte produced: all of it before the start, so zeros.
    v.push_back({"before the start", 5, 0, Followers(0, {}).Put('q', 8).Put(144, 8).Put(0x01, 8).Put(0xFF, 8).bytes,
                 std::string("q") + std::string(4, '\0'), arc::kOk, ""});
    // Byte 0's set holds 'x', 'y', 'z': index 3 (2 bits) points past it. The first byte follows 0;
    // 'z' has no followers, so the byte after it is 8 plain bits with no flag.
    v.push_back({"follower index", 2, 0, Followers(0, {'x', 'y', 'z'}).Put(0, 1).Put(3, 2).bytes, "x", arc::kErrData,
                 "圧縮データが壊れています（Reduce: follower index"});
    {
        BitWriter w;  // byte 255's set claims 33 followers
        w.Put(33, 6);
        v.push_back({"follower set size", 3, 0, w.bytes, "x", arc::kErrData, "follower set of more than 32"});
    }
    v.push_back(
        {"follower", 2, 0, Followers(0, {'x', 'y', 'z'}).Put(0, 1).Put(2, 2).Put('!', 8).bytes, "z!", arc::kOk, ""});

    // Implode, two 6-bit trees, 4 KiB window: a match 5 back at the start gives zeros, then 'A'
    // as 8 plain bits, then a length code 63 with 8 more bits: 63 + 1 + 2 = 66 bytes 1 back.
    v.push_back({"zeros before the start", 6, 0,
                 FlatImplodeTrees(false)
                     .Put(0, 1)
                     .Put(4, 6)
                     .Code(63 - 0, 6)
                     .Code(63 - 1, 6)
                     .Put(1, 1)
                     .Put('A', 8)
                     .Put(0, 1)
                     .Put(0, 6)
                     .Code(63 - 0, 6)
                     .Code(63 - 63, 6)
                     .Put(1, 8)
                     .bytes,
                 std::string(3, '\0') + std::string(67, 'A'), arc::kOk, ""});
    // 8 KiB window and a literal tree: the distance's low part has 7 bits (here 127, so 128 back,
    // before the start) and matches are 3 longer than their code.
    v.push_back(
        {"three trees", 6, 6,
         FlatImplodeTrees(true).Put(1, 1).Code(255 - 'B', 8).Put(0, 1).Put(127, 7).Code(63, 6).Code(63, 6).bytes,
         std::string("B") + std::string(3, '\0'), arc::kOk, ""});
    // The last match runs past the declared size: only what is declared comes out.
    v.push_back({"last match cut", 6, 0,
                 FlatImplodeTrees(false).Put(1, 1).Put('c', 8).Put(0, 1).Put(0, 6).Code(63, 6).Code(60, 6).bytes,
                 "cccc", arc::kOk, ""});
    {
        BitWriter w;  // a length tree of 64 codes of 5 bits: twice too many
        w.Put(3, 8);
        for (int k = 0; k < 4; ++k) w.Put(0xF4, 8);
        v.push_back({"over-subscribed", 6, 0, w.bytes, "x", arc::kErrData,
                     "圧縮データが壊れています（Implode: length tree is over-subscribed"});
        BitWriter i;  // 64 codes of 7 bits: half the bit strings lead nowhere
        i.Put(3, 8);
        for (int k = 0; k < 4; ++k) i.Put(0xF6, 8);
        v.push_back({"incomplete", 6, 0, i.bytes, "x", arc::kErrData, "length tree is incomplete"});
        BitWriter m;  // 80 codes in a tree of 64
        m.Put(4, 8);
        for (int k = 0; k < 5; ++k) m.Put(0xF5, 8);
        v.push_back({"too many codes", 6, 0, m.bytes, "x", arc::kErrData, "length tree has too many codes"});
    }
    v.push_back(
        {"trees cut short", 6, 0, BitWriter().Put(3, 8).Put(0xF5, 8).bytes, "x", arc::kErrData, "ends too early"});
    return v;
}

TEST(ZipOldMethods, HandMadeStreams) {
    testsupport::TempDir tmp;
    for (const Stream& s : Streams()) {
        ZEntry e{.name = "m", .data = s.declared, .method = s.method, .flags = s.flags, .rawPacked = s.packed};
        const std::string path = tmp / "s.zip";
        WriteFile(path, BuildZip({e}));
        std::string out, why;
        EXPECT_EQ(DecodeFirst(path, out, why), s.rc) << s.what << ": " << why;
        if (s.rc == arc::kOk) {
            EXPECT_EQ(out, s.declared) << s.what;
        } else {
            EXPECT_NE(why.find(s.reason), std::string::npos) << s.what << ": " << why;
            EXPECT_LE(out.size(), s.declared.size()) << s.what;
        }
    }
}

TEST(ZipOldMethods, EmptyMembersReadNothing) {
    testsupport::TempDir tmp;
    for (std::uint16_t m : {1, 2, 5, 6}) {
        ZEntry e{.name = "e", .data = "", .method = m, .rawPacked = ""};
        const std::string path = tmp / "e.zip";
        WriteFile(path, BuildZip({e}));
        std::string out, why;
        EXPECT_EQ(DecodeFirst(path, out, why), arc::kOk) << m << ": " << why;
    }
}

}  // namespace
