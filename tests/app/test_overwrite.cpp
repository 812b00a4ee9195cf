// Files in the way of an extraction run: the question put through the seam on the window's
// thread over the progress dialog, each answer, 以降すべてに適用 across archives, 中止 in the
// question, a close while it waits, the counts the outcome tells, and once with the real
// libraries: the old file untouched after a skip or a cancel, the next free number for a file
// kept beside, and a read-only file in the way.
#include <sys/stat.h>

#include <QSignalSpy>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Support.h"

namespace fs = std::filesystem;

namespace {
TOptData Current(bool delAfter = false) {
    TOptData o = DefaultOptions();
    o.FolMode = dmCurrent;
    o.DelAfter = delAfter ? 1 : 0;
    return o;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

OverwriteAnswer Say(OverwriteChoice c, bool all = false) { return OverwriteAnswer{c, all}; }

int Asked(const FakePrompts& p) {
    int n = 0;
    for (const std::string& a : p.asked) n += a.rfind("overwrite|", 0) == 0;
    return n;
}
}  // namespace

class OverwriteTest : public QObject {
    Q_OBJECT
private slots:
    void EachAnswerThroughTheSeam() {
        struct Case {
            OverwriteChoice choice;
            int library;
            const char* counted;
        };
        const Case cases[] = {
            {OverwriteChoice::Replace, ARCHIVER_OVERWRITE_REPLACE, "同じ名前のファイル：上書き 2 個"},
            {OverwriteChoice::Skip, ARCHIVER_OVERWRITE_SKIP, "同じ名前のファイル：スキップ 2 個"},
            {OverwriteChoice::KeepBoth, ARCHIVER_OVERWRITE_KEEP_BOTH, "同じ名前のファイル：両方残す 2 個"},
        };
        for (const Case& c : cases) {
            Fixture f;
            f.WriteSettings(Current());
            auto w = f.Make();
            const std::string a = f.File("a.lzh");
            const std::string one = f.File("one.txt", "12345"), two = f.File("sub/two.txt", "ab");
            QCOMPARE(int(w->AddArchive(a)), 1);
            FakeArc lzh(FAKE_DIR, "UnLha32.so");
            lzh.Set("ask", one + "|" + two);
            lzh.Set("progress", "2");
            f.prompts.overwriteAnswers = {Say(c.choice), Say(c.choice)};
            SelectRows(*w, w->LVF, {0});
            w->ExtractButton->click();
            const std::string log = lzh.Log();
            for (const std::string& t : {one, two})
                QVERIFY2(Has(log, "FakeAsk|" + t + "|" + std::to_string(c.library)), log.c_str());
            // Asked on the window's thread, over the progress dialog brought up for it.
            QCOMPARE(f.prompts.overwriteOnOwnThread, (std::vector<bool>{true, true}));
            QCOMPARE(f.prompts.progress[1], std::string("show|1/1|a.lzh||0/0"));
            QCOMPARE(f.prompts.progress[2], std::string("front"));
            QCOMPARE(f.prompts.overwriteQuestions.size(), std::size_t(2));
            QCOMPARE(f.prompts.overwriteQuestions[0].ExistingSize, std::uint64_t(5));
            QCOMPARE(f.prompts.overwriteQuestions[1].ExistingSize, std::uint64_t(2));
            QCOMPARE(f.prompts.overwriteQuestions[0].EntryTime, std::int64_t(1000000000));
            // A skip is no failure: the short notice, with what happened to the files in the way.
            QVERIFY(f.prompts.reports.empty());
            QCOMPARE(f.prompts.told,
                     std::vector<std::string>{"【解凍完了】|【" + a + "】の解凍が終わりました。\n解凍先：" + f.Root() +
                                              "\n" + c.counted});
        }
    }

    void AnAnswerForAllHoldsForTheRestOfTheRun() {
        Fixture f;
        f.WriteSettings(Current());
        auto w = f.Make();
        const std::string a = f.File("a.lzh"), b = f.File("b.lzh");
        const std::string one = f.File("one.txt"), two = f.File("two.txt");
        w->Dispatch({a, b});
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("ask", one + "|" + two);
        f.prompts.overwriteAnswers = {Say(OverwriteChoice::KeepBoth, true)};
        SelectRows(*w, w->LVF, {0, 1});
        w->RunExtraction();
        // Asked once; the other three files in the way got the same answer unasked, each counted.
        QCOMPARE(Asked(f.prompts), 1);
        const std::string log = lzh.Log();
        std::size_t answered = 0;
        for (std::size_t at = 0; (at = log.find("|2\n", at)) != std::string::npos; ++at) ++answered;
        QCOMPARE(answered, std::size_t(4));
        QCOMPARE(f.prompts.told,
                 std::vector<std::string>{
                     "【解凍完了】|2 個の書庫をすべて解凍しました。\n同じ名前のファイル：両方残す 4 個"});
        // The next run asks again.
        f.prompts.overwriteAnswers = {Say(OverwriteChoice::Skip), Say(OverwriteChoice::Skip)};
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QCOMPARE(Asked(f.prompts), 3);
    }

    void CancelInTheQuestionStopsTheRun() {
        Fixture f;
        f.WriteSettings(Current(true));
        auto w = f.Make();
        const std::string a = f.File("a.lzh"), b = f.File("b.lzh");
        const std::string one = f.File("one.txt");
        w->Dispatch({a, b});
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("ask", one);
        f.prompts.overwriteAnswers = {Say(OverwriteChoice::Cancel, true)};
        SelectRows(*w, w->LVF, {0, 1});
        w->RunExtraction();
        QCOMPARE(lzh.Commands("Unlha").size(), std::size_t(1));  // b never ran
        QVERIFY(Has(lzh.Log(), "FakeAsk|" + one + "|5"));
        // Nothing deleted after a stop, and the report says the run was stopped.
        QVERIFY(fs::exists(a) && fs::exists(b));
        QCOMPARE(f.prompts.reports.size(), std::size_t(1));
        const std::string report = f.prompts.reports.front();
        QVERIFY2(Has(report, "【解凍中止】|解凍を中止しました") && Has(report, "【中止】" + a) &&
                     Has(report, "【未解凍】" + b),
                 report.c_str());
    }

    void ClosingTheWindowWhileTheQuestionWaits() {
        Fixture f;
        f.WriteSettings(Current());
        auto w = f.Make();
        const std::string a = f.File("a.lzh"), one = f.File("one.txt"), two = f.File("two.txt");
        QCOMPARE(int(w->AddArchive(a)), 1);
        w->show();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Set("ask", one + "|" + two);
        QSignalSpy closed(w.get(), &TMain::Closed);
        // The user would press 上書き, but the window closes first.
        f.prompts.overwriteAnswers = {Say(OverwriteChoice::Replace, true)};
        f.prompts.onAsk = [&](const std::string& asked) {
            if (asked.rfind("overwrite|", 0) == 0) w->close();
        };
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QCOMPARE(f.prompts.overwriteStopped, std::vector<bool>{true});
        QVERIFY2(Has(lzh.Log(), "FakeAsk|" + one + "|5"), lzh.Log().c_str());
        QVERIFY(!Has(lzh.Log(), "FakeAsk|" + two));
        QCOMPARE(closed.count(), 1);
        QVERIFY(f.prompts.reports.empty() && f.prompts.told.empty());
    }

    void TheUsersFileIsAskedAboutWhenAPasswordRetryFindsIt() {
        // The first try fails for want of a password before it gets to the file in the way; the
        // retry asks about it, since the first try did not make it.
        Fixture f;
        f.WriteSettings(Current());
        auto w = f.Make();
        const std::string a = f.File("a.zip"), mine = f.File("secret.txt", "mine");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // older than the run by a tick of the file clock
        QCOMPARE(int(w->AddArchive(a)), 1);
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        zip.Set("password", "pw");
        zip.Set("ask", mine);
        f.prompts.passwordAnswers = {std::string("pw")};
        f.prompts.overwriteAnswers = {Say(OverwriteChoice::Skip)};
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QCOMPARE(zip.Commands("UnZip").size(), std::size_t(2));
        QCOMPARE(Asked(f.prompts), 1);
        QVERIFY2(Has(zip.Log(), "FakeAsk|" + mine + "|1"), zip.Log().c_str());
        QCOMPARE(f.prompts.told, std::vector<std::string>{"【解凍完了】|【" + a + "】の解凍が終わりました。\n解凍先：" +
                                                          f.Root() + "\n同じ名前のファイル：スキップ 1 個"});
    }

    void ALibraryWithoutTheQuestionExtractsAsBefore() {
        Fixture f;
        f.WriteSettings(Current());
        auto w = f.Make({FAKE_PARTIAL_DIR});
        QCOMPARE(int(w->AddArchive(f.File("a.lzh"))), 1);
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QCOMPARE(Asked(f.prompts), 0);
    }

    void TheRealLibrariesKeepWhatTheAnswerKeeps() {
        struct Case {
            const char* name;
            std::vector<OverwriteAnswer> answers;
            const char* hello;   // hello.txt afterwards ("hello\n" in the archive; "mine\n" before)
            const char* longer;  // docs/long.txt afterwards ("mine too\n" before)
            const char* beside;  // the next free numbered hello, or null when none is written
            bool cancelled;
            const char* counted;
        };
        const std::string abc = [] {
            std::string s;
            for (int i = 0; i < 300; ++i) s += "abc";
            return s + "\n";
        }();
        const Case cases[] = {
            {"replace",
             {Say(OverwriteChoice::Replace), Say(OverwriteChoice::Replace)},
             "hello\n",
             nullptr,
             nullptr,
             false,
             "上書き 2 個"},
            {"skip",
             {Say(OverwriteChoice::Skip), Say(OverwriteChoice::Skip)},
             "mine\n",
             "mine too\n",
             nullptr,
             false,
             "スキップ 2 個"},
            {"keep both",
             {Say(OverwriteChoice::KeepBoth), Say(OverwriteChoice::Skip)},
             "mine\n",
             "mine too\n",
             "hello (3).txt",
             false,
             "スキップ 1 個、両方残す 1 個"},
            {"replace all", {Say(OverwriteChoice::Replace, true)}, "hello\n", nullptr, nullptr, false, "上書き 2 個"},
            {"skip all", {Say(OverwriteChoice::Skip, true)}, "mine\n", "mine too\n", nullptr, false, "スキップ 2 個"},
            {"cancel", {Say(OverwriteChoice::Cancel)}, "mine\n", "mine too\n", nullptr, true, nullptr},
        };
        int kinds = 0;
        for (const char* archiveName : {"three.lzh", "three.zip"}) {
            const bool lzh = std::string(archiveName).ends_with(".lzh");
            if (RealLibraryFolder(lzh ? "UnLha32.so" : "UnZip32.so").empty()) continue;
            ++kinds;
            // One window for every case: each load of the libraries takes thread-local room that
            // is not given back.
            Fixture f;
            TOptData o = Current();
            o.MakeDir = 1;
            f.WriteSettings(o);
            auto w = f.Make({REAL_LIB_DIR});
            int k = 0;
            for (const Case& c : cases) {
                const std::string trace = std::string(archiveName) + ": " + c.name;
                f.prompts = FakePrompts();
                const std::string folder = "case" + std::to_string(k++) + "/";
                const std::string archive = f.Root() + folder + archiveName;
                fs::create_directories(f.Root() + folder);
                fs::copy_file(std::string(APP_DATA_DIR) + "/" + archiveName, archive);
                const std::string out = f.Root() + folder + "three/";
                // The user's own files in the way: one read-only, and a numbered copy already there.
                const std::string hello = f.File(folder + "three/hello.txt", "mine\n");
                f.File(folder + "three/docs/long.txt", "mine too\n");
                f.File(folder + "three/hello (2).txt", "an older copy\n");
                ::chmod(hello.c_str(), 0444);
                std::string why;
                QVERIFY2(w->AddArchive(archive, why) == 1, (trace + ": " + why).c_str());
                f.prompts.overwriteAnswers.assign(c.answers.begin(), c.answers.end());
                SelectRows(*w, w->LVF, {w->LVF->RowCount() - 1});
                w->RunExtraction();
                QVERIFY2(Asked(f.prompts) == static_cast<int>(c.answers.size()), trace.c_str());
                QVERIFY2(f.prompts.overwriteQuestions.front().Target == hello, trace.c_str());
                QVERIFY2(f.prompts.overwriteQuestions.front().ExistingSize == 5, trace.c_str());
                QVERIFY2(f.prompts.overwriteQuestions.front().EntrySize == 6, trace.c_str());
                QCOMPARE(FileBytes(out + "hello.txt"), std::string(c.hello));
                QCOMPARE(FileBytes(out + "docs/long.txt"), c.longer ? std::string(c.longer) : abc);
                QCOMPARE(FileBytes(out + "hello (2).txt"), std::string("an older copy\n"));
                QCOMPARE(FileBytes(out + "hello (3).txt"), c.beside ? std::string("hello\n") : "<missing>");
                // No temporary is left beside the files, whatever the answer.
                for (const auto& e : fs::recursive_directory_iterator(out))
                    QVERIFY2(e.path().filename().string().find(".tovra-") == std::string::npos, e.path().c_str());
                if (c.cancelled) {
                    QVERIFY2(f.prompts.reports.size() == 1 && Has(f.prompts.reports[0], "【解凍中止】"), trace.c_str());
                } else {
                    QVERIFY2(f.prompts.reports.empty(), trace.c_str());
                    QCOMPARE(FileBytes(out + "empty.dat"), std::string());
                    QCOMPARE(f.prompts.told, std::vector<std::string>{"【解凍完了】|【" + archive +
                                                                      "】の解凍が終わりました。\n解凍先：" + out +
                                                                      "\n同じ名前のファイル：" + c.counted});
                }
            }
        }
        if (kinds == 0) QSKIP("the real LZH and ZIP libraries are not built");
    }
};

TOVRA_SUITE(OverwriteTest)
#include "test_overwrite.moc"
