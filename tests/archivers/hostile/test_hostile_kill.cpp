// An extraction killed at any point: a SIGKILL gives the library no chance to tidy up, so the
// only thing that keeps a half-written file from sitting under its real name is writing under a
// temporary name and renaming a complete, checked file into place. After each kill every file
// under a real name must be byte for byte the member, and anything else must be a temporary.
#include <sys/ptrace.h>

#include <random>

#include "Hostile.h"

using namespace hostile;

namespace {

std::string Noise(std::size_t n, std::uint32_t seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Folders are written with the separator the format's own tools use.
std::string Sep(Fmt f) { return (f == Fmt::Cab || f == Fmt::Arj) ? "\\" : "/"; }

struct Tree {
    std::map<std::string, std::string> files;  // real path below the destination -> content
    std::vector<Member> members;
};

// Several files large enough that an extraction takes a while, in folders, with a small one
// between the big ones.
Tree MakeTree(Fmt f) {
    Tree t;
    auto add = [&](const std::string& dir, const std::string& base, std::string data) {
        std::string stored = dir.empty() ? base : dir + "/" + base;
        for (char& c : stored)
            if (c == '/') c = Sep(f)[0];
        t.files[dir.empty() ? base : dir + "/" + base] = data;
        t.members.push_back(File(stored, std::move(data)));
    };
    add("", "first.bin", Noise(256 * 1024, 1));
    add("sub", "small.txt", "small\n");
    add("sub", "second.bin", Noise(256 * 1024, 2));
    add("sub/deeper", "third.bin", Noise(256 * 1024, 3));
    add("", "last.bin", Noise(256 * 1024, 4));
    return t;
}

bool IsTemporary(const std::string& rel) {
    const std::string base = std::filesystem::path(rel).filename().string();
    return base.find(".tovra-") != std::string::npos;
}

// Forks an extraction under ptrace and kills it at its `stopAt`-th system-call stop (entry or
// exit; -1: never). Counting system calls instead of time makes every kill point exact and the
// same on every run. Returns the number of stops the child made, or -1 when tracing is not
// allowed here.
long ExtractAndKill(Kind k, const std::string& archive, const std::string& dest, long stopAt) {
    const Lib& lib = LibFor(k);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
        raise(SIGSTOP);
        alarm(30);
        std::string reason;
        lib.Command(ExtractLine(k, archive, dest), reason);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) return -1;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    long stops = 0;
    int deliver = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver))) != 0) break;
        deliver = 0;
        if (waitpid(pid, &status, 0) != pid) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) return stops;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            if (stops++ == stopAt) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return stops;
            }
        } else {
            deliver = WSTOPSIG(status);  // a signal meant for the child: pass it on
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string Paths(const std::map<std::string, std::string>& tree) {
    std::string s;
    for (const auto& [rel, what] : tree) s += rel + (what == "d" ? "/ " : " ");
    return s;
}

class HostileKill : public ::testing::TestWithParam<Fmt> {};

TEST_P(HostileKill, NoPartialFileUnderARealName) {
    const Fmt fmt = GetParam();
    const Kind kind = KindOf(fmt);
    const Lib& lib = LibFor(kind);
    ASSERT_TRUE(lib.Loaded());
    Sandbox box;
    const Tree tree = MakeTree(fmt);
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, Build(fmt, tree.members).bytes);
    const std::string archiveBytes = ReadFile(archive);

    // One whole run first: it shows what a finished extraction gives and how many system calls
    // it makes, so the kills can be spread over all of them.
    const std::string whole = box.Root() + "/whole";
    const long total = ExtractAndKill(kind, archive, whole, -1);
    if (total < 0) GTEST_SKIP() << "cannot trace a child process here";
    std::map<std::string, std::string> expected;
    for (const auto& [path, data] : tree.files) {
        expected[path] = "f:" + data;
        for (auto p = std::filesystem::path(path).parent_path(); !p.empty(); p = p.parent_path())
            expected[p.string()] = "d";
    }
    const auto got = Snapshot(whole);
    ASSERT_EQ(got.size(), expected.size()) << Paths(got);
    for (const auto& [rel, what] : expected) {
        ASSERT_EQ(got.count(rel), 1u) << rel << " missing; extracted: " << Paths(got);
        ASSERT_TRUE(got.at(rel) == what) << rel << " differs";
    }
    ASSERT_GT(total, 40);

    std::mt19937 rng(20261216u + static_cast<unsigned>(fmt));
    const int kKills = 30;
    for (int i = 0; i < kKills; ++i) {
        // Even rounds start from an empty destination, odd ones extract over what the last
        // kill left, so an existing file must also be replaced only by a complete one.
        const std::string dest = box.Root() + "/dest" + std::to_string(i / 2);
        const long at = static_cast<long>(rng() % static_cast<std::uint32_t>(total));
        SCOPED_TRACE("killed at system-call stop " + std::to_string(at) + " of " + std::to_string(total));
        ExtractAndKill(kind, archive, dest, at);
        if (!std::filesystem::exists(dest)) continue;
        for (const auto& [rel, what] : Snapshot(dest)) {
            if (IsTemporary(rel)) continue;
            auto it = expected.find(rel);
            if (it == expected.end()) {
                ADD_FAILURE() << "unexpected entry under a real name: " << rel;
            } else if (it->second != what) {
                ADD_FAILURE() << rel << " is under its real name but is not the member (" << what.size() << " of "
                              << it->second.size() << " bytes)";
            }
        }
    }
    EXPECT_EQ(ReadFile(archive), archiveBytes);
    // Nothing beside the destinations and the archive changed.
    auto after = Snapshot(box.Root());
    for (auto it = after.begin(); it != after.end();) {
        if (it->first.rfind("dest", 0) == 0 || it->first.rfind("whole", 0) == 0)
            it = after.erase(it);
        else
            ++it;
    }
    EXPECT_EQ(after.count("outside/target.txt"), 1u);
    EXPECT_EQ(after["outside/target.txt"], "f:must not change\n");
    EXPECT_EQ(after["x"], "f:a file where ../x would land\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileKill, ::testing::ValuesIn(AllFormats()), FmtTestName);

}  // namespace
