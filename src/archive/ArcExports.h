#pragma once
// The exports of one archiver library, each with its type, looked up by name once: how the
// program's binding (TArcDll) holds a library, and how a test that drives one directly can.
#include <string_view>

#include "archiver.h"

struct ArcExports {
    ArchiverCommandFn Command = nullptr;  // named by the prefix alone
    ArchiverOpenFn OpenArchive = nullptr;
    ArchiverCloseFn CloseArchive = nullptr;
    ArchiverCheckFn CheckArchive = nullptr;
    ArchiverCountFn GetFileCount = nullptr;
    ArchiverFindFirstFn FindFirst = nullptr;
    ArchiverFindNextFn FindNext = nullptr;
    // The ones a library may lack.
    ArchiverSetProgressFn SetProgress = nullptr;
    ArchiverSetOverwriteFn SetOverwrite = nullptr;
    ArchiverGetEntrySize64Fn GetEntrySize64 = nullptr;
    ArchiverGetPrintSizeFn GetPrintSize = nullptr;
    ArchiverSetCodePageFn SetCodePage = nullptr;
    ArchiverGetCodePageFn GetCodePage = nullptr;

    // Those of the loaded library `handle` whose export names begin with `prefix`; all null for
    // a null handle, and each one the library lacks.
    static ArcExports Of(void* handle, std::string_view prefix);
    // Whether the seven every library has were all found.
    bool HasAllRequired() const {
        return Command && OpenArchive && CloseArchive && CheckArchive && GetFileCount && FindFirst && FindNext;
    }
};
