// The nine exports over a reader that runs out of memory: each export answers with its failure
// value, and no exception reaches the caller (which, across the C interface, would terminate it).
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "Exports.h"
#include "support/Files.h"

namespace {

// Where the reader throws std::bad_alloc, as a real one does when an allocation fails.
enum class Throw { Never, Open, Count, Window, Decode };
Throw g_throw = Throw::Never;

arc::Entry Named(const char* name) {
    arc::Entry e;
    e.name = name;
    e.size = e.packed = 4;
    return e;
}

// Two entries; opened with a window, one a window, so that FindNext loads the second window.
class ThrowingReader : public arc::Reader {
public:
    const arc::EntryList& Entries() const override { return entries_; }
    int Decode(std::size_t, arc::Sink& sink, std::string&) override {
        if (g_throw == Throw::Decode) throw std::bad_alloc();
        return sink.Write(reinterpret_cast<const std::uint8_t*>("data"), 4) ? arc::kOk : arc::kErrWrite;
    }
    std::size_t WindowCount() const override { return windowed_ ? 2 : 1; }
    int LoadWindow(std::size_t k, std::string&) override {
        if (g_throw == Throw::Window && k > 0) throw std::bad_alloc();
        entries_.clear();
        entries_.push_back(Named(k == 0 ? "first.txt" : "second.txt"));
        return arc::kOk;
    }
    int Count(const std::string& path, std::uint64_t& count, std::string& reason) override {
        if (g_throw == Throw::Count) throw std::bad_alloc();
        return Reader::Count(path, count, reason);
    }

protected:
    int OpenListing(const std::string&, std::size_t window, std::string&) override {
        if (g_throw == Throw::Open) throw std::bad_alloc();
        windowed_ = window != kWholeListing;
        entries_.clear();
        entries_.push_back(Named("first.txt"));
        if (!windowed_) entries_.push_back(Named("second.txt"));
        return arc::kOk;
    }

private:
    arc::EntryList entries_;
    bool windowed_ = false;
};

std::unique_ptr<arc::Reader> Create() { return std::make_unique<ThrowingReader>(); }

const arc::Format kThrowing{
    .kind = "THROW",
    .create = &Create,
    .printWord = "p",
    .extractWord = "x",
    .listsInWindows = true,
};

}  // namespace

ARCHIVER_DEFINE_EXPORTS(Throwing, kThrowing)

namespace {

class ExportsTest : public ::testing::Test {
protected:
    void TearDown() override { g_throw = Throw::Never; }

    // Every name the handle delivers, and the result that ended the listing.
    static std::string Listing(HARC h) {
        std::string names;
        TEntryInfo info;
        int rc = ThrowingFindFirst(h, "*", &info);
        for (; rc == ARCHIVER_OK; rc = ThrowingFindNext(h, &info)) names += std::string(info.FileName) + " ";
        return names + std::to_string(rc);
    }
    std::string Command(const std::string& line) {
        char out[200] = {};
        const int rc = Throwing(nullptr, line.c_str(), out, sizeof out);
        return std::to_string(rc) + " " + out;
    }
    testsupport::TempDir dir_;
};

TEST_F(ExportsTest, WithoutAThrowEveryExportWorks) {
    const HARC h = ThrowingOpenArchive(nullptr, "arc", 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Listing(h), "first.txt second.txt -1");
    EXPECT_EQ(ThrowingCloseArchive(h), ARCHIVER_OK);
    EXPECT_EQ(ThrowingCheckArchive("arc", 0), 1);
    EXPECT_EQ(ThrowingGetFileCount("arc"), 2);
    EXPECT_EQ(Command("p \"arc\" \"second.txt\""), "0 data");
    EXPECT_EQ(ThrowingSetProgress(nullptr, nullptr), ARCHIVER_OK);
}

TEST_F(ExportsTest, AThrowingOpenFailsEveryQuery) {
    g_throw = Throw::Open;
    EXPECT_EQ(ThrowingOpenArchive(nullptr, "arc", 0), 0u);
    EXPECT_EQ(ThrowingCheckArchive("arc", 0), 0);
    EXPECT_EQ(ThrowingGetFileCount("arc"), -1);
    EXPECT_EQ(Command("p \"arc\" \"first.txt\""), "13 THROW: メモリが足りません");
    EXPECT_EQ(Command("x \"arc\" \"" + dir_.Path() + "/out/\""), "13 THROW: メモリが足りません");
}

TEST_F(ExportsTest, AThrowingCountFailsTheCount) {
    g_throw = Throw::Count;
    EXPECT_EQ(ThrowingGetFileCount("arc"), -1);
}

TEST_F(ExportsTest, AThrowingDecodeFailsThePrint) {
    g_throw = Throw::Decode;
    EXPECT_EQ(Command("p \"arc\" \"first.txt\""), "13 THROW: メモリが足りません");
}

// The second window cannot be loaded: the listing stops with an error, and the handle, whose
// reader is in no known state, lists nothing more but still closes.
TEST_F(ExportsTest, AThrowingWindowLoadBreaksTheHandleOnly) {
    g_throw = Throw::Window;
    const HARC h = ThrowingOpenArchive(nullptr, "arc", 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Listing(h), "first.txt " + std::to_string(ARCHIVER_INTERNAL));
    TEntryInfo info;
    EXPECT_EQ(ThrowingFindNext(h, &info), ARCHIVER_INTERNAL);
    std::uint64_t size = 0, packed = 0;
    EXPECT_EQ(ThrowingGetEntrySize64(h, &size, &packed), ARCHIVER_BAD_COMMAND);
    g_throw = Throw::Never;
    EXPECT_EQ(Listing(h), std::to_string(ARCHIVER_INTERNAL));
    EXPECT_EQ(ThrowingCloseArchive(h), ARCHIVER_OK);
    // Another handle on the same archive is not affected.
    const HARC again = ThrowingOpenArchive(nullptr, "arc", 0);
    EXPECT_EQ(Listing(again), "first.txt second.txt -1");
    ThrowingCloseArchive(again);
}

}  // namespace
