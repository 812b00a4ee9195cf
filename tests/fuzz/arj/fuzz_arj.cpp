// libFuzzer target for the ARJ header walker and the decoders. The first byte picks the mode:
//  0 mod 4: the rest is a volume, walked, every listed member decoded (header parser, CRC checks);
//  1 and 3: the rest is raw method-4 data;
//  2: the rest is raw method 1-3 data for lhasa's -lh7- decoder, whose table build is where ARJ
//     decoders went wrong before (CVE-2015-2782).
#include <cstddef>
#include <cstdint>
#include <string>

#include "ArjDecode.h"
#include "ArjHeader.h"
#include "Input.h"
#include "Method4.h"

namespace {

class CappedSink : public arc::Sink {
public:
    bool Write(const std::uint8_t*, std::size_t size) override {
        total += size;
        return total <= (64u << 20);
    }
    std::uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool rawMethod4 = data[0] & 1;
    const bool rawHuffman = (data[0] & 3) == 2;
    arj::MemorySource src(data + 1, size - 1);
    std::string why;
    if (rawMethod4) {
        arj::SourceInput in(src, 0, size - 1);
        CappedSink sink;
        std::uint64_t want = (size - 1) * 8;  // enough to reach every code path, bounded
        arj::DecodeMethod4(in, want, sink, why);
        if (sink.total > want) __builtin_trap();
        return 0;
    }
    if (rawHuffman) {
        arj::SourceInput in(src, 0, size - 1);
        CappedSink sink;
        std::uint64_t want = (size - 1) * 16;
        arj::DecodeHuffman(in, want, sink, why);
        if (sink.total > want) __builtin_trap();
        return 0;
    }
    arj::VolumeInfo info;
    arj::WalkVolume(src, info, why);
    for (const arj::Member& m : info.members) {
        if (m.header.original > (16u << 20)) continue;  // keep each run short
        CappedSink sink;
        // Garbled members are ungarbled with a password, as a print or extract with -p does.
        arj::DecodePart(src, m, sink, why, "secret");
        if (sink.total > m.header.original) __builtin_trap();
    }
    return 0;
}
