// Loads each library, lists and extracts archives whose decoding touches every thread-local of
// the library (on this thread and on the library's extraction threads), unloads it, twice over,
// and exits. Run in the sanitizer build, the leak checker then walks every thread's TLS at exit:
// that is where a stale dynamic-TLS block of an unloaded library crashed it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ArchiverLib.h"

using testsupport::Kind;

namespace {

struct Case {
    Kind kind;
    std::vector<std::string> archives;
    std::string password;  // sent with -p when not empty (libcrypto's state for AES, too)
};

std::string Line(const Case& c, const std::string& archive, const std::string& into) {
    std::string line = testsupport::ExtractLine(c.kind, archive, into);
    if (!c.password.empty()) line.insert(line.find(' ') + 1, "-p" + testsupport::Quote(c.password) + " ");
    return line;
}

bool Exercise(const Case& c, const std::string& dest, int round) {
    testsupport::ArchiverLib lib(c.kind);
    if (!lib.Loaded()) {
        std::fprintf(stderr, "%s: %s\n", testsupport::KindName(c.kind), lib.Error().c_str());
        return false;
    }
    bool ok = true;
    for (const std::string& name : c.archives) {
        const std::string archive = std::string(TOVRA_TEST_DATA) + "/" + name;
        if (lib.Entries(archive).empty()) {
            std::fprintf(stderr, "%s: lists nothing\n", archive.c_str());
            ok = false;
        }
        const std::string into = dest + "/" + std::to_string(round) + "/" + name;
        int rc = -1;
        std::string reason;
        // Once from a thread of our own, which ends before the library is unloaded, and once
        // from this thread, which outlives it.
        std::thread([&] { rc = lib.Command(Line(c, archive, into + "-t"), &reason); }).join();
        if (rc != 0) std::fprintf(stderr, "%s (thread): %d %s\n", archive.c_str(), rc, reason.c_str());
        ok = ok && rc == 0;
        rc = lib.Command(Line(c, archive, into), &reason);
        if (rc != 0) std::fprintf(stderr, "%s: %d %s\n", archive.c_str(), rc, reason.c_str());
        ok = ok && rc == 0;
    }
    return ok;
}

}  // namespace

int main() {
    const std::vector<Case> cases = {
        {Kind::Lzh, {"lzh/jlha_h0_lh5.lzh", "lzh/jlha_h2_lh7.lzh"}, ""},
        {Kind::Zip, {"zip/cp932.zip", "zip/methods.zip"}, ""},
        {Kind::Cab, {"cab/cp932name.cab", "cab/mszip.cab"}, ""},
        {Kind::Arj, {"arj/jp.arj", "arj/m1.arj", "arj/m4.arj"}, ""},
        {Kind::Zip, {"zip/7z_aes.zip", "zip/zipcrypto.zip"}, "secret"},
        {Kind::Arj, {"arj/secret.arj"}, "secret"},
    };
    char pattern[] = "/tmp/tovra-unload-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string dest = pattern;
    bool ok = true;
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) ok = Exercise(c, dest, round) && ok;
    std::error_code ec;
    std::filesystem::remove_all(dest, ec);
    std::puts(ok ? "every library loaded, worked and unloaded" : "a library failed");
    return ok ? 0 : 1;
}
