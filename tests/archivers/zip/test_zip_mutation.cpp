// Damaged archives by the thousand: seeded byte changes, truncations and insertions of small
// archives that use every decodable method. Whatever comes out, the reader returns: it never
// crashes, never hands a sink more than an entry's declared size, never reports success for a
// member whose size or CRC did not check out, and lists only named entries. Runs under ASan and
// UBSan in the sanitizer build, so it stays small.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <random>

#include "ZipBuilder.h"
#include "ZipReader.h"
#include "support/Files.h"

using namespace ziptest;

namespace {

class CheckingSink : public arc::Sink {
public:
    explicit CheckingSink(std::uint64_t limit) : limit_(limit) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (size > limit_ - written_) overflow = true;
        written_ += size;
        crc_ = crc32(crc_, data, static_cast<uInt>(size));
        return true;
    }
    std::uint64_t Written() const { return written_; }
    std::uint32_t Crc() const { return static_cast<std::uint32_t>(crc_); }
    bool overflow = false;

private:
    std::uint64_t limit_;
    std::uint64_t written_ = 0;
    uLong crc_ = crc32(0L, Z_NULL, 0);
};

std::string Text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "word" + std::to_string(i % 37) + (i % 11 ? " " : "\n");
    s.resize(n);
    return s;
}

// The same text through every method, each packed the way ZIP stores it.
std::vector<ZEntry> AllMethods() {
    const std::string text = Text(3000);
    std::vector<ZEntry> es;
    es.push_back(ZEntry{.name = "stored.txt", .data = text.substr(0, 400)});
    es.push_back(ZEntry{.name = "deflate.txt", .data = text, .method = 8});
    {
        std::string out(text.size() + 600, '\0');
        unsigned len = static_cast<unsigned>(out.size());
        BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()),
                                 1, 0, 0);
        out.resize(len);
        es.push_back(ZEntry{.name = "bzip2.txt", .data = text, .method = 12, .rawPacked = out});
    }
    {
        std::string out(text.size() + 600, '\0');
        std::size_t pos = 0;
        lzma_easy_buffer_encode(1, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                                text.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size());
        out.resize(pos);
        es.push_back(ZEntry{.name = "xz.txt", .data = text, .method = 95, .rawPacked = out});
    }
    {
        // ZIP's LZMA: version 9.20, properties size 5, the properties, then the raw stream.
        lzma_options_lzma opt;
        lzma_lzma_preset(&opt, 1);
        lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
        std::string raw(text.size() + 600, '\0');
        std::size_t pos = 0;
        lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                               reinterpret_cast<std::uint8_t*>(raw.data()), &pos, raw.size());
        raw.resize(pos);
        std::uint8_t props[5];
        std::uint32_t propsSize = 0;
        lzma_properties_size(&propsSize, &filters[0]);
        lzma_properties_encode(&filters[0], props);
        std::string packed("\x09\x14\x05\x00", 4);
        packed.append(reinterpret_cast<char*>(props), 5);
        packed += raw;
        es.push_back(ZEntry{.name = "lzma.txt", .data = text, .method = 14, .flags = 0x0002, .rawPacked = packed});
    }
    {
        std::string out(ZSTD_compressBound(text.size()), '\0');
        out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
        es.push_back(ZEntry{.name = "zstd.txt", .data = text, .method = 93, .rawPacked = out});
    }
    ZEntry link{.name = "link", .data = "stored.txt", .madeBy = 0x0314, .externalAttr = 0120777u << 16};
    es.push_back(link);
    es.push_back(ZEntry{.name = "dir/", .data = "", .externalAttr = 0x10});
    return es;
}

// Opens and decodes everything; returns the number of members that decoded.
int Exercise(const std::string& path) {
    zip::Reader r;
    std::string why;
    if (r.Open(path, why) != arc::kOk) {
        EXPECT_FALSE(why.empty());
        return 0;
    }
    int good = 0;
    for (std::size_t i = 0; i < r.Entries().size(); ++i) {
        const arc::Entry& e = r.Entries()[i];
        EXPECT_FALSE(e.name.empty());
        EXPECT_LE(e.attr.size(), 7u);
        EXPECT_LE(e.method.size(), 7u);
        CheckingSink sink(e.size);
        std::string reason;
        int rc = r.Decode(i, sink, reason);
        EXPECT_FALSE(sink.overflow) << e.name;
        if (rc == arc::kOk) {
            if (e.type != arc::EntryType::Folder) {
                EXPECT_EQ(sink.Written(), e.size) << e.name;
                EXPECT_EQ(sink.Crc(), e.crc) << e.name;
            }
            ++good;
        } else {
            EXPECT_FALSE(reason.empty()) << e.name;
        }
    }
    return good;
}

TEST(ZipMutation, EveryMethodSurvivesDamage) {
    testsupport::TempDir tmp;
    const std::vector<ZEntry> entries = AllMethods();
    const std::string pristine = BuildZip(entries, {.comment = "c"});
    const std::string path = tmp / "m.zip";
    WriteFile(path, pristine);
    ASSERT_EQ(Exercise(path), static_cast<int>(entries.size()));

    std::mt19937 rng(20240506);
    int opened = 0;
    for (int round = 0; round < 800; ++round) {
        std::string bytes = pristine;
        const int kind = static_cast<int>(rng() % 8);
        // Most changes land in the directory and end records, where one byte changes the most.
        auto pick = [&] {
            const std::size_t tailStart = bytes.size() * 3 / 5;
            return rng() % 2 ? tailStart + rng() % (bytes.size() - tailStart) : rng() % bytes.size();
        };
        if (kind == 0) {
            bytes.resize(rng() % bytes.size());
        } else if (kind == 1) {
            bytes.insert(pick(), std::string(1 + rng() % 8, static_cast<char>(rng())));
        } else if (kind == 2) {
            // A 16- or 32-bit field set to an extreme.
            std::size_t at = pick();
            const char* v[] = {"\xFF\xFF\xFF\xFF", "\0\0\0\0", "\xFF\xFF\xFF\x7F", "\x01\0\0\x80"};
            bytes.replace(at, std::min<std::size_t>(4, bytes.size() - at), v[rng() % 4], 4);
            bytes.resize(std::max(bytes.size(), at + 4));
        } else {
            for (int k = 0; k < kind; ++k) bytes[pick()] ^= static_cast<char>(1u << (rng() % 8));
        }
        WriteFile(path, bytes);
        if (Exercise(path) > 0) ++opened;
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
    // The mutations must leave many archives readable, or this would test only the end-record search.
    EXPECT_GT(opened, 150);
}

// Deflate64 is our own inflater: bit flips anywhere in its compressed data.
TEST(ZipMutation, Deflate64SurvivesDamage) {
    testsupport::TempDir tmp;
    const std::string pristine = ReadFile(std::string(ZIP_TEST_DATA) + "/7z_Deflate64.zip");
    ASSERT_FALSE(pristine.empty());
    const std::string path = tmp / "d.zip";
    std::mt19937 rng(64);
    const std::size_t dataStart = 30 + 8;  // past the local header of data.txt (no extra field)
    const std::size_t dataEnd = pristine.rfind(std::string("PK\x01\x02", 4));
    for (int round = 0; round < 120; ++round) {
        std::string bytes = pristine;
        for (int k = 0; k < 1 + round % 3; ++k)
            bytes[dataStart + rng() % (dataEnd - dataStart)] ^= static_cast<char>(1u << (rng() % 8));
        WriteFile(path, bytes);
        Exercise(path);
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

// Shrink, Reduce and Implode are our own decoders too: bit flips and cuts in their data (the
// trees and follower sets at the start get their share), with the declared size as declared.
TEST(ZipMutation, OldMethodsSurviveDamage) {
    testsupport::TempDir tmp;
    std::mt19937 rng(1989);
    for (const char* name : {"old_shrink.zip", "old_reduce1.zip", "old_reduce2.zip", "old_reduce3.zip",
                             "old_reduce4.zip", "old_implode_4k_2trees.zip", "old_implode_4k_3trees.zip",
                             "old_implode_8k_2trees.zip", "old_implode_8k_3trees.zip"}) {
        const std::string pristine = ReadFile(std::string(ZIP_TEST_DATA) + "/" + name);
        ASSERT_FALSE(pristine.empty()) << name;
        const std::string path = tmp / "o.zip";
        const std::size_t dataStart = 30 + 7;  // past the local header of old.bin
        const std::size_t dataEnd = pristine.rfind(std::string("PK\x01\x02", 4));
        for (int round = 0; round < 60; ++round) {
            std::string bytes = pristine;
            // Every fourth round in the first 600 bytes, where the tables are.
            const std::size_t span = round % 4 == 0 ? 600 : dataEnd - dataStart;
            for (int k = 0; k < 1 + round % 3; ++k)
                bytes[dataStart + rng() % span] ^= static_cast<char>(1u << (rng() % 8));
            // Some rounds also zero the rest of the data from a point on, keeping the directory.
            if (round % 5 == 4) {
                const std::size_t cut = dataStart + rng() % (dataEnd - dataStart);
                bytes.replace(cut, dataEnd - cut, std::string(dataEnd - cut, '\0'));
            }
            WriteFile(path, bytes);
            Exercise(path);
            if (HasFailure()) {
                ADD_FAILURE() << name << " round " << round;
                return;
            }
        }
    }
}

TEST(ZipMutation, FixturesSurviveDamage) {
    testsupport::TempDir tmp;
    std::mt19937 rng(77);
    for (const char* name : {"cp932.zip", "unix.zip", "symlinks.zip", "unicode_path.zip", "zipcrypto.zip"}) {
        const std::string pristine = ReadFile(std::string(ZIP_TEST_DATA) + "/" + name);
        ASSERT_FALSE(pristine.empty()) << name;
        const std::string path = tmp / "f.zip";
        for (int round = 0; round < 200; ++round) {
            std::string bytes = pristine;
            const std::size_t tailStart = bytes.size() / 2;
            for (int k = 0; k < 3; ++k)
                bytes[tailStart + rng() % (bytes.size() - tailStart)] = static_cast<char>(rng());
            WriteFile(path, bytes);
            Exercise(path);
            if (HasFailure()) {
                ADD_FAILURE() << name << " round " << round;
                return;
            }
        }
    }
}

}  // namespace
