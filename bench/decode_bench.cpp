// The decoders alone: opens an archive with the format module of its kind (linked in, not loaded
// as a library) and decodes every file entry into memory that is counted and dropped, with no
// file written. Where the reader decodes several entries at once, the entries are shared over
// as many threads as the extract command uses; otherwise one thread decodes them in order, as
// extraction's reading thread does. The check values are computed and compared as in extraction.
//
// Usage: decode_bench ARCHIVE [--runs N] [--threads N]
//   The kind comes from the name's extension (.lzh/.lha, .zip, .cab, .arj). Each run opens the
//   archive afresh; the time covers opening and decoding, not process start or loading.
//   Prints one line: "decode MEDIAN entries=E bytes=B rc=R threads=T runs=N min=SECONDS".
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArjReader.h"
#include "CabReader.h"
#include "LzhFormat.h"
#include "Sinks.h"
#include "UsableCpus.h"
#include "ZipReader.h"
#include "platform/Heap.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<arc::Reader> ReaderFor(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "lzh" || ext == "lha") return lzh::kFormat.create();
    if (ext == "zip") return std::make_unique<zip::Reader>();
    if (ext == "cab") return cab::CreateReader();
    if (ext == "arj") return arj::CreateReader();
    return nullptr;
}

// The extract command's own choice: one thread a usable CPU, at most 8 (archivers/common/ParallelExtract.cpp).
unsigned ExtractThreads() { return std::min(arc::UsableCpus(), 8u); }

struct Run {
    double seconds = 0;
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
    unsigned threads = 1;
    int rc = arc::kOk;
    std::string reason;
};

Run DecodeAll(const std::string& path, unsigned threads) {
    Run run;
    const auto start = Clock::now();
    std::unique_ptr<arc::Reader> reader = ReaderFor(path);
    run.rc = reader->Open(path, run.reason);
    if (run.rc != arc::kOk) return run;
    const arc::EntryList& entries = reader->Entries();
    std::vector<std::size_t> files;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].type == arc::EntryType::File) files.push_back(i);
    if (!reader->ConcurrentDecode()) threads = 1;
    run.threads = threads;
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<int> failed{arc::kOk};
    auto work = [&] {
        arc::NullSink sink;
        std::string why;
        for (std::size_t k = next.fetch_add(1); k < files.size(); k = next.fetch_add(1)) {
            const int rc = reader->Decode(files[k], sink, why);
            if (rc != arc::kOk) {
                int expected = arc::kOk;
                failed.compare_exchange_strong(expected, rc);
            }
        }
        bytes += sink.total;
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.entries = files.size();
    run.bytes = bytes;
    run.rc = failed;
    if (run.rc == arc::kOk && !reader->Damage().empty()) run.rc = arc::kErrFormat;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    Heap::UseLargePagesFromTheStart();
    if (argc < 2) {
        std::fprintf(stderr, "usage: decode_bench ARCHIVE [--runs N] [--threads N]\n");
        return 2;
    }
    const std::string path = argv[1];
    int runs = 1;
    unsigned threads = ExtractThreads();
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
    }
    if (!ReaderFor(path)) {
        std::fprintf(stderr, "decode_bench: no format for %s\n", path.c_str());
        return 2;
    }
    std::vector<double> times;
    Run last;
    for (int r = 0; r < runs; ++r) {
        last = DecodeAll(path, threads);
        if (last.rc != arc::kOk) {
            std::fprintf(stderr, "decode_bench: %s: %d %s\n", path.c_str(), last.rc, last.reason.c_str());
            return 1;
        }
        times.push_back(last.seconds);
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("decode %.6f entries=%zu bytes=%llu rc=%d threads=%u runs=%d min=%.6f\n", median, last.entries,
                static_cast<unsigned long long>(last.bytes), last.rc, last.threads, runs, times.front());
    return 0;
}
