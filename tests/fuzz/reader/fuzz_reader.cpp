// libFuzzer harness for a format's reader: any bytes as an archive, its directory read, then every
// entry decoded into a sink that aborts on a byte beyond the entry's declared size. Each kind
// links it with a factory of its own (FuzzedReader.h). Build with -DTOVRA_FUZZ=ON and clang; run e.g.
//   build-fuzz/fuzz/zip/fuzz_zip_reader -max_total_time=60 <corpus folder> tests/data/zip
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Commands.h"
#include "FuzzedReader.h"

namespace {

class Bounded : public arc::Sink {
public:
    explicit Bounded(std::uint64_t limit) : limit_(limit) {}
    bool Write(const std::uint8_t*, std::size_t size) override {
        if (size > limit_ - written_) std::abort();  // more than the entry's declared size
        written_ += size;
        return true;
    }
    std::uint64_t written_ = 0;

private:
    std::uint64_t limit_;
};

// One private folder per process; the input is written to the same file every time, so an
// archive naming another volume finds nothing but itself.
const std::string& InputPath() {
    static const std::string path = [] {
        // In memory where there is a tmpfs: a disk file per run would be slowed by every other
        // writer's dirty pages on a busy machine.
        char shm[] = "/dev/shm/tovra-fuzz-XXXXXX";
        char tmp[] = "/tmp/tovra-fuzz-XXXXXX";
        const char* dir = mkdtemp(shm);
        if (!dir) dir = mkdtemp(tmp);
        if (!dir) std::abort();
        return std::string(dir) + "/input" + kFuzzedExtension;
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

    auto reader = FuzzedReader();
    std::string why;
    if (reader->Open(path, why) != arc::kOk) {
        if (why.empty()) std::abort();  // every failure has a reason
        return 0;
    }
    const auto& entries = reader->Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name.empty()) std::abort();
        TEntryInfo info;
        arc::FillEntryInfo(entries[i], info);  // the record FindFirst/FindNext would deliver
        Bounded sink(entries[i].size);
        if (reader->Decode(i, sink, why) == arc::kOk && entries[i].type == arc::EntryType::File &&
            sink.written_ != entries[i].size)
            std::abort();  // success must mean every declared byte arrived
    }
    return 0;
}
