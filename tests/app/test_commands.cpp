// The toolbar's commands: the enabled states through a whole cycle of selections and views,
// removing archives from the list, deleting members from an LZH archive (with the fake and with
// the real library), the options button, help and F1.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QItemSelection>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

#include "Support.h"
#include "settings/TovraOpti.h"
#include "support/LzhBuilder.h"

namespace fs = std::filesystem;

namespace {
#define CHECK_BUTTONS(w, e, s)                             \
    do {                                                   \
        QCOMPARE((w).ExtractButton->isEnabled(), bool(e)); \
        QCOMPARE((w).RemoveButton->isEnabled(), bool(s));  \
    } while (0)

void CheckPairing(TMain& w) {
    QCOMPARE(w.CB->count(), w.LVF->RowCount() + 1);
    for (int k = 1; k < w.CB->count(); ++k)
        QCOMPARE(Text(w.CB->itemText(k)), FileUtl().NameOf(std::string(w.LVF->Row(k - 1).Path())));
}

// The question's first line; what goes is said below it.
const std::string kDeleteAsked = "message|【削除確認】|選択されているファイルを書庫から削除してもいいですか\n\n";

// Runs `body` on the options dialog once it is up and running its own loop.
void WithOptions(std::function<void(TOpti&)> body) {
    QTimer::singleShot(0, [body] {
        QVERIFY(Opti != nullptr);
        body(*Opti);
    });
}
}  // namespace

class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void EnabledStatesThroughACycle() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        for (const char* n : {"a.txt", "b.txt"}) {
            lzh.Add(MakeEntry({n}));
            zip.Add(MakeEntry({n}));
        }
        w->show();
        CHECK_BUTTONS(*w, 0, 0);
        w->Dispatch({f.File("x.ZIP"), f.File("y.Lzh"), f.File("z.lzh")});
        CHECK_BUTTONS(*w, 0, 0);  // dropping changes neither
        SelectRows(*w, w->LVF, {1});
        CHECK_BUTTONS(*w, 1, 1);
        w->LVF->ClearSelection();
        w->LVKeyUp(w->LVF);  // the keyboard does what the mouse does
        CHECK_BUTTONS(*w, 0, 0);
        SelectRows(*w, w->LVF, {0});
        // A ZIP's contents: extracting, never deleting.
        ShowItem(*w, 1);
        CHECK_BUTTONS(*w, 0, 0);
        SelectRows(*w, w->LVL, {0, 1});
        CHECK_BUTTONS(*w, 1, 0);
        // An LZH in any letter case: both.
        ShowItem(*w, 2);
        CHECK_BUTTONS(*w, 0, 0);
        SelectRows(*w, w->LVL, {1});
        CHECK_BUTTONS(*w, 1, 1);
        SelectRows(*w, w->LVL, {});
        CHECK_BUTTONS(*w, 0, 0);
        SelectRows(*w, w->LVL, {0});
        // Back to the archive list: shown again with nothing selected, both off.
        ShowItem(*w, 0);
        QVERIFY(w->LVF->isVisible());
        QCOMPARE(w->LVF->SelCount(), 0);
        CHECK_BUTTONS(*w, 0, 0);
        // Every archive removed: both off, only item 0 left.
        SelectRows(*w, w->LVF, {0, 1, 2});
        w->RemoveButton->click();
        CHECK_BUTTONS(*w, 0, 0);
        QCOMPARE(w->CB->count(), 1);
        QCOMPARE(w->PanelText(0), std::string("   0/   0"));
    }

    void RemovingTheFirstAndThirdArchives() {
        Fixture f;
        auto w = f.Make();
        const std::string a = f.File("a.lzh"), b = f.File("b.zip"), c = f.File("c.lzh");
        w->Dispatch({a, b, c});
        w->show();
        SelectRows(*w, w->LVF, {0, 2});
        w->RemoveButton->click();
        QCOMPARE(w->LVF->RowCount(), 1);
        QCOMPARE(w->LVF->Row(0).Path(), b);
        QCOMPARE(Text(w->CB->itemText(1)), std::string("b.zip"));
        CheckPairing(*w);
        CHECK_BUTTONS(*w, 1, 0);  // rows remain, none selected
        QCOMPARE(w->PanelText(0), std::string("   0/   1"));
        // The files themselves stay, and nothing was asked.
        QVERIFY(fs::exists(a) && fs::exists(c));
        QVERIFY(f.prompts.asked.empty());
    }

    void DeletingMembersSendsTheStoredNames() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"a.txt", "sub/b.txt", "c d.txt", "q\"uote.txt"}) lzh.Add(MakeEntry({n}));
        const std::string archive = f.File("in/x.lzh");
        QCOMPARE(int(w->AddArchive(archive)), 1);
        QCOMPARE(int(w->AddArchive(f.File("in/other.zip"))), 1);  // meanwhile the ZIP kind was selected
        w->show();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0, 1, 2, 3});
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->RemoveButton->click();
        QCOMPARE(f.prompts.asked, std::vector<std::string>{kDeleteAsked + "書庫から 4 個のファイルが削除されます。"});
        QCOMPARE(lzh.Commands("Unlha"),
                 std::vector<std::string>{"d -d1 \"" + archive +
                                          "\" \"a.txt\" \"sub/b.txt\" \"c d.txt\" \"q\"\"uote.txt\" "});
        // Listed again (the fake still has the members): nothing selected, buttons untouched.
        QCOMPARE(lzh.Count("UnlhaOpenArchive|"), 2);
        QCOMPARE(w->LVL->RowCount(), 4);
        QCOMPARE(w->LVL->SelCount(), 0);
        CHECK_BUTTONS(*w, 1, 1);
        QCOMPARE(w->CB->currentIndex(), 1);
        // Again at once with nothing selected: asked again, but no command goes out.
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->RemoveButton->click();
        QCOMPARE(f.prompts.asked.size(), std::size_t(2));
        QCOMPARE(f.prompts.asked[1], kDeleteAsked + "ファイルが選択されていないので、何も削除されません。");
        QCOMPARE(lzh.Commands("Unlha").size(), std::size_t(1));
        QCOMPARE(w->LVL->RowCount(), 4);
    }

    void DeletionFollowsTheDisplayOrder() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"b.txt", "sub/a.txt"}) lzh.Add(MakeEntry({n}));
        const std::string archive = f.File("x.lzh");
        QCOMPARE(int(w->AddArchive(archive)), 1);
        ShowItem(*w, 1);
        if (TMain::SortToggle != 0) w->LVColumnClick(w->LVL, 0);
        w->LVColumnClick(w->LVL, 0);  // by name: a before b
        SelectRows(*w, w->LVL, {0, 1});
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->RemoveSelected();
        QCOMPARE(lzh.Commands("Unlha"), std::vector<std::string>{"d -d1 \"" + archive + "\" \"sub/a.txt\" \"b.txt\" "});
    }

    void NoAtTheConfirmationChangesNothing() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"a.txt", "b.txt"}) lzh.Add(MakeEntry({n}));
        const std::string archive = f.File("x.lzh");
        QCOMPARE(int(w->AddArchive(archive)), 1);
        w->show();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {1});
        const std::string panel = w->PanelText(0);
        const std::string log = lzh.Log();
        f.prompts.messageAnswers = {MsgResult::No};
        w->RemoveButton->click();
        QCOMPARE(f.prompts.asked, std::vector<std::string>{kDeleteAsked + "書庫から 1 個のファイルが削除されます。"});
        QCOMPARE(lzh.Log(), log);  // not even listed again
        QCOMPARE(w->LVL->SelectedRows(), std::vector<int>{1});
        QCOMPARE(w->PanelText(0), panel);
        CHECK_BUTTONS(*w, 1, 1);
        QVERIFY(fs::exists(archive));
    }

    void EmptiedArchiveLeavesWithItsOwnRow() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt"}));
        // Two archives of one file name in different folders, and a third one.
        const std::string first = f.File("one/x.lzh"), second = f.File("two/x.lzh"), third = f.File("y.lzh");
        w->Dispatch({first, second, third});
        w->show();
        ShowItem(*w, 2);
        SelectRows(*w, w->LVL, {0});
        lzh.Set("open", "0");  // after the deletion the archive cannot be listed: it counts as emptied
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->RemoveButton->click();
        QCOMPARE(w->LVL->RowCount(), 0);
        QCOMPARE(w->LVF->RowCount(), 2);
        QCOMPARE(w->LVF->Row(0).Path(), first);  // the first x.lzh stays
        QCOMPARE(w->LVF->Row(1).Path(), third);
        CheckPairing(*w);
        // Item 0 made current: the archive list shows, as the drop-down list says.
        QCOMPARE(w->CB->currentIndex(), 0);
        QVERIFY(w->LVF->isVisible());
        QCOMPARE(w->PanelText(0), std::string("   0/   2"));
    }

    void DeletingFromARealLzhThenEverything() {
        if (RealLibraryFolder("UnLha32.so").empty()) QSKIP("UnLha32.so is not built");
        Fixture f;
        auto w = f.Make({REAL_LIB_DIR});
        fs::create_directories(f.Root() + "in");
        const std::string archive = f.Root() + "in/three.lzh";
        fs::copy_file(std::string(APP_DATA_DIR) + "/three.lzh", archive);
        const std::string other = f.Root() + "in/twins.lzh";
        fs::copy_file(std::string(APP_DATA_DIR) + "/twins.lzh", other);
        w->Dispatch({other, archive});
        w->show();
        ShowItem(*w, 2);
        QCOMPARE(w->LVL->RowCount(), 3);
        SelectRows(*w, w->LVL, {RowStoring(w->LVL, "docs/long.txt")});
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->RemoveButton->click();
        QCOMPARE(w->LVL->RowCount(), 2);
        QCOMPARE(RowStoring(w->LVL, "docs/long.txt"), -1);
        QVERIFY(RowStoring(w->LVL, "hello.txt") >= 0);
        // Two entries where three were counted before: the deletion's, not a listing cut short.
        QVERIFY(f.prompts.told.empty());
        QCOMPARE(w->LVF->Row(1).EntryCount(), 2);
        CHECK_BUTTONS(*w, 1, 1);
        // What is left still extracts right.
        TOptData o = DefaultOptions();
        o.FolMode = dmFixed;
        SetFieldText(o.FixedDir, f.Root() + "out/");
        w->OptData = o;
        SelectRows(*w, w->LVL, {RowStoring(w->LVL, "hello.txt")});
        w->ExtractButton->click();
        QCOMPARE(FileBytes(f.Root() + "out/hello.txt"), std::string("hello\n"));
        // Now every member.
        SelectRows(*w, w->LVL, {0, 1});
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->RemoveButton->click();
        QCOMPARE(w->LVL->RowCount(), 0);
        QCOMPARE(w->LVF->RowCount(), 1);
        QCOMPARE(w->LVF->Row(0).Path(), other);
        CheckPairing(*w);
        QCOMPARE(w->CB->currentIndex(), 0);
        // The other archive was never touched.
        QCOMPARE(FileBytes(other), FileBytes(std::string(APP_DATA_DIR) + "/twins.lzh"));
    }

    // The window sends every selected member in one command: 10,000 rows of 12,000 (names with
    // blanks and quotes among them) make one command line of some 200 KB, and what is left is
    // exactly the rows that were not selected.
    void DeletingTenThousandRowsAtOnce() {
        if (RealLibraryFolder("UnLha32.so").empty()) QSKIP("UnLha32.so is not built");
        Fixture f;
        std::string bytes;
        for (int i = 0; i < 12000; ++i) {
            const std::string name =
                "sub\\member " + std::to_string(100000 + i) + (i % 997 == 0 ? "\"q\".txt" : ".txt");
            bytes += testsupport::StoredLzhMember(0, name, std::to_string(i));
        }
        const std::string archive = f.File("many.lzh", bytes + '\0');
        auto w = f.Make({REAL_LIB_DIR});
        w->Dispatch({archive});
        w->show();
        ShowItem(*w, 1);
        QCOMPARE(w->LVL->RowCount(), 12000);
        // Every sixth row stays; the five between are selected as one range each, the way a
        // shift-click makes them (row by row, the selection model alone would take seconds).
        std::vector<std::string> kept;
        QItemSelection selection;
        const QAbstractItemModel* model = w->LVL->model();
        for (int r = 0; r < w->LVL->RowCount(); r += 6) {
            kept.emplace_back(w->LVL->Row(r).StoredName());
            selection.select(model->index(r + 1, 0), model->index(r + 5, model->columnCount() - 1));
        }
        w->LVL->ClearSelection();
        w->LVL->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w->LVMouseUp(w->LVL);
        QCOMPARE(w->LVL->SelectedRows().size(), std::size_t(10000));
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->RemoveButton->click();
        QVERIFY(f.prompts.told.empty());
        QCOMPARE(w->LVL->RowCount(), 2000);
        std::vector<std::string> left;
        for (int r = 0; r < w->LVL->RowCount(); ++r) left.emplace_back(w->LVL->Row(r).StoredName());
        std::sort(left.begin(), left.end());
        std::sort(kept.begin(), kept.end());
        QVERIFY(left == kept);
    }

    void OptionsButtonAppliesWhatTheDialogLeft() {
        struct Case {
            const char* name;
            int button;  // 1 今回のみ, 2 以後有効, 3 中止
            bool applied, written;
        } cases[] = {{"this time only", 1, true, false}, {"from now on", 2, true, true}, {"cancel", 3, false, false}};
        for (const Case& c : cases) {
            Fixture f;
            auto w = f.Make();
            w->show();
            const QFont before = w->LVL->font();
            f.prompts.fontAnswers = {FontChoice{"ＭＳ ゴシック", 0x000000FF, 16, fsItalic}};
            WithOptions([&](TOpti& d) {
                QCOMPARE(d.pos(), w->pos());  // on the main window's top-left corner
                d.FOL_3->click();
                d.CB1->click();
                d.FontPanelClick(d.LVLFont);
                (c.button == 1 ? d.BitBtn1 : c.button == 2 ? d.BitBtn2 : d.BitBtn3)->click();
            });
            w->OptionsButton->click();
            QVERIFY2(Opti == nullptr, c.name);
            QCOMPARE(w->OptData.FolMode, c.applied ? std::int32_t(dmCurrent) : std::int32_t(dmEachTime));
            QCOMPARE(Text(w->ExtractButton->toolTip()),
                     std::string(c.applied ? "【カレンドフォルダ】に【フォルダを作成】して解凍"
                                           : "各ファイル毎に毎回【フォルダを選んで】解凍"));
            QCOMPARE(w->LVL->font().pointSize(), c.applied ? 16 : before.pointSize());
            QCOMPARE(w->LVL->font().italic(), c.applied);
            QCOMPARE(w->LVL->TextColor(), c.applied ? QColor(255, 0, 0) : QColor(0, 0x80, 0));
            QVERIFY2(f.SettingsExist() == c.written, c.name);
            if (c.written) QCOMPARE(f.ReadSettings().FolMode, std::int32_t(dmCurrent));
        }
    }

    void OptionsFromTheTrayMenu() {
        Fixture f;
        TOptData o = DefaultOptions();
        o.Resident = 1;
        f.WriteSettings(o);
        auto w = f.Make();
        w->show();
        WithOptions([](TOpti& d) {
            d.FOL_4->click();
            d.BitBtn1->click();  // "固定" without a folder: refused, the browser is offered ...
            QVERIFY(d.isVisible());
            d.BitBtn3->click();  // ... and the dialog is left by cancelling
        });
        w->TrayIcon->OptionsItem->trigger();
        QCOMPARE(w->OptData.FolMode, std::int32_t(dmEachTime));
        QCOMPARE(f.prompts.asked.size(), std::size_t(2));  // the message, then the folder browser
        QCOMPARE(Text(w->ExitButton->toolTip()), std::string("トヴラ２を隠す"));
    }

    void HelpTopicAndContexts() {
        Fixture f;
        auto w = f.Make();
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        w->show();
        w->activateWindow();
        w->HelpButton->click();
        QCOMPARE(f.desktop.help.back(), f.Program() + "Tovra2.html#HID00000001");
        w->LVF->setFocus();
        QTest::keyClick(w->LVF, Qt::Key_F1);
        QCOMPARE(f.desktop.help.back(), f.Program() + "Tovra2.html#context-8");
        ShowItem(*w, 1);
        w->LVL->setFocus();
        QTest::keyClick(w->LVL, Qt::Key_F1);
        QCOMPARE(f.desktop.help.back(), f.Program() + "Tovra2.html#context-9");
        w->CB->setFocus();
        QTest::keyClick(w->CB, Qt::Key_F1);
        QCOMPARE(f.desktop.help.back(), f.Program() + "Tovra2.html#context-9");  // the contents are shown
        QCOMPARE(f.desktop.help.size(), std::size_t(4));
    }

    void HelpFileHoldsEveryAnchor() {
        QFile file(QString::fromUtf8(REAL_LIB_DIR "/Tovra2.html"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        for (const char* id : {"HID00000001", "context-1", "context-3", "context-8", "context-9", "context-11",
                               "context-12", "context-13"})
            QVERIFY2(html.contains(QStringLiteral("id=\"%1\"").arg(QLatin1String(id))), id);
    }

    void HelpWindowScrollsToTheTopic() {
        QtDesktop desktop;
        const std::string file = REAL_LIB_DIR "/Tovra2.html";
        desktop.ShowHelp(file, "HID00000001");
        QTextBrowser* help = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QTextBrowser*>(w)) help = b;
        QVERIFY(help && help->isVisible());
        QVERIFY(help->toPlainText().contains(QStringLiteral("解凍のしかた")));
        QVERIFY(help->verticalScrollBar()->value() < 20);  // the title, at the top
        desktop.ShowHelp(file, HelpContextAnchor(3));      // the last section
        QVERIFY(help->verticalScrollBar()->value() > 0);
        const int last = help->verticalScrollBar()->value();
        desktop.ShowHelp(file, HelpContextAnchor(8));
        QVERIFY(help->verticalScrollBar()->value() < last);
    }

    void BrowseFolderEndsWithASlash() {
        FakePrompts p;
        TDlgUtl d(p);
        p.folderAnswers = {"/a/b", "/", "/c/"};
        QCOMPARE(d.BrowseFolder(nullptr, "t", "/x/y/"), std::string("/a/b/"));
        QCOMPARE(d.LastChosen(), std::string("/a/b"));
        // From then on it opens where the folder was last chosen, whatever it is given.
        QCOMPARE(d.BrowseFolder(nullptr, "t", "/w/"), std::string("/"));
        QCOMPARE(d.BrowseFolder(nullptr, "t", ""), std::string("/c/"));
        QCOMPARE(d.BrowseFolder(nullptr, "t", "/z"), std::string());  // cancel: the last choice stays
        QCOMPARE(d.LastChosen(), std::string("/c"));
        QCOMPARE(p.asked, (std::vector<std::string>{"folder|t|/x/y", "folder|t|/a/b", "folder|t|/", "folder|t|/c"}));
        // Each object its own memory: a fresh one opens on what it is given.
        TDlgUtl fresh(p);
        p.asked.clear();
        fresh.BrowseFolder(nullptr, "t", "/v/");
        QCOMPARE(p.asked, std::vector<std::string>{"folder|t|/v"});
    }
};

TOVRA_SUITE(CommandsTest)
#include "test_commands.moc"
