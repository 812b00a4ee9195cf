// What progress reporting costs an extraction: one library, one archive, the same extract command
// run with and without a progress callback, in alternating pairs (which of the two goes first
// alternates too), each into a fresh folder, and the medians compared.
//
//   progress_bench LIBRARY PREFIX ARCHIVE WORKDIR [PAIRS]
//
// e.g. progress_bench build/bin/UnZip32.so UnZip /tmp/tovra2-bench/arc/mid.zip /tmp/pb 15
// Prints the medians of wall time and of CPU time (all threads, user and system: steadier than
// wall time on a machine others share), the differences in percent and the calls the callback
// received per run.
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "archiver.h"

namespace {

struct Counter {
    unsigned long calls = 0;
    std::uint64_t lastBytes = 0;
};

int Count(const TProgressInfo* info, void* user) {
    auto* c = static_cast<Counter*>(user);
    ++c->calls;
    c->lastBytes = info->BytesDone;
    return 0;
}

using bench::CpuSeconds;
using bench::Median;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: progress_bench LIBRARY PREFIX ARCHIVE WORKDIR [PAIRS]\n");
        return 2;
    }
    const std::string prefix = argv[2], archive = argv[3], work = argv[4];
    const int pairs = argc > 5 ? std::atoi(argv[5]) : 11;
    void* lib = bench::LoadLibrary(argv[1]);
    if (!lib) return 1;
    auto command = bench::Export<ArchiverCommandFn>(lib, prefix);
    auto setProgress = bench::Export<ArchiverSetProgressFn>(lib, prefix + "SetProgress");
    if (!command || !setProgress) {
        std::fprintf(stderr, "%s lacks %s or %sSetProgress\n", argv[1], prefix.c_str(), prefix.c_str());
        return 1;
    }
    // The extract word each library takes; all accept "-x" or "x" as the program sends them.
    const std::string word = prefix == "Unlha" || prefix == "Unarj" ? "x -d1" : "-x";
    const std::string dest = work + "/out";
    const std::string line = word + " \"" + archive + "\" \"" + dest + "/\"";
    std::vector<char> output(64 * 1024);
    Counter counter;

    std::vector<double> cpuWithout, cpuWith;
    auto run = [&](bool reporting) {
        std::error_code ec;
        std::filesystem::remove_all(dest, ec);
        setProgress(reporting ? &Count : nullptr, &counter);
        const double cpu = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int rc = command(nullptr, line.c_str(), output.data(), static_cast<std::uint32_t>(output.size()));
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (reporting ? cpuWith : cpuWithout).push_back(CpuSeconds() - cpu);
        if (rc != 0) {
            std::fprintf(stderr, "extract failed (%d): %s\n", rc, output.data());
            std::exit(1);
        }
        return secs;
    };

    run(false);  // a warm-up: the archive in the page cache, the folder tree's first creation
    cpuWithout.clear();
    std::vector<double> without, with;
    unsigned long calls = 0;
    for (int i = 0; i < pairs; ++i) {
        const bool reportFirst = i % 2 == 1;
        for (int k = 0; k < 2; ++k) {
            const bool reporting = (k == 0) == reportFirst;
            counter.calls = 0;
            const double secs = run(reporting);
            (reporting ? with : without).push_back(secs);
            if (reporting) calls += counter.calls;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dest, ec);
    const double a = Median(without), b = Median(with);
    // Each pair's own difference too: the two runs of a pair meet the same state of the machine.
    std::vector<double> diffs;
    for (std::size_t i = 0; i < with.size(); ++i) diffs.push_back(with[i] - without[i]);
    std::printf(
        "archive %s\npairs %d\nwithout %.1f ms (median)\nwith %.1f ms (median)\n"
        "difference of medians %+.2f %%\nmedian of paired differences %+.2f %%\n"
        "cpu without %.1f ms, with %.1f ms (medians): %+.2f %%\ncalls per run %.1f\n",
        archive.c_str(), pairs, a * 1e3, b * 1e3, (b - a) / a * 100, Median(diffs) / a * 100, Median(cpuWithout) * 1e3,
        Median(cpuWith) * 1e3, (Median(cpuWith) - Median(cpuWithout)) / Median(cpuWithout) * 100,
        static_cast<double>(calls) / pairs);
    dlclose(lib);
    return 0;
}
