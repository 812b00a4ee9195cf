#include "app/StatusSummary.h"

#include <cstdint>

#include "app/RowTexts.h"

namespace {
bool IsSelected(const std::vector<char>& selected, std::size_t r) { return r < selected.size() && selected[r]; }

std::string Counts(int selected, std::size_t total) {
    return FormatInt(selected, 4) + "/" + FormatInt(static_cast<std::int64_t>(total), 4);
}

// Compressed size in percent of the original; 0 for nothing.
double Ratio(std::int64_t comp, std::int64_t org) {
    return org == 0 ? 0.0 : static_cast<double>(comp) * 100.0 / static_cast<double>(org);
}
}  // namespace

StatusTexts ArchiveListStatus(const std::vector<ListRow>& rows, const std::vector<char>& selected,
                              const std::array<bool, kKindCount>& loaded) {
    std::int64_t all = 0, sel = 0;
    int count = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        all += rows[r].Size();
        if (IsSelected(selected, r)) {
            ++count;
            sel += rows[r].Size();
        }
    }
    std::string formats = "対応形式";
    for (std::size_t k = 0; k < kKindCount; ++k)
        // The libraries found; a kind found by content has none of its own.
        if (loaded[k] && !kArcKinds[k].ByContent()) formats += "," + std::string(kArcKinds[k].Name);
    return {Counts(count, rows.size()), "ｻｲｽﾞ " + FormatInt(sel, 10) + "/" + FormatInt(all, 10), formats, "", ""};
}

StatusTexts ContentsStatus(const std::vector<ListRow>& rows, const std::vector<char>& selected) {
    std::int64_t orgAll = 0, compAll = 0, orgSel = 0, compSel = 0;
    int count = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::int64_t org = rows[r].Size(), comp = rows[r].CompSize();
        orgAll += org;
        compAll += comp;
        if (IsSelected(selected, r)) {
            ++count;
            orgSel += org;
            compSel += comp;
        }
    }
    return {Counts(count, rows.size()), "ﾌｧｲﾙ " + FormatInt(orgSel, 9) + "/" + FormatInt(orgAll, 9),
            "圧縮 " + FormatInt(compSel, 9) + "/" + FormatInt(compAll, 9),
            "率 " + FormatFixed1(Ratio(compSel, orgSel), 5) + "/" + FormatFixed1(Ratio(compAll, orgAll), 5)};
}

std::vector<StatusTexts> LikelyWidestStatusTexts() {
    // Four-digit counts and ten-digit sums, as the designer's placeholders have them.
    constexpr std::int64_t kCount = 9999, kSum = 9999999999;
    std::array<bool, kKindCount> all{};
    all.fill(true);
    const StatusTexts formats = ArchiveListStatus({}, {}, all);
    const std::string sums = FormatInt(kSum) + "/" + FormatInt(kSum);
    return {{Counts(kCount, kCount)},
            {"ﾌｧｲﾙ " + sums, "ｻｲｽﾞ " + sums},
            {"圧縮 " + sums, formats[2]},
            {"率 " + FormatFixed1(100.0, 5) + "/" + FormatFixed1(100.0, 5)},
            {}};
}
