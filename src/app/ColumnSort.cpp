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

namespace {
// Sorts by `less` over the rows' indices. Rows already in strict order one way or the other (an
// archive listed in name order, a column clicked twice) need no comparing sort: the stable sort
// keeps them or turns them round.
template <typename Less>
void SortIndices(ListView& lv, std::size_t count, bool descending, Less less) {
    const auto ordered = [&](int x, int y) { return descending ? less(y, x) : less(x, y); };
    bool up = count > 1, down = up;
    for (int r = 0; r + 1 < static_cast<int>(count) && (up || down); ++r) {
        up = up && ordered(r, r + 1);
        down = down && ordered(r + 1, r);
    }
    if (up)
        lv.SortRowIndices([](int x, int y) { return x < y; });
    else if (down)
        lv.SortRowIndices([](int x, int y) { return x > y; });
    else
        lv.SortRowIndices(ordered);
}

template <typename Key>
void SortByKeys(ListView& lv, const std::vector<Key>& keys, bool descending) {
    SortIndices(lv, keys.size(), descending, [&keys](int x, int y) {
        return keys[static_cast<std::size_t>(x)] < keys[static_cast<std::size_t>(y)];
    });
}
}  // namespace

void SortByColumn(ListView& lv, int column, bool descending, SortKey key) {
    const std::vector<ListRow>& rows = lv.Rows();
    // Keys made once per row: a sort of 100,000 rows compares far more often than it has rows.
    if (key != SortKey::Text) {
        // Numbers by their values: a size of 12,000,000,000 is wider than its column's padding
        // and would sort as text before 9,000,000,000.
        std::vector<std::int64_t> values;
        values.reserve(rows.size());
        for (const ListRow& row : rows)
            values.push_back(key == SortKey::Size       ? row.Size()
                             : key == SortKey::CompSize ? row.CompSize()
                                                        : std::int64_t{row.RatioPermille()});
        SortByKeys(lv, values, descending);
    } else {
        // Made afresh for each sort, so it follows the locale in force.
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseSensitive);
        collator.setNumericMode(false);
        const std::vector<std::uint32_t> ranks = TextRanks(rows, column, collator);
        if (!ranks.empty() || rows.empty()) {
            SortByKeys(lv, ranks, descending);
        } else {
            std::vector<QCollatorSortKey> keys;
            keys.reserve(rows.size());
            for (const ListRow& row : rows) {
                const std::string_view text = row.Text(column);
                keys.push_back(collator.sortKey(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
            }
            SortIndices(lv, rows.size(), descending, [&keys](int x, int y) {
                return keys[static_cast<std::size_t>(x)].compare(keys[static_cast<std::size_t>(y)]) < 0;
            });
        }
    }
    // The sorted column shows the arrow of its direction.
    lv.header()->setSortIndicatorShown(true);
    lv.header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}
