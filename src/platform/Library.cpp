#include "platform/Library.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Library {

void* Load(const std::vector<std::string>& folders, const std::string& fileName, bool standardSearch) {
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;  // an empty folder would mean the current one
        std::string path = folder;
        if (path.back() != '/') path += '/';
        path += fileName;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    if (standardSearch) return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    return nullptr;
}

void* Symbol(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

void Free(void* handle) {
    if (handle) dlclose(handle);
}

std::string ProgramFolder() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return "";
    std::string path(buf, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace Library
