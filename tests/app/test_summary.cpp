// The status texts worked out from rows and their selection: counts, sums of the rows' own
// sizes (past 4 GiB and past the padding), ratios of the sums, and the kinds on offer.
#include "Support.h"
#include "app/StatusSummary.h"

namespace {
ListRow Entry(std::int64_t org, std::int64_t comp) {
    TEntryRow e;
    e.Name = "m";
    e.FullName = "m";
    e.OrgSize = org;
    e.CompSize = comp;
    return ContentsRow(e);
}

ListRow Archive(const std::string& path, std::int64_t size) {
    return ArchiveRow(path, akLzh, 1, size, TCalendarTime{});
}
}  // namespace

class StatusSummaryTest : public QObject {
    Q_OBJECT
private slots:
    void Contents() {
        const std::int64_t kMax32 = 4294967295;  // the largest size an entry record holds
        struct Case {
            const char* name;
            std::vector<ListRow> rows;
            std::vector<char> selected;
            StatusTexts expected;
        } cases[] = {
            {"empty list",
             {},
             {},
             {"   0/   0", "ﾌｧｲﾙ         0/        0", "圧縮         0/        0", "率   0.0/  0.0"}},
            {"two of three",
             {Entry(400, 100), Entry(600, 150), Entry(1000, 0)},
             {1, 1, 0},
             {"   2/   3", "ﾌｧｲﾙ      1000/     2000", "圧縮       250/      250", "率  25.0/ 12.5"}},
            {"none selected: no ratio for nothing",
             {Entry(400, 100)},
             {0},
             {"   0/   1", "ﾌｧｲﾙ         0/      400", "圧縮         0/      100", "率   0.0/ 25.0"}},
            {"sums past 4 GiB and past the padding",
             {Entry(kMax32, 4000000000), Entry(kMax32, 4000000000), Entry(kMax32, 4000000000)},
             {1, 1, 1},
             {"   3/   3", "ﾌｧｲﾙ 12884901885/12884901885", "圧縮 12000000000/12000000000", "率  93.1/ 93.1"}},
            {"a selection shorter than the list counts the rest unselected",
             {Entry(10, 5), Entry(30, 5)},
             {1},
             {"   1/   2", "ﾌｧｲﾙ        10/       40", "圧縮         5/       10", "率  50.0/ 25.0"}},
        };
        for (const Case& c : cases) QVERIFY2(ContentsStatus(c.rows, c.selected) == c.expected, c.name);
    }

    void ArchiveList() {
        const std::array<bool, kKindCount> none{}, some{true, false, true, true}, all{true, true, true, true};
        struct Case {
            const char* name;
            std::vector<ListRow> rows;
            std::vector<char> selected;
            std::array<bool, kKindCount> loaded;
            StatusTexts expected;
        } cases[] = {
            {"empty list, no library", {}, {}, none, {"   0/   0", "ｻｲｽﾞ          0/         0", "対応形式", "", ""}},
            {"sizes past 4 GiB",
             {Archive("/a.lzh", 3221225472), Archive("/b.zip", 2147483648)},
             {1, 0},
             all,
             {"   1/   2", "ｻｲｽﾞ 3221225472/5368709120", "対応形式,LZH,ZIP,CAB,ARJ", "", ""}},
            {"only the loaded kinds, in table order",
             {Archive("/a.lzh", 7)},
             {0},
             some,
             {"   0/   1", "ｻｲｽﾞ          0/         7", "対応形式,LZH,CAB,ARJ", "", ""}},
        };
        for (const Case& c : cases) QVERIFY2(ArchiveListStatus(c.rows, c.selected, c.loaded) == c.expected, c.name);
    }
};

TOVRA_SUITE(StatusSummaryTest)
#include "test_summary.moc"
