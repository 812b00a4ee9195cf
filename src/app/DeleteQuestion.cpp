#include "app/DeleteQuestion.h"

#include <string_view>
#include <unordered_set>

bool IsFolderRow(const ListRow& row) {
    // The attribute text is the sixth subitem of a contents row.
    const std::string_view attr = row.Text(6);
    return !attr.empty() && (attr[0] == 'D' || attr[0] == 'd');
}

DeletionScope ScopeOfDeletion(const std::vector<ListRow>& rows, const std::vector<char>& selected) {
    DeletionScope scope;
    // Names rather than rows: the library takes every entry of a name it is given, so a second
    // entry stored under the same name goes with the selected one.
    std::unordered_set<std::string_view> names, folders;
    for (std::size_t r = 0; r < rows.size() && r < selected.size(); ++r)
        if (selected[r]) names.insert(rows[r].StoredName());
    // A name is a folder's when a folder entry bears it, whichever of its entries was selected.
    for (std::size_t r = 0; r < rows.size() && !names.empty(); ++r)
        if (IsFolderRow(rows[r]) && names.count(rows[r].StoredName()) > 0 &&
            folders.insert(rows[r].StoredName()).second)
            scope.Folders.push_back(static_cast<int>(r));
    if (names.empty()) return scope;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string_view name = rows[r].StoredName();
        // Below a selected folder when some folder above it is one: a look-up per "/" of the name,
        // so that selecting every folder of a large archive stays linear in its entries.
        bool below = false;
        if (!folders.empty())
            for (std::size_t slash = name.find('/'); slash != std::string_view::npos && !below;
                 slash = name.find('/', slash + 1))
                below = folders.count(name.substr(0, slash)) > 0;
        if (below) scope.Below.push_back(static_cast<int>(r));
        if (below || names.count(name) > 0) scope.Rows.push_back(static_cast<int>(r));
    }
    return scope;
}

std::string DeleteQuestion(const std::string& firstLine, const std::vector<ListRow>& rows,
                           const std::vector<char>& selected) {
    const DeletionScope scope = ScopeOfDeletion(rows, selected);
    std::string text = firstLine + "\n\n";
    if (scope.Rows.empty()) return text + "ファイルが選択されていないので、何も削除されません。";
    bool anyFolder = false;
    for (int r : scope.Rows) anyFolder = anyFolder || IsFolderRow(rows[static_cast<std::size_t>(r)]);
    text += "書庫から " + std::to_string(scope.Rows.size()) +
            (anyFolder ? " 個のファイルとフォルダ" : " 個のファイル") + "が削除されます。";
    if (scope.Folders.empty()) return text;
    constexpr std::size_t kFoldersNamed = 3, kNamesListed = 10;
    text += "\nフォルダ";
    for (std::size_t i = 0; i < scope.Folders.size() && i < kFoldersNamed; ++i)
        text += "【" + std::string(rows[static_cast<std::size_t>(scope.Folders[i])].StoredName()) + "】";
    if (scope.Folders.size() > kFoldersNamed)
        text += "ほか " + std::to_string(scope.Folders.size() - kFoldersNamed) + " 個";
    // Short lines: the box would break a long one wherever it likes.
    if (scope.Below.empty()) return text + (scope.Folders.size() == 1 ? "は空です。" : "はどれも空です。");
    text += "の中の " + std::to_string(scope.Below.size()) + " 個も、すべて一緒に削除されます：";
    for (std::size_t i = 0; i < scope.Below.size() && i < kNamesListed; ++i) {
        const ListRow& row = rows[static_cast<std::size_t>(scope.Below[i])];
        text += "\n　" + std::string(row.StoredName()) + (IsFolderRow(row) ? "/" : "");
    }
    if (scope.Below.size() > kNamesListed)
        text += "\n　…ほか " + std::to_string(scope.Below.size() - kNamesListed) + " 個";
    return text;
}
