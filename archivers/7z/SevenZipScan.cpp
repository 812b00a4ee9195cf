/*
 * Walks a 7z header for its counts, sizes and coder properties, and refuses those that ask for too
 * much. ScreenHeaders joins the volumes through Volumes, finds the header from the fixed 32-byte
 * start, and hands its bytes to a Parser, the cursor that the Screen methods pass along. A packed
 * header has its own coder screened first, then is decoded by Unpack and taken round again. Screen
 * answers kPass for bytes it cannot follow, which ScreenHeaders turns into kOk.
 */
#include "SevenZipScan.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "Format.h"
#include "Reasons.h"

namespace sevenzip {

namespace {

// The volumes of a set read as one file.
class Volumes {
public:
    // The bytes from `skip` on, the archive's own offsets counting from there.
    Volumes(const std::vector<std::string>& paths, std::uint64_t skip) {
        // Parts are laid end to end in the order given, each starting at the total of the sizes
        // before it. A failed open or fstat stops here with ok_ false, and the destructor still
        // closes the parts already opened.
        for (const std::string& p : paths) {
            const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                if (fd >= 0) ::close(fd);
                ok_ = false;
                return;
            }
            parts_.push_back({fd, total_, static_cast<std::uint64_t>(st.st_size)});
            total_ += static_cast<std::uint64_t>(st.st_size);
        }
        // Clamped, so that a start past the end leaves a size of zero and not a wrapped one. From
        // here total_ counts just the archive's own bytes, while Part::start still includes the
        // skipped ones.
        skip_ = std::min(skip, total_);
        total_ -= skip_;
    }
    ~Volumes() {
        for (const Part& p : parts_) ::close(p.fd);
    }
    Volumes(const Volumes&) = delete;
    Volumes& operator=(const Volumes&) = delete;
    bool Ok() const { return ok_; }
    std::uint64_t Size() const { return total_; }
    // Reads exactly n bytes or returns false, crossing parts as needed. With parts of 100 and 50
    // bytes and a skip of 20, Size() is 130, and reading 40 bytes at 70 takes 10 from the first
    // part and 30 from the second.
    bool Read(std::uint64_t at, std::uint8_t* out, std::size_t n) const {
        if (at > total_ || n > total_ - at) return false;
        at += skip_;
        for (const Part& p : parts_) {
            if (n == 0) break;
            if (at >= p.start + p.size) continue;
            const std::uint64_t off = at - p.start;
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, p.size - off));
            if (::pread(p.fd, out, k, static_cast<off_t>(off)) != static_cast<ssize_t>(k)) return false;
            out += k;
            at += k;
            n -= k;
        }
        return n == 0;
    }

private:
    struct Part {
        int fd;
        std::uint64_t start, size;
    };
    std::vector<Part> parts_;
    std::uint64_t total_ = 0, skip_ = 0;
    bool ok_ = true;
};

// Property ids of the 7z header.
enum : std::uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnPackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnPackSize = 0x0C,
    kNumUnPackStream = 0x0D,
    kEncodedHeader = 0x17,
};

struct Coder {
    std::string id;
    std::string props;
};

struct Folder {
    std::vector<Coder> coders;
    std::uint64_t outStreams = 0;
    std::uint64_t unpackSize = 0;  // of its last (main) out stream, roughly the folder's output
};

struct Streams {
    std::uint64_t packPos = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<Folder> folders;
};

// Reads the header's bytes; every read is checked, and a failure is "damaged".
class Parser {
public:
    Parser(const std::uint8_t* p, std::size_t n) : p_(p), end_(p + n) {}
    bool Byte(std::uint8_t& b) {
        if (p_ >= end_) return false;
        b = *p_++;
        return true;
    }
    // Reads 7z's variable-length number. Each leading one bit of the first byte announces another
    // byte, least significant first, and the bits below the first zero bit become the top of the
    // value. For 81 02 the first round stores 2 and the second adds (0x81 & 0x3F) << 8, giving
    // 258. After FF come eight bytes, and FF itself lends no bits.
    bool Number(std::uint64_t& v) {
        std::uint8_t first;
        if (!Byte(first)) return false;
        std::uint8_t mask = 0x80;
        v = 0;
        for (int i = 0; i < 8; ++i) {
            if (!(first & mask)) {
                const std::uint64_t high = first & (mask - 1u);
                v |= high << (8 * i);
                return true;
            }
            std::uint8_t b;
            if (!Byte(b)) return false;
            v |= static_cast<std::uint64_t>(b) << (8 * i);
            mask >>= 1;
        }
        return true;
    }
    bool Skip(std::uint64_t n) {
        if (n > Left()) return false;
        p_ += n;
        return true;
    }
    bool Bytes(std::uint64_t n, std::string& out) {
        if (n > Left()) return false;
        out.assign(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
        p_ += n;
        return true;
    }
    std::uint64_t Left() const { return static_cast<std::uint64_t>(end_ - p_); }
    // A count of items that take at least `each` bytes of header apiece.
    bool Count(std::uint64_t& n, std::uint64_t each = 1) { return Number(n) && n <= Left() / each + 1; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

class Screen {
public:
    Screen(std::uint64_t limit, std::string& reason) : limit_(limit), reason_(reason) {}

    // A header this look cannot follow: libarchive judges it.
    static constexpr int kPass = -1;
    int Damaged(const char*) { return kPass; }
    // A count no header of this size can hold: libarchive would allocate for it before finding out.
    int Bomb(const char* what) {
        reason_ = arc::Reason(arc::Why::SevenZipCounts, {what});
        return arc::kErrFormat;
    }

    // Digests: all-defined byte, else a bit vector, then 4 bytes each.
    bool Digests(Parser& in, std::uint64_t n) {
        std::uint8_t all;
        if (!in.Byte(all)) return false;
        std::uint64_t defined = n;
        if (!all) {
            defined = 0;
            // Flags run from the top bit down, and spare bits in the last byte are ignored. For n
            // = 10 with bytes FF 80, 8 + 1 = 9 digests are defined and 36 bytes are skipped.
            for (std::uint64_t i = 0; i < n; i += 8) {
                std::uint8_t bits;
                if (!in.Byte(bits)) return false;
                for (int b = 0; b < 8 && i + b < n; ++b) defined += (bits >> (7 - b)) & 1;
            }
        }
        return in.Skip(defined * 4);
    }

    int PackInfo(Parser& in, Streams& s) {
        std::uint64_t n;
        if (!in.Number(s.packPos) || !in.Number(n)) return Damaged("pack info");
        // A pack size takes at least one byte, so more streams than bytes left cannot fit; the
        // extra one is slack.
        if (n > in.Left() + 1) return Bomb("パックストリーム");
        for (std::uint8_t id;;) {
            if (!in.Byte(id)) return Damaged("pack info");
            if (id == kEnd) return arc::kOk;
            if (id == kSize) {
                for (std::uint64_t i = 0; i < n; ++i) {
                    std::uint64_t size;
                    if (!in.Number(size)) return Damaged("pack sizes");
                    s.packSizes.push_back(size);
                }
            } else if (id == kCrc) {
                if (!Digests(in, n)) return Damaged("pack digests");
            } else {
                return Damaged("pack info");
            }
        }
    }

    int Coders(Parser& in, Streams& s) {
        std::uint8_t id, external;
        std::uint64_t n;
        if (!in.Byte(id) || id != kFolder || !in.Number(n)) return Damaged("folders");
        // The smallest folder is two bytes, a coder count and a flags byte. The test must come
        // before the resize below, which allocates a Folder for each one claimed.
        if (n > in.Left() / 2 + 1) return Bomb("フォルダ");
        if (!in.Byte(external) || external != 0) return Damaged("folders");
        s.folders.resize(static_cast<std::size_t>(n));
        for (Folder& f : s.folders) {
            std::uint64_t coders, inTotal = 0;
            if (!in.Count(coders, 1) || coders == 0 || coders > 64) return Damaged("coders");
            for (std::uint64_t c = 0; c < coders; ++c) {
                std::uint8_t flags;
                Coder coder;
                // The low four bits of flags give the id's length, 0x10 says that stream counts
                // follow and 0x20 that properties follow. Without 0x10 a coder has one stream in
                // and one out.
                if (!in.Byte(flags) || !in.Bytes(flags & 0x0F, coder.id)) return Damaged("coder");
                std::uint64_t ins = 1, outs = 1;
                if ((flags & 0x10) && (!in.Number(ins) || !in.Number(outs) || ins > 64 || outs > 64))
                    return Damaged("coder streams");
                std::uint64_t size;
                if ((flags & 0x20) && (!in.Number(size) || !in.Bytes(size, coder.props)))
                    return Damaged("coder properties");
                inTotal += ins;
                f.outStreams += outs;
                f.coders.push_back(std::move(coder));
            }
            // Each out stream but the main one is bound to an in stream. Written as b + 1 so that
            // a folder declaring no out streams runs no rounds instead of wrapping.
            for (std::uint64_t b = 0; b + 1 < f.outStreams; ++b) {
                std::uint64_t a, o;
                if (!in.Number(a) || !in.Number(o)) return Damaged("bind pairs");
            }
            // In streams left unbound are fed from pack streams, whose indexes are written only
            // when there are several. A coder with 4 in and 1 out beside three plain ones makes 7
            // in and 4 out: 3 bind pairs, then 4 indexes.
            const std::uint64_t packed = inTotal - (f.outStreams - 1);
            if (packed > 1)
                for (std::uint64_t k = 0; k < packed; ++k) {
                    std::uint64_t index;
                    if (!in.Number(index)) return Damaged("packed streams");
                }
        }
        if (!in.Byte(id) || id != kCodersUnPackSize) return Damaged("unpack sizes");
        for (Folder& f : s.folders)
            for (std::uint64_t o = 0; o < f.outStreams; ++o)
                if (!in.Number(f.unpackSize)) return Damaged("unpack sizes");
        for (;;) {
            if (!in.Byte(id)) return Damaged("folders");
            if (id == kEnd) break;
            if (id != kCrc || !Digests(in, s.folders.size())) return Damaged("folder digests");
        }
        for (const Folder& f : s.folders)
            for (const Coder& c : f.coders)
                if (int rc = Memory(c); rc != arc::kOk) return rc;
        return arc::kOk;
    }

    // The decoder memory a coder asks for, against the limit.
    int Memory(const Coder& c) {
        std::uint64_t need = 0;
        const char* what = nullptr;
        const auto le32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(c.props[at + i]);
            return v;
        };
        if (c.id == std::string("\x03\x01\x01", 3) && c.props.size() >= 5) {
            need = le32(1);
            what = "LZMA の辞書";
        } else if (c.id == std::string("\x21", 1) && c.props.size() >= 1) {
            const unsigned d = static_cast<std::uint8_t>(c.props[0]);
            // Sizes are 2 or 3 times a power of two: 24 gives 2 << 23, or 16 MiB, and 25 gives 3
            // << 23, or 24 MiB. Pinning 40 and up also keeps the shift in range for a wild value.
            need = d >= 40 ? 0xFFFFFFFFull : (std::uint64_t{2} | (d & 1)) << (d / 2 + 11);
            what = "LZMA2 の辞書";
        } else if (c.id == std::string("\x03\x04\x01", 3) && c.props.size() >= 5) {
            need = le32(1);
            what = "PPMd のモデル";
        }
        if (what && need > limit_) {
            reason_ = arc::Reason(arc::Why::SevenZipNeedsMemory, {what, need >> 20, limit_ >> 20});
            return arc::kErrUnsupported;
        }
        return arc::kOk;
    }

    int SubStreams(Parser& in, const Streams& s) {
        std::vector<std::uint64_t> counts(s.folders.size(), 1);
        std::uint8_t id;
        if (!in.Byte(id)) return Damaged("substreams");
        std::uint64_t total = 0;
        if (id == kNumUnPackStream) {
            for (std::uint64_t& n : counts) {
                // Every stream but a folder's last has a size of its own in the header.
                if (!in.Number(n)) return Damaged("substreams");
                total += n;
                // n is tested by itself too, so a value that makes total wrap is still caught. The
                // sum may reach eight streams a byte plus one a folder: with 9 bytes left and 2
                // folders, n may be 10 and total 82.
                if (n > in.Left() + 1 || total > (in.Left() + 1) * 8 + s.folders.size()) return Bomb("ストリーム");
            }
            if (!in.Byte(id)) return Damaged("substreams");
        } else {
            total = s.folders.size();
        }
        if (id == kSize) {
            // The last size is what remains of the folder's unpack size, so a count of 3 reads two
            // sizes, while 0 and 1 read none.
            for (std::uint64_t n : counts)
                for (std::uint64_t k = 1; k < n; ++k) {
                    std::uint64_t size;
                    if (!in.Number(size)) return Damaged("stream sizes");
                }
            if (!in.Byte(id)) return Damaged("substreams");
        }
        while (id != kEnd) {
            if (id != kCrc || !Digests(in, total)) return Damaged("stream digests");
            if (!in.Byte(id)) return Damaged("substreams");
        }
        return arc::kOk;
    }

    // SubStreams works from the folders that Coders stored in s, so its section has to come after
    // theirs. The first code other than kOk ends the walk.
    int StreamsInfo(Parser& in, Streams& s) {
        for (std::uint8_t id;;) {
            if (!in.Byte(id)) return Damaged("streams info");
            int rc = arc::kOk;
            if (id == kEnd) return arc::kOk;
            if (id == kPackInfo)
                rc = PackInfo(in, s);
            else if (id == kUnPackInfo)
                rc = Coders(in, s);
            else if (id == kSubStreamsInfo)
                rc = SubStreams(in, s);
            else
                return Damaged("streams info");
            if (rc != arc::kOk) return rc;
        }
    }

    int FilesInfo(Parser& in) {
        std::uint64_t files;
        if (!in.Number(files)) return Damaged("files");
        // An empty file can be marked by a single bit, so eight files are allowed for each byte
        // left, plus eight: 2 bytes left allow 24.
        if (files > in.Left() * 8 + 8) return Bomb("ファイル");
        for (;;) {
            std::uint64_t type, size;
            if (!in.Number(type)) return Damaged("file properties");
            if (type == 0) return arc::kOk;
            if (!in.Number(size) || !in.Skip(size)) return Damaged("file properties");
        }
    }

    int Header(Parser& in) {
        for (std::uint8_t id;;) {
            if (!in.Byte(id)) return Damaged("header");
            if (id == kEnd) return arc::kOk;
            int rc = arc::kOk;
            if (id == kArchiveProperties) {
                for (;;) {
                    std::uint64_t type, size;
                    if (!in.Number(type)) return Damaged("archive properties");
                    if (type == 0) break;
                    if (!in.Number(size) || !in.Skip(size)) return Damaged("archive properties");
                }
            } else if (id == kAdditionalStreamsInfo || id == kMainStreamsInfo) {
                Streams s;
                rc = StreamsInfo(in, s);
            } else if (id == kFilesInfo) {
                rc = FilesInfo(in);
            } else {
                return Damaged("header");
            }
            if (rc != arc::kOk) return rc;
        }
    }

private:
    const std::uint64_t limit_;
    std::string& reason_;
};

// The packed header, decoded with liblzma when it is packed by LZMA or LZMA2 alone (as 7-Zip packs
// it); false when it is packed otherwise (encrypted headers), and it is not looked at.
bool Unpack(const Volumes& v, const Streams& s, std::uint64_t limit, std::vector<std::uint8_t>& out, bool& damaged) {
    // Set first so that the plain failures below count as damage; the cases that are not looked at
    // clear it before returning.
    damaged = true;
    if (s.folders.size() != 1 || s.packSizes.empty() || s.folders[0].coders.size() != 1) {
        damaged = false;
        return false;
    }
    const Folder& f = s.folders[0];
    const Coder& c = f.coders[0];
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (c.id == std::string("\x03\x01\x01", 3))
        filters[0].id = LZMA_FILTER_LZMA1;
    else if (c.id == std::string("\x21", 1))
        filters[0].id = LZMA_FILTER_LZMA2;
    else {
        damaged = false;
        return false;
    }
    // Both sizes come from the header and decide the two allocations below, so they are bounded
    // first: the output by the memory limit, the input by the archive's size.
    if (f.unpackSize > limit || s.packSizes[0] > v.Size()) return false;
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(c.props.data()),
                               c.props.size()) != LZMA_OK)
        return false;
    // With no allocator given, liblzma takes the options from malloc, so they are released with
    // free, on each return from here on.
    std::unique_ptr<void, void (*)(void*)> options(filters[0].options, [](void* p) { free(p); });
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(s.packSizes[0]));
    if (!v.Read(32 + s.packPos, packed.data(), packed.size())) return false;
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&z, filters) != LZMA_OK) return false;
    out.resize(static_cast<std::size_t>(f.unpackSize));
    z.next_in = packed.data();
    z.avail_in = packed.size();
    z.next_out = out.data();
    z.avail_out = out.size();
    // One call is enough, since the buffers hold the whole input and output. LZMA in 7z normally
    // has no end marker, so LZMA_OK is accepted as well as LZMA_STREAM_END; a filled output buffer
    // is what shows success.
    const lzma_ret r = lzma_code(&z, LZMA_FINISH);
    lzma_end(&z);
    if ((r != LZMA_OK && r != LZMA_STREAM_END) || z.avail_out != 0) return false;
    damaged = false;
    return true;
}

}  // namespace

int ScreenHeaders(const std::vector<std::string>& volumes, std::uint64_t archiveStart, std::uint64_t memoryLimit,
                  std::string& reason) {
    Volumes v(volumes, archiveStart);
    std::uint8_t start[32];
    if (!v.Ok() || !v.Read(0, start, sizeof start) || std::memcmp(start, "7z\xBC\xAF\x27\x1C", 6) != 0)
        return arc::kOk;  // libarchive says what it is not
    std::uint64_t offset = 0, size = 0;
    // The header's offset is at byte 12 and its size at byte 20, both 64-bit little-endian; the
    // offset counts from byte 32.
    for (int i = 7; i >= 0; --i) offset = (offset << 8) | start[12 + i];
    for (int i = 7; i >= 0; --i) size = (size << 8) | start[20 + i];
    if (size == 0) return arc::kOk;
    // The first two tests keep offset + size from wrapping in the third. In a 1000-byte archive
    // with offset 900, a size of 68 ends exactly at 1000 and is read; 69 is left to libarchive.
    if (offset > v.Size() || size > v.Size() - offset || 32 + offset + size > v.Size())
        return arc::kOk;  // libarchive's own checks (and its search for a header) stand
    std::vector<std::uint8_t> header(static_cast<std::size_t>(size));
    if (!v.Read(32 + offset, header.data(), header.size())) return arc::kOk;
    Screen screen(memoryLimit, reason);
    // Bounds the work that headers packed inside headers can ask for.
    for (int depth = 0; depth < 4; ++depth) {
        Parser in(header.data(), header.size());
        std::uint8_t id;
        if (!in.Byte(id)) return arc::kOk;
        if (id == kHeader) {
            const int rc = screen.Header(in);
            return rc == Screen::kPass ? arc::kOk : rc;
        }
        if (id != kEncodedHeader) return arc::kOk;
        Streams s;
        // This screens the coder that packed the header too, so Unpack does not start a decoder
        // whose dictionary is over the limit.
        if (int rc = screen.StreamsInfo(in, s); rc != arc::kOk) return rc == Screen::kPass ? arc::kOk : rc;
        std::vector<std::uint8_t> unpacked;
        bool damaged = false;
        if (!Unpack(v, s, memoryLimit, unpacked, damaged)) return arc::kOk;
        header.swap(unpacked);
    }
    return arc::kOk;
}

}  // namespace sevenzip
