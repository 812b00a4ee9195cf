#include "ParallelExtract.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "Commands.h"
#include "Progress.h"
#include "Reasons.h"
#include "Sinks.h"
#include "UsableCpus.h"

namespace arc {

namespace {

std::atomic<unsigned> g_extractThreads{0};

unsigned ExtractThreads() {
    unsigned n = g_extractThreads.load();
    if (n == 0) {
        // One a CPU the process may run on; more threads than 8 only queue on the same disk
        // and the same file locks.
        n = std::min(UsableCpus(), 8u);
    }
    return n;
}

// Files of one batch are extracted at the same time, so no two of them may touch the same path:
// neither the same target, nor a file where another one needs a folder. Everything else an
// extraction does (checks, names, the temporary file, the rename) is per file, so a batch gives
// the same files, results and reasons in any order of its members.
//
// Paths are kept as hashes of their prefixes, one word per folder on the way, computed in one
// pass over the path: keeping the text of every parent folder cost the square of the depth (a
// member 32,000 folders deep held a gigabyte). Two different paths whose hashes meet only cost
// a batch boundary, never a missed clash: equal paths always have equal hashes.
class BatchPaths {
public:
    // False when `parts` clashes with a path already in the batch; otherwise takes it.
    bool Take(const std::vector<std::string>& parts) {
        std::vector<std::uint64_t>& prefixes = scratch_;
        prefixes.clear();
        std::uint64_t h = kSeed;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            h = Extend(h, parts[i]);
            prefixes.push_back(h);
        }
        for (std::size_t i = 0; i + 1 < prefixes.size(); ++i)
            if (files_.count(prefixes[i])) return false;
        const std::uint64_t full = prefixes.back();
        if (files_.count(full) || folders_.count(full)) return false;
        for (std::size_t i = 0; i + 1 < prefixes.size(); ++i) folders_.insert(prefixes[i]);
        files_.insert(full);
        return true;
    }
    // A folder made at once, while the batch's files wait: false when a file of the batch is at
    // its path or on the way to it; otherwise taken, so that no later file of the batch takes one.
    bool TakeFolder(const std::vector<std::string>& parts) {
        std::uint64_t h = kSeed;
        std::vector<std::uint64_t>& prefixes = scratch_;
        prefixes.clear();
        for (const std::string& part : parts) {
            h = Extend(h, part);
            if (files_.count(h)) return false;
            prefixes.push_back(h);
        }
        folders_.insert(prefixes.begin(), prefixes.end());
        return true;
    }
    void Clear() {
        files_.clear();
        folders_.clear();
    }

private:
    static constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15ull;
    // The hash of a prefix followed by one more component (FNV-1a over the bytes, the component's
    // length closing it so that "ab"+"c" and "a"+"bc" part), mixed so that the set's buckets spread.
    static std::uint64_t Extend(std::uint64_t h, const std::string& component) {
        for (unsigned char c : component) h = (h ^ c) * 0x100000001B3ull;
        h = (h ^ component.size()) * 0x100000001B3ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return h;
    }
    std::unordered_set<std::uint64_t> files_, folders_;
    std::vector<std::uint64_t> scratch_;
};

// One file of a batch and what became of it.
struct Slot {
    std::size_t index = 0;
    bool done = false;     // already extracted on the dispatching thread (a folder); only reported
    bool decodes = false;  // the writer will ask for its data (safe name; not encrypted, or a password)
    int rc = kOk;
    std::string reason;
    // Pipelined batches: the data decoded ahead on the reading thread.
    bool ready = false;
    int decodeRc = kOk;
    std::string decodeWhy;
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t dataSize = 0, dataCapacity = 0;
};

// The buffers files decoded ahead are held in, handed back once written and filled again: fresh
// memory for every file cost more in page faults and heap growth than the decoding itself.
class AheadBuffers {
public:
    // At most this much is kept for reuse; the batch limit keeps what is in use bounded.
    explicit AheadBuffers(std::size_t keep) : keep_(keep) {}
    // A buffer of at least `size` bytes, and its capacity.
    std::unique_ptr<std::uint8_t[]> Get(std::size_t size, std::size_t& capacity) {
        {
            std::lock_guard<std::mutex> lock(m_);
            for (std::size_t i = free_.size(); i-- > 0;) {
                if (free_[i].capacity < size) continue;
                Free f = std::move(free_[i]);
                free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
                kept_ -= f.capacity;
                capacity = f.capacity;
                return std::move(f.bytes);
            }
        }
        // Rounded up, so that buffers fit the next files of about the same size: small files to
        // a power of two (a batch of 1,024 files of a few KiB then stays a few MiB, also where
        // the heap hands out whole 2 MiB pages), larger ones to 64 KiB.
        if (size <= 0x1000)
            capacity = 0x1000;
        else if (size < 0x10000)
            capacity = std::bit_ceil(size);
        else
            capacity = (size + 0xFFFF) & ~std::size_t{0xFFFF};
        return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]);
    }
    void Put(std::unique_ptr<std::uint8_t[]> bytes, std::size_t capacity) {
        if (!bytes) return;
        std::lock_guard<std::mutex> lock(m_);
        if (kept_ + capacity > keep_) return;
        kept_ += capacity;
        free_.push_back({std::move(bytes), capacity});
    }

private:
    struct Free {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
    };
    std::mutex m_;
    std::vector<Free> free_;
    std::size_t kept_ = 0;
    const std::size_t keep_;
};

// Collects one file decoded ahead, up to a limit, like MemorySink; and it lets the decoder
// place whole blocks straight into the buffer, running the decoder's check value as it goes.
class AheadSink final : public HandOffSink {
public:
    AheadSink(std::uint8_t* buffer, std::size_t limit) : buffer_(buffer), limit_(limit) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        const std::size_t room = limit_ - used_;
        const bool fits = size <= room;
        if (!fits) size = room;
        if (size) std::memcpy(buffer_ + used_, data, size);
        Commit(size);
        return fits;
    }
    bool TakeCheck(CheckUpdate update, void* state) override {
        update_ = update;
        state_ = state;
        return true;
    }
    void SettleCheck() override {}
    void DropCheck() override { update_ = nullptr; }
    std::uint8_t* Room(std::size_t& size) override {
        size = limit_ - used_;
        return size ? buffer_ + used_ : nullptr;
    }
    bool Commit(std::size_t size) override {
        if (update_ && size) update_(state_, buffer_ + used_, size);
        used_ += size;
        return true;
    }
    std::size_t Used() const { return used_; }

private:
    std::uint8_t* buffer_;
    const std::size_t limit_;
    std::size_t used_ = 0;
    CheckUpdate update_ = nullptr;
    void* state_ = nullptr;
};

// Hands the writer the data the reading thread decoded ahead for one file, as the reader itself
// would have delivered it (the same bytes, then the same result and reason).
class ReplayReader : public Reader {
public:
    ReplayReader(const Reader& real, Slot& slot) : real_(real), slot_(slot) {}
    const EntryList& Entries() const override { return real_.Entries(); }
    bool HasPassword() const override { return real_.HasPassword(); }
    int Decode(std::size_t index, Sink& sink, std::string& reason) override {
        if (index != slot_.index || !slot_.decodes) {
            reason = WithDetail(Reason(Why::InternalError), "no data decoded for this entry");
            return kErrInternal;
        }
        if (slot_.dataSize && !sink.Write(slot_.data.get(), slot_.dataSize)) {
            reason = Reason(Why::OutputRefused);
            return kErrWrite;
        }
        reason = slot_.decodeWhy;
        return slot_.decodeRc;
    }

protected:
    int OpenListing(const std::string&, std::size_t, std::string& reason) override {
        reason = Reason(Why::NotAnArchive);
        return kErrInternal;
    }

private:
    const Reader& real_;
    Slot& slot_;
};

// A file decoded ahead is held in memory until it is written: only small files are, and a
// batch holds at most this much, so memory stays bounded whatever the archive holds.
constexpr std::uint64_t kAheadFile = 1u << 20;
constexpr std::uint64_t kAheadBatch = 16u << 20;
constexpr std::size_t kBatchFiles = 1024;

// The worker threads of one extraction, started when the first batch needs them and kept until
// it ends: starting threads for every batch cost more than the batch itself where folder entries
// or clashing names cut an archive into thousands of small batches. Each worker keeps its own
// folder descriptors for the whole run.
class WorkerPool {
public:
    using Job = std::function<void(FolderCache&)>;
    explicit WorkerPool(Progress* progress) : progress_(progress) {}
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `job` on `count` workers (starting them the first time; fewer when the system gives
    // fewer), and returns how many took it.
    std::size_t Start(std::size_t count, const Job& job) {
        while (threads_.size() < count && !startFailed_) {
            try {
                const std::size_t id = threads_.size();
                threads_.emplace_back([this, id] { Work(id); });
            } catch (const std::system_error&) {
                startFailed_ = true;
            }
        }
        std::lock_guard<std::mutex> lock(m_);
        job_ = &job;
        active_ = std::min(count, threads_.size());
        done_ = 0;
        ++generation_;
        start_.notify_all();
        return active_;
    }
    // Waits for the workers of the last Start, reporting progress every interval meanwhile.
    void Wait() {
        std::unique_lock<std::mutex> lock(m_);
        const bool reports = progress_ && progress_->Active();
        const auto interval = std::max(Progress::Interval(), std::chrono::milliseconds(1));
        while (done_ < active_) {
            if (!reports) {
                done_cv_.wait(lock, [&] { return done_ >= active_; });
                break;
            }
            if (done_cv_.wait_for(lock, interval, [&] { return done_ >= active_; })) break;
            lock.unlock();
            progress_->Poll();
            lock.lock();
        }
        job_ = nullptr;
        if (error_) {
            std::exception_ptr e = error_;
            error_ = nullptr;
            std::rethrow_exception(e);
        }
    }

private:
    void Work(std::size_t id) {
        FolderCache cache;
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            start_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            if (id >= active_) continue;
            const Job* job = job_;
            lock.unlock();
            try {
                (*job)(cache);
            } catch (...) {
                lock.lock();
                if (!error_) error_ = std::current_exception();
                lock.unlock();
            }
            lock.lock();
            ++done_;
            done_cv_.notify_all();
        }
    }

    Progress* const progress_;
    std::vector<std::thread> threads_;
    bool startFailed_ = false;
    std::mutex m_;
    std::condition_variable start_, done_cv_;
    const Job* job_ = nullptr;
    std::size_t active_ = 0, done_ = 0;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
};

class ParallelExtract {
public:
    ParallelExtract(Reader& reader, Extractor& writer, Progress* progress, const EntryReport& report)
        : reader_(reader),
          writer_(writer),
          progress_(progress),
          report_(report),
          entries_(reader.Entries()),
          threads_(ExtractThreads()),
          concurrent_(reader.ConcurrentDecode()) {}

    void Add(std::size_t index) {
        const Entry& e = entries_[index];
        std::vector<std::string> parts;
        std::string why;
        const bool safe = SplitSafePath(e.name, parts, why);
        // A check writes nothing: every file is decoded, and no two paths can clash.
        const bool checking = writer_.Checking();
        const bool decodes = (safe || checking) && (!e.encrypted || reader_.HasPassword());
        if (threads_ > 1 && e.type == EntryType::Folder) {
            AddFolder(index, safe, parts);
            return;
        }
        bool batched = threads_ > 1 && e.type == EntryType::File;
        // Without concurrent decoding one thread reads ahead for the writers, into memory.
        if (batched && !concurrent_ && decodes && e.size > kAheadFile) batched = false;
        if (!batched) {
            Flush();
            if (progress_) progress_->Poll();
            std::string reason;
            // Alone on its thread: the other cores may take its writing and checking.
            int rc = writer_.Extract(reader_, index, reason, &cache_, threads_ > 1);
            if (rc != kErrCancelled) report_(index, rc, reason);
            return;
        }
        if (safe && !checking && !paths_.Take(parts)) {
            Flush();
            paths_.Take(parts);
        }
        if (!concurrent_ && decodes) {
            if (ahead_ + e.size > kAheadBatch) {
                Flush();
                if (safe && !checking) paths_.Take(parts);
            }
            ahead_ += e.size;
        }
        // Asked here, on the command's thread, so that the thread writing the file need not ask;
        // after any flush above, so that an earlier member of the same name is already in place.
        if (writer_.Asks()) {
            writer_.Decide(reader_, index);
            if (progress_ && progress_->Cancelled()) return;
        }
        Slot s;
        s.index = index;
        s.decodes = decodes;
        slots_.push_back(std::move(s));
        ++pending_;
        if (slots_.size() >= kBatchFiles) Flush();
    }

    // A folder is made here and now, without ending the batch: the batch's files wait for the
    // flush, and none of them lies at the folder's path or on the way to it, so making it first
    // leaves the same tree as making it in archive order (a file's own folders are made with it
    // anyway, and the folder's mode always lets its owner write). Its result waits in the batch,
    // so that it is reported in archive order.
    void AddFolder(std::size_t index, bool safe, const std::vector<std::string>& parts) {
        if (safe && !writer_.Checking() && !paths_.TakeFolder(parts)) {
            Flush();
            paths_.TakeFolder(parts);
        }
        if (progress_) progress_->Poll();
        Slot s;
        s.index = index;
        s.done = true;
        s.rc = writer_.Extract(reader_, index, s.reason, &cache_);
        slots_.push_back(std::move(s));
        if (slots_.size() >= kBatchFiles) Flush();
    }

    void Flush() {
        if (pending_) {
            if (concurrent_)
                RunConcurrent();
            else
                RunPipelined();
        }
        if (!slots_.empty()) {
            for (const Slot& s : slots_)
                if (s.rc != kErrCancelled) report_(s.index, s.rc, s.reason);
        }
        slots_.clear();
        paths_.Clear();
        ahead_ = 0;
        pending_ = 0;
    }

private:
    // Every thread takes the next file and extracts it, decoding included.
    void RunConcurrent() {
        std::atomic<std::size_t> next{0};
        std::mutex m;
        std::exception_ptr error;
        auto work = [&](FolderCache& cache) {
            for (std::size_t k; (k = next.fetch_add(1)) < slots_.size();) {
                if (slots_[k].done) continue;
                // The last file of a batch runs while the other threads run out of work, so a
                // large one may keep a second core busy with its writing.
                const bool last = k + 1 == slots_.size();
                if (progress_) progress_->Poll();  // reports on this thread only
                try {
                    slots_[k].rc = writer_.Extract(reader_, slots_[k].index, slots_[k].reason, &cache, last);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(m);
                    if (!error) error = std::current_exception();
                }
            }
        };
        RunOn(std::min<std::size_t>(threads_, pending_) - 1, work, work);
        if (error) std::rethrow_exception(error);
    }

    // This thread decodes the files in archive order, the others write them as they come.
    void RunPipelined() {
        std::atomic<std::size_t> next{0};
        std::mutex m;
        std::condition_variable cv;
        std::exception_ptr error;
        auto write = [&](FolderCache& cache) {
            for (std::size_t k; (k = next.fetch_add(1)) < slots_.size();) {
                Slot& s = slots_[k];
                if (s.done) continue;
                {
                    std::unique_lock<std::mutex> lock(m);
                    cv.wait(lock, [&] { return s.ready; });
                }
                try {
                    ReplayReader replay(reader_, s);
                    s.rc = writer_.Extract(replay, s.index, s.reason, &cache);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(m);
                    if (!error) error = std::current_exception();
                }
                buffers_.Put(std::move(s.data), s.dataCapacity);
            }
        };
        auto decode = [&](FolderCache&) {
            for (Slot& s : slots_) {
                if (s.done) continue;
                // After a cancel nothing more is decoded; the writers then start nothing either.
                if (progress_ && progress_->Poll()) s.decodes = false;
                if (s.decodes) {
                    try {
                        // One byte more than the entry's size, so that a reader delivering
                        // too much is caught by the writer as it would be without reading ahead.
                        const std::size_t room = static_cast<std::size_t>(entries_[s.index].size) + 1;
                        s.data = buffers_.Get(room, s.dataCapacity);
                        AheadSink sink(s.data.get(), room);
                        s.decodeRc = reader_.Decode(s.index, sink, s.decodeWhy);
                        s.dataSize = sink.Used();
                    } catch (...) {
                        std::lock_guard<std::mutex> lock(m);
                        if (!error) error = std::current_exception();
                        s.decodeRc = kErrInternal;
                        s.decodeWhy = Reason(Why::InternalError);
                    }
                }
                {
                    std::lock_guard<std::mutex> lock(m);
                    s.ready = true;
                }
                cv.notify_all();
            }
        };
        RunOn(std::min<std::size_t>(threads_, pending_), write, decode);
        if (error) std::rethrow_exception(error);
    }

    // Runs `extra` copies of `other` on the pool's workers and `self` on this thread, and waits for
    // all, reporting progress meanwhile. When no worker can be started, this thread does the
    // others' share afterwards.
    template <class Other, class Self>
    void RunOn(std::size_t extra, Other& other, Self& self) {
        const WorkerPool::Job job = [&](FolderCache& cache) { other(cache); };
        const std::size_t started = extra ? pool_.Start(extra, job) : 0;
        try {
            self(cache_);
        } catch (...) {
            if (started) pool_.Wait();
            throw;
        }
        if (started) pool_.Wait();
        if (started == 0 && extra > 0) other(cache_);
    }

    Reader& reader_;
    Extractor& writer_;
    Progress* const progress_;
    const EntryReport& report_;
    const EntryList& entries_;
    const unsigned threads_;
    const bool concurrent_;
    std::vector<Slot> slots_;
    BatchPaths paths_;
    FolderCache cache_;  // for entries extracted on this thread, one at a time
    std::uint64_t ahead_ = 0;
    std::size_t pending_ = 0;  // slots still to be extracted by the batch
    WorkerPool pool_{progress_};
    AheadBuffers buffers_{kAheadBatch};
};

}  // namespace

void SetExtractThreads(unsigned count) { g_extractThreads.store(count); }

void ExtractWanted(Reader& reader, Extractor& writer, const std::vector<bool>& wanted, Progress* progress,
                   const EntryReport& report) {
    ParallelExtract run(reader, writer, progress, report);
    // Adding to a batch is bookkeeping: the reports come from the work itself.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!wanted[i]) continue;
        if (progress && progress->Cancelled()) break;
        run.Add(i);
    }
    run.Flush();
}

}  // namespace arc
