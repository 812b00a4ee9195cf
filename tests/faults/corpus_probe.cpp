// Runs one archive through its library the way the program does (check, count, listing, then
// extracting everything into a given folder) and prints what each call answered, one line each,
// for corpus_table.py. Kept apart from the test run: it reads files outside the repository.
//
//   corpus_probe <archive> <destination>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "Hostile.h"

using namespace hostile;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: corpus_probe <archive> <destination>\n");
        return 2;
    }
    const std::string archive = argv[1], dest = argv[2];
    std::string ext = archive.size() >= 4 ? archive.substr(archive.size() - 4) : "";
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Kind k = Kind::Lzh;
    if (ext == ".zip")
        k = Kind::Zip;
    else if (ext == ".cab")
        k = Kind::Cab;
    else if (ext == ".arj")
        k = Kind::Arj;
    const Lib& lib = LibFor(k);
    if (!lib.Loaded()) {
        std::printf("error library not loaded\n");
        return 3;
    }
    // Listing through the same entry points, with each entry's size.
    std::printf("check %d\n", lib.Check(archive));
    std::printf("count %d\n", lib.Count(archive));
    HARC a = lib.Open(archive);
    std::printf("open %s\n", a ? "yes" : "no");
    if (a) {
        TEntryInfo info;
        std::memset(&info, 0, sizeof info);
        int rc = lib.FindFirst(a, "*", &info);
        for (int n = 0; rc == 0 && n < 100000; ++n, rc = lib.FindNext(a, &info)) {
            info.FileName[sizeof info.FileName - 1] = '\0';
            info.Attribute[sizeof info.Attribute - 1] = '\0';
            std::printf("entry %u\t%s\t%s\n", info.OriginalSize, info.Attribute, info.FileName);
        }
        std::printf("listing-end %d\n", rc);
        lib.Close(a);
    }
    std::fflush(stdout);
    std::string reason;
    const int rc = lib.Command(ExtractLine(k, archive, dest), reason);
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
    std::printf("extract %d\t%s\n", rc, reason.c_str());
    return 0;
}
