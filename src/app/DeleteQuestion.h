#pragma once
// What goes when members are deleted from an archive, and the question that says so before. The
// library removes, for every name it is handed, every entry of exactly that name and, for a
// folder, everything stored below it: a selected folder row takes its whole folder with it.
#include <string>
#include <vector>

#include "app/ListRow.h"

// Whether a contents row stands for a folder entry: its attributes say so ("D…", or a Unix
// mode text "d…").
bool IsFolderRow(const ListRow& row);

struct DeletionScope {
    // Every row that goes, in list order.
    std::vector<int> Rows;
    // The folder entries whose names are selected, one row for each name, in list order.
    std::vector<int> Folders;
    // The rows below a selected folder, in list order: they go with it, selected or not.
    std::vector<int> Below;
};

// What deleting the `selected` rows (one flag per row) of `rows` removes.
DeletionScope ScopeOfDeletion(const std::vector<ListRow>& rows, const std::vector<char>& selected);

// The question: `firstLine` as it is, then how many members go, and for selected folders that
// everything in them goes too, with the first ten of those names (folders with a trailing "/")
// and how many more.
std::string DeleteQuestion(const std::string& firstLine, const std::vector<ListRow>& rows,
                           const std::vector<char>& selected);
