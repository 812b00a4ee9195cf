#include "app/ListView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <numeric>

namespace {
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

ListModel::ListModel(std::vector<ListColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role == Qt::DisplayRole) return Q(rows_[static_cast<std::size_t>(index.row())].Text(index.column()));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columns_[static_cast<std::size_t>(index.column())].Align | Qt::AlignVCenter);
    return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
    const ListColumn& c = columns_[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return Q(c.Caption);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(c.Align | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    // Draggable only where the view allows drags at all (ListView::AllowDragOut).
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled
                           : Qt::NoItemFlags;
}

void ListModel::Append(std::vector<ListRow> rows) {
    if (rows.empty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    if (rows_.empty()) {
        rows_ = std::move(rows);
    } else {
        rows_.reserve(rows_.size() + rows.size());
        std::move(rows.begin(), rows.end(), std::back_inserter(rows_));
    }
    endInsertRows();
}

void ListModel::Remove(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void ListModel::Replace(int row, ListRow replacement) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[static_cast<std::size_t>(row)] = std::move(replacement);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void ListModel::Clear() {
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    endResetModel();
}

void ListModel::SortRows(const std::function<bool(const ListRow&, const ListRow&)>& less) {
    SortRowIndices(
        [&](int a, int b) { return less(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]); });
}

void ListModel::SortRowIndices(const std::function<bool(int, int)>& less) {
    const std::size_t n = rows_.size();
    std::vector<int> order(n);  // order[newRow] = oldRow
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(n);
    std::vector<ListRow> sorted;
    sorted.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        newRowOf[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[static_cast<std::size_t>(order[i])]));
    }
    rows_ = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) after.push_back(index(newRowOf[static_cast<std::size_t>(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

ListView::ListView(std::vector<ListColumn> columns, int tag, int helpContext, QWidget* parent)
    : QTreeView(parent), tag_(tag), helpContext_(helpContext) {
    model_ = new ListModel(std::move(columns), this);
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    setSortingEnabled(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setHighlightSections(false);
    header()->setMinimumSectionSize(0);  // a stored width, even 0, is taken as it is
    for (int c = 0; c < static_cast<int>(model_->Columns().size()); ++c)
        header()->resizeSection(c, model_->Columns()[static_cast<std::size_t>(c)].Width);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { emit ColumnClick(this, column); });
    // The selection stays as visible when the list loses the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
}

void ListView::AddRow(ListRow row) {
    std::vector<ListRow> one;
    one.push_back(std::move(row));
    model_->Append(std::move(one));
}

void ListView::AppendRows(std::vector<ListRow> rows) { model_->Append(std::move(rows)); }
void ListView::DeleteRow(int r) { model_->Remove(r); }
void ListView::SetRow(int r, ListRow row) { model_->Replace(r, std::move(row)); }
void ListView::Clear() {
    model_->Clear();
    // A new listing comes in the archive's own order: no column is sorted.
    header()->setSortIndicatorShown(false);
}

bool ListView::IsSelected(int r) const { return selectionModel()->isRowSelected(r, QModelIndex()); }

std::vector<char> ListView::SelectionMask() const {
    std::vector<char> mask(static_cast<std::size_t>(RowCount()), 0);
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        const int last = std::min(range.bottom(), RowCount() - 1);
        for (int r = std::max(range.top(), 0); r <= last; ++r) mask[static_cast<std::size_t>(r)] = 1;
    }
    return mask;
}

std::vector<int> ListView::SelectedRows() const {
    std::vector<int> rows;
    const std::vector<char> mask = SelectionMask();
    for (std::size_t r = 0; r < mask.size(); ++r)
        if (mask[r]) rows.push_back(static_cast<int>(r));
    return rows;
}

int ListView::SelCount() const {
    const std::vector<char> mask = SelectionMask();
    return static_cast<int>(std::count(mask.begin(), mask.end(), 1));
}

void ListView::SetSelected(int r, bool selected) {
    if (r < 0 || r >= RowCount()) return;
    selectionModel()->select(
        model_->index(r, 0),
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

void ListView::ClearSelection() { selectionModel()->clearSelection(); }

void ListView::SetColumnWidth(int column, int width) { header()->resizeSection(column, std::max(width, 0)); }

void ListView::ShowColumn(int column, bool shown) { header()->setSectionHidden(column, !shown); }

bool ListView::ColumnShown(int column) const {
    return column >= 0 && column < ColumnCount() && !header()->isSectionHidden(column);
}

void ListView::SetListFont(const QFont& font, const QColor& color) {
    setFont(font);
    QPalette p = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) p.setColor(g, QPalette::Text, color);
    setPalette(p);
}

QColor ListView::TextColor() const { return palette().color(QPalette::Active, QPalette::Text); }

void ListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    emit MouseUp(this);
}

void ListView::keyReleaseEvent(QKeyEvent* event) {
    QTreeView::keyReleaseEvent(event);
    emit KeyUp(this);
}

void ListView::keyPressEvent(QKeyEvent* event) {
    // Enter on a row opens it as a double-click does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (SelCount() > 0) emit DblClick(this);
        event->accept();
        return;
    }
    // An arrow key in a list where nothing is selected selects the row that has the focus (the
    // first when none has), rather than step past it unseen to the next one.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && event->modifiers() == Qt::NoModifier &&
        !selectionModel()->hasSelection() && RowCount() > 0) {
        QModelIndex current = currentIndex();
        if (!current.isValid()) current = model_->index(0, 0);
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(current);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ListView::AllowDragOut() {
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
}

void ListView::startDrag(Qt::DropActions) { emit DragStart(this); }

void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    emit DblClick(this);
}
