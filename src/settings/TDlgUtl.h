#pragma once
// The folder browser of the settings layer, through the Prompts seam. (No lookup of an archive by
// its file name among the drop-down list's items: two archives may share a name, so every caller
// goes by the row's own index instead.)
#include <string>

class QWidget;
class Prompts;

class TDlgUtl {
public:
    explicit TDlgUtl(Prompts& prompts) : prompts_(prompts) {}

    // The chosen folder with a trailing "/", or an empty text on cancel. The browser opens where
    // a folder was last chosen through this object, and on `initial` until one was; a trailing
    // "/" is dropped before it opens (the root stays "/").
    std::string BrowseFolder(QWidget* owner, const std::string& title, std::string initial) const;
    // The folder chosen last, without its trailing "/" (the root stays "/"); empty until one is.
    const std::string& LastChosen() const { return lastChosen_; }

private:
    Prompts& prompts_;
    // One program-wide object lives for the whole run: a choice counts for the rest of it.
    mutable std::string lastChosen_;
};
