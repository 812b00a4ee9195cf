// The window program: the application with its title and icon, the main window, the loop. It is
// started by the program file Tovra2 beside it (Tovra2.cpp), which has answered --help, --version
// and the script commands already, with argv as the user gave it.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/Icons.h"
#include "app/Launch.h"
#include "app/TovraMain.h"
#include "platform/Desktop.h"
#include "platform/Heap.h"
#include "platform/Library.h"
#include "platform/Prompts.h"

namespace {
// An exception escaping an event handler ends the loop; main then shows it and returns 0.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        exit(0);
        return false;
    }
    QString failure;
};

// For timing start-up from outside: with TOVRA2_BENCH_SHOWN in the environment the program writes
// "shown" at the end of its first paint and quits, saving nothing.
class ShownProbe : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !fired_) {
            fired_ = true;
            // After the paint pass in progress, children included.
            QTimer::singleShot(0, qApp, [] {
                static const char line[] = "shown\n";
                [[maybe_unused]] const ssize_t n = ::write(1, line, sizeof line - 1);
                QApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool fired_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    // Numbers in the lists are written and read with "." whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
    // The title "トヴラ２" is the tray icon's tip and the caption of the program's own boxes. It is
    // not made Qt's display name, which Qt would append to every window caption on X11.
    QApplication::setApplicationName(QStringLiteral("Tovra2"));
    QApplication::setDesktopFileName(QStringLiteral("tovra2"));
    // In tray mode the window may be hidden while a dialog closes; the program ends only when the
    // main window does.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallJapaneseQtTexts();
    // Qt has taken its own options out of argv by now.
    const LaunchRequest launch = ParseLaunch(std::vector<std::string>(argv, argv + argc));
    if (!launch.Unknown.empty()) {
        std::fprintf(stderr, "tovra2: %s というオプションはありません（tovra2 --help で使い方を表示します）\n",
                     launch.Unknown.c_str());
        return 2;
    }
    // One window per user: a start finds the running one and hands its archives over. A start
    // timed for the benchmarks is always a window of its own.
    std::unique_ptr<SingleWindow> gate;
    if (launch.What == LaunchRequest::Mode::Window && !std::getenv("TOVRA2_BENCH_SHOWN")) {
        gate = SingleWindow::Claim(handover::Folder(std::getenv("XDG_RUNTIME_DIR")), launch.Archives, launch.NewWindow);
        if (gate->HandedOver()) return 0;
    }
    try {
        QApplication::setWindowIcon(AppIcon());
        QtPrompts prompts;
        QtDesktop desktop;
        const std::string folder = Library::ProgramFolder();
        std::vector<std::string> args{argv[0]};
        args.insert(args.end(), launch.Archives.begin(), launch.Archives.end());
        if (launch.What != LaunchRequest::Mode::Window) {
            // The file managers' 「ここに解凍」: the window's run without the window, nor its icon.
            TMain::TrayAvailable = [] { return false; };
            TMain window(folder, {folder}, prompts, desktop, {argv[0]}, true);
            return window.ExtractWithoutWindow(launch.Archives, launch.What == LaunchRequest::Mode::ExtractToFolder);
        }
        TMain window(folder, {folder}, prompts, desktop, args, true);
        const std::unique_ptr<HandoverServer> server = gate ? gate->Listen() : nullptr;
        if (server) {
            if (std::getenv("TOVRA2_HANDOVER_QUERY"))
                server->ListAnswer = [&window] { return window.ListedArchives(); };
            server->SetReceiver([&window](const std::vector<std::string>& paths) { window.OpenFromOutside(paths); });
        }
        QObject::connect(&window, &TMain::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
        if (std::getenv("TOVRA2_BENCH_SHOWN")) window.installEventFilter(new ShownProbe(&window));
        if (window.ShowMainForm) window.show();
        // Large pages from the loop's first pass on: what the window holds while it idles stays in
        // small pages, the lists it builds later come in large ones.
        QTimer::singleShot(0, &app, [] { Heap::UseLargePages(); });
        app.exec();
    } catch (const std::exception& e) {
        app.failure = QString::fromUtf8(e.what());
    }
    if (!app.failure.isEmpty()) QMessageBox::critical(nullptr, QStringLiteral("トヴラ２"), app.failure);
    return 0;
}
