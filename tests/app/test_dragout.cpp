// Members taken out of the window: a drag from the contents list carries file URLs of members
// extracted first, whole, into the program's private temporary folder (a folder row its whole
// folder), as an extraction extracts them (password, report, cancel); a drop back onto the window
// does nothing; 既定のアプリで開く hands the first selected member to the desktop. The folder goes
// when the window closes, and a killed program's is cleared when a window is made.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QDrag>
#include <QMimeData>
#include <filesystem>

#include "Support.h"
#include "app/DragOut.h"
#include "platform/PrivateTemp.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the desktop's drag while it lives: each drag's URLs (as local paths) and what
// the test looks at while the drag is on.
struct DragCatcher {
    DragCatcher() {
        saved = TMain::ExecDrag;
        TMain::ExecDrag = [this](QDrag& drag) {
            std::vector<std::string> paths;
            for (const QUrl& u : drag.mimeData()->urls()) {
                urls.push_back(u.toString().toStdString());
                paths.push_back(u.toLocalFile().toStdString());
            }
            formats = drag.mimeData()->formats();
            drags.push_back(paths);
            if (during) during(drag, paths);
            drag.deleteLater();
            return Qt::CopyAction;
        };
    }
    ~DragCatcher() { TMain::ExecDrag = saved; }
    std::function<Qt::DropAction(QDrag&)> saved;
    std::vector<std::vector<std::string>> drags;
    std::vector<std::string> urls;
    QStringList formats;
    std::function<void(QDrag&, const std::vector<std::string>&)> during;
};

std::string Runtime() { return qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString(); }

// The program's folders in the runtime folder.
std::vector<std::string> OurFolders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Runtime()))
        if (privatetemp::IsFolderName(e.path().filename().string())) out.push_back(e.path().string());
    return out;
}

int ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A window of the real libraries with `archive` (of tests/data/app, or a path) listed and shown.
struct Shown {
    explicit Shown(const std::string& archive) {
        w = f.Make({REAL_LIB_DIR});
        const std::string path = archive.front() == '/' ? archive : std::string(APP_DATA_DIR) + "/" + archive;
        ok = w->AddArchive(path) == 1;
        if (ok) ShowItem(*w, 1);
    }
    void Select(const std::vector<std::string>& stored) {
        std::vector<int> rows;
        for (const std::string& s : stored) rows.push_back(RowStoring(w->LVL, s));
        SelectRows(*w, w->LVL, rows);
    }
    Fixture f;
    std::unique_ptr<TMain> w;
    bool ok = false;
};

bool RealZip() { return !RealLibraryFolder("UnZip32.so").empty(); }

}  // namespace

class DragOutTest : public QObject {
    Q_OBJECT
private slots:
    void WhatIsExtractedAndWhatIsOffered() {
        struct Case {
            std::vector<SelectedMember> selected;
            std::vector<std::string> members, offered;
        };
        const std::vector<Case> cases = {
            // Files keep their folders; each is offered as itself.
            {{{"hello.txt", false}, {"docs/long.txt", false}},
             {"hello.txt", "docs/long.txt"},
             {"hello.txt", "docs/long.txt"}},
            // A folder brings what is below it, so what lies there is not named again.
            {{{"top", true}, {"top/a.txt", false}, {"top/sub/b.txt", false}, {"other.txt", false}},
             {"top", "other.txt"},
             {"top", "other.txt"}},
            // A folder's name is not a prefix of its neighbour's.
            {{{"top", true}, {"topper.txt", false}}, {"top", "topper.txt"}, {"top", "topper.txt"}},
            // Names as the libraries write them: "./" and doubled "/" dropped.
            {{{"./a//b.txt", false}, {"d/", true}, {"d/e.txt", false}}, {"./a//b.txt", "d/"}, {"a/b.txt", "d"}},
            // The same member twice (an archive may hold two of one name) is extracted and offered once.
            {{{"x.txt", false}, {"x.txt", false}}, {"x.txt"}, {"x.txt"}},
            // A folder "./" is the extraction folder itself, and everything lies in it.
            {{{"./", true}, {"a.txt", false}}, {"./"}, {""}},
        };
        for (const Case& c : cases) {
            const TakeOutPlan plan = PlanTakeOut(c.selected);
            QCOMPARE(plan.Members, c.members);
            QCOMPARE(plan.Offered, c.offered);
        }
    }

    void ADragCarriesWholeFilesAsFileUrls() {
        if (!RealZip()) QSKIP("UnZip32.so is not built");
        DragCatcher catcher;
        Shown s("three.zip");
        QVERIFY(s.ok);
        // List order, not selection order; the folder part kept.
        s.Select({"docs/long.txt", "hello.txt"});
        std::vector<std::string> seen;
        catcher.during = [&](QDrag&, const std::vector<std::string>& paths) {
            // Whole before the drag starts, and nothing else beside them.
            for (const std::string& p : paths) seen.push_back(FileBytes(p));
        };
        s.w->DragSelectedOut();
        QCOMPARE(catcher.drags.size(), std::size_t(1));
        const std::vector<std::string> paths = catcher.drags[0];
        QCOMPARE(paths.size(), std::size_t(2));
        std::string abc;
        for (int i = 0; i < 300; ++i) abc += "abc";
        QCOMPARE(seen, (std::vector<std::string>{"hello\n", abc + "\n"}));
        // <runtime>/tovra2-drag-<pid>-XXXXXX/<n>/ with the stored folders below it.
        const std::vector<std::string> ours = OurFolders();
        QCOMPARE(ours.size(), std::size_t(1));
        const std::string folder = ours[0];
        QVERIFY(fs::path(folder).filename().string().starts_with("tovra2-drag-" + std::to_string(::getpid()) + "-"));
        QCOMPARE(ModeOf(folder), 0700);
        const std::string sub = fs::path(paths[0]).parent_path().string();
        QCOMPARE(fs::path(sub).parent_path().string(), folder);
        QCOMPARE(paths[0], sub + "/hello.txt");
        QCOMPARE(paths[1], sub + "/docs/long.txt");
        QVERIFY(!fs::exists(sub + "/empty.dat"));
        QCOMPARE(catcher.urls[0], "file://" + paths[0]);
        QVERIFY(catcher.formats.contains("text/uri-list"));
        // Nothing was told: a drag is not an extraction the user waits to hear about.
        QVERIFY(s.f.prompts.told.empty() && s.f.prompts.reports.empty());
        QVERIFY(s.f.prompts.progress.size() >= 2);
        QCOMPARE(s.f.prompts.progress.front(), std::string("open|【解凍中】"));
        // A second drag gets a folder of its own: what the first offered stays as it was.
        s.Select({"hello.txt"});
        s.w->DragSelectedOut();
        QCOMPARE(catcher.drags.size(), std::size_t(2));
        QCOMPARE(catcher.drags[1].size(), std::size_t(1));
        QVERIFY(fs::path(catcher.drags[1][0]).parent_path() != fs::path(sub));
        QCOMPARE(FileBytes(paths[0]), std::string("hello\n"));
        // The window closes: the folder goes whole.
        s.w->close();
        QVERIFY(!fs::exists(folder));
        QVERIFY(OurFolders().empty());
    }

    void AFolderRowBringsItsWholeFolder() {
        if (!RealZip()) QSKIP("UnZip32.so is not built");
        DragCatcher catcher;
        Shown s("onefolder.zip");
        QVERIFY(s.ok);
        QVERIFY(std::string(s.w->LVL->Row(RowStoring(s.w->LVL, "top")).Text(6)).starts_with("D"));
        std::vector<std::string> below;
        catcher.during = [&](QDrag&, const std::vector<std::string>& paths) {
            for (const auto& e : fs::recursive_directory_iterator(paths.at(0)))
                below.push_back(fs::relative(e.path(), paths[0]).string() + (e.is_directory() ? "/" : ""));
            std::sort(below.begin(), below.end());
        };
        // With a file in it selected too: the folder is offered once, alone.
        s.Select({"top", "top/sub/b.txt"});
        s.w->DragSelectedOut();
        QCOMPARE(catcher.drags.size(), std::size_t(1));
        QCOMPARE(catcher.drags[0].size(), std::size_t(1));
        const std::string top = catcher.drags[0][0];
        QCOMPARE(fs::path(top).filename().string(), std::string("top"));
        QCOMPARE(below, (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt"}));
        std::string beta;
        for (int i = 0; i < 50; ++i) beta += "beta ";
        QCOMPARE(FileBytes(top + "/sub/b.txt"), beta + "\n");
        QCOMPARE(FileBytes(top + "/a.txt"), std::string("alpha\n"));
    }

    void SameNamesInTwoFoldersAreTheirOwnFiles() {
        if (!RealZip()) QSKIP("UnZip32.so is not built");
        DragCatcher catcher;
        Shown s("twins.zip");
        QVERIFY(s.ok);
        s.Select({"a/same.txt", "b/same.txt"});
        s.w->DragSelectedOut();
        QCOMPARE(catcher.drags.size(), std::size_t(1));
        const std::vector<std::string>& paths = catcher.drags[0];
        QCOMPARE(paths.size(), std::size_t(2));
        QCOMPARE(FileBytes(paths[0]), std::string("first folder\r\nline two\r\n"));
        QCOMPARE(FileBytes(paths[1]), std::string("second folder\n"));
    }

    void EncryptedMembersAskForThePasswordFirst() {
        if (!RealZip()) QSKIP("UnZip32.so is not built");
        DragCatcher catcher;
        Shown s(std::string(APP_DATA_DIR) + "/../zip/zipcrypto.zip");
        QVERIFY(s.ok);
        s.Select({"data.txt"});
        // A wrong password first, then the right one.
        s.f.prompts.passwordAnswers = {std::string("wrong"), std::string("secret")};
        s.w->DragSelectedOut();
        QCOMPARE(s.f.prompts.asked,
                 (std::vector<std::string>{"password|zipcrypto.zip", "password|zipcrypto.zip|wrong"}));
        QCOMPARE(catcher.drags.size(), std::size_t(1));
        QCOMPARE(fs::file_size(catcher.drags[0].at(0)), std::uintmax_t(69700));
        // Kept for the archive, as after an extraction: the next drag asks nothing.
        s.w->DragSelectedOut();
        QCOMPARE(s.f.prompts.asked.size(), std::size_t(2));
        QCOMPARE(catcher.drags.size(), std::size_t(2));
        // Cancelled at the question: no drag, nothing more told.
        Shown t(std::string(APP_DATA_DIR) + "/../zip/zipcrypto.zip");
        t.Select({"data.txt"});
        t.w->DragSelectedOut();
        QCOMPARE(t.f.prompts.asked, (std::vector<std::string>{"password|zipcrypto.zip"}));
        QCOMPARE(catcher.drags.size(), std::size_t(2));
    }

    void NoDragAfterAFailureOrACancel() {
        DragCatcher catcher;
        Fixture f;
        auto w = f.Make();
        const std::string a = f.File("a.zip");
        FakeArc lib(FAKE_DIR, "UnZip32.so");
        lib.Add(MakeEntry({"x.txt"}));
        QCOMPARE(int(w->AddArchive(a)), 1);
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        // The library fails: the report says why, as after an extraction, and nothing is offered.
        lib.Set("result", "2");
        lib.Set("output", "ZIP: x.txt: CRC error");
        w->DragSelectedOut();
        QVERIFY(catcher.drags.empty());
        QCOMPARE(f.prompts.reports.size(), std::size_t(1));
        QVERIFY(f.prompts.reports[0].find("x.txt: CRC error") != std::string::npos);
        // The command was an extraction of the stored name into a folder of the private one.
        const std::vector<std::string> commands = lib.Commands("UnZip");
        QCOMPARE(commands.size(), std::size_t(1));
        QVERIFY(commands[0].find("\"" + Runtime() + "/tovra2-drag-") != std::string::npos);
        QVERIFY(commands[0].ends_with("\"x.txt\" "));
        // 中止 in the progress dialog: no drag, and nothing told.
        lib.Set("result", "0");
        lib.Set("progress", "5");
        f.prompts.cancelWhen = [](const ProgressReport& r) { return r.EntriesDone == 2; };
        w->DragSelectedOut();
        QVERIFY(catcher.drags.empty());
        QCOMPARE(f.prompts.reports.size(), std::size_t(1));
        QVERIFY(f.prompts.told.empty());
        // Nothing to drag from the archive list.
        ShowItem(*w, 0);
        SelectRows(*w, w->LVF, {0});
        const int before = lib.Count("UnZip|");
        w->DragSelectedOut();
        w->OpenWithDefaultApp();
        QCOMPARE(lib.Count("UnZip|"), before);
    }

    void NoPlaceForTheFolderIsToldWithItsReason() {
        DragCatcher catcher;
        Fixture f;
        auto w = f.Make();
        FakeArc lib(FAKE_DIR, "UnZip32.so");
        lib.Add(MakeEntry({"x.txt"}));
        QCOMPARE(int(w->AddArchive(f.File("a.zip"))), 1);
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        // No runtime folder, and the cache folder a file.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), cache = qgetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(f.File("cache")));
        w->DragSelectedOut();
        qputenv("XDG_RUNTIME_DIR", runtime);
        if (cache.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", cache);
        QVERIFY(catcher.drags.empty());
        QCOMPARE(lib.Count("UnZip|"), 0);
        QCOMPARE(f.prompts.told.size(), std::size_t(1));
        QVERIFY(f.prompts.told[0].starts_with("【ドラッグ】|一時フォルダを作成できませんでした。\n理由：" + f.Root() +
                                              "cache/tovra2/"));
        // With a place again, the next drag goes ahead.
        w->DragSelectedOut();
        QCOMPARE(lib.Count("UnZip|"), 1);
    }

    void LettingGoBeforeTheMembersAreOutStartsNoDrag() {
        if (!RealZip()) QSKIP("UnZip32.so is not built");
        // The desktop's own drag, with no button held any more (nothing is pressed offscreen):
        // it returns at once, and the drag is freed.
        Shown s("three.zip");
        QVERIFY(s.ok);
        s.Select({"hello.txt"});
        QVERIFY(QGuiApplication::mouseButtons() == Qt::NoButton);
        s.w->DragSelectedOut();
        QCOMPARE(s.w->LVL->findChildren<QDrag*>().size(), qsizetype(1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(s.w->LVL->findChildren<QDrag*>().isEmpty());
        QVERIFY(s.f.prompts.told.empty());
    }

    void TheMouseStartsTheDragFromSelectedRows() {
        if (!RealZip()) QSKIP("UnZip32.so is not built");
        DragCatcher catcher;
        Shown s("three.zip");
        QVERIFY(s.ok);
        s.w->resize(640, 400);
        s.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.w.get()));
        // Showing the window brings the archive list back; the contents again.
        ShowItem(*s.w, 1);
        QVERIFY(s.w->LVL->isVisible());
        const int row = RowStoring(s.w->LVL, "hello.txt");
        s.Select({"hello.txt"});
        QWidget* viewport = s.w->LVL->viewport();
        const QPoint at = s.w->LVL->visualRect(s.w->LVL->Model()->index(row, 0)).center();
        // Pressed on the row and moved with the button held, as a hand drags.
        const auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(p), QPointF(viewport->mapToGlobal(p)), Qt::LeftButton, held, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &e);
        };
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        for (int step = 1; step <= 6 && catcher.drags.empty(); ++step)
            send(QEvent::MouseMove, at + QPoint(step * 10, step * 10), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at + QPoint(60, 60), Qt::NoButton);
        QCOMPARE(catcher.drags.size(), std::size_t(1));
        QCOMPARE(catcher.drags[0].size(), std::size_t(1));
        QVERIFY(catcher.drags[0][0].ends_with("/hello.txt"));
        // The archive list takes no part in drags.
        QVERIFY(!s.w->LVF->dragEnabled());
    }

    void ADropBackOntoTheWindowDoesNothing() {
        if (!RealZip()) QSKIP("UnZip32.so is not built");
        DragCatcher catcher;
        Shown s("three.zip");
        QVERIFY(s.ok);
        // An archive offered by the drag would be added by any other drop.
        const std::string copy = s.f.File("copy/three.zip", FileBytes(std::string(APP_DATA_DIR) + "/three.zip"));
        std::vector<bool> accepted;
        const auto dropOn = [&](TMain& w, const QMimeData& data) {
            const QPoint at(20, 20);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&w, &enter);
            accepted.push_back(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&w, &drop);
        };
        s.Select({"hello.txt"});
        catcher.during = [&](QDrag& drag, const std::vector<std::string>&) {
            dropOn(*s.w, *drag.mimeData());
            std::unique_ptr<QMimeData> own(DragOutData({copy}));
            dropOn(*s.w, *own);
        };
        s.w->DragSelectedOut();
        QCOMPARE(catcher.drags.size(), std::size_t(1));
        QCOMPARE(accepted, (std::vector<bool>{false, false}));
        QCOMPARE(s.w->LVF->RowCount(), 1);
        QVERIFY(s.f.prompts.told.empty());
        // The same files from anywhere else are taken.
        QMimeData plain;
        plain.setUrls({QUrl::fromLocalFile(QString::fromStdString(copy))});
        dropOn(*s.w, plain);
        QCOMPARE(accepted.back(), true);
        QCOMPARE(s.w->LVF->RowCount(), 2);
    }

    void OpenWithTheDefaultApplication() {
        if (!RealZip()) QSKIP("UnZip32.so is not built");
        Shown s("three.zip");
        QVERIFY(s.ok);
        std::string content;
        s.f.desktop.onOpen = [&](const std::string& path) { content = FileBytes(path); };
        // Two selected: the first in the list is opened, extracted alone.
        s.Select({"hello.txt", "docs/long.txt"});
        s.w->OpenWithDefaultApp();
        QCOMPARE(s.f.desktop.opened.size(), std::size_t(1));
        const std::string opened = s.f.desktop.opened[0];
        QVERIFY(opened.rfind(OurFolders().at(0) + "/", 0) == 0);
        QVERIFY(opened.ends_with("/hello.txt"));
        QCOMPARE(content, std::string("hello\n"));
        QVERIFY(!fs::exists(fs::path(opened).parent_path() / "docs"));
        QVERIFY(s.f.prompts.told.empty());
        // No application for it: told, with the reason.
        s.f.desktop.hasDefaultApp = false;
        s.Select({"docs/long.txt"});
        s.w->OpenWithDefaultApp();
        QCOMPARE(s.f.desktop.opened.size(), std::size_t(2));
        QVERIFY(s.f.desktop.opened[1].ends_with("/docs/long.txt"));
        QCOMPARE(s.f.prompts.told.size(), std::size_t(1));
        QVERIFY(s.f.prompts.told[0].starts_with("【既定のアプリで開く】|【long.txt】を開けませんでした。\n理由："));
    }

    void AWindowClearsWhatAKilledProgramLeft() {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        const std::string dead = Runtime() + "/tovra2-drag-" + std::to_string(child) + "-k1lled";
        const std::string live = Runtime() + "/tovra2-drag-" + std::to_string(::getppid()) + "-al1ve0";
        fs::create_directories(dead + "/1/docs");
        testsupport::WriteFile(dead + "/1/docs/a.txt", "a");
        fs::create_directories(live + "/1");
        {
            Fixture f;
            auto w = f.Make();
            QVERIFY(!fs::exists(dead));
            QVERIFY(fs::exists(live + "/1"));
        }
        fs::remove_all(live);
    }
};

TOVRA_SUITE(DragOutTest)
#include "test_dragout.moc"
