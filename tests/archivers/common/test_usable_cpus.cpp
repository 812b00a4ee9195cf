/*
 * Checks how many CPUs a process may use, as the CPU affinity capped by the control group quota.
 * Table cases write cgroup files under a temporary root and pass its path to the code under test,
 * so they need no real cgroup setup. The other tests run against the machine itself, one of them
 * from a forked child with a narrowed affinity. Expected values are therefore derived from the
 * affinity and quota found at run time, and hold on machines of different sizes.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "UsableCpus.h"

namespace fs = std::filesystem;

namespace {

// A fake root: the process's /proc/self/cgroup and the control group files, by path under it.
class FakeRoot {
public:
    // Keys must be relative: with fs::path, a key starting with "/" would replace root_ in the
    // join and the file would land in the real filesystem.
    explicit FakeRoot(const std::map<std::string, std::string>& files) {
        char templ[] = "/tmp/tovra-cpus-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a string literal.
        root_ = ::mkdtemp(templ);
        for (const auto& [path, text] : files) {
            const fs::path full = root_ / path;
            fs::create_directories(full.parent_path());
            // The temporary stream closes at the end of this statement, so the text is in the file
            // before anything reads it.
            std::ofstream(full) << text;
        }
    }
    ~FakeRoot() { fs::remove_all(root_); }
    std::string Path() const { return root_.string(); }

private:
    fs::path root_;
};

struct QuotaCase {
    const char* name;
    std::map<std::string, std::string> files;
    unsigned limit;  // 0: no quota
};

// A limit is quota divided by period, rounded up: 150000/100000 gives 2, 20000/100000 gives 1.
// With nested groups the smallest wins: the child's 100000/50000 is 2, the parent's 300000/100000
// is 3, so 2. Text that does not parse, a zero period or a missing file counts as no quota.
const QuotaCase kQuotaCases[] = {
    {"v2 without a quota",
     {{"proc/self/cgroup", "0::/user.slice/app\n"}, {"sys/fs/cgroup/user.slice/app/cpu.max", "max 100000\n"}},
     0},
    {"v2 quota of two CPUs",
     {{"proc/self/cgroup", "0::/user.slice/app\n"}, {"sys/fs/cgroup/user.slice/app/cpu.max", "200000 100000\n"}},
     2},
    {"v2 part of a CPU rounds up",
     {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
     2},
    {"v2 under half a CPU is one",
     {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "20000 100000"}},
     1},
    {"v2 a parent's quota holds",
     {{"proc/self/cgroup", "0::/box/app\n"},
      {"sys/fs/cgroup/box/cpu.max", "300000 100000\n"},
      {"sys/fs/cgroup/box/app/cpu.max", "max 100000\n"}},
     3},
    {"v2 the smaller of child and parent",
     {{"proc/self/cgroup", "0::/box/app\n"},
      {"sys/fs/cgroup/box/cpu.max", "300000 100000\n"},
      {"sys/fs/cgroup/box/app/cpu.max", "100000 50000\n"}},
     2},
    {"v2 group seen only at the mount",
     {{"proc/self/cgroup", "0::/docker/abc\n"}, {"sys/fs/cgroup/cpu.max", "400000 100000\n"}},
     4},
    {"v2 beside v1 under unified",
     {{"proc/self/cgroup", "1:cpu:/\n0::/app\n"}, {"sys/fs/cgroup/unified/app/cpu.max", "100000 100000\n"}},
     1},
    {"v1 quota",
     {{"proc/self/cgroup", "4:memory:/x\n3:cpu,cpuacct:/job\n0::/\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "250000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
     3},
    {"v1 through the cpu link",
     {{"proc/self/cgroup", "3:cpuacct,cpu:/job\n"},
      {"sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"}},
     1},
    {"v1 quota of -1 is none",
     {{"proc/self/cgroup", "1:cpu:/\n"},
      {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
     0},
    {"v1 cpuacct alone is not cpu",
     {{"proc/self/cgroup", "2:cpuacct:/job\n"},
      {"sys/fs/cgroup/cpuacct/job/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/cgroup/cpuacct/job/cpu.cfs_period_us", "100000\n"}},
     0},
    {"garbage cpu.max", {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "lots 100000\n"}}, 0},
    {"cpu.max without a period", {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "200000\n"}}, 0},
    {"zero period", {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "200000 0\n"}}, 0},
    {"garbage v1 quota",
     {{"proc/self/cgroup", "1:cpu:/\n"},
      {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "12x\n"},
      {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
     0},
    {"garbage /proc/self/cgroup",
     {{"proc/self/cgroup", "no colons here\n::\n7:cpu\n"}, {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
     0},
    {"missing cpu.max", {{"proc/self/cgroup", "0::/app\n"}}, 0},
    {"missing /proc/self/cgroup", {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 0},
};

TEST(UsableCpus, CgroupQuotaTable) {
    const unsigned affinity = arc::AffinityCpus();
    ASSERT_GE(affinity, 1u);
    for (const QuotaCase& c : kQuotaCases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case and removed at the end of the iteration, so no case sees
        // another's files.
        FakeRoot root(c.files);
        EXPECT_EQ(arc::CgroupCpuLimit(root.Path()), c.limit);
        // The count is the affinity capped by the quota, never below one.
        const unsigned expected = c.limit != 0 && c.limit < affinity ? c.limit : affinity;
        // With an affinity of 4, a limit of 2 expects 2 and a limit of 0 expects 4; with an
        // affinity of 2, a limit of 3 still expects 2.
        EXPECT_EQ(arc::CountUsableCpus(root.Path()), expected);
    }
}

TEST(UsableCpus, TheMachinesOwnCountIsWithinTheAffinity) {
    const unsigned n = arc::UsableCpus();
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, arc::AffinityCpus());
    EXPECT_EQ(arc::UsableCpus(), n);
}

// Pinned like `taskset -c N` in a child process (the affinity of this one stays as it was).
unsigned CountPinnedTo(int cpus) {
    int pipe_fds[2];
    // Zero stands for failure throughout this function; the callers expect 1 or 2, so a failed
    // step fails the test.
    if (::pipe(pipe_fds) != 0) return 0;
    const pid_t pid = ::fork();
    // The child leaves through _exit, which keeps it from running the rest of the tests or
    // flushing output buffers copied from the parent.
    if (pid == 0) {
        cpu_set_t have;
        CPU_ZERO(&have);
        unsigned result = 0;
        if (::sched_getaffinity(0, sizeof have, &have) == 0) {
            cpu_set_t want;
            CPU_ZERO(&want);
            int taken = 0;
            // Picks from the CPUs already allowed, as these need not start at 0: with 2, 5 and 7
            // allowed and two wanted, it takes 2 and 5.
            for (int cpu = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
                if (!CPU_ISSET(cpu, &have)) continue;
                CPU_SET(cpu, &want);
                ++taken;
            }
            // The root is the real one here, so a quota on the test process also lowers the
            // result.
            if (taken == cpus && ::sched_setaffinity(0, sizeof want, &want) == 0) result = arc::CountUsableCpus("/");
        }
        (void)!::write(pipe_fds[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    unsigned result = 0;
    // The parent has closed its own write end, so if the child dies early the read meets end of
    // file and does not block. A failed fork skips the read.
    if (pid < 0 || ::read(pipe_fds[0], &result, sizeof result) != sizeof result) result = 0;
    ::close(pipe_fds[0]);
    // Guarded because waitpid with -1 would wait for any child of this process.
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return result;
}

TEST(UsableCpus, FollowsTheAffinityOfAPinnedProcess) {
    EXPECT_EQ(CountPinnedTo(1), 1u);
    if (arc::AffinityCpus() < 2) GTEST_SKIP() << "one CPU only";
    // Two CPUs are two unless a quota of one holds the process.
    const unsigned limit = arc::CgroupCpuLimit("/");
    // A limit of 0 (no quota) or of 2 and more leaves both CPUs usable.
    EXPECT_EQ(CountPinnedTo(2), limit == 1 ? 1u : 2u);
}

}  // namespace
