#include "settings/TDlgUtl.h"

#include "platform/Prompts.h"

std::string TDlgUtl::BrowseFolder(QWidget* owner, const std::string& title, std::string initial) const {
    if (initial.size() > 1 && initial.back() == '/') initial.pop_back();
    std::string folder = prompts_.BrowseFolder(owner, title, initial);
    if (folder.empty()) return folder;
    if (folder.back() != '/') folder += '/';
    return folder;
}
