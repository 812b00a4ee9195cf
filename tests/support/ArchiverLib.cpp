#include "ArchiverLib.h"

#include <dlfcn.h>

#include <cstring>

#include "archive/CommandLine.h"

namespace testsupport {

std::string LibraryPath(Kind k) { return std::string(TOVRA_LIBRARY_DIR "/") += Row(k).Library; }

std::string Quote(const std::string& text) { return QuoteText(text); }

std::string ExtractLine(Kind k, const std::string& archive, const std::string& dest) {
    return ExtractCommand(static_cast<std::int32_t>(k), archive, dest + "/");
}

ArchiverLib::ArchiverLib(const std::string& path, const std::string& prefix) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : path;
        return;
    }
    // Looked up as the program looks them up.
    exports_ = ArcExports::Of(handle_, prefix);
    if (!Loaded()) error_ = path + ": an export of " + prefix + " is missing";
}

ArchiverLib::~ArchiverLib() {
    if (handle_) dlclose(handle_);
}

bool ArchiverLib::Loaded() const { return handle_ && exports_.HasAllRequired(); }

int ArchiverLib::Command(const std::string& line, std::string* out, std::uint32_t size) const {
    // Filled with a marker, so a text the library forgot to end shows as a wrong text; one byte
    // beyond what is offered ends it in any case.
    std::vector<char> buf(static_cast<std::size_t>(size) + 1, '\x7f');
    const int rc = exports_.Command(nullptr, line.c_str(), buf.data(), size);
    buf.back() = '\0';
    if (out) *out = buf.data();
    return rc;
}

std::vector<TEntryInfo> ArchiverLib::Entries(const std::string& path, const char* wildcard, std::size_t limit) const {
    std::vector<TEntryInfo> out;
    const HARC h = Open(path);
    if (!h) return out;
    TEntryInfo info;
    std::memset(&info, 0, sizeof info);
    for (int rc = FindFirst(h, wildcard, &info); rc == 0 && out.size() < limit; rc = FindNext(h, &info))
        out.push_back(info);
    Close(h);
    return out;
}

std::vector<std::string> ArchiverLib::Names(const std::string& path, std::size_t limit) const {
    std::vector<std::string> names;
    for (const TEntryInfo& e : Entries(path, "*", limit))
        names.emplace_back(e.FileName, strnlen(e.FileName, sizeof e.FileName));
    return names;
}

const ArchiverLib& Library(Kind k) { return LibraryOf<ArchiverLib>(k); }

}  // namespace testsupport
