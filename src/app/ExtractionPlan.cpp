#include "app/ExtractionPlan.h"

#include "settings/OptData.h"

std::string EachArchiveTitle(const std::string& caption) { return "【" + caption + "】の解凍を行うフォルダ選択"; }

namespace {
std::int32_t KindOf(const ExtractionRequest& q, std::size_t i) { return i < q.Kinds.size() ? q.Kinds[i] : akNone; }

ExtractionPlan PlanArchives(const ExtractionRequest& q, const TFileUtl& fu) {
    ExtractionPlan plan;
    if (q.Archives.empty()) return plan;
    FolderSource source = FolderSource::Given;
    if (q.Mode == dmOnce) {
        source = FolderSource::AskOnce;
        // One archive: the browser starts beside it; several: wherever the browser likes.
        plan.AskFirst = FolderQuestion{kDestTitle, q.Archives.size() == 1 ? fu.FolderOf(q.Archives[0]) : std::string()};
    } else if (q.Mode == dmEachTime) {
        source = FolderSource::AskEach;
    } else if (q.Mode != dmCurrent && q.Mode != dmFixed) {
        return plan;  // a mode the record should never hold names no destination
    }
    for (std::size_t i = 0; i < q.Archives.size(); ++i) {
        const std::string& archive = q.Archives[i];
        ExtractionJob job;
        job.Archive = archive;
        job.Kind = KindOf(q, i);
        job.Source = source;
        if (source == FolderSource::AskEach)
            job.Question = {EachArchiveTitle(fu.BaseNameOf(archive)), fu.FolderOf(archive)};
        if (q.Mode == dmCurrent) job.Folder = fu.FolderOf(archive);
        if (q.Mode == dmFixed) job.Folder = q.FixedDir;
        if (q.MakeDir) job.Subfolder = fu.BaseNameOf(archive) + '/';
        plan.Jobs.push_back(std::move(job));
    }
    return plan;
}

ExtractionPlan PlanMembers(const ExtractionRequest& q, const TFileUtl& fu) {
    ExtractionPlan plan;
    if (q.Archives.empty() || q.Members.empty()) return plan;
    const std::string& archive = q.Archives.front();
    ExtractionJob job;
    job.Archive = archive;
    job.Kind = KindOf(q, 0);
    if (q.Mode == dmEachTime || q.Mode == dmOnce) {
        // One archive: asking each time and asking once are the same single question.
        plan.AskFirst = FolderQuestion{kDestTitle, fu.FolderOf(archive)};
        job.Source = FolderSource::AskOnce;
    } else if (q.Mode == dmCurrent) {
        job.Folder = fu.FolderOf(archive);
    } else if (q.Mode == dmFixed) {
        job.Folder = q.FixedDir;
    } else {
        return plan;
    }
    if (q.MakeDir) job.Subfolder = fu.BaseNameOf(archive) + '/';
    job.Members = q.Members;
    plan.Jobs.push_back(std::move(job));
    return plan;
}
}  // namespace

ExtractionPlan PlanExtraction(const ExtractionRequest& request, const TFileUtl& fu) {
    return request.ContentsView ? PlanMembers(request, fu) : PlanArchives(request, fu);
}
