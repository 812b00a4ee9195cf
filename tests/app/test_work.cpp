// Long work behind the progress dialog: the dialog's course, cancel between and inside archives,
// the outcome told after every run (notice, report, one-line reasons), refused drops told once,
// input held while a run works, the tray tip, and the faults: a window closed while a dialog of
// a handler is up, and DelAfter meeting a file that replaced the archive.
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

#include "Support.h"
#include "archive/ArcKinds.h"
#include "viewer/TovraDisp.h"

namespace fs = std::filesystem;

namespace {
TOptData Current(bool delAfter = false) {
    TOptData o = DefaultOptions();
    o.FolMode = dmCurrent;
    o.DelAfter = delAfter ? 1 : 0;
    return o;
}

std::string Lzh(const std::string& archive, const std::string& dest) {
    return "x -d1 \"" + archive + "\" \"" + dest + "\" ";
}

// A window on the settings `o`.
std::unique_ptr<TMain> WindowOn(Fixture& f, const TOptData& o) {
    f.WriteSettings(o);
    return f.Make();
}

// The archive `name`, holding `member` in `lib`, listed in `w` and shown, its member selected.
void ShowOneMember(Fixture& f, TMain& w, FakeArc& lib, const std::string& name, const EntrySpec& member) {
    lib.Add(MakeEntry(member));
    QCOMPARE(int(w.AddArchive(f.File(name))), 1);
    ShowItem(w, 1);
    SelectRows(w, w.LVL, {0});
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The one report window's text, or "" when none (or more than one) was shown.
std::string OnlyReport(const FakePrompts& p) { return p.reports.size() == 1 ? p.reports.front() : std::string(); }
}  // namespace

class WorkTest : public QObject {
    Q_OBJECT
private slots:
    void ProgressDialogOpensAdvancesAndCloses() {
        Fixture f;
        auto w = WindowOn(f, Current());
        const std::string a = f.File("a.lzh");
        QCOMPARE(int(w->AddArchive(a)), 1);
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("progress", "4");
        SelectRows(*w, w->LVF, {0});
        w->ExtractButton->click();
        const std::vector<std::string> expected{
            "open|【解凍中】",
            "show|1/1|a.lzh||0/0",  // the archive begins
            "show|1/1|a.lzh|member0|0/400",
            "show|1/1|a.lzh|member1|100/400",
            "show|1/1|a.lzh|member2|200/400",
            "show|1/1|a.lzh|member3|300/400",
            "show|1/1|a.lzh|member4|400/400",
            "close",
        };
        QCOMPARE(f.prompts.progress, expected);
        QCOMPARE(f.prompts.shown.back().PerMille(), 1000);
        QCOMPARE(lzh.Commands("Unlha"), std::vector<std::string>{Lzh(a, f.Root())});
        // Everything came out: a short notice, no report.
        QCOMPARE(f.prompts.told,
                 std::vector<std::string>{"【解凍完了】|【" + a + "】の解凍が終わりました。\n解凍先：" + f.Root()});
        QVERIFY(f.prompts.reports.empty());
        QVERIFY(!w->WorkRunning());
    }

    void ALibraryMissingTheCommandIsReported() {
        // The partial fake has neither the command entry nor the progress export: the run shows
        // only where the archive begins, and the report says why nothing came out.
        Fixture f;
        f.WriteSettings(Current());
        auto w = f.Make({FAKE_PARTIAL_DIR});
        const std::string a = f.File("a.lzh");
        QCOMPARE(int(w->AddArchive(a)), 1);
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QCOMPARE(f.prompts.progress, (std::vector<std::string>{"open|【解凍中】", "show|1/1|a.lzh||0/0", "close"}));
        const std::string report = OnlyReport(f.prompts);
        QVERIFY2(Has(report, "【失敗】" + a) && Has(report, "理由：ライブラリか、その命令が見つかりません"),
                 report.c_str());
    }

    void CancelOnTheSecondOfThreeArchives() {
        Fixture f;
        TOptData o = Current(true);
        o.ExitAfter = 1;
        o.ShowAfter = 1;
        auto w = WindowOn(f, o);
        const std::string a = f.File("a.lzh"), b = f.File("b.lzh"), c = f.File("c.lzh");
        w->Dispatch({a, b, c});
        w->show();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("progress", "2");
        lzh.Set("hold", "b.lzh");  // the second keeps working until it is told to stop
        f.prompts.cancelWhen = [](const ProgressReport& r) { return r.Archive == 2 && r.Entry == "member2"; };
        QSignalSpy closed(w.get(), &TMain::Closed);
        SelectRows(*w, w->LVF, {0, 1, 2});
        w->ExtractButton->click();
        // The third never ran, and nothing was deleted, the first archive included.
        QCOMPARE(lzh.Commands("Unlha"), (std::vector<std::string>{Lzh(a, f.Root()), Lzh(b, f.Root())}));
        QVERIFY(fs::exists(a) && fs::exists(b) && fs::exists(c));
        QCOMPARE(f.prompts.progress.back(), std::string("close"));
        QCOMPARE(std::count(f.prompts.progress.begin(), f.prompts.progress.end(), std::string("open|【解凍中】")), 1);
        // No follow-up after a stop.
        QCOMPARE(closed.count(), 0);
        QVERIFY(w->isVisible());
        QVERIFY(f.desktop.fileManager.empty());
        // The report says what happened to each, the library's list of what it wrote included.
        const std::string report = OnlyReport(f.prompts);
        QVERIFY2(Has(report, "【解凍中止】|解凍を中止しました"), report.c_str());
        QVERIFY2(Has(report, "【成功】" + a + "\n"), report.c_str());
        QVERIFY2(Has(report, "【中止】" + b + "\n　　解凍先：" + f.Root() +
                                 "\n　　理由：中止しました\n　　中止しました。書き出し済み："),
                 report.c_str());
        QVERIFY2(Has(report, "【未解凍】" + c + "\n　　中止したため、解凍していません"), report.c_str());
        // What did not come out comes first: stopped, then untouched, then the success.
        QVERIFY2(
            report.find("【中止】") < report.find("【未解凍】") && report.find("【未解凍】") < report.find("【成功】"),
            report.c_str());
        QVERIFY(f.prompts.told.empty());
    }

    void ReportListsEveryFailureWithItsReasons() {
        Fixture f;
        auto w = WindowOn(f, Current(true));
        const std::string good = f.File("good.lzh"), bad = f.File("bad.zip"), odd = f.File("odd.cab");
        w->Dispatch({good, bad, odd});
        FakeArc zip(FAKE_DIR, "UnZip32.so"), cab(FAKE_DIR, "Cab32.so");
        zip.Set("result", "8");
        zip.Set("output", "ZIP: docs/x.txt: CRC が一致しません（ほかに 1 件の失敗）\n");
        cab.Set("result", "77");
        SelectRows(*w, w->LVF, {0, 1, 2});
        w->RunExtraction();
        const std::string report = OnlyReport(f.prompts);
        QVERIFY2(Has(report, "【解凍結果】|3 個の書庫のうち 2 個は、すべては解凍できませんでした。|"), report.c_str());
        QVERIFY2(Has(report, "【成功】" + good + "\n　　解凍先：" + f.Root() + "\n　　書庫は削除しました\n"),
                 report.c_str());
        QVERIFY2(Has(report, "【失敗】" + bad + "\n　　解凍先：" + f.Root() +
                                 "\n　　理由：データが壊れています（CRC またはサイズが合いません）\n"
                                 "　　ZIP: docs/x.txt: CRC が一致しません（ほかに 1 件の失敗）\n"),
                 report.c_str());
        QVERIFY2(
            Has(report, "【失敗】" + odd + "\n　　解凍先：" + f.Root() + "\n　　理由：不明なエラーです（コード 77）\n"),
            report.c_str());
        QVERIFY(!fs::exists(good) && fs::exists(bad) && fs::exists(odd));
        // The failures first, in the order they ran; the success after them.
        QVERIFY2(report.find("【失敗】" + bad) < report.find("【失敗】" + odd) &&
                     report.find("【失敗】" + odd) < report.find("【成功】" + good),
                 report.c_str());
        QVERIFY(f.prompts.told.empty());
    }

    void ARecoveredArchiveIsReportedAndKept() {
        // Everything came out of an archive whose own records were damaged: the report says so
        // in a line of its own, and DelAfter never removes such an archive.
        Fixture f;
        auto w = WindowOn(f, Current(true));
        const std::string good = f.File("good.lzh"), mended = f.File("mended.zip");
        w->Dispatch({good, mended});
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        zip.Set("result", "16");
        zip.Set("output", "ZIP: the end of central directory record is wrong (it gives 9 entries)\n");
        SelectRows(*w, w->LVF, {0, 1});
        w->RunExtraction();
        const std::string report = OnlyReport(f.prompts);
        QVERIFY2(Has(report, "2 個の書庫のうち 1 個は壊れていましたが、読み直して解凍しました。"), report.c_str());
        QVERIFY2(Has(report, "【修復】" + mended + "\n　　解凍先：" + f.Root() +
                                 "\n　　理由：書庫の管理情報が壊れていたため、読み直して解凍しました"),
                 report.c_str());
        QVERIFY2(Has(report, "　　ZIP: the end of central directory record is wrong (it gives 9 entries)\n"),
                 report.c_str());
        QVERIFY(!fs::exists(good) && fs::exists(mended));
        // Before the plain success that ran first; the deleted archive has left the list.
        QVERIFY2(report.find("【修復】") < report.find("【成功】"), report.c_str());
        QCOMPARE(w->LVF->RowCount(), 1);
        QVERIFY(f.prompts.told.empty());
    }

    void DelAfterSparesAFileThatReplacedTheArchive() {
        // data.zip holding a member named data.zip, extracted beside itself: the file at the
        // archive's path afterwards is that member, and it stays.
        Fixture f;
        auto w = WindowOn(f, Current(true));
        const std::string data = f.File("data.zip", "the archive");
        QCOMPARE(int(w->AddArchive(data)), 1);
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        zip.Set("replace", data);
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QCOMPARE(FileBytes(data), std::string("the member that took the archive's name\n"));
        const std::string report = OnlyReport(f.prompts);
        QVERIFY2(Has(report, "【成功】" + data + "\n") &&
                     Has(report, "書庫は削除しませんでした：解凍の間に書庫のファイルが別のファイルに替わりました"),
                 report.c_str());
        // An archive that stayed what it was goes as before.
        const std::string other = f.File("other.zip", "another archive");
        QCOMPARE(int(w->AddArchive(other)), 1);
        zip.Set("replace", f.Root() + "unrelated");
        SelectRows(*w, w->LVF, {1});
        w->RunExtraction();
        QVERIFY(!fs::exists(other));
        QVERIFY(fs::exists(data));
    }

    void InputDuringTheRunIsDropped() {
        Fixture f;
        auto w = WindowOn(f, Current());
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("progress", "3");
        int clicks = 0;
        f.prompts.onShow = [&](const ProgressReport&) {
            // A click on the file-manager button and a posted one: neither may run, now or later.
            if (clicks++ > 0) return;
            QTest::mouseClick(w->ExplorerButton, Qt::LeftButton);
            QCoreApplication::postEvent(w->ExplorerButton,
                                        new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(w->ExplorerButton,
                                        new QMouseEvent(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            w->Dispatch({f.File("b.lzh")});  // a drop meanwhile is not taken either
        };
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QCoreApplication::processEvents();
        QVERIFY(clicks > 1);
        QVERIFY(f.desktop.fileManager.empty());
        QCOMPARE(w->LVF->RowCount(), 1);
        // Afterwards the window answers again.
        QTest::mouseClick(w->ExplorerButton, Qt::LeftButton);
        QCOMPARE(f.desktop.fileManager, std::vector<std::string>{""});
    }

    void TrayTipShowsThePercentage() {
        Fixture f;
        TOptData o = Current();
        o.Resident = 1;
        auto w = WindowOn(f, o);
        QVERIFY(w->TrayIcon->Icon());
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("progress", "4");
        std::vector<std::string> tips;
        f.prompts.onShow = [&](const ProgressReport&) { tips.push_back(Text(w->TrayIcon->Icon()->toolTip())); };
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QVERIFY(tips.size() >= 3);
        QCOMPARE(tips[0], std::string("トヴラ２ ― 作業中"));
        QVERIFY(std::find(tips.begin(), tips.end(), std::string("トヴラ２ ― 50%")) != tips.end());
        QCOMPARE(Text(w->TrayIcon->Icon()->toolTip()), std::string("トヴラ２"));
    }

    void RefusedDropToldOnceWithReasons() {
        Fixture f;
        // No ARJ library in this folder.
        const std::string libs = f.LibraryFolder("libs", {"UnLha32.so", "UnZip32.so", "Cab32.so"});
        auto w = f.Make({libs});
        FakeArc cab(libs, "Cab32.so");
        const std::string good = f.File("good.lzh");
        fs::create_directories(f.Root() + "folder.zip");
        w->Dispatch(
            {f.File("notes.cpio"), good, f.File("old.arj"), f.Root() + "gone.lzh", f.Root() + "folder.zip", good});
        cab.Set("check", "0");
        w->Dispatch({f.File("broken.cab")});
        QCOMPARE(w->LVF->RowCount(), 1);
        const std::vector<std::string> expected{
            "【追加できないファイル】|次の 5 個のファイルは一覧に加えませんでした。\n"
            "\nnotes.cpio：扱える書庫の拡張子（" +
                KindNames("・") +
                "）ではありません"
                "\nold.arj：ARJ のライブラリ（UnArj32j.so）が見つかりません"
                "\ngone.lzh：ファイルが見つかりません"
                "\nfolder.zip：フォルダは書庫ではありません"
                "\ngood.lzh：すでに一覧にあります",
            "【追加できないファイル】|次のファイルは一覧に加えませんでした。\n"
            "\nbroken.cab：CAB 書庫として読めません（壊れているか、別の形式です）",
        };
        QCOMPARE(f.prompts.told, expected);
        QVERIFY(f.prompts.asked.empty());
        // A drop with nothing refused says nothing.
        w->Dispatch({f.File("fine.lzh")});
        QCOMPARE(f.prompts.told.size(), std::size_t(2));
    }

    void ALongRefusedDropIsCutShort() {
        Fixture f;
        auto w = f.Make();
        std::vector<std::string> paths;
        for (int i = 0; i < 25; ++i) paths.push_back(f.Root() + "n" + std::to_string(i) + ".txt");
        w->Dispatch(paths);
        QCOMPARE(f.prompts.told.size(), std::size_t(1));
        const std::string& text = f.prompts.told.front();
        QVERIFY(Has(text, "次の 25 個のファイル") && Has(text, "n19.txt：") && !Has(text, "n20.txt") &&
                Has(text, "\n…ほか 5 個"));
    }

    void RefusedCommandLineArchiveToldAtTheFirstShowingOnly() {
        struct Case {
            const char* arg;
            std::string reason;
        } cases[] = {
            {"gone.lzh", "ファイルが見つかりません"},
            {"notes.txt", "扱える書庫の拡張子（" + KindNames("・") + "）ではありません"},
        };
        for (const Case& c : cases) {
            Fixture f;
            auto w = f.Make({FAKE_DIR}, {"Tovra2", f.Root() + c.arg});
            w->show();
            w->hide();
            w->show();
            QCOMPARE(f.prompts.told,
                     std::vector<std::string>{"【追加できないファイル】|次のファイルは一覧に加えませんでした。\n\n" +
                                              std::string(c.arg) + "：" + c.reason});
        }
        // A listed archive named again at the next showing is not a refusal to tell.
        Fixture f;
        auto w = f.Make({FAKE_DIR}, {"Tovra2", f.File("ok.lzh")});
        w->show();
        w->hide();
        w->show();
        QCOMPARE(w->LVF->RowCount(), 1);
        QVERIFY(f.prompts.told.empty());
    }

    void NoFileManagerIsTold() {
        Fixture f;
        TOptData o = Current();
        o.ShowAfter = 1;
        auto w = WindowOn(f, o);
        f.desktop.hasFileManager = false;
        w->ExplorerButton->click();
        const std::string told =
            "【ファイルマネージャー】|フォルダを開けませんでした。ファイルマネージャーが見つかりません。";
        QCOMPARE(f.prompts.told, std::vector<std::string>{told});
        // After an extraction with ShowAfter: the notice, then the same word.
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QCOMPARE(f.prompts.told.size(), std::size_t(3));
        QCOMPARE(f.prompts.told.back(), told);
        QCOMPARE(f.desktop.fileManager, (std::vector<std::string>{"", f.Root()}));
    }

    void DeleteFailureAndCancelAreTold() {
        struct Case {
            const char* result;
            const char* output;
            const char* told;  // empty: nothing
        } cases[] = {
            {"0", "", ""},
            {"9", "LZH: 新しい書庫を書き込めません：権限がありません（Permission denied）\n",
             "【削除失敗】|"
             "選択されたファイルを書庫から削除できませんでした。\n理由：書き込めません（空き容量か書き込み権限を確かめ"
             "てください）\nLZH: 新しい書庫を書き込めません：権限がありません（Permission denied）"},
            {"14", "", "【削除失敗】|削除を中止しました。書庫は元のままです。"},
        };
        for (const Case& c : cases) {
            Fixture f;
            auto w = f.Make();
            FakeArc lzh(FAKE_DIR, "UnLha32.so");
            lzh.Add(MakeEntry({"b.txt"}));  // one stays: the archive keeps its row
            ShowOneMember(f, *w, lzh, "a.lzh", {"a.txt"});
            lzh.Set("result", c.result);
            lzh.Set("output", c.output);
            f.prompts.messageAnswers = {MsgResult::Yes};
            w->RemoveButton->click();
            QCOMPARE(lzh.Commands("Unlha").size(), std::size_t(1));
            QCOMPARE(f.prompts.progress.front(), std::string("open|【削除中】"));
            QCOMPARE(f.prompts.told, *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
        }
    }

    void EmptyPrintResultsSayWhy() {
        struct Case {
            const char* archive;
            const char* result;
            const char* output;  // "\\0" is a NUL byte
            std::uint32_t size;
            const char* reason;
        } cases[] = {
            {"a.cab", "0", "text", 10, "CAB 書庫のファイルは表示できません（ライブラリに表示の命令がありません）"},
            {"a.lzh", "7", "\\0LZH: m.doc: 暗号化されています", 10,
             "暗号化されています（パスワードが必要です）：LZH: m.doc: 暗号化されています"},
            {"a.zip", "8", "\\0ZIP: m.doc: CRC が一致しません\n二行目", 10,
             "データが壊れています（CRC またはサイズが合いません）：ZIP: m.doc: CRC が一致しません"},
            {"a.arj", "0", "\\0MZ", 10, "先頭のバイトが 0 のバイナリーファイルのため、テキストとして表示できません"},
            {"a.lzh", "0", "", 0, "ファイルの中身が空です"},
        };
        for (const Case& c : cases) {
            Fixture f;
            auto w = f.Make();
            const ArcKindRow& kind = *KindRow(TArcDll::KindOfName(c.archive));
            FakeArc lib(FAKE_DIR, std::string(kind.Library));
            lib.Set("result", c.result);
            lib.Set("output", c.output);
            ShowOneMember(f, *w, lib, c.archive, {"m.doc", c.size});
            f.prompts.messageAnswers = {MsgResult::Yes};
            w->LVDblClick(w->LVL);
            QVERIFY2(f.prompts.told == std::vector<std::string>{"【表示できません】|【m.doc】を表示できません。\n" +
                                                                std::string(c.reason)},
                     c.reason);
            QVERIFY(w->findChildren<TDisp*>().isEmpty());
        }
    }

    void ViewerSaysWhenTheTextIsCut() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("output", "the first part");
        lzh.Set("result", "12");
        ShowOneMember(f, *w, lzh, "a.lzh", {"big.txt"});
        w->LVDblClick(w->LVL);
        const QList<TDisp*> viewers = w->findChildren<TDisp*>();
        QCOMPARE(viewers.size(), qsizetype(1));
        QCOMPARE(Text(viewers.front()->SBNote->text()),
                 std::string("大きいファイルのため、先頭の 14 バイトだけを表示しています（文字の切れ目まで）"));
        QCOMPARE(f.prompts.progress.front(), std::string("open|【読込中】"));
        QVERIFY(f.prompts.told.empty());
    }

    void ClosingWhileAFolderDialogIsUp() {
        // 終了 in the tray menu while the contents view's folder dialog is open: the run must
        // not go on, and nothing it uses may be gone when the dialog returns.
        // The contents view asks once before anything; the archive list under dmEachTime asks
        // before each archive.
        for (bool contents : {true, false}) {
            Fixture f;
            TOptData o = DefaultOptions();
            o.FolMode = contents ? dmOnce : dmEachTime;
            o.Resident = 1;
            auto w = WindowOn(f, o);
            FakeArc lzh(FAKE_DIR, "UnLha32.so");
            w->show();
            ShowOneMember(f, *w, lzh, "a.lzh", {"a.txt"});
            if (!contents) {
                ShowItem(*w, 0);
                SelectRows(*w, w->LVF, {0});
            }
            QSignalSpy closed(w.get(), &TMain::Closed);
            f.prompts.folderAnswers = {f.Root() + "out"};
            f.prompts.onAsk = [&](const std::string&) {
                w->TrayIcon->ExitItem->trigger();
                // Closed, yet what the waiting handler uses is still there.
                QVERIFY(w->Closing() && w->ArcDll);
                QCOMPARE(closed.count(), 0);
            };
            w->ExtractButton->click();
            QVERIFY(lzh.Commands("Unlha").empty());
            QCOMPARE(closed.count(), 1);
            QVERIFY(!w->ArcDll);
            QVERIFY(f.prompts.progress.empty() && f.prompts.told.empty() && f.prompts.reports.empty());
        }
    }

    void ClosingWhileTheViewWarningIsUp() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("output", "MZ");
        w->show();
        ShowOneMember(f, *w, lzh, "a.lzh", {"tool.exe"});
        QSignalSpy closed(w.get(), &TMain::Closed);
        f.prompts.messageAnswers = {MsgResult::Yes};
        f.prompts.onAsk = [&](const std::string&) { w->close(); };
        w->LVDblClick(w->LVL);
        QVERIFY(lzh.Commands("Unlha").empty());
        QVERIFY(w->findChildren<TDisp*>().isEmpty());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w->ArcDll);
    }

    void ClosingDuringARunStopsIt() {
        Fixture f;
        auto w = WindowOn(f, Current(true));
        const std::string a = f.File("a.lzh"), b = f.File("b.lzh");
        w->Dispatch({a, b});
        w->show();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("hold", "a.lzh");
        QSignalSpy closed(w.get(), &TMain::Closed);
        bool once = false;
        f.prompts.onShow = [&](const ProgressReport&) {
            if (once) return;
            once = true;
            w->close();
            QCOMPARE(closed.count(), 0);
        };
        SelectRows(*w, w->LVF, {0, 1});
        w->RunExtraction();
        QCOMPARE(lzh.Commands("Unlha"), std::vector<std::string>{Lzh(a, f.Root())});
        QVERIFY(fs::exists(a) && fs::exists(b));
        QCOMPARE(closed.count(), 1);
        QVERIFY(f.prompts.reports.empty());
    }

    void SizesOverFourGiBListAsTheyAre() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"huge.bin", 0xFFFFFFFFu, 0xFFFFFFFFu}));
        lzh.SetSize64(5368709120ull, 5000000000ull);
        lzh.Add(MakeEntry({"small.txt", 10, 5}));
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        ShowItem(*w, 1);
        QCOMPARE(w->LVL->Row(0).Size(), std::int64_t(5368709120));
        QCOMPARE(w->LVL->Row(0).CompSize(), std::int64_t(5000000000));
        QCOMPARE(w->LVL->Row(1).Size(), std::int64_t(10));
        QVERIFY2(Has(w->PanelText(1), "5368709130"), w->PanelText(1).c_str());
    }
};

TOVRA_SUITE(WorkTest)
#include "test_work.moc"
