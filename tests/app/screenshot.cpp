// Draws the main window into a PNG:
//   tovra_screenshot OUT.png LIBDIR [--select ROWS] [--contents K] [--members ROWS] [--dark] [--width W]
//                    [--screen] [--message] [--folder] [--view N] [--viewers N] [--notice] ARCHIVE...
// The archives go in as a drop would bring them; --select selects archive rows (e.g. 0,2) and
// --contents K shows item K's contents with its first two entries selected, or the entries
// --members names (e.g. 1). --dark draws with a
// dark palette, --width W makes the window that wide (it keeps its own minimum). --screen takes
// the picture from the screen, window manager's frame included (run it under an X server with a
// window manager). --message adds the deletion's question (for the entries selected, when the
// contents are shown), --folder the folder dialog, each
// taken from the screen in a file of its own beside OUT.png (OUT-message.png, OUT-folder.png).
// --view N opens entry N of the contents shown (with --contents) in the viewer, as a double-click
// does, and takes the viewer in OUT-view.png, and with its encoding menu open in OUT-encodings.png.
// --viewers N opens the first selected member in N viewers and takes the screen (OUT-viewers.png);
// --notice adds the notice after the first archive's extraction (OUT-notice.png).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

#include "app/DeleteQuestion.h"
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
        std::cerr << "usage: tovra_screenshot OUT.png LIBDIR [--select 0,2] [--contents K] [--members 0,1] [--dark]"
                     " [--width W]"
                     " [--screen] [--message] [--folder] [--view N] [--viewers N] [--notice] ARCHIVE...\n";
        return 2;
    }
    InstallJapaneseQtTexts();
    std::vector<std::string> archives;
    QString select, members = QStringLiteral("0,1");
    int contents = 0, width = 0, view = -1, cascade = 0;
    bool dark = false, fromScreen = false, message = false, folder = false, notice = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--select" && i + 1 < argc)
            select = argv[++i];
        else if (a == "--members" && i + 1 < argc)
            members = argv[++i];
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
        else if (a == "--notice")
            notice = true;
        else if (a == "--viewers" && i + 1 < argc)
            cascade = std::atoi(argv[++i]);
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
        for (const QString& r : members.split(',', Qt::SkipEmptyParts)) w.LVL->SetSelected(r.toInt(), true);
        w.LVMouseUp(w.LVL);
    } else {
        w.LVMouseUp(w.LVF);
    }
    QTimer::singleShot(800, [&] {
        Picture(w, fromScreen).save(out);
        if (message) {
            auto* box = new QMessageBox(&w);
            const std::string question = contents > 0
                                             ? DeleteQuestion(TMain::kDeleteText, w.LVL->Rows(), w.LVL->SelectionMask())
                                             : std::string(TMain::kDeleteText);
            PrepareMessageBox(*box, question, TMain::kDeleteCaption, MsgIcon::Question, MsgButtons::YesNoDefaultNo);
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
        if (notice) {
            // The notice after one archive came out whole, as the extraction shows it.
            auto* box = new QMessageBox(&w);
            const std::string archive = archives.empty() ? std::string("/tmp/a.lzh") : archives[0];
            PrepareActionBox(*box, "【" + archive + "】の解凍が終わりました。\n解凍先：" + FileUtl().FolderOf(archive),
                             "【解凍完了】", MsgIcon::Information, "フォルダを開く");
            box->open();
            QTimer::singleShot(800, [&, box] {
                Picture(*box, fromScreen).save(Beside(out, "-notice"));
                box->close();
            });
        }
        if (cascade > 0) {
            // The first selected member (one taken for text) in that many viewers, one after the
            // other, and the whole screen: where each new one stands.
            for (int v = 0; v < cascade; ++v) {
                QTimer::singleShot(400 * v, [&] { w.LVDblClick(w.LVL); });
            }
            QTimer::singleShot(400 * cascade + 800, [&] {
                QScreen* s = w.screen();
                const QRect area = s->availableGeometry();
                s->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(Beside(out, "-viewers"));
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
        const int end = message || folder ? 2600
                        : cascade > 0     ? 400 * cascade + 1200
                        : view >= 0       ? 2200
                        : notice          ? 1800
                                          : 0;
        QTimer::singleShot(end, &app, &QApplication::quit);
    });
    app.exec();
    return 0;
}
