// Draws, as the screen shows them (window manager frames included), the progress dialog during a
// real extraction of a 300 MB ZIP made here, the report after a failed extraction, and the
// message for a refused drop. Not a test:
//   xvfb-run -a -s "-screen 0 1024x768x24" sh -c 'openbox & sleep 1; tovra_work_screenshots OUTDIR LIBDIR'
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "Format.h"
#include "ZipBuilder.h"
#include "app/TovraMain.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "platform/QtProgress.h"
#include "settings/OptData.h"

namespace {
std::string g_out;

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The part of the screen around the windows shown, saved as OUTDIR/name.
void Shoot(const std::vector<QWidget*>& windows, const char* name) {
    QRect area;
    for (QWidget* w : windows) area = area.united(w->frameGeometry());
    area.adjust(-12, -12, 12, 12);
    QScreen* screen = QGuiApplication::primaryScreen();
    area = area.intersected(screen->geometry());
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = QString::fromStdString(g_out + "/" + name);
    std::cout << (shot.save(path) ? "saved " : "could not save ") << path.toStdString() << "\n";
}

// Shown at once and given time to be mapped before the work starts; shot when a third of the
// archive is done (or, with a library that reports no progress, a second after it opened).
class ShotProgress : public ProgressDialog {
public:
    explicit ShotProgress(QWidget* main) : main_(main) {}
    void Open(QWidget* owner, const std::string& caption, std::function<void()> cancel) override {
        ProgressDialog::Open(owner, caption, std::move(cancel));
        show();
        Wait(600);
        QTimer::singleShot(1000, this, [this] { Take(); });
    }
    void Show(const ProgressReport& r) override {
        ProgressDialog::Show(r);
        if (r.PerMille() >= 300) Take();
    }

private:
    void Take() {
        if (taken_ || !isVisible()) return;
        taken_ = true;
        repaint();  // painted and sent to the X server now, before any later report
        Shoot({main_, this}, "progress.png");
    }
    QWidget* main_;
    static inline bool taken_ = false;  // the first run's dialog only
};

class ShotPrompts : public QtPrompts {
public:
    QWidget* main = nullptr;
    bool shootNextInform = false;
    std::unique_ptr<ProgressView> Progress() override { return std::make_unique<ShotProgress>(main); }
    void Report(QWidget* owner, const std::string& caption, const std::string& lead, const std::string& body) override {
        ReportDialog dialog(owner, caption, lead, body);
        dialog.show();
        Wait(600);
        Shoot({main, &dialog}, "report.png");
    }
    void Inform(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon) override {
        if (!shootNextInform) return;
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, owner);
        box.show();
        Wait(600);
        Shoot({main, &box}, "refused.png");
    }
};

class NoDesktop : public Desktop {
public:
    bool OpenFileManager(const std::string&) override { return true; }
    void ShowHelp(const std::string&, const std::string&) override {}
};

// Bytes that do not compress: 300 MB of them take the library a moment to copy and check.
std::string Noise(std::size_t size, std::uint64_t seed) {
    std::string s(size, '\0');
    std::uint64_t x = seed | 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) s[i + k] = static_cast<char>(x >> (8 * k));
    }
    return s;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: tovra_work_screenshots OUTDIR LIBDIR\n";
        return 2;
    }
    g_out = argv[1];
    QTemporaryDir work;
    const std::string root = work.path().toStdString() + "/";
    // A deep destination, as a filing scheme makes one: the report wraps its lines.
    const std::string program = root + "prog/",
                      out = root + "解凍先/2026年度/営業部/見積もり関係/取引先から受け取った資料/";
    std::filesystem::create_directories(program);
    TOptData o = DefaultOptions();
    o.FolMode = dmFixed;
    SetFieldText(o.FixedDir, out);
    SaveOptions(o, program);

    auto entry = [](std::string name, std::string data) {
        ziptest::ZEntry e;
        e.name = std::move(name);
        e.data = std::move(data);
        return e;
    };
    std::vector<ziptest::ZEntry> big;
    for (int i = 0; i < 30; ++i)
        big.push_back(entry("映像素材/クリップ" + std::to_string(i + 1) + ".mov", Noise(10 << 20, i + 1)));
    ziptest::WriteFile(root + "撮影データ.zip", ziptest::BuildZip(big));
    big.clear();
    ziptest::ZEntry damaged = entry("資料/見積書_2026年12月_株式会社サンプル商事_最終版_改訂3.xls", Noise(70000, 99));
    damaged.crc = 0x12345678;  // the member fails its check
    ziptest::WriteFile(root + "見積もり.zip", ziptest::BuildZip({entry("資料/説明.txt", "説明\n"), damaged,
                                                                 entry("資料/図面.pdf", Noise(9000, 7))}));
    ziptest::WriteFile(root + "写真.zip", ziptest::BuildZip({entry("写真/001.jpg", Noise(5000, 3))}));
    ziptest::WriteFile(root + "議事録.lzh", "this is not an LZH archive");
    ziptest::WriteFile(root + "メモ.rar", "x");

    ShotPrompts prompts;
    NoDesktop desktop;
    TMain w(program, {argv[2]}, prompts, desktop, {"Tovra2"});
    prompts.main = &w;
    w.move(80, 60);
    w.show();
    Wait(500);

    w.Dispatch({root + "撮影データ.zip"});
    w.LVF->SetSelected(0, true);
    w.LVMouseUp(w.LVF);
    w.RunExtraction();

    w.Dispatch({root + "写真.zip", root + "見積もり.zip"});
    w.LVF->ClearSelection();
    w.LVF->SetSelected(1, true);
    w.LVF->SetSelected(2, true);
    w.LVMouseUp(w.LVF);
    w.RunExtraction();

    prompts.shootNextInform = true;
    w.Dispatch({root + "メモ.rar", root + "議事録.lzh", root + "撮影データ.zip"});
    return 0;
}
