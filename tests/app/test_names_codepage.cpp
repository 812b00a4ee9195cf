// ファイル名の文字コード: the code page chosen for an archive's names, kept by its row, lists the
// contents again, and lasts while the archive is listed; and the submenu that chooses it.
#include <QAction>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Support.h"
#include "app/NamesCodePageMenu.h"
#include "archive/NameCodePages.h"

namespace {

// Reads the whole file byte for byte. A file that cannot be opened yields an empty string instead
// of an error, so a wrong data path shows up later, when the archive made from it is added or
// listed.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted by byte value, so the comparisons below do not depend on the order in which the window
// shows its rows.
std::vector<std::string> Listed(const TMain& w) {
    std::vector<std::string> names;
    for (const ListRow& row : w.LVL->Rows()) names.emplace_back(row.StoredName());
    std::sort(names.begin(), names.end());
    return names;
}

// An unknown name gives -1 and "auto" gives 0, so a misspelt page here would not pass for the
// automatic choice.
int PageIndex(const char* name) { return NameCodePageIndex(name); }

}  // namespace

class NamesCodePageTest : public QObject {
    Q_OBJECT
private slots:
    void AChoiceListsTheArchiveAgainAndStaysWithItsRow() {
        if (RealLibraryFolder("UnZip32.so").empty()) QSKIP("the real archiver libraries are not built yet");
        Fixture f;
        auto w = f.Make({REAL_LIB_DIR});
        const std::string gbk = f.File("gbk_short.zip", Bytes(std::string(APP_DATA_DIR) + "/../zip/gbk_short.zip"));
        const std::string cp932 = f.File("cp932.zip", Bytes(std::string(APP_DATA_DIR) + "/../zip/cp932.zip"));
        QCOMPARE(int(w->AddArchive(gbk)), 1);
        QCOMPARE(int(w->AddArchive(cp932)), 1);
        // Items count from one past the row: row 0 of LVF is item 1, row 1 is item 2.
        ShowItem(*w, 1);
        const std::vector<std::string> automatic{"新建文本文档.txt", "说明.txt"};
        QCOMPARE(Listed(*w), automatic);
        QCOMPARE(w->LVF->Row(0).NamesCodePage(), 0);

        // Shown: listed again at once, in the page chosen.
        w->ChooseNamesCodePage(0, PageIndex("CP932"));
        QCOMPARE(w->LVF->Row(0).NamesCodePage(), PageIndex("CP932"));
        // The GBK bytes of 说明 are CB B5 C3 F7. In CP932 the first three are the half-width ﾋｵﾃ,
        // while F7 is a lead byte that "." cannot complete, so it is listed as the four characters
        // \xF7. The sort order turns round too, as ﾋ comes before ﾐ.
        QCOMPARE(Listed(*w), (std::vector<std::string>{"ﾋｵﾃ\\xF7.txt", "ﾐﾂｽｨﾎﾄｱｾﾎﾄｵｵ.txt"}));
        QCOMPARE(w->NamesCodePageOf(gbk), PageIndex("CP932"));
        // The other archive keeps the libraries' own choice.
        QCOMPARE(w->NamesCodePageOf(cp932), 0);
        ShowItem(*w, 2);
        // In CP932 the second byte of 能, 表 and ソ is 5C, the code of a backslash. These names come
        // out whole only if that byte is not taken for a folder separator.
        QCOMPARE(Listed(*w), (std::vector<std::string>{"能/表.txt", "表", "表/ソフト.txt"}));

        // Not shown: the choice waits for the next listing.
        w->ChooseNamesCodePage(0, PageIndex("GBK"));
        ShowItem(*w, 1);
        // Row 0 was last listed in CP932, so getting the Chinese names back shows that the waiting
        // choice was used.
        QCOMPARE(Listed(*w), automatic);
        // Back to 自動.
        w->ChooseNamesCodePage(0, 0);
        QCOMPARE(Listed(*w), automatic);
        // GBK and the automatic choice list the same names here; the stored 0 is what tells them
        // apart.
        QCOMPARE(w->LVF->Row(0).NamesCodePage(), 0);
        // Out of range: nothing changes.
        w->ChooseNamesCodePage(0, 99);
        w->ChooseNamesCodePage(5, 1);
        QCOMPARE(w->LVF->Row(0).NamesCodePage(), 0);
    }

    // What 書庫の情報 shows: the page the library read the names in, and whether it chose it.
    void TheInformationNamesThePageInUse() {
        if (RealLibraryFolder("UnZip32.so").empty()) QSKIP("the real archiver libraries are not built yet");
        Fixture f;
        auto w = f.Make({REAL_LIB_DIR});
        const std::string gbk = f.File("gbk_short.zip", Bytes(std::string(APP_DATA_DIR) + "/../zip/gbk_short.zip"));
        const std::string utf8 = f.File("utf8.zip", Bytes(std::string(APP_DATA_DIR) + "/../zip/utf8.zip"));
        const TArcDll::KindLibrary& zip = w->ArcDll->Library(akZip);
        QCOMPARE(NamesCodePageInUse(zip, gbk, 0), std::string("GBK (CP936)（自動）"));
        // A page asked for by index is named without （自動）, even though detection would have picked
        // GBK for this archive.
        QCOMPARE(NamesCodePageInUse(zip, gbk, PageIndex("BIG5")), std::string("Big5"));
        QCOMPARE(NamesCodePageInUse(zip, utf8, 0), std::string("UTF-8（自動）"));
        // An archive that cannot be read has no page to name, so the text is empty.
        QCOMPARE(NamesCodePageInUse(zip, f.Root() + "missing.zip", 0), std::string());
        // The choice was the scope's only: the next listing is automatic again.
        QCOMPARE(NamesCodePageInUse(zip, gbk, 0), std::string("GBK (CP936)（自動）"));
    }

    // An extraction of the archive writes the names it lists in its chosen page.
    void AnExtractionWritesTheNamesOfTheChosenPage() {
        if (RealLibraryFolder("UnZip32.so").empty()) QSKIP("the real archiver libraries are not built yet");
        Fixture f;
        const std::string gbk = f.File("out/gbk_short.zip", Bytes(std::string(APP_DATA_DIR) + "/../zip/gbk_short.zip"));
        auto w = f.Make({REAL_LIB_DIR});
        QCOMPARE(int(w->AddArchive(gbk)), 1);
        // The archive has not been shown, so the extraction has to take the page from the row, not
        // from an earlier listing.
        w->ChooseNamesCodePage(0, PageIndex("CP932"));
        w->ExtractWithoutWindow({gbk}, false);
        QVERIFY(std::filesystem::exists(f.Root() + "out/ﾐﾂｽｨﾎﾄｱｾﾎﾄｵｵ.txt"));
        // The backslash is part of the file name on disk, not a folder separator.
        QVERIFY(std::filesystem::exists(f.Root() + "out/ﾋｵﾃ\\xF7.txt"));
        // Had the page been detected instead, this is the name that would have been written.
        QVERIFY(!std::filesystem::exists(f.Root() + "out/说明.txt"));
    }

    void TheMenuOffersEveryPageWithTheCurrentOneChecked() {
        QWidget parent;
        // No page has the index -1, so the later check for 4 proves the callback ran.
        int chosen = -1;
        QMenu* menu = NamesCodePageMenu(&parent, PageIndex("KOI8-R"), [&](int i) { chosen = i; });
        QCOMPARE(Text(menu->title()), std::string("ファイル名の文字コード"));
        std::vector<std::string> labels;
        std::vector<QAction*> items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) {
                // With separators left out, an item's position in the vector equals its page
                // index, which the checks below rely on.
                labels.push_back(Text(a->text()));
                items.push_back(a);
            }
        const std::vector<std::string> expected{
            "自動",  "Shift_JIS (CP932)", "UTF-8", "EUC-JP", "GBK (CP936)", "Big5",      "EUC-KR (CP949)", "CP437",
            "CP850", "Latin-1 (CP1252)",  "CP866", "KOI8-R", "CP1251",      "ISO-8859-2"};
        QCOMPARE(labels, expected);
        for (std::size_t i = 0; i < items.size(); ++i) {
            QVERIFY(items[i]->isCheckable());
            // KOI8-R is index 11, so that item alone starts checked.
            QCOMPARE(items[i]->isChecked(), static_cast<int>(i) == PageIndex("KOI8-R"));
        }
        items[4]->trigger();
        QCOMPARE(chosen, 4);
        QVERIFY(items[4]->isChecked());
        // Choosing GBK must also clear the old mark, since the items exclude one another.
        QVERIFY(!items[11]->isChecked());
    }

    void CommandLineNamesAndLabels() {
        QCOMPARE(NameCodePageIndex("auto"), 0);
        QCOMPARE(NameCodePageIndex("shift_jis"), NameCodePageIndex("CP932"));
        QCOMPARE(NameCodePageIndex("gbk"), NameCodePageIndex("CP936"));
        QCOMPARE(NameCodePageIndex("euc-kr"), NameCodePageIndex("CP949"));
        QCOMPARE(NameCodePageIndex("Latin-1"), NameCodePageIndex("CP1252"));
        // An unknown name is reported as -1, apart from 0, which means automatic.
        QCOMPARE(NameCodePageIndex("CP999"), -1);
        QCOMPARE(NameCodePageIndex(""), 0);
        QCOMPARE(NameCodePageLabel("CP932"), std::string("Shift_JIS (CP932)"));
        QCOMPARE(NameCodePageLabel("utf-8"), std::string("UTF-8"));
        // A name outside the table is its own label, while a known one gets the table's spelling,
        // as utf-8 does above.
        QCOMPARE(NameCodePageLabel("X-OTHER"), std::string("X-OTHER"));
    }
};

TOVRA_SUITE(NamesCodePageTest)
#include "test_names_codepage.moc"
