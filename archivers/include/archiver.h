/*
 * The C interface that every Tovra2 archiver library exports.
 *
 * One library per archive kind, each exporting the same seven functions under its own prefix
 * (Unlha, UnZip, Cab, Unarj). The program finds them by name at run time, so nothing here may
 * change shape: TEntryInfo is a wire format shared with libraries built separately.
 *
 * Texts are NUL-terminated strings in the host's multibyte code page (UTF-8 here), and "/"
 * separates folders in stored names.
 */
#ifndef TOVRA2_ARCHIVER_H
#define TOVRA2_ARCHIVER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ARCHIVER_EXTERN_C extern "C"
#else
#define ARCHIVER_EXTERN_C
#endif

#if defined(_WIN32)
#define ARCHIVER_EXPORT ARCHIVER_EXTERN_C __declspec(dllexport)
#else
#define ARCHIVER_EXPORT ARCHIVER_EXTERN_C __attribute__((visibility("default")))
#endif

/* Archive handle; 0 means failure. */
typedef uint32_t HARC;

enum {
    ARCHIVER_NAME_SIZE = 516,
    ARCHIVER_ATTR_SIZE = 8,
    ARCHIVER_MODE_SIZE = 8,
    ARCHIVER_ENTRY_RECORD = 558,  /* bytes the library fills */
    ARCHIVER_ENTRY_BUFFER = 560   /* bytes the caller hands over */
};

/* One archive entry as FindFirst/FindNext deliver it; little-endian, fixed offsets. */
typedef struct TEntryInfo {
    uint32_t OriginalSize;               /*   0 */
    uint32_t CompressedSize;             /*   4 */
    uint32_t Crc;                        /*   8 */
    uint32_t Flag;                       /*  12 */
    uint32_t OsType;                     /*  16 */
    uint16_t Ratio;                      /*  20: per mille of compressed to original */
    uint16_t Date;                       /*  22: MS-DOS date */
    uint16_t Time;                       /*  24: MS-DOS time */
    char FileName[ARCHIVER_NAME_SIZE];   /*  26 */
    char Attribute[ARCHIVER_ATTR_SIZE];  /* 542 */
    char Mode[ARCHIVER_MODE_SIZE];       /* 550 */
} TEntryInfo;

#ifdef __cplusplus
static_assert(offsetof(TEntryInfo, OriginalSize) == 0, "TEntryInfo layout");
static_assert(offsetof(TEntryInfo, CompressedSize) == 4, "TEntryInfo layout");
static_assert(offsetof(TEntryInfo, Crc) == 8, "TEntryInfo layout");
static_assert(offsetof(TEntryInfo, Flag) == 12, "TEntryInfo layout");
static_assert(offsetof(TEntryInfo, OsType) == 16, "TEntryInfo layout");
static_assert(offsetof(TEntryInfo, Ratio) == 20, "TEntryInfo layout");
static_assert(offsetof(TEntryInfo, Date) == 22, "TEntryInfo layout");
static_assert(offsetof(TEntryInfo, Time) == 24, "TEntryInfo layout");
static_assert(offsetof(TEntryInfo, FileName) == 26, "TEntryInfo layout");
static_assert(offsetof(TEntryInfo, Attribute) == 542, "TEntryInfo layout");
static_assert(offsetof(TEntryInfo, Mode) == 550, "TEntryInfo layout");
static_assert(sizeof(TEntryInfo) == ARCHIVER_ENTRY_BUFFER, "TEntryInfo size");
#else
_Static_assert(offsetof(TEntryInfo, FileName) == 26, "TEntryInfo layout");
_Static_assert(offsetof(TEntryInfo, Attribute) == 542, "TEntryInfo layout");
_Static_assert(offsetof(TEntryInfo, Mode) == 550, "TEntryInfo layout");
_Static_assert(sizeof(TEntryInfo) == ARCHIVER_ENTRY_BUFFER, "TEntryInfo size");
#endif

/* Signatures of the seven exports, for callers that look them up by name. */
typedef int (*ArchiverCommandFn)(void *wnd, const char *cmdLine, char *output, uint32_t size);
typedef HARC (*ArchiverOpenFn)(void *wnd, const char *path, uint32_t mode);
typedef int (*ArchiverCloseFn)(HARC h);
typedef int (*ArchiverCheckFn)(const char *path, int mode);
typedef int (*ArchiverCountFn)(const char *path);
typedef int (*ArchiverFindFirstFn)(HARC h, const char *wildcard, TEntryInfo *info);
typedef int (*ArchiverFindNextFn)(HARC h, TEntryInfo *info);

/*
 * Declares the seven exports for one prefix, e.g. ARCHIVER_DECLARE(Unlha) declares Unlha,
 * UnlhaOpenArchive, UnlhaCloseArchive, UnlhaCheckArchive, UnlhaGetFileCount, UnlhaFindFirst
 * and UnlhaFindNext.
 */
#define ARCHIVER_DECLARE(P)                                                                   \
    ARCHIVER_EXPORT int P(void *wnd, const char *cmdLine, char *output, uint32_t size);       \
    ARCHIVER_EXPORT HARC P##OpenArchive(void *wnd, const char *path, uint32_t mode);          \
    ARCHIVER_EXPORT int P##CloseArchive(HARC h);                                              \
    ARCHIVER_EXPORT int P##CheckArchive(const char *path, int mode);                          \
    ARCHIVER_EXPORT int P##GetFileCount(const char *path);                                    \
    ARCHIVER_EXPORT int P##FindFirst(HARC h, const char *wildcard, TEntryInfo *info);         \
    ARCHIVER_EXPORT int P##FindNext(HARC h, TEntryInfo *info);

#endif
