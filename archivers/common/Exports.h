#pragma once
// ARCHIVER_DEFINE_EXPORTS(Pfx, kFormat) in one source file of a library defines its seven exports
// (Pfx, PfxOpenArchive, ... PfxFindNext) and the two optional ones (PfxSetProgress,
// PfxGetEntrySize64) on top of the arc::Format kFormat. Build the library with hidden visibility:
// these nine are then all it exports.
#include "Commands.h"
#include "Progress.h"
#include "archiver.h"

#define ARCHIVER_DEFINE_EXPORTS(P, FORMAT)                                                                     \
    ARCHIVER_DECLARE(P)                                                                                        \
    ARCHIVER_DECLARE_OPTIONAL(P)                                                                               \
    ARCHIVER_EXPORT int P(void*, const char* cmdLine, char* output, uint32_t size) {                           \
        return ::arc::RunCommand((FORMAT), cmdLine, output, size);                                             \
    }                                                                                                          \
    ARCHIVER_EXPORT HARC P##OpenArchive(void*, const char* path, uint32_t) {                                   \
        return ::arc::OpenArchive((FORMAT), path);                                                             \
    }                                                                                                          \
    ARCHIVER_EXPORT int P##CloseArchive(HARC h) { return ::arc::CloseArchive(h); }                             \
    ARCHIVER_EXPORT int P##CheckArchive(const char* path, int) { return ::arc::CheckArchive((FORMAT), path); } \
    ARCHIVER_EXPORT int P##GetFileCount(const char* path) { return ::arc::GetFileCount((FORMAT), path); }      \
    ARCHIVER_EXPORT int P##FindFirst(HARC h, const char* wildcard, TEntryInfo* info) {                         \
        return ::arc::FindFirst(h, wildcard, info);                                                            \
    }                                                                                                          \
    ARCHIVER_EXPORT int P##FindNext(HARC h, TEntryInfo* info) { return ::arc::FindNext(h, info); }             \
    ARCHIVER_EXPORT int P##SetProgress(TArchiverProgress callback, void* user) {                               \
        return ::arc::SetProgress(callback, user);                                                             \
    }                                                                                                          \
    ARCHIVER_EXPORT int P##GetEntrySize64(HARC h, uint64_t* original, uint64_t* compressed) {                  \
        return ::arc::GetEntrySize64(h, original, compressed);                                                 \
    }
