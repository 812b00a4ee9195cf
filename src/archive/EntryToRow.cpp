#include <cstring>

#include "archive/TEntryRow.h"

namespace {
// Library texts are read within their fields: a library that forgot the NUL cannot make us read on.
template <std::size_t N>
std::string_view Field(const char (&f)[N]) {
    return std::string_view(f, strnlen(f, N));
}
}  // namespace

void EntryToRow(TEntryRow& row, const TEntryInfo& info, std::int32_t kind, const TFileUtl& fu) {
    const ArcKindRow* kindRow = KindRow(kind);
    if (!kindRow) {
        row = TEntryRow{};
        return;
    }
    // Every field is set, the texts assigned into the row's own strings: a row reused from entry
    // to entry then allocates nothing for all but the longest names.
    row.FullName.assign(Field(info.FileName));
    row.Attr.assign(Field(info.Attribute));
    row.Mode.assign(Field(info.Mode));
    // A "-" attribute (a Unix mode text) keeps the name whole, unless the kind always splits.
    if (!kindRow->SplitsModeNames && !row.Attr.empty() && row.Attr[0] == '-') {
        row.Name = row.FullName;
        row.Ext.clear();
    } else {
        fu.SplitName(row.FullName, row.Name, row.Ext);
    }
    row.OrgSize = info.OriginalSize;
    row.CompSize = info.CompressedSize;
    row.RatioPermille = info.Ratio;
    row.Year = ((info.Date >> 9) & 0x7F) + 1980;
    row.Month = (info.Date >> 5) & 0x0F;
    row.Day = info.Date & 0x1F;
    row.Hour = (info.Time >> 11) & 0x1F;
    row.Minute = (info.Time >> 5) & 0x3F;
    row.Second = (info.Time & 0x1F) * 2;
    row.Crc = info.Crc;
    row.Flag = info.Flag;
    row.OsType = info.OsType;
}
