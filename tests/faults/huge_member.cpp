// One enormous member of zeros per kind, extracted by the real library in a child process whose
// peak resident memory is read back with wait4: the extraction streams, so however large the
// member, the child stays small. The archives are generated here and removed afterwards; only
// their compressed form is small (ZIP64 deflate, an LZH level-2 header with the 64-bit size
// extension over a hand-made -lh5- stream, a cabinet at the largest folder MSZIP allows, ARJ at the
// largest size its 32-bit fields hold).
//
//   huge_member [--size BYTES] [--kinds zip,lzh,cab,arj] [--work DIR] [--limit-mib N]
//
// Exit status 0 when every kind extracted a right file (size, all zeros, CRC) or failed with a
// reason, left nothing else behind, and stayed under the memory limit.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Hostile.h"

using namespace hostile;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 1 << 20;
const std::vector<char> kZeros(kChunk, '\0');

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::uint32_t ZeroCrc32(std::uint64_t n) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (n > 0) {
        const std::size_t k = n < kChunk ? static_cast<std::size_t>(n) : kChunk;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(kZeros.data()), static_cast<uInt>(k));
        n -= k;
    }
    return static_cast<std::uint32_t>(crc);
}

bool WriteFd(int fd, const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = ::write(fd, c, n);
        if (w <= 0) return false;
        c += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// An LZH-coded stream of zeros: one block with a lone literal 0, then blocks whose code, position
// and temporary trees each hold one symbol, so every code is a 256-byte copy from one byte back
// and costs no bits at all. `pbits` is the width of the position-tree count (4 for -lh5-, 5 for
// -lh6-/-lh7- and ARJ's methods 1-3).

class BitWriter {
public:
    void Put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            cur_ = static_cast<std::uint8_t>((cur_ << 1) | ((value >> i) & 1));
            if (++used_ == 8) {
                out_ += static_cast<char>(cur_);
                cur_ = 0;
                used_ = 0;
            }
        }
    }
    std::string Finish() {
        if (used_) Put(0, 8 - used_);
        return out_;
    }

private:
    std::string out_;
    std::uint8_t cur_ = 0;
    int used_ = 0;
};

void SingleSymbolBlock(BitWriter& w, std::uint32_t count, std::uint32_t code, int pbits) {
    w.Put(count, 16);
    w.Put(0, 5);  // temporary tree: one symbol
    w.Put(0, 5);
    w.Put(0, 9);  // code tree: one symbol
    w.Put(code, 9);
    w.Put(0, pbits);  // position tree: one symbol, position 0 (one byte back)
    w.Put(0, pbits);
}

std::string ZeroLhStream(std::uint64_t n, int pbits) {
    BitWriter w;
    if (n == 0) return {};
    SingleSymbolBlock(w, 1, 0, pbits);  // the window starts as blanks: one real zero first
    std::uint64_t rest = n - 1;
    std::uint64_t copies = rest / 256;
    while (copies > 0) {
        const std::uint32_t c = static_cast<std::uint32_t>(copies < 65535 ? copies : 65535);
        SingleSymbolBlock(w, c, 256 + 256 - 3, pbits);
        copies -= c;
    }
    const std::uint32_t tail = static_cast<std::uint32_t>(rest % 256);
    if (tail >= 3)
        SingleSymbolBlock(w, 1, 256 + tail - 3, pbits);
    else if (tail > 0)
        SingleSymbolBlock(w, tail, 0, pbits);
    return w.Finish();
}

// ---------------------------------------------------------------------------------------------
// Archives

const char kName[] = "zeros.bin";

bool MakeZip(const std::string& path, std::uint64_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::uint32_t crc = ZeroCrc32(n);
    // Deflated; the compressed size goes into the local header once known.
    const std::string h = BuildZip64Member(kName, 8, crc, n, 0).local;
    const std::size_t csizeAt = h.size() - 8;
    bool ok = WriteFd(fd, h.data(), h.size());

    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(kChunk);
    std::uint64_t left = n, packed = 0;
    int flush = Z_NO_FLUSH;
    while (ok) {
        if (z.avail_in == 0 && left > 0) {
            const std::size_t k = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(kZeros.data()));
            z.avail_in = static_cast<uInt>(k);
            left -= k;
        }
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = deflate(&z, flush);
        const std::size_t got = out.size() - z.avail_out;
        ok = WriteFd(fd, out.data(), got);
        packed += got;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) ok = false;
    }
    deflateEnd(&z);
    std::string sz;
    Put(sz, packed, 8);
    ok = ok && ::pwrite(fd, sz.data(), 8, static_cast<off_t>(csizeAt)) == 8;

    const std::string c = BuildZip64Member(kName, 8, crc, n, packed).tail;
    ok = ok && WriteFd(fd, c.data(), c.size());
    return ::close(fd) == 0 && ok;
}

// Level 2, -lh5-, the sizes in the 64-bit extension (0x42); the 32-bit fields keep the low halves.
bool MakeLzh(const std::string& path, std::uint64_t n) {
    const std::string data = ZeroLhStream(n, 4);
    const std::string h = BuildLzh64Header(kName, n, data.size(), 0);  // CRC-16 of any run of zeros is 0
    WriteFile(path, h + data + std::string(1, '\0'));
    return fs::file_size(path) == h.size() + data.size() + 1;
}

// One MSZIP folder of as many 32 KiB blocks as a folder may hold: each block is "CK" and a
// deflate stream of its own.
bool MakeCab(const std::string& path, std::uint64_t n) {
    std::string block;
    {
        std::vector<unsigned char> out(4096);
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(kZeros.data()));
        z.avail_in = 32768;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
        block = "CK" + std::string(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        deflateEnd(&z);
    }
    const std::uint64_t blocks = n / 32768;  // callers pass a multiple of 32 KiB
    std::string files;
    Put(files, n, 4);
    Put(files, 0, 4);
    Put(files, 0, 2);
    Put(files, kDosTime >> 16, 2);
    Put(files, kDosTime & 0xFFFF, 2);
    Put(files, 0x20, 2);
    files += kName;
    files += '\0';
    const std::size_t filesAt = 36 + 8;
    const std::size_t dataAt = filesAt + files.size();
    const std::uint64_t total = dataAt + blocks * (8 + block.size());
    std::string h = "MSCF";
    Put(h, 0, 4);
    Put(h, total, 4);
    Put(h, 0, 4);
    Put(h, filesAt, 4);
    Put(h, 0, 4);
    h += '\x03';
    h += '\x01';
    Put(h, 1, 2);
    Put(h, 1, 2);
    Put(h, 0, 2);
    Put(h, 0x4242, 2);
    Put(h, 0, 2);
    Put(h, dataAt, 4);
    Put(h, blocks, 2);
    Put(h, 1, 2);  // MSZIP
    h += files;
    std::string d;
    Put(d, 0, 4);  // no checksum
    Put(d, block.size(), 2);
    Put(d, 32768, 2);
    d += block;
    for (std::uint64_t i = 0; i < blocks; ++i) h += d;
    WriteFile(path, h);
    return fs::file_size(path) == total;
}

// Method 1 (decoded as LHA's -lh7- coding), built stored and then given its method and check.
bool MakeArj(const std::string& path, std::uint64_t n) {
    Member m = File(kName, ZeroLhStream(n, 5));
    m.declared = static_cast<std::int64_t>(n);
    Built b = BuildArj({m});
    const std::size_t first = b.fields.at("m0.first").offset;
    b.bytes[first + 5] = '\x01';
    Set(b.bytes, first + 20, ZeroCrc32(n), 4);
    b.Reseal();
    WriteFile(path, b.bytes);
    return fs::file_size(path) == b.bytes.size();
}

// ---------------------------------------------------------------------------------------------

Kind KindFrom(const std::string& s) {
    if (s == "zip") return Kind::Zip;
    if (s == "cab") return Kind::Cab;
    if (s == "arj") return Kind::Arj;
    return Kind::Lzh;
}

// The child: load the library, extract everything, print the result and the reason.
int ChildExtract(const std::string& kind, const std::string& archive, const std::string& dest) {
    const Kind k = KindFrom(kind);
    const Lib& lib = LibFor(k);
    if (!lib.Loaded()) {
        std::printf("-1\nlibrary not loaded\n");
        return 3;
    }
    std::string reason;
    const int rc = lib.Command(ExtractLine(k, archive, dest), reason);
    std::printf("%d\n%s\n", rc, reason.c_str());
    return 0;
}

struct Result {
    bool ok = false;
    std::string line;
};

Result RunKind(const std::string& kind, std::uint64_t n, const std::string& work, long limitKiB) {
    Result r;
    char line[512];
    const std::string dir = work + "/" + kind;
    fs::create_directories(dir);
    const std::string archive = dir + "/big." + kind;
    const std::string dest = dir + "/dest";

    auto t0 = std::chrono::steady_clock::now();
    bool made = false;
    if (kind == "zip")
        made = MakeZip(archive, n);
    else if (kind == "lzh")
        made = MakeLzh(archive, n);
    else if (kind == "cab")
        made = MakeCab(archive, n);
    else
        made = MakeArj(archive, n);
    const double buildSecs = Seconds(t0);
    if (!made) {
        std::snprintf(line, sizeof line, "%s: could not build the archive", kind.c_str());
        r.line = line;
        fs::remove_all(dir);
        return r;
    }
    const std::uint64_t archiveSize = fs::file_size(archive);

    int fds[2];
    if (pipe(fds) != 0) return r;
    std::fflush(nullptr);
    t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl("/proc/self/exe", "huge_member", "--extract-child", kind.c_str(), archive.c_str(), dest.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string msg;
    char buf[4096];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) msg.append(buf, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    const double extractSecs = Seconds(t0);

    std::string verdict;
    int rc = -1;
    std::string reason;
    const std::size_t nl = msg.find('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || nl == std::string::npos) {
        verdict = "CHILD DIED (status " + std::to_string(status) + ")";
    } else {
        rc = std::atoi(msg.substr(0, nl).c_str());
        reason = msg.substr(nl + 1);
        while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    }

    // What arrived: the one file, or nothing at all after a refusal.
    std::vector<std::string> others;
    std::error_code ec;
    if (fs::is_directory(dest)) {
        for (auto& e : fs::recursive_directory_iterator(dest, ec))
            if (e.path().filename() != kName) others.push_back(e.path().filename().string());
    }
    const std::string out = dest + "/" + kName;
    bool fileOk = false;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool zeros = true;
    if (fs::exists(out)) {
        t0 = std::chrono::steady_clock::now();
        int fd = ::open(out.c_str(), O_RDONLY);
        std::vector<char> b(kChunk);
        uLong c = crc32(0L, Z_NULL, 0);
        for (ssize_t got; fd >= 0 && (got = ::read(fd, b.data(), b.size())) > 0;) {
            if (std::memcmp(b.data(), kZeros.data(), static_cast<std::size_t>(got)) != 0) zeros = false;
            c = crc32(c, reinterpret_cast<Bytef*>(b.data()), static_cast<uInt>(got));
            size += static_cast<std::uint64_t>(got);
        }
        if (fd >= 0) ::close(fd);
        crc = static_cast<std::uint32_t>(c);
        fileOk = size == n && zeros && crc == ZeroCrc32(n);
    }
    if (verdict.empty()) {
        if (rc == 0 && fileOk)
            verdict = "extracted, right size, zeros, CRC";
        else if (rc == 0)
            verdict = "RESULT 0 WITH A WRONG FILE";
        else if (fs::exists(out))
            verdict = "FAILED BUT LEFT THE FILE";
        else if (reason.empty())
            verdict = "FAILED WITHOUT A REASON";
        else
            verdict = "failed cleanly";
    }
    const long rssKiB = ru.ru_maxrss;
    r.ok = (verdict == "extracted, right size, zeros, CRC" || verdict == "failed cleanly") && others.empty() &&
           rssKiB < limitKiB;
    std::snprintf(line, sizeof line,
                  "%s: member %" PRIu64 " bytes, archive %" PRIu64
                  " bytes (built in %.1f s); extraction %.1f s, "
                  "peak RSS %.1f MiB; result %d \"%s\"; %s%s%s",
                  kind.c_str(), n, archiveSize, buildSecs, extractSecs, rssKiB / 1024.0, rc, reason.c_str(),
                  verdict.c_str(),
                  others.empty() ? "" : "; LEFT BEHIND: ", others.empty() ? "" : others.front().c_str());
    r.line = line;
    if (rssKiB >= limitKiB) r.line += "; OVER THE MEMORY LIMIT";
    fs::remove_all(dir, ec);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--extract-child") return ChildExtract(argv[2], argv[3], argv[4]);
    std::uint64_t size = 10ull << 30;
    std::string kinds = "zip,lzh,cab,arj";
    std::string work;
    long limitMiB = 64;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--size")
            size = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--kinds")
            kinds = argv[i + 1];
        else if (a == "--work")
            work = argv[i + 1];
        else if (a == "--limit-mib")
            limitMiB = std::atol(argv[i + 1]);
    }
    // Without --work, a folder of its own in $TMPDIR, removed at the end.
    std::optional<testsupport::TempDir> own;
    if (work.empty()) {
        own.emplace("tovra-huge");
        if (own->Path().empty()) return 2;
        work = own->Path();
    }
    bool allOk = true;
    std::size_t at = 0;
    while (at <= kinds.size()) {
        std::size_t comma = kinds.find(',', at);
        if (comma == std::string::npos) comma = kinds.size();
        const std::string kind = kinds.substr(at, comma - at);
        at = comma + 1;
        if (kind.empty()) continue;
        std::uint64_t n = size;
        // The largest member each container can hold, when asked for more.
        if (kind == "cab") n = std::min<std::uint64_t>(n, 65535ull * 32768) / 32768 * 32768;
        if (kind == "arj") n = std::min<std::uint64_t>(n, 0xFFFFFFFFull);
        const Result r = RunKind(kind, n, work, limitMiB * 1024);
        std::printf("%s %s\n", r.ok ? "ok  " : "FAIL", r.line.c_str());
        std::fflush(stdout);
        allOk = allOk && r.ok;
    }
    return allOk ? 0 : 1;
}
