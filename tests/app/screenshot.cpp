// Draws the main window into a PNG: tovra_screenshot OUT.png LIBDIR [--select ROWS] [--contents K] ARCHIVE...
// The archives go in as a drop would bring them; --select selects archive rows (e.g. 0,2) and
// --contents K shows item K's contents with its first two entries selected.
#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

#include "app/TovraMain.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: tovra_screenshot OUT.png LIBDIR [--select 0,2] [--contents K] ARCHIVE...\n";
        return 2;
    }
    QTemporaryDir program;
    QtPrompts prompts;
    QtDesktop desktop;
    TMain w(program.path().toStdString() + "/", {argv[2]}, prompts, desktop, {"Tovra2"});
    w.show();
    std::vector<std::string> archives;
    QString select;
    int contents = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--select" && i + 1 < argc) select = argv[++i];
        else if (a == "--contents" && i + 1 < argc) contents = std::atoi(argv[++i]);
        else archives.push_back(a);
    }
    w.Dispatch(archives);
    for (const QString& r : select.split(',', Qt::SkipEmptyParts)) w.LVF->SetSelected(r.toInt(), true);
    if (contents > 0) {
        w.CB->setCurrentIndex(contents);
        w.CBChange();
        w.LVL->SetSelected(0, true);
        w.LVL->SetSelected(1, true);
        w.LVMouseUp(w.LVL);
    } else {
        w.LVMouseUp(w.LVF);
    }
    QTimer::singleShot(300, [&] {
        w.grab().save(QString::fromLocal8Bit(argv[1]));
        app.quit();
    });
    app.exec();
    return 0;
}
