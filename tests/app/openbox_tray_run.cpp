// One run of the main window in tray mode, for openbox_geometry: a real X server and window
// manager, the settings in PROGRAM-FOLDER. The desktop is taken to have a notification area (Xvfb
// has none, and the icon itself plays no part here).
//
//   openbox_tray_run PROGRAM-FOLDER
//
// Unless the settings start it hidden, the window is shown, left until the window manager has
// framed and placed it, and hidden to the tray as its exit button does; then the tray menu's 終了
// ends the run, which stores the geometry. Exit 0 when the window closed; 1 otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>

#include "app/TovraMain.h"
#include "support/FakeDialogs.h"

namespace {
void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QApplication::setQuitOnLastWindowClosed(false);
    TMain::TrayAvailable = [] { return true; };
    FakePrompts prompts;
    FakeDesktop desktop;
    std::string folder = argv[1];
    if (folder.back() != '/') folder += '/';
    TMain window(folder, {}, prompts, desktop, {"Tovra2"});
    if (window.ShowMainForm) {
        window.show();
        // Framed once the window manager reports its frame; placed again from there on.
        QElapsedTimer t;
        t.start();
        while (TMain::FrameMarginsOf(&window).isNull() && t.elapsed() < 8000) Settle(50);
        // Used for a while, as a window is: past the few seconds in which the placement is
        // looked at again.
        Settle(3500);
        window.CloseOrHide();
        if (window.isVisible()) return 1;
        // The window manager takes its frame away meanwhile.
        Settle(700);
    }
    window.TrayIcon->ExitItem->trigger();
    return window.Closing() ? 0 : 1;
}
