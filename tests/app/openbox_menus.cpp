// The right-click menus under a real X server and window manager, driven by xdotool as a user
// would: the right button on a row of either list opens that list's menu, the menu key and
// Shift+F10 open it once each (the X server's own context-menu event for the menu key opens no
// second one), and an entry chosen with the arrow keys and Enter runs (書庫の情報 opens its window).
// The window runs in this process, with the built libraries and dialogs that answer from queues.
//
//   openbox_menus LIBDIR LZH ZIP
//
// Exit 0: passed; 1: failed; 77: skipped (no Xvfb, openbox or xdotool, or no X server would start).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "XSession.h"
#include "app/ArchiveInfo.h"
#include "app/ContextMenus.h"
#include "app/TovraMain.h"
#include "support/FakeDialogs.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using namespace xsession;

namespace {
// Lets the window work for `ms`, or until `done` holds; whether it did.
template <typename F>
bool Within(int ms, F done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}
void Settle(int ms) {
    Within(ms, [] { return false; });
}

// Sends `what` through xdotool, then lets the window take it.
void Xdo(const std::string& what) {
    Output("xdotool " + what);
    Settle(300);
}

void Click(const QPoint& global, int button) {
    Xdo("mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y()));
    Xdo("click " + std::to_string(button));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: openbox_menus LIBDIR LZH ZIP\n");
        return 2;
    }
    if (!ToolsInstalled({"Xvfb", "openbox", "xdotool", "timeout"})) return kSkip;
    const testsupport::TempDir folder("tovra2-menus");
    const fs::path root = folder.Path();
    const Folders folders = MakeFolders(root);
    const std::string lzh = (root / "資料.lzh").string(), zip = (root / "説明書.zip").string();
    fs::copy_file(argv[2], lzh);
    fs::copy_file(argv[3], zip);
    UseFolders(folders);
    xsession::Desktop desktop;
    if (!StartDesktop(root / "wm-ready", desktop)) return kSkip;
    // This process is the window: the test's display, home and runtime folder.
    for (const std::string& e : g_env) {
        const std::size_t eq = e.find('=');
        if (eq != std::string::npos) ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        FakePrompts prompts;
        FakeDesktop fakeDesktop;
        TMain w(folders.program.string() + "/", {argv[1]}, prompts, fakeDesktop, {"Tovra2"});
        ContextMenus& menus = *w.Menus;
        int archiveOpened = 0, contentsOpened = 0;
        QObject::connect(menus.ArchiveMenu, &QMenu::aboutToShow, [&] { ++archiveOpened; });
        QObject::connect(menus.ContentsMenu, &QMenu::aboutToShow, [&] { ++contentsOpened; });
        w.move(60, 60);
        w.show();
        w.Dispatch({lzh, zip});
        if (!Within(8000, [&] { return w.isActiveWindow(); })) {
            Xdo("windowactivate --sync " + std::to_string(w.winId()));
            if (!Within(3000, [&] { return w.isActiveWindow(); })) Fail("the window never became active");
        }
        Settle(500);
        const auto rowCentre = [](ListView* lv, int row) {
            return lv->viewport()->mapToGlobal(lv->visualRect(lv->Model()->index(row, 0)).center());
        };

        // The right button on the second archive: it is selected, and the archive list's menu opens there.
        Click(rowCentre(w.LVF, 1), 3);
        if (!Within(3000, [&] { return menus.ArchiveMenu->isVisible(); }))
            Fail("the right button opened no menu on the archive list");
        if (w.LVF->SelectedRows() != std::vector<int>{1}) Fail("the right button did not select the row under it");
        if (!menus.InfoItem->isEnabled()) Fail("書庫の情報 is not enabled for the row right-clicked");
        if (!w.ExtractAction->isEnabled()) Fail("the toolbar did not follow the selection the right button made");
        Xdo("key Escape");
        if (menus.ArchiveMenu->isVisible()) Fail("Escape did not close the menu");

        // The menu key and Shift+F10, once each.
        for (const char* key : {"Menu", "shift+F10"}) {
            const int before = archiveOpened;
            Xdo(std::string("key ") + key);
            if (!Within(3000, [&] { return menus.ArchiveMenu->isVisible(); }))
                Fail(std::string(key) + " opened no menu on the archive list");
            Settle(300);
            if (archiveOpened != before + 1)
                Fail(std::string(key) + " opened the menu " + std::to_string(archiveOpened - before) + " times");
            if (!menus.ArchiveMenu->geometry().contains(ContextMenus::KeyboardPosition(w.LVF)))
                Fail(std::string(key) + " opened the menu away from the selected row");
            Xdo("key Escape");
        }

        // Chosen with the keys: up from the first entry goes round to the last, 書庫の情報.
        Xdo("key Menu");
        Xdo("key Up");
        Xdo("key Return");
        if (!Within(3000, [&] { return !w.findChildren<ArchiveInfoDialog*>().isEmpty(); }))
            Fail("書庫の情報 chosen with the keys opened no window");
        for (ArchiveInfoDialog* d : w.findChildren<ArchiveInfoDialog*>()) {
            if (d->Info().Path != zip) Fail("書庫の情報 shows " + d->Info().Path + ", not the selected archive");
            d->close();
        }
        Settle(300);
        w.activateWindow();
        Settle(300);

        // The contents list: its own menu, with 削除 for the LZH archive.
        w.CB->setCurrentIndex(1);
        w.CBChange();
        w.LVL->setFocus();
        Settle(300);
        Click(rowCentre(w.LVL, 0), 3);
        if (!Within(3000, [&] { return menus.ContentsMenu->isVisible(); }))
            Fail("the right button opened no menu on the contents list");
        if (menus.ArchiveMenu->isVisible()) Fail("the archive list's menu opened over the contents");
        if (!menus.DeleteItem->isEnabled()) Fail("削除 is not enabled for a member of an LZH archive");
        if (contentsOpened != 1) Fail("the contents menu opened " + std::to_string(contentsOpened) + " times");
        Xdo("key Escape");
        w.close();
        result = g_failures;
    }
    desktop.Stop();
    if (result == 0) std::printf("PASS: the menus open and run under openbox\n");
    return result == 0 ? 0 : 1;
}
