// The optional exports of the four built libraries, reached through dlopen as the program reaches
// them: progress reports and cancel on many-member archives, a cancelled LZH delete, the 64-bit
// sizes of a member over 4 GiB, an archive whose member would take the archive's own place, and
// the length of the last print.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Hostile.h"
#include "archive/CommandLine.h"
#include "support/Files.h"
#include "support/ProgressRecorder.h"

using namespace hostile;
using testsupport::ExpectCompleted;
using testsupport::ExpectThrottled;
using testsupport::ExpectWellFormed;
using testsupport::ProgressRecorder;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMembers = 3100;  // three batches of files extracted at once

std::string MemberName(std::size_t i) { return "d" + std::to_string(i % 17) + "/f" + std::to_string(i) + ".txt"; }

std::string MemberData(std::size_t i) {
    std::string s;
    const std::size_t n = 500 + (i * 7919) % 1500;
    for (std::size_t k = 0; k < n; ++k) s += static_cast<char>('a' + (i * 3 + k * 11) % 26);
    return s;
}

std::vector<Member> ManyMembers() {
    std::vector<Member> m;
    for (std::size_t i = 0; i < kMembers; ++i) m.push_back(File(MemberName(i), MemberData(i)));
    return m;
}

std::uint64_t ManyBytes() {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < kMembers; ++i) n += MemberData(i).size();
    return n;
}

// One format per kind: every library, with the way it schedules extraction (LZH, ZIP and ARJ
// decode on several threads, CAB decodes on one for the others).
const Fmt kKinds[] = {Fmt::Lzh2, Fmt::Zip, Fmt::Cab, Fmt::Arj};

class LibraryProgress : public ::testing::TestWithParam<Fmt> {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib().Loaded()) << lib().Error();
        ASSERT_TRUE(lib().HasOptional());
        archive_ = box_.Root() + "/many" + Extension(GetParam());
        WriteFile(archive_, Build(GetParam(), ManyMembers()).bytes);
    }
    void TearDown() override { lib().SetProgress(nullptr, nullptr); }
    const Lib& lib() const { return LibFor(KindOf(GetParam())); }
    int Extract(std::string& text) const {
        return lib().ArchiverLib::Command(ExtractLine(KindOf(GetParam()), archive_, box_.Dest()), &text, 1u << 20);
    }

    Sandbox box_;
    std::string archive_;
};

TEST_P(LibraryProgress, ReportsTheWholeRunOnTheCallingThread) {
    ProgressRecorder rec;
    ASSERT_EQ(lib().SetProgress(&ProgressRecorder::Callback, &rec), 0);
    std::string text;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(Extract(text), 0) << text;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ExpectWellFormed(rec.calls, std::this_thread::get_id(), archive_);
    ExpectCompleted(rec.calls, kMembers, ManyBytes());
    ExpectThrottled(rec.calls, seconds);
    EXPECT_EQ(testsupport::FilesBelow(box_.Dest()).size(), kMembers);

    // A null callback clears it: the next command (one member again) reports nothing.
    rec.calls.clear();
    ASSERT_EQ(lib().SetProgress(nullptr, &rec), 0);
    const std::string one = ExtractLine(KindOf(GetParam()), archive_, box_.Dest()) + Quote(MemberName(5));
    ASSERT_EQ(lib().ArchiverLib::Command(one, &text), 0) << text;
    EXPECT_TRUE(rec.calls.empty());
}

TEST_P(LibraryProgress, CancelLeavesOnlyWholeFilesAndListsThem) {
    // Every call sleeps past the interval, so the library reports at its next chance; the first
    // call that sees bytes written cancels. However far the threads got meanwhile, what is there
    // is whole and listed, and nothing else is.
    ProgressRecorder rec;
    rec.sleep = std::chrono::milliseconds(60);
    rec.cancelWhen = [](const TProgressInfo& info, std::size_t) { return info.BytesDone > 0; };
    ASSERT_EQ(lib().SetProgress(&ProgressRecorder::Callback, &rec), 0);
    std::string text;
    ASSERT_EQ(Extract(text), ARCHIVER_CANCELLED) << text;
    ExpectWellFormed(rec.calls, std::this_thread::get_id(), archive_);
    const std::set<std::string> files = testsupport::FilesBelow(box_.Dest());
    EXPECT_LT(files.size(), kMembers);
    for (const std::string& f : files) {
        ASSERT_EQ(f.find(".tovra-"), std::string::npos) << "a temporary was left: " << f;
        const std::size_t i = std::stoul(f.substr(f.find("/f") + 2));
        EXPECT_EQ(ReadFile(box_.Dest() + "/" + f), MemberData(i)) << f;
    }
    std::set<std::string> listed;
    EXPECT_TRUE(testsupport::CancelledText(text, KindName(KindOf(GetParam())), files.size(), kMembers, listed));
    EXPECT_EQ(listed, files);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LibraryProgress, ::testing::ValuesIn(kKinds), FmtTestName);

// A cancelled delete keeps the archive byte for byte and leaves no temporary; one that runs to
// the end reports the new archive's bytes.
TEST(LibraryProgressDelete, CancelKeepsTheArchive) {
    const Lib& lzh = LibFor(Kind::Lzh);
    ASSERT_TRUE(lzh.HasOptional());
    Sandbox box;
    const std::string archive = box.Root() + "/many.lzh";
    const std::string bytes = Build(Fmt::Lzh2, ManyMembers()).bytes;
    WriteFile(archive, bytes);
    const auto before = Snapshot(box.Root());
    ProgressRecorder rec;
    rec.sleep = std::chrono::milliseconds(60);
    rec.cancelWhen = [](const TProgressInfo&, std::size_t call) { return call == 2; };
    lzh.SetProgress(&ProgressRecorder::Callback, &rec);
    std::string text;
    EXPECT_EQ(lzh.Command("d -d1 " + Quote(archive) + " " + Quote(MemberName(7)), text), ARCHIVER_CANCELLED);
    EXPECT_EQ(text, "LZH: 中止しました（書庫は変わっていません）");
    EXPECT_EQ(Snapshot(box.Root()), before) << "the archive changed, or a temporary was left";
    ExpectWellFormed(rec.calls, std::this_thread::get_id(), archive);
    EXPECT_LT(rec.calls.back().info.BytesDone, rec.calls.back().info.BytesTotal);

    rec.calls.clear();
    rec.sleep = std::chrono::milliseconds(0);
    rec.cancelWhen = nullptr;
    EXPECT_EQ(lzh.Command("d -d1 " + Quote(archive) + " " + Quote(MemberName(7)), text), 0) << text;
    lzh.SetProgress(nullptr, nullptr);
    ExpectWellFormed(rec.calls, std::this_thread::get_id(), archive);
    ExpectCompleted(rec.calls, kMembers - 1, fs::file_size(archive));
    EXPECT_EQ(lzh.Names(archive).size(), kMembers - 1);
}

// ---------------------------------------------------------------------------------------------
// 64-bit sizes

// The records' sizes, and GetEntrySize64's, for every entry of `archive`.
struct Sizes {
    std::uint64_t original, compressed;
    bool operator==(const Sizes& o) const { return original == o.original && compressed == o.compressed; }
};
void ListSizes(const Lib& lib, const std::string& archive, std::vector<Sizes>& records, std::vector<Sizes>& full) {
    const HARC h = lib.Open(archive);
    ASSERT_NE(h, 0u);
    TEntryInfo info;
    Sizes s{};
    EXPECT_NE(lib.GetEntrySize64(h, &s.original, &s.compressed), 0) << "before anything was delivered";
    for (int rc = lib.FindFirst(h, "*", &info); rc == 0; rc = lib.FindNext(h, &info)) {
        records.push_back({info.OriginalSize, info.CompressedSize});
        ASSERT_EQ(lib.GetEntrySize64(h, &s.original, &s.compressed), 0);
        EXPECT_EQ(lib.GetEntrySize64(h, nullptr, nullptr), 0) << "a null pointer is skipped";
        full.push_back(s);
    }
    // The end of the listing keeps the last entry; a search that delivers nothing has none.
    Sizes last{};
    EXPECT_EQ(lib.GetEntrySize64(h, &last.original, &last.compressed), 0);
    EXPECT_TRUE(full.empty() || last == full.back());
    EXPECT_EQ(lib.FindFirst(h, "no such name", &info), -1);
    EXPECT_NE(lib.GetEntrySize64(h, &s.original, &s.compressed), 0);
    lib.Close(h);
    EXPECT_NE(lib.GetEntrySize64(h, &s.original, &s.compressed), 0) << "a closed handle";
}

// Small entries: the same sizes as the records, for every kind.
TEST(LibraryEntrySize64, SmallEntriesAsTheRecordsHaveThem) {
    for (Fmt f : kKinds) {
        SCOPED_TRACE(FmtName(f));
        Sandbox box;
        const std::string archive = box.Root() + "/small" + Extension(f);
        WriteFile(archive,
                  Build(f, {File("a.txt", "alpha"), File("b/c.txt", std::string(3000, 'c')), File("e", "")}).bytes);
        std::vector<Sizes> records, full;
        ListSizes(LibFor(KindOf(f)), archive, records, full);
        EXPECT_EQ(records.size(), 3u);
        EXPECT_EQ(full, records);
    }
}

// A member of 5 GiB (4.25 GiB packed) in a sparse file: listed, never decoded.
constexpr std::uint64_t kHugeOriginal = 5ull << 30;
constexpr std::uint64_t kHugePacked = (17ull << 30) / 4;
const char kHugeName[] = "huge.bin";

// Writes `head`, a hole of `hole` bytes, and `tail`.
void WriteSparse(const std::string& path, const std::string& head, std::uint64_t hole, const std::string& tail) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size() + hole)),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

// LZH level 2, the sizes in the 64-bit extension.
void HugeLzh(const std::string& path) {
    WriteSparse(path, BuildLzh64Header(kHugeName, kHugeOriginal, kHugePacked, 0), kHugePacked, std::string(1, '\0'));
}

// ZIP64, deflated (never decoded).
void HugeZip(const std::string& path) {
    const Zip64Member m = BuildZip64Member(kHugeName, 8, 0, kHugeOriginal, kHugePacked);
    WriteSparse(path, m.local, kHugePacked, m.tail);
}

TEST(LibraryEntrySize64, MemberOverFourGiB) {
    struct Case {
        Kind kind;
        const char* name;
        void (*make)(const std::string&);
    };
    for (const Case& c : {Case{Kind::Lzh, "huge.lzh", &HugeLzh}, Case{Kind::Zip, "huge.zip", &HugeZip}}) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const std::string archive = box.Root() + "/" + c.name;
        c.make(archive);
        std::vector<Sizes> records, full;
        ListSizes(LibFor(c.kind), archive, records, full);
        ASSERT_EQ(full.size(), 1u);
        EXPECT_EQ(records[0], (Sizes{0xFFFFFFFFu, 0xFFFFFFFFu}));
        EXPECT_EQ(full[0], (Sizes{kHugeOriginal, kHugePacked}));
    }
}

// ---------------------------------------------------------------------------------------------
// An archive holding a member of its own name, extracted into its own folder (named directly, or
// through a link to it): the archive stays byte for byte, that member fails with its reason, and
// the other members come out.
TEST(LibrarySelfReplacement, TheArchiveIsNeverReplaced) {
    for (Fmt f : kKinds)
        for (bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(FmtName(f)) + (throughLink ? ", through a link" : ""));
            Sandbox box;
            const std::string name = std::string("data") + Extension(f);
            const std::string archive = box.Root() + "/" + name;
            const std::string bytes =
                Build(f, {File("a.txt", "first"), File(name, "the member"), File("b.txt", "last")}).bytes;
            WriteFile(archive, bytes);
            std::string dest = box.Root();
            if (throughLink) {
                ASSERT_EQ(::symlink(box.Root().c_str(), (box.Root() + "/alias").c_str()), 0);
                dest = box.Root() + "/alias";
            }
            std::string text;
            EXPECT_EQ(LibFor(KindOf(f)).Command(ExtractLine(KindOf(f), archive, dest), text), 9);
            EXPECT_EQ(text, std::string(KindName(KindOf(f))) + ": " + name +
                                ": 読んでいる書庫を置き換えることになるため、書き出しません");
            EXPECT_EQ(ReadFile(archive), bytes);
            EXPECT_EQ(ReadFile(box.Root() + "/a.txt"), "first");
            EXPECT_EQ(ReadFile(box.Root() + "/b.txt"), "last");
            EXPECT_TRUE(Leftovers(Snapshot(box.Root())).empty());
        }
}

// The other volumes of an ARJ set are kept too, found by device and inode: a name that the
// extraction would replace is a hard link to the last volume.
TEST(LibrarySelfReplacement, AnArjVolumeIsNeverReplaced) {
    Sandbox box;
    for (const char* v : {"vol.arj", "vol.a01", "vol.a02"})
        WriteFile(box.Root() + "/" + v, ReadFile(std::string(TOVRA_TEST_DATA) + "/arj/" + v));
    const std::string last = ReadFile(box.Root() + "/vol.a02");
    ASSERT_EQ(::link((box.Root() + "/vol.a02").c_str(), (box.Root() + "/z.txt").c_str()), 0);
    std::string text;
    EXPECT_EQ(LibFor(Kind::Arj).Command(ExtractLine(Kind::Arj, box.Root() + "/vol.arj", box.Root()), text), 9);
    EXPECT_EQ(text, "ARJ: z.txt: 読んでいる書庫の分割ファイル vol.a02 を置き換えることになるため、書き出しません");
    EXPECT_EQ(ReadFile(box.Root() + "/vol.a02"), last);
    EXPECT_EQ(fs::file_size(box.Root() + "/rnd.bin"), 24000u);
}

}  // namespace

// GetPrintSize tells the bytes the thread's last command printed, zero bytes and all, for every
// kind that prints; after a failed print 0, after any other command (or none) a refusal.
TEST(LibraryPrintSize, TheBytesOfTheLastPrintOnThisThread) {
    const std::string utf16(
        "\xFF\xFE"
        "a\0b\0\n\0\x42\x30",
        10);  // ab, a line break, a kana
    for (Fmt f : {Fmt::Lzh2, Fmt::Zip, Fmt::Arj}) {
        SCOPED_TRACE(FmtName(f));
        const Kind kind = KindOf(f);
        const Lib& lib = LibFor(kind);
        const ArcExports& e = lib.Exports();
        ASSERT_TRUE(e.GetPrintSize);
        Sandbox box;
        const std::string archive = box.Root() + "/p" + Extension(f);
        WriteFile(archive, Build(f, {File("u.txt", utf16), File("big.txt", std::string(5000, 'x'))}).bytes);
        const auto k = static_cast<std::int32_t>(kind);
        std::vector<char> buffer(2000, '\x7f');
        auto print = [&](const std::string& member) {
            return e.Command(nullptr, PrintCommand(k, archive, member).c_str(), buffer.data(), 1000);
        };
        std::uint64_t size = 99;
        ASSERT_EQ(print("u.txt"), ARCHIVER_OK);
        EXPECT_EQ(e.GetPrintSize(&size), 0);
        EXPECT_EQ(size, utf16.size());
        EXPECT_EQ(std::string(buffer.data(), utf16.size()), utf16);
        // Cut by the buffer: what fits before the NUL.
        ASSERT_EQ(print("big.txt"), ARCHIVER_BUFFER_TOO_SMALL);
        EXPECT_EQ(e.GetPrintSize(&size), 0);
        EXPECT_EQ(size, 999u);
        // A failed print printed nothing; its reason after the empty text is not counted.
        ASSERT_EQ(print("none.txt"), ARCHIVER_NO_MATCH);
        EXPECT_EQ(e.GetPrintSize(&size), 0);
        EXPECT_EQ(size, 0u);
        // Another command since: no print to tell of.
        std::string text;
        lib.ArchiverLib::Command(ExtractLine(kind, archive, box.Dest()), &text);
        size = 99;
        EXPECT_NE(e.GetPrintSize(&size), 0);
        EXPECT_EQ(size, 0u);
        // Thread-local: a thread that printed nothing has nothing to tell.
        ASSERT_EQ(print("u.txt"), ARCHIVER_OK);
        int other = 0;
        std::uint64_t otherSize = 99;
        std::thread([&] { other = e.GetPrintSize(&otherSize); }).join();
        EXPECT_NE(other, 0);
        EXPECT_EQ(otherSize, 0u);
        EXPECT_EQ(e.GetPrintSize(&size), 0);
        EXPECT_EQ(size, utf16.size());
    }
}
