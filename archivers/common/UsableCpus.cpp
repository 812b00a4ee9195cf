#include "UsableCpus.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace arc {

namespace {

std::string ReadSmall(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A whole decimal number filling `text` but for surrounding white space; false otherwise.
bool ParseWhole(std::string_view text, std::int64_t& value) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return false;
    text.remove_prefix(first);
    text = text.substr(0, text.find_last_not_of(" \t\n") + 1);
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Whole CPUs a quota of `quota` per `period` gives, rounded up; 0 for no quota or nonsense.
unsigned QuotaCpus(std::int64_t quota, std::int64_t period) {
    if (quota <= 0 || period <= 0) return 0;
    const std::int64_t cpus = quota / period + (quota % period != 0);
    return static_cast<unsigned>(std::min<std::int64_t>(cpus, 1 << 20));
}

// cgroup v2's "max 100000" or "200000 100000".
unsigned CpuMax(const std::string& folder) {
    const std::string text = ReadSmall(folder + "/cpu.max");
    std::istringstream in(text);
    std::string quota, period;
    if (!(in >> quota >> period)) return 0;
    std::int64_t q = 0, p = 0;
    if (!ParseWhole(quota, q) || !ParseWhole(period, p)) return 0;
    return QuotaCpus(q, p);
}

// cgroup v1's two files; a quota of -1 is none.
unsigned CfsQuota(const std::string& folder) {
    std::int64_t q = 0, p = 0;
    if (!ParseWhole(ReadSmall(folder + "/cpu.cfs_quota_us"), q)) return 0;
    if (!ParseWhole(ReadSmall(folder + "/cpu.cfs_period_us"), p)) return 0;
    return QuotaCpus(q, p);
}

// The smallest limit `read` finds in `path` under `mount` and in each folder above it: a parent's
// quota holds its children too. A path the mount does not have (a container that sees only its
// own group at the mount) is looked for in its parents as well.
template <class Read>
unsigned SmallestUpward(const std::string& mount, std::string path, Read read) {
    unsigned best = 0;
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path == "/") path.clear();
        const unsigned here = read(mount + path);
        if (here != 0 && (best == 0 || here < best)) best = here;
        if (path.empty()) return best;
        const auto slash = path.rfind('/');
        path.resize(slash == std::string::npos ? 0 : slash);
    }
}

void Keep(unsigned& best, unsigned found) {
    if (found != 0 && (best == 0 || found < best)) best = found;
}

}  // namespace

unsigned AffinityCpus() {
    // A fixed cpu_set_t holds 1024 CPUs and the call fails for a kernel with more: grow until the
    // kernel's mask fits.
    long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    std::size_t cpus = static_cast<std::size_t>(std::max<long>(configured, 1024));
    for (int attempt = 0; attempt < 8; ++attempt, cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int rc = ::sched_getaffinity(0, size, set);
        const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        const int error = errno;
        CPU_FREE(set);
        if (rc == 0) return static_cast<unsigned>(std::max(count, 0));
        if (error != EINVAL) return 0;
    }
    return 0;
}

unsigned CgroupCpuLimit(const std::string& root) {
    const std::string top = root.empty() || root.back() != '/' ? root + "/" : root;
    const std::string base = top + "sys/fs/cgroup";
    std::istringstream lines(ReadSmall(top + "proc/self/cgroup"));
    unsigned best = 0;
    // Each line is "id:controllers:path"; v2's is "0::path", v1 names its controllers.
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (path.empty() || path[0] != '/') continue;
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // The unified hierarchy, alone at the mount or beside v1 under "unified".
            Keep(best, SmallestUpward(base, path, CpuMax));
            Keep(best, SmallestUpward(base + "/unified", path, CpuMax));
            continue;
        }
        bool cpu = false;
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) cpu = cpu || name == "cpu";
        if (!cpu) continue;
        // Mounted under its controllers' names ("cpu,cpuacct"), often with a "cpu" link beside it.
        Keep(best, SmallestUpward(base + "/" + controllers, path, CfsQuota));
        if (controllers != "cpu") Keep(best, SmallestUpward(base + "/cpu", path, CfsQuota));
    }
    return best;
}

unsigned CountUsableCpus(const std::string& root) {
    unsigned n = AffinityCpus();
    if (n == 0) n = std::thread::hardware_concurrency();
    const unsigned limit = CgroupCpuLimit(root);
    if (limit != 0 && (n == 0 || limit < n)) n = limit;
    return std::max(n, 1u);
}

unsigned UsableCpus() {
    static const unsigned cpus = CountUsableCpus("/");
    return cpus;
}

}  // namespace arc
