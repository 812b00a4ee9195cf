// The overwrite question's window: what it says about the two files, each button's answer with
// and without 以降すべてに適用, Esc and Enter, and the question ended by a stopped run.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <ctime>

#include "platform/OverwriteDialog.h"
#include "platform/Prompts.h"

namespace {
// Checks the overwrite dialog by handing it one fixed question and reading back its labels and its
// Answer(). The question built here is shared by the tests, and its two times lie 3600 seconds
// apart so that the archive's entry is the newer file. Tests that need an answer queue a click, a
// key press or a stop flag first, because exec() blocks until the dialog closes. The last check
// goes through QtPrompts instead of building the dialog directly.
OverwriteQuestion Sample() {
    OverwriteQuestion q;
    q.Target = "/home/u/展開先/資料/はじめに.txt";
    q.Entry = "資料/はじめに.txt";
    q.ExistingSize = 5;
    q.ExistingTime = 1000000000;
    q.EntrySize = 1234567;
    q.EntryTime = 1000003600;
    q.EntryHasTime = true;
    return q;
}
std::string T(const QString& s) { return s.toStdString(); }
}  // namespace

class OverwriteDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The expected strings are UTC clock times, so the zone is fixed before the other tests run:
    // 1000000000 seconds is 2001/09/09 01:46:40, and 3600 more gives 02:46:40. tzset() makes the C
    // library take up the changed TZ.
    void initTestCase() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    void SaysWhatIsInTheWay() {
        OverwriteDialog d(nullptr, Sample());
        QCOMPARE(d.windowTitle(), QStringLiteral("【上書き確認】"));
        QCOMPARE(d.Heading->text(), QStringLiteral("同じ名前のファイルがあります"));
        QCOMPARE(d.Name->text(), QStringLiteral("「はじめに.txt」"));
        QCOMPARE(d.Folder->text(), QStringLiteral("場所：/home/u/展開先/資料/"));
        QCOMPARE(T(d.ExistingLine->text()), std::string("2001/09/09 01:46:40"));
        QCOMPARE(T(d.EntryLine->text()), std::string("2001/09/09 02:46:40（新しい）"));
        // The size labels are looked up by their text among all child labels; on a miss, the
        // joined texts become the failure message.
        const QList<QLabel*> labels = d.findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* l : labels) texts << l->text();
        QVERIFY2(texts.contains(QStringLiteral("5 バイト")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QStringLiteral("1.2 MB（1,234,567 バイト）")), qPrintable(texts.join('|')));
        QCOMPARE(d.ForAll->text(), QStringLiteral("以降すべてに適用"));
        QVERIFY(!d.ForAll->isChecked());
        QCOMPARE(d.ReplaceButton->text(), QStringLiteral("上書き"));
        QCOMPARE(d.SkipButton->text(), QStringLiteral("スキップ"));
        QCOMPARE(d.KeepBothButton->text(), QStringLiteral("両方残す"));
        QCOMPARE(d.CancelButton->text(), QStringLiteral("中止"));
        QVERIFY(d.SkipButton->isDefault());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // focusWidget() reports the dialog's own focus child, so this does not depend on the
        // desktop activating the window.
        QCOMPARE(d.focusWidget(), static_cast<QWidget*>(d.SkipButton));
        d.hide();
        // A member without a time says so, and neither file is called newer.
        OverwriteQuestion q = Sample();
        // EntryTime keeps its later value, so only this flag can turn off the date and the newer
        // mark.
        q.EntryHasTime = false;
        OverwriteDialog undated(nullptr, q);
        QCOMPARE(T(undated.EntryLine->text()), std::string("日時不明"));
        QCOMPARE(T(undated.ExistingLine->text()), std::string("2001/09/09 01:46:40"));
    }

    void EachButtonGivesItsAnswer() {
        struct Case {
            // A pointer to member, because each case builds a fresh dialog and the button exists
            // only then.
            QPushButton* OverwriteDialog::*button;
            bool all;
            OverwriteChoice choice;
            // Kept apart from the tick in `all`: the last row ticks the box and cancels, yet
            // expects false.
            bool forAll;
        };
        const Case cases[] = {
            {&OverwriteDialog::ReplaceButton, false, OverwriteChoice::Replace, false},
            {&OverwriteDialog::SkipButton, false, OverwriteChoice::Skip, false},
            {&OverwriteDialog::KeepBothButton, false, OverwriteChoice::KeepBoth, false},
            {&OverwriteDialog::CancelButton, false, OverwriteChoice::Cancel, false},
            {&OverwriteDialog::ReplaceButton, true, OverwriteChoice::Replace, true},
            {&OverwriteDialog::SkipButton, true, OverwriteChoice::Skip, true},
            {&OverwriteDialog::KeepBothButton, true, OverwriteChoice::KeepBoth, true},
            {&OverwriteDialog::CancelButton, true, OverwriteChoice::Cancel, false},
        };
        for (const Case& c : cases) {
            OverwriteDialog d(nullptr, Sample());
            d.ForAll->setChecked(c.all);
            // Queued before exec(), it fires once the dialog's event loop runs.
            QTimer::singleShot(0, &d, [&] { (d.*c.button)->click(); });
            d.exec();
            QCOMPARE(int(d.Answer().Choice), int(c.choice));
            QCOMPARE(d.Answer().ForAll, c.forAll);
        }
    }

    void EscapeStopsAndEnterSkips() {
        for (const auto& [key, choice] :
             {std::pair{Qt::Key_Escape, OverwriteChoice::Cancel}, std::pair{Qt::Key_Return, OverwriteChoice::Skip}}) {
            OverwriteDialog d(nullptr, Sample());
            // The init-capture copies the key, since C++17 lambdas cannot capture a structured
            // binding by name.
            QTimer::singleShot(0, &d, [&d, key = key] { QTest::keyClick(&d, key); });
            d.exec();
            QCOMPARE(int(d.Answer().Choice), int(choice));
        }
    }

    void AStoppedRunEndsTheQuestion() {
        bool stopped = false;
        // The flag is captured by reference, so the dialog sees the change made while exec() is
        // running.
        OverwriteDialog d(nullptr, Sample(), [&] { return stopped; });
        d.ForAll->setChecked(true);
        QTimer::singleShot(50, [&] { stopped = true; });
        QElapsedTimer clock;
        clock.start();
        d.exec();
        QCOMPARE(int(d.Answer().Choice), int(OverwriteChoice::Cancel));
        QVERIFY(!d.Answer().ForAll);
        // Measured from before exec(), with wide room over the 50 ms delay for slow machines.
        QVERIFY(clock.elapsed() < 5000);
        // Through the seam, a run stopped before asks nothing at all.
        QtPrompts prompts;
        // No timer is queued to answer here, so a dialog that opened would leave the test waiting.
        QCOMPARE(int(prompts.AskOverwrite(nullptr, Sample(), [] { return true; }).Choice),
                 int(OverwriteChoice::Cancel));
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots.
QTEST_MAIN(OverwriteDialogTest)
#include "test_overwrite_dialog.moc"
