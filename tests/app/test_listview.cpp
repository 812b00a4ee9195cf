// The list view class: a row store of texts with hidden subitems, bulk appends, and a selection
// that follows its rows through deletions and sorts.
#include <QHeaderView>
#include <QSignalSpy>

#include "Support.h"

namespace {
std::vector<ListColumn> ThreeColumns() {
    return {{"名前", Qt::AlignLeft, 104}, {"拡張子", Qt::AlignHCenter, 56}, {"ｻｲｽﾞ", Qt::AlignRight, 94}};
}
ListRow R(const std::string& caption, std::vector<std::string> subs) { return ListRow{caption, std::move(subs)}; }
}  // namespace

class ListViewTest : public QObject {
    Q_OBJECT
private slots:
    void RowsKeepHiddenSubitems() {
        ListView lv(ThreeColumns(), 1, 9);
        lv.AddRow(R("a", {"txt", "10", "hidden-1", "hidden-2"}));
        QCOMPARE(lv.RowCount(), 1);
        QCOMPARE(lv.Model()->columnCount(), 3);
        QCOMPARE(lv.Row(0).Text(0), std::string("a"));
        QCOMPARE(lv.Row(0).Text(4), std::string("hidden-2"));  // kept, though it has no column
        QCOMPARE(lv.Row(0).Text(9), std::string());            // missing reads empty
        QCOMPARE(lv.Model()->data(lv.Model()->index(0, 2), Qt::DisplayRole).toString(), QString("10"));
    }

    // Texts lie end to end in one string: empty ones, a long one past the string's own buffer,
    // and every column's bounds must read back exactly; a ninth text is not kept.
    void RowTextsReadBackWhereTheyEnd() {
        const std::string longText(300, 'x');
        ListRow row("", {"", "b", longText, "", "名前", "e", "f", "dropped"});
        const std::string expected[] = {"", "", "b", longText, "", "名前", "e", "f"};
        QCOMPARE(row.SubItemCount(), ListRow::kMaxTexts - 1);
        for (int c = 0; c < ListRow::kMaxTexts; ++c) QCOMPARE(std::string(row.Text(c)), expected[c]);
        QCOMPARE(std::string(row.Text(ListRow::kMaxTexts)), std::string());
        QCOMPARE(std::string(row.Text(-1)), std::string());
        ListRow empty;
        QCOMPARE(empty.SubItemCount(), 0);
        QCOMPARE(std::string(empty.Caption()), std::string());
    }

    // The rows the program makes keep their path or stored name and their numbers beside the
    // texts; neither shows as a column, and the texts read back whole around them.
    void MadeRowsKeepTheirValues() {
        TCalendarTime t;
        t.Year = 2001, t.Month = 2, t.Day = 3, t.Hour = 4, t.Minute = 5;
        const ListRow archive = ArchiveRow("/in/データ.a.lzh", akLzh, -1, 5368709120, t);
        QCOMPARE(archive.SubItemCount(), 5);
        const std::string texts[] = {"データ.a", "lzh", "0", "5368709120", "2001/02/03 04:05", "/in/"};
        for (int c = 0; c < 6; ++c) QCOMPARE(std::string(archive.Text(c)), texts[c]);
        QCOMPARE(std::string(archive.Text(6)), std::string());
        QCOMPARE(std::string(archive.Path()), std::string("/in/データ.a.lzh"));
        QCOMPARE(archive.EntryCount(), 0);  // the library gave no count
        QCOMPARE(archive.Size(), std::int64_t(5368709120));

        TEntryRow e;
        e.FullName = "sub/long name.txt";
        e.Name = "long name";
        e.Ext = "txt";
        e.OrgSize = 4294967295;
        e.CompSize = 7;
        e.RatioPermille = 486;
        e.Attr = "A";
        const ListRow entry = ContentsRow(e);
        QCOMPARE(entry.SubItemCount(), 7);
        QCOMPARE(std::string(entry.Text(2)), std::string("4294967295"));
        QCOMPARE(std::string(entry.Text(3)), std::string("         7"));
        QCOMPARE(std::string(entry.Text(4)), std::string("48.6"));
        QCOMPARE(std::string(entry.Text(6)), std::string("A"));
        QCOMPARE(std::string(entry.Text(7)), std::string("sub/"));  // where it lies
        // Read from the stored name, not kept twice: a million rows would pay for the copies.
        QCOMPARE(entry.Text(7).data(), entry.StoredName().data());
        QCOMPARE(std::string(entry.Text(8)), std::string());
        QCOMPARE(std::string(entry.StoredName()), std::string("sub/long name.txt"));
        QCOMPARE(entry.Size(), std::int64_t(4294967295));
        QCOMPARE(entry.CompSize(), std::int64_t(7));
        QCOMPARE(int(entry.RatioPermille()), 486);
        // A row made of texts alone has no path.
        QCOMPARE(std::string(R("a", {"b"}).Path()), std::string());
    }

    void ColumnsCarryCaptionAlignmentWidth() {
        ListView lv(ThreeColumns(), 0, 8);
        const QString captions[] = {"名前", "拡張子", "ｻｲｽﾞ"};
        const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        const int widths[] = {104, 56, 94};
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(lv.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), captions[c]);
            const auto align = lv.Model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
            QCOMPARE(align & Qt::AlignHorizontal_Mask, aligns[c]);
            QCOMPARE(lv.ColumnWidth(c), widths[c]);
        }
        lv.SetColumnWidth(1, 77);
        QCOMPARE(lv.ColumnWidth(1), 77);
        QCOMPARE(lv.Tag(), 0);
        QCOMPARE(lv.HelpContext(), 8);
    }

    void ReportViewSettings() {
        ListView lv(ThreeColumns(), 1, 9);
        QCOMPARE(lv.selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(lv.selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(lv.editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!lv.rootIsDecorated());
        // The selection looks the same whether or not the list has the focus.
        QCOMPARE(lv.palette().color(QPalette::Inactive, QPalette::Highlight),
                 lv.palette().color(QPalette::Active, QPalette::Highlight));
    }

    void BulkAppendIsOneInsertion() {
        ListView lv(ThreeColumns(), 1, 9);
        QSignalSpy inserted(lv.Model(), &QAbstractItemModel::rowsInserted);
        std::vector<ListRow> rows;
        for (int i = 0; i < 100000; ++i) rows.push_back(R("n" + std::to_string(i), {"x", std::to_string(i)}));
        lv.AppendRows(std::move(rows));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(lv.RowCount(), 100000);
        QCOMPARE(lv.Row(99999).Text(2), std::string("99999"));
        lv.selectAll();
        QCOMPARE(lv.SelCount(), 100000);
    }

    void SelectionFollowsRowsThroughDeleteAndSort() {
        ListView lv(ThreeColumns(), 1, 9);
        lv.AppendRows({R("c", {}), R("a", {}), R("d", {}), R("b", {})});
        lv.SetSelected(0, true);  // c
        lv.SetSelected(2, true);  // d
        QCOMPARE(lv.SelectedRows(), (std::vector<int>{0, 2}));
        lv.DeleteRow(1);  // a goes: c, d, b
        QCOMPARE(lv.SelectedRows(), (std::vector<int>{0, 1}));
        lv.SortRows([](const ListRow& x, const ListRow& y) { return x.Caption() < y.Caption(); });  // b, c, d
        QCOMPARE(std::string(lv.Row(0).Caption()), std::string("b"));
        QCOMPARE(lv.SelectedRows(), (std::vector<int>{1, 2}));
        QVERIFY(lv.IsSelected(1) && lv.IsSelected(2) && !lv.IsSelected(0));
        lv.ClearSelection();
        QCOMPARE(lv.SelCount(), 0);
        lv.Clear();
        QCOMPARE(lv.RowCount(), 0);
        QVERIFY(lv.SelectionMask().empty());
    }

    void ReleaseSignalsNameTheSender() {
        ListView lv(ThreeColumns(), 1, 9);
        lv.AddRow(R("a", {}));
        lv.resize(300, 200);
        lv.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lv));
        QSignalSpy mouse(&lv, &ListView::MouseUp), key(&lv, &ListView::KeyUp);
        const QRect first = lv.visualRect(lv.Model()->index(0, 0));
        QTest::mouseClick(lv.viewport(), Qt::LeftButton, {}, first.center());
        QTest::keyRelease(&lv, Qt::Key_Down);
        QCOMPARE(mouse.count(), 1);
        QCOMPARE(key.count(), 1);
        QCOMPARE(mouse.at(0).at(0).value<ListView*>(), &lv);
        QVERIFY(lv.IsSelected(0));
    }
};

TOVRA_SUITE(ListViewTest)
#include "test_listview.moc"
