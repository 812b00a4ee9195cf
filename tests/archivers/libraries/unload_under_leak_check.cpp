// Loads each library, lists and extracts archives whose decoding touches every thread-local of
// the library (on this thread and on the library's extraction threads), unloads it, twice over,
// and exits. Run in the sanitizer build, the leak checker then walks every thread's TLS at exit:
// that is where a stale dynamic-TLS block of an unloaded library crashed it.
//
// The crash needs a library that is really gone while a thread that used its thread-locals lives
// on. glibc keeps a library mapped while any living thread holds a thread_local of it with a
// destructor (a decoder's buffer, the CP932 converter), so a library this thread used that way
// stays loaded after dlclose(). The CAB library is the issue's own case: on this thread it
// touches only a plain pointer (the reader libmspack works for), so it must really unload, and
// that is checked; its other thread-locals are used on a thread that ends first.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ArchiverLib.h"
#include "support/Files.h"

using testsupport::Kind;

namespace {

struct Case {
    Kind kind;
    std::vector<std::string> archives;    // extracted on a thread of our own, then on this one
    std::vector<std::string> threadOnly;  // extracted on a thread of our own only
    bool mustUnload = false;              // gone once dlclose() returns
    std::string password = {};            // sent with -p when not empty (libcrypto's state for AES, too)
};

bool Extract(const testsupport::ArchiverLib& lib, const Case& c, const std::string& archive, const std::string& into,
             bool onThisThread) {
    std::string line = testsupport::ExtractLine(c.kind, archive, into);
    if (!c.password.empty()) line.insert(line.find(' ') + 1, "-p" + testsupport::Quote(c.password) + " ");
    int rc = -1;
    std::string reason;
    auto run = [&] { rc = lib.Command(line, &reason); };
    if (onThisThread)
        run();
    else
        std::thread(run).join();
    if (rc != 0)
        std::fprintf(stderr, "%s%s: %d %s\n", archive.c_str(), onThisThread ? "" : " (thread)", rc, reason.c_str());
    return rc == 0;
}

bool Exercise(const Case& c, const std::string& dest, int round) {
    bool ok = true;
    {
        testsupport::ArchiverLib lib(c.kind);
        if (!lib.Loaded()) {
            std::fprintf(stderr, "%s: %s\n", testsupport::KindName(c.kind), lib.Error().c_str());
            return false;
        }
        for (const std::string& name : c.threadOnly) {
            const std::string archive = std::string(TOVRA_TEST_DATA) + "/" + name;
            ok = Extract(lib, c, archive, dest + "/" + std::to_string(round) + "/" + name + "-t", false) && ok;
        }
        for (const std::string& name : c.archives) {
            const std::string archive = std::string(TOVRA_TEST_DATA) + "/" + name;
            if (lib.Entries(archive).empty()) {
                std::fprintf(stderr, "%s: lists nothing\n", archive.c_str());
                ok = false;
            }
            const std::string into = dest + "/" + std::to_string(round) + "/" + name;
            // Once from a thread of our own, which ends before the library is unloaded, and once
            // from this thread, which outlives it.
            ok = Extract(lib, c, archive, into + "-t", false) && ok;
            ok = Extract(lib, c, archive, into, true) && ok;
        }
    }
    const std::string path = testsupport::LibraryPath(c.kind);
    if (void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        if (c.mustUnload) {
            std::fprintf(stderr, "%s: still loaded after dlclose()\n", path.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main() {
    const std::vector<Case> cases = {
        {Kind::Lzh, {"lzh/jlha_h0_lh5.lzh", "lzh/jlha_h2_lh7.lzh"}, {}, false},
        {Kind::Zip, {"zip/cp932.zip", "zip/methods.zip"}, {}, false},
        // msz_a.cab joins its set through libmspack, which sets the reader pointer on this thread.
        {Kind::Cab, {"cab/msz_a.cab"}, {"cab/cp932name.cab", "cab/mszip.cab"}, true},
        {Kind::Arj, {"arj/jp.arj", "arj/m1.arj", "arj/m4.arj"}, {}, false},
        {Kind::Zip, {"zip/7z_aes.zip", "zip/zipcrypto.zip"}, {}, false, "secret"},
        {Kind::Arj, {"arj/secret.arj"}, {}, false, "secret"},
    };
    const testsupport::TempDir folder("tovra-unload");
    if (folder.Path().empty()) return 2;
    const std::string dest = folder.Path();
    bool ok = true;
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) ok = Exercise(c, dest, round) && ok;
    std::puts(ok ? "every library loaded, worked and unloaded" : "a library failed");
    return ok ? 0 : 1;
}
