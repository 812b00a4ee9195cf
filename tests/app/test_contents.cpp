// ListContents: one row per entry in the library's order, the texts of each column, and what a
// vanished archive, a repeated listing and a listing already running do.
#include <QComboBox>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "Support.h"
#include "app/RowTexts.h"

namespace fs = std::filesystem;

class ContentsTest : public QObject {
    Q_OBJECT
private slots:
    // The date column is built by hand for speed: it must read exactly as printf's format would,
    // whatever the library put in the fields (they are not validated).
    void DateTextMatchesThePrintfFormat() {
        const int values[] = {0,
                              1,
                              9,
                              10,
                              12,
                              31,
                              59,
                              99,
                              100,
                              1980,
                              2107,
                              9999,
                              12345,
                              -1,
                              -9,
                              -10,
                              -123,
                              std::numeric_limits<int>::max(),
                              std::numeric_limits<int>::min()};
        for (int a : values)
            for (int b : {0, 7, 12, -3, 100, std::numeric_limits<int>::min()}) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "%4d/%2.2d/%2.2d %2.2d:%2.2d", a, b, a, b, a);
                QCOMPARE(FormatDateTime(a, b, a, b, a), std::string(buf));
            }
    }

    // The ratio column shows the library's tenths of a percent, every one of them, exactly as the
    // percentage with one decimal reads.
    void RatioTextIsThePercentageWithOneDecimal() {
        for (std::uint32_t permille = 0; permille <= 0xFFFF; ++permille)
            if (FormatPermille(permille) != FormatFixed1(permille / 10.0)) QFAIL(qPrintable(QString::number(permille)));
        QCOMPARE(FormatPermille(0), std::string("0.0"));
        QCOMPARE(FormatPermille(5), std::string("0.5"));
        QCOMPARE(FormatPermille(1000), std::string("100.0"));
    }

    void RowsInLibraryOrderWithTheirFormats() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"z.txt", 1234, 600, 486, 1998, 12, 31, 23, 59, 58, "A"}));
        lzh.Add(MakeEntry({"sub/a.doc", 0, 0, 0, 1999, 3, 5, 9, 7, 40, "RA"}));
        lzh.Add(MakeEntry({"big.bin", 4294967295u, 4000000000u, 1000, 2001, 1, 1, 0, 0, 0, "A"}));
        lzh.Add(MakeEntry({"noext", 7, 7, 1000, 2001, 1, 1, 0, 0, 0, ""}));
        const std::string archive = f.File("a.lzh");
        w->ListContents(archive);
        QCOMPARE(w->LVL->RowCount(), 4);
        struct Expected {
            const char* name;
            const char* ext;
            const char* org;
            const char* comp;
            const char* ratio;
            const char* date;
            const char* attr;
            const char* full;
        } rows[] = {
            {"z", "txt", "      1234", "       600", "48.6", "1998/12/31 23:59", "A", "z.txt"},
            {"a", "doc", "         0", "         0", "0.0", "1999/03/05 09:07", "RA", "sub/a.doc"},
            {"big", "bin", "4294967295", "4000000000", "100.0", "2001/01/01 00:00", "A", "big.bin"},
            {"noext", "", "         7", "         7", "100.0", "2001/01/01 00:00", "", "noext"},
        };
        for (int r = 0; r < 4; ++r) {
            const ListRow& row = w->LVL->Row(r);
            QCOMPARE(std::string(row.Caption()), std::string(rows[r].name));
            const char* subs[] = {rows[r].ext, rows[r].org, rows[r].comp, rows[r].ratio, rows[r].date, rows[r].attr};
            for (int s = 0; s < 6; ++s) QCOMPARE(row.Text(s + 1), std::string(subs[s]));
            QCOMPARE(row.StoredName(), std::string(rows[r].full));
        }
        // One open, one first, a next per entry, one close.
        QCOMPARE(lzh.Count("UnlhaOpenArchive|" + archive + "|0|"), 1);
        QCOMPARE(lzh.Count("UnlhaFindFirst|7|*.*"), 1);
        QCOMPARE(lzh.Count("UnlhaFindNext|7"), 4);
        QCOMPARE(lzh.Count("UnlhaCloseArchive|7"), 1);
        QVERIFY(!w->ListingBusy);
        QCOMPARE(w->LVL->SelCount(), 0);
    }

    void ColumnsOfTheContentsList() {
        Fixture f;
        auto w = f.Make();
        const char* captions[] = {"名前",   "拡張子",      "ﾌｧｲﾙｻｲｽﾞ", "圧縮ｻｲｽﾞ",
                                  "圧縮率", "日付　 時間", "属性",     "フォルダ"};
        const Qt::Alignment aligns[] = {Qt::AlignLeft,  Qt::AlignHCenter, Qt::AlignRight,   Qt::AlignRight,
                                        Qt::AlignRight, Qt::AlignRight,   Qt::AlignHCenter, Qt::AlignLeft};
        const int widths[] = {104, 56, 94, 94, 56, 142, 54, 140};
        QCOMPARE(w->LVL->ColumnCount(), 8);
        w->LVL->ShowColumn(7, true);  // hidden until an archive with folders is listed
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(w->LVL->Model()->Columns()[c].Caption, std::string(captions[c]));
            QCOMPARE(w->LVL->Model()->Columns()[c].Align, aligns[c]);
            QCOMPARE(w->LVL->ColumnWidth(c), widths[c]);
        }
        QCOMPARE(w->LVL->Tag(), 1);
        QCOMPARE(w->LVF->Tag(), 0);
    }

    // An archive gone from disk: choosing it says so instead of showing an empty list, and offers
    // to take its row away; No keeps the row, Yes removes it and its drop-down item.
    void VanishedArchiveIsToldAndItsRowOffered() {
        for (bool remove : {false, true}) {
            Fixture f;
            auto w = f.Make();
            FakeArc lzh(FAKE_DIR, "UnLha32.so");
            lzh.Add(MakeEntry({"a.txt"}));
            const std::string archive = f.File("gone.lzh"), other = f.File("other.lzh");
            w->Dispatch({archive, other});
            w->show();
            ShowItem(*w, 1);
            QCOMPARE(w->LVL->RowCount(), 1);
            ShowItem(*w, 0);
            fs::remove(archive);
            if (remove) f.prompts.messageAnswers = {MsgResult::Yes};
            // By a double-click on its row, as the user would.
            SelectRows(*w, w->LVF, {0});
            w->LVDblClick(w->LVF);
            QCOMPARE(lzh.Count("UnlhaOpenArchive|"), 1);  // the library is not asked about a missing file
            QVERIFY(!w->ListingBusy);
            QCOMPARE(f.prompts.asked.size(), std::size_t(1));
            QVERIFY(f.prompts.asked[0].find("【gone.lzh】が見つかりません。") != std::string::npos);
            QVERIFY(f.prompts.asked[0].find("一覧から外しますか？") != std::string::npos);
            QCOMPARE(f.prompts.buttons[0], MsgButtons::YesNo);
            QVERIFY(f.prompts.told.empty());
            // Back on the archive list, not on an empty contents list.
            QCOMPARE(w->CB->currentIndex(), 0);
            QVERIFY(w->LVF->isVisible());
            QCOMPARE(w->LVF->RowCount(), remove ? 1 : 2);
            QCOMPARE(w->CB->count(), remove ? 2 : 3);
            QCOMPARE(std::string(w->LVF->Row(remove ? 0 : 1).Path()), other);
            QCOMPARE(Text(w->CB->itemText(remove ? 1 : 2)), std::string("other.lzh"));
            QCOMPARE(w->PanelText(0), remove ? std::string("   0/   1") : std::string("   0/   2"));
        }
    }

    // A listing the library gives up on part way shows the rows read and says how far it got and
    // why; the normal end (-1) says nothing, and a failure before the first entry is told too.
    void ListingCutShortIsTold() {
        struct Case {
            const char* name;
            int entries;
            const char* end;
            const char* told;         // empty: nothing told
            const char* count = "5";  // what the library counted when the archive was added
        } cases[] = {
            {"normal end", 3, "-1", "", "3"},
            {"more entries than counted", 3, "-1", "", "2"},
            {"an end before the count", 2, "-1",
             "【一覧を読めません】|【a.lzh】の一覧は途中までしか読めませんでした。\n2 "
             "個目のファイルまでを表示しています"
             "（書庫には 5 "
             "個あるはずです）。\n理由：一覧に加えたときより書庫が短くなっています（途中で切れたか、書き換えられたよう"
             "です）"},
            {"damaged after two", 2, "3",
             "【一覧を読めません】|【a.lzh】の一覧は途中までしか読めませんでした。\n2 "
             "個目のファイルまでを表示しています"
             "（書庫には 5 個あるはずです）。\n理由：書庫の形式が違うか、ヘッダーが壊れています"},
            {"damaged at once", 0, "8",
             "【一覧を読めません】|【a.lzh】の中身を読めませんでした（書庫には 5 "
             "個あるはずです）。\n理由：データが壊れています（CRC "
             "またはサイズが合いません）"},
        };
        for (const Case& c : cases) {
            Fixture f;
            auto w = f.Make();
            FakeArc lzh(FAKE_DIR, "UnLha32.so");
            lzh.Set("count", c.count);
            for (int i = 0; i < c.entries; ++i) lzh.Add(MakeEntry({"m" + std::to_string(i) + ".txt"}));
            QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
            lzh.Set("end", c.end);
            ShowItem(*w, 1);
            QVERIFY2(w->LVL->RowCount() == c.entries, c.name);
            QVERIFY(!w->ListingBusy);
            QCOMPARE(lzh.Count("UnlhaCloseArchive|"), 1);
            QCOMPARE(f.prompts.told, *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
        }
        // The library refusing a file that is there is told as well.
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        lzh.Set("open", "0");
        ShowItem(*w, 1);
        QCOMPARE(f.prompts.told,
                 std::vector<std::string>{
                     "【一覧を読めません】|【a.lzh】を開けませんでした。\n理由：書庫を開けないか、読めません"});
    }

    void SecondListingReplacesTheFirst() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        for (const char* n : {"1.txt", "2.txt", "3.txt"}) lzh.Add(MakeEntry({n}));
        zip.Add(MakeEntry({"only.txt"}));
        const std::string a = f.File("a.lzh"), b = f.File("b.zip");
        w->ListContents(a);
        w->ListContents(a);
        QCOMPARE(w->LVL->RowCount(), 3);
        w->ListContents(b);
        QCOMPARE(w->LVL->RowCount(), 1);
        QCOMPARE(w->LVL->Row(0).StoredName(), std::string("only.txt"));
    }

    void FailedOpenAndBusyListing() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt"}));
        const std::string archive = f.File("a.lzh");
        w->ListContents(archive);
        // A listing asked for while one runs changes nothing.
        w->ListingBusy = true;
        w->ListContents(f.File("other.lzh"));
        QCOMPARE(w->LVL->RowCount(), 1);
        QCOMPARE(lzh.Count("UnlhaOpenArchive|"), 1);
        w->ListingBusy = false;
        // The library refusing the archive leaves the list empty and the flag clear ...
        lzh.Set("open", "0");
        w->ListContents(archive);
        QCOMPARE(w->LVL->RowCount(), 0);
        QVERIFY(!w->ListingBusy);
        QCOMPARE(lzh.Count("UnlhaFindFirst|"), 1);
        // ... and the next listing works.
        lzh.Set("open", "9");
        w->ListContents(archive);
        QCOMPARE(w->LVL->RowCount(), 1);
        // An archive without entries: the handle is still closed.
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        w->ListContents(f.File("empty.zip"));
        QCOMPARE(w->LVL->RowCount(), 0);
        QCOMPARE(zip.Count("UnZipCloseArchive|7"), 1);
    }

    void LibraryWithoutFindNextListsTheFirstEntry() {
        Fixture f;
        auto w = f.Make({FAKE_PARTIAL_DIR});
        FakeArc lzh(FAKE_PARTIAL_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"first.txt"}));
        lzh.Add(MakeEntry({"second.txt"}));
        w->ListContents(f.File("a.lzh"));
        QCOMPARE(w->LVL->RowCount(), 1);
        QCOMPARE(lzh.Count("UnlhaCloseArchive|"), 1);
    }

    void HundredThousandEntries() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (int i = 0; i < 100000; ++i)
            lzh.Add(MakeEntry({"f" + std::to_string(i) + ".txt", 4000000000u, 1000000000u, 250}));
        const std::string archive = f.File("many.lzh");
        QCOMPARE(int(w->AddArchive(archive)), 1);
        ShowItem(*w, 1);
        QCOMPARE(w->LVL->RowCount(), 100000);
        QCOMPARE(w->LVL->Row(99999).StoredName(), std::string("f99999.txt"));
        // Sums far beyond 32 bits, not wrapped.
        QCOMPARE(w->PanelText(1), std::string("ﾌｧｲﾙ         0/400000000000000"));
        QCOMPARE(w->PanelText(3), std::string("率   0.0/ 25.0"));
    }

    // A real LZH archive cut short after it joined the list: the library gives up on the headers
    // it cannot read, and the listing says so rather than pass off what it got as the whole.
    void TruncatedRealArchiveIsTold() {
        if (RealLibraryFolder("UnLha32.so").empty()) QSKIP("the real archiver libraries are not built yet");
        Fixture f;
        auto w = f.Make({REAL_LIB_DIR});
        const std::string archive = f.Root() + "three.lzh";
        fs::copy_file(std::string(APP_DATA_DIR) + "/three.lzh", archive);
        QCOMPARE(int(w->AddArchive(archive)), 1);
        fs::resize_file(archive, fs::file_size(archive) - 40);
        ShowItem(*w, 1);
        QVERIFY(w->LVL->RowCount() < 3);
        QCOMPARE(f.prompts.told.size(), std::size_t(1));
        QVERIFY2(f.prompts.told[0].rfind("【一覧を読めません】|【three.lzh】", 0) == 0, f.prompts.told[0].c_str());
        QVERIFY2(f.prompts.told[0].find("理由：") != std::string::npos, f.prompts.told[0].c_str());
    }

    void RealArchivesListed() {
        Fixture f;
        auto w = f.Make({REAL_LIB_DIR});
        int listed = 0;
        for (const char* lib : {"UnLha32.so", "UnZip32.so"}) {
            if (RealLibraryFolder(lib).empty()) continue;
            const std::string archive =
                std::string(APP_DATA_DIR) + (std::string(lib) == "UnLha32.so" ? "/three.lzh" : "/three.zip");
            w->ListContents(archive);
            QCOMPARE(w->LVL->RowCount(), 3);
            QCOMPARE(w->LVL->Row(0).StoredName(), std::string("hello.txt"));
            QCOMPARE(w->LVL->Row(0).Text(2), std::string("         6"));
            QCOMPARE(w->LVL->Row(1).StoredName(), std::string("docs/long.txt"));
            QCOMPARE(w->LVL->Row(1).Text(2), std::string("       901"));
            QCOMPARE(w->LVL->Row(2).Text(2), std::string("         0"));
            QCOMPARE(w->LVL->Row(0).Text(5), std::string("2001/02/03 04:05"));
            ++listed;
        }
        if (listed == 0) QSKIP("the real archiver libraries are not built yet");
    }
};

TOVRA_SUITE(ContentsTest)
#include "test_contents.moc"
