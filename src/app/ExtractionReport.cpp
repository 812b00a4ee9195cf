#include "app/ExtractionReport.h"

#include <sys/stat.h>

#include <algorithm>

#include "archive/ResultText.h"
#include "archiver.h"

namespace {
constexpr int kCancelled = ARCHIVER_CANCELLED;
// Everything came out, but the archive's own records were damaged (never deleted afterwards).
constexpr int kRecovered = ARCHIVER_RECOVERED;
}  // namespace

bool ExtractionReport::AllDone() const {
    if (Cancelled) return false;
    for (const ArchiveOutcome& a : Archives)
        if (!a.Ran || a.Result != 0 || !a.Kept.empty()) return false;
    return true;
}

std::string ExtractionReport::Caption() const { return Cancelled ? "【解凍中止】" : "【解凍結果】"; }

std::string ExtractionReport::Lead() const {
    int failed = 0, recovered = 0;
    for (const ArchiveOutcome& a : Archives) {
        if (a.Ran && a.Result == kRecovered) ++recovered;
        if (a.Ran && a.Result != 0 && a.Result != kCancelled && a.Result != kRecovered) ++failed;
    }
    if (Cancelled) return "解凍を中止しました。中止した書庫では、書き終えたファイルだけが残っています。";
    if (failed > 0)
        return std::to_string(Archives.size()) + " 個の書庫のうち " + std::to_string(failed) +
               " 個は、すべては解凍できませんでした。";
    if (recovered > 0)
        return std::to_string(Archives.size()) + " 個の書庫のうち " + std::to_string(recovered) +
               " 個は壊れていましたが、読み直して解凍しました。壊れた書庫は削除していません。";
    return "解凍は終わりましたが、書庫を削除しなかったものがあります。";
}

namespace {
// Where an archive comes in the report: what went wrong first, where the window shows it at
// once, the archives that came out as asked last.
int Rank(const ArchiveOutcome& a) {
    if (!a.Ran) return 2;
    if (a.Result == kCancelled) return 1;
    // Extracted, but from a damaged archive, or with its source kept: after what did not come out.
    if (a.Result == kRecovered) return 3;
    if (a.Result != 0) return 0;
    return a.Kept.empty() ? 4 : 3;
}
}  // namespace

std::string ExtractionReport::Body() const {
    std::vector<const ArchiveOutcome*> order;
    for (const ArchiveOutcome& a : Archives) order.push_back(&a);
    std::stable_sort(order.begin(), order.end(),
                     [](const ArchiveOutcome* x, const ArchiveOutcome* y) { return Rank(*x) < Rank(*y); });
    std::string body;
    for (const ArchiveOutcome* outcome : order) {
        const ArchiveOutcome& a = *outcome;
        if (!body.empty()) body += '\n';
        std::string state;
        if (!a.Ran)
            state = "【未解凍】";
        else if (a.Result == 0)
            state = "【成功】";
        else if (a.Result == kCancelled)
            state = "【中止】";
        else if (a.Result == kRecovered)
            state = "【修復】";
        else
            state = "【失敗】";
        body += state + a.Archive + "\n";
        if (!a.Ran) {
            body += "　　中止したため、解凍していません\n";
            continue;
        }
        body += "　　解凍先：" + a.Destination + "\n";
        if (a.Result != 0) body += "　　理由：" + ResultReason(a.Result) + "\n";
        const std::string lines = OutputLines(a.Output);
        if (!lines.empty()) {
            std::string indented = "　　";
            for (char c : lines) {
                indented += c;
                if (c == '\n') indented += "　　";
            }
            body += indented + "\n";
        }
        if (a.Overwrites.Any()) body += "　　同じ名前のファイル：" + a.Overwrites.Text() + "\n";
        if (a.Deleted) body += "　　書庫は削除しました\n";
        if (!a.Kept.empty()) body += "　　書庫は削除しませんでした：" + a.Kept + "\n";
    }
    return body;
}

std::string ExtractionReport::Notice() const {
    std::string notice = Archives.size() == 1 ? "【" + Archives.front().Archive + "】の解凍が終わりました。\n解凍先：" +
                                                    Archives.front().Destination
                                              : std::to_string(Archives.size()) + " 個の書庫をすべて解凍しました。";
    const std::string overwrites = OverwriteLine();
    if (!overwrites.empty()) notice += "\n" + overwrites;
    return notice;
}

std::string ExtractionReport::OverwriteLine() const {
    OverwriteCounts all;
    for (const ArchiveOutcome& a : Archives) all += a.Overwrites;
    return all.Any() ? "同じ名前のファイル：" + all.Text() : std::string();
}

FileIdentity FileIdentity::Of(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
    id.Valid = true;
    id.Device = static_cast<std::uint64_t>(st.st_dev);
    id.Inode = static_cast<std::uint64_t>(st.st_ino);
    id.Size = static_cast<std::int64_t>(st.st_size);
    id.Seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.Nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return id;
}
