#pragma once
// A progress callback for tests: it records every call with the thread it came on, may sleep in
// each call (so that the library's next chance to report is always taken), and cancels when the
// test says so. Plus the checks every recorded run must pass, and what a cancelled extraction's
// output text says.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archiver.h"

namespace testsupport {

struct ProgressCall {
    TProgressInfo info;
    std::string entry, archive;
    std::thread::id thread;
};

struct ProgressRecorder {
    std::vector<ProgressCall> calls;
    std::chrono::milliseconds sleep{0};
    // Asked after each call is recorded (`call` counts from 1); true cancels.
    std::function<bool(const TProgressInfo& info, std::size_t call)> cancelWhen;

    static int Callback(const TProgressInfo* info, void* user) {
        auto* self = static_cast<ProgressRecorder*>(user);
        self->calls.push_back({*info, info->EntryName ? info->EntryName : "(null)",
                               info->ArchivePath ? info->ArchivePath : "(null)", std::this_thread::get_id()});
        const bool cancel = self->cancelWhen && self->cancelWhen(*info, self->calls.size());
        if (self->sleep.count() && !cancel) std::this_thread::sleep_for(self->sleep);
        return cancel ? 1 : 0;
    }
};

// What every run's calls must show: a start with nothing done, the record's size, totals that never
// change, counters that never fall or pass their totals, every call on `thread`, the archive as
// the command named it.
inline void ExpectWellFormed(const std::vector<ProgressCall>& calls, std::thread::id thread,
                             const std::string& archive) {
    ASSERT_GE(calls.size(), 2u) << "a start and an end";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const TProgressInfo& c = calls[i].info;
        EXPECT_EQ(c.Size, sizeof(TProgressInfo));
        EXPECT_EQ(calls[i].thread, thread) << "call " << i << " came on another thread";
        EXPECT_EQ(calls[i].archive, archive);
        EXPECT_LE(c.EntriesDone, c.EntriesTotal);
        EXPECT_LE(c.BytesDone, c.BytesTotal);
        if (i == 0) continue;
        const TProgressInfo& p = calls[i - 1].info;
        EXPECT_EQ(c.EntriesTotal, p.EntriesTotal);
        EXPECT_EQ(c.BytesTotal, p.BytesTotal);
        EXPECT_GE(c.EntriesDone, p.EntriesDone) << "call " << i;
        EXPECT_GE(c.BytesDone, p.BytesDone) << "call " << i;
    }
    EXPECT_EQ(calls.front().info.EntriesDone, 0u);
    EXPECT_EQ(calls.front().info.BytesDone, 0u);
}

// A run that completed: its last call has everything done.
inline void ExpectCompleted(const std::vector<ProgressCall>& calls, std::uint64_t entries, std::uint64_t bytes) {
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().info.EntriesTotal, entries);
    EXPECT_EQ(calls.front().info.BytesTotal, bytes);
    EXPECT_EQ(calls.back().info.EntriesDone, entries);
    EXPECT_EQ(calls.back().info.BytesDone, bytes);
}

// At most about twenty calls a second besides the first and the last, for a run of `seconds`
// (generous: a bound that catches reporting per write, never a timing).
inline void ExpectThrottled(const std::vector<ProgressCall>& calls, double seconds) {
    EXPECT_LE(static_cast<double>(calls.size()), 2 + 25 * seconds + 5) << "over " << seconds << " s";
}

inline std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A cancelled extraction's text: "KIND: 中止しました（N 件のうち K 件を書き出し済み）", then (when
// some entry had failed) the failure line, then "KIND: 書き出し済み：NAME" per entry written. The
// names listed, or a failure message.
inline ::testing::AssertionResult CancelledText(const std::string& text, const std::string& kind, std::size_t written,
                                                std::size_t total, std::set<std::string>& names) {
    const std::vector<std::string> lines = TextLines(text);
    const std::string head = kind + ": 中止しました（" + std::to_string(total) + " 件のうち " +
                             std::to_string(written) + " 件を書き出し済み）";
    if (lines.empty() || lines[0] != head)
        return ::testing::AssertionFailure() << "first line is not \"" << head << "\": " << text;
    const std::string prefix = kind + ": 書き出し済み：";
    names.clear();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) != 0) {
            if (i == 1) continue;  // a failure before the cancel
            return ::testing::AssertionFailure() << "not a written line: " << lines[i];
        }
        if (!names.insert(lines[i].substr(prefix.size())).second)
            return ::testing::AssertionFailure() << "listed twice: " << lines[i];
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
