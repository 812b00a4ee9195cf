// Draws the viewer window with a Japanese member text, the four pages of the options dialog (in a
// light palette, then after the desktop turned dark) and the password prompt into PNG files in the
// folder given on the command line. Run under a real X server (xvfb-run).
#include <iconv.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QTabWidget>
#include <memory>
#include <string>

#include "archive/TArcDll.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "settings/TovraOpti.h"
#include "support/DarkPalette.h"
#include "support/FakeArchiver.h"
#include "support/FakeDialogs.h"
#include "viewer/TovraDisp.h"

namespace {
// A member text as an old Japanese archive holds it: CP932 with CR LF line ends.
const char* kMember =
    "【トヴラ２】の使い方\r\n"
    "\r\n"
    "圧縮ファイルをウィンドウにドロップしてください。一覧から書庫を選ぶと、中のファイルが表示されます。"
    "ここは長い行が窓の幅で折り返されることを確かめるための文です。\r\n"
    "解凍先はオプションで指定できます。\r\n"
    "ｶﾀｶﾅ ABC abc 0123456789\r\n"
    "ソフト表示テスト（全角と半角）\r\n";

std::string ToCp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    FakePrompts prompts;
    FakeDesktop desktop;

    TArcDll dll({FAKE_DIR}, false);
    testsupport::FakeArchiver lib(FAKE_DIR, "UnLha32.so");
    if (!lib.Loaded()) return 1;
    lib.Set("output", ToCp932(kMember));
    auto* viewer = new TDisp(dll.Library(akLzh), "/home/user/アーカイブ/説明書.lzh", "doc/説明書.txt", prompts);
    viewer->show();
    app.processEvents();
    viewer->grab().save(out + "/viewer.png");

    TOptData opt = DefaultOptions();
    opt.FolMode = dmFixed;
    SetFieldText(opt.FixedDir, "/home/user/解凍/");
    opt.MakeDir = 1;
    opt.KeepPos = opt.KeepSize = opt.Resident = 1;
    opt.ShowAfter = 1;
    QWidget main;
    main.setGeometry(100, 100, 400, 300);
    auto* dialog = new TOpti(&main, opt, "/nonexistent/", prompts, desktop);
    dialog->show();
    for (int page = 0; page < 4; ++page) {
        dialog->PageControl1->setCurrentIndex(page);
        app.processEvents();
        dialog->grab().save(out + QStringLiteral("/options-%1.png").arg(page + 1));
    }
    // The desktop turns dark while the dialog is open: its texts are drawn anew for it.
    const QPalette light = QApplication::palette();
    QApplication::setPalette(testsupport::DarkPalette());
    for (int page = 0; page < 4; ++page) {
        dialog->PageControl1->setCurrentIndex(page);
        app.processEvents();
        dialog->grab().save(out + QStringLiteral("/options-dark-%1.png").arg(page + 1));
    }
    QApplication::setPalette(light);
    delete dialog;

    // The password prompt after a wrong try, something typed (hidden).
    std::unique_ptr<QDialog> password = MakePasswordDialog(&main, "見積書_2026年12月.zip", true);
    if (auto* entry = password->findChild<QLineEdit*>(QStringLiteral("password")))
        entry->setText(QStringLiteral("mitsumori"));
    password->show();
    app.processEvents();
    password->grab().save(out + "/password.png");
    password.reset();
    delete viewer;
    return 0;
}
