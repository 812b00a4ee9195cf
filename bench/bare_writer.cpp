// The machine's own limit for an extraction's writing: makes the folders and files of REF below
// OUT with the same bytes, from memory, with nothing but mkdir, open, write and close, on as many
// threads as the extract command uses. REF is an extraction made beforehand (by any tool); it is
// read whole into memory first, and only making the folders and writing the files is timed.
//
// Usage: bare_writer REF OUT [--threads N] [--atomic]
//   --atomic publishes every file as the extraction's safe writer does: an unnamed file (O_TMPFILE)
//   in the file's folder, written, given its mode and time, then linked to its name. That is the
//   least a writer that never shows a half-written file pays; the plain mode is the least any pays.
//   OUT must exist (the benchmark empties it before every run, as it does for the extractions).
//   Prints one line: "bare-write SECONDS (or atomic-write SECONDS) files=F folders=D bytes=B threads=T load=SECONDS
//   huge=MIB", huge being how much of the loaded bytes the system placed in 2 MiB pages. Symbolic links in REF are not
//   written (counted as skipped=L when there are any).
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "UsableCpus.h"

namespace {

using Clock = std::chrono::steady_clock;

struct File {
    std::string path;  // relative to REF and OUT
    std::size_t offset = 0, size = 0;
    std::size_t slash = 0;  // where its folder's part of `path` ends (0: at the top)
    unsigned mode = 0644;
    struct timespec mtime {};
};

struct Tree {
    std::vector<std::string> folders;  // parents before their children
    std::vector<File> files;
    char* bytes = nullptr;  // every file's bytes end to end, in 2 MiB pages where the system gives them
    std::size_t total = 0;
    std::size_t skipped = 0;
};

// The extract command's own choice: one thread a usable CPU, at most 8 (archivers/common/ParallelExtract.cpp).
unsigned ExtractThreads() { return std::min(arc::UsableCpus(), 8u); }

// The anonymous memory in 2 MiB pages, in MiB (AnonHugePages of /proc/self/smaps_rollup).
long HugeMiB() {
    std::ifstream in("/proc/self/smaps_rollup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("AnonHugePages:", 0) == 0) return std::strtol(line.c_str() + 14, nullptr, 10) / 1024;
    return -1;
}

bool Walk(const std::string& root, const std::string& rel, Tree& tree) {
    const std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        std::fprintf(stderr, "bare_writer: cannot read %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (::lstat((root + "/" + path).c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            tree.folders.push_back(path);
            if (!Walk(root, path, tree)) return false;
        } else if (S_ISREG(st.st_mode)) {
            const std::size_t slash = path.rfind('/');
            tree.files.push_back({path, tree.total, static_cast<std::size_t>(st.st_size),
                                  slash == std::string::npos ? 0 : slash, static_cast<unsigned>(st.st_mode & 0777),
                                  st.st_mtim});
            tree.total += static_cast<std::size_t>(st.st_size);
        } else {
            tree.skipped += 1;
        }
    }
    return true;
}

bool Load(const std::string& root, Tree& tree) {
    if (!Walk(root, "", tree)) return false;
    // In large pages, as the program's own heap is (src/platform/Heap.cpp): copying hundreds of
    // megabytes out of 4 KiB pages costs a TLB miss every page, which no extraction pays for
    // the bytes it has just decoded into a small buffer.
    const std::size_t length = std::max<std::size_t>(tree.total, 1);
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    ::madvise(p, length, MADV_HUGEPAGE);
    tree.bytes = static_cast<char*>(p);
    for (const File& f : tree.files) {
        const int fd = ::open((root + "/" + f.path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        std::size_t done = 0;
        while (done < f.size) {
            const ssize_t n = ::read(fd, tree.bytes + f.offset + done, f.size - done);
            if (n <= 0) {
                ::close(fd);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    return true;
}

bool WriteAll(int fd, const char* p, std::size_t size) {
    // Large files go out a mebibyte a call, as a decoder hands them over; small ones in one.
    constexpr std::size_t kChunk = 1u << 20;
    for (std::size_t left = size; left > 0;) {
        const ssize_t n = ::write(fd, p, std::min(left, kChunk));
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// As WriteFiles, publishing each file as the safe writer does. Like it, each thread keeps the
// folder of its last file open, and opens a folder it has not got from OUT's descriptor.
bool PublishFiles(int outFd, const Tree& tree, std::atomic<std::size_t>& next) {
    std::string folder;  // the folder `dirFd` holds, relative to OUT
    int dirFd = -1;
    bool ok = true;
    for (std::size_t i = next.fetch_add(1); ok && i < tree.files.size(); i = next.fetch_add(1)) {
        const File& f = tree.files[i];
        const std::string_view want(f.path.data(), f.slash);
        if (dirFd < 0 || want != folder) {
            if (dirFd >= 0) ::close(dirFd);
            folder.assign(want);
            dirFd = folder.empty() ? ::dup(outFd) : ::openat(outFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dirFd < 0) return false;
        }
        const int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            ok = false;
            break;
        }
        ok = WriteAll(fd, tree.bytes + f.offset, f.size);
        ::fchmod(fd, f.mode);
        const struct timespec ts[2] = {{0, UTIME_OMIT}, f.mtime};
        ::futimens(fd, ts);
        char proc[32];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        const char* name = f.path.c_str() + (f.slash ? f.slash + 1 : 0);
        if (ok && ::linkat(AT_FDCWD, proc, dirFd, name, AT_SYMLINK_FOLLOW) != 0) ok = false;
        if (::close(fd) != 0) ok = false;
    }
    if (dirFd >= 0) ::close(dirFd);
    return ok;
}

// Writes files taken in turn from the shared counter until none are left; false on any failure.
bool WriteFiles(int outFd, const Tree& tree, std::atomic<std::size_t>& next) {
    for (std::size_t i = next.fetch_add(1); i < tree.files.size(); i = next.fetch_add(1)) {
        const File& f = tree.files[i];
        const int fd = ::openat(outFd, f.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        if (!WriteAll(fd, tree.bytes + f.offset, f.size)) {
            ::close(fd);
            return false;
        }
        if (::close(fd) != 0) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bare_writer REF OUT [--threads N] [--atomic]\n");
        return 2;
    }
    unsigned threads = ExtractThreads();
    bool atomic = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--atomic") == 0) atomic = true;
    }
    const auto write = atomic ? PublishFiles : WriteFiles;
    const auto loadStart = Clock::now();
    Tree tree;
    if (!Load(argv[1], tree)) {
        std::fprintf(stderr, "bare_writer: cannot load %s\n", argv[1]);
        return 1;
    }
    const double load = std::chrono::duration<double>(Clock::now() - loadStart).count();
    const int outFd = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (outFd < 0) {
        std::fprintf(stderr, "bare_writer: cannot open %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }

    const auto start = Clock::now();
    // The folders first, on this thread: an extraction makes them as its first files need them,
    // and a few hundred mkdir calls are nothing beside the files.
    for (const std::string& folder : tree.folders) {
        if (::mkdirat(outFd, folder.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "bare_writer: mkdir %s: %s\n", folder.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back([&] {
            if (!write(outFd, tree, next)) ok = false;
        });
    if (!write(outFd, tree, next)) ok = false;
    for (std::thread& t : pool) t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(outFd);
    if (!ok) {
        std::fprintf(stderr, "bare_writer: writing failed: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("%s %.6f files=%zu folders=%zu bytes=%zu threads=%u load=%.3f huge=%ld",
                atomic ? "atomic-write" : "bare-write", secs, tree.files.size(), tree.folders.size(), tree.total,
                threads, load, HugeMiB());
    if (tree.skipped) std::printf(" skipped=%zu", tree.skipped);
    std::printf("\n");
    return 0;
}
