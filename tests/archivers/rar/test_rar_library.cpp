// UnRar32.so as the program uses it, on RAR archives of the shared corpus (Debian has no tool that
// writes RAR): volume sets in both namings, encryption, and what the other files of a set are.
#include <openssl/evp.h>

#include "KindTest.h"

namespace {

using namespace kindtest;
using testsupport::Kind;

constexpr Kind kRar = Kind(akRar);

std::string Corpus(const std::string& name) { return std::string(RAR_CORPUS) + "/" + name; }

std::string Sha256(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += "0123456789abcdef"[md[i] >> 4];
        out += "0123456789abcdef"[md[i] & 15];
    }
    return out;
}

class RarLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(Corpus("rarfile__rar3-vols.part1.rar"))) GTEST_SKIP() << "no corpus here";
    }
};

// The set's two files, as unar (which reads the whole set) writes them.
const std::map<std::string, std::string> kVolsFiles = {
    {"vols/bigfile.txt", "57613b4a0d18b31472c9abe90780dcaf834f4edf48e79008f027a99710cf3632"},
    {"vols/smallfile.txt", "6805973b24128edda3148235c77a7f7b5a7a9be6272bc882a6e030871b2b18d1"},
};

std::map<std::string, std::string> Hashes(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const std::string& f : testsupport::FilesBelow(root)) out[f] = Sha256(testsupport::ReadFile(root + "/" + f));
    return out;
}

TEST_F(RarLibrary, AVolumeSetInBothNamings) {
    testsupport::TempDir dir;
    // x.part1.rar, x.part2.rar, x.part3.rar as stored; then the same volumes as x.rar, x.r00, x.r01.
    Ran r = Extract(kRar, Corpus("rarfile__rar3-vols.part1.rar"), dir / "parts");
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(Hashes(dir / "parts"), kVolsFiles);
    fs::create_directories(dir / "old");
    fs::copy_file(Corpus("rarfile__rar3-vols.part1.rar"), dir / "old/x.rar");
    fs::copy_file(Corpus("rarfile__rar3-vols.part2.rar"), dir / "old/x.r00");
    fs::copy_file(Corpus("rarfile__rar3-vols.part3.rar"), dir / "old/x.r01");
    r = Extract(kRar, dir / "old/x.rar", dir / "old/out");
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(Hashes(dir / "old/out"), kVolsFiles);
    // Without its last volume the set fails with a reason, and what is whole stays whole.
    fs::remove(dir / "old/x.r01");
    r = Extract(kRar, dir / "old/x.rar", dir / "old/cut");
    EXPECT_NE(r.rc, 0);
    EXPECT_GT(r.text.size(), 5u);
    for (const auto& [file, hash] : Hashes(dir / "old/cut")) EXPECT_EQ(kVolsFiles.at(file), hash) << file;
}

TEST_F(RarLibrary, EncryptedMembersAndHeaders) {
    testsupport::TempDir dir;
    // RAR 4: the encrypted members are named and refused, the others come out.
    const Ran r = Extract(kRar, Corpus("sharpcompress__Rar.encrypted_filesOnly.rar"), dir / "psw");
    EXPECT_EQ(r.rc, ARCHIVER_UNSUPPORTED) << r.text;
    EXPECT_NE(r.text.find("暗号化されています。RAR の暗号化には、このライブラリは対応していません"), std::string::npos)
        << r.text;
    // RAR5: libarchive 3.6 does not mark an encrypted member; the library finds its encryption
    // record in the file header itself.
    const Ran r5 = Extract(kRar, Corpus("rarfile__rar5-psw.rar"), dir / "psw5");
    EXPECT_EQ(r5.rc, ARCHIVER_UNSUPPORTED) << r5.text;
    EXPECT_NE(r5.text.find("stest1.txt: 暗号化されています。RAR の暗号化"), std::string::npos) << r5.text;
    const Ran mixed5 = Extract(kRar, Corpus("sharpcompress__Rar5.encrypted_filesOnly.rar"), dir / "mixed5");
    EXPECT_EQ(mixed5.rc, ARCHIVER_UNSUPPORTED) << mixed5.text;
    EXPECT_NE(mixed5.text.find("暗号化されています。RAR の暗号化"), std::string::npos) << mixed5.text;
    // Encrypted headers, RAR 4 and RAR5: still a RAR archive to CheckArchive, refused with the reason.
    for (const char* f : {"rarfile__rar5-hpsw.rar", "rarfile__rar3-comment-hpsw.rar"}) {
        const Ran h = Extract(kRar, Corpus(f), dir / "hpsw");
        EXPECT_EQ(h.rc, ARCHIVER_UNSUPPORTED) << f << ": " << h.text;
        EXPECT_NE(h.text.find("ヘッダーが暗号化されています。RAR の暗号化"), std::string::npos) << h.text;
        EXPECT_EQ(testsupport::Library(kRar).Check(Corpus(f)), 1) << f;
    }
}

}  // namespace
