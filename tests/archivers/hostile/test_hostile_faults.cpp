// Destinations that cannot take the files: a read-only one, one that is a file, a full disk.
// Each fails cleanly: a non-zero result with a reason, no partial file, the archive unchanged.
#include <sys/mount.h>
#include <sys/stat.h>

#include "Hostile.h"
#include "support/Files.h"

using namespace hostile;

namespace {

const std::string kFine = "fine\n";

// 1 MiB that no small file system takes, stored, then a small member.
std::string Big() {
    std::string s(1 << 20, '\0');
    std::uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

using testsupport::TmpfsMount;

class HostileFaults : public ::testing::TestWithParam<Fmt> {
protected:
    // Builds the archive in the sandbox and extracts it into `dest`; checks that nothing beside
    // `dest` changed (the archive included) and that nothing partial was left in `dest`.
    Outcome Extract(Sandbox& box, const std::string& dest, rlim_t fileLimit = 0) {
        const Fmt fmt = GetParam();
        const std::string archive = box.Root() + "/a" + Extension(fmt);
        WriteFile(archive, Build(fmt, {File("big.bin", Big()), File("ok.txt", kFine)}).bytes);
        const std::string skip = std::filesystem::path(dest).lexically_relative(box.Root()).string();
        const auto before = Snapshot(box.Root(), skip);
        const Outcome o = ListAndExtract(KindOf(fmt), archive, dest, fileLimit);
        EXPECT_TRUE(o.finished) << Describe(o);
        EXPECT_EQ(Snapshot(box.Root(), skip), before) << "something beside the destination changed";
        if (std::filesystem::is_directory(dest)) {
            const auto tree = Snapshot(dest);
            EXPECT_TRUE(Leftovers(tree).empty()) << "temporary file left: " << Leftovers(tree).front();
            EXPECT_EQ(tree.count("big.bin"), 0u) << "a partial file under its real name";
        }
        EXPECT_NE(o.rc, 0) << Describe(o);
        EXPECT_FALSE(o.reason.empty());
        return o;
    }
};

TEST_P(HostileFaults, DestinationIsAFile) {
    Sandbox box;
    WriteFile(box.Root() + "/plain", "a file\n");
    Extract(box, box.Root() + "/plain");
    EXPECT_EQ(ReadFile(box.Root() + "/plain"), "a file\n");
}

TEST_P(HostileFaults, DestinationBelowAFile) {
    Sandbox box;
    WriteFile(box.Root() + "/plain", "a file\n");
    Extract(box, box.Root() + "/plain/sub");
    EXPECT_EQ(ReadFile(box.Root() + "/plain"), "a file\n");
}

TEST_P(HostileFaults, ReadOnlyDestination) {
    Sandbox box;
    const std::string ro = box.Root() + "/ro";
    std::unique_ptr<TmpfsMount> mount;
    if (geteuid() == 0) {
        // Permission bits do not stop root; a read-only file system does.
        mount = std::make_unique<TmpfsMount>(ro, "size=64k", MS_RDONLY);
        if (!mount->Mounted()) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
    } else {
        std::filesystem::create_directories(ro);
        chmod(ro.c_str(), 0555);
    }
    Extract(box, ro);                // exists, cannot be written
    Extract(box, ro + "/new/dest");  // cannot be made
    EXPECT_TRUE(Snapshot(ro).empty());
}

TEST_P(HostileFaults, FileSizeLimitActsAsDiskFull) {
    Sandbox box;
    const Outcome o = Extract(box, box.Dest(), 64 * 1024);
    // Every entry is tried: the small one after the failed one still arrives.
    EXPECT_EQ(ReadFile(box.Dest() + "/ok.txt"), kFine) << Describe(o);
}

TEST_P(HostileFaults, FullTmpfs) {
    Sandbox box;
    const std::string full = box.Root() + "/full";
    TmpfsMount mount(full, "size=256k", 0);
    if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const Outcome o = Extract(box, full + "/dest");
    // Members are written on several threads, so the small one may meet the full disk too while
    // the big one fills it: whole or absent, never partial.
    if (std::filesystem::exists(full + "/dest/ok.txt")) {
        EXPECT_EQ(ReadFile(full + "/dest/ok.txt"), kFine) << Describe(o);
    }
}

// A FIFO named like an archive: check, count, list and extract all answer at once with a refusal
// instead of waiting for a writer that never comes.
TEST_P(HostileFaults, FifoNamedLikeAnArchive) {
    Sandbox box;
    const Fmt fmt = GetParam();
    const std::string fifo = box.Root() + "/pipe" + Extension(fmt);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Lib& lib = LibFor(KindOf(fmt));
    const Outcome o = RunIsolated(
        [&](std::string& reason) {
            lib.List(fifo);
            return lib.Command(ExtractLine(KindOf(fmt), fifo, box.Dest()), reason);
        },
        10);
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_NE(o.rc, 0);
    EXPECT_FALSE(o.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileFaults, ::testing::ValuesIn(AllFormats()), FmtTestName);

}  // namespace
