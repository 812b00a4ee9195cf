#pragma once
// Files for tests: a private folder per test, a tmpfs of its own, and whole files read and written
// as bytes. Header-only, so every test program has them, whatever else it links.
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The bytes of the file at `path`, or `ifMissing` when it cannot be opened.
inline std::string ReadFile(const std::string& path, std::string_view ifMissing = {}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string(ifMissing);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `data` as the whole file at `path`.
inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// A private folder (in $TMPDIR, else /tmp), made when the object is and removed with everything
// in it when it goes (links inside are removed, never followed).
class TempDir {
public:
    explicit TempDir(std::string_view name = "tovra-test") {
        std::string tmpl = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ec;
        // Make read-only folders writable again so they can be removed.
        chmod(path_.c_str(), 0700);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
        }
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Empty when no folder could be made.
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    // Writes `bytes` as the file `rel` in the folder and gives its path.
    std::string File(const std::string& rel, const std::string& bytes) const {
        const std::string path = *this / rel;
        WriteFile(path, bytes);
        return path;
    }

private:
    std::string path_;
};

// A tmpfs mounted for one test (CI runs as root, so it can; tests skip where Mounted() is false),
// unmounted when the test ends.
class TmpfsMount {
public:
    TmpfsMount(const std::string& where, const char* options, unsigned long flags = 0) : where_(where) {
        std::filesystem::create_directories(where);
        mounted_ = ::mount("tovra-test", where.c_str(), "tmpfs", flags, options) == 0;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool Mounted() const { return mounted_; }

private:
    std::string where_;
    bool mounted_ = false;
};

// Every path below `root`, relative, sorted; symlinks are listed but not followed.
inline std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.push_back(it->path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The regular files below `root`, relative, temporaries included; links are not followed.
inline std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && !it->is_symlink()) out.insert(it->path().lexically_relative(root).string());
    return out;
}

}  // namespace testsupport
