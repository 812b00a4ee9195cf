// The real dialogs behind the Prompts seam: Qt's own texts in Japanese, the preselected answer of
// a question that cannot be undone, and the font dialog opening on the face actually drawn.
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "platform/Prompts.h"
#include "settings/TovraOpti.h"

namespace {
std::string S(const QString& s) { return s.toStdString(); }

bool Same(const FontChoice& a, const FontChoice& b) {
    return a.Name == b.Name && a.Color == b.Color && a.Size == b.Size && a.Style == b.Style;
}
}  // namespace

class PromptsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InstallGothicStandIns(); }

    // Whatever the locale (the tests run in C.UTF-8), the standard buttons speak Japanese, and
    // the deletion's question preselects いいえ.
    void StandardTextsInJapanese() {
        if (!InstallJapaneseQtTexts()) QSKIP("qtbase_ja.qm is not installed (qt6-translations-l10n)");
        QVERIFY(InstallJapaneseQtTexts());  // a second call is harmless
        QMessageBox box;
        PrepareMessageBox(box, "選択されているファイルを書庫から削除してもいいですか", "【削除確認】", MsgIcon::Question,
                          MsgButtons::YesNoDefaultNo);
        QVERIFY(box.button(QMessageBox::Yes) && box.button(QMessageBox::No));
        QVERIFY(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("はい")));
        QVERIFY(box.button(QMessageBox::No)->text().contains(QStringLiteral("いいえ")));
        QCOMPARE(box.defaultButton(), box.button(QMessageBox::No));
        QCOMPARE(S(box.windowTitle()), std::string("【削除確認】"));
        QCOMPARE(box.icon(), QMessageBox::Question);
        QMessageBox ok;
        PrepareMessageBox(ok, "x", "y", MsgIcon::Warning, MsgButtons::OkCancel);
        QVERIFY(ok.button(QMessageBox::Cancel)->text().contains(QStringLiteral("キャンセル")));
    }

    // A stored face the system lacks ("ＭＳ ゴシック") opens the dialog on its stand-in, the face on
    // screen; confirming it unchanged leaves the choice as stored, name included.
    void FontDialogOpensOnTheFaceInUse() {
        const FontChoice stored{"ＭＳ ゴシック", 0x00800000, 10, fsBold};
        const QFont opened = FontToOpen(stored);
        QCOMPARE(opened.family(), QFontInfo(FontOfChoice(stored)).family());
        if (QFontDatabase::families().contains(QStringLiteral("IPAGothic"))) QCOMPARE(S(opened.family()), std::string("IPAGothic"));
        QCOMPARE(opened.pointSize(), 10);
        QVERIFY(opened.bold());

        FontChoice edited = stored;
        QString shownFace;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            if (auto* fonts = dialog->findChild<QFontDialog*>()) shownFace = fonts->currentFont().family();
            dialog->accept();
        });
        QtPrompts prompts;
        QVERIFY(prompts.ChooseFont(nullptr, edited));
        QCOMPARE(shownFace, opened.family());
        QVERIFY2(Same(edited, stored), qPrintable(QStringLiteral("%1 %2 %3 %4")
                                                      .arg(QString::fromStdString(edited.Name))
                                                      .arg(edited.Color).arg(edited.Size).arg(edited.Style)));
    }

    void FontChoiceAfterTheDialog() {
        const FontChoice stored{"ＭＳ ゴシック", 0x00800000, 10, fsBold};
        const QFont opened = FontToOpen(stored);
        struct Case {
            const char* name;
            std::function<void(QFont&)> change;
            std::int32_t color;
            FontChoice expected;
        } cases[] = {
            {"nothing changed", [](QFont&) {}, 0x00800000, stored},
            {"size", [](QFont& f) { f.setPointSize(14); }, 0x00800000, {"ＭＳ ゴシック", 0x00800000, 14, fsBold}},
            {"style", [](QFont& f) { f.setItalic(true); }, 0x00800000, {"ＭＳ ゴシック", 0x00800000, 10, fsBold | fsItalic}},
            {"colour", [](QFont&) {}, 0x000000FF, {"ＭＳ ゴシック", 0x000000FF, 10, fsBold}},
            {"face", [](QFont& f) { f.setFamily(QStringLiteral("Some Other Face")); }, 0x00800000,
             {"Some Other Face", 0x00800000, 10, fsBold}},
        };
        for (const Case& c : cases) {
            QFont chosen = opened;
            c.change(chosen);
            const FontChoice got = ChoiceAfterFontDialog(stored, opened, chosen, c.color);
            if (!Same(got, c.expected)) qWarning("case: %s", c.name);
            QVERIFY(Same(got, c.expected));
        }
        // A system colour (high byte set) left as shown stays the system's; a size the record
        // held damaged stays too when the dialog's size was not touched.
        const FontChoice odd{"ＭＳ ゴシック", static_cast<std::int32_t>(0xFF000008), 0, 0};
        const QFont oddOpened = FontToOpen(odd);
        const std::int32_t shownColor = odd.Color & 0xFFFFFF;
        QVERIFY(Same(ChoiceAfterFontDialog(odd, oddOpened, oddOpened, shownColor), odd));
    }
};

QTEST_MAIN(PromptsTest)
#include "test_prompts.moc"
