/*
 * Turns the outcomes of a test run into the texts shown afterwards. AllSound picks the path: when
 * it holds, Notice is the whole message, otherwise Caption, Lead and Body make up the report. Lead
 * and Notice rely on that choice and do not check it again.
 */
#include "app/TestReport.h"

#include <algorithm>

#include "archive/ResultText.h"
#include "archiver.h"

// With no archives this is true, so the caller has to rule out an empty run first.
bool TestReport::AllSound() const {
    if (Cancelled) return false;
    for (const TestOutcome& a : Archives)
        if (!a.Ran || a.Result != 0) return false;
    return true;
}

std::string TestReport::Caption() const { return Cancelled ? "【テスト中止】" : "【テスト結果】"; }

std::string TestReport::Lead() const {
    if (Cancelled) return "テストを中止しました。";
    int faulty = 0;
    for (const TestOutcome& a : Archives)
        if (a.Ran && a.Result != 0) ++faulty;
    if (Archives.size() == 1) return "書庫に異常が見つかりました。";
    return std::to_string(Archives.size()) + " 個の書庫のうち " + std::to_string(faulty) +
           " 個に異常が見つかりました。";
}

namespace {
// Smaller ranks come first. Ran is tested before Result, because an untested archive still has the
// default Result 0 and would pass for sound.
int Rank(const TestOutcome& a) {
    if (!a.Ran) return 2;
    if (a.Result == ARCHIVER_CANCELLED) return 1;
    return a.Result != 0 ? 0 : 3;
}
}  // namespace

std::string TestReport::Body() const {
    std::vector<const TestOutcome*> order;
    for (const TestOutcome& a : Archives) order.push_back(&a);
    // Stable, so run order survives within a rank: sound, faulty, untested, faulty becomes both
    // faulty ones, the untested, then the sound.
    std::stable_sort(order.begin(), order.end(),
                     [](const TestOutcome* x, const TestOutcome* y) { return Rank(*x) < Rank(*y); });
    std::string body;
    for (const TestOutcome* outcome : order) {
        const TestOutcome& a = *outcome;
        if (!body.empty()) body += '\n';
        const char* state = !a.Ran                           ? "【未テスト】"
                            : a.Result == 0                  ? "【正常】"
                            : a.Result == ARCHIVER_CANCELLED ? "【中止】"
                                                             : "【異常】";
        body += state + a.Archive + "\n";
        if (!a.Ran) {
            body += "　　中止したため、テストしていません\n";
            continue;
        }
        if (a.Result != 0) body += "　　理由：" + ResultReason(a.Result) + "\n";
        const std::string lines = OutputLines(a.Output);
        // The library's lines are added only for a nonzero result; a sound archive gets just its
        // state line.
        if (a.Result == 0 || lines.empty()) continue;
        std::string indented = "　　";
        for (char c : lines) {
            indented += c;
            if (c == '\n') indented += "　　";
        }
        body += indented + "\n";
    }
    return body;
}

std::string TestReport::Notice() const {
    if (Archives.size() == 1 && Members > 0)
        return "【" + Archives.front().Archive + "】の選択した " + std::to_string(Members) +
               " 個のファイルに異常はありません。";
    if (Archives.size() == 1) return "【" + Archives.front().Archive + "】に異常はありません。";
    return std::to_string(Archives.size()) + " 個の書庫すべてに異常はありません。";
}
