// libFuzzer target: one raw stream through the table-driven decoder and through lhasa's. Input:
// one byte choosing the coding (-lh5-, -lh6-, -lh7-), two bytes of output size (little-endian,
// times 16), then the packed stream. Whatever our decoder accepts must be byte for byte what
// lhasa makes of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "LhDiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static const char* const kMethods[] = {"-lh5-", "-lh6-", "-lh7-"};
    const char* method = kMethods[data[0] % 3];
    const std::uint64_t outSize = (static_cast<std::uint64_t>(data[1]) | static_cast<std::uint64_t>(data[2]) << 8) * 16;
    const std::string packed(reinterpret_cast<const char*>(data + 3), size - 3);
    arc::LhCoding coding;
    if (!arc::LhCodingFor(method, coding)) std::abort();
    const auto ours = lhdiff::Ours(coding, packed, outSize);
    if (ours.bytes.size() > outSize) std::abort();
    if (ours.status == arc::LhStatus::Ok) {
        if (ours.bytes.size() != outSize) std::abort();
        if (ours.bytes != lhdiff::Lhasa(method, packed, outSize)) std::abort();
    }
    return 0;
}
