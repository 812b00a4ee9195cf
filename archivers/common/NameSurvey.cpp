// The choice of one code page for an archive's legacy names.
//
// CP932 stays whenever every legacy name is valid CP932 and reads as plausible Japanese: old
// Japanese archives read exactly as they always did. Short GBK, CP949 and EUC-JP names are often
// valid CP932 too, but read so they turn into half-width katakana in places no Japanese name puts
// them and JIS level-2 kanji, which Japanese names seldom use (Cp932Oddity; the threshold was
// measured on translated texts of each language, tests/CORPUS_RESULTS.md). Otherwise uchardet
// guesses over all the names together. It tells longer CJK texts apart well, but on a few short
// names it often answers nothing useful, so a CJK page whose reading is made of its common
// characters alone is taken next. uchardet never answers CP437 or CP850: Western DOS names come
// back as ISO-8859-x, Windows-125x or a Mac code page. Every such Latin answer is therefore settled
// here by where the accented letters lie: DOS code pages keep them in 0x80..0xA5 (é 0x82, Ü 0x9A),
// Windows-1252 in 0xC0..0xFF, where DOS has box drawing. CP850 differs from CP437 by letters (Á,
// Ê, Ó, õ ...) placed where CP437 has box drawing and Greek. Cyrillic answers are settled between
// CP866, CP1251 and KOI8-R by the reading whose letters keep their case inside a word.
#include <uchardet.h>

#include <cstring>
#include <memory>

#include "Cp932.h"
#include "Names.h"

namespace arc {

namespace {

// The most legacy bytes handed to uchardet: many thousands of names, plenty for a guess.
constexpr std::size_t kSampleMost = 1u << 16;

// At most this share of a CP932 reading's non-ASCII characters may be odd for Japanese (see
// Cp932Oddity) before the other code pages are asked.
constexpr std::uint64_t kOddPerHundred = 25;
// A run of at least this many half-width kana without ｰ, ﾞ, ﾟ, ﾝ or a small kana is odd.
constexpr std::uint64_t kUnmarkedRun = 7;

bool Is(const char* answer, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(answer, n) == 0) return true;
    return false;
}

bool HasHighByte(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Half-width kana that take the sound marks ﾞ (ｳ, ｶ..ﾄ, ﾊ..ﾎ) and ﾟ (ﾊ..ﾎ).
bool TakesDakuten(unsigned char b) { return b == 0xB3 || (b >= 0xB6 && b <= 0xC4) || (b >= 0xCA && b <= 0xCE); }
bool TakesHandakuten(unsigned char b) { return b >= 0xCA && b <= 0xCE; }

// A double-byte CP932 character Japanese names hardly ever hold: Greek, Cyrillic and box drawing
// (rows 0x83 0x9F.. and 0x84), JIS level-2 kanji, the vendor extensions and the user-defined area.
bool OddDoubleByte(unsigned code) {
    return (code >= 0x839F && code <= 0x84FC) || (code >= 0x989F && code <= 0x9FFC) || code >= 0xE040;
}

// How well a reading of the names in a CJK page is made of that page's common characters: the
// number of double-byte characters, and of common ones (GB2312's level-1 hanzi, KS X 1001's
// Hangul syllables, Big5's frequent hanzi, EUC-JP's kana and level-1 kanji). False when a byte
// does not fit the page at all.
bool CommonShare(std::string_view s, CodePage page, std::uint64_t& chars, std::uint64_t& common) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 >= s.size()) return false;
        const unsigned char t = p[i + 1];
        const unsigned code = b << 8 | t;
        bool fits = false, usual = false;
        switch (page) {
            case CodePage::Cp936:
                fits = b >= 0x81 && b <= 0xFE && t >= 0x40 && t <= 0xFE && t != 0x7F;
                usual = b >= 0xB0 && b <= 0xD7 && t >= 0xA1 && t <= 0xFE;
                break;
            case CodePage::Cp949:
                fits = b >= 0x81 && b <= 0xFE && ((t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A) || t >= 0x81);
                usual = b >= 0xB0 && b <= 0xC8 && t >= 0xA1 && t <= 0xFE;
                break;
            case CodePage::Big5:
                fits = b >= 0xA1 && b <= 0xF9 && ((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE));
                usual = code >= 0xA440 && code <= 0xC67E;
                break;
            case CodePage::EucJp:
                if (b == 0x8E) {
                    fits = t >= 0xA1 && t <= 0xDF;
                } else {
                    fits = b >= 0xA1 && b <= 0xFE && t >= 0xA1 && t <= 0xFE;
                    usual = (b >= 0xA4 && b <= 0xA5) || (code >= 0xB0A1 && code <= 0xCFD3) || b == 0xA1;
                }
                break;
            default:
                return false;
        }
        if (!fits) return false;
        ++chars;
        if (usual) ++common;
        i += 2;
    }
    return true;
}

// Letters of the three Cyrillic pages: +1 upper case, -1 lower case, 0 anything else (box
// drawing and the like count against a page in OddCyrillic).
int CyrillicCase(CodePage page, unsigned char b) {
    switch (page) {
        case CodePage::Cp1251:  // Ё Є Ї І Ґ and their lower case, Ukrainian's letters too
            if (b == 0xA8 || b == 0xAA || b == 0xAF || b == 0xB2 || b == 0xA5) return 1;
            if (b == 0xB8 || b == 0xBA || b == 0xBF || b == 0xB3 || b == 0xB4) return -1;
            return b >= 0xE0 ? -1 : b >= 0xC0 ? 1 : 0;
        case CodePage::Koi8R:
            if (b == 0xB3) return 1;
            if (b == 0xA3) return -1;
            return b >= 0xE0 ? 1 : b >= 0xC0 ? -1 : 0;
        case CodePage::Cp866:
            if (b == 0xF0) return 1;
            if (b == 0xF1) return -1;
            return b < 0xA0 ? 1 : (b < 0xB0 || (b >= 0xE0 && b < 0xF0)) ? -1 : 0;
        default:
            return 0;
    }
}

// How oddly the names read in a Cyrillic page: an upper-case letter right after a lower-case one,
// and a high byte that is no letter, each count one.
std::uint64_t LowerCyrillic(std::string_view names, CodePage page) {
    std::uint64_t n = 0;
    for (char c : names)
        if (static_cast<unsigned char>(c) >= 0x80 && CyrillicCase(page, static_cast<unsigned char>(c)) < 0) ++n;
    return n;
}

std::uint64_t OddCyrillic(std::string_view names, CodePage page) {
    std::uint64_t odd = 0;
    int before = 0, uppers = 0;
    for (char c : names) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            before = 0;
            uppers = 0;
            continue;
        }
        const int now = CyrillicCase(page, b);
        // A letter that is not one, upper case right after lower case, and lower case right after
        // two upper-case letters (ПРивет) each count: words are lower case, capitalised or shouted.
        if (now == 0 || (now > 0 && before < 0) || (now < 0 && uppers >= 2)) ++odd;
        uppers = now > 0 ? uppers + 1 : 0;
        before = now;
    }
    return odd;
}

// How many of the names' bytes are Russian's seven commonest letters (о е а и н т с, either case)
// in a Cyrillic page: what tells all-lower-case CP1251 from KOI8-R, whose cases are swapped.
std::uint64_t CommonCyrillic(std::string_view names, CodePage page) {
    static constexpr unsigned char kCp1251[] = {0xEE, 0xCE, 0xE5, 0xC5, 0xE0, 0xC0, 0xE8,
                                                0xC8, 0xED, 0xCD, 0xF2, 0xD2, 0xF1, 0xD1};
    static constexpr unsigned char kKoi8R[] = {0xCF, 0xEF, 0xC5, 0xE5, 0xC1, 0xE1, 0xC9,
                                               0xE9, 0xCE, 0xEE, 0xD4, 0xF4, 0xD3, 0xF3};
    static constexpr unsigned char kCp866[] = {0xAE, 0x8E, 0xA5, 0x85, 0xA0, 0x80, 0xA8,
                                               0x88, 0xAD, 0x8D, 0xE2, 0x92, 0xE1, 0x91};
    const unsigned char* letters = page == CodePage::Cp1251 ? kCp1251 : page == CodePage::Koi8R ? kKoi8R : kCp866;
    std::uint64_t n = 0;
    for (char c : names)
        for (int k = 0; k < 14; ++k)
            if (static_cast<unsigned char>(c) == letters[k]) ++n;
    return n;
}

}  // namespace

void Cp932Oddity(std::string_view stored, std::uint64_t& chars, std::uint64_t& odd) {
    const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
    const std::size_t n = stored.size();
    auto lower = [&](std::size_t k) { return k < n && p[k] >= 'a' && p[k] <= 'z'; };
    bool letterBefore = false;  // the character before is an ASCII letter
    unsigned char before = 0;   // the half-width character before, 0 after anything else
    // The run of half-width characters being read: its length, and whether it holds one of the
    // marks katakana words are seldom without (ｰ, ﾞ, ﾟ, ﾝ, small kana). Russian in KOI8-R and
    // runs of GBK or CP949 read as long half-width runs without any.
    std::uint64_t run = 0;
    bool marked = false;
    auto endRun = [&] {
        if (run >= kUnmarkedRun && !marked) odd += run;
        run = 0;
        marked = false;
    };
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            endRun();
            before = 0;
            letterBefore = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
            ++i;
            continue;
        }
        ++chars;
        const bool afterLetter = letterBefore;
        letterBefore = false;
        if (b >= 0xA1 && b <= 0xDF) {
            const bool kanaBefore = before >= 0xA6 && before <= 0xDF;
            bool bad = false;
            if (b == 0xDE)
                bad = !TakesDakuten(before);
            else if (b == 0xDF)
                bad = !TakesHandakuten(before);
            else if (b >= 0xA7 && b <= 0xAE)  // small kana follow a full-size kana (ﾌｧ, ｼﾞｮ)
                bad = !(before == 0xA6 || (before >= 0xB1 && before <= 0xDD) || before == 0xDE || before == 0xDF);
            else if (b == 0xAF || b == 0xB0)  // ｯ and ｰ follow a kana, ｰ never another ｰ
                bad = !kanaBefore || (b == 0xB0 && before == 0xB0);
            else if (b == 0xA4)  // ､ before a kana: how EUC-JP's hiragana read, not a Japanese comma
                bad = i + 1 < n && p[i + 1] >= 0xA1;
            if (bad) ++odd;
            ++run;
            marked |= (b >= 0xA7 && b <= 0xB0) || b >= 0xDD;
            before = b;
            ++i;
            continue;
        }
        endRun();
        before = 0;
        if (i + 1 < n) {
            // A Western DOS letter inside a word (R\x82sum\x82) reads as one double-byte character
            // that swallowed the lower-case letter after it: Japanese names do not sit in words so.
            if (OddDoubleByte(b << 8 | p[i + 1]) || (afterLetter && lower(i + 1) && lower(i + 2))) ++odd;
        }
        i += 2;
    }
    endRun();
}

std::uint64_t Cp932Undecodable(std::string_view stored) {
    std::uint64_t bad = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
    for (std::size_t i = 0; i < stored.size();) {
        const unsigned char b = p[i];
        if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
            ++i;
        } else if (IsCp932Lead(b) && i + 1 < stored.size() && IsValidCp932(stored.substr(i, 2))) {
            i += 2;
        } else {
            ++bad;
            ++i;
        }
    }
    return bad;
}

NameSurvey::NameSurvey() { byHand_ = ThreadCodePage(hand_); }

NameSurvey::NameSurvey(CodePage listedIn) : settled_(true), byHand_(IsByHand(listedIn)), hand_(listedIn) {}

bool NameSurvey::Add(std::string_view stored, Maker maker) {
    if (!IsLegacyName(stored)) return byHand_ && HasHighByte(stored);
    ++legacy_;
    if (settled_) return true;  // only which names to decode again is asked
    if (maker == Maker::Dos) ++dosHosts_;
    if (maker == Maker::Unix) ++unixHosts_;
    if (maker == Maker::Amiga) ++amigaHosts_;
    if (byHand_) return true;
    for (char c : stored) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) ++high_[b - 0x80];
    }
    const bool sampled = sample_.size() < kSampleMost;
    const bool valid = (allCp932_ || sampled) && IsValidCp932(stored);
    if (!valid) allCp932_ = false;
    // The names uchardet sees are the ones CP932's reading is judged on: a listing of 100,000
    // names costs no more than one of a few thousand.
    if (sampled) {
        if (!valid) cp932Bad_ += Cp932Undecodable(stored);
        Cp932Oddity(stored, cp932Chars_, cp932Odd_);
        sample_.append(stored);
        sample_ += '\n';
    }
    return true;
}

CodePage NameSurvey::Choose() const {
    if (byHand_ || settled_) return hand_;
    if (legacy_ == 0) return CodePage::Cp932;
    // Amiga programs wrote ISO-8859-1; CP932 would swallow "à\" (E0 5C) as one kanji.
    if (amigaHosts_ * 2 > legacy_) return CodePage::Cp1252;
    const bool plausible = allCp932_ && cp932Odd_ * 100 <= cp932Chars_ * kOddPerHundred;
    if (plausible) return CodePage::Cp932;
    std::unique_ptr<uchardet, decltype(&uchardet_delete)> ud(uchardet_new(), &uchardet_delete);
    if (!ud || uchardet_handle_data(ud.get(), sample_.data(), sample_.size()) != 0) return CodePage::Cp932;
    uchardet_data_end(ud.get());
    const char* answer = uchardet_get_charset(ud.get());
    if (!answer) answer = "";
    if (Is(answer, {"EUC-JP"})) return CodePage::EucJp;
    if (Is(answer, {"GB18030", "GBK", "GB2312", "HZ-GB-2312", "ISO-2022-CN"})) return CodePage::Cp936;
    if (Is(answer, {"BIG5", "BIG5-HKSCS", "EUC-TW"})) return CodePage::Big5;
    if (Is(answer, {"EUC-KR", "UHC", "CP949", "JOHAB", "ISO-2022-KR"})) return CodePage::Cp949;
    // No CJK answer: a CJK page whose reading holds nothing but its common characters. The
    // sample is every name when there are few, which is where uchardet gives up.
    {
        const CodePage pages[] = {CodePage::Cp936, CodePage::Cp949, CodePage::Big5, CodePage::EucJp};
        CodePage best = CodePage::Cp932;
        std::uint64_t bestShare = 0;
        for (CodePage page : pages) {
            std::uint64_t chars = 0, common = 0;
            if (!CommonShare(sample_, page, chars, common) || chars == 0) continue;
            const std::uint64_t share = common * 1000 / chars;
            if (share >= 900 && share > bestShare) {
                best = page;
                bestShare = share;
            }
        }
        if (best != CodePage::Cp932) return best;
    }
    // Names that CP932 reads, if oddly, keep it unless a single-byte reading is clearly better:
    // a single-byte guess on double-byte text gives runs of accented letters or mixed case.
    std::uint64_t highBytes = 0, lone = 0;
    for (std::size_t i = 0; i < sample_.size(); ++i) {
        if (static_cast<unsigned char>(sample_[i]) < 0x80) continue;
        ++highBytes;
        const bool left = i > 0 && static_cast<unsigned char>(sample_[i - 1]) >= 0x80;
        const bool right = i + 1 < sample_.size() && static_cast<unsigned char>(sample_[i + 1]) >= 0x80;
        if (!left && !right) ++lone;
    }
    // The Cyrillic reading that keeps letters' case inside words; a tie goes to the maker's page,
    // then to the one with more lower-case and common letters (names are written in lower case
    // more than in upper case).
    auto cyrillic = [&](CodePage tieBreak, std::uint64_t& bestOdd) {
        const CodePage pages[] = {CodePage::Cp866, CodePage::Cp1251, CodePage::Koi8R};
        CodePage best = tieBreak;
        bestOdd = OddCyrillic(sample_, tieBreak);
        std::uint64_t bestCommon = CommonCyrillic(sample_, tieBreak) + LowerCyrillic(sample_, tieBreak);
        for (CodePage page : pages) {
            const std::uint64_t odd = OddCyrillic(sample_, page),
                                common = CommonCyrillic(sample_, page) + LowerCyrillic(sample_, page);
            if (odd < bestOdd || (odd == bestOdd && common > bestCommon)) {
                best = page;
                bestOdd = odd;
                bestCommon = common;
            }
        }
        return best;
    };
    const CodePage makersCyrillic = dosHosts_ * 2 > legacy_    ? CodePage::Cp866
                                    : unixHosts_ * 2 > legacy_ ? CodePage::Koi8R
                                                               : CodePage::Cp1251;
    if (!*answer || Is(answer, {"SHIFT_JIS", "ASCII", "UTF-8", "ISO-2022-JP"})) {
        // uchardet gives up on a few short names. Ones that read as Cyrillic without a single odd
        // letter are Cyrillic: double-byte text read so breaks case inside its words at once.
        std::uint64_t odd = 0;
        const CodePage page = cyrillic(makersCyrillic, odd);
        const bool makerKnown = dosHosts_ * 2 > legacy_ || unixHosts_ * 2 > legacy_;
        if (odd == 0 && highBytes >= 4 && (page == makersCyrillic || !makerKnown)) return page;
        // Names CP932 cannot decode in full, and reads oddly where it can or fails on a quarter of
        // their high bytes, are single-byte text (Latin-1 names of every letter, which uchardet
        // leaves unanswered): Cyrillic when one reading keeps its case, else Western.
        const bool odd932 = cp932Odd_ * 100 > cp932Chars_ * kOddPerHundred;
        if (allCp932_ || (cp932Bad_ * 4 < highBytes && !odd932)) return CodePage::Cp932;
        if (odd * 10 <= highBytes && (page == makersCyrillic || !makerKnown)) return page;
        answer = "WINDOWS-1252";
    }
    auto count = [&](unsigned from, unsigned to) {
        std::uint64_t n = 0;
        for (unsigned b = from; b <= to; ++b) n += high_[b - 0x80];
        return n;
    };
    if (Is(answer, {"IBM866", "WINDOWS-1251", "KOI8-R", "KOI8-U", "ISO-8859-5", "MAC-CYRILLIC", "IBM855"})) {
        const CodePage tieBreak = makersCyrillic != CodePage::Cp1251 ? makersCyrillic
                                  : Is(answer, {"KOI8-R", "KOI8-U"}) ? CodePage::Koi8R
                                  : Is(answer, {"IBM866"})           ? CodePage::Cp866
                                                                     : CodePage::Cp1251;
        std::uint64_t bestOdd = 0;
        const CodePage best = cyrillic(tieBreak, bestOdd);
        if (allCp932_ && bestOdd * 10 > highBytes) return CodePage::Cp932;
        return best;
    }
    // Any other single-byte answer: a Western name set, whose accented letters mostly stand
    // between plain ones.
    if (allCp932_ && lone * 2 < highBytes) {
        // Runs of high bytes that read as Cyrillic words without a single odd letter, in the page
        // of the archive's maker: Russian names uchardet took for Western ones.
        std::uint64_t odd = 0;
        const CodePage page = cyrillic(makersCyrillic, odd);
        const bool makerKnown = dosHosts_ * 2 > legacy_ || unixHosts_ * 2 > legacy_;
        return odd == 0 && highBytes >= 4 && page == makersCyrillic && makerKnown ? page : CodePage::Cp932;
    }
    const std::uint64_t dos = count(0x80, 0xA5), windows = count(0xC0, 0xFF);
    if (dos > windows || (dos == windows && dosHosts_ * 2 > legacy_)) {
        const std::uint64_t cp850 = count(0xB5, 0xB7) + count(0xC6, 0xC7) + count(0xD0, 0xD8) + count(0xDE, 0xDE) +
                                    count(0xE0, 0xE0) + count(0xE2, 0xE5) + count(0xE7, 0xED);
        return cp850 > 0 ? CodePage::Cp850 : CodePage::Cp437;
    }
    if (Is(answer, {"ISO-8859-2", "WINDOWS-1250", "IBM852", "MAC-CENTRALEUROPE"})) return CodePage::Iso8859_2;
    return CodePage::Cp1252;
}

}  // namespace arc
