#pragma once
// The PKZIP 1.x methods, decoded by code of our own: Shrink (1, ZipShrink.cpp), Reduce (2 to 5,
// ZipReduce.cpp) and Implode (6, ZipImplode.cpp). All three read their bits and write their bytes
// through OldFunnel, the one place that checks the end of the input, the window and the declared
// size: a damaged member ends with kErrData and a one-line reason, never with more output than
// declared.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "Format.h"
#include "Reasons.h"
#include "StreamEnd.h"
#include "ZipStreams.h"

namespace zip {

class OldFunnel {
public:
    OldFunnel(MemberStreams& io, std::uint64_t size, const char* method)
        : io_(io), size_(size), method_(method), window_(new unsigned char[kWindow]()) {}

    // The next `n` (0 to 16) bits, least significant first.
    bool Bits(int n, std::uint32_t& value) {
        while (count_ < n) {
            unsigned char byte = 0;
            if (!NextByte(byte)) return false;
            bits_ |= static_cast<std::uint32_t>(byte) << count_;
            count_ += 8;
        }
        value = bits_ & ((1u << n) - 1);
        bits_ >>= n;
        count_ -= n;
        return true;
    }

    bool Byte(unsigned char b) {
        if (produced_ == size_) return Fail("data longer than its declared size");
        window_[pos_] = b;
        ++produced_;
        if (++pos_ == kWindow) return Flush();
        return true;
    }

    // `length` bytes from `distance` back; before the start of the data they are zeros, as the
    // format has it. Distances beyond the window are refused.
    bool Copy(std::uint32_t distance, std::uint32_t length) {
        if (distance == 0 || distance > kWindow / 2) return Fail("match distance out of range");
        if (length > size_ - produced_) return Fail("data longer than its declared size");
        for (std::uint32_t k = 0; k < length; ++k) {
            const unsigned char b = distance > produced_ ? 0 : window_[(pos_ - distance) & (kWindow - 1)];
            if (!Byte(b)) return false;
        }
        return true;
    }

    bool Done() const { return produced_ == size_; }
    std::uint64_t Left() const { return size_ - produced_; }

    bool Fail(const char* why) {
        if (result == arc::kOk) {
            result = arc::kErrData;
            reason = arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged), std::string(method_) + ": " + why);
        }
        return false;
    }

    // The decoder's result after the rest of the window went out.
    int Finish(std::string& why) {
        if (result == arc::kOk) Flush();
        why = reason;
        return result;
    }

    int result = arc::kOk;
    std::string reason;

private:
    static constexpr std::size_t kWindow = 16384;  // twice the longest distance (Implode's 8 KiB)

    bool Unreadable() {
        result = arc::kErrOpen;
        reason = arc::Reason(arc::Why::ReadError);
        return false;
    }

    bool NextByte(unsigned char& byte) {
        if (at_ == len_) {
            if (!end_.Reached() && !io_.Next(p_, len_)) return Unreadable();
            at_ = 0;
            if (len_ == 0) return end_.Pad(byte) || Fail("compressed data ends too early");
        }
        byte = p_[at_++];
        return true;
    }

    bool Flush() {
        if (pos_ > flushed_ && result == arc::kOk) {
            result = io_.Put(window_.get() + flushed_, pos_ - flushed_, reason);
            if (result != arc::kOk) return false;
        }
        if (pos_ == kWindow) pos_ = 0;
        flushed_ = pos_;
        return true;
    }

    MemberStreams& io_;
    std::uint64_t size_;
    const char* method_;
    const unsigned char* p_ = nullptr;
    std::size_t len_ = 0, at_ = 0;
    arc::StreamEnd end_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
    std::unique_ptr<unsigned char[]> window_;
    std::size_t pos_ = 0, flushed_ = 0;
    std::uint64_t produced_ = 0;
};

// Each decodes exactly `size` bytes (or fails); `reason` names what broke.
int Unshrink(MemberStreams& io, std::uint64_t size, std::string& reason);
// Reduce with compression factor 1 to 4 (methods 2 to 5).
int Unreduce(MemberStreams& io, std::uint64_t size, int factor, std::string& reason);
// `flags`: the entry's general-purpose flags (bit 1: 8 KiB window, bit 2: literal tree).
int Explode(MemberStreams& io, std::uint64_t size, std::uint16_t flags, std::string& reason);

}  // namespace zip
