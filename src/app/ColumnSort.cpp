#include "app/ColumnSort.h"

#include <QCollator>
#include <QHeaderView>
#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {
// Each row's place among the column's distinct texts in collation order; texts the collator
// holds equal share a place. Most columns of a large listing repeat a few texts (extension,
// sizes, date, attributes): a sort key is made once per distinct text and the rows then sort
// by small integers, instead of comparing a million collation keys n log n times.
// Empty when the texts are mostly distinct (names): then ranking them would only add work.
std::vector<std::uint32_t> TextRanks(const std::vector<ListRow>& rows, int column, const QCollator& collator) {
    constexpr std::size_t kFewDistinct = 4096;
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::vector<std::string_view> texts;  // by id
    std::vector<std::uint32_t> idOfRow;
    idOfRow.reserve(rows.size());
    for (const ListRow& row : rows) {
        const auto [it, added] = ids.try_emplace(row.Text(column), static_cast<std::uint32_t>(texts.size()));
        if (added) {
            texts.push_back(it->first);
            if (texts.size() > kFewDistinct && texts.size() > idOfRow.size() / 2) return {};
        }
        idOfRow.push_back(it->second);
    }
    std::unordered_map<std::string_view, std::uint32_t>().swap(ids);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (std::string_view t : texts)
        keys.push_back(collator.sortKey(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()))));
    std::vector<std::uint32_t> order(texts.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<std::uint32_t> rankOfId(texts.size());
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && keys[order[k - 1]].compare(keys[order[k]]) != 0) ++rank;
        rankOfId[order[k]] = rank;
    }
    for (std::uint32_t& id : idOfRow) id = rankOfId[id];
    return idOfRow;
}
}  // namespace

void SortByColumn(ListView& lv, int column, bool descending, bool byRatio) {
    const std::vector<ListRow>& rows = lv.Rows();
    // Keys made once per row: a sort of 100,000 rows compares far more often than it has rows.
    std::vector<std::uint32_t> ranks;
    std::vector<QCollatorSortKey> keys;
    if (byRatio) {
        ranks.reserve(rows.size());
        for (const ListRow& row : rows) ranks.push_back(row.RatioPermille());
    } else {
        // Made afresh for each sort, so it follows the locale in force.
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseSensitive);
        collator.setNumericMode(false);
        ranks = TextRanks(rows, column, collator);
        if (ranks.empty()) {
            keys.reserve(rows.size());
            for (const ListRow& row : rows) {
                const std::string_view text = row.Text(column);
                keys.push_back(collator.sortKey(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
            }
        }
    }
    const bool byRank = !ranks.empty() || keys.empty();
    const auto less = [&](int x, int y) {
        if (descending) std::swap(x, y);
        const auto i = static_cast<std::size_t>(x), j = static_cast<std::size_t>(y);
        return byRank ? ranks[i] < ranks[j] : keys[i].compare(keys[j]) < 0;
    };
    // Rows already in strict order one way or the other (an archive listed in name order, a
    // column clicked twice) need no comparing sort: the stable sort keeps them or turns them round.
    bool up = rows.size() > 1, down = up;
    for (int r = 0; r + 1 < static_cast<int>(rows.size()) && (up || down); ++r) {
        up = up && less(r, r + 1);
        down = down && less(r + 1, r);
    }
    if (up)
        lv.SortRowIndices([](int x, int y) { return x < y; });
    else if (down)
        lv.SortRowIndices([](int x, int y) { return x > y; });
    else
        lv.SortRowIndices(less);
    // The sorted column shows the arrow of its direction.
    lv.header()->setSortIndicatorShown(true);
    lv.header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}
