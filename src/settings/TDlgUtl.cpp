#include "settings/TDlgUtl.h"

#include <QComboBox>

#include "platform/Prompts.h"

int TDlgUtl::ComboIndex(const QComboBox& combo, const std::string& text) const {
    const QString wanted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (int i = 0; i < combo.count(); ++i)
        if (combo.itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

std::string TDlgUtl::BrowseFolder(QWidget* owner, const std::string& title, std::string initial) const {
    if (initial.size() > 1 && initial.back() == '/') initial.pop_back();
    std::string folder = prompts_.BrowseFolder(owner, title, initial);
    if (folder.empty()) return folder;
    if (folder.back() != '/') folder += '/';
    return folder;
}
