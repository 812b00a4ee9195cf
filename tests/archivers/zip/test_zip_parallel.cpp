// Extraction of a real ZIP on several threads (each member read with pread, decoded on its own):
// the same files, result and reason as on one thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "ZipBuilder.h"
#include "ZipReader.h"
#include "support/Files.h"

using namespace ziptest;

namespace {

std::unique_ptr<arc::Reader> Create() { return std::make_unique<zip::Reader>(); }
const arc::Format kFormat{.kind = "ZIP", .create = &Create, .printWord = "-p", .extractWord = "-x", .decrypts = true};

std::string Text(std::size_t i) {
    std::string s;
    for (std::size_t k = 0; k < (i * 37) % 5000; ++k) s += static_cast<char>("abcdefgh\n"[(i + k / 7) % 9]);
    return s;
}

TEST(ZipParallel, DamagedMembersAmongManyMatchOneThread) {
    std::vector<ZEntry> entries;
    for (std::size_t i = 0; i < 1200; ++i) {
        ZEntry e;
        e.name = "d" + std::to_string(i % 9) + "/m" + std::to_string(i) + ".txt";
        e.data = Text(i);
        e.method = i % 3 ? 8 : 0;
        if (i == 300 || i == 1100) e.crc = Crc(e.data) ^ 1;  // declared wrong in both headers
        entries.push_back(e);
    }
    testsupport::TempDir t;
    const std::string archive = t / "many.zip";
    std::ofstream(archive, std::ios::binary) << BuildZip(entries);

    struct Run {
        int rc;
        std::string text;
        std::vector<std::string> tree;
    };
    auto extract = [&](unsigned threads, const std::string& dest) {
        arc::SetExtractThreads(threads);
        char out[1024];
        const std::string line = "-x \"" + archive + "\" \"" + dest + "/\"";
        Run r{arc::RunCommand(kFormat, line.c_str(), out, sizeof out), out, testsupport::Tree(dest)};
        arc::SetExtractThreads(0);
        return r;
    };
    const Run one = extract(1, t / "one");
    const Run three = extract(3, t / "three");
    EXPECT_EQ(three.rc, arc::kErrData);
    EXPECT_EQ(three.rc, one.rc);
    EXPECT_EQ(three.text, one.text);
    EXPECT_EQ(three.text.rfind("ZIP: d3/m300.txt: CRC が一致しません", 0), 0u) << three.text;
    EXPECT_NE(three.text.find("（ほかに 1 件の失敗）"), std::string::npos);
    EXPECT_EQ(three.tree, one.tree);
    EXPECT_EQ(three.tree.size(), 9 + 1200 - 2u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string path = t / ("three/" + entries[i].name);
        if (i == 300 || i == 1100) {
            EXPECT_NE(access(path.c_str(), F_OK), 0);
        } else {
            ASSERT_EQ(testsupport::ReadFile(path), entries[i].data) << path;
        }
    }
}

}  // namespace
