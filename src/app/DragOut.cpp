#include "app/DragOut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <set>

#include "app/ExtractionPlan.h"
#include "app/ExtractionReport.h"
#include "app/TovraMain.h"
#include "platform/Desktop.h"
#include "platform/PrivateTemp.h"
#include "platform/Prompts.h"

namespace {
constexpr const char* kOwnDragFormat = "application/x-tovra2-drag";
constexpr const char* kDragCaption = "【ドラッグ】";
constexpr const char* kOpenCaption = "【既定のアプリで開く】";

QString LocalName(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
}  // namespace

std::string WrittenName(std::string_view stored) {
    std::string out;
    while (!stored.empty()) {
        const std::size_t slash = stored.find('/');
        const std::string_view part = stored.substr(0, slash);
        stored = slash == std::string_view::npos ? std::string_view() : stored.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

TakeOutPlan PlanTakeOut(const std::vector<SelectedMember>& selected) {
    std::vector<std::string> folders;
    for (const SelectedMember& m : selected)
        if (m.Folder) folders.push_back(WrittenName(m.StoredName));
    // Whether `written` lies in a selected folder other than itself.
    const auto inSelectedFolder = [&](const std::string& written) {
        for (const std::string& f : folders) {
            if (f.empty()) return !written.empty();
            if (written.size() > f.size() && written.starts_with(f) && written[f.size()] == '/') return true;
        }
        return false;
    };
    TakeOutPlan plan;
    std::set<std::string> offered, named;
    for (const SelectedMember& m : selected) {
        const std::string written = WrittenName(m.StoredName);
        if (inSelectedFolder(written)) continue;
        if (named.insert(m.StoredName).second) plan.Members.push_back(m.StoredName);
        if (offered.insert(written).second) plan.Offered.push_back(written);
    }
    return plan;
}

QMimeData* DragOutData(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    urls.reserve(static_cast<qsizetype>(paths.size()));
    for (const std::string& p : paths) urls.push_back(QUrl::fromLocalFile(LocalName(p)));
    data->setUrls(urls);
    data->setData(QString::fromLatin1(kOwnDragFormat), QByteArray::number(static_cast<qint64>(::getpid())));
    return data;
}

bool IsOwnDragData(const QMimeData* data) {
    return data && data->hasFormat(QString::fromLatin1(kOwnDragFormat)) &&
           data->data(QString::fromLatin1(kOwnDragFormat)) == QByteArray::number(static_cast<qint64>(::getpid()));
}

// --- The window's side -----------------------------------------------------------------------

std::function<Qt::DropAction(QDrag&)> TMain::ExecDrag = [](QDrag& drag) {
    // The user may have let go while the members came out: there is nothing left to carry them.
    if (QGuiApplication::mouseButtons() == Qt::NoButton) {
        drag.deleteLater();
        return Qt::IgnoreAction;
    }
    // The desktop's drag frees the drag itself, once the program that took the drop has read the
    // data (on X, that may be after exec has returned).
    return drag.exec(Qt::CopyAction, Qt::CopyAction);
};

void TMain::SetUpDragOut() {
    LVL->AllowDragOut();
    connect(LVL, &ListView::DragStart, this, &TMain::DragSelectedOut);
}

std::vector<std::string> TMain::TakeOutSelected(bool firstOnly, const char* caption) {
    if (!ArcDll || closed_ || work_ || CB->currentIndex() == 0) return {};
    const int shown = ShownArchive();
    if (shown < 0) return {};
    std::vector<SelectedMember> selected;
    const std::vector<char> mask = LVL->SelectionMask();
    for (std::size_t r = 0; r < mask.size(); ++r) {
        if (!mask[r]) continue;
        const ListRow& row = LVL->Rows()[r];
        // The attribute column: a folder's text starts with D.
        selected.push_back({std::string(row.StoredName()), row.Text(6).starts_with('D')});
        if (firstOnly) break;
    }
    if (selected.empty()) return {};
    const TakeOutPlan plan = PlanTakeOut(selected);
    HandlerScope scope(*this);
    std::string why;
    if (!privateTemp_) {
        // Looked for again next time when there is no place now.
        const std::string base = privatetemp::BaseFolder(&why);
        if (!base.empty()) privateTemp_ = std::make_unique<PrivateTemp>(base);
    }
    const std::string folder = privateTemp_ ? privateTemp_->NewFolder(why) : std::string();
    if (folder.empty()) {
        prompts_.Inform(this, "一時フォルダを作成できませんでした。\n理由：" + why, caption, MsgIcon::Warning);
        return {};
    }
    ExtractionJob job;
    job.Archive = std::string(LVF->Row(shown).Path());
    job.Kind = LVF->Row(shown).Kind();
    job.Folder = folder;
    job.Members = plan.Members;
    ExtractionReport report;
    ExtractJobs({job}, {folder}, 0, 1, report);
    if (closed_ || report.Cancelled) return {};
    // Only a whole run is offered: whatever failed would be missing, or a folder be incomplete.
    if (!report.AllDone()) {
        prompts_.Report(this, report.Caption(), report.Lead(), report.Body());
        return {};
    }
    std::vector<std::string> paths;
    for (const std::string& written : plan.Offered) {
        if (written.empty()) {
            // The extraction folder itself was asked for: what is in it.
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(folder, ec)) paths.push_back(e.path().string());
            continue;
        }
        const std::string path = folder + written;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) paths.push_back(path);
    }
    return paths;
}

void TMain::DragSelectedOut() {
    HandlerScope scope(*this);
    const std::vector<std::string> paths = TakeOutSelected(false, kDragCaption);
    if (paths.empty() || closed_) return;
    auto* drag = new QDrag(LVL);
    drag->setMimeData(DragOutData(paths));
    // The scope stays held while the drag lasts: a close meanwhile leaves the files to the end
    // of the drop. ExecDrag frees the drag.
    ExecDrag(*drag);
}

void TMain::OpenWithDefaultApp() {
    HandlerScope scope(*this);
    const std::vector<std::string> paths = TakeOutSelected(true, kOpenCaption);
    if (paths.empty() || closed_) return;
    if (!desktop_.OpenWithDefaultApp(paths.front()))
        prompts_.Inform(this,
                        "【" + FileUtl().NameOf(paths.front()) +
                            "】を開けませんでした。\n理由：この種類のファイルを開くアプリケーションを起動できません。",
                        kOpenCaption, MsgIcon::Warning);
}
