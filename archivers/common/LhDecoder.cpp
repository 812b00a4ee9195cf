#include "LhDecoder.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

namespace arc {
namespace {

constexpr int kMaxLen = 16;  // longest code any table may hold
constexpr int kCodes = 510;  // 256 literals and 254 match lengths (3 to 256)
constexpr int kCodeCountBits = 9;
constexpr int kLengthCodes = 19;  // the table that codes the code table's lengths
constexpr int kLengthCountBits = 5;
constexpr int kMaxOffsetCodes = 17;

// A match reaches back at most 2^16 bytes (17 offset codes), for every method; keeping that much
// whatever the method leaves no wrap-around in the copy loop.
constexpr std::size_t kHistory = 65536;
constexpr std::size_t kChunk = 256 * 1024;  // decoded between two writes to the sink
constexpr std::size_t kMaxMatch = 256;
constexpr std::size_t kSlack = 16;  // room for the copy loop's eight-byte over-reach
constexpr std::size_t kWindow = kHistory + kChunk + kMaxMatch + kSlack;
constexpr std::size_t kInput = 64 * 1024;

// Table entries: a decoded symbol with its code length, or a pointer to a second-level table
// for codes longer than the first level's bits.
constexpr std::uint32_t kValid = 1u << 30;
constexpr std::uint32_t kLink = 1u << 31;

struct HuffTable {
    int bits;                // first-level index width
    std::uint32_t* entries;  // first level, then the second-level tables
    std::size_t capacity;
};

constexpr std::size_t TableSize(int bits, int symbols) {
    return (std::size_t{1} << bits) + static_cast<std::size_t>(symbols) * (std::size_t{1} << (kMaxLen - bits));
}
constexpr int kCodeBits = 12;
constexpr int kSmallBits = 8;

// Everything one thread needs to decode, kept from member to member: allocating it per member
// cost more than decoding a small file.
struct Workspace {
    std::uint8_t window[kWindow];
    std::uint8_t input[kInput];
    std::uint32_t codeEntries[TableSize(kCodeBits, kCodes)];
    std::uint32_t lengthEntries[TableSize(kSmallBits, 32)];
    std::uint32_t offsetEntries[TableSize(kSmallBits, 32)];
};

Workspace& ThreadWorkspace() {
    thread_local std::unique_ptr<Workspace> w(new Workspace);
    return *w;
}

// Fills a table from code lengths with canonical codes: shorter codes first, equal lengths in
// symbol order. The lengths must form a complete code, as LHA's own decoder demands: encoders
// write a table of one symbol in the short form, so an over-full or incomplete table is damage
// (lhasa would decode the unused codes to whatever its previous tables left there).
bool BuildTable(HuffTable& t, const std::uint8_t* lens, int n) {
    int count[kMaxLen + 1] = {};
    for (int i = 0; i < n; ++i) ++count[lens[i]];
    count[0] = 0;
    std::uint32_t next[kMaxLen + 2];
    std::int64_t room = 1;
    std::uint32_t code = 0;
    for (int len = 1; len <= kMaxLen; ++len) {
        room = room * 2 - count[len];
        if (room < 0) return false;
        next[len] = code;
        code = (code + static_cast<std::uint32_t>(count[len])) << 1;
    }
    if (room != 0) return false;
    const std::size_t first = std::size_t{1} << t.bits;
    const std::size_t subSize = std::size_t{1} << (kMaxLen - t.bits);
    // A complete code fills every first-level entry: codes of up to `bits` bits from the front,
    // links to second-level tables after them (longer canonical codes sort last). Only the links'
    // range has to start out empty; clearing the whole table cost more than decoding a small file.
    const std::size_t links = next[t.bits + 1] >> 1;
    std::memset(t.entries + links, 0, (first - links) * sizeof(std::uint32_t));
    std::size_t subNext = first;
    for (int sym = 0; sym < n; ++sym) {
        const int len = lens[sym];
        if (len == 0) continue;
        const std::uint32_t c = next[len]++;
        const std::uint32_t entry = kValid | (static_cast<std::uint32_t>(len) << 16) | static_cast<std::uint32_t>(sym);
        if (len <= t.bits) {
            const std::size_t base = static_cast<std::size_t>(c) << (t.bits - len);
            const std::size_t span = std::size_t{1} << (t.bits - len);
            for (std::size_t k = 0; k < span; ++k) t.entries[base + k] = entry;
        } else {
            const int rest = len - t.bits;
            const std::size_t prefix = c >> rest;
            std::uint32_t link = t.entries[prefix];
            if (!(link & kLink)) {
                if (subNext + subSize > t.capacity) return false;
                std::memset(t.entries + subNext, 0, subSize * sizeof(std::uint32_t));
                link = kLink | static_cast<std::uint32_t>(subNext);
                t.entries[prefix] = link;
                subNext += subSize;
            }
            const std::size_t sub = link & 0xFFFFFu;
            const std::size_t suffix = c & ((1u << rest) - 1);
            const std::size_t base = suffix << (kMaxLen - len);
            const std::size_t span = std::size_t{1} << (kMaxLen - len);
            for (std::size_t k = 0; k < span; ++k) t.entries[sub + base + k] = entry;
        }
    }
    return true;
}

// Every input decodes to one symbol and takes no bits.
void ConstantTable(HuffTable& t, int sym) {
    const std::size_t first = std::size_t{1} << t.bits;
    const std::uint32_t entry = kValid | static_cast<std::uint32_t>(sym);
    for (std::size_t k = 0; k < first; ++k) t.entries[k] = entry;
}

// Sets the reason a table is refused for and gives false, so that a refusal is one statement.
bool Refuse(std::string& why, std::string text) {
    why = std::move(text);
    return false;
}

struct Crc16Tables {
    std::uint16_t t[8][256];
};

constexpr Crc16Tables MakeCrc16Tables() {
    Crc16Tables c{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xA001u : r >> 1;
        c.t[0][i] = static_cast<std::uint16_t>(r);
    }
    for (int s = 1; s < 8; ++s)
        for (unsigned i = 0; i < 256; ++i)
            c.t[s][i] = static_cast<std::uint16_t>((c.t[s - 1][i] >> 8) ^ c.t[0][c.t[s - 1][i] & 0xFF]);
    return c;
}

constexpr Crc16Tables kCrc16 = MakeCrc16Tables();

// Tops the bit buffer up from the next eight input bytes, which must be there: afterwards it
// holds at least 57 bits, enough for a code, an offset code and its extra bits (16 + 16 + 15).
inline void RefillFrom(const std::uint8_t*& at, std::uint64_t& bits, int& count) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    bits |= v >> count;
    const int n = (63 - count) >> 3;
    at += n;
    count += n * 8;
}

// The entry of `table` for the next bits (a symbol with its length, or no code), its bits
// dropped from the buffer (none for no code).
inline std::uint32_t Lookup(const std::uint32_t* table, int firstBits, std::uint64_t& bits, int& count) {
    const auto v = static_cast<std::uint32_t>(bits >> 48);
    std::uint32_t e = table[v >> (kMaxLen - firstBits)];
    if (e & kLink) [[unlikely]]
        e = table[(e & 0xFFFFFu) + (v & ((1u << (kMaxLen - firstBits)) - 1))];
    const int len = static_cast<int>((e >> 16) & 0x1F);
    bits <<= len;
    count -= len;
    return e;
}

class Decoder {
public:
    Decoder(const LhCoding& coding, PackedSource& in, Workspace& w)
        : coding_(coding),
          in_(in),
          w_(w),
          codes_{kCodeBits, w.codeEntries, std::size(w.codeEntries)},
          lengths_{kSmallBits, w.lengthEntries, std::size(w.lengthEntries)},
          offsets_{kSmallBits, w.offsetEntries, std::size(w.offsetEntries)},
          at_(w.input),
          end_(w.input) {}

    LhStatus Run(std::uint64_t size, Sink& out, std::uint16_t* crc16, std::string& why);

private:
    // Keeps at least 57 bits in the buffer, feeding zeros past the end of the packed data.
    void Refill() {
        if (end_ - at_ >= 8) {
            RefillFrom(at_, bits_, count_);
            return;
        }
        while (count_ <= 56) {
            if (at_ == end_ && !Fill()) {
                ++fake_;  // zeros past the end; Short() tells whether any were used
                count_ += 8;
                continue;
            }
            bits_ |= static_cast<std::uint64_t>(*at_++) << (56 - count_);
            count_ += 8;
        }
    }
    bool Fill() {
        if (inputDone_) return false;
        const std::size_t got = in_.Read(w_.input, kInput);
        if (got == 0) {
            inputDone_ = true;
            return false;
        }
        at_ = w_.input;
        end_ = w_.input + got;
        return true;
    }
    // Whether a code or field took bits from past the end of the packed data.
    bool Short() const { return fake_ > 0 && fake_ * 8 > count_; }
    // The outcome where the next bits are no code of a table (`what`): short data when they lie
    // past the end of the packed data, else damage.
    LhStatus NoCode(const char* what, std::string& why) const {
        if (Short()) return LhStatus::ShortData;
        why = what;
        return LhStatus::DataError;
    }
    std::uint32_t Take(int n) {  // n <= 16, after a Refill
        if (n == 0) return 0;
        const auto v = static_cast<std::uint32_t>(bits_ >> (64 - n));
        bits_ <<= n;
        count_ -= n;
        return v;
    }
    std::uint32_t Get(int n) {
        Refill();
        return Take(n);
    }
    // The next symbol of `t`, or -1 where the bits are no code of it.
    int Symbol(const HuffTable& t) {
        const std::uint32_t e = Lookup(t.entries, t.bits, bits_, count_);
        return (e & kValid) ? static_cast<int>(e & 0xFFFF) : -1;
    }
    bool ReadConstant(HuffTable& t, int most, int countBits, std::string& why);
    bool ReadSmallTable(HuffTable& t, int most, int countBits, int zeroRunAt, std::string& why);
    bool ReadCodeTable(std::string& why);
    bool ReadBlock(std::string& why);
    bool Flush(Sink& out, std::uint16_t* crc16);

    const LhCoding& coding_;
    PackedSource& in_;
    Workspace& w_;
    HuffTable codes_, lengths_, offsets_;
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::uint64_t bits_ = 0;  // next bits of the stream, first bit at the top
    int count_ = 0;           // valid bits in bits_
    int fake_ = 0;            // zero bytes fed past the end
    bool inputDone_ = false;
    std::uint32_t blockLeft_ = 0;
    // Window state: `pos_` is where the next byte goes, `from_` the first byte not yet given to
    // the sink, `origin_` the window index of stream byte 0 (negative once it has scrolled out).
    std::size_t pos_ = kHistory;
    std::size_t from_ = kHistory;
    std::int64_t origin_ = static_cast<std::int64_t>(kHistory);
};

// The code-length table (with its run of up to three zero lengths after the third) and the
// offset table share one shape: a count, then each length in three bits, 7 growing by each
// following 1 bit.
// A count of zero: the table is one symbol, given in the next field.
bool Decoder::ReadConstant(HuffTable& t, int most, int countBits, std::string& why) {
    const int sym = static_cast<int>(Get(countBits));
    if (sym >= most)
        return Refuse(why, "a code table names symbol " + std::to_string(sym) + " of " + std::to_string(most));
    ConstantTable(t, sym);
    return true;
}

bool Decoder::ReadSmallTable(HuffTable& t, int most, int countBits, int zeroRunAt, std::string& why) {
    const int n = static_cast<int>(Get(countBits));
    if (n == 0) return ReadConstant(t, most, countBits, why);
    if (n > most)
        return Refuse(why, "a code table has " + std::to_string(n) + " lengths, more than " + std::to_string(most));
    std::uint8_t lens[32] = {};
    int i = 0;
    while (i < n) {
        int len = static_cast<int>(Get(3));
        if (len == 7) {
            while (Take(1) == 1) {
                if (++len > kMaxLen) return Refuse(why, "a code longer than 16 bits");
                if (count_ < 8) Refill();
            }
        }
        lens[i++] = static_cast<std::uint8_t>(len);
        if (i == zeroRunAt) {
            int zeros = static_cast<int>(Get(2));
            while (zeros-- > 0 && i < most) lens[i++] = 0;
        }
    }
    if (Short()) return false;
    return BuildTable(t, lens, most) || Refuse(why, "a code table's lengths do not form a complete code");
}

bool Decoder::ReadCodeTable(std::string& why) {
    const int n = static_cast<int>(Get(kCodeCountBits));
    if (n == 0) return ReadConstant(codes_, kCodes, kCodeCountBits, why);
    if (n > kCodes) return Refuse(why, "the code table has " + std::to_string(n) + " lengths");
    std::uint8_t lens[kCodes] = {};
    int i = 0;
    while (i < n) {
        Refill();
        const int c = Symbol(lengths_);
        if (c < 0) return Refuse(why, "a code length that is no code");
        if (c <= 2) {
            int zeros = c == 0 ? 1 : c == 1 ? static_cast<int>(Take(4)) + 3 : static_cast<int>(Take(9)) + 20;
            while (zeros-- > 0 && i < n) lens[i++] = 0;
        } else {
            lens[i++] = static_cast<std::uint8_t>(c - 2);  // at most 16: the length codes number 19
        }
        if (Short()) return false;
    }
    return BuildTable(codes_, lens, kCodes) || Refuse(why, "the code table's lengths do not form a complete code");
}

bool Decoder::ReadBlock(std::string& why) {
    // A block of zero codes carries only tables; read on (each costs bits, so it ends).
    do {
        blockLeft_ = Get(16);
        if (!ReadSmallTable(lengths_, kLengthCodes, kLengthCountBits, 3, why) || !ReadCodeTable(why) ||
            !ReadSmallTable(offsets_, coding_.offsetCodes, coding_.offsetBits, -1, why))
            return false;
        if (Short()) return false;
    } while (blockLeft_ == 0);
    return true;
}

bool Decoder::Flush(Sink& out, std::uint16_t* crc16) {
    const std::size_t n = pos_ - from_;
    if (n == 0) return true;
    const std::uint8_t* data = w_.window + from_;
    if (crc16) *crc16 = Crc16Update(*crc16, data, n);
    if (!out.Write(data, n)) return false;
    from_ = pos_;
    return true;
}

LhStatus Decoder::Run(std::uint64_t size, Sink& out, std::uint16_t* crc16, std::string& why) {
    std::uint8_t* const win = w_.window;
    std::uint64_t left = size;  // bytes still to decode
    while (left > 0) {
        // Decode up to the chunk's end (a match may run past it into the slack) or the member's.
        const std::size_t room = kHistory + kChunk - pos_;
        const std::size_t stop = pos_ + (left < room ? static_cast<std::size_t>(left) : room);
        const std::size_t memberEnd =
            pos_ + (left < kChunk + kMaxMatch ? static_cast<std::size_t>(left) : kChunk + kMaxMatch);
        const std::size_t start = pos_;
        // The hot loop keeps the bit buffer, the input cursor and the window position in locals
        // (members would be stored back to memory around every table lookup) and hands them
        // back to the members only for the rare calls.
        std::uint64_t bits = bits_;
        int count = count_;
        const std::uint8_t* at = at_;
        std::size_t pos = pos_;
        std::uint32_t blockLeft = blockLeft_;
        const std::int64_t origin = origin_;
        const std::uint32_t* const codeTable = codes_.entries;
        const std::uint32_t* const offsetTable = offsets_.entries;
        auto store = [&] {
            bits_ = bits;
            count_ = count;
            at_ = at;
            pos_ = pos;
            blockLeft_ = blockLeft;
        };
        auto load = [&] {
            bits = bits_;
            count = count_;
            at = at_;
            blockLeft = blockLeft_;
        };
        while (pos < stop) {
            if (blockLeft == 0) [[unlikely]] {
                store();
                if (!ReadBlock(why)) return why.empty() ? LhStatus::ShortData : LhStatus::DataError;
                load();
            }
            --blockLeft;
            if (count < 48) {
                if (end_ - at >= 8) [[likely]] {
                    RefillFrom(at, bits, count);
                } else {
                    store();
                    Refill();
                    load();
                }
            }
            const std::uint32_t ce = Lookup(codeTable, kCodeBits, bits, count);
            if (!(ce & kValid)) [[unlikely]] {
                store();
                return NoCode("bits that are no code", why);
            }
            const unsigned c = ce & 0xFFFF;
            if (c < 256) {
                win[pos++] = static_cast<std::uint8_t>(c);
                continue;
            }
            std::size_t len = c - 253;
            const std::uint32_t pe = Lookup(offsetTable, kSmallBits, bits, count);
            if (!(pe & kValid)) [[unlikely]] {
                store();
                return NoCode("an offset that is no code", why);
            }
            const int p = static_cast<int>(pe & 0xFFFF);
            std::size_t dist;
            if (p <= 1) {
                dist = static_cast<std::size_t>(p) + 1;
            } else {
                const int extra = p - 1;
                dist = (std::size_t{1} << extra) + static_cast<std::size_t>(bits >> (64 - extra)) + 1;
                bits <<= extra;
                count -= extra;
            }
            if (len > memberEnd - pos) len = memberEnd - pos;
            const std::int64_t src = static_cast<std::int64_t>(pos) - static_cast<std::int64_t>(dist);
            std::uint8_t* d = win + pos;
            if (src < origin) [[unlikely]] {
                // Reaches before the first byte: LHA's window starts out filled with spaces.
                for (std::size_t k = 0; k < len; ++k) {
                    const std::int64_t from = src + static_cast<std::int64_t>(k);
                    d[k] = from < origin ? ' ' : win[from];
                }
            } else if (dist >= 8) {
                const std::uint8_t* s = win + src;
                for (std::size_t k = 0; k < len; k += 8) std::memcpy(d + k, s + k, 8);
            } else if (dist == 1) {
                std::memset(d, d[-1], len);
            } else {
                const std::uint8_t* s = win + src;
                for (std::size_t k = 0; k < len; ++k) d[k] = s[k];
            }
            pos += len;
        }
        store();
        if (Short()) return LhStatus::ShortData;
        left -= pos_ - start;
        if (!Flush(out, crc16)) return LhStatus::SinkRefused;
        if (left > 0 && pos_ >= kHistory + kChunk) {
            const std::size_t shift = pos_ - kHistory;
            std::memmove(win, win + shift, kHistory);
            pos_ = from_ = kHistory;
            origin_ -= static_cast<std::int64_t>(shift);
        }
    }
    return LhStatus::Ok;
}

}  // namespace

bool LhCodingFor(const char* method, LhCoding& coding) {
    if (std::strcmp(method, "-lh4-") == 0 || std::strcmp(method, "-lh5-") == 0) {
        coding = {14, 4};
        return true;
    }
    if (std::strcmp(method, "-lh6-") == 0) {
        coding = {16, 5};
        return true;
    }
    if (std::strcmp(method, "-lh7-") == 0) {
        coding = {17, 5};
        return true;
    }
    return false;
}

LhStatus DecodeLh(const LhCoding& coding, PackedSource& in, std::uint64_t size, Sink& out, std::uint16_t* crc16,
                  std::string& why) {
    if (coding.offsetCodes < 1 || coding.offsetCodes > kMaxOffsetCodes || coding.offsetBits < 1 ||
        coding.offsetBits > 5) {
        why = "no such coding";
        return LhStatus::DataError;
    }
    if (crc16) *crc16 = 0;
    Decoder d(coding, in, ThreadWorkspace());
    const LhStatus s = d.Run(size, out, crc16, why);
    if (s == LhStatus::ShortData && why.empty()) why = "the packed data ends early";
    return s;
}

std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
    const auto& t = kCrc16.t;
    while (n >= 8) {
        const unsigned a = (crc ^ p[0]) & 0xFF;
        const unsigned b = ((crc >> 8) ^ p[1]) & 0xFF;
        crc = static_cast<std::uint16_t>(t[7][a] ^ t[6][b] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
                                         t[1][p[6]] ^ t[0][p[7]]);
        p += 8;
        n -= 8;
    }
    while (n--) crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
    return crc;
}

}  // namespace arc
