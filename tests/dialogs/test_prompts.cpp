// The real dialogs behind the Prompts seam: Qt's own texts in Japanese, the preselected answer of
// a question that cannot be undone, and the font dialog opening on the face actually drawn.
#include <sys/stat.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "platform/FolderBrowser.h"
#include "platform/Prompts.h"
#include "platform/QtProgress.h"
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
        PrepareMessageBox(box, "選択されているファイルを書庫から削除してもいいですか", "【削除確認】",
                          MsgIcon::Question, MsgButtons::YesNoDefaultNo);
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

    // The notice with a second button: that button is the only way to its action; Enter, Escape
    // and the window's close acknowledge, and every one of them closes the box.
    void NoticeWithAnAction() {
        for (int way = 0; way < 4; ++way) {
            QMessageBox box;
            QPushButton* open =
                PrepareActionBox(box, "終わりました。", "【解凍完了】", MsgIcon::Information, "フォルダを開く");
            QVERIFY(open);
            QCOMPARE(S(open->text()), std::string("フォルダを開く"));
            QCOMPARE(box.defaultButton(), box.button(QMessageBox::Ok));
            box.open();
            QVERIFY(box.isVisible());
            if (way == 0) QTest::keyClick(&box, Qt::Key_Escape);
            if (way == 1) QTest::keyClick(&box, Qt::Key_Return);
            if (way == 2) box.close();
            if (way == 3) open->click();
            QVERIFY2(!box.isVisible(), std::to_string(way).c_str());
            QCOMPARE(box.clickedButton() == open, way == 3);
        }
    }

    // A stored face the system lacks ("ＭＳ ゴシック") opens the dialog on its stand-in, the face on
    // screen; confirming it unchanged leaves the choice as stored, name included.
    void FontDialogOpensOnTheFaceInUse() {
        const FontChoice stored{"ＭＳ ゴシック", 0x00800000, 10, fsBold};
        const QFont opened = FontToOpen(stored);
        QCOMPARE(opened.family(), QFontInfo(FontOfChoice(stored)).family());
        if (QFontDatabase::families().contains(QStringLiteral("IPAGothic")))
            QCOMPARE(S(opened.family()), std::string("IPAGothic"));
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
                                                      .arg(edited.Color)
                                                      .arg(edited.Size)
                                                      .arg(edited.Style)));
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
            {"style",
             [](QFont& f) { f.setItalic(true); },
             0x00800000,
             {"ＭＳ ゴシック", 0x00800000, 10, fsBold | fsItalic}},
            {"colour", [](QFont&) {}, 0x000000FF, {"ＭＳ ゴシック", 0x000000FF, 10, fsBold}},
            {"face",
             [](QFont& f) { f.setFamily(QStringLiteral("Some Other Face")); },
             0x00800000,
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

    // The password prompt names the archive, hides what is typed until 表示 is ticked, and lets
    // OK through only with something typed; a wrong try is said first.
    void PasswordDialogHidesUntilShown() {
        for (const bool wrong : {false, true}) {
            std::unique_ptr<QDialog> d = MakePasswordDialog(nullptr, "見積書.zip", wrong);
            auto* text = d->findChild<QLabel*>(QStringLiteral("text"));
            auto* entry = d->findChild<QLineEdit*>(QStringLiteral("password"));
            auto* show = d->findChild<QCheckBox*>(QStringLiteral("show"));
            auto* buttons = d->findChild<QDialogButtonBox*>();
            QVERIFY(text && entry && show && buttons);
            QVERIFY(S(text->text()).find("【見積書.zip】") != std::string::npos);
            QCOMPARE(S(text->text()).find("パスワードが違います") != std::string::npos, wrong);
            QCOMPARE(S(show->text()), std::string("表示"));
            QCOMPARE(S(buttons->button(QDialogButtonBox::Cancel)->text()), std::string("キャンセル"));
            QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
            QCOMPARE(entry->echoMode(), QLineEdit::Password);
            QVERIFY(!ok->isEnabled());
            entry->setText(QStringLiteral("abc"));
            QVERIFY(ok->isEnabled());
            show->setChecked(true);
            QCOMPARE(entry->echoMode(), QLineEdit::Normal);
            show->setChecked(false);
            QCOMPARE(entry->echoMode(), QLineEdit::Password);
        }
    }

    // Through the seam: what is typed and confirmed comes back byte for byte (UTF-8); cancel
    // leaves the password as it was.
    void AskPasswordAnswersWhatWasTyped() {
        QtPrompts prompts;
        for (const bool accept : {true, false}) {
            QTimer::singleShot(0, [accept] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                if (auto* entry = dialog->findChild<QLineEdit*>(QStringLiteral("password")))
                    entry->setText(QStringLiteral("秘密 \"pw\""));
                if (accept)
                    dialog->accept();
                else
                    dialog->reject();
            });
            std::string password = "before";
            QCOMPARE(prompts.AskPassword(nullptr, "a.zip", false, password), accept);
            QCOMPARE(password, std::string(accept ? "秘密 \"pw\"" : "before"));
        }
    }

    // Folders whose names are not UTF-8 (here あ in CP932) are listed and chosen by their bytes,
    // and the folder the browser opens on is the one asked for, byte for byte.
    void FolderBrowserKeepsNamesAsBytes() {
        QTemporaryDir dir;
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        const std::string sjis = root + "/\x82\xa0", plain = root + "/plain", utf8 = root + "/日本 語";
        const std::string odd = root + "/\xff\xfe";  // neither UTF-8 nor CP932
        for (const std::string& f : {sjis, plain, utf8, odd, sjis + "/inner"}) QVERIFY(::mkdir(f.c_str(), 0755) == 0);

        // Through the seam, accepted as it opens: the folder asked for.
        QtPrompts prompts;
        for (const std::string& initial : {sjis, sjis + "/inner"}) {
            // Confirmed as it comes up; any other dialog (one that would not be confirmed so) is
            // closed as confirmed too, so that nothing waits.
            QTimer::singleShot(0, [] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (auto* browser = qobject_cast<FolderBrowser*>(dialog))
                    browser->accept();
                else if (dialog)
                    dialog->done(QDialog::Accepted);
            });
            QCOMPARE(prompts.BrowseFolder(nullptr, "解凍先フォルダ選択", initial), initial);
        }

        FolderBrowser b(nullptr, QStringLiteral("t"), root);
        QCOMPARE(b.Selected(), root);
        b.Tree->currentItem()->setExpanded(true);
        QTreeWidgetItem* item = b.ItemOf(sjis);
        QVERIFY(item);
        QCOMPARE(item->text(0), QStringLiteral("あ"));
        QVERIFY(b.ItemOf(plain) && b.ItemOf(utf8));
        QVERIFY(b.ItemOf(odd));
        QCOMPARE(b.ItemOf(odd)->text(0), QStringLiteral("\\xff\\xfe"));
        QCOMPARE(b.Tree->currentItem()->childCount(), 4);
        b.Tree->setCurrentItem(item);
        b.accept();
        QCOMPARE(b.result(), int(QDialog::Accepted));
        QCOMPARE(b.Chosen(), sjis);

        // Typed: taken as typed, relative to the selection, and refused when it is no folder.
        FolderBrowser typed(nullptr, QStringLiteral("t"), root);
        typed.PathEdit->setText(QString::fromStdString(utf8));
        typed.accept();
        QCOMPARE(typed.Chosen(), utf8);
        FolderBrowser relative(nullptr, QStringLiteral("t"), root);
        relative.PathEdit->setText(QStringLiteral("plain/"));
        relative.accept();
        QCOMPARE(relative.Chosen(), plain);
        FolderBrowser missing(nullptr, QStringLiteral("t"), root);
        missing.PathEdit->setText(QStringLiteral("nowhere"));
        missing.accept();
        QVERIFY(missing.Chosen().empty());
        QVERIFY(!missing.Problem->isHidden());
        // A folder that is gone opens on the nearest one above it.
        FolderBrowser gone(nullptr, QStringLiteral("t"), sjis + "/gone/deeper");
        QCOMPARE(gone.Selected(), sjis);
    }

    // Printing to a file proposes the member's own name in the documents folder, not the stored
    // name's folders below home; without a documents folder, home itself.
    void PdfProposalIsTheMembersNameInDocuments() {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        const std::string root = home.path().toStdString();
        QCOMPARE(PdfFileProposal("資料/説明.txt"), root + "/説明.pdf");
        QVERIFY(QDir(home.path()).mkdir("Documents"));
        QCOMPARE(PdfFileProposal("資料/説明.txt"), root + "/Documents/説明.pdf");
        QCOMPARE(PdfFileProposal("readme"), root + "/Documents/readme.pdf");
        QCOMPARE(PdfFileProposal("a.b/c.tar.gz"), root + "/Documents/c.tar.pdf");
        // The print dialog shows it in its file entry.
        QPrinter printer;
        printer.setDocName(QStringLiteral("資料/説明.txt"));
        QString shown = QStringLiteral("<no file entry>");
        QTimer::singleShot(0, [&shown] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) shown = file->text();
            qobject_cast<QDialog*>(dialog)->reject();
        });
        QtPrompts prompts;
        QVERIFY(!prompts.SetupPrinter(nullptr, printer));
        qputenv("HOME", oldHome);
        if (oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(S(shown), root + "/Documents/説明.pdf");
    }

    // The report window wraps its long lines: a path far wider than the window needs no
    // scrolling to the right, and stays whole for the copy button.
    void ReportWrapsLongLines() {
        const std::string path = "/home/user/" + std::string(300, 'x') + "/書庫.zip";
        const std::string body = "【失敗】" + path + "\n　　理由：" + std::string(200, 'y') + "\n";
        ReportDialog dialog(nullptr, "【解凍結果】", "1 個の書庫のうち 1 個は、すべては解凍できませんでした。", body);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();
        QCOMPARE(dialog.Body->horizontalScrollBar()->maximum(), 0);
        QVERIFY(dialog.Body->document()->documentLayout()->documentSize().height() > 3);
        // Shown with its indent as a margin, so that the wrapped part lines up under the text.
        QCOMPARE(dialog.Body->document()->lastBlock().previous().text(), QStringLiteral("理由：") + QString(200, u'y'));
        QVERIFY(dialog.Body->document()->lastBlock().previous().blockFormat().leftMargin() > 0);
        QCOMPARE(S(dialog.Text()),
                 std::string("1 個の書庫のうち 1 個は、すべては解凍できませんでした。\n\n") + body + "\n");
    }
};

QTEST_MAIN(PromptsTest)
#include "test_prompts.moc"
