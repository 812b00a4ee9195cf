// The viewer window, driven through the recording archiver library and fake dialogs.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>
#include <cmath>
#include <memory>

#include "DialogFakes.h"
#include "archive/TArcDll.h"
#include "platform/Contrast.h"
#include "settings/OptData.h"
#include "viewer/TovraDisp.h"

namespace {
// UTF-8 on both sides, so the Japanese captions and hints compare with plain string literals.
std::string S(const QString& s) { return s.toStdString(); }

// Runs the deletions that closing a window leaves behind.
void Flush() {
    // processEvents leaves deferred deletions posted at this loop level pending, so the next call
    // sends them explicitly, for all objects. Without that second step a closed window would still
    // be alive when a test looks at its QPointer.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A file that cannot be opened gives an empty array, not an error, so encodingDetected checks for
// emptiness before it compares anything.
QByteArray TextFixture(const char* name) {
    QFile f(QStringLiteral(TEXT_DIR "/") + QString::fromUtf8(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text every file under tests/data/text holds, whatever its encoding.
const QString kFixtureText =
    QStringLiteral("日本語のテキストです。\nソフトウェアの表示を確かめます。\n漢字・ひらがな・カタカナ、ABC 123。\n");

// The text must match exactly. An entry that is absent gives nullptr.
QAction* ActionNamed(QMenu* menu, const char* text) {
    for (QAction* a : menu->actions())
        if (a->text() == QString::fromUtf8(text)) return a;
    return nullptr;
}

// The search resumes one byte after each hit, not after the whole needle, so overlapping matches
// count too: "aa" is found twice in "aaa".
int CountOf(const QByteArray& haystack, const QByteArray& needle) {
    int n = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) ++n;
    return n;
}

// `files` (name and bytes) written into `dir` and stored by zip into `archive` there.
bool Zipped(const QString& dir, const QString& archive, const std::vector<std::pair<QString, QByteArray>>& files) {
    QStringList args{QStringLiteral("-q"), QStringLiteral("-X"), archive};
    for (const auto& [name, bytes] : files) {
        QFile f(dir + "/" + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
        args << name;
    }
    QProcess zip;
    zip.setWorkingDirectory(dir);
    zip.start(QStringLiteral("zip"), args);
    return zip.waitForFinished(60000) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

const QString kCutNote =
    QStringLiteral("大きいファイルのため、先頭の %1 バイトだけを表示しています（文字の切れ目まで）");

// The print command's text for an LZH member (see the recording library's log).
std::string LzhPrintLine(const std::string& archive, const std::string& member) {
    // Archive and member are each quoted, so a path with a space stays one argument. 640000 is the
    // same figure at which limitIs640000 expects the shown text to end.
    return "Unlha|p \"" + archive + "\" \"" + member + "\"|640000|null\n";
}
}  // namespace

class ViewerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TArcDll> dll;
    // Tests set a library's "output" to choose what it prints, and compare its Log() to see which
    // commands reached it.
    std::unique_ptr<FakeLib> lzh, zip, cab;
    FakePrompts* prompts = nullptr;
    QTemporaryDir* dir = nullptr;
    // Viewers may delete themselves when closed. A QPointer turns null then, which lets cleanup
    // delete only the ones still alive.
    std::vector<QPointer<TDisp>> windows;

    std::string Path(const char* name) { return dir->filePath(QString::fromUtf8(name)).toStdString(); }

    // A viewer handed the print command's answer, as the main window hands it over.
    TDisp* OpenPrinted(const std::string& bytes, int result) {
        TArcDll::Printed printed;
        printed.Text = bytes;
        printed.Result = result;
        auto* v = new TDisp(dll->Library(akLzh), Path("a.lzh"), "a.txt", *prompts, nullptr, printed);
        windows.emplace_back(v);
        v->show();
        return v;
    }

    // A viewer for `member` of the ZIP `archive`, printed by the built ZIP library.
    TDisp* OpenReal(const std::string& archive, const std::string& member) {
        if (!real) real = std::make_unique<TArcDll>(std::vector<std::string>{REAL_LIB_DIR}, false);
        auto* v = new TDisp(real->Library(akZip), archive, member, *prompts);
        windows.emplace_back(v);
        v->show();
        return v;
    }
    std::unique_ptr<TArcDll> real;

    // A viewer for `member` of `archive`, shown, with the library answering `output`.
    TDisp* Open(const std::string& archive, const std::string& member, FakeLib* lib, const std::string& output) {
        lib->Set("output", output);
        auto* v = new TDisp(dll->Library(TArcDll::KindOfName(archive)), archive, member, *prompts);
        windows.emplace_back(v);
        v->show();
        return v;
    }

private slots:
    void init() {
        dll = std::make_unique<TArcDll>(std::vector<std::string>{FAKE_DIR}, false);
        lzh = std::make_unique<FakeLib>("UnLha32.so");
        zip = std::make_unique<FakeLib>("UnZip32.so");
        cab = std::make_unique<FakeLib>("Cab32.so");
        QVERIFY(lzh->Loaded() && zip->Loaded() && cab->Loaded());
        prompts = new FakePrompts;
        dir = new QTemporaryDir;
    }
    void cleanup() {
        for (auto& w : windows) delete w.data();
        windows.clear();
        Flush();
        lzh.reset();
        zip.reset();
        cab.reset();
        dll.reset();
        real.reset();
        delete prompts;
        delete dir;
    }

    void windowAsDesigned() {
        TDisp* v = Open(Path("a.lzh"), "a.txt", lzh.get(), "text");
        QCOMPARE(v->size(), QSize(581, 380));
        QVERIFY(v->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(v->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
        QCOMPARE(v->font().pixelSize(), 12);
        QCOMPARE(v->Panel1->height(), 21);
        struct Button {
            QToolButton* b;
            const char* name;
            int x;
            const char* hint;
            QColor color;
        };
        const Button buttons[] = {{v->FontButton, "FontButton", 0, "文字の変更", Qt::blue},
                                  {v->PrintButton, "PrintButton", 56, "印刷", Qt::blue},
                                  {v->CloseButton, "CloseButton", 112, "閉じる", Qt::red}};
        for (const Button& b : buttons) {
            QCOMPARE(b.b->objectName(), QString::fromLatin1(b.name));
            QCOMPARE(b.b->geometry(), QRect(b.x, 0, 57, 21));
            QCOMPARE(S(b.b->toolTip()), std::string(b.hint));
            QVERIFY(b.b->autoRaise());
            QVERIFY(!b.b->icon().isNull());
            QCOMPARE(b.b->palette().color(QPalette::ButtonText), b.color);
            QCOMPARE(b.b->font().family(), QStringLiteral("ＭＳ ゴシック"));
            QCOMPARE(b.b->font().pixelSize(), 16);
            QVERIFY(b.b->font().bold());
        }
        QVERIFY(v->Memo->isReadOnly());
        QCOMPARE(v->Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(v->Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(v->Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(v->Memo->font().family(), QStringLiteral("ＭＳ ゴシック"));
        QCOMPARE(v->Memo->font().pixelSize(), 16);
        QCOMPARE(v->Memo->palette().color(QPalette::Text), QColor(Qt::black));
        // The encoding in use, right of the three buttons, in the strip's height.
        QCOMPARE(v->EncodingButton->parentWidget(), v->Panel1);
        QVERIFY(v->EncodingButton->x() >= 112 + 57);
        QCOMPARE(v->EncodingButton->y(), 0);
        QCOMPARE(v->EncodingButton->height(), 21);
        QCOMPARE(v->EncodingButton->focusPolicy(), Qt::NoFocus);
        QVERIFY(v->EncodingButton->text().startsWith(QStringLiteral("UTF-8")));
        QCOMPARE(v->SBNote->text(), QString());
        // Centred on the screen (give or take the frame, which is known only once shown).
        const QRect screen = v->screen()->availableGeometry();
        QVERIFY(qAbs(v->frameGeometry().center().x() - screen.center().x()) <= 3);
        QVERIFY(qAbs(v->frameGeometry().center().y() - screen.center().y()) <= 3);
    }

    // A member of 100 bytes shows exactly those bytes, under its stored name in the caption, with
    // the archive in the status bar, printed by the archive's own library.
    void hundredBytesShowExactly() {
        // Each line is 21 bytes, so the loop stops after five lines at 105. Cutting to 99 and
        // adding "!" gives exactly 100 bytes with a last one that occurs nowhere else, so losing
        // the final byte would be noticed.
        std::string text;
        for (int i = 0; text.size() < 100; ++i) text += "line " + std::to_string(i) + " of the member\n";
        text.resize(99);
        text += "!";
        QCOMPARE(text.size(), std::size_t(100));
        // The space in the name puts the quoting of the print command to use.
        const std::string archive = Path("doc s.lzh");
        TDisp* v = Open(archive, "sub/readme.txt", lzh.get(), text);
        QVERIFY(v->isVisible());
        QCOMPARE(v->Memo->toPlainText().toUtf8().toStdString(), text);
        QCOMPARE(S(v->windowTitle()), std::string("【sub/readme.txt】の表示"));
        QCOMPARE(S(v->SBPanel->text()), archive);
        // The whole log is compared, so a second command, or one sent before the print, would fail
        // here too.
        QCOMPARE(lzh->Log(), LzhPrintLine(archive, "sub/readme.txt"));
    }

    void bytesDecoded_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QByteArray("plain text") << QStringLiteral("plain text");
        QTest::newRow("utf8") << QByteArray("日本語のテキスト") << QStringLiteral("日本語のテキスト");
        QTest::newRow("utf8 with BOM") << QByteArray("\xEF\xBB\xBF日本語") << QStringLiteral("日本語");
        QTest::newRow("cp932") << QByteArray("\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c\x83\x58\x83\x67")
                               << QStringLiteral("日本語テキスト");
        QTest::newRow("cp932 trail 5C and half-width kana")
            << QByteArray("\x83\x5c\x83\x74\x83\x67 \xb1\xb2\xb3") << QStringLiteral("ソフト ｱｲｳ");
        QTest::newRow("cp932 cut short") << QByteArray("\x93\xfa\x96") << QStringLiteral("日\uFFFD");
        // Neither UTF-8 nor CP932: each stray byte shows as one replacement character.
        QTest::newRow("stray bytes") << QByteArray(
                                            "a\x80"
                                            "b\x85\x40")
                                     << QStringLiteral("a\uFFFDb\uFFFD@");
        QTest::newRow("utf8 overlong read as cp932 kana") << QByteArray("\xC0\xAF") << QStringLiteral("ﾀｯ");
    }
    void bytesDecoded() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(DecodeMemberText(bytes.toStdString()), shown);
        TDisp* v = Open(Path("a.lzh"), "a.txt", lzh.get(), bytes.toStdString());
        QCOMPARE(v->Memo->toPlainText(), shown);
    }

    // Each encoding is detected and read from a file made by iconv.
    void encodingDetected_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("encoding");
        QTest::newRow("utf-8") << "utf8.txt" << int(TextEncoding::Utf8);
        QTest::newRow("utf-8 with mark") << "utf8_bom.txt" << int(TextEncoding::Utf8);
        QTest::newRow("utf-16le with mark") << "utf16_bom.txt" << int(TextEncoding::Utf16);
        QTest::newRow("utf-16be with mark") << "utf16be_bom.txt" << int(TextEncoding::Utf16);
        QTest::newRow("utf-16le without mark") << "utf16le.txt" << int(TextEncoding::Utf16);
        QTest::newRow("utf-16be without mark") << "utf16be.txt" << int(TextEncoding::Utf16);
        QTest::newRow("shift_jis") << "sjis.txt" << int(TextEncoding::ShiftJis);
        QTest::newRow("euc-jp") << "eucjp.txt" << int(TextEncoding::EucJp);
        QTest::newRow("iso-2022-jp") << "jis.txt" << int(TextEncoding::Jis);
    }
    void encodingDetected() {
        QFETCH(QString, file);
        QFETCH(int, encoding);
        const QByteArray bytes = TextFixture(file.toUtf8().constData());
        QVERIFY(!bytes.isEmpty());
        const std::string s = bytes.toStdString();
        QCOMPARE(int(DetectTextEncoding(s)), encoding);
        QCOMPARE(DecodeMemberText(s), kFixtureText);
        QCOMPARE(DecodeMemberText(s, TextEncoding(encoding)), kFixtureText);
    }

    void detectionEdges_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        // テスト in EUC-JP reads as CP932 half-width kana too: CP932 is chosen then.
        QTest::newRow("euc-jp that is also cp932")
            << QByteArray("\xA5\xC6\xA5\xB9\xA5\xC8") << int(TextEncoding::ShiftJis);
        QTest::newRow("utf-16le without mark") << QByteArray("a\0b\0\n\0", 6) << int(TextEncoding::Utf16);
        QTest::newRow("utf-16be without mark") << QByteArray("\0a\0b\0\n", 6) << int(TextEncoding::Utf16);
        QTest::newRow("jis half-width kana") << QByteArray("\x1B(I1\x1B(B") << int(TextEncoding::Jis);
        // Lines of 150 kanji, no byte of which is zero: only the line breaks say UTF-16.
        QByteArray kanjiLines;
        for (int line = 0; line < 4; ++line) kanjiLines += QByteArray("\xE5\x65").repeated(150) + QByteArray("\n\0", 2);
        QTest::newRow("utf-16le long lines without mark") << kanjiLines << int(TextEncoding::Utf16);
        // A Shift_JIS text of a few hundred bytes padded with one zero byte is no UTF-16.
        QTest::newRow("shift_jis with a stray zero byte")
            << QByteArray("\x93\xfa\x96\x7b\x8c\xea\x0d\x0a").repeated(60) + QByteArray("a\0", 2)
            << int(TextEncoding::ShiftJis);
        QTest::newRow("plain ascii") << QByteArray("plain") << int(TextEncoding::Utf8);
    }
    void detectionEdges() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QCOMPARE(int(DetectTextEncoding(bytes.toStdString())), encoding);
    }

    // The context menu reads the text again in the encoding picked; 自動判別 goes back to the
    // detected one. The menu keeps the memo's own entries.
    void contextMenuRereads() {
        const std::string euc = TextFixture("eucjp.txt").toStdString();
        TDisp* v = Open(Path("a.lzh"), "a.txt", lzh.get(), euc);
        QCOMPARE(v->Memo->toPlainText(), kFixtureText);
        // Two values are kept apart: what was asked for, which stays Auto, and what that led to,
        // EUC-JP for this text.
        QCOMPARE(int(v->ChosenEncoding()), int(TextEncoding::Auto));
        QCOMPARE(int(v->ShownEncoding()), int(TextEncoding::EucJp));
        // The caller owns the menu that is built, so it is held in a unique_ptr.
        std::unique_ptr<QMenu> menu(v->BuildContextMenu());
        QVERIFY(ActionNamed(menu.get(), "自動判別")->isChecked());
        for (const char* name : {"Shift_JIS", "EUC-JP", "JIS", "UTF-8", "UTF-16"}) {
            QVERIFY2(ActionNamed(menu.get(), name), name);
            QVERIFY(!ActionNamed(menu.get(), name)->isChecked());
        }
        // 自動判別 and the five names make six entries, so more than seven leaves room for at least
        // two others.
        QVERIFY(menu->actions().size() > 7);  // copy, select all ... before them
        // trigger() runs the connected code before it returns, so the new reading can be checked
        // on the next line.
        ActionNamed(menu.get(), "Shift_JIS")->trigger();
        QCOMPARE(int(v->ShownEncoding()), int(TextEncoding::ShiftJis));
        QCOMPARE(v->Memo->toPlainText(), DecodeMemberText(euc, TextEncoding::ShiftJis));
        // Guards the test itself: if EUC-JP bytes read as Shift_JIS gave the same text, the return
        // to 自動判別 below would prove nothing.
        QVERIFY(v->Memo->toPlainText() != kFixtureText);
        // The check mark has to appear in a newly built menu, so the choice must live in the
        // window and not in the menu that made it.
        menu.reset(v->BuildContextMenu());
        QVERIFY(ActionNamed(menu.get(), "Shift_JIS")->isChecked());
        ActionNamed(menu.get(), "自動判別")->trigger();
        QCOMPARE(int(v->ChosenEncoding()), int(TextEncoding::Auto));
        QCOMPARE(v->Memo->toPlainText(), kFixtureText);
        // A Shift_JIS text forced to EUC-JP, then back.
        TDisp* w = Open(Path("b.lzh"), "b.txt", lzh.get(), TextFixture("sjis.txt").toStdString());
        QCOMPARE(w->Memo->toPlainText(), kFixtureText);
        w->ReadAs(TextEncoding::EucJp);
        QVERIFY(w->Memo->toPlainText() != kFixtureText);
        // The wrong reading loses characters, so the way back has to start from the member's bytes
        // and not from the text on screen.
        w->ReadAs(TextEncoding::ShiftJis);
        QCOMPARE(w->Memo->toPlainText(), kFixtureText);
    }

    void utf8Validity_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        // An empty text counts as valid: there is no byte that breaks a rule.
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << true;
        QTest::newRow("last code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        // C1 BF would spell U+007F, which fits in one byte. The next two rows do the same one
        // length up: E0 80 AF would be U+002F, and F0 8F BF BF would be U+FFFF, which fits in
        // three.
        QTest::newRow("overlong two") << QByteArray("\xC1\xBF") << false;
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF") << false;
        QTest::newRow("overlong four") << QByteArray("\xF0\x8F\xBF\xBF") << false;
        // ED A0 80 would be U+D800, the first surrogate. Surrogates are not characters, so UTF-8
        // may not carry them.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        // One past the last code point: F4 8F BF BF is U+10FFFF and valid, F4 90 80 80 would be
        // U+110000.
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        // E3 announces three bytes and the text ends after two, so the check must not read beyond
        // the end.
        QTest::newRow("cut short") << QByteArray("ab\xE3\x81") << false;
        QTest::newRow("lone trail") << QByteArray("\x80") << false;
    }
    void utf8Validity() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(IsValidUtf8(bytes.toStdString()), valid);
    }

    // CR LF, LF and CR each end one line; none doubles up.
    void lineBreaksAsTheyCome() {
        // The double CR LF after "four" must give exactly one empty line. Counting CR and LF
        // separately would give more.
        TDisp* v = Open(Path("a.lzh"), "a.txt", lzh.get(), "one\r\ntwo\nthree\rfour\r\n\r\nsix");
        QStringList blocks;
        // Blocks are the document's own lines, so wrapping at the window's width does not change
        // the count.
        for (QTextBlock b = v->Memo->document()->begin(); b.isValid(); b = b.next()) blocks << b.text();
        QCOMPARE(blocks, QStringList({"one", "two", "three", "four", "", "six"}));
    }

    void limitIs640000() {
        // Lines of 100 characters add up to exactly 700000, which is 60000 over the limit. The
        // text is ASCII, so bytes and characters count alike.
        std::string big;
        while (big.size() < 700000) big += std::string(99, 'a') + "\n";
        TDisp* v = Open(Path("a.lzh"), "big.txt", lzh.get(), big);
        QCOMPARE(v->Memo->toPlainText().size(), qsizetype(640000));
        // One over the limit loses one character, and the next line shows that a text exactly at
        // the limit loses none.
        QCOMPARE(LimitMemoText(QString(640001, u'b'), 640000).size(), qsizetype(640000));
        QCOMPARE(LimitMemoText(QString(640000, u'b'), 640000).size(), qsizetype(640000));
        // A character outside the BMP is never cut in half at the limit.
        const QString tail = QString(3, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80");
        // The text is five UTF-16 units, three x and a surrogate pair. Four units would keep only
        // the first half of the pair, so the cut moves back to three.
        QCOMPARE(LimitMemoText(tail, 4), QString(3, u'x'));
    }

    // No text: the window closes at once without appearing; a CAB member never has any.
    void noTextClosesAtOnce_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("output");
        QTest::newRow("cab member") << "a.cab"
                                    << "ignored";
        QTest::newRow("lzh prints nothing") << "a.lzh"
                                            << "";
    }
    void noTextClosesAtOnce() {
        QFETCH(QString, archive);
        QFETCH(QString, output);
        FakeLib* lib = archive.endsWith(".cab") ? cab.get() : lzh.get();
        TDisp* v = Open(Path(archive.toUtf8().constData()), "a.txt", lib, output.toStdString());
        QPointer<TDisp> p(v);
        QVERIFY(!v->isVisible());
        Flush();
        QVERIFY(p.isNull());
        QVERIFY(Disp == nullptr);
        if (lib == cab.get()) QCOMPARE(cab->Log(), std::string());  // CAB has no print command
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("action");
        QTest::newRow("q") << int(Qt::Key_Q) << "q"
                           << "close";
        QTest::newRow("Q") << int(Qt::Key_Q) << "Q"
                           << "close";
        QTest::newRow("e") << int(Qt::Key_E) << "e"
                           << "close";
        QTest::newRow("Esc") << int(Qt::Key_Escape) << "\x1b"
                             << "close";
        QTest::newRow("f") << int(Qt::Key_F) << "f"
                           << "font";
        QTest::newRow("M") << int(Qt::Key_M) << "M"
                           << "font";
        QTest::newRow("p") << int(Qt::Key_P) << "p"
                           << "print";
        QTest::newRow("i") << int(Qt::Key_I) << "i"
                           << "print";
        QTest::newRow("x") << int(Qt::Key_X) << "x"
                           << "none";
        QTest::newRow("1") << int(Qt::Key_1) << "1"
                           << "none";
        QTest::newRow("space") << int(Qt::Key_Space) << " "
                               << "none";
        QTest::newRow("Enter") << int(Qt::Key_Return) << "\r"
                               << "none";
        QTest::newRow("full-width Ｑ") << int(Qt::Key_unknown) << "Ｑ"
                                       << "none";
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, action);
        TDisp* v = Open(Path("a.lzh"), "a.txt", lzh.get(), "line one\nline two");
        QPointer<TDisp> p(v);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(v->Memo, &press);
        Flush();
        if (action == "close") {
            QVERIFY(p.isNull());
            QVERIFY(prompts->asked.empty());
            return;
        }
        QVERIFY(!p.isNull() && v->isVisible());
        QCOMPARE(v->Memo->toPlainText(), QStringLiteral("line one\nline two"));
        if (action == "font") QCOMPARE(prompts->asked, std::vector<std::string>({"font|ＭＳ ゴシック|12|0|0"}));
        if (action == "print") QCOMPARE(prompts->asked, std::vector<std::string>({"print|a.txt"}));
        if (action == "none") QVERIFY(prompts->asked.empty());
    }

    // What the form lets through: copying and the keys that scroll.
    void copyAndScrollingStillWork() {
        std::string text;
        // 300 rows are far more than the window holds, so there is something to scroll.
        for (int i = 0; i < 300; ++i) text += "row " + std::to_string(i) + "\n";
        TDisp* v = Open(Path("a.lzh"), "a.txt", lzh.get(), text);
        QCOMPARE(v->Memo->verticalScrollBar()->value(), 0);
        QTest::keyClick(v->Memo, Qt::Key_PageDown);
        QTest::keyClick(v->Memo, Qt::Key_PageDown);
        QVERIFY(v->Memo->verticalScrollBar()->value() > 0);
        QTest::keyClick(v->Memo, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(v->Memo->verticalScrollBar()->value(), 0);
        // From the start of the text, Shift+Down selects up to the start of the second row. The
        // copy therefore includes the line break, "row 0\n".
        QTest::keyClick(v->Memo, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(v->Memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("row 0\n"));
        QTest::keyClick(v->Memo, Qt::Key_A, Qt::ControlModifier);
        // Only the lengths are compared: selectedText() separates lines with U+2029 where
        // toPlainText() uses "\n", so the contents differ though the sizes match.
        QCOMPARE(v->Memo->textCursor().selectedText().size(), v->Memo->toPlainText().size());
        QVERIFY(v->isVisible());
    }

    // On a dark background the black text is drawn lighter; the colour in use (offered to the font
    // dialog, and used on paper) stays black.
    void darkPaletteText() {
        TDisp* v = Open(Path("a.lzh"), "a.txt", lzh.get(), "text");
        QPalette dark = v->Memo->palette();
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        v->Memo->setPalette(dark);
        v->SetTextColor(Qt::black);
        const QColor shown = v->Memo->palette().color(QPalette::Text);
        QVERIFY(ContrastRatio(shown, QColor(0x1e, 0x1e, 0x1e)) >= kMinimumContrast);
        QCOMPARE(v->TextColor(), QColor(Qt::black));
        v->FontButton->click();  // cancelled
        QCOMPARE(prompts->asked, std::vector<std::string>{"font|ＭＳ ゴシック|12|0|0"});
        // A light colour chosen there shows as it is.
        prompts->fontAnswers.push_back(FontChoice{"IPAGothic", 0x0000FFFF, 12, 0});
        v->FontButton->click();
        QCOMPARE(v->Memo->palette().color(QPalette::Text), QColor(Qt::yellow));
    }

    void fontChange() {
        TDisp* v = Open(Path("a.lzh"), "a.txt", lzh.get(), "text");
        const QFont before = v->Memo->font();
        v->FontButton->click();  // cancelled: nothing changes
        QCOMPARE(v->Memo->font(), before);
        prompts->fontAnswers.push_back(FontChoice{"IPAGothic", 0x000000FF, 20, fsBold | fsItalic});
        v->FontButton->click();
        QCOMPARE(v->Memo->font().family(), QStringLiteral("IPAGothic"));
        QCOMPARE(v->Memo->font().pointSize(), 20);
        QVERIFY(v->Memo->font().bold() && v->Memo->font().italic() && !v->Memo->font().underline());
        QCOMPARE(v->Memo->palette().color(QPalette::Text), QColor(Qt::red));
        // The dialog is loaded with the font in use, the first time with the memo's design font.
        v->FontButton->click();
        QCOMPARE(prompts->asked, std::vector<std::string>({"font|ＭＳ ゴシック|12|0|0", "font|ＭＳ ゴシック|12|0|0",
                                                           "font|IPAGothic|20|3|255"}));
    }

    void printing() {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "printed row " + std::to_string(i) + "\n";
        TDisp* v = Open(Path("a.lzh"), "doc/ab.txt", lzh.get(), "short\ntext\n");
        // Cancelled: nothing is printed.
        v->PrintButton->click();
        QCOMPARE(prompts->asked, std::vector<std::string>({"print|doc/ab.txt"}));

        const QString one = dir->filePath("one.pdf");
        prompts->pdfAnswers.push_back(one.toStdString());
        v->PrintButton->click();
        QFile f1(one);
        QVERIFY(f1.open(QIODevice::ReadOnly));
        const QByteArray pdf1 = f1.readAll();
        QCOMPARE(CountOf(pdf1, "/Type /Page\n"), 1);
        // The job is named after the member.
        QByteArray title("\xFE\xFF");
        for (char c : std::string("doc/ab.txt")) title.append('\0').append(c);
        QVERIFY(pdf1.contains(title));

        TDisp* w = Open(Path("a.lzh"), "long.txt", lzh.get(), text);
        const QString many = dir->filePath("many.pdf");
        prompts->pdfAnswers.push_back(many.toStdString());
        QTest::keyClick(w->Memo, Qt::Key_P);
        QFile f2(many);
        QVERIFY(f2.open(QIODevice::ReadOnly));
        QVERIFY(CountOf(f2.readAll(), "/Type /Page\n") > 1);
    }

    // A page holds the rows whose next row still fits; a last line in the last row begins one more,
    // blank page. Counted in the PDF the print produces.
    void printedPages() {
        QPrinter measure(QPrinter::HighResolution);
        measure.setOutputFormat(QPrinter::PdfFormat);
        const int res = measure.resolution();
        const int pageHeight = measure.pageLayout().paintRectPixels(res).height();
        TDisp* probe = Open(Path("a.lzh"), "p.txt", lzh.get(), "x");
        const int h = static_cast<int>(std::lround(probe->PrintFont().pointSizeF() * res / 72.0));
        QVERIFY(h > 0);
        int rows = 1;
        while ((rows + 1) * h < pageHeight) ++rows;  // rows 0 .. rows-1 fit on a page
        const struct {
            int lines;
            int pages;
        } cases[] = {{rows - 1, 1}, {rows, 2}, {rows + 1, 2}, {2 * rows, 3}};
        for (auto c : cases) {
            std::string text;
            for (int i = 0; i < c.lines; ++i) text += "r" + std::to_string(i) + "\r\n";  // ends with a break
            TDisp* v = Open(Path("a.lzh"), "p.txt", lzh.get(), text);
            QCOMPARE(int(v->MemoLines().size()), c.lines);
            const QString pdf = dir->filePath(QStringLiteral("p%1.pdf").arg(c.lines));
            prompts->pdfAnswers.push_back(pdf.toStdString());
            v->PrintButton->click();
            QFile f(pdf);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(CountOf(f.readAll(), "/Type /Page\n"), c.pages);
        }
    }

    // Lines print as the memo wraps them on screen.
    void printedLinesFollowTheWrap() {
        QString para;
        for (int i = 0; i < 60; ++i) para += QStringLiteral("word%1 ").arg(i);
        TDisp* v = Open(Path("a.lzh"), "a.txt", lzh.get(), "first\n" + para.toStdString() + "\nlast");
        v->resize(300, 300);
        // The new width must reach the memo's layout before the lines are read, or the wrap would
        // still be the old one.
        QCoreApplication::processEvents();
        const std::vector<QString> lines = v->MemoLines();
        // "first" and "last" take one line each, so more than four means the paragraph was broken
        // at least twice.
        QVERIFY(lines.size() > 4);
        QCOMPARE(lines.front(), QStringLiteral("first"));
        QCOMPARE(lines.back(), QStringLiteral("last"));
        QString joined;
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) joined += lines[i];
        // The pieces are joined without a separator and must give the paragraph back, so a wrapped
        // line keeps its trailing space and no character is lost or doubled.
        QCOMPARE(joined, para);
    }

    void pagination_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("lineHeight");
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<int>("lastRow");
        // After row 17 the next row would end at 19 * 50 = 950, still below 1000, so no new page
        // is begun.
        QTest::newRow("18 lines fill rows 0-17") << 18 << 50 << 1000 << 1 << 0 << 17;
        // After row 18 the next row would end at 20 * 50 = 1000, which is not below 1000. A page
        // is begun at once, though no line follows to fill it.
        QTest::newRow("last line in row 18 begins an empty page") << 19 << 50 << 1000 << 2 << 0 << 18;
        QTest::newRow("20th line opens page 2") << 20 << 50 << 1000 << 2 << 1 << 0;
        QTest::newRow("two full pages") << 38 << 50 << 1000 << 3 << 1 << 18;
        QTest::newRow("one line") << 1 << 50 << 1000 << 1 << 0 << 0;
        // Two rows of 50 would end exactly at 100, which does not count as fitting, so each line
        // gets its own page. Three lines fill pages 0 to 2 and a blank fourth follows.
        QTest::newRow("page for two rows only") << 3 << 50 << 100 << 4 << 2 << 0;
        // Without any line there is still one page; -1 marks that there is no last line to check.
        QTest::newRow("no line") << 0 << 50 << 1000 << 1 << -1 << -1;
        // Two such rows come to 4000000000, more than a 32-bit int holds. A wrapped product would
        // look small and put both lines on one page.
        QTest::newRow("huge font does not wrap around") << 2 << 2000000000 << 1000 << 3 << 1 << 0;
    }
    void pagination() {
        QFETCH(int, lines);
        QFETCH(int, lineHeight);
        QFETCH(int, pageHeight);
        QFETCH(int, pages);
        QFETCH(int, lastPage);
        QFETCH(int, lastRow);
        const PrintPlan plan = PaginateLines(lines, lineHeight, pageHeight);
        QCOMPARE(plan.pages, pages);
        QCOMPARE(int(plan.lines.size()), lines);
        // Calling back() on an empty vector is undefined, so the case without lines ends here.
        if (lines == 0) return;
        QCOMPARE(plan.lines.back().page, lastPage);
        QCOMPARE(plan.lines.back().row, lastRow);
        // Rows run 0, 1, 2 ... on each page.
        for (std::size_t i = 1; i < plan.lines.size(); ++i) {
            const PrintPlacement a = plan.lines[i - 1], b = plan.lines[i];
            // The next line is either one row down on the same page or in row 0 of the page after
            // it, so no row and no page is skipped.
            QVERIFY((b.page == a.page && b.row == a.row + 1) || (b.page == a.page + 1 && b.row == 0));
        }
    }

    void twoViewersAreIndependent() {
        TDisp* a = Open(Path("a.lzh"), "one.txt", lzh.get(), "first member");
        QCOMPARE(Disp, a);
        TDisp* b = Open(Path("a.lzh"), "two.txt", lzh.get(), "second member");
        QCOMPARE(Disp, b);
        QPointer<TDisp> pa(a), pb(b);
        prompts->fontAnswers.push_back(FontChoice{"IPAPGothic", 0, 14, 0});
        QTest::keyClick(b->Memo, Qt::Key_F);
        QCOMPARE(b->Memo->font().family(), QStringLiteral("IPAPGothic"));
        QCOMPARE(a->Memo->font().family(), QStringLiteral("ＭＳ ゴシック"));
        QTest::keyClick(a->Memo, Qt::Key_Q);
        Flush();
        QVERIFY(pa.isNull());
        QVERIFY(!pb.isNull() && b->isVisible());
        QCOMPARE(b->Memo->toPlainText(), QStringLiteral("second member"));
        QCOMPARE(S(b->windowTitle()), std::string("【two.txt】の表示"));
        QCOMPARE(Disp, b);
        b->CloseButton->click();
        Flush();
        QVERIFY(pb.isNull());
        QVERIFY(Disp == nullptr);
    }

    // The four UTF-16 members of a ZIP made by zip, printed by the built library: each is shown
    // whole (UTF-16 is full of zero bytes, where a print used to end), in its byte order.
    void utf16MembersShownWhole_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("button");
        QTest::newRow("le with mark") << "utf16_bom.txt"
                                      << "UTF-16LE";
        QTest::newRow("be with mark") << "utf16be_bom.txt"
                                      << "UTF-16BE";
        QTest::newRow("le without mark") << "utf16le.txt"
                                         << "UTF-16LE";
        QTest::newRow("be without mark") << "utf16be.txt"
                                         << "UTF-16BE";
    }
    void utf16MembersShownWhole() {
        QFETCH(QString, member);
        QFETCH(QString, button);
        TDisp* v = OpenReal(TEXT_DIR "/utf16.zip", member.toStdString());
        QVERIFY(v->isVisible());
        QCOMPARE(v->Memo->toPlainText(), kFixtureText);
        QCOMPARE(int(v->ShownEncoding()), int(TextEncoding::Utf16));
        QCOMPARE(v->EncodingButton->text(), button + QStringLiteral(" ▼"));
        QCOMPARE(v->ShownBytes(), std::size_t(TextFixture(member.toUtf8().constData()).size()));
        QCOMPARE(v->SBNote->text(), QString());
    }

    // A Japanese UTF-8 text of about 1 MB: the print buffer cuts it inside a character, yet it is
    // read as UTF-8, up to its last whole character, and the note says where it ends.
    void longUtf8TextReadAsUtf8() {
        QByteArray text("#");  // so that the cut falls inside a character
        for (int i = 1; text.size() < 1000000; ++i)
            text += QByteArray::number(i) + "行目の日本語テキストです。表示を確かめるための文章を並べます。\n";
        const QString folder = dir->path();
        QVERIFY(Zipped(folder, "big.zip", {{"big.txt", text}}));
        // The buffer holds 639,999 bytes of it, which end inside a character.
        const std::string printed = text.left(TArcDll::kPrintLimit - 1).toStdString();
        QVERIFY(!IsValidUtf8(printed));
        TDisp* v = OpenReal(Path("big.zip"), "big.txt");
        QVERIFY(v->isVisible());
        QCOMPARE(int(v->ShownEncoding()), int(TextEncoding::Utf8));
        QVERIFY(v->ShownBytes() < printed.size() && v->ShownBytes() + 3 > printed.size());
        const QString expected = QString::fromUtf8(text.left(qsizetype(v->ShownBytes())));
        QVERIFY(!expected.contains(QChar::ReplacementCharacter));
        QCOMPARE(v->Memo->toPlainText(), expected);
        QCOMPARE(v->EncodingButton->text(), QStringLiteral("UTF-8 ▼"));
        QCOMPARE(v->SBNote->text(), kCutNote.arg(QLocale(QLocale::English).toString(qulonglong(v->ShownBytes()))));
    }

    // One line of 640,000 characters without a blank (the print buffer takes 639,999 of them): the
    // memo does not wrap it, says so, and a resize still fits the scroll bars to the new width.
    void oneLongLineIsNotWrapped() {
        QByteArray line(640000, 'x');
        for (qsizetype i = 0; i < line.size(); ++i) line[i] = char('a' + i % 26);
        QVERIFY(Zipped(dir->path(), "line.zip", {{"line.txt", line}}));
        TDisp* v = OpenReal(Path("line.zip"), "line.txt");
        QVERIFY(v->isVisible());
        QCOMPARE(v->Memo->toPlainText(), QString::fromLatin1(line.left(TArcDll::kPrintLimit - 1)));
        QCOMPARE(v->Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(v->SBNote->text(), kCutNote.arg(QStringLiteral("639,999")) +
                                        QStringLiteral("。10,000 文字を超える行があるため折り返していません"));
        QCoreApplication::processEvents();
        QCOMPARE(v->size(), QSize(581, 380));  // the long note gives way; the window keeps its size
        QScrollBar* bar = v->Memo->horizontalScrollBar();
        const int before = bar->maximum(), width = v->Memo->viewport()->width();
        QVERIFY(before > 1000000);
        v->resize(v->width() + 200, v->height());
        QCoreApplication::processEvents();
        QCOMPARE(v->Memo->viewport()->width(), width + 200);
        QCOMPARE(bar->maximum(), before - 200);
        // Read in another encoding, the text is still laid out unwrapped; a text of short lines wraps.
        v->ReadAs(TextEncoding::ShiftJis);
        QCOMPARE(v->Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        TDisp* w = OpenPrinted(std::string(9999, 'y') + "\n" + std::string(10000, 'z'), 0);
        QCOMPARE(w->Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(w->SBNote->text(), QString());
    }

    // Where the print buffer cut the text, it ends on the last whole character of its encoding,
    // detected or chosen; a text the library gave whole is shown as it came, a broken end and all.
    void cutOnCharacterBoundary_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("kept");  // bytes shown
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("name");
        const int cut = ARCHIVER_BUFFER_TOO_SMALL, whole = ARCHIVER_OK, autoDetect = int(TextEncoding::Auto);
        // あい in UTF-8 is E3 81 82 E3 81 84.
        QTest::newRow("utf-8 one byte of three")
            << QByteArray("\xE3\x81\x82\xE3") << cut << autoDetect << 3 << QStringLiteral("あ") << "UTF-8";
        QTest::newRow("utf-8 two bytes of three")
            << QByteArray("\xE3\x81\x82\xE3\x81") << cut << autoDetect << 3 << QStringLiteral("あ") << "UTF-8";
        QTest::newRow("utf-8 whole") << QByteArray("\xE3\x81\x82\xE3\x81\x84") << cut << autoDetect << 6
                                     << QStringLiteral("あい") << "UTF-8";
        QTest::newRow("utf-8 three bytes of four")
            << QByteArray("a\xF0\x9F\x98") << cut << autoDetect << 1 << QStringLiteral("a") << "UTF-8";
        QTest::newRow("utf-8 broken, not cut") << QByteArray("\xE3\x81\x82\xE3") << whole << int(TextEncoding::Utf8)
                                               << 4 << QStringLiteral("あ\uFFFD") << "UTF-8";
        // 日本 in CP932 is 93 FA 96 7B; ソ is 83 5C, whose trail is "\\"; ＠ is 81 97.
        QTest::newRow("shift_jis lead byte alone")
            << QByteArray("\x93\xFA\x96") << cut << autoDetect << 2 << QStringLiteral("日") << "Shift_JIS";
        QTest::newRow("shift_jis trail 5C")
            << QByteArray("\x83\x5C\x83") << cut << autoDetect << 2 << QStringLiteral("ソ") << "Shift_JIS";
        QTest::newRow("shift_jis trail that is a lead")
            << QByteArray("\x93\xFA\x81\x97") << cut << autoDetect << 4 << QStringLiteral("日＠") << "Shift_JIS";
        QTest::newRow("shift_jis half-width kana end")
            << QByteArray("\x93\xFA\xB1") << cut << autoDetect << 3 << QStringLiteral("日ｱ") << "Shift_JIS";
        // 日本 in EUC-JP is C6 FC CB DC; 8F starts three bytes.
        QTest::newRow("euc-jp half a pair")
            << QByteArray("\xC6\xFC\xCB") << cut << int(TextEncoding::EucJp) << 2 << QStringLiteral("日") << "EUC-JP";
        QTest::newRow("euc-jp two bytes of three") << QByteArray("\xC6\xFC\x8F\xB0") << cut << int(TextEncoding::EucJp)
                                                   << 2 << QStringLiteral("日") << "EUC-JP";
        // UTF-16: half a pair, and a high surrogate (of U+1F600) without its low half.
        QTest::newRow("utf-16le half a pair") << QByteArray(
                                                     "\xFF\xFE"
                                                     "a\0b\0\n",
                                                     7)
                                              << cut << autoDetect << 6 << QStringLiteral("ab") << "UTF-16LE";
        QTest::newRow("utf-16be half a pair")
            << QByteArray("\0a\0b\0\n\0", 7) << cut << autoDetect << 6 << QStringLiteral("ab\n") << "UTF-16BE";
        QTest::newRow("utf-16le high surrogate") << QByteArray(
                                                        "\xFF\xFE"
                                                        "a\0\n\0\x3D\xD8",
                                                        8)
                                                 << cut << autoDetect << 6 << QStringLiteral("a\n") << "UTF-16LE";
        QTest::newRow("utf-16be high surrogate and half") << QByteArray("\xFE\xFF\0a\0\n\xD8\x3D\xDE", 9) << cut
                                                          << autoDetect << 6 << QStringLiteral("a\n") << "UTF-16BE";
        // ISO-2022-JP: an escape or a pair of the two-byte set left half.
        QTest::newRow("jis escape cut") << QByteArray("ab\x1B$") << cut << int(TextEncoding::Jis) << 2
                                        << QStringLiteral("ab") << "JIS";
        QTest::newRow("jis half a pair") << QByteArray("\x1B$BF|K") << cut << int(TextEncoding::Jis) << 5
                                         << QStringLiteral("日") << "JIS";
    }
    void cutOnCharacterBoundary() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QFETCH(int, chosen);
        QFETCH(int, kept);
        QFETCH(QString, shown);
        QFETCH(QString, name);
        const std::string s = bytes.toStdString();
        TDisp* v = OpenPrinted(s, result);
        if (chosen != int(TextEncoding::Auto)) v->ReadAs(TextEncoding(chosen));
        QCOMPARE(v->EncodingButton->text(), name + QStringLiteral(" ▼"));
        QCOMPARE(int(v->ShownBytes()), kept);
        QCOMPARE(v->Memo->toPlainText(), shown);
        if (result == ARCHIVER_OK) {
            QCOMPARE(v->SBNote->text(), QString());
        } else {
            QCOMPARE(int(WholeCharacters(s, v->ShownEncoding())), kept);
            QCOMPARE(v->SBNote->text(), kCutNote.arg(kept));
        }
    }

    // The button shows the encoding the text is read in; a click opens the encodings, the one
    // chosen checked, and picking one reads the text again in it.
    void encodingButtonOpensTheEncodings() {
        TDisp* v = Open(Path("a.lzh"), "a.txt", lzh.get(), TextFixture("eucjp.txt").toStdString());
        QCOMPARE(v->EncodingButton->text(), QStringLiteral("EUC-JP ▼"));
        QVERIFY(!v->EncodingMenu());
        v->EncodingButton->click();
        QMenu* menu = v->EncodingMenu();
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(menu->actions().size(), qsizetype(6));
        QVERIFY(ActionNamed(menu, "自動判別")->isChecked());
        v->EncodingButton->click();  // already open: no second menu
        QCOMPARE(v->EncodingMenu(), menu);
        ActionNamed(menu, "Shift_JIS")->trigger();
        menu->close();
        Flush();
        QVERIFY(!v->EncodingMenu());
        QCOMPARE(int(v->ShownEncoding()), int(TextEncoding::ShiftJis));
        QCOMPARE(v->EncodingButton->text(), QStringLiteral("Shift_JIS ▼"));
        QCOMPARE(v->Memo->toPlainText(),
                 DecodeMemberText(TextFixture("eucjp.txt").toStdString(), TextEncoding::ShiftJis));
        v->EncodingButton->click();
        QVERIFY(ActionNamed(v->EncodingMenu(), "Shift_JIS")->isChecked());
        ActionNamed(v->EncodingMenu(), "自動判別")->trigger();
        QCOMPARE(v->EncodingButton->text(), QStringLiteral("EUC-JP ▼"));
        QCOMPARE(v->Memo->toPlainText(), kFixtureText);
    }

    // The kind selected last (here by a ZIP dropped after the LZH was listed) does not decide which
    // library prints the member: the viewer prints through its own archive's library.
    void lzhMemberAfterZipDropped() {
        const std::string archive = Path("listed.lzh");
        QVERIFY(dll->SelectKind(archive));
        QVERIFY(dll->SelectKind(Path("dropped.zip")));
        // Confirms the starting point: the shared selection really stands on ZIP when the LZH
        // member is opened.
        QCOMPARE(dll->FKind, std::int32_t(akZip));
        // The two libraries print different texts, so a member sent to the wrong one would show up
        // in the memo and not only in the logs.
        zip->Set("output", "zip text");
        TDisp* v = Open(archive, "member.txt", lzh.get(), "lzh text");
        QCOMPARE(v->Memo->toPlainText(), QStringLiteral("lzh text"));
        QCOMPARE(lzh->Log(), LzhPrintLine(archive, "member.txt"));
        QCOMPARE(zip->Log(), std::string());
    }
};

// The macro supplies main() with a QApplication, which the widgets need. The class uses Q_OBJECT
// inside a source file, so its generated moc code has to be included after the class.
QTEST_MAIN(ViewerTest)
#include "test_viewer.moc"
