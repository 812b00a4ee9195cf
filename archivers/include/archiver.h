/*
 * The C interface that every Tovra2 archiver library exports.
 *
 * One library per archive kind, each exporting the same seven functions under its own prefix
 * (the program's kind table names each kind's library and prefix), and optional ones. The
 * program finds them by name at run time, so nothing here may change shape: TEntryInfo is a wire
 * format shared with libraries built separately.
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
    ARCHIVER_ENTRY_RECORD = 558, /* bytes the library fills */
    ARCHIVER_ENTRY_BUFFER = 560  /* bytes the caller hands over */
};

/* One archive entry as FindFirst/FindNext deliver it; little-endian, fixed offsets. */
typedef struct TEntryInfo {
    uint32_t OriginalSize;              /*   0 */
    uint32_t CompressedSize;            /*   4 */
    uint32_t Crc;                       /*   8 */
    uint32_t Flag;                      /*  12 */
    uint32_t OsType;                    /*  16 */
    uint16_t Ratio;                     /*  20: per mille of compressed to original */
    uint16_t Date;                      /*  22: MS-DOS date */
    uint16_t Time;                      /*  24: MS-DOS time */
    char FileName[ARCHIVER_NAME_SIZE];  /*  26 */
    char Attribute[ARCHIVER_ATTR_SIZE]; /* 542 */
    char Mode[ARCHIVER_MODE_SIZE];      /* 550 */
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
typedef int (*ArchiverCommandFn)(void* wnd, const char* cmdLine, char* output, uint32_t size);
typedef HARC (*ArchiverOpenFn)(void* wnd, const char* path, uint32_t mode);
typedef int (*ArchiverCloseFn)(HARC h);
typedef int (*ArchiverCheckFn)(const char* path, int mode);
typedef int (*ArchiverCountFn)(const char* path);
typedef int (*ArchiverFindFirstFn)(HARC h, const char* wildcard, TEntryInfo* info);
typedef int (*ArchiverFindNextFn)(HARC h, TEntryInfo* info);

/*
 * Optional exports. The program looks them up by name and does without them when a library lacks
 * them, so a library built before they existed still works.
 *
 * PREFIXSetProgress(callback, user) installs a progress callback for the commands that the calling
 * thread runs afterwards (it is thread-local); a null callback clears it. The callback runs on that
 * same thread, never on a worker, at the start and the end of a command and at most about twenty
 * times a second in between. A non-zero return cancels: no new member is started, members in flight
 * are finished or discarded (never half-written), and the command returns ARCHIVER_CANCELLED with
 * the list of what was written in its output text.
 *
 * PREFIXSetOverwrite(callback, user) installs, in the same thread-local way, the question asked
 * before an extracted file would replace one that exists; a null callback clears it, and without
 * one a library replaces as it always did. It runs on the thread that called the command, only
 * when the target exists (and is not a folder), before the member is decoded. Its answer is one
 * of ARCHIVER_OVERWRITE_*: replace (by a whole new file, in one rename), skip (the old file is
 * untouched and the member is listed as skipped in the output text; skips alone still return
 * ARCHIVER_OK), keep both (the member is written as "name (2).ext", the first free number), replace
 * all and skip all (the answer for every later target of the command, asked no more), and cancel
 * (as the progress callback's cancel). Any other answer cancels.
 *
 * PREFIXGetEntrySize64(h, &original, &compressed) gives the full 64-bit sizes of the entry that
 * FindFirst/FindNext delivered last on h (TEntryInfo's fields stop at 4 GiB - 1). 0 on success.
 *
 * PREFIXGetPrintSize(&size) gives the byte length of the text that the last command this thread ran
 * printed into its output buffer (the NUL after it not counted), so that a caller can take a text
 * holding zero bytes, such as UTF-16, whole. 0 on success; when that command was no print, or this
 * thread ran none, size is 0 and the return non-zero. A failed print printed 0 bytes (its reason
 * after the empty text's NUL is no part of it).
 *
 * PREFIXSetCodePage(codePage) chooses, in the same thread-local way, the code page the names of
 * the archives that thread lists and runs commands on from now on are read in: "CP932", "UTF-8",
 * "EUC-JP", "CP936", "BIG5", "CP949", "CP437", "CP850", "CP1252", "CP866", "KOI8-R", "CP1251" or
 * "ISO-8859-2" (letter case aside); null or "" for the automatic choice. Every name the archive
 * does not mark as UTF-8 is then read in it; names stored as UTF-8 are never read again. 0, or
 * non-zero for a name the library does not know (the setting is then unchanged). A handle keeps
 * the page it was opened with.
 *
 * PREFIXGetCodePage(h, name, size) writes the name of the code page h's names were read in (one
 * of those above; "UTF-8" when no name needed a legacy code page). 0 on success, 1 for a handle
 * that is not open or no buffer, ARCHIVER_BUFFER_TOO_SMALL when the name does not fit.
 */
typedef struct TProgressInfo {
    uint32_t Size; /* sizeof(TProgressInfo) as the library knows it; read no further */
    uint32_t Reserved;
    uint64_t EntriesDone;
    uint64_t EntriesTotal;
    uint64_t BytesDone; /* uncompressed bytes of the members this command handles */
    uint64_t BytesTotal;
    const char* EntryName;   /* UTF-8, the member being worked on; valid during the call only */
    const char* ArchivePath; /* the archive as the command named it; valid during the call only */
} TProgressInfo;

typedef int (*TArchiverProgress)(const TProgressInfo* info, void* user);
typedef int (*ArchiverSetProgressFn)(TArchiverProgress callback, void* user);

typedef struct TOverwriteInfo {
    uint32_t Size; /* sizeof(TOverwriteInfo) as the library knows it; read no further */
    uint32_t Reserved;
    const char* TargetPath; /* UTF-8, the existing file's full path; valid during the call only */
    const char* EntryName;  /* UTF-8, the member as stored; valid during the call only */
    uint64_t ExistingSize;
    int64_t ExistingTime; /* seconds since 1970 (UTC), the existing file's modification time */
    uint64_t EntrySize;
    int64_t EntryTime;     /* seconds since 1970 (UTC); meaningful when EntryHasTime is 1 */
    uint32_t EntryHasTime; /* 0 when the archive stores no time for the member */
    uint32_t Reserved2;
} TOverwriteInfo;

enum {
    ARCHIVER_OVERWRITE_REPLACE = 0,
    ARCHIVER_OVERWRITE_SKIP = 1,
    ARCHIVER_OVERWRITE_KEEP_BOTH = 2,
    ARCHIVER_OVERWRITE_REPLACE_ALL = 3,
    ARCHIVER_OVERWRITE_SKIP_ALL = 4,
    ARCHIVER_OVERWRITE_CANCEL = 5
};

typedef int (*TArchiverOverwrite)(const TOverwriteInfo* info, void* user);
typedef int (*ArchiverSetOverwriteFn)(TArchiverOverwrite callback, void* user);
typedef int (*ArchiverGetEntrySize64Fn)(HARC h, uint64_t* original, uint64_t* compressed);
typedef int (*ArchiverGetPrintSizeFn)(uint64_t* size);
typedef int (*ArchiverSetCodePageFn)(const char* codePage);
typedef int (*ArchiverGetCodePageFn)(HARC h, char* name, uint32_t size);

/*
 * Result codes of the command entry. A command returns the code of its first failure, and its
 * output text holds the reason. The values are part of the wire format: never renumber them.
 */
enum {
    ARCHIVER_OK = 0,                /* everything asked for was done */
    ARCHIVER_BAD_COMMAND = 1,       /* the command line makes no sense (word, switch, argument, quote) */
    ARCHIVER_CANNOT_OPEN = 2,       /* the archive cannot be opened or read */
    ARCHIVER_BAD_FORMAT = 3,        /* not an archive of this kind, or its headers are damaged */
    ARCHIVER_NO_MATCH = 4,          /* a named member is not in the archive */
    ARCHIVER_UNSAFE_PATH = 5,       /* an entry would be written outside the destination or through a link */
    ARCHIVER_UNSUPPORTED = 6,       /* a method or feature this library does not decode */
    ARCHIVER_ENCRYPTED = 7,         /* a member needs a password that was not given (or none is taken) */
    ARCHIVER_BAD_DATA = 8,          /* data damaged: decode error, check value mismatch, wrong size */
    ARCHIVER_CANNOT_WRITE = 9,      /* the output cannot be written, or would replace the archive read */
    ARCHIVER_MISSING_PART = 10,     /* a continuation volume or cabinet is missing */
    ARCHIVER_BAD_DESTINATION = 11,  /* the destination is empty, relative or cannot be created */
    ARCHIVER_BUFFER_TOO_SMALL = 12, /* the output buffer was too small for the whole text */
    ARCHIVER_INTERNAL = 13,         /* out of memory or another internal failure */
    ARCHIVER_CANCELLED = 14,        /* the progress callback asked to stop */
    ARCHIVER_WRONG_PASSWORD = 15,   /* the password given does not open a member */
    ARCHIVER_RECOVERED = 16,        /* extract: done, reading around the archive's wrong records; not a sound archive */
    ARCHIVER_RESULT_COUNT = 17      /* one past the last code */
};

/* What FindFirst/FindNext return once every matching entry has been delivered. */
enum { ARCHIVER_FIND_END = -1 };

#define ARCHIVER_DECLARE_OPTIONAL(P)                                                         \
    ARCHIVER_EXPORT int P##SetProgress(TArchiverProgress callback, void* user);              \
    ARCHIVER_EXPORT int P##SetOverwrite(TArchiverOverwrite callback, void* user);            \
    ARCHIVER_EXPORT int P##GetEntrySize64(HARC h, uint64_t* original, uint64_t* compressed); \
    ARCHIVER_EXPORT int P##GetPrintSize(uint64_t* size);                                     \
    ARCHIVER_EXPORT int P##SetCodePage(const char* codePage);                                \
    ARCHIVER_EXPORT int P##GetCodePage(HARC h, char* name, uint32_t size);

/*
 * Declares the seven exports for one prefix, e.g. ARCHIVER_DECLARE(Pfx) declares Pfx,
 * PfxOpenArchive, PfxCloseArchive, PfxCheckArchive, PfxGetFileCount, PfxFindFirst and
 * PfxFindNext.
 */
#define ARCHIVER_DECLARE(P)                                                             \
    ARCHIVER_EXPORT int P(void* wnd, const char* cmdLine, char* output, uint32_t size); \
    ARCHIVER_EXPORT HARC P##OpenArchive(void* wnd, const char* path, uint32_t mode);    \
    ARCHIVER_EXPORT int P##CloseArchive(HARC h);                                        \
    ARCHIVER_EXPORT int P##CheckArchive(const char* path, int mode);                    \
    ARCHIVER_EXPORT int P##GetFileCount(const char* path);                              \
    ARCHIVER_EXPORT int P##FindFirst(HARC h, const char* wildcard, TEntryInfo* info);   \
    ARCHIVER_EXPORT int P##FindNext(HARC h, TEntryInfo* info);

#endif
