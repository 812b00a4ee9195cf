#pragma once
// RAR archives (RAR 1.5-4 and RAR5) on libarchive's readers, and their volume sets
// (x.part1.rar, x.part2.rar ...; x.rar, x.r00, x.r01 ...).
#include <memory>
#include <string>

#include "Format.h"
#include "LibArchiveReader.h"

namespace rarkind {

extern const larc::Kind kKind;
std::unique_ptr<arc::Reader> CreateReader();
bool LooksLikeRar(const std::string& path);

}  // namespace rarkind
