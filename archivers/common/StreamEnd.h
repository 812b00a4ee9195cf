#pragma once
// Where a packed bit stream runs out of bytes. Its encoder may stop within the padding of its last
// byte and leave a byte or two of zero bits unwritten, so a decoder that reads whole bytes takes up
// to kSlackBytes missing ones as zeros; a stream that needs more has ended too early.
#include <cstdint>

namespace arc {

class StreamEnd {
public:
    static constexpr int kSlackBytes = 2;

    // Whether the input has run out (it is not asked for more).
    bool Reached() const { return reached_; }
    // The input has run out: `byte` is a zero of the padding, or false when the stream has wanted
    // more than the slack.
    bool Pad(std::uint8_t& byte) {
        reached_ = true;
        byte = 0;
        return ++pastEnd_ <= kSlackBytes;
    }

private:
    bool reached_ = false;
    int pastEnd_ = 0;
};

}  // namespace arc
