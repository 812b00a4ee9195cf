#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "settings/OptData.h"
#include "settings/SettingsPlace.h"
#include "support/Files.h"

namespace fs = std::filesystem;

namespace {
using testsupport::ReadFile;
using testsupport::WriteFile;

class Settings : public ::testing::Test {
protected:
    std::size_t FilesInDir() { return std::distance(fs::directory_iterator(dir), {}); }
    testsupport::TempDir tmp;
    fs::path dir = tmp.Path();
    fs::path file = dir / "Tovra2.Dat";
    std::string exeDir = dir.string() + "/";
};

TEST_F(Settings, DefaultsByteForByte) {
    TOptData d = DefaultOptions();
    std::string expected(940, '\0');
    const std::string font =
        "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";  // ＭＳ ゴシック
    for (std::size_t base : {508u, 724u}) {
        expected.replace(base, font.size(), font);
        expected[base + 208] = 10;  // size
        expected[base + 212] = 1;   // bold
    }
    expected[508 + 206] = '\x80';  // navy: 00 00 80 00
    expected[724 + 205] = '\x80';  // green: 00 80 00 00
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d), sizeof d), expected);

    TOptData loaded;
    std::memset(&loaded, 0x55, sizeof loaded);
    EXPECT_FALSE(LoadOptions(loaded, exeDir));  // no file
    EXPECT_EQ(std::memcmp(&loaded, &d, sizeof d), 0);
}

TEST_F(Settings, WrongSizesGiveDefaultsAndStayUntouched) {
    for (std::size_t size : {0u, 939u, 941u}) {
        const std::string bytes(size, '\x01');
        WriteFile(file, bytes);
        TOptData o;
        EXPECT_FALSE(LoadOptions(o, exeDir)) << size;
        TOptData d = DefaultOptions();
        EXPECT_EQ(std::memcmp(&o, &d, sizeof o), 0) << size;
        EXPECT_EQ(ReadFile(file), bytes) << size;
    }
}

TEST_F(Settings, RoundTripKeepsReservedAndTrailingBytes) {
    std::string bytes(940, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    WriteFile(file, bytes);
    TOptData o;
    ASSERT_TRUE(LoadOptions(o, exeDir));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&o), sizeof o), bytes);
    o.FolMode = dmFixed;
    SetFieldText(o.FixedDir, "/srv/out/");
    ASSERT_TRUE(SaveOptions(o, exeDir));
    std::string saved = ReadFile(file);
    ASSERT_EQ(saved.size(), 940u);
    EXPECT_EQ(saved.substr(409, 3), bytes.substr(409, 3));                      // reserved
    EXPECT_EQ(saved.substr(5 + 10, 403 - 10), bytes.substr(5 + 10, 403 - 10));  // after the NUL
    EXPECT_EQ(saved.substr(0, 4), std::string("\x03\0\0\0", 4));
    EXPECT_EQ(FilesInDir(), 1u);  // no temporary file left
}

TEST_F(Settings, MissingTerminatorIsReadWithinTheField) {
    TOptData o = DefaultOptions();
    std::memset(o.FixedDir, 'a', sizeof o.FixedDir);
    EXPECT_EQ(FieldText(o.FixedDir).size(), 403u);
    SetFieldText(o.FixedDir, std::string(500, 'b'));
    EXPECT_EQ(FieldText(o.FixedDir), std::string(402, 'b'));
    SetFieldText(o.FixedDir, std::string(401, 'c') + "表");  // never half a character
    EXPECT_EQ(FieldText(o.FixedDir), std::string(401, 'c'));
}

TEST_F(Settings, ReadOnlyFileFailsAndStaysAsItWas) {
    TOptData old = DefaultOptions();
    old.KeepPos = 1;
    ASSERT_TRUE(SaveOptions(old, exeDir));
    const std::string before = ReadFile(file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    TOptData o;
    EXPECT_TRUE(LoadOptions(o, exeDir));  // still loads
    EXPECT_EQ(o.KeepPos, 1);
    o.KeepPos = 0;
    EXPECT_FALSE(SaveOptions(o, exeDir));
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(Settings, SaveKeepsTheFilesMode) {
    ASSERT_TRUE(SaveOptions(DefaultOptions(), exeDir));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(SaveOptions(DefaultOptions(), exeDir));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Settings, InterruptedSaveLeavesTheOldFileWhole) {
    TOptData old = DefaultOptions();
    old.Top = 111;
    ASSERT_TRUE(SaveOptions(old, exeDir));
    const std::string before = ReadFile(file);
    TOptData neu = old;
    neu.Top = 222;
    bool hookRan = false;
    EXPECT_FALSE(SaveOptionsTo(neu, file.string(), [&] {
        hookRan = true;
        return false;
    }));
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(FilesInDir(), 1u);
}

// Where the program folder cannot take the file and holds none, the settings go to the user's
// configuration folder, made on the first save. Under root permission bits stop nothing, so the
// folder is made unwritable by a read-only mount, or by lying below a regular file.
TEST_F(Settings, UnwritableProgramFolderSavesInTheConfigFolder) {
    const fs::path config = dir / "xdg";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    WriteFile(dir / "plain", "x");
    const std::string belowAFile = (dir / "plain" / "lib").string() + "/";
    std::vector<std::string> programs = {belowAFile};
    testsupport::TmpfsMount readOnly((dir / "ro").string(), "size=64k", MS_RDONLY);
    if (readOnly.Mounted()) programs.push_back((dir / "ro").string() + "/");
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        fs::remove_all(config);
        EXPECT_EQ(SettingsFilePath(program), (config / "tovra2" / "Tovra2.Dat").string());
        TOptData o = DefaultOptions();
        o.Top = 77;
        std::string why;
        ASSERT_TRUE(SaveOptions(o, program, &why)) << why;
        TOptData back;
        ASSERT_TRUE(LoadOptions(back, program));
        EXPECT_EQ(back.Top, 77);
        EXPECT_EQ(fs::file_size(config / "tovra2" / "Tovra2.Dat"), sizeof(TOptData));
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

// The place of the file, for each kind of program folder and environment.
TEST_F(Settings, PlaceOfTheSettingsFile) {
    WriteFile(dir / "plain", "x");
    fs::create_directories(dir / "ro-with-file");
    WriteFile(dir / "ro-with-file" / "Tovra2.Dat", std::string(940, '\0'));
    struct Case {
        std::string exe, configHome, home, folder;
        bool portable;
    } cases[] = {
        {exeDir, "/c", "/h", exeDir, true},  // writable: beside the program
        {dir.string() + "/plain/x", "/c", "/h", "/c/tovra2/", false},
        {dir.string() + "/plain/x", "", "/h", "/h/.config/tovra2/", false},
        {dir.string() + "/plain/x", "relative", "/h/", "/h/.config/tovra2/", false},  // not absolute: ignored
        {dir.string() + "/plain/x", "", "", dir.string() + "/plain/x/", true},        // nowhere else to go
    };
    for (const Case& c : cases) {
        const SettingsPlace place = ChooseSettingsPlace(c.exe, c.configHome, c.home);
        EXPECT_EQ(place.folder, c.folder) << c.exe << " " << c.configHome << " " << c.home;
        EXPECT_EQ(place.portable, c.portable) << c.exe;
    }
    // A folder that already holds the file keeps it there, writable or not.
    EXPECT_TRUE(ChooseSettingsPlace((dir / "ro-with-file").string(), "/c", "/h").portable);
}

TEST_F(Settings, ALinkIsSavedThroughToItsTarget) {
    fs::create_directories(dir / "real");
    TOptData old = DefaultOptions();
    ASSERT_TRUE(SaveOptionsTo(old, (dir / "real" / "settings.dat").string(), nullptr));
    fs::create_symlink("real/settings.dat", file);
    TOptData o = DefaultOptions();
    o.Left = 321;
    std::string why;
    ASSERT_TRUE(SaveOptions(o, exeDir, &why)) << why;
    EXPECT_TRUE(fs::is_symlink(file));
    TOptData back;
    ASSERT_TRUE(LoadOptions(back, exeDir));
    EXPECT_EQ(back.Left, 321);
    EXPECT_EQ(fs::file_size(dir / "real" / "settings.dat"), sizeof(TOptData));
}

TEST_F(Settings, TheOldFilesOwnerIsKept) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    ASSERT_TRUE(SaveOptions(DefaultOptions(), exeDir));
    ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
    ASSERT_TRUE(SaveOptions(DefaultOptions(), exeDir));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
}

TEST_F(Settings, StaleTemporariesOfAKilledSaveAreCleared) {
    // A child that has ended gives a pid that no process holds.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), live = std::to_string(getppid());
    const std::string deadWriter = ".Tovra2.Dat.tovra-" + dead + "-0-1f.tmp";
    const std::string deadUnhidden = "Tovra2.Dat.tovra-" + dead + "-3-a.tmp";  // as earlier saves named them
    const std::string liveWriter = ".Tovra2.Dat.tovra-" + live + "-0-1.tmp";
    for (const std::string& n : {deadWriter, deadUnhidden, liveWriter}) WriteFile(dir / n, "partial");
    // The user's own files beside the settings, however much their names look like temporaries
    // and however old they are.
    const std::vector<std::string> users = {"Tovra2.Dat.backup",
                                            "Tovra2.Dat.a1B2c3",
                                            "Tovra2.Dat.tovra-" + dead + "-old",
                                            "Tovra2.Dat.tovra-" + dead + "-0-1.tmp.keep",
                                            ".Tovra2.Dat.tovra-" + dead + "-x-1.tmp",
                                            "other.a1B2c3"};
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const std::string& n : users) {
        WriteFile(dir / n, "mine");
        fs::last_write_time(dir / n, old);
    }
    // Of the right shape but longer than a record: not a temporary of ours.
    const std::string large = ".Tovra2.Dat.tovra-" + dead + "-1-2.tmp";
    WriteFile(dir / large, std::string(sizeof(TOptData) + 1, 'x'));
    ASSERT_TRUE(SaveOptions(DefaultOptions(), exeDir));
    EXPECT_FALSE(fs::exists(dir / deadWriter));
    EXPECT_FALSE(fs::exists(dir / deadUnhidden));
    EXPECT_TRUE(fs::exists(dir / liveWriter));  // a save of another running program
    EXPECT_TRUE(fs::exists(dir / large));
    for (const std::string& n : users) {
        EXPECT_TRUE(fs::exists(dir / n)) << n;
        EXPECT_EQ(ReadFile(dir / n), "mine") << n;
    }
}

// A save names its new file only for the moment before the rename, and then with a hidden name
// of the shape the clearing looks for.
TEST_F(Settings, TheNewFilesNameIsHiddenUntilItReplacesTheOld) {
    ASSERT_TRUE(SaveOptions(DefaultOptions(), exeDir));
    std::vector<std::string> seen;
    ASSERT_TRUE(SaveOptionsTo(DefaultOptions(), file.string(), [&] {
        for (const auto& e : fs::directory_iterator(dir)) seen.push_back(e.path().filename().string());
        return true;
    }));
    ASSERT_EQ(seen.size(), 2u);
    const std::string temp = seen[0] == "Tovra2.Dat" ? seen[1] : seen[0];
    EXPECT_EQ(temp.rfind(".Tovra2.Dat.tovra-" + std::to_string(getpid()) + "-", 0), 0u) << temp;
    EXPECT_EQ(FilesInDir(), 1u);
}

// An installed program keeps its settings in the user's configuration folder only, also when
// root runs it and may write into the program's folder, and also when that folder holds a file.
TEST_F(Settings, AnInstalledProgramKeepsNoSettingsBesideItself) {
    // /usr/lib is where the package puts the program; root may write there.
    SettingsPlace place = ChooseSettingsPlace("/usr/lib", "/c", "/h");
    EXPECT_EQ(place.folder, "/c/tovra2/");
    EXPECT_FALSE(place.portable);
    EXPECT_TRUE(InstalledFolder("/usr/lib/"));
    // Reached through a link from a folder of the user's own: the folder it leads to counts.
    fs::create_directory_symlink("/usr/lib", dir / "lib-link");
    EXPECT_FALSE(ChooseSettingsPlace((dir / "lib-link").string(), "/c", "/h").portable);
    // No home either: nowhere, rather than the program's folder.
    place = ChooseSettingsPlace("/usr/lib", "", "");
    EXPECT_EQ(place.folder, "");
    EXPECT_FALSE(place.portable);
    // A folder of the user's own is a build tree or a portable copy.
    EXPECT_FALSE(InstalledFolder(exeDir));
    EXPECT_TRUE(ChooseSettingsPlace(exeDir, "/c", "/h").portable);
}

TEST_F(Settings, AFolderOfAnotherUserIsAnInstalledProgramsFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    const fs::path other = dir / "other";
    fs::create_directories(other);
    WriteFile(other / "Tovra2.Dat", std::string(sizeof(TOptData), '\0'));
    ASSERT_EQ(::chown(other.c_str(), 4321, 4321), 0);
    const std::string program = other.string() + "/";
    EXPECT_TRUE(InstalledFolder(program));
    const SettingsPlace place = ChooseSettingsPlace(program, (dir / "xdg").string(), "/h");
    EXPECT_EQ(place.folder, (dir / "xdg" / "tovra2").string() + "/");
    EXPECT_FALSE(place.portable);
}

TEST_F(Settings, WithoutHomeTheUserDatabaseGivesOne) {
    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string keptHome = home ? home : "";
    ::unsetenv("HOME");
    // The user database still knows a home: the settings go there, not beside /usr/lib.
    EXPECT_NE(SettingsFilePath("/usr/lib/"), "/usr/lib/Tovra2.Dat");
    EXPECT_FALSE(SettingsFilePath("/usr/lib/").empty());
    if (!keptHome.empty()) ::setenv("HOME", keptHome.c_str(), 1);
}

// The read-only file is told of once a run, and in later runs only when it is another file or
// has changed. Each run is a process of its own.
TEST_F(Settings, AReadOnlyFileIsToldOfOnce) {
    const fs::path state = dir / "state";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ASSERT_TRUE(SaveOptions(DefaultOptions(), exeDir));
    auto run = [&](int asks) {
        const pid_t child = fork();
        if (child == 0) {
            int told = 0;
            for (int i = 0; i < asks; ++i) told += ReadOnlyNoticeDue(exeDir) ? 1 : 0;
            _exit(told);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run(3), 1);  // once in a run, however often it closes
    EXPECT_EQ(run(1), 0);  // the same file, unchanged: not again
    EXPECT_TRUE(fs::exists(state / "tovra2" / "notices"));
    EXPECT_EQ(ReadFile(file).size(), sizeof(TOptData));  // nothing of it in the record
    // Changed since: told again, once.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_EQ(run(2), 1);
    EXPECT_EQ(run(1), 0);
    // Another file in its place: told again.
    ASSERT_TRUE(SaveOptions(DefaultOptions(), exeDir));
    EXPECT_EQ(run(1), 1);
    ::unsetenv("XDG_STATE_HOME");
}

// A FIFO or a device under the settings file's name would block a plain open for ever.
TEST_F(Settings, AFifoIsNeitherReadNorReplaced) {
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    TOptData o;
    EXPECT_FALSE(LoadOptions(o, exeDir));
    const TOptData defaults = DefaultOptions();
    EXPECT_EQ(std::memcmp(&o, &defaults, sizeof o), 0);
    std::string why;
    EXPECT_FALSE(SaveOptions(DefaultOptions(), exeDir, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(fs::is_fifo(file));
}
}  // namespace

namespace {
// A save killed at any moment leaves the settings file whole: the old record or the new one.
TEST_F(Settings, KilledSavesLeaveAWholeRecord) {
    TOptData a = DefaultOptions(), b = DefaultOptions();
    a.Top = 1;
    std::memset(b.FixedDir, 'b', 300);
    b.Top = 2;
    ASSERT_TRUE(SaveOptions(a, exeDir));
    const std::string bytesA(reinterpret_cast<const char*>(&a), sizeof a);
    const std::string bytesB(reinterpret_cast<const char*>(&b), sizeof b);
    std::mt19937 rng(940);
    for (int round = 0; round < 200; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) SaveOptions(i % 2 ? a : b, exeDir);
        }
        usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string now = ReadFile(file);
        ASSERT_TRUE(now == bytesA || now == bytesB) << "round " << round << ": " << now.size() << " bytes";
    }
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path() != file) fs::remove(e.path());  // temporaries of killed saves, never under the real name
}
}  // namespace
