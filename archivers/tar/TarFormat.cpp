#include "TarFormat.h"

#include <archive.h>

namespace tarkind {

namespace {

// Only filters libarchive decodes in the process: none that would start another program.
void Enable(archive* a) {
    archive_read_support_format_tar(a);
    archive_read_support_format_raw(a);
    archive_read_support_format_empty(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_lzip(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_lz4(a);
    archive_read_support_filter_compress(a);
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
