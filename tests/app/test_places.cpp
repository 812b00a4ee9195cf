// Where things go and where the keys go: the contents take the focus when Enter opens an archive,
// the arrow keys move in both lists, Escape closes the help, a new viewer stands clear of the
// last one, the folder dialog opens where a folder was last chosen, and the notice after one
// archive says where its files went and opens that folder on request.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>

#include "Support.h"
#include "app/ViewerCascade.h"
#include "viewer/TovraDisp.h"

namespace {
std::vector<TDisp*> Viewers(TMain& w) {
    std::vector<TDisp*> out;
    for (TDisp* d : w.findChildren<TDisp*>())
        if (d->isVisible()) out.push_back(d);
    return out;
}

TOptData Mode(std::int32_t mode) {
    TOptData o = DefaultOptions();
    o.FolMode = mode;
    return o;
}

std::string Lzh(const std::string& archive, const std::string& dest, const std::string& members = "") {
    return "x -d1 \"" + archive + "\" \"" + dest + "\" " + members;
}
}  // namespace

class PlacesTest : public QObject {
    Q_OBJECT
private slots:
    // Enter on an archive row lists it and hands the keys to its contents, where the arrow keys
    // move the selection and the buttons follow it, as in the archive list.
    void EnterHandsTheKeysToTheContents() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) lzh.Add(MakeEntry({n}));
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->Dispatch({f.File("x.lzh"), f.File("y.lzh")});
        w->LVF->setFocus();
        QTest::keyClick(w->LVF, Qt::Key_Down);
        QCOMPARE(w->LVF->SelectedRows(), std::vector<int>{0});
        QTest::keyClick(w->LVF, Qt::Key_Down);
        QCOMPARE(w->LVF->SelectedRows(), std::vector<int>{1});
        QTest::keyClick(w->LVF, Qt::Key_Return);
        QCOMPARE(w->CB->currentIndex(), 2);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->LVL));
        // Nothing selected yet: both buttons wait for a row.
        QVERIFY(!w->ExtractButton->isEnabled());
        QTest::keyClick(w->LVL, Qt::Key_Down);
        QCOMPARE(w->LVL->SelectedRows(), std::vector<int>{0});
        QVERIFY(w->ExtractButton->isEnabled());
        QVERIFY(w->RemoveButton->isEnabled());  // an LZH's members can be deleted
        QTest::keyClick(w->LVL, Qt::Key_Down);
        QTest::keyClick(w->LVL, Qt::Key_Down);
        QCOMPARE(w->LVL->SelectedRows(), std::vector<int>{2});
        QTest::keyClick(w->LVL, Qt::Key_Up);
        QCOMPARE(w->LVL->SelectedRows(), std::vector<int>{1});
        QCOMPARE(w->PanelText(0), std::string("   1/   3"));
        // The same from a double-click.
        ShowItem(*w, 0);
        SelectRows(*w, w->LVF, {0});
        w->LVF->setFocus();
        w->LVDblClick(w->LVF);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->LVL));
    }

    void EscapeClosesTheHelp() {
        QtDesktop desktop;
        desktop.ShowHelp(REAL_LIB_DIR "/Tovra2.html", "HID00000001");
        QTextBrowser* help = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QTextBrowser*>(w)) help = b;
        QVERIFY(help && help->isVisible());
        // Other keys still scroll and select in it.
        QTest::keyClick(help, Qt::Key_PageDown);
        QVERIFY(help->isVisible());
        QTest::keyClick(help, Qt::Key_Escape);
        QVERIFY(!help->isVisible());
        // Asked again, it comes back.
        desktop.ShowHelp(REAL_LIB_DIR "/Tovra2.html", "context-9");
        QVERIFY(help->isVisible());
    }

    // Each new viewer stands a step below and right of the one opened last, not on top of it.
    void ViewersCascade() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"m.txt"}));
        lzh.Set("output", "text");
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        w->show();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        w->LVDblClick(w->LVL);
        w->LVDblClick(w->LVL);
        w->LVDblClick(w->LVL);
        std::vector<TDisp*> v = Viewers(*w);
        QCOMPARE(v.size(), std::size_t(3));
        const QPoint step(ViewerCascade::kStep, ViewerCascade::kStep);
        QCOMPARE(v[1]->frameGeometry().topLeft(), v[0]->frameGeometry().topLeft() + step);
        QCOMPARE(v[2]->frameGeometry().topLeft(), v[1]->frameGeometry().topLeft() + step);
        const QRect screen = v[0]->screen()->availableGeometry();
        for (TDisp* d : v) QVERIFY(screen.contains(d->frameGeometry()));
        // The last one closed: the next one follows the last one still open.
        QPointer<TDisp> third = v[2];
        third->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w->LVDblClick(w->LVL);
        v = Viewers(*w);
        QCOMPARE(v.size(), std::size_t(3));
        QCOMPARE(v[2]->frameGeometry().topLeft(), v[1]->frameGeometry().topLeft() + step);
        for (TDisp* d : v) d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // None open: the first one centres itself again.
        w->LVDblClick(w->LVL);
        v = Viewers(*w);
        QCOMPARE(v.size(), std::size_t(1));
        QVERIFY(std::abs(v[0]->frameGeometry().center().x() - screen.center().x()) <= 2);
    }

    // The step never takes a viewer off the screen: where it would, the viewer goes back to the edge.
    void CascadeStaysOnTheScreen() {
        const QRect screen(0, 0, 1000, 800);
        const QSize size(400, 300);
        struct Case {
            QRect last;
            QPoint expected;
        } cases[] = {
            {QRect(QPoint(100, 100), size), QPoint(128, 128)},
            {QRect(QPoint(590, 100), size), QPoint(0, 128)},    // the right edge
            {QRect(QPoint(100, 480), size), QPoint(128, 0)},    // the bottom edge
            {QRect(QPoint(600, 500), size), QPoint(0, 0)},      // both
            {QRect(QPoint(-50, -40), size), QPoint(0, 0)},      // a last one partly off the screen
            {QRect(QPoint(572, 472), size), QPoint(600, 500)},  // exactly fits
        };
        for (const Case& c : cases) QCOMPARE(CascadedPosition(c.last, size, screen, 28), c.expected);
        // Screens that do not start at 0 (a second monitor on the right).
        QCOMPARE(CascadedPosition(QRect(QPoint(1900, 100), size), size, QRect(1000, 0, 1000, 800), 28),
                 QPoint(1000, 128));
    }

    // The folder dialog opens where a folder was last chosen in this run: in the contents view,
    // where the archive's own folder was the start before any choice.
    void FolderDialogOpensWhereTheLastWasChosen() {
        Fixture f;
        f.WriteSettings(Mode(dmEachTime));
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt"}));
        const std::string archive = f.File("in/x.lzh");
        QCOMPARE(int(w->AddArchive(archive)), 1);
        w->show();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        f.prompts.folderAnswers = {f.Root() + "picked"};
        w->RunExtraction();
        // Cancelled: the choice before stays the start.
        f.prompts.folderAnswers = {""};
        w->RunExtraction();
        f.prompts.folderAnswers = {"/elsewhere"};
        w->RunExtraction();
        std::vector<std::string> folders;
        for (const std::string& a : f.prompts.asked)
            if (a.rfind("folder|", 0) == 0) folders.push_back(a);
        QCOMPARE(folders, (std::vector<std::string>{"folder|解凍先フォルダ選択|" + f.Root() + "in",
                                                    "folder|解凍先フォルダ選択|" + f.Root() + "picked",
                                                    "folder|解凍先フォルダ選択|" + f.Root() + "picked"}));
        QCOMPARE(lzh.Commands("Unlha"), (std::vector<std::string>{Lzh(archive, f.Root() + "picked/", "\"a.txt\" "),
                                                                  Lzh(archive, "/elsewhere/", "\"a.txt\" ")}));
    }

    // One archive extracted: the notice names the folder its files went to, and its button opens
    // that folder in the file manager; several archives keep the short notice.
    void NoticeSaysWhereAndOpensTheFolder() {
        Fixture f;
        f.WriteSettings(Mode(dmCurrent));
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt"}));
        const std::string one = f.File("in/one.lzh"), two = f.File("in/two.lzh");
        w->Dispatch({one, two});
        w->show();
        SelectRows(*w, w->LVF, {0});
        const std::string notice = "【解凍完了】|【" + one + "】の解凍が終わりました。\n解凍先：" + f.Root() + "in/";
        // OK only: nothing opens.
        w->ExtractButton->click();
        QCOMPARE(f.prompts.told, std::vector<std::string>{notice});
        QCOMPARE(f.prompts.toldActions, std::vector<std::string>{"フォルダを開く"});
        QVERIFY(f.desktop.fileManager.empty());
        // The button: the file manager on that folder.
        f.prompts.actionAnswers = {true};
        w->ExtractButton->click();
        QCOMPARE(f.desktop.fileManager, std::vector<std::string>{f.Root() + "in/"});
        // No file manager: said so.
        f.desktop.hasFileManager = false;
        f.prompts.actionAnswers = {true};
        w->ExtractButton->click();
        QCOMPARE(
            f.prompts.told.back(),
            std::string("【ファイルマネージャー】|フォルダを開けませんでした。ファイルマネージャーが見つかりません。"));
        f.desktop.hasFileManager = true;
        // Two archives: the short notice, no button.
        f.prompts.told.clear();
        f.prompts.toldActions.clear();
        SelectRows(*w, w->LVF, {0, 1});
        w->ExtractButton->click();
        QCOMPARE(f.prompts.told, std::vector<std::string>{"【解凍完了】|2 個の書庫をすべて解凍しました。"});
        QVERIFY(f.prompts.toldActions.empty());
        // The folder opens after the run anyway (ShowAfter): no button for it.
        w->OptData.ShowAfter = 1;
        f.desktop.fileManager.clear();
        SelectRows(*w, w->LVF, {1});
        w->ExtractButton->click();
        QCOMPARE(f.prompts.told.back(),
                 "【解凍完了】|【" + two + "】の解凍が終わりました。\n解凍先：" + f.Root() + "in/");
        QVERIFY(f.prompts.toldActions.empty());
        QCOMPARE(f.desktop.fileManager, std::vector<std::string>{f.Root() + "in/"});
    }
};

TOVRA_SUITE(PlacesTest)
#include "test_places.moc"
