// Extracting a whole archive window by window, against one listing of everything: the same
// entries (names in the archive's one code page included), the same files, results, reasons,
// progress totals and cancel texts, whatever the window's size; and GetFileCount's count.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ArjReader.h"
#include "CabReader.h"
#include "Commands.h"
#include "LzhFormat.h"
#include "Names.h"
#include "Progress.h"
#include "SevenZipFormat.h"
#include "TarFormat.h"
#include "ZipBuilder.h"
#include "ZipReader.h"
#include "support/Files.h"
#include "support/ProgressRecorder.h"

namespace {

using testsupport::TempDir;

std::unique_ptr<arc::Reader> CreateZip() { return std::make_unique<zip::Reader>(); }
const arc::Format kZip{.kind = "ZIP", .create = &CreateZip, .printWord = "-p", .extractWord = "-x", .decrypts = true};
const arc::Format kArj{
    .kind = "ARJ", .create = &arj::CreateReader, .printWord = "p", .extractWord = "x", .decrypts = true};
const arc::Format& kLzh = lzh::kFormat;
const arc::Format kCab{.kind = "CAB", .create = &cab::CreateReader, .extractWord = "-x", .testWord = "-t"};
std::unique_ptr<arc::Reader> Create7z() { return sevenzip::CreateReader(); }
const arc::Format kTar{
    .kind = "TAR", .create = &tarkind::CreateReader, .printWord = "p", .extractWord = "x", .testWord = "t"};
const arc::Format k7z{.kind = "7Z", .create = &Create7z, .printWord = "p", .extractWord = "x", .testWord = "t"};

std::string Data(const std::string& kind, const std::string& name) {
    return std::string(TOVRA_TEST_DATA) + "/" + kind + "/" + name;
}

std::string Text(std::size_t i) {
    std::string s;
    for (std::size_t k = 0; k < (i * 53) % 700; ++k) s += static_cast<char>('a' + (i + k) % 26);
    return s;
}

// A stored ZIP of `n` files in three folders; `last` (raw bytes from an MS-DOS host) comes last.
std::string ManyZip(std::size_t n, const std::string& last = {}) {
    std::vector<ziptest::ZEntry> entries;
    for (std::size_t i = 0; i < n; ++i) {
        ziptest::ZEntry e;
        e.name = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt";
        e.data = Text(i);
        e.method = i % 2 ? 8 : 0;
        entries.push_back(e);
    }
    if (!last.empty()) entries.push_back({.name = last, .data = "last"});
    return ziptest::BuildZip(entries);
}

// A ustar record: a header (its checksum spoilt when `badSum`) and the data padded to 512 bytes.
std::string TarRecord(const std::string& name, const std::string& data, char type = '0', bool badSum = false) {
    std::string h(512, '\0');
    auto put = [&](std::size_t at, const std::string& v) { h.replace(at, v.size(), v); };
    auto octal = [](std::uint64_t v, int width) {
        char b[24];
        std::snprintf(b, sizeof b, "%0*llo", width, static_cast<unsigned long long>(v));
        return std::string(b);
    };
    put(0, name);
    put(100, octal(0644, 7));
    put(108, octal(0, 7));
    put(116, octal(0, 7));
    put(124, octal(data.size(), 11));
    put(136, octal(1700000000, 11));
    put(148, "        ");
    h[156] = type;
    put(257, std::string("ustar\0", 6) + "00");
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    put(148, octal(sum + (badSum ? 1 : 0), 6));
    h[154] = '\0';
    std::string out = h + data;
    out.resize((out.size() + 511) / 512 * 512, '\0');
    return out;
}

// A tar of `n` files in three folders, `last` (raw bytes) after them; the header of entry
// `damaged` (counted from 0) does not read when it is given.
std::string ManyTar(std::size_t n, const std::string& last = {}, std::size_t damaged = ~std::size_t{0}) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += TarRecord("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", Text(i), '0', i == damaged);
    if (!last.empty()) out += TarRecord(last, "last");
    return out + std::string(1024, '\0');
}

// Every entry with everything the listing tells, one line each.
std::vector<std::string> Lines(const arc::EntryList& entries) {
    std::vector<std::string> out;
    for (const arc::Entry& e : entries)
        out.push_back(e.name + "|" + e.linkTarget + "|" + e.attr + "|" + e.method + "|" + std::to_string(e.size) + "|" +
                      std::to_string(e.packed) + "|" + std::to_string(e.mtime) + "|" + std::to_string(e.crc) + "|" +
                      std::to_string(static_cast<int>(e.type)) + "|" + std::to_string(e.mode) + "|" +
                      std::to_string(e.encrypted));
    return out;
}

struct Case {
    const char* label;
    const arc::Format* format;
    std::string path;  // filled in by the test when empty
};

class WindowedTest : public ::testing::Test {
protected:
    void TearDown() override {
        arc::SetExtractWindow(0);
        arc::SetExtractThreads(0);
        arc::SetProgress(nullptr, nullptr);
        arc::Progress::SetInterval(arc::Progress::kInterval);
    }

    // The archives looked at: fixtures of every kind the windowed readers read, sound and damaged,
    // and built ones whose later windows need another code page or run into damage.
    std::vector<Case> Cases() {
        std::vector<Case> cases;
        for (const char* name :
             {"jlha_h0_lh5.lzh", "jlha_h1_lh6.lzh", "jlha_h2_lh7.lzh", "level3.lzh", "latin1.lzh", "trail5c.lzh",
              "symlinks.lzh", "unicode.lzh", "traversal.lzh", "bad_data_crc.lzh", "bad_header_crc.lzh",
              "bad_checksum.lzh", "bad_ext_length.lzh", "bad_packed_size.lzh", "empty.lzh", "sfx.lzh"})
            cases.push_back({name, &kLzh, Data("lzh", name)});
        for (const char* name : {"m0.arj", "m1.arj", "jp.arj", "dos.arj", "traversal.arj", "garbled.arj", "vol.arj"})
            cases.push_back({name, &kArj, Data("arj", name)});
        // Cabinets: plain ones in windows; sets, stubs and bad headers in one listing.
        for (const char* name : {"stored.cab", "mszip.cab", "mszip_mixed.cab", "attribs.cab", "backwards.cab",
                                 "badsum.cab", "cp932name.cab", "utf8name.cab", "traversal.cab", "absolute.cab",
                                 "hugesize.cab", "embedded.cab", "set_a.cab", "set_b.cab"})
            cases.push_back({name, &kCab, Data("cab", name)});
        for (const char* name : {"ustar.tar", "ustar.tar.gz", "ustar.txz", "cp932.tar", "eucjp.tar", "gnu_long.tar",
                                 "pax_long.tar", "sparse_gnu.tar", "sparse_pax.tar", "special.tar", "traversal.tar",
                                 "badheader.tar", "truncated.tar.gz", "note.txt.gz", "note.txt.zst"})
            cases.push_back({name, &kTar, Data("tar", name)});
        for (const char* name : {"lzma2.7z", "mixed.7z", "solid.7z", "bcj.7z", "encrypted.7z", "encrypted_headers.7z",
                                 "truncated.7z", "flipped.7z", "volumes.7z.001"})
            cases.push_back({name, &k7z, Data("7z", name)});
        auto add = [&](const char* label, const arc::Format& f, const std::string& bytes) {
            const std::string path = dir_ / label;
            testsupport::WriteFile(path, bytes);
            cases.push_back({label, &f, path});
        };
        // "café.txt" in CP437 (0x82 is no CP932 lead byte before "."): the whole archive's names go
        // to CP437 only because of the last one, in the last window.
        add("cp437-last.zip", kZip, ManyZip(9, "caf\x82.txt"));
        add("plain.zip", kZip, ManyZip(10));
        // EUC-JP "日本語" last: the earlier windows' names are ASCII, and decode the same whatever page.
        add("eucjp-last.tar", kTar, ManyTar(9, "\xC6\xFC\xCB\xDC\xB8\xEC.txt"));
        add("plain.tar", kTar, ManyTar(10));
        add("damaged.tar", kTar, ManyTar(8, {}, 5));
        {
            // A CRC error in the middle, and a member whose declared size runs into the next
            // member's local header, which lies in the next window.
            std::vector<ziptest::ZEntry> entries;
            for (std::size_t i = 0; i < 8; ++i)
                entries.push_back({.name = "m" + std::to_string(i), .data = Text(i + 3)});
            entries[2].crc = ziptest::Crc(entries[2].data) ^ 1;
            entries[4].packed = static_cast<std::uint32_t>(entries[4].data.size() + 200);
            entries[4].size = entries[4].packed;
            add("damaged.zip", kZip, ziptest::BuildZip(entries));
            // Two central headers sharing one local header: out of order, listed whole.
            entries[6].shareWith = 1;
            add("shared.zip", kZip, ziptest::BuildZip(entries));
        }
        {
            // A cabinet whose fourth file is declared at the start of the folder, over the first:
            // refused naming the first, which a window of one entry does not hold.
            std::string bytes = testsupport::ReadFile(Data("cab", "mszip_mixed.cab"));
            std::size_t at = static_cast<unsigned char>(bytes[16]) | static_cast<unsigned char>(bytes[17]) << 8;
            for (int i = 0; i < 3 && at < bytes.size(); ++i) at = bytes.find('\0', at + 16) + 1;
            if (at + 8 <= bytes.size()) bytes.replace(at + 4, 4, std::string(4, '\0'));
            add("overlap.cab", kCab, bytes);
        }
        {
            // An ARJ whose third member's header is damaged: two members extracted, then kErrFormat.
            std::string bytes = testsupport::ReadFile(Data("arj", "m1.arj"));
            const std::size_t third = Nth(bytes, "\x60\xEA", 4);
            if (third != std::string::npos) bytes[third + 10] ^= 0x55;
            add("damaged.arj", kArj, bytes);
        }
        return cases;
    }

    static std::size_t Nth(const std::string& s, const std::string& what, int n) {
        std::size_t at = std::string::npos, from = 0;
        for (int i = 0; i < n; ++i) {
            at = s.find(what, from);
            if (at == std::string::npos) return at;
            from = at + 1;
        }
        return at;
    }

    struct Run {
        int rc = 0;
        std::string text;
        std::vector<std::string> tree;
        std::uint64_t entriesTotal = 0, bytesTotal = 0, entriesDone = 0, bytesDone = 0;
    };
    Run Extract(const Case& c, std::size_t window, const std::string& dest, bool progress) {
        arc::SetExtractWindow(window);
        testsupport::ProgressRecorder rec;
        if (progress) arc::SetProgress(&testsupport::ProgressRecorder::Callback, &rec);
        char out[4096];
        const std::string line = std::string(c.format->extractWord) + " \"" + c.path + "\" \"" + dest + "/\"";
        Run r;
        r.rc = arc::RunCommand(*c.format, line.c_str(), out, sizeof out);
        arc::SetProgress(nullptr, nullptr);
        r.text = out;
        for (const std::string& p : testsupport::Tree(dest)) {
            struct stat st;
            const std::string full = dest + "/" + p;
            lstat(full.c_str(), &st);
            r.tree.push_back(p + (S_ISREG(st.st_mode) ? "=" + testsupport::ReadFile(full) : ""));
        }
        if (!rec.calls.empty()) {
            const TProgressInfo& last = rec.calls.back().info;
            r.entriesTotal = last.EntriesTotal;
            r.bytesTotal = last.BytesTotal;
            r.entriesDone = last.EntriesDone;
            r.bytesDone = last.BytesDone;
        }
        return r;
    }

    TempDir dir_;
};

// The windows, one after another, list exactly what one listing lists, and report the same damage.
TEST_F(WindowedTest, WindowsListWhatOneListingLists) {
    for (const Case& c : Cases()) {
        auto whole = c.format->create();
        std::string why;
        const int rc = whole->Open(c.path, why);
        for (std::size_t window : {1, 2, 3, 1000}) {
            SCOPED_TRACE(std::string(c.label) + ", window " + std::to_string(window));
            auto reader = c.format->create();
            std::string why2;
            ASSERT_EQ(reader->Open(c.path, why2, window), rc);
            if (rc != arc::kOk) {
                EXPECT_EQ(why2, why);
                continue;
            }
            std::vector<std::string> lines;
            for (std::size_t k = 0; k < reader->WindowCount(); ++k) {
                ASSERT_EQ(reader->LoadWindow(k, why2), arc::kOk) << why2;
                // Archives that keep one window of everything: ARJ sets of several volumes.
                if (reader->WindowCount() > 1) {
                    ASSERT_LE(reader->Entries().size(), window);
                }
                for (const std::string& l : Lines(reader->Entries())) lines.push_back(l);
            }
            EXPECT_EQ(lines, Lines(whole->Entries()));
            EXPECT_EQ(reader->Damage(), whole->Damage());
            EXPECT_EQ(reader->Parts(), whole->Parts());
        }
    }
}

// Extracting everything gives the same files, result, text and progress totals with windows of
// one, two or three entries as in one window.
TEST_F(WindowedTest, ExtractionDoesNotDependOnTheWindow) {
    for (const Case& c : Cases()) {
        for (unsigned threads : {1u, 3u}) {
            arc::SetExtractThreads(threads);
            const std::string base = dir_ / (std::string(c.label) + "-" + std::to_string(threads));
            const Run one = Extract(c, 1u << 30, base + "-whole", true);
            for (std::size_t window : {1, 2, 3}) {
                SCOPED_TRACE(std::string(c.label) + ", window " + std::to_string(window) + ", threads " +
                             std::to_string(threads));
                const Run r = Extract(c, window, base + "-w" + std::to_string(window), window != 2);
                EXPECT_EQ(r.rc, one.rc);
                EXPECT_EQ(r.text, one.text);
                EXPECT_EQ(r.tree, one.tree);
                if (window != 2) {
                    EXPECT_EQ(r.entriesTotal, one.entriesTotal);
                    EXPECT_EQ(r.bytesTotal, one.bytesTotal);
                    EXPECT_EQ(r.entriesDone, one.entriesDone);
                    EXPECT_EQ(r.bytesDone, one.bytesDone);
                }
            }
        }
    }
}

// What the damaged archives come to, so that the comparisons above compare something.
TEST_F(WindowedTest, DamageLaterInTheArchiveFailsEverythingAfterExtractingWhatCameBefore) {
    for (const Case& c : Cases()) {
        const std::string label = c.label;
        if (label != "damaged.arj" && label != "bad_header_crc.lzh" && label != "damaged.zip" && label != "damaged.tar")
            continue;
        SCOPED_TRACE(label);
        const Run r = Extract(c, 1, dir_ / (label + "-x"), false);
        if (label == "damaged.zip") {
            EXPECT_EQ(r.rc, arc::kErrData) << r.text;
            EXPECT_NE(r.text.find("m2: CRC が一致しません"), std::string::npos) << r.text;
            EXPECT_NE(r.text.find("（ほかに 1 件の失敗）"), std::string::npos) << r.text;
            EXPECT_EQ(r.tree.size(), 6u);
        } else {
            EXPECT_EQ(r.rc, arc::kErrFormat) << r.text;
            EXPECT_FALSE(r.tree.empty());
        }
        if (label == "damaged.tar") {
            EXPECT_EQ(r.tree.size(), 8u) << r.text;  // d0 d1 d2 and f0-f4
        }
    }
}

// A plain cabinet lists in windows (so that the comparisons above compare windows); a set, a
// cabinet after a stub and an LZX or Quantum one keep one listing, which libmspack's records
// are matched to. The overlapping file names the file it overlaps from another window.
TEST_F(WindowedTest, PlainCabinetsListInWindowsOthersInOne) {
    for (const Case& c : Cases()) {
        const std::string label = c.label;
        if (c.format != &kCab) continue;
        SCOPED_TRACE(label);
        auto reader = c.format->create(), all = c.format->create();
        std::string why;
        if (reader->Open(c.path, why, 1) != arc::kOk || all->Open(c.path, why) != arc::kOk) continue;
        const bool whole = label == "embedded.cab" || label.rfind("set_", 0) == 0;
        EXPECT_EQ(reader->WindowCount(), whole ? 1u : std::max<std::size_t>(all->Entries().size(), 1));
        if (label == "overlap.cab") {
            const Run r = Extract(c, 1, dir_ / "overlap-x", false);
            EXPECT_EQ(r.rc, arc::kErrFormat) << r.text;
            EXPECT_NE(r.text.find("とデータが重なっています"), std::string::npos) << r.text;
        }
    }
}

// The CP437 name in the last window is read in CP437, and so are the names of earlier windows.
TEST_F(WindowedTest, ALaterWindowsNameDecidesTheCodePage) {
    for (const Case& c : Cases()) {
        if (std::string(c.label) != "cp437-last.zip") continue;
        const Run r = Extract(c, 1, dir_ / "cp437", false);
        EXPECT_EQ(r.rc, arc::kOk) << r.text;
        EXPECT_EQ(r.tree.front(), "caf\xC3\xA9.txt=last");
    }
}

// A cancel leaves the same text over windows as in one, for every room the text has.
TEST_F(WindowedTest, CancelTextDoesNotDependOnTheWindow) {
    testsupport::WriteFile(dir_ / "cancel.zip", ManyZip(40));
    const Case c{"cancel.zip", &kZip, dir_ / "cancel.zip"};
    arc::SetExtractThreads(1);
    arc::Progress::SetInterval(std::chrono::milliseconds(0));
    auto cancelled = [&](std::size_t window, std::size_t size, const std::string& dest) {
        arc::SetExtractWindow(window);
        testsupport::ProgressRecorder rec;
        rec.cancelWhen = [](const TProgressInfo& info, std::size_t) { return info.EntriesDone >= 23; };
        arc::SetProgress(&testsupport::ProgressRecorder::Callback, &rec);
        std::vector<char> out(size);
        const std::string line = "-x \"" + c.path + "\" \"" + dest + "/\"";
        const int rc = arc::RunCommand(kZip, line.c_str(), out.data(), static_cast<std::uint32_t>(size));
        arc::SetProgress(nullptr, nullptr);
        return std::make_pair(rc, std::string(out.data()));
    };
    int n = 0;
    for (std::size_t size : {1, 30, 60, 61, 62, 100, 250, 500, 4096}) {
        SCOPED_TRACE(size);
        const auto one = cancelled(1u << 30, size, dir_ / ("c" + std::to_string(n++)));
        EXPECT_EQ(one.first, arc::kErrCancelled);
        for (std::size_t window : {1, 5, 7}) {
            const auto w = cancelled(window, size, dir_ / ("c" + std::to_string(n++)));
            EXPECT_EQ(w.first, one.first);
            EXPECT_EQ(w.second, one.second);
        }
        if (size == 4096) {
            std::set<std::string> names;
            EXPECT_TRUE(testsupport::CancelledText(one.second, "ZIP", 23, 40, names));
            EXPECT_EQ(names.size(), 23u);
        }
    }
}

// A count without the entries: as many as one listing has, damaged archives included, and the
// same refusal where the listing fails.
TEST_F(WindowedTest, CountIsTheListingsCount) {
    std::vector<Case> cases = Cases();
    testsupport::WriteFile(dir_ / "junk.zip", "not an archive at all");
    cases.push_back({"junk.zip", &kZip, dir_ / "junk.zip"});
    cases.push_back({"junk-lzh", &kLzh, dir_ / "junk.zip"});
    cases.push_back({"junk-arj", &kArj, dir_ / "junk.zip"});
    cases.push_back({"missing", &kLzh, dir_ / "missing.lzh"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto whole = c.format->create();
        std::string why, why2;
        const int rc = whole->Open(c.path, why);
        std::uint64_t count = 99;
        EXPECT_EQ(c.format->create()->Count(c.path, count, why2), rc);
        EXPECT_EQ(count, rc == arc::kOk ? whole->Entries().size() : 0u);
    }
}

// A listing handle over windows delivers what a handle over one listing delivers: every name and
// size, with and without a wildcard, the sizes of the last entry kept after the end, and a
// FindFirst after the end starting again at the first window.
TEST_F(WindowedTest, HandleListingDoesNotDependOnTheWindow) {
    auto listing = [](const arc::Format& f, const std::string& path, const char* wildcard) {
        std::vector<std::string> out;
        const HARC h = arc::OpenArchive(f, path.c_str());
        if (!h) return out;
        TEntryInfo info;
        std::uint64_t size = 0, packed = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int r = arc::FindFirst(h, wildcard, &info); r == arc::kOk; r = arc::FindNext(h, &info)) {
                EXPECT_EQ(arc::GetEntrySize64(h, &size, &packed), arc::kOk);
                out.push_back(std::string(info.FileName) + "|" + info.Attribute + "|" + info.Mode + "|" +
                              std::to_string(size) + "|" + std::to_string(packed) + "|" + std::to_string(info.Crc));
            }
            const int end = arc::GetEntrySize64(h, &size, &packed);
            out.push_back("end " + std::to_string(end) + "|" + std::to_string(size) + "|" + std::to_string(packed));
        }
        arc::CloseArchive(h);
        return out;
    };
    for (const Case& c : Cases()) {
        arc::Format windowed = *c.format;
        windowed.listsInWindows = true;
        for (const char* wildcard : {"*", "*.txt", "nothing-matches"}) {
            arc::SetExtractWindow(1u << 30);
            const std::vector<std::string> whole = listing(*c.format, c.path, wildcard);
            for (std::size_t window : {1, 2, 3}) {
                SCOPED_TRACE(std::string(c.label) + ", " + wildcard + ", window " + std::to_string(window));
                arc::SetExtractWindow(window);
                EXPECT_EQ(listing(windowed, c.path, wildcard), whole);
            }
        }
    }
}

}  // namespace

// A code page chosen by hand reads the names of every window as it reads those of one listing,
// names that happen to be valid UTF-8 or ASCII-only windows included.
TEST_F(WindowedTest, APageChosenByHandReadsEveryWindow) {
    testsupport::WriteFile(dir_ / "eucjp-last.tar", ManyTar(9, "\xC6\xFC\xCB\xDC\xB8\xEC.txt"));
    // "é" as UTF-8 in the middle: read as CP1252 bytes when that page is chosen by hand.
    std::string bytes = ManyTar(4);
    bytes.resize(bytes.size() - 1024);
    bytes += TarRecord("caf\xC3\xA9.txt", "mid") + ManyTar(4);
    testsupport::WriteFile(dir_ / "utf8-mid.tar", bytes);
    for (const char* label : {"eucjp-last.tar", "utf8-mid.tar"}) {
        for (arc::CodePage page : {arc::CodePage::EucJp, arc::CodePage::Cp1252, arc::CodePage::Cp932}) {
            SCOPED_TRACE(std::string(label) + " " + arc::CodePageName(page));
            const arc::CodePage hand = arc::ByHand(page);
            arc::SetThreadCodePage(&hand);
            const std::string path = dir_ / label;
            auto whole = kTar.create();
            std::string why;
            ASSERT_EQ(whole->Open(path, why), arc::kOk) << why;
            auto reader = kTar.create();
            ASSERT_EQ(reader->Open(path, why, 2), arc::kOk) << why;
            std::vector<std::string> lines;
            for (std::size_t k = 0; k < reader->WindowCount(); ++k) {
                ASSERT_EQ(reader->LoadWindow(k, why), arc::kOk) << why;
                for (const std::string& l : Lines(reader->Entries())) lines.push_back(l);
            }
            arc::SetThreadCodePage(nullptr);
            EXPECT_GT(reader->WindowCount(), 1u);
            EXPECT_EQ(lines, Lines(whole->Entries()));
        }
    }
}
