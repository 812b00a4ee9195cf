// The overwrite question of the four built libraries, reached through dlopen as the program
// reaches it: each answer, the answers for all, a cancel, numbered names beside a taken one, a
// read-only file, no question at all, and the question's thread when extraction is parallel.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Hostile.h"
#include "support/Files.h"

using namespace hostile;
namespace fs = std::filesystem;

namespace {

// Answers in turn (the last one again once they run out), and what each question said.
struct Asker {
    // With an empty list every question is answered with replace. Otherwise question k takes
    // answers[min(k, size - 1)], so {SKIP, CANCEL} gives skip, cancel, cancel and so on.
    std::vector<int> answers;
    std::vector<std::string> targets;
    // These run parallel to targets: index i in each describes the same question. An entry without
    // a time is recorded as -1, which no stored time in these tests may equal.
    std::vector<std::uint64_t> existingSizes, entrySizes;
    std::vector<std::int64_t> existingTimes, entryTimes;
    // A set, so that any number of questions asked on one thread still compares equal to a set of
    // one id.
    std::set<std::thread::id> threads;
    // Static, so that it can be registered as a plain function pointer; the Asker itself comes
    // back through `user`. The Asker must therefore outlive every command run while it is
    // registered.
    static int Callback(const TOverwriteInfo* info, void* user) {
        auto* self = static_cast<Asker*>(user);
        EXPECT_EQ(info->Size, sizeof(TOverwriteInfo));
        self->targets.push_back(info->TargetPath);
        self->existingSizes.push_back(info->ExistingSize);
        self->entrySizes.push_back(info->EntrySize);
        self->existingTimes.push_back(info->ExistingTime);
        self->entryTimes.push_back(info->EntryHasTime ? info->EntryTime : -1);
        self->threads.insert(std::this_thread::get_id());
        // Taken after the push, so k is the zero-based number of this question. Clearing targets
        // restarts the answers from the first one.
        const std::size_t k = self->targets.size() - 1;
        return self->answers.empty() ? ARCHIVER_OVERWRITE_REPLACE
                                     : self->answers[std::min(k, self->answers.size() - 1)];
    }
};

const Fmt kKinds[] = {Fmt::Lzh2, Fmt::Zip, Fmt::Cab, Fmt::Arj};

class LibraryOverwrite : public ::testing::TestWithParam<Fmt> {
protected:
    // Also called by hand at the start of each pass in tests that loop over answers. It must
    // therefore bring back the whole starting state by itself, including the destination folder
    // that the previous pass removed.
    void SetUp() override {
        ASSERT_TRUE(lib().Loaded()) << lib().Error();
        const std::string name = std::string(testsupport::ExportPrefix(KindOf(GetParam()))) + "SetOverwrite";
        // Looked up by its exported name, the kind's prefix followed by SetOverwrite.
        set_ = reinterpret_cast<ArchiverSetOverwriteFn>(::dlsym(lib().Handle(), name.c_str()));
        ASSERT_NE(set_, nullptr) << name;
        archive_ = box_.Root() + "/new" + Extension(GetParam());
        // The members stored in an order the questions then follow; d.txt has no file in its way.
        WriteFile(archive_, Build(GetParam(), {File("a.txt", "new a, longer"), File("sub/b.txt", "new b"),
                                               File("c.txt", "new c"), File("d.txt", "new d")})
                                .bytes);
        // Each old file holds exactly five bytes, which the size checks rely on.
        fs::create_directories(box_.Dest() + "/sub");
        WriteFile(box_.Dest() + "/a.txt", "old a");
        WriteFile(box_.Dest() + "/sub/b.txt", "old b");
        WriteFile(box_.Dest() + "/c.txt", "old c");
    }
    // The registered callback points at an Asker on the test's stack, and the library stays loaded
    // between tests. Clearing it here keeps a later command from calling into an object that is
    // gone.
    void TearDown() override { set_(nullptr, nullptr); }
    const Lib& lib() const { return LibFor(KindOf(GetParam())); }
    // An empty `archive` means the fixture's own. The qualified call picks ArchiverLib's Command,
    // which here takes a pointer to the text and the size of the output buffer, 1 MiB.
    int Extract(std::string& text, const std::string& archive = {}) const {
        return lib().ArchiverLib::Command(
            ExtractLine(KindOf(GetParam()), archive.empty() ? archive_ : archive, box_.Dest()), &text, 1u << 20);
    }
    std::string At(const std::string& name) const { return ReadFile(box_.Dest() + "/" + name); }

    Sandbox box_;
    std::string archive_;
    ArchiverSetOverwriteFn set_ = nullptr;
};

// Runs one full extraction for each answer and checks three things: what the questions said, what
// the files hold afterwards, and what the command printed.
TEST_P(LibraryOverwrite, EachAnswerForEachTarget) {
    struct Case {
        int answer;
        const char *a, *b, *c;  // the three targets' contents afterwards
        // `skips` expects a printed line for each target left alone; `beside` expects the new
        // contents under numbered names.
        bool skips, beside;
    };
    const Case cases[] = {
        {ARCHIVER_OVERWRITE_REPLACE, "new a, longer", "new b", "new c", false, false},
        {ARCHIVER_OVERWRITE_SKIP, "old a", "old b", "old c", true, false},
        {ARCHIVER_OVERWRITE_KEEP_BOTH, "old a", "old b", "old c", false, true},
    };
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.answer);
        // The first element is the access time, left as it is; the second sets the modification
        // time to a fixed second that the question must report exactly.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (box_.Dest() + "/a.txt").c_str(), times, 0), 0);
        Asker asker;
        asker.answers = {c.answer};
        ASSERT_EQ(set_(&Asker::Callback, &asker), 0);
        std::string text;
        ASSERT_EQ(Extract(text), 0) << text;
        // Three questions in stored order. d.txt has no old file, so it must not appear.
        EXPECT_EQ(
            (std::vector<std::string>{box_.Dest() + "/a.txt", box_.Dest() + "/sub/b.txt", box_.Dest() + "/c.txt"}),
            asker.targets);
        EXPECT_EQ((std::vector<std::uint64_t>{5, 5, 5}), asker.existingSizes);
        // "new a, longer" is 13 bytes and the other two are 5, so the sizes of a.txt tell the
        // entry from the existing file.
        EXPECT_EQ((std::vector<std::uint64_t>{13, 5, 5}), asker.entrySizes);
        ASSERT_EQ(asker.existingTimes.size(), 3u);
        EXPECT_EQ(asker.existingTimes[0], 1000000000);
        for (std::int64_t t : asker.entryTimes) EXPECT_GT(t, 0);  // every kind stores a time
        EXPECT_EQ(At("a.txt"), c.a);
        EXPECT_EQ(At("sub/b.txt"), c.b);
        EXPECT_EQ(At("c.txt"), c.c);
        EXPECT_EQ(At("d.txt"), "new d");
        const std::string kind = KindName(KindOf(GetParam()));
        // Checked both ways: the line must be there after a skip and must be missing after any
        // other answer.
        for (const char* name : {"a.txt", "sub/b.txt", "c.txt"})
            EXPECT_EQ(text.find(kind + ": 上書きしませんでした：" + name) != std::string::npos, c.skips) << text;
        std::set<std::string> expected{"a.txt", "sub/b.txt", "c.txt", "d.txt"};
        if (c.beside) {
            EXPECT_EQ(At("a (2).txt"), "new a, longer");
            EXPECT_EQ(At("sub/b (2).txt"), "new b");
            EXPECT_EQ(At("c (2).txt"), "new c");
            expected.insert({"a (2).txt", "sub/b (2).txt", "c (2).txt"});
        }
        // Comparing the whole set also catches a stray temporary or an unexpected numbered copy.
        EXPECT_EQ(testsupport::FilesBelow(box_.Dest()), expected);
        // Unregisters the callback before this pass's Asker goes out of scope. The folder is then
        // removed because d.txt and the numbered copies would otherwise be in the way of the next
        // pass.
        TearDown();
        fs::remove_all(box_.Dest());
    }
}

TEST_P(LibraryOverwrite, AnAnswerForAllIsAskedOnce) {
    for (int answer : {ARCHIVER_OVERWRITE_REPLACE_ALL, ARCHIVER_OVERWRITE_SKIP_ALL}) {
        SetUp();
        Asker asker;
        asker.answers = {answer, ARCHIVER_OVERWRITE_CANCEL};  // a second question would cancel
        ASSERT_EQ(set_(&Asker::Callback, &asker), 0);
        std::string text;
        ASSERT_EQ(Extract(text), 0) << text;
        EXPECT_EQ(asker.targets.size(), 1u);
        const bool replaced = answer == ARCHIVER_OVERWRITE_REPLACE_ALL;
        EXPECT_EQ(At("a.txt"), replaced ? "new a, longer" : "old a");
        EXPECT_EQ(At("sub/b.txt"), replaced ? "new b" : "old b");
        EXPECT_EQ(At("c.txt"), replaced ? "new c" : "old c");
        EXPECT_EQ(At("d.txt"), "new d");
        // The next command asks again.
        asker.targets.clear();
        asker.answers = {ARCHIVER_OVERWRITE_SKIP};
        ASSERT_EQ(Extract(text), 0) << text;
        // Four this time: the first command wrote d.txt, so it now has a file in its way too.
        EXPECT_EQ(asker.targets.size(), 4u);
        TearDown();
        fs::remove_all(box_.Dest());
    }
}

// a.txt is skipped and the question for sub/b.txt cancels, so c.txt is never asked about and all
// three old files must survive.
TEST_P(LibraryOverwrite, CancelLeavesTheOldFilesAndNoTemporaries) {
    Asker asker;
    asker.answers = {ARCHIVER_OVERWRITE_SKIP, ARCHIVER_OVERWRITE_CANCEL};
    ASSERT_EQ(set_(&Asker::Callback, &asker), 0);
    std::string text;
    ASSERT_EQ(Extract(text), ARCHIVER_CANCELLED) << text;
    EXPECT_EQ(asker.targets.size(), 2u);
    EXPECT_EQ(At("a.txt"), "old a");
    EXPECT_EQ(At("sub/b.txt"), "old b");
    EXPECT_EQ(At("c.txt"), "old c");
    // d.txt needs no question, so it may or may not have been written by the time of the cancel;
    // the test accepts both.
    for (const std::string& f : testsupport::FilesBelow(box_.Dest())) {
        EXPECT_EQ(f.find(".tovra-"), std::string::npos) << f;
        if (f == "d.txt") {
            EXPECT_EQ(At(f), "new d");  // whole when there at all
        }
    }
    EXPECT_NE(text.find("中止しました"), std::string::npos) << text;
}

TEST_P(LibraryOverwrite, KeepBothTakesTheFirstFreeNumber) {
    WriteFile(box_.Dest() + "/a (2).txt", "second");
    Asker asker;
    // Keep both applies to a.txt only; the last answer repeats, so sub/b.txt and c.txt are
    // skipped. With "a (2).txt" taken, the new file must land on 3 without touching 2.
    asker.answers = {ARCHIVER_OVERWRITE_KEEP_BOTH, ARCHIVER_OVERWRITE_SKIP};
    ASSERT_EQ(set_(&Asker::Callback, &asker), 0);
    std::string text;
    ASSERT_EQ(Extract(text), 0) << text;
    EXPECT_EQ(At("a.txt"), "old a");
    EXPECT_EQ(At("a (2).txt"), "second");
    EXPECT_EQ(At("a (3).txt"), "new a, longer");
    EXPECT_FALSE(fs::exists(box_.Dest() + "/a (4).txt"));
}

// Mode 0444 bars an ordinary user from opening the file for writing, but renaming another file
// over it needs write permission on the folder only.
TEST_P(LibraryOverwrite, AReadOnlyFileIsAskedAboutAndReplacedWhole) {
    ::chmod((box_.Dest() + "/a.txt").c_str(), 0444);
    Asker asker;
    asker.answers = {ARCHIVER_OVERWRITE_REPLACE, ARCHIVER_OVERWRITE_SKIP};
    ASSERT_EQ(set_(&Asker::Callback, &asker), 0);
    std::string text;
    ASSERT_EQ(Extract(text), 0) << text;
    EXPECT_EQ(asker.targets.front(), box_.Dest() + "/a.txt");
    EXPECT_EQ(At("a.txt"), "new a, longer");
    EXPECT_EQ(At("c.txt"), "old c");
}

TEST_P(LibraryOverwrite, WithoutAQuestionEverythingIsReplacedAsBefore) {
    Asker asker;
    asker.answers = {ARCHIVER_OVERWRITE_SKIP};
    ASSERT_EQ(set_(&Asker::Callback, &asker), 0);
    // A null callback clears the question even though `user` is not null.
    ASSERT_EQ(set_(nullptr, &asker), 0);  // cleared
    std::string text;
    ASSERT_EQ(Extract(text), 0) << text;
    // Replacing without a question prints nothing, so the text stays empty.
    EXPECT_EQ(text, "");
    EXPECT_TRUE(asker.targets.empty());
    EXPECT_EQ(At("a.txt"), "new a, longer");
    EXPECT_EQ(At("sub/b.txt"), "new b");
    EXPECT_EQ(At("c.txt"), "new c");
}

TEST_P(LibraryOverwrite, AMemberOfTheSameNameAsAnEarlierOneIsAskedAbout) {
    // The first dup.txt finds its name free; the second finds the first one's file.
    const std::string twice = box_.Root() + "/twice" + Extension(GetParam());
    WriteFile(twice,
              Build(GetParam(), {File("dup.txt", "first"), File("x.txt", "x"), File("dup.txt", "second")}).bytes);
    for (int answer : {ARCHIVER_OVERWRITE_SKIP, ARCHIVER_OVERWRITE_REPLACE}) {
        // Both names must be free at the start of a pass, or the first dup.txt and x.txt would
        // raise questions of their own. In the first pass there is nothing to remove.
        fs::remove(box_.Dest() + "/dup.txt");
        fs::remove(box_.Dest() + "/x.txt");
        Asker asker;
        asker.answers = {answer};
        ASSERT_EQ(set_(&Asker::Callback, &asker), 0);
        std::string text;
        ASSERT_EQ(Extract(text, twice), 0) << text;
        // Exactly one question, raised by the second dup.txt. Skipping it keeps "first"; replacing
        // gives "second".
        EXPECT_EQ(asker.targets, std::vector<std::string>{box_.Dest() + "/dup.txt"});
        EXPECT_EQ(At("dup.txt"), answer == ARCHIVER_OVERWRITE_SKIP ? "first" : "second");
    }
}

TEST_P(LibraryOverwrite, AsksOnTheCommandsThreadWhenExtractionIsParallel) {
    // Three batches of files extracted at once, each with a file in its way: every other one
    // skipped, the rest replaced.
    constexpr std::size_t kMembers = 3100;
    std::vector<Member> members;
    for (std::size_t i = 0; i < kMembers; ++i) {
        const std::string name = "d" + std::to_string(i % 17) + "/f" + std::to_string(i) + ".txt";
        members.push_back(File(name, "new " + std::to_string(i)));
        fs::create_directories(box_.Dest() + "/d" + std::to_string(i % 17));
        WriteFile(box_.Dest() + "/" + name, "old " + std::to_string(i));
    }
    const std::string many = box_.Root() + "/many" + Extension(GetParam());
    WriteFile(many, Build(GetParam(), members).bytes);
    Asker asker;
    for (std::size_t i = 0; i < kMembers; ++i)
        asker.answers.push_back(i % 2 ? ARCHIVER_OVERWRITE_SKIP : ARCHIVER_OVERWRITE_REPLACE);
    ASSERT_EQ(set_(&Asker::Callback, &asker), 0);
    std::string text;
    // Only the start of the text is shown on failure, since it can hold a line for each of the
    // 1550 skipped members.
    ASSERT_EQ(Extract(text, many), 0) << text.substr(0, 300);
    // Must stop the test on a mismatch, because the loop below indexes targets up to kMembers.
    ASSERT_EQ(asker.targets.size(), kMembers);
    EXPECT_EQ(asker.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    for (std::size_t i = 0; i < kMembers; ++i) {
        const std::string name = "d" + std::to_string(i % 17) + "/f" + std::to_string(i) + ".txt";
        ASSERT_EQ(asker.targets[i], box_.Dest() + "/" + name);
        ASSERT_EQ(At(name), (i % 2 ? "old " : "new ") + std::to_string(i)) << name;
    }
    // The fixture's a.txt, sub/b.txt and c.txt are not in this archive and stay where they are,
    // which makes 3103 files.
    EXPECT_EQ(testsupport::FilesBelow(box_.Dest()).size(), kMembers + 3);  // and the three of every test
}

INSTANTIATE_TEST_SUITE_P(Kinds, LibraryOverwrite, ::testing::ValuesIn(kKinds), FmtTestName);

}  // namespace
