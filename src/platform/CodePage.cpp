#include "platform/CodePage.h"

#include "Cp932.h"

std::size_t CharLength(CodePage cp, const unsigned char* s, std::size_t remaining) {
    if (remaining <= 1) return 1;
    const unsigned char b = s[0];
    std::size_t n = 1;
    if (cp == CodePage::Cp932) {
        if (arc::IsCp932Lead(b)) n = 2;
    } else {
        if (b >= 0xC2 && b <= 0xDF)
            n = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            n = 3;
        else if (b >= 0xF0 && b <= 0xF4)
            n = 4;
        // A broken sequence counts byte by byte, so a stray lead byte never swallows an ASCII
        // separator that follows it.
        for (std::size_t k = 1; k < n; ++k) {
            if (k >= remaining || (s[k] & 0xC0) != 0x80) return 1;
        }
    }
    return n <= remaining ? n : remaining;
}
