// Files dropped onto the main window: each offered to the archive list in drop order, one
// status refresh for the whole drop, in either view.
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <filesystem>

#include "Support.h"

namespace fs = std::filesystem;

namespace {
// Delivers a drop of `paths` (as local-file URLs, plus `extra` URLs) the way the desktop does.
void Drop(TMain& w, const std::vector<std::string>& paths, const QList<QUrl>& extra = {}) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    urls += extra;
    mime.setUrls(urls);
    const QPointF at(100, 100);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    QVERIFY(drop.isAccepted());
}
}  // namespace

class DropsTest : public QObject {
    Q_OBJECT
private slots:
    void ArchivesListedTextPassedOver() {
        Fixture f;
        auto w = f.Make();
        w->show();
        const std::string a = f.File("in/a.lzh", "1234"), readme = f.File("in/readme.txt"),
                          c = f.File("in/c.zip", "12");
        Drop(*w, {a, readme, c}, {QUrl("https://example.com/x.lzh")});
        QCOMPARE(w->LVF->RowCount(), 2);
        QCOMPARE(w->LVF->Row(0).Path(), a);
        QCOMPARE(w->LVF->Row(1).Path(), c);
        QCOMPARE(Text(w->CB->itemText(2)), std::string("c.zip"));
        QCOMPARE(w->PanelText(0), std::string("   0/   2"));
        QCOMPARE(w->PanelText(1), std::string("ｻｲｽﾞ          0/         6"));
        // The drop chooses nothing and leaves the buttons alone.
        QCOMPARE(w->CB->currentIndex(), 0);
        QCOMPARE(w->LVF->SelCount(), 0);
        QVERIFY(!w->ExtractButton->isEnabled() && !w->RemoveButton->isEnabled());
    }

    void StatusRefreshedAfterTheDropNotPerFile() {
        Fixture f;
        auto w = f.Make();
        w->show();
        const std::string a = f.File("a.lzh");
        w->SBPanels[0]->setText("before");
        QCOMPARE(int(w->AddArchive(a)), 1);
        QCOMPARE(w->PanelText(0), std::string("before"));  // adding alone leaves the bar to its caller
        w->Dispatch({f.File("b.lzh"), a});
        QCOMPARE(w->PanelText(0), std::string("   0/   2"));
    }

    void DropWhileContentsAreShown() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"x.txt", 100, 40}));
        QCOMPARE(int(w->AddArchive(f.File("first.lzh"))), 1);
        w->show();
        ShowItem(*w, 1);
        Drop(*w, {f.File("second.zip"), f.File("third.cab")});
        QCOMPARE(w->LVF->RowCount(), 3);
        QCOMPARE(w->CB->count(), 4);
        QCOMPARE(w->CB->currentIndex(), 1);
        QVERIFY(!w->LVF->isVisible());
        QCOMPARE(w->LVL->RowCount(), 1);
        QCOMPARE(w->PanelText(1), std::string("ﾌｧｲﾙ         0/      100"));  // the contents' summary
    }

    void FoldersDuplicatesAndLongPaths() {
        Fixture f;
        auto w = f.Make();
        w->show();
        fs::create_directories(f.Root() + "dir.lzh");
        // A path far beyond 359 bytes is taken whole.
        std::string deep = "d";
        while (deep.size() < 420) deep += "/" + std::string(60, 'n');
        const std::string longPath = f.File(deep + "/long.lzh");
        QVERIFY(longPath.size() > 450);
        const std::string a = f.File("a.lzh");
        Drop(*w, {f.Root() + "dir.lzh", a, longPath, a});
        QCOMPARE(w->LVF->RowCount(), 2);
        QCOMPARE(w->LVF->Row(1).Path(), longPath);
        QCOMPARE(Text(w->CB->itemText(2)), std::string("long.lzh"));
    }
};

TOVRA_SUITE(DropsTest)
#include "test_drops.moc"
