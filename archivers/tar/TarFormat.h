#pragma once
// The tar family on libarchive: tar (ustar, pax, GNU, old v7) plain or behind gzip, bzip2, xz,
// lzma, lzip, zstd, lz4 or compress, and a single compressed file of one of those, as one member.
#include <memory>
#include <string>

#include "Format.h"
#include "LibArchiveReader.h"

namespace tarkind {

extern const larc::Kind kKind;
std::unique_ptr<arc::Reader> CreateReader();
bool LooksLikeTar(const std::string& path);

}  // namespace tarkind
