// The program entry: the application with its title, icon and help, the main window, the loop.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "app/Icons.h"
#include "app/TovraMain.h"
#include "archive/ArcKinds.h"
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

// What "--help" prints; the kinds it names are the table's.
std::string UsageText() {
    // The archive the command line takes, by its kinds' own extensions.
    std::string extensions;
    for (const ArcKindRow& row : kArcKinds) {
        if (!row.FromCommandLine) continue;
        if (!extensions.empty()) extensions += '|';
        for (const char c : row.Extensions.front())
            extensions += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return "使い方: tovra2 [書庫." + extensions + "]\n  " + KindNames("・") + " 書庫の一覧と解凍を行います。\n  " +
           KindNames("・", TakenFromCommandLine) +
           " 書庫を指定すると、その書庫を一覧に加えて起動します。\n"
           "  書庫はウィンドウへのドロップでも加えられます。\n"
           "\n"
           "  --help     この説明を表示して終了します\n"
           "  --version  バージョンを表示して終了します\n";
}

// "--help" and "--version" as the first argument are answered on standard output before any
// window or display is needed; anywhere else an argument keeps its meaning as an archive.
bool AnsweredOnTheTerminal(int argc, char** argv) {
    if (argc < 2) return false;
    const std::string_view first = argv[1];
    if (first == "--version") {
        std::fputs("トヴラ２ Version 2.00\n", stdout);
        return true;
    }
    if (first == "--help") {
        std::fputs(UsageText().c_str(), stdout);
        return true;
    }
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    if (AnsweredOnTheTerminal(argc, argv)) return 0;
    Heap::UseLargePages();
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
    try {
        QApplication::setWindowIcon(AppIcon());
        QtPrompts prompts;
        QtDesktop desktop;
        const std::string folder = Library::ProgramFolder();
        // Qt has taken its own options out of argv by now.
        std::vector<std::string> args(argv, argv + argc);
        TMain window(folder, {folder}, prompts, desktop, args, true);
        QObject::connect(&window, &TMain::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
        if (std::getenv("TOVRA2_BENCH_SHOWN")) window.installEventFilter(new ShownProbe(&window));
        if (window.ShowMainForm) window.show();
        app.exec();
    } catch (const std::exception& e) {
        app.failure = QString::fromUtf8(e.what());
    }
    if (!app.failure.isEmpty()) QMessageBox::critical(nullptr, QStringLiteral("トヴラ２"), app.failure);
    return 0;
}
