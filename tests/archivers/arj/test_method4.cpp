// Method 4 on hand-made bit streams: the codes, and every way a stream can lie.
#include <gtest/gtest.h>

#include <vector>

#include "ArjHeader.h"
#include "ArjTestUtil.h"
#include "Input.h"
#include "Method4.h"
#include "Sinks.h"

namespace {

class Bits {
public:
    void Put(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            cur_ = static_cast<std::uint8_t>((cur_ << 1) | ((value >> i) & 1));
            if (++fill_ == 8) {
                bytes_.push_back(cur_);
                cur_ = 0;
                fill_ = 0;
            }
        }
    }
    void Literal(std::uint8_t c) {
        Put(0, 1);
        Put(c, 8);
    }
    // The unary-prefixed number of `start`..`stop` bits.
    void Number(std::uint32_t v, int start, int stop) {
        std::uint32_t plus = 0, power = 1u << start;
        int width = start;
        while (width < stop && v >= plus + power) {
            Put(1, 1);
            plus += power;
            power <<= 1;
            ++width;
        }
        if (width < stop) Put(0, 1);
        if (width) Put(v - plus, width);
    }
    void Match(std::uint32_t length, std::uint32_t distance) {
        Number(length - 2, 0, 7);
        Number(distance - 1, 9, 13);
    }
    std::vector<std::uint8_t> Done() {
        std::vector<std::uint8_t> out = bytes_;
        if (fill_) out.push_back(static_cast<std::uint8_t>(cur_ << (8 - fill_)));
        return out;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t cur_ = 0;
    int fill_ = 0;
};

int Unpack(const std::vector<std::uint8_t>& packed, std::uint64_t size, std::string& out, std::string& why) {
    arj::MemorySource src(packed.data(), packed.size());
    arj::SourceInput in(src, 0, packed.size());
    arjtest::StringSink sink;
    int rc = arj::DecodeMethod4(in, size, sink, why);
    out = sink.bytes;
    return rc;
}

}  // namespace

TEST(Method4, LiteralsAndOverlappingMatch) {
    Bits b;
    b.Literal('a');
    b.Literal('b');
    b.Match(10, 2);  // "ab" repeated by a copy that overlaps itself
    b.Literal('!');
    std::string out, why;
    ASSERT_EQ(Unpack(b.Done(), 13, out, why), arc::kOk) << why;
    EXPECT_EQ(out, "abababababab!");
}

TEST(Method4, LongestCodesAndWindowWrap) {
    // 256-byte matches at the largest distance, over more output than the window holds.
    Bits b;
    std::string expect;
    for (int i = 0; i < 15872; ++i) {
        std::uint8_t c = static_cast<std::uint8_t>(i * 7 + i / 256);
        b.Literal(c);
        expect += static_cast<char>(c);
    }
    for (int k = 0; k < 200; ++k) {
        b.Match(256, 15872);
        for (int j = 0; j < 256; ++j) expect += expect[expect.size() - 15872];
    }
    std::string out, why;
    ASSERT_EQ(Unpack(b.Done(), expect.size(), out, why), arc::kOk) << why;
    EXPECT_EQ(out.size(), expect.size());
    EXPECT_TRUE(out == expect);
}

TEST(Method4, HostileStreamsFailCleanly) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> packed;
        std::uint64_t size;
        int rc;
    };
    Bits before;
    before.Literal('x');
    before.Match(3, 2);  // reaches one byte before the data
    Bits tooLong;
    tooLong.Literal('x');
    tooLong.Match(200, 1);  // would run past the declared 50 bytes
    Bits litPast;
    litPast.Literal('x');
    litPast.Literal('y');
    Bits shortStream;
    for (int i = 0; i < 10; ++i) shortStream.Literal('z');
    const Case cases[] = {
        {"match before the start", before.Done(), 4, arc::kErrData},
        {"match past the size", tooLong.Done(), 50, arc::kErrData},
        {"empty input", {}, 5, arc::kErrData},
        {"input ends early", shortStream.Done(), 1000, arc::kErrData},
        {"all ones", std::vector<std::uint8_t>(64, 0xFF), 1000, arc::kErrData},
    };
    for (const Case& c : cases) {
        std::string out, why;
        EXPECT_EQ(Unpack(c.packed, c.size, out, why), c.rc) << c.what;
        EXPECT_LE(out.size(), c.size) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // A stream with more items than the size allows stops at the size: the rest is never read.
    std::string out, why;
    EXPECT_EQ(Unpack(litPast.Done(), 1, out, why), arc::kOk) << why;
    EXPECT_EQ(out, "x");
}

TEST(Method4, RefusingSinkStopsTheDecoder) {
    Bits b;
    for (int i = 0; i < 40000; ++i) b.Literal('q');
    auto packed = b.Done();
    arj::MemorySource src(packed.data(), packed.size());
    arj::SourceInput in(src, 0, packed.size());
    arc::MemorySink sink(100);
    std::string why;
    EXPECT_EQ(arj::DecodeMethod4(in, 40000, sink, why), arc::kErrWrite);
    EXPECT_TRUE(sink.Full());
}
