// UpdateStatus: the five panels over the contents list and over the archive list.
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <filesystem>

#include "Support.h"
#include "archive/ArcKinds.h"

namespace fs = std::filesystem;

namespace {
void ShowContents(TMain& w, int item) {
    w.CB->setCurrentIndex(item);
    w.CBChange();
}
}  // namespace

class StatusTest : public QObject {
    Q_OBJECT
private slots:
    void ContentsModeEveryPanel() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt", 400, 100}));
        lzh.Add(MakeEntry({"b.txt", 600, 150}));
        lzh.Add(MakeEntry({"c.txt", 1000, 0}));
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        ShowContents(*w, 1);
        w->SBPanels[4]->setText("kept");
        // Nothing selected: the selected ratio is 0.0, the total one computed.
        QCOMPARE(w->PanelText(0), std::string("   0/   3"));
        QCOMPARE(w->PanelText(1), std::string("ﾌｧｲﾙ         0/     2000"));
        QCOMPARE(w->PanelText(2), std::string("圧縮         0/      250"));
        QCOMPARE(w->PanelText(3), std::string("率   0.0/ 12.5"));
        // 400 and 600 bytes packed into 100 and 150: 25.0.
        w->LVL->SetSelected(0, true);
        w->LVL->SetSelected(1, true);
        w->UpdateStatus();
        QCOMPARE(w->PanelText(0), std::string("   2/   3"));
        QCOMPARE(w->PanelText(1), std::string("ﾌｧｲﾙ      1000/     2000"));
        QCOMPARE(w->PanelText(2), std::string("圧縮       250/      250"));
        QCOMPARE(w->PanelText(3), std::string("率  25.0/ 12.5"));
        QCOMPARE(w->PanelText(4), std::string("kept"));  // never written over the contents list
    }

    void EmptyContents() {
        Fixture f;
        auto w = f.Make();
        QCOMPARE(int(w->AddArchive(f.File("empty.lzh"))), 1);
        ShowContents(*w, 1);
        QCOMPARE(w->PanelText(0), std::string("   0/   0"));
        QCOMPARE(w->PanelText(3), std::string("率   0.0/  0.0"));
    }

    void ArchiveListModeEveryPanel() {
        Fixture f;
        auto w = f.Make();
        QCOMPARE(int(w->AddArchive(f.File("a.lzh", std::string(100, 'a')))), 1);
        QCOMPARE(int(w->AddArchive(f.File("b.zip", std::string(23, 'b')))), 1);
        const std::string big = f.File("c.cab", "");
        fs::resize_file(big, 3ull << 30);
        QCOMPARE(int(w->AddArchive(big)), 1);
        w->LVF->SetSelected(0, true);
        w->LVF->SetSelected(2, true);
        w->UpdateStatus();
        QCOMPARE(w->PanelText(0), std::string("   2/   3"));
        QCOMPARE(w->PanelText(1), std::string("ｻｲｽﾞ 3221225572/3221225595"));
        QCOMPARE(w->PanelText(2), "対応形式," + KindNames(",", [](const ArcKindRow& row) { return !row.ByContent(); }));
        QCOMPARE(w->PanelText(3), std::string());
        QCOMPARE(w->PanelText(4), std::string());
    }

    void SupportedFormatsFollowTheLibraries() {
        Fixture f;
        struct Case {
            std::vector<std::string> libs;
            std::string text;
        } cases[] = {
            {{"UnLha32.so", "UnZip32.so"}, "対応形式,LZH,ZIP"},
            {{"Cab32.so", "UnArj32j.so"}, "対応形式,CAB,ARJ"},
            {{}, "対応形式"},
        };
        int n = 0;
        for (const Case& c : cases) {
            auto w = f.Make({f.LibraryFolder("libs" + std::to_string(n++), c.libs)});
            w->UpdateStatus();
            QCOMPARE(w->PanelText(2), c.text);
        }
    }

    void BackToTheArchiveListEmptiesTheRatio() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt", 400, 100}));
        QCOMPARE(int(w->AddArchive(f.File("a.lzh", "12345"))), 1);
        ShowContents(*w, 1);
        QCOMPARE(w->PanelText(3), std::string("率   0.0/ 25.0"));
        ShowContents(*w, 0);
        QCOMPARE(w->PanelText(0), std::string("   0/   1"));
        QCOMPARE(w->PanelText(1), std::string("ｻｲｽﾞ          0/         5"));
        QCOMPARE(w->PanelText(3), std::string());
    }

    // The designed widths are the least; each panel holds at least the widest text it is likely to show.
    void PanelDesign() {
        Fixture f;
        auto w = f.Make();
        const int widths[] = {70, 190, 186, 96, 50};
        for (int i = 0; i < 5; ++i) QVERIFY(w->SBPanels[i]->width() >= widths[i]);
        QVERIFY(w->SB->font().bold());
        QCOMPARE(w->SB->font().pixelSize(), 12);
    }

    // 1,234 selected rows and sums past ten digits show whole, in a window as narrow as it goes;
    // a sum beyond the likely ones widens its panel and the window's least width with it.
    void PanelsShowTheirTextsWhole() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (int i = 0; i < 1234; ++i) lzh.Add(MakeEntry({"m" + std::to_string(i) + ".txt", 20259319, 20259319}));
        lzh.Add(MakeEntry({"huge.bin"}));
        lzh.SetSize64(5000000000000ull, 4000000000000ull);
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        w->show();
        w->resize(100, 300);
        QCoreApplication::processEvents();
        const int narrowest = w->width();
        ShowContents(*w, 1);
        for (int r = 0; r < 1234; ++r) w->LVL->SetSelected(r, true);
        w->UpdateStatus();
        QCOMPARE(w->PanelText(0), std::string("1234/1235"));
        QCOMPARE(w->PanelText(1), std::string("ﾌｧｲﾙ 24999999646/5024999999646"));
        QCoreApplication::processEvents();
        QVERIFY(w->width() > narrowest);
        for (QLabel* panel : w->SBPanels) {
            const int inset = panel->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
            const int room = panel->contentsRect().width() - 2 * inset;
            QVERIFY2(panel->fontMetrics().elidedText(panel->text(), Qt::ElideRight, room) == panel->text(),
                     qPrintable(panel->text()));
            QVERIFY(panel->geometry().right() < w->SB->width());
        }
        // Back to the archive list: the panels go back to their usual widths.
        ShowContents(*w, 0);
        QCoreApplication::processEvents();
        w->resize(100, 300);
        QCoreApplication::processEvents();
        QCOMPARE(w->width(), narrowest);
    }
};

TOVRA_SUITE(StatusTest)
#include "test_status.moc"
