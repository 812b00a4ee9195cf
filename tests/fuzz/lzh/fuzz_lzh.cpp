// libFuzzer target: the LZH header walker and decoding of every listed file.
//   cmake -DTOVRA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang ...
//   build/bin/fuzz_lzh -max_len=65536 tests/data/lzh
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "Commands.h"
#include "LzhFormat.h"

namespace {

// Stops a forged size from turning one input into minutes of output.
class CappedSink : public arc::Sink {
public:
    bool Write(const std::uint8_t*, std::size_t size) override {
        total += size;
        return total < (1u << 20);
    }
    std::size_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = memfd_create("fuzz-lzh", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    lzh::LzhReader reader;
    std::string reason;
    if (reader.OpenFd(fd, reason) == arc::kOk) {
        for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
            TEntryInfo info;
            arc::FillEntryInfo(reader.Entries()[i], info);
            if (reader.Entries()[i].type != arc::EntryType::File) continue;
            CappedSink sink;
            reader.Decode(i, sink, reason);
            if (sink.total > reader.Entries()[i].size + (1u << 20)) __builtin_trap();
        }
    }
    close(fd);
    return 0;
}
