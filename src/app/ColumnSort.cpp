#include "app/ColumnSort.h"

#include <QCollator>
#include <QHeaderView>

void SortByColumn(ListView& lv, int column, bool descending, bool byRatio) {
    const std::vector<ListRow>& rows = lv.Rows();
    // Keys made once per row: a sort of 100,000 rows compares far more often than it has rows.
    std::vector<std::uint16_t> ratios;
    std::vector<QCollatorSortKey> keys;
    if (byRatio) {
        ratios.reserve(rows.size());
        for (const ListRow& row : rows) ratios.push_back(row.RatioPermille());
    } else {
        // Made afresh for each sort, so it follows the locale in force.
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseSensitive);
        collator.setNumericMode(false);
        keys.reserve(rows.size());
        for (const ListRow& row : rows) {
            const std::string_view text = row.Text(column);
            keys.push_back(collator.sortKey(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
        }
    }
    lv.SortRowIndices([&](int x, int y) {
        if (descending) std::swap(x, y);
        const auto i = static_cast<std::size_t>(x), j = static_cast<std::size_t>(y);
        return byRatio ? ratios[i] < ratios[j] : keys[i].compare(keys[j]) < 0;
    });
    // The sorted column shows the arrow of its direction.
    lv.header()->setSortIndicatorShown(true);
    lv.header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}
