#pragma once
// Every question the windows put to the user goes through this interface: message boxes, the
// folder browser, the font choice and the print set-up. The program passes QtPrompts; tests
// pass a fake that answers from a queue, so no test ever waits on a dialog.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFont;
class QMessageBox;
#include "platform/OverwriteQuestion.h"
#include "platform/ProgressView.h"

class QWidget;
class QPrinter;

enum class MsgIcon { None, Information, Warning, Question, Error };
// YesNoDefaultNo: Yes and No with No preselected, for a question whose Yes cannot be undone.
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoDefaultNo };
enum class MsgResult { Ok, Cancel, Yes, No };

// A font as the settings record keeps it: face, colour 0x00BBGGRR, size in points, style bits.
struct FontChoice {
    std::string Name;
    std::int32_t Color = 0;
    std::int32_t Size = 10;
    std::uint8_t Style = 0;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual MsgResult Message(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon,
                              MsgButtons buttons) = 0;
    // The folder the user chose, as the file system spells it (no trailing "/" added here), or
    // an empty text on cancel. `initial` may be empty: then nothing is preselected.
    virtual std::string BrowseFolder(QWidget* owner, const std::string& title, const std::string& initial) = 0;
    // Files to open, several at once, from a dialog titled `title` that opens in `folder` (empty:
    // its own default) and offers `filter` (Qt's form: "Text (*.a *.b);;Other (*)"). The chosen
    // paths, as the file system spells them; none on cancel.
    virtual std::vector<std::string> OpenFiles(QWidget* owner, const std::string& title, const std::string& folder,
                                               const std::string& filter) = 0;
    // Edits `font` in place; false on cancel, `font` then unchanged.
    virtual bool ChooseFont(QWidget* owner, FontChoice& font) = 0;
    // Lets the user pick and set up a printer; false on cancel.
    virtual bool SetupPrinter(QWidget* owner, QPrinter& printer) = 0;
    // Tells the user an outcome that needs no answer: a box with one OK button.
    virtual void Inform(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon) = 0;
    // The same box with a second button, labelled `action`, beside OK; true when the user pressed
    // that one.
    virtual bool InformWithAction(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon,
                                  const std::string& action) = 0;
    // A window with `lead` above the report text `body`, a button that copies the report to the
    // clipboard and one that closes it; returns when it is closed.
    virtual void Report(QWidget* owner, const std::string& caption, const std::string& lead,
                        const std::string& body) = 0;
    // A fresh progress dialog, not yet open.
    virtual std::unique_ptr<ProgressView> Progress() = 0;
    // Asks for the password of the archive `archiveName`, typed hidden unless the user ticks 表示;
    // `wrongBefore` says the last one tried did not open it. False on cancel (or an empty entry),
    // `password` then unchanged.
    virtual bool AskPassword(QWidget* owner, const std::string& archiveName, bool wrongBefore,
                             std::string& password) = 0;
    // 「同じ名前のファイルがあります」: whether the existing file of `question` is replaced, kept
    // (the member skipped), kept with the member written beside it, or the run stopped; with
    // 以降すべてに適用. Window-modal over `owner`. While it waits, `stopped` is asked now and then;
    // once it says yes (the run was stopped, or the window closed) the question ends as 中止.
    virtual OverwriteAnswer AskOverwrite(QWidget* owner, const OverwriteQuestion& question,
                                         const std::function<bool()>& stopped) = 0;
};

// Qt's own texts of the standard dialogs (Yes/No, the font, print and folder dialogs) in Japanese,
// whatever the locale says, since everything else the program shows is Japanese. Loaded once from
// Qt's translations folder; false when they are not installed there (the texts then stay English).
bool InstallJapaneseQtTexts();

// What the font dialog opens on for `font`: the face actually drawn (the installed stand-in for a
// face the system lacks), size and style.
QFont FontToOpen(const FontChoice& font);
// `before` after the font dialog, opened on `opened`, was confirmed with `chosen` and `color`: what
// the user left as it was stays as stored, the face name above all (a stand-in is not a choice).
FontChoice ChoiceAfterFontDialog(const FontChoice& before, const QFont& opened, const QFont& chosen,
                                 std::int32_t color);

// The PDF file that printing to a file proposes for a print job named `docName` (a member's
// stored name): the member's own file name, its extension replaced by ".pdf", in the user's
// documents folder (home when there is none).
std::string PdfFileProposal(const std::string& docName);

// A message box set up with text, caption, icon, buttons and the preselected button.
void PrepareMessageBox(QMessageBox& box, const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons);

// The same with a second button, labelled `action`, beside OK (Enter still presses OK); that button.
class QPushButton;
QPushButton* PrepareActionBox(QMessageBox& box, const std::string& text, const std::string& caption, MsgIcon icon,
                              const std::string& action);

// The real dialogs.
class QtPrompts : public Prompts {
public:
    MsgResult Message(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon,
                      MsgButtons buttons) override;
    std::string BrowseFolder(QWidget* owner, const std::string& title, const std::string& initial) override;
    std::vector<std::string> OpenFiles(QWidget* owner, const std::string& title, const std::string& folder,
                                       const std::string& filter) override;
    bool ChooseFont(QWidget* owner, FontChoice& font) override;
    bool SetupPrinter(QWidget* owner, QPrinter& printer) override;
    void Inform(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon) override;
    bool InformWithAction(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon,
                          const std::string& action) override;
    void Report(QWidget* owner, const std::string& caption, const std::string& lead, const std::string& body) override;
    std::unique_ptr<ProgressView> Progress() override;
    bool AskPassword(QWidget* owner, const std::string& archiveName, bool wrongBefore, std::string& password) override;
    OverwriteAnswer AskOverwrite(QWidget* owner, const OverwriteQuestion& question,
                                 const std::function<bool()>& stopped) override;
};

// The password prompt's window, before it runs: the archive named, the hidden entry, the 表示
// check box, OK and キャンセル. The entry is reachable by its object name "password", the box by
// "show".
class QDialog;
std::unique_ptr<QDialog> MakePasswordDialog(QWidget* owner, const std::string& archiveName, bool wrongBefore);
