// The ways archives reach the window from outside it: a later start's handover, the Open dialog,
// and the file managers' extraction, which runs the window's extraction without the window.
#include <QApplication>
#include <QComboBox>
#include <QToolButton>
#include <filesystem>

#include "Support.h"
#include "app/OpenArchives.h"
#include "archive/ArcKinds.h"

namespace fs = std::filesystem;

namespace {
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file below `folder`, relative, folders ending in "/".
std::vector<std::string> Below(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// Whether a main window is on screen.
bool AnyMainWindowShown() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<TMain*>(top) && top->isVisible()) return true;
    return false;
}
}  // namespace

class WaysInTest : public QObject {
    Q_OBJECT
private slots:
    void HandedOverArchivesAreAddedAsDropped() {
        Fixture f;
        auto w = f.Make();
        w->show();
        const std::string a = f.File("in/a.zip"), b = f.File("in/b.LHA"), text = f.File("in/readme.txt");
        w->OpenFromOutside({a, "relative/c.cab", b, text});
        QCOMPARE(w->ListedArchives(), (std::vector<std::string>{a, b}));
        // One message for every refusal, the path that is not absolute among them.
        QCOMPARE(f.prompts.told.size(), std::size_t(1));
        const std::string& told = f.prompts.told.front();
        QVERIFY(Has(told, "次の 2 個のファイル") && Has(told, "\nc.cab：絶対パスではありません") &&
                Has(told, "readme.txt：扱える書庫の拡張子"));
        // The contents view stays as it is, as for a drop.
        ShowItem(*w, 1);
        w->OpenFromOutside({f.File("in/d.arj")});
        QCOMPARE(w->CB->currentIndex(), 1);
        QCOMPARE(w->LVF->RowCount(), 3);
    }

    void TheWindowComesToTheFront() {
        Fixture f;
        auto w = f.Make();
        w->show();
        w->showMinimized();
        w->OpenFromOutside({});
        QVERIFY(w->isVisible() && !w->isMinimized());
        // Hidden in the notification area too; shown, it lists what it was handed.
        w->hide();
        const std::string a = f.File("a.lzh");
        w->OpenFromOutside({a});
        QVERIFY(w->isVisible());
        QCOMPARE(w->ListedArchives(), std::vector<std::string>{a});
    }

    void ArchivesHandedOverDuringARunFollowIt() {
        Fixture f;
        TOptData o = DefaultOptions();
        o.FolMode = dmFixed;
        SetFieldText(o.FixedDir, f.Root() + "out/");
        f.WriteSettings(o);
        auto w = f.Make();
        w->show();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        const std::string a = f.File("a.lzh"), later = f.File("later.zip");
        QCOMPARE(int(w->AddArchive(a)), 1);
        SelectRows(*w, w->LVF, {0});
        // The handover arrives while the library works: it waits, and is added after the run.
        f.prompts.onShow = [&](const ProgressReport&) {
            if (w->WorkRunning()) w->OpenFromOutside({later});
        };
        lzh.Set("progress", "3");
        w->RunExtraction();
        QTRY_COMPARE(w->ListedArchives(), (std::vector<std::string>{a, later}));
    }

    void TheOpenDialogOffersTheServedKindsAndRemembersItsFolder() {
        Fixture f;
        auto w = f.Make();
        w->show();
        const std::string a = f.File("one/a.lzh"), b = f.File("one/B.ZIP"), c = f.File("two/c.arj");
        f.prompts.openAnswers = {{a, b}, {}, {c}};
        w->OpenButton->click();
        QCOMPARE(w->ListedArchives(), (std::vector<std::string>{a, b}));
        w->OpenButton->click();  // cancelled: nothing changes
        w->TrayIcon->OpenItem->trigger();
        QCOMPARE(w->ListedArchives(), (std::vector<std::string>{a, b, c}));
        const std::string filter = ArchiveFileFilter();
        QCOMPARE(f.prompts.asked, (std::vector<std::string>{"open|書庫を開く||" + filter,
                                                            "open|書庫を開く|" + f.Root() + "one/|" + filter,
                                                            "open|書庫を開く|" + f.Root() + "one/|" + filter}));
        QVERIFY(filter.rfind(KindNames("・") + " 書庫 (*.lzh *.LZH *.lha *.LHA *.lzs *.LZS *.pma *.PMA *.zip *.ZIP "
                                               "*.cab *.CAB *.arj *.ARJ ",
                             0) == 0);
        QVERIFY(Has(filter, ";;すべてのファイル (*)"));
        QVERIFY(f.prompts.told.empty());
    }

    void ExtractionWithoutTheWindow() {
        const std::string libs = RealLibraryFolder("UnZip32.so");
        if (libs.empty() || RealLibraryFolder("UnLha32.so").empty()) QSKIP("the real libraries are not built");
        Fixture f;
        const std::string here = f.Root() + "here/", own = f.Root() + "own/";
        for (const std::string& folder : {here, own}) {
            fs::create_directories(folder);
            fs::copy_file(std::string(APP_DATA_DIR) + "/three.zip", folder + "three.zip");
            fs::copy_file(std::string(APP_DATA_DIR) + "/onefolder.zip", folder + "onefolder.zip");
            fs::copy_file(std::string(APP_DATA_DIR) + "/three.lzh", folder + "lzh three.lzh");
        }
        {
            auto w = f.Make({libs});
            QCOMPARE(w->ExtractWithoutWindow({here + "three.zip", here + "onefolder.zip"}, false), 0);
            QVERIFY(!AnyMainWindowShown());
        }
        QCOMPARE(Below(here), (std::vector<std::string>{"docs/", "docs/long.txt", "empty.dat", "hello.txt",
                                                        "lzh three.lzh", "onefolder.zip", "three.zip", "top/",
                                                        "top/a.txt", "top/sub/", "top/sub/b.txt"}));
        QCOMPARE(FileBytes(here + "hello.txt"), std::string("hello\n"));
        // Into folders of their own, except the one whose only top-level entry is a folder; with
        // DelAfter the archives go. Nothing is told when everything came out.
        TOptData o = DefaultOptions();
        o.DelAfter = 1;
        f.WriteSettings(o);
        {
            auto w = f.Make({libs});
            QCOMPARE(w->ExtractWithoutWindow({own + "three.zip", own + "onefolder.zip", own + "lzh three.lzh"}, true),
                     0);
            QVERIFY(!AnyMainWindowShown());
        }
        QCOMPARE(Below(own),
                 (std::vector<std::string>{"lzh three/", "lzh three/docs/", "lzh three/docs/long.txt",
                                           "lzh three/empty.dat", "lzh three/hello.txt", "three/", "three/docs/",
                                           "three/docs/long.txt", "three/empty.dat", "three/hello.txt", "top/",
                                           "top/a.txt", "top/sub/", "top/sub/b.txt"}));
        QVERIFY(f.prompts.told.empty() && f.prompts.reports.empty());
        // The window's progress dialog showed the run.
        QVERIFY(std::find(f.prompts.progress.begin(), f.prompts.progress.end(), "open|【解凍中】") !=
                f.prompts.progress.end());
    }

    void ExtractionWithoutTheWindowTellsWhatWentWrong() {
        const std::string libs = RealLibraryFolder("UnZip32.so");
        if (libs.empty()) QSKIP("the real ZIP library is not built");
        Fixture f;
        const std::string damaged = f.File("bad/broken.zip", "PK\x03\x04 not really a zip");
        const std::string good = f.Root() + "bad/three.zip";
        fs::copy_file(std::string(APP_DATA_DIR) + "/three.zip", good);
        auto w = f.Make({libs});
        QCOMPARE(w->ExtractWithoutWindow({damaged, good, f.Root() + "bad/missing.zip"}, true), 1);
        // The refused ones in one message, as for a drop; the good one extracted all the same.
        QCOMPARE(f.prompts.told.size(), std::size_t(1));
        QVERIFY(Has(f.prompts.told.front(), "broken.zip：ZIP 書庫として読めません") &&
                Has(f.prompts.told.front(), "missing.zip：ファイルが見つかりません"));
        QCOMPARE(FileBytes(f.Root() + "bad/three/hello.txt"), std::string("hello\n"));
        QVERIFY(!AnyMainWindowShown());
    }
};

TOVRA_SUITE(WaysInTest)
#include "test_ways_in.moc"
