#pragma once
// The packed bytes of one member part, read in order.
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// ARJ's garbling (arj -g): every packed byte is XORed with the password's bytes in turn, each
// plus the member's modifier byte. The same operation takes it off again.
class Garble {
public:
    Garble(std::string_view password, std::uint8_t modifier) : password_(password), modifier_(modifier) {}
    void Apply(std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            p[i] ^= static_cast<std::uint8_t>(static_cast<std::uint8_t>(password_[at_]) + modifier_);
            if (++at_ == password_.size()) at_ = 0;
        }
    }

private:
    std::string_view password_;  // never empty
    std::uint8_t modifier_;
    std::size_t at_ = 0;
};

// `length` bytes of a volume from `offset`, ungarbled on the way when `garble` is given.
class SourceInput : public PackedInput {
public:
    SourceInput(Source& src, std::uint64_t offset, std::uint64_t length, Garble* garble = nullptr)
        : src_(src), offset_(offset), left_(length), garble_(garble) {}
    std::size_t Read(std::uint8_t* buf, std::size_t n) override {
        if (failed_ || left_ == 0) return 0;
        if (n > left_) n = static_cast<std::size_t>(left_);
        if (!src_.ReadAt(offset_, buf, n)) {
            failed_ = true;
            return 0;
        }
        if (garble_) garble_->Apply(buf, n);
        offset_ += n;
        left_ -= n;
        return n;
    }
    bool Failed() const override { return failed_; }

private:
    Source& src_;
    std::uint64_t offset_;
    std::uint64_t left_;
    Garble* garble_;
    bool failed_ = false;
};

}  // namespace arj
