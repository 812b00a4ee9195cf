// What each built library shows the dynamic linker, read from its ELF tables: the program relies
// on exactly these names, and on the libraries unloading cleanly.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/ArchiverLib.h"
#include "support/ElfFile.h"

using testsupport::Kind;

namespace {

class LibraryExports : public ::testing::TestWithParam<Kind> {
protected:
    testsupport::ElfDynamicView Read() const {
        return testsupport::ReadElfDynamic(testsupport::LibraryPath(GetParam()));
    }
};

// The seven every library has, and the optional ones the program looks up when present.
TEST_P(LibraryExports, DefinesExactlyTheseFunctions) {
    const auto view = Read();
    ASSERT_TRUE(view.ok) << view.error;
    const std::string prefix = testsupport::ExportPrefix(GetParam());
    std::set<std::string> expected;
    for (const char* suffix :
         {"", "OpenArchive", "CloseArchive", "CheckArchive", "GetFileCount", "FindFirst", "FindNext", "SetProgress",
          "SetOverwrite", "GetEntrySize64", "GetPrintSize", "SetCodePage", "GetCodePage"})
        expected.insert(prefix + suffix);
    EXPECT_EQ(view.definedFunctions, expected);
}

// A thread-local in dynamic TLS leaves a block in each thread's vector after dlclose; GCC 12's leak
// checker walks such stale blocks at exit and crashes on some machines. Initial-exec thread-locals
// sit in the static TLS surplus instead, which every dlopen'ed library of the process shares and
// which holds only a few hundred bytes: each library's must stay small.
TEST_P(LibraryExports, ThreadLocalsAreInitialExecAndSmall) {
    const auto view = Read();
    ASSERT_TRUE(view.ok) << view.error;
    EXPECT_EQ(view.undefined.count("__tls_get_addr"), 0u) << "a thread-local in dynamic TLS";
    EXPECT_LE(view.tlsSize, 128u);
    if (view.tlsSize) {
        EXPECT_TRUE(view.staticTlsFlag);
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, LibraryExports, ::testing::ValuesIn(testsupport::kAllKinds),
                         [](const auto& info) { return std::string(testsupport::KindName(info.param)); });

}  // namespace
