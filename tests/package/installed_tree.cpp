// The main window built on an unpacked package: its program folder and its only library folder are
// the package's usr/lib/tovra2, with no search by the system, so whatever loads came from there.
// check_package.sh unpacks the package and names the tree in TOVRA2_UNPACKED.
#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/TovraMain.h"
#include "archive/ArcKinds.h"
#include "platform/Desktop.h"
#include "settings/OptData.h"
#include "support/FakeDialogs.h"
#include "support/Files.h"

namespace fs = std::filesystem;

namespace {

// The whole content of a file, or "<missing>", so that no file passes for an empty one.
std::string Bytes(const fs::path& p) { return testsupport::ReadFile(p, "<missing>"); }

// The contents row whose stored member name is `name`, or -1.
int RowStoring(const ListView* lv, const std::string& name) {
    for (int r = 0; r < lv->RowCount(); ++r)
        if (lv->Row(r).StoredName() == name) return r;
    return -1;
}

}  // namespace

class InstalledTreeTest : public QObject {
    Q_OBJECT

    std::string folder_;  // usr/lib/tovra2/ of the unpacked package
    FakePrompts prompts_;
    QtDesktop desktop_;  // the real one: the help is opened as the program opens it
    std::unique_ptr<TMain> w_;
    QTemporaryDir work_;  // archives and extracted files, outside the unpacked tree

private slots:
    void initTestCase() {
        const char* root = std::getenv("TOVRA2_UNPACKED");
        QVERIFY2(root && *root, "TOVRA2_UNPACKED names no unpacked package");
        folder_ = (fs::path(root) / "usr/lib/tovra2").string() + "/";
        QVERIFY2(fs::is_directory(folder_), folder_.c_str());
        QVERIFY(work_.isValid());
        w_ = std::make_unique<TMain>(folder_, std::vector<std::string>{folder_}, prompts_, desktop_,
                                     std::vector<std::string>{"tovra2"}, false);
        w_->show();
    }

    void AllFourLibrariesLoadFromTheProgramFolder() {
        for (const ArcKindRow& kind : kArcKinds)
            QVERIFY2(w_->ArcDll->FLoaded[static_cast<std::size_t>(&kind - kArcKinds.data())],
                     std::string(kind.Library).c_str());
        w_->UpdateStatus();
        QCOMPARE(w_->PanelText(2),
                 "対応形式," + KindNames(",", [](const ArcKindRow& row) { return !row.ByContent(); }));
    }

    void HelpOpensFromTheProgramFolder() {
        QCOMPARE(w_->HelpFile(), folder_ + "Tovra2.html");
        w_->HelpButton->click();
        QTextBrowser* browser = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QTextBrowser*>(top); b && b->isVisible()) browser = b;
        QVERIFY2(browser, "the help window did not open");
        QCOMPARE(browser->source(), QUrl::fromLocalFile(QString::fromStdString(folder_ + "Tovra2.html")));
        QVERIFY(browser->toPlainText().contains(QStringLiteral("トヴラ２ ヘルプ")));
        browser->close();
    }

    void ListsAndExtractsAnLzh() {
        const fs::path in = fs::path(work_.path().toStdString()) / "in";
        const fs::path out = fs::path(work_.path().toStdString()) / "out";
        fs::create_directories(in);
        fs::copy_file(fs::path(APP_DATA_DIR) / "three.lzh", in / "three.lzh");
        w_->Dispatch({(in / "three.lzh").string()});
        QCOMPARE(w_->LVF->RowCount(), 1);
        QCOMPARE(w_->LVF->Row(0).Text(2), std::string("3"));  // the entry count, read by UnLha32.so

        w_->CB->setCurrentIndex(1);
        w_->CBChange();
        QCOMPARE(w_->LVL->RowCount(), 3);
        for (const char* name : {"hello.txt", "docs/long.txt", "empty.dat"})
            QVERIFY2(RowStoring(w_->LVL, name) >= 0, name);

        TOptData o = DefaultOptions();
        o.FolMode = dmFixed;
        SetFieldText(o.FixedDir, out.string() + "/");
        w_->OptData = o;
        w_->CB->setCurrentIndex(0);
        w_->CBChange();
        w_->LVF->ClearSelection();
        w_->LVF->SetSelected(0, true);
        w_->LVMouseUp(w_->LVF);
        w_->ExtractButton->click();

        std::string longText;
        for (int i = 0; i < 300; ++i) longText += "abc";
        QCOMPARE(Bytes(out / "hello.txt"), std::string("hello\n"));
        QCOMPARE(Bytes(out / "docs/long.txt"), longText + "\n");
        QCOMPARE(Bytes(out / "empty.dat"), std::string());
        QVERIFY2(prompts_.asked.empty(), prompts_.asked.empty() ? "" : prompts_.asked.front().c_str());
    }

    // The installed program's folder is nobody's to write into: its settings go to the user's
    // configuration folder, made on the first save, and the tree stays as it was unpacked.
    void SettingsGoToTheUsersConfigFolder() {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        QVERIFY(config && *config);
        const fs::path expected = fs::path(config) / "tovra2" / "Tovra2.Dat";
        QCOMPARE(SettingsFilePath(folder_), expected.string());
        TOptData o = DefaultOptions();
        o.KeepPos = 1;
        std::string why;
        QVERIFY2(SaveOptions(o, folder_, &why), why.c_str());
        QCOMPARE(fs::file_size(expected), std::uintmax_t(sizeof(TOptData)));
        TOptData back;
        QVERIFY(LoadOptions(back, folder_));
        QCOMPARE(back.KeepPos, std::uint8_t(1));
        QVERIFY(!fs::exists(fs::path(folder_) / "Tovra2.Dat"));
    }

    void cleanupTestCase() {
        if (w_) w_->close();
        w_.reset();
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstalledTreeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "installed_tree.moc"
