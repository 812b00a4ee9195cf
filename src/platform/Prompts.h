#pragma once
// Every question the windows put to the user goes through this interface: message boxes, the
// folder browser, the font choice and the print set-up. The program passes QtPrompts; tests
// pass a fake that answers from a queue, so no test ever waits on a dialog.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ProgressView.h"

class QWidget;
class QPrinter;

enum class MsgIcon { None, Information, Warning, Question, Error };
enum class MsgButtons { Ok, OkCancel, YesNo };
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
    // Edits `font` in place; false on cancel, `font` then unchanged.
    virtual bool ChooseFont(QWidget* owner, FontChoice& font) = 0;
    // Lets the user pick and set up a printer; false on cancel.
    virtual bool SetupPrinter(QWidget* owner, QPrinter& printer) = 0;
    // Tells the user an outcome that needs no answer: a box with one OK button.
    virtual void Inform(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon) = 0;
    // A window with `lead` above the report text `body`, a button that copies the report to the
    // clipboard and one that closes it; returns when it is closed.
    virtual void Report(QWidget* owner, const std::string& caption, const std::string& lead, const std::string& body) = 0;
    // A fresh progress dialog, not yet open.
    virtual std::unique_ptr<ProgressView> Progress() = 0;
};

// The real dialogs.
class QtPrompts : public Prompts {
public:
    MsgResult Message(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon,
                      MsgButtons buttons) override;
    std::string BrowseFolder(QWidget* owner, const std::string& title, const std::string& initial) override;
    bool ChooseFont(QWidget* owner, FontChoice& font) override;
    bool SetupPrinter(QWidget* owner, QPrinter& printer) override;
    void Inform(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon) override;
    void Report(QWidget* owner, const std::string& caption, const std::string& lead, const std::string& body) override;
    std::unique_ptr<ProgressView> Progress() override;
};
