// The window as a desktop shows it: geometry under a window manager's frame and across screens,
// the view always matching the drop-down list, the archive row after a deletion, readable colours
// on a dark palette, a narrow window, and the keyboard.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>
#include <chrono>
#include <filesystem>

#include "Support.h"
#include "app/WindowPlacement.h"
#include "platform/Contrast.h"

namespace {
// A window manager's frame: thin borders and a title bar.
const QMargins kFrame(4, 22, 4, 4);

// Stands in for a window manager drawing `margins` while the object lives.
struct FakeFrame {
    explicit FakeFrame(QMargins margins) : saved(TMain::FrameMarginsOf) {
        TMain::FrameMarginsOf = [margins](const QWidget*) { return margins; };
    }
    ~FakeFrame() { TMain::FrameMarginsOf = saved; }
    std::function<QMargins(const QWidget*)> saved;
};

TOptData Remembering(int left, int top, int width, int height) {
    TOptData o = DefaultOptions();
    o.KeepPos = 1;
    o.KeepSize = 1;
    o.Left = left;
    o.Top = top;
    o.Width = width;
    o.Height = height;
    return o;
}

QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
    return p;
}

std::string Hint(QToolButton* b) { return Text(HintShown(b)); }
}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    // The frame lands where the settings say, and closing stores that same frame: run after run
    // the window stays put.
    void GeometryRoundTripsUnderAFrame() {
        const FakeFrame frame(kFrame);
        Fixture f;
        f.WriteSettings(Remembering(100, 250, 700, 320));
        for (int run = 0; run < 3; ++run) {
            auto w = f.Make();
            w->show();
            QCOMPARE(w->geometry(), QRect(104, 272, 692, 294));
            QCOMPARE(w->FrameRect(), QRect(100, 250, 700, 320));
            w->close();
            const TOptData stored = f.ReadSettings();
            QCOMPARE(stored.Left, 100);
            QCOMPARE(stored.Top, 250);
            QCOMPARE(stored.Width, 700);
            QCOMPARE(stored.Height, 320);
        }
    }

    // Placed before the window manager had framed the window: placed again once the frame is known.
    void PlacedAgainOnceFramed() {
        TOptData o = Remembering(100, 250, 700, 320);
        FakeFrame frame{QMargins()};  // not framed yet
        Fixture f;
        f.WriteSettings(o);
        auto w = f.Make();
        w->show();
        QCOMPARE(w->geometry(), QRect(100, 250, 700, 320));
        // The window manager has framed it, without moving the client area.
        TMain::FrameMarginsOf = [](const QWidget*) { return kFrame; };
        QTRY_COMPARE(w->FrameRect(), QRect(100, 250, 700, 320));
    }

    void PullBackOntoTheNearestScreen() {
        const std::vector<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        struct Case {
            const char* name;
            QRect frame;
            std::vector<QRect> screens;
            QRect expected;
        } cases[] = {
            {"on the first screen", {100, 250, 640, 320}, two, {100, 250, 640, 320}},
            {"on the second screen", {2000, 100, 640, 320}, two, {2000, 100, 640, 320}},
            {"straddling both", {1700, 100, 640, 320}, two, {1700, 100, 640, 320}},
            {"title strip partly shown", {-600, 10, 640, 320}, two, {-600, 10, 640, 320}},
            {"left of every screen", {-2000, 300, 640, 320}, two, {0, 300, 640, 320}},
            {"right of the second screen", {4000, 500, 640, 320}, two, {2560, 500, 640, 320}},
            {"below the second screen", {2100, 3000, 640, 320}, two, {2100, 704, 640, 320}},
            {"above every screen", {300, -500, 640, 320}, two, {300, 0, 640, 320}},
            {"title above, body on screen", {300, -100, 640, 320}, two, {300, 0, 640, 320}},
            {"under both, nearer the second", {1900, 1100, 640, 320}, two, {1920, 704, 640, 320}},
            {"under the first screen", {200, 1300, 640, 320}, two, {200, 760, 640, 320}},
            {"larger than the screen", {-3000, -3000, 2500, 1500}, two, {0, 0, 2500, 1500}},
            {"a screen not at the origin", {0, 0, 400, 300}, {QRect(1000, 500, 800, 600)}, {1000, 500, 400, 300}},
            {"no screen known", {-5000, -5000, 400, 300}, {}, {-5000, -5000, 400, 300}},
        };
        for (const Case& c : cases) {
            const QRect got = PulledOntoScreens(c.frame, c.screens);
            if (got != c.expected) qWarning("case: %s", c.name);
            QCOMPARE(got, c.expected);
        }
    }

    // Restored off every screen: shown on the nearest one, and stored from there at close.
    void RestoredOffScreenIsPulledBack() {
        Fixture f;
        f.WriteSettings(Remembering(-5000, -4000, 700, 300));
        auto w = f.Make();
        w->show();
        const QRect screen = w->screen()->availableGeometry();
        QVERIFY(screen.contains(w->FrameRect().topLeft()));
        QCOMPARE(w->FrameRect().size(), QSize(700, 300));
    }

    // Every member deleted: the drop-down list says 圧縮ﾌｧｲﾙ一覧, and the archive list is what
    // shows, with nothing selected that 解凍 or クリア could act on unseen.
    void EmptiedArchiveShowsTheArchiveList() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt"}));
        const std::string kept = f.File("y.lzh"), emptied = f.File("x.lzh");
        w->Dispatch({kept, emptied});
        w->show();
        SelectRows(*w, w->LVF, {0});  // selected, then hidden behind the contents
        ShowItem(*w, 2);
        SelectRows(*w, w->LVL, {0});
        lzh.Set("open", "0");
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->RemoveButton->click();
        QCOMPARE(w->CB->currentIndex(), 0);
        QVERIFY(w->LVF->isVisible());
        QCOMPARE(w->LVF->SelCount(), 0);
        QVERIFY(!w->ExtractButton->isEnabled());
        QVERIFY(!w->RemoveButton->isEnabled());
        QCOMPARE(w->PanelText(0), std::string("   0/   1"));
        QCOMPARE(Text(w->RemoveButton->toolTip()), std::string("選択リストのクリア"));
    }

    // Shown again from the tray while an archive's contents were on screen: the drop-down list
    // says 圧縮ﾌｧｲﾙ一覧 and the archive list shows, buttons and status bar with it.
    void BackFromTheTrayShowsWhatTheListSays() {
        Fixture f;
        TOptData o = DefaultOptions();
        o.Resident = 1;
        f.WriteSettings(o);
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) lzh.Add(MakeEntry({n}));
        w->show();
        w->Dispatch({f.File("x.lzh"), f.File("y.lzh")});
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0, 1});
        QCOMPARE(w->PanelText(0), std::string("   2/   3"));
        w->CloseOrHide();
        QVERIFY(!w->isVisible());
        w->TrayDoubleClick();
        QVERIFY(w->isVisible());
        QCOMPARE(Text(w->CB->currentText()), std::string("圧縮ﾌｧｲﾙ一覧"));
        QVERIFY(w->LVF->isVisible());
        QVERIFY(!w->ExtractButton->isEnabled());
        QVERIFY(!w->RemoveButton->isEnabled());
        QCOMPARE(w->PanelText(0), std::string("   0/   2"));
        QCOMPARE(Text(w->RemoveButton->toolTip()), std::string("選択リストのクリア"));
    }

    // After members are deleted, the archive's row in the archive list tells the new count, size
    // and date.
    void ArchiveRowFollowsADeletion() {
        if (RealLibraryFolder("UnLha32.so").empty()) QSKIP("UnLha32.so is not built");
        Fixture f;
        auto w = f.Make({REAL_LIB_DIR});
        const std::string archive = f.Root() + "three.lzh";
        std::filesystem::copy_file(std::string(APP_DATA_DIR) + "/three.lzh", archive);
        // An old date on the file, so a rewrite shows in the row.
        std::filesystem::last_write_time(archive,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
        w->Dispatch({archive});
        w->show();
        const ListRow before = w->LVF->Row(0);
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {RowStoring(w->LVL, "docs/long.txt")});
        f.prompts.messageAnswers = {MsgResult::Yes};
        w->RemoveButton->click();
        QCOMPARE(w->LVL->RowCount(), 2);
        const ListRow& after = w->LVF->Row(0);
        QCOMPARE(after.Path(), archive);
        QCOMPARE(after.EntryCount(), std::int64_t(2));
        QVERIFY(after.Text(2) != before.Text(2));  // count
        QVERIFY(after.Text(3) != before.Text(3));  // size
        QVERIFY(after.Text(4) != before.Text(4));  // date
    }

    void ContrastRule() {
        const QColor white(Qt::white), dark(0x1e, 0x1e, 0x1e), black(Qt::black);
        QVERIFY(qAbs(ContrastRatio(white, black) - 21.0) < 0.01);
        QVERIFY(qAbs(ContrastRatio(white, white) - 1.0) < 0.01);
        struct Case {
            const char* name;
            QColor color, base;
            bool kept;
        } cases[] = {
            {"navy on white", QColor(0, 0, 0x80), white, true},
            {"green on white", QColor(0, 0x80, 0), white, true},
            {"black on white", black, white, true},
            {"navy on dark", QColor(0, 0, 0x80), dark, false},
            {"green on near-black", QColor(0, 0x80, 0), dark, true},
            {"green on dark grey", QColor(0, 0x80, 0), QColor(0x3c, 0x3f, 0x41), false},
            {"black on dark", black, dark, false},
            {"yellow on white", QColor(0xff, 0xff, 0), white, false},
            {"yellow on dark", QColor(0xff, 0xff, 0), dark, true},
            {"mid grey on mid grey", QColor(0x77, 0x77, 0x77), QColor(0x80, 0x80, 0x80), false},
        };
        for (const Case& c : cases) {
            const QColor shown = ReadableOn(c.color, c.base);
            if ((shown == c.color) != c.kept) qWarning("case: %s", c.name);
            QCOMPARE(shown == c.color, c.kept);
            QVERIFY(ContrastRatio(shown, c.base) >= kMinimumContrast);
            if (!c.kept) {
                // Moved away from the base, not past what is needed: the hue's own side stays.
                const bool darkBase = ContrastRatio(c.base, black) < ContrastRatio(c.base, white);
                QCOMPARE(shown.lightness() > c.color.lightness(), darkBase);
            }
        }
    }

    // On a dark palette the lists draw their stored navy and green lighter; the settings keep them.
    void DarkPaletteListsStayReadable() {
        Fixture f;
        auto w = f.Make();
        w->setPalette(DarkPalette());
        w->show();
        for (ListView* lv : {w->LVF, w->LVL})
            QVERIFY(ContrastRatio(lv->TextColor(), lv->palette().color(QPalette::Base)) >= kMinimumContrast);
        QCOMPARE(w->OptData.LVFFont.Color, clNavy);
        QCOMPARE(w->OptData.LVLFont.Color, clGreen);
        // Back to a light palette: the stored colours as they are.
        QPalette light;
        light.setColor(QPalette::Base, Qt::white);
        light.setColor(QPalette::Text, Qt::black);
        w->setPalette(light);
        QCoreApplication::processEvents();
        QCOMPARE(w->LVF->TextColor(), QColor(0, 0, 0x80));
        QCOMPARE(w->LVL->TextColor(), QColor(0, 0x80, 0));
    }

    // However narrow the window is made, the six buttons and the five panels fit side by side.
    void NarrowWindowKeepsButtonsAndPanels() {
        Fixture f;
        auto w = f.Make();
        w->show();
        w->resize(120, 300);
        QCoreApplication::processEvents();
        QVERIFY(w->width() >= w->ExitButton->geometry().right() + 1);
        QVERIFY(w->ToolStrip->width() > w->ExitButton->geometry().right());
        int right = -1;
        for (QLabel* panel : w->SBPanels) {
            QVERIFY(panel->isVisible());
            QVERIFY2(panel->x() > right,
                     qPrintable(QStringLiteral("panel at %1, the one before ends at %2; bar %3 wide, "
                                               "window %4, minimum %5")
                                    .arg(panel->x())
                                    .arg(right)
                                    .arg(w->SB->width())
                                    .arg(w->width())
                                    .arg(w->SB->minimumWidth())));
            right = panel->geometry().right();
        }
        QVERIFY(right < w->SB->width());
        // A text wider than its panel is kept whole for the program (drawn shortened only while
        // the panel has not been fitted to it).
        w->SBPanels[0]->setText(QStringLiteral("12345678/12345678"));
        QCOMPARE(w->PanelText(0), std::string("12345678/12345678"));
    }

    // Every toolbar command has its key, named in its hint.
    void ShortcutsNamedInTheHints() {
        Fixture f;
        auto w = f.Make();
        w->show();
        struct Case {
            QToolButton* button;
            QKeySequence key;
            std::string hint;
        } cases[] = {
            {w->ExtractButton, QKeySequence(Qt::CTRL | Qt::Key_E),
             "各ファイル毎に毎回【フォルダを選んで】解凍（Ctrl+E）"},
            {w->RemoveButton, QKeySequence(Qt::Key_Delete), "選択リストのクリア（Del）"},
            {w->OpenButton, QKeySequence(Qt::CTRL | Qt::Key_O), "開く（Ctrl+O）"},
            {w->ExplorerButton, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), "エクスプローラー（Ctrl+Shift+O）"},
            {w->OptionsButton, QKeySequence(Qt::CTRL | Qt::Key_Comma), "オプション（Ctrl+,）"},
            {w->HelpButton, QKeySequence(Qt::Key_F1), "ヘルプ（F1）"},
            {w->ExitButton, QKeySequence(Qt::CTRL | Qt::Key_Q), "トヴラ２の終了（Ctrl+Q）"},
        };
        for (const Case& c : cases) {
            QCOMPARE(c.button->defaultAction()->shortcut(), c.key);
            QCOMPARE(Hint(c.button), c.hint);
        }
    }

    void ShortcutsRunTheCommands() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt"}));
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->Dispatch({f.File("x.lzh"), f.File("y.lzh")});
        w->LVF->setFocus();
        // Ctrl+O opens the Open dialog, Ctrl+Shift+O the file manager.
        QTest::keyClick(w->LVF, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(f.prompts.asked.size(), std::size_t(1));
        QVERIFY(f.prompts.asked.front().rfind("open|書庫を開く|", 0) == 0);
        QVERIFY(f.desktop.fileManager.empty());
        QTest::keyClick(w->LVF, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.desktop.fileManager, std::vector<std::string>{""});
        // Delete clears the selected archive from the list, as the button does.
        SelectRows(*w, w->LVF, {0});
        QTest::keyClick(w->LVF, Qt::Key_Delete);
        QCOMPARE(w->LVF->RowCount(), 1);
        // F1 opens the help at the focused control's context, as before.
        QTest::keyClick(w->LVF, Qt::Key_F1);
        QCOMPARE(f.desktop.help.size(), std::size_t(1));
        QVERIFY(f.desktop.help.front().find("#") != std::string::npos);
        // Ctrl+Q ends the program outside tray mode.
        QSignalSpy closed(w.get(), &TMain::Closed);
        QTest::keyClick(w->LVF, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(closed.count(), 1);
    }

    // Enter on a row does what a double-click does: an archive row shows its contents.
    void EnterOpensARow() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.bin"}));
        w->show();
        w->Dispatch({f.File("x.lzh"), f.File("y.lzh")});
        SelectRows(*w, w->LVF, {1});
        QTest::keyClick(w->LVF, Qt::Key_Return);
        QCOMPARE(w->CB->currentIndex(), 2);
        QVERIFY(!w->LVF->isVisible());
        QCOMPARE(w->LVL->RowCount(), 1);
        // On a member row: the viewer's question for a member that may not be text.
        SelectRows(*w, w->LVL, {0});
        QTest::keyClick(w->LVL, Qt::Key_Enter);
        QCOMPARE(f.prompts.asked.size(), std::size_t(1));
        QVERIFY(f.prompts.asked.front().rfind("message|【表示確認】|", 0) == 0);
        // Nothing selected: nothing happens.
        w->LVL->ClearSelection();
        QTest::keyClick(w->LVL, Qt::Key_Return);
        QCOMPARE(f.prompts.asked.size(), std::size_t(1));
    }

    // Tab goes from the drop-down list to the list shown and back; the arrow keys move in the list
    // and the buttons follow the selection.
    void KeyboardReachesEverything() {
        Fixture f;
        auto w = f.Make();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->Dispatch({f.File("x.lzh"), f.File("y.lzh"), f.File("z.lzh")});
        w->CB->setFocus();
        QTest::keyClick(w->CB, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->LVF));
        QTest::keyClick(w->LVF, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->CB));
        QTest::keyClick(w->CB, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->LVF));
        QTest::keyClick(w->LVF, Qt::Key_Down);
        QTest::keyClick(w->LVF, Qt::Key_Down);
        QCOMPARE(w->LVF->SelectedRows().size(), std::size_t(1));
        const int row = w->LVF->SelectedRows().front();
        QVERIFY(row >= 1);
        QVERIFY(w->ExtractButton->isEnabled());
        QTest::keyClick(w->LVF, Qt::Key_Up);
        QCOMPARE(w->LVF->SelectedRows(), std::vector<int>{row - 1});
        // In the contents view Tab reaches the contents list.
        ShowItem(*w, 1);
        w->CB->setFocus();
        QTest::keyClick(w->CB, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->LVL));
    }

    // The sorted column shows the arrow of its direction; a new listing shows none.
    void SortArrowFollowsTheSort() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"b.txt", "a.txt"}) lzh.Add(MakeEntry({n}));
        w->show();
        w->Dispatch({f.File("x.lzh")});
        ShowItem(*w, 1);
        QVERIFY(!w->LVL->header()->isSortIndicatorShown());
        const int toggle = TMain::SortToggle;
        w->LVColumnClick(w->LVL, 2);
        QVERIFY(w->LVL->header()->isSortIndicatorShown());
        QCOMPARE(w->LVL->header()->sortIndicatorSection(), 2);
        QCOMPARE(w->LVL->header()->sortIndicatorOrder(), toggle == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        w->LVColumnClick(w->LVL, 2);
        QCOMPARE(w->LVL->header()->sortIndicatorOrder(), toggle == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
        ShowItem(*w, 1);
        QVERIFY(!w->LVL->header()->isSortIndicatorShown());
    }
};

TOVRA_SUITE(DesktopTest)
#include "test_desktop.moc"
