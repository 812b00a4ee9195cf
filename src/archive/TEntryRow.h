#pragma once
// One archive entry, ready for the contents list.
#include <cstdint>
#include <string>

#include "archive/ArcKinds.h"
#include "archiver.h"
#include "settings/TFileUtl.h"

struct TEntryRow {
    std::string FullName;  // the stored name, whole: it names the member in commands
    std::string Name;      // display name
    std::string Ext;       // extension without its dot
    // The record's 32-bit size fields are unsigned; held wider so 2 to 4 GiB members stay positive.
    std::int64_t OrgSize = 0;
    std::int64_t CompSize = 0;
    // Compressed size in tenths of a percent of the original, as the library gives it: kept whole,
    // the list shows it and sorts by it without a round trip through a fraction.
    std::uint16_t RatioPermille = 0;
    std::int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    std::string Attr;
    std::string Mode;
    std::uint32_t Crc = 0;
    std::uint32_t Flag = 0;
    std::uint32_t OsType = 0;
};

// Turns the record a library just filled into a display row. Names split by `fu`'s path rules.
void EntryToRow(TEntryRow& row, const TEntryInfo& info, std::int32_t kind, const TFileUtl& fu = FileUtl());
