// Times the archiver libraries through the program's own TArcDll, the way the windows call them.
// Usage: bench_driver LIBDIR OPERATION ARCHIVE [ARG]
//   count   : SelectKind + CheckArchive + GetFileCount
//   list    : OpenArchive + FindFirst/FindNext over every entry + CloseArchive
//   extract : the whole-archive extract command into ARG (a fresh folder)
//   print   : the print command for member ARG
//   delete  : the delete command for the members named in the file ARG, one name a line, all in
//             one command line (ARCHIVE is changed: give it a copy)
// Prints one line: operation, seconds, and what it found, so a wrapper can check the work was done.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive/CommandLine.h"
#include "archive/TArcDll.h"
#include "platform/Heap.h"

int main(int argc, char** argv) {
    Heap::UseLargePages();
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_driver LIBDIR count|list|extract|print|delete ARCHIVE [ARG]\n");
        return 2;
    }
    const std::string op = argv[2], archive = argv[3], arg = argc > 4 ? argv[4] : "";
    TArcDll dll({argv[1]}, false);
    // The names are read before the clock starts: the file is the bench's, not the program's.
    std::vector<std::string> names;
    if (op == "delete") {
        std::ifstream in(arg);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) names.push_back(line);
        if (names.empty()) {
            std::fprintf(stderr, "no member names in %s\n", arg.c_str());
            return 2;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    if (!dll.SelectKind(archive)) {
        std::fprintf(stderr, "no library for %s\n", archive.c_str());
        return 1;
    }
    long long found = 0;
    int rc = 0;
    if (op == "count") {
        if (!dll.CheckArchive(archive)) rc = 1;
        found = dll.GetFileCount(archive);
    } else if (op == "list") {
        HARC h = dll.OpenArchive(archive);
        if (!h) return 1;
        TEntryRow row;
        for (int r = dll.FindFirst(h, row); r == 0; r = dll.FindNext(h, row)) found += 1;
        dll.CloseArchive(h);
    } else if (op == "extract") {
        rc = dll.ExtractArchive(archive, arg.back() == '/' ? arg : arg + "/", "");
    } else if (op == "print") {
        found = static_cast<long long>(dll.PrintMember(archive, arg).size());
    } else if (op == "delete") {
        std::string output;
        rc = dll.DeleteMembers(archive, MemberList(names), &output);
        if (rc != 0) std::fprintf(stderr, "%s\n", output.c_str());
        found = static_cast<long long>(names.size());
    } else {
        return 2;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %.6f %lld rc=%d\n", op.c_str(), secs, found, rc);
    return rc == 0 ? 0 : 1;
}
