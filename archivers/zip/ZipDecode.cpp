#include "ZipDecode.h"

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "Reasons.h"
#include "Sinks.h"
#include "UsableCpus.h"
#include "ZipBzip2.h"
#include "ZipCrypto.h"
#include "ZipOldMethods.h"

namespace zip {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Decoders whose window the archive chooses (LZMA, XZ, Zstandard) get no more memory than this,
// so a header that asks for gigabytes fails instead of exhausting the machine.
constexpr std::uint64_t kMemLimit = 256ULL << 20;

// Each thread keeps its two chunk buffers from member to member. Allocating and freeing them per
// member made the allocator hand the pages back to the kernel every time (madvise and a TLB
// flush on every core), which cost more than decoding a small member.
unsigned char* ScratchIn() {
    thread_local std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunk]);
    return buf.get();
}
unsigned char* ScratchOut() {
    thread_local std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunk]);
    return buf.get();
}

// The member's compressed bytes, read in chunks and never past its packed size, and decrypted
// as they come when the member is encrypted.
class Input {
public:
    Input(const Volumes& files, std::uint64_t start, std::uint64_t size, Decryption* decryption)
        : files_(files),
          pos_(start),
          left_(size),
          cap_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk))),
          buf_(ScratchIn()),
          decryption_(decryption) {}
    // Next chunk; an empty one at the end. False on a read error.
    bool Next(const unsigned char*& p, std::size_t& n) {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, cap_));
        p = buf_;
        if (!files_.Read(pos_, buf_, n)) return false;
        if (decryption_) decryption_->Apply(buf_, n);
        pos_ += n;
        left_ -= n;
        return true;
    }
    bool AtEnd() const { return left_ == 0; }
    bool Plain() const { return decryption_ == nullptr; }
    std::uint64_t Left() const { return left_; }

private:
    const Volumes& files_;
    std::uint64_t pos_, left_;
    std::size_t cap_;
    unsigned char* buf_;  // not zeroed: every byte is read before use
    Decryption* decryption_;
};

// Decoded output lands here before the sink; a small member needs only a small buffer (one byte
// more than its size, so that too much output still shows).
class OutBuffer {
public:
    explicit OutBuffer(std::uint64_t declared)
        : size_(declared >= kChunk ? kChunk : static_cast<std::size_t>(declared) + 1), buf_(ScratchOut()) {}
    unsigned char* data() { return buf_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    unsigned char* buf_;
};

// libdeflate's CRC-32 (the same value as zlib's) folds with carry-less multiplication where the
// processor has it: more than twice zlib's speed, and a large member checks every byte.
void UpdateCrc(void* state, const std::uint8_t* data, std::size_t size) {
    auto* crc = static_cast<uLong*>(state);
    *crc = libdeflate_crc32(static_cast<std::uint32_t>(*crc), data, size);
}

// Counts and checks what goes to the sink; refuses anything beyond the declared size. A sink
// that writes on another thread computes the CRC-32 there, off the decoding thread.
class Output {
public:
    Output(arc::Sink& sink, std::uint64_t declared)
        : sink_(sink), declared_(declared), handOff_(sink, &UpdateCrc, &crc_) {}
    std::uint64_t Declared() const { return declared_; }
    // kOk, or an error with its reason.
    int Put(const unsigned char* p, std::size_t n, std::string& reason) {
        if (n == 0) return arc::kOk;
        if (n > declared_ - written_) {
            reason = arc::Reason(arc::Why::DataLonger);
            return arc::kErrData;
        }
        if (!handOff_.Active()) UpdateCrc(&crc_, p, n);
        written_ += n;
        if (!sink_.Write(p, n)) {
            reason = arc::Reason(arc::Why::OutputRefused);
            return arc::kErrWrite;
        }
        return arc::kOk;
    }
    // Where a decoder may place its next output: the sink's own memory when it offers some (no
    // copy then; PutPlaced() hands it on), else nullptr.
    unsigned char* Room(std::size_t& size) { return handOff_.Room(size); }
    // Hands on `n` bytes placed in Room(), with the same checks as Put().
    int PutPlaced(std::size_t n, std::string& reason) {
        if (n == 0) return arc::kOk;
        if (n > declared_ - written_) {
            reason = arc::Reason(arc::Why::DataLonger);
            return arc::kErrData;
        }
        written_ += n;
        if (!handOff_.Commit(n)) {
            reason = arc::Reason(arc::Why::OutputRefused);
            return arc::kErrWrite;
        }
        return arc::kOk;
    }
    int Finish(std::uint32_t expectedCrc, bool checkCrc, std::string& reason) {
        if (written_ != declared_) {
            reason = arc::Reason(arc::Why::DataShorter);
            return arc::kErrData;
        }
        handOff_.Settle();
        if (checkCrc && crc_ != expectedCrc) {
            char found[24], stored[24];
            std::snprintf(found, sizeof found, "%08lx", crc_);
            std::snprintf(stored, sizeof stored, "%08x", static_cast<unsigned>(expectedCrc));
            reason = arc::Reason(arc::Why::CrcMismatchValues, {found, stored});
            return arc::kErrData;
        }
        return arc::kOk;
    }

private:
    arc::Sink& sink_;
    std::uint64_t declared_;
    std::uint64_t written_ = 0;
    uLong crc_ = crc32(0L, Z_NULL, 0);
    arc::SinkHandOff handOff_;  // last: it lets go of crc_ before crc_ goes
};

int ReadError(std::string& reason) {
    reason = arc::Reason(arc::Why::ReadError);
    return arc::kErrOpen;
}

int Truncated(std::string& reason) {
    reason = arc::Reason(arc::Why::CompressedEndsEarly);
    return arc::kErrData;
}

int Stored(Input& in, Output& out, std::uint64_t packed, std::uint64_t size, std::string& reason) {
    if (packed != size) {
        reason = arc::Reason(arc::Why::StoredSizesDiffer);
        return arc::kErrData;
    }
    for (;;) {
        const unsigned char* p;
        std::size_t n;
        if (!in.Next(p, n)) return ReadError(reason);
        if (n == 0) return arc::kOk;
        if (int rc = out.Put(p, n, reason)) return rc;
    }
}

// ISA-L's inflater decodes several times as fast as zlib's (tables that resolve a literal pair or
// a whole match in one look-up, and wide copies). Its state is large (about 85 KiB), so each
// thread keeps one from member to member.
inflate_state* InflateState() {
    thread_local std::unique_ptr<inflate_state> state(new inflate_state);
    return state.get();
}

const char* InflateError(int rc) {
    switch (rc) {
        case ISAL_INVALID_BLOCK:
            return "invalid block";
        case ISAL_INVALID_SYMBOL:
            return "invalid code";
        case ISAL_INVALID_LOOKBACK:
            return "invalid distance too far back";
        default:
            return "undecodable";
    }
}

int Deflate(Input& in, Output& out, std::string& reason) {
    inflate_state& s = *InflateState();
    isal_inflate_init(&s);
    s.crc_flag = ISAL_DEFLATE;  // raw deflate; the CRC-32 is ours to check
    OutBuffer obuf(out.Declared());
    bool inputEnded = false;
    for (;;) {
        if (s.avail_in == 0 && !inputEnded) {
            const unsigned char* p = nullptr;
            std::size_t n = 0;
            if (!in.Next(p, n)) return ReadError(reason);
            inputEnded = n == 0;
            s.next_in = const_cast<std::uint8_t*>(p);
            s.avail_in = static_cast<std::uint32_t>(n);
        }
        // Large members inflate straight into the writer's buffers when it offers them.
        std::size_t room = 0;
        unsigned char* placed = out.Room(room);
        const std::size_t cap = placed ? std::min<std::size_t>(room, 1u << 30) : obuf.size();
        s.next_out = placed ? placed : obuf.data();
        s.avail_out = static_cast<std::uint32_t>(cap);
        const std::uint32_t before = s.avail_in;
        const int r = isal_inflate(&s);
        const std::size_t produced = cap - s.avail_out;
        if (int rc = placed ? out.PutPlaced(produced, reason) : out.Put(obuf.data(), produced, reason)) return rc;
        if (r != ISAL_DECOMP_OK) {
            reason =
                arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged), std::string("deflate: ") + InflateError(r));
            return arc::kErrData;
        }
        if (s.block_state == ISAL_BLOCK_FINISH) return arc::kOk;
        // Nothing moved: with the input used up the stream is cut short; input left untouched
        // would never be taken (a guard against looping for ever).
        if (produced == 0 && before == s.avail_in && (inputEnded || s.avail_in != 0)) return Truncated(reason);
    }
}

// One thread, libbz2 alone; the first `skip` bytes it decodes were handed on already.
int Bzip2Sequential(Input& in, Output& out, std::uint64_t skip, std::string& reason) {
    bz_stream b{};
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) {
        reason = arc::Reason(arc::Why::OutOfMemory);
        return arc::kErrInternal;
    }
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&b, BZ2_bzDecompressEnd);
    OutBuffer obuf(out.Declared());
    for (;;) {
        if (b.avail_in == 0) {
            const unsigned char* p;
            std::size_t n;
            if (!in.Next(p, n)) return ReadError(reason);
            b.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
            b.avail_in = static_cast<unsigned>(n);
        }
        const unsigned before = b.avail_in;
        b.next_out = reinterpret_cast<char*>(obuf.data());
        b.avail_out = static_cast<unsigned>(obuf.size());
        int r = BZ2_bzDecompress(&b);
        const std::size_t produced = obuf.size() - b.avail_out;
        const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, produced));
        skip -= skipped;
        if (int rc = out.Put(obuf.data() + skipped, produced - skipped, reason)) return rc;
        if (r == BZ_STREAM_END) return arc::kOk;
        if (r != BZ_OK) {
            reason = arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged), "bzip2");
            return arc::kErrData;
        }
        if (produced == 0 && before == b.avail_in) return Truncated(reason);
    }
}

// A member of a few blocks or more has them decoded on every usable CPU, as 7-Zip does; libbz2
// decodes about 20 MB a second on one.
constexpr std::uint64_t kParallelBzip2 = 1u << 20;

// The members being decoded by bzip2 right now, on any thread: a member decoded beside others
// already shares the CPUs, and more threads for its blocks would only hold more memory.
std::atomic<unsigned> g_bzip2Members{0};

// The threads one member's next blocks may take: the CPUs not taken by the other members.
unsigned Bzip2Threads() {
    const unsigned cpus = std::min(arc::UsableCpus(), 8u);
    const unsigned others = g_bzip2Members.load(std::memory_order_relaxed) - 1;
    return cpus > others ? cpus - others : 1;
}

int Bzip2(Input& in, Output& out, std::string& reason) {
    if (arc::UsableCpus() < 2 || !in.Plain() || in.Left() < kParallelBzip2) return Bzip2Sequential(in, out, 0, reason);
    // Beside another member the CPUs are shared already: more threads gained nothing there, and
    // each held another decoder (3.6 MB) and a decoded block.
    const unsigned before = g_bzip2Members.fetch_add(1);
    struct Leave {
        ~Leave() { g_bzip2Members.fetch_sub(1); }
    } leave;
    if (before != 0) return Bzip2Sequential(in, out, 0, reason);
    Input again = in;  // the member from its start, for the single thread
    struct Io final : Bzip2Io {
        Io(Input& in, Output& out) : in(in), out(out) {}
        bool Next(const unsigned char*& p, std::size_t& n) override { return in.Next(p, n); }
        int Put(const unsigned char* p, std::size_t n, std::string& reason) override { return out.Put(p, n, reason); }
        Input& in;
        Output& out;
    } io(in, out);
    std::uint64_t delivered = 0;
    int rc = arc::kOk;
    if (DecodeBzip2Blocks(io, &Bzip2Threads, delivered, rc, reason) == Bzip2Outcome::Done) return rc;
    reason.clear();
    return Bzip2Sequential(again, out, delivered, reason);
}

// LZMA and XZ both run through liblzma; `s` is already initialised.
int RunLzma(lzma_stream& s, Input& in, Output& out, std::string& reason, const unsigned char* first,
            std::size_t firstLen) {
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
    OutBuffer obuf(out.Declared());
    s.next_in = first;
    s.avail_in = firstLen;
    for (;;) {
        lzma_action action = LZMA_RUN;
        if (s.avail_in == 0) {
            const unsigned char* p;
            std::size_t n;
            if (!in.Next(p, n)) return ReadError(reason);
            s.next_in = p;
            s.avail_in = n;
            if (n == 0) action = LZMA_FINISH;
        }
        const std::size_t before = s.avail_in;
        s.next_out = obuf.data();
        s.avail_out = obuf.size();
        lzma_ret r = lzma_code(&s, action);
        const std::size_t produced = obuf.size() - s.avail_out;
        if (int rc = out.Put(obuf.data(), produced, reason)) return rc;
        if (r == LZMA_STREAM_END) return arc::kOk;
        if (r == LZMA_MEMLIMIT_ERROR || r == LZMA_MEM_ERROR) {
            reason = arc::Reason(arc::Why::NeedsTooMuchMemory);
            return arc::kErrUnsupported;
        }
        if (r == LZMA_BUF_ERROR) return Truncated(reason);
        if (r != LZMA_OK) {
            reason = arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged), "LZMA");
            return arc::kErrData;
        }
        if (produced == 0 && before == s.avail_in && action == LZMA_FINISH) return Truncated(reason);
    }
}

// ZIP's LZMA: a 4-byte header (version, properties size) and the 5 properties bytes, then the
// raw stream; flag bit 1 says an end marker closes it, otherwise the size does.
int Lzma(Input& in, Output& out, const Item& item, std::string& reason) {
    const unsigned char* p;
    std::size_t n;
    if (!in.Next(p, n)) return ReadError(reason);
    if (n < 9 || p[2] != 5 || p[3] != 0) {
        reason = arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged), "LZMA header");
        return arc::kErrData;
    }
    // Rebuild the classic .lzma header (properties, then the 64-bit size or "unknown").
    unsigned char hdr[13];
    std::copy(p + 4, p + 9, hdr);
    // No window needs to be larger than the whole output, so a dictionary size beyond the
    // member's declared size is cut to it: a small member cannot make us allocate gigabytes.
    const std::uint32_t dict = static_cast<std::uint32_t>(hdr[1]) | (static_cast<std::uint32_t>(hdr[2]) << 8) |
                               (static_cast<std::uint32_t>(hdr[3]) << 16) | (static_cast<std::uint32_t>(hdr[4]) << 24);
    const std::uint32_t need =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(dict, std::max<std::uint64_t>(item.size, 4096)));
    if (need < dict) {
        for (int k = 0; k < 4; ++k) hdr[1 + k] = static_cast<unsigned char>(need >> (8 * k));
    }
    const std::uint64_t sz = (item.flags & 0x0002) ? UINT64_MAX : item.size;
    for (int k = 0; k < 8; ++k) hdr[5 + k] = static_cast<unsigned char>(sz >> (8 * k));
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&s, kMemLimit) != LZMA_OK) {
        reason = arc::Reason(arc::Why::OutOfMemory);
        return arc::kErrInternal;
    }
    // Feed the rebuilt header first, then the rest of the chunk.
    std::vector<unsigned char> head(hdr, hdr + 13);
    head.insert(head.end(), p + 9, p + n);
    return RunLzma(s, in, out, reason, head.data(), head.size());
}

int Xz(Input& in, Output& out, std::string& reason) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, kMemLimit, 0) != LZMA_OK) {
        reason = arc::Reason(arc::Why::OutOfMemory);
        return arc::kErrInternal;
    }
    return RunLzma(s, in, out, reason, nullptr, 0);
}

int Zstd(Input& in, Output& out, std::string& reason) {
    std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> d(ZSTD_createDStream(), ZSTD_freeDStream);
    if (!d) {
        reason = arc::Reason(arc::Why::OutOfMemory);
        return arc::kErrInternal;
    }
    ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, 27);  // 128 MiB window at most
    OutBuffer obuf(out.Declared());
    ZSTD_inBuffer ib{nullptr, 0, 0};
    std::size_t lastRet = 1;
    bool outputFull = false;
    for (;;) {
        // A full output buffer may leave decoded bytes inside the decoder: drain them before
        // asking for more input, or the end of the input would look like truncation.
        if (ib.pos == ib.size && !outputFull) {
            const unsigned char* p;
            std::size_t n;
            if (!in.Next(p, n)) return ReadError(reason);
            if (n == 0) {
                if (lastRet == 0) return arc::kOk;
                return Truncated(reason);
            }
            ib = ZSTD_inBuffer{p, n, 0};
        }
        const std::size_t before = ib.pos;
        ZSTD_outBuffer ob{obuf.data(), obuf.size(), 0};
        std::size_t r = ZSTD_decompressStream(d.get(), &ob, &ib);
        if (ZSTD_isError(r)) {
            reason = arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged),
                                     std::string("Zstandard: ") + ZSTD_getErrorName(r));
            return arc::kErrData;
        }
        if (int rc = out.Put(obuf.data(), ob.pos, reason)) return rc;
        lastRet = r;
        outputFull = ob.pos == ob.size;
        if (ob.pos == 0 && before == ib.pos && ib.pos != ib.size) return Truncated(reason);
    }
}

// The decoders of our own (ZipDeflate64.cpp and the PKZIP 1.x ones) see Input and Output
// through this.
class MemberIo final : public MemberStreams {
public:
    MemberIo(Input& in, Output& out) : in_(in), out_(out) {}
    bool Next(const unsigned char*& p, std::size_t& n) override { return in_.Next(p, n); }
    int Put(const unsigned char* p, std::size_t n, std::string& reason) override { return out_.Put(p, n, reason); }
    std::uint64_t Declared() const override { return out_.Declared(); }

private:
    Input& in_;
    Output& out_;
};

}  // namespace

// An encrypted member's authentication code covers all of its encrypted bytes, also those a
// decoder that stopped at its end marker never asked for.
int Authenticate(Input& in, Decryption& decryption, std::string& reason) {
    while (!in.AtEnd()) {
        const unsigned char* p;
        std::size_t n;
        if (!in.Next(p, n)) return ReadError(reason);
    }
    return decryption.Finish(reason);
}

int DecodeData(const Volumes& files, std::uint64_t dataStart, const Item& item, arc::Sink& sink, std::string& reason,
               Decrypting* crypt) {
    const std::uint64_t packed = crypt ? crypt->size : item.packed;
    Input in(files, crypt ? crypt->start : dataStart, packed, crypt ? crypt->decryption.get() : nullptr);
    Output out(sink, item.size);
    int rc;
    switch (item.method) {
        case 0:
            rc = Stored(in, out, packed, item.size, reason);
            break;
        case 1: {
            MemberIo io(in, out);
            rc = Unshrink(io, item.size, reason);
            break;
        }
        case 2:
        case 3:
        case 4:
        case 5: {
            MemberIo io(in, out);
            rc = Unreduce(io, item.size, item.method - 1, reason);
            break;
        }
        case 6: {
            MemberIo io(in, out);
            rc = Explode(io, item.size, item.flags, reason);
            break;
        }
        case 8:
            rc = Deflate(in, out, reason);
            break;
        case 9: {
            MemberIo io(in, out);
            rc = Deflate64(io, reason);
            break;
        }
        case 12:
            rc = Bzip2(in, out, reason);
            break;
        case 14:
            rc = Lzma(in, out, item, reason);
            break;
        case 95:
            rc = Xz(in, out, reason);
            break;
        case 20:
        case 93:
            rc = Zstd(in, out, reason);
            break;
        default:
            reason = arc::Reason(arc::Why::MethodUnsupportedPlain);
            return arc::kErrUnsupported;
    }
    if (rc != arc::kOk) return rc;
    if (crypt && (rc = Authenticate(in, *crypt->decryption, reason)) != arc::kOk) return rc;
    return out.Finish(item.crc, !crypt || crypt->checkCrc, reason);
}

}  // namespace zip
