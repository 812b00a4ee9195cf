#pragma once
// The desktop around the program: its file manager, its default applications and the help. The program passes
// QtDesktop; tests pass a fake that records what was asked.
#include <memory>
#include <string>

class Desktop {
public:
    virtual ~Desktop() = default;
    // A new file manager window on `folder`, or on the home folder when `folder` is empty; false
    // when the desktop has nothing that opens folders.
    virtual bool OpenFileManager(const std::string& folder) = 0;
    // The file or folder at `path` opened with the desktop's default application for its type;
    // false when the desktop could not start one (a desktop without applications starts none).
    virtual bool OpenWithDefaultApp(const std::string& /*path*/) { return false; }
    // The HTML help file `helpFile` in the program's help window, scrolled to `anchor`.
    virtual void ShowHelp(const std::string& helpFile, const std::string& anchor) = 0;
};

class QTextBrowser;

class QtDesktop : public Desktop {
public:
    QtDesktop();
    ~QtDesktop() override;
    bool OpenFileManager(const std::string& folder) override;
    bool OpenWithDefaultApp(const std::string& path) override;
    void ShowHelp(const std::string& helpFile, const std::string& anchor) override;

private:
    std::unique_ptr<QTextBrowser> help_;  // one help window for the whole run, made at first use
};

// The anchor of a help context number in the help file.
std::string HelpContextAnchor(int context);
// The anchor of the help button's topic.
inline constexpr const char* kHelpTopic = "HID00000001";
