#pragma once
// The two user-interface chores of the settings layer: finding a text among a drop-down list's
// items, and the folder browser (through the Prompts seam).
#include <string>

class QComboBox;
class QWidget;
class Prompts;

class TDlgUtl {
public:
    explicit TDlgUtl(Prompts& prompts) : prompts_(prompts) {}

    // Index of the first item equal to `text` when letter case is ignored (full-width letters
    // included), or -1.
    int ComboIndex(const QComboBox& combo, const std::string& text) const;

    // The chosen folder with a trailing "/", or an empty text on cancel. A trailing "/" of
    // `initial` is dropped before the browser opens (the root stays "/").
    std::string BrowseFolder(QWidget* owner, const std::string& title, std::string initial) const;

private:
    Prompts& prompts_;
};
