#pragma once
// The packed bytes of one member part, read in order.
#include <cstddef>
#include <cstdint>

#include "ArjHeader.h"
#include "LhDecoder.h"

namespace arj {

// What the shared decoder reads from, plus whether the volume could be read.
class PackedInput : public arc::PackedSource {
public:
    // Up to `n` bytes; 0 once the part is used up or the volume could not be read (Failed()).
    std::size_t Read(std::uint8_t* buf, std::size_t n) override = 0;
    virtual bool Failed() const { return false; }
};

// `length` bytes of a volume from `offset`.
class SourceInput : public PackedInput {
public:
    SourceInput(Source& src, std::uint64_t offset, std::uint64_t length)
        : src_(src), offset_(offset), left_(length) {}
    std::size_t Read(std::uint8_t* buf, std::size_t n) override {
        if (failed_ || left_ == 0) return 0;
        if (n > left_) n = static_cast<std::size_t>(left_);
        if (!src_.ReadAt(offset_, buf, n)) {
            failed_ = true;
            return 0;
        }
        offset_ += n;
        left_ -= n;
        return n;
    }
    bool Failed() const override { return failed_; }

private:
    Source& src_;
    std::uint64_t offset_;
    std::uint64_t left_;
    bool failed_ = false;
};

}  // namespace arj
