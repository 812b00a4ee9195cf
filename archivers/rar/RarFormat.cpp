#include "RarFormat.h"

#include <archive.h>

#include "RarScan.h"

namespace rarkind {

namespace {

bool Enable(archive* a, const std::string&) {
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    return true;
}

}  // namespace

const larc::Kind kKind{
    .name = "RAR",
    .enable = &Enable,
    .volumes = &larc::NumberedVolumes,
    .screen = &ScreenHeaders,
    .encryptedMembers = &Rar5EncryptedMembers,
    .maker = &Rar4Maker,
    .encryption = "RAR",
    // RAR 1.5 to 4, and RAR 5.
    .signatures = {std::string_view("Rar!\x1A\x07\x00", 7), std::string_view("Rar!\x1A\x07\x01\x00", 8)},
};

std::unique_ptr<arc::Reader> CreateReader() { return larc::CreateReader(kKind); }

bool LooksLikeRar(const std::string& path) { return larc::LooksLike(kKind, path); }

}  // namespace rarkind
