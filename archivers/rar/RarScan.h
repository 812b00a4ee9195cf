#pragma once
// A look at a RAR5 archive's own block headers, for what libarchive 3.6 does not do itself:
//  - it reads RAR5 headers without marking encrypted members, and then fails on their data as if
//    it were damaged;
//  - it believes the lengths a header declares (a name, the extra area, an extra record) before it
//    checks them against the header: a name length of petabytes makes it ask for that much memory,
//    and on such inputs its string code has ended the whole process ("No memory", exit(1)).
#include <cstdint>
#include <string>
#include <vector>

#include "Names.h"

namespace rarkind {

// One flag a file header, in archive order (each file's first header, as libarchive lists them);
// empty when the file is no RAR5 archive or its headers cannot be followed.
std::vector<bool> Rar5EncryptedMembers(const std::string& path);

// kOk, or kErrFormat with its reason when a RAR5 block header of any volume declares a size it cannot
// hold (a name, extra area, extra record, link target or owner name longer than what is left of the
// header; a data size no file can have). Headers whose CRC does not match, a header cut off by the
// end of the file and encrypted headers end the look without a verdict: libarchive stops there
// itself and says why. RAR 1.5-4 archives pass: their fields are 16 and 32 bits wide.
// The archive starts `archiveStart` bytes into the first volume (after a self-extracting program).
int ScreenHeaders(const std::vector<std::string>& volumes, std::uint64_t archiveStart, std::uint64_t memoryLimit,
                  std::string& reason);

// Who made a RAR 1.5-4 archive, from its file headers' host system (libarchive does not say): Dos
// for MS-DOS, OS/2 and Win32, Unix for Unix, Mac OS and BeOS, when more than half the file headers
// read say so; Unknown otherwise, and for RAR5, whose names are UTF-8 anyway. Reads the headers of
// every volume only, stops at the first one that is cut off, fails its CRC or is encrypted.
arc::Maker Rar4Maker(const std::vector<std::string>& volumes, std::uint64_t archiveStart);

}  // namespace rarkind
