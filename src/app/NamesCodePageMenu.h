#pragma once
// ファイル名の文字コード: the submenu of the archive list's right-click menu that chooses the code
// page an archive's names are read in, its current page checked.
#include <functional>

class QMenu;
class QWidget;

// The menu, owned by `parent`: 自動 and the pages of kNameCodePages in their order, in groups
// (Japanese, Chinese and Korean, the others), `current` checked. Choosing an entry calls `choose`
// with its index, once the menu has closed.
QMenu* NamesCodePageMenu(QWidget* parent, int current, std::function<void(int)> choose);
