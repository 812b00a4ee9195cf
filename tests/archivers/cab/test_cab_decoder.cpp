// Our own header walk and MSZIP/stored decoder against libmspack, which did this work before and
// still decodes LZX, Quantum and cabinet sets: the same listing, the same verdicts, the same
// bytes; and damaged data blocks ending in a clean error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mspack.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "CabFolder.h"
#include "CabHeaders.h"
#include "CabTestUtil.h"
#include "Pipeline.h"

using namespace cabtest;

namespace {

void PutLe(std::string& s, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ---- libmspack, called directly ---------------------------------------------------------------

struct MspackFile {
    std::string name;
    std::uint32_t length = 0, offset = 0;
    int folder = -1;
    int attribs = 0;
    int date = 0, time = 0;
};

struct MspackListing {
    int error = MSPACK_ERR_OK;  // of open(); OK when the cabinet was read
    std::vector<MspackFile> files;
    std::vector<int> compTypes, blocks;
    int flags = 0;
};

// libmspack's own stdio file access, minus the messages it would print to stderr.
struct QuietFile {
    FILE* f;
};
mspack_file* QuietOpen(mspack_system*, const char* name, int mode) {
    FILE* f = std::fopen(name, mode == MSPACK_SYS_OPEN_READ ? "rb" : "wb");
    return f ? reinterpret_cast<mspack_file*>(new QuietFile{f}) : nullptr;
}
void QuietClose(mspack_file* file) {
    auto* q = reinterpret_cast<QuietFile*>(file);
    std::fclose(q->f);
    delete q;
}
int QuietRead(mspack_file* file, void* buf, int bytes) {
    return static_cast<int>(std::fread(buf, 1, static_cast<std::size_t>(bytes), reinterpret_cast<QuietFile*>(file)->f));
}
int QuietWrite(mspack_file* file, void* buf, int bytes) {
    return static_cast<int>(
        std::fwrite(buf, 1, static_cast<std::size_t>(bytes), reinterpret_cast<QuietFile*>(file)->f));
}
int QuietSeek(mspack_file* file, off_t offset, int mode) {
    const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    return fseeko(reinterpret_cast<QuietFile*>(file)->f, offset, whence) ? -1 : 0;
}
off_t QuietTell(mspack_file* file) { return ftello(reinterpret_cast<QuietFile*>(file)->f); }
void QuietMessage(mspack_file*, const char*, ...) {}
void* QuietAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void QuietFree(void* p) { std::free(p); }
void QuietCopy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }
mspack_system kQuiet = {QuietOpen,    QuietClose, QuietRead, QuietWrite, QuietSeek, QuietTell,
                        QuietMessage, QuietAlloc, QuietFree, QuietCopy,  nullptr};

class Mspack {
public:
    Mspack() : d_(mspack_create_cab_decompressor(&kQuiet)) {}
    ~Mspack() {
        if (cab_) d_->close(d_, cab_);
        mspack_destroy_cab_decompressor(d_);
    }
    // Opens the cabinet at the start of the file (search: anywhere in it).
    MspackListing Open(const std::string& path, bool search = false) {
        MspackListing out;
        path_ = path;
        cab_ = search ? d_->search(d_, path_.c_str()) : d_->open(d_, path_.c_str());
        out.error = cab_ ? MSPACK_ERR_OK : d_->last_error(d_);
        if (search && !cab_ && out.error == MSPACK_ERR_OK) out.error = MSPACK_ERR_DATAFORMAT;
        std::vector<mscabd_folder*> folders;
        for (mscabd_cabinet* c = cab_; c; c = c->next)
            for (mscabd_folder* f = c->folders; f; f = f->next) {
                folders.push_back(f);
                out.compTypes.push_back(f->comp_type);
                out.blocks.push_back(f->num_blocks);
            }
        if (cab_) out.flags = cab_->flags;
        for (mscabd_cabinet* c = cab_; c; c = c->next)
            for (mscabd_file* f = c->files; f; f = f->next) {
                MspackFile m;
                m.name = f->filename;
                m.length = f->length;
                m.offset = f->offset;
                for (std::size_t i = 0; i < folders.size(); ++i)
                    if (folders[i] == f->folder) m.folder = static_cast<int>(i);
                m.attribs = f->attribs;
                m.date = ((f->date_y - 1980) << 9) | (f->date_m << 5) | f->date_d;
                m.time = (f->time_h << 11) | (f->time_m << 5) | (f->time_s >> 1);
                out.files.push_back(m);
                records_.push_back(f);
            }
        return out;
    }
    // The file's bytes, or nothing when libmspack fails it.
    std::optional<std::string> Extract(std::size_t index, const std::string& tempFile) {
        if (index >= records_.size()) return std::nullopt;
        if (d_->extract(d_, records_[index], tempFile.c_str()) != MSPACK_ERR_OK) return std::nullopt;
        return testsupport::ReadFile(tempFile);
    }

private:
    mscab_decompressor* d_;
    mscabd_cabinet* cab_ = nullptr;
    std::string path_;
    std::vector<mscabd_file*> records_;
};

// ---- the header walk ----------------------------------------------------------------------------

struct OurListing {
    cab::HeaderError error = cab::HeaderError::None;
    cab::CabinetHeader header;
    std::vector<MspackFile> files;
};

OurListing WalkHeaders(const std::string& path) {
    OurListing out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(path));
    out.error = cab::ReadCabinetHeaders(fd, size, 0, out.header,
                                        [&](const cab::FileHeader& f, const char* name, std::size_t len) {
                                            MspackFile m;
                                            m.name.assign(name, len);
                                            m.length = f.length;
                                            m.offset = f.offset;
                                            m.folder = f.folder;
                                            m.attribs = f.attribs;
                                            m.date = f.date;
                                            m.time = f.time;
                                            out.files.push_back(m);
                                        });
    ::close(fd);
    return out;
}

int MspackErrorOf(cab::HeaderError e) {
    switch (e) {
        case cab::HeaderError::None:
            return MSPACK_ERR_OK;
        case cab::HeaderError::Signature:
            return MSPACK_ERR_SIGNATURE;
        case cab::HeaderError::Short:
            return MSPACK_ERR_READ;
        case cab::HeaderError::Damaged:
            return MSPACK_ERR_DATAFORMAT;
    }
    return -1;
}

// Both walks over the cabinet at the start of `path`: the same verdict, and for a readable one the
// same folders and the same files in the same order.
void ExpectSameHeaders(const std::string& path, const std::string& label) {
    Mspack theirs;
    const MspackListing m = theirs.Open(path);
    const OurListing o = WalkHeaders(path);
    ASSERT_EQ(MspackErrorOf(o.error), m.error) << label;
    if (m.error != MSPACK_ERR_OK) return;
    ASSERT_EQ(o.header.folders.size(), m.compTypes.size()) << label;
    for (std::size_t i = 0; i < m.compTypes.size(); ++i) {
        EXPECT_EQ(o.header.folders[i].compType, m.compTypes[i]) << label;
        EXPECT_EQ(o.header.folders[i].blocks, m.blocks[i]) << label;
    }
    EXPECT_EQ(o.header.flags, m.flags) << label;
    ASSERT_EQ(o.files.size(), m.files.size()) << label;
    for (std::size_t i = 0; i < m.files.size(); ++i) {
        const MspackFile &a = o.files[i], &b = m.files[i];
        EXPECT_EQ(a.name, b.name) << label << " file " << i;
        EXPECT_EQ(a.length, b.length) << label << " file " << i;
        EXPECT_EQ(a.offset, b.offset) << label << " file " << i;
        EXPECT_EQ(a.folder, b.folder) << label << " file " << i;
        EXPECT_EQ(a.attribs, b.attribs) << label << " file " << i;
        EXPECT_EQ(a.date, b.date) << label << " file " << i;
        EXPECT_EQ(a.time, b.time) << label << " file " << i;
    }
}

std::vector<std::string> AllCabinets() {
    std::vector<std::string> paths;
    for (const auto& f : std::filesystem::directory_iterator(CAB_TEST_DATA))
        if (f.path().extension() == ".cab") paths.push_back(f.path());
    for (const char* sub : {"libarchive", "libmspack"})
        for (const auto& f : std::filesystem::directory_iterator(Corpus(sub)))
            if (f.path().extension() == ".cab") paths.push_back(f.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(CabHeaderWalk, ListsWhatLibmspackListsForEveryCabinet) {
    for (const std::string& path : AllCabinets()) ExpectSameHeaders(path, path);
}

TEST(CabHeaderWalk, DamagedHeadersGetLibmspacksVerdict) {
    // Header-area mutations of cabinets with every header feature: reserve areas, set names,
    // several folders, long names.
    const std::string seeds[] = {
        Fixture("mszip_mixed.cab"),
        Fixture("set_b.cab"),
        Fixture("attribs.cab"),
        Corpus("libmspack/reserve_HFD.cab"),
        Corpus("libmspack/normal_2files_2folders.cab"),
        Corpus("libmspack/normal_255c_filename.cab"),
        Corpus("libmspack/mszip_lzx_qtm.cab"),
    };
    testsupport::TempDir dir;
    const std::string path = dir / "m.cab";
    std::mt19937 rng(42);
    for (const std::string& seedPath : seeds) {
        const std::string seed = testsupport::ReadFile(seedPath);
        // The header area: everything before the first data block.
        std::size_t headerEnd = std::min<std::size_t>(seed.size(), 400);
        for (int round = 0; round < 300; ++round) {
            std::string m = seed;
            const int kind = static_cast<int>(rng() % 4);
            if (kind == 0) {
                for (int k = 0; k < 3; ++k) m[rng() % headerEnd] = static_cast<char>(rng());
            } else if (kind == 1) {
                const char fill = (rng() & 1) ? '\xFF' : '\0';
                const std::size_t at = rng() % headerEnd;
                for (std::size_t i = at; i < std::min(m.size(), at + 2); ++i) m[i] = fill;
            } else if (kind == 2) {
                m.resize(rng() % headerEnd);
            } else {
                m[rng() % headerEnd] = '\0';  // cuts a name short, or makes one empty
            }
            testsupport::WriteFile(path, m);
            ExpectSameHeaders(path, seedPath + " round " + std::to_string(round));
            if (HasFatalFailure()) return;
        }
    }
}

// ---- decoding -----------------------------------------------------------------------------------

// Cabinets that need others of their set, which our reader joins and libmspack opened alone
// does not: compared by the set tests instead.
bool IsSetPart(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename();
    return name.rfind("set_", 0) == 0 || name.rfind("set2_", 0) == 0 || name.rfind("msz_", 0) == 0 ||
           name.rfind("multi_basic", 0) == 0 || name.find("cab_multi") != std::string::npos;
}

TEST(CabDecoder, EveryFileDecodesToWhatLibmspackGives) {
    testsupport::TempDir dir;
    int compared = 0, failedBoth = 0;
    for (const std::string& path : AllCabinets()) {
        if (IsSetPart(path)) continue;
        Opened ours = Open(path);
        Mspack theirs;
        MspackListing m = theirs.Open(path);
        if (m.error != MSPACK_ERR_OK) m = theirs.Open(path, true);
        ASSERT_EQ(ours.rc == arc::kOk, m.error == MSPACK_ERR_OK) << path << ": " << ours.reason;
        if (ours.rc != arc::kOk) continue;
        const auto& entries = ours.reader->Entries();
        ASSERT_EQ(entries.size(), m.files.size()) << path;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::optional<std::string> want = theirs.Extract(i, dir / "out.bin");
            Decoded got = Decode(*ours.reader, i);
            if (want) {
                ASSERT_EQ(got.rc, arc::kOk) << path << " " << entries[i].name << ": " << got.reason;
                ASSERT_EQ(got.bytes, *want) << path << " " << entries[i].name;
                ++compared;
            } else {
                EXPECT_NE(got.rc, arc::kOk) << path << " " << entries[i].name;
                EXPECT_FALSE(got.reason.empty()) << path << " " << entries[i].name;
                ++failedBoth;
            }
        }
    }
    EXPECT_GT(compared, 50);
    EXPECT_GT(failedBoth, 5);
}

TEST(CabDecoder, ManyBlockFolderInAnyOrder) {
    // Each file again and out of order: the stream restarts the folder or goes on from where
    // it stopped, and the bytes are the same either way.
    Opened o = Open(Fixture("mszip_mixed.cab"));
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;
    Mspack theirs;
    theirs.Open(Fixture("mszip_mixed.cab"));
    testsupport::TempDir dir;
    const std::size_t n = o.reader->Entries().size();
    ASSERT_EQ(n, 5u);
    std::vector<std::string> want;
    for (std::size_t i = 0; i < n; ++i) want.push_back(theirs.Extract(i, dir / "x").value());
    for (std::size_t i : {4, 0, 3, 3, 1, 2, 0, 4}) {
        Decoded d = Decode(*o.reader, i);
        ASSERT_EQ(d.rc, arc::kOk) << i << ": " << d.reason;
        EXPECT_EQ(d.bytes, want[i]) << i;
    }
}

struct BlockAt {
    std::size_t header;  // file offset of the block's 8-byte header
    std::uint16_t packed, unpacked;
};

std::vector<BlockAt> Blocks(const std::string& cab) {
    auto le16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(cab[at]) |
                                          (static_cast<unsigned char>(cab[at + 1]) << 8));
    };
    auto le32 = [&](std::size_t at) { return le16(at) | (static_cast<std::uint32_t>(le16(at + 2)) << 16); };
    std::vector<BlockAt> out;
    std::size_t at = le32(36);
    for (unsigned b = 0; b < le16(40); ++b) {
        BlockAt k{at, le16(at + 4), le16(at + 6)};
        out.push_back(k);
        at += 8 + k.packed;
    }
    return out;
}

TEST(CabDecoder, WholeBlocksGoStraightIntoAWritingThreadsBuffers) {
    // Through the pipeline a large member is written by: whole blocks are inflated into its
    // buffers, the rest (a file's first and last pieces) copied; the next block's history may
    // then lie in either place. The bytes must not depend on it.
    Opened plain = Open(Fixture("mszip_mixed.cab"));
    Opened piped = Open(Fixture("mszip_mixed.cab"));
    ASSERT_EQ(plain.rc, arc::kOk);
    ASSERT_EQ(piped.rc, arc::kOk);
    for (std::size_t i : {0, 1, 2, 3, 4, 1, 0}) {
        Decoded want = Decode(*plain.reader, i);
        ASSERT_EQ(want.rc, arc::kOk) << want.reason;
        KeepAll kept;
        std::string why;
        int rc;
        {
            arc::PipelinedSink pipe(kept);
            rc = piped.reader->Decode(i, pipe, why);
            EXPECT_TRUE(pipe.Finish());
        }
        ASSERT_EQ(rc, arc::kOk) << i << ": " << why;
        EXPECT_EQ(kept.bytes, want.bytes) << i;
    }
    // A bad block inflated into the buffers is never committed to them.
    std::string bytes = testsupport::ReadFile(Fixture("mszip_mixed.cab"));
    bytes[Blocks(bytes)[1].header + 8 + 100] ^= 0x40;
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "bad.cab", bytes);
    Opened bad = Open(dir / "bad.cab");
    KeepAll kept;
    std::string why;
    int rc;
    {
        arc::PipelinedSink pipe(kept);
        rc = bad.reader->Decode(0, pipe, why);
        pipe.Finish();
    }
    EXPECT_EQ(rc, arc::kErrData);
    EXPECT_EQ(kept.bytes, Decode(*plain.reader, 0).bytes.substr(0, 32768));
}

// A cabinet of one MSZIP folder whose blocks are given as (uncompressed bytes, history the
// compressor may refer to); checksums on.
std::string MszipCabinet(const std::vector<std::pair<std::string, std::string>>& blocks, std::uint32_t fileLength) {
    std::string data;
    for (const auto& [plain, history] : blocks) {
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        if (!history.empty())
            deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(history.data()), static_cast<uInt>(history.size()));
        std::string packed(deflateBound(&z, plain.size()) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        z.avail_in = static_cast<uInt>(plain.size());
        z.next_out = reinterpret_cast<Bytef*>(packed.data());
        z.avail_out = static_cast<uInt>(packed.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        packed.resize(z.total_out);
        deflateEnd(&z);
        const std::string payload = "CK" + packed;
        const auto sum =
            cab::BlockChecksum(reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                               static_cast<std::uint16_t>(payload.size()), static_cast<std::uint16_t>(plain.size()));
        PutLe(data, sum, 4);
        PutLe(data, static_cast<std::uint32_t>(payload.size()), 2);
        PutLe(data, static_cast<std::uint32_t>(plain.size()), 2);
        data += payload;
    }
    const std::string name = "f.txt";
    const std::uint32_t filesAt = 36 + 8;
    const std::uint32_t dataAt = filesAt + 16 + static_cast<std::uint32_t>(name.size()) + 1;
    std::string cab = "MSCF";
    PutLe(cab, 0, 4);
    PutLe(cab, dataAt + static_cast<std::uint32_t>(data.size()), 4);
    PutLe(cab, 0, 4);
    PutLe(cab, filesAt, 4);
    PutLe(cab, 0, 4);
    cab += "\x03\x01";
    PutLe(cab, 1, 2);  // folders
    PutLe(cab, 1, 2);  // files
    PutLe(cab, 0, 2);  // flags
    PutLe(cab, 0, 2);
    PutLe(cab, 0, 2);
    PutLe(cab, dataAt, 4);
    PutLe(cab, static_cast<std::uint32_t>(blocks.size()), 2);
    PutLe(cab, 1, 2);  // MSZIP
    PutLe(cab, fileLength, 4);
    PutLe(cab, 0, 4);
    PutLe(cab, 0, 2);
    PutLe(cab, (21 << 9) | (1 << 5) | 1, 2);
    PutLe(cab, 0, 2);
    PutLe(cab, 0x20, 2);
    cab += name;
    cab += '\0';
    return cab + data;
}

std::string Text(std::size_t n, int seed) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "row " + std::to_string(i * 31 + seed) + " of the history test;\n";
    s.resize(n);
    return s;
}

TEST(CabDecoder, HistoryAfterAShortBlockIsTheWindowLibmspackKeeps) {
    // Each block is inflated over the start of one 32 KiB window, so after a short block the
    // history is that block followed by the older bytes behind it. A block whose back
    // references reach across both must decode as libmspack decodes it.
    const std::string a = Text(32768, 1), b = Text(5000, 2);
    // The third block begins with a copy of bytes of `a` that only the older part of the window
    // still holds (b covers the start of it), so the compressor finds them there.
    const std::string c = a.substr(20000, 3000) + Text(32768 - 3000, 3);
    const std::string windowAfterB = b + a.substr(b.size());
    // The short block either reaches back into `a` (inflated with the history) or stands on its
    // own (decoded without it); the window it leaves must be the same either way.
    for (const bool bAlone : {false, true}) {
        SCOPED_TRACE(bAlone ? "short block on its own" : "short block using the history");
        const std::string cab = MszipCabinet({{a, ""}, {b, bAlone ? "" : a}, {c, windowAfterB}},
                                             static_cast<std::uint32_t>(a.size() + b.size() + c.size()));
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "h.cab", cab);
        Opened o = Open(dir / "h.cab");
        ASSERT_EQ(o.rc, arc::kOk) << o.reason;
        Decoded d = Decode(*o.reader, 0);
        ASSERT_EQ(d.rc, arc::kOk) << d.reason;
        EXPECT_EQ(d.bytes, a + b + c);
        Mspack theirs;
        theirs.Open(dir / "h.cab");
        EXPECT_EQ(theirs.Extract(0, dir / "x").value_or("(failed)"), d.bytes);
    }
}

// ---- damaged data blocks ------------------------------------------------------------------------

void SetLe16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

void Resum(std::string& s, const BlockAt& b) {
    const std::uint16_t packed = static_cast<std::uint16_t>(static_cast<unsigned char>(s[b.header + 4]) |
                                                            (static_cast<unsigned char>(s[b.header + 5]) << 8));
    const std::uint16_t unpacked = static_cast<std::uint16_t>(static_cast<unsigned char>(s[b.header + 6]) |
                                                              (static_cast<unsigned char>(s[b.header + 7]) << 8));
    const std::size_t avail = std::min<std::size_t>(packed, s.size() - (b.header + 8));
    const auto sum =
        cab::BlockChecksum(reinterpret_cast<const unsigned char*>(s.data() + b.header + 8), avail, packed, unpacked);
    for (int i = 0; i < 4; ++i) s[b.header + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
}

TEST(CabDecoder, DamagedBlocksEndInACleanError) {
    const std::string original = testsupport::ReadFile(Fixture("mszip_mixed.cab"));
    const std::vector<BlockAt> blocks = Blocks(original);
    ASSERT_EQ(blocks.size(), 9u);
    Opened clean = Open(Fixture("mszip_mixed.cab"));
    ASSERT_EQ(clean.rc, arc::kOk);
    std::vector<std::string> want;
    for (std::size_t i = 0; i < clean.reader->Entries().size(); ++i) want.push_back(Decode(*clean.reader, i).bytes);

    struct Mutation {
        const char* what;
        std::function<void(std::string&, const BlockAt&)> apply;
        const char* reason;     // a word the reason must hold, or nullptr
        bool mustFail = true;   // some file must fail (else the damage may go unseen)
        bool sameBytes = true;  // a file that decodes has its original bytes
    };
    std::mt19937 rng(7);
    const Mutation mutations[] = {
        {"a byte of the data flipped",
         [&](std::string& s, const BlockAt& b) { s[b.header + 8 + 2 + rng() % (b.packed - 2)] ^= 0x10; },
         "チェックサム"},
        {"a byte flipped, checksum made to fit",
         [&](std::string& s, const BlockAt& b) {
             s[b.header + 8 + 2 + rng() % (b.packed - 2)] ^= 0x01;
             Resum(s, b);
         },
         nullptr, false, false},
        {"no CK",
         [](std::string& s, const BlockAt& b) {
             s[b.header + 8] = 'X';
             Resum(s, b);
         },
         "署名"},
        {"one byte more stated",
         [](std::string& s, const BlockAt& b) {
             SetLe16(s, b.header + 6, b.unpacked + 1);
             Resum(s, b);
         },
         "サイズ"},
        {"one byte less stated",
         [](std::string& s, const BlockAt& b) {
             SetLe16(s, b.header + 6, b.unpacked - 1);
             Resum(s, b);
         },
         "サイズ"},
        {"stated as continued",
         [](std::string& s, const BlockAt& b) {
             SetLe16(s, b.header + 6, 0);
             Resum(s, b);
         },
         "キャビネット"},
        {"unpacks to 40,000",
         [](std::string& s, const BlockAt& b) {
             SetLe16(s, b.header + 6, 40000);
             Resum(s, b);
         },
         "許される"},
        {"packed too large", [](std::string& s, const BlockAt& b) { SetLe16(s, b.header + 4, 40000); }, "許される"},
        {"packed shorter",
         [](std::string& s, const BlockAt& b) {
             SetLe16(s, b.header + 4, b.packed / 2);
             Resum(s, b);
         },
         nullptr, false},
        {"cut inside the block", [](std::string& s, const BlockAt& b) { s.resize(b.header + 8 + b.packed / 2); },
         "途中で終わっています"},
        {"cut inside the header", [](std::string& s, const BlockAt& b) { s.resize(b.header + 5); },
         "途中で終わっています"},
        {"the folder declares one block less", [](std::string& s, const BlockAt&) { SetLe16(s, 40, 8); }, "終わ"},
    };
    testsupport::TempDir dir;
    for (const Mutation& m : mutations) {
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            std::string bytes = original;
            m.apply(bytes, blocks[k]);
            testsupport::WriteFile(dir / "d.cab", bytes);
            Opened o = Open(dir / "d.cab");
            ASSERT_EQ(o.rc, arc::kOk) << m.what << " block " << k << ": " << o.reason;
            const auto& entries = o.reader->Entries();
            std::uint64_t folderPos = 0;
            bool failedOne = false;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                Decoded d = Decode(*o.reader, i);
                const std::uint64_t end = folderPos + entries[i].size;
                folderPos = end;
                ASSERT_LE(d.bytes.size(), entries[i].size) << m.what << " block " << k;
                if (d.rc == arc::kOk) {
                    // A bit changed under a checksum made to fit may still inflate, to other
                    // bytes: a cabinet has no check value per file to tell.
                    if (m.sameBytes) {
                        EXPECT_EQ(d.bytes, want[i]) << m.what << " block " << k << " file " << i;
                    }
                    continue;
                }
                failedOne = true;
                EXPECT_EQ(d.rc, arc::kErrData) << m.what << " block " << k << ": " << d.reason;
                EXPECT_FALSE(d.reason.empty());
                if (m.reason) {
                    EXPECT_NE(d.reason.find(m.reason), std::string::npos)
                        << m.what << " block " << k << ": " << d.reason;
                }
                // A file that ends before the damaged block is not affected by it.
                EXPECT_GT(end, std::uint64_t{32768} * k) << m.what << " block " << k << " file " << i;
            }
            if (m.mustFail) {
                EXPECT_TRUE(failedOne) << m.what << " block " << k;
            }
        }
    }
}

TEST(CabDecoder, DamagedDataWithoutChecksumsDecodesAsLibmspackWhereBothDecode) {
    // With the checksums cleared, changed data reaches the inflaters. Where both decoders take
    // a file, the bytes must agree: that leaves the history and the block bookkeeping no room.
    // (Each refuses some files the other takes: libmspack ignores a block's stated size and
    // looks for "CK" anywhere; we take a block flushed without an end mark.)
    std::string seed = testsupport::ReadFile(Fixture("mszip_mixed.cab"));
    const std::vector<BlockAt> blocks = Blocks(seed);
    for (const BlockAt& b : blocks)
        for (int i = 0; i < 4; ++i) seed[b.header + i] = 0;
    const std::size_t dataStart = blocks.front().header;
    testsupport::TempDir dir;
    std::mt19937 rng(11);
    int agreed = 0;
    for (int round = 0; round < 200; ++round) {
        std::string m = seed;
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < flips; ++k) {
            const std::size_t at = dataStart + rng() % (m.size() - dataStart);
            m[at] = static_cast<char>(m[at] ^ (1u << (rng() % 8)));
        }
        testsupport::WriteFile(dir / "m.cab", m);
        Opened ours = Open(dir / "m.cab");
        ASSERT_EQ(ours.rc, arc::kOk) << round;
        Mspack theirs;
        ASSERT_EQ(theirs.Open(dir / "m.cab").error, MSPACK_ERR_OK) << round;
        for (std::size_t i = 0; i < ours.reader->Entries().size(); ++i) {
            Decoded got = Decode(*ours.reader, i);
            const std::optional<std::string> want = theirs.Extract(i, dir / "x");
            ASSERT_LE(got.bytes.size(), ours.reader->Entries()[i].size);
            if (got.rc == arc::kOk && want) {
                ASSERT_EQ(got.bytes, *want) << "round " << round << " file " << i;
                ++agreed;
            } else if (got.rc != arc::kOk) {
                EXPECT_FALSE(got.reason.empty());
            }
        }
    }
    EXPECT_GT(agreed, 200);
}

TEST(CabDecoder, ChecksumMatchesTheByteByByteDefinition) {
    // Every length 0..40 at every alignment: the word-at-a-time sum against the plain one.
    std::mt19937 rng(3);
    std::string buf(64, '\0');
    for (char& c : buf) c = static_cast<char>(rng());
    auto plain = [](const unsigned char* d, std::size_t n, std::uint32_t seed) {
        std::uint32_t sum = seed;
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            sum ^= d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (static_cast<std::uint32_t>(d[i + 3]) << 24);
        std::uint32_t tail = 0;
        if (n - i == 3) tail = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        if (n - i == 2) tail = (d[i] << 8) | d[i + 1];
        if (n - i == 1) tail = d[i];
        return sum ^ tail;
    };
    for (std::size_t start = 0; start < 8; ++start)
        for (std::size_t n = 0; n <= 40; ++n) {
            const auto* d = reinterpret_cast<const unsigned char*>(buf.data() + start);
            const std::uint32_t want = plain(d, n, 0) ^ (0x1234u | (0xABCDu << 16));
            EXPECT_EQ(cab::BlockChecksum(d, n, 0x1234, 0xABCD), want) << start << " " << n;
        }
}

}  // namespace
