#pragma once
// Progress reports and cancel for one command. PREFIXSetProgress gives the calling thread a
// callback; a command that thread runs makes one Progress, which every thread working for the
// command feeds with counters, and which only the thread that called the command ever reports
// (workers calling into the host's code could deadlock a host that reports into a window).
//
// Reports come at the start, at the end, and in between at most every kInterval, measured on
// the monotonic clock. A non-zero answer from the callback cancels: from then on Cancelled() is
// true on every thread, the command starts no new member and drops the ones it is decoding.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "archiver.h"

namespace arc {

// PREFIXSetProgress: the calling thread's callback for the commands it runs from now on; a null
// callback clears it. Always 0.
int SetProgress(TArchiverProgress callback, void* user);

// PREFIXSetOverwrite: the same, for the question before a file is replaced. Always 0.
int SetOverwrite(TArchiverOverwrite callback, void* user);

// What the command does with a member whose target exists.
enum class Overwrite { Replace, Skip, KeepBoth, Cancel };

class Progress {
public:
    static constexpr std::chrono::milliseconds kInterval{50};
    // The time between reports (kInterval unless a test set another; 0 reports at every chance).
    static std::chrono::milliseconds Interval();
    static void SetInterval(std::chrono::milliseconds interval);  // a test seam

    // Takes the calling thread's callback, if it has one; without one, every call is a test and
    // a return. `archive` is reported as given and must outlive this object.
    explicit Progress(const std::string& archive);
    // The last report, if the command has not made it (a failure, an exception), without an
    // entry name.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool Active() const { return callback_ != nullptr; }

    // The first report, once the totals are known. True when that report cancelled.
    bool Start(std::uint64_t entries, std::uint64_t bytes);

    // Any thread. `name` is the entry's UTF-8 name, alive for the whole command.
    void Begin(const std::string& name) {
        if (callback_) current_.store(name.c_str(), std::memory_order_relaxed);
    }
    // The command's thread, with no other at work: keeps the entry named last in `keep`, for a
    // listing that is about to go (the next window of entries replaces it).
    void Hold(std::string& keep) {
        if (!callback_) return;
        const char* name = current_.load(std::memory_order_relaxed);
        if (!name || name == keep.c_str()) return;
        keep = name;
        current_.store(keep.c_str(), std::memory_order_relaxed);
    }
    void AddBytes(std::uint64_t n) {
        if (callback_) bytes_.fetch_add(n, std::memory_order_relaxed);
    }
    // One entry is done with (written or failed); `rest` is the part of its size that was not
    // counted through AddBytes, so that the bytes done reach the total when every entry is.
    void EntryDone(std::uint64_t rest) {
        if (!callback_) return;
        if (rest) bytes_.fetch_add(rest, std::memory_order_relaxed);
        entries_.fetch_add(1, std::memory_order_relaxed);
    }

    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // True when the calling thread had an overwrite question when this command began.
    bool Asks() const { return ask_ != nullptr; }
    // The command's own thread only, once the target is known to exist: the answer, from an
    // earlier "all" answer or from the question. A cancel also sets Cancelled().
    Overwrite AskOverwrite(const TOverwriteInfo& info);

    // Reports when the interval has passed and this is the command's own thread; on any other
    // thread it only looks at the flag. True when cancelled.
    bool Poll() {
        if (!callback_) return Cancelled();
        if (std::this_thread::get_id() == owner_ && !Cancelled()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= next_) Report(now);
        }
        return Cancelled();
    }

    // The last report (its answer is not asked for: the work is over). Later calls do nothing.
    void Finish();

private:
    void Report(std::chrono::steady_clock::time_point now);

    const TArchiverProgress callback_;
    void* const user_;
    const TArchiverOverwrite ask_;
    void* const askUser_;
    int askAll_ = -1;  // ARCHIVER_OVERWRITE_REPLACE_ALL or _SKIP_ALL once given
    const std::string& archive_;
    const std::thread::id owner_;
    std::chrono::steady_clock::time_point next_{};
    std::uint64_t entriesTotal_ = 0, bytesTotal_ = 0;
    bool started_ = false, finished_ = false;
    std::atomic<std::uint64_t> entries_{0}, bytes_{0};
    std::atomic<const char*> current_{nullptr};
    std::atomic<bool> cancelled_{false};
};

}  // namespace arc
