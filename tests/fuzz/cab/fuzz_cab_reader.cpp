// libFuzzer target: any bytes as a cabinet, opened and every file decoded into a bounded sink.
// Build with -DTOVRA_FUZZ=ON and clang; run e.g.
//   build-fuzz/fuzz/cab/fuzz_cab_reader -max_total_time=60 <corpus folder> tests/data/cab
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CabReader.h"

namespace {

class Bounded : public arc::Sink {
public:
    explicit Bounded(std::uint64_t limit) : limit_(limit) {}
    bool Write(const std::uint8_t*, std::size_t size) override {
        if (size > limit_ - written_) std::abort();  // more than the entry's declared size
        written_ += size;
        return true;
    }

private:
    std::uint64_t limit_;
    std::uint64_t written_ = 0;
};

// One private folder per process; the input is written to the same file every time, so a
// cabinet naming another part finds nothing but itself.
const std::string& InputPath() {
    static const std::string path = [] {
        // In memory where there is a tmpfs: a disk file per run would be slowed by every other
        // writer's dirty pages on a busy machine.
        char shm[] = "/dev/shm/tovra-fuzz-cab-XXXXXX";
        char tmp[] = "/tmp/tovra-fuzz-cab-XXXXXX";
        const char* dir = mkdtemp(shm);
        if (!dir) dir = mkdtemp(tmp);
        if (!dir) std::abort();
        return std::string(dir) + "/input.cab";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = InputPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    cab::Limits limits;
    limits.memory = 64u << 20;
    auto reader = cab::CreateReaderWithLimits(limits);
    std::string why;
    if (reader->Open(path, why) != arc::kOk) return 0;
    const auto& entries = reader->Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name.empty()) std::abort();
        Bounded sink(entries[i].size);
        reader->Decode(i, sink, why);
    }
    return 0;
}
