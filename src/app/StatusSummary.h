#pragma once
// The status bar's texts, worked out from the rows of the list shown and which of them are
// selected. Counts are "selected/total"; sums add the rows' own sizes.
#include <array>
#include <string>
#include <vector>

#include "app/ListRow.h"
#include "archive/ArcKinds.h"

// The texts of panels 0, 1, ... in order; a panel past the last text keeps what it shows.
using StatusTexts = std::vector<std::string>;

// The archive list: count, summed archive sizes, and the kinds whose library is loaded. `selected`
// holds one flag per row.
StatusTexts ArchiveListStatus(const std::vector<ListRow>& rows, const std::vector<char>& selected,
                              const std::array<bool, kKindCount>& loaded);
// The contents list: count, summed original and compressed sizes, and the ratios of both sums.
StatusTexts ContentsStatus(const std::vector<ListRow>& rows, const std::vector<char>& selected);
// For each panel, the widest texts it is likely to show in either mode: counts below 10,000, sums
// below 10 GB, every kind on offer. The panels are made at least wide enough for them, and the
// window no narrower than the panels side by side; a wider text widens its panel.
std::vector<StatusTexts> LikelyWidestStatusTexts();
