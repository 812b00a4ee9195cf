#pragma once
// The main window: the toolbar strip with the drop-down list and six buttons, the archive list
// LVF and the contents list LVL in the same place, and the five-panel status bar. What it shows
// and does is worked out by the units beside it: ListRow (the rows), StatusSummary (the status
// texts), ExtractionPlan (what an extraction does), ColumnSort, NotificationIcon (tray mode and
// its menu) and Appearance (fonts, colours and hints).
#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Appearance.h"
#include "app/ListView.h"
#include "app/NotificationIcon.h"
#include "app/ProgramFiles.h"
#include "app/ViewerCascade.h"
#include "archive/TArcDll.h"
#include "settings/OptData.h"
#include "settings/TDlgUtl.h"

class QAction;
class QComboBox;
class QLabel;
class QToolButton;
class Desktop;
class PrivateTemp;
class Prompts;
class QDrag;
class WorkRun;
struct ExtractionJob;
struct ExtractionReport;

class TMain : public QMainWindow {
    Q_OBJECT
public:
    // `programFolder` (with a trailing "/") holds the settings file and the help; the archiver
    // libraries are searched in `libraryFolders`, then, with `standardSearch`, by the system.
    // `argv` is the program's command line, program name first.
    TMain(std::string programFolder, std::vector<std::string> libraryFolders, Prompts& prompts, Desktop& desktop,
          std::vector<std::string> argv, bool standardSearch = false, QWidget* parent = nullptr);
    ~TMain() override;

    static constexpr const char* kCaption = kProgramCaption;
    static constexpr const char* kDeleteText = "選択されているファイルを書庫から削除してもいいですか";
    static constexpr const char* kDeleteCaption = "【削除確認】";

    // Controls.
    QWidget* ToolStrip = nullptr;  // the strip above the lists: CB and the six buttons
    QComboBox* CB = nullptr;
    // The toolbar's commands, each with its button. The remove command clears the selected
    // archives from the archive list, or deletes the selected members from the archive shown.
    QAction* ExtractAction = nullptr;
    QAction* OpenAction = nullptr;
    QAction* RemoveAction = nullptr;
    QAction* ExplorerAction = nullptr;
    QAction* OptionsAction = nullptr;
    QAction* HelpAction = nullptr;
    QAction* ExitAction = nullptr;
    QToolButton* ExtractButton = nullptr;
    QToolButton* OpenButton = nullptr;
    QToolButton* RemoveButton = nullptr;
    QToolButton* ExplorerButton = nullptr;
    QToolButton* OptionsButton = nullptr;
    QToolButton* HelpButton = nullptr;
    QToolButton* ExitButton = nullptr;
    ListView* LVF = nullptr;
    ListView* LVL = nullptr;
    QStatusBar* SB = nullptr;
    std::array<QLabel*, 5> SBPanels{};

    // Fields.
    // The notification-area icon and its popup menu; tray mode while it is active.
    NotificationIcon* TrayIcon = nullptr;
    std::string ExeDir;
    TOptData OptData{};

    // Program-wide objects made at creation and freed at close.
    std::unique_ptr<TDlgUtl> DlgUtl;
    std::unique_ptr<TArcDll> ArcDll;

    // False when the window is to stay hidden when the program starts (hidden start in tray mode).
    bool ShowMainForm = true;
    // Whether the desktop offers a notification area; tests stand in for one.
    static std::function<bool()> TrayAvailable;
    // True exactly while a listing runs; a listing asked for meanwhile is dropped.
    bool ListingBusy = false;

    // Lifecycle.
    void FormCreate();
    void FormShow();
    void FormClose();
    void ApplyListFonts(const TOptData& settings);
    void CloseOrHide();

    // Lists and summary.
    std::uint8_t AddArchive(const std::string& path);
    // As above; a refused path gets the reason in `why`.
    std::uint8_t AddArchive(const std::string& path, std::string& why);
    void ListContents(const std::string& path);
    void UpdateStatus();
    void UpdateModeHints();

    // Files dropped onto the window, in drop order: each offered to AddArchive, then one UpdateStatus.
    void Dispatch(const std::vector<std::string>& droppedPaths);
    // The notification-area icon was double-clicked: show the window if hidden, else hide it.
    void TrayDoubleClick();
    // Archives handed over by a later start of the program: added as a drop adds them (a path
    // that is not absolute is refused with the rest), and the window comes to the front, also
    // from the notification area. None: it only comes to the front. While a run works they wait
    // for its end.
    void OpenFromOutside(const std::vector<std::string>& paths);
    // Shows the window, restored if minimised, raised and made active.
    void BringToFront();
    // The paths of the archive list's rows, in list order.
    std::vector<std::string> ListedArchives() const;
    // The code page chosen for the names of the archive at `path` (an index of kNameCodePages; 0,
    // the libraries' own choice, for an archive not listed).
    int NamesCodePageOf(const std::string& path) const;
    // Archive-list row `row`'s names are read in kNameCodePages[index] from now on, while the row
    // is listed: its contents, when on show, are listed again.
    void ChooseNamesCodePage(int row, int index);

    // The file managers' extraction, with the window never shown: each archive into its own
    // folder, or with `ownFolders` into a folder named after it there (none when the archive
    // holds exactly one top-level entry), with the progress dialog, the password prompt and the
    // report of the window's own run. Paths are checked as a drop checks them, the refused told
    // in one message; DelAfter is honoured. 0 when every archive came out whole, otherwise 1.
    int ExtractWithoutWindow(const std::vector<std::string>& archives, bool ownFolders);

    // The toolbar's remove command (its others are RunExtraction and CloseOrHide, and the private
    // OpenArchives, OpenFileManager, OpenOptions and OpenHelp).
    void RemoveSelected();

    // Drop-down list and selection.
    void CBChange();
    void LVMouseUp(ListView* sender);
    void LVKeyUp(ListView* sender);

    // The extract button: the selected archives whole, or the selected members of the archive shown.
    void RunExtraction();

    // A double-click on either list: an archive row shows its contents, a member row its text.
    void LVDblClick(ListView* sender);
    // Whether the viewer opens a member of extension `ext` (no dot) without asking first.
    static bool IsTextExtension(const std::string& ext);

    // The selected rows of the contents list dragged out of the window, once extracted (DragOut.cpp).
    void DragSelectedOut();
    // Carries a drag out to wherever the user drops it, and frees the drag when it is done;
    // tests stand in for the desktop's drag.
    static std::function<Qt::DropAction(QDrag&)> ExecDrag;

    // A click on a header of the contents list sorts by that column, ascending and descending in turn.
    void LVColumnClick(ListView* sender, int column);
    // 0 or 100: the direction of the next header click, shared by every column and every listing.
    static int SortToggle;
    // The outer frame's geometry (title bar and borders included): what the settings keep.
    QRect FrameRect() const;
    // The frame the window manager draws around the window; tests stand in for one.
    static std::function<QMargins(const QWidget*)> FrameMarginsOf;

    // The text of status panel i.
    std::string PanelText(int i) const;
    // The help file beside the program.
    std::string HelpFile() const { return ExeDir + "Tovra2.html"; }
    // The help context of `w`: its own, else the nearest parent's; the window's is 1.
    static int HelpContextOf(const QWidget* w);

    // Whether library work runs behind the progress dialog right now.
    bool WorkRunning() const { return work_ != nullptr; }
    // Whether the window has been closed (its objects may still wait for a handler to return).
    bool Closing() const { return closed_; }

    // Hiding notes the frame first, while the window manager still draws it.
    void setVisible(bool visible) override;

public slots:
    // The first selected member (or folder) of the archive shown, extracted into the private
    // temporary folder and opened there with the desktop's default application for its type.
    void OpenWithDefaultApp();

signals:
    // The window closed: the program ends.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr const char* kArchiveListItem = "圧縮ﾌｧｲﾙ一覧";
    static constexpr const char* kViewCaption = "【表示確認】";
    static constexpr const char* kViewTextTail = "】はバイナリーファイルの恐れがあります。それでも見ますか？";
    // Member extensions taken for text, opened in the viewer without a question.
    static constexpr const char* kTextExtensions[14] = {"INI", "CPP", "PAS", "BAT", "ASM", "TXT", "~CP",
                                                        "~PA", "MAK", "~MA", "H",   "~H",  "DPR", "~DP"};
    static constexpr const char* kRefusedCaption = "【追加できないファイル】";
    static constexpr const char* kOpenTitle = "書庫を開く";
    static constexpr const char* kListingFailedCaption = "【一覧を読めません】";
    static constexpr const char* kMissingCaption = "【書庫が見つかりません】";
    static constexpr const char* kDeleteFailedCaption = "【削除失敗】";
    static constexpr const char* kViewFailedCaption = "【表示できません】";
    static constexpr const char* kExplorerCaption = "【ファイルマネージャー】";
    static constexpr const char* kNoFileManagerText =
        "フォルダを開けませんでした。ファイルマネージャーが見つかりません。";

    // The Open dialog: several archives of the served kinds at once, added as a drop adds them.
    void OpenArchives();
    void OpenFileManager();
    void OpenOptions();
    void OpenHelp();
    // Places and sizes the window so that its frame covers `frame`, pulled onto the nearest screen
    // when no screen shows its title strip. Placed again once the window manager has framed it.
    // Not `sized`: only the frame's position counts, and the client area keeps its size.
    void PlaceFrame(const QRect& frame, bool sized = true);

    // Drop-down item k >= 1 stands for archive-list row k - 1: these two say so, and nothing else does.
    static int ArchiveItem(int row) { return row + 1; }
    // The archive-list row of the archive whose contents the drop-down list shows; -1 while it
    // shows the archive list.
    int ShownArchive() const;
    // Removes archive-list row `row` and its drop-down item.
    void RemoveArchive(int row);

    void BuildForm();
    void BuildToolStrip(QWidget* strip);
    void BuildLists(QWidget* area);
    void BuildStatusBar();
    void ConnectHandlers();
    void RemoveSelectedArchives();
    // The archive at `path` has gone from disk: asks whether its row should go too.
    void OfferToRemoveMissing(const std::string& path);
    // The rows (and drop-down items) of the archives at `paths`.
    void RemoveArchiveRows(const std::vector<std::string>& paths);
    void DeleteSelectedMembers();
    void SetPanel(int i, const std::string& text);
    // The archive list's row for the archive at `path`, of `kind`.
    ListRow ArchiveRowOf(const std::string& path, std::int32_t kind);
    // Lists the contents of the archive at `path` through `kind`'s library.
    void ListContents(const std::string& path, std::int32_t kind);
    // Panel i as wide as its text needs, never narrower than designed.
    void FitPanel(int i);

    // A handler that may wait (on a dialog, or on work behind the progress dialog) holds one: a
    // close meanwhile marks the window closed at once, but frees what the handler still uses, and
    // tells the program to end, only when the outermost handler returns.
    class HandlerScope {
    public:
        explicit HandlerScope(TMain& w) : w_(w) { ++w_.handlerDepth_; }
        ~HandlerScope() { Done(); }
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;
        // The handler uses nothing a close frees any more (before it closes the window itself).
        void Done() {
            if (done_) return;
            done_ = true;
            if (--w_.handlerDepth_ == 0 && w_.teardownPending_) {
                w_.teardownPending_ = false;
                w_.FinishClose();
            }
        }

    private:
        TMain& w_;
        bool done_ = false;
    };
    void FinishClose();
    // Runs `job` on a worker thread behind a progress dialog titled `caption`.
    void RunWork(const std::string& caption, const std::function<void(WorkRun&)>& job);
    // Extracts `jobs` (archives `first` + 1 ... of `total`) into `report`; false once cancelled.
    bool ExtractJobs(const std::vector<ExtractionJob>& jobs, const std::vector<std::string>& folders, int first,
                     int total, ExtractionReport& report);
    // The password kept for `archive` (empty: none, or its kind takes none).
    std::string KeptPassword(const std::string& archive) const;
    // After a command on `archive` of `kind` ended with `result`, tried with `tried` (empty: none):
    // while the result asks for a password and the kind takes one, the user is asked for it and
    // `retry` runs the command again with the answer, giving its result. A password that opens
    // the archive is kept for it; `tried` is wiped. False when the window closed meanwhile.
    bool RetryWithPassword(const std::string& archive, std::int32_t kind, int& result, std::string& tried,
                           const std::function<int(const std::string&)>& retry);
    // Overwrites and forgets every kept password.
    void WipePasswords();
    // The selected rows of the contents list (only the first with `firstOnly`) extracted into a
    // new private temporary folder: the paths to offer, in list order. Empty when there is
    // nothing to offer; a failure is told under `caption`, a cancel is not.
    std::vector<std::string> TakeOutSelected(bool firstOnly, const char* caption);
    void SetUpDragOut();
    // Offers `paths` to the archive list as a drop does, then one status refresh; the refused,
    // `refused` before them, are told in one message.
    void AddAsDropped(const std::vector<std::string>& paths, std::vector<std::pair<std::string, std::string>> refused);
    // Tells the refused paths, one message for them all.
    void TellRefused(const std::vector<std::pair<std::string, std::string>>& refused);
    // The tray icon's tip shows the run's per mille (-1: no total known); kTrayTipRestore puts
    // the icon's own tip back.
    void ShowWorkInTray(int perMille);
    static constexpr int kTrayTipRestore = -2;

    std::vector<std::string> libraryFolders_;
    bool standardSearch_;
    std::string programFolder_;
    std::vector<std::string> argv_;
    Prompts& prompts_;
    Desktop& desktop_;
    bool closed_ = false;
    // A placement made before the window manager's frame was known, and the margins it assumed.
    QRect wantedFrame_;
    bool wantedSized_ = true;
    int placement_ = 0;
    QMargins assumedMargins_;
    // The frame margins the window manager drew while the window was shown; a hidden window is
    // reported no frame (openbox unframes it), and keeps these.
    mutable QMargins knownMargins_;
    QMargins FrameMargins() const;
    // Whether the window has been shown in this run: a window never shown has no geometry or
    // column widths of its own to store.
    bool shown_ = false;
    void PlaceAgainWhenFramed();
    int handlerDepth_ = 0;
    bool teardownPending_ = false;
    bool commandLineTold_ = false;
    WorkRun* work_ = nullptr;
    QString trayTip_;  // the tray icon's own tip while a run shows its progress there
    // Handed-over archives that wait for a run to end.
    std::vector<std::string> handedOver_;
    // The folder of the archives opened last with the Open dialog in this run; empty at first.
    std::string openFolder_;
    // Passwords that opened an archive, by its path; in memory only, wiped when the window closes.
    std::map<std::string, std::string> passwords_;
    // Where dragged and opened members are extracted; made at first use, removed at close.
    std::unique_ptr<PrivateTemp> privateTemp_;
    // The viewers opened, for placing the next one.
    ViewerCascade viewers_;
};
