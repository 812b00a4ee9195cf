#pragma once
// The built archiver libraries, reached the way the program reaches them: dlopen, then each
// export looked up by its prefixed name. One wrapper for every test that drives a real library.
// What a kind's library is called and how its exports are named is the kind table's (ArcKinds.h).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArcExports.h"
#include "archive/ArcKinds.h"
#include "archiver.h"

namespace testsupport {

// The kinds by name for the tests; the value is the kind's row of the table.
enum class Kind : std::int32_t { Lzh = akLzh, Zip = akZip, Cab = akCab, Arj = akArj };

// Every kind of the table that has a library, in its order.
inline constexpr auto kAllKinds = [] {
    std::array<Kind, kLibraryKindCount> all{};
    for (std::size_t k = 0; k < kLibraryKindCount; ++k) all[k] = static_cast<Kind>(k);
    return all;
}();

inline const ArcKindRow& Row(Kind k) { return kArcKinds[static_cast<std::size_t>(k)]; }
inline const char* KindName(Kind k) { return Row(k).Name.data(); }        // "LZH" ...
inline const char* ExportPrefix(Kind k) { return Row(k).Prefix.data(); }  // of every export name
std::string LibraryPath(Kind k);                                          // the built library in the build tree

// The command-line quoting the program uses: the whole text in double quotes, inner quotes doubled.
std::string Quote(const std::string& text);

// The extract command line the program sends for each kind.
std::string ExtractLine(Kind k, const std::string& archive, const std::string& dest);

class ArchiverLib {
public:
    ArchiverLib(const std::string& path, const std::string& prefix);
    explicit ArchiverLib(Kind k) : ArchiverLib(LibraryPath(k), ExportPrefix(k)) {}
    ~ArchiverLib();
    ArchiverLib(const ArchiverLib&) = delete;
    ArchiverLib& operator=(const ArchiverLib&) = delete;

    // True when the library loaded and all seven exports were found.
    bool Loaded() const;
    // True when the two optional exports were found too.
    bool HasOptional() const { return exports_.SetProgress && exports_.GetEntrySize64; }
    void* Handle() const { return handle_; }
    // Every export as looked up, the optional ones null where missing.
    const ArcExports& Exports() const { return exports_; }
    const std::string& Error() const { return error_; }

    // The command entry; `out` receives the output text (at most `size` bytes are offered).
    int Command(const std::string& line, std::string* out = nullptr, std::uint32_t size = 4096) const;

    HARC Open(const std::string& path, std::uint32_t mode = 0) const {
        return exports_.OpenArchive(nullptr, path.c_str(), mode);
    }
    int Close(HARC h) const { return exports_.CloseArchive(h); }
    int Check(const std::string& path, int mode = 0) const { return exports_.CheckArchive(path.c_str(), mode); }
    int Count(const std::string& path) const { return exports_.GetFileCount(path.c_str()); }
    int FindFirst(HARC h, const char* wildcard, TEntryInfo* info) const {
        return exports_.FindFirst(h, wildcard, info);
    }
    int FindNext(HARC h, TEntryInfo* info) const { return exports_.FindNext(h, info); }
    // The optional exports (HasOptional() first).
    int SetProgress(TArchiverProgress callback, void* user) const { return exports_.SetProgress(callback, user); }
    int GetEntrySize64(HARC h, std::uint64_t* original, std::uint64_t* compressed) const {
        return exports_.GetEntrySize64(h, original, compressed);
    }
    int SetCodePage(const char* codePage) const { return exports_.SetCodePage(codePage); }
    int GetCodePage(HARC h, char* name, std::uint32_t size) const { return exports_.GetCodePage(h, name, size); }

    // Every record FindFirst/FindNext deliver for `wildcard` (none where the archive does not open),
    // at most `limit` of them, so a library that never ends its listing fails a test, not the machine.
    std::vector<TEntryInfo> Entries(const std::string& path, const char* wildcard = "*.*",
                                    std::size_t limit = 1u << 22) const;
    // The stored names only, as text (at most `limit`, as Entries).
    std::vector<std::string> Names(const std::string& path, std::size_t limit = 1u << 22) const;

private:
    void* handle_ = nullptr;
    std::string error_;
    ArcExports exports_;
};

// One loaded instance per kind, kept until the test program ends.
const ArchiverLib& Library(Kind k);

// One `L` (ArchiverLib or a class made on it) per kind, all loaded on first use and kept for the run.
template <class L>
const L& LibraryOf(Kind k) {
    static const auto libs = [] {
        std::array<std::unique_ptr<const L>, kKindCount> all;
        for (Kind kind : kAllKinds) all[static_cast<std::size_t>(kind)] = std::make_unique<const L>(kind);
        return all;
    }();
    return *libs[static_cast<std::size_t>(k)];
}

}  // namespace testsupport
