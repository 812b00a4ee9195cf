#pragma once
// The program's icon in the notification area and the popup menu it carries. While the icon is
// in use the program is in tray mode: the exit action hides the window instead of closing it.
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

class NotificationIcon : public QObject {
    Q_OBJECT
public:
    // The menu is made at once; the icon only when tray mode begins.
    explicit NotificationIcon(QWidget* window);
    ~NotificationIcon() override;

    // Tray mode, whether or not the desktop offers a notification area to show the icon in.
    bool Active() const { return active_; }
    // Begins tray mode and shows the icon with the window's icon and the program's title as its tip.
    void Enter();
    // Takes the icon away; tray mode stays as it is.
    void RemoveIcon();
    // Takes the icon away and ends tray mode.
    void Leave();
    QSystemTrayIcon* Icon() const { return icon_; }

    // The popup menu and its items, in menu order.
    QMenu* Menu = nullptr;
    QAction* ShowHideItem = nullptr;
    QAction* OpenItem = nullptr;
    QAction* OptionsItem = nullptr;
    QAction* LeaveTrayItem = nullptr;
    QAction* ExitItem = nullptr;

signals:
    void DoubleClicked();

private:
    // The menu is about to open: the first item names what it will do to the window, and tray
    // mode can be left only while the window is shown.
    void UpdateItems();

    QWidget* window_;
    QSystemTrayIcon* icon_ = nullptr;
    bool active_ = false;
};
