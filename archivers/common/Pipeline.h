#pragma once
// One large member on two cores: the decoding thread fills buffers and hands them to a writing
// thread, which runs the check value over them (when the decoder hands it
// over, see Sinks.h)
// and passes them on to the real sink in order. The decoder may fill the buffers in place. A few buffers are in flight
// at most, so memory stays flat whatever the member's size.
//
// Seen from the decoder it is an ordinary sink, with one difference: a refusal downstream shows
// up a few buffers late, as a false from a later Write. Finish() hands on everything written
// before it, so the downstream sink receives exactly the bytes it would have received without the
// pipeline, up to its own first refusal.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Sinks.h"

namespace arc {

class PipelinedSink final : public HandOffSink {
public:
    static constexpr std::size_t kBufferSize = 1u << 20;
    static constexpr std::size_t kBuffers = 4;
    // Buffers go downstream in pieces of this size: handed a whole megabyte per write, the
    // kernel's copy into the page cache was now and then several times slower; 128 KiB pieces
    // were as quick, and steady.
    static constexpr std::size_t kWriteSlice = 128u << 10;

    // `downstream` is written on the writing thread only, until Finish() returns.
    explicit PipelinedSink(Sink& downstream);
    ~PipelinedSink() override;
    PipelinedSink(const PipelinedSink&) = delete;
    PipelinedSink& operator=(const PipelinedSink&) = delete;

    bool Write(const std::uint8_t* data, std::size_t size) override;
    bool TakeCheck(CheckUpdate update, void* state) override;
    void SettleCheck() override;
    void DropCheck() override;
    std::uint8_t* Room(std::size_t& size) override;
    bool Commit(std::size_t size) override;

    // Hands on every byte written so far, waits for the writing thread and ends it. False when
    // the downstream sink refused any of them. Later writes go straight downstream.
    bool Finish();
    // False when no second thread could be started: everything then runs on the caller's.
    bool Threaded() const { return thread_.joinable(); }
    // How many pipelines in this process have started a writing thread (a test seam).
    static std::uint64_t Started();

private:
    struct Buffer {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t used = 0;
    };
    void WriterLoop();
    bool WriteInline(const std::uint8_t* data, std::size_t size);
    void Submit();   // hands the buffer being filled to the writer
    void Acquire();  // a buffer to fill, waiting for the writer to free one
    void Settle();

    Sink& downstream_;
    std::mutex m_;
    std::condition_variable toWriter_, toDecoder_;
    std::deque<Buffer> full_;   // waiting for the writer, in order
    std::vector<Buffer> free_;  // written, ready to be filled again
    std::size_t allocated_ = 0;
    Buffer filling_;     // the decoding thread's own
    bool busy_ = false;  // the writer holds a buffer
    bool stop_ = false;
    bool failed_ = false;  // downstream refused; guarded by m_
    CheckUpdate update_ = nullptr;
    void* state_ = nullptr;
    std::thread thread_;
};

}  // namespace arc
