#pragma once
// The list view both lists of the main window are made of: a report view over a row store
// (ListRow). Subitems beyond the last column are kept but never shown. Rows are appended in
// bulk, which keeps a listing of 100,000 entries quick.
#include <QAbstractTableModel>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/ListRow.h"

struct ListColumn {
    std::string Caption;
    Qt::Alignment Align = Qt::AlignLeft;
    int Width = 50;
};

class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListModel(std::vector<ListColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<ListRow>& Rows() const { return rows_; }
    const std::vector<ListColumn>& Columns() const { return columns_; }
    void Append(std::vector<ListRow> rows);
    void Remove(int row);
    void Replace(int row, ListRow replacement);
    void Clear();
    // Reorders the rows by `less` (a stable sort); selection and current row follow their rows.
    void SortRows(const std::function<bool(const ListRow&, const ListRow&)>& less);
    // The same, with `less` taking the rows' present indices, so a caller can compare keys it
    // computed once per row.
    void SortRowIndices(const std::function<bool(int, int)>& less);

private:
    std::vector<ListColumn> columns_;
    std::vector<ListRow> rows_;
};

class ListView : public QTreeView {
    Q_OBJECT
public:
    ListView(std::vector<ListColumn> columns, int tag, int helpContext, QWidget* parent = nullptr);

    int Tag() const { return tag_; }
    int HelpContext() const { return helpContext_; }

    int RowCount() const { return static_cast<int>(model_->Rows().size()); }
    const ListRow& Row(int r) const { return model_->Rows()[static_cast<std::size_t>(r)]; }
    const std::vector<ListRow>& Rows() const { return model_->Rows(); }
    void AddRow(ListRow row);
    void AppendRows(std::vector<ListRow> rows);
    void DeleteRow(int r);
    // Row r's texts replaced; its place and selection stay.
    void SetRow(int r, ListRow row);
    void Clear();
    void SortRows(const std::function<bool(const ListRow&, const ListRow&)>& less) { model_->SortRows(less); }
    void SortRowIndices(const std::function<bool(int, int)>& less) { model_->SortRowIndices(less); }

    bool IsSelected(int r) const;
    // One flag per row, in row order; built once from the selection ranges, so a walk over
    // 100,000 rows stays linear.
    std::vector<char> SelectionMask() const;
    std::vector<int> SelectedRows() const;
    int SelCount() const;
    void SetSelected(int r, bool selected);
    void ClearSelection();

    int ColumnCount() const { return static_cast<int>(model_->Columns().size()); }
    int ColumnWidth(int column) const { return columnWidth(column); }
    void SetColumnWidth(int column, int width);
    // Shows or hides `column`; a hidden column keeps its width for its next showing.
    void ShowColumn(int column, bool shown);
    bool ColumnShown(int column) const;

    // Face, size, style and text colour of the rows (and of the header's face).
    void SetListFont(const QFont& font, const QColor& color);
    QColor TextColor() const;

    ListModel* Model() const { return model_; }

    // Rows may be dragged out of the list: a drag with the mouse on selected rows emits DragStart,
    // and the receiver carries the drag. Nothing is dropped onto the list itself.
    void AllowDragOut();

signals:
    void MouseUp(ListView* sender);
    void KeyUp(ListView* sender);
    void DblClick(ListView* sender);
    void ColumnClick(ListView* sender, int column);
    void DragStart(ListView* sender);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    ListModel* model_;
    int tag_;
    int helpContext_;
};
