// Every LZH archive of the shared corpus, against the listings its README gives: entries
// (name, size, CRC-16), the CRC-32 and length of the first file, and whether every entry
// decodes. The table is read from the README itself, so the two cannot drift apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Commands.h"
#include "LzhFormat.h"
#include "LzhTestUtil.h"
#include "Sinks.h"

namespace {

struct Expected {
    std::string name;
    std::uint64_t size;
    unsigned crc;
};

struct CorpusRow {
    std::string file;
    std::vector<Expected> entries;
    bool hasFirst = false;
    std::uint32_t firstCrc32 = 0;
    std::uint64_t firstLen = 0;
};

std::string Between(const std::string& s, char open, char close, std::size_t& pos) {
    std::size_t a = s.find(open, pos);
    if (a == std::string::npos) return {};
    std::size_t b = s.find(close, a + 1);
    if (b == std::string::npos) return {};
    pos = b + 1;
    return s.substr(a + 1, b - a - 1);
}

std::vector<std::string> SplitOn(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + sep.size();
    }
    return out;
}

// The lzh/lhasa table: | File | OS | Lvl | Method | Entries | lha t | first CRC-32 / len | ...
std::vector<CorpusRow> ReadLhasaTable() {
    std::ifstream in(std::string(TOVRA_CORPUS) + "/README.md");
    std::vector<CorpusRow> rows;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line.rfind("## lzh/lhasa", 0) == 0;
        if (!inSection || line.rfind("| `", 0) != 0) continue;
        // Markdown escapes "|" inside cells as "\|".
        std::string unescaped;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
                unescaped += '\x01';
                ++i;
            } else {
                unescaped += line[i];
            }
        }
        auto cells = SplitOn(unescaped, " | ");
        if (cells.size() < 8) continue;
        CorpusRow row;
        std::size_t pos = 0;
        row.file = Between(cells[0], '`', '`', pos);
        for (const std::string& item : SplitOn(cells[4], "<br>")) {
            std::size_t p = 0;
            Expected e;
            e.name = Between(item, '`', '`', p);
            for (char& c : e.name)
                if (c == '\x01') c = '|';
            auto parts = SplitOn(item, " · ");
            if (parts.size() < 3) continue;
            e.size = std::stoull(parts[parts.size() - 2]);
            e.crc = static_cast<unsigned>(std::stoul(parts.back(), nullptr, 16));
            row.entries.push_back(e);
        }
        std::string first = cells[6];
        if (first.find(" / ") != std::string::npos) {
            row.hasFirst = true;
            row.firstCrc32 = static_cast<std::uint32_t>(std::stoul(first.substr(0, first.find(' ')), nullptr, 16));
            row.firstLen = std::stoull(first.substr(first.find(" / ") + 3));
        }
        rows.push_back(row);
    }
    return rows;
}

// How a listed name compares with the README's: our folders carry no trailing "/", a link is
// listed by its own name, and leading separators are not kept.
std::string Normalize(std::string n) {
    if (n == "(empty)") return "\\(unnamed)";
    std::size_t bar = n.find('|');
    if (bar != std::string::npos) n.resize(bar);
    while (!n.empty() && n.back() == '/') n.pop_back();
    while (!n.empty() && n.front() == '/') n.erase(0, 1);
    return n;
}

// lhasa lowercases names stored all in capitals (MS-DOS style); we keep them as stored. Such a
// name matches the README's lowercased one, anything else must match exactly.
bool SameName(const std::string& ours, const std::string& readme) {
    if (ours == readme) return true;
    if (ours.size() != readme.size()) return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        char a = ours[i], b = readme[i];
        if (a >= 'a' && a <= 'z') return false;  // not an all-capitals name
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Where our listing differs from lhasa's on purpose.
const std::map<std::string, std::vector<std::string>> kNameOverrides = {
    // Control characters become visible escapes.
    {"regression__badterm.lzh", {"tmp/\\x1B]2;malicious\\x07\\x0A"}},
};

// Entries that fail to decode, and why.
const std::map<std::string, int> kDecodeFailures = {
    {"lhark04d__lh7.lzh", arc::kErrData},  // LHARK's own -lh7-, not the LHA method
    {"lhark04d__lh7_long.lzh", arc::kErrData},      {"unlha32__lh2.lzh", arc::kErrUnsupported},  // no -lh2- decoder
    {"unlha32__lh3.lzh", arc::kErrUnsupported},                                                  // no -lh3- decoder
    {"regression__truncated.lzh", arc::kErrFormat},  // its data runs past the end of the file
};

// Decoding 4.7 GB takes too long for a unit test; its listing is still checked.
const std::set<std::string> kNoDecode = {"morphos_lha_2717__h2_huge.lzh"};

TEST(LzhCorpus, LhasaArchivesListAndDecodeAsDocumented) {
    auto rows = ReadLhasaTable();
    if (rows.empty()) GTEST_SKIP() << "corpus not present";
    EXPECT_EQ(rows.size(), 196u);
    int checkedFirst = 0;
    for (const CorpusRow& row : rows) {
        SCOPED_TRACE(row.file);
        std::string path = std::string(TOVRA_CORPUS) + "/lzh/lhasa/" + row.file;
        lzh::LzhReader r;
        std::string reason;
        ASSERT_EQ(r.Open(path, reason), arc::kOk) << reason;
        const auto& entries = r.Entries();
        ASSERT_EQ(entries.size(), row.entries.size());
        auto over = kNameOverrides.find(row.file);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::string want = over != kNameOverrides.end() ? over->second[i] : Normalize(row.entries[i].name);
            EXPECT_TRUE(SameName(entries[i].name, want)) << entries[i].name << " vs " << want;
            EXPECT_FALSE(entries[i].name.empty());
            if (entries[i].type == arc::EntryType::File) {
                EXPECT_EQ(entries[i].size, row.entries[i].size) << entries[i].name;
                EXPECT_EQ(entries[i].crc, row.entries[i].crc) << entries[i].name;
            }
        }
        if (kNoDecode.count(row.file)) continue;
        int expected = kDecodeFailures.count(row.file) ? kDecodeFailures.at(row.file) : arc::kOk;
        EXPECT_EQ(arc::TestArchive(lzh::kFormat, path, reason), expected) << reason;
        // MacLHA stores files MacBinary-wrapped; lhasa unwraps them when extracting, we deliver
        // the stored bytes (checked against the stored CRC-16), so its CRC-32 does not apply.
        bool macBinary = row.file.rfind("maclha_", 0) == 0;
        if (row.hasFirst && expected == arc::kOk && !macBinary) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].type != arc::EntryType::File) continue;
                arc::MemorySink sink(8 << 20);
                ASSERT_EQ(r.Decode(i, sink, reason), arc::kOk) << reason;
                EXPECT_EQ(sink.Bytes().size(), row.firstLen);
                EXPECT_EQ(lzhtest::Crc32(sink.Bytes()), row.firstCrc32);
                ++checkedFirst;
                break;
            }
        }
    }
    EXPECT_GT(checkedFirst, 100);
}

// Every lhasa archive extracted through the library: the result is 0 except where the table
// says why not, and nothing ever lands outside the destination.
TEST(LzhCorpus, LhasaArchivesExtractSafely) {
    auto rows = ReadLhasaTable();
    if (rows.empty()) GTEST_SKIP() << "corpus not present";
    const std::map<std::string, int> failures = {
        {"lh2_222__easubdir.lzh", arc::kErrUnsafePath},          // an EA entry "subdir" is a file where a folder goes
        {"lha_unix114i__h1_symlink3.lzh", arc::kErrUnsafePath},  // link to /absolute/path
        {"lha_unix114i__h2_symlink3.lzh", arc::kErrUnsafePath},
        {"lhark04d__lh7.lzh", arc::kErrData},
        {"lhark04d__lh7_long.lzh", arc::kErrData},
        {"regression__dotdot.lzh", arc::kErrUnsafePath},
        {"regression__symlink2.lzh", arc::kErrUnsafePath},  // etc -> ../../etc, then etc/passwd
        {"regression__symlink3.lzh", arc::kErrUnsafePath},  // etc -> /tmp, then etc/passwd
        {"regression__truncated.lzh", arc::kErrFormat},     // its data runs past the end of the file
        {"unlha32__lh2.lzh", arc::kErrUnsupported},
        {"unlha32__lh3.lzh", arc::kErrUnsupported},
    };
    for (const CorpusRow& row : rows) {
        if (kNoDecode.count(row.file)) continue;
        SCOPED_TRACE(row.file);
        testsupport::TempDir t;
        std::string path = std::string(TOVRA_CORPUS) + "/lzh/lhasa/" + row.file;
        std::string out;
        int expected = failures.count(row.file) ? failures.at(row.file) : arc::kOk;
        EXPECT_EQ(lzhtest::TheLib().Command(
                      "x -d1 " + lzhtest::Quote(path) + " " + lzhtest::Quote(t.Path() + "/dest/") + " ", &out),
                  expected)
            << out;
        for (const std::string& p : testsupport::Tree(t.Path())) EXPECT_EQ(p.rfind("dest", 0), 0u) << p;
        for (const std::string& p : testsupport::Tree(t.Path() + "/dest"))
            EXPECT_EQ(p.find(".tovra-"), std::string::npos) << p;  // no temporary file left
    }
    // foo.txt arrives first as a link to bar.txt, then as a file: the link is replaced, never
    // written through.
    testsupport::TempDir t;
    std::string path = std::string(TOVRA_CORPUS) + "/lzh/lhasa/regression__symlink1.lzh";
    ASSERT_EQ(lzhtest::TheLib().Command("x -d1 " + lzhtest::Quote(path) + " " + lzhtest::Quote(t.Path() + "/") + " "),
              0);
    EXPECT_EQ(testsupport::Tree(t.Path()), std::vector<std::string>{"foo.txt"});
    EXPECT_EQ(testsupport::ReadFile(t.Path() + "/foo.txt"), "hello world\n");
}

struct LibarchiveCase {
    const char* file;
    std::vector<std::string> names;
    int decode;    // TestArchive's result
    bool damaged;  // the walk stops at a damaged header
};

TEST(LzhCorpus, LibarchiveArchives) {
    const std::vector<std::string> six = {"dir", "dir2", "dir2/symlink1", "dir2/symlink2", "file1", "file2"};
    const LibarchiveCase cases[] = {
        {"test_read_format_lha_header0.lzh", six, arc::kOk, false},
        {"test_read_format_lha_header1.lzh", six, arc::kOk, false},
        {"test_read_format_lha_header2.lzh", six, arc::kOk, false},
        {"test_read_format_lha_header3.lzh", {"dir", "dir2", "file1", "file2"}, arc::kOk, false},
        {"test_read_format_lha_lh0.lzh", six, arc::kOk, false},
        {"test_read_format_lha_lh6.lzh", six, arc::kOk, false},
        {"test_read_format_lha_lh7.lzh", six, arc::kOk, false},
        {"test_read_format_lha_withjunk.lzh", six, arc::kOk, false},
        {"test_read_format_lha_filename_cp932.lzh", {"漢字.txt", "表.txt"}, arc::kOk, false},
        {"test_read_format_lha_filename_utf16.lzh",
         {"ÜÖÄüöä/äöüÄÖÜ.txt", "ÜÖÄüöä", "ÜÖÄüöä/テスト.txt", "テスト/äöüÄÖÜ.txt", "テスト", "äöüÄÖÜ.txt"},
         arc::kOk,
         false},
        {"test_read_format_lha_bugfix_0.lzh", {"f"}, arc::kOk, false},
        {"test_read_format_lha_symlink_missing_target.lzh", {"bad_symlink", "second"}, arc::kOk, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = std::string(TOVRA_CORPUS) + "/lzh/libarchive/" + c.file;
        if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "corpus not present";
        lzh::LzhReader r;
        std::string reason;
        ASSERT_EQ(r.Open(path, reason), arc::kOk) << reason;
        std::vector<std::string> names;
        for (const auto& e : r.Entries()) names.push_back(e.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(r.Damage().empty(), !c.damaged);
        EXPECT_EQ(arc::TestArchive(lzh::kFormat, path, reason), c.decode) << reason;
    }
    // 18 sound headers, then one of absurd size: listed up to there, then a clean stop.
    std::string path = std::string(TOVRA_CORPUS) + "/lzh/libarchive/test_read_format_lha_oversize_header.lzh";
    lzh::LzhReader r;
    std::string reason;
    ASSERT_EQ(r.Open(path, reason), arc::kOk);
    EXPECT_EQ(r.Entries().size(), 18u);
    EXPECT_NE(r.Damage(), "");
    EXPECT_EQ(arc::TestArchive(lzh::kFormat, path, reason), arc::kErrFormat);
    // The libarchive fuzz seed: six archives one after the other.
    lzh::LzhReader f;
    ASSERT_EQ(f.Open(std::string(TOVRA_CORPUS) + "/lzh/libarchive/test_fuzz.lzh", reason), arc::kOk);
    EXPECT_EQ(f.Entries().size(), 29u);
    // Symlink targets as stored, read through CP932-aware splitting.
    lzh::LzhReader h1;
    ASSERT_EQ(h1.Open(std::string(TOVRA_CORPUS) + "/lzh/libarchive/test_read_format_lha_header0.lzh", reason),
              arc::kOk);
    EXPECT_EQ(h1.Entries()[2].linkTarget, "../file1");
    // Unix times and modes as libarchive's own tests expect them, at levels 0, 1 and 2.
    for (const char* f :
         {"test_read_format_lha_header0.lzh", "test_read_format_lha_header1.lzh", "test_read_format_lha_header2.lzh"}) {
        SCOPED_TRACE(f);
        lzh::LzhReader u;
        ASSERT_EQ(u.Open(std::string(TOVRA_CORPUS) + "/lzh/libarchive/" + f, reason), arc::kOk);
        EXPECT_EQ(u.Entries()[0].mode & 0777, 0750u);
        EXPECT_EQ(u.Entries()[4].mtime, 86401);
        EXPECT_EQ(u.Entries()[2].mtime, 172802);
    }
    lzh::LzhReader s2;
    ASSERT_EQ(s2.Open(std::string(TOVRA_CORPUS) + "/lzh/lhasa/lha_unix114i__h1_symlink2.lzh", reason), arc::kOk);
    EXPECT_EQ(s2.Entries()[0].linkTarget, "path/to/target");
}

}  // namespace
