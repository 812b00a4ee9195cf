#include "settings/TDlgUtl.h"

#include "platform/Prompts.h"

std::string TDlgUtl::BrowseFolder(QWidget* owner, const std::string& title, std::string initial) const {
    if (!lastChosen_.empty()) initial = lastChosen_;
    if (initial.size() > 1 && initial.back() == '/') initial.pop_back();
    std::string folder = prompts_.BrowseFolder(owner, title, initial);
    if (folder.empty()) return folder;
    lastChosen_ = folder;
    if (lastChosen_.size() > 1 && lastChosen_.back() == '/') lastChosen_.pop_back();
    if (folder.back() != '/') folder += '/';
    return folder;
}
