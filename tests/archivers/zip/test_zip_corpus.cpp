// Every ZIP of the shared corpus (libarchive's and bsdunzip's test archives), table-driven: the
// listing as stored and each member's outcome. Where our result differs from what those
// projects' own tests expect, the row says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Sinks.h"
#include "ZipReader.h"
#include "archiver.h"
#include "support/ArchiverLib.h"

namespace {

const std::string kCorpus = ZIP_CORPUS;

enum Kind { F, D, L };

struct Row {
    const char* name;
    Kind kind;
    unsigned long long size;
    std::uint32_t crc;
    const char* attr;
    const char* link;
    int decoded;
};

struct Archive {
    const char* file;
    int opened;
    std::vector<Row> rows;
};

// clang-format off
const std::vector<Archive>& Table() {
    static const std::vector<Archive> table = {
    {"test_compat_zip_1.zip", arc::kOk, {
        {"META-INF/MANIFEST.MF", F, 113ull, 0x149fd368, "", "", arc::kOk},
        {"tmp.class", F, 118ull, 0x36a6200b, "", "", arc::kOk},
    }},
    {"test_compat_zip_2.zip", arc::kOk, {
        {"file1", F, 0ull, 0x00000000, "", "", arc::kOk},
        {"file2", F, 6ull, 0xc904a4c7, "", "", arc::kOk},
    }},
    {"test_compat_zip_3.zip", arc::kOk, {
        {"soapui-4.0.0", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"soapui-4.0.0/soapui-settings.xml", F, 1030ull, 0x3daaeb8c, "", "", arc::kOk},
    }},
    {"test_compat_zip_4.zip", arc::kOk, {
        {"foo", F, 4ull, 0x7e3265a8, "R", "", arc::kOk},
        {"bar", F, 4ull, 0x04a2b3e9, "R", "", arc::kOk},
        {"baz", F, 4ull, 0xcc7b39e1, "", "", arc::kOk},
    }},
    {"test_compat_zip_5.zip", arc::kOk, {
        {"Metadata/Job_PT.xml", F, 3559ull, 0x325fa832, "", "", arc::kOk},
        {"Metadata/MXDC_Empty_PT.xml", F, 456ull, 0x3df15ab6, "", "", arc::kOk},
        {"Documents/1/Metadata/Page1_Thumbnail.JPG", F, 1495ull, 0xdeed9adf, "", "", arc::kOk},
        {"Documents/1/Pages/_rels/1.fpage.rels", F, 319ull, 0x064f5550, "", "", arc::kOk},
        {"Documents/1/Pages/1.fpage", F, 902ull, 0x57375f57, "", "", arc::kOk},
        {"Documents/1/Resources/Fonts/3DFDBC8B-4514-41F1-A808-DEA1C79BAC2B.odttf", F, 219156ull, 0xcf6c84e2, "", "", arc::kOk},
        {"Documents/1/_rels/FixedDocument.fdoc.rels", F, 269ull, 0x0f451004, "", "", arc::kOk},
        {"Documents/1/FixedDocument.fdoc", F, 179ull, 0x3d2a860c, "", "", arc::kOk},
        {"_rels/FixedDocumentSequence.fdseq.rels", F, 262ull, 0xca0cb912, "", "", arc::kOk},
        {"FixedDocumentSequence.fdseq", F, 206ull, 0xc6272200, "", "", arc::kOk},
        {"_rels/.rels", F, 441ull, 0xfff220b7, "", "", arc::kOk},
        {"[Content_Types].xml", F, 743ull, 0x5165355f, "", "", arc::kOk},
    }},
    {"test_compat_zip_6.zip", arc::kOk, {
        {"New Folder/New Folder", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"New Folder/New Folder/New Text Document.txt", F, 11ull, 0xbf584315, "A", "", arc::kOk},
    }},
        // Backslash separators (PowerShell): "arc\\test" lists as arc/test.
    {"test_compat_zip_8.zip", arc::kOk, {
        {"arc/test", F, 14ull, 0xa42058f9, "", "", arc::kOk},
    }},
    {"test_read_format_zip.zip", arc::kOk, {
        {"dir", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"file1", F, 18ull, 0x3d66373a, "", "", arc::kOk},
        {"file2", F, 18ull, 0x78787878, "", "", arc::kErrData},
    }},
        // The 0x7075 CRCs of entries 2 and 3 match their local names ("File 2 - xx.txt"), not
        // the central ones; the listing reads only the central directory, so those two keep their
        // stored bytes (0x94, 0x84: no CP932 character) and entry 4, whose CRC matches its central
        // name, takes its Unicode path. libarchive, which checks against local headers, expects
        // the opposite. Their stored bytes are no CP932 (0x94, 0x84 before "."), so the archive's
        // legacy names are read in the code page they fit, CP437 (ö, ä).
    {"test_read_format_zip_7075_utf8_paths.zip", arc::kOk, {
        {"File 1.txt", F, 9ull, 0x7095e962, "A", "", arc::kOk},
        {"File 2 - ö.txt", F, 9ull, 0x7095e962, "A", "", arc::kOk},
        {"File 3 - ä.txt", F, 9ull, 0x7095e962, "A", "", arc::kOk},
        {"File 4 - å.txt", F, 9ull, 0x7095e962, "A", "", arc::kOk},
    }},
        // A local header and nothing else: no end record, so no archive (Info-ZIP agrees).
    {"test_read_format_zip_bz2_hang.zip", arc::kErrFormat, {
    }},
    {"test_read_format_zip_comment_stored_1.zip", arc::kOk, {
        {"file0", F, 0ull, 0x00000000, "", "", arc::kOk},
        {"build.sh", F, 23ull, 0x7dea58ea, "", "", arc::kOk},
    }},
    {"test_read_format_zip_comment_stored_2.zip", arc::kOk, {
        {"file0", F, 81514ull, 0x2b284d36, "", "", arc::kOk},
        {"build.sh", F, 23ull, 0x7dea58ea, "", "", arc::kOk},
    }},
    {"test_read_format_zip_encryption_data.zip", arc::kOk, {
        {"bar.txt", F, 20ull, 0xa1992ae8, "AE", "", arc::kErrEncrypted},
        {"foo.txt", F, 20ull, 0x5206ccff, "AE", "", arc::kErrEncrypted},
    }},
        // The central directory itself is encrypted: nothing can be listed.
    {"test_read_format_zip_encryption_header.zip", arc::kErrEncrypted, {
    }},
    {"test_read_format_zip_encryption_partially.zip", arc::kOk, {
        {"bar.txt", F, 20ull, 0xa1992ae8, "A", "", arc::kOk},
        {"foo.txt", F, 20ull, 0x5206ccff, "AE", "", arc::kErrEncrypted},
    }},
        // Its end record's signature is damaged (00 4B 05 06): no end record, no archive.
    {"test_read_format_zip_extra_padding.zip", arc::kErrFormat, {
    }},
        // CP866 and KOI8-R names carry no flag and are not UTF-8. The CP866 ones are no CP932,
        // so the archive's code page is guessed (CP866); the KOI8-R ones all happen to be valid
        // CP932 (half-width kana, kanji), and an archive whose names all are stays CP932.
    {"test_read_format_zip_filename_cp866.zip", arc::kOk, {
        {"ПРИВЕТ", F, 6ull, 0x1481e1cc, "", "", arc::kOk},
        {"привет", F, 6ull, 0x1481e1cc, "", "", arc::kOk},
    }},
    {"test_read_format_zip_filename_cp932.zip", arc::kOk, {
        {"表だよ/一覧表.txt", F, 5ull, 0xf7d18982, "A", "", arc::kOk},
        {"表だよ/漢字.txt", F, 5ull, 0x426f9ddc, "A", "", arc::kOk},
    }},
    {"test_read_format_zip_filename_koi8r.zip", arc::kOk, {
        {"привет", F, 6ull, 0x1481e1cc, "", "", arc::kOk},
        {"ПРИВЕТ", F, 6ull, 0x1481e1cc, "", "", arc::kOk},
    }},
    {"test_read_format_zip_filename_utf8_jp.zip", arc::kOk, {
        {"表だよ", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"表だよ/一覧表.txt", F, 5ull, 0xf7d18982, "", "", arc::kOk},
        {"表だよ/漢字.txt", F, 5ull, 0x426f9ddc, "", "", arc::kOk},
    }},
    {"test_read_format_zip_filename_utf8_ru.zip", arc::kOk, {
        {"ПРИВЕТ", F, 6ull, 0x1481e1cc, "", "", arc::kOk},
        {"привет", F, 6ull, 0x1481e1cc, "", "", arc::kOk},
    }},
    {"test_read_format_zip_filename_utf8_ru2.zip", arc::kOk, {
        {"鴒襁", F, 6ull, 0x1481e1cc, "", "", arc::kOk},
        {"привет", F, 6ull, 0x1481e1cc, "", "", arc::kOk},
    }},
    {"test_read_format_zip_high_compression.zip", arc::kOk, {
        {"char.bin", F, 262304ull, 0x5f1c1d17, "", "", arc::kOk},
    }},
    {"test_read_format_zip_length_at_end.zip", arc::kOk, {
        {"hello.txt", F, 6ull, 0x363a3020, "", "", arc::kOk},
    }},
    {"test_read_format_zip_lzma.zipx", arc::kOk, {
        {"vimrc", F, 912ull, 0xba8e3baa, "", "", arc::kOk},
    }},
        // A 62-byte local-header fragment without an end record.
    {"test_read_format_zip_malformed1.zip", arc::kErrFormat, {
    }},
    {"test_read_format_zip_msdos.zip", arc::kOk, {
        {"abc", F, 0ull, 0x00000000, "", "", arc::kOk},
        {"def", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"def/foo", F, 0ull, 0x00000000, "", "", arc::kOk},
        {"ghi", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"jkl", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"mno", D, 0ull, 0x00000000, "D", "", arc::kOk},
    }},
    {"test_read_format_zip_nested.zip", arc::kOk, {
        {"small.zip", F, 211ull, 0x6975f4bd, "", "", arc::kOk},
        {"file.txt", F, 53ull, 0x93636dfb, "", "", arc::kOk},
    }},
    {"test_read_format_zip_nofiletype.zip", arc::kOk, {
        {"file1", F, 6ull, 0xe229f704, "", "", arc::kOk},
        {"dir2", D, 0ull, 0x00000000, "D", "", arc::kOk},
    }},
    {"test_read_format_zip_padded1.zip", arc::kOk, {
        {"file0", F, 6ull, 0xfb32c645, "", "", arc::kOk},
        {"file1", F, 6ull, 0xe229f704, "", "", arc::kOk},
    }},
    {"test_read_format_zip_padded2.zip", arc::kOk, {
        {"file0", F, 6ull, 0xfb32c645, "", "", arc::kOk},
        {"file1", F, 6ull, 0xe229f704, "", "", arc::kOk},
    }},
    {"test_read_format_zip_padded3.zip", arc::kOk, {
        {"file0", F, 6ull, 0xfb32c645, "", "", arc::kOk},
        {"file1", F, 6ull, 0xe229f704, "", "", arc::kOk},
    }},
    {"test_read_format_zip_pkware_unix.zip", arc::kOk, {
        {"file1", F, 6ull, 0x363a3020, "", "", arc::kOk},
    }},
    {"test_read_format_zip_size_exceeds_declared_deflate.zip", arc::kOk, {
        {"first", F, 10ull, 0x7f8cd9c2, "", "", arc::kErrData},
        {"second", F, 11ull, 0x0d4a1185, "", "", arc::kOk},
    }},
    {"test_read_format_zip_size_exceeds_declared_stored.zip", arc::kOk, {
        {"first", F, 10ull, 0x131e99cd, "", "", arc::kErrData},
        {"second", F, 11ull, 0x0d4a1185, "", "", arc::kOk},
    }},
    {"test_read_format_zip_symlink.zip", arc::kOk, {
        {"file", F, 5ull, 0x2fec89c1, "", "", arc::kOk},
        {"symlink", L, 4ull, 0x8c9f3610, "L", "file", arc::kOk},
    }},
    {"test_read_format_zip_symlink_unsupported_compression.zip", arc::kOk, {
        {"bad_symlink", F, 9ull, 0x4f198e3e, "L", "", arc::kErrUnsupported},
        {"second", F, 11ull, 0x0d4a1185, "", "", arc::kOk},
    }},
    {"test_read_format_zip_traditional_encryption_data.zip", arc::kOk, {
        {"bar.txt", F, 495ull, 0xa4d8fd47, "E", "", arc::kErrEncrypted},
        {"foo.txt", F, 495ull, 0xb493c7eb, "E", "", arc::kErrEncrypted},
    }},
        // ZIP64 size 4 GiB + 5 over a 5-byte stored body: refused, never padded out.
    {"test_read_format_zip_uncompressed_size_off_by_4gib.zip", arc::kOk, {
        {"hello.txt", F, 4294967301ull, 0x3610a686, "", "", arc::kErrData},
    }},
    {"test_read_format_zip_ux.zip", arc::kOk, {
        {"file1", F, 18ull, 0x3d66373a, "", "", arc::kOk},
    }},
    {"test_read_format_zip_winzip_aes128.zip", arc::kOk, {
        {"README", F, 6818ull, 0x00000000, "E", "", arc::kErrEncrypted},
    }},
    {"test_read_format_zip_winzip_aes256.zip", arc::kOk, {
        {"README", F, 6818ull, 0x00000000, "E", "", arc::kErrEncrypted},
    }},
    {"test_read_format_zip_with_invalid_traditional_eocd.zip", arc::kOk, {
        {"test1.txt", F, 0ull, 0x00000000, "", "", arc::kOk},
        {"test2.txt", F, 0ull, 0x00000000, "", "", arc::kOk},
    }},
    {"test_read_format_zip_zip64a.zip", arc::kOk, {
        {"-", F, 6ull, 0xfb32c645, "", "", arc::kOk},
    }},
    {"test_read_format_zip_zip64b.zip", arc::kOk, {
        {"-", F, 6ull, 0xfb32c645, "", "", arc::kOk},
    }},
    {"unzip-test__test_I.zip", arc::kOk, {
        {"Γειά σου Κόσμε.txt", F, 14ull, 0xb4e89e84, "", "", arc::kOk},
    }},
    {"unzip-test__test_basic.zip", arc::kOk, {
        {"test_basic", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"test_basic/a", F, 11ull, 0x04306a79, "", "", arc::kOk},
        {"test_basic/b", F, 11ull, 0x2f1d39ba, "", "", arc::kOk},
        {"test_basic/c", F, 11ull, 0x360608fb, "", "", arc::kOk},
        {"test_basic/CAPS", F, 14ull, 0xf7415329, "", "", arc::kOk},
    }},
    {"unzip-test__test_encrypted.zip", arc::kOk, {
        {"encrypted", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"encrypted/file.txt", F, 10ull, 0x00000000, "E", "", arc::kErrEncrypted},
    }},
    {"unzip-test__test_f_new.zip", arc::kOk, {
        {"test.txt", F, 6ull, 0xdd3861a8, "", "", arc::kOk},
    }},
    {"unzip-test__test_f_old.zip", arc::kOk, {
        {"test.txt", F, 6ull, 0x363a3020, "", "", arc::kOk},
    }},
    {"unzip-test__test_singlefile.zip", arc::kOk, {
        {"file.txt", F, 6ull, 0x363a3020, "", "", arc::kOk},
    }},
    {"unzip-test__test_symlink_1.zip", arc::kOk, {
        {"dir", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"dlink", L, 3ull, 0xbaab7a10, "L", "dir", arc::kOk},
        {"file.txt", F, 0ull, 0x00000000, "", "", arc::kOk},
        {"flink", L, 8ull, 0xe0f71625, "L", "file.txt", arc::kOk},
        {"insecure.link", L, 10ull, 0xf0fd5006, "L", "../outside", arc::kOk},
    }},
    {"unzip-test__test_symlink_2.zip", arc::kOk, {
        {"dlink/file.txt", F, 12ull, 0xaf083b2d, "", "", arc::kOk},
        {"flink", F, 14ull, 0x23000217, "", "", arc::kOk},
    }},
    {"unzip-test__test_symlink_dotdot.zip", arc::kOk, {
        {"dotdot", L, 2ull, 0x9608161c, "L", "..", arc::kOk},
        {"traildot", L, 6ull, 0x78a98bc5, "L", "sub/..", arc::kOk},
        {"safe.txt", F, 3ull, 0xda160e7d, "", "", arc::kOk},
    }},
        // An extra block longer than its field ends the extra walk; the entries themselves are sound.
    {"unzip-test__test_t_bad.zip", arc::kOk, {
        {"test_basic", D, 0ull, 0x00000000, "D", "", arc::kOk},
        {"test_basic/a", F, 11ull, 0x04306a79, "", "", arc::kOk},
        {"test_basic/b", F, 11ull, 0x2f1d39ba, "", "", arc::kOk},
        {"test_basic/c", F, 11ull, 0x360608fb, "", "", arc::kOk},
        {"test_basic/CAPS", F, 14ull, 0xf7415329, "", "", arc::kOk},
    }},
    };
    return table;
}
// clang-format on

arc::EntryType TypeOf(Kind k) {
    return k == D ? arc::EntryType::Folder : k == L ? arc::EntryType::Symlink : arc::EntryType::File;
}

TEST(ZipCorpus, EveryArchiveListsAndDecodesAsRecorded) {
    for (const Archive& a : Table()) {
        SCOPED_TRACE(a.file);
        zip::Reader r;
        std::string why;
        ASSERT_EQ(r.Open(kCorpus + "/" + a.file, why), a.opened) << why;
        ASSERT_EQ(r.Entries().size(), a.rows.size());
        for (std::size_t i = 0; i < a.rows.size(); ++i) {
            const Row& row = a.rows[i];
            const arc::Entry& e = r.Entries()[i];
            SCOPED_TRACE(row.name);
            EXPECT_EQ(e.name, row.name);
            EXPECT_EQ(e.type, TypeOf(row.kind));
            EXPECT_EQ(e.size, row.size);
            EXPECT_EQ(e.crc, row.crc);
            EXPECT_EQ(e.attr, row.attr);
            EXPECT_EQ(e.linkTarget, row.link);
            arc::NullSink sink;
            std::string reason;
            EXPECT_EQ(r.Decode(i, sink, reason), row.decoded) << reason;
            EXPECT_LE(sink.total, e.size);
            if (row.decoded == arc::kOk && row.kind == F) {
                EXPECT_EQ(sink.total, e.size);
            }
        }
    }
}

TEST(ZipCorpus, TheTableCoversEveryZipOfTheCorpus) {
    std::set<std::string> inTable;
    for (const Archive& a : Table()) inTable.insert(a.file);
    std::set<std::string> onDisk;
    for (const auto& f : std::filesystem::directory_iterator(kCorpus)) {
        std::string n = f.path().filename().string();
        if (n.ends_with(".zip") || n.ends_with(".zipx")) onDisk.insert(n);
    }
    EXPECT_EQ(inTable, onDisk);
}

TEST(ZipCorpus, ExportsAgreeWithTheReader) {
    const auto& lib = testsupport::Library(testsupport::Kind::Zip);
    ASSERT_TRUE(lib.Loaded()) << lib.Error();
    for (const Archive& a : Table()) {
        const std::string path = kCorpus + "/" + a.file;
        const bool ok = a.opened == arc::kOk;
        EXPECT_EQ(lib.Count(path), ok ? static_cast<int>(a.rows.size()) : -1) << a.file;
        EXPECT_EQ(lib.Check(path) != 0, ok) << a.file;
    }
}

}  // namespace
