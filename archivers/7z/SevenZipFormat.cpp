/*
 * Ties the 7z format to the shared libarchive reader: one constant Kind carries the format switch,
 * volume naming, header screen and signature, and both public functions pass that same constant on
 * to larc.
 */
#include "SevenZipFormat.h"

#include <archive.h>

#include "SevenZipScan.h"

namespace sevenzip {

namespace {

bool Enable(archive* a, const std::string&) {
    archive_read_support_format_7zip(a);
    return true;
}

}  // namespace

const larc::Kind kKind{
    .name = "7Z",
    .enable = &Enable,
    .volumes = &larc::NumberedVolumes,
    .screen = &ScreenHeaders,
    .encryption = "7z",
    .signatures = {std::string_view("7z\xBC\xAF\x27\x1C", 6)},
};

std::unique_ptr<arc::Reader> CreateReader(larc::Limits limits) { return larc::CreateReader(kKind, limits); }

bool LooksLike7z(const std::string& path) { return larc::LooksLike(kKind, path); }

}  // namespace sevenzip
