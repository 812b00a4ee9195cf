#include "CabFolder.h"

#include <libdeflate.h>

#include <bit>
#include <cstring>
#include <new>

#include "FileSource.h"
#include "Format.h"
#include "Reasons.h"

namespace cab {

namespace {

constexpr std::size_t kBlockMax = 32768;              // uncompressed bytes of one block
constexpr std::size_t kPackedMax = kBlockMax + 6144;  // compressed bytes of one block
// Holds a block's header, the largest reserve and the largest data; small enough that what is
// read is still in the cache when it is summed and inflated.
constexpr std::size_t kInputWindow = 64 * 1024;

}  // namespace

std::uint32_t BlockChecksum(const unsigned char* data, std::size_t size, std::uint16_t packed, std::uint16_t unpacked) {
    // Eight bytes at a time: the XOR of two little-endian words is the halves of their 64-bit XOR.
    static_assert(std::endian::native == std::endian::little, "the words are read in the host's order");
    std::uint64_t wide = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        wide ^= w;
    }
    std::uint32_t sum = static_cast<std::uint32_t>(wide) ^ static_cast<std::uint32_t>(wide >> 32);
    if (i + 4 <= size) {
        sum ^= arc::LoadLe32(data + i);
        i += 4;
    }
    std::uint32_t tail = 0;
    switch (size - i) {
        case 3:
            tail = (static_cast<std::uint32_t>(data[i]) << 16) | (static_cast<std::uint32_t>(data[i + 1]) << 8) |
                   data[i + 2];
            break;
        case 2:
            tail = (static_cast<std::uint32_t>(data[i]) << 8) | data[i + 1];
            break;
        case 1:
            tail = data[i];
            break;
        default:
            break;
    }
    sum ^= tail;
    return sum ^ (static_cast<std::uint32_t>(packed) | (static_cast<std::uint32_t>(unpacked) << 16));
}

FolderStream::FolderStream() = default;

FolderStream::~FolderStream() {
    if (zsReady_) inflateEnd(&zs_);
    if (quick_) libdeflate_free_decompressor(quick_);
}

void FolderStream::Start(int fd, std::uint64_t fileSize, std::uint64_t key, std::uint64_t dataAt, std::uint32_t blocks,
                         std::uint8_t reserve, bool mszip) {
    // The window stays when the file does: a later file of the same folder often starts in it.
    input_.Attach(fd, fileSize, false);
    key_ = key;
    started_ = true;
    failed_ = false;
    mszip_ = mszip;
    reserve_ = reserve;
    blocksLeft_ = blocks;
    nextBlock_ = dataAt;
    position_ = 0;
    block_ = nullptr;
    blockSize_ = blockPos_ = 0;
    history_ = nullptr;
    if (mszip && out_) std::memset(out_.get(), 0, kBlockMax);
}

int FolderStream::Fail(int code, std::string& why, std::string text) {
    failed_ = true;
    why = std::move(text);
    return code;
}

const unsigned char* FolderStream::Input(std::uint64_t pos, std::size_t n) {
    const std::optional<arc::Bytes> b = input_.ReadAhead(pos, n, kInputWindow);
    return b ? b->data() : nullptr;
}

int FolderStream::Inflate(const unsigned char* in, std::size_t packed, std::size_t unpacked, unsigned char* dst,
                          std::string& why) {
    if (packed < 2 || in[0] != 'C' || in[1] != 'K')
        return Fail(arc::kErrData, why, arc::Reason(arc::Why::CabMsZipSignature));
    // A short block leaves the window's older bytes behind it.
    if (dst == out_.get() && history_ && history_ != out_.get()) std::memcpy(out_.get(), history_, kBlockMax);
    // Most writers start every block's deflate stream afresh, with nothing reaching back into
    // the blocks before it. libdeflate, twice zlib's speed, decodes such a block without the
    // history: it refuses any match reaching before the block's first byte, so a block it
    // decodes to exactly the stated size is the one zlib would give with the history. Anything
    // else (a block that does use the history, or damage) is zlib's to decode and to explain.
    if (!quick_) quick_ = libdeflate_alloc_decompressor();
    if (quick_) {
        std::size_t made = 0;
        if (libdeflate_deflate_decompress(quick_, in + 2, packed - 2, dst, unpacked, &made) == LIBDEFLATE_SUCCESS &&
            made == unpacked) {
            history_ = dst;
            return arc::kOk;
        }
    }
    if (!zsReady_) {
        zs_ = z_stream{};
        if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) return Fail(arc::kErrData, why, arc::Reason(arc::Why::OutOfMemory));
        zsReady_ = true;
    } else if (inflateReset(&zs_) != Z_OK) {
        return Fail(arc::kErrInternal, why,
                    arc::WithDetail(arc::Reason(arc::Why::InternalError), "the inflater cannot be reset"));
    }
    if (history_ && inflateSetDictionary(&zs_, history_, kBlockMax) != Z_OK)
        return Fail(arc::kErrInternal, why,
                    arc::WithDetail(arc::Reason(arc::Why::InternalError), "the inflater refuses the history"));
    zs_.next_in = const_cast<Bytef*>(in + 2);
    zs_.avail_in = static_cast<uInt>(packed - 2);
    zs_.next_out = dst;
    zs_.avail_out = static_cast<uInt>(unpacked);
    int rc = inflate(&zs_, Z_NO_FLUSH);
    const std::size_t produced = unpacked - zs_.avail_out;
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && zs_.avail_out == 0) {
        // Full: one more byte would tell a block that holds more than it says.
        unsigned char extra;
        zs_.next_out = &extra;
        zs_.avail_out = 1;
        rc = inflate(&zs_, Z_NO_FLUSH);
        if (zs_.avail_out == 0) return Fail(arc::kErrData, why, arc::Reason(arc::Why::CabMsZipMore));
    }
    if (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) {
        // A block ends with the end of its deflate stream; one flushed without the end mark
        // is whole when all of its input made exactly the stated size.
        if (produced == unpacked && (rc == Z_STREAM_END || zs_.avail_in == 0)) {
            history_ = dst;
            return arc::kOk;
        }
        if (rc == Z_STREAM_END) return Fail(arc::kErrData, why, arc::Reason(arc::Why::CabMsZipLess));
        return Fail(arc::kErrData, why, arc::Reason(arc::Why::CabMsZipCut));
    }
    if (rc == Z_MEM_ERROR) return Fail(arc::kErrData, why, arc::Reason(arc::Why::OutOfMemory));
    return Fail(arc::kErrData, why, arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged), zs_.msg ? zs_.msg : ""));
}

int FolderStream::NextBlock(std::string& why, Placer* placer, bool* placed) {
    if (blocksLeft_ == 0) return Fail(arc::kErrData, why, arc::Reason(arc::Why::CabFolderEnds));
    --blocksLeft_;
    const unsigned char* h = Input(nextBlock_, 8);
    if (!h) return Fail(arc::kErrData, why, arc::Reason(arc::Why::CompressedEndsEarly));
    const std::uint32_t stored = arc::LoadLe32(h);
    const std::uint16_t packed = arc::LoadLe16(h + 4);
    const std::uint16_t unpacked = arc::LoadLe16(h + 6);
    if (packed > kPackedMax) return Fail(arc::kErrData, why, arc::Reason(arc::Why::CabBlockPackedTooLarge));
    if (unpacked > kBlockMax) return Fail(arc::kErrData, why, arc::Reason(arc::Why::CabBlockStatedTooLarge));
    const std::uint64_t dataAt = nextBlock_ + 8 + reserve_;
    const unsigned char* data = Input(dataAt, packed);
    if (!data) return Fail(arc::kErrData, why, arc::Reason(arc::Why::CompressedEndsEarly));
    if (stored != 0 && BlockChecksum(data, packed, packed, unpacked) != stored)
        return Fail(arc::kErrData, why, arc::Reason(arc::Why::CabBlockChecksum));
    if (unpacked == 0) return Fail(arc::kErrData, why, arc::Reason(arc::Why::CabBlockGoesOn));
    nextBlock_ = dataAt + packed;
    if (!mszip_) {
        // Stored: the block's bytes are the data.
        block_ = data;
        blockSize_ = packed;
        blockPos_ = 0;
        return arc::kOk;
    }
    if (placer && placed && unpacked == kBlockMax) {
        std::size_t room = 0;
        unsigned char* at = placer->Room(room);
        if (at && room >= kBlockMax) {
            int rc = Inflate(data, packed, unpacked, at, why);
            if (rc != arc::kOk) return rc;
            if (!placer->Commit(kBlockMax)) return Fail(arc::kErrWrite, why, arc::Reason(arc::Why::CannotWriteOutput));
            block_ = nullptr;
            blockSize_ = blockPos_ = 0;
            *placed = true;
            return arc::kOk;
        }
    }
    if (!out_) {
        out_.reset(new (std::nothrow) unsigned char[kBlockMax]);
        if (!out_) return Fail(arc::kErrData, why, arc::Reason(arc::Why::OutOfMemory));
        std::memset(out_.get(), 0, kBlockMax);
    }
    int rc = Inflate(data, packed, unpacked, out_.get(), why);
    if (rc != arc::kOk) return rc;
    block_ = out_.get();
    blockSize_ = unpacked;
    blockPos_ = 0;
    return arc::kOk;
}

int FolderStream::Read(std::uint64_t offset, std::uint64_t length, const Emit& emit, Placer* placer, std::string& why) {
    if (!started_ || failed_ || offset < position_)
        return Fail(arc::kErrInternal, why,
                    arc::WithDetail(arc::Reason(arc::Why::InternalError), "the folder stream is lost"));
    while (position_ < offset) {
        if (blockPos_ == blockSize_) {
            int rc = NextBlock(why);
            if (rc != arc::kOk) return rc;
            continue;
        }
        std::uint64_t take = blockSize_ - blockPos_;
        if (take > offset - position_) take = offset - position_;
        blockPos_ += static_cast<std::size_t>(take);
        position_ += take;
    }
    while (length > 0) {
        if (blockPos_ == blockSize_) {
            bool placed = false;
            int rc = NextBlock(why, length >= kBlockMax ? placer : nullptr, &placed);
            if (rc != arc::kOk) return rc;
            if (placed) {
                position_ += kBlockMax;
                length -= kBlockMax;
            }
            continue;
        }
        std::uint64_t take = blockSize_ - blockPos_;
        if (take > length) take = length;
        if (!emit(block_ + blockPos_, static_cast<std::size_t>(take)))
            return Fail(arc::kErrWrite, why, arc::Reason(arc::Why::CannotWriteOutput));
        blockPos_ += static_cast<std::size_t>(take);
        position_ += take;
        length -= take;
    }
    return arc::kOk;
}

}  // namespace cab
