// Archives that hold folders: the deletion's question says everything that goes, a folder's
// contents included, and the contents list shows where each entry lies in a フォルダ column that
// sorts like the name column and shows only for such archives.
#include <QComboBox>
#include <QHeaderView>
#include <QToolButton>
#include <filesystem>

#include "Support.h"
#include "app/DeleteQuestion.h"

namespace fs = std::filesystem;

namespace {
const std::string kFirstLine = "選択されているファイルを書庫から削除してもいいですか";

// A contents row as a listing makes it; folder entries carry a "D" attribute.
ListRow Entry(const std::string& stored, bool folder = false) {
    TEntryRow e;
    e.FullName = stored;
    FileUtl().SplitName(stored, e.Name, e.Ext);
    e.Attr = folder ? "D" : "A";
    return ContentsRow(e);
}

std::vector<std::string> Column(const ListView* lv, int column) {
    std::vector<std::string> out;
    for (const ListRow& row : lv->Rows()) out.emplace_back(row.Text(column));
    return out;
}

// The fixture's ten entries, as the LZH library lists them.
const std::vector<std::string> kFolderArchive{
    "はじめに.txt",        "資料",        "資料/図.png",   "資料/テキスト", "資料/テキスト/b.txt",
    "資料/テキスト/a.txt", "資料/表.csv", "資料/メモ.txt", "readme.txt",    "写真.jpg"};
}  // namespace

class FoldersTest : public QObject {
    Q_OBJECT
private slots:
    // The fault: a folder row took seven of ten members, and the question said nothing of it.
    // Now it says seven, and names them; the real library then removes just those.
    void DeletingAFolderRowSaysWhatGoes() {
        if (RealLibraryFolder("UnLha32.so").empty()) QSKIP("UnLha32.so is not built");
        Fixture f;
        auto w = f.Make({REAL_LIB_DIR});
        fs::create_directories(f.Root() + "in");
        const std::string archive = f.Root() + "in/folders.lzh";
        fs::copy_file(std::string(APP_DATA_DIR) + "/folders.lzh", archive);
        QCOMPARE(int(w->AddArchive(archive)), 1);
        w->show();
        ShowItem(*w, 1);
        std::vector<std::string> listed;
        for (const ListRow& row : w->LVL->Rows()) listed.emplace_back(row.StoredName());
        QCOMPARE(listed, kFolderArchive);
        SelectRows(*w, w->LVL, {RowStoring(w->LVL, "資料")});
        const std::string asked = "message|【削除確認】|" + kFirstLine +
                                  "\n\n書庫から 7 個のファイルとフォルダが削除されます。"
                                  "\nフォルダ【資料】の中の 6 個も、すべて一緒に削除されます："
                                  "\n　資料/図.png\n　資料/テキスト/\n　資料/テキスト/b.txt\n　資料/テキスト/a.txt"
                                  "\n　資料/表.csv\n　資料/メモ.txt";
        const std::string before = FileBytes(archive);
        f.prompts.messageAnswers = {MsgResult::No};
        w->RemoveButton->click();
        QCOMPARE(f.prompts.asked, std::vector<std::string>{asked});
        QCOMPARE(FileBytes(archive), before);
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->RemoveButton->click();
        QCOMPARE(f.prompts.asked.back(), asked);
        // Seven went, as the question said; three are left.
        QCOMPARE(Column(w->LVL, 7), (std::vector<std::string>{"", "", ""}));
        std::vector<std::string> left;
        for (const ListRow& row : w->LVL->Rows()) left.emplace_back(row.StoredName());
        QCOMPARE(left, (std::vector<std::string>{"はじめに.txt", "readme.txt", "写真.jpg"}));
        // Nothing left in a folder: the folder column goes.
        QVERIFY(!w->LVL->ColumnShown(7));
    }

    // What the question counts and names, against what the library removes for each name it is
    // handed: every entry of that name, and for a folder everything stored below it.
    void QuestionCountsAsTheLibraryRemoves() {
        std::vector<ListRow> many{Entry("f", true)};
        for (int i = 0; i < 12; ++i) many.push_back(Entry("f/n" + std::to_string(i) + ".txt"));
        struct Case {
            const char* name;
            std::vector<ListRow> rows;
            std::vector<char> selected;
            std::string said;  // below the first line
        } cases[] = {
            {"two flat files",
             {Entry("a.txt"), Entry("b.txt"), Entry("c.txt")},
             {1, 0, 1},
             "書庫から 2 個のファイルが削除されます。"},
            {"nothing selected", {Entry("a.txt")}, {0}, "ファイルが選択されていないので、何も削除されません。"},
            // The library takes every entry of a name: a second a.txt goes with the first.
            {"a name stored twice",
             {Entry("a.txt"), Entry("b.txt"), Entry("a.txt")},
             {1, 0, 0},
             "書庫から 2 個のファイルが削除されます。"},
            // 資料2 is no folder below 資料, however its name begins.
            {"a look-alike folder stays",
             {Entry("資料", true), Entry("資料/x.txt"), Entry("資料2", true), Entry("資料2/y.txt"), Entry("資料.txt")},
             {1, 0, 0, 0, 0},
             "書庫から 2 個のファイルとフォルダが削除されます。\n"
             "フォルダ【資料】の中の 1 個も、すべて一緒に削除されます：\n　資料/x.txt"},
            // A folder with its subfolder and a file in it selected as well: each counted once.
            {"nested selections count once",
             {Entry("d", true), Entry("d/e", true), Entry("d/e/x.txt"), Entry("top.txt")},
             {1, 1, 1, 0},
             "書庫から 3 個のファイルとフォルダが削除されます。\n"
             "フォルダ【d】【d/e】の中の 2 個も、すべて一緒に削除されます：\n　d/e/\n　d/e/x.txt"},
            {"ten names and how many more", many, std::vector<char>(13, 0),
             "書庫から 13 個のファイルとフォルダが削除されます。\n"
             "フォルダ【f】の中の 12 個も、すべて一緒に削除されます：\n"
             "　f/n0.txt\n　f/n1.txt\n　f/n2.txt\n　f/n3.txt\n　f/n4.txt\n"
             "　f/n5.txt\n　f/n6.txt\n　f/n7.txt\n　f/n8.txt\n　f/n9.txt\n　…ほか 2 個"},
            // A file stored under a folder's name takes the folder with it: the library matches names.
            {"a file named as a folder",
             {Entry("x"), Entry("x", true), Entry("x/y.txt")},
             {1, 0, 0},
             "書庫から 3 個のファイルとフォルダが削除されます。\n"
             "フォルダ【x】の中の 1 個も、すべて一緒に削除されます：\n　x/y.txt"},
            {"an empty folder",
             {Entry("empty", true), Entry("a.txt")},
             {1, 0},
             "書庫から 1 個のファイルとフォルダが削除されます。\nフォルダ【empty】は空です。"},
            {"four folders, three named",
             {Entry("a", true), Entry("b", true), Entry("c", true), Entry("d", true), Entry("d/x")},
             {1, 1, 1, 1, 0},
             "書庫から 5 個のファイルとフォルダが削除されます。\n"
             "フォルダ【a】【b】【c】ほか 1 個の中の 1 個も、すべて一緒に削除されます：\n　d/x"},
        };
        cases[5].selected[0] = 1;
        for (const Case& c : cases)
            QVERIFY2(DeleteQuestion(kFirstLine, c.rows, c.selected) == kFirstLine + "\n\n" + c.said,
                     (std::string(c.name) + ": " + DeleteQuestion(kFirstLine, c.rows, c.selected)).c_str());
        // The rows in scope are what the library would take, in list order.
        const DeletionScope scope = ScopeOfDeletion(cases[3].rows, cases[3].selected);
        QCOMPARE(scope.Rows, (std::vector<int>{0, 1}));
        QCOMPARE(scope.Folders, std::vector<int>{0});
        QCOMPARE(scope.Below, std::vector<int>{1});
    }

    // The folder column: the folder part of each stored name, shown for an archive that holds
    // folders only, and sorted as the name column sorts.
    void FolderColumnShowsWhereEachEntryIs() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        for (const char* n : {"z.txt", "資料/テキスト/b.txt", "資料", "a.txt", "資料/テキスト", "資料/表.csv"})
            lzh.Add(MakeEntry({n}));
        for (const char* n : {"one.txt", "two.txt"}) zip.Add(MakeEntry({n}));
        w->Dispatch({f.File("deep.lzh"), f.File("flat.zip")});
        w->show();
        QVERIFY(!w->LVL->ColumnShown(7));
        ShowItem(*w, 1);
        QVERIFY(w->LVL->ColumnShown(7));
        QCOMPARE(Text(w->LVL->Model()->headerData(7, Qt::Horizontal, Qt::DisplayRole).toString()),
                 std::string("フォルダ"));
        QCOMPARE(Column(w->LVL, 7), (std::vector<std::string>{"", "資料/テキスト/", "", "", "資料/", "資料/"}));
        QCOMPARE(Text(w->LVL->Model()->data(w->LVL->Model()->index(1, 7), Qt::DisplayRole).toString()),
                 std::string("資料/テキスト/"));
        // Sorted by it: ascending, then descending; rows of one folder keep their order.
        if (TMain::SortToggle != 0) w->LVColumnClick(w->LVL, 0);
        w->LVColumnClick(w->LVL, 7);
        QCOMPARE(Column(w->LVL, 7), (std::vector<std::string>{"", "", "", "資料/", "資料/", "資料/テキスト/"}));
        QCOMPARE(Column(w->LVL, 0), (std::vector<std::string>{"z", "資料", "a", "テキスト", "表", "b"}));
        QCOMPARE(w->LVL->header()->sortIndicatorSection(), 7);
        w->LVColumnClick(w->LVL, 7);
        QCOMPARE(Column(w->LVL, 7), (std::vector<std::string>{"資料/テキスト/", "資料/", "資料/", "", "", ""}));
        // A flat archive: the list as it always looked.
        ShowItem(*w, 2);
        QVERIFY(!w->LVL->ColumnShown(7));
        for (int c = 0; c < 7; ++c) QVERIFY(w->LVL->ColumnShown(c));
        ShowItem(*w, 1);
        QVERIFY(w->LVL->ColumnShown(7));
        QCOMPARE(w->LVL->ColumnWidth(7), 140);
    }
};

TOVRA_SUITE(FoldersTest)
#include "test_folders.moc"
