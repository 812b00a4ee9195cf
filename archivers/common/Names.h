#pragma once
// Stored entry names become the UTF-8 names that listings show and commands accept.
//
// Rules, the same for every format:
//  - UTF-8 where the archive says so, or where the bytes are valid UTF-8, normalised to NFC
//    (macOS stores "ガ" as カ + U+3099);
//  - the other names (legacy names) in one code page chosen for the whole archive from all of
//    them (NameSurvey): CP932 whenever every one of them is valid CP932, else a guess;
//  - every 0x5C that is not the trail byte of a double-byte character (CP932 表, ソ, 能 ...;
//    GBK and Big5 have such trail bytes too) is a folder separator and becomes "/";
//  - a byte that decodes to nothing, and every control character, becomes the visible escape
//    "\xNN" (two upper-case hex digits). Because a decoded name never holds a "\" of its own
//    (every plain 0x5C became "/"), escapes cannot collide with real text and two different
//    stored names never give the same decoded name;
//  - letter case is kept as stored.
#include <cstdint>
#include <string>
#include <string_view>

#include "Utf8.h"

namespace arc {

enum class NameEncoding { Auto, Utf8, Cp932 };

// The code pages legacy names are read in. Cp936 is GBK, Big5 is Microsoft's CP950 and Cp949
// Microsoft's superset of EUC-KR. Utf8 is only ever chosen by hand: names the archive does not
// mark as UTF-8 are then read as UTF-8, a byte that does not fit becoming an escape.
//
// A page chosen by hand (SetCodePage) carries kByHand: every name the archive does not mark as
// UTF-8 is then read in it, also one whose bytes happen to be valid UTF-8, and readers that list
// in CP932 first decode again even for CP932 (the first pass took valid UTF-8 as UTF-8).
enum class CodePage : std::uint8_t {
    Cp932,
    Cp437,
    Cp850,
    Cp1252,
    Cp936,
    Big5,
    Cp949,
    Cp866,
    Cp1251,
    EucJp,
    Koi8R,
    Iso8859_2,
    Utf8,
};
inline constexpr std::uint8_t kByHand = 0x80;
constexpr CodePage ByHand(CodePage page) { return static_cast<CodePage>(static_cast<std::uint8_t>(page) | kByHand); }
constexpr bool IsByHand(CodePage page) { return (static_cast<std::uint8_t>(page) & kByHand) != 0; }
constexpr CodePage PageOf(CodePage page) {
    return static_cast<CodePage>(static_cast<std::uint8_t>(page) & static_cast<std::uint8_t>(~kByHand));
}

// The name the exports use for the code page ("CP932", "UTF-8", "BIG5", "KOI8-R" ...), whether
// chosen by hand or not; for messages and tests too.
const char* CodePageName(CodePage page);
// The page a name given to SetCodePage stands for (letter case aside), or false when no page has
// that name.
bool CodePageNamed(std::string_view name, CodePage& page);

// The calling thread's choice for the listings and commands it runs from now on (SetCodePage):
// a page with kByHand, or nothing for the automatic choice. One byte of thread-local storage.
void SetThreadCodePage(const CodePage* page);
bool ThreadCodePage(CodePage& page);

// Who wrote the archive, as far as its headers say: what the names' code page is likely to be.
//  Dos: MS-DOS and Windows programs, which store names in the OEM code page (CP437, CP850, CP866
//       and the CJK ones); a tie between DOS and Windows places goes to DOS.
//  Unix: Unix systems, whose legacy names are in the locale's code page (EUC-JP, KOI8-R,
//        ISO-8859-x) rather than a DOS one.
//  Amiga: Latin-1 names, whatever CP932 would make of them.
enum class Maker : std::uint8_t { Unknown, Dos, Unix, Amiga };

// The name listed for an entry whose stored name is empty: every row needs one, and a "\" can
// appear in no decoded name, so this cannot collide with a real one.
inline constexpr const char* kUnnamedEntry = "\\(unnamed)";

// `legacy` is the archive's code page for names that are not UTF-8 (with Auto, and with Utf8
// when the bytes are not valid UTF-8).
std::string DecodeName(std::string_view stored, NameEncoding encoding = NameEncoding::Auto,
                       CodePage legacy = CodePage::Cp932);

// Whether a stored name, not marked as UTF-8, needs the archive's code page: neither printable
// ASCII nor valid UTF-8.
bool IsLegacyName(std::string_view stored);

// Looks at an archive's stored names as the reader lists them and chooses the one code page its
// legacy names are decoded in. Readers decode every name as CP932 first, Add the ones not marked
// as UTF-8, and decode the legacy ones again when Choose gives another code page: Japanese
// archives, by far the commonest with legacy names, are decoded once. Keeps a byte count per
// high byte and a bounded sample of the names for the guess, never all of them.
class NameSurvey {
public:
    // Takes the calling thread's code page chosen by hand, if any (SetThreadCodePage).
    NameSurvey();
    // For a second walk of an archive already listed in `listedIn` (a window of its entries): the
    // same choice by hand, or none, whatever the thread says now; Add only tells which names to
    // decode again, and Choose gives `listedIn`.
    explicit NameSurvey(CodePage listedIn);

    // True when `stored` is a name to decode in the archive's code page: a legacy name, or, with
    // a page chosen by hand, any name with a byte above 0x7F.
    bool Add(std::string_view stored, Maker maker = Maker::Unknown);
    // The page chosen by hand (with kByHand); else CP932 when there was no legacy name, when all
    // were valid CP932 and read as plausible Japanese, and whenever the guess is unsure;
    // otherwise the code page the names read best in.
    CodePage Choose() const;
    // How many legacy names were seen.
    std::size_t LegacyCount() const { return legacy_; }

private:
    bool allCp932_ = true;
    bool settled_ = false;  // a second walk: the page is known, nothing is counted
    bool byHand_ = false;
    CodePage hand_ = CodePage::Cp932;
    std::size_t legacy_ = 0, dosHosts_ = 0, unixHosts_ = 0, amigaHosts_ = 0;
    // The CP932 reading of the legacy names: characters that Japanese names are made of, and
    // characters they hardly ever hold (see Cp932Oddity).
    std::uint64_t cp932Chars_ = 0, cp932Odd_ = 0;
    std::uint64_t cp932Bad_ = 0;    // high bytes of legacy names that CP932 cannot decode
    std::uint64_t high_[128] = {};  // how often each byte 0x80..0xFF occurs in legacy names
    std::string sample_;            // legacy names, one a line, up to a bound
};

// How implausible a name is as Japanese in CP932: the number of its non-ASCII characters, and
// how many of those Japanese file names hardly ever hold (JIS level-2 kanji, vendor extensions,
// user-defined codes, Greek, Cyrillic and box drawing, half-width sound marks and small kana where
// no kana takes them). Only for names that are valid CP932.
void Cp932Oddity(std::string_view stored, std::uint64_t& chars, std::uint64_t& odd);
// How many high bytes of `stored` CP932 cannot decode (they would become escapes).
std::uint64_t Cp932Undecodable(std::string_view stored);

// Whether every high byte of `stored` is part of a mapped CP932 character: what decides that an
// archive keeps CP932.
bool IsValidCp932(std::string_view stored);

// UTF-8 text in NFC, CJK compatibility ideographs (U+F900...) left as they are: NFC would turn
// them into their unified twins, which no system writes for a file name. Text that holds only
// characters NFC never touches (ASCII, kana, kanji ...) is returned unchanged without work.
std::string NormalizeNfc(std::string_view utf8);

// UTF-16LE (as some formats store a second, Unicode name) to UTF-8 under the same rules:
// "\" becomes "/", controls and unpaired surrogates become escapes.
std::string DecodeUtf16Name(std::string_view utf16le);

// The longest prefix of a UTF-8 text that fits `maxBytes` without cutting a character.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes);

// A name as a reason shows it: at most `most` bytes, a longer one cut in the middle (its head
// and its tail kept whole characters, "…" between them), so that a reason that starts with a
// name still says what happened in the caller's buffer (2,000 bytes for the program).
inline constexpr std::size_t kShownNameMost = 256;
std::string ShownName(std::string_view name, std::size_t most = kShownNameMost);

}  // namespace arc
