// The notification-area menu and icon: the captions and enabled states as the menu opens, the
// icon's double-click, leaving tray mode, and exiting from the menu.
#include <QComboBox>
#include <QToolButton>
#include <QMenu>
#include <QSignalSpy>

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
        w->PMPopup(w->PM);
        QCOMPARE(Text(w->PM_1->text()), std::string("隠す"));
        QVERIFY(w->PM_3->isEnabled());
        // The real opening of the menu runs the same handler.
        w->PM_1->setText("?");
        emit w->PM->aboutToShow();
        QCOMPARE(Text(w->PM_1->text()), std::string("隠す"));
        w->PMPopup(w->PM_1);
        QVERIFY(!w->isVisible());
        w->PMPopup(w->PM);
        QCOMPARE(Text(w->PM_1->text()), std::string("出す"));
        QVERIFY(!w->PM_3->isEnabled());
        // Shown again by the icon: FormShow runs (the command-line archive is offered again and
        // refused as listed; the archive list item is current).
        ShowItem(*w, 1);
        w->TrayDoubleClick();
        QVERIFY(w->isVisible());
        QCOMPARE(w->CB->currentIndex(), 0);
        QCOMPARE(w->LVF->RowCount(), 1);
        // Leaving tray mode: no icon, and the exit button now ends the program.
        w->PMPopup(w->PM_3);
        QVERIFY(w->TrayIcon.Icon == nullptr);
        QCOMPARE(Text(w->SpeedButton6->toolTip()), std::string("トヴラ２の終了"));
        QSignalSpy closed(w.get(), &TMain::Closed);
        w->SpeedButton6->click();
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
        w->resize(500, 300);
        w->hide();
        QSignalSpy closed(w.get(), &TMain::Closed);
        w->PMPopup(w->PM_4);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(f.ReadSettings().Width, 500);
        QCOMPARE(f.ReadSettings().Height, 300);
    }
};

TOVRA_SUITE(TrayTest)
#include "test_tray.moc"
