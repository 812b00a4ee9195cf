#include "app/TovraMain.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/ColumnSort.h"
#include "app/DeleteQuestion.h"
#include "app/DragOut.h"
#include "app/ExtractionPlan.h"
#include "app/FolderColumn.h"
#include "app/Launch.h"
#include "app/OpenArchives.h"
#include "app/StatusSummary.h"
#include "app/WorkRun.h"
#include "archive/CommandLine.h"
#include "archive/NameCodePages.h"
#include "archive/ResultText.h"
#include "platform/Contrast.h"
#include "platform/Desktop.h"
#include "platform/PrivateTemp.h"
#include "platform/Prompts.h"
#include "settings/TovraOpti.h"
#include "viewer/TovraDisp.h"

int TMain::SortToggle = 0;
std::function<bool()> TMain::TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

namespace {
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

TMain::TMain(std::string programFolder, std::vector<std::string> libraryFolders, Prompts& prompts, Desktop& desktop,
             std::vector<std::string> argv, bool standardSearch, QWidget* parent)
    : QMainWindow(parent),
      libraryFolders_(std::move(libraryFolders)),
      standardSearch_(standardSearch),
      programFolder_(std::move(programFolder)),
      argv_(std::move(argv)),
      prompts_(prompts),
      desktop_(desktop) {
    BuildForm();
    ExeDir.clear();
    FormCreate();
}

TMain::~TMain() {
    WipePasswords();
    TrayIcon->RemoveIcon();
}

// --- Lifecycle ------------------------------------------------------------------------------

void TMain::FormCreate() {
    setAcceptDrops(true);
    DlgUtl = std::make_unique<TDlgUtl>(prompts_);
    ArcDll = std::make_unique<TArcDll>(libraryFolders_, standardSearch_);
    ArcDll->SetOwnerWindow(this);
    ExeDir = programFolder_;
    if (!ExeDir.empty() && ExeDir.back() != '/') ExeDir += '/';
    LoadOptions(OptData, ExeDir);
    // Without a notification area there would be no way back to a hidden window: the program
    // then runs as if Resident were off.
    if (IsOn(OptData.Resident) && TrayAvailable()) {
        TrayIcon->Enter();
        if (IsOn(OptData.HideAtStart)) ShowMainForm = false;
    }
    LVF->Clear();
    LVL->Clear();
    ApplyHintSettings();
    // What a killed run of the program left in its temporary folder goes now.
    privatetemp::ClearLeftBehind(privatetemp::BaseFolder());
}

void TMain::FormShow() {
    HandlerScope scope(*this);
    // Every archive named on the command line, as a drop would bring them. Refusals are told at
    // the first showing only; later ones meet the archives already listed. While a run works the
    // libraries are the worker's.
    std::vector<std::pair<std::string, std::string>> refused;
    if (!work_) {
        std::string why;
        for (std::size_t i = 1; i < argv_.size(); ++i) {
            const std::string path = AbsoluteArgument(argv_[i]);
            if (AddArchive(path, why) == 1)
                ExtractAction->setEnabled(true);
            else
                refused.emplace_back(path, why);
        }
    }
    shown_ = true;
    const bool tell = !commandLineTold_;
    commandLineTold_ = true;
    if (IsOn(OptData.KeepPos) || IsOn(OptData.KeepSize)) {
        QRect frame = FrameRect();
        if (IsOn(OptData.KeepPos)) frame.moveTo(OptData.Left, OptData.Top);
        if (IsOn(OptData.KeepSize)) frame.setSize(QSize(OptData.Width, OptData.Height));
        PlaceFrame(frame, IsOn(OptData.KeepSize));
    }
    if (IsOn(OptData.KeepCols)) {
        for (int i = 0; i < LVF->ColumnCount(); ++i) LVF->SetColumnWidth(i, OptData.LVFCols[i]);
        for (int i = 0; i < kStoredContentsColumns; ++i) LVL->SetColumnWidth(i, OptData.LVLCols[i]);
    }
    ApplyListFonts(OptData);
    {
        const QSignalBlocker quiet(CB);  // a choice made by the program, not the user's
        CB->setCurrentIndex(0);
    }
    // Back from the tray with an archive's contents on screen: the drop-down list now says
    // 圧縮ﾌｧｲﾙ一覧, and that is what shows, with buttons to match.
    if (LVF->isHidden()) CBChange();
    UpdateStatus();
    UpdateModeHints();
    if (tell) TellRefused(refused);
}

void TMain::FormClose() {
    if (closed_) return;
    closed_ = true;
    // A run in progress stops; nothing more is started.
    if (work_) work_->Cancel();
    if (TrayIcon->Active()) TrayIcon->RemoveIcon();
    // What this run took "for this time only" stays in OptData; only the file's own record,
    // read afresh, gets the geometry.
    // A window never shown (a hidden start ended from the tray menu) showed no geometry and no
    // column widths: the stored ones stay.
    TOptData stored{};
    if (shown_ && LoadOptions(stored, ExeDir) &&
        (IsOn(stored.KeepPos) || IsOn(stored.KeepSize) || IsOn(stored.KeepCols))) {
        // The frame, as restored: stored and restored the same way, the window stays put.
        const QRect frame = FrameRect();
        stored.Top = frame.top();
        stored.Left = frame.left();
        stored.Width = frame.width();
        stored.Height = frame.height();
        for (int i = 0; i < LVF->ColumnCount() && i < 8; ++i) stored.LVFCols[i] = LVF->ColumnWidth(i);
        for (int i = 0; i < kStoredContentsColumns; ++i) stored.LVLCols[i] = LVL->ColumnWidth(i);
        std::string why;
        // A file the user made read-only is his choice: told of once, not at every closing.
        if (!SaveOptions(stored, ExeDir, &why) && (why != kReadOnlyReason || ReadOnlyNoticeDue(ExeDir)))
            prompts_.Message(this, SaveFailedText(ExeDir, why), kSaveFailedCaption, MsgIcon::Warning, MsgButtons::Ok);
    }
    // A handler still waiting on a dialog or a run uses the libraries when it resumes.
    if (handlerDepth_ > 0) {
        teardownPending_ = true;
        return;
    }
    FinishClose();
}

void TMain::FinishClose() {
    WipePasswords();
    privateTemp_.reset();
    ArcDll.reset();
    DlgUtl.reset();
    emit Closed();
}

void TMain::ApplyListFonts(const TOptData& settings) {
    const QColor system = palette().color(QPalette::Text);
    // Stored colours stay as stored; drawn, they keep a readable contrast with the list's background.
    LVF->SetListFont(ListFontOf(settings.LVFFont, LVF->font()),
                     ReadableOn(ListColorOf(settings.LVFFont.Color, system), LVF->palette().color(QPalette::Base)));
    LVL->SetListFont(ListFontOf(settings.LVLFont, LVL->font()),
                     ReadableOn(ListColorOf(settings.LVLFont.Color, system), LVL->palette().color(QPalette::Base)));
}

void TMain::CloseOrHide() {
    if (TrayIcon->Active())
        hide();
    else
        close();
}

void TMain::TrayDoubleClick() {
    if (isVisible()) {
        hide();
    } else {
        show();
        raise();
        activateWindow();
    }
}

void TMain::BringToFront() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMain::OpenFromOutside(const std::vector<std::string>& paths) {
    if (closed_) return;
    BringToFront();
    if (paths.empty()) return;
    if (work_) {  // the libraries are the worker's; the archives follow when the run ends
        handedOver_.insert(handedOver_.end(), paths.begin(), paths.end());
        return;
    }
    // A start hands over absolute paths; anything else did not come from one.
    std::vector<std::string> absolute;
    std::vector<std::pair<std::string, std::string>> refused;
    for (const std::string& p : paths) {
        if (!p.empty() && p.front() == '/')
            absolute.push_back(p);
        else
            refused.emplace_back(p, "絶対パスではありません");
    }
    AddAsDropped(absolute, std::move(refused));
}

std::vector<std::string> TMain::ListedArchives() const {
    std::vector<std::string> out;
    for (const ListRow& row : LVF->Rows()) out.emplace_back(row.Path());
    return out;
}

void TMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Every showing by the program (the first one, and each return from the tray) runs FormShow;
    // the desktop restoring a minimised window does not.
    if (!event->spontaneous()) FormShow();
}

void TMain::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

// --- Archive list --------------------------------------------------------------------------

std::uint8_t TMain::AddArchive(const std::string& path) {
    std::string why;
    return AddArchive(path, why);
}

std::uint8_t TMain::AddArchive(const std::string& path, std::string& why) {
    std::int32_t kind = TArcDll::KindOfName(path);
    if (kind == akNone) {
        why = "扱える書庫の拡張子（" + KindNames("・") + "）ではありません";
        return 0;
    }
    const ArcKindRow* named = KindRow(kind);
    if (!ArcDll || !ArcDll->FLoaded[static_cast<std::size_t>(kind)]) {
        why = std::string(named->Name) + " のライブラリ（" + LibraryNames(*named, "・") + "）が見つかりません";
        return 0;
    }
    // A folder is never an archive, whatever a library would make of it.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(st)) {
        why = "ファイルが見つかりません";
        return 0;
    }
    if (!std::filesystem::is_regular_file(st)) {
        why = std::filesystem::is_directory(st) ? "フォルダは書庫ではありません" : "普通のファイルではありません";
        return 0;
    }
    // A name that does not tell the kind (a self-extracting program): the libraries' own checks
    // find the archive in it, and the row keeps that kind.
    if (named->ByContent()) {
        kind = ArcDll->KindInside(path);
        if (kind == akNone) {
            why = std::string(named->NotFound);
            return 0;
        }
    }
    const ArcKindRow& row = *KindRow(kind);
    // The kind is decided here, once: the row keeps it, and everything later done to the archive
    // goes through that kind's library.
    const TArcDll::KindLibrary& library = ArcDll->Library(kind);
    // (A kind found by content has just said yes.)
    if (!named->ByContent() && !library.CheckArchive(path)) {
        why = std::string(row.Name) + " 書庫として読めません（壊れているか、別の形式です）";
        return 0;
    }
    // Paths compare as the file system does: exactly.
    for (const ListRow& listed : LVF->Rows())
        if (listed.Path() == path) {
            why = "すでに一覧にあります";
            return 0;
        }

    CB->addItem(Q(FileUtl().NameOf(path)));
    LVF->AddRow(ArchiveRowOf(path, kind));
    return 1;
}

ListRow TMain::ArchiveRowOf(const std::string& path, std::int32_t kind) {
    const TFileUtl& fu = FileUtl();
    return ArchiveRow(path, kind, ArcDll->Library(kind).GetFileCount(path), fu.FileSize(path), fu.FileTime(path), fu);
}

int TMain::ShownArchive() const {
    const int row = CB->currentIndex() - 1;
    return row >= 0 && row < LVF->RowCount() ? row : -1;
}

void TMain::RemoveArchive(int row) {
    CB->removeItem(ArchiveItem(row));
    LVF->DeleteRow(row);
}

// --- Contents list -------------------------------------------------------------------------

void TMain::ListContents(const std::string& path) {
    // A listed archive is listed through the kind its row keeps; any other path through the kind
    // its name stands for.
    for (const ListRow& listed : LVF->Rows())
        if (listed.Path() == path) return ListContents(path, listed.Kind());
    ListContents(path, ArcDll ? ArcDll->KindOfFile(path) : TArcDll::KindOfName(path));
}

void TMain::ListContents(const std::string& path, std::int32_t kind) {
    if (ListingBusy) return;
    HandlerScope scope(*this);
    // What went wrong, told once the listing is over and its rows are on screen.
    std::string problem;
    {
        ListingBusy = true;
        struct Release {
            bool& flag;
            ~Release() { flag = false; }
        } release{ListingBusy};

        LVL->Clear();
        LVL->ShowColumn(kFolderColumn, false);
        if (!ArcDll) return;
        const TArcDll::KindLibrary& library = ArcDll->Library(kind);
        const std::string name = "【" + FileUtl().NameOf(path) + "】";
        // Read in the code page chosen for the archive's names, if one was; the handle keeps it.
        const NamesCodePageScope pageScope(library, NamesCodePageOf(path));
        const HARC h = library.OpenArchive(path);
        if (h == 0) {
            // A file gone from disk is the caller's to tell (CBChange offers to remove its row).
            std::error_code ec;
            if (std::filesystem::exists(path, ec))
                problem = name + "を開けませんでした。\n理由：" + ResultReason(ARCHIVER_CANNOT_OPEN);
        } else {
            std::vector<ListRow> rows;
            // The archive list counted the entries when the archive was added: room for that many
            // rows at once, rather than growing 100,000 of them by doubling. Only a hint; a bounded one.
            std::int64_t counted = 0;
            for (const ListRow& listed : LVF->Rows()) {
                if (listed.Path() != path) continue;
                counted = listed.EntryCount();
                if (counted > 0) rows.reserve(static_cast<std::size_t>(std::min<std::int64_t>(counted, 1 << 20)));
                break;
            }
            TEntryRow e;
            int r = library.FindFirst(h, e);
            for (; r == 0; r = library.FindNext(h, e)) rows.push_back(ContentsRow(e));
            // -1 is the end of the entries; anything else is the library giving up on the rest.
            // A library may also end early as if at the last entry, on an archive cut short
            // since it was counted: fewer entries than counted then tell the same.
            const std::int64_t read = static_cast<std::int64_t>(rows.size());
            const std::string reason =
                r != ARCHIVER_FIND_END ? ResultReason(r)
                : counted > read
                    ? "一覧に加えたときより書庫が短くなっています（途中で切れたか、書き換えられたようです）"
                    : "";
            const std::string expected =
                counted > read ? "（書庫には " + std::to_string(counted) + " 個あるはずです）" : "";
            if (!reason.empty() && read == 0)
                problem = name + "の中身を読めませんでした" + expected + "。\n理由：" + reason;
            else if (!reason.empty())
                problem = name + "の一覧は途中までしか読めませんでした。\n" + std::to_string(read) +
                          " 個目のファイルまでを表示しています" + expected + "。\n理由：" + reason;
            LVL->ShowColumn(kFolderColumn, HoldsFolders(rows));
            LVL->AppendRows(std::move(rows));
            library.CloseArchive(h);
        }
    }
    if (!problem.empty()) prompts_.Inform(this, problem, kListingFailedCaption, MsgIcon::Warning);
}

int TMain::NamesCodePageOf(const std::string& archive) const {
    for (const ListRow& listed : LVF->Rows())
        if (listed.Path() == archive) return listed.NamesCodePage();
    return 0;
}

void TMain::ChooseNamesCodePage(int row, int index) {
    if (row < 0 || row >= LVF->RowCount() || index < 0 || index >= static_cast<int>(kNameCodePages.size())) return;
    ListRow changed = LVF->Row(row);
    if (changed.NamesCodePage() == index) return;
    changed.SetNamesCodePage(index);
    LVF->SetRow(row, changed);
    // The contents on show are listed again in the page now chosen.
    if (ShownArchive() == row) ListContents(std::string(changed.Path()), changed.Kind());
}

// --- Status bar ----------------------------------------------------------------------------

void TMain::SetPanel(int i, const std::string& text) {
    SBPanels[static_cast<std::size_t>(i)]->setText(Q(text));
    FitPanel(i);
}

std::string TMain::PanelText(int i) const { return S(SBPanels[static_cast<std::size_t>(i)]->text()); }

void TMain::UpdateStatus() {
    std::array<bool, kKindCount> loaded{};
    if (ArcDll) loaded = ArcDll->FLoaded;
    const StatusTexts texts = CB->currentIndex() != 0 ? ContentsStatus(LVL->Rows(), LVL->SelectionMask())
                                                      : ArchiveListStatus(LVF->Rows(), LVF->SelectionMask(), loaded);
    for (std::size_t i = 0; i < texts.size() && i < SBPanels.size(); ++i) SetPanel(static_cast<int>(i), texts[i]);
}

// --- Button hints --------------------------------------------------------------------------

void TMain::UpdateModeHints() {
    const bool archiveList = CB->currentIndex() == 0;
    const bool makeDir = IsOn(OptData.MakeDir);
    std::string hint;
    switch (OptData.FolMode) {
        case dmEachTime:
            if (archiveList)
                hint = makeDir ? "各ファイル毎に毎回【フォルダを選んで】そこに【フォルダを作成】して解凍"
                               : "各ファイル毎に毎回【フォルダを選んで】解凍";
            else
                hint = makeDir ? "【フォルダを選んで】そこに【フォルダを作成】して解凍" : "【フォルダを選んで】解凍";
            break;
        case dmOnce:
            hint = makeDir ? "最初に１回【フォルダを選んで】そこに【フォルダを作成】して解凍"
                           : "最初に１回【フォルダを選んで】解凍";
            break;
        case dmCurrent:
            hint = makeDir ? "【カレンドフォルダ】に【フォルダを作成】して解凍" : "【カレンドフォルダ】に解凍";
            break;
        case dmFixed:
            hint = "【" + FieldText(OptData.FixedDir) + (makeDir ? "】に【フォルダを作成】して解凍" : "】に解凍");
            break;
        default:
            break;
    }
    ExtractAction->setToolTip(Q(hint));
    RemoveAction->setToolTip(QString::fromUtf8(archiveList ? "選択リストのクリア" : "選択ファイルの削除"));
    ExitAction->setToolTip(QString::fromUtf8(TrayIcon->Active() ? "トヴラ２を隠す" : "トヴラ２の終了"));
}

// --- Dropped files -------------------------------------------------------------------------

void TMain::Dispatch(const std::vector<std::string>& droppedPaths) {
    if (work_) return;  // the libraries are the worker's until the run ends
    AddAsDropped(droppedPaths, {});
}

void TMain::AddAsDropped(const std::vector<std::string>& paths,
                         std::vector<std::pair<std::string, std::string>> refused) {
    HandlerScope scope(*this);
    std::string why;
    for (const std::string& path : paths)
        if (AddArchive(path, why) == 0) refused.emplace_back(path, why);
    UpdateStatus();
    TellRefused(refused);
}

// A drag out of the contents list that comes back to the window is not taken: those are the
// archive's own members.
void TMain::dragEnterEvent(QDragEnterEvent* event) {
    if (IsOwnDragData(event->mimeData()) || event->source()) return event->ignore();
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMain::dragMoveEvent(QDragMoveEvent* event) {
    if (IsOwnDragData(event->mimeData()) || event->source()) return event->ignore();
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMain::dropEvent(QDropEvent* event) {
    if (IsOwnDragData(event->mimeData()) || event->source()) return event->ignore();
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    event->acceptProposedAction();
    Dispatch(paths);
}

// --- Toolbar commands, drop-down list, selection ---------------------------------------------

void TMain::RemoveSelected() {
    if (CB->currentIndex() == 0)
        RemoveSelectedArchives();
    else
        DeleteSelectedMembers();
}

void TMain::OpenArchives() {
    if (work_ || closed_) return;
    HandlerScope scope(*this);
    const std::vector<std::string> chosen = prompts_.OpenFiles(this, kOpenTitle, openFolder_, ArchiveFileFilter());
    if (chosen.empty() || closed_) return;
    openFolder_ = FileUtl().FolderOf(chosen.front());
    // Opened from the notification area, the window shows what it was given.
    if (!isVisible()) BringToFront();
    AddAsDropped(chosen, {});
}

void TMain::OpenFileManager() {
    if (!desktop_.OpenFileManager("")) prompts_.Inform(this, kNoFileManagerText, kExplorerCaption, MsgIcon::Warning);
}

void TMain::OpenOptions() {
    // Not while a run reads the settings (the tray menu still reaches here).
    if (work_) return;
    // The dialog edits OptData in place and frees itself when it closes.
    auto* dialog = new TOpti(this, OptData, ExeDir, prompts_, desktop_);
    dialog->Execute();
    // Whatever button closed it: fonts and hints follow OptData as it now stands.
    ApplyListFonts(OptData);
    UpdateModeHints();
}

void TMain::OpenHelp() { desktop_.ShowHelp(HelpFile(), kHelpTopic); }

void TMain::RemoveSelectedArchives() {
    // Backwards, so the rows still to visit keep their indices, and their items.
    const std::vector<char> selected = LVF->SelectionMask();
    for (int r = static_cast<int>(selected.size()) - 1; r >= 0; --r)
        if (selected[static_cast<std::size_t>(r)]) RemoveArchive(r);
    if (LVF->RowCount() == 0) ExtractAction->setEnabled(false);
    if (LVF->SelCount() == 0) RemoveAction->setEnabled(false);
    UpdateStatus();
}

void TMain::DeleteSelectedMembers() {
    if (work_) return;
    HandlerScope scope(*this);
    // The question says what goes, folders' contents included, before anything does.
    if (prompts_.Message(this, DeleteQuestion(kDeleteText, LVL->Rows(), LVL->SelectionMask()), kDeleteCaption,
                         MsgIcon::Question, MsgButtons::YesNoDefaultNo) != MsgResult::Yes)
        return;
    const int shown = ShownArchive();
    if (closed_ || shown < 0 || !ArcDll) return;
    // Stored names, folders included: a name rebuilt from the columns would lose the folder.
    std::vector<std::string> names;
    const std::vector<char> selected = LVL->SelectionMask();
    for (std::size_t r = 0; r < selected.size(); ++r)
        if (selected[r]) names.emplace_back(LVL->Rows()[r].StoredName());
    const std::string archive(LVF->Row(shown).Path());
    const std::int32_t kind = LVF->Row(shown).Kind();
    // Nothing selected: no command at all, rather than one whose meaning is the library's guess.
    if (!names.empty()) {
        int result = 0;
        std::string output;
        const TArcDll::KindLibrary& library = ArcDll->Library(kind);
        const int page = NamesCodePageOf(archive);
        RunWork("【削除中】", [&](WorkRun& run) {
            // The members are named as listed, in the archive's chosen code page.
            const NamesCodePageScope pageScope(library, page);
            run.BeginArchive(1, 1, FileUtl().NameOf(archive));
            library.SetProgress(&WorkRun::Callback, &run);
            result = library.DeleteMembers(archive, MemberList(names), &output);
            library.SetProgress(nullptr, nullptr);
        });
        if (result != 0) {
            std::string text =
                result == ARCHIVER_CANCELLED
                    ? "削除を中止しました。書庫は元のままです。"
                    : "選択されたファイルを書庫から削除できませんでした。\n理由：" + ResultReason(result);
            const std::string lines = OutputLines(output, 3);
            if (result != ARCHIVER_CANCELLED && !lines.empty()) text += "\n" + lines;
            prompts_.Inform(this, text, kDeleteFailedCaption,
                            result == ARCHIVER_CANCELLED ? MsgIcon::Information : MsgIcon::Warning);
            if (closed_) return;
        }
    }
    // The archive's own row follows what the deletion left (count, size and date) before the
    // listing, which takes a shorter listing than the row's count for one cut short.
    if (ArcDll) {
        ListRow updated = ArchiveRowOf(archive, kind);
        updated.SetNamesCodePage(LVF->Row(shown).NamesCodePage());
        LVF->SetRow(shown, std::move(updated));
    }
    ListContents(archive, kind);
    if (closed_) return;
    if (LVL->RowCount() == 0) {
        // This archive's own item and row; another of the same file name stays listed.
        RemoveArchive(shown);
        // The drop-down list now says 圧縮ﾌｧｲﾙ一覧: the archive list shows, with no stale
        // selection that 解凍 or クリア could act on unseen.
        CB->setCurrentIndex(0);
        CBChange();
    }
    UpdateStatus();
}

void TMain::CBChange() {
    const int k = CB->currentIndex();
    CB->setProperty("HelpContext", k != 0 ? 9 : 8);
    LVF->setVisible(k == 0);
    LVL->setFocusPolicy(k == 0 ? Qt::NoFocus : Qt::StrongFocus);  // behind LVF: out of the Tab order
    if (k != 0) {
        const int shown = ShownArchive();
        if (shown >= 0) {
            const std::string path(LVF->Row(shown).Path());
            std::error_code ec;
            if (!std::filesystem::exists(path, ec)) {
                OfferToRemoveMissing(path);
                return;
            }
            ListContents(path, LVF->Row(shown).Kind());
        }
    } else {
        LVF->ClearSelection();
    }
    ExtractAction->setEnabled(false);
    RemoveAction->setEnabled(false);
    UpdateStatus();
    UpdateModeHints();
}

void TMain::OfferToRemoveMissing(const std::string& path) {
    HandlerScope scope(*this);
    // Nothing to list: the archive list comes back, and the question says why.
    {
        const QSignalBlocker quiet(CB);
        CB->setCurrentIndex(0);
    }
    CBChange();
    const std::string text = "【" + FileUtl().NameOf(path) + "】が見つかりません。\n" + path +
                             "\n削除されたか、移動されたようです。一覧から外しますか？";
    if (prompts_.Message(this, text, kMissingCaption, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes ||
        closed_)
        return;
    RemoveArchiveRows({path});
}

void TMain::RemoveArchiveRows(const std::vector<std::string>& paths) {
    // Backwards, so the rows still to visit keep their indices and item r + 1 stays row r's.
    bool removed = false;
    for (int r = LVF->RowCount() - 1; r >= 0; --r) {
        if (std::find(paths.begin(), paths.end(), LVF->Row(r).Path()) == paths.end()) continue;
        if (CB->currentIndex() == r + 1) {
            const QSignalBlocker quiet(CB);
            CB->setCurrentIndex(0);
            LVF->setVisible(true);
        }
        CB->removeItem(r + 1);
        LVF->DeleteRow(r);
        removed = true;
    }
    if (!removed) return;
    if (LVF->isVisible()) {
        ExtractAction->setEnabled(LVF->SelCount() > 0);
        RemoveAction->setEnabled(LVF->SelCount() > 0);
    }
    UpdateStatus();
}

void TMain::LVMouseUp(ListView* sender) {
    // The release that ends a double-click on the archive list arrives after the list was hidden
    // for the contents; it says nothing about what the user can do now.
    if (sender->isHidden()) return;
    ExtractAction->setEnabled(sender->SelCount() > 0);
    // Members can be deleted only from an archive whose kind has the command.
    const int shown = ShownArchive();
    const ArcKindRow* kind = shown >= 0 ? KindRow(LVF->Row(shown).Kind()) : nullptr;
    if (CB->currentIndex() == 0 || (kind && kind->Deletes())) RemoveAction->setEnabled(ExtractAction->isEnabled());
    UpdateStatus();
}

void TMain::LVKeyUp(ListView* sender) { LVMouseUp(sender); }

// --- Double-click and viewer ---------------------------------------------------------------

bool TMain::IsTextExtension(const std::string& ext) {
    std::string upper = ext;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* t : kTextExtensions)
        if (upper == t) return true;
    return false;
}

void TMain::LVDblClick(ListView* sender) {
    if (sender->SelCount() == 0 || work_) return;
    HandlerScope scope(*this);
    if (CB->currentIndex() == 0) {
        const std::vector<int> rows = LVF->SelectedRows();
        if (rows.empty()) return;
        // This archive's own item, not the first one that happens to share its name.
        const int item = ArchiveItem(rows.front());
        if (item >= CB->count()) return;
        CB->setCurrentIndex(item);
        CBChange();
        // Opened from the keyboard or the mouse, the contents take the keys next.
        if (!LVF->isVisible()) LVL->setFocus(Qt::OtherFocusReason);
        return;
    }
    const int shown = ShownArchive();
    const std::vector<int> rows = LVL->SelectedRows();
    if (rows.empty() || shown < 0 || !ArcDll) return;
    const ListRow& row = LVL->Row(rows.front());
    // The stored name reaches the member itself, also inside a folder.
    const std::string member(row.StoredName());
    const std::int64_t size = row.Size();
    if (!IsTextExtension(std::string(row.Text(1)))) {
        const std::string text = "【" + member + kViewTextTail;
        if (prompts_.Message(this, text, kViewCaption, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes) return;
        // The window may have closed while the question was up.
        if (closed_) return;
    }
    const std::string archive(LVF->Row(shown).Path());
    const std::int32_t kind = LVF->Row(shown).Kind();
    const TArcDll::KindLibrary& library = ArcDll->Library(kind);
    TArcDll::Printed printed;
    const int page = LVF->Row(shown).NamesCodePage();
    const auto print = [&](const std::string& password) {
        RunWork("【読込中】", [&](WorkRun& run) {
            const NamesCodePageScope pageScope(library, page);
            run.BeginArchive(1, 1, member);
            library.SetProgress(&WorkRun::Callback, &run);
            printed = library.PrintMemberResult(archive, member, password);
            library.SetProgress(nullptr, nullptr);
        });
        return printed.Result;
    };
    std::string kept = KeptPassword(archive);
    print(kept);
    if (closed_ || !RetryWithPassword(archive, kind, printed.Result, kept, print)) return;
    if (printed.Text.empty()) {
        prompts_.Inform(
            this,
            "【" + member + "】を表示できません。\n" + EmptyPrintReason(kind, printed.Result, printed.Reason, size),
            kViewFailedCaption, MsgIcon::Information);
        return;
    }
    // Modeless and on its own; it frees itself when closed.
    auto* viewer = new TDisp(library, archive, member, prompts_, this, std::move(printed));
    // Clear of the one opened before, not on top of it.
    viewer->FramePosition = viewers_.PositionFor(*viewer);
    viewers_.Opened(viewer);
    viewer->show();
}

// --- Column sort ---------------------------------------------------------------------------

void TMain::LVColumnClick(ListView* sender, int column) {
    ListView* lv = sender->Tag() != 0 ? LVL : LVF;
    // The number columns sort by the numbers themselves: the ratio's "%1.1f" texts have no
    // padding, and a size wider than its padding would sort as text among the narrower ones.
    SortKey key = SortKey::Text;
    if (lv == LVL)
        key = column == 2 ? SortKey::Size : column == 3 ? SortKey::CompSize : column == 4 ? SortKey::Ratio : key;
    SortByColumn(*lv, column, SortToggle != 0, key);
    SortToggle = SortToggle == 0 ? 100 : 0;
}

// --- Help ----------------------------------------------------------------------------------

int TMain::HelpContextOf(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (auto* lv = qobject_cast<const ListView*>(w)) return lv->HelpContext();
        const QVariant v = w->property("HelpContext");
        if (v.isValid()) return v.toInt();
    }
    return 1;
}

void TMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        // The window's own focus child: the one that has the keyboard, or will when the window
        // is next active.
        desktop_.ShowHelp(HelpFile(), HelpContextAnchor(HelpContextOf(focusWidget() ? focusWidget() : this)));
        return;
    }
    QMainWindow::keyPressEvent(event);
}
