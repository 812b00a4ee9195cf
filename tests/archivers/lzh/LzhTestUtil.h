#pragma once
// Shared by the LZH tests: the real library loaded from the build tree, and small helpers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "archiver.h"

namespace lzhtest {

inline std::string Data(const std::string& name) { return std::string(TOVRA_LZH_DATA) + "/" + name; }

// UnLha32.so through dlopen and dlsym, as the program reaches it.
class Lib {
public:
    Lib() {
        handle_ = dlopen(TOVRA_UNLHA_SO, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        cmd_ = reinterpret_cast<ArchiverCommandFn>(dlsym(handle_, "Unlha"));
        open_ = reinterpret_cast<ArchiverOpenFn>(dlsym(handle_, "UnlhaOpenArchive"));
        close_ = reinterpret_cast<ArchiverCloseFn>(dlsym(handle_, "UnlhaCloseArchive"));
        check_ = reinterpret_cast<ArchiverCheckFn>(dlsym(handle_, "UnlhaCheckArchive"));
        count_ = reinterpret_cast<ArchiverCountFn>(dlsym(handle_, "UnlhaGetFileCount"));
        first_ = reinterpret_cast<ArchiverFindFirstFn>(dlsym(handle_, "UnlhaFindFirst"));
        next_ = reinterpret_cast<ArchiverFindNextFn>(dlsym(handle_, "UnlhaFindNext"));
    }
    ~Lib() {
        if (handle_) dlclose(handle_);
    }
    bool Loaded() const { return handle_ && cmd_ && open_ && close_ && check_ && count_ && first_ && next_; }
    void* Handle() const { return handle_; }

    int Command(const std::string& line, std::string* out = nullptr, std::uint32_t size = 2000) {
        std::vector<char> buf(size + 1, '\0');
        int rc = cmd_(nullptr, line.c_str(), buf.data(), size);
        if (out) *out = buf.data();
        return rc;
    }
    std::vector<TEntryInfo> List(const std::string& path) {
        std::vector<TEntryInfo> out;
        HARC h = open_(nullptr, path.c_str(), 0);
        if (!h) return out;
        TEntryInfo info;
        for (int rc = first_(h, "*.*", &info); rc == 0; rc = next_(h, &info)) out.push_back(info);
        close_(h);
        return out;
    }
    HARC Open(const std::string& p) { return open_(nullptr, p.c_str(), 0); }
    int Close(HARC h) { return close_(h); }
    int Check(const std::string& p) { return check_(p.c_str(), 0); }
    int Count(const std::string& p) { return count_(p.c_str()); }

private:
    void* handle_ = nullptr;
    ArchiverCommandFn cmd_ = nullptr;
    ArchiverOpenFn open_ = nullptr;
    ArchiverCloseFn close_ = nullptr;
    ArchiverCheckFn check_ = nullptr;
    ArchiverCountFn count_ = nullptr;
    ArchiverFindFirstFn first_ = nullptr;
    ArchiverFindNextFn next_ = nullptr;
};

inline Lib& TheLib() {
    static Lib lib;
    return lib;
}

inline std::string Quote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

inline std::uint32_t Crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

}  // namespace lzhtest
