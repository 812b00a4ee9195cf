// Every archive of one kind in the shared corpus (../shared/corpus/<kind>), extracted through the
// kind's library and held against what bsdtar, 7zz, unar and unrar-free made of it
// (NEWKINDS_RESULTS.tsv beside the corpus: each tool's exit code and the SHA-256 of every file it
// wrote). Built once per kind with CORPUS_KIND ("7z", "rar" or "tar") and CORPUS_INDEX (its row of
// the kind table).
//
// What must hold for every archive, however damaged or hostile:
//  - a failure has a reason, and no temporary file is left behind;
//  - result 0 means every listed file came out;
//  - where bsdtar (the same libarchive, writing whole files only on success) ended with 0 and so did
//    we, the files written are the same, byte for byte (as a multiset of contents: bsdtar writes
//    stored names as bytes, ours are decoded, and both cover the same members);
//  - a file we wrote has the content some tool wrote for it whenever a tool succeeded.
// The outcomes are counted and printed; tests/CORPUS_RESULTS.md gives them.
#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "KindTest.h"

namespace {

using namespace kindtest;

constexpr testsupport::Kind kKind = testsupport::Kind(CORPUS_INDEX);

std::string Sha256(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

struct ToolRun {
    int exit = -1;
    std::multiset<std::string> contents;  // SHA-256 of every file written
};

struct Archive {
    std::string local;
    bool set = false;  // the first volume of a set: the peers read it alone or with the set
    std::map<std::string, ToolRun> tools;
};

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, sep)) out.push_back(cell);
    if (!line.empty() && line.back() == sep) out.emplace_back();
    return out;
}

std::vector<Archive> LoadResults() {
    std::vector<Archive> out;
    std::ifstream in(std::string(CORPUS_DIR) + "/NEWKINDS_RESULTS.tsv");
    std::map<std::string, std::size_t> at;
    std::set<std::string> sets;  // first volumes of sets, named by their parts' rows
    for (std::string line; std::getline(in, line);) {
        const auto cells = Split(line, '\t');
        if (cells.size() < 9 || cells[0] != CORPUS_KIND) continue;
        if (cells[2] == "part") {
            sets.insert(cells[3]);
            continue;
        }
        if (cells[2] != "archive") continue;
        if (!at.count(cells[1])) {
            at[cells[1]] = out.size();
            out.push_back({cells[1], false, {}});
        }
        ToolRun run;
        run.exit = std::atoi(cells[5].c_str());
        std::string files = cells[8];
        for (std::size_t from = 0; from < files.size();) {
            std::size_t end = files.find(" | ", from);
            if (end == std::string::npos) end = files.size();
            const std::string item = files.substr(from, end - from);
            const std::size_t eq = item.rfind('=');
            if (eq != std::string::npos && item.size() - eq - 1 == 64) run.contents.insert(item.substr(eq + 1));
            from = end + 3;
        }
        out[at[cells[1]]].tools[cells[4]] = run;
    }
    for (Archive& a : out) a.set = sets.count(a.local) > 0;
    return out;
}

const std::vector<Archive>& Results() {
    static const std::vector<Archive> results = LoadResults();
    return results;
}

struct Tally {
    int same = 0, oursOnly = 0, differs = 0, refused = 0;
};

TEST(Corpus, EveryArchiveAgainstThePeers) {
    if (!fs::is_directory(std::string(CORPUS_DIR) + "/" + CORPUS_KIND)) GTEST_SKIP() << "no corpus here";
    ASSERT_FALSE(Results().empty()) << "NEWKINDS_RESULTS.tsv lists no " << CORPUS_KIND << " archive";
    Tally tally;
    for (const Archive& a : Results()) {
        const std::string path = std::string(CORPUS_DIR) + "/" + CORPUS_KIND + "/" + a.local;
        if (!fs::exists(path)) continue;
        testsupport::TempDir dir("tovra-corpus");
        const std::string dest = dir / "out";
        // Bombs (a sparse file of 12 GB in 10 KB) meet a full disk here, not the machine's.
        testsupport::TmpfsMount bounded(dest, "size=256m");
        const Ran r = Extract(kKind, path, dest);
        std::multiset<std::string> ours;
        if (fs::exists(dest))
            for (const std::string& file : testsupport::FilesBelow(dest)) {
                EXPECT_EQ(file.find(".tovra-"), std::string::npos) << a.local << ": a temporary was left: " << file;
                ours.insert(Sha256(testsupport::ReadFile(dest + "/" + file)));
            }
        if (r.rc != 0 && r.rc != ARCHIVER_RECOVERED) {
            EXPECT_GT(r.text.size(), std::strlen(KindName(kKind)) + 2) << a.local << ": a failure without its reason";
            ++tally.refused;
        }
        // Some tool's content for every file we wrote, wherever a tool wrote anything (a tool that
        // failed on one member still wrote the others whole).
        std::multiset<std::string> known;
        for (const auto& [tool, run] : a.tools) known.insert(run.contents.begin(), run.contents.end());
        if (!known.empty() && !a.set) {
            for (const std::string& h : ours)
                EXPECT_TRUE(known.count(h)) << a.local << ": a file no tool wrote so, " << h << "; " << r.text;
        }
        auto bsdtar = a.tools.find("bsdtar");
        if (r.rc == 0) {
            if (bsdtar != a.tools.end() && bsdtar->second.exit == 0 && !a.set) {
                EXPECT_EQ(ours, bsdtar->second.contents) << a.local << " differs from bsdtar";
                if (ours == bsdtar->second.contents)
                    ++tally.same;
                else
                    ++tally.differs;
            } else {
                ++tally.oursOnly;
            }
        }
    }
    std::printf("%s: %zu archives: %d as bsdtar, %d where bsdtar failed, %d differing, %d refused\n", CORPUS_KIND,
                Results().size(), tally.same, tally.oursOnly, tally.differs, tally.refused);
}

}  // namespace
