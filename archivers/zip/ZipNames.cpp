#include "ZipNames.h"

#include <iconv.h>

#include <cerrno>

namespace zip {
namespace {

bool IsUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char b = p[i];
        std::size_t len;
        std::uint32_t cp;
        if (b < 0x80) { ++i; continue; }
        if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; }
        else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// CP932 to UTF-8; a byte that does not decode becomes U+FFFD so that no name is lost.
std::string Cp932ToUtf8(std::string_view raw) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(raw);
    std::string out;
    out.reserve(raw.size() * 3 / 2 + 4);
    char buf[256];
    char* in = const_cast<char*>(raw.data());
    std::size_t inLeft = raw.size();
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string DecodeName(std::string_view raw, bool utf8Flag, std::string_view unicodePath) {
    std::string name;
    if (!unicodePath.empty() && IsUtf8(unicodePath)) name.assign(unicodePath);
    else if ((utf8Flag || IsUtf8(raw)) && IsUtf8(raw)) name.assign(raw);
    else name = Cp932ToUtf8(raw);
    // Only now, with the name in UTF-8, is every 0x5C a real backslash: a CP932 trail byte 0x5C
    // (表 = 95 5C) has become part of its character above.
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

}  // namespace zip
