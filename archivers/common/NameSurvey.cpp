// The choice of one code page for an archive's legacy names.
//
// CP932 stays whenever every legacy name is valid CP932: old Japanese archives read exactly as
// they always did. Otherwise uchardet guesses over all the names together. Measured on short
// names it tells CJK encodings and CP866 from CP1251 well, but never answers CP437 or CP850:
// Western DOS names come back as ISO-8859-x, Windows-125x or a Mac code page. Every such Latin
// answer is therefore settled here by where the accented letters lie: DOS code pages keep them
// in 0x80..0xA5 (é 0x82, Ü 0x9A), Windows-1252 in 0xC0..0xFF, where DOS has box drawing.
// CP850 differs from CP437 by letters (Á, Ê, Ó, õ ...) placed where CP437 has box drawing and
// Greek. Cyrillic answers are settled the same way between CP866 and CP1251.
#include <uchardet.h>

#include <cstring>
#include <memory>

#include "Names.h"

namespace arc {

namespace {

// The most legacy bytes handed to uchardet: many thousands of names, plenty for a guess.
constexpr std::size_t kSampleMost = 1u << 16;

bool Is(const char* answer, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(answer, n) == 0) return true;
    return false;
}

}  // namespace

bool NameSurvey::Add(std::string_view stored, bool dosHost) {
    if (!IsLegacyName(stored)) return false;
    ++legacy_;
    if (dosHost) ++dosHosts_;
    for (char c : stored) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) ++high_[b - 0x80];
    }
    if (allCp932_ && !IsValidCp932(stored)) allCp932_ = false;
    if (sample_.size() < kSampleMost) {
        sample_.append(stored);
        sample_ += '\n';
    }
    return true;
}

CodePage NameSurvey::Choose() const {
    if (legacy_ == 0 || allCp932_) return CodePage::Cp932;
    std::unique_ptr<uchardet, decltype(&uchardet_delete)> ud(uchardet_new(), &uchardet_delete);
    if (!ud || uchardet_handle_data(ud.get(), sample_.data(), sample_.size()) != 0) return CodePage::Cp932;
    uchardet_data_end(ud.get());
    const char* answer = uchardet_get_charset(ud.get());
    if (!answer || !*answer || Is(answer, {"SHIFT_JIS", "ASCII", "UTF-8", "ISO-2022-JP"})) return CodePage::Cp932;
    if (Is(answer, {"EUC-JP"})) return CodePage::EucJp;
    if (Is(answer, {"GB18030", "GBK", "GB2312", "HZ-GB-2312", "ISO-2022-CN"})) return CodePage::Cp936;
    if (Is(answer, {"BIG5", "BIG5-HKSCS", "EUC-TW"})) return CodePage::Big5;
    if (Is(answer, {"EUC-KR", "UHC", "CP949", "JOHAB", "ISO-2022-KR"})) return CodePage::Cp949;
    auto count = [&](unsigned from, unsigned to) {
        std::uint64_t n = 0;
        for (unsigned b = from; b <= to; ++b) n += high_[b - 0x80];
        return n;
    };
    if (Is(answer, {"IBM866", "WINDOWS-1251", "KOI8-R", "KOI8-U", "ISO-8859-5", "MAC-CYRILLIC", "IBM855"})) {
        // CP866: А..Я and а..п in 0x80..0xAF; CP1251: А..Я in 0xC0..0xDF, р..я in 0xF0..0xFF.
        return count(0x80, 0xAF) > count(0xC0, 0xDF) + count(0xF0, 0xFF) ? CodePage::Cp866 : CodePage::Cp1251;
    }
    // Any other single-byte answer: a Western name set.
    const std::uint64_t dos = count(0x80, 0xA5), windows = count(0xC0, 0xFF);
    if (dos > windows || (dos == windows && dosHosts_ * 2 > legacy_)) {
        const std::uint64_t cp850 = count(0xB5, 0xB7) + count(0xC6, 0xC7) + count(0xD0, 0xD8) + count(0xDE, 0xDE) +
                                    count(0xE0, 0xE0) + count(0xE2, 0xE5) + count(0xE7, 0xED);
        return cp850 > 0 ? CodePage::Cp850 : CodePage::Cp437;
    }
    return CodePage::Cp1252;
}

}  // namespace arc
