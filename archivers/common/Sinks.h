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

// Adds a member's bytes to its check value (CRC-32, CRC-16 ...): `state` is the decoder's own.
using CheckUpdate = void (*)(void* state, const std::uint8_t* data, std::size_t size);

// A sink that takes work off the decoding thread: it can run the decoder's check value itself,
// on the thread that writes the bytes, and it can offer room to decode straight into, saving a
// copy. Decoders reach it through SinkHandOff, never directly.
class HandOffSink : public Sink {
public:
    // From now on `update` sees every byte written, in order. False: the decoder checks itself.
    virtual bool TakeCheck(CheckUpdate update, void* state) = 0;
    // Returns once `update` has seen every byte written so far.
    virtual void SettleCheck() = 0;
    // Settles, then never calls `update` again.
    virtual void DropCheck() = 0;
    // Where the next bytes may be placed and how many fit (at least one); nullptr when none.
    virtual std::uint8_t* Room(std::size_t& size) = 0;
    // The first `size` bytes placed in Room() are written: the same answer as Write would give.
    virtual bool Commit(std::size_t size) = 0;
};

// What a decoder uses to let its sink compute the check value:
//
//     SinkHandOff handOff(sink, &UpdateMyCrc, &crc);
//     ... Write(p, n), and `if (!handOff.Active()) UpdateMyCrc(&crc, p, n);` ...
//     handOff.Settle();   // before reading `crc`
//
// With an ordinary sink it is inactive and the decoder checks as before. Its destructor lets go
// of `state`, so a decoder that returns early (an error) leaves nothing pointing at its stack.
// While active, Room() may offer the sink's own memory to decode into, then Commit().
class SinkHandOff {
public:
    SinkHandOff(Sink& sink, CheckUpdate update, void* state) : sink_(dynamic_cast<HandOffSink*>(&sink)) {
        if (sink_ && !sink_->TakeCheck(update, state)) sink_ = nullptr;
    }
    ~SinkHandOff() {
        if (sink_) sink_->DropCheck();
    }
    SinkHandOff(const SinkHandOff&) = delete;
    SinkHandOff& operator=(const SinkHandOff&) = delete;
    bool Active() const { return sink_ != nullptr; }
    // After this, `state` holds the check value of every byte written so far.
    void Settle() {
        if (sink_) sink_->SettleCheck();
    }
    std::uint8_t* Room(std::size_t& size) { return sink_ ? sink_->Room(size) : nullptr; }
    bool Commit(std::size_t size) { return sink_->Commit(size); }

private:
    HandOffSink* sink_;
};

}  // namespace arc
