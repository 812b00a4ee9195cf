#pragma once
// Every reason a library writes into its output text, in Japanese: one key a reason, its words in
// one table (Reasons.cpp). A reason is a short sentence with {1}, {2} ... where names and numbers
// go; a technical detail for a bug report (a decoder's own words, a system message) may follow it
// in full-width parentheses. No library writes a reason of its own words anywhere else.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace arc {

enum class Why : std::uint16_t {
    // The shape of the output text: what joins and counts the reasons of several entries.
    MoreFailures,
    Written,
    MoreWritten,
    Skipped,
    MoreSkipped,
    CancelledWritten,
    CancelledTested,

    // The command line.
    NoCommandLine,
    EmptyCommandLine,
    QuoteNotClosed,
    UnknownCommand,
    UnknownSwitch,
    PasswordOnlyFor,
    PasswordNotTaken,
    PasswordTwice,
    PasswordEmpty,
    PrintArguments,
    ExtractArguments,
    TestArguments,
    DeleteArguments,
    NoSuchMember,
    NoSuchMembers,

    // Any command.
    Cancelled,
    OutOfMemory,
    InternalError,
    NeedsPassword,
    WrongPassword,
    WrongPasswordOrDamaged,
    NotAnArchive,
    NotAFile,
    InVolume,

    // Opening and reading the archive.
    CannotOpenArchive,
    CannotOpenArchiveBecause,
    NotRegularFile,
    ArchiveNotRegularFile,
    ReadError,
    ArchiveChanged,
    ArchiveChangedAt,
    HeaderTooShort,

    // An entry's data.
    PackedDataDamaged,
    CompressedEndsEarly,
    DataEndsBefore,
    DataEndsAt,
    DataLonger,
    DataShorter,
    DataPastEnd,
    CrcMismatch,
    CrcMismatchValues,
    StoredSizesDiffer,
    MethodUnsupported,
    MethodUnknown,
    MethodUnsupportedPlain,
    NeedsTooMuchMemory,
    OutputRefused,
    CannotWriteOutput,

    // Writing below the destination.
    WriteFailed,
    MoreThanSize,
    EmptyName,
    AbsolutePath,
    DotDotInPath,
    DrivePrefix,
    NulInPath,
    UnsafeName,
    SpecialNotWritten,
    CharacterDevice,
    BlockDevice,
    Fifo,
    Socket,
    SpecialFile,
    NoDestination,
    DestinationNotAbsolute,
    CannotCreateDestination,
    CannotOpenDestination,
    CannotOpenDestinationAgain,
    NameTooLong,
    PathTooLong,
    CannotCreateFolder,
    NotAFolder,
    CannotOpenFolder,
    WouldReplaceArchive,
    WouldReplaceVolume,
    LinkWithoutTarget,
    LinkLeaves,
    CannotCreateTemporary,
    CannotPlaceFile,
    CannotCreateLink,
    CannotPlaceLink,

    // System errors (errno), each followed by the system's own words.
    SysNoSpace,
    SysNoPermission,
    SysReadOnly,
    SysQuota,
    SysNotFound,
    SysNameTooLong,
    SysIo,
    SysExists,
    SysNotFolder,
    SysIsFolder,
    SysTooManyOpen,
    SysLoop,
    SysTooBig,
    SysBusy,
    SysOther,

    // LZH.
    LzhEmptyFile,
    LzhNotArchive,
    LzhNotArchiveFirst,
    LzhHeaderAt,
    LzhTooManyExtHeaders,
    LzhExtHeaderLength,
    LzhHeaderCrc,
    LzhHeaderCut,
    LzhHeaderShortForName,
    LzhHeaderChecksum,
    LzhExtHeaderCut,
    LzhExtHeadersTooLarge,
    LzhExtHeadersLargerThanEntry,
    LzhExtHeadersPastHeader,
    LzhLevel3WordSize,
    LzhHeaderSize,
    LzhNoMethod,
    LzhUnknownLevel,
    LzhWriteProtected,
    LzhDamagedNotRewritten,
    LzhCancelledUnchanged,
    LzhNewUnreadable,
    LzhNewUnreadableBecause,
    LzhNewDiffers,
    LzhCannotWriteNew,
    LzhCannotNameNew,
    LzhCannotPlaceNew,
    LzhCannotOpenFolder,
    LzhCannotCreateTemporary,
    LzhCannotSyncNew,
    LzhCannotSetPermissions,

    // ZIP.
    ZipNotArchive,
    ZipDirectoryEncrypted,
    ZipPartWithDirectoryMissing,
    ZipSplitWithoutDirectory,
    ZipEndRecordWrong,
    ZipDirectoryCount,
    ZipDirectoryUnreadable,
    ZipDirectoryHeaderPastEnd,
    ZipDirectoryPartlyReadable,
    ZipDirectoryZip64,
    ZipDataShared,
    ZipDataIntoDirectory,
    ZipDataOverlaps,
    ZipLocalHeaderMissing,
    ZipLocalHeaderMethod,
    ZipLocalHeaderTruncated,
    ZipLocalHeaderSizes,
    ZipStrongEncryption,
    ZipNeedsPasswordAes,
    ZipNeedsPasswordZipCrypto,
    ZipDiskOutside,
    ZipPartMissing,
    ZipEncryptedShort,
    ZipEncryptedShortAes,
    ZipAesStrength,
    ZipAesKey,
    ZipAesSetup,
    ZipAesFailed,
    ZipAuthentication,

    // CAB.
    CabNotCabinet,
    CabHeadersCut,
    CabHeadersDamaged,
    CabHeadersMemory,
    CabHeadersUnreadable,
    CabLibraryUnusable,
    CabNotListed,
    CabOverlaps,
    CabContinuedInside,
    CabBeyondFolder,
    CabBeyondFolderData,
    CabDecodeOverAndOver,
    CabDataEnded,
    CabNextNotNamed,
    CabPreviousNotNamed,
    CabCannotReopen,
    CabDamagedOrCut,
    CabDecodeFailed,
    CabMsZipSignature,
    CabMsZipMore,
    CabMsZipLess,
    CabMsZipCut,
    CabFolderEnds,
    CabBlockPackedTooLarge,
    CabBlockStatedTooLarge,
    CabBlockChecksum,
    CabBlockGoesOn,
    CabNoUsableName,
    CabPartMissing,
    CabSetIncomplete,
    CabTooManyParts,
    CabPartTwice,
    CabPartUnreadable,
    CabPartUnreadableBecause,
    CabNotContinuingSet,
    CabTooManyFiles,
    CabNotContinuingInto,
    CabNotContinuingThis,

    // ARJ.
    ArjNotArchive,
    ArjAtOffset,
    ArjEndsInHeader,
    ArjNoHeader,
    ArjHeaderTooLong,
    ArjHeaderCheck,
    ArjEndsInExtHeader,
    ArjExtHeaderCheck,
    ArjFieldBlock,
    ArjNameUnterminated,
    ArjTooManyMembers,
    ArjSecondMainHeader,
    ArjMemberPastEnd,
    ArjBeginsEarlier,
    ArjVolumeUnreadable,
    ArjContinuationBeyondDamage,
    ArjTooManyVolumes,
    ArjVolumeMissing,
    ArjContinuesInMissing,
    ArjNoNextVolume,
    ArjVolumeWithoutContinuation,
    ArjGarbled,
    ArjEncryptionVersion,

    // TAR, 7Z and RAR, read through libarchive.
    LaNotArchive,
    LaEncrypted,
    LaHeadersEncrypted,
    LaHeadersEncryptedAfter,
    LaDamagedHeaders,
    LaDamagedHeadersAfter,
    LaEndsBeforeEntry,
    LaCompressedCut,
    LaDamagedData,
    LaUnsupported,
    LaBlocksOutOfOrder,
    LaHardLinkOutside,
    LaHardLinkNoTarget,
    SevenZipNeedsMemory,
    SevenZipCounts,
    RarSizeTooLarge,

    Count
};

// One placeholder's text: a name, a number or a reason already in words.
struct Fill {
    std::string text;
    Fill(std::string_view s) : text(s) {}
    Fill(const std::string& s) : text(s) {}
    Fill(const char* s) : text(s ? s : "") {}
    template <typename N, typename = std::enable_if_t<std::is_integral_v<N>>>
    Fill(N n) : text(std::to_string(n)) {}
};

// The words of `why`, its {1}, {2} ... filled from `fill` in order.
std::string Reason(Why why, std::initializer_list<Fill> fill = {});

// `text` with a technical detail after it in full-width parentheses; `text` alone without one.
std::string WithDetail(std::string text, std::string_view detail);

// What system error `err` means, in Japanese, with the system's own message after it.
std::string SystemError(int err);

// The table itself, for the test that every key has its words: `count` rows in key order.
struct ReasonRow {
    Why why;
    const char* text;
};
const ReasonRow* ReasonTable(std::size_t& count);

}  // namespace arc
