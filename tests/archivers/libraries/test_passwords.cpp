// Passwords through the built libraries, as the program sends them: -p<password> in the print and
// extract commands of the ZIP and ARJ libraries, over archives made by real tools (zip, 7zz,
// bsdtar, arj; see tests/data/*/README.md). Refused everywhere else, and never repeated in any
// output text or written to any file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archiver.h"
#include "support/ArchiverLib.h"
#include "support/Checksums.h"
#include "support/Files.h"

using testsupport::Kind;
using testsupport::Quote;
using testsupport::TempDir;
using testsupport::Tree;

namespace {

const std::string kData = TOVRA_TEST_DATA;
const std::string kCorpus = TOVRA_CORPUS;
constexpr int kCommandError = 1;  // the line makes no sense (an unknown switch ...)
constexpr int kDataError = 8;     // damaged data

// data.txt of tests/data/zip/make_fixtures.sh, made again here from its definition.
std::string DataTxt() {
    std::string s;
    char line[96];
    for (int i = 0; i < 1700; ++i) {
        std::snprintf(line, sizeof line, "line %05d トヴラ２ archive text %03d\n", i, i * 7919 % 1000);
        s += line;
    }
    return s;
}

struct Expect {
    std::string member;
    std::uint64_t size;
    std::uint32_t crc;  // CRC-32 of the original file (7zz's or arj's listing, or computed here)
};

Expect Of(const std::string& member, const std::string& content) {
    return {member, content.size(), testsupport::Crc32(content)};
}

struct Fixture {
    Kind kind;
    std::string archive;  // below tests/data, or the corpus
    std::string password;
    std::vector<Expect> members;  // in archive order: the first is the first to fail
};

const std::vector<Fixture>& Fixtures() {
    static const std::vector<Fixture> list = [] {
        const std::string data = DataTxt(), small = "short\n", part = data.substr(0, 5000);
        const Expect words{"words.txt", 21863, 0x31241BBF}, four{"four.txt", 21863, 0x31241BBF};
        return std::vector<Fixture>{
            {Kind::Zip, kData + "/zip/zipcrypto.zip", "secret", {Of("data.txt", data)}},
            {Kind::Zip, kData + "/zip/zipcrypto_stored.zip", "secret", {Of("part.txt", part), Of("small.txt", small)}},
            {Kind::Zip, kData + "/zip/7z_aes.zip", "secret", {Of("data.txt", data)}},
            {Kind::Zip, kData + "/zip/7z_aes128.zip", "secret", {Of("data.txt", data), Of("small.txt", small)}},
            {Kind::Zip, kData + "/zip/7z_aes192_stored.zip", "secret", {Of("part.txt", part), Of("small.txt", small)}},
            {Kind::Zip, kData + "/zip/7z_aes_bzip2.zip", "secret", {Of("data.txt", data)}},
            {Kind::Zip, kData + "/zip/7z_aes_lzma.zip", "secret", {Of("data.txt", data)}},
            {Kind::Zip, kData + "/zip/7z_aes_deflate64.zip", "secret", {Of("data.txt", data)}},
            {Kind::Zip, kData + "/zip/bsdtar_aes256.zip", "secret", {Of("data.txt", data), Of("small.txt", small)}},
            // Made by other writers (WinZip, Info-ZIP): sizes and CRCs from 7zz's extraction.
            {Kind::Zip,
             kCorpus + "/zip/libarchive/test_read_format_zip_traditional_encryption_data.zip",
             "12345678",
             {{"bar.txt", 495, 0xa4d8fd47}, {"foo.txt", 495, 0xb493c7eb}}},
            {Kind::Zip,
             kCorpus + "/zip/libarchive/test_read_format_zip_winzip_aes128.zip",
             "password",
             {{"README", 6818, 0x864d90bb}}},
            {Kind::Zip,
             kCorpus + "/zip/libarchive/test_read_format_zip_winzip_aes256.zip",
             "password",
             {{"README", 6818, 0x864d90bb}}},
            {Kind::Arj, kData + "/arj/secret.arj", "secret", {Of("plain.txt", "stored and garbled\n"), words, four}},
            {Kind::Arj,
             kData + "/arj/gvol.arj",
             "secret",
             {{"rnd.bin", 12000, 0x61a415e7}, Of("plain.txt", "stored and garbled\n")}},
            {Kind::Arj, kData + "/arj/garbled.arj", "pw", {{"g.txt", 24, 0x82208217}}},
        };
    }();
    return list;
}

// The raw command entry: the whole output buffer is kept, also what follows the first NUL.
class Lib : public testsupport::ArchiverLib {
public:
    explicit Lib(Kind k) : ArchiverLib(k), kind(k) {
        cmd = reinterpret_cast<ArchiverCommandFn>(dlsym(Handle(), testsupport::ExportPrefix(k)));
    }
    int Run(const std::string& line, std::uint32_t size = 4096) const {
        buffer.assign(size, '\x7f');
        const int rc = cmd(nullptr, line.c_str(), buffer.data(), size);
        text = std::string(buffer.c_str());
        // A failed print leaves an empty text and its reason right after the NUL.
        after = text.empty() && size > 1 ? std::string(buffer.c_str() + 1) : std::string();
        return rc;
    }
    std::string PrintWord() const { return kind == Kind::Zip ? "-p" : "p"; }
    std::string ExtractWord() const { return kind == Kind::Zip ? "-x" : "x"; }
    std::string Extract(const std::string& archive, const std::string& dest, const std::string& password,
                        const std::vector<std::string>& members = {}) const {
        std::string line = ExtractWord() + " " + password + " " + Quote(archive) + " " + Quote(dest + "/") + " ";
        for (const std::string& m : members) line += Quote(m) + " ";
        return line;
    }
    std::string Print(const std::string& archive, const std::string& member, const std::string& password) const {
        return PrintWord() + " " + password + " " + Quote(archive) + " " + Quote(member);
    }

    Kind kind;
    ArchiverCommandFn cmd = nullptr;
    // What the last command left: the whole buffer, its text, and what follows an empty text.
    mutable std::string buffer, text, after;
};

const Lib& LibOf(Kind k) { return testsupport::LibraryOf<Lib>(k); }

// The switch as the program writes it: -p, then the password in quotes with its quotes doubled.
std::string Switch(const std::string& password) { return "-p" + Quote(password); }

std::string Label(const Fixture& f) { return std::filesystem::path(f.archive).filename().string(); }

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(Passwords, TheRightPasswordGivesEveryMemberByteForByte) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(Label(f));
        if (!Exists(f.archive)) continue;  // the corpus may be missing on a fresh machine
        const Lib& lib = LibOf(f.kind);
        ASSERT_TRUE(lib.cmd) << lib.Error();
        TempDir t;
        ASSERT_EQ(lib.Run(lib.Extract(f.archive, t / "out", Switch(f.password))), 0) << lib.text;
        EXPECT_EQ(lib.text, "");
        for (const Expect& e : f.members) {
            const std::string got = testsupport::ReadFile(t / ("out/" + e.member));
            EXPECT_EQ(got.size(), e.size) << e.member;
            EXPECT_EQ(testsupport::Crc32(got), e.crc) << e.member;
            // Print gives the same bytes, with the switch in its plain unquoted form too.
            ASSERT_EQ(lib.Run(lib.Print(f.archive, e.member, "-p" + f.password), 1u << 20), 0) << lib.after;
            EXPECT_TRUE(lib.buffer.compare(0, got.size() + 1, got.c_str(), got.size() + 1) == 0) << e.member;
        }
        // Named members only.
        TempDir one;
        ASSERT_EQ(lib.Run(lib.Extract(f.archive, one / "out", Switch(f.password), {f.members.back().member})), 0)
            << lib.text;
        EXPECT_EQ(Tree(one / "out"), std::vector<std::string>{f.members.back().member});
    }
}

TEST(Passwords, AWrongPasswordIsItsOwnResultNamesTheMemberAndWritesNothing) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(Label(f));
        if (!Exists(f.archive)) continue;
        const Lib& lib = LibOf(f.kind);
        for (const char* wrong : {"wrong", "Secret", "secret1", "s"}) {
            TempDir t;
            EXPECT_EQ(lib.Run(lib.Extract(f.archive, t / "out", Switch(wrong))), ARCHIVER_WRONG_PASSWORD) << lib.text;
            EXPECT_NE(lib.text.find(f.members.front().member), std::string::npos) << lib.text;
            EXPECT_NE(lib.text.find("パスワードが違"), std::string::npos) << lib.text;
            // No file, no temporary: the destination holds nothing.
            EXPECT_TRUE(Tree(t / "out").empty());
            const Expect& e = f.members.front();
            EXPECT_EQ(lib.Run(lib.Print(f.archive, e.member, Switch(wrong))), ARCHIVER_WRONG_PASSWORD);
            EXPECT_EQ(lib.text, "");
            EXPECT_NE(lib.after.find(e.member), std::string::npos) << lib.after;
        }
    }
}

TEST(Passwords, WithoutAPasswordEncryptedMembersStillNeedOne) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(Label(f));
        if (!Exists(f.archive)) continue;
        const Lib& lib = LibOf(f.kind);
        TempDir t;
        EXPECT_EQ(lib.Run(lib.Extract(f.archive, t / "out", "")), ARCHIVER_ENCRYPTED) << lib.text;
        EXPECT_TRUE(Tree(t / "out").empty());
        EXPECT_EQ(lib.Run(lib.Print(f.archive, f.members.front().member, "")), ARCHIVER_ENCRYPTED);
        EXPECT_EQ(lib.text, "");
    }
}

// Where a ZIP member's data starts (after its local header), found by its name.
std::size_t DataOffset(const std::string& zip, const std::string& name) {
    const std::size_t at = zip.find(name);
    const std::size_t local = at - 30;
    EXPECT_EQ(zip.compare(local, 4, "PK\x03\x04"), 0);
    const auto le16 = [&](std::size_t p) {
        return static_cast<std::size_t>(static_cast<unsigned char>(zip[p])) |
               static_cast<std::size_t>(static_cast<unsigned char>(zip[p + 1])) << 8;
    };
    return local + 30 + le16(local + 26) + le16(local + 28);
}

// AES has an authentication code for damage and a verifier for the password: a changed byte of
// the data is damage (8), never a wrong password, even where no CRC is kept (AE-2).
TEST(Passwords, DamagedAesDataFailsItsAuthenticationCode) {
    struct Case {
        std::string archive, member;
        std::size_t at;  // from the member's data start: 12- or 16-byte salt, 2-byte verifier
    } cases[] = {
        {"7z_aes192_stored.zip", "part.txt", 14 + 2000},  // AE-2, stored: only the code can tell
        {"7z_aes192_stored.zip", "small.txt", 14 + 6},    // the code itself changed
        {"bsdtar_aes256.zip", "data.txt", 18 + 40},       // AE-1, deflate
    };
    const Lib& lib = LibOf(Kind::Zip);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + " " + c.member);
        TempDir t;
        std::string bytes = testsupport::ReadFile(kData + "/zip/" + c.archive);
        const std::size_t at = DataOffset(bytes, c.member) + c.at;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        const std::string damaged = t / "damaged.zip";
        testsupport::WriteFile(damaged, bytes);
        EXPECT_EQ(lib.Run(lib.Extract(damaged, t / "out", Switch("secret"), {c.member})), kDataError) << lib.text;
        EXPECT_NE(lib.text.find(c.member), std::string::npos) << lib.text;
        EXPECT_TRUE(Tree(t / "out").empty());
        EXPECT_EQ(lib.Run(lib.Print(damaged, c.member, Switch("secret")), 1u << 20), kDataError);
        EXPECT_EQ(lib.text, "");
        // The password is still checked first.
        EXPECT_EQ(lib.Run(lib.Print(damaged, c.member, Switch("wrong"))), ARCHIVER_WRONG_PASSWORD);
    }
    // The stored AE-2 member's reason says what failed.
    TempDir t;
    std::string bytes = testsupport::ReadFile(kData + "/zip/7z_aes192_stored.zip");
    bytes[DataOffset(bytes, "part.txt") + 100] ^= 1;
    testsupport::WriteFile(t / "d.zip", bytes);
    lib.Run(lib.Print(t / "d.zip", "part.txt", Switch("secret")), 1u << 20);
    EXPECT_NE(lib.after.find("認証コードが一致しません"), std::string::npos) << lib.after;
}

// ARJ's garbling has no check of its own, and garbled data decoded with a wrong password cannot
// be told from damage; the password was needed and given, so a failing garbled member is
// reported as a wrong password.
TEST(Passwords, DamagedGarbledDataIsReportedAsAWrongPassword) {
    TempDir t;
    std::string bytes = testsupport::ReadFile(kData + "/arj/secret.arj");
    bytes[bytes.size() - 100] ^= 0x01;  // inside four.txt's data, the last member's
    testsupport::WriteFile(t / "d.arj", bytes);
    const Lib& lib = LibOf(Kind::Arj);
    EXPECT_EQ(lib.Run(lib.Extract(t / "d.arj", t / "out", Switch("secret"))), ARCHIVER_WRONG_PASSWORD) << lib.text;
    EXPECT_NE(lib.text.find("four.txt"), std::string::npos) << lib.text;
    EXPECT_EQ(Tree(t / "out"), (std::vector<std::string>{"plain.txt", "words.txt"}));
}

// A main header that names a later encryption version (arj's GOST) is not garbling: its members
// are refused as unsupported, never "decoded" with the XOR and called a wrong password.
TEST(Passwords, ArjEncryptionBeyondGarblingIsUnsupported) {
    TempDir t;
    std::string bytes = testsupport::ReadFile(kData + "/arj/secret.arj");
    ASSERT_EQ(bytes.compare(0, 2, "\x60\xEA"), 0);
    const std::size_t size = static_cast<unsigned char>(bytes[2]) | static_cast<unsigned char>(bytes[3]) << 8;
    bytes[4 + 28] = 4;  // the main header's encryption version
    const std::uint32_t crc = testsupport::Crc32(std::string_view(bytes).substr(4, size));
    for (int k = 0; k < 4; ++k) bytes[4 + size + k] = static_cast<char>(crc >> (8 * k));
    testsupport::WriteFile(t / "gost.arj", bytes);
    const Lib& lib = LibOf(Kind::Arj);
    EXPECT_EQ(lib.Run(lib.Extract(t / "gost.arj", t / "out", Switch("secret"))), 6) << lib.text;
    EXPECT_NE(lib.text.find("暗号化バージョン 4"), std::string::npos) << lib.text;
    EXPECT_TRUE(Tree(t / "out").empty());
    EXPECT_EQ(lib.Run(lib.Extract(t / "gost.arj", t / "out", "")), ARCHIVER_ENCRYPTED);
}

// The switch is taken only where something decrypts: print and extract of ZIP and ARJ. Anywhere
// else it is refused like any unknown switch, and so are an empty or a repeated password.
TEST(Passwords, TheSwitchIsRefusedWhereNothingDecrypts) {
    TempDir t;
    const std::string lzh = t / "a.lzh";
    std::filesystem::copy_file(kData + "/lzh/jlha_h0_lh5.lzh", lzh);
    const std::string before = testsupport::ReadFile(lzh);
    const std::string zip = kData + "/zip/7z_aes.zip", arj = kData + "/arj/secret.arj";
    const std::string cab = kData + "/cab/mszip.cab";
    const std::string dest = Quote(t / "out/");
    struct Case {
        Kind kind;
        std::string line;
    } cases[] = {
        {Kind::Lzh, "x -d1 -psecret " + Quote(lzh) + " " + dest},
        {Kind::Lzh, "p -psecret " + Quote(lzh) + " \"x\""},
        {Kind::Lzh, "d -psecret " + Quote(lzh) + " \"x\""},
        {Kind::Cab, "-x -psecret " + Quote(cab) + " " + dest},
        {Kind::Zip, "d -psecret " + Quote(zip) + " \"data.txt\""},  // no delete word at all
        {Kind::Zip, "l -psecret " + Quote(zip)},
        {Kind::Zip, "-x -p " + Quote(zip) + " " + dest},  // no password
        {Kind::Zip, "-x -p\"\" " + Quote(zip) + " " + dest},
        {Kind::Zip, "-x -psecret -psecret " + Quote(zip) + " " + dest},  // twice
        {Kind::Arj, "d -psecret " + Quote(arj) + " \"plain.txt\""},
        {Kind::Arj, "x -P " + Quote(arj) + " " + dest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Lib& lib = LibOf(c.kind);
        EXPECT_EQ(lib.Run(c.line), kCommandError) << lib.text;
        EXPECT_EQ(lib.text.find("secret"), std::string::npos) << lib.text;
    }
    EXPECT_EQ(testsupport::ReadFile(lzh), before);
    EXPECT_FALSE(Exists(t / "out"));
    // The upper-case switch works like the lower-case one; a quoted "-p..." is an argument.
    const Lib& z = LibOf(Kind::Zip);
    EXPECT_EQ(z.Run("-p -Psecret " + Quote(zip) + " \"data.txt\"", 1u << 20), 0) << z.after;
    EXPECT_EQ(z.Run("-p \"-psecret\" " + Quote(zip) + " \"data.txt\""), kCommandError);
}

// No password ever reaches an output text or a file: every command of every library, right and
// wrong passwords, refused switches and failures, with one distinctive password.
TEST(Passwords, ThePasswordNeverAppearsInAnyOutput) {
    const std::string secret = "Qz8-PassWord-Xv";
    TempDir t;
    const std::string lzh = t / "a.lzh";  // a copy: delete must never reach tests/data
    std::filesystem::copy_file(kData + "/lzh/jlha_h0_lh5.lzh", lzh);
    std::vector<std::pair<Kind, std::string>> lines;
    int n = 0;
    auto dest = [&] { return t / ("out" + std::to_string(n++)); };
    for (Kind k : testsupport::kAllKinds) {
        const Lib& lib = LibOf(k);
        for (const std::string& form : {"-p" + secret, Switch(secret), Switch(secret) + " " + Switch(secret)}) {
            const std::string any = k == Kind::Lzh   ? lzh
                                    : k == Kind::Cab ? kData + "/cab/mszip.cab"
                                    : k == Kind::Zip ? kData + "/zip/methods.zip"
                                                     : kData + "/arj/m1.arj";
            lines.emplace_back(k, lib.ExtractWord() + " " + form + " " + Quote(any) + " " + Quote(dest() + "/"));
            lines.emplace_back(k, lib.PrintWord() + " " + form + " " + Quote(any) + " \"x\"");
            lines.emplace_back(k, "d " + form + " " + Quote(any) + " \"x\"");
            lines.emplace_back(k, "q " + form + " " + Quote(any));
            lines.emplace_back(
                k, lib.ExtractWord() + " " + form + " " + Quote(t / "missing.zip") + " " + Quote(dest() + "/"));
        }
    }
    for (const Fixture& f : Fixtures()) {
        if (!Exists(f.archive)) continue;
        const Lib& lib = LibOf(f.kind);
        for (const std::string& form : {Switch(secret), Switch(f.password)}) {
            lines.emplace_back(f.kind, lib.Extract(f.archive, dest(), form));
            lines.emplace_back(f.kind, lib.Extract(f.archive, dest(), form, {f.members.front().member, "missing"}));
            lines.emplace_back(f.kind, lib.Print(f.archive, f.members.front().member, form));
            lines.emplace_back(f.kind, lib.Print(f.archive, "missing", form));
        }
    }
    for (const auto& [k, line] : lines) {
        const Lib& lib = LibOf(k);
        for (std::uint32_t size : {4096u, 40u}) {
            lib.Run(line, size);
            EXPECT_EQ(lib.buffer.find(secret), std::string::npos) << line;
        }
    }
    // Nor in any file or name the extractions wrote.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(t.Path())) {
        EXPECT_EQ(entry.path().string().find(secret), std::string::npos);
        if (entry.is_regular_file()) {
            EXPECT_EQ(testsupport::ReadFile(entry.path().string()).find(secret), std::string::npos) << entry.path();
        }
    }
}

}  // namespace
