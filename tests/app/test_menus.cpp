// The right-click menus of both lists: their entries for each list and kind, which are enabled for
// what is selected, how they open (right button, menu key, Shift+F10), what each entry does; the
// test command with its button and key; 書庫の情報 with the fake and with the real libraries.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <filesystem>

#include "Support.h"
#include "app/Appearance.h"
#include "app/ArchiveInfo.h"
#include "app/ContextMenus.h"
#include "app/TestReport.h"
#include "archive/ResultText.h"
#include "viewer/TovraDisp.h"

namespace fs = std::filesystem;

namespace {
// The entries of `menu` as shown, "-" for a separator, "*" after an enabled one.
std::vector<std::string> Entries(const QMenu* menu) {
    std::vector<std::string> out;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out.emplace_back("-");
            continue;
        }
        out.push_back(Text(a->text().section(QLatin1Char('\t'), 0, 0)) + (a->isEnabled() ? "*" : ""));
    }
    return out;
}

TOptData Mode(std::int32_t mode) {
    TOptData o = DefaultOptions();
    o.FolMode = mode;
    return o;
}

// The information windows the main window has open.
std::vector<ArchiveInfoDialog*> InfoWindows(TMain& w) {
    std::vector<ArchiveInfoDialog*> out;
    for (ArchiveInfoDialog* d : w.findChildren<ArchiveInfoDialog*>())
        if (d->isVisible()) out.push_back(d);
    return out;
}

// The window's text for `label`, "<none>" when it has no such line.
std::string Line(const ArchiveInfo& info, const std::string& label) {
    for (const auto& [l, text] : InfoLines(info))
        if (l == label) return text;
    return "<none>";
}

std::string AppData(const std::string& rel) { return std::string(APP_DATA_DIR) + "/../" + rel; }
}  // namespace

class MenusTest : public QObject {
    Q_OBJECT
private slots:
    // Each kind's contents menu: 表示 where the library prints, 削除 only where it deletes; nothing
    // is enabled before a member is selected.
    void ContentsMenuFollowsKindAndSelection() {
        struct Case {
            const char* lib;
            const char* archive;
            std::vector<std::string> selected;
        } cases[] = {
            {"UnLha32.so",
             "a.lzh",
             {"解凍*", "解凍先を指定して解凍*", "表示*", "既定のアプリで開く*", "テスト*", "-", "削除*"}},
            {"UnZip32.so",
             "a.zip",
             {"解凍*", "解凍先を指定して解凍*", "表示*", "既定のアプリで開く*", "テスト*", "-", "削除"}},
            {"Cab32.so",
             "a.cab",
             {"解凍*", "解凍先を指定して解凍*", "表示", "既定のアプリで開く*", "テスト*", "-", "削除"}},
            {"UnArj32j.so",
             "a.arj",
             {"解凍*", "解凍先を指定して解凍*", "表示*", "既定のアプリで開く*", "テスト*", "-", "削除"}},
        };
        for (const Case& c : cases) {
            Fixture f;
            auto w = f.Make();
            FakeArc lib(FAKE_DIR, c.lib);
            lib.Add(MakeEntry({"m.txt"}));
            QCOMPARE(int(w->AddArchive(f.File(c.archive))), 1);
            w->show();
            ShowItem(*w, 1);
            QCOMPARE(Entries(w->Menus->Prepare(w->LVL)),
                     (std::vector<std::string>{"解凍", "解凍先を指定して解凍", "表示", "既定のアプリで開く", "テスト",
                                               "-", "削除"}));
            w->LVL->SetSelected(0, true);
            QCOMPARE(Entries(w->Menus->Prepare(w->LVL)), c.selected);
            // Opening the menu also brings the toolbar up to date with the selection.
            QVERIFY(w->ExtractAction->isEnabled());
            QVERIFY(w->TestAction->isEnabled());
        }
    }

    void ArchiveMenuFollowsSelection() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        w->Dispatch({f.File("a.lzh"), f.File("b.lzh")});
        w->show();
        QCOMPARE(Entries(w->Menus->Prepare(w->LVF)),
                 (std::vector<std::string>{"解凍", "解凍先を指定して解凍", "テスト", "-", "一覧から外す",
                                           "ファイル名の文字コード", "書庫の情報"}));
        w->LVF->SetSelected(1, true);
        QCOMPARE(Entries(w->Menus->Prepare(w->LVF)),
                 (std::vector<std::string>{"解凍*", "解凍先を指定して解凍*", "テスト*", "-", "一覧から外す*",
                                           "ファイル名の文字コード*", "書庫の情報*"}));
        QVERIFY(w->RemoveAction->isEnabled());
        // The toolbar's keys are named beside their entries.
        QCOMPARE(Text(w->Menus->ArchiveExtractItem->text()), std::string("解凍\tCtrl+E"));
        QCOMPARE(Text(w->Menus->ArchiveTestItem->text()), std::string("テスト\tCtrl+T"));
        QCOMPARE(Text(w->Menus->UnlistItem->text()), std::string("一覧から外す\tDel"));
    }

    // The right button, the menu key and Shift+F10 open the list's own menu; the keys open it at the
    // current row. Other keys open nothing.
    void OpenedByMouseAndKeys() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) lzh.Add(MakeEntry({n}));
        w->Dispatch({f.File("a.lzh")});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QRect row0 = w->LVF->visualRect(w->LVF->Model()->index(0, 0));
        QContextMenuEvent right(QContextMenuEvent::Mouse, row0.center(),
                                w->LVF->viewport()->mapToGlobal(row0.center()));
        w->LVF->SetSelected(0, true);
        QApplication::sendEvent(w->LVF->viewport(), &right);
        QVERIFY(w->Menus->ArchiveMenu->isVisible());
        QVERIFY(!w->Menus->ContentsMenu->isVisible());
        QVERIFY(w->Menus->InfoItem->isEnabled());
        w->Menus->ArchiveMenu->hide();

        ShowItem(*w, 1);
        w->LVL->setFocus();
        w->LVL->setCurrentIndex(w->LVL->Model()->index(2, 0));
        QCOMPARE(w->LVL->SelectedRows(), std::vector<int>{2});
        const QRect row2 = w->LVL->visualRect(w->LVL->Model()->index(2, 0));
        const QPoint at = w->LVL->viewport()->mapToGlobal(QPoint(row2.left() + row2.height(), row2.bottom()));
        QCOMPARE(ContextMenus::KeyboardPosition(w->LVL), at);
        for (const auto& [key, mods] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                        std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
            QTest::keyClick(w->LVL, key, mods);
            QVERIFY(w->Menus->ContentsMenu->isVisible());
            QVERIFY(w->Menus->ContentsMenu->geometry().contains(at));
            QVERIFY(w->Menus->ExtractItem->isEnabled());
            w->Menus->ContentsMenu->hide();
        }
        QTest::keyClick(w->LVL, Qt::Key_F10);
        QVERIFY(!w->Menus->ContentsMenu->isVisible());
        // The context-menu event a platform sends for the menu key besides the key itself: the key
        // has opened the menu, so the event opens no second one.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1), w->LVL->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(w->LVL, &key);
        QVERIFY(!w->Menus->ContentsMenu->isVisible());
    }

    void ExtractEntriesInBothViews() {
        Fixture f;
        f.WriteSettings(Mode(dmCurrent));
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"docs/a.txt", "b.txt"}) lzh.Add(MakeEntry({n}));
        const std::string archive = f.File("in/data.lzh");
        const std::string folder = f.Root() + "in";
        w->Dispatch({archive});
        w->show();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        // 解凍 as the toolbar does: the destination mode's folder, no question.
        w->Menus->Prepare(w->LVL);
        w->Menus->ExtractItem->trigger();
        QVERIFY(f.prompts.asked.empty());
        // 解凍先を指定して解凍: the folder dialog, whatever the mode, on the archive's folder.
        f.prompts.folderAnswers = {"/picked"};
        w->Menus->ExtractToItem->trigger();
        QCOMPARE(f.prompts.asked, std::vector<std::string>{"folder|解凍先フォルダ選択|" + folder});
        QCOMPARE(lzh.Commands("Unlha"),
                 (std::vector<std::string>{"x -d1 \"" + archive + "\" \"" + folder + "/\" \"docs/a.txt\" ",
                                           "x -d1 \"" + archive + "\" \"/picked/\" \"docs/a.txt\" "}));
        // Cancelled: nothing is extracted.
        f.prompts.asked.clear();
        w->Menus->ExtractToItem->trigger();
        QCOMPARE(f.prompts.asked.size(), std::size_t(1));
        QCOMPARE(lzh.Commands("Unlha").size(), std::size_t(2));

        // From the archive list: two archives, one folder asked for both.
        const std::string second = f.File("in/more.lzh");
        w->Dispatch({second});
        ShowItem(*w, 0);
        SelectRows(*w, w->LVF, {0, 1});
        f.prompts.asked.clear();
        f.prompts.folderAnswers = {"/both"};
        w->Menus->Prepare(w->LVF);
        w->Menus->ArchiveExtractToItem->trigger();
        // It opens where the last folder was chosen.
        QCOMPARE(f.prompts.asked, std::vector<std::string>{"folder|解凍先フォルダ選択|/picked"});
        const std::vector<std::string> all = lzh.Commands("Unlha");
        QCOMPARE(std::vector<std::string>(all.end() - 2, all.end()),
                 (std::vector<std::string>{"x -d1 \"" + archive + "\" \"/both/\" ",
                                           "x -d1 \"" + second + "\" \"/both/\" "}));
    }

    // 表示 is the double-click: the viewer of the first selected member.
    void ViewOpensTheViewer() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"docs/readme.txt"}));
        lzh.Set("output", "the text\n");
        const std::string archive = f.File("a.lzh");
        w->Dispatch({archive});
        w->show();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        w->Menus->Prepare(w->LVL);
        w->Menus->ViewItem->trigger();
        QCOMPARE(lzh.Commands("Unlha"), std::vector<std::string>{"p \"" + archive + "\" \"docs/readme.txt\""});
        QCOMPARE(w->findChildren<TDisp*>().size(), qsizetype(1));
        // 既定のアプリで開く: the member is extracted first (the fake writes nothing, so nothing opens).
        w->Menus->Prepare(w->LVL);
        w->Menus->OpenWithItem->trigger();
        const std::vector<std::string> commands = lzh.Commands("Unlha");
        QCOMPARE(commands.size(), std::size_t(2));
        QVERIFY2(commands.back().starts_with("x ") && commands.back().ends_with("\"docs/readme.txt\" "),
                 commands.back().c_str());
    }

    // テスト on the selected members, by the menu, the button and its key, told as an extraction is.
    void TestSelectedMembers() {
        Fixture f;
        auto w = f.Make();
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        for (const char* n : {"a.txt", "sub/b.txt", "c.txt"}) zip.Add(MakeEntry({n}));
        const std::string archive = f.File("a.zip");
        w->Dispatch({archive});
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(Text(HintShown(w->TestButton)), std::string("テスト（Ctrl+T）"));
        QVERIFY(!w->TestButton->isEnabled());
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0, 1});
        QVERIFY(w->TestButton->isEnabled());
        w->Menus->Prepare(w->LVL);
        w->Menus->TestItem->trigger();
        const std::string line = "-t \"" + archive + "\" \"a.txt\" \"sub/b.txt\" ";
        QCOMPARE(zip.Commands("UnZip"), std::vector<std::string>{line});
        QCOMPARE(f.prompts.progress.front(), std::string("open|【テスト中】"));
        QCOMPARE(f.prompts.told, std::vector<std::string>{"【テスト完了】|【" + archive +
                                                          "】の選択した 2 個のファイルに異常はありません。"});
        // A fault: the report names the archive, the reason and the library's lines.
        zip.Set("result", "8");
        zip.Set("output", "sub/b.txt: CRC error\n");
        w->LVL->setFocus();
        QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(zip.Commands("UnZip").size(), std::size_t(2));
        QCOMPARE(f.prompts.reports.size(), std::size_t(1));
        const std::string report = f.prompts.reports.front();
        QVERIFY2(report.starts_with("【テスト結果】|書庫に異常が見つかりました。|【異常】" + archive + "\n"),
                 report.c_str());
        QVERIFY2(report.find("sub/b.txt: CRC error") != std::string::npos, report.c_str());
        // Nothing selected: nothing tested, not the whole archive.
        w->LVL->ClearSelection();
        w->RunTest();
        QCOMPARE(zip.Commands("UnZip").size(), std::size_t(2));
    }

    // テスト from the archive list: every selected archive whole; an encrypted one asks for the
    // password and is tested again with it.
    void TestSelectedArchivesWithPassword() {
        Fixture f;
        auto w = f.Make();
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        zip.Set("password", "pw");
        const std::string a = f.File("a.zip"), b = f.File("b.zip");
        w->Dispatch({a, b});
        w->show();
        SelectRows(*w, w->LVF, {0, 1});
        f.prompts.passwordAnswers = {std::string("pw"), std::string("pw")};
        w->Menus->Prepare(w->LVF);
        w->Menus->ArchiveTestItem->trigger();
        QCOMPARE(zip.Commands("UnZip"),
                 (std::vector<std::string>{"-t \"" + a + "\" ", "-t \"" + b + "\" ", "-t \"" + a + "\" -p\"pw\" ",
                                           "-t \"" + b + "\" -p\"pw\" "}));
        QCOMPARE(f.prompts.asked, (std::vector<std::string>{"password|a.zip", "password|b.zip"}));
        QCOMPARE(f.prompts.told, std::vector<std::string>{"【テスト完了】|2 個の書庫すべてに異常はありません。"});
    }

    // 削除 asks as the toolbar does and deletes the selected members; 一覧から外す removes rows,
    // never files.
    void DeleteAndUnlist() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"a.txt", "b.txt"}) lzh.Add(MakeEntry({n}));
        const std::string a = f.File("a.lzh"), b = f.File("b.lzh"), c = f.File("c.lzh");
        w->Dispatch({a, b, c});
        w->show();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {1});
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->Menus->Prepare(w->LVL);
        w->Menus->DeleteItem->trigger();
        QVERIFY(f.prompts.asked.front().starts_with(std::string("message|【削除確認】|") + TMain::kDeleteText));
        QCOMPARE(lzh.Commands("Unlha"), std::vector<std::string>{"d -d1 \"" + a + "\" \"b.txt\" "});

        ShowItem(*w, 0);
        SelectRows(*w, w->LVF, {0, 2});
        w->Menus->Prepare(w->LVF);
        w->Menus->UnlistItem->trigger();
        QCOMPARE(w->ListedArchives(), std::vector<std::string>{b});
        QCOMPARE(w->CB->count(), 2);
        QVERIFY(fs::exists(a) && fs::exists(c));
        QCOMPARE(lzh.Commands("Unlha").size(), std::size_t(1));
    }

    // 書庫の情報 of the current row: kind, count, sizes and ratio, the comment, the code page.
    void InfoWindowWithTheFake() {
        Fixture f;
        auto w = f.Make();
        FakeArc arj(FAKE_DIR, "UnArj32j.so");
        arj.Add(MakeEntry({"a.txt", 3000, 1000}));
        arj.Add(MakeEntry({"b.txt", 1000, 500}));
        arj.SetSize64(5000000000ull, 2000000000ull);
        arj.Set("comment", "一行目\n二行目");
        const std::string archive = f.File("in/x.arj", std::string(1234, 'x'));
        const std::string other = f.File("in/y.arj");
        w->Dispatch({other, archive});
        w->show();
        w->LVF->SetSelected(0, true);
        w->LVF->SetSelected(1, true);
        w->LVF->selectionModel()->setCurrentIndex(w->LVF->Model()->index(1, 0), QItemSelectionModel::NoUpdate);
        QCOMPARE(w->Menus->InfoRow(), 1);
        // Not selected, the current row gives way to the first selected one.
        w->LVF->SetSelected(1, false);
        QCOMPARE(w->Menus->InfoRow(), 0);
        w->LVF->SetSelected(1, true);
        w->Menus->Prepare(w->LVF);
        w->Menus->InfoItem->trigger();
        const std::vector<ArchiveInfoDialog*> shown = InfoWindows(*w);
        QCOMPARE(shown.size(), std::size_t(1));
        const ArchiveInfo& info = shown.front()->Info();
        QCOMPARE(info.Path, archive);
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"書庫", "x.arj"},
            {"場所", f.Root() + "in/"},
            {"種類", "ARJ"},
            {"書庫のサイズ", "1,234 バイト"},
            {"個数", "2"},
            {"元のサイズ", "5,000,003,000 バイト"},
            {"圧縮後のサイズ", "2,000,001,000 バイト"},
            {"圧縮率", "40.0%"},
            {"名前の文字コード", "不明"},
        };
        QCOMPARE(InfoLines(info), expected);
        QCOMPARE(Text(shown.front()->CommentView->toPlainText()), std::string("一行目\n二行目"));
        QVERIFY(shown.front()->CommentView->isReadOnly());
        QVERIFY(!shown.front()->isModal());
        QVERIFY(shown.front()->windowTitle().endsWith(QStringLiteral("x.arj")));
        // Escape closes it, and it frees itself.
        QTest::keyClick(shown.front(), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w->findChildren<ArchiveInfoDialog*>().isEmpty());
    }

    void InfoOfAnArchiveThatCannotBeRead() {
        Fixture f;
        auto w = f.Make();
        FakeArc cab(FAKE_DIR, "Cab32.so");
        const std::string archive = f.File("x.cab");
        w->Dispatch({archive});
        cab.Set("open", "0");
        const ArchiveInfo info = ReadArchiveInfo(w->ArcDll->Library(akCab), archive);
        QCOMPARE(Line(info, "読み取り"), std::string("書庫を開けないか、読めません"));
        QCOMPARE(Line(info, "圧縮率"), std::string("―"));
        fs::remove(archive);
        QCOMPARE(Line(ReadArchiveInfo(w->ArcDll->Library(akCab), archive), "読み取り"),
                 std::string("ファイルが見つかりません"));
        QCOMPARE(ByteCount(0), std::string("0 バイト"));
        QCOMPARE(ByteCount(999), std::string("999 バイト"));
        QCOMPARE(ByteCount(1000), std::string("1,000 バイト"));
    }

    // The test's report: what went wrong first, then the stopped, the untested and the sound, each
    // group in run order; the lead counts the faulty; a notice only when every archive is sound.
    void TestReportTexts() {
        TestReport r;
        r.Archives = {{"/a.lzh", true, 0, ""},
                      {"/b.zip", true, ARCHIVER_BAD_DATA, "x.txt: CRC error\n"},
                      {"/c.arj", true, ARCHIVER_CANNOT_OPEN, ""},
                      {"/d.cab", true, 0, "ignored\n"}};
        QVERIFY(!r.AllSound());
        QCOMPARE(r.Caption(), std::string("【テスト結果】"));
        QCOMPARE(r.Lead(), std::string("4 個の書庫のうち 2 個に異常が見つかりました。"));
        QCOMPARE(r.Body(), "【異常】/b.zip\n　　理由：" + ResultReason(ARCHIVER_BAD_DATA) +
                               "\n　　x.txt: CRC error\n\n【異常】/c.arj\n　　理由：" +
                               ResultReason(ARCHIVER_CANNOT_OPEN) + "\n\n【正常】/a.lzh\n\n【正常】/d.cab\n");
        r.Cancelled = true;
        r.Archives = {{"/a.lzh", true, 0, ""}, {"/b.zip", true, ARCHIVER_CANCELLED, ""}, {"/c.arj", false, 0, ""}};
        QCOMPARE(r.Caption(), std::string("【テスト中止】"));
        QCOMPARE(r.Lead(), std::string("テストを中止しました。"));
        QCOMPARE(r.Body(), "【中止】/b.zip\n　　理由：" + ResultReason(ARCHIVER_CANCELLED) +
                               "\n\n【未テスト】/c.arj\n　　中止したため、テストしていません\n\n【正常】/a.lzh\n");
        QVERIFY(!r.AllSound());
        r.Cancelled = false;
        r.Archives = {{"/a.lzh", true, 0, ""}};
        QVERIFY(r.AllSound());
        QCOMPARE(r.Notice(), std::string("【/a.lzh】に異常はありません。"));
    }

    // Through the real libraries: each format's comment reaches the window, decoded.
    void InfoThroughTheRealLibraries() {
        const std::string libs = RealLibraryFolder("UnZip32.so");
        if (libs.empty()) QSKIP("the real libraries are not built");
        Fixture f;
        auto w = f.Make({libs});
        struct Case {
            std::int32_t kind;
            const char* file;
            const char* comment;
        } cases[] = {
            {akZip, "zip/comment.zip", "日本語のコメント\n表示"},
            {akZip, "zip/cp866_comment.zip", "Привет мир"},
            {akArj, "arj/comment.arj", "日本語のコメント\n表示\n"},
            {akLzh, "lzh/comment.lzh", "日本語のコメント\n表示"},
            {akCab, "cab/stored.cab", ""},
        };
        for (const Case& c : cases) {
            const ArchiveInfo info = ReadArchiveInfo(w->ArcDll->Library(c.kind), AppData(c.file));
            QCOMPARE(info.Comment, std::string(c.comment));
            QCOMPARE(info.Problem, std::string());
            QVERIFY(info.Entries > 0);
        }
        const ArchiveInfo lzh = ReadArchiveInfo(w->ArcDll->Library(akLzh), AppData("lzh/comment.lzh"));
        QCOMPARE(Line(lzh, "個数"), std::string("2"));
        QCOMPARE(Line(lzh, "元のサイズ"), std::string("13 バイト"));
        QCOMPARE(Line(lzh, "圧縮率"), std::string("100.0%"));
        // The code page line is the library's: its names are ASCII, read as UTF-8; the CP866 archive's
        // in CP866.
        QCOMPARE(Line(lzh, "名前の文字コード"), std::string("UTF-8"));
        QCOMPARE(Line(ReadArchiveInfo(w->ArcDll->Library(akZip), AppData("zip/cp866_comment.zip")), "名前の文字コード"),
                 std::string("CP866"));
        // And the test command through the real LZH library, on the whole archive.
        const std::string copy = f.Root() + "comment.lzh";
        fs::copy_file(AppData("lzh/comment.lzh"), copy);
        w->Dispatch({copy});
        w->show();
        SelectRows(*w, w->LVF, {0});
        w->Menus->Prepare(w->LVF);
        w->Menus->ArchiveTestItem->trigger();
        QCOMPARE(f.prompts.told, std::vector<std::string>{"【テスト完了】|【" + copy + "】に異常はありません。"});
    }
};

TOVRA_SUITE(MenusTest)
#include "test_menus.moc"
