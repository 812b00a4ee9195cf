// The main window's life: the designed controls, creation, every showing, closing, tray mode and
// the command-line archive.
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QToolButton>

#include "Support.h"
#include "archive/ArcKinds.h"

namespace {
TOptData KeepingSettings(std::uint8_t pos, std::uint8_t size, std::uint8_t cols) {
    TOptData o = DefaultOptions();
    o.KeepPos = pos;
    o.KeepSize = size;
    o.KeepCols = cols;
    o.Top = 40;
    o.Left = 30;
    o.Width = 700;
    o.Height = 400;
    for (int i = 0; i < 8; ++i) {
        o.LVFCols[i] = 11 + i;
        o.LVLCols[i] = 21 + i;
    }
    return o;
}

// Tray mode with the window hidden from the start.
TOptData HiddenInTheTray(TOptData o = DefaultOptions()) {
    o.Resident = 1;
    o.HideAtStart = 1;
    return o;
}

// Runs `body` with `dir` as the current folder.
template <typename F>
void InFolder(const std::string& dir, F body) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir));
    body();
    QDir::setCurrent(before);
}
}  // namespace

class LifecycleTest : public QObject {
    Q_OBJECT
private slots:
    // The window as made: its title; a toolbar whose controls lie side by side inside the strip and
    // the window, each button raised only under the mouse, never taking the focus, and running
    // its own command; the popup menu's items; the help contexts; and two lists in one place
    // whose columns are all shown in their order.
    void DesignedControls() {
        Fixture f;
        auto w = f.Make();
        QCOMPARE(Text(w->windowTitle()), std::string("トヴラ２  Version 2.00"));
        QVERIFY(!w->CB->isEditable());
        const std::pair<QToolButton*, QAction*> buttons[] = {
            {w->OpenButton, w->OpenAction},       {w->ExtractButton, w->ExtractAction},
            {w->RemoveButton, w->RemoveAction},   {w->ExplorerButton, w->ExplorerAction},
            {w->OptionsButton, w->OptionsAction}, {w->HelpButton, w->HelpAction},
            {w->ExitButton, w->ExitAction}};
        int left = w->CB->geometry().right();
        for (const auto& [button, action] : buttons) {
            QCOMPARE(button->parentWidget(), w->ToolStrip);
            QVERIFY(button->x() > left);
            left = button->x();
            QVERIFY(button->y() >= 0 && button->geometry().bottom() < w->ToolStrip->height());
            QVERIFY(button->geometry().right() < w->width());
            QCOMPARE(button->defaultAction(), action);
            QVERIFY(button->autoRaise());
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
            QVERIFY(!button->icon().isNull());
            // Nothing is listed yet: only extracting and removing wait for a selection.
            QCOMPARE(button->isEnabled(), action != w->ExtractAction && action != w->RemoveAction);
        }
        // The window's first size holds everything the window needs.
        QVERIFY(w->width() >= w->minimumSizeHint().width());
        QVERIFY(w->height() >= w->minimumSizeHint().height());
        std::vector<std::string> items;
        for (QAction* a : w->TrayIcon->Menu->actions()) items.push_back(Text(a->text()));
        QCOMPARE(items, (std::vector<std::string>{"出す／隠す", "開く", "ｵﾌﾟｼｮﾝ", "常駐解除", "終了"}));
        QVERIFY(w->contextMenuPolicy() != Qt::CustomContextMenu);
        // Help contexts: the window 1, the drop-down list and archive list 8, the contents 9.
        QCOMPARE(TMain::HelpContextOf(w.get()), 1);
        QCOMPARE(TMain::HelpContextOf(w->ToolStrip), 1);
        QCOMPARE(TMain::HelpContextOf(w->CB), 8);
        QCOMPARE(TMain::HelpContextOf(w->LVF), 8);
        QCOMPARE(TMain::HelpContextOf(w->LVL->viewport()), 9);
        // Both lists fill the same place, LVF on top; every column shown, in its own order, but the
        // contents list's folder column, which waits for an archive that holds folders.
        w->show();
        QCOMPARE(w->LVF->geometry(), w->LVL->geometry());
        QVERIFY(w->LVF->isVisible());
        QVERIFY(w->LVF->height() > 150);
        for (ListView* lv : {w->LVF, w->LVL}) {
            QCOMPARE(lv->header()->count(), lv->ColumnCount());
            for (int c = 0; c < lv->ColumnCount(); ++c) {
                const bool folders = lv == w->LVL && c == 7;
                QCOMPARE(lv->header()->isSectionHidden(c), folders);
                if (!folders) QVERIFY(lv->ColumnWidth(c) > 0);
                QCOMPARE(lv->header()->visualIndex(c), c);
            }
        }
        QCOMPARE(w->LVF->ColumnCount(), 6);
        QCOMPARE(w->LVL->ColumnCount(), 8);
        w->resize(900, 600);
        QCoreApplication::processEvents();
        QCOMPARE(w->LVF->width(), 900);
    }

    void CreationStartsEmptyWithDefaults() {
        Fixture f;
        auto w = f.Make();
        QCOMPARE(w->ExeDir, f.Program());
        QCOMPARE(w->LVF->RowCount(), 0);
        QCOMPARE(w->LVL->RowCount(), 0);
        QCOMPARE(w->CB->count(), 1);
        QVERIFY(!w->TrayIcon->Active());
        QVERIFY(w->ShowMainForm);
        QVERIFY(w->acceptDrops());
        const TOptData d = DefaultOptions();
        QCOMPARE(std::memcmp(&w->OptData, &d, sizeof d), 0);
        QVERIFY(w->ArcDll && w->ArcDll->FLoaded[akLzh]);
    }

    void SettingsRestoredAtEveryShow() {
        Fixture f;
        TOptData o = KeepingSettings(1, 1, 1);
        o.LVFFont.Size = 14;
        o.LVFFont.Style = fsItalic;
        o.LVFFont.Color = 0x000000FF;  // red
        f.WriteSettings(o);
        auto w = f.Make();
        w->show();
        // Position and size are the frame's (the offscreen platform draws a thin one).
        QCOMPARE(w->FrameRect(), QRect(30, 40, 700, 400));
        QCOMPARE(w->pos(), QPoint(30, 40));
        for (int i = 0; i < 6; ++i) QCOMPARE(w->LVF->ColumnWidth(i), 11 + i);
        for (int i = 0; i < 7; ++i) QCOMPARE(w->LVL->ColumnWidth(i), 21 + i);
        // The folder column keeps its designed width: slot 7 is no width of it.
        w->LVL->ShowColumn(7, true);
        QCOMPARE(w->LVL->ColumnWidth(7), 140);
        QCOMPARE(w->LVF->font().pointSize(), 14);
        QVERIFY(w->LVF->font().italic() && !w->LVF->font().bold());
        QCOMPARE(w->LVF->TextColor(), QColor(255, 0, 0));
        QCOMPARE(w->LVL->TextColor(), QColor(0, 0x80, 0));
        // Moved after the start, hidden and shown again: back where the settings say.
        w->move(300, 200);
        w->resize(500, 250);
        w->hide();
        w->show();
        QCOMPARE(w->FrameRect(), QRect(30, 40, 700, 400));
    }

    void OnlyTheFlaggedGeometryIsRestored() {
        Fixture f;
        f.WriteSettings(KeepingSettings(0, 1, 0));
        auto w = f.Make();
        w->show();
        QCOMPARE(w->FrameRect(), QRect(195, 107, 700, 400));
        QCOMPARE(w->LVF->ColumnWidth(0), 104);
    }

    void DefaultListFontsAndTheirStandIns() {
        Fixture f;
        auto w = f.Make();
        w->show();
        for (ListView* lv : {w->LVF, w->LVL}) {
            QCOMPARE(Text(lv->font().family()), std::string("ＭＳ ゴシック"));
            QCOMPARE(lv->font().pointSize(), 10);
            QVERIFY(lv->font().bold());
            // Drawn by the installed Japanese gothic.
            QCOMPARE(QFontInfo(lv->font()).family(), QString("IPAGothic"));
        }
        QCOMPARE(w->LVF->TextColor(), QColor(0, 0, 0x80));
        QCOMPARE(w->LVL->TextColor(), QColor(0, 0x80, 0));
        QCOMPARE(QFontInfo(w->CB->font()).family(), QString("IPAPGothic"));
    }

    void GeometryStoredAtCloseOnlyWithAKeepFlag() {
        struct Case {
            const char* name;
            bool file;
            std::uint8_t pos, size, cols;
            bool written;
        } cases[] = {
            {"no file", false, 0, 0, 0, false}, {"no flag", true, 0, 0, 0, false}, {"position", true, 1, 0, 0, true},
            {"size", true, 0, 1, 0, true},      {"columns", true, 0, 0, 1, true},  {"flag of 2", true, 2, 2, 2, false},
        };
        for (const Case& c : cases) {
            Fixture f;
            TOptData o = KeepingSettings(c.pos, c.size, c.cols);
            o.FolMode = dmCurrent;
            if (c.file) f.WriteSettings(o);
            const std::string before = f.SettingsBytes();
            auto w = f.Make();
            w->show();
            w->move(50, 60);      // the frame's position
            w->resize(720, 320);  // the client area's size (wider than the status bar's least width)
            const QMargins frame = TMain::FrameMarginsOf(w.get());
            w->LVF->SetColumnWidth(0, 99);
            w->LVL->SetColumnWidth(6, 33);
            w->LVL->SetColumnWidth(7, 77);  // the folder column: its width is not kept
            w->close();
            QVERIFY2(w->ArcDll == nullptr, c.name);
            QCOMPARE(f.SettingsExist(), c.file);
            if (!c.written) {
                QVERIFY2(f.SettingsBytes() == before, c.name);
                continue;
            }
            const TOptData s = f.ReadSettings();
            QCOMPARE(s.Left, 50);
            QCOMPARE(s.Top, 60);
            QCOMPARE(s.Width, 720 + frame.left() + frame.right());
            QCOMPARE(s.Height, 320 + frame.top() + frame.bottom());
            QCOMPARE(s.LVFCols[0], 99);
            QCOMPARE(s.LVLCols[6], 33);
            // Slots past a list's columns keep what the file held; other fields are untouched.
            QCOMPARE(s.LVFCols[6], 17);
            QCOMPARE(s.LVFCols[7], 18);
            QCOMPARE(s.LVLCols[7], 28);
            QCOMPARE(s.FolMode, std::int32_t(dmCurrent));
            QCOMPARE(s.KeepPos, c.pos);
        }
    }

    void ShortFileIsNotTouched() {
        for (std::size_t size : {std::size_t(939), std::size_t(941)}) {
            Fixture f;
            TOptData o = KeepingSettings(1, 1, 1);
            std::string bytes(reinterpret_cast<const char*>(&o), sizeof o);
            bytes.resize(size, '\0');
            f.WriteSettingsBytes(bytes);
            auto w = f.Make();
            QCOMPARE(w->OptData.KeepPos, std::uint8_t(0));  // the defaults
            w->show();
            w->close();
            QVERIFY(f.SettingsBytes() == bytes);
        }
    }

    void SettingsForThisRunOnlyAreNotSaved() {
        Fixture f;
        f.WriteSettings(KeepingSettings(1, 0, 0));
        auto w = f.Make();
        w->show();
        w->OptData.FolMode = dmFixed;
        w->OptData.MakeDir = 1;
        w->OptData.KeepSize = 1;
        w->move(70, 80);
        w->close();
        const TOptData s = f.ReadSettings();
        QCOMPARE(s.FolMode, std::int32_t(dmEachTime));
        QCOMPARE(s.MakeDir, std::uint8_t(0));
        QCOMPARE(s.KeepSize, std::uint8_t(0));
        QCOMPARE(s.Left, 70);
    }

    void SettingsFileReadAfreshAtClose() {
        Fixture f;
        f.WriteSettings(KeepingSettings(1, 1, 1));
        auto w = f.Make();
        w->show();
        // Meanwhile another run (or the user) turned the flags off: nothing is written.
        f.WriteSettings(KeepingSettings(0, 0, 0));
        const std::string before = f.SettingsBytes();
        w->close();
        QVERIFY(f.SettingsBytes() == before);
    }

    void HiddenStartInTrayMode() {
        Fixture f;
        f.WriteSettings(HiddenInTheTray());
        const std::string archive = f.File("Data.lzh");
        auto w = f.Make({FAKE_DIR}, {"Tovra2", archive});
        QVERIFY(!w->ShowMainForm);
        QVERIFY(w->TrayIcon->Active());
        QCOMPARE(Text(w->TrayIcon->Icon()->toolTip()), std::string("トヴラ２"));
        QVERIFY(!w->isVisible());
        QCOMPARE(w->LVF->RowCount(), 0);  // nothing listed before the first show
        w->TrayDoubleClick();
        QVERIFY(w->isVisible());
        QCOMPARE(w->LVF->RowCount(), 1);
        QVERIFY(w->ExtractButton->isEnabled());
        w->TrayDoubleClick();
        QVERIFY(!w->isVisible());
        w->TrayDoubleClick();
        QCOMPARE(w->LVF->RowCount(), 1);  // offered again, refused as listed
    }

    void HideAtStartNeedsResident() {
        Fixture f;
        TOptData o = DefaultOptions();
        o.HideAtStart = 1;
        f.WriteSettings(o);
        auto w = f.Make();
        QVERIFY(w->ShowMainForm);
        QVERIFY(!w->TrayIcon->Active());
    }

    void NoNotificationAreaNoTrayMode() {
        Fixture f;
        f.WriteSettings(HiddenInTheTray());
        const auto before = TMain::TrayAvailable;
        TMain::TrayAvailable = [] { return false; };
        auto w = f.Make();
        TMain::TrayAvailable = before;
        // A hidden window could never be shown again: the program starts visible and ends on exit.
        QVERIFY(w->ShowMainForm);
        QVERIFY(!w->TrayIcon->Active());
        QSignalSpy closed(w.get(), &TMain::Closed);
        w->show();
        QCOMPARE(Text(w->ExitButton->toolTip()), std::string("トヴラ２の終了"));
        w->CloseOrHide();
        QCOMPARE(closed.count(), 1);
    }

    void CloseOrHide() {
        {
            Fixture f;
            TOptData o = DefaultOptions();
            o.Resident = 1;
            f.WriteSettings(o);
            auto w = f.Make();
            QSignalSpy closed(w.get(), &TMain::Closed);
            w->show();
            w->CloseOrHide();  // tray mode: hidden, still running
            QVERIFY(!w->isVisible());
            QVERIFY(w->ArcDll != nullptr);
            QCOMPARE(closed.count(), 0);
            w->show();
            w->close();  // the close box ends the program even in tray mode
            QCOMPARE(closed.count(), 1);
            QVERIFY(w->ArcDll == nullptr);
            QVERIFY(w->TrayIcon->Icon() == nullptr);
        }
        {
            Fixture f;
            auto w = f.Make();
            QSignalSpy closed(w.get(), &TMain::Closed);
            w->show();
            w->CloseOrHide();
            QCOMPARE(closed.count(), 1);
            QVERIFY(w->ArcDll == nullptr);
            // The exit button does the same.
            Fixture g;
            auto v = g.Make();
            QSignalSpy closedToo(v.get(), &TMain::Closed);
            v->show();
            v->ExitButton->click();
            QCOMPARE(closedToo.count(), 1);
        }
    }

    void ExitFromTheMenuWhileHidden() {
        Fixture f;
        f.WriteSettings(HiddenInTheTray(KeepingSettings(1, 0, 0)));
        auto w = f.Make();
        QSignalSpy closed(w.get(), &TMain::Closed);
        emit w->TrayIcon->Menu->aboutToShow();
        QCOMPARE(Text(w->TrayIcon->ShowHideItem->text()), std::string("出す"));
        QVERIFY(!w->TrayIcon->LeaveTrayItem->isEnabled());
        const std::string before = f.SettingsBytes();
        w->TrayIcon->ExitItem->trigger();
        QCOMPARE(closed.count(), 1);
        QVERIFY(w->TrayIcon->Icon() == nullptr);
        // The window never showed: the stored geometry and column widths stay as they were.
        QVERIFY(f.SettingsBytes() == before);
        QCOMPARE(f.ReadSettings().Left, 30);
        QCOMPARE(f.ReadSettings().LVFCols[0], 11);
    }

    // Shown once after a hidden start, then hidden and ended from the menu: what it showed is stored.
    void ExitFromTheMenuAfterAShowStoresWhatItShowed() {
        Fixture f;
        f.WriteSettings(HiddenInTheTray(KeepingSettings(1, 1, 1)));
        auto w = f.Make();
        w->TrayDoubleClick();
        QVERIFY(w->isVisible());
        w->move(70, 90);
        w->LVF->SetColumnWidth(0, 77);
        const QRect frame = w->FrameRect();
        w->TrayDoubleClick();
        QVERIFY(!w->isVisible());
        w->TrayIcon->ExitItem->trigger();
        const TOptData s = f.ReadSettings();
        QCOMPARE(s.Left, frame.left());
        QCOMPARE(s.Top, frame.top());
        QCOMPARE(s.LVFCols[0], 77);
    }

    // A read-only settings file is the user's choice: the closing says so once a run, not at
    // every window's closing.
    void AReadOnlySettingsFileIsToldOfOnce() {
        int told = 0;
        for (int run = 0; run < 2; ++run) {
            Fixture f;
            f.WriteSettings(KeepingSettings(1, 1, 1));
            const std::string before = f.SettingsBytes();
            QVERIFY(::chmod((f.Program() + "Tovra2.Dat").c_str(), 0444) == 0);
            auto w = f.Make();
            w->show();
            w->move(5, 6);
            w->close();
            QVERIFY(f.SettingsBytes() == before);
            for (const std::string& a : f.prompts.asked) {
                QVERIFY2(a.find("読み取り専用") != std::string::npos, a.c_str());
                ++told;
            }
        }
        QCOMPARE(told, 1);
    }

    void CommandLine() {
        Fixture f;
        const std::string dir = f.Root() + "arc/";
        const std::string data = f.File("arc/Data.lzh"), b = f.File("arc/b.lzh"), zip = f.File("arc/x.zip");
        const std::string upper = f.File("arc/UP.LZH"), lha = f.File("arc/old.Lha"), cab = f.File("arc/c.CAB"),
                          arj = f.File("arc/d.arj"), text = f.File("arc/notes.txt");
        struct Case {
            const char* name;
            std::vector<std::string> argv;
            std::vector<std::string> listed;  // the paths listed, in order
        } cases[] = {
            {"an .lzh archive", {"Tovra2", data}, {data}},
            {"upper-case extension", {"Tovra2", upper}, {upper}},
            {"every served kind, by any of its extensions", {"Tovra2", zip, lha, cab, arj}, {zip, lha, cab, arj}},
            {"a missing file", {"Tovra2", dir + "missing.lzh"}, {}},
            {"every one of two", {"Tovra2", data, b}, {data, b}},
            {"no argument", {"Tovra2"}, {}},
            {"a relative path", {"Tovra2", "Data.lzh"}, {data}},
            {"a dotted relative path", {"Tovra2", "./sub/../Data.lzh"}, {data}},
            {"text among archives", {"Tovra2", b, text, "x.zip"}, {b, zip}},
            // ".." after a link leads where the link leads, as for every other program: the folder
            // above sub, which is arc, not the folder above the link.
            {"through a link and ..", {"Tovra2", "../other/link/../Data.lzh"}, {data}},
            {"absolute, through a link and ..", {"Tovra2", f.Root() + "other/link/../Data.lzh"}, {data}},
            {"a missing folder before ..", {"Tovra2", "./nowhere/../Data.lzh"}, {}},
            // A link to the archive keeps its own name: the kind is the name's.
            {"a link named .lzh", {"Tovra2", "alias.lzh"}, {dir + "alias.lzh"}},
        };
        f.File("arc/sub/keep");
        f.File("other/keep");
        QVERIFY(::symlink("../arc/sub", (f.Root() + "other/link").c_str()) == 0);
        QVERIFY(::symlink("Data.lzh", (dir + "alias.lzh").c_str()) == 0);
        for (const Case& c : cases) {
            InFolder(dir, [&] {
                auto w = f.Make({FAKE_DIR}, c.argv);
                w->show();
                QVERIFY2(w->LVF->RowCount() == static_cast<int>(c.listed.size()), c.name);
                QVERIFY2(w->ExtractButton->isEnabled() == !c.listed.empty(), c.name);
                for (std::size_t i = 0; i < c.listed.size(); ++i)
                    QVERIFY2(w->LVF->Row(static_cast<int>(i)).Path() == c.listed[i], c.name);
                // Shown again: offered again and refused as already listed.
                w->hide();
                w->show();
                QVERIFY2(w->LVF->RowCount() == static_cast<int>(c.listed.size()), c.name);
            });
        }
    }

    void ShowMakesItemZeroCurrentAndShowsTheArchiveList() {
        Fixture f;
        auto w = f.Make();
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        w->show();
        ShowItem(*w, 1);
        QVERIFY(!w->LVF->isVisible());
        w->hide();
        w->show();
        QCOMPARE(w->CB->currentIndex(), 0);
        // The view follows the drop-down list: the archive list shows again.
        QVERIFY(w->LVF->isVisible());
        QCOMPARE(w->PanelText(2), "対応形式," + KindNames(",", [](const ArcKindRow& row) { return !row.ByContent(); }));
    }

    void HelpAndFileManagerThroughTheDesktop() {
        Fixture f;
        auto w = f.Make();
        w->show();
        w->HelpButton->click();
        w->ExplorerButton->click();
        QCOMPARE(f.desktop.help, std::vector<std::string>{f.Program() + "Tovra2.html#HID00000001"});
        QCOMPARE(f.desktop.fileManager, std::vector<std::string>{""});
        QTest::keyClick(w.get(), Qt::Key_F1);
        QCOMPARE(f.desktop.help.size(), std::size_t(2));
        QVERIFY(f.desktop.help[1].rfind(f.Program() + "Tovra2.html#context-", 0) == 0);
    }
};

TOVRA_SUITE(LifecycleTest)
#include "test_lifecycle.moc"
