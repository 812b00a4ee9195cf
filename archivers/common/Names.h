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
// Microsoft's superset of EUC-KR.
enum class CodePage : std::uint8_t { Cp932, Cp437, Cp850, Cp1252, Cp936, Big5, Cp949, Cp866, Cp1251, EucJp };

// The name iconv knows the code page by ("CP437"...), for messages and tests too.
const char* CodePageName(CodePage page);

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
    // True when `stored` is a legacy name. `dosHost`: written by an MS-DOS or Windows program,
    // which used the OEM code page (CP437, CP850, CP866) rather than the ANSI one.
    bool Add(std::string_view stored, bool dosHost = false);
    // CP932 when there was no legacy name or all were valid CP932, and whenever the guess is
    // unsure; otherwise the code page the names read best in.
    CodePage Choose() const;

private:
    bool allCp932_ = true;
    std::size_t legacy_ = 0, dosHosts_ = 0;
    std::uint64_t high_[128] = {};  // how often each byte 0x80..0xFF occurs in legacy names
    std::string sample_;            // legacy names, one a line, up to a bound
};

// Whether every high byte of `stored` is part of a mapped CP932 character: what decides that an
// archive keeps CP932.
bool IsValidCp932(std::string_view stored);

// UTF-8 text in NFC, CJK compatibility ideographs (U+F900...) left as they are: NFC would turn
// them into their unified twins, which no system writes for a file name. Text that holds only
// characters NFC never touches (ASCII, kana, kanji ...) is returned unchanged without work.
std::string NormalizeNfc(std::string_view utf8);

// A text the archive stores beside its names (its comment) as UTF-8: kept as it is when it is
// valid UTF-8, else decoded in `legacy`, the code page chosen for the archive's names. Unlike a
// name it keeps its "\" and its line breaks: every line ends in "\n" (CR LF and a lone CR
// included), tabs stay, other control characters are dropped, and a byte that decodes to nothing
// becomes U+FFFD.
std::string DecodeText(std::string_view stored, CodePage legacy = CodePage::Cp932);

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
