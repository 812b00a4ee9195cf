// The two-thread sink for large members: the downstream sink gets exactly the bytes, in order,
// that it would get written to directly, a refusal is reported, and a check value handed over
// comes out the same as one computed by the decoder itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Pipeline.h"
#include "Sinks.h"

namespace {

std::string Bytes(std::size_t n, std::uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// Keeps what it is given, and refuses from byte `refuseAt` on (the way a full disk would).
class Recording : public arc::Sink {
public:
    explicit Recording(std::size_t refuseAt = SIZE_MAX) : refuseAt_(refuseAt) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        ++calls;
        if (size > refuseAt_ - got.size()) {
            got.append(reinterpret_cast<const char*>(data), refuseAt_ - got.size());
            return false;
        }
        got.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string got;
    int calls = 0;

private:
    std::size_t refuseAt_;
};

void AddCrc(void* state, const std::uint8_t* data, std::size_t size) {
    auto* crc = static_cast<uLong*>(state);
    *crc = crc32(*crc, data, static_cast<uInt>(size));
}

// What a decoder does: hands its CRC over where it can, writes in pieces of the given sizes
// (cycled), every other piece placed in the sink's own room when offered; then settles.
struct Written {
    bool allAccepted = true;
    uLong crc = 0;
    bool handedOff = false;
};
Written Decode(arc::Sink& sink, const std::string& data, const std::vector<std::size_t>& pieces) {
    Written w;
    w.crc = crc32(0, Z_NULL, 0);
    arc::SinkHandOff handOff(sink, &AddCrc, &w.crc);
    w.handedOff = handOff.Active();
    std::size_t pos = 0;
    for (std::size_t k = 0; pos < data.size(); ++k) {
        std::size_t n = std::min(pieces[k % pieces.size()], data.size() - pos);
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.data() + pos);
        std::size_t room = 0;
        std::uint8_t* placed = k % 2 ? handOff.Room(room) : nullptr;
        bool ok;
        if (placed) {
            n = std::min(n, room);
            std::copy(p, p + n, placed);
            ok = handOff.Commit(n);
        } else {
            if (!handOff.Active()) AddCrc(&w.crc, p, n);
            ok = sink.Write(p, n);
        }
        pos += n;
        if (!ok) {
            w.allAccepted = false;
            break;
        }
    }
    handOff.Settle();
    return w;
}

TEST(Pipeline, SameBytesAndCheckAsWritingDirectly) {
    constexpr std::size_t MiB = arc::PipelinedSink::kBufferSize;
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {"empty", 0, {1}},
        {"one byte", 1, {1}},
        {"odd pieces", 3 * MiB + 7, {1, 4093, 65536, 3}},
        {"exactly the buffers in flight", arc::PipelinedSink::kBuffers * MiB, {MiB}},
        {"pieces larger than a buffer", 6 * MiB + 1, {MiB + 1, 2 * MiB + 5}},
        {"many buffers' worth", 13 * MiB + 12345, {65536}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = Bytes(c.size, 7);
        Recording direct, downstream;
        const Written plain = Decode(direct, data, c.pieces);
        Written piped;
        bool finished;
        {
            arc::PipelinedSink pipe(downstream);
            ASSERT_TRUE(pipe.Threaded());
            piped = Decode(pipe, data, c.pieces);
            finished = pipe.Finish();
        }
        EXPECT_FALSE(plain.handedOff);
        EXPECT_TRUE(piped.handedOff);
        EXPECT_TRUE(finished);
        EXPECT_TRUE(piped.allAccepted);
        EXPECT_EQ(piped.crc, plain.crc);
        EXPECT_EQ(piped.crc, crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                                   static_cast<uInt>(data.size())));
        ASSERT_EQ(downstream.got.size(), data.size());
        EXPECT_TRUE(downstream.got == data);
    }
}

TEST(Pipeline, RefusalIsReportedAndTheBytesBeforeItArrive) {
    constexpr std::size_t MiB = arc::PipelinedSink::kBufferSize;
    // Long enough that the decoder, at most kBuffers ahead of the writer, is still writing when
    // the refusal comes; a refusal within the last buffers shows only in Finish().
    const std::string data = Bytes(12 * MiB, 3);
    for (std::size_t refuseAt : {std::size_t{0}, std::size_t{1000}, 2 * MiB, 5 * MiB + 17}) {
        SCOPED_TRACE(refuseAt);
        Recording direct(refuseAt), downstream(refuseAt);
        const Written plain = Decode(direct, data, {65536});
        arc::PipelinedSink pipe(downstream);
        const Written piped = Decode(pipe, data, {65536});
        // The decoder hears of the refusal a few buffers late.
        EXPECT_FALSE(plain.allAccepted);
        EXPECT_FALSE(piped.allAccepted);
        EXPECT_FALSE(pipe.Finish());
        EXPECT_TRUE(downstream.got == direct.got);
        EXPECT_EQ(downstream.got.size(), refuseAt);
    }
}

TEST(Pipeline, CheckStateIsLeftAloneOnceTheHandOffEnds) {
    Recording downstream;
    arc::PipelinedSink pipe(downstream);
    std::uint64_t counted = 0;
    auto count = [](void* state, const std::uint8_t*, std::size_t size) {
        *static_cast<std::uint64_t*>(state) += size;
    };
    const std::string data = Bytes(3 << 20, 5);
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    {
        // A decoder that fails half-way returns without settling.
        arc::SinkHandOff handOff(pipe, count, &counted);
        ASSERT_TRUE(handOff.Active());
        ASSERT_TRUE(pipe.Write(p, data.size() / 2));
    }
    EXPECT_EQ(counted, data.size() / 2);
    ASSERT_TRUE(pipe.Write(p + data.size() / 2, data.size() - data.size() / 2));
    EXPECT_TRUE(pipe.Finish());
    EXPECT_EQ(counted, data.size() / 2);
    EXPECT_TRUE(downstream.got == data);
}

TEST(Pipeline, OrdinarySinkKeepsTheCheckWithTheDecoder) {
    Recording plain;
    uLong crc = 0;
    arc::SinkHandOff handOff(plain, &AddCrc, &crc);
    EXPECT_FALSE(handOff.Active());
    std::size_t room = 1;
    EXPECT_EQ(handOff.Room(room), nullptr);
}

}  // namespace
