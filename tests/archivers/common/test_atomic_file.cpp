#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "AtomicFile.h"
#include "support/Files.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::Tree;
using testsupport::WriteFile;

// A folder descriptor for the test's folder.
struct Folder {
    explicit Folder(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

bool Write(tovra::AtomicFile& f, const std::string& text) {
    return tovra::WriteFully(f.Fd(), text.data(), text.size());
}

// Every way of committing, unnamed and named, onto a free name and over an existing file, and for
// CommitNew with a caller that keeps what has the name or lets it go (asked only when the name is
// taken): the name then holds exactly the new bytes, or the old ones when kept, and nothing else
// is left in the folder.
TEST(AtomicFile, CommitPutsTheWholeFileInPlace) {
    enum Keep { NotAsked, Kept, LetGo };
    for (bool unnamed : {true, false})
        for (bool commitNew : {true, false})
            for (bool existing : {true, false})
                for (Keep keep : {NotAsked, Kept, LetGo}) {
                    if (!commitNew && keep != NotAsked) continue;
                    SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (commitNew ? ", CommitNew" : ", Commit") +
                                 (existing ? ", over a file" : ", free name") +
                                 (keep == Kept    ? ", kept"
                                  : keep == LetGo ? ", let go"
                                                  : ""));
                    TempDir t;
                    if (existing) WriteFile(t / "target", "old contents");
                    struct stat old {};
                    ::lstat((t / "target").c_str(), &old);
                    Folder dir(t.Path());
                    tovra::AtomicFile f;
                    ASSERT_TRUE(f.Create(dir.fd, O_WRONLY, unnamed));
                    EXPECT_EQ(f.Unnamed(), unnamed);
                    ASSERT_TRUE(Write(f, "new"));
                    int asked = 0;
                    const tovra::AtomicFile::Keep ask = [&](const struct stat& st) {
                        ++asked;
                        EXPECT_EQ(st.st_ino, old.st_ino);
                        return keep == Kept;
                    };
                    const auto failure = commitNew
                                             ? f.CommitNew("target", keep == NotAsked ? tovra::AtomicFile::Keep() : ask)
                                             : f.Commit("target");
                    const bool kept = existing && keep == Kept;
                    EXPECT_EQ(asked, existing && keep != NotAsked ? 1 : 0);
                    EXPECT_EQ(failure, kept ? tovra::AtomicFile::Failure::Kept : tovra::AtomicFile::Failure::None)
                        << std::strerror(errno);
                    if (kept) {
                        EXPECT_EQ(errno, EEXIST);
                    }
                    EXPECT_EQ(ReadFile(t / "target"), kept ? "old contents" : "new");
                    EXPECT_EQ(Tree(t.Path()), std::vector<std::string>{"target"});
                }
}

// A symbolic link where the file goes is replaced, never written through.
TEST(AtomicFile, ReplacesALinkInsteadOfFollowingIt) {
    for (bool unnamed : {true, false}) {
        TempDir t;
        WriteFile(t / "elsewhere", "untouched");
        ASSERT_EQ(::symlink((t / "elsewhere").c_str(), (t / "target").c_str()), 0);
        Folder dir(t.Path());
        tovra::AtomicFile f;
        ASSERT_TRUE(f.Create(dir.fd, O_WRONLY, unnamed));
        ASSERT_TRUE(Write(f, "new"));
        EXPECT_EQ(f.CommitNew("target"), tovra::AtomicFile::Failure::None);
        struct stat st;
        ASSERT_EQ(::lstat((t / "target").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(ReadFile(t / "target"), "new");
        EXPECT_EQ(ReadFile(t / "elsewhere"), "untouched");
    }
}

// A commit failed at any of its steps, or a file dropped before its commit, leaves the old file
// byte for byte and no temporary.
TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporary) {
    struct Case {
        const char* failAt;  // a hook step, or nullptr: dropped without a commit
        bool unnamed;
        tovra::AtomicFile::Failure expected;
    };
    const Case cases[] = {
        {"link", true, tovra::AtomicFile::Failure::Name},      {"rename", true, tovra::AtomicFile::Failure::Rename},
        {"rename", false, tovra::AtomicFile::Failure::Rename}, {nullptr, true, tovra::AtomicFile::Failure::None},
        {nullptr, false, tovra::AtomicFile::Failure::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failAt ? c.failAt : "no commit") + (c.unnamed ? ", unnamed" : ", named"));
        TempDir t;
        WriteFile(t / "target", "old contents");
        Folder dir(t.Path());
        {
            tovra::AtomicFile f;
            ASSERT_TRUE(f.Create(dir.fd, O_RDWR, c.unnamed));
            ASSERT_TRUE(Write(f, "new"));
            if (c.failAt) {
                const std::string step = c.failAt;
                EXPECT_EQ(f.Commit("target", [&](const char* s) { return step != s; }), c.expected);
                EXPECT_EQ(errno, EIO);
            }
        }
        EXPECT_EQ(ReadFile(t / "target"), "old contents");
        EXPECT_EQ(Tree(t.Path()), std::vector<std::string>{"target"});
    }
}

// Named temporaries take the namer's names, skipping the ones already taken.
TEST(AtomicFile, NamedTemporaryGoesPastTakenNames) {
    TempDir t;
    WriteFile(t / ".tmp-0", "someone else's");
    Folder dir(t.Path());
    tovra::AtomicFile f;
    ASSERT_TRUE(f.Create(dir.fd, O_WRONLY, false, [](int attempt) { return ".tmp-" + std::to_string(attempt); }));
    EXPECT_EQ(Tree(t.Path()), (std::vector<std::string>{".tmp-0", ".tmp-1"}));
    ASSERT_TRUE(Write(f, "new"));
    EXPECT_EQ(f.Commit("target"), tovra::AtomicFile::Failure::None);
    EXPECT_EQ(ReadFile(t / ".tmp-0"), "someone else's");
    EXPECT_EQ(Tree(t.Path()), (std::vector<std::string>{".tmp-0", "target"}));
}

}  // namespace
