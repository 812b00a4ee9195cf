/*
 * Runs one member part through the decoder for its method and then judges the result. DecodePart
 * reads the packed bytes through a SourceInput, given a Garble when they are to be ungarbled, and
 * sends the output through CheckedSink, which counts it on the way to the caller's sink. The CRC
 * is kept either there or on the sink's writing thread, so the checks after the decoder returns
 * depend on their order.
 */
#include "ArjDecode.h"

#include <memory>
#include <vector>

#include "Input.h"
#include "LhDecoder.h"
#include "Method4.h"
#include "Reasons.h"
#include "Sinks.h"

namespace arj {
namespace {

// Counts and checks what a decoder delivers, and refuses anything past the stored size.
class CheckedSink : public arc::Sink {
public:
    CheckedSink(arc::Sink& out, std::uint64_t limit) : out_(out), limit_(limit) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        // count_ stays at or below limit_, so the subtraction cannot wrap. A block that would
        // cross the limit is refused whole: with 90 of 100 bytes delivered, a block of 11 passes
        // nothing on.
        if (size > limit_ - count_) {
            overflow_ = true;
            return false;
        }
        if (!out_.Write(data, size)) {
            refused_ = true;
            return false;
        }
        if (!handedOff_) crc_ = Crc32(crc_, data, size);
        count_ += size;
        return true;
    }
    std::uint64_t count_ = 0;
    std::uint32_t crc_ = 0;
    bool overflow_ = false;
    bool refused_ = false;
    bool handedOff_ = false;  // the sink's writing thread keeps crc_

private:
    arc::Sink& out_;
    std::uint64_t limit_;
};

void UpdateCrc32(void* state, const std::uint8_t* data, std::size_t size) {
    auto* crc = static_cast<std::uint32_t*>(state);
    *crc = Crc32(*crc, data, size);
}

int CopyStored(PackedInput& in, arc::Sink& out, std::string& reason) {
    std::vector<std::uint8_t> buf(64 * 1024);
    for (;;) {
        std::size_t got = in.Read(buf.data(), buf.size());
        if (got == 0) break;
        if (!out.Write(buf.data(), got)) {
            reason = arc::Reason(arc::Why::OutputRefused);
            return arc::kErrWrite;
        }
    }
    // Read gives 0 both at the end and on failure, so Failed() has to tell a complete copy from a
    // broken one.
    if (in.Failed()) {
        reason = arc::Reason(arc::Why::ReadError);
        return arc::kErrOpen;
    }
    return arc::kOk;
}

}  // namespace

// Methods 1 to 3 are LHA's -lh7- coding (NC 510, NP 17, NT 19) with a smaller dictionary, so
// the shared decoder reads them as they are.
int DecodeHuffman(PackedInput& in, std::uint64_t outSize, arc::Sink& out, std::string& reason) {
    std::string why;
    const arc::LhStatus s = arc::DecodeLh(arc::kArjCoding, in, outSize, out, nullptr, why);
    if (s == arc::LhStatus::SinkRefused) {
        reason = arc::Reason(arc::Why::OutputRefused);
        return arc::kErrWrite;
    }
    // Asked before the decoder's own status, so that a failed read is not reported as short or
    // damaged data.
    if (in.Failed()) {
        reason = arc::Reason(arc::Why::ReadError);
        return arc::kErrOpen;
    }
    if (s == arc::LhStatus::ShortData) {
        reason = arc::Reason(arc::Why::DataShorter);
        return arc::kErrData;
    }
    if (s != arc::LhStatus::Ok) {
        reason = arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged), why);
        return arc::kErrData;
    }
    return arc::kOk;
}

const char* MethodName(std::uint8_t method) {
    switch (method) {
        case 0:
            return "Store";
        case 1:
            return "Method1";
        case 2:
            return "Method2";
        case 3:
            return "Method3";
        case 4:
            return "Method4";
        default:
            return "Unknown";
    }
}

int DecodePart(Source& src, const Member& m, arc::Sink& out, std::string& reason, std::string_view password) {
    const Header& h = m.header;
    CheckedSink checked(out, h.original);
    // A large member's bytes are written on a second thread; the CRC goes there with them.
    arc::SinkHandOff handOff(out, &UpdateCrc32, &checked.crc_);
    checked.handedOff_ = handOff.Active();
    Garble garble(password, h.garbleModifier);
    const bool garbled = (h.flags & kFlagGarbled) && !password.empty();
    SourceInput in(src, m.dataOffset, h.packed, garbled ? &garble : nullptr);
    int rc;
    switch (h.method) {
        case 0:
            if (h.packed != h.original) {
                reason = arc::Reason(arc::Why::StoredSizesDiffer);
                return arc::kErrData;
            }
            rc = CopyStored(in, checked, reason);
            break;
        case 1:
        case 2:
        case 3:
            rc = DecodeHuffman(in, h.original, checked, reason);
            break;
        case 4:
            rc = DecodeMethod4(in, h.original, checked, reason);
            break;
        default:
            reason = arc::Reason(arc::Why::MethodUnknown, {h.method});
            return arc::kErrUnsupported;
    }
    // Comes before rc: when CheckedSink refuses surplus bytes, the decoder sees a refused write
    // and returns kErrWrite, though the fault lies in the data and not in the output.
    if (checked.overflow_) {
        reason = arc::Reason(arc::Why::DataLonger);
        return arc::kErrData;
    }
    if (rc != arc::kOk) return rc;
    if (checked.count_ != h.original) {
        reason = arc::Reason(arc::Why::DataShorter);
        return arc::kErrData;
    }
    // The writing thread may still be adding to crc_, so it has to settle before the comparison
    // below reads it.
    handOff.Settle();
    if (checked.crc_ != h.crc) {
        reason = arc::Reason(arc::Why::CrcMismatch);
        return arc::kErrData;
    }
    return arc::kOk;
}

}  // namespace arj
