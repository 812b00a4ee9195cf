#pragma once
// The contents list's フォルダ column: where each entry lies, the folder part of its stored name.
// It comes after the columns whose widths the settings record keeps, and keeps none itself: the
// record's eight width slots are its own, and the last one stays the spare it always was.
#include <vector>

#include "app/ListRow.h"

// The column, and its text in a contents row.
inline constexpr int kFolderColumn = 7;
// The contents list's columns whose widths the settings keep: those before the folder column.
inline constexpr int kStoredContentsColumns = kFolderColumn;

// Whether any of `rows` lies inside a folder: only then does the folder column show, and a flat
// archive's list looks as it always did.
inline bool HoldsFolders(const std::vector<ListRow>& rows) {
    for (const ListRow& row : rows)
        if (!row.Text(kFolderColumn).empty()) return true;
    return false;
}
