/*
 * Passes decoded bytes from the calling thread to a writing thread through a small pool of reused
 * buffers. Acquire() takes one, Write() or Room() with Commit() fills it, Submit() queues it, and
 * WriterLoop() runs the check, writes it downstream and returns it to the pool. The mutex guards
 * the queue, the pool and the flags; the buffer being filled belongs to the calling thread.
 * Without a writing thread, Write() does the check and the write itself.
 */
#include "Pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

namespace arc {

namespace {
std::atomic<std::uint64_t> g_started{0};
}  // namespace

std::uint64_t PipelinedSink::Started() { return g_started.load(); }

PipelinedSink::PipelinedSink(Sink& downstream) : downstream_(downstream) {
    free_.reserve(kBuffers);  // the writer returns buffers without allocating
    try {
        thread_ = std::thread([this] { WriterLoop(); });
        g_started.fetch_add(1);
    } catch (const std::system_error&) {
        // No thread to be had: the same work, on this one.
    }
}

PipelinedSink::~PipelinedSink() { Finish(); }

void PipelinedSink::WriterLoop() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        toWriter_.wait(lock, [&] { return !full_.empty() || stop_; });
        if (full_.empty()) return;  // stopping, and nothing left
        Buffer b = std::move(full_.front());
        full_.pop_front();
        busy_ = true;
        // Copied under the lock, since the check and the write run with it released so that the
        // decoder can go on queueing. busy_ makes Settle() wait for this buffer although it has
        // already left full_.
        const CheckUpdate update = update_;
        void* const state = state_;
        const bool failed = failed_;
        lock.unlock();
        // The check sees every byte even after a refusal, so its value never depends on timing.
        bool ok = true;
        try {
            if (update) update(state, b.bytes.get(), b.used);
            // A buffer of 300 KiB goes out as 128, 128 and 44 KiB; a refusal of the second piece
            // keeps the third from being sent.
            for (std::size_t at = 0; ok && !failed && at < b.used; at += kWriteSlice)
                ok = downstream_.Write(b.bytes.get() + at, std::min(kWriteSlice, b.used - at));
        } catch (...) {
            ok = false;  // nothing may leave this thread; the decoder hears of it as a refusal
        }
        lock.lock();
        if (!ok) failed_ = true;
        busy_ = false;
        b.used = 0;
        free_.push_back(std::move(b));
        toDecoder_.notify_all();
    }
}

// Runs only when no writing thread exists, so the shared fields are used without the lock.
bool PipelinedSink::WriteInline(const std::uint8_t* data, std::size_t size) {
    if (update_) update_(state_, data, size);
    if (failed_) return false;
    if (!downstream_.Write(data, size)) failed_ = true;
    return !failed_;
}

void PipelinedSink::Submit() {
    std::lock_guard<std::mutex> lock(m_);
    full_.push_back(std::move(filling_));
    filling_ = Buffer{};
    toWriter_.notify_one();
}

void PipelinedSink::Acquire() {
    std::unique_lock<std::mutex> lock(m_);
    // With all four buffers queued or being written the decoder waits here, which is what bounds
    // the memory.
    toDecoder_.wait(lock, [&] { return !free_.empty() || allocated_ < kBuffers; });
    if (!free_.empty()) {
        filling_ = std::move(free_.back());
        free_.pop_back();
        return;
    }
    // Only this thread allocates, so the count can wait until the allocation has succeeded.
    lock.unlock();
    filling_.bytes.reset(new std::uint8_t[kBufferSize]);
    filling_.used = 0;
    lock.lock();
    ++allocated_;
}

bool PipelinedSink::Write(const std::uint8_t* data, std::size_t size) {
    if (!thread_.joinable()) return WriteInline(data, size);
    // With 0.75 MiB already in the buffer, a write of 2.5 MiB copies 0.25, 1 and 1 MiB, submitting
    // each time, and leaves 0.25 MiB waiting.
    while (size > 0) {
        if (!filling_.bytes) Acquire();
        const std::size_t n = std::min(size, kBufferSize - filling_.used);
        std::memcpy(filling_.bytes.get() + filling_.used, data, n);
        filling_.used += n;
        data += n;
        size -= n;
        if (filling_.used == kBufferSize) Submit();
    }
    std::lock_guard<std::mutex> lock(m_);
    return !failed_;
}

std::uint8_t* PipelinedSink::Room(std::size_t& size) {
    if (!thread_.joinable()) return nullptr;
    if (!filling_.bytes) Acquire();
    // Never zero: Write() and Commit() submit a buffer as soon as it is full.
    size = kBufferSize - filling_.used;
    return filling_.bytes.get() + filling_.used;
}

bool PipelinedSink::Commit(std::size_t size) {
    if (!filling_.bytes || size > kBufferSize - filling_.used) return false;  // not from Room()
    filling_.used += size;
    if (filling_.used == kBufferSize) Submit();
    std::lock_guard<std::mutex> lock(m_);
    return !failed_;
}

void PipelinedSink::Settle() {
    if (!thread_.joinable()) return;
    // A partly filled buffer goes too, or its bytes would miss the check in force when they were
    // written.
    if (filling_.used > 0) Submit();
    std::unique_lock<std::mutex> lock(m_);
    toDecoder_.wait(lock, [&] { return full_.empty() && !busy_; });
}

bool PipelinedSink::TakeCheck(CheckUpdate update, void* state) {
    // Bytes written before the hand-off are not the decoder's to check.
    Settle();
    std::lock_guard<std::mutex> lock(m_);
    update_ = update;
    state_ = state;
    return true;
}

void PipelinedSink::SettleCheck() { Settle(); }

void PipelinedSink::DropCheck() {
    Settle();
    std::lock_guard<std::mutex> lock(m_);
    update_ = nullptr;
    state_ = nullptr;
}

// Can be called again, as the destructor does: the thread is then no longer joinable and the same
// result comes back.
bool PipelinedSink::Finish() {
    if (thread_.joinable()) {
        Settle();
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        toWriter_.notify_all();
        thread_.join();
    }
    filling_ = Buffer{};
    free_.clear();
    std::lock_guard<std::mutex> lock(m_);
    return !failed_;
}

}  // namespace arc
