#pragma once
// ARCHIVER_DEFINE_EXPORTS(Pfx, kFormat) in one source file of a library defines its seven exports
// (Pfx, PfxOpenArchive, ... PfxFindNext) and the optional ones (PfxSetProgress, PfxSetOverwrite,
// PfxGetEntrySize64, PfxGetPrintSize, PfxSetCodePage, PfxGetCodePage) on top of the arc::Format
// kFormat. Build the library with hidden visibility: these are then all it exports.
#include <type_traits>

#include "Commands.h"
#include "Progress.h"
#include "archiver.h"

namespace arc {

// What `call` returns, or `failed` when it throws. Every export goes through it: an exception
// that reached the C interface would terminate the program that loaded the library.
template <class Call>
std::invoke_result_t<Call&> NoThrow(std::invoke_result_t<Call&> failed, Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return failed;
    }
}

}  // namespace arc

#define ARCHIVER_DEFINE_EXPORTS(P, FORMAT)                                                                            \
    ARCHIVER_DECLARE(P)                                                                                               \
    ARCHIVER_DECLARE_OPTIONAL(P)                                                                                      \
    ARCHIVER_EXPORT int P(void*, const char* cmdLine, char* output, uint32_t size) {                                  \
        return ::arc::NoThrow(ARCHIVER_INTERNAL, [&] { return ::arc::RunCommand((FORMAT), cmdLine, output, size); }); \
    }                                                                                                                 \
    ARCHIVER_EXPORT HARC P##OpenArchive(void*, const char* path, uint32_t) {                                          \
        return ::arc::NoThrow(HARC{0}, [&] { return ::arc::OpenArchive((FORMAT), path); });                           \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##CloseArchive(HARC h) {                                                                     \
        return ::arc::NoThrow(ARCHIVER_INTERNAL, [&] { return ::arc::CloseArchive(h); });                             \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##CheckArchive(const char* path, int) {                                                      \
        return ::arc::NoThrow(0, [&] { return ::arc::CheckArchive((FORMAT), path); });                                \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##GetFileCount(const char* path) {                                                           \
        return ::arc::NoThrow(-1, [&] { return ::arc::GetFileCount((FORMAT), path); });                               \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##FindFirst(HARC h, const char* wildcard, TEntryInfo* info) {                                \
        return ::arc::NoThrow(ARCHIVER_INTERNAL, [&] { return ::arc::FindFirst(h, wildcard, info); });                \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##FindNext(HARC h, TEntryInfo* info) {                                                       \
        return ::arc::NoThrow(ARCHIVER_INTERNAL, [&] { return ::arc::FindNext(h, info); });                           \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##SetProgress(TArchiverProgress callback, void* user) {                                      \
        return ::arc::NoThrow(ARCHIVER_INTERNAL, [&] { return ::arc::SetProgress(callback, user); });                 \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##SetOverwrite(TArchiverOverwrite callback, void* user) {                                    \
        return ::arc::NoThrow(ARCHIVER_INTERNAL, [&] { return ::arc::SetOverwrite(callback, user); });                \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##GetEntrySize64(HARC h, uint64_t* original, uint64_t* compressed) {                         \
        return ::arc::NoThrow(ARCHIVER_INTERNAL, [&] { return ::arc::GetEntrySize64(h, original, compressed); });     \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##GetPrintSize(uint64_t* size) {                                                             \
        return ::arc::NoThrow(ARCHIVER_INTERNAL, [&] { return ::arc::GetPrintSize(size); });                          \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##SetCodePage(const char* codePage) {                                                        \
        return ::arc::NoThrow(ARCHIVER_INTERNAL, [&] { return ::arc::SetCodePage(codePage); });                       \
    }                                                                                                                 \
    ARCHIVER_EXPORT int P##GetCodePage(HARC h, char* name, uint32_t size) {                                           \
        return ::arc::NoThrow(ARCHIVER_INTERNAL, [&] { return ::arc::GetCodePage(h, name, size); });                  \
    }
