// UpdateModeHints: the extract button's hint by destination mode, view and folder flag; the
// clear/delete and exit buttons' hints; and the tooltip look.
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include "Support.h"

class HintsTest : public QObject {
    Q_OBJECT
private slots:
    void ExtractHintTable() {
        Fixture f;
        auto w = f.Make();
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        SetFieldText(w->OptData.FixedDir, "/home/u/work/");
        struct Case {
            std::int32_t mode;
            bool archiveList;
            std::uint8_t makeDir;
            const char* hint;
        } cases[] = {
            {dmEachTime, true, 0, "各ファイル毎に毎回【フォルダを選んで】解凍"},
            {dmEachTime, true, 1, "各ファイル毎に毎回【フォルダを選んで】そこに【フォルダを作成】して解凍"},
            {dmEachTime, false, 0, "【フォルダを選んで】解凍"},
            {dmEachTime, false, 1, "【フォルダを選んで】そこに【フォルダを作成】して解凍"},
            {dmOnce, true, 0, "最初に１回【フォルダを選んで】解凍"},
            {dmOnce, false, 0, "最初に１回【フォルダを選んで】解凍"},
            {dmOnce, true, 1, "最初に１回【フォルダを選んで】そこに【フォルダを作成】して解凍"},
            {dmOnce, false, 1, "最初に１回【フォルダを選んで】そこに【フォルダを作成】して解凍"},
            {dmCurrent, true, 0, "【カレンドフォルダ】に解凍"},
            {dmCurrent, false, 0, "【カレンドフォルダ】に解凍"},
            {dmCurrent, true, 1, "【カレンドフォルダ】に【フォルダを作成】して解凍"},
            {dmCurrent, false, 1, "【カレンドフォルダ】に【フォルダを作成】して解凍"},
            {dmFixed, true, 0, "【/home/u/work/】に解凍"},
            {dmFixed, false, 0, "【/home/u/work/】に解凍"},
            {dmFixed, true, 1, "【/home/u/work/】に【フォルダを作成】して解凍"},
            {dmFixed, false, 1, "【/home/u/work/】に【フォルダを作成】して解凍"},
            // Only 1 turns the folder flag on.
            {dmCurrent, true, 2, "【カレンドフォルダ】に解凍"},
            {dmEachTime, false, 255, "【フォルダを選んで】解凍"},
            // A mode the program does not know gives no hint.
            {7, true, 1, ""},
            {-1, false, 0, ""},
        };
        for (const Case& c : cases) {
            w->OptData.FolMode = c.mode;
            w->OptData.MakeDir = c.makeDir;
            w->CB->setCurrentIndex(c.archiveList ? 0 : 1);
            w->UpdateModeHints();
            QCOMPARE(Text(w->ExtractButton->toolTip()), std::string(c.hint));
            QCOMPARE(Text(w->RemoveButton->toolTip()),
                     std::string(c.archiveList ? "選択リストのクリア" : "選択ファイルの削除"));
        }
    }

    void DesignHintsUntilTheFirstShow() {
        Fixture f;
        auto w = f.Make();
        QCOMPARE(Text(w->ExtractButton->toolTip()), std::string());
        QCOMPARE(Text(w->RemoveButton->toolTip()), std::string("選択リストクリア"));
        QCOMPARE(Text(w->ExplorerButton->toolTip()), std::string("エクスプローラー"));
        QCOMPARE(Text(w->OptionsButton->toolTip()), std::string("オプション"));
        QCOMPARE(Text(w->HelpButton->toolTip()), std::string("ヘルプ"));
        QCOMPARE(Text(w->ExitButton->toolTip()), std::string("終了"));
        w->show();
        QCOMPARE(Text(w->ExtractButton->toolTip()), std::string("各ファイル毎に毎回【フォルダを選んで】解凍"));
        QCOMPARE(Text(w->RemoveButton->toolTip()), std::string("選択リストのクリア"));
        QCOMPARE(Text(w->ExitButton->toolTip()), std::string("トヴラ２の終了"));
    }

    void ExitHintFollowsTrayMode() {
        Fixture f;
        TOptData o = DefaultOptions();
        o.Resident = 1;
        f.WriteSettings(o);
        auto w = f.Make();
        QVERIFY(w->TrayIcon->Active());
        w->UpdateModeHints();
        QCOMPARE(Text(w->ExitButton->toolTip()), std::string("トヴラ２を隠す"));
        // Leaving the notification area through the popup menu turns it into the ending form.
        w->show();
        emit w->TrayIcon->Menu->aboutToShow();
        QVERIFY(w->TrayIcon->LeaveTrayItem->isEnabled());
        w->TrayIcon->LeaveTrayItem->trigger();
        QVERIFY(!w->TrayIcon->Active());
        QCOMPARE(Text(w->ExitButton->toolTip()), std::string("トヴラ２の終了"));
    }

    void DestinationHintFollowsTheView() {
        Fixture f;
        auto w = f.Make();
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        w->show();
        ShowItem(*w, 1);
        QCOMPARE(Text(w->ExtractButton->toolTip()), std::string("【フォルダを選んで】解凍"));
        QCOMPARE(Text(w->RemoveButton->toolTip()), std::string("選択ファイルの削除"));
    }

    void TooltipsAreLimeQuickAndLasting() {
        Fixture f;
        auto w = f.Make();
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(0x00, 0xFF, 0x00));
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 50);
        QCOMPARE(kHintHidePause, 10000);
        // Every toolbar button explains itself through its hint.
        for (QToolButton* b :
             {w->ExtractButton, w->RemoveButton, w->ExplorerButton, w->OptionsButton, w->HelpButton, w->ExitButton})
            QVERIFY(!b->icon().isNull());
    }
};

TOVRA_SUITE(HintsTest)
#include "test_hints.moc"
