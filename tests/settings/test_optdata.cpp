#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/OptData.h"

namespace fs = std::filesystem;

namespace {
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
void Spit(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tovra_opt_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        exeDir = dir.string() + "/";
        file = dir / "Tovra2.Dat";
    }
    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
    }
    std::size_t FilesInDir() { return std::distance(fs::directory_iterator(dir), {}); }
    fs::path dir, file;
    std::string exeDir;
};

TEST_F(Settings, DefaultsByteForByte) {
    TOptData d = DefaultOptions();
    std::string expected(940, '\0');
    const std::string font = "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";  // ＭＳ ゴシック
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
        Spit(file, bytes);
        TOptData o;
        EXPECT_FALSE(LoadOptions(o, exeDir)) << size;
        TOptData d = DefaultOptions();
        EXPECT_EQ(std::memcmp(&o, &d, sizeof o), 0) << size;
        EXPECT_EQ(Slurp(file), bytes) << size;
    }
}

TEST_F(Settings, RoundTripKeepsReservedAndTrailingBytes) {
    std::string bytes(940, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    Spit(file, bytes);
    TOptData o;
    ASSERT_TRUE(LoadOptions(o, exeDir));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&o), sizeof o), bytes);
    o.FolMode = dmFixed;
    SetFieldText(o.FixedDir, "/srv/out/");
    ASSERT_TRUE(SaveOptions(o, exeDir));
    std::string saved = Slurp(file);
    ASSERT_EQ(saved.size(), 940u);
    EXPECT_EQ(saved.substr(409, 3), bytes.substr(409, 3));  // reserved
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
    const std::string before = Slurp(file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    TOptData o;
    EXPECT_TRUE(LoadOptions(o, exeDir));  // still loads
    EXPECT_EQ(o.KeepPos, 1);
    o.KeepPos = 0;
    EXPECT_FALSE(SaveOptions(o, exeDir));
    EXPECT_EQ(Slurp(file), before);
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
    const std::string before = Slurp(file);
    TOptData neu = old;
    neu.Top = 222;
    bool hookRan = false;
    EXPECT_FALSE(SaveOptionsTo(neu, file.string(), [&] {
        hookRan = true;
        return false;
    }));
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(Slurp(file), before);
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(Settings, UnwritableFolderFails) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(SaveOptions(DefaultOptions(), exeDir));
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
        const std::string now = Slurp(file);
        ASSERT_TRUE(now == bytesA || now == bytesB) << "round " << round << ": " << now.size() << " bytes";
    }
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path() != file) fs::remove(e.path());  // temporaries of killed saves, never under the real name
}
}  // namespace
