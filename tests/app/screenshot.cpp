// Draws the main window into a PNG:
//   tovra_screenshot OUT.png LIBDIR [--select ROWS] [--contents K] [--dark] [--width W]
//                    [--screen] [--message] [--folder] [--view N] ARCHIVE...
// The archives go in as a drop would bring them; --select selects archive rows (e.g. 0,2) and
// --contents K shows item K's contents with its first two entries selected. --dark draws with a
// dark palette, --width W makes the window that wide (it keeps its own minimum). --screen takes
// the picture from the screen, window manager's frame included (run it under an X server with a
// window manager). --message adds the deletion's question, --folder the folder dialog, each
// taken from the screen in a file of its own beside OUT.png (OUT-message.png, OUT-folder.png).
// --view N opens entry N of the contents shown (with --contents) in the viewer, as a double-click
// does, and takes the viewer in OUT-view.png, and with its encoding menu open in OUT-encodings.png.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

#include "app/TovraMain.h"
#include "platform/Desktop.h"
#include "platform/FolderBrowser.h"
#include "platform/Prompts.h"
#include "support/DarkPalette.h"
#include "viewer/TovraDisp.h"

namespace {

// The window as the screen shows it, frame included; its own drawing where no screen can be read.
QPixmap Picture(QWidget& w, bool fromScreen) {
    if (!fromScreen) return w.grab();
    const QRect frame = w.frameGeometry();
    return w.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
}

QString Beside(const QString& out, const char* suffix) {
    QString base = out;
    if (base.endsWith(QStringLiteral(".png"))) base.chop(4);
    return base + QString::fromLatin1(suffix) + QStringLiteral(".png");
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: tovra_screenshot OUT.png LIBDIR [--select 0,2] [--contents K] [--dark] [--width W]"
                     " [--screen] [--message] [--folder] ARCHIVE...\n";
        return 2;
    }
    InstallJapaneseQtTexts();
    std::vector<std::string> archives;
    QString select;
    int contents = 0, width = 0, view = -1;
    bool dark = false, fromScreen = false, message = false, folder = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--select" && i + 1 < argc)
            select = argv[++i];
        else if (a == "--contents" && i + 1 < argc)
            contents = std::atoi(argv[++i]);
        else if (a == "--view" && i + 1 < argc)
            view = std::atoi(argv[++i]);
        else if (a == "--width" && i + 1 < argc)
            width = std::atoi(argv[++i]);
        else if (a == "--dark")
            dark = true;
        else if (a == "--screen")
            fromScreen = true;
        else if (a == "--message")
            message = true;
        else if (a == "--folder")
            folder = true;
        else
            archives.push_back(a);
    }
    if (dark) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(testsupport::DarkPalette());
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir program;
    QtPrompts prompts;
    QtDesktop desktop;
    TMain w(program.path().toStdString() + "/", {argv[2]}, prompts, desktop, {"Tovra2"});
    if (dark) QApplication::setPalette(testsupport::DarkPalette());  // once more, over whatever the style brought
    w.move(40, 40);
    w.show();
    if (width > 0) w.resize(width, w.height());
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
    QTimer::singleShot(800, [&] {
        Picture(w, fromScreen).save(out);
        if (message) {
            auto* box = new QMessageBox(&w);
            PrepareMessageBox(*box, TMain::kDeleteText, TMain::kDeleteCaption, MsgIcon::Question,
                              MsgButtons::YesNoDefaultNo);
            box->open();
            QTimer::singleShot(800, [&, box] {
                Picture(*box, fromScreen).save(Beside(out, "-message"));
                box->close();
            });
        }
        if (folder) {
            // Opened where the archives are, as for an extraction beside them.
            const std::string there =
                archives.empty() ? QDir::homePath().toStdString() : FileUtl().FolderOf(archives[0]);
            auto* dialog = new FolderBrowser(&w, QString::fromUtf8("解凍先フォルダ選択"), there);
            QTimer::singleShot(message ? 1000 : 0, [&, dialog] {
                dialog->open();
                QTimer::singleShot(800, [&, dialog] {
                    Picture(*dialog, fromScreen).save(Beside(out, "-folder"));
                    dialog->close();
                });
            });
        }
        if (view >= 0) {
            for (int r = 0; r < w.LVL->RowCount(); ++r) w.LVL->SetSelected(r, r == view);
            w.LVDblClick(w.LVL);
            QTimer::singleShot(1200, [&] {
                const QList<TDisp*> viewers = w.findChildren<TDisp*>();
                if (viewers.isEmpty()) return;
                TDisp* viewer = viewers.front();
                Picture(*viewer, fromScreen).save(Beside(out, "-view"));
                viewer->ShowEncodingMenu();
                QTimer::singleShot(500, [&, viewer] {
                    Picture(*viewer, fromScreen).save(Beside(out, "-encodings"));
                    if (viewer->EncodingMenu()) viewer->EncodingMenu()->close();
                });
            });
        }
        QTimer::singleShot(message || folder ? 2600 : view >= 0 ? 2200 : 0, &app, &QApplication::quit);
    });
    app.exec();
    return 0;
}
