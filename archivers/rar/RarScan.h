#pragma once
// Which members of a RAR5 archive are encrypted, from its own headers: libarchive 3.6 reads RAR5
// headers without marking such members, and then fails on their data as if it were damaged.
#include <string>
#include <vector>

namespace rarkind {

// One flag a file header, in archive order (each file's first header, as libarchive lists them);
// empty when the file is no RAR5 archive or its headers cannot be followed.
std::vector<bool> Rar5EncryptedMembers(const std::string& path);

}  // namespace rarkind
