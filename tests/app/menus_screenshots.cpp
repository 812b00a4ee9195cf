// The right-click menus of both lists and the 書庫の情報 window as the screen shows them (docs/
// keeps some): not a test. Run under an X server with a window manager.
//   tovra_menus_screenshots OUTDIR LIBDIR [--dark] ARCHIVE...
// Writes OUTDIR/menu-archives-LOOK.png (the archive list's menu over rows 0 and 2 selected),
// menu-contents-LOOK.png (the first archive's contents, its first two entries selected) and
// info-LOOK.png (書庫の情報 of the last archive), LOOK being light or dark.
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

#include "app/ArchiveInfo.h"
#include "app/ContextMenus.h"
#include "app/TovraMain.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "support/DarkPalette.h"

namespace {
// The screen inside `area`, a margin around it.
void Save(const QRect& area, const QString& file) {
    const QRect r = area.adjusted(-8, -8, 8, 8);
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(file);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::cerr << "usage: tovra_menus_screenshots OUTDIR LIBDIR [--dark] ARCHIVE...\n";
        return 2;
    }
    InstallJapaneseQtTexts();
    std::vector<std::string> archives;
    bool dark = false;
    for (int i = 3; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--dark")
            dark = true;
        else
            archives.emplace_back(argv[i]);
    }
    if (dark) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(testsupport::DarkPalette());
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
    QTemporaryDir program;
    QtPrompts prompts;
    QtDesktop desktop;
    TMain w(program.path().toStdString() + "/", {argv[2]}, prompts, desktop, {"Tovra2"});
    if (dark) QApplication::setPalette(testsupport::DarkPalette());
    w.move(40, 40);
    w.show();
    w.Dispatch(archives);
    w.LVF->SetSelected(0, true);
    if (w.LVF->RowCount() > 2) w.LVF->SetSelected(2, true);
    w.LVF->setFocus();
    w.LVF->setCurrentIndex(w.LVF->Model()->index(0, 0));
    w.LVF->SetSelected(2, true);

    const auto shoot = [&](QMenu* menu, const QString& name) {
        Save(w.frameGeometry().united(menu->geometry()), out + name + "-" + look + ".png");
        menu->hide();
    };
    QTimer::singleShot(800, [&] {
        w.Menus->Popup(w.LVF, ContextMenus::KeyboardPosition(w.LVF));
        QTimer::singleShot(600, [&] {
            shoot(w.Menus->ArchiveMenu, "menu-archives");
            w.CB->setCurrentIndex(1);
            w.CBChange();
            w.LVL->setFocus();
            w.LVL->setCurrentIndex(w.LVL->Model()->index(1, 0));
            w.LVL->SetSelected(0, true);
            w.Menus->Popup(w.LVL, ContextMenus::KeyboardPosition(w.LVL));
            QTimer::singleShot(600, [&] {
                shoot(w.Menus->ContentsMenu, "menu-contents");
                w.ShowArchiveInfo(w.LVF->RowCount() - 1);
                QTimer::singleShot(800, [&] {
                    for (ArchiveInfoDialog* d : w.findChildren<ArchiveInfoDialog*>())
                        Save(d->frameGeometry(), out + "info-" + look + ".png");
                    app.quit();
                });
            });
        });
    });
    app.exec();
    return 0;
}
