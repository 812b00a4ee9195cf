#include "app/ListRow.h"

#include <algorithm>

#include "app/RowTexts.h"

namespace {
// One block for the caption and the subitems: their sizes first, then the texts.
template <class Texts>
void FillRow(ListRow& row, std::string_view caption, const Texts& subItems, std::size_t extra = 0) {
    std::size_t bytes = caption.size() + extra;
    for (std::string_view t : subItems) bytes += t.size();
    row.Reserve(bytes);
    row.Add(caption);
    for (std::string_view t : subItems) row.Add(t);
}
}  // namespace

ListRow::ListRow(std::string_view caption, std::initializer_list<std::string_view> subItems) {
    FillRow(*this, caption, subItems);
}

ListRow::ListRow(std::string_view caption, const std::vector<std::string>& subItems) {
    FillRow(*this, caption, subItems);
}

void ListRow::Add(std::string_view text) {
    if (Count() >= kMaxTexts || (count_ & kLastTextInKey)) return;
    texts_.append(text);
    ends_[count_++] = static_cast<std::uint32_t>(texts_.size());
}

std::string_view ListRow::Text(int column) const {
    if (column < 0 || column >= Count()) return {};
    const std::uint32_t begin = column == 0 ? 0 : ends_[column - 1];
    return std::string_view(texts_).substr(begin, ends_[column] - begin);
}

std::string_view ListRow::Key() const {
    const int before = Count() - ((count_ & kLastTextInKey) ? 2 : 1);
    return std::string_view(texts_).substr(before >= 0 ? ends_[before] : 0);
}

void ListRow::AddKeyStart(std::size_t length) {
    if (Count() == 0 || Count() >= kMaxTexts || (count_ & kLastTextInKey)) return;
    const std::uint32_t start = ends_[Count() - 1];
    ends_[Count()] = static_cast<std::uint32_t>(std::min(texts_.size(), start + length));
    count_ = static_cast<std::uint8_t>((Count() + 1) | kLastTextInKey);
}

ListRow ArchiveRow(const std::string& path, std::int32_t kind, std::int32_t entries, std::int64_t size,
                   const TCalendarTime& time, const TFileUtl& fu) {
    const std::int32_t count = entries < 1 ? 0 : entries;
    const std::vector<std::string> texts{fu.ExtOf(path), FormatInt(count), FormatInt(size),
                                         FormatDateTime(time.Year, time.Month, time.Day, time.Hour, time.Minute),
                                         fu.FolderOf(path)};
    ListRow row;
    FillRow(row, fu.BaseNameOf(path), texts, path.size());
    row.SetKey(path);
    row.kind_ = static_cast<std::uint8_t>(KindRow(kind) ? kind : akNone);
    row.entries_ = count;
    row.size_ = size;
    return row;
}

ListRow ContentsRow(const TEntryRow& e) {
    const std::string org = FormatInt(e.OrgSize, 10), comp = FormatInt(e.CompSize, 10);
    const std::string ratio = FormatPermille(e.RatioPermille);
    const std::string date = FormatDateTime(e.Year, e.Month, e.Day, e.Hour, e.Minute);
    // The libraries separate folders with "/" whatever the archive stored, and no byte of a
    // UTF-8 character is one: the folder is the name up to its last "/".
    const std::size_t slash = e.FullName.rfind('/');
    ListRow row;
    FillRow(row, e.Name, std::initializer_list<std::string_view>{e.Ext, org, comp, ratio, date, e.Attr},
            e.FullName.size());
    row.SetKey(e.FullName);
    row.AddKeyStart(slash == std::string::npos ? 0 : slash + 1);
    row.size_ = e.OrgSize;
    row.compSize_ = e.CompSize;
    row.ratio_ = e.RatioPermille;
    return row;
}
