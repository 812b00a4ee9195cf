// The private temporary folder of dragged and opened members: where it goes, what it is made
// as, that it goes whole when the program ends, and that a later start clears what a killed
// program left while leaving alone everything that is not such a folder of this user's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/PrivateTemp.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

int ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A process number that no process has any more: a child that has ended and been reaped.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

std::string HostName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(PrivateTempBase, RuntimeFolderWhenPrivateElseOwnFolderInTheCache) {
    TempDir t;
    const std::string run = t / "run", open = t / "open", cache = t / "cache", home = t / "home";
    fs::create_directories(run);
    fs::create_directories(open);
    fs::create_directories(home);
    ::chmod(run.c_str(), 0700);
    ::chmod(open.c_str(), 0755);
    EXPECT_EQ(privatetemp::BaseFolder(run.c_str(), cache.c_str(), home.c_str()), run);
    // A runtime folder others may enter, or a relative one, is not used: the cache is.
    const std::string own = cache + "/tovra2/" + HostName();
    EXPECT_EQ(privatetemp::BaseFolder(open.c_str(), cache.c_str(), home.c_str()), own);
    EXPECT_EQ(ModeOf(cache + "/tovra2"), 0700);
    EXPECT_EQ(ModeOf(own), 0700);
    EXPECT_EQ(privatetemp::BaseFolder("run", nullptr, home.c_str()), home + "/.cache/tovra2/" + HostName());
    // Nowhere to go: empty, and said why.
    std::string why;
    EXPECT_EQ(privatetemp::BaseFolder(nullptr, "relative", nullptr, &why), "");
    EXPECT_FALSE(why.empty());
    // A folder of that name that others may enter is not taken over, nor mended.
    const std::string shared = t / "shared";
    fs::create_directories(shared + "/tovra2");
    ::chmod((shared + "/tovra2").c_str(), 0777);
    EXPECT_EQ(privatetemp::BaseFolder(nullptr, shared.c_str(), nullptr), "");
    EXPECT_EQ(ModeOf(shared + "/tovra2"), 0777);
}

TEST(PrivateTempBase, FolderNames) {
    struct Case {
        const char* name;
        bool ours;
        pid_t pid;
    };
    const Case cases[] = {
        {"tovra2-drag-123-AbC9xz", true, 123}, {"tovra2-drag-4194304-000000", true, 4194304},
        {"tovra2-drag--abcdef", false, 0},     {"tovra2-drag-0-abcdef", false, 0},
        {"tovra2-drag-12-abcde", false, 0},    {"tovra2-drag-12-abcdefg", false, 0},
        {"tovra2-drag-1a-abcdef", false, 0},   {"tovra2-drag-12-abc.ef", false, 0},
        {"tovra2-drag-12-abc-ef", false, 0},   {"tovra2-drag-1234567890-abcdef", false, 0},
        {"xtovra2-drag-12-abcdef", false, 0},  {"tovra2-window", false, 0},
        {"tovra2-drag-12", false, 0},
    };
    for (const Case& c : cases) {
        pid_t pid = 0;
        EXPECT_EQ(privatetemp::IsFolderName(c.name, &pid), c.ours) << c.name;
        if (c.ours) {
            EXPECT_EQ(pid, c.pid) << c.name;
        }
    }
}

TEST(PrivateTemp, FoldersOfTheirOwnInOneClosedFolderRemovedWhole) {
    TempDir t;
    const std::string outside = t.File("outside.txt", "not ours\n");
    std::string folder;
    {
        PrivateTemp temp(t.Path());
        EXPECT_EQ(temp.Folder(), "");  // nothing is made before it is needed
        EXPECT_TRUE(Names(t.Path()).size() == 1);
        std::string why;
        const std::string first = temp.NewFolder(why), second = temp.NewFolder(why);
        ASSERT_FALSE(first.empty()) << why;
        ASSERT_FALSE(second.empty()) << why;
        EXPECT_NE(first, second);
        folder = temp.Folder();
        EXPECT_EQ(first.rfind(folder + "/", 0), 0u);
        EXPECT_EQ(second.back(), '/');
        pid_t pid = 0;
        EXPECT_TRUE(privatetemp::IsFolderName(fs::path(folder).filename().string(), &pid));
        EXPECT_EQ(pid, ::getpid());
        EXPECT_EQ(ModeOf(folder), 0700);
        EXPECT_EQ(ModeOf(first), 0700);
        // What an extraction may leave: folders, a read-only file in a read-only folder's
        // neighbour, links to a file and a folder outside.
        fs::create_directories(first + "a/b/c");
        WriteFile(first + "a/b/c/x.txt", "x");
        WriteFile(first + "ro.txt", "r");
        ::chmod((first + "ro.txt").c_str(), 0400);
        fs::create_symlink(outside, first + "a/link.txt");
        fs::create_symlink(t.Path(), first + "a/b/up");
        WriteFile(second + "y.txt", "y");
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(testsupport::ReadFile(outside), "not ours\n");
    EXPECT_EQ(Names(t.Path()), (std::vector<std::string>{"outside.txt"}));
}

TEST(PrivateTemp, ATreeDeeperThanTheOpenFilesAllowed) {
    TempDir t;
    std::string folder;
    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);
    {
        PrivateTemp temp(t.Path());
        std::string why;
        const std::string sub = temp.NewFolder(why);
        ASSERT_FALSE(sub.empty()) << why;
        folder = temp.Folder();
        // 1,500 levels, made one level at a time from the level above (the whole path would be
        // too long for the system), with a file at every tenth.
        int fd = ::open(sub.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 1500; ++i) {
            ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
            const int down = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = down;
            ASSERT_GE(fd, 0);
            if (i % 10 == 0) ::close(::openat(fd, "f", O_WRONLY | O_CREAT, 0600));
        }
        ::close(fd);
        rlimit low = before;
        low.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(Names(t.Path()).empty());
}

TEST(PrivateTemp, AStartClearsOnlyWhatKilledProgramsOfThisUserLeft) {
    TempDir t;
    const std::string base = t.Path();
    const pid_t dead = DeadPid();
    const std::string deadName = "tovra2-drag-" + std::to_string(dead) + "-k1lled";
    fs::create_directories(base + "/" + deadName + "/1/docs");
    WriteFile(base + "/" + deadName + "/1/docs/a.txt", "a");
    ::chmod((base + "/" + deadName).c_str(), 0700);
    // A program still running keeps its folder, and so does this one.
    const std::string liveName = "tovra2-drag-" + std::to_string(::getppid()) + "-st1ll0";
    fs::create_directories(base + "/" + liveName + "/1");
    // A running process that started after the folder was last changed did not make it: its
    // number was taken again (the folder here last changed in 2001).
    const std::string reusedName = "tovra2-drag-" + std::to_string(::getppid()) + "-reused";
    fs::create_directories(base + "/" + reusedName + "/1");
    const timespec old[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (base + "/" + reusedName).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
    const std::string ownName = "tovra2-drag-" + std::to_string(::getpid()) + "-myself";
    fs::create_directories(base + "/" + ownName);
    // Not folders of ours: other names, a file of the name, a link of the name to a folder.
    const std::string target = t / "target";
    fs::create_directories(target);
    WriteFile(target + "/keep.txt", "keep");
    const pid_t dead2 = DeadPid();
    const std::string linkName = "tovra2-drag-" + std::to_string(dead2) + "-l1nked";
    fs::create_symlink(target, base + "/" + linkName);
    const std::string fileName = "tovra2-drag-" + std::to_string(dead2) + "-af1le0";
    WriteFile(base + "/" + fileName, "file");
    const std::string otherName = "tovra2-dragged-" + std::to_string(dead2) + "-abcdef";
    fs::create_directories(base + "/" + otherName);
    std::vector<std::string> expected{liveName, ownName, linkName, fileName, otherName, "target"};
    // Another user's folder of our name is not ours to remove (only root can make one here).
    if (::geteuid() == 0) {
        const std::string foreignName = "tovra2-drag-" + std::to_string(dead2) + "-f0reig";
        fs::create_directories(base + "/" + foreignName);
        ASSERT_EQ(::chown((base + "/" + foreignName).c_str(), 4242, 4242), 0);
        expected.push_back(foreignName);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(privatetemp::ClearLeftBehind(base), 2);
    EXPECT_EQ(Names(base), expected);
    EXPECT_EQ(testsupport::ReadFile(target + "/keep.txt"), "keep");
    // Nothing to do a second time.
    EXPECT_EQ(privatetemp::ClearLeftBehind(base), 0);
    EXPECT_EQ(privatetemp::ClearLeftBehind(""), 0);
}
