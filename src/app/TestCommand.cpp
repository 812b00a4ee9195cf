// The test command: the library's test of the selected archives, or of the selected members of
// the archive shown, behind the progress dialog, with the password asked as an extraction asks it,
// and its outcome told as an extraction's is. Nothing is written anywhere.
#include <QComboBox>

#include "app/TestReport.h"
#include "app/TovraMain.h"
#include "app/WorkRun.h"
#include "archive/CommandLine.h"
#include "archive/NameCodePages.h"
#include "platform/Prompts.h"

void TMain::RunTest() {
    if (!ArcDll || closed_ || work_) return;
    HandlerScope scope(*this);
    struct Job {
        std::string Archive;
        std::int32_t Kind;
        std::vector<std::string> Members;  // stored names; none for the whole archive
    };
    std::vector<Job> jobs;
    if (CB->currentIndex() == 0) {
        for (int r : LVF->SelectedRows()) jobs.push_back({std::string(LVF->Row(r).Path()), LVF->Row(r).Kind(), {}});
    } else {
        const int shown = ShownArchive();
        const std::vector<int> rows = LVL->SelectedRows();
        // Nothing selected is nothing to test, not the whole archive.
        if (shown < 0 || rows.empty()) return;
        Job job{std::string(LVF->Row(shown).Path()), LVF->Row(shown).Kind(), {}};
        for (int r : rows) job.Members.emplace_back(LVL->Row(r).StoredName());
        jobs.push_back(std::move(job));
    }
    if (jobs.empty()) return;
    TestReport report;
    report.Members = jobs.front().Members.size();
    for (const Job& job : jobs) report.Archives.push_back({job.Archive, false, 0, {}});
    const TArcDll& dll = *ArcDll;
    const int total = static_cast<int>(jobs.size());
    // Each archive's chosen code page, read here: the work runs away from the lists.
    std::vector<int> pages(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) pages[i] = NamesCodePageOf(jobs[i].Archive);
    const auto test = [&](WorkRun& run, std::size_t i, const std::string& password) {
        const Job& job = jobs[i];
        TestOutcome& out = report.Archives[i];
        run.BeginArchive(static_cast<int>(i) + 1, total, FileUtl().NameOf(job.Archive));
        const TArcDll::KindLibrary& library = dll.Library(job.Kind);
        const NamesCodePageScope pageScope(library, pages[i]);
        library.SetProgress(&WorkRun::Callback, &run);
        out.Output.clear();
        out.Result = library.TestArchive(job.Archive, MemberList(job.Members), &out.Output, password);
        library.SetProgress(nullptr, nullptr);
        out.Ran = true;
    };
    std::vector<std::string> tried(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) tried[i] = KeptPassword(jobs[i].Archive);
    RunWork(kTestingCaption, [&](WorkRun& run) {
        for (std::size_t i = 0; i < jobs.size() && !run.CancelRequested(); ++i) test(run, i, tried[i]);
        report.Cancelled = run.CancelRequested();
    });
    // Encrypted members: the password is asked and the archive tested again, one after the other.
    for (std::size_t i = 0; i < jobs.size() && !report.Cancelled; ++i) {
        TestOutcome& out = report.Archives[i];
        if (!out.Ran) continue;
        const bool open =
            RetryWithPassword(jobs[i].Archive, jobs[i].Kind, out.Result, tried[i], [&](const std::string& password) {
                RunWork(kTestingCaption, [&](WorkRun& run) {
                    test(run, i, password);
                    report.Cancelled = report.Cancelled || run.CancelRequested();
                });
                return out.Result;
            });
        if (!open) {
            for (std::string& t : tried) Wipe(t);
            return;
        }
    }
    for (std::string& t : tried) Wipe(t);
    if (closed_) return;
    if (report.AllSound())
        prompts_.Inform(this, report.Notice(), kTestDoneCaption, MsgIcon::Information);
    else
        prompts_.Report(this, report.Caption(), report.Lead(), report.Body());
}
