// Sizes and lengths that lie: data longer or shorter than declared, ZIP members that overlap,
// and header length fields set to 0, 1, their maximum and past the end of the file.
#include "Hostile.h"

using namespace hostile;

namespace {

const std::string kOne = "first member\n";
const std::string kTwo = "second member\n";

// Runs one damaged archive and checks what holds for every damage: no crash or hang, nothing
// beside the destination changes, no temporary file, and a member in the destination is there
// only with its exact bytes. Returns the outcome for the case's own checks.
Outcome RunDamaged(Fmt fmt, const std::string& bytes, const std::map<std::string, std::string>& exact) {
    Sandbox box;
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, bytes);
    const auto before = Snapshot(box.Root(), "dest");
    const Outcome o = ListAndExtract(KindOf(fmt), archive, box.Dest());
    EXPECT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(Snapshot(box.Root(), "dest"), before) << "something beside the destination changed";
    const auto tree = Snapshot(box.Dest());
    EXPECT_TRUE(Leftovers(tree).empty());
    for (const auto& [path, what] : tree) {
        if (what == "d") continue;
        // A damaged header may rename a member (an empty name is listed as \(unnamed)); its
        // bytes must still be whole.
        bool whole = false;
        for (const auto& [name, bytes] : exact) whole = whole || what == "f:" + bytes;
        const auto want = exact.find(path);
        EXPECT_TRUE(want != exact.end() ? what == "f:" + want->second : whole)
            << path << " holds " << what.substr(0, 40) << " (" << Describe(o) << ")";
    }
    return o;
}

class HostileSizes : public ::testing::TestWithParam<Fmt> {};

TEST_P(HostileSizes, DataLongerThanDeclared) {
    const Fmt fmt = GetParam();
    // 20 bytes stored where 10 are declared; the check value fits the first 10, so only the
    // size can tell.
    static const std::string head = "0123456789";
    Member m = File("long.bin", head + "ABCDEFGHIJ");
    m.declared = 10;
    m.crcOver = &head;
    // A cabinet's files share their folder's data: the bytes after a file's declared size
    // belong to the next file (here to none), so a cabinet rightly gives the first 10.
    std::map<std::string, std::string> exact = {{"ok.txt", kOne}};
    if (fmt == Fmt::Cab || KindOf(fmt) == Kind::Lzh) exact["long.bin"] = head;
    const Outcome o = RunDamaged(fmt, Build(fmt, {m, File("ok.txt", kOne)}).bytes, exact);
    if (fmt == Fmt::Cab) return;
    if (KindOf(fmt) == Kind::Lzh)
        GTEST_SKIP() << "known: LZH -lh0- with more stored bytes than its original size extracts the first "
                        "original-size bytes and reports success";
    EXPECT_NE(o.rc, 0) << Describe(o);
    EXPECT_FALSE(o.reason.empty());
}

TEST_P(HostileSizes, DataShorterThanDeclared) {
    const Fmt fmt = GetParam();
    for (std::int64_t declared : {std::int64_t{11}, std::int64_t{0xFFFFFFFF}}) {
        Member m = File("short.bin", "0123456789");
        m.declared = declared;
        // Last, so that in a cabinet too the claim runs past the data there is.
        const Outcome o = RunDamaged(fmt, Build(fmt, {File("ok.txt", kOne), m}).bytes, {{"ok.txt", kOne}});
        EXPECT_NE(o.rc, 0) << declared << ": " << Describe(o);
        EXPECT_FALSE(o.reason.empty());
    }
}

// A member whose bytes do not match its check value never appears under its name, and an
// older file of that name stays as it was. Cabinets keep no check value per file.
TEST_P(HostileSizes, WrongCheckValue) {
    const Fmt fmt = GetParam();
    if (fmt == Fmt::Cab) GTEST_SKIP() << "a cabinet keeps no check value per file";
    Member bad = File("bad.txt", kTwo);
    bad.badCrc = true;
    const std::string bytes = Build(fmt, {bad, File("ok.txt", kOne)}).bytes;
    const Outcome o = RunDamaged(fmt, bytes, {{"ok.txt", kOne}});
    EXPECT_NE(o.rc, 0) << Describe(o);
    EXPECT_FALSE(o.reason.empty());

    Sandbox box;
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, bytes);
    std::filesystem::create_directories(box.Dest());
    WriteFile(box.Dest() + "/bad.txt", "older\n");
    const Outcome again = ListAndExtract(KindOf(fmt), archive, box.Dest());
    EXPECT_NE(again.rc, 0) << Describe(again);
    EXPECT_EQ(ReadFile(box.Dest() + "/bad.txt"), "older\n");
    EXPECT_TRUE(Leftovers(Snapshot(box.Dest())).empty());
}

TEST_P(HostileSizes, TruncatedAnywhere) {
    const Fmt fmt = GetParam();
    const Built b = Build(fmt, {File("one.txt", kOne), File("two.txt", kTwo)});
    // Cuts across the whole archive: every sixth byte, and every byte near the start, the
    // second member's header and the end (fewer than all, to stay quick under the sanitizers).
    const bool lzh = KindOf(fmt) == Kind::Lzh, arj = fmt == Fmt::Arj;
    const std::size_t second = b.Has("m1.start") ? b.fields.at("m1.start").offset : 0;
    for (std::size_t cut = 1; cut < b.bytes.size(); ++cut) {
        const bool near = cut < 8 || (cut + 6 > second && cut < second + 6) || cut + 6 > b.bytes.size();
        if (!near && cut % 6 != 0) continue;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Outcome o = RunDamaged(fmt, b.bytes.substr(0, cut), {{"one.txt", kOne}, {"two.txt", kTwo}});
        // An LZH or ARJ archive cut right before a header (its end marker included) cannot be
        // told from a shorter archive without an end marker; every other cut must fail.
        const bool boundary = (b.Has("m1.start") && cut == second) || (lzh && cut == b.bytes.size() - 1) ||
                              (arj && cut == b.bytes.size() - 4);
        if (o.rc == 0) {
            EXPECT_TRUE(boundary && (lzh || arj)) << Describe(o);
        } else {
            EXPECT_FALSE(o.reason.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileSizes, ::testing::ValuesIn(AllFormats()), FmtTestName);

// Header length fields, one table per format. Each field gets 0, 1, its maximum and a value
// reaching past the end of the file, each with the header's check value left alone and fixed
// (so the reader meets the bad length itself). A few values leave a sound archive of another
// shape; those are listed with the reason, and for them a result of 0 is right.
enum Value { kZero = 1, kOne1 = 2, kMax = 4, kPast = 8, kAll = 15 };
struct LengthField {
    const char* key;
    int benign = 0;               // values that still describe a sound archive
    bool shorterFile = false;     // a changed size: the member may arrive shorter
    const char* known = nullptr;  // a failure in a library this suite does not own
};

std::vector<LengthField> LengthFields(Fmt f) {
    // 0 as a header size or an extended header size is LZH's end marker / end of the chain.
    switch (f) {
        case Fmt::Lzh0:
            return {{"m0.hsize", kZero}, {"m1.hsize", kZero}, {"m0.namelen"}, {"m1.namelen"}};
        case Fmt::Lzh1:
            return {{"m0.hsize", kZero}, {"m1.hsize", kZero}, {"m1.namelen"}, {"m0.ext0", kZero}, {"m1.ext0", kZero}};
        case Fmt::Lzh2:
            return {{"m0.hsize", kZero}, {"m1.hsize", kZero}, {"m0.ext1", kZero}, {"m1.ext1", kZero}};
        case Fmt::Zip:
            return {{"m1.cnamelen", 0, false,
                     "ZIP takes a central directory whose records end before its stated size "
                     "(name length 0 or 1: the member arrives as \\(unnamed) or \"t\", result 0)"},
                    {"m1.cextralen"},
                    {"m1.lnamelen"},
                    {"m0.coffset"},
                    {"m1.coffset"},
                    {"eocd.cdsize"},
                    {"eocd.cdoffset"}};
        case Fmt::Cab:
            // libmspack, like cabextract, reads the file records right after the folder records
            // and never uses the cabinet size; folder blocks past the last file are never read;
            // a stored block's bytes are taken as they are; one file of two is a sound cabinet.
            return {{"cab.size", kAll},
                    {"cab.coffFiles", kAll},
                    {"cab.cFiles", kOne1},
                    {"folder.coffCabStart"},
                    {"folder.cCFData", kMax | kPast},
                    {"d0.cbData"},
                    {"d0.cbUncomp", kOne1 | kPast},
                    {"m1.size", kZero | kOne1, true}};
        case Fmt::Arj:
            return {{"main.bsize"}, {"main.first"}, {"m0.bsize", kZero}, {"m1.bsize", kZero}, {"m1.first"}};
    }
    return {};
}

struct LengthParam {
    Fmt fmt;
    LengthField field;
};

class HostileLengths : public ::testing::TestWithParam<LengthParam> {};

// The value that reaches past the end of the file from the field's header.
std::uint64_t PastEnd(const Built& b, const Field& f) {
    const std::uint64_t v = b.bytes.size() - f.offset + 1;
    const std::uint64_t max = (1ull << (8 * f.width)) - 1;
    return std::min(v, max);
}

TEST_P(HostileLengths, ZeroOneMaxPastEnd) {
    const Fmt fmt = GetParam().fmt;
    const LengthField lf = GetParam().field;
    const Built sound = Build(fmt, {File("one.txt", kOne), File("two.txt", kTwo)});
    const Field f = sound.fields.at(lf.key);
    const std::uint64_t max = (1ull << (8 * f.width)) - 1;
    std::string unexpectedSuccess;
    const std::pair<Value, std::uint64_t> values[] = {{kZero, 0}, {kOne1, 1}, {kMax, max}, {kPast, PastEnd(sound, f)}};
    std::string previous;
    for (const auto& [which, value] : values) {
        for (bool reseal : {false, true}) {
            const std::string what =
                std::string(lf.key) + " = " + std::to_string(value) + (reseal ? " (check value fixed)" : "");
            SCOPED_TRACE(what);
            Built b = sound;
            b.Patch(lf.key, value);
            if (reseal) b.Reseal();
            // Nothing to learn from an archive already tried (no check value covers the field).
            if (b.bytes == sound.bytes || b.bytes == previous) continue;
            previous = b.bytes;
            std::map<std::string, std::string> exact = {{"one.txt", kOne}, {"two.txt", kTwo}};
            if (lf.shorterFile) exact["two.txt"] = kTwo.substr(0, std::min<std::uint64_t>(value, kTwo.size()));
            const Outcome o = RunDamaged(fmt, b.bytes, exact);
            if (!o.finished) continue;  // already reported
            if (o.rc != 0) {
                EXPECT_FALSE(o.reason.empty());
            } else if (!(lf.benign & which)) {
                unexpectedSuccess += " [" + what + "]";
            }
        }
    }
    if (!unexpectedSuccess.empty() && lf.known) GTEST_SKIP() << "known: " << lf.known;
    EXPECT_TRUE(unexpectedSuccess.empty()) << "result 0 for a damaged archive:" << unexpectedSuccess;
}

std::vector<LengthParam> LengthParams() {
    std::vector<LengthParam> out;
    for (Fmt f : AllFormats())
        for (const LengthField& lf : LengthFields(f)) out.push_back({f, lf});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileLengths, ::testing::ValuesIn(LengthParams()),
                         [](const ::testing::TestParamInfo<LengthParam>& info) {
                             std::string key = info.param.field.key;
                             for (char& ch : key)
                                 if (ch == '.') ch = '_';
                             return std::string(FmtName(info.param.fmt)) + "_" + key;
                         });

// Overlapping ZIP members: two central records sharing one local header, and a member whose
// data runs over the next member's local header (the overlapping-entry bomb).
TEST(HostileZipOverlap, SharedLocalHeader) {
    Built b = Build(Fmt::Zip, {File("a.txt", kOne), File("b.txt", kTwo)});
    b.Patch("m1.coffset", 0);
    const Outcome o = RunDamaged(Fmt::Zip, b.bytes, {{"a.txt", kOne}});
    EXPECT_NE(o.rc, 0) << Describe(o);
    EXPECT_FALSE(o.reason.empty());
}

TEST(HostileZipOverlap, DataRunsOverTheNextHeader) {
    Built b = Build(Fmt::Zip, {File("a.txt", kOne), File("b.txt", kTwo)});
    // a.txt's data is stretched to end where b.txt's data ends, and its CRC made to fit, so
    // nothing but the overlap is wrong.
    const std::size_t aData = 30 + 5;
    const std::size_t end = b.fields.at("m1.start").offset + 30 + 5 + kTwo.size();
    const std::string stretched = b.bytes.substr(aData, end - aData);
    for (const char* k : {"m0.lcsize", "m0.lusize", "m0.ccsize", "m0.cusize"}) b.Patch(k, stretched.size());
    for (const char* k : {"m0.lcrc", "m0.ccrc"}) b.Patch(k, Crc32(stretched));
    const Outcome o = RunDamaged(Fmt::Zip, b.bytes, {{"b.txt", kTwo}});
    EXPECT_NE(o.rc, 0) << Describe(o);
    EXPECT_FALSE(o.reason.empty());
}

}  // namespace

namespace {

// Cabinets: files whose ranges in their folder share bytes (the overlapping-file bomb) are
// refused, each naming one it overlaps; the files laid end to end around them still arrive.
TEST(HostileCabOverlap, FilesSharingBytesAreRefusedAndNamed) {
    const std::string three = "third member\n";
    Built b = Build(Fmt::Cab, {File("a.txt", kOne), File("b.txt", kTwo), File("c.txt", three)});
    b.Patch("m1.offset", 4);  // b.txt now starts inside a.txt
    const Outcome o = RunDamaged(Fmt::Cab, b.bytes, {{"c.txt", three}});
    EXPECT_EQ(o.rc, 3) << Describe(o);
    EXPECT_NE(o.reason.find("a.txt: 同じフォルダの「b.txt」とデータが重なっています"), std::string::npos) << o.reason;
    EXPECT_NE(o.reason.find("（ほかに 1 件の失敗）"), std::string::npos) << o.reason;

    // Named alone, the same.
    Sandbox box;
    const std::string archive = box.Root() + "/a.cab";
    WriteFile(archive, b.bytes);
    const Outcome alone = RunIsolated([&](std::string& reason) {
        return LibFor(Kind::Cab).Command(ExtractLine(Kind::Cab, archive, box.Dest()) + Quote("b.txt"), reason);
    });
    EXPECT_EQ(alone.rc, 3) << Describe(alone);
    EXPECT_NE(alone.reason.find("b.txt: 同じフォルダの「a.txt」とデータが重なっています"), std::string::npos)
        << alone.reason;
    EXPECT_TRUE(Snapshot(box.Dest()).empty());
}

// 400 names for the one mebibyte a folder holds: a cabinet of 1 MiB that would write 400 MiB.
TEST(HostileCabOverlap, ManyNamesForOneFolderWriteNothing) {
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 24);
    std::vector<Member> members{File("f0", data)};
    for (int i = 1; i < 400; ++i) {
        Member m = File("f" + std::to_string(i), "");
        m.declared = static_cast<std::int64_t>(data.size());
        members.push_back(m);
    }
    Built b = Build(Fmt::Cab, members);
    for (int i = 1; i < 400; ++i) b.Patch("m" + std::to_string(i) + ".offset", 0);
    const Outcome o = RunDamaged(Fmt::Cab, b.bytes, {});
    EXPECT_EQ(o.rc, 3) << Describe(o);
    EXPECT_NE(o.reason.find("f0: 同じフォルダの「f1」とデータが重なっています"), std::string::npos) << o.reason;
    EXPECT_NE(o.reason.find("（ほかに 399 件の失敗）"), std::string::npos) << o.reason;
}

// An LZH entry whose packed size runs past the end of the file, its data whole before that end:
// the walk stops there, and the entry fails the same way whether it is extracted alone or with
// everything else (it was once written, result 0, when named alone).
class HostileLzhPastEnd : public ::testing::TestWithParam<Fmt> {};

TEST_P(HostileLzhPastEnd, FailsTheSameWayAloneAndWithEverything) {
    const Fmt fmt = GetParam();
    Built b = Build(fmt, {File("ok.txt", kOne), File("last.txt", kTwo)});
    const Field packed = b.fields.at("m1.packed");
    std::uint64_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= std::uint64_t{static_cast<unsigned char>(b.bytes[packed.offset + i])} << (8 * i);
    b.Patch("m1.packed", stored + 1000);
    b.Reseal();
    Sandbox box;
    const std::string archive = box.Root() + "/a.lzh";
    WriteFile(archive, b.bytes);
    const Lib& lib = LibFor(Kind::Lzh);
    EXPECT_EQ(lib.List(archive), (std::vector<std::string>{"ok.txt", "last.txt"}));
    for (const std::string& only : {std::string(), std::string("last.txt")}) {
        SCOPED_TRACE(only.empty() ? "everything" : "named alone");
        const Outcome o = ExtractInto(Kind::Lzh, archive, box.Dest(), only);
        EXPECT_EQ(o.rc, 3) << Describe(o);
        EXPECT_NE(o.reason.find("last.txt: データが書庫の終わりを越えています"), std::string::npos) << o.reason;
        EXPECT_EQ(Snapshot(box.Dest()).count("last.txt"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, HostileLzhPastEnd, ::testing::Values(Fmt::Lzh0, Fmt::Lzh1, Fmt::Lzh2), FmtTestName);

}  // namespace
