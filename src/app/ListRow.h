#pragma once
// One row of either list of the main window: the texts it shows, and, for the rows the program
// makes, the values it works with. The texts lie end to end in one string: a listing of 100,000
// entries makes a heap block per row instead of one per text, and half the memory. The path or
// stored name a row stands for is kept at the end of the same block, after the texts.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "archive/TEntryRow.h"
#include "settings/TFileUtl.h"

class ListRow {
public:
    // The caption and at most seven subitems (a contents row has seven, the folder last).
    static constexpr int kMaxTexts = 8;

    ListRow() = default;
    ListRow(std::string_view caption, std::initializer_list<std::string_view> subItems);
    ListRow(std::string_view caption, const std::vector<std::string>& subItems);

    // Appends the next text: the caption first, then the subitems in order. Texts past
    // kMaxTexts are not kept.
    void Add(std::string_view text);
    // Room for `bytes` of texts, so that adding them allocates once.
    void Reserve(std::size_t bytes) { texts_.reserve(bytes); }

    // Column 0 is the caption, column c the subitem c - 1; a missing subitem reads empty.
    std::string_view Text(int column) const;
    std::string_view Caption() const { return Text(0); }
    int SubItemCount() const { return Count() > 0 ? Count() - 1 : 0; }

    // Of an archive-list row: the archive's full path, its kind (decided once, when it was
    // listed), its entry count and file size.
    std::string_view Path() const { return Key(); }
    std::int32_t Kind() const { return kind_; }
    std::int32_t EntryCount() const { return entries_; }
    std::int64_t Size() const { return size_; }
    // Of an archive-list row: the code page its names are read in, chosen by hand (an index of
    // kNameCodePages; 0 for the libraries' own choice).
    int NamesCodePage() const { return codePage_; }
    void SetNamesCodePage(int index) { codePage_ = static_cast<std::uint8_t>(index); }
    // Of a contents row: the member's name exactly as stored (folders included), its original
    // size (Size), compressed size and ratio in tenths of a percent.
    std::string_view StoredName() const { return Key(); }
    std::int64_t CompSize() const { return compSize_; }
    std::uint16_t RatioPermille() const { return ratio_; }

    friend ListRow ArchiveRow(const std::string& path, std::int32_t kind, std::int32_t entries, std::int64_t size,
                              const TCalendarTime& time, const TFileUtl& fu);
    friend ListRow ContentsRow(const TEntryRow& entry);

private:
    std::string_view Key() const;
    // Appended after every text; a row has at most one.
    void SetKey(std::string_view key) { texts_.append(key); }
    // One more text, after the key is set: its first `length` bytes, which the block then holds
    // once for both (a contents row's folder is the start of its stored name). Nothing is added after it.
    void AddKeyStart(std::size_t length);
    // How many texts the row has.
    int Count() const { return count_ & ~kLastTextInKey; }
    static constexpr std::uint8_t kLastTextInKey = 0x80;  // in count_: the last text lies in the key

    std::string texts_;
    std::uint32_t ends_[kMaxTexts] = {};  // where each text ends in texts_
    std::int64_t size_ = 0;
    std::int64_t compSize_ = 0;
    std::int32_t entries_ = 0;
    std::uint16_t ratio_ = 0;
    std::uint8_t count_ = 0;      // with kLastTextInKey
    std::uint8_t kind_ = akNone;  // every ArcKind fits, and the row stays as large as it was
    std::uint8_t codePage_ = 0;   // in the padding after kind_
};

// The archive-list row of the archive at `path`, of `kind`: name, extension, entry count (0 when
// the library gave none), size, date and time, folder.
ListRow ArchiveRow(const std::string& path, std::int32_t kind, std::int32_t entries, std::int64_t size,
                   const TCalendarTime& time, const TFileUtl& fu = FileUtl());
// The contents row of one entry: name, extension, sizes, ratio, date and time, attributes, and
// the folder part of the stored name ("資料/テキスト/" of "資料/テキスト/a.txt"; empty at the top).
ListRow ContentsRow(const TEntryRow& entry);
