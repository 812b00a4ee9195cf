// RunExtraction: where each destination mode sends an archive in either view, the folder browser's
// titles and starting folders, cancel, deleting the source only after a clean extraction, the
// follow-ups in their order, and extraction through the real libraries checked on disk.
#include <QComboBox>
#include <QSignalSpy>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "Support.h"

namespace fs = std::filesystem;

namespace {
TOptData Mode(std::int32_t mode, std::uint8_t makeDir = 0, const std::string& fixedDir = "/fixed/dir/") {
    TOptData o = DefaultOptions();
    o.FolMode = mode;
    o.MakeDir = makeDir;
    SetFieldText(o.FixedDir, fixedDir);
    return o;
}

std::string Lzh(const std::string& archive, const std::string& dest, const std::string& members = "") {
    return "x -d1 \"" + archive + "\" \"" + dest + "\" " + members;
}

std::vector<std::string> Asked(const FakePrompts& p) { return p.asked; }
}  // namespace

class ExtractionTest : public QObject {
    Q_OBJECT
private slots:
    void DestinationOfEveryModeInBothViews() {
        struct Case {
            bool contents;
            std::int32_t mode;
            std::uint8_t makeDir;
            const char* dest;   // "@" stands for the archive's folder
            const char* asked;  // the dialog's "title|initial", "@" as above; empty: none
        } cases[] = {
            {false, dmEachTime, 0, "/picked/out/", "【data】の解凍を行うフォルダ選択|@"},
            {false, dmEachTime, 1, "/picked/out/data/", "【data】の解凍を行うフォルダ選択|@"},
            {false, dmOnce, 0, "/picked/out/", "解凍先フォルダ選択|@"},
            {false, dmOnce, 1, "/picked/out/data/", "解凍先フォルダ選択|@"},
            {false, dmCurrent, 0, "@/", ""},
            {false, dmCurrent, 1, "@/data/", ""},
            {false, dmFixed, 0, "/fixed/dir/", ""},
            {false, dmFixed, 1, "/fixed/dir/data/", ""},
            {false, dmFixed, 2, "/fixed/dir/", ""},  // a flag other than 1 is off
            {true, dmEachTime, 0, "/picked/out/", "解凍先フォルダ選択|@"},
            {true, dmEachTime, 1, "/picked/out/data/", "解凍先フォルダ選択|@"},
            {true, dmOnce, 0, "/picked/out/", "解凍先フォルダ選択|@"},
            {true, dmOnce, 1, "/picked/out/data/", "解凍先フォルダ選択|@"},
            {true, dmCurrent, 0, "@/", ""},
            {true, dmCurrent, 1, "@/data/", ""},
            {true, dmFixed, 0, "/fixed/dir/", ""},
            {true, dmFixed, 1, "/fixed/dir/data/", ""},
        };
        for (const Case& c : cases) {
            const QByteArray tag = QByteArray(c.contents ? "contents" : "list") + " mode " +
                                   QByteArray::number(c.mode) + " makeDir " + QByteArray::number(c.makeDir);
            Fixture f;
            f.WriteSettings(Mode(c.mode, c.makeDir));
            auto w = f.Make();
            FakeArc lzh(FAKE_DIR, "UnLha32.so");
            for (const char* n : {"docs/readme.txt", "Makefile", "other.c"}) lzh.Add(MakeEntry({n}));
            const std::string archive = f.File("in/data.lzh");
            const std::string folder = f.Root() + "in";
            QCOMPARE(int(w->AddArchive(archive)), 1);
            w->show();
            f.prompts.folderAnswers = {"/picked/out"};
            std::string members;
            if (c.contents) {
                ShowItem(*w, 1);
                SelectRows(*w, w->LVL, {0, 1});
                members = "\"docs/readme.txt\" \"Makefile\" ";
            } else {
                SelectRows(*w, w->LVF, {0});
            }
            w->ExtractButton->click();
            std::string dest = c.dest;
            if (dest[0] == '@') dest = folder + dest.substr(1);
            QVERIFY2(lzh.Commands("Unlha") == std::vector<std::string>{Lzh(archive, dest, members)}, tag);
            std::vector<std::string> asked;
            if (*c.asked) {
                std::string a = c.asked;
                a.replace(a.find('@'), 1, folder);
                asked.push_back("folder|" + a);
            }
            QVERIFY2(Asked(f.prompts) == asked, tag);
            // The run refreshes nothing.
            QVERIFY2(w->LVF->RowCount() == 1 && w->CB->count() == 2, tag);
        }
    }

    void DialogTitlesAndStartingFolders() {
        Fixture f;
        f.WriteSettings(Mode(dmOnce));
        auto w = f.Make();
        const std::string a = f.File("one/a.lzh"), b = f.File("two/b.lzh");
        w->Dispatch({a, b});
        // Two archives: one dialog for both, opened on no folder in particular.
        SelectRows(*w, w->LVF, {0, 1});
        f.prompts.folderAnswers = {"/dest"};
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        w->RunExtraction();
        QCOMPARE(Asked(f.prompts), std::vector<std::string>{"folder|解凍先フォルダ選択|"});
        QCOMPARE(lzh.Commands("Unlha"), (std::vector<std::string>{Lzh(a, "/dest/"), Lzh(b, "/dest/")}));
        // Each time: one dialog per archive, named after it, opened where the last folder was
        // chosen in this run.
        f.prompts.asked.clear();
        w->OptData.FolMode = dmEachTime;
        f.prompts.folderAnswers = {"/x", "/"};
        w->RunExtraction();
        QCOMPARE(Asked(f.prompts), (std::vector<std::string>{"folder|【a】の解凍を行うフォルダ選択|/dest",
                                                             "folder|【b】の解凍を行うフォルダ選択|/x"}));
        // The root comes back with a single "/".
        QCOMPARE(lzh.Commands("Unlha").back(), Lzh(b, "/"));
    }

    void NothingSelectedDoesNothing() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt"}));
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        w->RunExtraction();
        ShowItem(*w, 1);
        w->RunExtraction();
        QVERIFY(f.prompts.asked.empty());
        QVERIFY(lzh.Commands("Unlha").empty());
        // A mode no dialog can set (a hand-edited file) names no destination: nothing is extracted.
        w->OptData.FolMode = 7;
        w->OptData.ShowAfter = 1;
        SelectRows(*w, w->LVL, {0});
        w->RunExtraction();
        ShowItem(*w, 0);
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QVERIFY(f.prompts.asked.empty());
        QVERIFY(lzh.Commands("Unlha").empty());
        QVERIFY(f.desktop.fileManager.empty());
    }

    void CancelOnTheSecondOfThreeEndsTheRun() {
        Fixture f;
        TOptData o = Mode(dmEachTime);
        o.DelAfter = 1;
        o.ExitAfter = 1;
        o.ShowAfter = 1;
        f.WriteSettings(o);
        auto w = f.Make();
        const std::string a = f.File("a.lzh"), b = f.File("b.lzh"), c = f.File("c.lzh");
        w->Dispatch({a, b, c});
        w->show();
        SelectRows(*w, w->LVF, {0, 1, 2});
        f.prompts.folderAnswers = {f.Root() + "out"};  // then cancel
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        QSignalSpy closed(w.get(), &TMain::Closed);
        w->ExtractButton->click();
        QCOMPARE(lzh.Commands("Unlha"), std::vector<std::string>{Lzh(a, f.Root() + "out/")});
        QCOMPARE(f.prompts.asked.size(), std::size_t(2));
        QVERIFY(!fs::exists(a));  // the first went as asked
        QVERIFY(fs::exists(b) && fs::exists(c));
        QCOMPARE(closed.count(), 0);
        QVERIFY(f.desktop.fileManager.empty());
        QVERIFY(w->isVisible());
    }

    void CancelOnceOrInTheContentsEndsBeforeAnything() {
        for (bool contents : {false, true}) {
            Fixture f;
            TOptData o = Mode(dmOnce);
            o.ExitAfter = 1;
            o.ShowAfter = 1;
            f.WriteSettings(o);
            auto w = f.Make();
            FakeArc lzh(FAKE_DIR, "UnLha32.so");
            lzh.Add(MakeEntry({"a.txt"}));
            QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
            w->show();
            if (contents) ShowItem(*w, 1);
            SelectRows(*w, contents ? w->LVL : w->LVF, {0});
            w->ExtractButton->click();
            QCOMPARE(f.prompts.asked.size(), std::size_t(1));
            QVERIFY(lzh.Commands("Unlha").empty());
            QVERIFY(w->isVisible());
            QVERIFY(f.desktop.fileManager.empty());
        }
    }

    void SourceDeletedOnlyAfterACleanExtraction() {
        Fixture f;
        TOptData o = Mode(dmCurrent);
        o.DelAfter = 1;
        f.WriteSettings(o);
        auto w = f.Make();
        const std::string good = f.File("good.lzh"), bad = f.File("bad.zip"), also = f.File("also.lzh");
        w->Dispatch({good, bad, also});
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        zip.Set("result", "1");  // the ZIP library fails
        SelectRows(*w, w->LVF, {0, 1, 2});
        w->ExtractButton->click();
        QVERIFY(!fs::exists(good));
        QVERIFY(fs::exists(bad));  // a failed extraction never costs the archive
        QVERIFY(!fs::exists(also));
        QCOMPARE(zip.Commands("UnZip").size(), std::size_t(1));
        // The deleted archives leave both lists; the kept one stays, still selected.
        QCOMPARE(w->LVF->RowCount(), 1);
        QCOMPARE(std::string(w->LVF->Row(0).Path()), bad);
        QCOMPARE(w->CB->count(), 2);
        QCOMPARE(Text(w->CB->itemText(1)), std::string("bad.zip"));
        QCOMPARE(w->LVF->SelectedRows(), std::vector<int>{0});
        QCOMPARE(w->PanelText(0), std::string("   1/   1"));
        // A read-only archive goes as well.
        const std::string locked = f.File("locked.lzh");
        fs::permissions(locked, fs::perms::owner_read);
        QCOMPARE(int(w->AddArchive(locked)), 1);
        SelectRows(*w, w->LVF, {1});
        w->RunExtraction();
        QVERIFY(!fs::exists(locked));
        QCOMPARE(w->LVF->RowCount(), 1);
        QCOMPARE(w->CB->count(), 2);
    }

    void ContentsViewNeverDeletesTheArchive() {
        Fixture f;
        TOptData o = Mode(dmCurrent);
        o.DelAfter = 1;
        f.WriteSettings(o);
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt"}));
        const std::string archive = f.File("keep.lzh");
        QCOMPARE(int(w->AddArchive(archive)), 1);
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        w->RunExtraction();
        QCOMPARE(lzh.Commands("Unlha").size(), std::size_t(1));
        QVERIFY(fs::exists(archive));
    }

    void ExitThenShowTheLaterArchivesFolder() {
        Fixture f;
        TOptData o = Mode(dmCurrent);
        o.ExitAfter = 1;
        o.ShowAfter = 1;
        f.WriteSettings(o);
        auto w = f.Make();
        const std::string a = f.File("first/a.lzh"), b = f.File("second/b.zip");
        w->Dispatch({a, b});
        w->show();
        SelectRows(*w, w->LVF, {0, 1});
        std::size_t shownAtClose = 99;
        connect(w.get(), &TMain::Closed, this, [&] { shownAtClose = f.desktop.fileManager.size(); });
        w->ExtractButton->click();
        QCOMPARE(shownAtClose, std::size_t(0));  // the exit action comes first ...
        QCOMPARE(f.desktop.fileManager, std::vector<std::string>{f.Root() + "second/"});  // ... the folder after
    }

    void ExitAfterInTrayModeHides() {
        Fixture f;
        TOptData o = Mode(dmCurrent);
        o.ExitAfter = 1;
        o.Resident = 1;
        f.WriteSettings(o);
        auto w = f.Make();
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        w->show();
        QSignalSpy closed(w.get(), &TMain::Closed);
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QVERIFY(!w->isVisible());
        QCOMPARE(closed.count(), 0);
        QVERIFY(f.desktop.fileManager.empty());
    }

    void FixedModeWithoutAFolder() {
        for (std::uint8_t makeDir : {std::uint8_t(0), std::uint8_t(1)}) {
            Fixture f;
            TOptData o = Mode(dmFixed, makeDir, "");
            o.ShowAfter = 1;
            o.DelAfter = 1;
            f.WriteSettings(o);
            auto w = f.Make({REAL_LIB_DIR});
            const std::string lib = RealLibraryFolder("UnLha32.so");
            if (lib.empty()) QSKIP("UnLha32.so is not built");
            const std::string archive = f.Root() + "in/three.lzh";
            fs::create_directories(f.Root() + "in");
            fs::copy_file(std::string(APP_DATA_DIR) + "/three.lzh", archive);
            QCOMPARE(int(w->AddArchive(archive)), 1);
            SelectRows(*w, w->LVF, {0});
            w->RunExtraction();
            // The library refuses an empty or relative destination: nothing lands in the current
            // folder, and the archive it could not extract stays.
            QVERIFY(f.prompts.asked.empty());
            QVERIFY(fs::exists(archive));
            QVERIFY(!fs::exists("hello.txt") && !fs::exists("three/hello.txt"));
            QVERIFY(f.desktop.fileManager.empty());
        }
    }

    void SelectedMembersFromSubfoldersOfRealArchives() {
        int done = 0;
        for (const char* name : {"twins.lzh", "twins.zip"}) {
            const char* lib = std::string(name).ends_with(".lzh") ? "UnLha32.so" : "UnZip32.so";
            if (RealLibraryFolder(lib).empty()) continue;
            Fixture f;
            f.WriteSettings(Mode(dmFixed, 1, f.Root() + "out/"));
            auto w = f.Make({REAL_LIB_DIR});
            const std::string archive = std::string(APP_DATA_DIR) + "/" + name;
            QCOMPARE(int(w->AddArchive(archive)), 1);
            ShowItem(*w, 1);
            QCOMPARE(w->LVL->RowCount(), 3);
            // Three members named same.txt; only the one in folder a is selected.
            const int a = RowStoring(w->LVL, "a/same.txt");
            QVERIFY(a >= 0);
            QCOMPARE(std::string(w->LVL->Row(a).Caption()), std::string("same"));
            SelectRows(*w, w->LVL, {a});
            w->ExtractButton->click();
            const std::string out = f.Root() + "out/twins/";
            QCOMPARE(FileBytes(out + "a/same.txt"), std::string("first folder\r\nline two\r\n"));
            QVERIFY(!fs::exists(out + "same.txt"));
            QVERIFY(!fs::exists(out + "b/same.txt"));
            // Two members at once, one of them compressed, from the other fixture.
            const std::string three =
                std::string(APP_DATA_DIR) + "/three" + (std::string(lib) == "UnLha32.so" ? ".lzh" : ".zip");
            QCOMPARE(int(w->AddArchive(three)), 1);
            ShowItem(*w, 2);
            SelectRows(*w, w->LVL, {RowStoring(w->LVL, "docs/long.txt"), RowStoring(w->LVL, "hello.txt")});
            w->RunExtraction();
            std::string abc;
            for (int i = 0; i < 300; ++i) abc += "abc";
            QCOMPARE(FileBytes(f.Root() + "out/three/docs/long.txt"), abc + "\n");
            QCOMPARE(FileBytes(f.Root() + "out/three/hello.txt"), std::string("hello\n"));
            QVERIFY(!fs::exists(f.Root() + "out/three/empty.dat"));
            ++done;
        }
        if (done == 0) QSKIP("the real LZH and ZIP libraries are not built");
    }

    void WholeArchivesThroughTheRealLibraries() {
        if (RealLibraryFolder("UnLha32.so").empty() || RealLibraryFolder("UnZip32.so").empty())
            QSKIP("the real LZH and ZIP libraries are not built");
        Fixture f;
        TOptData o = Mode(dmCurrent, 1);
        o.DelAfter = 1;
        f.WriteSettings(o);
        auto w = f.Make({REAL_LIB_DIR});
        fs::create_directories(f.Root() + "in");
        const std::string lzh = f.Root() + "in/twins.lzh", zip = f.Root() + "in/broken.zip";
        fs::copy_file(std::string(APP_DATA_DIR) + "/twins.lzh", lzh);
        // The ZIP copy lists well, but its stored member no longer matches its CRC.
        std::string bytes = FileBytes(std::string(APP_DATA_DIR) + "/twins.zip");
        const std::size_t at = bytes.find("top\n");
        QVERIFY(at != std::string::npos);
        bytes[at + 1] = 'O';
        std::ofstream(zip, std::ios::binary) << bytes;
        w->Dispatch({lzh, zip});
        QCOMPARE(w->LVF->RowCount(), 2);
        SelectRows(*w, w->LVF, {0, 1});
        w->RunExtraction();
        const std::string out = f.Root() + "in/twins/";
        QCOMPARE(FileBytes(out + "same.txt"), std::string("top\n"));
        QCOMPARE(FileBytes(out + "a/same.txt"), std::string("first folder\r\nline two\r\n"));
        QCOMPARE(FileBytes(out + "b/same.txt"), std::string("second folder\n"));
        QVERIFY(!fs::exists(lzh));
        // The failed one stays, and leaves no damaged file behind.
        QVERIFY(fs::exists(zip));
        QVERIFY(!fs::exists(f.Root() + "in/broken/same.txt"));
    }
};

TOVRA_SUITE(ExtractionTest)
#include "test_extraction.moc"
