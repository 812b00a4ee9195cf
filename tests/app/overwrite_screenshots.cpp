// Draws, as the screen shows them (window manager frames included), the overwrite question over
// the progress dialog of a real extraction that finds the user's own files in the way, in a light
// and a dark palette. Not a test:
//   xvfb-run -a -s "-screen 0 1280x900x24" sh -c 'openbox & sleep 1; tovra_overwrite_screenshots OUTDIR LIBDIR'
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Format.h"
#include "ZipBuilder.h"
#include "app/TovraMain.h"
#include "platform/Desktop.h"
#include "platform/OverwriteDialog.h"
#include "platform/Prompts.h"
#include "platform/QtProgress.h"
#include "settings/OptData.h"
#include "support/DarkPalette.h"

namespace {
std::string g_out;

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Shoot(const std::vector<QWidget*>& windows, const std::string& name) {
    QRect area;
    for (QWidget* w : windows) area = area.united(w->frameGeometry());
    area.adjust(-12, -12, 12, 12);
    QScreen* screen = QGuiApplication::primaryScreen();
    area = area.intersected(screen->geometry());
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = QString::fromStdString(g_out + "/" + name);
    std::cout << (shot.save(path) ? "saved " : "could not save ") << path.toStdString() << "\n";
}

// The real question, shot once it is mapped, then answered スキップ for all.
class ShotPrompts : public QtPrompts {
public:
    QWidget* main = nullptr;
    std::string name;
    OverwriteAnswer AskOverwrite(QWidget* owner, const OverwriteQuestion& q,
                                 const std::function<bool()>& stopped) override {
        OverwriteDialog dialog(owner, q, stopped);
        PlaceBelow(dialog, owner);
        dialog.show();
        Wait(800);
        Shoot({main, owner, &dialog}, name);
        return OverwriteAnswer{OverwriteChoice::Skip, true};
    }
    void Inform(QWidget*, const std::string&, const std::string&, MsgIcon) override {}
    void Report(QWidget*, const std::string&, const std::string&, const std::string&) override {}
};

class NoDesktop : public Desktop {
public:
    bool OpenFileManager(const std::string&) override { return true; }
    void ShowHelp(const std::string&, const std::string&) override {}
};

void Write(const std::string& path, const std::string& data, std::time_t when) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: tovra_overwrite_screenshots OUTDIR LIBDIR\n";
        return 2;
    }
    g_out = argv[1];
    QTemporaryDir work(QDir::tempPath() + "/dlXXXXXX");  // a short path, as a download folder has
    const std::string root = work.path().toStdString() + "/";
    const std::string program = root + "prog/";
    std::filesystem::create_directories(program);
    TOptData o = DefaultOptions();
    o.FolMode = dmCurrent;
    o.MakeDir = 1;
    SaveOptions(o, program);

    const auto entry = [](std::string name, std::string data) {
        ziptest::ZEntry e;
        e.name = std::move(name);
        e.data = std::move(data);
        return e;
    };
    const std::string folder = root + "ダウンロード/";
    std::filesystem::create_directories(folder);
    ziptest::WriteFile(folder + "資料.zip",
                       ziptest::BuildZip({entry("資料/テキスト/はじめに.txt", std::string(2480, 'a')),
                                          entry("資料/テキスト/使い方.txt", std::string(15000, 'b'))}));
    // The user's own edited file in the way, newer than the member.
    Write(folder + "資料/資料/テキスト/はじめに.txt", std::string(3127, 'c'), std::time(nullptr) - 3600);

    for (const char* look : {"light", "dark"}) {
        const bool dark = std::string(look) == "dark";
        QApplication::setPalette(dark ? testsupport::DarkPalette() : QApplication::style()->standardPalette());
        ShotPrompts prompts;
        prompts.name = std::string("overwrite-") + look + ".png";
        NoDesktop desktop;
        TMain w(program, {argv[2]}, prompts, desktop, {"Tovra2"});
        prompts.main = &w;
        w.move(80, 60);
        w.resize(760, 520);
        w.show();
        Wait(500);
        w.Dispatch({folder + "資料.zip"});
        w.LVF->SetSelected(0, true);
        w.LVMouseUp(w.LVF);
        w.RunExtraction();
        w.close();
        Wait(200);
    }
    return 0;
}
