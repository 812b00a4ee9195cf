// LVDblClick: an archive row opens that row's own archive; a member opens in a viewer of its own,
// named by its stored name, after the binary warning for extensions not taken for text.
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>

#include "Support.h"
#include "viewer/TovraDisp.h"

namespace {
std::string Warning(const std::string& member) {
    return "message|【表示確認】|【" + member + "】はバイナリーファイルの恐れがあります。それでも見ますか？";
}

// The viewers the window has open, oldest first.
std::vector<TDisp*> Viewers(TMain& w) {
    std::vector<TDisp*> out;
    for (TDisp* d : w.findChildren<TDisp*>())
        if (d->isVisible()) out.push_back(d);
    return out;
}
}  // namespace

class DblClickTest : public QObject {
    Q_OBJECT
private slots:
    void ArchiveRowOpensItsOwnArchive() {
        Fixture f;
        auto w = f.Make();
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        zip.Add(MakeEntry({"m.txt"}));
        const std::string first = f.File("a/x.zip"), second = f.File("b/x.zip");
        w->Dispatch({first, second});
        w->show();
        SelectRows(*w, w->LVF, {1});
        w->LVDblClick(w->LVF);
        QCOMPARE(w->CB->currentIndex(), 2);
        QVERIFY(!w->LVF->isVisible());
        QCOMPARE(zip.Count("UnZipOpenArchive|" + second + "|"), 1);
        QCOMPARE(zip.Count("UnZipOpenArchive|" + first + "|"), 0);
        QCOMPARE(w->LVL->RowCount(), 1);
        QCOMPARE(Text(w->RemoveButton->toolTip()), std::string("選択ファイルの削除"));
        QVERIFY(f.prompts.asked.empty());
    }

    void DoubleClickWithTheMouse() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"m.txt"}));
        w->Dispatch({f.File("a.lzh"), f.File("b.lzh")});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QRect r = w->LVF->visualRect(w->LVF->Model()->index(1, 0));
        QSignalSpy releases(w->LVF, &ListView::MouseUp);
        // Press and release, press and double-click; the last release reaches the list that the
        // double-click has just hidden.
        QTest::mouseClick(w->LVF->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(w->LVF->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseRelease(w->LVF->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(releases.count(), 2);
        QCOMPARE(w->CB->currentIndex(), 2);
        QVERIFY(w->LVL->isVisible());
        // The release ending the double-click came from the list that is gone: nothing is
        // selected in the contents, so nothing can be extracted yet.
        QVERIFY(!w->ExtractButton->isEnabled());
        QVERIFY(!w->RemoveButton->isEnabled());
    }

    void NoSelectionDoesNothing() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"m.bin"}));
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        w->LVDblClick(w->LVF);
        QCOMPARE(w->CB->currentIndex(), 0);
        ShowItem(*w, 1);
        w->LVDblClick(w->LVL);
        QVERIFY(f.prompts.asked.empty());
        QVERIFY(Viewers(*w).empty());
    }

    void TextExtensionsOpenWithoutAsking() {
        struct Case {
            const char* stored;
            bool asks;
        } cases[] = {{"a.TXT", false}, {"a.txt", false}, {"a.Txt", false}, {"setup.ini", false}, {"x.h", false},
                     {"x.~h", false},  {"p.dpr", false}, {"m.Mak", false}, {"x.c", true},        {"x.HPP", true},
                     {"x.doc", true},  {"x.exe", true},  {"README", true}, {"x.txt2", true},     {"x.th", true}};
        for (const Case& c : cases) {
            Fixture f;
            auto w = f.Make();
            FakeArc lzh(FAKE_DIR, "UnLha32.so");
            lzh.Add(MakeEntry({c.stored}));
            lzh.Set("output", "text");
            QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
            ShowItem(*w, 1);
            SelectRows(*w, w->LVL, {0});
            f.prompts.messageAnswers = {MsgResult::Yes};
            w->LVDblClick(w->LVL);
            QVERIFY2(
                f.prompts.asked == (c.asks ? std::vector<std::string>{Warning(c.stored)} : std::vector<std::string>{}),
                c.stored);
            QVERIFY2(Viewers(*w).size() == 1, c.stored);
        }
        QVERIFY(TMain::IsTextExtension("~cp") && TMain::IsTextExtension("Asm") && !TMain::IsTextExtension(""));
    }

    void NoAtTheWarningOpensNothing() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"bin/tool.exe"}));
        lzh.Set("output", "MZ");
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        f.prompts.messageAnswers = {MsgResult::No};
        w->LVDblClick(w->LVL);
        QCOMPARE(f.prompts.asked, std::vector<std::string>{Warning("bin/tool.exe")});
        QVERIFY(Viewers(*w).empty());
        QCOMPARE(lzh.Commands("Unlha").size(), std::size_t(0));
    }

    void ViewerShowsTheLowerSelectedMemberByItsStoredName() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"top.txt", "docs/readme.txt", "docs/other.txt"}) lzh.Add(MakeEntry({n}));
        lzh.Set("output", "line one\nline two\n");
        const std::string archive = f.File("in/a.lzh");
        QCOMPARE(int(w->AddArchive(archive)), 1);
        w->show();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {2, 1});
        w->LVDblClick(w->LVL);
        const std::vector<TDisp*> v = Viewers(*w);
        QCOMPARE(v.size(), std::size_t(1));
        QCOMPARE(v[0]->MemberName, std::string("docs/readme.txt"));
        QCOMPARE(v[0]->ArchivePath, archive);
        QCOMPARE(Text(v[0]->windowTitle()), std::string("【docs/readme.txt】の表示"));
        QCOMPARE(Text(v[0]->Memo->toPlainText()), std::string("line one\nline two\n"));
        QCOMPARE(lzh.Commands("Unlha"), std::vector<std::string>{"p \"" + archive + "\" \"docs/readme.txt\""});
        // Modeless: the main window goes on working.
        QVERIFY(!v[0]->isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        ShowItem(*w, 0);
        QVERIFY(w->LVF->isVisible());
    }

    void ViewersAreIndependentAndReachTheirOwnLibrary() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        lzh.Add(MakeEntry({"l.txt"}));
        lzh.Set("output", "from lzh");
        zip.Set("output", "from zip");
        const std::string archive = f.File("a.lzh");
        QCOMPARE(int(w->AddArchive(archive)), 1);
        w->show();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        w->LVDblClick(w->LVL);
        // A ZIP dropped meanwhile selects the ZIP library; the next view still reads the LZH.
        w->Dispatch({f.File("b.zip")});
        w->LVDblClick(w->LVL);
        std::vector<TDisp*> v = Viewers(*w);
        QCOMPARE(v.size(), std::size_t(2));
        QVERIFY(v[0] != v[1]);
        for (TDisp* d : v) QCOMPARE(Text(d->Memo->toPlainText()), std::string("from lzh"));
        QCOMPARE(zip.Commands("UnZip").size(), std::size_t(0));
        QPointer<TDisp> first = v[0];
        first->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());  // it freed itself
        QCOMPARE(Viewers(*w).size(), std::size_t(1));
    }

    void NoTextClosesTheViewerAtOnce() {
        Fixture f;
        auto w = f.Make();
        FakeArc cab(FAKE_DIR, "Cab32.so");
        cab.Add(MakeEntry({"a.txt"}));
        cab.Set("output", "never read");
        QCOMPARE(int(w->AddArchive(f.File("a.cab"))), 1);
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        w->LVDblClick(w->LVL);
        QVERIFY(Viewers(*w).empty());  // CAB has no print command
        QVERIFY(cab.Commands("Cab").empty());
    }

    void RealMemberInASubfolder() {
        int done = 0;
        for (const char* name : {"twins.lzh", "twins.zip"}) {
            const char* lib = std::string(name).ends_with(".lzh") ? "UnLha32.so" : "UnZip32.so";
            if (RealLibraryFolder(lib).empty()) continue;
            Fixture f;
            auto w = f.Make({REAL_LIB_DIR});
            QCOMPARE(int(w->AddArchive(std::string(APP_DATA_DIR) + "/" + name)), 1);
            w->show();
            ShowItem(*w, 1);
            SelectRows(*w, w->LVL, {RowStoring(w->LVL, "b/same.txt")});
            w->LVDblClick(w->LVL);
            const std::vector<TDisp*> v = Viewers(*w);
            QCOMPARE(v.size(), std::size_t(1));
            QCOMPARE(Text(v[0]->Memo->toPlainText()), std::string("second folder\n"));
            ++done;
        }
        if (done == 0) QSKIP("the real LZH and ZIP libraries are not built");
    }

    // A UTF-16 member, printed on the window's worker thread by the built ZIP library, reaches the
    // viewer whole: the print's length is asked for on the thread that printed.
    void RealUtf16MemberShownWhole() {
        if (RealLibraryFolder("UnZip32.so").empty()) QSKIP("the real ZIP library is not built");
        Fixture f;
        auto w = f.Make({REAL_LIB_DIR});
        QCOMPARE(int(w->AddArchive(std::string(APP_DATA_DIR) + "/../text/utf16.zip")), 1);
        w->show();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {RowStoring(w->LVL, "utf16be.txt")});
        w->LVDblClick(w->LVL);
        const std::vector<TDisp*> v = Viewers(*w);
        QCOMPARE(v.size(), std::size_t(1));
        QCOMPARE(
            v[0]->Memo->toPlainText(),
            QStringLiteral(
                "日本語のテキストです。\nソフトウェアの表示を確かめます。\n漢字・ひらがな・カタカナ、ABC 123。\n"));
        QCOMPARE(v[0]->EncodingButton->text(), QStringLiteral("UTF-16BE ▼"));
    }
};

TOVRA_SUITE(DblClickTest)
#include "test_dblclick.moc"
