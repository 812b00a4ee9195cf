#pragma once
// The viewer window: the text of one archive member, printed into memory by its archiver library,
// in a read-only memo, with font change, printing and closing by button or single key. Every
// member opened gets a window of its own, which frees itself when closed.
#include <QColor>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "archive/TArcDll.h"

class QLabel;
class QPlainTextEdit;
class QPrinter;
class QStatusBar;
class QToolButton;
#include "Cp932.h"
#include "Utf16.h"
#include "Utf8.h"

class Prompts;
class TArcDll;

// The encodings a member's text is read in; Auto detects one (DetectTextEncoding).
enum class TextEncoding { Auto, ShiftJis, EucJp, Jis, Utf8, Utf16 };

// The encoding of a member's bytes: a byte-order mark first (UTF-8, UTF-16 either way), then
// UTF-16 without a mark (text where every other byte is zero), then valid UTF-8, then ISO-2022-JP
// escapes in 7-bit text, then uchardet's guess among Japanese encodings, where CP932 wins
// whenever the bytes read cleanly as CP932 as well as EUC-JP. CP932 when nothing else fits.
// `cut`: the bytes are the beginning of a longer text, so their last character may be split;
// each encoding is judged without it.
TextEncoding DetectTextEncoding(const std::string& bytes, bool cut = false);

// How many of `bytes` make whole characters in `encoding`: all of them, less a character begun at
// the end and not finished (a lead byte without its trail, half a UTF-16 pair or a high
// surrogate without its low half, an unfinished escape). Auto counts as Shift_JIS.
std::size_t WholeCharacters(const std::string& bytes, TextEncoding encoding);
// The encoding's name as the viewer shows it; UTF-16 with its byte order when `bytes` tell it.
QString EncodingName(TextEncoding encoding, const std::string& bytes = {});

// The member's bytes as text in `encoding` (detected for Auto); a byte-order mark is dropped,
// a byte that starts no character shows as U+FFFD. Line breaks are kept as they come.
QString DecodeMemberText(const std::string& bytes, TextEncoding encoding = TextEncoding::Auto);
using arc::IsValidUtf8;
// `text` cut to the memo's limit, never inside a surrogate pair.
QString LimitMemoText(const QString& text, qsizetype limit);

// Where each printed line lands. A line goes to row r of the current page; the next line goes to
// row r + 1 while (r + 2) × lineHeight is below the page height, else a new page is begun and the
// next line goes to row 0 of it. So a last line in the last row still begins a (blank) page.
struct PrintPlacement {
    int page;
    int row;
};
struct PrintPlan {
    std::vector<PrintPlacement> lines;
    int pages = 1;  // pages begun, the blank one after a full last page included
};
PrintPlan PaginateLines(int lineCount, int lineHeight, int pageHeight);

class TDisp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMemoLimit = 640000;
    static constexpr int kTextX = 10;  // left edge of printed lines, printer pixels
    // A text with a line longer than this many characters is not wrapped: wrapping one line of
    // hundreds of thousands of characters takes the memo seconds, again at every resize.
    static constexpr int kWrapLimit = 10000;

    // `library` is the archive's kind's; `memberName` is the member's name as the archive stores
    // it, and the print command takes it as is. `printed`, when given, is the print command's
    // answer, already had (the main window prints on a worker thread); otherwise the window
    // prints when it is first shown.
    TDisp(const TArcDll::KindLibrary& library, std::string archivePath, std::string memberName, Prompts& prompts,
          QWidget* parent = nullptr, std::optional<TArcDll::Printed> printed = std::nullopt);
    ~TDisp() override;

    std::string ArchivePath;
    std::string MemberName;
    // Where the frame's top-left goes at the first showing; none: centred on the screen.
    std::optional<QPoint> FramePosition;

    // Controls.
    QWidget* Panel1 = nullptr;
    // The buttons of the strip, one command each: ChangeFont, Print and CloseView.
    QToolButton* FontButton = nullptr;
    QToolButton* PrintButton = nullptr;
    QToolButton* CloseButton = nullptr;
    // Shows the encoding the text is read in; a click opens the encodings to read it in.
    QToolButton* EncodingButton = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QStatusBar* SB = nullptr;
    QLabel* SBPanel = nullptr;
    // Says why the text shown is not the whole member, when it is not.
    QLabel* SBNote = nullptr;

    // Fills the window from the archive; false when the library gave no text (the window then
    // closes without ever appearing).
    bool FormShow();
    // One typed character, as the form sees it before the focused control.
    void FormKeyPress(QChar key);
    void ChangeFont();
    void Print();
    void CloseView();
    // Sends the memo's lines, as the memo wraps them, to a printer already set up.
    bool PrintText(QPrinter& printer);
    // The memo's lines as shown: each paragraph split where the memo wraps it; a final line break
    // ends the last line rather than beginning an empty one.
    std::vector<QString> MemoLines() const;
    // The font printing uses: the memo's, sized in points.
    QFont PrintFont() const;
    // Reads the member's text again in `encoding` (Auto: detected again).
    void ReadAs(TextEncoding encoding);
    // The encoding chosen for the text (Auto while detected) and the one it is read in.
    TextEncoding ChosenEncoding() const { return chosen_; }
    TextEncoding ShownEncoding() const { return shownEncoding_; }
    // The memo's context menu: its own entries, then the encodings to read the text in, the
    // one chosen checked. The caller owns it.
    QMenu* BuildContextMenu();
    // The encodings alone, as the encoding button opens them. The caller owns it.
    QMenu* BuildEncodingMenu();
    // Opens the encoding button's menu below it, without waiting for a choice; the menu, while
    // open (it deletes itself when closed).
    void ShowEncodingMenu();
    QMenu* EncodingMenu() const { return encodingMenu_; }
    // The bytes of the member shown: all the library printed, or when the print buffer cut the
    // text, those up to the last whole character of the encoding in use.
    std::size_t ShownBytes() const { return shownBytes_; }
    // The text colour as chosen (black at first): printed as it is, and drawn on screen as it is
    // unless it would hardly show on the palette's background.
    QColor TextColor() const { return textColor_; }
    void SetTextColor(const QColor& color);

protected:
    void setVisible(bool visible) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    bool KeyPreview(QKeyEvent* event);

    // Decodes bytes_ into the memo; true when the memo had to cut the text.
    bool ShowText();
    void AddEncodingChoices(QMenu* menu);
    // The status bar's note: why the text shown is not the whole member, and that long lines
    // are not wrapped.
    void UpdateNote();

    const TArcDll::KindLibrary& library_;
    Prompts& prompts_;
    std::optional<TArcDll::Printed> printed_;
    bool shown_ = false;
    std::string bytes_;  // the member's text as the library printed it
    TextEncoding chosen_ = TextEncoding::Auto;
    TextEncoding shownEncoding_ = TextEncoding::Auto;
    bool printCut_ = false;   // the library's buffer held only the text's beginning
    bool memoCut_ = false;    // the memo held only the text's beginning
    bool longLines_ = false;  // a line beyond kWrapLimit: the memo does not wrap
    std::size_t shownBytes_ = 0;
    QPointer<QMenu> encodingMenu_;
    QColor textColor_;
};

// The viewer made last, while it exists; the hand-over reference right after creation.
extern TDisp* Disp;
