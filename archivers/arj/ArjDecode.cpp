#include "ArjDecode.h"

#include <lha_decoder.h>

#include <memory>
#include <vector>

#include "Input.h"
#include "Method4.h"

namespace arj {
namespace {

// Counts and checks what a decoder delivers, and refuses anything past the stored size.
class CheckedSink : public arc::Sink {
public:
    CheckedSink(arc::Sink& out, std::uint64_t limit) : out_(out), limit_(limit) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (size > limit_ - count_) {
            overflow_ = true;
            return false;
        }
        if (!out_.Write(data, size)) {
            refused_ = true;
            return false;
        }
        crc_ = Crc32(crc_, data, size);
        count_ += size;
        return true;
    }
    std::uint64_t count_ = 0;
    std::uint32_t crc_ = 0;
    bool overflow_ = false;
    bool refused_ = false;

private:
    arc::Sink& out_;
    std::uint64_t limit_;
};

int CopyStored(PackedInput& in, arc::Sink& out, std::string& reason) {
    std::vector<std::uint8_t> buf(64 * 1024);
    for (;;) {
        std::size_t got = in.Read(buf.data(), buf.size());
        if (got == 0) break;
        if (!out.Write(buf.data(), got)) {
            reason = "the output refused the data";
            return arc::kErrWrite;
        }
    }
    if (in.Failed()) {
        reason = "the archive could not be read";
        return arc::kErrOpen;
    }
    return arc::kOk;
}

std::size_t FeedLhasa(void* buf, std::size_t len, void* user) {
    return static_cast<PackedInput*>(user)->Read(static_cast<std::uint8_t*>(buf), len);
}

struct LhasaDecoderFree {
    void operator()(LHADecoder* d) const { lha_decoder_free(d); }
};

}  // namespace

// Methods 1 to 3 are LHA's -lh7- coding (NC 510, NP 17, NT 19) with a smaller dictionary, so
// lhasa's decoder reads them as they are.
int DecodeHuffman(PackedInput& in, std::uint64_t outSize, arc::Sink& out, std::string& reason) {
    static char kName[] = "-lh7-";
    auto* type = lha_decoder_for_name(kName);  // const in newer lhasa releases
    if (!type) {
        reason = "no -lh7- decoder in lhasa";
        return arc::kErrInternal;
    }
    std::unique_ptr<LHADecoder, LhasaDecoderFree> dec(
        lha_decoder_new(type, FeedLhasa, &in, static_cast<std::size_t>(outSize)));
    if (!dec) {
        reason = "out of memory";
        return arc::kErrInternal;
    }
    // Kept per thread from member to member: allocating it per member made the allocator hand
    // its pages back to the kernel after every small file.
    constexpr std::size_t kBuf = 64 * 1024;
    thread_local std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[kBuf]);
    std::uint64_t total = 0;
    while (total < outSize) {
        std::size_t got = lha_decoder_read(dec.get(), buf.get(), kBuf);
        if (got == 0) break;
        total += got;
        if (!out.Write(buf.get(), got)) {
            reason = "the output refused the data";
            return arc::kErrWrite;
        }
    }
    if (in.Failed()) {
        reason = "the archive could not be read";
        return arc::kErrOpen;
    }
    return arc::kOk;  // a short result is caught by the size check
}

const char* MethodName(std::uint8_t method) {
    switch (method) {
        case 0: return "Store";
        case 1: return "Method1";
        case 2: return "Method2";
        case 3: return "Method3";
        case 4: return "Method4";
        default: return "Unknown";
    }
}

int DecodePart(Source& src, const Member& m, arc::Sink& out, std::string& reason) {
    const Header& h = m.header;
    CheckedSink checked(out, h.original);
    SourceInput in(src, m.dataOffset, h.packed);
    int rc;
    switch (h.method) {
        case 0:
            if (h.packed != h.original) {
                reason = "stored member whose sizes differ";
                return arc::kErrData;
            }
            rc = CopyStored(in, checked, reason);
            break;
        case 1:
        case 2:
        case 3: rc = DecodeHuffman(in, h.original, checked, reason); break;
        case 4: rc = DecodeMethod4(in, h.original, checked, reason); break;
        default:
            reason = "unknown method " + std::to_string(h.method);
            return arc::kErrUnsupported;
    }
    if (checked.overflow_) {
        reason = "data longer than the stored size";
        return arc::kErrData;
    }
    if (rc != arc::kOk) return rc;
    if (checked.count_ != h.original) {
        reason = "data shorter than the stored size (damaged packed data)";
        return arc::kErrData;
    }
    if (checked.crc_ != h.crc) {
        reason = "CRC-32 mismatch (damaged data)";
        return arc::kErrData;
    }
    return arc::kOk;
}

}  // namespace arj
