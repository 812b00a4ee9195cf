#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "Format.h"

namespace arc {

// Collects decoded bytes up to a limit; refusing more stops the decoder. `Full()` tells a
// member that did not fit from a decode failure.
class MemorySink : public Sink {
public:
    explicit MemorySink(std::size_t limit) : limit_(limit) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        std::size_t room = limit_ - bytes_.size();
        if (size > room) {
            bytes_.append(reinterpret_cast<const char*>(data), room);
            full_ = true;
            return false;
        }
        bytes_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    const std::string& Bytes() const { return bytes_; }
    void Reserve(std::size_t n) { bytes_.reserve(n < limit_ ? n : limit_); }
    std::string Take() { return std::move(bytes_); }
    bool Full() const { return full_; }

private:
    std::size_t limit_;
    std::string bytes_;
    bool full_ = false;
};

// Counts and discards (testing an entry, fuzzing).
class NullSink : public Sink {
public:
    bool Write(const std::uint8_t*, std::size_t size) override {
        total += size;
        return true;
    }
    std::uint64_t total = 0;
};

}  // namespace arc
