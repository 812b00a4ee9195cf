#include "Progress.h"

#include <algorithm>

namespace arc {

namespace {

// The calling thread's callbacks, behind one word of thread-local storage: it lies in the
// initial-exec TLS surplus that every loaded library shares (see archivers/CMakeLists.txt), and
// that surplus is not given back when a library is unloaded, so each load takes its size again.
// A pointer is trivially destructible, so a thread that ends leaves nothing to run; the callbacks
// themselves are on the heap while any is set and freed when the last is cleared.
struct Hooks {
    TArchiverProgress callback = nullptr;
    void* user = nullptr;
    TArchiverOverwrite ask = nullptr;
    void* askUser = nullptr;
};
constinit thread_local Hooks* t_hooks = nullptr;

// The calling thread's hooks, made when missing (for a callback being set).
Hooks& OwnHooks() {
    if (!t_hooks) t_hooks = new Hooks;
    return *t_hooks;
}

// Frees the hooks once neither callback is set.
void DropEmptyHooks() {
    if (t_hooks && !t_hooks->callback && !t_hooks->ask) {
        delete t_hooks;
        t_hooks = nullptr;
    }
}

const Hooks kNoHooks;

std::atomic<long> g_intervalMs{Progress::kInterval.count()};

}  // namespace

std::chrono::milliseconds Progress::Interval() {
    return std::chrono::milliseconds(g_intervalMs.load(std::memory_order_relaxed));
}

void Progress::SetInterval(std::chrono::milliseconds interval) {
    g_intervalMs.store(static_cast<long>(interval.count()), std::memory_order_relaxed);
}

int SetProgress(TArchiverProgress callback, void* user) {
    if (!callback && !t_hooks) return 0;
    Hooks& hooks = OwnHooks();
    hooks.callback = callback;
    hooks.user = callback ? user : nullptr;
    DropEmptyHooks();
    return 0;
}

int SetOverwrite(TArchiverOverwrite callback, void* user) {
    if (!callback && !t_hooks) return 0;
    Hooks& hooks = OwnHooks();
    hooks.ask = callback;
    hooks.askUser = callback ? user : nullptr;
    DropEmptyHooks();
    return 0;
}

Progress::Progress(const std::string& archive)
    : callback_((t_hooks ? *t_hooks : kNoHooks).callback),
      user_((t_hooks ? *t_hooks : kNoHooks).user),
      ask_((t_hooks ? *t_hooks : kNoHooks).ask),
      askUser_((t_hooks ? *t_hooks : kNoHooks).askUser),
      archive_(archive),
      owner_(std::this_thread::get_id()) {}

Overwrite Progress::AskOverwrite(const TOverwriteInfo& info) {
    int answer = askAll_;
    if (answer < 0) {
        answer = ask_ ? ask_(&info, askUser_) : ARCHIVER_OVERWRITE_REPLACE;
        if (answer == ARCHIVER_OVERWRITE_REPLACE_ALL || answer == ARCHIVER_OVERWRITE_SKIP_ALL) askAll_ = answer;
    }
    switch (answer) {
        case ARCHIVER_OVERWRITE_REPLACE:
        case ARCHIVER_OVERWRITE_REPLACE_ALL:
            return Overwrite::Replace;
        case ARCHIVER_OVERWRITE_SKIP:
        case ARCHIVER_OVERWRITE_SKIP_ALL:
            return Overwrite::Skip;
        case ARCHIVER_OVERWRITE_KEEP_BOTH:
            return Overwrite::KeepBoth;
        default:
            // A cancel, or an answer this library does not know: nothing is replaced unasked.
            cancelled_.store(true, std::memory_order_relaxed);
            return Overwrite::Cancel;
    }
}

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
