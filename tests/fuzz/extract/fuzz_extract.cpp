// libFuzzer target: any bytes as an archive, extracted through the library's exported command
// (the shipped .so, linked as it is), into a fresh folder per input. Built once per kind
// (EXTRACT_LZH, EXTRACT_ZIP, EXTRACT_CAB, EXTRACT_ARJ, EXTRACT_TAR, EXTRACT_7Z or EXTRACT_RAR); run e.g.
//   build-fuzz/fuzz/extract_zip/fuzz_extract_zip -max_len=65536 -rss_limit_mb=2048 -timeout=10
//       <corpus folder> tests/fuzz/extract/zip/corpus
//
// The layout, made once per process:
//   <root>/box/dest/           the destination, made fresh for every input and removed after it
//   <root>/box/dest/fuzz.<ext> the archive itself, so that members meet it and must not replace it
// <root> is a tmpfs of its own in a private mount namespace where the process may mount one (as
// root): its size bounds what one input can write, and it goes when the process does. Elsewhere
// it is a folder in /dev/shm (or /tmp).
//
// After every input it aborts (so libFuzzer keeps the input) when
//  - <root> holds anything but box, or box anything but dest: something was written beside the
//    destination;
//  - the archive changed;
//  - the destination holds something other than files, folders and links, a folder without owner
//    rwx, or a link whose target leaves the destination;
//  - a file or link in the destination is not an entry of the archive's listing (taken through
//    the exports before the command, as the program lists before it extracts). A temporary left
//    by the safe writer is caught this way: its name ".tovra-<pid>-<n>-<x>.tmp" is no entry. A
//    member that is named like one is listed, so it is taken for what it is;
//  - the result is 0 but the text is not empty, or it is 0 or 16 (recovered) and some listed entry
//    is missing (both mean every entry was written);
//  - the result is not 0 and the text gives no reason: it must start with the kind, say more
//    than that, and fit in the program's 2,000 bytes uncut.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "archiver.h"

#define FUZZ_CAT_(a, b) a##b
#define FUZZ_CAT(a, b) FUZZ_CAT_(a, b)

// The kind's name in failures, its extract command words, the archive's suffix and the password
// words (empty where the kind has none).
struct KindRow {
    const char* name;
    const char* extract;
    const char* suffix;
    const char* password;
};

#if defined(EXTRACT_LZH)
#define FUZZ_PREFIX Unlha
constexpr KindRow kRow{"LZH", "x -d1", ".lzh", ""};
#elif defined(EXTRACT_ZIP)
#define FUZZ_PREFIX UnZip
// The password of the encrypted fixtures, so the corpus reaches the decryption.
constexpr KindRow kRow{"ZIP", "-x", ".zip", "-psecret"};
#elif defined(EXTRACT_CAB)
#define FUZZ_PREFIX Cab
constexpr KindRow kRow{"CAB", "-x", ".cab", ""};
#elif defined(EXTRACT_ARJ)
#define FUZZ_PREFIX Unarj
constexpr KindRow kRow{"ARJ", "x", ".arj", "-psecret"};
#elif defined(EXTRACT_TAR)
#define FUZZ_PREFIX UnTar
constexpr KindRow kRow{"TAR", "x", ".tar", ""};
#elif defined(EXTRACT_7Z)
#define FUZZ_PREFIX Un7z
constexpr KindRow kRow{"7Z", "x", ".7z", ""};
#elif defined(EXTRACT_RAR)
#define FUZZ_PREFIX UnRar
constexpr KindRow kRow{"RAR", "x", ".rar", ""};
#else
#error "a kind without its row here: add its command words above"
#endif

// Through a macro of its own, so that FUZZ_PREFIX is expanded before it is pasted.
#define FUZZ_DECLARE(P) ARCHIVER_DECLARE(P)
FUZZ_DECLARE(FUZZ_PREFIX)

namespace {

// The program's output buffer for a command.
constexpr std::uint32_t kOutputSize = 2000;
// What one input may write in all, where the root is a tmpfs of its own.
constexpr const char* kTmpfsOptions = "size=256m,mode=0700";

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_extract %s: %s: %s\n", kRow.name, what, detail.c_str());
    std::abort();
}

struct Place {
    std::string root, box, dest, archive;
    bool mounted = false;
};

// "a//./b/" as the writer places it: "a/b" (empty and "." components dropped).
std::string Placed(const std::string& name) {
    std::string out, part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
            part.clear();
        } else {
            part += name[i];
        }
    }
    return out;
}

void RemoveTree(const std::string& path);

const Place& Sandbox() {
    // Never destroyed: the clean-up at exit runs after the static destructors.
    static const Place& place = *[] {
        Place& p = *new Place;
        char shm[] = "/dev/shm/tovra-fuzz-extract-XXXXXX";
        char tmp[] = "/tmp/tovra-fuzz-extract-XXXXXX";
        const char* dir = mkdtemp(shm);
        if (!dir) dir = mkdtemp(tmp);
        if (!dir) Fail("setup", "no temporary folder");
        p.root = dir;
        // A private namespace first, so the mount is seen by no one else and dies with us.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            p.mounted = ::mount("tovra-fuzz", p.root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kTmpfsOptions) == 0;
        p.box = p.root + "/box";
        p.dest = p.box + "/dest";
        p.archive = p.dest + "/fuzz" + kRow.suffix;
        if (::mkdir(p.box.c_str(), 0700) != 0) Fail("setup", "cannot make " + p.box);
        std::atexit([] {
            const Place& s = Sandbox();
            RemoveTree(s.box);
            if (s.mounted) ::umount2(s.root.c_str(), MNT_DETACH);
            ::rmdir(s.root.c_str());
        });
        return &p;
    }();
    return place;
}

// The names a folder holds, without "." and "..".
std::vector<std::string> Names(int fd) {
    std::vector<std::string> out;
    const int copy = ::dup(fd);
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0) ::close(copy);
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    }
    ::closedir(d);
    return out;
}

// Walks a tree depth first holding one descriptor at a time (the way back up is ".."), so a tree
// deeper than the descriptor limit is walked too. `visit` sees every entry before its contents,
// with its path relative to the top and its lstat; `leave` every folder after them (with the
// parent's descriptor) and every other entry right after `visit`.
template <typename Visit, typename Leave>
void Walk(const std::string& top, Visit visit, Leave leave) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct Level {
        std::vector<std::string> names;
        std::size_t next = 0;
        std::size_t pathLength = 0;  // of `path` before this folder's name was added
    };
    std::vector<Level> stack;
    stack.push_back({Names(fd), 0, 0});
    std::string path;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.names.size()) {
            const std::size_t keep = level.pathLength;
            stack.pop_back();
            if (stack.empty()) break;
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
            if (fd < 0) Fail("walk", "cannot go back up from " + path);
            const std::string name = stack.back().names[stack.back().next - 1];
            path.resize(keep);
            leave(fd, name, path.empty() ? name : path + "/" + name, true);
            continue;
        }
        const std::string name = level.names[level.next++];
        const std::string rel = path.empty() ? name : path + "/" + name;
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        visit(fd, name, rel, st);
        if (!S_ISDIR(st.st_mode)) {
            leave(fd, name, rel, false);
            continue;
        }
        if (::fchmodat(fd, name.c_str(), 0700, 0) != 0) Fail("walk", "cannot open up folder " + rel);
        const int down = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (down < 0) Fail("walk", "cannot open folder " + rel);
        ::close(fd);
        fd = down;
        const std::size_t before = path.size();
        path = rel;
        stack.push_back({Names(fd), 0, before});
    }
    ::close(fd);
}

void RemoveTree(const std::string& path) {
    Walk(
        path, [](int, const std::string&, const std::string&, const struct stat&) {},
        [](int fd, const std::string& name, const std::string&, bool folder) {
            ::unlinkat(fd, name.c_str(), folder ? AT_REMOVEDIR : 0);
        });
    ::rmdir(path.c_str());
}

// True when a link at `rel` pointing at `target`, read from where it lies, stays below the top.
bool LinkStaysInside(const std::string& rel, const std::string& target) {
    if (target.empty() || target[0] == '/') return false;
    long depth = 0;
    for (char c : rel)
        if (c == '/') ++depth;
    std::string part;
    for (std::size_t i = 0; i <= target.size(); ++i) {
        if (i == target.size() || target[i] == '/') {
            if (part == "..") {
                if (--depth < 0) return false;
            } else if (!part.empty() && part != ".") {
                ++depth;
            }
            part.clear();
        } else {
            part += target[i];
        }
    }
    return true;
}

std::string ReadFile(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// One listed entry as the writer would place it.
struct Listed {
    char type;  // 'f' file, 'd' folder, 'l' link
    bool cut;   // the record's name field was full: the real name may go on
};

// The listing through the exports. A name that filled the record may have been cut (at a
// character boundary), so it stands for every path it begins.
void List(const std::string& archive, std::unordered_map<std::string, Listed>& listed, std::vector<std::string>& cut) {
    HARC h = FUZZ_CAT(FUZZ_PREFIX, OpenArchive)(nullptr, archive.c_str(), 0);
    if (!h) return;
    TEntryInfo info;
    for (int rc = FUZZ_CAT(FUZZ_PREFIX, FindFirst)(h, "*", &info); rc == 0;
         rc = FUZZ_CAT(FUZZ_PREFIX, FindNext)(h, &info)) {
        const std::string name(info.FileName, strnlen(info.FileName, sizeof info.FileName));
        const std::string placed = Placed(name);
        const char type = info.Attribute[0] == 'D' ? 'd' : info.Attribute[0] == 'L' ? 'l' : 'f';
        const bool isCut = name.size() + 4 >= sizeof info.FileName;
        listed[placed] = {type, isCut};
        if (isCut) cut.push_back(placed);
    }
    FUZZ_CAT(FUZZ_PREFIX, CloseArchive)(h);
}

bool ListedPath(const std::string& rel, const std::unordered_map<std::string, Listed>& listed,
                const std::vector<std::string>& cut) {
    if (listed.count(rel)) return true;
    for (const std::string& c : cut)
        if (rel.compare(0, c.size(), c) == 0) return true;
    return false;
}

bool Temporary(const std::string& name) {
    return name.rfind(".tovra-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

void ExpectOnly(const std::string& folder, const std::string& name) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Fail("beside the destination", folder + " is gone or no folder");
    const std::vector<std::string> names = Names(fd);
    ::close(fd);
    for (const std::string& n : names)
        if (n != name) Fail("written beside the destination", folder + "/" + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Place& p = Sandbox();
    if (::mkdir(p.dest.c_str(), 0700) != 0) Fail("setup", "cannot make " + p.dest);
    {
        FILE* f = std::fopen(p.archive.c_str(), "wb");
        if (!f) Fail("setup", "cannot write " + p.archive);
        if (size && std::fwrite(data, 1, size, f) != size) Fail("setup", "cannot write " + p.archive);
        std::fclose(f);
    }
    const std::string original(reinterpret_cast<const char*>(data), size);

    std::unordered_map<std::string, Listed> listed;
    std::vector<std::string> cut;
    List(p.archive, listed, cut);

    std::string command = std::string(kRow.extract) + " ";
    if (*kRow.password) command += std::string(kRow.password) + " ";
    command += "\"" + p.archive + "\" \"" + p.dest + "/\"";
    char output[kOutputSize];
    std::memset(output, 0x55, sizeof output);
    const int rc = FUZZ_PREFIX(nullptr, command.c_str(), output, sizeof output);
    const std::size_t length = strnlen(output, sizeof output);
    if (length == sizeof output) Fail("output", "text without its NUL");
    const std::string text(output, length);

    if (rc == ARCHIVER_OK && !text.empty()) Fail("result 0 with a text", text);
    if (rc != ARCHIVER_OK) {
        const std::string head = std::string(kRow.name) + ": ";
        // Extract never answers "buffer too small" (print's) or "cancelled" (no callback is set).
        if (rc < 0 || rc >= ARCHIVER_RESULT_COUNT || rc == ARCHIVER_BUFFER_TOO_SMALL || rc == ARCHIVER_CANCELLED)
            Fail("unexpected result", std::to_string(rc) + " " + text);
        if (text.compare(0, head.size(), head) != 0 || text.size() <= head.size())
            Fail("no reason", "result " + std::to_string(rc) + " \"" + text + "\"");
        // A cut text lost the end of its reason (names in reasons are shortened, so none needs to be).
        if (text.size() + 4 >= kOutputSize) Fail("reason cut", "result " + std::to_string(rc) + " \"" + text + "\"");
    }

    ExpectOnly(p.root, "box");
    ExpectOnly(p.box, "dest");
    struct stat st;
    if (::lstat(p.dest.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail("destination", "no longer a folder");
    if (::lstat(p.archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ReadFile(p.archive) != original)
        Fail("archive", "replaced or changed");

    const std::string archiveName = p.archive.substr(p.dest.size() + 1);
    std::unordered_map<std::string, char> found;
    Walk(
        p.dest,
        [&](int fd, const std::string& name, const std::string& rel, const struct stat& s) {
            if (rel == archiveName) return;
            if (S_ISDIR(s.st_mode)) {
                if ((s.st_mode & S_IRWXU) != S_IRWXU) Fail("folder without owner rwx", rel);
                found[rel] = 'd';
                return;
            }
            if (!S_ISREG(s.st_mode) && !S_ISLNK(s.st_mode)) Fail("special file written", rel);
            if (S_ISLNK(s.st_mode)) {
                char target[4096];
                const ssize_t n = ::readlinkat(fd, name.c_str(), target, sizeof target);
                if (n < 0 || !LinkStaysInside(rel, std::string(target, static_cast<std::size_t>(n))))
                    Fail("link leaves the destination", rel);
            }
            if (!ListedPath(rel, listed, cut))
                Fail(Temporary(name) ? "temporary left behind" : "written but not listed", rel);
            found[rel] = S_ISLNK(s.st_mode) ? 'l' : 'f';
        },
        [](int fd, const std::string& name, const std::string&, bool folder) {
            ::unlinkat(fd, name.c_str(), folder ? AT_REMOVEDIR : 0);
        });
    if (::rmdir(p.dest.c_str()) != 0) Fail("cleanup", "the destination could not be emptied");

    if (rc == ARCHIVER_OK || rc == ARCHIVER_RECOVERED) {
        // Everything asked for was done (read around wrong records, for the second): each entry is
        // there, as what it was listed as. A folder entry that names the destination itself ("./")
        // has nothing of its own to show.
        for (const auto& [path, entry] : listed) {
            if (path.empty() || entry.cut) continue;
            auto it = found.find(path);
            if (it == found.end()) Fail("result 0 but an entry is missing", path);
            if (it->second != entry.type) Fail("result 0 but an entry has another type", path);
        }
    }
    return 0;
}
