#include "Progress.h"

#include <algorithm>
#include <type_traits>

namespace arc {

namespace {

// The calling thread's callback. Two words in the initial-exec TLS surplus that every loaded
// library shares (see archivers/CMakeLists.txt), trivially destructible, so a thread that ends
// leaves nothing to run.
struct Hook {
    TArchiverProgress callback;
    void* user;
};
static_assert(std::is_trivially_destructible_v<Hook>);
constinit thread_local Hook t_hook{nullptr, nullptr};

std::atomic<long> g_intervalMs{Progress::kInterval.count()};

}  // namespace

std::chrono::milliseconds Progress::Interval() {
    return std::chrono::milliseconds(g_intervalMs.load(std::memory_order_relaxed));
}

void Progress::SetInterval(std::chrono::milliseconds interval) {
    g_intervalMs.store(static_cast<long>(interval.count()), std::memory_order_relaxed);
}

int SetProgress(TArchiverProgress callback, void* user) {
    t_hook = {callback, callback ? user : nullptr};
    return 0;
}

Progress::Progress(const std::string& archive)
    : callback_(t_hook.callback), user_(t_hook.user), archive_(archive), owner_(std::this_thread::get_id()) {}

Progress::~Progress() {
    // Reached on a failure or an exception, when the entry named last may be gone already.
    current_.store(nullptr, std::memory_order_relaxed);
    Finish();
}

bool Progress::Start(std::uint64_t entries, std::uint64_t bytes) {
    if (!callback_ || started_) return Cancelled();
    started_ = true;
    entriesTotal_ = entries;
    bytesTotal_ = bytes;
    Report(std::chrono::steady_clock::now());
    return Cancelled();
}

void Progress::Finish() {
    if (!callback_ || finished_) return;
    // A command that failed before its totals were known still has a start and an end.
    if (!started_) Start(0, 0);
    finished_ = true;
    Report(std::chrono::steady_clock::now());
}

void Progress::Report(std::chrono::steady_clock::time_point now) {
    TProgressInfo info{};
    info.Size = sizeof info;
    info.EntriesTotal = entriesTotal_;
    info.BytesTotal = bytesTotal_;
    // Counters from several threads, read one after the other: keep them within their totals
    // and never below what was reported before.
    info.EntriesDone = std::min(entries_.load(std::memory_order_relaxed), entriesTotal_);
    info.BytesDone = std::min(bytes_.load(std::memory_order_relaxed), bytesTotal_);
    const char* name = current_.load(std::memory_order_relaxed);
    info.EntryName = name ? name : "";
    info.ArchivePath = archive_.c_str();
    const int answer = callback_(&info, user_);
    // The answer to the last report comes too late to stop anything.
    if (answer != 0 && !finished_) cancelled_.store(true, std::memory_order_relaxed);
    next_ = now + Interval();
}

}  // namespace arc
