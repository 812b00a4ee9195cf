// Progress reports and cancel through the shared command layer, on every way the extraction
// schedules its work (one thread, files shared between threads, one thread decoding ahead for the
// others): what the callback is told, from which thread, and what a cancel leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Commands.h"
#include "FakeFormat.h"
#include "Progress.h"
#include "support/Files.h"
#include "support/ProgressRecorder.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// Deterministic data for item i, so a file found on disk can be checked from its number alone. The
// length runs from 100 to 799 bytes and so is never zero: i = 1 gives 100 + 7919 % 700 = 319.
std::string Content(std::size_t i) {
    std::string s;
    const std::size_t n = 100 + (i * 7919) % 700;
    // k * 13 % 26 is only ever 0 or 13, so each file alternates two letters ("bobo..." for i = 1).
    // Letters repeat every 26 items and lengths every 700, so no two of the 2100 files are equal
    // and data that landed under the wrong name shows up.
    for (std::size_t k = 0; k < n; ++k) s += static_cast<char>('a' + (i + k * 13) % 26);
    return s;
}

using testsupport::CancelledText;
using testsupport::ExpectCompleted;
using testsupport::ExpectThrottled;
using testsupport::ExpectWellFormed;
using Recorder = testsupport::ProgressRecorder;

// Regular files below `root`, relative.
std::set<std::string> Files(const std::string& root) {
    std::set<std::string> out;
    for (const std::string& p : testsupport::Tree(root)) {
        struct stat st;
        // lstat keeps a symbolic link from counting as the file it points to; folders and paths
        // that cannot be examined are skipped too.
        if (lstat((root + "/" + p).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.insert(p);
    }
    return out;
}

// The parameter is the number of extraction threads and whether the fake format says its members
// can be read concurrently. Both go into global settings, so every test body runs under each
// combination.
class ProgressTest : public ::testing::TestWithParam<std::tuple<unsigned, bool>> {
protected:
    static constexpr std::size_t kFiles = 2100;  // more than two batches of files

    void SetUp() override {
        arc::SetExtractThreads(std::get<0>(GetParam()));
        fake::Concurrent() = std::get<1>(GetParam());
        std::vector<fake::Item> items;
        for (std::size_t i = 0; i < kFiles; ++i)
            items.push_back(fake::File("d" + std::to_string(i % 13) + "/f" + std::to_string(i) + ".txt", Content(i)));
        fake::Items() = items;
    }
    // The settings are process-wide and the callback would still point at the test body's
    // Recorder, which is gone by now. Everything is put back here, including the interval that
    // some tests set to zero.
    void TearDown() override {
        arc::SetProgress(nullptr, nullptr);
        arc::Progress::SetInterval(arc::Progress::kInterval);
        arc::SetExtractThreads(0);
        fake::Concurrent() = false;
    }
    // `size` is the whole output buffer including the terminating NUL. The vector starts zeroed,
    // so `text` comes out empty when the command writes nothing.
    int Extract(const std::string& dest, std::string& text, std::size_t size = 1 << 20) {
        std::vector<char> out(size);
        const std::string line = "x -d1 \"arc\" \"" + dest + "/\"";
        const int rc = arc::RunCommand(fake::kFormat, line.c_str(), out.data(), static_cast<std::uint32_t>(size));
        text = out.data();
        return rc;
    }
    // Summed from the items SetUp installed, so it is the uncompressed total that the last report
    // has to reach.
    static std::uint64_t TotalBytes() {
        std::uint64_t n = 0;
        for (const auto& it : fake::Items()) n += it.data.size();
        return n;
    }
};

TEST_P(ProgressTest, ReportsFromStartToEndOnTheCallingThreadOnly) {
    Recorder rec;
    arc::SetProgress(&Recorder::Callback, &rec);
    TempDir t;
    std::string text;
    // The clock brackets the whole command because the number of reports allowed depends on how
    // long the run took; the normal interval is in force here.
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(Extract(t / "out", text), arc::kOk) << text;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(text, "");
    ExpectWellFormed(rec.calls, std::this_thread::get_id(), "arc");
    ExpectCompleted(rec.calls, kFiles, TotalBytes());
    ExpectThrottled(rec.calls, seconds);
    // The entry being worked on, once there is one.
    for (const testsupport::ProgressCall& c : rec.calls)
        EXPECT_TRUE(c.entry.empty() || c.entry.rfind("d", 0) == 0) << c.entry;
    EXPECT_FALSE(rec.calls.back().entry.empty());
}

TEST_P(ProgressTest, CancelLeavesWholeFilesAndListsThem) {
    // Every chance to report is taken; the first call that sees bytes written cancels. Whatever
    // the other threads did meanwhile, what is there is whole and listed, and nothing else.
    arc::Progress::SetInterval(std::chrono::milliseconds(0));
    Recorder rec;
    rec.cancelWhen = [](const TProgressInfo& info, std::size_t) { return info.BytesDone > 0; };
    arc::SetProgress(&Recorder::Callback, &rec);
    TempDir t;
    std::string text;
    ASSERT_EQ(Extract(t / "out", text), arc::kErrCancelled) << text;
    ExpectWellFormed(rec.calls, std::this_thread::get_id(), "arc");
    const std::set<std::string> files = Files(t / "out");
    // Holds only because the cancel comes early: the first report with any bytes done stops the
    // run, with most of the 2100 files still to go.
    EXPECT_LT(files.size(), kFiles);
    for (const std::string& f : files) {
        EXPECT_EQ(f.find(".tovra-"), std::string::npos) << "a temporary was left: " << f;
        // The item number is read back from the name: "d4/f17.txt" leaves "17.txt", and stoul
        // stops at the dot with 17.
        const std::size_t i = std::stoul(f.substr(f.find("/f") + 2));
        EXPECT_EQ(ReadFile(t / ("out/" + f)), Content(i)) << f;
    }
    std::set<std::string> listed;
    EXPECT_TRUE(CancelledText(text, "FAKE", files.size(), kFiles, listed));
    // Equality checks both directions: no written file is missing from the text, and no listed
    // file is missing from the disk.
    EXPECT_EQ(listed, files);
}

TEST_P(ProgressTest, ListOfWrittenFilesRespectsTheOutputSize) {
    arc::Progress::SetInterval(std::chrono::milliseconds(0));
    Recorder rec;
    // Cancelled once a dozen files are out, so the list cannot fit in 250 bytes.
    rec.cancelWhen = [](const TProgressInfo& info, std::size_t) { return info.EntriesDone >= 12; };
    arc::SetProgress(&Recorder::Callback, &rec);
    TempDir t;
    std::string text;
    ASSERT_EQ(Extract(t / "out", text, 250), arc::kErrCancelled) << text;
    // Counted on disk rather than taken as 12, since other threads may finish more files before
    // they notice the cancel.
    const std::size_t written = Files(t / "out").size();
    // A line naming a file takes at least 27 bytes of prefix and 9 of name, so twelve of them need
    // 432 bytes and must be cut short.
    ASSERT_GE(written, 12u);
    // One of the 250 bytes belongs to the terminating NUL.
    EXPECT_LE(text.size(), 249u);
    const std::vector<std::string> lines = testsupport::TextLines(text);
    // The summary, at least one named file and the closing count.
    ASSERT_GE(lines.size(), 3u) << text;
    EXPECT_EQ(
        lines[0].rfind(
            "FAKE: 中止しました（" + std::to_string(kFiles) + " 件のうち " + std::to_string(written) + " 件を", 0),
        0u)
        << text;
    // Whole lines, then how many more were written than the text could name.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string prefix = "FAKE: 書き出し済み：";
        const std::string name = lines[i].substr(prefix.size());
        EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        EXPECT_EQ(access((t / ("out/" + name)).c_str(), F_OK), 0) << name;
    }
    // The first and last lines name no file, hence the 2: with 12 files written and 5 lines, 3 are
    // named and the last line must say 9.
    EXPECT_EQ(lines.back(), "FAKE: （ほかに " + std::to_string(written - (lines.size() - 2)) + " 件を書き出し済み）");
}

TEST_P(ProgressTest, CancelAtTheStartWritesNothing) {
    Recorder rec;
    // Calls are numbered from 1, and the first one is made before anything is extracted.
    rec.cancelWhen = [](const TProgressInfo&, std::size_t call) { return call == 1; };
    arc::SetProgress(&Recorder::Callback, &rec);
    TempDir t;
    std::string text;
    EXPECT_EQ(Extract(t / "out", text), arc::kErrCancelled);
    EXPECT_EQ(text, "FAKE: 中止しました（" + std::to_string(kFiles) + " 件のうち 0 件を書き出し済み）");
    EXPECT_TRUE(Files(t / "out").empty());
    ASSERT_EQ(rec.calls.size(), 2u);  // the start and the end
    EXPECT_EQ(rec.calls.back().info.EntriesDone, 0u);
}

// Four runs, named from "1threadsReadAhead" to "4threadsConcurrent"; gtest does not accept spaces
// or punctuation in these names.
INSTANTIATE_TEST_SUITE_P(Threads, ProgressTest, ::testing::Combine(::testing::Values(1u, 4u), ::testing::Bool()),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "threads" +
                                    (std::get<1>(info.param) ? "Concurrent" : "ReadAhead");
                         });

class ProgressHook : public ::testing::Test {
protected:
    void TearDown() override { arc::SetProgress(nullptr, nullptr); }
    // `after` receives the string that follows the first NUL in the buffer, which is where a
    // message goes when the output itself comes first. Ask for it only when the text is short
    // enough to leave room behind its NUL; the zeroed buffer makes it empty if nothing was put
    // there.
    static int Run(const std::string& line, std::string* text = nullptr, std::string* after = nullptr) {
        char out[4096] = {};
        const int rc = arc::RunCommand(fake::kFormat, line.c_str(), out, sizeof out);
        if (text) *text = out;
        if (after) *after = out + std::strlen(out) + 1;
        return rc;
    }
};

TEST_F(ProgressHook, NullCallbackClearsIt) {
    fake::Items() = {fake::File("a.txt", "alpha")};
    Recorder rec;
    arc::SetProgress(&Recorder::Callback, &rec);
    // The context pointer is still given, to show that the null callback alone decides.
    EXPECT_EQ(arc::SetProgress(nullptr, &rec), 0);
    TempDir t;
    EXPECT_EQ(Run("x \"arc\" \"" + t.Path() + "/\""), arc::kOk);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(ProgressHook, BelongsToTheThreadThatSetIt) {
    fake::Items() = {fake::File("a.txt", "alpha")};
    Recorder rec;
    arc::SetProgress(&Recorder::Callback, &rec);
    TempDir t;
    int rc = -1;
    std::thread other([&] { rc = Run("x \"arc\" \"" + t.Path() + "/other/\""); });
    // Joining first makes it safe to read `rc` and `rec` here, and keeps the two commands from
    // overlapping.
    other.join();
    EXPECT_EQ(rc, arc::kOk);
    EXPECT_TRUE(rec.calls.empty()) << "another thread's command reported";
    EXPECT_EQ(Run("x \"arc\" \"" + t.Path() + "/mine/\""), arc::kOk);
    // One tiny file yields just the start and the end report, and this also shows that the other
    // thread's command did not clear the hook.
    EXPECT_EQ(rec.calls.size(), 2u);
}

TEST_F(ProgressHook, FailedCommandsStillStartAndEnd) {
    fake::Items() = {fake::File("a.txt", "alpha")};
    Recorder rec;
    arc::SetProgress(&Recorder::Callback, &rec);
    TempDir t;
    EXPECT_EQ(Run("x \"missing\" \"" + t.Path() + "/\""), arc::kErrOpen);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls.back().archive, "missing");
    // The archive was never opened, so there was nothing to count.
    EXPECT_EQ(rec.calls.back().info.EntriesTotal, 0u);
}

TEST_F(ProgressHook, PrintReportsTheMemberAndCanBeCancelled) {
    const std::string data(5000, 'p');
    fake::Items() = {fake::File("dir/p.txt", data)};
    Recorder rec;
    arc::SetProgress(&Recorder::Callback, &rec);
    std::string text, after;
    EXPECT_EQ(Run("p \"arc\" \"dir/p.txt\"", &text), arc::kErrBuffer);  // 5,000 bytes in 4,096
    ExpectWellFormed(rec.calls, std::this_thread::get_id(), "arc");
    EXPECT_EQ(rec.calls.front().info.EntriesTotal, 1u);
    EXPECT_EQ(rec.calls.back().info.EntriesDone, 1u);
    // Progress counts all 5,000 bytes of the member, although the output buffer could not take
    // them.
    EXPECT_EQ(rec.calls.back().info.BytesDone, data.size());
    EXPECT_EQ(rec.calls.back().entry, "dir/p.txt");

    // Drops the first run's calls so that the condition below matches the start of the second run.
    rec.calls.clear();
    rec.cancelWhen = [](const TProgressInfo&, std::size_t call) { return call == 1; };
    EXPECT_EQ(Run("p \"arc\" \"dir/p.txt\"", &text, &after), arc::kErrCancelled);
    // The member's output is empty, so the buffer begins with a NUL and the cancel message stands
    // behind it, without the count of files that an extraction gives.
    EXPECT_EQ(text, "");
    EXPECT_EQ(after, "FAKE: 中止しました");
}

}  // namespace
