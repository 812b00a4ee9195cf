#include "Names.h"

#include <iconv.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Cp932.h"

namespace arc {

namespace {

void AppendEscape(std::string& out, unsigned char b) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
}

void AppendCodePoint(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One ASCII byte under the shared rules.
void AppendAscii(std::string& out, unsigned char b) {
    if (b == 0x5C)
        out += '/';
    else if (b < 0x20 || b == 0x7F)
        AppendEscape(out, b);
    else
        out += static_cast<char>(b);
}

// How a code page's bytes group into characters. A lead byte followed by one of its trail bytes
// is one character (EUC-JP's 0x8F takes two trail bytes); the other high bytes stand alone.
struct PageRules {
    const char* iconvName;
    bool (*lead)(unsigned char);
    bool (*trail)(unsigned char);
    bool (*single)(unsigned char);  // high bytes converted alone (the rest are escapes)
};

bool NoByte(unsigned char) { return false; }
bool AnyByte(unsigned char) { return true; }
bool LatinSingle(unsigned char b) { return b >= 0xA0; }  // 0x80..0x9F are C1 controls
bool Cp932Single(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }
bool GbkLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool GbkTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
bool Big5Trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }
bool UhcTrail(unsigned char b) {
    return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
}
bool EucLead(unsigned char b) { return b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE); }
bool EucTrail(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }
bool Cp932LeadFn(unsigned char b) { return IsCp932Lead(b); }
bool Cp932TrailFn(unsigned char b) { return IsCp932Trail(b); }

constexpr int kPages = 13;
// In the order of CodePage. Utf8's rules are never used for decoding (DecodeUtf8Lenient).
const PageRules kRules[kPages] = {
    {"CP932", Cp932LeadFn, Cp932TrailFn, Cp932Single},
    {"CP437", NoByte, NoByte, AnyByte},
    {"CP850", NoByte, NoByte, AnyByte},
    {"CP1252", NoByte, NoByte, AnyByte},
    {"CP936", GbkLead, GbkTrail, AnyByte},
    {"CP950", GbkLead, Big5Trail, AnyByte},
    {"CP949", GbkLead, UhcTrail, AnyByte},
    {"CP866", NoByte, NoByte, AnyByte},
    {"CP1251", NoByte, NoByte, AnyByte},
    {"EUC-JP", EucLead, EucTrail, NoByte},
    {"KOI8-R", NoByte, NoByte, AnyByte},
    {"ISO-8859-2", NoByte, NoByte, LatinSingle},
    {"UTF-8", NoByte, NoByte, NoByte},
};

// The names the exports know the pages by, in the order of CodePage (Big5 is converted as CP950).
const char* const kPageNames[kPages] = {"CP932", "CP437",  "CP850",  "CP1252", "CP936",      "BIG5", "CP949",
                                        "CP866", "CP1251", "EUC-JP", "KOI8-R", "ISO-8859-2", "UTF-8"};

// The thread's page chosen by hand, plus one; 0 for the automatic choice. A byte, so that the
// initial-exec TLS it lies in stays small.
constinit thread_local std::uint8_t t_handPage = 0;

// Converts one character (up to three bytes) with iconv; false when it has no mapping.
class Converter {
public:
    explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Convert(const unsigned char* in, std::size_t len, std::string& out) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char src[3];
        for (std::size_t k = 0; k < len; ++k) src[k] = static_cast<char>(in[k]);
        char dst[16];
        char* ip = src;
        char* op = dst;
        std::size_t il = len, ol = sizeof dst;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return false;
        if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return false;
        if (op == dst) return false;
        out.append(dst, op - dst);
        return true;
    }

private:
    iconv_t cd_;
};

// One converter per code page and thread, made when first needed. The thread-local is a single
// pointer: each library's thread-locals live in the small static TLS area shared by every library.
Converter& ConverterFor(CodePage page) {
    thread_local std::unique_ptr<std::array<std::unique_ptr<Converter>, kPages>> converters;
    if (!converters) converters = std::make_unique<std::array<std::unique_ptr<Converter>, kPages>>();
    const int k = static_cast<int>(PageOf(page));
    auto& c = (*converters)[k];
    if (!c) c = std::make_unique<Converter>(kRules[k].iconvName);
    return *c;
}

// Bytes in a character starting at p[i] under `r`: 0 when p[i] alone is not a character.
std::size_t CharLength(const PageRules& r, const unsigned char* p, std::size_t i, std::size_t n) {
    if (!r.lead(p[i]) || i + 1 >= n || !r.trail(p[i + 1])) return 0;
    if (p[i] == 0x8F && r.lead == EucLead) return i + 2 < n && r.trail(p[i + 2]) ? 3 : 0;
    return 2;
}

std::string DecodeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = s[i];
        if (b < 0x80) {
            AppendAscii(out, b);
            ++i;
            continue;
        }
        std::size_t n = (b >= 0xF0) ? 4 : (b >= 0xE0) ? 3 : 2;
        // Validity was checked before; C1 controls (U+0080..U+009F) still become escapes.
        if (n == 2 && b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
            for (std::size_t k = 0; k < n; ++k) AppendEscape(out, s[i + k]);
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    return out;
}

// UTF-8 chosen by hand for names the archive does not mark: each well-formed sequence is kept,
// every other byte becomes an escape.
std::string DecodeUtf8Lenient(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            AppendAscii(out, b);
            ++i;
            continue;
        }
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (i + n <= s.size() && IsValidUtf8(s.substr(i, n))) {
            out += DecodeUtf8(s.substr(i, n));
            i += n;
        } else {
            AppendEscape(out, b);
            ++i;
        }
    }
    return NormalizeNfc(out);
}

std::string DecodeLegacy(std::string_view s, CodePage page) {
    page = PageOf(page);
    if (page == CodePage::Utf8) return DecodeUtf8Lenient(s);
    const PageRules& r = kRules[static_cast<int>(page)];
    Converter& conv = ConverterFor(page);
    std::string out;
    out.reserve(s.size() * 3 / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = p[i];
        if (b < 0x80) {
            AppendAscii(out, b);
            ++i;
        } else if (std::size_t len = CharLength(r, p, i, s.size())) {
            // The bytes stay together even when they have no mapping, so a trail byte (maybe
            // 0x5C) can never turn into a separator.
            if (!conv.Convert(p + i, len, out))
                for (std::size_t k = 0; k < len; ++k) AppendEscape(out, p[i + k]);
            i += len;
        } else {
            if (!r.single(b) || !conv.Convert(p + i, 1, out)) AppendEscape(out, b);
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string DecodeName(std::string_view stored, NameEncoding encoding, CodePage legacy) {
    // Printable ASCII reads the same under every encoding and rule, a backslash turned into a
    // slash: most names (all of a cabinet's, whose folders are parted by backslashes).
    bool plain = true, backslash = false;
    for (char c : stored) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) {
            plain = false;
            break;
        }
        backslash |= b == 0x5C;
    }
    if (plain) {
        std::string out(stored);
        if (backslash) std::replace(out.begin(), out.end(), '\\', '/');
        return out;
    }
    // A page chosen by hand reads every name the archive does not mark as UTF-8, valid UTF-8 or not.
    const bool byHand = encoding == NameEncoding::Auto && IsByHand(legacy);
    if (encoding != NameEncoding::Cp932 && !byHand && IsValidUtf8(stored)) return NormalizeNfc(DecodeUtf8(stored));
    return DecodeLegacy(stored, encoding == NameEncoding::Cp932 ? CodePage::Cp932 : legacy);
}

std::string DecodeUtf16Name(std::string_view u) {
    std::string out;
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(u[i]) |
                                          (static_cast<unsigned char>(u[i + 1]) << 8));
    };
    std::size_t i = 0;
    for (; i + 1 < u.size(); i += 2) {
        std::uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < u.size()) {
            std::uint32_t d = unit(i + 2);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                AppendCodePoint(out, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            AppendEscape(out, static_cast<unsigned char>(u[i]));
            AppendEscape(out, static_cast<unsigned char>(u[i + 1]));
        } else if (c < 0x80) {
            AppendAscii(out, static_cast<unsigned char>(c));
        } else if (c < 0xA0) {
            AppendEscape(out, static_cast<unsigned char>(u[i]));
            AppendEscape(out, static_cast<unsigned char>(u[i + 1]));
        } else {
            AppendCodePoint(out, c);
        }
    }
    if (i < u.size()) AppendEscape(out, static_cast<unsigned char>(u[i]));
    return NormalizeNfc(out);
}

const char* CodePageName(CodePage page) {
    const int k = static_cast<int>(PageOf(page));
    return k < kPages ? kPageNames[k] : "CP932";
}

bool CodePageNamed(std::string_view name, CodePage& page) {
    auto same = [](std::string_view a, const char* b) {
        std::size_t i = 0;
        for (; i < a.size() && b[i]; ++i)
            if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) return false;
        return i == a.size() && !b[i];
    };
    for (int k = 0; k < kPages; ++k)
        if (same(name, kPageNames[k])) {
            page = static_cast<CodePage>(k);
            return true;
        }
    return false;
}

void SetThreadCodePage(const CodePage* page) {
    t_handPage = page ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(PageOf(*page)) + 1) : 0;
}

bool ThreadCodePage(CodePage& page) {
    if (t_handPage == 0) return false;
    page = ByHand(static_cast<CodePage>(t_handPage - 1));
    return true;
}

bool IsLegacyName(std::string_view stored) {
    for (char c : stored)
        if (static_cast<unsigned char>(c) >= 0x80) return !IsValidUtf8(stored);
    return false;
}

bool IsValidCp932(std::string_view stored) {
    // Which double-byte codes CP932 maps, worked out once: a lookup per character instead of
    // a conversion, since every legacy name of an archive is checked.
    static const std::bitset<65536> mapped = [] {
        std::bitset<65536> m;
        Converter conv("CP932");
        std::string sink;
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsCp932Lead(static_cast<unsigned char>(lead))) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (!IsCp932Trail(static_cast<unsigned char>(trail))) continue;
                const unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                sink.clear();
                if (conv.Convert(pair, 2, sink)) m.set(lead << 8 | trail);
            }
        }
        return m;
    }();
    const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
    for (std::size_t i = 0; i < stored.size();) {
        const unsigned char b = p[i];
        if (b < 0x80 || Cp932Single(b)) {
            ++i;
        } else if (IsCp932Lead(b) && i + 1 < stored.size() && IsCp932Trail(p[i + 1]) &&
                   mapped.test(b << 8 | p[i + 1])) {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

namespace {

// Characters NFC leaves alone wherever they stand, and which compose with nothing that
// follows: ASCII and Latin-1 letters, kana without the combining sound marks, CJK ideographs,
// Hangul syllables, full-width forms. A name made of these alone needs no normalising.
bool NfcInert(std::uint32_t c) {
    return c < 0x300 || (c >= 0x3000 && c <= 0x3029) || (c >= 0x3030 && c <= 0x3098) || (c >= 0x309B && c <= 0x30FF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool CompatIdeograph(std::uint32_t c) { return (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F); }

// The code point at s[i] of valid UTF-8, and its length.
std::uint32_t NextCodePoint(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    std::uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

void AppendNfc(std::string& out, std::string_view run) {
    if (run.empty()) return;
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(run.data()), static_cast<utf8proc_ssize_t>(run.size()),
                     &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n >= 0 && mapped)
        out.append(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
    else
        out.append(run);
    std::free(mapped);
}

}  // namespace

std::string NormalizeNfc(std::string_view s) {
    std::size_t len = 0;
    bool inert = true;
    for (std::size_t i = 0; i < s.size() && inert; i += len) inert = NfcInert(NextCodePoint(s, i, len));
    if (inert || !IsValidUtf8(s)) return std::string(s);
    // The compatibility ideographs are copied as they are and the text between them normalised.
    std::string out;
    out.reserve(s.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); i += len) {
        if (!CompatIdeograph(NextCodePoint(s, i, len))) continue;
        AppendNfc(out, s.substr(from, i - from));
        out.append(s.substr(i, len));
        from = i + len;
    }
    AppendNfc(out, s.substr(from));
    return out;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string ShownName(std::string_view name, std::size_t most) {
    if (name.size() <= most) return std::string(name);
    static constexpr std::string_view kCut = "\xE2\x80\xA6";  // …
    const std::size_t room = most > kCut.size() ? most - kCut.size() : 0;
    // The tail holds the file's own name and extension, the head where the path starts.
    const std::string_view head = Utf8Prefix(name, room - room / 2);
    std::size_t from = name.size() - room / 2;
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
    std::string out(head);
    out += kCut;
    out += name.substr(from);
    return out;
}

}  // namespace arc
