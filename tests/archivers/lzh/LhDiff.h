#pragma once
// Runs one packed stream through the shared table-driven decoder and through lhasa's decoder for
// the same coding, so that tests and the fuzzer can hold the two against each other.
#include <cstdint>
#include <cstring>
#include <string>

#include "LhDecoder.h"
#include "Sinks.h"

extern "C" {
#include <lha_decoder.h>
}

namespace lhdiff {

class StringSource : public arc::PackedSource {
public:
    explicit StringSource(const std::string& s) : s_(s) {}
    std::size_t Read(std::uint8_t* buf, std::size_t n) override {
        if (n > s_.size() - at_) n = s_.size() - at_;
        std::memcpy(buf, s_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    const std::string& s_;
    std::size_t at_ = 0;
};

struct Result {
    arc::LhStatus status;
    std::string bytes;
    std::uint16_t crc = 0;
    std::string why;
};

inline Result Ours(const arc::LhCoding& coding, const std::string& packed, std::uint64_t size) {
    StringSource in(packed);
    arc::MemorySink out(static_cast<std::size_t>(size));
    Result r;
    r.status = arc::DecodeLh(coding, in, size, out, &r.crc, r.why);
    r.bytes = out.Take();
    return r;
}

struct LhasaInput {
    const std::string* s;
    std::size_t at;
};

inline std::size_t FeedLhasa(void* buf, std::size_t n, void* user) {
    auto* in = static_cast<LhasaInput*>(user);
    if (n > in->s->size() - in->at) n = in->s->size() - in->at;
    std::memcpy(buf, in->s->data() + in->at, n);
    in->at += n;
    return n;
}

// lhasa's decoding of the stream, as far as it gets (its output stops at `size`).
inline std::string Lhasa(const char* method, const std::string& packed, std::uint64_t size) {
    char name[6];
    std::memcpy(name, method, 5);
    name[5] = '\0';
    LHADecoderType* type = lha_decoder_for_name(name);
    if (!type) return {};
    LhasaInput in{&packed, 0};
    LHADecoder* dec = lha_decoder_new(type, FeedLhasa, &in, static_cast<std::size_t>(size));
    if (!dec) return {};
    std::string out;
    std::uint8_t buf[65536];
    while (out.size() < size) {
        std::size_t n = lha_decoder_read(dec, buf, sizeof buf);
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(buf), n);
    }
    lha_decoder_free(dec);
    if (out.size() > size) out.resize(static_cast<std::size_t>(size));
    return out;
}

}  // namespace lhdiff
