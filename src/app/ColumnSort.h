#pragma once
// The contents list's sort by a clicked column.
#include "app/ListView.h"

// What a column sorts by: its text, or the number the row holds behind it.
enum class SortKey { Text, Size, CompSize, Ratio };

// Sorts the rows of `lv` by `column`, a stable sort: by the column's text under the user's
// collation with letter case counting, or by the rows' original or compressed sizes or ratios.
// A row without the column sorts as an empty text.
void SortByColumn(ListView& lv, int column, bool descending, SortKey key);
