// AddArchive: what the archive list accepts, in what order it refuses, and what its rows say.
#include <sys/time.h>
#include <unistd.h>

#include <QComboBox>
#include <ctime>
#include <filesystem>

#include "Support.h"
#include "support/CivilTime.h"

namespace fs = std::filesystem;

namespace {
// The pairing every other handler relies on: item k of CB is row k-1 of LVF.
void CheckPairing(TMain& w) {
    QCOMPARE(w.CB->count(), w.LVF->RowCount() + 1);
    QCOMPARE(Text(w.CB->itemText(0)), std::string("圧縮ﾌｧｲﾙ一覧"));
    for (int k = 1; k < w.CB->count(); ++k)
        QCOMPARE(Text(w.CB->itemText(k)), FileUtl().NameOf(std::string(w.LVF->Row(k - 1).Path())));
}

void SetModified(const std::string& path, int y, int mo, int d, int h, int mi, int s) {
    std::tm tm = testsupport::LocalTm(y, mo, d, h, mi, s);
    const std::time_t t = std::mktime(&tm);
    const timeval times[2] = {{t, 0}, {t, 0}};
    utimes(path.c_str(), times);
}
}  // namespace

class ArchiveListTest : public QObject {
    Q_OBJECT
private slots:
    void AcceptsAndRefusesInOrder() {
        Fixture f;
        // Only the LZH and ZIP libraries are there.
        auto w = f.Make({f.LibraryFolder("libs", {"UnLha32.so", "UnZip32.so"})});
        FakeArc lzh(f.Root() + "libs", "UnLha32.so");
        QVERIFY(lzh.Loaded());
        struct Case {
            std::string name;
            bool exists;
            int expected;
            int checks;  // library checks this path costs
        } cases[] = {
            {"a/Data.lzh", true, 1, 1}, {"a/b.tar.LZH", true, 1, 1}, {"a/c.Zip", true, 1, 0},
            {"a/d.rar", true, 0, 0},    {"a/noext", true, 0, 0},     {"a/e.lzh.bak", true, 0, 0},
            {"a/f.cab", true, 0, 0},    {"a/g.arj", true, 0, 0},     {"a/missing.lzh", false, 0, 0},
            {"a/Data.lzh", true, 0, 1},  // the same path again: checked, then refused as listed
            {"a/DATA.lzh", true, 1, 1},  // another spelling is another file here
        };
        for (const Case& c : cases) {
            const std::string path = c.exists ? f.File(c.name) : f.Root() + c.name;
            const int before = lzh.Count("UnlhaCheckArchive|" + path + "|");
            QCOMPARE(int(w->AddArchive(path)), c.expected);
            QCOMPARE(lzh.Count("UnlhaCheckArchive|" + path + "|") - before, c.checks);
        }
        QCOMPARE(w->LVF->RowCount(), 4);
        CheckPairing(*w);
        // A folder named like an archive is never listed.
        fs::create_directories(f.Root() + "a/folder.lzh");
        QCOMPARE(int(w->AddArchive(f.Root() + "a/folder.lzh")), 0);
    }

    void CheckFailedRefusesSilently() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("check", "0");
        const std::string path = f.File("bad.lzh");
        QCOMPARE(int(w->AddArchive(path)), 0);
        QCOMPARE(w->LVF->RowCount(), 0);
        QCOMPARE(w->CB->count(), 1);
        QCOMPARE(lzh.Count("UnlhaGetFileCount|"), 0);
        QVERIFY(f.prompts.asked.empty());
    }

    void RowTexts() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        lzh.Set("count", "12");
        zip.Set("count", "-1");
        const std::string data = f.File("in/Data.lzh", std::string(1234, 'z'));
        const std::string tar = f.File("in/b.tar.LZH", "abc");
        const std::string nocount = f.File("in/x.zip", "");
        for (const std::string& p : {data, tar, nocount}) QCOMPARE(int(w->AddArchive(p)), 1);
        const std::string folder = f.Root() + "in/";
        struct Expected {
            std::string caption, ext, count, size;
        } rows[] = {{"Data", "lzh", "12", "1234"}, {"b.tar", "LZH", "12", "3"}, {"x", "zip", "0", "0"}};
        for (int r = 0; r < 3; ++r) {
            const ListRow& row = w->LVF->Row(r);
            QCOMPARE(std::string(row.Caption()), rows[r].caption);
            QCOMPARE(row.Text(1), rows[r].ext);
            QCOMPARE(row.Text(2), rows[r].count);
            QCOMPARE(row.Text(3), rows[r].size);
            QCOMPARE(row.Text(5), folder);
        }
        QCOMPARE(w->LVF->Row(0).Path(), data);
        QCOMPARE(Text(w->CB->itemText(1)), std::string("Data.lzh"));
        QCOMPARE(Text(w->CB->itemText(2)), std::string("b.tar.LZH"));
        // The column captions, alignments and widths of the archive list.
        const char* captions[] = {"名前", "拡張子", "個数", "ｻｲｽﾞ", "日付   時間", "元ﾌｫﾙﾀﾞ"};
        const Qt::Alignment aligns[] = {Qt::AlignLeft,  Qt::AlignHCenter, Qt::AlignRight,
                                        Qt::AlignRight, Qt::AlignRight,   Qt::AlignLeft};
        const int widths[] = {104, 56, 46, 94, 142, 158};
        QCOMPARE(w->LVF->ColumnCount(), 6);
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(Text(w->LVF->Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()),
                     std::string(captions[c]));
            QCOMPARE(w->LVF->Model()->Columns()[c].Align, aligns[c]);
            QCOMPARE(w->LVF->ColumnWidth(c), widths[c]);
        }
    }

    void DateAndTimeAreLocalMinutes() {
        Fixture f;
        auto w = f.Make();
        const std::string path = f.File("old.lzh");
        SetModified(path, 1999, 3, 5, 9, 7, 41);
        QCOMPARE(int(w->AddArchive(path)), 1);
        QCOMPARE(w->LVF->Row(0).Text(4), std::string("1999/03/05 09:07"));
    }

    void SizesBeyondFourGigabytesStayWhole() {
        Fixture f;
        auto w = f.Make();
        const std::string path = f.File("big.lzh", "");
        fs::resize_file(path, 3ull << 30);  // sparse: costs no disk
        QCOMPARE(int(w->AddArchive(path)), 1);
        QCOMPARE(w->LVF->Row(0).Text(3), std::string("3221225472"));
    }

    void PairingHoldsThroughAdditions() {
        Fixture f;
        auto w = f.Make();
        // Two archives with one name in different folders: two items reading x.zip.
        for (const char* n : {"p/x.zip", "q/x.zip", "p/y.cab", "p/z.arj", "p/w.lzh"}) {
            QCOMPARE(int(w->AddArchive(f.File(n))), 1);
            CheckPairing(*w);
        }
        QCOMPARE(Text(w->CB->itemText(1)), std::string("x.zip"));
        QCOMPARE(Text(w->CB->itemText(2)), std::string("x.zip"));
        // Adding neither selects anything nor changes the current item.
        QCOMPARE(w->CB->currentIndex(), 0);
        QCOMPARE(w->LVF->SelCount(), 0);
    }

    void RealLibrariesAcceptRealArchives() {
        const std::string lzhLibs = RealLibraryFolder("UnLha32.so");
        const std::string zipLibs = RealLibraryFolder("UnZip32.so");
        if (lzhLibs.empty() && zipLibs.empty()) QSKIP("the real archiver libraries are not built yet");
        Fixture f;
        auto w = f.Make({REAL_LIB_DIR});
        int expected = 0;
        if (!lzhLibs.empty()) {
            QCOMPARE(int(w->AddArchive(std::string(APP_DATA_DIR) + "/three.lzh")), 1);
            QCOMPARE(w->LVF->Row(expected++).Text(2), std::string("3"));
            // A file that is no archive at all is refused by the library's check.
            QCOMPARE(int(w->AddArchive(f.File("fake.lzh", "this is plain text, not an archive"))), 0);
        }
        if (!zipLibs.empty()) {
            QCOMPARE(int(w->AddArchive(std::string(APP_DATA_DIR) + "/three.zip")), 1);
            QCOMPARE(w->LVF->Row(expected++).Text(2), std::string("3"));
            QCOMPARE(int(w->AddArchive(f.File("fake.zip", "PK but not really"))), 0);
        }
        QCOMPARE(w->LVF->RowCount(), expected);
    }

    void AProgramIsListedAsTheFirstKindWhoseLibraryTakesIt() {
        Fixture f;
        const std::string libs = f.LibraryFolder("libs", {"UnLha32.so", "UnZip32.so", "Cab32.so", "UnArj32j.so"});
        auto w = f.Make({libs});
        FakeArc lzh(libs, "UnLha32.so"), zip(libs, "UnZip32.so"), cab(libs, "Cab32.so"), arj(libs, "UnArj32j.so");
        lzh.Set("check", "0");
        const std::string exe = f.File("setup.exe");
        std::string why;
        QCOMPARE(int(w->AddArchive(exe, why)), 1);
        QCOMPARE(int(w->LVF->Row(0).Kind()), int(akZip));
        // Asked once each, in table order, up to the one that takes it.
        QCOMPARE(lzh.Count("UnlhaCheckArchive|" + exe + "|"), 1);
        QCOMPARE(zip.Count("UnZipCheckArchive|" + exe + "|"), 1);
        QCOMPARE(cab.Count("CabCheckArchive|" + exe + "|"), 0);
        QCOMPARE(zip.Count("UnZipGetFileCount|" + exe), 1);
        for (FakeArc* fake : {&zip, &cab, &arj}) fake->Set("check", "0");
        QCOMPARE(int(w->AddArchive(f.File("plain.EXE"), why)), 0);
        QCOMPARE(why, std::string("自己解凍書庫ではありません"));
        QCOMPARE(w->LVF->RowCount(), 1);

        // Without any library it could ask, the program says which ones are missing.
        auto bare = f.Make({f.LibraryFolder("none", {})});
        QCOMPARE(int(bare->AddArchive(exe, why)), 0);
        std::string asked;
        for (const ArcKindRow& row : kArcKinds)
            if (row.SelfExtracts) asked += (asked.empty() ? "" : "・") + std::string(row.Library);
        QVERIFY(asked.rfind("UnLha32.so・UnZip32.so・Cab32.so・UnArj32j.so", 0) == 0);
        QCOMPARE(why, "EXE のライブラリ（" + asked + "）が見つかりません");
    }

    void SelfExtractingProgramsAreListedAsTheirArchivesKind() {
        if (RealLibraryFolder("UnLha32.so").empty()) QSKIP("the real archiver libraries are not built yet");
        Fixture f;
        auto w = f.Make({REAL_LIB_DIR});
        const std::string exe = std::string(APP_DATA_DIR) + "/../exe/";
        const struct {
            const char* file;
            std::int32_t kind;
            const char* plain;  // the archive after the program, alone
        } programs[] = {{"lzh.exe", akLzh, "lzh/jlha_h1_lh6.lzh"},
                        {"zip.exe", akZip, "app/three.zip"},
                        {"cab.exe", akCab, "cab/mszip.cab"},
                        {"arj.exe", akArj, "arj/m1.arj"},
                        {"7z.exe", ak7z, "exe/plain.7z"}};
        for (const auto& p : programs) {
            std::string why;
            QCOMPARE(int(w->AddArchive(exe + p.file, why)), 1);
            const ListRow& row = w->LVF->Row(w->LVF->RowCount() - 1);
            // The row keeps the archive's kind, so every later operation goes to its library.
            QCOMPARE(int(row.Kind()), int(p.kind));
            const int count = w->ArcDll->Library(p.kind).GetFileCount(exe + "../" + p.plain);
            QVERIFY(count > 0);
            QCOMPARE(row.Text(2), std::to_string(count));
            const std::string dest = f.Root() + "out/" + p.file + "/";
            QCOMPARE(w->ArcDll->Library(row.Kind()).ExtractArchive(exe + p.file, dest, ""), 0);
            QVERIFY(!std::filesystem::is_empty(dest));
        }
        std::string why;
        QCOMPARE(int(w->AddArchive(exe + "stub.exe", why)), 0);
        QCOMPARE(why, std::string("自己解凍書庫ではありません"));
        QCOMPARE(w->LVF->RowCount(), 5);
        CheckPairing(*w);
    }
};

TOVRA_SUITE(ArchiveListTest)
#include "test_archive_list.moc"
