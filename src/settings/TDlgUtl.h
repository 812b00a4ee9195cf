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

    // The chosen folder with a trailing "/", or an empty text on cancel. A trailing "/" of
    // `initial` is dropped before the browser opens (the root stays "/").
    std::string BrowseFolder(QWidget* owner, const std::string& title, std::string initial) const;

private:
    Prompts& prompts_;
};
