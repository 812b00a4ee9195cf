#pragma once
// The question put before an extracted file would replace one that exists: the two files, and
// the answer (Prompts::AskOverwrite asks it in a window, the script commands on a terminal).
#include <cstdint>
#include <string>

enum class OverwriteChoice { Replace, Skip, KeepBoth, Cancel };

struct OverwriteQuestion {
    std::string Target;  // the existing file's full path
    std::string Entry;   // the member as stored
    std::uint64_t ExistingSize = 0, EntrySize = 0;
    std::int64_t ExistingTime = 0, EntryTime = 0;  // seconds since 1970 (UTC)
    bool EntryHasTime = false;
};

struct OverwriteAnswer {
    OverwriteChoice Choice = OverwriteChoice::Cancel;
    bool ForAll = false;  // 以降すべてに適用: every later question of the run gets the same answer
};

// "2027/01/04 11:14:05" in local time, as both questions show a file's time.
std::string OverwriteTimeText(std::int64_t seconds);
