#include "TarFormat.h"

#include <archive.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace tarkind {

namespace {

// The one compression around the tar, told by its first bytes; ARCHIVE_FILTER_NONE for none.
// libarchive's own detection bids again on what each filter puts out, and a stream that
// decompresses to itself (a gzip quine) then stacks filter on filter until memory runs out; with
// the one filter named, a compressed file inside a compressed file is simply that file's member.
int OuterFilter(const std::string& path) {
    unsigned char b[6] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ARCHIVE_FILTER_NONE;
    const ssize_t n = ::pread(fd, b, sizeof b, 0);
    ::close(fd);
    if (n < 4) return ARCHIVE_FILTER_NONE;
    if (b[0] == 0x1F && b[1] == 0x8B) return ARCHIVE_FILTER_GZIP;
    if (b[0] == 0x1F && b[1] == 0x9D) return ARCHIVE_FILTER_COMPRESS;
    if (b[0] == 'B' && b[1] == 'Z' && b[2] == 'h') return ARCHIVE_FILTER_BZIP2;
    if (n >= 6 && std::memcmp(b,
                              "\xFD"
                              "7zXZ\0",
                              6) == 0)
        return ARCHIVE_FILTER_XZ;
    if (std::memcmp(b, "\x28\xB5\x2F\xFD", 4) == 0) return ARCHIVE_FILTER_ZSTD;
    if (std::memcmp(b, "LZIP", 4) == 0) return ARCHIVE_FILTER_LZIP;
    if (std::memcmp(b, "\x04\x22\x4D\x18", 4) == 0 || std::memcmp(b, "\x02\x21\x4C\x18", 4) == 0)
        return ARCHIVE_FILTER_LZ4;
    // The old .lzma header: the properties byte of lc=3 lp=0 pb=2 (0x5D), then the dictionary size.
    if (b[0] == 0x5D && b[1] == 0x00) return ARCHIVE_FILTER_LZMA;
    return ARCHIVE_FILTER_NONE;
}

bool Enable(archive* a, const std::string& path) {
    archive_read_support_format_tar(a);
    archive_read_support_format_raw(a);
    archive_read_support_format_empty(a);
    const int filter = OuterFilter(path);
    // A plain file is no archive of this kind unless it is a tar (raw needs a filter).
    if (filter != ARCHIVE_FILTER_NONE && archive_read_append_filter(a, filter) != ARCHIVE_OK) return false;
    return true;
}

}  // namespace

const larc::Kind kKind{
    .name = "TAR",
    .enable = &Enable,
    .rawNeedsFilter = true,
};

std::unique_ptr<arc::Reader> CreateReader() { return larc::CreateReader(kKind); }

bool LooksLikeTar(const std::string& path) { return larc::LooksLike(kKind, path); }

}  // namespace tarkind
