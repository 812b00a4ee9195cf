// Every reason the built libraries write reaches the user in Japanese: the fixtures, damaged copies
// of them, hostile archives and the extraction fuzzers' corpora go through every library's extract,
// test, print and delete, with wrong lines and destinations besides, and every line of every
// failure's text is checked. A line
// starts with the library's kind; its reason (after the member's name) has Japanese words and no
// English sentence outside the technical detail in full-width parentheses.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Hostile.h"
#include "archive/CommandLine.h"
#include "support/ProgressRecorder.h"
#include "support/ReasonWords.h"

namespace {

namespace fs = std::filesystem;
using testsupport::kAllKinds;
using testsupport::Kind;
using testsupport::KindName;

const std::string kData = TOVRA_TEST_DATA;
const std::string kFuzzCorpora = TOVRA_FUZZ_CORPORA;

using CommandFn = int (*)(void*, const char*, char*, std::uint32_t);

// The command entry of kind `k`'s library, called as the program calls it.
CommandFn EntryOf(Kind k) {
    const auto& lib = hostile::LibFor(k);
    return reinterpret_cast<CommandFn>(dlsym(lib.Handle(), testsupport::ExportPrefix(k)));
}

// What a library said: every line of a failure's text (a print's reason stands after its NUL).
struct Said {
    std::string line;  // the command
    std::string text;
};

class Collector {
public:
    // Runs `line` on `k` and keeps its text when the command failed.
    void Run(Kind k, const std::string& line) {
        std::vector<char> buf(1 << 16, '\0');
        const int rc = EntryOf(k)(nullptr, line.c_str(), buf.data(), static_cast<std::uint32_t>(buf.size()));
        ++commands_;
        if (rc == 0 || rc == ARCHIVER_BUFFER_TOO_SMALL) return;
        std::string text(buf.data());
        if (text.empty()) text = buf.data() + 1;  // a failed print: empty text, its reason after the NUL
        said_[k].push_back({line, text});
    }

    // Every line that is not a reason in Japanese, with the command that gave it.
    std::vector<std::string> Problems(std::set<std::string>& heads) const {
        std::vector<std::string> out;
        for (const auto& [k, all] : said_) {
            const std::string prefix = std::string(KindName(k)) + ": ";
            for (const Said& s : all) {
                if (s.text.empty()) out.push_back(std::string(KindName(k)) + " gave no reason for " + s.line);
                for (const std::string& line : testsupport::TextLines(s.text)) {
                    if (line.empty()) continue;
                    const std::string why = Check(line, prefix);
                    if (!why.empty()) out.push_back(why + ": " + line + "    <- " + s.line);
                    heads.insert(Head(line.substr(std::min(prefix.size(), line.size()))));
                }
            }
        }
        return out;
    }

    std::size_t Commands() const { return commands_; }

private:
    // The reason's own words: the text after the last name ("name: "), details and the names it
    // quotes taken out.
    static std::string Head(const std::string& rest) {
        const std::string bare = reasonwords::WithoutQuotedNames(reasonwords::WithoutDetails(rest));
        const std::size_t colon = bare.rfind(": ");
        return colon == std::string::npos ? bare : bare.substr(colon + 2);
    }
    static std::string Check(const std::string& line, const std::string& prefix) {
        if (line.rfind(prefix, 0) != 0) return "no kind before it";
        const std::string head = Head(line.substr(prefix.size()));
        if (!reasonwords::HasJapanese(head)) return "no Japanese words";
        const std::string run = reasonwords::EnglishRun(head);
        if (!run.empty()) return "English words \"" + run + "\"";
        return {};
    }

    std::map<Kind, std::vector<Said>> said_;
    std::size_t commands_ = 0;
};

// The fixtures made by real tools and by hand, every kind's and the program's.
std::vector<std::string> Fixtures() {
    std::vector<std::string> out;
    for (const char* dir : {"lzh", "zip", "cab", "arj", "app"})
        for (const auto& e : fs::directory_iterator(kData + "/" + dir)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && ext != ".md" && ext != ".py" && ext != ".sh") out.push_back(e.path().string());
        }
    std::sort(out.begin(), out.end());
    return out;
}

// The kind whose library an archive's extension names; archives of other extensions (volumes,
// raw streams) go to every library.
std::vector<Kind> KindsFor(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".lzh") return {Kind::Lzh};
    if (ext == ".zip") return {Kind::Zip};
    if (ext == ".cab") return {Kind::Cab};
    if (ext == ".arj") return {Kind::Arj};
    return {kAllKinds.begin(), kAllKinds.end()};
}

// Every command the program sends, and a few it never would, for `archive` on `k`.
void Commands(Collector& c, Kind k, const std::string& archive, const std::string& scratch, bool all) {
    const auto kind = static_cast<std::int32_t>(k);
    const std::string dest = scratch + "/out";
    fs::remove_all(dest);
    c.Run(k, ExtractCommand(kind, archive, dest + "/"));
    c.Run(k, TestCommand(kind, archive));
    const std::vector<std::string> names = hostile::LibFor(k).Names(archive, 50);
    if (const std::string print = PrintCommand(kind, archive, names.empty() ? "none" : names.front()); !print.empty())
        c.Run(k, print);
    if (!all) return;
    c.Run(k, ExtractCommand(kind, archive, dest + "/") + QuoteText("no/such member.txt") + " ");
    if (const std::string print = PrintCommand(kind, archive, "no/such member.txt"); !print.empty()) c.Run(k, print);
    // The password switch: taken by the libraries that decrypt, wrong for every encrypted member.
    c.Run(k, TestCommand(kind, archive) + "-p\"not the password\" ");
    // A copy, so that a delete changes nothing of the fixture.
    const std::string copy = scratch + "/copy" + fs::path(archive).extension().string();
    fs::copy_file(archive, copy, fs::copy_options::overwrite_existing);
    if (const std::string del = DeleteCommand(kind, copy, MemberList({"no/such member.txt"})); !del.empty())
        c.Run(k, del);
    if (!names.empty())
        if (const std::string del = DeleteCommand(kind, copy, MemberList({names.back()})); !del.empty()) {
            ::chmod(copy.c_str(), 0444);
            c.Run(k, del);
            ::chmod(copy.c_str(), 0644);
        }
}

TEST(ReasonWords, EveryReasonOfEveryLibraryIsInJapanese) {
    testsupport::TempDir t;
    const std::string scratch = t.Path();
    Collector c;
    std::mt19937 rng(33);
    for (const std::string& archive : Fixtures()) {
        // Through every library: the other kinds' libraries say why it is not theirs.
        for (Kind k : kAllKinds) Commands(c, k, archive, scratch, true);
        // Damaged copies through the library of its kind: bytes flipped, the end cut off.
        const std::string bytes = testsupport::ReadFile(archive);
        if (bytes.empty()) continue;
        std::vector<std::string> damaged;
        for (int i = 0; i < 24; ++i) {
            std::string d = bytes;
            d[rng() % d.size()] ^= static_cast<char>(1u << (rng() % 8));
            damaged.push_back(std::move(d));
        }
        damaged.push_back(bytes.substr(0, bytes.size() / 2));
        damaged.push_back(bytes.substr(0, bytes.size() - 1));
        const std::string path = scratch + "/damaged" + fs::path(archive).extension().string();
        for (const std::string& d : damaged) {
            testsupport::WriteFile(path, d);
            for (Kind k : KindsFor(archive)) Commands(c, k, path, scratch, false);
        }
    }
    // Hostile members of every kind: names that leave the destination, links out of it, devices,
    // wrong check values and sizes, a name no file system takes.
    const std::vector<std::vector<hostile::Member>> hostileSets = [] {
        hostile::Member badCrc = hostile::File("crc.txt", "data");
        badCrc.badCrc = true;
        hostile::Member longer = hostile::File("longer.txt", "data");
        longer.declared = 2;
        hostile::Member shorter = hostile::File("shorter.txt", "data");
        shorter.declared = 9;
        hostile::Member device = hostile::File("node", "");
        device.unixMode = 020666;
        device.arjUnixKind = 4;
        return std::vector<std::vector<hostile::Member>>{
            {hostile::File("../evil.txt", "x"), hostile::File("/abs.txt", "x"), hostile::File("ok.txt", "x")},
            {hostile::File("C:/drive.txt", "x"), hostile::File("a/../../up.txt", "x")},
            {hostile::Link("up", "../../outside"), hostile::File("up/x.txt", "x")},
            {badCrc, longer, shorter},
            {device},
            {hostile::File(std::string(5000, 'n'), "x")},
        };
    }();
    for (hostile::Fmt f : hostile::AllFormats())
        for (const auto& members : hostileSets) {
            const std::string path = scratch + "/hostile" + hostile::Extension(f);
            testsupport::WriteFile(path, hostile::Build(f, members).bytes);
            Commands(c, hostile::KindOf(f), path, scratch, false);
        }
    // What the extraction fuzzers kept: inputs that reached new paths through each library.
    for (Kind k : kAllKinds) {
        std::string kind = KindName(k);
        std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char ch) { return std::tolower(ch); });
        const fs::path corpus = kFuzzCorpora + "/" + kind + "/corpus";
        if (!fs::is_directory(corpus)) continue;
        const std::string path = scratch + "/fuzz." + kind;
        for (const auto& e : fs::directory_iterator(corpus)) {
            fs::copy_file(e.path(), path, fs::copy_options::overwrite_existing);
            Commands(c, k, path, scratch, false);
        }
    }
    // Lines and destinations the program never sends.
    const std::string sound = kData + "/zip/utf8.zip";
    for (Kind k : kAllKinds) {
        const auto kind = static_cast<std::int32_t>(k);
        c.Run(k, "");
        c.Run(k, "frobnicate \"" + sound + "\"");
        c.Run(k, ExtractCommand(kind, sound, "relative/"));
        c.Run(k, ExtractCommand(kind, sound, "") + " -q ");
        c.Run(k, TestCommand(kind, sound) + "-p -p ");
        c.Run(k, TestCommand(kind, "/no/such/archive" + std::string(".") + KindName(k)));
        c.Run(k, ExtractCommand(kind, kData + "/zip", scratch + "/out/"));
        testsupport::WriteFile(scratch + "/file", "x");
        c.Run(k, ExtractCommand(kind, kData + "/lzh/jlha_h0_lh5.lzh", scratch + "/file/below/"));
        c.Run(k, "x \"" + sound);
    }
    std::set<std::string> heads;
    const std::vector<std::string> problems = c.Problems(heads);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    // The sweep reaches many reasons, not a handful said over and over.
    std::cout << c.Commands() << " commands, " << heads.size() << " different reasons\n";
    EXPECT_GE(heads.size(), 60u);
}

}  // namespace
