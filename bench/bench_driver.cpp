// Times the archiver libraries through the program's own TArcDll, the way the windows call them.
// Usage: bench_driver LIBDIR OPERATION ARCHIVE [ARG]
//   count   : SelectKind + CheckArchive + GetFileCount
//   list    : OpenArchive + FindFirst/FindNext over every entry + CloseArchive
//   extract : the whole-archive extract command into ARG (a fresh folder)
//   print   : the print command for member ARG
//   delete  : the delete command for the members named in file ARG, one name a line (the list is
//             read and quoted before the clock starts); afterwards, untimed, the entries left are
//             counted and printed after the time, so a wrapper can check what was deleted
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
    Heap::UseLargePagesFromTheStart();
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_driver LIBDIR count|list|extract|print|delete ARCHIVE [ARG]\n");
        return 2;
    }
    const std::string op = argv[2], archive = argv[3], arg = argc > 4 ? argv[4] : "";
    TArcDll dll({argv[1]}, false);
    std::string members;
    long long named = 0;
    if (op == "delete") {
        std::ifstream in(arg);
        std::vector<std::string> names;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) names.push_back(line);
        if (names.empty()) {
            std::fprintf(stderr, "no member names in %s\n", arg.c_str());
            return 2;
        }
        named = static_cast<long long>(names.size());
        members = MemberList(names);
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
        rc = dll.DeleteMembers(archive, members, &output);
        found = named;
        if (rc != 0) std::fprintf(stderr, "delete: %d %s\n", rc, output.c_str());
    } else {
        return 2;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (op == "delete") {
        std::printf("%s %.6f %lld rc=%d left=%d\n", op.c_str(), secs, found, rc, dll.GetFileCount(archive));
        return rc == 0 ? 0 : 1;
    }
    std::printf("%s %.6f %lld rc=%d\n", op.c_str(), secs, found, rc);
    return rc == 0 ? 0 : 1;
}
