#pragma once
// Shared by the LZH tests: the real library loaded from the build tree, and small helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archiver.h"
#include "support/ArchiverLib.h"
#include "support/Checksums.h"
#include "support/Files.h"

namespace lzhtest {

inline std::string Data(const std::string& name) { return std::string(TOVRA_LZH_DATA) + "/" + name; }

// UnLha32.so through dlopen and dlsym, as the program reaches it, with the program's 2,000-byte
// output buffer by default.
class Lib : public testsupport::ArchiverLib {
public:
    Lib() : ArchiverLib(testsupport::Kind::Lzh) {}
    int Command(const std::string& line, std::string* out = nullptr, std::uint32_t size = 2000) const {
        return ArchiverLib::Command(line, out, size);
    }
    std::vector<TEntryInfo> List(const std::string& path) const { return Entries(path); }
};

inline Lib& TheLib() {
    static Lib lib;
    return lib;
}

using testsupport::Quote;

using testsupport::Crc32;

}  // namespace lzhtest
