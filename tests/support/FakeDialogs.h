#pragma once
// Dialogs and desktop for the windows under test: they answer from queues and record what was
// asked, so no test ever waits on a real dialog.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Prompts.h"

class QPrinter;

class FakePrompts : public Prompts {
public:
    // Unanswered, a message gets the refusing answer: No for Yes/No, Cancel for OK/Cancel.
    MsgResult Message(QWidget*, const std::string& text, const std::string& caption, MsgIcon icon,
                      MsgButtons buttons) override;
    std::string BrowseFolder(QWidget*, const std::string& title, const std::string& initial) override;
    // Answers from openAnswers; an empty queue cancels.
    std::vector<std::string> OpenFiles(QWidget*, const std::string& title, const std::string& folder,
                                       const std::string& filter) override;
    bool ChooseFont(QWidget*, FontChoice& font) override;
    // A "chosen printer" is a PDF file, so printing can be checked without a printer.
    bool SetupPrinter(QWidget*, QPrinter& printer) override;
    void Inform(QWidget*, const std::string& text, const std::string& caption, MsgIcon icon) override;
    // Told as Inform tells ("caption|text" in told), the button's label noted in toldActions;
    // answers from actionAnswers, and an empty queue presses OK.
    bool InformWithAction(QWidget*, const std::string& text, const std::string& caption, MsgIcon icon,
                          const std::string& action) override;
    void Report(QWidget*, const std::string& caption, const std::string& lead, const std::string& body) override;
    std::unique_ptr<ProgressView> Progress() override;
    // Answers from passwordAnswers: a text is typed and confirmed, nullopt cancels; an empty
    // queue cancels.
    bool AskPassword(QWidget*, const std::string& archiveName, bool wrongBefore, std::string& password) override;
    // Answers from overwriteAnswers; an empty queue answers 中止. Records the question in
    // `asked` as "overwrite|target|existing size|entry size", the whole question in
    // overwriteQuestions, and whether it came on the thread that made this object.
    OverwriteAnswer AskOverwrite(QWidget* owner, const OverwriteQuestion& question,
                                 const std::function<bool()>& stopped) override;

    // Called as each question is asked, before it is answered (e.g. to close the window meanwhile).
    std::function<void(const std::string& asked)> onAsk;
    // "caption|text" of each outcome told; the icon of each.
    std::vector<std::string> told;
    std::vector<MsgIcon> toldIcons;
    std::vector<std::string> toldActions;
    std::deque<bool> actionAnswers;
    // "caption|lead|body" of each report window.
    std::vector<std::string> reports;
    // What the progress dialogs went through: "open|caption", "show|k/n|archive|entry|done/total", "close".
    std::vector<std::string> progress;
    std::vector<ProgressReport> shown;
    // Asked at each report shown; true presses 中止 there.
    std::function<bool(const ProgressReport&)> cancelWhen;
    // Called at each report shown, after cancelWhen.
    std::function<void(const ProgressReport&)> onShow;

    std::deque<MsgResult> messageAnswers;
    std::deque<std::string> folderAnswers;
    std::deque<std::vector<std::string>> openAnswers;
    std::deque<FontChoice> fontAnswers;
    std::deque<std::string> pdfAnswers;
    std::deque<OverwriteAnswer> overwriteAnswers;
    std::vector<OverwriteQuestion> overwriteQuestions;
    std::vector<bool> overwriteOnOwnThread;
    std::vector<QWidget*> overwriteOwners;
    // Asked after onAsk while a question waits: whether the run counts as stopped then.
    std::vector<bool> overwriteStopped;
    std::deque<std::optional<std::string>> passwordAnswers;  // output file of each accepted print dialog
    // "message|caption|text", "folder|title|initial", "open|title|folder|filter", "font|name|size|style|colour",
    // "print|document", "password|archive" or "password|archive|wrong" (the last one tried did not open it)
    std::vector<std::string> asked;
    std::vector<MsgIcon> icons;
    std::vector<MsgButtons> buttons;
    std::thread::id thread = std::this_thread::get_id();
};

class FakeDesktop : public Desktop {
public:
    bool OpenFileManager(const std::string& folder) override {
        fileManager.push_back(folder);
        return hasFileManager;
    }
    bool hasFileManager = true;
    bool OpenWithDefaultApp(const std::string& path) override {
        opened.push_back(path);
        if (onOpen) onOpen(path);
        return hasDefaultApp;
    }
    bool hasDefaultApp = true;
    // Called at each opening, while the file is where it was opened.
    std::function<void(const std::string& path)> onOpen;
    std::vector<std::string> opened;
    void ShowHelp(const std::string& file, const std::string& anchor) override { help.push_back(file + "#" + anchor); }
    std::vector<std::string> fileManager;
    std::vector<std::string> help;
};
