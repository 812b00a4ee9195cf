// Times a drag out of the main window, offscreen, the way a user starts one.
//
//   drag_bench LIBDIR ARCHIVE [--runs N]
//     Builds the real TMain with the libraries of LIBDIR and the real dialogs, lists ARCHIVE,
//     selects every row of its contents and starts a drag as the list does when the mouse moves
//     with the button held. Times that start to the moment the drag is handed to the desktop
//     with its text/uri-list made (every member extracted, whole, into the private temporary
//     folder first). The desktop's drag itself is not run: it would wait for a hand on the mouse.
//     Prints each run, then the median and the slowest:
//       drag ARCHIVE: median X ms, slowest Y ms, N runs, U URLs for R rows
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/TovraMain.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: drag_bench LIBDIR ARCHIVE [--runs N]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::string libDir = argv[1], archive = argv[2];
    int runs = 5;
    for (int i = 3; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[++i]));

    QTemporaryDir program;
    QtPrompts prompts;
    QtDesktop desktop;
    TMain w(program.path().toStdString() + "/", {libDir}, prompts, desktop, {"Tovra2"});
    w.resize(800, 600);
    w.show();
    QApplication::processEvents();
    if (w.AddArchive(archive) != 1) {
        std::fprintf(stderr, "not listed: %s\n", archive.c_str());
        return 1;
    }
    w.CB->setCurrentIndex(1);
    w.CBChange();
    QApplication::processEvents();
    const int rows = w.LVL->RowCount();
    w.LVL->selectAll();

    Clock::time_point ready;
    qsizetype urls = 0;
    TMain::ExecDrag = [&](QDrag& drag) {
        urls = drag.mimeData()->urls().size();
        (void)drag.mimeData()->data(QStringLiteral("text/uri-list"));
        ready = Clock::now();
        drag.deleteLater();
        return Qt::CopyAction;
    };
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        urls = 0;
        const auto start = Clock::now();
        emit w.LVL->DragStart(w.LVL);
        if (urls == 0) {
            std::fprintf(stderr, "no drag started (run %d)\n", run + 1);
            return 1;
        }
        times.push_back(Ms(start, ready));
        std::printf("drag %s run %d: %.1f ms, %lld URLs\n", archive.c_str(), run + 1, times.back(),
                    static_cast<long long>(urls));
        QApplication::processEvents();
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    std::printf("drag %s: median %.1f ms, slowest %.1f ms, %d runs, %lld URLs for %d rows\n", archive.c_str(), median,
                sorted.back(), runs, static_cast<long long>(urls), rows);
    w.close();
    return 0;
}
