#pragma once
// One folder's data, read block by block from one cabinet and decoded here: stored blocks are
// copied, MSZIP blocks ("CK" and a raw deflate stream whose history is the folder's output so
// far) are inflated by libdeflate when they stand alone, else by zlib. Every block's checksum
// (when one is stored) and sizes are checked before any of its bytes are delivered.
//
// Folders that go on in another cabinet, and LZX and Quantum folders, are libmspack's work.
#include <zlib.h>

struct libdeflate_decompressor;

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "FileSource.h"

namespace cab {

// The checksum of a data block as cabinets store it: the XOR of the data's little-endian 32-bit
// words, the last one to three bytes taken high byte first, then the XOR with the block's two
// size fields.
std::uint32_t BlockChecksum(const unsigned char* data, std::size_t size, std::uint16_t packed, std::uint16_t unpacked);

class FolderStream {
public:
    // Receives decoded bytes in order; false stops the stream (the output refused them).
    using Emit = std::function<bool(const unsigned char* data, std::size_t size)>;
    // An output's own memory to decode whole blocks into, saving a copy: Room() as much as it
    // can take at once (nullptr for none), Commit() the bytes placed there.
    class Placer {
    public:
        virtual ~Placer() = default;
        virtual unsigned char* Room(std::size_t& size) = 0;
        virtual bool Commit(std::size_t size) = 0;
    };

    FolderStream();
    ~FolderStream();
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;

    // Positions the stream at the start of a folder of `fd` (not owned). `key` tells folders
    // apart, so that a later call for the same folder past the current position goes on
    // where this one stopped.
    void Start(int fd, std::uint64_t fileSize, std::uint64_t key, std::uint64_t dataAt, std::uint32_t blocks,
               std::uint8_t reserve, bool mszip);
    // Whether the stream is in `key`'s folder at or before uncompressed offset `offset`, with no
    // error behind it.
    bool CanReach(std::uint64_t key, std::uint64_t offset) const {
        return started_ && !failed_ && key_ == key && position_ <= offset;
    }
    std::uint64_t Position() const { return position_; }

    // Skips to `offset` (at or after Position()) and delivers `length` bytes. kOk, or an
    // arc::Result code with a reason; after an error the stream must be started again.
    // `placer` (may be null) is offered the blocks that lie wholly inside the delivered bytes.
    int Read(std::uint64_t offset, std::uint64_t length, const Emit& emit, Placer* placer, std::string& why);

private:
    // Reads, checks and decodes the next block into [block_, block_ + blockSize_), or (a whole
    // 32 KiB MSZIP block, when `placer` has the room) straight into the placer's memory, setting
    // `placed`.
    int NextBlock(std::string& why, Placer* placer = nullptr, bool* placed = nullptr);
    int Inflate(const unsigned char* in, std::size_t packed, std::size_t unpacked, unsigned char* dst,
                std::string& why);
    const unsigned char* Input(std::uint64_t pos, std::size_t n);
    int Fail(int code, std::string& why, std::string text);

    std::uint64_t key_ = 0;
    bool started_ = false;
    bool failed_ = false;
    bool mszip_ = false;
    std::uint8_t reserve_ = 0;
    std::uint32_t blocksLeft_ = 0;
    std::uint64_t nextBlock_ = 0;  // file position of the next block's header
    std::uint64_t position_ = 0;   // uncompressed offset of the next byte to deliver

    // The current block's decoded bytes, [blockPos_, blockSize_) not yet delivered. For stored
    // blocks it points into the input window.
    const unsigned char* block_ = nullptr;
    std::size_t blockSize_ = 0, blockPos_ = 0;

    // The cabinet, read through its window.
    arc::FileSource input_;

    // MSZIP: the inflater, and the next block's history: the 32 KiB window as the earlier blocks
    // left it, each one written over the start of the one before (a short block leaves the
    // older bytes behind it), as the format's own decoders keep their window. It is the last
    // whole block wherever that was placed, else out_, into which blocks are inflated.
    z_stream zs_{};
    bool zsReady_ = false;
    libdeflate_decompressor* quick_ = nullptr;  // for blocks that stand on their own
    const unsigned char* history_ = nullptr;
    std::unique_ptr<unsigned char[]> out_;
};

}  // namespace cab
