#pragma once
// The main window: the toolbar strip with the drop-down list and six buttons, the archive list
// LVF and the contents list LVL in the same place, the five-panel status bar, and the popup menu
// of the notification-area icon.
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ListView.h"
#include "archive/TArcDll.h"
#include "settings/OptData.h"
#include "settings/TDlgUtl.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QToolButton;
class Desktop;
class Prompts;

// The program's state in the notification area. `Wnd` is non-zero exactly in tray mode, whether
// or not the desktop offers a tray to show `Icon` in.
struct TTrayIcon {
    std::uintptr_t Wnd = 0;
    std::uint32_t Id = 0;
    std::string Tip;
    QSystemTrayIcon* Icon = nullptr;
};

class TMain : public QMainWindow {
    Q_OBJECT
public:
    // `programFolder` (with a trailing "/") holds the settings file and the help; the archiver
    // libraries are searched in `libraryFolders`, then, with `standardSearch`, by the system.
    // `argv` is the program's command line, program name first.
    TMain(std::string programFolder, std::vector<std::string> libraryFolders, Prompts& prompts, Desktop& desktop,
          std::vector<std::string> argv, bool standardSearch = false, QWidget* parent = nullptr);
    ~TMain() override;

    static constexpr const char* kCaption = "トヴラ２  Version 2.00";
    static constexpr const char* kArchiveListItem = "圧縮ﾌｧｲﾙ一覧";
    // The folder browser's title when one folder serves the whole run.
    static constexpr const char* kDestTitle = "解凍先フォルダ選択";
    static constexpr const char* kDeleteText = "選択されているファイルを書庫から削除してもいいですか";
    static constexpr const char* kDeleteCaption = "【削除確認】";
    static constexpr const char* kViewCaption = "【表示確認】";
    static constexpr const char* kViewTextTail = "】はバイナリーファイルの恐れがあります。それでも見ますか？";
    // Member extensions taken for text, opened in the viewer without a question.
    static constexpr const char* kTextExtensions[14] = {"INI", "CPP", "PAS", "BAT", "ASM", "TXT", "~CP",
                                                        "~PA", "MAK", "~MA", "H",   "~H",  "DPR", "~DP"};

    // Controls.
    QWidget* Panel1 = nullptr;
    QComboBox* CB = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    ListView* LVF = nullptr;
    ListView* LVL = nullptr;
    QStatusBar* SB = nullptr;
    std::array<QLabel*, 5> SBPanels{};
    QMenu* PM = nullptr;
    QAction* PM_1 = nullptr;
    QAction* PM_2 = nullptr;
    QAction* PM_3 = nullptr;
    QAction* PM_4 = nullptr;

    // Fields.
    TTrayIcon TrayIcon;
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
    void ListContents(const std::string& path);
    void UpdateStatus();
    void UpdateModeHints();

    // Files dropped onto the window, in drop order: each offered to AddArchive, then one UpdateStatus.
    void Dispatch(const std::vector<std::string>& droppedPaths);
    // The notification-area icon was double-clicked: show the window if hidden, else hide it.
    void TrayDoubleClick();

    // Toolbar, drop-down list and selection.
    void SpeedButtonClick(QToolButton* sender);
    void CBChange();
    void LVMouseUp(ListView* sender);
    void LVKeyUp(ListView* sender);

    // The extract button: the selected archives whole, or the selected members of the archive shown.
    void RunExtraction();
    // The title of the folder browser asked once per archive: "【" + caption + "】の解凍を行うフォルダ選択".
    static std::string EachArchiveTitle(const std::string& caption);

    // A double-click on either list: an archive row shows its contents, a member row its text.
    void LVDblClick(ListView* sender);
    // Whether the viewer opens a member of extension `ext` (no dot) without asking first.
    static bool IsTextExtension(const std::string& ext);

    // A click on a header of the contents list sorts by that column, ascending and descending in turn.
    void LVColumnClick(ListView* sender, int column);
    // Negative, 0 or positive as row `a` sorts before, with or after row `b`; `data` is the column
    // plus 100 for descending order.
    int LVCompare(const ListView* sender, const ListRow& a, const ListRow& b, int data) const;
    // 0 or 100: the direction of the next header click, shared by every column and every listing.
    static int SortToggle;
    // The popup menu's opening (sender PM) and its items.
    void PMPopup(QObject* sender);

    // The text of status panel i.
    std::string PanelText(int i) const;
    // The help file beside the program.
    std::string HelpFile() const { return ExeDir + "Tovra2.html"; }
    // The help context of `w`: its own, else the nearest parent's; the window's is 1.
    static int HelpContextOf(const QWidget* w);

    Prompts& prompts() { return prompts_; }
    Desktop& desktop() { return desktop_; }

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

private:
    void BuildForm();
    void RemoveSelectedArchives();
    void DeleteSelectedMembers();
    void SetPanel(int i, const std::string& text);
    void AddTrayIcon();
    void RemoveTrayIcon();

    std::vector<std::string> libraryFolders_;
    bool standardSearch_;
    std::string programFolder_;
    std::vector<std::string> argv_;
    Prompts& prompts_;
    Desktop& desktop_;
    bool closed_ = false;
};

// The main window, from the start of its construction to its destruction.
extern TMain* Main;

// The tooltip timing the program sets: shown after 50 ms, kept up for 10 s.
inline constexpr int kHintPause = 50;
inline constexpr int kHintHidePause = 10000;
