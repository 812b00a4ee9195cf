// The options dialog, driven through fake dialogs and desktop, on a working copy of the settings
// and a settings file in the test's own folder.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstring>

#include "DialogFakes.h"
#include "platform/Contrast.h"
#include "settings/TovraOpti.h"

namespace {
std::string S(const QString& s) { return s.toStdString(); }

void Flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool SameBytes(const TOptData& a, const TOptData& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A record with every field away from its default, reserved bytes and text tails included.
TOptData Busy() {
    TOptData d = DefaultOptions();
    std::memset(&d, 0x5A, sizeof d);
    d.FolMode = dmCurrent;
    SetFieldText(d.FixedDir, "/srv/解凍先/");
    d.MakeDir = 1;
    d.KeepPos = 1, d.KeepSize = 0, d.KeepCols = 1, d.Resident = 0, d.HideAtStart = 1;
    d.DelAfter = 0, d.ExitAfter = 1, d.ShowAfter = 0;
    d.Top = 11, d.Left = 22, d.Width = 333, d.Height = 444;
    for (int i = 0; i < 8; ++i) d.LVFCols[i] = 10 + i, d.LVLCols[i] = 20 + i;
    SetFieldText(d.LVFFont.Name, "IPAPGothic");
    d.LVFFont.Color = 0x00123456;
    d.LVFFont.Size = 14;
    d.LVFFont.Style = fsItalic | fsUnderline;
    SetFieldText(d.LVLFont.Name, "ＭＳ Ｐゴシック");
    d.LVLFont.Color = 0x000000FF;
    d.LVLFont.Size = 9;
    d.LVLFont.Style = fsStrikeOut | fsBold;
    return d;
}
}  // namespace

class OptionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    std::string exeDir;
    FakePrompts* prompts = nullptr;
    FakeDesktop* desktop = nullptr;
    QWidget* mainWindow = nullptr;
    TOptData opt{};
    std::vector<QPointer<TOpti>> dialogs;
    int result = -1;

    // A new dialog on `opt`, shown (not modal: nothing waits on it); `result` gets its modal result.
    TOpti* Open() {
        auto* d = new TOpti(mainWindow, opt, exeDir, *prompts, *desktop);
        dialogs.emplace_back(d);
        connect(d, &QDialog::finished, this, [this](int r) { result = r; });
        d->show();
        return d;
    }
    std::string SettingsFile() const { return exeDir + "Tovra2.Dat"; }
    bool SettingsExist() const { return QFile::exists(QString::fromStdString(SettingsFile())); }
    QByteArray SettingsBytes() const {
        QFile f(QString::fromStdString(SettingsFile()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteSettings(const TOptData& d) {
        QFile f(QString::fromStdString(SettingsFile()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(&d), sizeof d);
    }

private slots:
    void init() {
        dir = new QTemporaryDir;
        exeDir = dir->path().toStdString() + "/";
        // What the program remembers between runs stays in the test's own folder.
        qputenv("XDG_STATE_HOME", (dir->path() + "/state").toLocal8Bit());
        prompts = new FakePrompts;
        desktop = new FakeDesktop;
        mainWindow = new QWidget;
        mainWindow->setGeometry(130, 90, 500, 300);
        mainWindow->show();
        opt = DefaultOptions();
        result = -1;
    }
    void cleanup() {
        for (auto& d : dialogs) delete d.data();
        dialogs.clear();
        Flush();
        delete mainWindow;
        delete desktop;
        delete prompts;
        delete dir;
    }

    // Every text of the dialog contrasts at least 4.5:1 with what it is drawn on, in a light and
    // in a dark palette, and after the palette changes while the dialog is open; tick marks and
    // radio dots too. The stored colours are untouched.
    void TextsReadableInLightAndDarkPalettes() {
        const QPalette before = QApplication::palette();
        QPalette dark;
        const QColor window(0x2d, 0x2d, 0x30), text(0xe6, 0xe6, 0xe6);
        dark.setColor(QPalette::Window, window);
        dark.setColor(QPalette::WindowText, text);
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(QPalette::Text, text);
        dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x40));
        dark.setColor(QPalette::ButtonText, text);
        const auto check = [](TOpti* d, const char* look) {
            const QPalette& around = d->palette();
            for (QWidget* w : d->findChildren<QWidget*>()) {
                if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w) && !qobject_cast<QGroupBox*>(w) &&
                    !qobject_cast<QTabBar*>(w) && !qobject_cast<QLineEdit*>(w))
                    continue;
                if (qobject_cast<TFontPanel*>(w->parentWidget())) continue;  // the samples show the stored font
                const QByteArray name =
                    QByteArray(look) + " " + w->metaObject()->className() + " " + w->objectName().toUtf8() + " " +
                    (qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text() : QString())
                        .toUtf8();
                const QPalette& p = w->palette();
                if (qobject_cast<QPushButton*>(w)) {
                    QVERIFY2(ContrastRatio(p.color(QPalette::ButtonText), around.color(QPalette::Button)) >= 4.5, name);
                } else if (qobject_cast<QLineEdit*>(w)) {
                    QVERIFY2(ContrastRatio(p.color(QPalette::Text), around.color(QPalette::Base)) >= 4.5, name);
                } else {
                    QVERIFY2(ContrastRatio(p.color(QPalette::WindowText), around.color(QPalette::Window)) >= 4.5, name);
                    if (qobject_cast<QTabBar*>(w))
                        QVERIFY2(ContrastRatio(p.color(QPalette::WindowText), around.color(QPalette::Button)) >= 4.5,
                                 name);
                }
                // The tick of a check box and the dot of a radio button, drawn on the base.
                if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
                    QVERIFY2(ContrastRatio(p.color(QPalette::Text), around.color(QPalette::Base)) >= 4.5, name);
            }
        };
        const TOptData stored = opt;
        for (bool darkFirst : {false, true}) {
            QApplication::setPalette(darkFirst ? dark : before);
            TOpti* d = Open();
            Flush();
            check(d, darkFirst ? "dark" : "light");
            // The desktop switches while the dialog is open.
            QApplication::setPalette(darkFirst ? before : dark);
            Flush();
            check(d, darkFirst ? "light after dark" : "dark after light");
            d->BitBtn1->click();
            Flush();
        }
        QApplication::setPalette(before);
        QVERIFY(SameBytes(opt, stored));
    }

    void formAsDesigned() {
        TOpti* d = Open();
        QCOMPARE(S(d->windowTitle()), std::string("オプション設定"));
        QCOMPARE(d->size(), QSize(356, 179));
        QCOMPARE(d->minimumSize(), d->maximumSize());
        QVERIFY(!(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(d->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
        QCOMPARE(d->font().pixelSize(), 12);
        QCOMPARE(Opti, d);

        struct Control {
            QWidget* w;
            QRect geometry;
            const char* caption;
            const char* hint;
            const char* face;
            int pixels;
            bool bold;
            QColor color;
        };
        const QColor blue(0, 0, 255), red(255, 0, 0), green(0, 128, 0), teal(0, 128, 128), yellow(255, 255, 0);
        const char* fixed = "ＭＳ ゴシック";
        const Control controls[] = {
            {d->PageControl1, {4, 4, 349, 145}, "", "", fixed, 15, true, blue},
            {d->GroupBox4, {8, 5, 325, 44}, "解凍先フォルダ指定", "", fixed, 15, true, yellow},
            {d->FOL_1, {12, 20, 73, 17}, "各選択", "ﾌｧｲﾙ毎に毎回ﾌｫﾙﾀﾞ選択する", fixed, 15, true, green},
            {d->FOL_2, {88, 20, 73, 17}, "全選択", "最初の１度だけ選択する", fixed, 15, true, green},
            {d->FOL_3, {164, 20, 73, 17}, "ｶﾚﾝﾄ", "元ﾌｧｲﾙと同じ場所（ｶﾚﾝﾄﾌｫﾙﾀﾞ）に解凍する", fixed, 15, true, green},
            {d->FOL_4, {240, 20, 73, 17}, "固定", "下記の指定したフォルダに解凍する", fixed, 15, true, green},
            {d->BitBtn4, {8, 60, 109, 25}, "フォルダ選択", "", fixed, 15, true, blue},
            {d->CB1,
             {136, 64, 193, 17},
             "ﾌｧｲﾙ名でﾌｫﾙﾀﾞを作成",
             "解凍先フォルダに更に元ファイル名でフォルダを作る",
             fixed,
             15,
             true,
             teal},
            {d->Dir, {8, 84, 325, 21}, "", "", "ＭＳ Ｐゴシック", 13, false, Qt::black},
            {d->ENV_1, {8, 8, 305, 17}, "ウィンドウの位置を記憶する", "", fixed, 16, true, green},
            {d->ENV_2, {8, 28, 305, 17}, "ウィンドウのサイズを記憶する", "", fixed, 16, true, green},
            {d->ENV_3, {8, 48, 305, 17}, "リストのカラム幅を記憶する", "", fixed, 16, true, green},
            {d->ENV_4, {8, 68, 305, 17}, "タスクトレイに常駐する", "", fixed, 16, true, green},
            {d->ENV_5, {8, 88, 305, 17}, "起動時にトヴラ２を隠す", "", fixed, 16, true, green},
            {d->OTH_1, {8, 8, 317, 17}, "解凍後に元ファイルを削除する", "", fixed, 16, true, green},
            {d->OTH_2, {8, 28, 317, 17}, "解凍後にトヴラ２を終了する", "", fixed, 16, true, green},
            {d->OTH_3, {8, 48, 317, 17}, "解凍後にフォルダの中身を表示する", "", fixed, 16, true, green},
            {d->Label1, {4, 8, 157, 15}, "圧縮ファイルリスト", "", fixed, 16, true, yellow},
            {d->Label2, {172, 8, 157, 15}, "書庫ファイルリスト", "", fixed, 16, true, yellow},
            {d->LVFFont, {4, 28, 157, 37}, "", "ここをクリックすると文字を変更できます", nullptr, 0, false, {}},
            {d->LVLFont, {172, 28, 157, 37}, "", "ここをクリックすると文字を変更できます", nullptr, 0, false, {}},
            {d->BitBtn1, {98, 152, 83, 25}, "今回のみ", "", fixed, 16, true, blue},
            {d->BitBtn2, {184, 152, 83, 25}, "以後有効", "", fixed, 16, true, blue},
            {d->BitBtn3, {270, 152, 83, 25}, "中　止", "", fixed, 16, true, red},
        };
        for (const Control& c : controls) {
            const QByteArray name = c.w->metaObject()->className() + QByteArray(" ") + c.caption;
            QVERIFY2(c.w->geometry() == c.geometry, name);
            QString caption;
            if (auto* b = qobject_cast<QAbstractButton*>(c.w)) caption = b->text();
            if (auto* g = qobject_cast<QGroupBox*>(c.w)) caption = g->title();
            if (auto* l = qobject_cast<QLabel*>(c.w)) caption = l->text();
            QVERIFY2(S(caption) == c.caption, name);
            QVERIFY2(S(c.w->toolTip()) == c.hint, name);
            if (!c.face) continue;
            QVERIFY2(c.w->font().family() == QString::fromUtf8(c.face), name);
            QVERIFY2(c.w->font().pixelSize() == c.pixels, name);
            QVERIFY2(c.w->font().bold() == c.bold, name);
            const QPalette::ColorRole role = qobject_cast<QAbstractButton*>(c.w) && !qobject_cast<QCheckBox*>(c.w) &&
                                                     !qobject_cast<QRadioButton*>(c.w)
                                                 ? QPalette::ButtonText
                                             : qobject_cast<QLineEdit*>(c.w) ? QPalette::Text
                                                                             : QPalette::WindowText;
            // The designed colour where it reads on this palette; otherwise one that does.
            const QColor drawn = c.w->palette().color(role);
            const QColor behind = d->palette().color(role == QPalette::ButtonText ? QPalette::Button
                                                     : role == QPalette::Text     ? QPalette::Base
                                                                                  : QPalette::Window);
            QVERIFY2(ContrastRatio(c.color, behind) >= 4.5 ? drawn == c.color : ContrastRatio(drawn, behind) >= 4.5,
                     name);
        }
        const char* pages[] = {"解凍ﾌｫﾙﾀﾞ", "ｳｨﾝﾄﾞｳ関係", " その他 ", " ﾌｫﾝﾄ "};
        QCOMPARE(d->PageControl1->count(), 4);
        for (int i = 0; i < 4; ++i) QCOMPARE(S(d->PageControl1->tabText(i)), std::string(pages[i]));
        QRadioButton* radios[] = {d->FOL_1, d->FOL_2, d->FOL_3, d->FOL_4};
        for (int i = 0; i < 4; ++i) QCOMPARE(radios[i]->property("Tag").toInt(), i);
        QCOMPARE(d->LVFFont->Tag(), 0);
        QCOMPARE(d->LVLFont->Tag(), 1);
        QCOMPARE(S(d->LVFFont->Sample()), std::string("Aaあぁアｱ亜宇"));
        QVERIFY(d->Dir->isReadOnly());
        for (QPushButton* b : {d->BitBtn1, d->BitBtn2, d->BitBtn3, d->BitBtn4}) {
            QVERIFY(!b->isDefault() && !b->autoDefault());
            QVERIFY(b->icon().isNull());
        }
        // On the main window's top-left corner.
        QCOMPARE(d->pos(), mainWindow->pos());
    }

    void defaults() {
        TOpti* d = Open();
        QCOMPARE(d->PageControl1->currentIndex(), 0);
        QVERIFY(d->FOL_1->isChecked());
        QVERIFY(!d->BitBtn4->isEnabled() && !d->Dir->isEnabled());
        QVERIFY(d->Dir->text().isEmpty());
        for (QCheckBox* c : {d->CB1, d->ENV_1, d->ENV_2, d->ENV_3, d->ENV_4, d->ENV_5, d->OTH_1, d->OTH_2, d->OTH_3})
            QVERIFY(!c->isChecked());
        const std::pair<TFontPanel*, std::int32_t> panels[] = {{d->LVFFont, clNavy}, {d->LVLFont, clGreen}};
        for (auto [panel, color] : panels) {
            QCOMPARE(panel->Choice().Name, std::string("ＭＳ ゴシック"));
            QCOMPARE(panel->Choice().Size, 10);
            QCOMPARE(panel->Choice().Style, std::uint8_t(fsBold));
            QCOMPARE(panel->Choice().Color, color);
            const QLabel* sample = panel->findChild<QLabel*>();
            QCOMPARE(sample->font().family(), QStringLiteral("ＭＳ ゴシック"));
            QCOMPARE(sample->font().pointSize(), 10);
            QVERIFY(sample->font().bold());
            QCOMPARE(sample->palette().color(QPalette::WindowText), ColorOfBgr(color));
        }
        // Confirming the untouched defaults stores them unchanged.
        d->BitBtn1->click();
        QCOMPARE(result, TOpti::mrYes);
        QVERIFY(SameBytes(opt, DefaultOptions()));
    }

    // Every field goes into the controls and back unchanged; reserved bytes, geometry, widths and
    // text tails are never touched.
    void roundTripOfEveryField() {
        const TOptData busy = Busy();
        opt = busy;
        TOpti* d = Open();
        QVERIFY(d->FOL_3->isChecked());
        QCOMPARE(S(d->Dir->text()), std::string("/srv/解凍先/"));
        QVERIFY(d->CB1->isChecked() && d->ENV_1->isChecked() && !d->ENV_2->isChecked() && d->ENV_3->isChecked());
        QVERIFY(!d->ENV_4->isChecked() && d->ENV_5->isChecked() && !d->OTH_1->isChecked() && d->OTH_2->isChecked());
        QVERIFY(!d->OTH_3->isChecked());
        QCOMPARE(d->LVFFont->Choice().Name, std::string("IPAPGothic"));
        QCOMPARE(d->LVLFont->Choice().Name, std::string("ＭＳ Ｐゴシック"));
        QVERIFY(d->TransferData(false));
        QVERIFY(SameBytes(opt, busy));
    }

    // Each control reaches its own field and no other.
    void eachControlItsField() {
        const TOptData base = Busy();
        struct Case {
            const char* name;
            std::function<void(TOpti*)> change;
            std::function<void(TOptData&)> expect;
        };
        const Case cases[] = {
            {"FOL_1", [](TOpti* d) { d->FOL_1->click(); }, [](TOptData& e) { e.FolMode = dmEachTime; }},
            {"FOL_2", [](TOpti* d) { d->FOL_2->click(); }, [](TOptData& e) { e.FolMode = dmOnce; }},
            {"FOL_4", [](TOpti* d) { d->FOL_4->click(); }, [](TOptData& e) { e.FolMode = dmFixed; }},
            {"CB1", [](TOpti* d) { d->CB1->click(); }, [](TOptData& e) { e.MakeDir = 0; }},
            {"ENV_1", [](TOpti* d) { d->ENV_1->click(); }, [](TOptData& e) { e.KeepPos = 0; }},
            {"ENV_2", [](TOpti* d) { d->ENV_2->click(); }, [](TOptData& e) { e.KeepSize = 1; }},
            {"ENV_3", [](TOpti* d) { d->ENV_3->click(); }, [](TOptData& e) { e.KeepCols = 0; }},
            {"ENV_4", [](TOpti* d) { d->ENV_4->click(); }, [](TOptData& e) { e.Resident = 1; }},
            {"ENV_5", [](TOpti* d) { d->ENV_5->click(); }, [](TOptData& e) { e.HideAtStart = 0; }},
            {"OTH_1", [](TOpti* d) { d->OTH_1->click(); }, [](TOptData& e) { e.DelAfter = 1; }},
            {"OTH_2", [](TOpti* d) { d->OTH_2->click(); }, [](TOptData& e) { e.ExitAfter = 0; }},
            {"OTH_3", [](TOpti* d) { d->OTH_3->click(); }, [](TOptData& e) { e.ShowAfter = 1; }},
        };
        for (const Case& c : cases) {
            opt = base;
            TOpti* d = Open();
            c.change(d);
            QVERIFY2(d->TransferData(false), c.name);
            TOptData expected = base;
            c.expect(expected);
            QVERIFY2(SameBytes(opt, expected), c.name);
            delete d;
        }
    }

    // Any non-zero byte ticks a box and is written back as 1; a mode past 2 shows as fixed.
    void oddStoredValues() {
        TOptData odd = DefaultOptions();
        odd.FolMode = 9;
        SetFieldText(odd.FixedDir, "/data/");
        odd.MakeDir = 7;
        odd.KeepPos = odd.KeepSize = odd.KeepCols = odd.Resident = odd.HideAtStart = 0xFF;
        odd.DelAfter = odd.ExitAfter = odd.ShowAfter = 2;
        opt = odd;
        TOpti* d = Open();
        QVERIFY(d->FOL_4->isChecked());
        QVERIFY(d->BitBtn4->isEnabled() && d->Dir->isEnabled());
        for (QCheckBox* c : {d->CB1, d->ENV_1, d->ENV_2, d->ENV_3, d->ENV_4, d->ENV_5, d->OTH_1, d->OTH_2, d->OTH_3})
            QVERIFY(c->isChecked());
        QVERIFY(d->TransferData(false));
        QCOMPARE(opt.FolMode, std::int32_t(dmFixed));
        for (std::uint8_t f : {opt.MakeDir, opt.KeepPos, opt.KeepSize, opt.KeepCols, opt.Resident, opt.HideAtStart,
                               opt.DelAfter, opt.ExitAfter, opt.ShowAfter})
            QCOMPARE(f, std::uint8_t(1));
    }

    void folderControlsFollowTheMode() {
        TOpti* d = Open();
        QRadioButton* others[] = {d->FOL_1, d->FOL_2, d->FOL_3};
        for (QRadioButton* r : others) {
            d->FOL_4->click();
            QVERIFY(d->BitBtn4->isEnabled() && d->Dir->isEnabled());
            r->click();
            QVERIFY(!d->BitBtn4->isEnabled() && !d->Dir->isEnabled());
            QVERIFY(!d->FOL_4->isChecked());
        }
    }

    // "固定" without a folder: warning, first page, folder browser, and the dialog stays open with
    // nothing stored until the button is pressed again.
    void fixedWithoutFolder() {
        const TOptData before = opt;
        TOpti* d = Open();
        d->FOL_4->click();
        d->OTH_1->click();
        d->PageControl1->setCurrentIndex(2);
        d->BitBtn1->click();
        QCOMPARE(
            prompts->asked,
            std::vector<std::string>(
                {"message|【操作エラー】|"
                 "解凍先フォルダ指定で「固定」が選択されているので、次のフォルダツリーからフォルダを選択して下さい",
                 "folder|解凍先フォルダ選択|"}));
        QCOMPARE(prompts->icons.front(), MsgIcon::Warning);
        QCOMPARE(prompts->buttons.front(), MsgButtons::Ok);
        QCOMPARE(d->PageControl1->currentIndex(), 0);
        QVERIFY(d->isVisible());
        QCOMPARE(result, -1);
        QVERIFY(SameBytes(opt, before));

        // This time a folder is chosen: still open, still nothing stored.
        prompts->folderAnswers.push_back("/home/user/out");
        d->BitBtn2->click();
        QCOMPARE(S(d->Dir->text()), std::string("/home/user/out/"));
        QVERIFY(d->isVisible());
        QVERIFY(SameBytes(opt, before));
        QVERIFY(!SettingsExist());

        d->BitBtn2->click();
        QCOMPARE(result, TOpti::mrYes);
        QCOMPARE(opt.FolMode, std::int32_t(dmFixed));
        QCOMPARE(FieldText(opt.FixedDir), std::string("/home/user/out/"));
        QCOMPARE(opt.DelAfter, std::uint8_t(1));
        QVERIFY(SettingsExist());
    }

    // A folder chosen for "固定" is kept when another mode is chosen after it.
    void folderSurvivesAnotherMode() {
        TOpti* d = Open();
        d->FOL_4->click();
        prompts->folderAnswers.push_back("/mnt/fixed/");
        d->BitBtn4->click();
        d->FOL_3->click();
        d->BitBtn2->click();
        QCOMPARE(result, TOpti::mrYes);
        TOptData stored{};
        QVERIFY(LoadOptions(stored, exeDir));
        QCOMPARE(stored.FolMode, std::int32_t(dmCurrent));
        QCOMPARE(FieldText(stored.FixedDir), std::string("/mnt/fixed/"));
    }

    // A folder named in CP932 (not UTF-8) reaches the file byte for byte, and comes back so.
    void folderNotInUtf8IsStoredAsNamed() {
        const std::string folder = "/data/\x82\xa0\x95\x5c/";  // あ表 in CP932, 表 ending in 5C
        TOpti* d = Open();
        d->FOL_4->click();
        prompts->folderAnswers.push_back(folder);
        d->BitBtn4->click();
        QCOMPARE(d->FixedDirText(), folder);
        d->BitBtn2->click();
        TOptData stored{};
        QVERIFY(LoadOptions(stored, exeDir));
        QCOMPARE(FieldText(stored.FixedDir), folder);
        opt = stored;
        TOpti* again = Open();
        QCOMPARE(again->FixedDirText(), folder);
        // Offered to the browser as it is stored, without its final "/".
        again->BitBtn4->click();
        QCOMPARE(prompts->asked.back(), "folder|解凍先フォルダ選択|" + folder.substr(0, folder.size() - 1));
    }

    void folderBrowser() {
        SetFieldText(opt.FixedDir, "/old/place/");
        opt.FolMode = dmFixed;
        TOpti* d = Open();
        d->BitBtn4->click();  // cancelled: unchanged
        QCOMPARE(S(d->Dir->text()), std::string("/old/place/"));
        prompts->folderAnswers.push_back("/");
        d->BitBtn4->click();
        QCOMPARE(S(d->Dir->text()), std::string("/"));
        // A folder longer than the record's field would be stored cut short: it is not taken, and
        // a warning says why.
        prompts->folderAnswers.push_back("/" + std::string(401, 'd'));
        d->BitBtn4->click();
        QCOMPARE(S(d->Dir->text()), std::string("/"));
        QCOMPARE(prompts->buttons, std::vector<MsgButtons>{MsgButtons::Ok});
        QCOMPARE(prompts->icons, std::vector<MsgIcon>{MsgIcon::Warning});
        prompts->folderAnswers.push_back("/" + std::string(400, 'd'));
        d->BitBtn4->click();
        QCOMPARE(d->Dir->text().size(), qsizetype(402));
        QCOMPARE(prompts->asked,
                 std::vector<std::string>({"folder|解凍先フォルダ選択|/old/place",
                                           "folder|解凍先フォルダ選択|/old/place", "folder|解凍先フォルダ選択|/",
                                           std::string("message|【操作エラー】|") + TOpti::kFolderTooLong,
                                           "folder|解凍先フォルダ選択|/"}));
        QVERIFY(d->TransferData(false));
        QCOMPARE(FieldText(opt.FixedDir), "/" + std::string(400, 'd') + "/");
    }

    void fontPanels() {
        TOpti* d = Open();
        d->PageControl1->setCurrentIndex(3);
        QTest::mouseClick(d->LVLFont, Qt::LeftButton);  // cancelled
        QCOMPARE(d->LVLFont->Choice().Name, std::string("ＭＳ ゴシック"));
        const FontChoice chosen{"IPAGothic", 0x00FF0000, 18, fsItalic | fsUnderline};
        prompts->fontAnswers.push_back(chosen);
        QTest::mouseClick(d->LVLFont, Qt::LeftButton);
        QCOMPARE(prompts->asked,
                 std::vector<std::string>({"font|ＭＳ ゴシック|10|1|32768", "font|ＭＳ ゴシック|10|1|32768"}));
        const QLabel* sample = d->LVLFont->findChild<QLabel*>();
        QCOMPARE(sample->font().family(), QStringLiteral("IPAGothic"));
        QCOMPARE(sample->font().pointSize(), 18);
        QVERIFY(sample->font().italic() && sample->font().underline() && !sample->font().bold());
        QCOMPARE(sample->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(d->LVFFont->Choice().Name, std::string("ＭＳ ゴシック"));  // the other panel keeps its own
        d->BitBtn1->click();
        QCOMPARE(FieldText(opt.LVLFont.Name), std::string("IPAGothic"));
        QCOMPARE(opt.LVLFont.Color, 0x00FF0000);
        QCOMPARE(opt.LVLFont.Size, 18);
        QCOMPARE(opt.LVLFont.Style, std::uint8_t(fsItalic | fsUnderline));
        QVERIFY(!SettingsExist());
    }

    // "以後有効" stores the whole working copy; "今回のみ" only the working copy; every way of
    // cancelling leaves both alone.
    void closingButtons_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("modal");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("saved");
        QTest::newRow("以後有効") << "BitBtn2" << TOpti::mrYes << true << true;
        QTest::newRow("今回のみ") << "BitBtn1" << TOpti::mrYes << true << false;
        QTest::newRow("中　止") << "BitBtn3" << TOpti::mrCancel << false << false;
        QTest::newRow("Esc on page 1") << "Esc0" << TOpti::mrCancel << false << false;
        QTest::newRow("Esc on page 3") << "Esc2" << TOpti::mrCancel << false << false;
        QTest::newRow("Esc on the font page") << "Esc3" << TOpti::mrCancel << false << false;
        QTest::newRow("close box") << "close" << TOpti::mrCancel << false << false;
    }
    void closingButtons() {
        QFETCH(QString, how);
        QFETCH(int, modal);
        QFETCH(bool, stored);
        QFETCH(bool, saved);
        opt.Top = 5, opt.Left = 6, opt.Width = 700, opt.Height = 500, opt.LVFCols[7] = 99;
        const TOptData before = opt;
        TOpti* d = Open();
        QPointer<TOpti> p(d);
        d->ENV_2->click();
        d->FOL_3->click();
        prompts->fontAnswers.push_back(FontChoice{"IPAPGothic", 0, 12, 0});
        d->FontPanelClick(d->LVFFont);
        if (how == "BitBtn1") d->BitBtn1->click();
        if (how == "BitBtn2") d->BitBtn2->click();
        if (how == "BitBtn3") d->BitBtn3->click();
        if (how.startsWith("Esc")) {
            d->PageControl1->setCurrentIndex(how.mid(3).toInt());
            QWidget* page = d->PageControl1->currentWidget();
            QWidget* target = page->findChildren<QWidget*>().value(0, page);
            QTest::keyClick(target, Qt::Key_Escape);
        }
        if (how == "close") d->close();
        QCOMPARE(result, modal);
        Flush();
        QVERIFY(p.isNull());  // the dialog frees itself
        TOptData expected = before;
        if (stored) {
            expected.KeepSize = 1;
            expected.FolMode = dmCurrent;
            StoreChoice(expected.LVFFont, FontChoice{"IPAPGothic", 0, 12, 0});
        }
        QVERIFY(SameBytes(opt, expected));
        QCOMPARE(SettingsExist(), saved);
        // What is saved is the whole working copy, geometry and widths included.
        if (saved) QCOMPARE(SettingsBytes(), QByteArray(reinterpret_cast<const char*>(&expected), sizeof expected));
    }

    // A read-only settings file: the dialog still closes and the settings hold for this run; the
    // file stays as it was, and the user is told where and why the save failed.
    void readOnlySettingsFile() {
        WriteSettings(DefaultOptions());
        const QByteArray before = SettingsBytes();
        QVERIFY(::chmod(SettingsFile().c_str(), 0444) == 0);
        TOpti* d = Open();
        d->OTH_3->click();
        d->BitBtn2->click();
        QCOMPARE(result, TOpti::mrYes);
        QCOMPARE(opt.ShowAfter, std::uint8_t(1));
        QCOMPARE(SettingsBytes(), before);
        QCOMPARE(prompts->asked.size(), std::size_t(1));
        const std::string& told = prompts->asked[0];
        QVERIFY2(told.rfind("message|【保存エラー】|設定を保存できませんでした。", 0) == 0, told.c_str());
        QVERIFY2(told.find("読み取り専用") != std::string::npos, told.c_str());
    }

    void helpContexts() {
        TOpti* d = Open();
        auto help = [this](int context) { return exeDir + "Tovra2.html#" + HelpContextAnchor(context); };
        const int expected[] = {11, 12, 13, 3};
        QWidget* onPage[] = {d->FOL_2, d->ENV_3, d->OTH_1, d->LVFFont};
        for (int i = 0; i < 4; ++i) {
            d->PageControl1->setCurrentIndex(i);
            QCOMPARE(d->PageControl1HelpContext(), expected[i]);
            QCOMPARE(d->PageControl1->property("HelpContext").toInt(), expected[i]);
            QTest::keyClick(onPage[i], Qt::Key_F1);
            QTest::keyClick(d->PageControl1->tabBar(), Qt::Key_F1);
            QCOMPARE(desktop->help, std::vector<std::string>(2, help(expected[i])));
            desktop->help.clear();
        }
        // The buttons below the pages belong to the form: its own context.
        QTest::keyClick(d->BitBtn2, Qt::Key_F1);
        QCOMPARE(desktop->help, std::vector<std::string>({help(11)}));
        QVERIFY(d->isVisible());
    }

    // The modal call returns the closing button's result, and the dialog is gone afterwards.
    void executeReturnsTheButton() {
        auto* d = new TOpti(mainWindow, opt, exeDir, *prompts, *desktop);
        QPointer<TOpti> p(d);
        QTimer::singleShot(0, d, [d] { d->BitBtn3->click(); });
        QCOMPARE(d->Execute(), TOpti::mrCancel);
        QVERIFY(p.isNull());
        QVERIFY(Opti == nullptr);
        auto* e = new TOpti(mainWindow, opt, exeDir, *prompts, *desktop);
        QTimer::singleShot(0, e, [e] {
            e->ENV_1->click();
            e->BitBtn1->click();
        });
        QCOMPARE(e->Execute(), TOpti::mrYes);
        QCOMPARE(opt.KeepPos, std::uint8_t(1));
    }
};

QTEST_MAIN(OptionsTest)
#include "test_options.moc"
