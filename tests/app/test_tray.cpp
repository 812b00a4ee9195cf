// The notification-area menu and icon: the captions and enabled states as the menu opens, the
// icon's double-click, leaving tray mode, and exiting from the menu.
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include "Support.h"

class TrayTest : public QObject {
    Q_OBJECT
private slots:
    void MenuFollowsTheWindow() {
        Fixture f;
        TOptData o = DefaultOptions();
        o.Resident = 1;
        f.WriteSettings(o);
        const std::string archive = f.File("a.lzh");
        auto w = f.Make({FAKE_DIR}, {"Tovra2", archive});
        w->show();
        QCOMPARE(w->LVF->RowCount(), 1);
        emit w->TrayIcon->Menu->aboutToShow();
        QCOMPARE(Text(w->TrayIcon->ShowHideItem->text()), std::string("隠す"));
        QVERIFY(w->TrayIcon->LeaveTrayItem->isEnabled());
        // The real opening of the menu runs the same handler.
        w->TrayIcon->ShowHideItem->setText("?");
        emit w->TrayIcon->Menu->aboutToShow();
        QCOMPARE(Text(w->TrayIcon->ShowHideItem->text()), std::string("隠す"));
        w->TrayIcon->ShowHideItem->trigger();
        QVERIFY(!w->isVisible());
        emit w->TrayIcon->Menu->aboutToShow();
        QCOMPARE(Text(w->TrayIcon->ShowHideItem->text()), std::string("出す"));
        QVERIFY(!w->TrayIcon->LeaveTrayItem->isEnabled());
        // Shown again by the icon: FormShow runs (the command-line archive is offered again and
        // refused as listed; the archive list item is current).
        ShowItem(*w, 1);
        w->TrayDoubleClick();
        QVERIFY(w->isVisible());
        QCOMPARE(w->CB->currentIndex(), 0);
        QCOMPARE(w->LVF->RowCount(), 1);
        // Leaving tray mode from the menu opened anew: no icon, and the exit button now ends
        // the program.
        emit w->TrayIcon->Menu->aboutToShow();
        w->TrayIcon->LeaveTrayItem->trigger();
        QVERIFY(w->TrayIcon->Icon() == nullptr);
        QCOMPARE(Text(w->ExitButton->toolTip()), std::string("トヴラ２の終了"));
        QSignalSpy closed(w.get(), &TMain::Closed);
        w->ExitButton->click();
        QCOMPARE(closed.count(), 1);
    }

    void ExitFromTheMenuEndsEvenInTrayMode() {
        Fixture f;
        TOptData o = DefaultOptions();
        o.Resident = 1;
        o.KeepSize = 1;
        f.WriteSettings(o);
        auto w = f.Make();
        w->show();
        w->resize(700, 300);
        const QRect frame = w->FrameRect();
        w->hide();
        QSignalSpy closed(w.get(), &TMain::Closed);
        w->TrayIcon->ExitItem->trigger();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(f.ReadSettings().Width, frame.width());
        QCOMPARE(f.ReadSettings().Height, frame.height());
    }

    // A window manager that frames only a mapped window (openbox reports no frame once it is
    // hidden): hiding to the tray and ending from the menu stores the frame it had, so the next
    // run puts it back where it was instead of a title bar's height lower and smaller.
    void HiddenToTheTrayKeepsItsFrame() {
        const auto saved = TMain::FrameMarginsOf;
        TMain::FrameMarginsOf = [](const QWidget* w) { return w->isVisible() ? QMargins(3, 22, 3, 4) : QMargins(); };
        Fixture f;
        TOptData o = DefaultOptions();
        o.Resident = 1;
        o.KeepPos = 1;
        o.KeepSize = 1;
        o.Left = 100;
        o.Top = 120;
        o.Width = 700;
        o.Height = 300;
        f.WriteSettings(o);
        for (int run = 0; run < 3; ++run) {
            auto w = f.Make();
            w->show();
            QCOMPARE(w->geometry(), QRect(103, 142, 694, 274));
            w->CloseOrHide();
            QVERIFY(!w->isVisible());
            w->TrayIcon->ExitItem->trigger();
            const TOptData s = f.ReadSettings();
            QCOMPARE(QRect(s.Left, s.Top, s.Width, s.Height), QRect(100, 120, 700, 300));
        }
        TMain::FrameMarginsOf = saved;
    }
};

TOVRA_SUITE(TrayTest)
#include "test_tray.moc"
