#pragma once
// 7z archives on libarchive's 7-Zip reader, and sets split by 7-Zip's -v (x.7z.001, x.7z.002 ...).
#include <memory>
#include <string>

#include "Format.h"
#include "LibArchiveReader.h"

namespace sevenzip {

extern const larc::Kind kKind;
std::unique_ptr<arc::Reader> CreateReader(larc::Limits limits = {});
bool LooksLike7z(const std::string& path);

}  // namespace sevenzip
