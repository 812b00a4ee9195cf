/*
 * Answers a library's question about a file in the way with an ARCHIVER_OVERWRITE_* code and
 * remembers, per command and target, what was decided. Callback copies the library's record and
 * passes it to Answer, which on a retry first looks for the first try's outcome and otherwise goes
 * to AskAndDecide. BeginCommand must come before a command's questions and before BeginRetry with
 * the same number, because the retry reads the outcomes and start time kept there. A cancel
 * outlives both Begin calls and ends the whole run.
 */
#include "archive/Overwrite.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>

OverwriteQuestion OverwriteQuestionOf(const TOverwriteInfo* info) {
    OverwriteQuestion q;
    if (!info) return q;
    TOverwriteInfo copy{};
    // A record shorter than this struct leaves the remaining fields zero, so a missing path reads
    // as null below; a longer one is cut at the size known here.
    std::memcpy(&copy, info, std::min<std::size_t>(info->Size, sizeof copy));
    if (copy.TargetPath) q.Target = copy.TargetPath;
    if (copy.EntryName) q.Entry = copy.EntryName;
    q.ExistingSize = copy.ExistingSize;
    q.ExistingTime = copy.ExistingTime;
    q.EntrySize = copy.EntrySize;
    q.EntryHasTime = copy.EntryHasTime == 1;
    q.EntryTime = q.EntryHasTime ? copy.EntryTime : 0;
    return q;
}

std::string OverwriteCounts::Text() const {
    std::string text;
    // The separator goes in only when something precedes it: counts 2, 0, 1 give "上書き 2 個、両方残す 1
    // 個".
    const auto add = [&](const char* what, int n) {
        if (n == 0) return;
        if (!text.empty()) text += "、";
        text += std::string(what) + " " + std::to_string(n) + " 個";
    };
    add("上書き", Replaced);
    add("スキップ", Skipped);
    add("両方残す", KeptBeside);
    return text;
}

std::string NumberedName(const std::string& path, int n) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    const std::string number = " (" + std::to_string(n) + ")";
    // A dot at or before the start of the last component is no extension: "a.d/b" has its dot at 1
    // and start at 4, so 2 gives "a.d/b (2)". "a/b.tar.gz" becomes "a/b.tar (2).gz".
    if (dot == std::string::npos || dot <= start) return path + number;
    return path.substr(0, dot) + number + path.substr(dot);
}

std::string FirstFreeNumberedName(const std::string& path) {
    struct stat st {};
    for (int n = 2;; ++n) {
        std::string name = NumberedName(path, n);
        // lstat does not follow links, so even a dangling link takes its name.
        if (::lstat(name.c_str(), &st) != 0) return name;
    }
}

namespace {
// Whether the file at `path` was made (or had its status changed) at `since` or later.
bool WrittenSince(const std::string& path, const struct timespec& since) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    // The status change time is compared because setting a file's modification time, as extraction
    // may do, cannot move it back. Equal stamps count as written since: the coarse clock may not
    // have ticked between the reading and the write.
    return st.st_ctim.tv_sec > since.tv_sec ||
           (st.st_ctim.tv_sec == since.tv_sec && st.st_ctim.tv_nsec >= since.tv_nsec);
}
}  // namespace

int OverwriteAsker::Callback(const TOverwriteInfo* info, void* user) {
    auto* self = static_cast<OverwriteAsker*>(user);
    if (!self) return ARCHIVER_OVERWRITE_CANCEL;
    return self->Answer(OverwriteQuestionOf(info));
}

int OverwriteAsker::Answer(const OverwriteQuestion& q) {
    if (cancelled_) return ARCHIVER_OVERWRITE_CANCEL;
    if (retry_) {
        const auto before = earlier_.find(q.Target);
        if (before == earlier_.end()) {
            // Not asked about in the first try: a file that try wrote (made since it began), or
            // one that was there before but whose member failed before it was asked about.
            if (WrittenSince(q.Target, started_[current_])) return ARCHIVER_OVERWRITE_REPLACE;
            return AskAndDecide(q);
        }
        const Outcome kept = before->second;
        // A copy the first try already wrote beside is not written a second time.
        struct stat st {};
        if (kept.Choice == OverwriteChoice::KeepBoth && !kept.Beside.empty() && ::lstat(kept.Beside.c_str(), &st) == 0)
            return ARCHIVER_OVERWRITE_SKIP;
        // Decide records nothing, so the outcome kept from the first try is still counted once.
        return Decide(kept.Choice);
    }
    return AskAndDecide(q);
}

int OverwriteAsker::AskAndDecide(const OverwriteQuestion& q) {
    OverwriteChoice choice;
    if (ForAll) {
        choice = *ForAll;
    } else {
        const OverwriteAnswer a = ask_ ? ask_(q) : OverwriteAnswer{};
        choice = a.Choice;
        // Cancel is not kept here; cancelled_ already answers every later question.
        if (a.ForAll && choice != OverwriteChoice::Cancel) ForAll = choice;
    }
    Outcome outcome{choice, {}};
    // The name is taken before the library writes, while it is still free; a retry looks for this
    // file to tell whether the copy was made.
    if (choice == OverwriteChoice::KeepBoth) outcome.Beside = FirstFreeNumberedName(q.Target);
    // Keyed by target, so a repeated question about one file replaces its outcome instead of
    // adding to the counts.
    if (choice != OverwriteChoice::Cancel) commands_[current_][q.Target] = outcome;
    return Decide(choice);
}

int OverwriteAsker::Decide(OverwriteChoice choice) {
    switch (choice) {
        case OverwriteChoice::Replace:
            return ARCHIVER_OVERWRITE_REPLACE;
        case OverwriteChoice::Skip:
            return ARCHIVER_OVERWRITE_SKIP;
        case OverwriteChoice::KeepBoth:
            return ARCHIVER_OVERWRITE_KEEP_BOTH;
        case OverwriteChoice::Cancel:
            break;
    }
    cancelled_ = true;
    return ARCHIVER_OVERWRITE_CANCEL;
}

void OverwriteAsker::BeginCommand(std::size_t k) {
    current_ = k;
    // The coarse clock is the one the kernel stamps files with, so a file made after this
    // reading never carries an earlier time.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    started_[k] = now;
    commands_[k].clear();
    earlier_.clear();
    retry_ = false;
}

void OverwriteAsker::BeginRetry(std::size_t k) {
    current_ = k;
    // A copy, so that outcomes added during the retry do not pass for answers of the first try.
    earlier_ = commands_[k];
    retry_ = true;
}

OverwriteCounts OverwriteAsker::Counts() const {
    OverwriteCounts c;
    const auto it = commands_.find(current_);
    if (it == commands_.end()) return c;
    for (const auto& [target, outcome] : it->second) {
        switch (outcome.Choice) {
            case OverwriteChoice::Replace:
                ++c.Replaced;
                break;
            case OverwriteChoice::Skip:
                ++c.Skipped;
                break;
            case OverwriteChoice::KeepBoth:
                ++c.KeptBeside;
                break;
            case OverwriteChoice::Cancel:
                break;
        }
    }
    return c;
}
