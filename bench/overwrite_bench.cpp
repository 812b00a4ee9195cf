// What the overwrite question costs an extraction that replaces nothing: one library, one
// archive, the same extract command run with and without the program's overwrite callback (the
// one the window and the script commands install), in alternating pairs (which of the two goes
// first alternates too), each into a fresh folder, so the callback is never called, and the
// medians compared. Both runs have a progress callback, as every extraction of the program has.
//
//   overwrite_bench LIBRARY PREFIX ARCHIVE WORKDIR [PAIRS]
//
// e.g. taskset -c 0,1 overwrite_bench build/bin/UnZip32.so UnZip /tmp/tovra2-bench/arc/many.zip /tmp/ob 9
// Prints the medians of wall time and of CPU time (all threads), the differences in percent and
// how often the question was asked (it must be never).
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
#include "archive/Overwrite.h"
#include "archiver.h"

namespace {

int Progress(const TProgressInfo*, void* user) {
    ++*static_cast<unsigned long*>(user);
    return 0;
}

using bench::CpuSeconds;
using bench::Median;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: overwrite_bench LIBRARY PREFIX ARCHIVE WORKDIR [PAIRS]\n");
        return 2;
    }
    const std::string prefix = argv[2], archive = argv[3], work = argv[4];
    const int pairs = argc > 5 ? std::atoi(argv[5]) : 11;
    void* lib = bench::LoadLibrary(argv[1]);
    if (!lib) return 1;
    auto command = bench::Export<ArchiverCommandFn>(lib, prefix);
    auto setOverwrite = bench::Export<ArchiverSetOverwriteFn>(lib, prefix + "SetOverwrite");
    auto setProgress = bench::Export<ArchiverSetProgressFn>(lib, prefix + "SetProgress");
    if (!command || !setOverwrite || !setProgress) {
        std::fprintf(stderr, "%s lacks %s, %sSetOverwrite or %sSetProgress\n", argv[1], prefix.c_str(), prefix.c_str(),
                     prefix.c_str());
        return 1;
    }
    unsigned long reports = 0;
    setProgress(&Progress, &reports);
    const std::string word = prefix == "Unlha" || prefix == "Unarj" ? "x -d1" : "-x";
    const std::string dest = work + "/out";
    const std::string line = word + " \"" + archive + "\" \"" + dest + "/\"";
    std::vector<char> output(64 * 1024);
    unsigned long asked = 0;
    OverwriteAsker asker([&](const OverwriteQuestion&) {
        ++asked;
        return OverwriteAnswer{OverwriteChoice::Skip, false};
    });

    std::vector<double> cpuWithout, cpuWith;
    auto run = [&](bool asking) {
        std::error_code ec;
        std::filesystem::remove_all(dest, ec);
        asker.BeginCommand(0);
        setOverwrite(asking ? &OverwriteAsker::Callback : nullptr, &asker);
        const double cpu = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int rc = command(nullptr, line.c_str(), output.data(), static_cast<std::uint32_t>(output.size()));
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (asking ? cpuWith : cpuWithout).push_back(CpuSeconds() - cpu);
        if (rc != 0) {
            std::fprintf(stderr, "extract failed (%d): %s\n", rc, output.data());
            std::exit(1);
        }
        return secs;
    };

    run(false);  // a warm-up: the archive in the page cache, the folder tree's first creation
    cpuWithout.clear();
    std::vector<double> without, with;
    for (int i = 0; i < pairs; ++i) {
        const bool askFirst = i % 2 == 1;
        for (int k = 0; k < 2; ++k) {
            const bool asking = (k == 0) == askFirst;
            const double secs = run(asking);
            (asking ? with : without).push_back(secs);
        }
    }
    setOverwrite(nullptr, nullptr);
    setProgress(nullptr, nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dest, ec);
    const double a = Median(without), b = Median(with);
    std::vector<double> diffs;
    for (std::size_t i = 0; i < with.size(); ++i) diffs.push_back(with[i] - without[i]);
    std::printf(
        "archive %s\npairs %d\nwithout %.1f ms (median)\nwith %.1f ms (median)\n"
        "difference of medians %+.2f %%\nmedian of paired differences %+.2f %%\n"
        "cpu without %.1f ms, with %.1f ms (medians): %+.2f %%\nquestions asked %lu\n",
        archive.c_str(), pairs, a * 1e3, b * 1e3, (b - a) / a * 100, Median(diffs) / a * 100, Median(cpuWithout) * 1e3,
        Median(cpuWith) * 1e3, (Median(cpuWith) - Median(cpuWithout)) / Median(cpuWithout) * 100, asked);
    dlclose(lib);
    return asked == 0 ? 0 : 1;
}
