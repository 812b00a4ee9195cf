// The commands that make the libraries work at length: the extraction run, deleting members and
// printing a member for the viewer. Each runs on a worker thread behind the progress dialog and
// tells its outcome; see WorkRun for how progress and cancel cross the threads.
#include <QComboBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <filesystem>
#include <set>

#include "app/ExtractionPlan.h"
#include "app/ExtractionReport.h"
#include "app/Launch.h"
#include "app/TovraMain.h"
#include "app/WorkRun.h"
#include "archive/ArcKinds.h"
#include "archive/CommandLine.h"
#include "archive/NameCodePages.h"
#include "archive/Overwrite.h"
#include "archive/ResultText.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"

namespace {
constexpr const char* kExtractCaption = "【解凍中】";
constexpr const char* kDoneCaption = "【解凍完了】";
constexpr const char* kOpenFolderButton = "フォルダを開く";

// The libraries refuse an empty or relative destination, so nothing went there: showing it would
// only open the home folder or wherever the program happens to run.
bool IsOpenableFolder(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }
}  // namespace

void TMain::RunWork(const std::string& caption, const std::function<void(WorkRun&)>& job) {
    std::unique_ptr<ProgressView> view = prompts_.Progress();
    WorkRun run(*view, this, caption);
    connect(&run, &WorkRun::Reported, this, [this](const ProgressReport& r) { ShowWorkInTray(r.PerMille()); });
    work_ = &run;
    struct Clear {
        TMain& w;
        ~Clear() {
            w.work_ = nullptr;
            w.ShowWorkInTray(kTrayTipRestore);
            // Archives handed over meanwhile come in now, once the handler that ran this is back
            // in the loop.
            if (!w.handedOver_.empty())
                QTimer::singleShot(0, &w, [&w = w] {
                    std::vector<std::string> paths;
                    paths.swap(w.handedOver_);
                    if (!paths.empty()) w.OpenFromOutside(paths);
                });
        }
    } clear{*this};
    run.Run([&] { job(run); });
}

void TMain::ShowWorkInTray(int perMille) {
    QSystemTrayIcon* icon = TrayIcon->Icon();
    if (!icon) return;
    if (perMille == kTrayTipRestore) {
        if (!trayTip_.isEmpty()) icon->setToolTip(trayTip_);
        trayTip_.clear();
        return;
    }
    if (trayTip_.isEmpty()) trayTip_ = icon->toolTip();
    const QString state = perMille < 0 ? QStringLiteral("作業中") : QStringLiteral("%1%").arg(perMille / 10);
    icon->setToolTip(trayTip_ + QStringLiteral(" ― ") + state);
}

// --- Extraction run ------------------------------------------------------------------------

void TMain::RunExtraction() {
    if (!ArcDll || !DlgUtl || closed_ || work_) return;
    HandlerScope scope(*this);
    ExtractionRequest request;
    request.Mode = OptData.FolMode;
    request.MakeDir = IsOn(OptData.MakeDir);
    request.FixedDir = FieldText(OptData.FixedDir);
    request.ContentsView = CB->currentIndex() != 0;
    if (!request.ContentsView) {
        for (int r : LVF->SelectedRows()) {
            request.Archives.emplace_back(LVF->Row(r).Path());
            request.Kinds.push_back(LVF->Row(r).Kind());
        }
    } else {
        const int shown = ShownArchive();
        if (shown < 0) return;
        request.Archives.emplace_back(LVF->Row(shown).Path());
        request.Kinds.push_back(LVF->Row(shown).Kind());
        // Stored names, folders included, so the member picked is exactly the one selected.
        for (int r : LVL->SelectedRows()) request.Members.emplace_back(LVL->Row(r).StoredName());
    }
    const ExtractionPlan plan = PlanExtraction(request);
    if (plan.Jobs.empty()) return;
    std::string once;
    if (plan.AskFirst) {
        once = DlgUtl->BrowseFolder(this, plan.AskFirst->Title, plan.AskFirst->Initial);
        // The window may have closed while the dialog was up: then nothing more happens.
        if (once.empty() || closed_) return;
    }
    const int total = static_cast<int>(plan.Jobs.size());
    ExtractionReport report;
    bool endedByDialog = false;
    bool asksEach = false;
    for (const ExtractionJob& job : plan.Jobs) asksEach = asksEach || job.Source == FolderSource::AskEach;
    if (!asksEach) {
        // Every destination is known: one run, one dialog, for all the archives.
        std::vector<std::string> folders;
        for (const ExtractionJob& job : plan.Jobs)
            folders.push_back((job.Source == FolderSource::AskOnce ? once : job.Folder) + job.Subfolder);
        ExtractJobs(plan.Jobs, folders, 0, total, report);
    } else {
        for (int i = 0; i < total && !report.Cancelled; ++i) {
            const ExtractionJob& job = plan.Jobs[static_cast<std::size_t>(i)];
            const std::string folder = DlgUtl->BrowseFolder(this, job.Question.Title, job.Question.Initial);
            if (closed_) return;
            if (folder.empty()) {  // earlier archives stay extracted; no follow-up
                endedByDialog = true;
                break;
            }
            ExtractJobs({job}, {folder + job.Subfolder}, i, total, report);
        }
    }
    if (closed_) return;
    // The archives DelAfter removed leave the list before anything is told.
    std::vector<std::string> deleted;
    for (const ArchiveOutcome& a : report.Archives)
        if (a.Deleted) deleted.push_back(a.Archive);
    if (!deleted.empty()) RemoveArchiveRows(deleted);
    // Every outcome is told: a short notice when all came out, otherwise the report. A run ended
    // by a dialog reports only what went wrong before it.
    if (report.AllDone() && !endedByDialog) {
        const std::string went = report.Archives.size() == 1 ? report.Archives.front().Destination : "";
        // One archive's files went to one folder: the notice offers to open it, unless it opens anyway.
        if (IsOn(OptData.ShowAfter) || !IsOpenableFolder(went))
            prompts_.Inform(this, report.Notice(), kDoneCaption, MsgIcon::Information);
        else if (prompts_.InformWithAction(this, report.Notice(), kDoneCaption, MsgIcon::Information,
                                           kOpenFolderButton) &&
                 !closed_ && !desktop_.OpenFileManager(went))
            prompts_.Inform(this, kNoFileManagerText, kExplorerCaption, MsgIcon::Warning);
    } else if (!report.AllDone()) {
        prompts_.Report(this, report.Caption(), report.Lead(), report.Body());
    }
    if (closed_ || endedByDialog || report.Cancelled) return;
    std::string lastDest;
    for (const ArchiveOutcome& a : report.Archives)
        if (a.Ran) lastDest = a.Destination;
    // The follow-ups need no library: the exit action may close the window outright.
    scope.Done();
    if (IsOn(OptData.ExitAfter)) CloseOrHide();
    if (IsOn(OptData.ShowAfter) && IsOpenableFolder(lastDest) && !desktop_.OpenFileManager(lastDest))
        prompts_.Inform(this, kNoFileManagerText, kExplorerCaption, MsgIcon::Warning);
}

namespace {
// How many different first components the stored names of the archive's entries have: 1 for an
// archive that holds one file or one folder with everything inside; -1 when it cannot be listed.
int TopLevelEntries(const TArcDll::KindLibrary& library, const std::string& archive, int codePage) {
    const NamesCodePageScope pageScope(library, codePage);
    const HARC h = library.OpenArchive(archive);
    if (h == 0) return -1;
    std::set<std::string> tops;
    TEntryRow e;
    for (int r = library.FindFirst(h, e); r == 0 && tops.size() < 2; r = library.FindNext(h, e)) {
        std::string_view name = e.FullName;
        while (name.starts_with("./")) name.remove_prefix(2);
        tops.emplace(name.substr(0, name.find('/')));
    }
    library.CloseArchive(h);
    return static_cast<int>(tops.size());
}
}  // namespace

int TMain::ExtractWithoutWindow(const std::vector<std::string>& archives, bool ownFolders) {
    if (!ArcDll || closed_) return 1;
    HandlerScope scope(*this);
    // The archive list, never shown, takes them as a drop does: the same checks and reasons.
    std::vector<std::pair<std::string, std::string>> refused;
    std::string why;
    for (const std::string& given : archives) {
        const std::string path = AbsoluteArgument(given);
        if (AddArchive(path, why) == 0) refused.emplace_back(path, why);
    }
    TellRefused(refused);
    if (closed_) return 1;
    ExtractionRequest request;
    request.Mode = dmCurrent;
    request.MakeDir = ownFolders;
    for (const ListRow& row : LVF->Rows()) {
        request.Archives.emplace_back(row.Path());
        request.Kinds.push_back(row.Kind());
    }
    ExtractionPlan plan = PlanExtraction(request);
    // An archive holding exactly one top-level entry makes its own folder, or is its own file.
    for (ExtractionJob& job : plan.Jobs)
        if (!job.Subfolder.empty() &&
            TopLevelEntries(ArcDll->Library(job.Kind), job.Archive, NamesCodePageOf(job.Archive)) == 1)
            job.Subfolder.clear();
    ExtractionReport report;
    if (!plan.Jobs.empty()) {
        std::vector<std::string> folders;
        for (const ExtractionJob& job : plan.Jobs) folders.push_back(job.Folder + job.Subfolder);
        ExtractJobs(plan.Jobs, folders, 0, static_cast<int>(plan.Jobs.size()), report);
        if (closed_) return 1;
        // Success shows in the file manager, where the files appear; only trouble is told.
        if (!report.AllDone()) prompts_.Report(this, report.Caption(), report.Lead(), report.Body());
    }
    return refused.empty() && report.AllDone() ? 0 : 1;
}

bool TMain::ExtractJobs(const std::vector<ExtractionJob>& jobs, const std::vector<std::string>& folders, int first,
                        int total, ExtractionReport& report) {
    const bool delAfter = IsOn(OptData.DelAfter);
    const std::size_t base = report.Archives.size();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ArchiveOutcome a;
        a.Archive = jobs[i].Archive;
        a.Destination = folders[i];
        report.Archives.push_back(std::move(a));
    }
    const TArcDll& dll = *ArcDll;
    // Only whole archives from the archive list may go, and only the very file that was there
    // before: an archive holding a member of its own name may have been replaced by it.
    std::vector<FileIdentity> before(jobs.size());
    std::vector<std::string> tried(jobs.size());
    // Each archive's chosen code page, read here: the work runs away from the lists.
    std::vector<int> pages(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) pages[i] = NamesCodePageOf(jobs[i].Archive);
    // A file in the way is asked about, on the worker that runs the library, through the run
    // of the moment; an answer for all carries on through the run's archives.
    WorkRun* asking = nullptr;
    OverwriteAsker asker([&](const OverwriteQuestion& q) { return asking->AskOverwrite(prompts_, q); });
    asker.ForAll = report.OverwriteForAll;
    const auto extract = [&](WorkRun& run, std::size_t i, const std::string& password, bool retry) {
        const ExtractionJob& job = jobs[i];
        ArchiveOutcome& out = report.Archives[base + i];
        run.BeginArchive(first + static_cast<int>(i) + 1, total, FileUtl().NameOf(job.Archive));
        const TArcDll::KindLibrary& library = dll.Library(job.Kind);
        const NamesCodePageScope pageScope(library, pages[i]);
        asking = &run;
        if (retry)
            asker.BeginRetry(i);
        else
            asker.BeginCommand(i);
        library.SetProgress(&WorkRun::Callback, &run);
        library.SetOverwrite(&OverwriteAsker::Callback, &asker);
        out.Result =
            library.ExtractArchive(job.Archive, out.Destination, MemberList(job.Members), &out.Output, password);
        library.SetOverwrite(nullptr, nullptr);
        library.SetProgress(nullptr, nullptr);
        out.Overwrites = asker.Counts();
        out.Ran = true;
    };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        tried[i] = KeptPassword(jobs[i].Archive);
        if (delAfter && jobs[i].Members.empty()) before[i] = FileIdentity::Of(jobs[i].Archive);
    }
    RunWork(kExtractCaption, [&](WorkRun& run) {
        for (std::size_t i = 0; i < jobs.size() && !run.CancelRequested(); ++i) extract(run, i, tried[i], false);
        report.Cancelled = report.Cancelled || run.CancelRequested();
    });
    // The archives that want a password get it asked and their members run again, one archive
    // after the other; the libraries replace what an earlier try wrote.
    for (std::size_t i = 0; i < jobs.size() && !report.Cancelled; ++i) {
        ArchiveOutcome& out = report.Archives[base + i];
        if (!out.Ran) continue;
        const bool open =
            RetryWithPassword(jobs[i].Archive, jobs[i].Kind, out.Result, tried[i], [&](const std::string& password) {
                RunWork(kExtractCaption, [&](WorkRun& run) {
                    extract(run, i, password, true);
                    report.Cancelled = report.Cancelled || run.CancelRequested();
                });
                return out.Result;
            });
        if (!open) {
            for (std::string& t : tried) Wipe(t);
            return false;
        }
    }
    report.OverwriteForAll = asker.ForAll;
    // A stopped run deletes nothing, and a failed extraction never costs the user the archive.
    for (std::size_t i = 0; i < jobs.size() && !report.Cancelled; ++i) {
        ArchiveOutcome& out = report.Archives[base + i];
        if (!delAfter || !jobs[i].Members.empty() || !out.Ran || out.Result != 0) continue;
        if (!before[i].Valid || !(FileIdentity::Of(out.Archive) == before[i])) {
            out.Kept =
                "解凍の間に書庫のファイルが別のファイルに替わりました（書庫と同じ名前のファイルを解凍したためかもしれま"
                "せん）";
            continue;
        }
        std::error_code ec;
        out.Deleted = std::filesystem::remove(out.Archive, ec);
        if (ec) out.Kept = "削除できませんでした（" + ec.message() + "）";
    }
    return !report.Cancelled;
}

// --- Passwords -----------------------------------------------------------------------------

std::string TMain::KeptPassword(const std::string& archive) const {
    auto it = passwords_.find(archive);
    return it == passwords_.end() ? std::string() : it->second;
}

bool TMain::RetryWithPassword(const std::string& archive, std::int32_t kind, int& result, std::string& tried,
                              const std::function<int(const std::string&)>& retry) {
    // Only the libraries that take a password decrypt; any other kind's 7 stays the failure it
    // reported.
    const ArcKindRow* row = KindRow(kind);
    if (!row || !row->TakesPassword) return true;
    while (result == ARCHIVER_ENCRYPTED || result == ARCHIVER_WRONG_PASSWORD) {
        std::string password;
        const bool given =
            prompts_.AskPassword(this, FileUtl().NameOf(archive), result == ARCHIVER_WRONG_PASSWORD, password);
        if (closed_) {
            Wipe(password);
            Wipe(tried);
            return false;
        }
        if (!given || password.empty()) break;  // those members stay out, reported as they failed
        Wipe(tried);
        tried.assign(password);
        Wipe(password);
        result = retry(tried);
        if (closed_) {
            Wipe(tried);
            return false;
        }
    }
    // A password that did not open it is not kept; one that did replaces the one kept before.
    if (!tried.empty() && result != ARCHIVER_ENCRYPTED && result != ARCHIVER_WRONG_PASSWORD &&
        result != ARCHIVER_CANCELLED) {
        std::string& kept = passwords_[archive];
        if (kept != tried) {
            Wipe(kept);
            kept = tried;
        }
    } else if (result == ARCHIVER_WRONG_PASSWORD) {
        auto it = passwords_.find(archive);
        if (it != passwords_.end()) {
            Wipe(it->second);
            passwords_.erase(it);
        }
    }
    Wipe(tried);
    return true;
}

void TMain::WipePasswords() {
    for (auto& [archive, password] : passwords_) Wipe(password);
    passwords_.clear();
}

// --- Refused archives ----------------------------------------------------------------------

void TMain::TellRefused(const std::vector<std::pair<std::string, std::string>>& refused) {
    if (refused.empty()) return;
    // One message for the whole drop, however many files it brought; a long list is cut short.
    constexpr std::size_t kListed = 20;
    std::string text = refused.size() == 1
                           ? "次のファイルは一覧に加えませんでした。\n"
                           : "次の " + std::to_string(refused.size()) + " 個のファイルは一覧に加えませんでした。\n";
    for (std::size_t i = 0; i < refused.size() && i < kListed; ++i)
        text += "\n" + FileUtl().NameOf(refused[i].first) + "：" + refused[i].second;
    if (refused.size() > kListed) text += "\n…ほか " + std::to_string(refused.size() - kListed) + " 個";
    prompts_.Inform(this, text, kRefusedCaption, MsgIcon::Warning);
}
