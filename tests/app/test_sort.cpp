// LVColumnClick: one direction toggle for every column and listing, never reset;
// case-sensitive collation; sizes and dates in order as text; ratios by their numbers.
#include <QCollator>
#include <QComboBox>
#include <QHeaderView>
#include <QToolButton>
#include <numeric>

#include "Support.h"

namespace {
// Brings the shared toggle to ascending, whatever earlier tests left.
void Ascending(TMain& w) {
    if (TMain::SortToggle != 0) w.LVColumnClick(w.LVL, 0);
    QCOMPARE(TMain::SortToggle, 0);
}

std::vector<std::string> Column(const ListView* lv, int column) {
    std::vector<std::string> out;
    for (const ListRow& r : lv->Rows()) out.emplace_back(r.Text(column));
    return out;
}

std::vector<std::string> V(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

// The order the user's locale gives texts with letter case counting: negative, 0 or positive.
int Collate(std::string_view a, std::string_view b) {
    QCollator c{QLocale()};
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c.compare(QString::fromUtf8(a.data(), a.size()), QString::fromUtf8(b.data(), b.size()));
}
}  // namespace

class SortTest : public QObject {
    Q_OBJECT
private slots:
    void AscendingDescendingAscending() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        for (const char* n : {"b.txt", "c.txt", "a.txt"}) lzh.Add(MakeEntry({n}));
        QCOMPARE(int(w->AddArchive(f.File("x.lzh"))), 1);
        w->show();
        ShowItem(*w, 1);
        Ascending(*w);
        // Through the header itself.
        QHeaderView* header = w->LVL->header();
        const QPoint name(header->sectionViewportPosition(0) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        QCOMPARE(Column(w->LVL, 0), V({"a", "b", "c"}));
        QCOMPARE(TMain::SortToggle, 100);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        QCOMPARE(Column(w->LVL, 0), V({"c", "b", "a"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        QCOMPARE(Column(w->LVL, 0), V({"a", "b", "c"}));
        // The archive list's headers do nothing.
        const std::vector<std::string> before = Column(w->LVF, 0);
        const int toggle = TMain::SortToggle;
        ShowItem(*w, 0);
        QTest::mouseClick(w->LVF->header()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(TMain::SortToggle, toggle);
        QCOMPARE(Column(w->LVF, 0), before);
    }

    void DirectionAlternatesAcrossColumnsAndListings() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"a.txt", 10, 5, 500, 2001, 1, 1, 0, 0}));
        lzh.Add(MakeEntry({"b.txt", 10, 5, 500, 1999, 1, 1, 0, 0}));
        lzh.Add(MakeEntry({"c.txt", 10, 5, 500, 2005, 1, 1, 0, 0}));
        QCOMPARE(int(w->AddArchive(f.File("x.lzh"))), 1);
        QCOMPARE(int(w->AddArchive(f.File("y.lzh"))), 1);
        ShowItem(*w, 1);
        Ascending(*w);
        w->LVColumnClick(w->LVL, 0);  // names ascending
        w->LVColumnClick(w->LVL, 5);  // dates: descending, the toggle is shared
        QCOMPARE(Column(w->LVL, 5), V({"2005/01/01 00:00", "2001/01/01 00:00", "1999/01/01 00:00"}));
        // Another listing: archive order again, and the toggle goes on from where it stood.
        ShowItem(*w, 2);
        QCOMPARE(Column(w->LVL, 0), V({"a", "b", "c"}));
        QCOMPARE(TMain::SortToggle, 0);
        w->LVColumnClick(w->LVL, 5);
        QCOMPARE(Column(w->LVL, 5), V({"1999/01/01 00:00", "2001/01/01 00:00", "2005/01/01 00:00"}));
        // The selection and the summary follow their rows.
        SelectRows(*w, w->LVL, {0});
        w->LVColumnClick(w->LVL, 5);
        QCOMPARE(w->LVL->SelectedRows(), std::vector<int>{2});
        QCOMPARE(std::string(w->LVL->Row(2).Caption()), std::string("b"));
    }

    void NumberColumnsInNumericOrder() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"big", 1234, 900, 1000}));
        lzh.Add(MakeEntry({"small", 987, 40, 95}));
        lzh.Add(MakeEntry({"mid", 100000, 45300, 453}));
        QCOMPARE(int(w->AddArchive(f.File("x.lzh"))), 1);
        ShowItem(*w, 1);
        Ascending(*w);
        w->LVColumnClick(w->LVL, 2);
        QCOMPARE(Column(w->LVL, 0), V({"small", "big", "mid"}));
        w->LVColumnClick(w->LVL, 4);  // descending
        QCOMPARE(Column(w->LVL, 4), V({"100.0", "45.3", "9.5"}));
        w->LVColumnClick(w->LVL, 4);  // ascending: by the numbers, not the texts
        QCOMPARE(Column(w->LVL, 4), V({"9.5", "45.3", "100.0"}));
        w->LVColumnClick(w->LVL, 3);  // compressed sizes, descending
        QCOMPARE(Column(w->LVL, 0), V({"mid", "big", "small"}));
    }

    // 64-bit sizes wider than the "%10d" padding still sort by their values, both size columns.
    void SizesPastThePaddingInNumericOrder() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        lzh.Add(MakeEntry({"twelve"}));
        lzh.SetSize64(12000000000ull, 100ull);
        lzh.Add(MakeEntry({"nine"}));
        lzh.SetSize64(9000000000ull, 11000000000ull);
        lzh.Add(MakeEntry({"small", 1234, 1000}));
        lzh.Add(MakeEntry({"ten"}));
        lzh.SetSize64(10000000000ull, 99ull);
        QCOMPARE(int(w->AddArchive(f.File("x.lzh"))), 1);
        ShowItem(*w, 1);
        Ascending(*w);
        w->LVColumnClick(w->LVL, 2);
        QCOMPARE(Column(w->LVL, 0), V({"small", "nine", "ten", "twelve"}));
        w->LVColumnClick(w->LVL, 2);  // descending
        QCOMPARE(Column(w->LVL, 0), V({"twelve", "ten", "nine", "small"}));
        w->LVColumnClick(w->LVL, 3);  // ascending
        QCOMPARE(Column(w->LVL, 0), V({"ten", "twelve", "small", "nine"}));
    }

    void LetterCaseCounts() {
        struct Restore {
            QLocale before = QLocale();
            ~Restore() { QLocale::setDefault(before); }
        } restore;
        for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Japanese, QLocale::Japan)}) {
            QLocale::setDefault(locale);
            Fixture f;
            auto w = f.Make();
            FakeArc lzh(FAKE_DIR, "UnLha32.so");
            for (const char* n : {"b", "A", "B", "a", "ab", "Ab"}) lzh.Add(MakeEntry({n}));
            QCOMPARE(int(w->AddArchive(f.File("x.lzh"))), 1);
            ShowItem(*w, 1);
            Ascending(*w);
            w->LVColumnClick(w->LVL, 0);
            // Every neighbour in order, none equal to the next: "a" and "A" are two places.
            for (int r = 0; r + 1 < w->LVL->RowCount(); ++r)
                QVERIFY(Collate(w->LVL->Row(r).Text(0), w->LVL->Row(r + 1).Text(0)) < 0);
            if (locale.language() == QLocale::Japanese) {
                // A language's collation: a and A together, before b and B.
                const std::vector<std::string> names = Column(w->LVL, 0);
                auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
                QVERIFY(std::max(at("a"), at("A")) < std::min(at("b"), at("B")));
            }
            // So the other direction is the exact reverse (a stable sort of equal names would
            // keep them in listing order both ways).
            std::vector<std::string> ascending = Column(w->LVL, 0);
            w->LVColumnClick(w->LVL, 0);
            std::reverse(ascending.begin(), ascending.end());
            QCOMPARE(Column(w->LVL, 0), ascending);
        }
    }

    void HundredThousandRows() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        // Fixed seed: ratios and names in a scrambled order.
        std::uint32_t x = 12345;
        auto next = [&x] { return x = x * 1664525u + 1013904223u; };
        for (int i = 0; i < 100000; ++i) {
            const std::uint32_t r = next();
            lzh.Add(
                MakeEntry({"f" + std::to_string(r % 100000) + ".txt", 100, 50, static_cast<std::uint16_t>(r % 1001)}));
        }
        QCOMPARE(int(w->AddArchive(f.File("many.lzh"))), 1);
        ShowItem(*w, 1);
        Ascending(*w);
        w->LVColumnClick(w->LVL, 4);
        double last = -1;
        for (const ListRow& row : w->LVL->Rows()) {
            const double v = std::stod(std::string(row.Text(4)));
            QVERIFY(v >= last);
            last = v;
        }
        w->LVColumnClick(w->LVL, 0);  // names, descending
        for (int r = 0; r + 1 < w->LVL->RowCount(); r += 997)
            QVERIFY(Collate(w->LVL->Row(r).Text(0), w->LVL->Row(r + 1).Text(0)) >= 0);
    }

    // Equal texts keep their listing order in both directions, whether the column repeats a few
    // texts (sizes) or is mostly distinct (names, each here twice): both sort the way one stable
    // sort by collation keys does.
    void EqualTextsKeepListingOrderEitherWay() {
        Fixture f;
        auto w = f.Make();
        FakeArc lzh(FAKE_DIR, "UnLha32.so");
        constexpr int kRows = 10000;
        for (int i = 0; i < kRows; ++i) {
            // The extension tells the rows apart.
            const int n = (i * 7919) % 5000;
            lzh.Add(MakeEntry({"n" + std::to_string(n) + ".e" + std::to_string(i), static_cast<std::uint32_t>(i % 7)}));
        }
        QCOMPARE(int(w->AddArchive(f.File("x.lzh"))), 1);
        ShowItem(*w, 1);
        Ascending(*w);
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseSensitive);
        for (int column : {2, 0}) {
            for (bool descending : {false, true}) {
                const std::vector<ListRow>& rows = w->LVL->Rows();
                std::vector<QCollatorSortKey> keys;
                for (const ListRow& r : rows) {
                    const std::string_view t = r.Text(column);
                    keys.push_back(collator.sortKey(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()))));
                }
                std::vector<int> order(rows.size());
                std::iota(order.begin(), order.end(), 0);
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                    return descending ? keys[b].compare(keys[a]) < 0 : keys[a].compare(keys[b]) < 0;
                });
                std::vector<std::string> expected;
                for (int r : order) expected.emplace_back(rows[static_cast<std::size_t>(r)].Text(1));
                w->LVColumnClick(w->LVL, column);
                QCOMPARE(Column(w->LVL, 1), expected);
            }
        }
    }

    // A row without the clicked column sorts as an empty text: first going up, last going down.
    void RowsWithoutTheColumnSortAsEmpty() {
        Fixture f;
        auto w = f.Make();
        std::vector<ListRow> rows;
        rows.emplace_back("y", std::initializer_list<std::string_view>{"txt", "1", "2", "3", "4", "5", "6"});
        rows.emplace_back("x", std::initializer_list<std::string_view>{"txt"});
        rows.emplace_back("z", std::initializer_list<std::string_view>{"txt", "1", "3", "3", "4", "6", "6"});
        w->LVL->AppendRows(std::move(rows));
        Ascending(*w);
        // The attributes, a column sorted by its text.
        w->LVColumnClick(w->LVL, 6);
        QCOMPARE(Column(w->LVL, 0), V({"x", "y", "z"}));
        w->LVColumnClick(w->LVL, 6);
        QCOMPARE(Column(w->LVL, 0), V({"z", "y", "x"}));
    }
};

TOVRA_SUITE(SortTest)
#include "test_sort.moc"
