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
    const std::string deadWriter = "Tovra2.Dat.tovra-" + std::to_string(gone) + "-0-1.tmp";
    const std::string liveWriter = "Tovra2.Dat.tovra-" + std::to_string(getppid()) + "-0-1.tmp";
    for (const std::string& n : {deadWriter, liveWriter, std::string("Tovra2.Dat.a1B2c3"), std::string("other.a1B2c3")})
        WriteFile(dir / n, "partial");
    // An older program's mkstemp temporaries tell no writer: only an old one is taken for stale.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(dir / "Tovra2.Dat.a1B2c3", old);
    ASSERT_TRUE(SaveOptions(DefaultOptions(), exeDir));
    EXPECT_FALSE(fs::exists(dir / deadWriter));
    EXPECT_FALSE(fs::exists(dir / "Tovra2.Dat.a1B2c3"));
    EXPECT_TRUE(fs::exists(dir / liveWriter));  // a save of another running program
    EXPECT_TRUE(fs::exists(dir / "other.a1B2c3"));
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
