// Method 4 codes each item with unary-prefixed numbers, most significant bit first:
//  - a length code: up to 7 one-bits (stopped by a zero-bit unless all 7 are ones), then as many
//    bits as there were ones; the value is (2^ones - 1) + those bits. 0 means a literal follows
//    in 8 bits; otherwise the match is value + 2 bytes long (3 to 256).
//  - a distance code the same way with 9 to 13 bits: up to 4 one-bits, then 9 + ones bits; the
//    value is 512 * (2^ones - 1) + those bits, and the match starts value + 1 bytes back.
//
// Every touch of the input or the window goes through Funnel, which checks it: the input index
// against what was read, the window index by masking, a match against what has been produced and
// against the declared size.
#include "Method4.h"

#include <array>
#include <memory>

#include "Reasons.h"
#include "StreamEnd.h"

namespace arj {
namespace {

constexpr std::size_t kWindow = 32 * 1024;  // more than the longest distance (15,872)
constexpr std::size_t kMask = kWindow - 1;
constexpr int kLenStart = 0, kLenStop = 7;
constexpr int kPtrStart = 9, kPtrStop = 13;

class Funnel {
public:
    Funnel(PackedInput& in, std::uint64_t outSize, arc::Sink& out) : in_(in), outSize_(outSize), out_(out) {}

    // Next `n` (0..16) bits of input, most significant first.
    bool Bits(int n, std::uint32_t& value) {
        while (bitCount_ < n) {
            std::uint8_t byte = 0;
            if (!NextByte(byte)) return false;
            bitBuf_ = (bitBuf_ << 8) | byte;
            bitCount_ += 8;
        }
        bitCount_ -= n;
        value = (bitBuf_ >> bitCount_) & ((1u << n) - 1);
        return true;
    }

    // A unary prefix of at most `stop - start` ones, then `start + ones` plain bits.
    bool Number(int start, int stop, std::uint32_t& value) {
        std::uint32_t plus = 0, power = 1u << start;
        int width = start;
        for (; width < stop; ++width) {
            std::uint32_t bit;
            if (!Bits(1, bit)) return false;
            if (bit == 0) break;
            plus += power;
            power <<= 1;
        }
        std::uint32_t low = 0;
        if (width != 0 && !Bits(width, low)) return false;
        value = plus + low;
        return true;
    }

    bool Literal(std::uint8_t byte) {
        if (produced_ >= outSize_) return Fail(arc::Reason(arc::Why::DataLonger));
        return Put(byte);
    }

    bool Match(std::uint32_t distance, std::uint32_t length) {
        if (distance > produced_ || distance > kWindow)
            return Fail(arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged),
                                        "method 4: match reaches before the start of the data"));
        if (length > outSize_ - produced_) return Fail(arc::Reason(arc::Why::DataLonger));
        std::size_t from = (pos_ - distance) & kMask;
        for (std::uint32_t i = 0; i < length; ++i) {
            if (!Put(window_[from])) return false;
            from = (from + 1) & kMask;
        }
        return true;
    }

    bool Done() const { return produced_ >= outSize_; }

    bool Flush() {
        if (pos_ > flushed_ && !out_.Write(window_.data() + flushed_, pos_ - flushed_)) return Stopped();
        flushed_ = pos_;
        return true;
    }

    int result = arc::kOk;
    std::string reason;

private:
    bool NextByte(std::uint8_t& byte) {
        if (inPos_ == inLen_) {
            inPos_ = 0;
            inLen_ = end_.Reached() ? 0 : in_.Read(inBuf_.data(), inBuf_.size());
            if (inLen_ == 0) {
                if (in_.Failed()) return Unreadable();
                return end_.Pad(byte) || Fail(arc::Reason(arc::Why::CompressedEndsEarly));
            }
        }
        byte = inBuf_[inPos_++];
        return true;
    }

    bool Put(std::uint8_t byte) {
        window_[pos_ & kMask] = byte;
        ++produced_;
        if (++pos_ == kWindow) {
            if (!Flush()) return false;
            pos_ = flushed_ = 0;
        }
        return true;
    }

    bool Unreadable() {
        result = arc::kErrOpen;
        reason = arc::Reason(arc::Why::ReadError);
        return false;
    }
    bool Fail(std::string why) {
        result = arc::kErrData;
        reason = std::move(why);
        return false;
    }
    bool Stopped() {
        result = arc::kErrWrite;
        reason = arc::Reason(arc::Why::OutputRefused);
        return false;
    }

    PackedInput& in_;
    std::uint64_t outSize_;
    arc::Sink& out_;
    std::array<std::uint8_t, 4096> inBuf_{};
    std::size_t inPos_ = 0, inLen_ = 0;
    arc::StreamEnd end_;
    std::uint32_t bitBuf_ = 0;
    int bitCount_ = 0;
    std::array<std::uint8_t, kWindow> window_{};
    std::size_t pos_ = 0, flushed_ = 0;
    std::uint64_t produced_ = 0;
};

}  // namespace

int DecodeMethod4(PackedInput& in, std::uint64_t outSize, arc::Sink& out, std::string& reason) {
    auto f = std::make_unique<Funnel>(in, outSize, out);
    while (!f->Done()) {
        std::uint32_t code;
        if (!f->Number(kLenStart, kLenStop, code)) break;
        if (code == 0) {
            std::uint32_t byte;
            if (!f->Bits(8, byte) || !f->Literal(static_cast<std::uint8_t>(byte))) break;
        } else {
            std::uint32_t distance;
            if (!f->Number(kPtrStart, kPtrStop, distance)) break;
            if (!f->Match(distance + 1, code + 2)) break;
        }
    }
    if (f->result == arc::kOk) f->Flush();
    reason = f->reason;
    return f->result;
}

}  // namespace arj
