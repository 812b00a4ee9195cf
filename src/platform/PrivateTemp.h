#pragma once
// The program's private temporary folder: where members dragged out of the window or opened
// with the desktop's default application are extracted first. One per running program, named
// tovra2-drag-<pid>-XXXXXX, mode 0700, in the user's runtime folder or else the cache folder;
// removed when the program ends. A program that was killed leaves its folder behind: the next
// start clears it, once no process of that number runs any more (or only one of another user's,
// or one started after the folder was last changed, which took the number again). Only folders of
// that name, owned by this user, are ever touched; nothing is followed through a link while
// removing.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace privatetemp {

inline constexpr const char* kPrefix = "tovra2-drag-";

// Where the folders go: `runtimeDir` when it is an absolute folder of this user's closed to
// others; otherwise <cache>/tovra2/<host>, made with mode 0700 as needed, where <cache> is
// `cacheHome` when absolute, else `home`/.cache. The host keeps apart the programs of machines
// that share a home folder, which could not tell each other's live processes from dead ones.
// Empty (with the reason in `why`) when neither can be had.
std::string BaseFolder(const char* runtimeDir, const char* cacheHome, const char* home, std::string* why = nullptr);
// The same from the environment ($XDG_RUNTIME_DIR, $XDG_CACHE_HOME, $HOME).
std::string BaseFolder(std::string* why = nullptr);

// Whether `name` is one of the program's folder names; its process number in `pid`.
bool IsFolderName(std::string_view name, pid_t* pid = nullptr);

// Removes `name` in the folder open as `parentFd` and, for a folder, everything below it, never
// following a symbolic link (a link is removed, not what it points to). False when something
// stayed.
bool RemoveTreeAt(int parentFd, const char* name);

// Removes the folders of programs no longer running from `base`; the number removed.
int ClearLeftBehind(const std::string& base);

}  // namespace privatetemp

class PrivateTemp {
public:
    // The folder is made in `base` at first use.
    explicit PrivateTemp(std::string base);
    ~PrivateTemp();
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;

    // A new, empty folder of its own inside the program's folder, with a trailing "/", for one
    // extraction; empty, with the reason in Japanese in `why`, when it cannot be made.
    std::string NewFolder(std::string& why);
    // The program's folder, once made; empty before.
    const std::string& Folder() const { return folder_; }
    // Removes the program's folder and everything in it; a later NewFolder makes a new one.
    void Remove();

private:
    std::string base_;
    std::string folder_;
    unsigned next_ = 0;
};
