// Every cabinet of the shared corpus (../shared/corpus/cab), against what its README and the
// projects it comes from say: which ones open, how many files they list, which decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "CabTestUtil.h"

using namespace cabtest;

namespace {

constexpr int kAny = -1;  // some failure; which one depends on where libmspack stops

struct Row {
    const char* file;  // below corpus/cab
    int openRc;        // arc::kOk or the expected failure
    int entries;       // listed files when it opens
    int decoded;       // how many of them decode
    int failRc;        // the result of those that do not (kAny: any error)
};

const Row kRows[] = {
    // libarchive
    {"libarchive/test_fuzz.cab", arc::kOk, 4, 4, 0},
    {"libarchive/test_read_format_cab_1.cab", arc::kOk, 3, 3, 0},
    {"libarchive/test_read_format_cab_2.cab", arc::kOk, 4, 4, 0},
    {"libarchive/test_read_format_cab_3.cab", arc::kOk, 4, 4, 0},
    {"libarchive/test_read_format_cab_filename_cp932.cab", arc::kOk, 2, 2, 0},
    {"libarchive/test_read_format_cab_lzx_16bit.cab", arc::kOk, 1, 1, 0},
    {"libarchive/test_read_format_cab_lzx_e8.cab", arc::kOk, 1, 1, 0},
    {"libarchive/test_read_format_cab_lzx_invalid_history.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libarchive/test_read_format_cab_lzx_literal_control.cab", arc::kOk, 1, 1, 0},
    {"libarchive/test_read_format_cab_lzx_oob.cab", arc::kErrFormat, 0, 0, 0},
    // The two parts lie side by side under the names they give each other.
    {"libarchive/test_read_format_cab_multi.p1.cab", arc::kOk, 1, 1, 0},
    {"libarchive/test_read_format_cab_multi.p2.cab", arc::kOk, 1, 1, 0},
    {"libarchive/test_read_format_cab_skip_malformed.cab", arc::kErrFormat, 0, 0, 0},
    // libmspack
    {"libmspack/bad_folderindex.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/bad_nofiles.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/bad_nofolders.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/bad_signature.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/cve-2010-2800-mszip-infinite-loop.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/cve-2014-9556-qtm-infinite-loop.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/cve-2014-9732-folders-segfault.cab", arc::kOk, 3, 2, arc::kErrData},
    {"libmspack/cve-2015-4470-mszip-over-read.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/cve-2015-4471-lzx-under-read.cab", arc::kOk, 2, 0, arc::kErrData},
    {"libmspack/cve-2017-11423-fname-overread.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/cve-2018-18584-qtm-max-size-block.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/filename-read-violation-1.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/filename-read-violation-2.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/filename-read-violation-3.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/filename-read-violation-4.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/hidden-file-bad-folderid.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/hidden-file-beyond-eof.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/hidden-files.cab", arc::kOk, 2, 2, 0},
    {"libmspack/lzx-main-tree-no-lengths.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/lzx-premature-matches.cab", arc::kOk, 1, 0, arc::kErrData},
    {"libmspack/mszip_lzx_qtm.cab", arc::kOk, 3, 3, 0},
    // Stored under names other than the ones the parts give each other: see the CabSet tests.
    {"libmspack/multi_basic_pt1.cab", arc::kOk, 3, 0, arc::kErrMissingPart},
    {"libmspack/multi_basic_pt2.cab", arc::kOk, 3, 0, arc::kErrMissingPart},
    {"libmspack/multi_basic_pt3.cab", arc::kOk, 3, 0, arc::kErrMissingPart},
    {"libmspack/multi_basic_pt4.cab", arc::kOk, 3, 0, arc::kErrMissingPart},
    {"libmspack/multi_basic_pt5.cab", arc::kOk, 3, 0, arc::kErrMissingPart},
    {"libmspack/normal_255c_filename.cab", arc::kOk, 1, 1, 0},
    {"libmspack/normal_2files_1folder.cab", arc::kOk, 2, 2, 0},
    {"libmspack/normal_2files_2folders.cab", arc::kOk, 4, 4, 0},
    {"libmspack/partial_nodata.cab", arc::kOk, 2, 0, kAny},
    {"libmspack/partial_nofiles.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_nofolder.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_shortextheader.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_shortfile1.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_shortfile2.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_shortfolder.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_shortheader.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_str_nofname.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_str_noninfo.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_str_nonname.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_str_nopinfo.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_str_nopname.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_str_shortfname.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_str_shortninfo.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_str_shortnname.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_str_shortpinfo.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/partial_str_shortpname.cab", arc::kErrFormat, 0, 0, 0},
    {"libmspack/reserve_---.cab", arc::kOk, 2, 2, 0},
    {"libmspack/reserve_--D.cab", arc::kOk, 2, 2, 0},
    {"libmspack/reserve_-F-.cab", arc::kOk, 2, 2, 0},
    {"libmspack/reserve_-FD.cab", arc::kOk, 2, 2, 0},
    {"libmspack/reserve_H--.cab", arc::kOk, 2, 2, 0},
    {"libmspack/reserve_H-D.cab", arc::kOk, 2, 2, 0},
    {"libmspack/reserve_HF-.cab", arc::kOk, 2, 2, 0},
    {"libmspack/reserve_HFD.cab", arc::kOk, 2, 2, 0},
    {"libmspack/search_basic.cab", arc::kOk, 4, 4, 0},
    {"libmspack/search_tricky1.cab", arc::kOk, 2, 2, 0},
};

class CabCorpus : public ::testing::TestWithParam<Row> {};

TEST_P(CabCorpus, OpensListsAndDecodesAsExpected) {
    const Row& row = GetParam();
    Opened o = Open(Corpus(row.file));
    ASSERT_EQ(o.rc, row.openRc) << o.reason;
    if (o.rc != arc::kOk) {
        EXPECT_FALSE(o.reason.empty());
        return;
    }
    const auto& entries = o.reader->Entries();
    ASSERT_EQ(static_cast<int>(entries.size()), row.entries);
    int decoded = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const arc::Entry& e = entries[i];
        EXPECT_FALSE(e.name.empty());
        EXPECT_NE(e.attr.substr(0, 1), "-");
        EXPECT_LE(e.attr.size(), 7u);
        EXPECT_LE(e.method.size(), 7u);
        EXPECT_EQ(e.crc, 0u);
        Decoded d = Decode(*o.reader, i);
        // Never more than the declared size, whatever the data says.
        EXPECT_LE(d.bytes.size(), e.size) << e.name;
        if (d.rc == arc::kOk) {
            EXPECT_EQ(d.bytes.size(), e.size) << e.name;
            ++decoded;
        } else {
            EXPECT_FALSE(d.reason.empty()) << e.name;
            if (row.failRc != kAny) {
                EXPECT_EQ(d.rc, row.failRc) << e.name << ": " << d.reason;
            }
        }
    }
    EXPECT_EQ(decoded, row.decoded);
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string n = info.param.file;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cab, CabCorpus, ::testing::ValuesIn(kRows), RowName);

TEST(CabCorpusTable, CoversEveryCabinetInTheCorpus) {
    std::set<std::string> listed;
    for (const Row& r : kRows) listed.insert(r.file);
    std::set<std::string> present;
    for (const char* sub : {"libarchive", "libmspack"})
        for (const auto& f : std::filesystem::directory_iterator(Corpus(sub)))
            if (f.path().extension() == ".cab") present.insert(std::string(sub) + "/" + f.path().filename().string());
    EXPECT_EQ(listed, present);
}

// What the projects' own tests assert about the contents.
TEST(CabCorpusContent, KnownFilesDecodeToKnownBytes) {
    struct Case {
        const char* file;
        const char* entry;
        std::string bytes;
    } cases[] = {
        {"libarchive/test_read_format_cab_2.cab", "zero", std::string(33000, '\0')},
        {"libarchive/test_read_format_cab_3.cab", "zero", std::string(33000, '\0')},
        {"libarchive/test_read_format_cab_1.cab", "empty", ""},
        {"libarchive/test_read_format_cab_lzx_16bit.cab", "lzx16.bin", "ABABABABABABABAB"},
        {"libarchive/test_read_format_cab_lzx_literal_control.cab", "x", std::string(2, '\0')},
        {"libarchive/test_read_format_cab_multi.p2.cab", "ones", std::string(512, '\1')},
        {"libarchive/test_read_format_cab_filename_cp932.cab", "表だよ/漢字.txt", ""},
    };
    for (const Case& c : cases) {
        Opened o = Open(Corpus(c.file));
        ASSERT_EQ(o.rc, arc::kOk) << c.file;
        std::size_t i = IndexOf(*o.reader, c.entry);
        ASSERT_LT(i, o.reader->Entries().size()) << c.file << " has no " << c.entry;
        Decoded d = Decode(*o.reader, i);
        ASSERT_EQ(d.rc, arc::kOk) << c.file << ": " << d.reason;
        if (!c.bytes.empty() || std::string(c.entry) == "empty") {
            EXPECT_EQ(d.bytes, c.bytes) << c.file;
        }
    }

    Opened names = Open(Corpus("libarchive/test_read_format_cab_1.cab"));
    ASSERT_EQ(names.rc, arc::kOk);
    std::vector<std::string> listed;
    for (const auto& e : names.reader->Entries()) listed.push_back(e.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"empty", "dir1/file1", "dir2/file2"}));

    Opened mixed = Open(Corpus("libmspack/mszip_lzx_qtm.cab"));
    ASSERT_EQ(mixed.rc, arc::kOk);
    std::vector<std::string> methods;
    for (const auto& e : mixed.reader->Entries()) methods.push_back(e.method.substr(0, 3));
    EXPECT_EQ(methods, (std::vector<std::string>{"MSZ", "LZX", "Qua"}));

    Opened dated = Open(Corpus("libmspack/normal_2files_1folder.cab"));
    ASSERT_EQ(dated.rc, arc::kOk);
    const arc::Entry& hello = dated.reader->Entries()[0];
    EXPECT_EQ(hello.name, "hello.c");
    EXPECT_EQ(hello.size, 77u);
    EXPECT_EQ(hello.attr, "A");
    EXPECT_EQ(hello.dosDate, ((1997 - 1980) << 9) | (3 << 5) | 12);
    EXPECT_EQ(hello.dosTime, (11 << 11) | (13 << 5) | (52 / 2));

    Opened longName = Open(Corpus("libmspack/normal_255c_filename.cab"));
    ASSERT_EQ(longName.rc, arc::kOk);
    EXPECT_EQ(longName.reader->Entries()[0].name.size(), 255u);
}

}  // namespace
