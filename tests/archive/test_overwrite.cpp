// The program's side of the libraries' overwrite question below the windows: the export looked
// up (and done without), the answers a run gives (an answer for all, a retry with a password),
// what they count, and the numbered names of a file kept beside.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "archive/Overwrite.h"
#include "archive/TArcDll.h"
#include "support/FakeArchiver.h"
#include "support/Files.h"

namespace fs = std::filesystem;

namespace {

TEST(OverwriteExport, LookedUpWhereTheLibraryHasIt) {
    testsupport::TempDir tmp;
    const std::string archive = tmp.Path() + "/a.lzh";
    std::ofstream(archive) << "x";
    const std::string target = tmp.Path() + "/hello.txt";
    testsupport::WriteFile(target, "mine");
    TArcDll full({FAKE_DIR}, false), partial({FAKE_PARTIAL_DIR}, false);
    EXPECT_TRUE(full.Library(akLzh).HasOverwrite());
    EXPECT_FALSE(partial.Library(akLzh).HasOverwrite());
    EXPECT_EQ(partial.Library(akLzh).SetOverwrite(&OverwriteAsker::Callback, nullptr), -1);
    EXPECT_EQ(full.Library(akNone).SetOverwrite(nullptr, nullptr), -1);

    // Through the export, the question reaches the asker with the library's record read whole.
    testsupport::FakeArchiver lzh(FAKE_DIR, "UnLha32.so");
    lzh.Set("ask", target);
    std::vector<OverwriteQuestion> asked;
    OverwriteAsker asker([&](const OverwriteQuestion& q) {
        asked.push_back(q);
        return OverwriteAnswer{OverwriteChoice::Skip, false};
    });
    asker.BeginCommand(0);
    const TArcDll::KindLibrary& library = full.Library(akLzh);
    ASSERT_EQ(library.SetOverwrite(&OverwriteAsker::Callback, &asker), 0);
    std::string output;
    EXPECT_EQ(library.ExtractArchive(archive, tmp.Path() + "/", "", &output), 0);
    ASSERT_EQ(library.SetOverwrite(nullptr, nullptr), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Target, target);
    EXPECT_EQ(asked[0].Entry, "hello.txt");
    EXPECT_EQ(asked[0].ExistingSize, 4u);
    EXPECT_EQ(asked[0].EntrySize, 100u);
    EXPECT_TRUE(asked[0].EntryHasTime);
    EXPECT_EQ(asked[0].EntryTime, 1000000000);
    EXPECT_EQ(asker.Counts().Skipped, 1);
    EXPECT_NE(lzh.Log().find("FakeAsk|" + target + "|1"), std::string::npos) << lzh.Log();
    // Cleared, the library asks nothing.
    asked.clear();
    EXPECT_EQ(library.ExtractArchive(archive, tmp.Path() + "/", "", &output), 0);
    EXPECT_TRUE(asked.empty());
}

TEST(OverwriteQuestionOf, ReadsNoFurtherThanTheRecord) {
    TOverwriteInfo info{};
    info.Size = offsetof(TOverwriteInfo, EntrySize);  // an older, shorter record
    info.TargetPath = "/out/a.txt";
    info.EntryName = "a.txt";
    info.ExistingSize = 5;
    info.ExistingTime = 7;
    info.EntrySize = 99;  // beyond what the library said it filled
    info.EntryHasTime = 1;
    const OverwriteQuestion q = OverwriteQuestionOf(&info);
    EXPECT_EQ(q.Target, "/out/a.txt");
    EXPECT_EQ(q.ExistingSize, 5u);
    EXPECT_EQ(q.EntrySize, 0u);
    EXPECT_FALSE(q.EntryHasTime);
    EXPECT_EQ(OverwriteQuestionOf(nullptr).Target, "");
}

// An asker answering from a list, counting how often it was asked.
struct Scripted {
    std::vector<OverwriteAnswer> answers;
    int asked = 0;
    OverwriteAsker Make() {
        return OverwriteAsker([this](const OverwriteQuestion&) {
            const OverwriteAnswer a = answers.at(static_cast<std::size_t>(asked));
            ++asked;
            return a;
        });
    }
};

OverwriteQuestion At(const std::string& target) {
    OverwriteQuestion q;
    q.Target = target;
    return q;
}

TEST(OverwriteAsker, EachAnswerAndWhatItCounts) {
    struct Case {
        OverwriteChoice choice;
        int library;
        OverwriteCounts counts;
        std::string text;
    };
    const Case cases[] = {
        {OverwriteChoice::Replace, ARCHIVER_OVERWRITE_REPLACE, {2, 0, 0}, "上書き 2 個"},
        {OverwriteChoice::Skip, ARCHIVER_OVERWRITE_SKIP, {0, 2, 0}, "スキップ 2 個"},
        {OverwriteChoice::KeepBoth, ARCHIVER_OVERWRITE_KEEP_BOTH, {0, 0, 2}, "両方残す 2 個"},
    };
    for (const Case& c : cases) {
        Scripted s{{{c.choice, false}, {c.choice, false}}};
        OverwriteAsker asker = s.Make();
        asker.BeginCommand(0);
        EXPECT_EQ(asker.Answer(At("/o/a")), c.library);
        EXPECT_EQ(asker.Answer(At("/o/b")), c.library);
        EXPECT_EQ(asker.Counts().Replaced, c.counts.Replaced);
        EXPECT_EQ(asker.Counts().Skipped, c.counts.Skipped);
        EXPECT_EQ(asker.Counts().KeptBeside, c.counts.KeptBeside);
        EXPECT_EQ(asker.Counts().Text(), c.text);
        EXPECT_FALSE(asker.Cancelled());
    }
    EXPECT_EQ((OverwriteCounts{1, 2, 3}).Text(), "上書き 1 個、スキップ 2 個、両方残す 3 個");
    EXPECT_EQ(OverwriteCounts{}.Text(), "");
}

TEST(OverwriteAsker, AnAnswerForAllHoldsThroughTheRunAndStillCounts) {
    for (OverwriteChoice choice : {OverwriteChoice::Replace, OverwriteChoice::Skip, OverwriteChoice::KeepBoth}) {
        Scripted s{{{choice, true}}};
        OverwriteAsker asker = s.Make();
        asker.BeginCommand(0);
        const int first = asker.Answer(At("/o/a"));
        // The library gets the plain answer each time, never its own "all" form.
        EXPECT_NE(first, ARCHIVER_OVERWRITE_REPLACE_ALL);
        EXPECT_NE(first, ARCHIVER_OVERWRITE_SKIP_ALL);
        EXPECT_EQ(asker.Answer(At("/o/b")), first);
        asker.BeginCommand(1);  // the next archive
        EXPECT_EQ(asker.Answer(At("/o/c")), first);
        EXPECT_EQ(s.asked, 1);
        const OverwriteCounts c = asker.Counts();
        EXPECT_EQ(c.Replaced + c.Skipped + c.KeptBeside, 1);  // the second archive's own
    }
}

TEST(OverwriteAsker, CancelIsNotKeptForAllAndEndsTheRun) {
    Scripted s{{{OverwriteChoice::Skip, false}, {OverwriteChoice::Cancel, true}}};
    OverwriteAsker asker = s.Make();
    asker.BeginCommand(0);
    EXPECT_EQ(asker.Answer(At("/o/a")), ARCHIVER_OVERWRITE_SKIP);
    EXPECT_EQ(asker.Answer(At("/o/b")), ARCHIVER_OVERWRITE_CANCEL);
    EXPECT_TRUE(asker.Cancelled());
    EXPECT_FALSE(asker.ForAll.has_value());
    EXPECT_EQ(asker.Answer(At("/o/c")), ARCHIVER_OVERWRITE_CANCEL);
    EXPECT_EQ(s.asked, 2);
    EXPECT_EQ(asker.Counts().Skipped, 1);
    // Without anyone to ask, nothing is replaced unasked.
    OverwriteAsker nobody(nullptr);
    EXPECT_EQ(nobody.Answer(At("/o/a")), ARCHIVER_OVERWRITE_CANCEL);
}

TEST(OverwriteAsker, ARetryWithAPasswordAsksOnlyAboutWhatWasNotAsked) {
    testsupport::TempDir tmp;
    const std::string dir = tmp.Path() + "/";
    Scripted s{{{OverwriteChoice::Skip, false},
                {OverwriteChoice::KeepBoth, false},
                {OverwriteChoice::KeepBoth, false},
                {OverwriteChoice::Skip, false}}};
    OverwriteAsker asker = s.Make();
    // The user's own file, in the way of a member that failed before the first try asked.
    testsupport::WriteFile(dir + "mine.txt", "mine");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a tick of the file clock apart
    asker.BeginCommand(3);
    EXPECT_EQ(asker.Answer(At(dir + "skipped.txt")), ARCHIVER_OVERWRITE_SKIP);
    EXPECT_EQ(asker.Answer(At(dir + "beside.txt")), ARCHIVER_OVERWRITE_KEEP_BOTH);
    EXPECT_EQ(asker.Answer(At(dir + "secret.txt")), ARCHIVER_OVERWRITE_KEEP_BOTH);
    // The first try wrote "beside (2).txt" and a file of its own; the encrypted secret.txt failed.
    testsupport::WriteFile(dir + "beside (2).txt", "new");
    testsupport::WriteFile(dir + "written-by-the-first-try.txt", "new");
    asker.BeginCommand(4);  // another archive between the two tries
    asker.BeginRetry(3);
    EXPECT_EQ(asker.Answer(At(dir + "skipped.txt")), ARCHIVER_OVERWRITE_SKIP);
    EXPECT_EQ(asker.Answer(At(dir + "beside.txt")), ARCHIVER_OVERWRITE_SKIP);  // its copy is there
    EXPECT_EQ(asker.Answer(At(dir + "secret.txt")), ARCHIVER_OVERWRITE_KEEP_BOTH);
    EXPECT_EQ(asker.Answer(At(dir + "written-by-the-first-try.txt")), ARCHIVER_OVERWRITE_REPLACE);
    EXPECT_EQ(s.asked, 3);
    // Never asked about, and older than the first try: the user's, so asked about now.
    EXPECT_EQ(asker.Answer(At(dir + "mine.txt")), ARCHIVER_OVERWRITE_SKIP);
    EXPECT_EQ(s.asked, 4);
    const OverwriteCounts c = asker.Counts();
    EXPECT_EQ(c.Skipped, 2);
    EXPECT_EQ(c.KeptBeside, 2);
    EXPECT_EQ(c.Replaced, 0);
}

TEST(NumberedName, BeforeTheLastExtensionOfTheName) {
    EXPECT_EQ(NumberedName("/o/a.txt", 2), "/o/a (2).txt");
    EXPECT_EQ(NumberedName("/o/a.tar.gz", 3), "/o/a.tar (3).gz");
    EXPECT_EQ(NumberedName("/o/Makefile", 2), "/o/Makefile (2)");
    EXPECT_EQ(NumberedName("/o/.profile", 2), "/o/.profile (2)");
    EXPECT_EQ(NumberedName("/o.d/readme", 2), "/o.d/readme (2)");
    testsupport::TempDir tmp;
    const std::string a = tmp.Path() + "/a.txt";
    EXPECT_EQ(FirstFreeNumberedName(a), tmp.Path() + "/a (2).txt");
    testsupport::WriteFile(tmp.Path() + "/a (2).txt", "x");
    EXPECT_EQ(FirstFreeNumberedName(a), tmp.Path() + "/a (3).txt");
}

}  // namespace
